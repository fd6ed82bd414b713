// Parts of the curve window made for a holder of the test's own instead of a window: they lay out for
// the orientation and language the holder's view gives, and tell the holder exactly what it must do.
#include "curvewnd/curve_host.h"

#include "controls/draw_context.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd_bars.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "model/display_settings.h"
#include "platform/window.h"

#include "tests/widget_application.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps what the parts report; answers their questions as an empty window would.
class HandMadeHost final : public CTVRCurveHost {
public:
    explicit HandMadeHost(bool withWindow)
    {
        m_View.settings = &settings;
        m_View.panes = &panes;
        if (withWindow) {
            tvr::test::EnsureWidgetApplication();
            handle.Create([](std::uint32_t, WPARAM, LPARAM) -> LRESULT { return 0; });
            widget = std::make_unique<QWidget>();
        }
    }
    CTVRCurveView& View() { return m_View; }

    HWND GetTargetHwnd() const override { return handle.Get(); }
    bool ShowsDark() const override { return false; }
    COLORREF ShownGround(COLORREF stored) const override { return stored; }
    COLORREF ShownText(COLORREF stored, COLORREF) const override { return stored; }
    COLORREF GetPlotAreaColor() const override { return 0xFFFFFF; }
    COLORREF GetUniquePlotColor(const CTVRPlot*) const override { return 0x0000FF; }
    std::int32_t GetDefaultPlotColor(const CTVRPlot*) const override { return 0x0000FF; }
    std::int32_t GetYAxisColorFromPlot(const CTVRYAxis*) const override { return -1; }
    std::int32_t GetPaneIndexOfPlot(const CTVRPlot*) const override { return 0; }
    bool PaneValueTipIntersects(std::int32_t, const CTVRRect&) const override { return false; }
    const CTVRValueTipPlaces* GetValueTipPlaces(std::int32_t) const override { return nullptr; }
    QImage* GetBackBuffer() const override { return nullptr; }
    CTVRXAxis* GetXAxis() const override { return nullptr; }
    bool TakeStashedSummary(const CTVRChannel*, CTVRChannelSummary&) override { return false; }
    QWidget* GetWindow() override { return widget.get(); }

    void InvalidateArea(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, bool) override
    {
        invalidated.push_back(CTVRRect(x1, y1, x2, y2));
    }
    void LayOutAndShow() override { ++layouts; }
    void OnPlotVisibilityChanged(CTVRPlot* plot, bool redraw) override
    {
        visibility.push_back({plot, redraw});
    }
    void UpdateYAxes() override { ++yFits; }
    void OnXRangeChanged(const CTVRXAxis&) override {}
    void OnPaneContentChanged() override {}
    void OnValueTipChanged(const CTVRRect*, const CTVRRect*) override {}
    void OnScrollBar(CTVRCurveScrollBar*, std::int32_t) override {}
    void RemoveOwnedChannel(const CTVRChannel*) override {}

    CTVRDisplaySettings settings;
    std::vector<std::unique_ptr<CTVRCurvePane>> panes;
    tvr::platform::WindowHandle handle;
    std::unique_ptr<QWidget> widget;
    std::vector<CTVRRect> invalidated;
    std::int32_t layouts = 0;
    std::int32_t yFits = 0;
    struct Visibility {
        CTVRPlot* plot;
        bool redraw;
    };
    std::vector<Visibility> visibility;
};

// A setter stores a changed value only; it asks for the plot's area to be painted again when a window
// shows it, and for a layout only when told to redraw. Visibility goes to the holder as one report, which
// also brings the legend and the Y axes up to date there.
TEST(PartsWithAHandMadeHost, PlotSettersReportExactlyWhatChanged)
{
    struct Case {
        const char* name;
        bool withWindow;
        std::function<void(CTVRPlot&)> step;
        std::size_t invalidations;
        std::int32_t layouts;
        std::size_t visibilityReports;
    };
    const Case cases[] = {
        {"same style, redraw", true, [](CTVRPlot& p) { p.SetPlotStyle(0, true); }, 0, 0, 0},
        {"new style, no redraw", true, [](CTVRPlot& p) { p.SetPlotStyle(2, false); }, 1, 0, 0},
        {"new style, redraw", true, [](CTVRPlot& p) { p.SetPlotStyle(2, true); }, 1, 1, 0},
        {"new style before the window exists", false, [](CTVRPlot& p) { p.SetPlotStyle(2, false); }, 0, 0, 0},
        {"hidden, no redraw", true, [](CTVRPlot& p) { p.SetVisible(0, false); }, 1, 0, 1},
        {"shown as it was", true, [](CTVRPlot& p) { p.SetVisible(1, true); }, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandMadeHost host(c.withWindow);
        CTVRPlot plot(&host);
        plot.SetRects(CTVRRect(10, 20, 110, 80), CTVRRect(10, 20, 110, 80));
        host.invalidated.clear();
        c.step(plot);
        EXPECT_EQ(host.invalidated.size(), c.invalidations);
        for (const CTVRRect& r : host.invalidated) EXPECT_EQ(r, CTVRRect(10, 20, 110, 80));
        EXPECT_EQ(host.layouts, c.layouts);
        ASSERT_EQ(host.visibility.size(), c.visibilityReports);
        for (const HandMadeHost::Visibility& v : host.visibility) {
            EXPECT_EQ(v.plot, &plot);
            EXPECT_FALSE(v.redraw);
        }
    }
}

// The chart turned by 90 degrees clockwise: the bar beside a pane's plot area (logically right of it,
// standing) lies below it on the screen, lying, at the turned rectangle. A logical client 600 x 400: the
// point (x, y) shows at (400 - y, x).
TEST(PartsWithAHandMadeHost, PaneTurnsItsYZoomBarWithTheChart)
{
    struct Case {
        std::int32_t orientation;
        QRect bar;
        Qt::Orientation lies;
    };
    const Case cases[] = {
        {0, QRect(500, 20, 16, 280), Qt::Vertical},
        {1, QRect(100, 500, 280, 16), Qt::Horizontal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        HandMadeHost host(true);
        host.View().orientation = c.orientation;
        host.View().client = CTVRRect(0, 0, 600, 400);
        CTVRCurvePane pane(&host);
        CTVRDrawContext measure;
        pane.Layout(measure, CTVRRect(50, 20, 500, 300), CTVRRect(50, 20, 500, 300), 5, 595, 16);
        pane.CreateYZoomBar(1000, 16, CTVRRect(0, 0, 600, 400));
        ASSERT_NE(pane.GetYZoomBar(), nullptr);
        EXPECT_EQ(pane.GetYZoomBar()->parentWidget(), host.widget.get());
        EXPECT_EQ(pane.GetYZoomBar()->geometry(), c.bar);
        EXPECT_EQ(pane.GetYZoomBar()->orientation(), c.lies);
    }
}

// Durations of days carry the day mark of the holder's language: "T" (Tage) in German, "d" in English.
TEST(PartsWithAHandMadeHost, XAxisWritesDurationsInTheHostsLanguage)
{
    for (const std::int32_t language : {0, 1}) {
        SCOPED_TRACE(language);
        HandMadeHost host(false);
        host.View().language = language;
        CTVRXAxis axis(&host);
        axis.Type = CTVRXAxis::kTypeRelativeTime;
        axis.SetRect(CTVRRect(0, 300, 503, 330));
        axis.SetRange(0.0, 5 * 86400.0, 1, true);
        CTVRString text;
        CTVRString unit;
        axis.FormatValue(2 * 86400.0 + 3600.0, text, unit, 0);
        const std::string shown(text.GetString(), static_cast<std::size_t>(text.GetLength()));
        // Two days and an hour; the blank ahead stands where a minus would.
        EXPECT_EQ(shown, language == 1 ? " 2d 01:00:00" : " 2T 01:00:00");
    }
}

}  // namespace
