// Every text a curve window draws, over display kinds, orientations, label turns, axis kinds, window
// sizes, pane counts and legends: no two texts on top of each other, no two labels of different axes run
// together, each inside the window, each in a colour that stands out from what lies under it. Meter labels
// read the channel's values; meters of a rig's channels, from a few pixels to the whole window, keep their
// texts inside the ring and clear of ticks, hub and each other.
#include "curvewnd/curve_wnd.h"

#include "curvewnd/curve_pane.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"
#include "model/display_settings.h"
#include "platform/qt/device_context.h"
#include "platform/qt/text_observer.h"

#include "tests/widget_application.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// fontconfig keeps its configuration until the process ends; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

enum class Kind { Curves, XY, Bars, Meter, Matrix };
enum class XKind { Linear, Seconds, Hours, Days, Months, Relative, XY };

const char* Name(Kind k)
{
    static const char* const names[] = {"curves", "XY", "bars", "meter", "matrix"};
    return names[static_cast<int>(k)];
}

const char* Name(XKind k)
{
    static const char* const names[] = {"linear", "seconds", "hours", "days", "months", "relative", "XY"};
    return names[static_cast<int>(k)];
}

struct Row {
    Kind kind;
    int orientation;
    int rotation;
    XKind x;
    std::int32_t yType;
    int width;
    int height;
    int panes;
    int legend;     // LegendStyle: 0 none, 1 one for the window, 2 one per pane
    bool scrolled;  // panes of at least 150 pixels, the stack scrolled down by 70

    std::string Describe() const
    {
        std::ostringstream s;
        s << Name(kind) << (orientation == 1 ? " vertical" : " horizontal") << " turn " << rotation << " x "
          << Name(x) << " y " << yType << " " << width << "x" << height << " panes " << panes << " legend "
          << legend << (scrolled ? " scrolled" : "");
        return s.str();
    }
};

// What a text was drawn as, and what lay under it then.
struct Seen {
    std::string text;
    QRect box;
    QRect visible;
    COLORREF colour = 0;
    COLORREF under = 0;
    bool turned = false;  // reads along the columns
    QImage before;        // what the box and a blank's width before and after it held before
};

// Two numbers whose boxes stand flush along their reading direction read as one: the digits' side
// bearings give them no more room than the digits inside one number have. Three pixels more make the
// space between them wider than the axes font's blank, so they read as two.
constexpr int kLabelGap = 3;

double Luminance(COLORREF c)
{
    const auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c & 0xFF) + 0.7152 * linear((c >> 8) & 0xFF) + 0.0722 * linear((c >> 16) & 0xFF);
}

// The contrast ratio of two colours (1 for equal colours, 21 for black on white).
double Contrast(COLORREF a, COLORREF b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of the area have.
COLORREF CommonColour(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) & 0xFFFFFF];
    QRgb best = 0;
    int most = -1;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            best = colour;
            most = n;
        }
    return tvr::platform::FromQRgb(best) & 0xFFFFFF;
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// The value of a label written as a plain number, if it is one.
std::optional<double> NumberOf(const std::string& text)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') return std::nullopt;
    return v;
}

// The factor a unit label puts on the numbers beside it: "kV" is 1000 for the unit "V", "10^-6 A" 1e-6
// for "A". Nothing when the text is not the unit at all.
std::optional<double> FactorOf(const std::string& text, const std::string& unit)
{
    if (text == unit) return 1.0;
    if (text.rfind("10^", 0) == 0) {
        const std::size_t blank = text.find(' ');
        if (blank == std::string::npos || text.substr(blank + 1) != unit) return std::nullopt;
        return std::pow(10.0, std::atoi(text.c_str() + 3));
    }
    if (text.size() != unit.size() + 1 || text.substr(1) != unit) return std::nullopt;
    static const std::map<char, double> prefixes = {{'p', 1e-12}, {'n', 1e-9}, {'\xB5', 1e-6}, {'m', 1e-3},
                                                    {'k', 1e3},   {'M', 1e6},  {'G', 1e9}};
    const auto at = prefixes.find(text[0]);
    if (at == prefixes.end()) return std::nullopt;
    return at->second;
}

// The channels of a test rig: names and units as long as a rig's get, ranges from below 1 to millions,
// some with a prefix of their own ("kW"), some that take one ("W" up to 22000 reads kW).
struct RigChannel {
    const char* name;
    const char* unit;
    double low;
    double high;
    double tick = 0.0;  // the scale's step; 0 lets the scale choose it
};
const RigChannel kRigChannels[] = {
    {"\xD6ldruck", "bar", 0.0, 0.99},
    {"Drehzahl", "1/min", 0.0, 2940.0},
    {"Leistung", "W", 0.0, 22000.0},
    {"K\xFChlwasser T",
     "\xB0"
     "C",
     20.0, 95.0},
    {"Differenzdr.", "Pa", -2.0e5, 3.0e5},
    {"Durchfluss", "l/h", 0.0, 100000.0},
    {"Strom", "A", 0.0, 0.049},
    {"Frequenz", "Hz", 0.0, 9.0e6},
    {"Ladedruck", "bar", -1.0, 2.5},
    {"Drehmoment", "Nm", -50.0, 450.0},
    {"Abgastemp. 1",
     "\xB0"
     "C",
     0.0, 900.0},
    {"Bordnetz", "V", 0.0, 16.0},
    {"Verbrauch", "kWh/100 km", 0.0, 35.0},
    {"Leckrate",
     "l/(min\xB7"
     "bar)",
     0.0, 0.25},
    {"Heizleistung", "kW", 0.0, 22.0},
    {"Hub", "m", 0.0, 0.0004},
    {"Hochspannung", "V", 0.0, 4900.0},
    {"Temperatur", "K", 250.0, 380.0},
};

// Gauges of a test stand whose scales have a set step, as a meter window saves them.
const RigChannel kGauges[] = {{"Druck", "bar", 0.0, 20.0, 5.0},
                              {"Drehzahl", "1/min", 0.0, 6000.0, 1000.0},
                              {"Temperatur",
                               "\xB0"
                               "C",
                               -10.0, 10.0, 2.0},
                              {"Last", "%", 0.0, 100.0, 10.0}};

struct MeterRow {
    double sweep;  // degrees
    int width;
    int height;
    int meters;
    int legend;
    int first;  // the channel of the first meter
    const RigChannel* channels = kRigChannels;
    std::size_t channelCount = std::size(kRigChannels);
    // The window's settings keep a time axis and shown Y axes (a curve window's settings switched to
    // meters): the axes take room from the meters.
    bool axesShown = false;

    std::string Describe() const
    {
        std::ostringstream s;
        s << "meters " << sweep << " degrees " << width << "x" << height << " meters " << meters << " legend "
          << legend << " from " << channels[first].name << (axesShown ? " axes shown" : "");
        return s.str();
    }
};

class LabelLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { tvr::test::EnsureWidgetApplication(); }

    // The window of a row, filled and drawn; every text it drew is in `seen`.
    std::unique_ptr<CTVRCurveWnd> Draw(const Row& row)
    {
        channels.clear();
        seen.clear();
        auto w = std::make_unique<CTVRCurveWnd>();
        w->SetScreenDpi(96, 96);
        w->SetLanguageValue(1);
        w->SetDeferredPaneFills(false);  // so the pixels under a text are there when it is drawn
        w->SetOrientationValue(row.orientation);
        w->GetSettings().LegendStyle = row.legend;
        w->GetSettings().GridVisible = true;
        if (!w->Create("labels", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, row.width, row.height), nullptr))
            return nullptr;
        w->SetAutoRedraw(false, false);
        for (int p = 0; p < row.panes; ++p) AddPane(*w, row, p);
        if (row.kind == Kind::XY) w->SetDisplayKind(CTVRCurveWnd::kKindXYChannel, 0, CTVRString());
        if (row.kind == Kind::Bars) w->SetDisplayKind(CTVRCurveWnd::kKindBars, 0, CTVRString());
        if (row.kind == Kind::Meter) w->SetDisplayKind(CTVRCurveWnd::kKindMeter, 0, CTVRString());
        switch (row.x) {
            case XKind::Seconds:
            case XKind::Hours:
            case XKind::Days:
            case XKind::Months:
                w->SetXAxisType(CTVRXAxis::kTypeAbsoluteTime, false);
                break;
            case XKind::Relative:
                w->SetXAxisType(CTVRXAxis::kTypeRelativeTime, false);
                break;
            default:
                break;
        }
        w->SetXAxisRotation(row.rotation, false);
        for (std::int32_t p = 0; p < w->GetPaneCount(); ++p) {
            CTVRCurvePane* pane = w->GetPane(p);
            // Bars show their values; the bars reach the top, so the values go inside them.
            for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i)
                pane->GetPlot(i)->SetShowValue(row.kind == Kind::Bars, false);
            for (std::int32_t a = 0; a < pane->GetYAxisCount(); ++a) {
                CTVRYAxis* axis = pane->GetYAxis(a);
                axis->SetRotation(static_cast<std::int16_t>(row.rotation));
                if (row.kind == Kind::Meter || row.kind == Kind::Matrix) continue;
                axis->SetType(row.yType);
                pane->UpdateYAxis(axis);
            }
        }
        if (row.scrolled) w->GetSettings().MinPaneHeight = 150;
        w->SetAutoRedraw(true, false);
        if (row.scrolled) {
            w->SetScrollOffset(70);
            w->RecalcLayout();
        }

        if (!Watch(*w)) return nullptr;
        return w;
    }

    // Draws the window anew; every text it drew is in `seen`, with what lay under and around it.
    bool Watch(CTVRCurveWnd& w)
    {
        seen.clear();
        tvr::platform::DeviceContext* dc = w.GetDrawContext().GetDC();
        if (dc == nullptr) return false;
        tvr::platform::SetTextObserver(dc, [this, dc](const tvr::platform::DrawnText& t) {
            Seen s;
            s.text = std::string(t.text);
            s.box = t.box;
            s.visible = t.visible;
            s.colour = t.colour & 0xFFFFFF;
            s.turned = t.escapement % 1800 != 0;
            if (t.opaque)
                s.under = t.background & 0xFFFFFF;
            else if (!t.visible.isEmpty() && dc->Image() != nullptr)
                s.under = CommonColour(*dc->Image(), t.visible);
            if (dc->Image() != nullptr)
                s.before = dc->Image()->copy(
                    t.box.adjusted(-kLabelGap, 0, kLabelGap, 0).intersected(dc->Image()->rect()));
            seen.push_back(s);
        });
        w.Redraw();
        tvr::platform::SetTextObserver(dc, nullptr);
        return true;
    }

    void AddPane(CTVRCurveWnd& w, const Row& row, int p)
    {
        auto ch =
            std::make_unique<CTVRChannel>(row.kind == Kind::Matrix ? CTVRChannel::kZ : CTVRChannel::kXT, 0);
        const RigChannel& m = kRigChannels[p % std::size(kRigChannels)];
        ch->m_name = m.name;
        ch->m_unit = m.unit;
        ch->m_startTime = CTVRTime(2026, 3, 14, 10, 17, 23.0);
        double span = 10.0;
        switch (row.x) {
            case XKind::Seconds:
                span = 50.0;
                break;
            case XKind::Hours:
                span = 3 * 3600.0;
                break;
            case XKind::Days:
                span = 2 * 86400.0;
                break;
            case XKind::Months:
                span = 200 * 86400.0;
                break;
            case XKind::Relative:
                span = 100000.0;
                break;
            default:
                break;
        }
        if (row.kind == Kind::Matrix) {
            ch->m_columns = 40;
            ch->m_dx = span / 40;
            ch->m_rowStart = 0.0;
            ch->m_rowStep = 2.5;
            for (int r = 0; r < 20; ++r)
                for (int c = 0; c < 40; ++c) ch->AppendValue(std::sin(c * 0.3) * std::cos(r * 0.2), false, 0);
        } else {
            const int samples = 400;
            ch->m_dx = span / (samples - 1);
            for (int i = 0; i < samples; ++i) {
                const double t = double(i) / (samples - 1);
                double v = m.low + (m.high - m.low) * (0.5 + 0.5 * std::sin(6.0 * t + p));
                if (row.kind == Kind::XY && p == 0) v = 3.0 + 17.0 * t * t;  // the X channel: rising
                if (row.yType != CTVRYAxis::kLinear && row.kind != Kind::Meter)
                    v = 1e-3 + std::pow(10.0, 4 * t);
                ch->AppendValue(v, false, 1);
            }
            // The needle and the bar stand at the top of the range.
            if (row.kind == Kind::Meter || row.kind == Kind::Bars) ch->AppendValue(m.high * 0.98, false, 1);
        }
        // XY: the X channel and the first curve share the first pane.
        const std::int32_t paneMode = row.kind == Kind::XY && p == 1 ? 0 : 1;
        w.AddChannel(ch.get(), paneMode, 1);
        channels.push_back(std::move(ch));
    }

    // Overlaps, boxes outside the window and texts lost against their background, as messages.
    std::vector<std::string> Faults(const CTVRCurveWnd& w) const
    {
        const CTVRRect c = w.GetClientRect();
        const QRect window(0, 0, c.Width(), c.Height());
        std::vector<std::string> faults;
        std::vector<const Seen*> shown;
        for (const Seen& s : seen) {
            if (IsBlank(s.text) || s.visible.isEmpty()) continue;
            shown.push_back(&s);
            // A text cut by a clip of its own (a pane scrolled partly out of view) may reach past the window.
            if (s.visible == s.box && !window.contains(s.box))
                faults.push_back("\"" + s.text + "\" outside the window");
            if (Contrast(s.colour, s.under) < 2.0) {
                std::ostringstream m;
                m << "\"" << s.text << "\" in " << std::hex << s.colour << " over " << s.under;
                faults.push_back(m.str());
            }
        }
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                if (shown[i]->visible.intersects(shown[j]->visible)) {
                    std::ostringstream m;
                    const QRect& a = shown[i]->visible;
                    const QRect& b = shown[j]->visible;
                    m << "\"" << shown[i]->text << "\" (" << a.x() << "," << a.y() << " " << a.width() << "x"
                      << a.height() << ") over \"" << shown[j]->text << "\" (" << b.x() << "," << b.y() << " "
                      << b.width() << "x" << b.height() << ")";
                    faults.push_back(m.str());
                }
        for (const std::string& fault : RunTogether(w, shown)) faults.push_back(fault);
        return faults;
    }

    // Which axis a text labels, by the axis rect its box's centre lies in: 0 the X axis, 1 + the Y axes
    // numbered over the shown panes, nothing for texts that are no axis label (legends, meter scales).
    static std::optional<int> AxisOf(const CTVRCurveWnd& w, const Seen& s)
    {
        const auto holds = [&](const CTVRRect& rect) {
            const CTVRRect r = rect.GetNormalized();
            return QRect(r.left, r.top, r.Width(), r.Height()).contains(s.box.center());
        };
        int number = 1;
        for (std::int32_t p = 0; p < w.GetPaneCount(); ++p) {
            const CTVRCurvePane* pane = w.GetPane(p);
            for (std::int32_t a = 0; a < pane->GetYAxisCount(); ++a, ++number) {
                const CTVRYAxis* axis = pane->GetYAxis(a);
                if (pane->IsShown() && !axis->Hidden && pane->IsAxisInUse(axis) && holds(axis->GetRect()))
                    return number;
            }
        }
        if (w.GetXAxis() != nullptr && holds(w.GetXAxis()->GetRect())) return 0;
        return std::nullopt;
    }

    // Labels of different axes (a pane's and its neighbour's, or a Y and the X axis) that read the same
    // way and stand in one line closer than kLabelGap: "0" over "50", both turned, reads "500".
    std::vector<std::string> RunTogether(const CTVRCurveWnd& w, const std::vector<const Seen*>& shown) const
    {
        std::vector<std::pair<const Seen*, int>> labels;
        for (const Seen* s : shown)
            if (const auto axis = AxisOf(w, *s)) labels.emplace_back(s, *axis);
        std::vector<std::string> faults;
        for (std::size_t i = 0; i < labels.size(); ++i)
            for (std::size_t j = i + 1; j < labels.size(); ++j) {
                const Seen& a = *labels[i].first;
                const Seen& b = *labels[j].first;
                if (labels[i].second == labels[j].second || a.turned != b.turned) continue;
                const QRect& ra = a.visible;
                const QRect& rb = b.visible;
                if (ra.intersects(rb)) continue;  // an overlap, told above
                // The gap along the reading direction, for boxes that share a line across it.
                int gap = 0;
                if (a.turned) {
                    if (ra.right() < rb.left() || rb.right() < ra.left()) continue;
                    gap = std::max(rb.top() - ra.bottom(), ra.top() - rb.bottom()) - 1;
                } else {
                    if (ra.bottom() < rb.top() || rb.bottom() < ra.top()) continue;
                    gap = std::max(rb.left() - ra.right(), ra.left() - rb.right()) - 1;
                }
                if (gap >= kLabelGap) continue;
                std::ostringstream m;
                m << "\"" << a.text << "\" (" << ra.x() << "," << ra.y() << " " << ra.width() << "x"
                  << ra.height() << ") runs into \"" << b.text << "\" (" << rb.x() << "," << rb.y() << " "
                  << rb.width() << "x" << rb.height() << ") of another axis, " << gap << " px apart";
                faults.push_back(m.str());
            }
        return faults;
    }

    // Meter labels: within each meter, the numbers times the factor of the unit written with them are
    // values of the scale, and the largest reaches the upper half of it.
    void CheckMeterLabels(const CTVRCurveWnd& w) const
    {
        for (std::int32_t p = 0; p < w.GetPaneCount(); ++p) {
            const CTVRCurvePane* pane = w.GetPane(p);
            for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
                const CTVRPlot* plot = pane->GetPlot(i);
                const CTVRYAxis* axis = plot->GetYAxis();
                if (plot->MeterRadius <= 0 || axis == nullptr) continue;
                const CTVRRect r = plot->PlotRect.GetNormalized();
                const QRect area(r.left, r.top, r.Width(), r.Height());
                const std::string unit(axis->Unit.View());
                std::vector<double> numbers;
                std::optional<double> factor;
                for (const Seen& s : seen) {
                    if (!area.contains(s.box.center())) continue;
                    if (const auto v = NumberOf(s.text))
                        numbers.push_back(*v);
                    else if (const auto f = FactorOf(s.text, unit))
                        factor = f;
                }
                SCOPED_TRACE(unit);
                ASSERT_TRUE(factor.has_value()) << "no unit written";
                ASSERT_FALSE(numbers.empty());
                const double lo = axis->MinValue;
                const double hi = axis->MaxValue;
                // The scale runs on to the end of its last whole step past the maximum.
                const double slack = (hi - lo) * 1e-6;
                double largest = -1e300;
                for (double n : numbers) {
                    const double v = n * *factor;
                    EXPECT_GE(v, lo - slack) << n;
                    EXPECT_LE(v, hi + (hi - lo) / 4) << n;
                    largest = std::max(largest, v);
                }
                EXPECT_GE(largest, lo + (hi - lo) / 2);
            }
        }
    }

    // A meter window as a recording saved from one brings it back: one pane per channel, each pane's
    // hidden Y axis with the channel's range and the meter's sweep.
    std::unique_ptr<CTVRCurveWnd> DrawMeters(const MeterRow& row)
    {
        channels.clear();
        auto w = std::make_unique<CTVRCurveWnd>();
        w->SetScreenDpi(96, 96);
        w->SetLanguageValue(1);
        w->SetDeferredPaneFills(false);
        if (!w->Create("meters", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, row.width, row.height), nullptr))
            return nullptr;
        CTVRDisplaySettings settings;
        settings.LegendStyle = row.legend;
        settings.Window.WindowStyle = CTVRCurveWnd::kKindMeter;
        settings.XAxis.Type = row.axesShown ? CTVRXAxis::kTypeStandard : CTVRXAxis::kTypeNone;
        for (int m = 0; m < row.meters; ++m) {
            const RigChannel& rig = row.channels[(row.first + m) % row.channelCount];
            auto ch = std::make_unique<CTVRChannel>(CTVRChannel::kXT, 0);
            ch->m_name = rig.name;
            ch->m_group =
                "Pr\xFC"
                "fstand";
            ch->m_unit = rig.unit;
            ch->m_dx = 0.1;
            for (int i = 0; i < 100; ++i)
                ch->AppendValue(rig.low + (rig.high - rig.low) * (0.5 + 0.5 * std::sin(i * 0.1 + m)), false,
                                1);
            // The needles stand all over their scales, one at each end.
            const double last = std::fmod(0.37 * (row.first + m), 1.0);
            ch->AppendValue(m == 0   ? rig.low
                            : m == 1 ? rig.high
                                     : rig.low + (rig.high - rig.low) * last,
                            false, 1);
            w->AddChannel(ch.get(), 1, 1);
            settings.AddSubWindow();
            CTVRYAxisSettings axis;
            axis.Unit = rig.unit;
            axis.MinValue = rig.low;
            axis.MaxValue = rig.high;
            axis.AxisAuto = false;
            if (rig.tick > 0.0) {
                axis.TickWidth = rig.tick;
                axis.TickAuto = false;
            }
            axis.Hidden = !row.axesShown;
            axis.MeterAngle = row.sweep;
            CTVRPlotSettings plot;
            plot.Name = rig.name;
            plot.Group = ch->m_group;
            plot.Unit = rig.unit;
            plot.PlotStyle = 17;
            settings.AddPlot(&plot, settings.AddYAxis(&axis, m));
            channels.push_back(std::move(ch));
        }
        w->SetSettings(settings, false, false);
        if (!Watch(*w)) return nullptr;
        return w;
    }

    // Every text of every meter: inside its pane, clear of the hub and of everything drawn before it there
    // (the ring, the ticks, the other texts: a tick running into a number reads as a minus sign); a
    // number stands where its value lies on the scale (beside that place, when outside the ring), times
    // the unit's prefix within the scale, with no sign it does not have; numbers come with the unit they
    // are read in, and the two ends of the scale are always written. With `fixedTicks` the scale's step
    // is set and divides its range: its ends are the minimum and the maximum themselves.
    void CheckMeters(const CTVRCurveWnd& w, double sweep, bool fixedTicks = false) const
    {
        constexpr double kDegree = 3.14159265358979323846 / 180.0;
        for (std::int32_t p = 0; p < w.GetPaneCount(); ++p) {
            const CTVRCurvePane* pane = w.GetPane(p);
            for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
                const CTVRPlot* plot = pane->GetPlot(i);
                const CTVRYAxis* axis = plot->GetYAxis();
                if (plot->MeterRadius <= 0 || axis == nullptr) continue;
                const std::string unit(axis->Unit.View());
                SCOPED_TRACE(testing::Message() << "meter " << unit << " " << axis->MinValue << " .. "
                                                << axis->MaxValue << " radius " << plot->MeterRadius);
                const CTVRRect r = plot->PlotRect.GetNormalized();
                const QRect area(r.left, r.top, r.Width(), r.Height());
                const QPointF centre(plot->MeterCentre.x, plot->MeterCentre.y);
                const double ring = plot->MeterRadius - 5;  // the band's inner edge
                const double hub = plot->MeterRadius / 15.0;
                std::vector<std::pair<double, const Seen*>> numbers;
                std::optional<double> factor;
                for (const Seen& s : seen) {
                    if (IsBlank(s.text) || s.visible.isEmpty() || !area.contains(s.box.center())) continue;
                    if (!area.contains(s.box))
                        ADD_FAILURE() << "\"" << s.text << "\" reaches out of its pane";
                    const QRectF box(s.box);
                    const double nx = std::clamp(centre.x(), box.left(), box.right());
                    const double ny = std::clamp(centre.y(), box.top(), box.bottom());
                    if (std::hypot(nx - centre.x(), ny - centre.y()) <= hub)
                        ADD_FAILURE() << "\"" << s.text << "\" on the needle's hub";
                    const COLORREF ground = CommonColour(s.before, s.before.rect());
                    bool clean = true;
                    for (int y = 0; y < s.before.height() && clean; ++y)
                        for (int x = 0; x < s.before.width() && clean; ++x)
                            clean = Contrast(tvr::platform::FromQRgb(s.before.pixel(x, y)) & 0xFFFFFF,
                                             ground) < 1.5;
                    if (!clean) ADD_FAILURE() << "\"" << s.text << "\" written on or against a line or text";
                    if (const auto v = NumberOf(s.text)) {
                        numbers.emplace_back(*v, &s);
                        if (s.text[0] == '-' && !(*v < 0.0))
                            ADD_FAILURE() << "\"" << s.text << "\" with a sign";
                    } else if (const auto f = FactorOf(s.text, unit)) {
                        factor = f;
                    }
                }
                ASSERT_TRUE(factor.has_value()) << "no unit";
                // A ring of a dozen pixels may hold no tick at all, or one with no room for its number.
                if (plot->MeterRadius < 15 && numbers.empty()) continue;
                ASSERT_FALSE(numbers.empty()) << "the ends of the scale unnamed";
                const double lo = axis->MinValue;
                const double hi = axis->MaxValue;
                const double slack = (hi - lo) * 1e-6;
                double lowest = HUGE_VAL;
                double highest = -HUGE_VAL;
                for (const auto& [n, s] : numbers) {
                    const double v = n * *factor;
                    lowest = std::min(lowest, v);
                    highest = std::max(highest, v);
                    EXPECT_GE(v, lo - slack) << s->text;
                    EXPECT_LE(v, hi + (hi - lo) / 4) << s->text;
                    // The scale runs from -sweep/2 (up is 0, clockwise) to +sweep/2 at the end of its last
                    // whole step, at most a quarter of the range past the maximum. A number inside the ring
                    // stands on its value's ray; one outside it reaches that ray with its box.
                    const double earliest = -sweep / 2 + sweep * (v - lo) / (1.25 * (hi - lo)) - 8.0;
                    const double latest = -sweep / 2 + sweep * (v - lo) / (hi - lo) + 8.0;
                    const QRectF box(s->box);
                    const auto angleOf = [&](const QPointF& at) {
                        return std::atan2(at.x() - centre.x(), centre.y() - at.y()) / kDegree;
                    };
                    double from = angleOf(box.center());
                    double to = from;
                    bool inside = true;
                    for (const QPointF& corner :
                         {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()}) {
                        inside =
                            inside && std::hypot(corner.x() - centre.x(), corner.y() - centre.y()) < ring;
                        // Angles run on past +-180 below the centre, so that a box there spans them whole.
                        double a = angleOf(corner);
                        if (std::fabs(a - angleOf(box.center())) > 180.0) a += a < 0.0 ? 360.0 : -360.0;
                        from = std::min(from, a);
                        to = std::max(to, a);
                    }
                    if (inside) from = to = angleOf(box.center());
                    EXPECT_TRUE(to >= earliest && from <= latest)
                        << s->text << " away from its value (" << from << " to " << to << " degrees, wanted "
                        << earliest << " to " << latest << ")";
                }
                // The ends: with a set step they are the minimum and the maximum; otherwise they lie in
                // its lower and its upper half (a scale of a few dozen pixels may hold a single tick).
                if (fixedTicks) {
                    EXPECT_NEAR(lowest, lo, slack) << "the scale's start unnamed";
                    EXPECT_NEAR(highest, hi, slack) << "the scale's end unnamed";
                } else if ((plot->MeterRadius - 5) * sweep * kDegree >= 150) {
                    EXPECT_GE(numbers.size(), 2u) << "an end of the scale unnamed";
                    EXPECT_LE(lowest, lo + (hi - lo) / 2) << "the scale's start unnamed";
                    EXPECT_GE(highest, lo + (hi - lo) / 2) << "the scale's end unnamed";
                }
            }
        }
    }

    std::vector<std::unique_ptr<CTVRChannel>> channels;
    std::vector<Seen> seen;
};

// The matrix, sampled: every display kind in both orientations and both label turns, each with the axis
// kinds that apply to it, three times over; window size, pane count, legend and Y axis kind cycle through
// their values from row to row at different paces, so that each value meets many others.
std::vector<Row> Rows()
{
    static const QSize sizes[] = {{480, 320}, {800, 600}, {1920, 1080}, {640, 480}, {1280, 720}, {1024, 400}};
    static const std::int32_t yTypes[] = {CTVRYAxis::kLinear, CTVRYAxis::kLogarithmic, CTVRYAxis::kDecibel};
    std::vector<Row> rows;
    int n = 0;
    for (Kind kind : {Kind::Curves, Kind::XY, Kind::Bars, Kind::Meter, Kind::Matrix}) {
        std::vector<XKind> xs = {XKind::Linear};
        if (kind == Kind::Curves)
            xs = {XKind::Linear, XKind::Seconds, XKind::Hours, XKind::Days, XKind::Months, XKind::Relative};
        if (kind == Kind::XY) xs = {XKind::XY};
        if (kind == Kind::Matrix) xs = {XKind::Linear, XKind::Hours};
        for (int orientation : {0, 1})
            for (int rotation : {0, 90})
                for (XKind x : xs)
                    for (int variant = 0; variant < 3; ++variant) {
                        const QSize size = sizes[n % std::size(sizes)];
                        Row row{kind,         orientation,   rotation,        x,     yTypes[(n / 2) % 3],
                                size.width(), size.height(), 1 + (n * 3) % 8, n % 3, n % 5 == 1};
                        if (kind == Kind::XY) row.panes = std::max(row.panes, 2);
                        rows.push_back(row);
                        ++n;
                    }
    }
    return rows;
}

TEST_F(LabelLayoutTest, EveryTextStandsAloneInsideTheWindowAndReadable)
{
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.Describe());
        auto w = Draw(row);
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(seen.empty());
        for (const std::string& fault : Faults(*w)) ADD_FAILURE() << fault;
        if (row.kind == Kind::Meter) CheckMeterLabels(*w);
    }
}

// One sweep a test, so that the three run side by side: together they take minutes under the sanitizers.
class MeterSweepLayoutTest : public LabelLayoutTest, public ::testing::WithParamInterface<int> {};

// Meters from tiny to large: every sweep, window sizes from 640 x 420 up, one to eight meters a window,
// the channels of a rig in turn.

TEST_P(MeterSweepLayoutTest, MeterTextsStandAloneInTheirPaneReadTheirValuesAndNameBothEnds)
{
    static const QSize sizes[] = {{640, 420},  {900, 520},  {1024, 500},  {1280, 560},
                                  {1280, 800}, {1600, 700}, {1600, 1000}, {1920, 1080}};
    static const double sweeps[] = {90.0, 180.0, 270.0};
    const double sweep = sweeps[GetParam()];
    // The legend style and the first channel go on counting from one sweep to the next.
    int n = GetParam() * static_cast<int>(std::size(sizes)) * 8;
    for (const QSize& size : sizes)
        for (int meters = 1; meters <= 8; ++meters, ++n) {
            const MeterRow row{sweep,  size.width(), size.height(),
                               meters, n % 3,        static_cast<int>(n % std::size(kRigChannels))};
            SCOPED_TRACE(row.Describe());
            auto w = DrawMeters(row);
            ASSERT_NE(w, nullptr);
            for (const std::string& fault : Faults(*w)) ADD_FAILURE() << fault;
            CheckMeters(*w, sweep);
        }
}

std::string SweepName(const ::testing::TestParamInfo<int>& info)
{
    static const char* const names[] = {"Quarter", "Half", "ThreeQuarters"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Sweeps, MeterSweepLayoutTest, ::testing::Values(0, 1, 2), SweepName);

// Scales with a set step end at their minimum and maximum: both are written on meters large and small,
// the 0 .. 20 bar scale with a tick every 5 reads 20 at its end.
TEST_F(LabelLayoutTest, MeterScalesWithASetStepNameTheirMinimumAndMaximum)
{
    static const QSize sizes[] = {{800, 600}, {1280, 800}, {640, 420}, {1600, 1000}};
    for (const double sweep : {90.0, 180.0, 270.0})
        for (const QSize& size : sizes)
            for (const int meters : {1, 2, 4})
                for (const bool axesShown : {false, true}) {
                    const MeterRow row{sweep, size.width(), size.height(),      meters,   1,
                                       0,     kGauges,      std::size(kGauges), axesShown};
                    SCOPED_TRACE(row.Describe());
                    auto w = DrawMeters(row);
                    ASSERT_NE(w, nullptr);
                    for (const std::string& fault : Faults(*w)) ADD_FAILURE() << fault;
                    CheckMeters(*w, sweep, true);
                }
}

}  // namespace
