// The first picture of recordings as users bring them, opened through the document in the running program
// and shown at the window sizes users have: one huge value among ordinary ones, a recording whose last
// sample's time carries the rounding of its computation, meters, a value matrix and the bar display. The
// files are built as bytes, by the test or by the zoo of recordings.
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"
#include "platform/qt/device_context.h"
#include "platform/qt/text_observer.h"
#include "tests/block_builder.h"
#include "tests/running_program.h"
#include "tests/zoo/zoo.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

using tvr::test::Bytes;

namespace {

struct Channel {
    const char* name;
    const char* unit;
    double dx;
    std::vector<double> y;
};

Bytes Recording(const std::vector<Channel>& channels)
{
    Bytes file = Bytes::File();
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const auto number = static_cast<std::uint32_t>(k);
        Bytes p;
        p.U16(number).U16(0).Str8(channels[k].name).Str8("Akustik").Str8("").Str8("s").Str8(channels[k].unit);
        p.Str8("").U32(0).U8(0).U8(5).U8(0).F64(45000.5).F64(channels[k].dx).F64(0.0);
        file.Block(106, p);
    }
    for (std::size_t k = 0; k < channels.size(); ++k) {
        Bytes p;
        for (const double v : channels[k].y) p.F64(v);
        file.DataBlock(34, static_cast<std::uint32_t>(k), p);
    }
    return file;
}

std::vector<double> Sine(int n, double cycles, double amplitude)
{
    std::vector<double> y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        y[static_cast<std::size_t>(i)] = amplitude * std::sin(2 * std::numbers::pi * cycles * i / n);
    return y;
}

struct Size {
    int width;
    int height;
};
constexpr Size kSizes[] = {{1280, 800}, {800, 600}};

class FirstPictureTest : public tvr::test::RunningProgram {
protected:
    FirstPictureTest() : RunningProgram("first_picture") {}

    // Opens the bytes as a recording and shows it at the size: the window is resized after opening, as a
    // user does, and every text of that picture is kept.
    void Show(const Bytes& bytes, const std::string& name, Size size)
    {
        const std::string file = m_tmp.Path() + "/" + name + ".kmd";
        ASSERT_TRUE(bytes.WriteTo(file));
        m_frame->resize(400, 300);
        Settle();
        ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(CTVRString(file.c_str())));
        Settle();
        texts.clear();
        const tvr::platform::DeviceContext* device = Curves().GetDrawContext().GetDC();
        ASSERT_NE(device, nullptr);
        tvr::platform::SetTextObserver(device, [this](const tvr::platform::DrawnText& t) {
            texts.push_back({std::string(t.text), t.box});
        });
        m_frame->resize(size.width, size.height);
        Settle();
        tvr::platform::SetTextObserver(device, nullptr);
        ASSERT_NE(Curves().GetBackBuffer(), nullptr);
        picture = Curves().GetBackBuffer()->copy();
    }

    // Pixels of the plot's own colour inside its area.
    int CurvePixels(const CTVRPlot& plot) const
    {
        const QRgb colour = tvr::platform::ToQRgb(Curves_().GetUniquePlotColor(&plot)) | 0xFF000000;
        const CTVRRect clip = plot.GetClipRect().GetNormalized();
        int n = 0;
        for (int y = clip.top; y < clip.bottom; ++y)
            for (int x = clip.left; x < clip.right; ++x) n += (picture.pixel(x, y) | 0xFF000000) == colour;
        return n;
    }

    const CTVRCurveWnd& Curves_() const { return const_cast<FirstPictureTest*>(this)->Curves(); }

    struct Text {
        std::string text;
        QRect box;
    };
    std::vector<Text> texts;
    QImage picture;
};

// Three microphones in panes of their own units; one sample of one of them is huge (a flipped byte, or a
// sound file holding 1e300). Every pane keeps its curve across the width of the window, every label of a
// Y axis stays inside its axis, and the panes without the huge value look as they do in the file without
// it wherever the layout leaves them where they were.
TEST_F(FirstPictureTest, OneHugeValueLeavesEveryPaneItsCurveAndEveryLabelItsRoom)
{
    const auto recording = [](double huge) {
        std::vector<Channel> mics = {{"Mikrofon 1", "Pa", 1.0 / 44100, Sine(4410, 20, 0.2)},
                                     {"Mikrofon 2", "%", 1.0 / 44100, Sine(4410, 21, 40.0)},
                                     {"Mikrofon 3", "mV", 1.0 / 44100, Sine(4410, 22, 600.0)}};
        if (huge != 0.0) mics[1].y[2000] = huge;
        return Recording(mics);
    };
    for (const Size size : kSizes) {
        Show(recording(0.0), "ohne-ausreisser", size);
        const QImage without = picture;
        std::vector<CTVRRect> plainAreas;
        for (std::int32_t p = 0; p < Curves().GetPaneCount(); ++p)
            plainAreas.push_back(Curves().GetPane(p)->GetPlot(0)->GetClipRect().GetNormalized());
        for (const double huge : {7.783719058036796e150, 1e300}) {
            SCOPED_TRACE(testing::Message() << huge << " at " << size.width << "x" << size.height);
            Show(recording(huge), "ausreisser", size);
            ASSERT_EQ(Curves().GetPaneCount(), 3);
            for (std::int32_t p = 0; p < Curves().GetPaneCount(); ++p) {
                const CTVRCurvePane& pane = *Curves().GetPane(p);
                SCOPED_TRACE(testing::Message() << "pane " << p);
                ASSERT_EQ(pane.GetPlotCount(), 1);
                const CTVRPlot& plot = *pane.GetPlot(0);
                const CTVRRect area = plot.GetClipRect().GetNormalized();
                // The axes take their room from the plot, never the plot from the window.
                EXPECT_GT(area.Width(), size.width / 2);
                EXPECT_GT(CurvePixels(plot), area.Width() / 2);
                for (std::int32_t a = 0; a < pane.GetYAxisCount(); ++a) {
                    const CTVRRect room = pane.GetYAxis(a)->GetRect().GetNormalized();
                    for (const Text& t : texts) {
                        if (!t.box.intersects(QRect(room.left, room.top, room.Width(), room.Height())))
                            continue;
                        SCOPED_TRACE(t.text);
                        EXPECT_GE(t.box.left(), room.left);
                        EXPECT_LE(t.box.right(), room.right);
                    }
                }
                if (p == 1 || !(area == plainAreas[static_cast<std::size_t>(p)])) continue;
                const QRect rect(area.left, area.top, area.Width(), area.Height());
                EXPECT_TRUE(picture.copy(rect) == without.copy(rect));
            }
        }
    }
}

// A recording of 91 samples 0.1 ms apart ends at 90 x 0.0001 s, which a double holds a hair above 9 ms:
// the X axis ends at 9.0 ms at every width, its last label is 9.0, and it runs on past the data by less
// than the whole pixels of one step ask.
TEST_F(FirstPictureTest, TheXAxisEndsWhereTheDataEnds)
{
    const Bytes bytes = Recording({{"Puls", "V", 1e-4, Sine(91, 2.0, 1.0)}});
    for (const Size size : {Size{1280, 800}, Size{1000, 700}, Size{800, 600}, Size{1600, 1000}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        Show(bytes, "puls", size);
        const CTVRXAxis& axis = *Curves().GetXAxis();
        EXPECT_EQ(axis.MinValue, 0.0);
        EXPECT_EQ(axis.MaxValue, 0.009);
        ASSERT_GT(axis.GetTickCount(), 1u);
        EXPECT_EQ(std::stod(std::string(axis.GetTickLabel(axis.GetTickCount() - 1).View())), 9.0);
        EXPECT_LT(axis.GetMappedMax(), 0.009 + axis.TickWidth);
    }
}

// The zoo's displays on their first picture, at a large and a small window: meters name both ends of
// their scales (a 0 .. 20 scale reads 20 at its end), a value matrix reads its rows in their unit, a bar
// display of curve-style plots draws one level line per plot and nothing else, a huge value leaves every
// pane its curve, and a recording ending a hair above 9 ms gets an X axis to 9 ms.
TEST_F(FirstPictureTest, ZooDisplaysOnTheirFirstPicture)
{
    const auto numbersIn = [this](const CTVRRect& area) {
        std::vector<double> numbers;
        for (const Text& t : texts) {
            if (!QRect(area.left, area.top, area.Width(), area.Height()).contains(t.box.center())) continue;
            try {
                std::size_t used = 0;
                const double v = std::stod(t.text, &used);
                if (used == t.text.size()) numbers.push_back(v);
            } catch (const std::invalid_argument&) {
            }
        }
        return numbers;
    };
    using tvr::zoo::Recording;
    for (const Recording& entry : tvr::zoo::Recordings()) {
        const std::uint32_t t = entry.traits;
        if ((t & (tvr::zoo::kMeters | tvr::zoo::kMatrix | tvr::zoo::kBars | tvr::zoo::kHugeValue)) == 0 &&
            entry.name != "pulse-10khz-ending-at-9.0ms")
            continue;
        for (const Size size : kSizes) {
            SCOPED_TRACE(testing::Message() << entry.name << " at " << size.width << "x" << size.height);
            Show(Bytes().Raw(entry.make()), entry.name, size);
            CTVRCurveWnd& wnd = Curves();
            ASSERT_GT(wnd.GetPaneCount(), 0);
            if ((t & tvr::zoo::kMeters) != 0) {
                for (std::int32_t p = 0; p < wnd.GetPaneCount(); ++p) {
                    const CTVRPlot& meter = *wnd.GetPane(p)->GetPlot(0);
                    SCOPED_TRACE(std::string(meter.GetName().View()));
                    const std::vector<double> numbers = numbersIn(meter.GetPlotRect().GetNormalized());
                    if (meter.MeterRadius >= 45) {
                        ASSERT_GE(numbers.size(), 2u);
                    }
                    if (numbers.empty()) continue;
                    // Both ends, in the power of ten the scale writes its numbers in.
                    const CTVRYAxis& scale = *meter.GetYAxis();
                    const double lo = *std::min_element(numbers.begin(), numbers.end());
                    const double hi = *std::max_element(numbers.begin(), numbers.end());
                    const double power = (scale.MaxValue - scale.MinValue) / (hi - lo);
                    EXPECT_NEAR(lo * power, scale.MinValue, 1e-9 * scale.MaxValue);
                    EXPECT_NEAR(std::log10(power), std::round(std::log10(power)), 1e-9);
                }
            }
            if ((t & tvr::zoo::kMatrix) != 0) {
                bool matrixFound = false;
                for (std::int32_t p = 0; p < wnd.GetPaneCount(); ++p) {
                    const CTVRPlot& plot = *wnd.GetPane(p)->GetPlot(0);
                    if (plot.GetChannel()->GetXType() != CTVRChannel::kZ) continue;
                    matrixFound = true;
                    EXPECT_EQ(plot.GetYAxis()->Unit, plot.GetChannel()->GetRowUnit());
                    const CTVRRect room = plot.GetYAxis()->GetRect().GetNormalized();
                    const std::string rowUnit(plot.GetChannel()->GetRowUnit().View());
                    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const Text& text) {
                        return text.text == rowUnit &&
                               room.PtInRect(CTVRPoint{text.box.center().x(), text.box.center().y()});
                    }));
                }
                EXPECT_TRUE(matrixFound);
            }
            if ((t & tvr::zoo::kBars) != 0) {
                for (std::int32_t p = 0; p < wnd.GetPaneCount(); ++p)
                    for (std::int32_t i = 0; i < wnd.GetPane(p)->GetPlotCount(); ++i) {
                        const CTVRPlot& plot = *wnd.GetPane(p)->GetPlot(i);
                        if (plot.PlotStyle != 0) continue;
                        SCOPED_TRACE(std::string(plot.GetName().View()));
                        // The plot's colour stands on one row of its pane: the level line, no slant.
                        const QRgb colour = tvr::platform::ToQRgb(wnd.GetUniquePlotColor(&plot)) | 0xFF000000;
                        const CTVRRect clip = plot.GetClipRect().GetNormalized();
                        std::vector<int> rows;
                        for (int y = clip.top; y < clip.bottom; ++y)
                            for (int x = clip.left; x < clip.right; ++x)
                                if ((picture.pixel(x, y) | 0xFF000000) == colour) rows.push_back(y);
                        ASSERT_FALSE(rows.empty());
                        EXPECT_EQ(std::count(rows.begin(), rows.end(), rows.front()),
                                  static_cast<std::ptrdiff_t>(rows.size()));
                    }
            }
            if ((t & tvr::zoo::kHugeValue) != 0) {
                for (std::int32_t p = 0; p < wnd.GetPaneCount(); ++p) {
                    const CTVRPlot& plot = *wnd.GetPane(p)->GetPlot(0);
                    SCOPED_TRACE(std::string(plot.GetName().View()));
                    EXPECT_GT(plot.GetClipRect().GetNormalized().Width(), size.width / 2);
                    EXPECT_GT(CurvePixels(plot), plot.GetClipRect().GetNormalized().Width() / 2);
                }
            }
            if (entry.name == "pulse-10khz-ending-at-9.0ms") {
                EXPECT_EQ(wnd.GetXAxis()->MaxValue, 0.009);
            }
        }
    }
}

}  // namespace
