// What the parts of a curve window (panes, axes, plots, legends) know of the window they belong to, and the
// one road by which they tell it something. The parts read the window's state from a plain value (the
// view), ask the few questions only the whole window can answer, and report back through the calls below;
// they never include the window itself. A part made for another holder (a test, a report page) gets that
// holder's view, so it lays out and draws for whatever orientation, language or display kind it is given.
#pragma once

#include "foundation/rect.h"
#include "platform/window.h"
#include "platform/types.h"

#include <cstdint>
#include <memory>
#include <vector>

class CTVRChannel;
class CTVRChannelSummary;
class CTVRCurvePane;
class CTVRCurveScrollBar;
class CTVRDisplaySettings;
class CTVRDrawContext;
class CTVRPlot;
class CTVRValueTipPlaces;
class CTVRXAxis;
class CTVRYAxis;
class QImage;
class QWidget;

// The window's state every part reads while it lays out, draws and answers hit tests. The window keeps its
// own values here, so a part always reads the current ones and never calls the window for them.
struct CTVRCurveView {
    // The window's display settings (colours, fonts, switches); never null in a holder's view.
    CTVRDisplaySettings* settings = nullptr;
    std::int32_t displayKind = 0;
    // The channel whose values form the X coordinate in the XY kinds; not owned, null otherwise.
    CTVRChannel* xChannel = nullptr;
    // 0 German, 1 English.
    std::int32_t language = 0;
    // 0 horizontal, 1 vertical (the chart turned by 90 degrees clockwise).
    std::int32_t orientation = 0;
    // The logical client rectangle (width and height exchanged in vertical orientation).
    CTVRRect client;
    // The largest x of the data, kept by the X fit.
    double dataMax = 0.0;
    bool paused = false;
    // Above 0 while channels come in bulk: the panes leave the ranges of the axes they add plots to for
    // the end of the add.
    std::int32_t axisFitDeferral = 0;
    // Where texts are measured (the window's memory context); null: nothing is measured.
    CTVRDrawContext* measure = nullptr;
    // The window's panes, top first; null for a holder without panes.
    const std::vector<std::unique_ptr<CTVRCurvePane>>* panes = nullptr;

    bool IsVertical() const { return orientation == 1; }
    std::int32_t GetPaneCount() const
    {
        return panes != nullptr ? static_cast<std::int32_t>(panes->size()) : 0;
    }
    CTVRCurvePane* GetPane(std::int32_t index) const
    {
        return index >= 0 && index < GetPaneCount() ? (*panes)[static_cast<std::size_t>(index)].get()
                                                    : nullptr;
    }
    // Vertical orientation only: logical (x, y) becomes (logical height - y, x) on the screen.
    CTVRPoint RotatePoint(const CTVRPoint& point) const
    {
        if (!IsVertical()) return point;
        return CTVRPoint{client.GetNormalized().Height() - point.y, point.x};
    }
    // Vertical orientation only: screen (x, y) becomes logical (y, logical height - x).
    CTVRPoint UnrotatePoint(const CTVRPoint& point) const
    {
        if (!IsVertical()) return point;
        return CTVRPoint{point.y, client.GetNormalized().Height() - point.x};
    }
    // Vertical orientation only: both corners through RotatePoint, then normalised.
    CTVRRect RotateRect(const CTVRRect& rect) const
    {
        if (!IsVertical()) return rect;
        const CTVRPoint a = RotatePoint(CTVRPoint{rect.left, rect.top});
        const CTVRPoint b = RotatePoint(CTVRPoint{rect.right, rect.bottom});
        return CTVRRect(a.x, a.y, b.x, b.y).GetNormalized();
    }
    // Vertical orientation: logical height - y; else x.
    std::int32_t RotatedX(std::int32_t x, std::int32_t y) const
    {
        return IsVertical() ? client.GetNormalized().Height() - y : x;
    }
    // a in vertical orientation, else b.
    std::int32_t ChooseByOrientation(std::int32_t a, std::int32_t b) const { return IsVertical() ? a : b; }
};

class CTVRCurveHost {
public:
    // Display kinds.
    static constexpr std::int32_t kKindCurves = 0;
    static constexpr std::int32_t kKindXY = 1;
    static constexpr std::int32_t kKindBars = 2;
    static constexpr std::int32_t kKindXYChannel = 3;
    static constexpr std::int32_t kKindMeter = 4;
    static constexpr std::int32_t kKindEqualScale = 5;
    // The release of the left button, as the window's children forward it.
    static constexpr std::uint32_t kWmLButtonUp = 0x0202;

    CTVRCurveHost() = default;
    CTVRCurveHost(const CTVRCurveHost&) = delete;
    CTVRCurveHost& operator=(const CTVRCurveHost&) = delete;

    const CTVRCurveView& View() const { return m_View; }
    const CTVRDisplaySettings& Settings() const { return *m_View.settings; }

    // ---- questions only the whole window answers ----
    // The window's handle, which the children send mouse messages to; null before creation and after release.
    virtual HWND GetTargetHwnd() const = 0;
    // A window exists to invalidate.
    bool HasWindow() const { return GetTargetHwnd() != nullptr; }
    // What is drawn now goes to a screen that shows the chart in a dark desktop's colours.
    virtual bool ShowsDark() const = 0;
    // A ground and a text colour of the settings as the screen shows them outside the chart's drawing.
    virtual COLORREF ShownGround(COLORREF stored) const = 0;
    virtual COLORREF ShownText(COLORREF stored, COLORREF ground) const = 0;
    // The colour the curves are drawn on, as the target being drawn on shows it.
    virtual COLORREF GetPlotAreaColor() const = 0;
    // The plot's draw colour nudged apart from every other plot's; the default colour of its running index.
    virtual COLORREF GetUniquePlotColor(const CTVRPlot* plot) const = 0;
    virtual std::int32_t GetDefaultPlotColor(const CTVRPlot* plot) const = 0;
    // In a pane with more than one Y axis: the draw colour of the first listed plot on the axis; else -1.
    virtual std::int32_t GetYAxisColorFromPlot(const CTVRYAxis* axis) const = 0;
    // The pane holding the plot; the pane count when none.
    virtual std::int32_t GetPaneIndexOfPlot(const CTVRPlot* plot) const = 0;
    // The pane is shown and one of its plots has a value tip whose rect meets the given one.
    virtual bool PaneValueTipIntersects(std::int32_t paneIndex, const CTVRRect& rect) const = 0;
    // The tips of the pane placed so far in a placement pass; null outside it.
    virtual const CTVRValueTipPlaces* GetValueTipPlaces(std::int32_t paneIndex) const = 0;
    // The picture as drawn last (for pixel hit tests); null without one.
    virtual QImage* GetBackBuffer() const = 0;
    virtual CTVRXAxis* GetXAxis() const = 0;
    // A drawing summary of the channel kept from a plot taken down; true when one was handed over.
    virtual bool TakeStashedSummary(const CTVRChannel* channel, CTVRChannelSummary& summary) = 0;
    // The widget the parts' child windows (zoom bars, read-outs, tips) belong to; null without one.
    virtual QWidget* GetWindow() = 0;

    // ---- reports ----
    // The normalised rectangle needs painting again; erase asks for the background first.
    virtual void InvalidateArea(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                bool erase) = 0;
    // A change that moves things: lay the window out and show it.
    virtual void LayOutAndShow() = 0;
    // The plot was shown or hidden; `redraw` asks for the fitted axes and a new layout.
    virtual void OnPlotVisibilityChanged(CTVRPlot* plot, bool redraw) = 0;
    // The units or types of Y axes changed: the axes are fitted anew.
    virtual void UpdateYAxes() = 0;
    // The X axis' range (minimum, maximum, RangeValue, AxisAuto) took another value.
    virtual void OnXRangeChanged(const CTVRXAxis& axis) = 0;
    // A pane's plots were added, removed or reordered.
    virtual void OnPaneContentChanged() = 0;
    // A plot's value tip came (from null), moved or went (to null); the rects in window coordinates.
    virtual void OnValueTipChanged(const CTVRRect* from, const CTVRRect* to) = 0;
    // The user scrolled one of the window's bars (scroll code of CTVRCurveScrollBar::CodeOfAction).
    virtual void OnScrollBar(CTVRCurveScrollBar* bar, std::int32_t code) = 0;
    // A plot taken down no longer needs the window's copy of its channel.
    virtual void RemoveOwnedChannel(const CTVRChannel* channel) = 0;

protected:
    ~CTVRCurveHost() = default;
    CTVRCurveView m_View;
};
