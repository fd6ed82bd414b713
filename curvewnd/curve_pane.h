// CTVRCurvePane: one pane of the curve window's stack. It owns its plots and its Y axes; the layout,
// background, legend and zoom bar of a pane are built on this. CTVRLegend: the list of plots drawn above
// the panes (main legend) or inside a pane.
//
// The layout and drawing members below are minimal forms that the window's layout calls; the full pane
// (legend entries, gradient, picture, grid, Y zoom bar, data rescaling) replaces them.
#pragma once

#include "foundation/rect.h"
#include "foundation/time.h"

#include <cstdint>
#include <memory>
#include <vector>

class CTVRChannel;
class CTVRCurveWnd;
class CTVRDrawContext;
class CTVRPlot;
class CTVRXAxis;
class CTVRYAxis;

class CTVRLegend {
public:
    explicit CTVRLegend(CTVRCurveWnd* owner) : m_pOwner(owner) {}
    void SetOwner(CTVRCurveWnd* owner) { m_pOwner = owner; }
    // Stored, and invalidated when either changed.
    void SetRects(const CTVRRect& legendRect, const CTVRRect& boundsRect);
    void Invalidate();
    // The main legend (all panes' plots); measuring only updates the height.
    void Draw(CTVRDrawContext& dc, bool withButton, bool measureOnly);
    std::int32_t GetHeight() const { return m_Height; }
    CTVRRect GetRect() const { return m_Rect; }

private:
    CTVRCurveWnd* m_pOwner = nullptr;
    CTVRRect m_Rect;
    CTVRRect m_Bounds;
    std::int32_t m_Height = 0;
};

class CTVRCurvePane {
public:
    explicit CTVRCurvePane(CTVRCurveWnd* owner);
    ~CTVRCurvePane();
    CTVRCurvePane(const CTVRCurvePane&) = delete;
    CTVRCurvePane& operator=(const CTVRCurvePane&) = delete;

    CTVRCurveWnd* GetOwner() const { return m_pOwner; }
    std::int32_t GetPlotCount() const { return static_cast<std::int32_t>(m_Plots.size()); }
    CTVRPlot* GetPlot(std::int32_t index) const;
    std::int32_t GetPlotIndex(const CTVRPlot* plot) const;  // -1 when not in the pane
    bool ContainsPlot(const CTVRPlot* plot) const { return GetPlotIndex(plot) >= 0; }
    std::int32_t GetYAxisCount() const { return static_cast<std::int32_t>(m_YAxes.size()); }
    CTVRYAxis* GetYAxis(std::int32_t index) const;
    std::int32_t GetYAxisIndex(const CTVRYAxis* axis) const;  // -1 when not in the pane
    // Takes ownership; returns the new index.
    std::int32_t AppendYAxis(std::unique_ptr<CTVRYAxis> axis);
    std::int32_t AppendPlot(std::unique_ptr<CTVRPlot> plot);
    bool IsShown() const { return m_bShown; }
    void SetShown(bool shown) { m_bShown = shown; }

    // ---- content ----
    // Appends Y axes up to axisIndex, attaches a new plot to the channel and appends it; the plot index.
    std::int32_t AddPlot(CTVRChannel* channel, CTVRXAxis* xAxis, unsigned axisIndex, bool redraw);
    // Mode 0 the last axis, 1 a new axis, 2 the first axis of the channel's unit or a new one.
    std::int32_t AddPlotAuto(CTVRChannel* channel, CTVRXAxis* xAxis, int mode, bool redraw);
    // A copy of the template plot (its channel and X axis) on an axis chosen by the mode (2 compares with
    // the template axis' unit); a new axis copies the template axis when one is given.
    std::int32_t AddPlotCopy(const CTVRPlot& plotTemplate, const CTVRYAxis* axisTemplate, int mode);
    void RemoveYAxis(CTVRYAxis* axis);
    // Removes the plot and an axis it leaves empty; dropChannel lets the window drop its copy.
    void RemovePlot(CTVRPlot* plot, bool dropChannel);
    // A plot with Visible 1 and ValueList other than 2.
    bool HasVisiblePlot() const;
    bool HasZoomedYAxis() const;

    // ---- data ranges ----
    CTVRTime GetFirstStartTime() const;
    // Without plots 1e300 and -1e300.
    double GetXMin(const CTVRTime* reference) const;
    double GetXMax(const CTVRTime* reference) const;
    // Every Y axis without zoom history takes its first plot's unit; returns the last axis.
    CTVRYAxis* UpdateYAxisUnits();
    void RezoomYAxes(int level);
    void EqualizeAxisScales(CTVRXAxis* xAxis);

    // ---- layout and drawing ----
    std::int32_t GetLeftAxesWidth(CTVRDrawContext& dc);
    std::int32_t GetRightAxesWidth(CTVRDrawContext& dc);
    void Layout(CTVRDrawContext& dc, const CTVRRect& paneRect, const CTVRRect& clipRect, int leftLimit,
                int rightLimit, int zoomBarWidth);
    void DrawBackground(CTVRDrawContext& dc, bool foreign);
    void DrawCurves(CTVRDrawContext& dc);
    void DrawPauseText(CTVRDrawContext& dc);
    void CreateYZoomBar(int id, int width, const CTVRRect& bounds);
    void DestroyYZoomBar();
    std::int32_t GetLegendHeight() const { return 0; }
    CTVRRect GetPaneRect() const { return m_PaneRect; }
    CTVRRect GetClipRect() const { return m_ClipRect; }

    // ---- invalidation (without erasing) ----
    void Invalidate();
    void InvalidateAll();
    void InvalidateLegend() {}
    void InvalidatePlots();
    void InvalidatePlotsOfXAxis(const CTVRXAxis* axis);
    void InvalidatePlotsOfYAxis(const CTVRYAxis* axis);

    // Share of the window height (SUBWINDOW record).
    double RelativeHeight = 1.0;

private:
    bool IsAxisInUse(const CTVRYAxis* axis) const;

    CTVRCurveWnd* m_pOwner = nullptr;
    std::vector<std::unique_ptr<CTVRPlot>> m_Plots;
    std::vector<std::unique_ptr<CTVRYAxis>> m_YAxes;
    CTVRRect m_PaneRect;
    CTVRRect m_ClipRect;
    bool m_bShown = true;
};
