// Panes: adding plots to axes, data ranges and nice axis ranges, equal scales, the layout of the axes
// around the plot area, and the background.
#include "curvewnd/curve_pane.h"

#include "controls/draw_context.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"

#include "tests/widget_application.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

class PaneTest : public ::testing::Test {
protected:
    PaneTest()
    {
        tvr::test::EnsureWidgetApplication();
        wnd = std::make_unique<CTVRCurveWnd>();
        pane = wnd->GetPane(0);
        xAxis = wnd->GetXAxis();
        xAxis->SetRect(CTVRRect(50, 300, 553, 330));
        xAxis->SetRange(0.0, 10.0, 1, true);
    }

    CTVRChannel* Channel(const char* unit, std::vector<double> values)
    {
        auto ch = std::make_unique<CTVRChannel>();
        ch->m_unit = unit;
        ch->m_name = unit;
        for (double v : values) ch->AppendValue(v, false, 1);
        channels.push_back(std::move(ch));
        return channels.back().get();
    }

    std::vector<std::unique_ptr<CTVRChannel>> channels;
    std::unique_ptr<CTVRCurveWnd> wnd;
    CTVRCurvePane* pane = nullptr;
    CTVRXAxis* xAxis = nullptr;
};

TEST_F(PaneTest, AxesByUnitAndIndex)
{
    EXPECT_EQ(pane->AddPlotAuto(Channel("V", {1, 2}), xAxis, 2, false), 0);
    EXPECT_EQ(pane->AddPlotAuto(Channel("A", {1, 2}), xAxis, 2, false), 1);
    EXPECT_EQ(pane->AddPlotAuto(Channel("V", {3, 4}), xAxis, 2, false), 2);
    EXPECT_EQ(pane->AddPlotAuto(Channel("bar", {3, 4}), xAxis, 2, false), 3);
    ASSERT_EQ(pane->GetYAxisCount(), 3);
    EXPECT_EQ(pane->GetPlot(2)->GetYAxis(), pane->GetYAxis(0));
    EXPECT_EQ(pane->GetPlot(3)->GetYAxis(), pane->GetYAxis(2));  // index 2: left side
    EXPECT_EQ(pane->GetYAxis(1)->Unit, "A");
    // An index a caller computed as -1 is refused instead of appending billions of axes.
    EXPECT_EQ(pane->AddPlot(Channel("x", {1}), xAxis, -1, false), -1);
    EXPECT_EQ(pane->AddPlot(Channel("x", {1}), xAxis, 40000, false), -1);
    EXPECT_EQ(pane->GetYAxisCount(), 3);

    // Removing the only plot of an axis removes the axis.
    pane->RemovePlot(pane->GetPlot(3), false);
    EXPECT_EQ(pane->GetYAxisCount(), 2);

    CTVRCurveWnd meter;
    meter.SetDisplayKindValue(CTVRCurveWnd::kKindMeter);
    CTVRCurvePane* meterPane = meter.GetPane(0);
    meterPane->AddPlotAuto(Channel("V", {1}), meter.GetXAxis(), 1, false);
    EXPECT_NE(meterPane->GetYAxis(0)->Hidden, 0);
    EXPECT_EQ(meterPane->GetPlot(0)->PlotStyle, 17);
}

TEST_F(PaneTest, AutomaticRanges)
{
    struct Row {
        std::vector<double> values;
        int type;
        bool zeroCentered;
        double min;
        double max;
    } rows[] = {
        {{4.0, 4.0, 4.0}, CTVRYAxis::kLinear, false, -1.0, 9.0},
        {{4.0, 4.0}, CTVRYAxis::kLinear, true, -9.0, 9.0},
        {{1.23, 5.0, 17.8}, CTVRYAxis::kLinear, false, 1.0, 18.0},
        {{1e-5, 0.5, 1e3}, CTVRYAxis::kLogarithmic, false, -5.0, 3.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.values.front() << " type " << row.type);
        CTVRCurveWnd w;
        CTVRCurvePane* p = w.GetPane(0);
        p->AddPlotAuto(Channel("V", row.values), w.GetXAxis(), 0, false);
        CTVRYAxis* axis = p->GetYAxis(0);
        axis->SetType(row.type);
        axis->ZeroCentered = row.zeroCentered;
        p->UpdateYAxis(axis);
        EXPECT_DOUBLE_EQ(axis->MinValue, row.min);
        EXPECT_DOUBLE_EQ(axis->MaxValue, row.max);
        EXPECT_EQ(axis->Unit, "V");
    }
}

// A value matrix stands on its rows: its axis reads in the rows' unit (Hz), never in the unit of its values
// (dB), which are colours. A matrix without a row unit leaves its axis the unit it was given.
TEST_F(PaneTest, MatrixAxisReadsInTheUnitOfItsRows)
{
    struct Row {
        const char* rowUnit;
        const char* given;  // the axis' unit before the fit, as the settings gave it
        const char* shown;
    } const rows[] = {{"Hz", "", "Hz"}, {"Hz", "dB", "Hz"}, {"", "Hz", "Hz"}, {"", "", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "rows in '" << row.rowUnit << "', axis '" << row.given << "'");
        CTVRCurveWnd w;
        CTVRCurvePane* p = w.GetPane(0);
        auto matrix = std::make_unique<CTVRChannel>(CTVRChannel::kZ, 0);
        matrix->m_name = "Spektrogramm";
        matrix->m_unit = "dB";
        matrix->m_rowUnit = row.rowUnit;
        matrix->m_columns = 3;
        matrix->m_dx = 0.05;
        matrix->m_rowStart = 0.0;
        matrix->m_rowStep = 35.0;
        for (int r = 0; r < 3; ++r)
            for (const double v : {-60.0, -20.0, -40.0}) matrix->AppendValue(v, false, 0);
        p->AddPlotAuto(matrix.get(), w.GetXAxis(), 1, false);
        CTVRYAxis* axis = p->GetYAxis(0);
        axis->SetUnit(row.given);
        p->UpdateYAxisUnits();
        EXPECT_EQ(axis->Unit, row.shown);
        channels.push_back(std::move(matrix));
    }
}

TEST_F(PaneTest, XRangeOfThePlots)
{
    CTVRChannel* ch = Channel("V", {1, 2, 3, 4});
    ch->m_x0 = 1.0;
    ch->m_dx = 0.5;
    pane->AddPlotAuto(ch, xAxis, 0, false);
    for (auto [style, max] : {std::pair{0, 2.5}, {1, 3.0}, {2, 3.0}, {5, 3.0}, {4, 2.5}}) {
        pane->GetPlot(0)->SetPlotStyle(style, false);
        EXPECT_DOUBLE_EQ(pane->GetXMax(nullptr), max) << style;
    }
    EXPECT_DOUBLE_EQ(pane->GetXMin(nullptr), 1.0);
    CTVRCurveWnd empty;
    EXPECT_EQ(empty.GetPane(0)->GetXMin(nullptr), 1e300);
    EXPECT_EQ(empty.GetPane(0)->GetXMax(nullptr), -1e300);
}

TEST_F(PaneTest, AxesAroundThePlotArea)
{
    pane->AddPlot(Channel("V", {1, 2}), xAxis, 0, false);
    pane->AddPlot(Channel("A", {1, 2}), xAxis, 1, false);
    pane->AddPlot(Channel("bar", {1, 2}), xAxis, 2, false);
    CTVRDrawContext& dc = wnd->GetDrawContext();
    const CTVRRect paneRect(100, 20, 500, 220);
    // Axes measure themselves once they have a height: the window lays out on every change.
    for (int pass = 0; pass < 2; ++pass) {
        pane->GetLeftAxesWidth(dc);
        pane->GetRightAxesWidth(dc);
        pane->Layout(dc, paneRect, paneRect, 5, 595, 16);
    }
    CTVRYAxis* a0 = pane->GetYAxis(0);
    CTVRYAxis* a1 = pane->GetYAxis(1);
    CTVRYAxis* a2 = pane->GetYAxis(2);
    EXPECT_EQ(a0->GetRect().right, 100);
    EXPECT_TRUE(a0->m_bInnermost);
    EXPECT_FALSE(a0->m_bRightSide);
    EXPECT_LT(a0->GetRect().left, 100);
    EXPECT_EQ(a2->GetRect().right, a0->GetRect().left);  // stacked outwards
    EXPECT_FALSE(a2->m_bInnermost);
    EXPECT_EQ(a2->GetRect().left, 5);    // the outermost reaches the border area
    EXPECT_EQ(a1->GetRect().left, 516);  // 16 px for the zoom bar
    EXPECT_TRUE(a1->m_bRightSide);
    EXPECT_EQ(a1->GetRect().right, 595);
    EXPECT_EQ(pane->GetPlot(0)->GetPlotRect(), CTVRRect(101, 21, 499, 219));

    // A hidden axis takes no room; shown again it returns at its index.
    pane->GetPlot(0)->SetVisible(0, false);
    pane->GetLeftAxesWidth(dc);
    pane->Layout(dc, paneRect, paneRect, 5, 595, 0);
    EXPECT_FALSE(pane->IsAxisInUse(a0));
    EXPECT_EQ(a2->GetRect().right, 100);
    EXPECT_TRUE(a2->m_bInnermost);
    pane->GetPlot(0)->SetVisible(1, false);
    pane->Layout(dc, paneRect, paneRect, 5, 595, 0);
    EXPECT_EQ(a0->GetRect().right, 100);
}

TEST_F(PaneTest, EqualScalesNeedPixelsAndSpans)
{
    pane->AddPlotAuto(Channel("V", {4.0, 4.0, 4.0}), xAxis, 0, false);
    CTVRYAxis* axis = pane->GetYAxis(0);
    const double xMin = xAxis->MinValue;
    const double xMax = xAxis->MaxValue;
    const double yMin = axis->MinValue;
    const double yMax = axis->MaxValue;
    // Before the first layout (no Y pixels) and on a 3-pixel pane nothing changes.
    pane->EqualizeAxisScales(xAxis);
    axis->SetRects(CTVRRect(0, 0, 40, 3), CTVRRect(0, 0, 40, 3));
    pane->EqualizeAxisScales(xAxis);
    EXPECT_EQ(xAxis->MinValue, xMin);
    EXPECT_EQ(xAxis->MaxValue, xMax);
    EXPECT_EQ(axis->MinValue, yMin);
    EXPECT_EQ(axis->MaxValue, yMax);
    // With pixels, one pixel stands for the same amount on both axes (constant data widened).
    axis->SetRects(CTVRRect(0, 0, 40, 253), CTVRRect(0, 0, 40, 253));
    pane->EqualizeAxisScales(xAxis);
    const double xs = (xAxis->MaxValue - xAxis->MinValue) / xAxis->GetPixelWidth();
    const double ys = (axis->MaxValue - axis->MinValue) / 250.0;
    EXPECT_NEAR(xs, ys, 1e-12);
    EXPECT_TRUE(std::isfinite(xAxis->MinValue) && std::isfinite(axis->MaxValue));
}

TEST_F(PaneTest, BackgroundFrameAndGradient)
{
    wnd->GetSettings().PlotBackgroundColor = RGB(200, 100, 50);
    wnd->GetSettings().GridVisible = false;
    pane->AddPlotAuto(Channel("V", {1, 2}), xAxis, 0, false);
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(Qt::black);
    tvr::platform::DeviceContext dc(&image);
    CTVRDrawContext context;
    context.SetDC(&dc);
    const CTVRRect rect(10, 10, 210, 111);  // inner height 99
    pane->Layout(context, rect, rect, 0, 300, 0);
    for (bool foreign : {false, true}) {
        SCOPED_TRACE(foreign);
        pane->DrawBackground(context, foreign);
        EXPECT_EQ(image.pixel(10, 50), foreign ? qRgb(0, 0, 0) : qRgb(128, 128, 128));   // left edge
        EXPECT_EQ(image.pixel(209, 50), foreign ? qRgb(0, 0, 0) : qRgb(255, 255, 255));  // right edge
    }
    // Row n below the inner top: colour x (1 - n x 0.12 / inner height), truncated.
    for (int n : {0, 50, 97}) {
        const double k = 0.12 / 99.0;
        const QRgb expected = qRgb(static_cast<int>(200 - n * 200 * k), static_cast<int>(100 - n * 100 * k),
                                   static_cast<int>(50 - n * 50 * k));
        EXPECT_EQ(image.pixel(100, 11 + n), expected) << n;
    }
    // Partly scrolled out of view: the rows keep the colours of the whole pane.
    image.fill(Qt::black);
    pane->Layout(context, rect, CTVRRect(10, 60, 210, 111), 0, 300, 0);
    pane->DrawBackground(context, false);
    const double k = 0.12 / 99.0;
    EXPECT_EQ(image.pixel(100, 80),
              qRgb(static_cast<int>(200 - 69 * 200 * k), static_cast<int>(100 - 69 * 100 * k),
                   static_cast<int>(50 - 69 * 50 * k)));
    dc.Finish();
}

TEST_F(PaneTest, PicturePlacedOverTheShownPanes)
{
    wnd->GetSettings().PlotBackgroundColor = RGB(255, 255, 255);
    wnd->GetSettings().GridVisible = false;
    wnd->GetSettings().BColorGradient = false;
    // Every row of the picture its own green.
    CTVRPixmap picture;
    ASSERT_TRUE(picture.Create(6, 8));
    for (int row = 0; row < 8; ++row) picture.DrawHLine(0, 6, row, RGB(0, 200 + row, 0));
    wnd->GetSettings().BackgroundPicture = picture;
    CTVRCurvePane* lower = wnd->GetPane(wnd->AddPane());
    pane->AddPlotAuto(Channel("V", {1, 2}), xAxis, 0, false);
    lower->AddPlotAuto(Channel("A", {1, 2}), xAxis, 0, false);
    QImage image(300, 300, QImage::Format_RGB32);
    tvr::platform::DeviceContext dc(&image);
    CTVRDrawContext context;
    context.SetDC(&dc);
    // Two panes one above the other; their fill areas together run from row 11 to 109 (99 rows) over
    // columns 11 .. 208 (198 columns). Rows 60 and 61 are the frames between them.
    const CTVRRect upperRect(10, 10, 210, 61), lowerRect(10, 61, 210, 111);
    pane->Layout(context, upperRect, upperRect, 0, 300, 0);
    lower->Layout(context, lowerRect, lowerRect, 0, 300, 0);
    struct Case {
        int mode;
        int x, y;  // top left corner of the picture
    };
    auto at = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFF; };
    auto green = [](int row) { return qRgb(0, 200 + row, 0) & 0xFFFFFF; };
    for (const Case& c : {Case{5, 11, 11}, Case{6, 11, 56}, Case{7, 11, 102}, Case{8, 203, 11},
                          Case{9, 203, 56}, Case{10, 203, 102}, Case{11, 107, 11}, Case{12, 107, 56},
                          Case{13, 107, 102}, Case{0, 107, 56}, Case{14, 107, 56}}) {
        SCOPED_TRACE(c.mode);
        wnd->GetSettings().BitmapPosition = c.mode;
        image.fill(Qt::black);
        pane->DrawBackground(context, false);
        lower->DrawBackground(context, false);
        EXPECT_EQ(at(c.x, c.y), green(0));
        EXPECT_EQ(at(c.x + 5, c.y + 7), green(7));  // the lower pane's part of a middle placement
        EXPECT_NE(at(c.x - 1, c.y), green(0));
        EXPECT_NE(at(c.x, c.y - 1), green(0));
        EXPECT_EQ(at(c.x + 6, c.y + 7), 0xFFFFFFu);
        EXPECT_NE(at(c.x, c.y + 8), green(7));
    }
    // A picture larger than the area starts at its top left corner.
    CTVRPixmap big;
    ASSERT_TRUE(big.Create(250, 120));
    for (int row = 0; row < 120; ++row) big.DrawHLine(0, 250, row, RGB(0, 0, 255));
    wnd->GetSettings().BackgroundPicture = big;
    wnd->GetSettings().BitmapPosition = 10;
    pane->DrawBackground(context, false);
    EXPECT_EQ(image.pixel(11, 11) & 0xFFFFFF, qRgb(0, 0, 255) & 0xFFFFFF);
    dc.Finish();
}

TEST_F(PaneTest, PaneLegendTakesTheTopBandOfItsPane)
{
    CTVRCurveWnd w;
    w.SetLayoutHeights(30, 0);
    w.GetSettings().LegendStyle = 2;
    w.GetSettings().BackgroundColor = RGB(255, 255, 255);
    ASSERT_TRUE(w.Create("c", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 400, 300), nullptr));
    w.AddChannel(Channel("V", {1, 2, 3}), 2, 2);
    w.AddChannel(Channel("A", {1, 2, 3}), 2, 2);
    ASSERT_EQ(w.GetPaneCount(), 2);
    const COLORREF colours[2] = {RGB(255, 0, 0), RGB(0, 0, 255)};
    for (int p = 0; p < 2; ++p)
        w.GetPane(p)->GetPlot(0)->SetColor(static_cast<std::int32_t>(colours[p]), false);
    w.Redraw();
    const QImage& buffer = *w.GetBackBuffer();
    auto at = [&](int x, int y) { return buffer.pixel(x, y) & 0xFFFFFF; };
    auto rgb = [](COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFF; };
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        CTVRCurvePane* current = w.GetPane(p);
        const CTVRRect r = current->GetPaneRect().GetNormalized();
        const std::int32_t h = current->GetLegendHeight();
        ASSERT_GT(h, 12);
        const CTVRLegend* legend = current->GetLegend();
        EXPECT_EQ(legend->GetRect(), CTVRRect(r.left, r.top, r.right, r.top + h));
        EXPECT_EQ(current->GetYAxis(0)->GetRect().top, r.top + h);
        EXPECT_EQ(current->GetPlot(0)->GetPlotRect().top, r.top + h + 1);
        // The entry's line in the plot's colour, the frame's top edge under the band.
        ASSERT_EQ(legend->GetEntryCount(), 1u);
        const CTVRRect entry = legend->GetEntryRect(0);
        EXPECT_EQ(at(r.left + 3 + 7, entry.top + entry.Height() / 2), rgb(colours[p]));
        EXPECT_EQ(at(r.left + 60, r.top + h), rgb(0x808080));
        // The fold button one pixel inside the top right corner, with its minus.
        EXPECT_EQ(legend->GetToggleRect(), CTVRRect(r.right - 10, r.top + 1, r.right - 1, r.top + 10));
        EXPECT_EQ(at(r.right - 6, r.top + 5), rgb(0x008000));
    }
    // Folded, the band is 12 pixels high and the plot area follows it up.
    w.GetPane(0)->GetLegend()->SetExpanded(false, true);
    const CTVRRect r = w.GetPane(0)->GetPaneRect().GetNormalized();
    EXPECT_EQ(w.GetPane(0)->GetLegendHeight(), 12);
    EXPECT_EQ(w.GetPane(0)->GetPlot(0)->GetPlotRect().top, r.top + 13);
    // Without pane legends the panes keep no band.
    w.SetLegendStyle(1, true);
    EXPECT_EQ(w.GetPane(1)->GetLegendHeight(), 0);
}

}  // namespace
