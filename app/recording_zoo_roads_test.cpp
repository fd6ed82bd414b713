// Every recording and text file of the zoo (tests/zoo) through every road of the running program that shows
// a value or a time, each checked against an oracle of its own:
//   - the first picture: every curve leaves pixels of its colour in its pane, and no axis takes the
//     room of the plots;
//   - the measurement cursors dragged with the mouse onto columns at sample times: the held value and
//     the maximum between the cursors against the samples' exact positions; and half-way between two
//     samples: the value on the line between them, none where the line breaks at a missing sample;
//   - the value table opened with a right click against the CSV of the same view read back: row for
//     row, the X column in seconds (or the time of day) and every cell, value texts included;
//   - a recording with lost time stamps drawn as the same window without those samples;
//   - a text file's X axis across its samples from the first to the last.
#include "app/commands.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/long_job.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/cursor_values_dlg.h"
#include "curvewnd/flying_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/value_table_dlg.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"
#include "model/record.h"
#include "recordwnd/record_wnd.h"
#include "recordwnd/values_dialog.h"
#include "tests/csv_of_view.h"
#include "tests/program_menus.h"
#include "tests/running_program.h"
#include "tests/zoo/zoo.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The recordings of the zoo and its text files, which open as recordings do.
std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (const tvr::zoo::Recording& r : tvr::zoo::Recordings()) names.push_back(r.name);
    for (const tvr::zoo::TextFile& t : tvr::zoo::TextFiles()) names.push_back(t.name);
    return names;
}

// A number text without the zeros at the end of its decimals (and without a point left alone).
std::string Trimmed(std::string text)
{
    if (text.find('.') == std::string::npos) return text;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// The digits of a plain decimal text times 10^exponent and how many of them are decimals ("86.39990004"
// with exponent 3 is 8639990004 with 5 decimals); false for a text that is not a plain decimal number or
// has more digits than 18 before the zeros that end its decimals.
bool Decimal(const std::string& given, int exponent, long long& digits, int& decimals)
{
    // The zeros that end the decimals say nothing of the number.
    const std::string text = Trimmed(given);
    const bool negative = !text.empty() && text[0] == '-';
    digits = 0;
    decimals = -exponent;
    int count = 0;
    bool fraction = false;
    for (std::size_t i = negative ? 1 : 0; i < text.size(); ++i) {
        if (text[i] == '.' && !fraction) {
            fraction = true;
            continue;
        }
        if (text[i] < '0' || text[i] > '9' || ++count > 18) return false;
        digits = digits * 10 + (text[i] - '0');
        if (fraction) ++decimals;
    }
    for (; decimals < 0; ++decimals) {
        if (digits > 99999999999999999LL) return false;
        digits *= 10;
    }
    if (negative) digits = -digits;
    return count > 0;
}

// A plain decimal text times 10^exponent as the fewest digits write it (the X column in kiloseconds and the
// file in seconds give one text for one time, however many decimals either shows); the text itself where
// it is not a plain decimal number.
std::string Seconds(const std::string& text, int exponent)
{
    long long digits = 0;
    int decimals = 0;
    if (!Decimal(text, exponent, digits, decimals)) return text;
    for (; decimals > 0 && digits % 10 == 0; --decimals) digits /= 10;
    const bool negative = digits < 0;
    std::string s = std::to_string(negative ? -digits : digits);
    if (decimals > 0) {
        if (static_cast<int>(s.size()) <= decimals)
            s.insert(0, static_cast<std::size_t>(decimals) + 1 - s.size(), '0');
        s.insert(s.size() - static_cast<std::size_t>(decimals), ".");
    }
    return negative ? "-" + s : s;
}

// The power of ten and the seconds of one unit of the X column's title ("X [ks]" is 10^3 of 1 s, "X [min]"
// 10^0 of 60 s); false for a title the axis never writes.
bool XColumnUnit(const std::string& title, int& exponent, int& seconds)
{
    static const std::map<std::string, std::pair<int, int>> units = {
        {"X [s]", {0, 1}},   {"X []", {0, 1}},  {"X [ms]", {-3, 1}},    {"X [m]", {-3, 1}},
        {"X [ks]", {3, 1}},  {"X [k]", {3, 1}}, {"X [Ms]", {6, 1}},     {"X [M]", {6, 1}},
        {"X [Gs]", {9, 1}},  {"X [G]", {9, 1}}, {"X [\xB5s]", {-6, 1}}, {"X [min]", {0, 60}},
        {"X [h]", {0, 3600}}};
    const auto unit = units.find(title);
    seconds = 1;
    // Beyond the prefixes the axis writes the power itself: "X [10^12 s]".
    if (unit != units.end()) {
        exponent = unit->second.first;
        seconds = unit->second.second;
        return true;
    }
    exponent = std::atoi(title.c_str() + std::min<std::size_t>(title.size(), 6));
    return title.rfind("X [10^", 0) == 0 && title.ends_with(" s]");
}

__int128 PowerOfTen(int n)
{
    __int128 p = 1;
    for (int k = 0; k < n; ++k) p *= 10;
    return p;
}

// Whether a time written in units of `seconds` seconds (minutes, hours) is a time in seconds as the file
// writes it, rounded to the decimals shown: within half a unit of its last digit, by exact arithmetic.
bool ShowsSeconds(const std::string& shown, int seconds, const std::string& file)
{
    long long a = 0;
    long long b = 0;
    int da = 0;
    int db = 0;
    if (!Decimal(shown, 0, a, da) || !Decimal(file, 0, b, db)) return false;
    // Decimal drops the zeros that end the decimals: the half unit is that of the last digit written.
    const std::size_t point = shown.find('.');
    const int written = point == std::string::npos ? 0 : static_cast<int>(shown.size() - point - 1);
    const __int128 wide = static_cast<__int128>(a) * PowerOfTen(written - da);
    // |wide / 10^written * seconds - b / 10^db| <= seconds / 10^written / 2, times 2 * 10^(written + db).
    __int128 gap = 2 * wide * seconds * PowerOfTen(db) - 2 * static_cast<__int128>(b) * PowerOfTen(written);
    if (gap < 0) gap = -gap;
    return gap <= seconds * PowerOfTen(db);
}

// A number text (fixed, or "d.dde+NNN") times 10^exponent in millionths, whatever its decimals; false for a
// text that is not one.
bool Number(const std::string& text, int exponent, long double& out)
{
    if (text.empty() || text.find_first_not_of("-+.0123456789e") != std::string::npos) return false;
    char* end = nullptr;
    out = std::strtold(text.c_str(), &end) * std::pow(10.0L, 6 + exponent);
    return end == text.c_str() + text.size();
}

// The power of ten of a unit text's prefix before the channel's unit ("kV" for "V" is 3); 0 without one.
int PrefixExponent(const std::string& shown, const std::string& unit)
{
    // Beyond the prefixes an axis writes the power itself: "10^150 Pa".
    if (shown.rfind("10^", 0) == 0 && shown.size() > unit.size() &&
        shown.compare(shown.size() - unit.size(), std::string::npos, unit) == 0)
        return std::atoi(shown.c_str() + 3);
    if (shown.size() != unit.size() + 1 || shown.compare(1, std::string::npos, unit) != 0) return 0;
    static const std::map<char, int> prefixes = {{'p', -12}, {'n', -9}, {'\xB5', -6}, {'u', -6}, {'m', -3},
                                                 {'k', 3},   {'M', 6},  {'G', 9},     {'T', 12}};
    const auto p = prefixes.find(shown[0]);
    return p != prefixes.end() ? p->second : 0;
}

// The text the file gives a recorded state: the text stored at the value rounded half away from zero; empty
// for a state the file names no text for (0, an index past its texts, NaN), which reads as its number.
std::string StateText(const CTVRChannel& ch, double value)
{
    if (!std::isfinite(value)) return {};
    const double k = value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5);
    if (k < 1 || k > 4294967295.0) return {};
    const auto& stored = ch.GetStoredValueTexts();
    const auto entry = stored.find(static_cast<std::uint32_t>(k));
    return entry != stored.end() ? std::string(entry->second.View()) : std::string();
}

// Whether a read-out's number text shows the value to the digits it writes (half a unit of its last one).
bool ShowsNumber(const std::string& text, double value, int exponent = 0)
{
    if (text.empty()) return false;
    if (std::isnan(value)) return text == "nan";
    char* end = nullptr;
    const long double shown = std::strtold(text.c_str(), &end) * std::pow(10.0L, exponent);
    if (end != text.c_str() + text.size()) return false;
    const std::size_t point = text.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
    return std::fabs(shown - value) <= 0.5L * std::pow(10.0L, exponent - decimals) * 1.0001L;
}

// The left button pressed at from, the pointer moved through the points with it held, released at the last.
void LeftDrag(QWidget& w, QPoint from, std::initializer_list<QPoint> through)
{
    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, from);
    QPoint at = from;
    for (const QPoint p : through) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), w.mapToGlobal(QPointF(p)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &move);
        at = p;
    }
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, at);
}

struct ShownPlot {
    CTVRPlot* plot;
    CTVRChannel* channel;
};

class ZooRoads : public tvr::test::RunningProgram, public ::testing::WithParamInterface<std::string> {
protected:
    // Many cases are skipped for a recording without the trait they need: those start no program.
    ZooRoads() : RunningProgram("zoo_roads", Begin::AtStart) {}

    // A text file has none of the recordings' traits.
    bool Has(std::uint32_t trait) const
    {
        const tvr::zoo::Recording* recording = tvr::zoo::Find(GetParam());
        return recording != nullptr && (recording->traits & trait) != 0;
    }

    void Open()
    {
        Start();
        const tvr::zoo::TextFile* text = tvr::zoo::FindText(GetParam());
        const std::string file =
            m_tmp.Path() + "/" + GetParam() + "." + (text != nullptr ? text->extension : "kmd");
        std::ofstream(file, std::ios::binary)
            << (text != nullptr ? text->make() : tvr::zoo::Find(GetParam())->make());
        ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(CTVRString(file.c_str())));
        // A text file opens without a question and shows what it holds.
        ASSERT_GT(m_app.GetDocument()->GetRecord().GetChannels().GetCount(), 0u);
        Settle();
        Curves().Refresh();
        Settle();
    }

    // The plots the window shows, in pane and plot order.
    std::vector<ShownPlot> Plots()
    {
        std::vector<ShownPlot> plots;
        for (std::int32_t p = 0; p < Curves().GetPaneCount(); ++p) {
            CTVRCurvePane* pane = Curves().GetPane(p);
            for (std::int32_t i = 0; pane != nullptr && i < pane->GetPlotCount(); ++i) {
                CTVRPlot* plot = pane->GetPlot(i);
                if (plot != nullptr && plot->GetChannel() != nullptr && plot->Visible == 1 &&
                    plot->ValueList != 2)
                    plots.push_back({plot, plot->GetChannel()});
            }
        }
        return plots;
    }

    QImage Picture()
    {
        Curves().Refresh();
        Settle();
        const QImage* buffer = Curves().GetBackBuffer();
        return buffer != nullptr ? buffer->convertToFormat(QImage::Format_RGB32) : QImage();
    }

    // Seconds from the X axis' start to the channel's (0 unless the axis shows the time of day).
    double Offset(const CTVRChannel& channel)
    {
        const CTVRXAxis* axis = Curves().GetXAxis();
        if (axis->Type != CTVRXAxis::kTypeAbsoluteTime) return 0.0;
        return (channel.m_startTime - axis->GetStartTime()).GetTotalSeconds();
    }
};

// ---------------------------------------------------------------------------------------------------
// the first picture

TEST_P(ZooRoads, TheFirstPictureDrawsEveryCurveAndLeavesThePlotsTheirRoom)
{
    Open();
    const std::vector<ShownPlot> plots = Plots();
    ASSERT_FALSE(Picture().isNull());
    for (const ShownPlot& shown : plots) {
        SCOPED_TRACE(std::string(shown.channel->m_name.View()));
        const CTVRRect clip = shown.plot->GetClipRect().GetNormalized();
        // The axes take what their labels need; the plots keep most of the window's width.
        EXPECT_GE(clip.Width(), Curves().width() / 2) << "the plot's room";
    }
    // Every curve leaves pixels of its colour in its pane; each is drawn alone, as curves of one axis may
    // cover each other.
    for (const ShownPlot& shown : plots) {
        if (shown.channel->GetXType() == CTVRChannel::kZ) continue;  // drawn in false colours
        // A channel without a single value that has a place draws nothing.
        bool drawable = false;
        for (std::uint32_t i = 0; i < shown.channel->GetCount() && !drawable; ++i)
            drawable = !shown.channel->IsInvalidAt(i) && std::isfinite(shown.channel->GetValueAt(i));
        if (!drawable) continue;
        SCOPED_TRACE(std::string(shown.channel->m_name.View()));
        for (const ShownPlot& other : plots) other.plot->Visible = other.plot == shown.plot ? 1 : 0;
        const QImage picture = Picture();
        const CTVRRect clip = shown.plot->GetClipRect().GetNormalized();
        // Light colours (the default yellow, cyan, light green) stand out too little from the white panes
        // and curves are drawn in a deeper shade of them: the colour looked for is the one the window draws
        // curves in, or the plot's own (a meter's needle).
        const auto toColour = [](COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
        const QColor colours[] = {toColour(Curves().GetUniquePlotColor(shown.plot)),
                                  toColour(shown.plot->GetDrawColor())};
        int near = 0;
        for (int y = std::max(clip.top, 0); y < std::min(clip.bottom, picture.height()); ++y)
            for (int x = std::max(clip.left, 0); x < std::min(clip.right, picture.width()); ++x) {
                const QColor p = picture.pixelColor(x, y);
                for (const QColor& colour : colours)
                    near += std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                                std::abs(p.blue() - colour.blue()) <=
                            48;
            }
        EXPECT_GT(near, 0) << "no pixel of the curve's colour in its pane";
    }
    for (const ShownPlot& shown : plots) shown.plot->Visible = 1;
}

// ---------------------------------------------------------------------------------------------------
// the measurement cursors

TEST_P(ZooRoads, CursorsOnSampleColumnsHoldTheSampleAndItsMaximum)
{
    if (Has(tvr::zoo::kMeters | tvr::zoo::kBars | tvr::zoo::kMatrix))
        GTEST_SKIP() << "no measurement cursors on this display";
    Open();
    CTVRCurveWnd& w = Curves();
    const std::vector<ShownPlot> plots = Plots();
    ASSERT_FALSE(plots.empty());
    const CTVRRect clip = w.GetPane(0)->GetClipRect();
    w.StartDifferentialMeasure(CTVRPoint{clip.left + 20, clip.top + 30}, true);
    auto* dialog = dynamic_cast<CTVRCursorDialog*>(w.GetCursorDialog());
    ASSERT_NE(dialog, nullptr);
    dialog->GetAction(CTVRCursorDialog::kCommandStatistics)->trigger();
    CTVRSpreadsheet& grid = dialog->Grid();
    const int row = clip.top + 40;
    const auto drag = [&](int from, int to) { LeftDrag(w, QPoint(from, row), {QPoint(to, row)}); };
    const CTVRXAxis* axis = w.GetXAxis();
    const CTVRRect xRect = axis->GetRect().GetNormalized();
    const bool absolute = axis->Type == CTVRXAxis::kTypeAbsoluteTime;

    int checked = 0;
    int faults = 0;
    for (std::size_t k = 0; k < plots.size() && faults < 5; ++k) {
        const CTVRChannel& ch = *plots[k].channel;
        SCOPED_TRACE(std::string(ch.m_name.View()));
        // The samples that have a place and hold a number, at their exact positions on the axis.
        const long double offset = Offset(ch);
        std::vector<std::pair<long double, std::uint32_t>> at;
        for (std::uint32_t i = 0; i < ch.GetCount(); ++i) {
            if (ch.IsInvalidAt(i) || std::isnan(ch.GetValueAt(i))) continue;
            const long double x =
                ch.GetXType() == CTVRChannel::kXY
                    ? static_cast<long double>(ch.GetXAt(i))
                    : static_cast<long double>(ch.m_x0) + static_cast<long double>(ch.m_dx) * i;
            if (std::isfinite(static_cast<double>(x))) at.emplace_back(x + offset, i);
        }
        std::sort(at.begin(), at.end());
        if (at.size() < 8) continue;
        // Samples of a whole rate lie on multiples of 1 / rate: their exact positions are those fractions,
        // whatever noise the stored stamps (or x0 + i dx) carry.
        std::vector<long double> steps;
        for (std::size_t j = 1; j < at.size(); ++j) steps.push_back(at[j].first - at[j - 1].first);
        std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
        const long double rate = std::roundl(1 / steps[steps.size() / 2]);
        if (rate >= 1 && std::fabs(1 / steps[steps.size() / 2] - rate) < 1e-6L * rate)
            for (auto& [x, i] : at) {
                const long double whole = std::roundl((x - offset) * rate);
                if (std::fabs((x - offset) * rate - whole) < 1e-3L) x = whole / rate + offset;
            }
        // Its cursor row: the rows list the shown plots in order, the name in the first column; of
        // channels of one name, the row in the plot's place among them.
        std::size_t namesake = 0;
        for (std::size_t j = 0; j < k; ++j) namesake += plots[j].channel->m_name == ch.m_name;
        std::int32_t cursorRow = -1;
        for (std::int32_t r = 0; r < grid.GetRowCount() && cursorRow < 0; ++r)
            if (grid.GetCellText(0, r).View().ends_with(ch.m_name.View()) && namesake-- == 0) cursorRow = r;
        ASSERT_GE(cursorRow, 0) << "no row in the cursor table";
        const bool texts = ch.GetValueTextCount() > 0;
        // Views of 30 steps: around 0 when the samples cross it (there the positions' magnitude changes
        // fastest), and in the middle.
        const std::size_t middle = at.size() / 2;
        std::size_t zero = middle;
        for (std::size_t i = 0; i + 1 < at.size(); ++i)
            if (at[i].first <= 0 && at[i + 1].first > 0) zero = i;
        std::vector<std::size_t> centres{middle};
        for (int v = -3; v <= 3; ++v) {
            const long long c = static_cast<long long>(zero) + 30LL * v;
            if (c >= 0 && c < static_cast<long long>(at.size()))
                centres.push_back(static_cast<std::size_t>(c));
        }
        // Between two neighbours the curve is a line, or broken where a sample is missing: their step at
        // least one and a half times the channel's usual one (the median of its steps). Only neighbours in
        // the channel's own order count, with nothing but invalid samples between them.
        std::vector<long double> own;
        for (std::uint32_t i = 1; i < ch.GetCount(); ++i) {
            const long double d = static_cast<long double>(ch.GetXAt(i)) - ch.GetXAt(i - 1);
            if (d > 0 && std::isfinite(static_cast<double>(d))) own.push_back(d);
        }
        long double gapLimit = HUGE_VAL;
        if (!own.empty()) {
            std::nth_element(own.begin(), own.begin() + own.size() / 2, own.end());
            gapLimit = 1.5L * own[own.size() / 2];
        }
        const auto neighbours = [&](std::size_t j) {
            if (j + 1 >= at.size() || at[j + 1].second <= at[j].second) return false;
            for (std::uint32_t i = at[j].second + 1; i < at[j + 1].second; ++i)
                if (!ch.IsInvalidAt(i)) return false;
            return true;
        };
        const int style = plots[k].plot->PlotStyle;
        const bool lines = !texts && style != 3 && style != 6 && !(style >= 18 && style <= 20) &&
                           w.GetDisplayKind() != CTVRCurveWnd::kKindXY &&
                           w.GetDisplayKind() != CTVRCurveWnd::kKindXYChannel;
        // The widest step that breaks the line gets a view of its own.
        std::size_t widest = at.size();
        for (std::size_t j = 0; lines && j + 1 < at.size(); ++j)
            if (neighbours(j) && at[j + 1].first - at[j].first >= gapLimit &&
                (widest == at.size() ||
                 at[j + 1].first - at[j].first > at[widest + 1].first - at[widest].first))
                widest = j;
        if (widest < at.size()) centres.push_back(widest);
        for (const std::size_t centre : centres) {
            const std::size_t first = centre >= 15 ? centre - 15 : 0;
            const std::size_t last = std::min(at.size() - 1, first + 30);
            w.ZoomXTo(static_cast<double>(at[first].first), static_cast<double>(at[last].first));
            Settle();
            drag(w.GetCursor1Column(), xRect.left + 3);
            const std::int32_t leftColumn = w.GetCursor1Column();
            const long double left = axis->PixelToValue(leftColumn);
            // The right cursor dragged: the left one stays where the maximum is reckoned from.
            const auto dragRight = [&](int to) {
                drag(w.GetCursor2Column(), to);
                if (w.GetCursor1Column() != leftColumn) {
                    ++faults;
                    ADD_FAILURE() << "dragging the right cursor to column " << to
                                  << " moved the left one from " << leftColumn << " to "
                                  << w.GetCursor1Column();
                    return false;
                }
                return w.GetCursor2Column() == to;
            };
            for (int column = xRect.left + 15; column < xRect.right - 2 && faults < 5; ++column) {
                const double x = axis->PixelToValue(column);
                const auto next = std::lower_bound(
                    at.begin(), at.end(),
                    std::make_pair<long double, std::uint32_t>(static_cast<long double>(x), 0u));
                std::size_t s =
                    next == at.end() ? at.size() - 1 : static_cast<std::size_t>(next - at.begin());
                if (s > 0 && std::fabs(at[s - 1].first - x) < std::fabs(at[s].first - x)) --s;
                // A column on a sample: within four units in the last place of what the column's value was
                // reckoned from, and nearer to it than a quarter of the way to a neighbour (stamps only a few
                // units in the last place apart leave a column between them).
                const double from = std::fabs(x) + (absolute ? axis->GetStartTime().GetSecondsOfDay() : 0.0);
                const long double ulp = std::nextafter(from, HUGE_VAL) - from;
                long double gap = HUGE_VAL;
                if (s > 0) gap = std::min(gap, at[s].first - at[s - 1].first);
                if (s + 1 < at.size()) gap = std::min(gap, at[s + 1].first - at[s].first);
                if (std::fabs(at[s].first - x) > std::min(4 * ulp, gap / 4)) continue;
                const std::uint32_t i = at[s].second;
                long double most = -HUGE_VAL;
                std::uint32_t mostAt = i;
                for (std::size_t j = 0; j <= s; ++j)
                    if (at[j].first >= left && ch.GetValueAt(at[j].second) > most) {
                        most = ch.GetValueAt(at[j].second);
                        mostAt = at[j].second;
                    }
                // A logarithmic or decibel axis has no place for a value at or below 0; what its read-outs
                // say of one is not checked here.
                const CTVRYAxis* yAxis = plots[k].plot->GetYAxis();
                const bool mapped = yAxis != nullptr && yAxis->Type != CTVRYAxis::kLinear;
                if (mapped && !(ch.GetValueAt(i) > 0 && most > 0)) continue;
                // A snap elsewhere shows in the values below.
                if (!dragRight(column)) continue;
                ++checked;
                const std::string held(grid.GetCellText(2, cursorRow).View());
                const std::string maximum(grid.GetCellText(5, cursorRow).View());
                // The unit stands before the count of the statistics' samples.
                const std::string unit(grid.GetCellText(grid.GetColumnCount() - 2, cursorRow).View());
                const int exponent = PrefixExponent(unit, std::string(ch.m_unit.View()));
                const auto same = [&](const std::string& cell, std::uint32_t sample) {
                    const std::string text = texts ? StateText(ch, ch.GetValueAt(sample)) : std::string();
                    if (!text.empty()) return cell == text;
                    // A decibel axis reads 20 lg of the value.
                    if (mapped && yAxis->Type == CTVRYAxis::kDecibel)
                        return ShowsNumber(cell, 20.0 * std::log10(ch.GetValueAt(sample)), 0);
                    return ShowsNumber(cell, ch.GetValueAt(sample), exponent);
                };
                if (!same(held, i) || !same(maximum, mostAt)) {
                    ++faults;
                    ADD_FAILURE() << "column " << column << " on sample " << i << " at "
                                  << static_cast<double>(at[s].first) << ": held " << held << ", maximum "
                                  << maximum << "; the samples say " << ch.GetValueAt(i) << " and " << most;
                }
            }
            // Columns half-way between neighbours a few columns apart: on the line between them the
            // value there (the earlier one's on a held curve), inside a break of the line none.
            const CTVRYAxis* yAxis = plots[k].plot->GetYAxis();
            if (!lines || (yAxis != nullptr && yAxis->Type != CTVRYAxis::kLinear)) continue;
            int joined = 0;
            for (std::size_t j = first; j < last && faults < 5; ++j) {
                if (!neighbours(j)) continue;
                const int from = axis->ValueToPixel(static_cast<double>(at[j].first));
                const int to = axis->ValueToPixel(static_cast<double>(at[j + 1].first));
                const bool gap = at[j + 1].first - at[j].first >= gapLimit;
                if (to - from < 4 || (!gap && ++joined > 3)) continue;
                const int column = (from + to) / 2;
                if (column <= xRect.left + 3 || column >= xRect.right - 2) continue;
                if (!dragRight(column)) continue;
                ++checked;
                const long double x = axis->PixelToValue(column);
                const long double ya = ch.GetValueAt(at[j].second);
                const long double yb = ch.GetValueAt(at[j + 1].second);
                const long double line =
                    plots[k].plot->IsHeldStyle()
                        ? ya
                        : ya + (yb - ya) * (x - at[j].first) / (at[j + 1].first - at[j].first);
                // A sample within a quarter step of the left cursor may count as under it, or not.
                long double most = -HUGE_VAL;
                long double mostNear = -HUGE_VAL;
                for (std::size_t m = 0; m <= j; ++m) {
                    const long double value = ch.GetValueAt(at[m].second);
                    const long double step = at[m + 1].first - at[m].first;
                    if (at[m].first >= left + step / 4) most = std::max(most, value);
                    if (at[m].first >= left - step / 4) mostNear = std::max(mostNear, value);
                }
                const std::string held(grid.GetCellText(2, cursorRow).View());
                const std::string maximum(grid.GetCellText(5, cursorRow).View());
                const std::string unit(grid.GetCellText(grid.GetColumnCount() - 2, cursorRow).View());
                const int exponent = PrefixExponent(unit, std::string(ch.m_unit.View()));
                const bool heldRight =
                    gap ? held.empty() : ShowsNumber(held, static_cast<double>(line), exponent);
                // Without a sample from the left cursor on there is no maximum.
                const auto maximumShows = [&](long double m) {
                    return m == -HUGE_VAL ? maximum.empty()
                                          : ShowsNumber(maximum, static_cast<double>(m), exponent);
                };
                const bool mostRight = maximumShows(most) || maximumShows(mostNear);
                if (!heldRight || !mostRight) {
                    ++faults;
                    ADD_FAILURE() << "column " << column << " between samples " << at[j].second << " and "
                                  << at[j + 1].second << (gap ? " across a break of the line" : "")
                                  << ": held " << held << ", maximum " << maximum << "; the samples say "
                                  << (gap ? std::string("none") : std::to_string(static_cast<double>(line)))
                                  << " and " << static_cast<double>(mostNear);
                }
            }
        }
    }
    w.EndMeasure();
    EXPECT_GT(checked, 0) << "no column checked";
}

// A channel without a single value that has a number (every sample invalid, every value NaN) measured
// between two cursors dragged over it: no cell reads a number that was never recorded, neither the
// cursors' values nor the extremes and the mean of the samples between them.
TEST_P(ZooRoads, CursorsOverChannelsWithoutNumbersReadNoNumber)
{
    if (!Has(tvr::zoo::kNoValues)) GTEST_SKIP() << "every channel holds numbers";
    Open();
    CTVRCurveWnd& w = Curves();
    const CTVRRect clip = w.GetPane(0)->GetClipRect().GetNormalized();
    w.StartDifferentialMeasure(CTVRPoint{clip.left + 20, clip.top + 30}, true);
    auto* dialog = dynamic_cast<CTVRCursorDialog*>(w.GetCursorDialog());
    ASSERT_NE(dialog, nullptr);
    dialog->GetAction(CTVRCursorDialog::kCommandStatistics)->trigger();
    const int row = clip.top + 40;
    const auto drag = [&](int from, int to) { LeftDrag(w, QPoint(from, row), {QPoint(to, row)}); };
    drag(w.GetCursor1Column(), clip.left + clip.Width() / 5);
    drag(w.GetCursor2Column(), clip.right - clip.Width() / 5);
    Settle();
    CTVRSpreadsheet& grid = dialog->Grid();
    int checked = 0;
    for (const ShownPlot& shown : Plots()) {
        const CTVRChannel& ch = *shown.channel;
        bool number = false;
        for (std::uint32_t i = 0; i < ch.GetCount(); ++i)
            number = number || (!ch.IsInvalidAt(i) && !std::isnan(ch.GetValueAt(i)));
        if (number) continue;
        SCOPED_TRACE(std::string(ch.m_name.View()));
        std::int32_t cursorRow = -1;
        for (std::int32_t r = 0; r < grid.GetRowCount(); ++r)
            if (grid.GetCellText(0, r).View().ends_with(ch.m_name.View())) cursorRow = r;
        ASSERT_GE(cursorRow, 0) << "no row in the cursor table";
        ++checked;
        // Left, right, their difference, minimum, maximum, mean and deviation: empty, or the NaN the
        // samples hold, as the value table and the export write it (the unit and the count follow).
        for (std::int32_t c = 1; c < grid.GetColumnCount() - 2; ++c) {
            const std::string cell(grid.GetCellText(c, cursorRow).View());
            EXPECT_TRUE(cell.empty() || cell == "nan") << "column " << c << " reads " << cell;
        }
    }
    w.EndMeasure();
    EXPECT_GT(checked, 0);
}

// The Y axes of the first picture: each axis' tick labels name different values (a counter near 2^32
// read in giga-pulses, a channel that never moves).
TEST_P(ZooRoads, YAxisLabelsTellTheirTicksApart)
{
    if (Has(tvr::zoo::kMeters | tvr::zoo::kBars)) GTEST_SKIP() << "no Y axes of curves";
    Open();
    Picture();
    int axes = 0;
    for (const ShownPlot& shown : Plots()) {
        const CTVRYAxis* axis = shown.plot->GetYAxis();
        if (axis == nullptr) continue;
        SCOPED_TRACE(std::string(shown.channel->m_name.View()));
        std::vector<CTVRString> labels;
        CTVRString unit;
        axis->FormatTickLabels(false, labels, unit);
        std::string all;
        for (const CTVRString& label : labels) all += " | " + std::string(label.View());
        for (std::size_t t = 1; t < labels.size(); ++t) EXPECT_NE(labels[t - 1], labels[t]) << all;
        ++axes;
    }
    EXPECT_GT(axes, 0);
}

// ---------------------------------------------------------------------------------------------------
// the X axis' labels at every zoom

// Zoomed out fully, onto a few samples at the start, in the middle and at the end of the first curve:
// the tick labels of the X axis name different positions, in order.
TEST_P(ZooRoads, XAxisLabelsTellTheirTicksApartAtEveryZoom)
{
    if (Has(tvr::zoo::kMeters | tvr::zoo::kBars)) GTEST_SKIP() << "no X axis of positions";
    Open();
    CTVRCurveWnd& w = Curves();
    const std::vector<ShownPlot> plots = Plots();
    ASSERT_FALSE(plots.empty());
    const CTVRChannel* ch = nullptr;
    for (const ShownPlot& shown : plots)
        if (ch == nullptr && shown.channel->GetCount() >= 8 && shown.channel->GetXType() != CTVRChannel::kZ)
            ch = shown.channel;
    if (ch == nullptr) GTEST_SKIP() << "no curve of eight samples";
    const CTVRXAxis* axis = w.GetXAxis();
    const double offset = Offset(*ch);
    // The positions of the samples that have one, in order.
    std::vector<double> at;
    for (std::uint32_t i = 0; i < ch->GetCount(); ++i)
        if (std::isfinite(ch->GetXAt(i))) at.push_back(ch->GetXAt(i) + offset);
    std::sort(at.begin(), at.end());
    const std::size_t n = at.size();
    if (n < 8) GTEST_SKIP() << "fewer than eight samples with a position";
    struct View {
        const char* name;
        std::size_t first;
        std::size_t last;
    };
    const View views[] = {{"start", 0, 4}, {"middle", n / 2, n / 2 + 4}, {"end", n - 5, n - 1}};
    for (int v = -1; v < 3; ++v) {
        if (v < 0) {
            // Zoomed in first, then out fully from the curve menu, as the user does.
            w.ZoomXTo(at[0], at[4]);
            Settle();
            ASSERT_TRUE(tvr::test::ChooseFromCurvesMenu(w, CTVRCurveWnd::kCmdRezoomTotal, Settle));
        } else {
            w.ZoomXTo(at[views[v].first], at[views[v].last]);
        }
        Picture();
        SCOPED_TRACE(v < 0 ? "fully out" : views[v].name);
        std::string all;
        for (std::size_t t = 0; t < axis->GetTickCount(); ++t)
            all += " | " + std::string(axis->GetTickLabel(t).View());
        ASSERT_GE(axis->GetTickCount(), 2u) << all;
        for (std::size_t t = 1; t < axis->GetTickCount(); ++t) {
            EXPECT_NE(axis->GetTickLabel(t - 1), axis->GetTickLabel(t)) << all;
            EXPECT_LT(axis->GetLabelPosition(t - 1).x, axis->GetLabelPosition(t).x) << all;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// value texts at the pointer

// In simple measuring the pointer moves the cursor: the value tip and the value list read, for every
// channel with value texts, the text of the state the channel holds at the column (its last sample at or
// before the column's x), whatever the curve's style. Events are left out: they read only near an event.
TEST_P(ZooRoads, ValueTextsReadTheStateHeldOnTheTip)
{
    if (!Has(tvr::zoo::kValueTexts)) GTEST_SKIP() << "no value texts";
    Open();
    // The value list shown from the View menu, as the user shows it.
    QAction* showValues = tvr::test::FindMenuAction(*m_frame, tvr::app::ID_SHOW_VALUES);
    ASSERT_NE(showValues, nullptr);
    showValues->trigger();
    Settle();
    CTVRValuesDialog& values = m_app.m_pView->GetRecordWnd().GetValuesDialog();
    ASSERT_TRUE(values.isVisible());
    CTVRCurveWnd& w = Curves();
    ASSERT_TRUE(tvr::test::ChooseFromCurvesMenu(w, CTVRCurveWnd::kCmdSimpleMeasure, Settle));
    ASSERT_EQ(w.GetMeasureMode(), 1);
    const CTVRXAxis* axis = w.GetXAxis();
    const CTVRRect xRect = axis->GetRect().GetNormalized();
    const CTVRRect clip = w.GetPane(0)->GetClipRect().GetNormalized();
    int checked = 0;
    for (int part = 1; part < 20; ++part) {
        const std::int32_t column = xRect.left + xRect.Width() * part / 20;
        QMouseEvent move(QEvent::MouseMove, QPointF(column, clip.top + 10),
                         w.mapToGlobal(QPointF(column, clip.top + 10)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&w, &move);
        Settle();
        ASSERT_EQ(w.GetCursor1Column(), column);
        ASSERT_EQ(values.GetCursorColumn(), column) << "the value list reads another column";
        const long double x = axis->PixelToValue(column);
        const long double pixel = axis->PixelToValue(column + 1) - x;
        for (const ShownPlot& shown : Plots()) {
            const CTVRChannel& ch = *shown.channel;
            if (ch.GetValueTextCount() == 0 || shown.plot->PlotStyle == 6) continue;
            SCOPED_TRACE(std::string(ch.m_name.View()) + " at column " + std::to_string(column));
            // The last sample at or before x, its position reckoned exactly; a column within a pixel of a
            // change of state is left out (which side of it the column falls on is the axis' rounding).
            const long double offset = Offset(ch);
            const auto heldAt = [&](long double at) {
                std::int64_t held = -1;
                for (std::uint32_t i = 0; i < ch.GetCount(); ++i) {
                    const long double position =
                        (ch.GetXType() == CTVRChannel::kXY
                             ? static_cast<long double>(ch.GetXAt(i))
                             : static_cast<long double>(ch.m_x0) + static_cast<long double>(ch.m_dx) * i) +
                        offset;
                    if (position <= at) held = i;
                }
                return held;
            };
            const std::int64_t held = heldAt(x);
            const std::int64_t before = heldAt(x - pixel);
            const std::int64_t after = heldAt(x + pixel);
            if (held < 0 || before < 0 ||
                ch.GetValueAt(static_cast<std::uint32_t>(before)) !=
                    ch.GetValueAt(static_cast<std::uint32_t>(after)))
                continue;
            const double state = ch.GetValueAt(static_cast<std::uint32_t>(held));
            const std::string expected = StateText(ch, state);
            ++checked;
            ASSERT_NE(shown.plot->GetValueTip(), nullptr);
            const std::string tip(shown.plot->GetValueTip()->GetText().View());
            // The value list's row of the curve: its name, then the value's text.
            CTVRSpreadsheet& list = values.GetGrid();
            std::int32_t row = -1;
            for (std::int32_t r = 0; r < list.GetRowCount(); ++r)
                if (list.GetCellText(0, r) == shown.plot->GetName()) row = r;
            ASSERT_GE(row, 0) << "no row in the value list";
            const std::string listed(list.GetCellText(1, row).View());
            if (expected.empty()) {
                // A state without a text reads as its number on both, never as an empty text.
                EXPECT_TRUE(ShowsNumber(listed, state))
                    << "the value list reads \"" << listed << "\" for " << state;
                EXPECT_TRUE(tip == listed || tip.starts_with(listed + " ") || tip.ends_with(": " + listed) ||
                            tip.find(": " + listed + " ") != std::string::npos)
                    << "the tip reads " << tip << " where the value list reads " << listed;
                continue;
            }
            // The curve's name stands before the value when the window writes names at the cursor.
            EXPECT_TRUE(tip == expected || tip.ends_with(": " + expected)) << "the tip reads " << tip;
            EXPECT_EQ(listed, expected) << "the value list";
        }
    }
    w.EndMeasure();
    EXPECT_GT(checked, 0) << "no column read";
}

// ---------------------------------------------------------------------------------------------------
// the value table and the CSV of the same view

struct Row {
    std::string x;                   // seconds with the fewest digits, or the time of day, trimmed
    std::vector<std::string> cells;  // per channel of the record
};

TEST_P(ZooRoads, TheValueTableReadsAsTheExportOfTheSameView)
{
    if (Has(tvr::zoo::kMeters | tvr::zoo::kBars)) GTEST_SKIP() << "no value table on this display";
    Open();
    const CTVRChannelList& channels = m_app.GetDocument()->GetRecord().GetChannels();
    const bool absolute = Curves().GetXAxis()->Type == CTVRXAxis::kTypeAbsoluteTime;

    // The table as the user opens it (a right click, "Show as Table"), every row as the grid shows it.
    ASSERT_TRUE(tvr::test::ChooseFromCurvesMenu(Curves(), CTVRCurveWnd::kCmdShowAsTable, Settle));
    auto* table = dynamic_cast<CTVRCurveTableDialog*>(Curves().GetTableDialog());
    ASSERT_NE(table, nullptr);
    CTVRSpreadsheet& grid = table->Grid();
    std::vector<int> columnOf(channels.GetCount(), -1);
    std::vector<int> exponentOf(channels.GetCount(), 0);
    for (int k = 1; k < grid.GetColumnCount(); ++k) {
        const std::string title(grid.GetColumn(k)->title.View());
        for (std::uint32_t c = 0; c < channels.GetCount(); ++c) {
            const std::string name(channels.GetAt(c)->m_name.View());
            const std::size_t at = title.find(name + " [");
            if (at == std::string::npos || (at != 0 && title.compare(at - 2, 2, ": ") != 0)) continue;
            // Channels of one name take the columns of that name in their order.
            if (columnOf[c] >= 0) continue;
            const std::string shown = title.substr(at + name.size() + 2, title.size() - at - name.size() - 3);
            exponentOf[c] = PrefixExponent(shown, std::string(channels.GetAt(c)->m_unit.View()));
            columnOf[c] = k;
            break;
        }
    }
    const std::string xTitle(grid.GetColumn(0)->title.View());
    int xExponent = 0;
    int xSeconds = 1;
    ASSERT_TRUE(XColumnUnit(xTitle, xExponent, xSeconds) || absolute) << xTitle;
    const auto count = static_cast<std::int64_t>(table->GetRowList().size());
    std::vector<Row> shown;
    constexpr std::int64_t kScreen = 40;
    for (std::int64_t first = 0; first < count; first += kScreen) {
        const std::int64_t last = std::min(count, first + kScreen) - 1;
        table->FillCells(0, -1, first, last);
        for (std::int64_t r = first; r <= last; ++r) {
            const auto at = static_cast<std::int32_t>(r - first);
            Row row;
            std::string x(grid.GetCellText(0, at).View());
            if (absolute) {
                row.x = Trimmed(x.substr(x.find(' ') + 1));
            } else {
                // Minutes and hours are compared with the file's seconds below.
                row.x = xSeconds == 1 ? Seconds(x, xExponent) : x;
            }
            for (std::uint32_t c = 0; c < channels.GetCount(); ++c)
                row.cells.push_back(columnOf[c] < 0 ? ""
                                                    : std::string(grid.GetCellText(columnOf[c], at).View()));
            shown.push_back(std::move(row));
        }
    }

    // The CSV of the same view, with as many decimals of the time as the export finds needed, read back.
    const std::string path = m_tmp.Path() + "/export.csv";
    ASSERT_TRUE(tvr::test::SaveViewAsCsv(m_app, path, absolute, CAsciiOptions::kTimeDecimalsAutomatic));
    std::ifstream in(path, std::ios::binary);
    std::vector<Row> exported;
    std::string line;
    const std::size_t cellsFrom = absolute ? 2 : 1;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> f = tvr::test::SplitFields(line, ',');
        ASSERT_EQ(f.size(), cellsFrom + channels.GetCount()) << line;
        Row row;
        row.x = absolute ? Trimmed(f[cellsFrom - 1]) : Seconds(f[0], 0);
        for (std::uint32_t c = 0; c < channels.GetCount(); ++c) row.cells.push_back(f[cellsFrom + c]);
        exported.push_back(std::move(row));
    }

    ASSERT_EQ(shown.size(), exported.size()) << "rows of the table and of the file";
    int faults = 0;
    for (std::size_t r = 0; r < shown.size() && faults < 5; ++r) {
        std::string why;
        const bool sameX = xSeconds == 1 || absolute ? shown[r].x == exported[r].x
                                                     : ShowsSeconds(shown[r].x, xSeconds, exported[r].x);
        if (!sameX) why = "X " + shown[r].x + " (" + xTitle + ") where the file has " + exported[r].x;
        for (std::uint32_t c = 0; c < channels.GetCount() && why.empty(); ++c) {
            if (columnOf[c] < 0) continue;  // a channel the table does not list (a matrix)
            const std::string& cell = shown[r].cells[c];
            const std::string& file = exported[r].cells[c];
            long double a = 0, b = 0;
            const bool numbers = Number(cell, exponentOf[c], a) && Number(file, 0, b);
            // Numbers as both round them: the table to at least the file's six decimals in the channel's
            // unit, whatever prefix the axis shows, and a number too large to write out to fifteen digits;
            // texts as they stand.
            bool same = cell == file;
            if (numbers) {
                const bool huge = cell.find('e') != std::string::npos;
                same = std::fabs(a - b) <= (huge ? 5e-15L * std::fabs(b) : 0.0L) + 1.0001L;
            }
            if (!same)
                why = std::string(grid.GetColumn(columnOf[c])->title.View()) + ": \"" + cell +
                      "\" where the file has \"" + file + "\"";
        }
        if (!why.empty()) {
            ++faults;
            ADD_FAILURE() << "row " << r << ": " << why;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// samples less than a microsecond apart

// The recordings of the zoo whose one channel runs at megahertz rates from 86399.9 s on, and the rate.
const std::map<std::string, long long> kFastRates = {{"rate-2.5mhz-x0-86399.9s", 2500000},
                                                     {"rate-10mhz-x0-86399.9s", 10000000}};

class FastZooRoads : public ZooRoads {};

// Row k of a text list of times in seconds times 10^exponent: a time of its own, later than the row before,
// and sample k's exact time 86399.9 + k / rate rounded (halves up) to the decimals the text shows.
void ExpectTimesOfSamples(const std::vector<std::string>& texts, int exponent, long long rate,
                          const char* road)
{
    // Every time in units of 10^-12 s, to tell whether a row lies after the one before.
    constexpr int kFinest = 12;
    long long previous = 0;
    int faults = 0;
    for (std::size_t k = 0; k < texts.size() && faults < 5; ++k) {
        long long shown = 0;
        int decimals = 0;
        const bool parsed =
            Decimal(texts[k], exponent, shown, decimals) && decimals >= 1 && decimals <= kFinest;
        long long exact = 0;
        long long fine = 0;
        if (parsed) {
            long long scale = 1;
            for (int d = 0; d < decimals; ++d) scale *= 10;
            const auto kk = static_cast<long long>(k);
            exact = 863999 * (scale / 10) + (2 * kk * scale + rate) / (2 * rate);
            fine = shown;
            for (int d = decimals; d < kFinest; ++d) fine *= 10;
        }
        const bool later = k == 0 || fine > previous;
        if (!parsed || shown != exact || !later) {
            ++faults;
            ADD_FAILURE() << road << " row " << k << ": \"" << texts[k] << "\""
                          << (!later ? " repeats or goes back" : " is not the sample's time");
        }
        previous = fine;
    }
}

TEST_P(FastZooRoads, EveryRowShowsItsSamplesOwnTime)
{
    const long long rate = kFastRates.at(GetParam());
    Open();
    const std::uint32_t samples = m_app.GetDocument()->GetRecord().GetChannels().GetAt(0)->GetCount();

    ASSERT_TRUE(tvr::test::ChooseFromCurvesMenu(Curves(), CTVRCurveWnd::kCmdShowAsTable, Settle));
    auto* table = dynamic_cast<CTVRCurveTableDialog*>(Curves().GetTableDialog());
    ASSERT_NE(table, nullptr);
    CTVRSpreadsheet& grid = table->Grid();
    int exponent = 0;
    int seconds = 1;
    ASSERT_TRUE(XColumnUnit(std::string(grid.GetColumn(0)->title.View()), exponent, seconds));
    ASSERT_EQ(seconds, 1) << "a view of milliseconds counts in seconds";
    const auto count = static_cast<std::int64_t>(table->GetRowList().size());
    ASSERT_EQ(count, samples);
    std::vector<std::string> shown;
    constexpr std::int64_t kScreen = 40;
    for (std::int64_t first = 0; first < count; first += kScreen) {
        const std::int64_t last = std::min(count, first + kScreen) - 1;
        table->FillCells(0, 0, first, last);
        for (std::int64_t r = first; r <= last; ++r)
            shown.emplace_back(grid.GetCellText(0, static_cast<std::int32_t>(r - first)).View());
    }
    ExpectTimesOfSamples(shown, exponent, rate, "table");

    const std::string path = m_tmp.Path() + "/fast.csv";
    ASSERT_TRUE(tvr::test::SaveViewAsCsv(m_app, path, false, CAsciiOptions::kTimeDecimalsAutomatic));
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> written;
    for (std::string line; std::getline(in, line);)
        written.push_back(tvr::test::SplitFields(line, ',').front());
    ASSERT_EQ(written.size(), samples);
    ExpectTimesOfSamples(written, 0, rate, "file");
}

INSTANTIATE_TEST_SUITE_P(Zoo, FastZooRoads,
                         ::testing::Values("rate-2.5mhz-x0-86399.9s", "rate-10mhz-x0-86399.9s"));

// ---------------------------------------------------------------------------------------------------
// lost time stamps

TEST_P(ZooRoads, LostSamplesDrawAsIfTheyWereNotThere)
{
    if (!Has(tvr::zoo::kLostStamps)) GTEST_SKIP() << "no lost stamps";
    Open();
    const QImage damaged = Picture();
    // The same window with every sample that has no place taken out of its channel.
    CTVRChannelList& channels = m_app.GetDocument()->GetRecord().GetChannels();
    for (std::uint32_t c = 0; c < channels.GetCount(); ++c) {
        CTVRChannel& ch = *channels.GetAt(c);
        if (ch.GetXType() != CTVRChannel::kXY) continue;
        std::vector<std::pair<double, double>> kept;
        for (std::uint32_t i = 0; i < ch.GetCount(); ++i)
            if (std::isfinite(ch.GetXAt(i)) && !ch.IsInvalidAt(i))
                kept.emplace_back(ch.GetXAt(i), ch.GetValueAt(i));
        CTVRChannel copy;
        copy.CopyFrom(ch);
        ch.Clear();
        ch.m_name = copy.m_name;
        ch.m_group = copy.m_group;
        ch.m_unit = copy.m_unit;
        ch.m_xUnit = copy.m_xUnit;
        ch.m_startTime = copy.m_startTime;
        ch.m_colour = copy.m_colour;
        ch.m_selected = copy.m_selected;
        ch.SetXType(CTVRChannel::kXY);
        for (const auto& [x, y] : kept) ch.AppendXY(x, y);
    }
    const QImage whole = Picture();
    ASSERT_EQ(damaged.size(), whole.size());
    int differing = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) differing += damaged.pixel(x, y) != whole.pixel(x, y);
    EXPECT_EQ(differing, 0) << "pixels that differ from the window without the lost samples";
}

// ---------------------------------------------------------------------------------------------------
// units that carry a prefix of their own

class ZooUnits : public tvr::test::RunningProgram {
protected:
    ZooUnits() : RunningProgram("zoo_units") {}
};

// Values that ask an axis for a prefix (6000 mV, 20 000 um/s^2, 6000 uV) on units that carry one already: the
// axis, the value table's header and the cursor table name the unit as the channel has it, never with a
// second prefix ("kmV", "k\xB5V"); a plain unit takes its prefix.
TEST_F(ZooUnits, UnitsThatCarryAPrefixTakeNoSecondOne)
{
    const std::string file = m_tmp.Path() + "/units.kmd";
    std::ofstream(file, std::ios::binary) << tvr::zoo::Find("units-carrying-prefixes")->make();
    ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(CTVRString(file.c_str())));
    Settle();
    CTVRCurveWnd& w = Curves();
    w.Refresh();
    Settle();
    // The units each place may show: the channel's own, or for seconds up to 7128 s also kiloseconds. 1/min
    // takes its thousands as "k1/min" as ever.
    const std::map<std::string, std::vector<std::string>> units = {{"Spannung", {"mV"}},
                                                                   {"Druck", {"kPa"}},
                                                                   {"Geschwindigkeit", {"km/h"}},
                                                                   {"Drehzahl", {"1/min", "k1/min"}},
                                                                   {"Last", {"%"}},
                                                                   {"Pegel", {"dB"}},
                                                                   {"Laufzeit", {"s", "ks"}},
                                                                   {"Beschleunigung", {"\xB5m/s\xB2"}},
                                                                   {"Schwingung", {"\xB5V"}}};
    const auto allowed = [&](const std::string& name, const std::string& unit) {
        const auto entry = units.find(name);
        return entry != units.end() &&
               std::find(entry->second.begin(), entry->second.end(), unit) != entry->second.end();
    };
    // The Y axes of the first picture.
    int axes = 0;
    for (std::int32_t p = 0; p < w.GetPaneCount(); ++p) {
        CTVRCurvePane* pane = w.GetPane(p);
        for (std::int32_t i = 0; pane != nullptr && i < pane->GetPlotCount(); ++i) {
            const CTVRPlot* plot = pane->GetPlot(i);
            const std::string name(plot->GetChannel()->m_name.View());
            std::vector<CTVRString> labels;
            CTVRString unit;
            plot->GetYAxis()->FormatTickLabels(false, labels, unit);
            EXPECT_TRUE(allowed(name, std::string(unit.View()))) << name << " on an axis of " << unit.View();
            ++axes;
        }
    }
    EXPECT_EQ(axes, 9);
    // The value table opened with a right click: "name [unit]" over each column.
    ASSERT_TRUE(tvr::test::ChooseFromCurvesMenu(w, CTVRCurveWnd::kCmdShowAsTable, Settle));
    auto* table = dynamic_cast<CTVRCurveTableDialog*>(w.GetTableDialog());
    ASSERT_NE(table, nullptr);
    int titles = 0;
    for (int k = 1; k < table->Grid().GetColumnCount(); ++k) {
        const std::string title(table->Grid().GetColumn(k)->title.View());
        const std::size_t open = title.rfind(" [");
        ASSERT_NE(open, std::string::npos) << title;
        // The name may follow its group ("group: name").
        std::string name = title.substr(0, open);
        if (const std::size_t colon = name.rfind(": "); colon != std::string::npos)
            name = name.substr(colon + 2);
        const std::string unit = title.substr(open + 2, title.size() - open - 3);
        EXPECT_TRUE(allowed(name, unit)) << title;
        ++titles;
    }
    EXPECT_EQ(titles, 9);
    table->close();
    Settle();
    // The cursor table: the unit in its last column.
    const CTVRRect clip = w.GetPane(0)->GetClipRect().GetNormalized();
    w.StartDifferentialMeasure(CTVRPoint{clip.left + 20, clip.top + 5}, true);
    auto* dialog = dynamic_cast<CTVRCursorDialog*>(w.GetCursorDialog());
    ASSERT_NE(dialog, nullptr);
    const int row = clip.top + 5;
    LeftDrag(w, QPoint(w.GetCursor2Column(), row), {QPoint(clip.right - 30, row)});
    Settle();
    CTVRSpreadsheet& grid = dialog->Grid();
    int rows = 0;
    for (std::int32_t r = 0; r < grid.GetRowCount(); ++r) {
        const std::string name(grid.GetCellText(0, r).View());
        for (const auto& [channel, shown] : units) {
            (void)shown;
            if (!name.ends_with(channel)) continue;
            const std::string unit(grid.GetCellText(grid.GetColumnCount() - 1, r).View());
            EXPECT_TRUE(allowed(channel, unit)) << channel << " read in " << unit;
            ++rows;
        }
    }
    EXPECT_EQ(rows, 9);
    w.EndMeasure();
}

// ---------------------------------------------------------------------------------------------------
// state bars over states without a bar

class ZooStateBars : public tvr::test::RunningProgram {
protected:
    ZooStateBars() : RunningProgram("zoo_state_bars") {}
};

// A valve at 10 Hz holding each state for a second: 1, 2, 7, 2, -1, 1, 2.6, 0, NaN, 1 over and over. Its
// state bars (drawn alone in the first picture) cover the seconds of the states above 0 and leave those of
// 0, -1 and NaN free: no bar reaches over them from the states before.
TEST_F(ZooStateBars, StatesAtOrBelowZeroOrNotANumberHaveNoBar)
{
    const std::string file = m_tmp.Path() + "/states.kmd";
    std::ofstream(file, std::ios::binary) << tvr::zoo::Find("states-outside-their-texts")->make();
    ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(CTVRString(file.c_str())));
    Settle();
    CTVRCurveWnd& w = Curves();
    CTVRPlot* bars = nullptr;
    for (std::int32_t p = 0; p < w.GetPaneCount(); ++p)
        for (std::int32_t i = 0; i < w.GetPane(p)->GetPlotCount(); ++i) {
            CTVRPlot* plot = w.GetPane(p)->GetPlot(i);
            const bool valve = plot->GetChannel()->m_name == "Ventil";
            plot->Visible = valve ? 1 : 0;
            if (valve) bars = plot;
        }
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(bars->PlotStyle, 18);
    w.Refresh();
    Settle();
    const QImage picture = w.GetBackBuffer()->convertToFormat(QImage::Format_RGB32);
    const CTVRRect clip = bars->GetClipRect().GetNormalized();
    const CTVRXAxis& axis = *w.GetXAxis();
    // The bar's two colours (0x00BBGGRR as the file gives them).
    const QColor colours[] = {QColor(0x80, 0, 0), QColor(0, 0xA0, 0)};
    const auto barIn = [&](double from, double to) {
        int count = 0;
        for (int x = axis.ValueToPixel(from) + 2; x < axis.ValueToPixel(to) - 1; ++x)
            for (int y = clip.top; y < clip.bottom; ++y)
                for (const QColor& c : colours) count += picture.pixelColor(x, y) == c;
        return count;
    };
    const double states[] = {1, 2, 7, 2, -1, 1, 2.6, 0, NAN, 1};
    for (int second = 0; second < 20; ++second) {
        const double state = states[second % 10];
        SCOPED_TRACE("second " + std::to_string(second) + ", state " + std::to_string(state));
        if (state > 0)
            EXPECT_GT(barIn(second, second + 1), 0) << "no bar";
        else
            EXPECT_EQ(barIn(second, second + 1), 0) << "a bar";
    }
}

// ---------------------------------------------------------------------------------------------------
// an export slow enough to show its progress

class ZooSlowExport : public tvr::test::RunningProgram {
protected:
    ZooSlowExport() : RunningProgram("zoo_slow_export") {}
};

// On a busy machine an export takes longer than the half second before its progress shows; the test's
// own answer to the first start's question must not cancel it. The job is held until its progress has
// stood on screen for a few rounds of the events, so the export always takes that road.
TEST_F(ZooSlowExport, AnExportWhoseProgressShowsEndsDone)
{
    const tvr::zoo::Recording& entry = *tvr::zoo::Find("sound-outlier-1e150");
    const std::string file = m_tmp.Path() + "/slow.kmd";
    std::ofstream(file, std::ios::binary) << entry.make();
    ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(CTVRString(file.c_str())));
    Settle();
    std::atomic<int> rounds{0};
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&rounds] {
        const QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal->objectName() == QStringLiteral("longJobDialog")) ++rounds;
    });
    watch.start(10);
    tvr::app::CJobProgress::SetReportHook([&rounds](tvr::app::CJobProgress&) {
        for (int waited = 0; rounds.load() < 10 && waited < 6000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const bool saved = tvr::test::SaveViewAsCsv(m_app, m_tmp.Path() + "/slow.csv", false);
    tvr::app::CJobProgress::SetReportHook({});
    ASSERT_GE(rounds.load(), 10) << "the progress never showed";
    EXPECT_TRUE(saved) << "the export came back cancelled";
}

// ---------------------------------------------------------------------------------------------------
// the date under a time-of-day axis

class ZooDates : public tvr::test::RunningProgram {
protected:
    ZooDates() : RunningProgram("zoo_dates") {}

    void ChooseLanguage(std::int32_t language)
    {
        m_app.m_dialogs.language = [language](std::int32_t& chosen) { chosen = language; };
        QAction* action = tvr::test::FindMenuAction(*m_frame, tvr::app::ID_LANGUAGE);
        ASSERT_NE(action, nullptr);
        action->trigger();
        Settle();
    }

    std::string DateLabel()
    {
        Curves().Refresh();
        Settle();
        return std::string(Curves().GetXAxis()->GetUnitLabel().View());
    }
};

// Times of day carry no date of their own on a short view: a view across midnight names both days, so the
// seconds after 00:00 are not read under the old year's date; a zoom into the old year names it alone.
TEST_F(ZooDates, AViewAcrossMidnightNamesBothDays)
{
    const std::string file = m_tmp.Path() + "/new-year.kmd";
    std::ofstream(file, std::ios::binary) << tvr::zoo::Find("new-year-absolute-time")->make();
    ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(CTVRString(file.c_str())));
    Settle();
    CTVRCurveWnd& w = Curves();
    ASSERT_EQ(w.GetXAxis()->Type, CTVRXAxis::kTypeAbsoluteTime);
    for (const auto& [language, both, old] : {std::tuple{0, "31.12.2023 - 1.1.2024", "31.12.2023"},
                                              std::tuple{1, "12/31/2023 - 1/1/2024", "12/31/2023"}}) {
        SCOPED_TRACE(language);
        ChooseLanguage(language);
        EXPECT_EQ(DateLabel(), both);
        // A rubber band from the plot's left edge to 0.3 s before midnight.
        const CTVRXAxis& axis = *w.GetXAxis();
        const double midnight = (CTVRTime(2024, 1, 1, 0, 0, 0.0) - axis.GetStartTime()).GetTotalSeconds();
        const CTVRRect clip = w.GetPane(0)->GetClipRect().GetNormalized();
        const int to = axis.ValueToPixel(midnight - 0.3);
        ASSERT_GT(to, clip.left + 10);
        const QPoint from(clip.left + 2, clip.top + 5);
        const QPoint end(to, clip.bottom - 5);
        LeftDrag(w, from, {(from + end) / 2, end});
        Settle();
        ASSERT_EQ(w.GetZoomLevel(), 1);
        EXPECT_LT(w.GetXAxis()->MaxValue, midnight);
        EXPECT_EQ(DateLabel(), old);
        w.Rezoom(0);
    }
}

// ---------------------------------------------------------------------------------------------------
// the X range of a text file

// A text file shows its samples from the first to the last across the X axis, as far apart as the file
// has them: a row without its time neither stretches the axis to a time of its own nor pushes the others
// to one end.
class ZooTextRoads : public ZooRoads {};

TEST_P(ZooTextRoads, TheXAxisSpansTheSamples)
{
    Open();
    Picture();
    double span = 0.0;
    for (const tvr::zoo::TextChannel& channel : tvr::zoo::FindText(GetParam())->channels)
        span = std::max(span, channel.span);
    double first = std::numeric_limits<double>::infinity();
    double last = -first;
    for (const ShownPlot& shown : Plots()) {
        const CTVRChannel& ch = *shown.channel;
        for (std::uint32_t i = 0; i < ch.GetCount(); ++i) {
            if (ch.IsInvalidAt(i) || !std::isfinite(ch.GetXAt(i))) continue;
            first = std::min(first, ch.GetXAt(i) + Offset(ch));
            last = std::max(last, ch.GetXAt(i) + Offset(ch));
        }
    }
    EXPECT_NEAR(last - first, span, 1e-6 * span);
    const CTVRXAxis* axis = Curves().GetXAxis();
    EXPECT_LE(axis->MinValue, first);
    EXPECT_GE(axis->MaxValue, last);
    EXPECT_LE(axis->MaxValue - axis->MinValue, 2.0 * span) << axis->MinValue << " " << axis->MaxValue;
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name;
    for (const char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

std::vector<std::string> TextNames()
{
    std::vector<std::string> names;
    for (const tvr::zoo::TextFile& t : tvr::zoo::TextFiles()) names.push_back(t.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Zoo, ZooRoads, ::testing::ValuesIn(Names()), TestName);
INSTANTIATE_TEST_SUITE_P(Zoo, ZooTextRoads, ::testing::ValuesIn(TextNames()), TestName);

}  // namespace
