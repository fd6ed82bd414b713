// Drawing of plots: the per-column reduction against a plain scan, curves, gaps, bars, state bars,
// symbols, grid, value lines, markers, matrix images and meters, checked by pixels at chosen points.
#include "curvewnd/plot.h"

#include "controls/draw_context.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"
#include "model/display_settings_records.h"
#include "platform/qt/text_observer.h"

#include "tests/widget_application.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;

// A window with one pane: plot area columns 50..549 (500 px, x 0 .. 10 unless set), rows 20..219 (y 0..10).
class PlotDrawTest : public ::testing::Test {
protected:
    PlotDrawTest() : image(600, 300, QImage::Format_RGB32), dc(&image)
    {
        tvr::test::EnsureWidgetApplication();
        wnd = std::make_unique<CTVRCurveWnd>();
        wnd->GetSettings().PlotBackgroundColor = RGB(255, 255, 255);
        pane = wnd->GetPane(0);
        yAxis = pane->GetYAxis(pane->AppendYAxis(std::make_unique<CTVRYAxis>(wnd.get())));
        yAxis->SetRects(CTVRRect(0, 19, 50, 222), CTVRRect(0, 19, 50, 222));
        yAxis->SetRange(0.0, 10.0, 1);
        yAxis->SetTickWidth(1.0, false);
        xAxis = wnd->GetXAxis();
        xAxis->SetRect(CTVRRect(49, 222, 552, 260));
        SetXRange(0.0, 10.0);
        plot = AddPlot(&channel);
        plot->SetColor(RGB(255, 0, 0), false);
        image.fill(kWhite);
        context.SetDC(&dc);
    }

    void SetXRange(double min, double max)
    {
        xAxis->SetRange(min, max, 1, true);
        xAxis->SetTicks((max - min) / 10, false, false);
    }

    CTVRPlot* AddPlot(CTVRChannel* ch)
    {
        auto p = std::make_unique<CTVRPlot>(wnd.get());
        p->Attach(ch, xAxis, yAxis);
        p->SetRects(CTVRRect(50, 20, 550, 220), CTVRRect(50, 20, 550, 220));
        return pane->GetPlot(pane->AppendPlot(std::move(p)));
    }

    struct Written {
        std::string text;
        QRect box;
        COLORREF colour;
        QRgb under;  // the pixel under the middle of the text before it was written
    };
    // Draws the plot and returns every text it wrote.
    std::vector<Written> DrawWatched(CTVRPlot* p)
    {
        std::vector<Written> texts;
        tvr::platform::SetTextObserver(&dc, [&](const tvr::platform::DrawnText& t) {
            texts.push_back(
                Written{std::string(t.text), t.box, t.colour, Pixel(t.box.center().x(), t.box.center().y())});
        });
        p->Draw(context, 0);
        tvr::platform::SetTextObserver(&dc, nullptr);
        return texts;
    }

    QRgb Pixel(int x, int y) const { return image.pixel(x, y) | 0xFF000000; }
    bool IsRed(int x, int y) const { return Pixel(x, y) == qRgb(255, 0, 0); }
    int RedInColumn(int x) const
    {
        int n = 0;
        for (int y = 20; y < 220; ++y) n += IsRed(x, y);
        return n;
    }

    QImage image;
    tvr::platform::DeviceContext dc;
    CTVRDrawContext context;
    std::unique_ptr<CTVRCurveWnd> wnd;
    CTVRCurvePane* pane = nullptr;
    CTVRYAxis* yAxis = nullptr;
    CTVRXAxis* xAxis = nullptr;
    CTVRChannel channel;
    CTVRPlot* plot = nullptr;
};

// The plain rule of one column: first, minimum, maximum and last valid sample over the samples the channel
// finds in [xl, xh), transformed by the axis; rows appended only when they differ from the one before. A
// sample without a position lies in no column.
std::vector<CTVRPlot::ColumnPoint> PlainColumn(const CTVRChannel& ch, const CTVRYAxis& axis, std::int32_t col,
                                               double xl, double xh)
{
    std::vector<CTVRPlot::ColumnPoint> out;
    std::uint32_t i0 = 0;
    std::uint32_t i1 = 0;
    const bool transformed = axis.Type != CTVRYAxis::kLinear;
    if (!ch.FindIndexRange(xl, xh, i0, i1)) {
        if (transformed && xl <= ch.GetXEnd()) {
            const double x = (xl + xh) * 0.5;
            out.push_back({{col, axis.ValueToPixel(axis.TransformValue(ch.GetValueAtX(x)))}, x});
        }
        return out;
    }
    std::int64_t first = -1;
    std::int64_t last = -1;
    double lo = 0.0;
    double hi = 0.0;
    for (std::uint32_t i = i0; i <= i1; ++i) {
        const double y = ch.GetYData()[i];
        if (ch.IsInvalidAt(i) || !std::isfinite(y) || std::isnan(ch.GetXAt(i))) continue;
        const double t = axis.TransformValue(y);
        if (first < 0) {
            first = i;
            lo = hi = t;
        }
        lo = std::min(lo, t);
        hi = std::max(hi, t);
        last = i;
    }
    if (first < 0) return out;
    const double x0 = ch.GetXAt(static_cast<std::uint32_t>(first));
    std::int32_t row = axis.ValueToPixel(axis.TransformValue(ch.GetYData()[first]));
    out.push_back({{col, row}, x0});
    for (double v : {lo, hi, axis.TransformValue(ch.GetYData()[last])}) {
        const std::int32_t r = axis.ValueToPixel(v);
        if (r == row) continue;
        out.push_back({{col, r}, x0});
        row = r;
    }
    return out;
}

TEST_F(PlotDrawTest, ColumnPointsEqualThePlainRule)
{
    struct Case {
        const char* name;
        std::uint32_t samples;
        bool explicitX;
        int yType;
        bool reversed;
        bool uneven = false;  // explicit x whose density changes ninefold along the axis
        bool lost = false;    // explicit x with positions lost (NaN): single ones, a run, the first and last
    } cases[] = {
        {"noise, many per column", 200000, false, 0, false},
        {"noise, explicit x", 50000, true, 0, false},
        {"explicit x, uneven density", 100000, true, 0, false, true},
        {"explicit x, lost positions", 50000, true, 0, false, false, true},
        {"log axis, lost positions", 30000, true, 1, false, true, true},
        {"about one per column", 480, false, 0, false},
        {"fewer than columns", 37, false, 0, true},
        {"log axis with values <= 0", 60000, false, 1, false},
        {"decibel axis, reversed", 60000, true, 2, true},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannel ch;
        std::normal_distribution<> noise(5.0, 2.0);
        for (std::uint32_t i = 0; i < c.samples; ++i) {
            double y = noise(rng);
            if (i % 997 == 5) y = std::numeric_limits<double>::quiet_NaN();
            if (c.yType != 0 && i % 13 == 0) y = -y;
            const double u = double(i) / c.samples;
            const double x = 10.0 * (c.uneven ? u + 0.02 * std::sin(u * 40.0) : u);
            const bool lost = c.lost && (i % 211 == 0 || i + 1 == c.samples || (i >= 7000 && i < 7300));
            if (c.explicitX)
                ch.AppendXY(lost ? std::numeric_limits<double>::quiet_NaN() : x + (i % 3) * 1e-7,
                            lost ? 40.0 : y);
            else
                ch.AppendValue(y, false, 1);
        }
        if (!c.explicitX) ch.m_dx = 10.0 / c.samples;
        std::uint8_t* flags = ch.GetInvalidDataForWrite();
        // Invalid runs, one of them covering whole columns, and a flagged spike.
        for (std::uint32_t i = c.samples / 3; i < c.samples / 3 + c.samples / 50; ++i) flags[i] = 1;
        flags[c.samples / 2] = 1;
        ch.GetYDataForWrite()[c.samples / 2] = 1e9;
        ch.m_hasInvalid = 1;
        yAxis->SetType(c.yType);
        yAxis->SetReversed(c.reversed);
        CTVRPlot* p = AddPlot(&ch);
        p->UpdateSummary();
        const double scale = p->GetXScale();
        for (std::int32_t col = 50; col < 550; ++col) {
            const double xl = ((col - 0.5) - 50) / scale;
            const double xh = ((col + 0.5) - 50) / scale;
            std::vector<CTVRPlot::ColumnPoint> got;
            p->AddColumnPoints(col, xl, xh, got);
            const auto expected = PlainColumn(ch, *yAxis, col, xl, xh);
            ASSERT_EQ(got.size(), expected.size()) << col;
            ASSERT_LE(got.size(), 4u);
            for (std::size_t k = 0; k < got.size(); ++k) {
                ASSERT_EQ(got[k].point, expected[k].point) << col << " point " << k;
                ASSERT_DOUBLE_EQ(got[k].x, expected[k].x) << col << " point " << k;
            }
        }
        yAxis->SetType(0);
        yAxis->SetReversed(false);
    }
}

TEST_F(PlotDrawTest, NewDataShowsAfterEachChange)
{
    for (int i = 0; i <= 100; ++i) channel.AppendValue(2.0, false, 1);
    channel.m_dx = 0.1;
    plot->Draw(context, 0);
    const int column = xAxis->ValueToPixel(5.0);
    const int row2 = yAxis->ValueToPixel(2.0);
    const int row8 = yAxis->ValueToPixel(8.0);
    EXPECT_TRUE(IsRed(column, row2));
    struct Step {
        const char* name;
        void (*change)(CTVRChannel&);
        bool peak;
    } steps[] = {
        {"SetValueAt", [](CTVRChannel& ch) { ch.SetValueAt(50, 8.0); }, true},
        {"flag", [](CTVRChannel& ch) { ch.GetInvalidDataForWrite()[50] = 1; }, false},
        {"unflag by writing", [](CTVRChannel& ch) { ch.GetInvalidDataForWrite()[50] = 0; }, true},
        {"y written in place", [](CTVRChannel& ch) { ch.GetYDataForWrite()[50] = 2.0; }, false},
        {"add to values", [](CTVRChannel& ch) { ch.AddToValues(6.0); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(channel);
        image.fill(kWhite);
        plot->Draw(context, 0);
        // A sample on a column boundary belongs to the column before it.
        EXPECT_EQ(IsRed(column - 1, row8) || IsRed(column, row8) || IsRed(column + 1, row8), step.peak);
    }
    // Appends at the end extend the curve.
    image.fill(kWhite);
    for (int i = 0; i < 50; ++i) channel.AppendValue(1.0, false, 1);
    SetXRange(0.0, 15.0);
    plot->Draw(context, 0);
    EXPECT_TRUE(IsRed(xAxis->ValueToPixel(13.0), yAxis->ValueToPixel(1.0)));
}

TEST_F(PlotDrawTest, MillionSamplesStayWithinFourPointsPerColumn)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<> noise(0.0, 10.0);
    for (int i = 0; i < 1000000; ++i) channel.AppendValue(noise(rng), false, 1);
    channel.m_dx = 1e-5;
    plot->UpdateSummary();
    std::size_t total = 0;
    const double scale = plot->GetXScale();
    for (std::int32_t col = 50; col < 550; ++col) {
        std::vector<CTVRPlot::ColumnPoint> points;
        plot->AddColumnPoints(col, ((col - 0.5) - 50) / scale, ((col + 0.5) - 50) / scale, points);
        total += points.size();
    }
    EXPECT_LE(total, 2000u);
    plot->Draw(context, 0);
    EXPECT_GT(RedInColumn(300), 100);  // noise over the whole height
}

TEST_F(PlotDrawTest, ColumnRunsAndThreadsDrawTheSamePixelsAsSingleLines)
{
    // Dense noise with NaN, a flagged run, spikes beyond the axis (clipped lines), steep ramps and, with
    // explicit x, a stretch too sparse to fill every column: drawn as runs per column and line by line, on
    // this thread and with the columns split among several threads.
    struct Case {
        const char* name;
        std::int32_t style;
        bool explicitX;
        std::int32_t yType;
        bool reversed;
        bool clipped;  // a clip rect of the device inside the plot area
    } cases[] = {{"plain", 0, false, CTVRYAxis::kLinear, false, false},
                 {"stepped", 2, false, CTVRYAxis::kLinear, false, false},
                 {"explicit x, reversed", 0, true, CTVRYAxis::kLinear, true, false},
                 {"logarithmic", 0, false, CTVRYAxis::kLogarithmic, false, false},
                 {"device clip", 0, false, CTVRYAxis::kLinear, false, true},
                 {"stepped, explicit x, device clip", 2, true, CTVRYAxis::kLinear, false, true}};
    std::mt19937 rng(5);
    std::uniform_real_distribution<> noise(0.5, 1.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannel ch;
        constexpr std::uint32_t kSamples = 100000;
        double x = 0.0;
        for (std::uint32_t i = 0; i < kSamples; ++i) {
            double y = 5.0 + 3.0 * std::sin(i * 4e-4) + noise(rng) * ((i / 5000) % 3 == 0 ? 0.2 : 2.0);
            if (i % 997 == 5) y = std::numeric_limits<double>::quiet_NaN();
            if (i % 3001 == 17) y = i % 2 == 0 ? 14.0 : -3.0;
            if (i >= 60000 && i < 64000) y = (i % 800) * 0.0125;  // steep ramps
            if (c.explicitX) {
                x += (i >= 30000 && i < 30040) ? 0.01 : 10.0 / kSamples;  // sparse: columns without samples
                ch.AppendXY(x, y);
            } else {
                ch.AppendValue(y, i >= 45000 && i < 46500, 1);
            }
        }
        if (!c.explicitX) ch.m_dx = 10.0 / kSamples;
        yAxis->SetType(c.yType);
        yAxis->SetReversed(c.reversed);
        CTVRPlot* p = AddPlot(&ch);
        p->SetPlotStyle(c.style, false);
        struct Way {
            bool runs;
            std::int32_t threads;
        } const ways[] = {{true, 1}, {false, 1}, {true, 4}, {false, 3}, {true, 2}};
        QImage pictures[std::size(ways)];
        for (std::size_t w = 0; w < std::size(ways); ++w) {
            image.fill(kWhite);
            p->SetColumnRuns(ways[w].runs);
            p->SetColumnThreads(ways[w].threads);
            if (c.clipped) {
                dc.SaveDC();
                dc.IntersectClipRect(130, 60, 420, 170);
            }
            p->Draw(context, 1);
            if (c.clipped) dc.RestoreDC(-1);
            pictures[w] = image.copy();
        }
        int drawn = 0;
        for (std::size_t w = 1; w < std::size(ways); ++w) {
            SCOPED_TRACE(testing::Message() << "runs " << ways[w].runs << ", threads " << ways[w].threads);
            for (int py = 0; py < image.height(); ++py) {
                for (int px = 0; px < image.width(); ++px)
                    ASSERT_EQ(pictures[0].pixel(px, py), pictures[w].pixel(px, py)) << px << ", " << py;
            }
        }
        for (int py = 0; py < image.height(); ++py) {
            for (int px = 0; px < image.width(); ++px) drawn += Pixel(px, py) != kWhite;
        }
        EXPECT_GT(drawn, 1000);
        pane->RemovePlot(p, false);
        yAxis->SetType(CTVRYAxis::kLinear);
        yAxis->SetReversed(false);
    }
}

TEST_F(PlotDrawTest, GapsAndTheTwoPixelRule)
{
    // 101 samples 0.1 apart; samples 40..49 flagged: a gap of 1.1 x units = 55 px.
    for (int i = 0; i <= 100; ++i) channel.AppendValue(5.0, i >= 40 && i < 50, 1);
    channel.m_dx = 0.1;
    const int row = yAxis->ValueToPixel(5.0);
    plot->Draw(context, 0);
    EXPECT_TRUE(IsRed(xAxis->ValueToPixel(2.0), row));
    EXPECT_FALSE(IsRed(xAxis->ValueToPixel(4.5), row));  // inside the gap
    EXPECT_TRUE(IsRed(xAxis->ValueToPixel(5.0), row));   // the first sample after it, as a point
    plot->SetGapInterpol(true, false);
    image.fill(kWhite);
    plot->Draw(context, 0);
    EXPECT_TRUE(IsRed(xAxis->ValueToPixel(4.5), row));

    // Samples one column apart on either side of a 1.5-step gap are joined all the same.
    CTVRChannel dense;
    for (int i = 0; i < 6000; ++i) dense.AppendValue(3.0, i == 3000, 1);
    dense.m_dx = 10.0 / 6000;
    CTVRPlot* p = AddPlot(&dense);
    p->SetColor(RGB(0, 0, 255), false);
    image.fill(kWhite);
    p->Draw(context, 0);
    const int r3 = yAxis->ValueToPixel(3.0);
    for (int x = 50; x < 549; ++x) ASSERT_EQ(Pixel(x, r3), qRgb(0, 0, 255)) << x;
}

TEST_F(PlotDrawTest, BarsStepsAndTheirWidths)
{
    // Samples 10 px apart (x 0.2 apart over 500 px for 10 units = 50 px per unit).
    for (int i = 0; i < 51; ++i) channel.AppendValue(i % 2 == 0 ? 4.0 : 6.0, false, 1);
    channel.m_dx = 0.2;
    plot->SetPlotStyle(1, false);
    plot->Draw(context, 0);
    const int c0 = xAxis->ValueToPixel(2.0);  // a bar starts here, the next 10 px on
    const int row = yAxis->ValueToPixel(1.0);
    EXPECT_TRUE(IsRed(c0, row));
    EXPECT_TRUE(IsRed(c0 + 7, row));
    EXPECT_FALSE(IsRed(c0 + 9, row));  // the column before the next bar stays free
    EXPECT_TRUE(IsRed(c0 + 10, row));

    // A 3D bar 50 px wide gets a side face 10 px deep in a darker red.
    CTVRChannel wide;
    wide.AppendValue(5.0, false, 1);
    wide.AppendValue(5.0, false, 1);
    wide.m_dx = 1.0;
    CTVRPlot* bar3d = AddPlot(&wide);
    bar3d->SetColor(RGB(200, 0, 0), false);
    image.fill(kWhite);
    bar3d->Draw3DBar(context, CTVRRect(100, 100, 150, 200), RGB(200, 0, 0), true);
    EXPECT_EQ(Pixel(105, 150), qRgb(200, 0, 0));  // front face
    EXPECT_EQ(Pixel(145, 150), qRgb(120, 0, 0));  // side face (0.6)
    EXPECT_EQ(Pixel(120, 95), qRgb(160, 0, 0));   // top face rising (0.8)
    EXPECT_EQ(bar3d->BarTop, 100 - 10 - 1);
    image.fill(kWhite);
    bar3d->Draw3DBar(context, CTVRRect(100, 100, 150, 200), RGB(200, 0, 0), false);
    EXPECT_EQ(Pixel(120, 95), qRgb(80, 0, 0));  // hanging bars have the darker top (0.4)

    // The last step of a step plot is one sample step wide.
    image.fill(kWhite);
    plot->SetPlotStyle(2, false);
    SetXRange(0.0, 12.0);
    plot->Draw(context, 0);
    const int lastColumn = xAxis->ValueToPixel(10.0);
    const int stepRow = yAxis->ValueToPixel(4.0);
    EXPECT_TRUE(IsRed(lastColumn + 5, stepRow));
    EXPECT_FALSE(IsRed(xAxis->ValueToPixel(10.4), stepRow));
}

TEST_F(PlotDrawTest, BarsOfSamplesRightOfThePlotStayOutOfIt)
{
    // Half-second samples up to 9.5 s, then one beyond the view: the next regular one, a late one and one
    // without an end. The bar of 9.5 s ends 2 px before the next sample's column, here beyond the right
    // edge (a 3D bar's side face takes the column after it), and nothing stands in the last column, whatever
    // lies further right.
    const auto drawnInColumn = [&](int x) {
        int n = 0;
        for (int y = 20; y < 220; ++y) n += Pixel(x, y) != kWhite;
        return n;
    };
    for (const double last : {10.2, 1000.0, std::numeric_limits<double>::infinity()}) {
        for (const std::int32_t style : {1, 5}) {
            SCOPED_TRACE(testing::Message() << "last at " << last << ", style " << style);
            CTVRChannel ch;
            for (int i = 0; i < 20; ++i) ch.AppendXY(i * 0.5, 3.0 + (i % 3));
            ch.AppendXY(last, 8.0);
            plot->Attach(&ch, xAxis, yAxis);
            plot->SetPlotStyle(style, false);
            image.fill(kWhite);
            plot->Draw(context, 0);
            if (last < 11.0) {
                EXPECT_GT(drawnInColumn(xAxis->ValueToPixel(9.5) + 5), 0);
            }
            EXPECT_EQ(drawnInColumn(549), 0);
        }
    }
    plot->Attach(&channel, xAxis, yAxis);
}

TEST_F(PlotDrawTest, StateBarsColoursAndRows)
{
    struct Case {
        std::vector<double> values;
        std::vector<QRgb> colours;  // at the middle of the first and of the second bar
    } cases[] = {
        {{0, 1, 1, 2, 2, 0}, {qRgb(0, 128, 0), qRgb(0, 255, 0)}},
        {{0, 1, 1, 0, 2, 2, 0}, {qRgb(0, 128, 0), qRgb(0, 128, 0)}},
    };
    plot->SetPlotStyle(19, false);
    plot->SetColor(-1, false);
    plot->SetRects(CTVRRect(50, 20, 550, 120), CTVRRect(50, 20, 550, 220));
    for (const Case& c : cases) {
        CTVRChannel ch;
        for (double v : c.values) ch.AppendValue(v, false, 1);
        ch.m_dx = 1.0;
        plot->Attach(&ch, xAxis, yAxis);
        image.fill(kWhite);
        plot->Draw(context, 0);
        const int first = c.values[3] == 0 ? xAxis->ValueToPixel(2.0) : xAxis->ValueToPixel(1.5);
        const int second = xAxis->ValueToPixel(c.values[3] == 0 ? 4.5 : 3.5);
        EXPECT_EQ(Pixel(first, 70), c.colours[0]);
        EXPECT_EQ(Pixel(second, 70), c.colours[1]);
        EXPECT_EQ(Pixel(first, 20 + 45), c.colours[0]);  // rows top + 45 ..
        EXPECT_EQ(Pixel(first, 20 + 55), kWhite);        // .. top + 55 (excluded)
        EXPECT_EQ(Pixel(first, 20 + 44), kWhite);
        EXPECT_EQ(plot->LabelBoxes.size(), 2u);
    }
    // A bar still open at the end of the data closes at the virtual sample after the last one.
    CTVRChannel open;
    for (double v : {0.0, 1.0, 1.0}) open.AppendValue(v, false, 1);
    open.m_dx = 1.0;
    plot->Attach(&open, xAxis, yAxis);
    image.fill(kWhite);
    plot->Draw(context, 0);
    ASSERT_EQ(plot->LabelBoxes.size(), 1u);
    EXPECT_EQ(plot->LabelBoxes[0].right, xAxis->ValueToPixel(3.0));
    plot->Attach(&channel, xAxis, yAxis);
}

TEST_F(PlotDrawTest, SymbolsStayInsideTheClipArea)
{
    for (int i = 0; i <= 10; ++i) channel.AppendValue(i == 5 ? 5.0 : 0.0, false, 1);
    plot->SetPlotStyle(3, false);
    plot->SetSymbol(3, false);
    plot->Draw(context, 0);
    const int cx = xAxis->ValueToPixel(5.0);
    const int cy = yAxis->ValueToPixel(5.0);
    EXPECT_TRUE(IsRed(cx - 3, cy - 3));
    EXPECT_TRUE(IsRed(cx + 2, cy + 3));
    EXPECT_FALSE(IsRed(cx, cy));
    // Samples on the bottom edge (row 219 is the last inside) draw clipped squares, none below the area.
    for (int x = 0; x < 600; ++x) ASSERT_NE(Pixel(x, 221), qRgb(255, 0, 0)) << x;
    // Symbol 0 with PlotStyle 3: one pixel per sample.
    plot->SetSymbol(0, false);
    image.fill(kWhite);
    plot->Draw(context, 0);
    EXPECT_TRUE(IsRed(cx, cy));
    EXPECT_FALSE(IsRed(cx + 1, cy));
}

TEST_F(PlotDrawTest, GridAndValueLines)
{
    wnd->GetSettings().GridColor = RGB(0, 0, 255);
    plot->DrawGrid(context);
    EXPECT_EQ(Pixel(120, yAxis->ValueToPixel(3.0)), qRgb(0, 0, 255));
    EXPECT_EQ(Pixel(xAxis->GetTickColumn(2), 150), qRgb(0, 0, 255));
    EXPECT_EQ(Pixel(120, yAxis->ValueToPixel(3.0) + 1), kWhite);
    // An axis too low to lay out has a tick width of 0: the grid ends at once.
    yAxis->TickWidth = 0.0;
    plot->DrawGrid(context);

    struct Row {
        double value;
        int style;
        int rows;  // red rows around the value's row (1 or 3), 0 = not drawn
    } rows[] = {{4.0, 0, 1}, {10.5, 0, 0}, {5.0, 12, 1}, {6.0, 5, 3}, {7.0, 7, 3}};
    yAxis->SetRange(0.0, 10.0, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.value << " style " << row.style);
        plot->RemoveAllLimits();
        CTVRLimitSettings limit;
        limit.Value = row.value;
        limit.LineStyle = row.style;
        plot->AddLimitFromSettings(limit);
        image.fill(kWhite);
        plot->DrawLimits(context);
        const int r = yAxis->ValueToPixel(row.value);
        int found = 0;
        for (int dy = -2; dy <= 2; ++dy) {
            if (r + dy < 0 || r + dy >= 300) continue;
            bool any = false;
            for (int x = 50; x < 80; ++x) any |= IsRed(x, r + dy);
            found += any;
        }
        EXPECT_EQ(found, row.rows);
    }
}

TEST_F(PlotDrawTest, BoxMarkerGeometry)
{
    for (int i = 0; i <= 10; ++i) channel.AppendValue(5.0, false, 1);
    plot->SetRects(CTVRRect(50, 100, 550, 220), CTVRRect(50, 20, 550, 220));
    CTVRMarkerSettings record;
    record.Type = 5;
    record.Value = 5.0;
    record.Text = "ab\r\ncd";
    CTVRMarker* marker = plot->AddMarkerFromSettings(record, CTVRFont());
    plot->DrawMarkers(context);
    auto* device = context.GetDC();
    HFONT previous = device->SelectObject(CTVRFont().GetFont());
    const int lh = std::max(device->GetTextExtent("ab").height(), device->GetTextExtent("cd").height());
    const int w = std::max(device->GetTextExtent("ab").width(), device->GetTextExtent("cd").width());
    if (previous) device->SelectObject(previous);
    const int px = xAxis->ValueToPixel(5.0);
    const int yb = 109 + 2 * lh - lh;  // reference row 109 + n lh, lifted by (n - 1) lh
    EXPECT_EQ(marker->Box,
              CTVRRect(px - w / 2 - 3, yb - lh - 3, px - w / 2 - 3 + w + 6, yb - lh - 3 + 2 * lh + 6));
    EXPECT_TRUE(IsRed(px, 101));  // the pointer's tip
    EXPECT_FALSE(IsRed(px, 100));
    EXPECT_TRUE(IsRed(px - 3, 104));
    EXPECT_EQ(plot->FindMarkerAtPoint(CTVRPoint{px, marker->Box.top + 2}), marker);

    // A rotation of 45 draws unrotated; -90 as 270.
    marker->SetRotation(45);
    const CTVRRect unrotated = marker->Box;
    plot->DrawMarkers(context);
    EXPECT_EQ(marker->Box, unrotated);
    marker->SetRotation(-90);
    plot->DrawMarkers(context);
    EXPECT_NE(marker->Box, unrotated);
}

TEST_F(PlotDrawTest, PointMarkersAvoidEachOther)
{
    for (int i = 0; i <= 10; ++i) channel.AppendValue(5.0, false, 1);
    CTVRMarkerSettings record;
    record.Type = 1;
    record.Value = 5.0;
    record.Text = "peak";
    CTVRMarker* first = plot->AddMarkerFromSettings(record, CTVRFont());
    CTVRMarker* same = plot->AddMarkerFromSettings(record, CTVRFont());
    plot->DrawMarkers(context);
    const int px = xAxis->ValueToPixel(5.0);
    const int py = yAxis->ValueToPixel(5.0);
    EXPECT_LT(first->Box.right, px);  // candidate 0: up left
    EXPECT_LT(first->Box.bottom, py);
    EXPECT_EQ(same->Box, first->Box);  // wholly inside the first box: drawn over it
    same->SetText("a much wider peak text");
    plot->DrawMarkers(context);
    EXPECT_LT(same->Box.right, px);  // candidate 1: down left
    EXPECT_GT(same->Box.bottom, py);

    // Snapping re-sorts while the markers are visited: every marker is drawn exactly once.
    plot->RemoveMarkersInRange(0.0, 0.0);
    for (double v : {6.4, 2.2, 2.3}) {
        record.Value = v;
        plot->AddMarkerFromSettings(record, CTVRFont());
    }
    plot->DrawMarkers(context);
    for (int i = 0; i < plot->GetMarkerCount(); ++i) EXPECT_NE(plot->GetMarker(i)->Box, CTVRRect()) << i;
    EXPECT_EQ(plot->GetMarker(2)->Value, 6.0);
}

TEST_F(PlotDrawTest, MatrixBandsAndColours)
{
    // A value matrix of 5 columns x 1 row... as 5 x 2 so every pixel row has cells: values 0..1023.
    CTVRChannel matrix(CTVRChannel::kZ, 0);
    matrix.m_columns = 5;
    matrix.m_dx = 2.0;
    matrix.m_rowStart = 0.0;
    matrix.m_rowStep = 10.0;
    for (int row = 0; row < 2; ++row)
        for (double v : {0.0, 256.0, 512.0, 768.0, 1023.0}) matrix.AppendValue(v, false, 0);
    CTVRPlot* m = AddPlot(&matrix);
    m->Draw(context, 0);
    struct Row {
        double x;
        QRgb colour;
    } rows[] = {{0.0, qRgb(0, 0, 255)},   {2.0, qRgb(0, 255, 255)}, {4.0, qRgb(0, 255, 0)},
                {6.0, qRgb(255, 255, 0)}, {8.0, qRgb(255, 0, 0)},   {9.5, kWhite}};
    // The pixel whose x interval holds the column (the image maps width - 1 pixels to the range).
    const auto columnOf = [](double x) { return 50 + static_cast<int>(std::lround(x * 49.9)); };
    for (const Row& row : rows) EXPECT_EQ(Pixel(columnOf(row.x), 120), row.colour) << row.x;
    EXPECT_EQ(Pixel(30, 120), kWhite);  // nothing outside the plot area

    // A colour matrix and a constant value matrix (lowest band, no division by zero).
    CTVRChannel colours(CTVRChannel::kZ, 0);
    colours.m_columns = 2;
    colours.m_dx = 5.0;
    colours.m_rowStep = 10.0;
    colours.m_colourMatrix = 1;
    for (int row = 0; row < 2; ++row)
        for (double v : {255.0, 65280.0}) colours.AppendValue(v, false, 0);
    m->Attach(&colours, xAxis, yAxis);
    image.fill(kWhite);
    m->Draw(context, 0);
    EXPECT_EQ(Pixel(columnOf(0.0), 120), qRgb(255, 0, 0));
    EXPECT_EQ(Pixel(columnOf(5.0), 120), qRgb(0, 255, 0));
    CTVRChannel flat(CTVRChannel::kZ, 0);
    flat.m_columns = 3;
    flat.m_dx = 5.0;
    flat.m_rowStep = 5.0;
    for (int i = 0; i < 9; ++i) flat.AppendValue(7.0, false, 0);
    m->Attach(&flat, xAxis, yAxis);
    image.fill(kWhite);
    m->Draw(context, 0);
    EXPECT_EQ(Pixel(xAxis->ValueToPixel(1.0), yAxis->ValueToPixel(1.0)), qRgb(0, 0, 255));
}

TEST_F(PlotDrawTest, MeterLabelsReadTheChannelsValuesInTheUnitBesideThem)
{
    wnd->SetDisplayKindValue(CTVRCurveWnd::kKindMeter);
    plot->SetRects(CTVRRect(100, 30, 320, 250), CTVRRect(100, 30, 320, 250));
    plot->SetPlotStyle(17, false);
    struct Row {
        double min, max;
        const char* unit;
        int unitType;
        const char* unitLabel;  // what the meter writes
        double factor;          // what that unit makes of the numbers
    } const rows[] = {
        {0.0, 5000.0, "V", 3, "kV", 1e3},    {0.0, 0.05, "A", 3, "mA", 1e-3},
        {0.0, 10.0, "W", 3, "W", 1.0},       {0.0, 5000.0, "V", 0, "V", 1.0},
        {-200.0, 800.0, "Pa", 3, "Pa", 1.0}, {0.0, 0.05, "A", 1, "10^-3 A", 1e-3},
        {0.0, 9.0e6, "Hz", 3, "MHz", 1e6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.min << " .. " << row.max << " " << row.unit << " type " << row.unitType);
        yAxis->SetUnit(row.unit);
        yAxis->SetUnitType(row.unitType);
        yAxis->SetRange(row.min, row.max, 1);
        yAxis->SetTickWidth((row.max - row.min) / 5, false);
        channel.Clear();
        channel.AppendValue(row.max * 0.9, false, 1);
        image.fill(kWhite);
        std::vector<double> values;
        int units = 0;
        for (const Written& w : DrawWatched(plot)) {
            if (w.text == row.unitLabel) {
                ++units;
                continue;
            }
            std::size_t used = 0;
            values.push_back(std::stod(w.text, &used) * row.factor);
            EXPECT_EQ(used, w.text.size()) << w.text;
        }
        EXPECT_EQ(units, 1);
        ASSERT_EQ(values.size(), 6u);
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], row.min + i * (row.max - row.min) / 5, (row.max - row.min) * 1e-9) << i;
    }
}

// Meters from a half circle at full size down to a few pixels: every number stands inside the ring on its
// own value's side of the centre (never mirrored across it), clear of the hub, with nothing drawn within
// a blank's width before or after it (an end tick just before "0.99" reads "-0.99"). A meter too small
// for its numbers writes none.
TEST_F(PlotDrawTest, MeterTextsStayInsideTheRingClearOfTicksAndHub)
{
    wnd->SetDisplayKindValue(CTVRCurveWnd::kKindMeter);
    plot->SetPlotStyle(17, false);
    yAxis->SetUnit("bar");
    yAxis->SetRange(0.0, 0.99, 0);
    yAxis->SetTickWidth(0.1, false);  // ten steps: on a small meter more than its numbers have room for
    channel.AppendValue(0.5, false, 1);
    struct Row {
        double sweep;
        int width;
        int height;
    } const rows[] = {{180.0, 500, 200}, {180.0, 220, 130}, {180.0, 120, 70}, {270.0, 220, 200},
                      {270.0, 110, 100}, {270.0, 70, 64},   {270.0, 50, 46},  {90.0, 300, 140},
                      {90.0, 120, 80},   {270.0, 36, 36}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.sweep << " degrees in " << row.width << "x" << row.height);
        yAxis->MeterAngle = row.sweep;
        plot->SetRects(CTVRRect(50, 20, 50 + row.width, 20 + row.height), CTVRRect(50, 20, 550, 220));
        image.fill(kWhite);
        struct Text {
            std::string text;
            QRect box;
            bool clear;  // nothing drawn before or after it yet
        };
        std::vector<Text> texts;
        tvr::platform::SetTextObserver(&dc, [&](const tvr::platform::DrawnText& t) {
            const QRect around = t.box.adjusted(-3, 0, 3, 0).intersected(image.rect());
            bool clear = true;
            for (int y = around.top(); y <= around.bottom(); ++y)
                for (int x = around.left(); x <= around.right(); ++x) clear = clear && Pixel(x, y) == kWhite;
            texts.push_back({std::string(t.text), t.box, clear});
        });
        plot->Draw(context, 0);
        tvr::platform::SetTextObserver(&dc, nullptr);
        ASSERT_GT(plot->MeterRadius, 5);
        const double cx = plot->MeterCentre.x;
        const double cy = plot->MeterCentre.y;
        const double ring = plot->MeterRadius - 5;
        double previous = -1e9;
        int numbers = 0;
        for (const Text& t : texts) {
            SCOPED_TRACE(t.text);
            EXPECT_TRUE(t.clear);
            const QRectF box(t.box);
            for (const QPointF& corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
                EXPECT_LT(std::hypot(corner.x() - cx, corner.y() - cy), ring);
            const double nx = std::clamp(cx, box.left(), box.right());
            const double ny = std::clamp(cy, box.top(), box.bottom());
            EXPECT_GT(std::hypot(nx - cx, ny - cy), plot->MeterRadius / 15.0);
            if (t.text == "mbar") continue;
            // Numbers come in scale order, each at the angle of its value (0 .. 990 mbar from -sweep/2 to
            // +sweep/2, up being 0), give or take the scale's run on to its last whole step.
            ++numbers;
            const double value = std::stod(t.text);
            EXPECT_GT(value, previous);
            previous = value;
            const double angle =
                std::atan2(box.center().x() - cx, cy - box.center().y()) * 180.0 / 3.14159265;
            EXPECT_GE(angle, -row.sweep / 2 + row.sweep * value / 1250.0 - 8.0);
            EXPECT_LE(angle, -row.sweep / 2 + row.sweep * value / 990.0 + 8.0);
        }
        if (plot->MeterRadius >= 60) {
            EXPECT_GE(numbers, 2);
        }
    }
}

TEST_F(PlotDrawTest, BarValueStandsOutFromWhatItIsWrittenOn)
{
    wnd->SetDisplayKindValue(CTVRCurveWnd::kKindBars);
    plot->SetShowValue(true, false);
    const auto luminance = [](COLORREF c) {
        return 0.2126 * (c & 0xFF) + 0.7152 * ((c >> 8) & 0xFF) + 0.0722 * ((c >> 16) & 0xFF);
    };
    // 9.9 reaches the top: no room above the bar, the value goes inside it. Above a low bar the value
    // keeps the bar's colour unless that is lost on the white background.
    for (const double value : {9.9, 2.0})
        for (const int style : {1, 5})
            for (const COLORREF colour :
                 {RGB(0, 0, 128), RGB(255, 255, 0), RGB(0, 128, 0), RGB(255, 255, 255)}) {
                SCOPED_TRACE(testing::Message()
                             << value << " style " << style << " colour " << std::hex << colour);
                channel.Clear();
                channel.AppendValue(value, false, 1);
                plot->SetPlotStyle(style, false);
                plot->SetColor(static_cast<std::int32_t>(colour), false);
                image.fill(kWhite);
                const auto texts = DrawWatched(plot);
                ASSERT_EQ(texts.size(), 1u);
                const bool inside = texts[0].box.top() > plot->BarTop;
                EXPECT_EQ(inside, value > 9.0);
                const COLORREF under = tvr::platform::FromQRgb(texts[0].under) & 0xFFFFFF;
                EXPECT_GE(std::abs(luminance(texts[0].colour) - luminance(under)), 100.0);
                if (!inside && luminance(colour) < 128) {
                    EXPECT_EQ(texts[0].colour, colour);
                }
            }
}

// A curve, its value lines and its markers stand out from the background they are drawn on by 3 to 1 at
// least: a colour that would not is drawn in a deeper (or, on a dark background, lighter) shade of itself;
// one that does keeps its colour.
TEST_F(PlotDrawTest, CurvesLimitsAndMarkersStandOutFromThePlotBackground)
{
    struct Case {
        COLORREF colour;
        COLORREF background;
        bool kept;
    };
    const Case cases[] = {{RGB(255, 255, 0), RGB(255, 255, 255), false},  // yellow on white
                          {RGB(255, 128, 0), RGB(255, 255, 255), false},  // orange on white
                          {RGB(200, 200, 200), RGB(255, 255, 255), false},
                          {RGB(0, 0, 128), RGB(0, 0, 0), false},  // navy on black
                          {RGB(255, 0, 0), RGB(255, 255, 255), true},
                          {RGB(0, 0, 128), RGB(255, 255, 255), true},
                          {RGB(255, 255, 0), RGB(0, 0, 0), true}};
    for (std::uint32_t i = 0; i <= 10; ++i) channel.AppendValue(static_cast<double>(i), false, 1);
    yAxis->SetRange(0.0, 10.0, 1);
    CTVRLimitSettings limit;
    limit.Value = 2.5;
    plot->AddLimitFromSettings(limit);
    CTVRMarkerSettings record;
    record.Type = 2;
    record.Value = 7.5;
    plot->AddMarkerFromSettings(record, CTVRFont());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour << " on " << c.background);
        wnd->GetSettings().PlotBackgroundColor = static_cast<std::int32_t>(c.background);
        plot->SetColor(static_cast<std::int32_t>(c.colour), false);
        for (const int part : {0, 1, 2}) {
            SCOPED_TRACE(part == 0 ? "curve" : part == 1 ? "value line" : "marker");
            image.fill(tvr::platform::ToQColor(c.background));
            if (part == 0) plot->Draw(context, 0);
            if (part == 1) plot->DrawLimits(context);
            if (part == 2) plot->DrawMarkers(context);
            std::set<COLORREF> drawn;
            for (int y = 20; y < 220; ++y)
                for (int x = 50; x < 550; ++x) {
                    const COLORREF pixel = tvr::platform::FromQRgb(image.pixel(x, y)) & 0xFFFFFF;
                    if (pixel != c.background) drawn.insert(pixel);
                }
            ASSERT_FALSE(drawn.empty());
            for (const COLORREF pixel : drawn) {
                // The luminance contrast of the two colours, as WCAG defines it.
                const auto luminance = [](COLORREF v) {
                    const auto channel = [](unsigned b) {
                        const double s = b / 255.0;
                        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
                    };
                    return 0.2126 * channel(v & 0xFF) + 0.7152 * channel((v >> 8) & 0xFF) +
                           0.0722 * channel((v >> 16) & 0xFF);
                };
                const double a = luminance(pixel), b = luminance(c.background);
                EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 3.0) << std::hex << pixel;
                if (c.kept) {
                    EXPECT_EQ(pixel, c.colour);
                }
            }
        }
    }
}

// A plot of the bar display that keeps a curve style shows its value as a line across the pane, wherever
// the pen was left by what the window drew before; a value beyond the axis draws nothing.
TEST_F(PlotDrawTest, BarDisplayOfACurveStyleDrawsItsValueAcrossThePane)
{
    wnd->SetDisplayKindValue(CTVRCurveWnd::kKindBars);
    struct Row {
        std::int32_t style;
        double value;
        CTVRPoint penBefore;
    } const rows[] = {{0, 4.0, {0, 0}},    {0, 7.5, {599, 299}}, {2, 4.0, {0, 0}},
                      {2, 2.0, {300, 10}}, {0, 12.0, {0, 0}},    {2, -1.0, {599, 0}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "style " << row.style << ", value " << row.value);
        channel.Clear();
        channel.AppendValue(row.value, false, 1);
        plot->SetPlotStyle(row.style, false);
        image.fill(kWhite);
        dc.MoveTo(row.penBefore.x, row.penBefore.y);
        plot->Draw(context, 0);
        const bool shown = row.value >= 0.0 && row.value <= 10.0;
        const int y = yAxis->ValueToPixel(row.value);
        int offRow = 0;
        int onRow = 0;
        for (int py = 0; py < image.height(); ++py)
            for (int px = 0; px < image.width(); ++px) {
                if (!IsRed(px, py)) continue;
                if (py == y && px >= 50 && px < 550)
                    ++onRow;
                else
                    ++offRow;
            }
        EXPECT_EQ(offRow, 0);
        EXPECT_EQ(onRow, shown ? 500 : 0);
    }
}

TEST_F(PlotDrawTest, MeterGeometryAndBadAngles)
{
    wnd->SetDisplayKindValue(CTVRCurveWnd::kKindMeter);
    for (double v : {1.0, 2.0, 7.5}) channel.AppendValue(v, false, 1);
    plot->SetRects(CTVRRect(100, 30, 320, 250), CTVRRect(100, 30, 320, 250));
    plot->SetPlotStyle(17, false);
    struct Row {
        double angle;
        int width;
        int radius;
    } rows[] = {{270.0, 220, 100}, {0.0, 220, 100}, {-90.0, 220, 100}, {270.0, 15, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.angle << " in " << row.width);
        yAxis->MeterAngle = row.angle;
        plot->SetRects(CTVRRect(100, 30, 100 + row.width, 30 + row.width), CTVRRect(100, 30, 320, 250));
        image.fill(kWhite);
        plot->Draw(context, 0);
        EXPECT_EQ(plot->MeterRadius, row.radius);
        if (row.radius > 0) {
            EXPECT_EQ(plot->MeterCentre, (CTVRPoint{210, 140}));
            EXPECT_NE(Pixel(210, 140 - 98), kWhite);  // the ring straight above the centre
            EXPECT_NE(Pixel(210, 140), kWhite);       // the hub
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// samples without a position

// A 100 Hz logger with explicit time stamps, some of them lost (NaN): the first and the last, one in every
// 997, a run longer than the searches jump over at once and a short one. Lost samples carry values far off
// the curve (and off its axis range), so that any trace of them shows. `unordered` swaps a pair of stamps
// in every 50. With `lost` false the lost samples are left out. With `damaged` some stamps are not lost
// but damaged: -inf at the first sample, +inf at the last; out of order also inside, +inf in the short
// run and the others taking turns of NaN, +inf and -inf.
void AppendLogger(CTVRChannel& ch, bool lost, bool unordered, bool damaged = false)
{
    constexpr int kSamples = 6000;
    std::vector<double> x(kSamples);
    for (int i = 0; i < kSamples; ++i) x[i] = i / 100.0;
    if (unordered) {
        for (int i = 10; i + 1 < kSamples; i += 50) std::swap(x[i], x[i + 1]);
    }
    for (int i = 0; i < kSamples; ++i) {
        const bool isLost =
            i == kSamples - 1 || i % 997 == 0 || (i >= 2000 && i < 2040) || (i >= 3500 && i < 3503);
        if (isLost && !lost) continue;
        const double y = std::max(0.0, std::round(3.0 + 4.0 * std::sin(i / 40.0) + std::sin(i * 1.7)));
        const double inf = std::numeric_limits<double>::infinity();
        double stamp = std::numeric_limits<double>::quiet_NaN();
        if (damaged) {
            if (i == 0)
                stamp = -inf;
            else if (i == kSamples - 1 || (unordered && i >= 3500 && i < 3503))
                stamp = inf;
            else if (unordered && i % 3 != 0)
                stamp = i % 3 == 1 ? inf : -inf;
        }
        ch.AppendXY(isLost ? stamp : x[i], isLost ? (i % 3 == 0 ? 900.0 : i % 3 == 1 ? -900.0 : 6.5) : y);
    }
    ch.m_name = "pressure";
    ch.m_unit = "bar";
}

TEST(PlotDrawPositionsTest, SamplesWithoutPositionDrawAsIfTheyWereNotThere)
{
    tvr::test::EnsureWidgetApplication();
    struct Style {
        std::int32_t plotStyle;
        std::int32_t symbol;
    };
    const Style kAllStyles[] = {{0, 0}, {2, 0}, {1, 0},  {5, 0}, {3, 0},
                                {3, 2}, {0, 5}, {13, 0}, {6, 0}, {19, 0}};
    const Style kLines[] = {{0, 0}, {3, 2}};
    struct Case {
        const char* name;
        bool unordered;
        bool xyDisplay;
        std::span<const Style> styles;
        bool damaged = false;
    } cases[] = {{"time stamps in order", false, false, kAllStyles},
                 {"time stamps out of order", true, false, kLines},
                 {"XY display over a speed channel", false, true, kLines},
                 // Infinite stamps lie where no axis reaches: the X fit, the lines and the bars are
                 // those of the other samples.
                 {"damaged time stamps", false, false, kAllStyles, true},
                 {"damaged time stamps out of order", true, false, kLines, true},
                 {"XY display, damaged stamps and speed readings", false, true, kLines, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Window 0 shows the recording with its lost samples, window 1 the same without them.
        CTVRChannel data[2];
        CTVRChannel speed[2];
        std::unique_ptr<CTVRCurveWnd> windows[2];
        for (int k = 0; k < 2; ++k) {
            AppendLogger(data[k], k == 0, c.unordered, c.damaged);
            auto& w = windows[k];
            w = std::make_unique<CTVRCurveWnd>();
            w->SetScreenDpi(96, 96);
            w->SetLayoutHeights(30, 0);
            w->GetSettings().BColorGradient = false;
            ASSERT_TRUE(w->Create("curves", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 640, 320), nullptr));
            w->AddChannel(&data[k], 2, 2);
            if (c.xyDisplay) {
                // Damaged speed readings amid runs of lost stamps: no sample is drawn near them in either
                // window, and they must not stretch the X axis.
                for (int i = 0; i < 6000; ++i) {
                    const bool bad = c.damaged && k == 0 && (i == 2020 || i == 3501);
                    speed[k].AppendValue(
                        bad ? (i == 2020 ? 1.0 : -1.0) * std::numeric_limits<double>::infinity()
                            : 50.0 + 40.0 * std::sin(i / 300.0),
                        false, 1);
                }
                speed[k].m_dx = 0.01;
                speed[k].m_name = "speed";
                speed[k].m_unit = "km/h";
                w->AddChannel(&speed[k], 2, 2);
                w->SetDisplayKind(CTVRCurveWnd::kKindXY, -1, CTVRString());
            }
        }
        CTVRPlot* const plot = windows[0]->GetPane(0)->GetPlot(0);
        // Zooms: the whole recording, a few seconds around the long run, and windows of 0.5 s (about ten
        // columns per sample) and of 20 s (about four samples per column) that put a kept neighbour of a
        // lost sample exactly on the edge between two columns.
        std::vector<std::pair<double, double>> zooms;
        if (!c.xyDisplay) {
            zooms.push_back({18.5, 21.5});
            for (const double width : {0.5, 20.0}) {
                windows[0]->ZoomXTo(0.0, width);
                const double scale = plot->GetXScale();
                for (const int lostIndex : {997, 1994, 2000, 2039, 3502, 5999}) {
                    for (const int neighbour : {lostIndex - 1, lostIndex + 1}) {
                        if (neighbour >= 6000) continue;
                        const double from = neighbour / 100.0 - (230 + 0.5) / scale;
                        zooms.push_back({from, from + width});
                    }
                }
                windows[0]->Rezoom(0);
            }
        }
        for (const Style& style : c.styles) {
            SCOPED_TRACE(testing::Message() << "style " << style.plotStyle << ", symbol " << style.symbol);
            for (auto& w : windows) {
                w->GetPane(0)->GetPlot(0)->SetPlotStyle(style.plotStyle, false);
                w->GetPane(0)->GetPlot(0)->SetSymbol(style.symbol, false);
                w->Rezoom(0);
                w->Redraw();
            }
            for (std::size_t z = 0; z <= zooms.size(); ++z) {
                if (z > 0) {
                    for (auto& w : windows) w->ZoomXTo(zooms[z - 1].first, zooms[z - 1].second);
                }
                SCOPED_TRACE(testing::Message() << "X " << windows[0]->GetXAxis()->MinValue << " .. "
                                                << windows[0]->GetXAxis()->MaxValue);
                const QImage& with = *windows[0]->GetBackBuffer();
                const QImage& without = *windows[1]->GetBackBuffer();
                ASSERT_EQ(with.size(), without.size());
                int differing = 0;
                QPoint first;
                for (int py = 0; py < with.height(); ++py) {
                    for (int px = 0; px < with.width(); ++px) {
                        if (with.pixel(px, py) == without.pixel(px, py)) continue;
                        if (differing++ == 0) first = QPoint(px, py);
                    }
                }
                ASSERT_EQ(differing, 0) << "first at " << first.x() << ", " << first.y();
            }
        }
    }
}

}  // namespace

namespace {

// Real curve windows side by side, each showing one channel.
std::unique_ptr<CTVRCurveWnd> ShowInWindow(CTVRChannel& channel)
{
    auto w = std::make_unique<CTVRCurveWnd>();
    w->SetScreenDpi(96, 96);
    w->SetLayoutHeights(30, 0);
    w->GetSettings().BColorGradient = false;
    EXPECT_TRUE(w->Create("curves", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 640, 320), nullptr));
    w->AddChannel(&channel, 2, 2);
    return w;
}

// The pixels of the two windows' pictures that differ, and the first of them.
int DifferingPixels(const CTVRCurveWnd& a, const CTVRCurveWnd& b, QPoint& first, int fromX = 0, int toX = -1)
{
    const QImage& one = *a.GetBackBuffer();
    const QImage& two = *b.GetBackBuffer();
    if (one.size() != two.size()) return -1;
    if (toX < 0) toX = one.width() - 1;
    int differing = 0;
    for (int py = 0; py < one.height(); ++py) {
        for (int px = fromX; px <= toX; ++px) {
            if (one.pixel(px, py) == two.pixel(px, py)) continue;
            if (differing++ == 0) first = QPoint(px, py);
        }
    }
    return differing;
}

}  // namespace

TEST(PlotDrawPositionsTest, BarAndMeterShowTheNewestSampleWithAPlace)
{
    // A pressure logger's explicit time stamps at 10 Hz; its newest samples came with lost or damaged
    // stamps and values far off. The bar display and the meter show what the curve ends with: the same
    // picture as a window of the recording without those samples.
    tvr::test::EnsureWidgetApplication();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> tails[] = {{nan}, {inf}, {-inf}, {nan, inf, -inf}, {inf, nan}};
    for (const auto& tail : tails) {
        for (const std::int32_t kind : {CTVRCurveWnd::kKindBars, CTVRCurveWnd::kKindMeter}) {
            SCOPED_TRACE(testing::Message() << (kind == CTVRCurveWnd::kKindBars ? "bar display" : "meter")
                                            << ", " << tail.size() << " damaged, the first " << tail[0]);
            CTVRChannel data[2];
            std::unique_ptr<CTVRCurveWnd> windows[2];
            for (int k = 0; k < 2; ++k) {
                for (int i = 0; i < 40; ++i) data[k].AppendXY(i / 10.0, 2.0 + 0.05 * i);
                if (k == 0) {
                    for (std::size_t t = 0; t < tail.size(); ++t)
                        data[k].AppendXY(tail[t], t % 2 ? 0.5 : 9.5);
                }
                data[k].m_name = "Druck";
                data[k].m_unit = "bar";
                windows[k] = ShowInWindow(data[k]);
                windows[k]->SetDisplayKind(kind, -1, CTVRString());
                CTVRPlot* plot = windows[k]->GetPane(0)->GetPlot(0);
                plot->SetShowValue(true, false);
                // One scale for both: the damaged values lie on it, so a bar or needle at them shows.
                plot->GetYAxis()->SetRange(0.0, 10.0, 1);
                windows[k]->Redraw();
            }
            QPoint first;
            EXPECT_EQ(DifferingPixels(*windows[0], *windows[1], first), 0)
                << "first at " << first.x() << ", " << first.y();
        }
    }
}

TEST(PlotDrawPositionsTest, LostStampsNeitherMakeNorBreakTheGapRule)
{
    // A 100 Hz logger that paused for 0.2 s after its 30th sample. Where a curve does not bridge gaps,
    // the line stops at the pause whatever stamps were lost or damaged around it: fourteen single stamps
    // lost (NaN), about half the steps touching one of them, and samples with damaged (infinite) stamps
    // before and after the others.
    tvr::test::EnsureWidgetApplication();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int lostAt[] = {1, 4, 7, 10, 13, 16, 19, 22, 33, 36, 39, 42, 45, 48};
    for (const bool damagedEnds : {false, true}) {
        SCOPED_TRACE(damagedEnds ? "damaged stamps at both ends" : "lost stamps only");
        CTVRChannel data[2];
        std::unique_ptr<CTVRCurveWnd> windows[2];
        for (int k = 0; k < 2; ++k) {
            if (k == 0 && damagedEnds) data[k].AppendXY(-inf, 3.0);
            for (int i = 0; i < 60; ++i) {
                const double x = (i < 30 ? i : i + 20) / 100.0;
                const bool isLost =
                    k == 0 && std::find(std::begin(lostAt), std::end(lostAt), i) != std::end(lostAt);
                data[k].AppendXY(isLost ? nan : x, 2.0 + (i % 2));
            }
            if (k == 0 && damagedEnds) data[k].AppendXY(inf, 2.0);
            data[k].m_name = "Druck";
            data[k].m_unit = "bar";
            windows[k] = ShowInWindow(data[k]);
            windows[k]->Redraw();
        }
        // Window 1 keeps every stamp: there the pause is a gap and nothing is drawn across it.
        const CTVRXAxis& axis = *windows[0]->GetXAxis();
        ASSERT_EQ(axis.MinValue, windows[1]->GetXAxis()->MinValue);
        ASSERT_EQ(axis.MaxValue, windows[1]->GetXAxis()->MaxValue);
        const int from = axis.ValueToPixel(0.32);
        const int to = axis.ValueToPixel(0.47);
        ASSERT_LT(from, to);
        QPoint first;
        EXPECT_EQ(DifferingPixels(*windows[0], *windows[1], first, from, to), 0)
            << "first at " << first.x() << ", " << first.y();
    }
}

TEST(PlotDrawPositionsTest, AJitteredTimeBaseBreaksOnlyWhereASampleIsLost)
{
    // Stamps k ms + up to +-0.2 ms (a bus that stamps on arrival): steps 0.6 .. 1.4 ms, a lost sample
    // leaves 1.6 ms or more. The first step is the shortest possible. Beside a window that joins every
    // sample, the line is whole where nothing is lost and open only over the lost sample.
    tvr::test::EnsureWidgetApplication();
    std::mt19937 random(11);
    std::uniform_real_distribution<double> jitter(-0.2, 0.2);
    std::vector<double> stamps;
    for (int k = 0; k < 150; ++k)
        stamps.push_back((k + (k == 0 ? 0.2 : k == 1 ? -0.2 : jitter(random))) / 1000.0);
    for (const int lost : {-1, 70}) {
        SCOPED_TRACE(lost);
        CTVRChannel data[2];
        std::unique_ptr<CTVRCurveWnd> windows[2];
        for (int w = 0; w < 2; ++w) {
            for (int k = 0; k < 150; ++k)
                if (k != lost) data[w].AppendXY(stamps[k], 2.0 + std::sin(k * 0.2));
            data[w].m_name = "Drehzahl";
            data[w].m_unit = "1/min";
            windows[w] = ShowInWindow(data[w]);
            windows[w]->GetPane(0)->GetPlot(0)->SetGapInterpol(w == 1, false);
            windows[w]->Redraw();
        }
        const CTVRXAxis& axis = *windows[0]->GetXAxis();
        QPoint first;
        if (lost < 0) {
            EXPECT_EQ(DifferingPixels(*windows[0], *windows[1], first), 0)
                << "first at " << first.x() << ", " << first.y();
            continue;
        }
        const int from = axis.ValueToPixel(stamps[lost - 1]) + 1;
        const int to = axis.ValueToPixel(stamps[lost + 1]) - 1;
        EXPECT_GT(DifferingPixels(*windows[0], *windows[1], first, from, to), 0);
        EXPECT_EQ(DifferingPixels(*windows[0], *windows[1], first, 0, from - 2), 0)
            << "first at " << first.x() << ", " << first.y();
        EXPECT_EQ(DifferingPixels(*windows[0], *windows[1], first, to + 2), 0)
            << "first at " << first.x() << ", " << first.y();
    }
}

TEST(PlotDrawPositionsTest, InfiniteStampsInTheMiddleDrawAsWithoutTheirSamples)
{
    // A 100 Hz logger with a pause of 0.4 s after its 40th sample; stamps of some samples in the middle
    // came damaged (infinite) or lost (NaN). A sample without a finite position is not there: lines,
    // steps and filled curves draw as in a window of the recording without those samples, the pause
    // staying a gap, and one damaged stamp changes nothing else of the picture.
    tvr::test::EnsureWidgetApplication();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct Damage {
        const char* name;
        std::vector<std::pair<int, double>> stamps;
    } damages[] = {
        {"+inf in the middle", {{25, inf}}},
        {"-inf in the middle", {{60, -inf}}},
        {"+inf right after the pause", {{40, inf}}},
        {"a run of +inf over the pause", {{37, inf}, {38, inf}, {39, inf}, {40, inf}, {41, inf}}},
        {"NaN and infinities mixed", {{10, nan}, {11, inf}, {12, -inf}, {50, nan}, {70, inf}}},
    };
    for (const Damage& damage : damages) {
        for (const std::int32_t style : {0, 1, 2, 5}) {
            SCOPED_TRACE(testing::Message() << damage.name << ", style " << style);
            CTVRChannel data[2];
            std::unique_ptr<CTVRCurveWnd> windows[2];
            for (int k = 0; k < 2; ++k) {
                for (int i = 0; i < 100; ++i) {
                    const double x = (i < 40 ? i : i + 40) / 100.0;
                    const double y = 3.0 + 2.0 * std::sin(i * 0.3);
                    double stamp = x;
                    for (const auto& [at, value] : damage.stamps)
                        if (at == i) stamp = value;
                    if (k == 1 && !std::isfinite(stamp)) continue;  // the window without those samples
                    data[k].AppendXY(stamp, y);
                }
                data[k].m_name = "Druck";
                data[k].m_unit = "bar";
                windows[k] = ShowInWindow(data[k]);
                CTVRPlot* plot = windows[k]->GetPane(0)->GetPlot(0);
                plot->SetPlotStyle(style, false);
                plot->GetYAxis()->SetRange(0.0, 6.0, 1);
                windows[k]->Redraw();
            }
            ASSERT_EQ(windows[0]->GetXAxis()->MinValue, windows[1]->GetXAxis()->MinValue);
            ASSERT_EQ(windows[0]->GetXAxis()->MaxValue, windows[1]->GetXAxis()->MaxValue);
            QPoint first;
            EXPECT_EQ(DifferingPixels(*windows[0], *windows[1], first), 0)
                << "first at " << first.x() << ", " << first.y();
        }
    }
}

// Samples several columns apart on a grid, some on the very edge of a column, drawn as the grid draws them
// and as their explicit-x twin at the same positions: the same pixels.
TEST_F(PlotDrawTest, SparseGridsDrawAsTheirExplicitTwins)
{
    struct Case {
        const char* name;
        double x0;
        double dx;
        double xMin;  // the X range is xMin .. xMin + 10, 50 px per unit
        std::int32_t style;
    } const cases[] = {
        {"10 Hz, samples on column edges", 0.0, 0.1, -0.01, 0},
        {"10 Hz, stepped", 0.0, 0.1, -0.01, 2},
        {"pretrigger from -0.5 s", -0.5, 0.1, -0.51, 0},
        {"a third of a second", 0.0, 1.0 / 3.0, 0.0, 0},
        {"25 Hz, two columns apart", 0.0, 0.04, -0.01, 0},
        {"at 12345.6 s", 12345.6, 0.1, 12345.59, 0},
        {"zoomed into the middle", 0.0, 0.1, 3.33, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannel grid;
        CTVRChannel twin;
        const std::uint32_t n = static_cast<std::uint32_t>(std::ceil(12.0 / c.dx));
        for (std::uint32_t i = 0; i < n; ++i) {
            const double y =
                i % 7 == 3 ? std::numeric_limits<double>::quiet_NaN() : 5.0 + 4.0 * std::sin(i * 0.37);
            grid.AppendValue(y, false, 1);
            twin.AppendXY(c.x0 + i * c.dx, y);
        }
        grid.m_x0 = c.x0;
        grid.m_dx = c.dx;
        SetXRange(c.xMin, c.xMin + 10.0);
        QImage pictures[2];
        CTVRChannel* channels[2] = {&grid, &twin};
        for (int k = 0; k < 2; ++k) {
            CTVRPlot* p = AddPlot(channels[k]);
            p->SetPlotStyle(c.style, false);
            p->SetColor(RGB(255, 0, 0), false);
            image.fill(kWhite);
            p->Draw(context, 1);
            pictures[k] = image.copy();
            pane->RemovePlot(p, false);
        }
        int drawn = 0;
        for (int py = 0; py < image.height(); ++py) {
            for (int px = 0; px < image.width(); ++px) {
                ASSERT_EQ(pictures[0].pixel(px, py), pictures[1].pixel(px, py)) << px << ", " << py;
                drawn += pictures[0].pixel(px, py) != kWhite;
            }
        }
        EXPECT_GT(drawn, 300);
    }
}

// A meter's scale is read from its ends: whenever a meter writes numbers, it writes those of both ends of
// its scale, its maximum included (a 0 .. 20 scale with a tick every 5 reads 20, not 15, at its end), and
// the numbers between give way to them; a meter without room for both ends writes no number. From a
// radius of 45 px on a 270 degree meter has room for both ends.
TEST_F(PlotDrawTest, MeterScalesAlwaysNameTheirEnds)
{
    wnd->SetDisplayKindValue(CTVRCurveWnd::kKindMeter);
    plot->SetPlotStyle(17, false);
    struct Scale {
        double min, max, tick;
        const char* unit;
    } const scales[] = {{0, 20, 5, "bar"},
                        {-10, 10, 2,
                         "\xB0"
                         "C"},
                        {0, 6000, 1000, "1/min"},
                        {0, 100, 10, "%"}};
    struct Size {
        double sweep;
        int width, height;
    } const sizes[] = {{270, 500, 80},  {270, 500, 90},  {270, 500, 100}, {270, 500, 120},
                       {270, 160, 150}, {270, 400, 200}, {180, 300, 60},  {180, 500, 120}};
    for (const Scale& scale : scales) {
        yAxis->SetUnit(scale.unit);
        yAxis->SetRange(scale.min, scale.max, 0);
        yAxis->SetTickWidth(scale.tick, false);
        channel.Clear();
        channel.AppendValue((scale.min + scale.max) / 2, false, 1);
        for (const Size& size : sizes) {
            SCOPED_TRACE(testing::Message()
                         << scale.min << " .. " << scale.max << " by " << scale.tick << ", " << size.sweep
                         << " degrees in " << size.width << "x" << size.height);
            yAxis->MeterAngle = size.sweep;
            plot->SetRects(CTVRRect(50, 20, 50 + size.width, 20 + size.height), CTVRRect(50, 20, 550, 220));
            image.fill(kWhite);
            std::vector<double> numbers;
            for (const Written& w : DrawWatched(plot)) {
                std::size_t used = 0;
                try {
                    const double v = std::stod(w.text, &used);
                    if (used == w.text.size()) numbers.push_back(v);
                } catch (const std::invalid_argument&) {
                }
            }
            if (size.sweep == 270 && plot->MeterRadius >= 45) {
                EXPECT_GE(numbers.size(), 2u);
            }
            if (numbers.empty()) continue;
            EXPECT_NE(std::find(numbers.begin(), numbers.end(), scale.min), numbers.end());
            EXPECT_NE(std::find(numbers.begin(), numbers.end(), scale.max / (scale.max >= 1000 ? 1000 : 1)),
                      numbers.end());
        }
    }
}

// A printer or the print preview records every change of the painter, so the event texts of a pass share
// one clip and each text is made once per run of equal values. They must still be the texts drawn one by
// one, each in a bracket of its own, with the same label boxes.
TEST_F(PlotDrawTest, EventTextsOfAPassAreTheTextsDrawnOneByOne)
{
    for (int i = 0; i <= 10; ++i) channel.AppendValue(1 + (i / 3) % 3, false, 1);
    for (std::uint32_t t = 1; t <= 3; ++t)
        channel.SetValueText(t, CTVRString(("state " + std::to_string(t)).c_str()));
    plot->SetPlotStyle(6, false);
    plot->SetColor(RGB(200, 0, 0), false);
    struct Row {
        const char* name;
        std::int32_t type, rotation;
        bool pointer, frame;
    };
    const Row rows[] = {
        {"upright at the bottom", 0, 0, false, true},
        {"turned, with pointers", 0, 90, true, false},
        {"at the top", 5, 0, true, true},
        {"in the middle, turned back", 4, 270, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        plot->EventTemplate.Type = row.type;
        plot->EventTemplate.Rotation = row.rotation;
        plot->EventTemplate.Pointer = row.pointer;
        plot->EventTemplate.Frame = row.frame;
        image.fill(kWhite);
        plot->Draw(context, 0);
        const QImage pass = image.copy();
        const std::vector<CTVRRect> passBoxes = plot->LabelBoxes;
        image.fill(kWhite);
        plot->LabelBoxes.clear();
        // Every sample has a column of its own inside the plot.
        for (int i = 0; i <= 10; ++i)
            plot->DrawEventText(context, CTVRPoint{xAxis->ValueToPixel(i), 0}, i, channel.GetYData()[i]);
        ASSERT_FALSE(passBoxes.empty());
        EXPECT_EQ(passBoxes, plot->LabelBoxes);
        EXPECT_TRUE(pass == image);
    }
}

// State channels whose labels crowd together: a label that falls on one drawn before it, or whose text the
// plot is too low to hold, could not be read. The pane draws the others, and those exactly as they look
// when each is drawn on its own, one by one: in the pane's order, every label whose frame meets no frame
// kept before it.
TEST_F(PlotDrawTest, CrowdedEventTextsShowTheLabelsThatCanBeRead)
{
    struct Case {
        const char* name;
        int samples;  // over x 0 .. 10
        int plots;    // state channels of the pane, all with the same samples
        int height;   // of the plots' area
        int rotation;
        int drawnRotation;  // turned labels in a plot too low for them stand upright
        bool someShown;
    } cases[] = {
        {"one channel, a sample every five pixels", 101, 1, 200, 0, 0, true},
        {"three channels at the same samples", 11, 3, 200, 0, 0, true},
        {"a pane lower than a line of text", 11, 1, 12, 0, 0, false},
        {"turned labels in a pane that holds them", 11, 2, 200, 90, 90, true},
        {"turned labels in a pane lower than their texts", 11, 2, 30, 90, 0, true},
        {"turned back, in a pane lower than a line of text", 11, 1, 12, 270, 0, false},
    };
    const QRgb colours[] = {RGB(200, 0, 0), RGB(0, 150, 0), RGB(0, 0, 200)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<CTVRChannel> channels(static_cast<std::size_t>(c.plots));
        std::vector<CTVRPlot*> plots;
        for (int k = 0; k < c.plots; ++k) {
            CTVRChannel& ch = channels[static_cast<std::size_t>(k)];
            for (int i = 0; i < c.samples; ++i) ch.AppendValue(1 + (i + k) % 3, false, 1);
            ch.m_dx = 10.0 / (c.samples - 1);
            for (std::uint32_t t = 1; t <= 3; ++t)
                ch.SetValueText(
                    t, CTVRString(("valve " + std::to_string(k) + " state " + std::to_string(t)).c_str()));
            CTVRPlot* p = AddPlot(&ch);
            p->SetRects(CTVRRect(50, 20, 550, 20 + c.height), CTVRRect(50, 20, 550, 20 + c.height));
            p->SetPlotStyle(6, false);
            p->SetColor(static_cast<std::int32_t>(colours[k]), false);
            p->EventTemplate.Pointer = true;
            p->EventTemplate.Rotation = c.rotation;
            plots.push_back(p);
        }
        image.fill(kWhite);
        pane->DrawPlots(context);
        const QImage pass = image.copy();
        for (CTVRPlot* p : plots) p->EventTemplate.Rotation = c.drawnRotation;

        // The long way: each label alone on an empty page gives its frame and its text rows; those kept
        // are then drawn one by one.
        std::vector<std::pair<std::size_t, int>> keep;
        std::vector<CTVRRect> frames;
        std::size_t total = 0;
        for (std::size_t k = 0; k < plots.size(); ++k) {
            const CTVRChannel& ch = channels[k];
            for (int i = 0; i < c.samples; ++i, ++total) {
                image.fill(kWhite);
                plots[k]->LabelBoxes.clear();
                std::vector<QRect> texts;
                tvr::platform::SetTextObserver(
                    &dc, [&](const tvr::platform::DrawnText& t) { texts.push_back(t.box); });
                plots[k]->DrawEventText(context, CTVRPoint{0, 0}, ch.GetXAt(i), ch.GetYData()[i]);
                tvr::platform::SetTextObserver(&dc, nullptr);
                ASSERT_EQ(plots[k]->LabelBoxes.size(), 1u);
                const CTVRRect frame = plots[k]->LabelBoxes.front();
                // Inside the clip area less its edge pixels: rows 21 .. height + 18.
                const bool rowsInside =
                    !texts.empty() && std::all_of(texts.begin(), texts.end(), [&](const QRect& t) {
                        return t.top() >= 21 && t.top() + t.height() <= 20 + c.height - 1;
                    });
                const bool free = std::none_of(frames.begin(), frames.end(), [&](const CTVRRect& other) {
                    CTVRRect overlap;
                    return overlap.Intersect(frame, other);
                });
                if (!rowsInside || !free) continue;
                frames.push_back(frame);
                keep.emplace_back(k, i);
            }
        }
        image.fill(kWhite);
        for (const auto& [k, i] : keep)
            plots[k]->DrawEventText(context, CTVRPoint{0, 0}, channels[k].GetXAt(i),
                                    channels[k].GetYData()[i]);
        const QImage expected = image.copy();
        const std::size_t shown = keep.size();
        for (CTVRPlot* p : plots) pane->RemovePlot(p, false);
        EXPECT_EQ(shown > 0, c.someShown);
        EXPECT_LT(shown, total);
        EXPECT_TRUE(pass == expected);
    }
}

// An XY display of more plots of one colour than the nudge keeps apart: plot k and plot k + 512 share their
// drawn colour. The hit test finds the plot whose curve lies under the point, not the one that only shares
// its colour, and answers as the colour alone does wherever colours stay apart.
TEST(PlotHitTest, XYDisplayTellsApartPlotsThatShareTheirDrawnColour)
{
    tvr::test::EnsureWidgetApplication();
    constexpr int kPlots = 520;
    constexpr int kSamples = 10;
    std::vector<CTVRChannel> channels(kPlots + 1);
    auto w = std::make_unique<CTVRCurveWnd>();
    w->SetScreenDpi(96, 96);
    w->SetLayoutHeights(30, 0);
    w->GetSettings().BColorGradient = false;
    ASSERT_TRUE(w->Create("curves", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 640, 1300), nullptr));
    // Every plot black and level, three units above the one before: a row of its own for each.
    for (int k = 0; k < kPlots; ++k) {
        CTVRChannel& ch = channels[static_cast<std::size_t>(k)];
        for (int i = 0; i < kSamples; ++i) ch.AppendValue(3.0 * k, false, 1);
        ch.m_dx = 1.0;
        ch.m_name = CTVRString(("c" + std::to_string(k)).c_str());
        ch.m_colour = 0x000000;
        w->AddChannelToPaneAxis(&ch, 0, 0);
    }
    CTVRChannel& x = channels.back();
    for (int i = 0; i < kSamples; ++i) x.AppendValue(i, false, 1);
    x.m_dx = 1.0;
    x.m_name = "x";
    w->AddChannelToPaneAxis(&x, 0, 0);
    w->SetDisplayKind(CTVRCurveWnd::kKindXY, -1, CTVRString());
    w->Rezoom(0);
    w->Redraw();
    const QImage* buffer = w->GetBackBuffer();
    ASSERT_NE(buffer, nullptr);
    CTVRCurvePane* pane = w->GetPane(0);
    std::vector<CTVRPlot*> plots;
    std::vector<int> rows;
    for (int k = 0; k < kPlots; ++k) {
        CTVRPlot* plot = pane->GetPlot(k);
        plots.push_back(plot);
        rows.push_back(plot->GetYAxis()->ValueToPixel(3.0 * k));
        if (k > 0) {
            ASSERT_LT(rows[k], rows[k - 1]) << "plot " << k << " has no row of its own";
        }
    }
    ASSERT_EQ(w->GetUniquePlotColor(plots[3]), w->GetUniquePlotColor(plots[515]));
    ASSERT_NE(w->GetUniquePlotColor(plots[3]), w->GetUniquePlotColor(plots[4]));
    const int column = w->GetXAxis()->ValueToPixel(4.5);
    // The colour rule: a pixel of the plot's colour in the square around the point; where another plot
    // shares the colour, only a pixel on the plot's own row is its.
    const auto expected = [&](int j, int y) {
        const COLORREF colour = w->GetUniquePlotColor(plots[static_cast<std::size_t>(j)]);
        const bool shared = j < 8 || j >= 512;
        for (int py = y - 5; py <= y + 5; ++py)
            for (int px = column - 5; px <= column + 5; ++px)
                if (buffer->valid(px, py) &&
                    (tvr::platform::FromQRgb(buffer->pixel(px, py)) & 0xFFFFFF) == colour &&
                    (!shared || py == rows[static_cast<std::size_t>(j)]))
                    return true;
        return false;
    };
    int hits = 0;
    for (const int k : {0, 3, 7, 8, 260, 511, 512, 515, 519}) {
        for (const int dy : {0, -4, 6}) {
            const int y = rows[static_cast<std::size_t>(k)] + dy;
            SCOPED_TRACE("the point " + std::to_string(dy) + " px off plot " + std::to_string(k) + "'s row");
            std::vector<int> asked;
            for (int j = std::max(0, k - 4); j <= std::min(kPlots - 1, k + 4); ++j) asked.push_back(j);
            for (const int partner : {k - 512, k + 512})
                if (partner >= 0 && partner < kPlots) asked.push_back(partner);
            for (const int j : asked) {
                const bool hit = plots[static_cast<std::size_t>(j)]->HitTest(CTVRPoint{column, y});
                EXPECT_EQ(hit, expected(j, y)) << "plot " << j;
                hits += hit;
            }
        }
    }
    EXPECT_GT(hits, 0);
}
