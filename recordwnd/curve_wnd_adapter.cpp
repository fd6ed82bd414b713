/*
 * Forwards what the record panes ask of a curve window to that window. Every function first
 * answers a null window with a neutral result: nothing done, false, 0 or null. Most are a single
 * call. RemovePanePlot turns a pane's own plot number into the window-wide one before removing it,
 * and the two X-axis pixel functions normalise the axis rectangle. No state is kept between calls.
 */
#include "recordwnd/curve_wnd_adapter.h"

#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"

#include <algorithm>

namespace tvr::recordwnd {

void SetCurveAutoRedraw(CTVRCurveWnd* window, bool on)
{
    if (window != nullptr) window->SetAutoRedraw(on, true);
}

void MarkCurvesModified(CTVRCurveWnd* window)
{
    if (window != nullptr) window->SetModified(true);
}

bool IsCurvesModified(const CTVRCurveWnd* window) { return window != nullptr && window->IsModified(); }

void ClearCurvesModified(CTVRCurveWnd* window)
{
    if (window != nullptr) window->SetModified(false);
}

CTVRPlot* FindPlotByDisplayNameAndGroup(CTVRCurveWnd* window, const CTVRString& group,
                                        const CTVRString& displayName)
{
    // The window's member takes the display name first and the group second, the reverse of this
    // function's parameter order.
    return window != nullptr ? window->FindPlotByDisplayNameAndGroup(displayName, group) : nullptr;
}

CTVRPlot* FindPlotByNameAndGroup(CTVRCurveWnd* window, const CTVRString& group, const CTVRString& name)
{
    return window != nullptr ? window->FindPlotByNameAndGroup(name, group) : nullptr;
}

bool CanMovePlots(const CTVRCurveWnd* window) { return window != nullptr; }

bool RemovePanePlot(CTVRCurveWnd* window, std::int32_t pane, std::int32_t plot)
{
    if (window == nullptr || pane < 0 || pane >= window->GetPaneCount()) return false;
    const CTVRCurvePane* p = window->GetPane(pane);
    if (p == nullptr || plot < 0 || plot >= p->GetPlotCount()) return false;
    // RemovePlot counts plots over all panes, so the plot counts of the earlier panes are added:
    // with panes of 3 and 2 plots, plot 1 of pane 2 becomes 3 + 2 + 1 = 6.
    std::int32_t running = plot;
    for (std::int32_t i = 0; i < pane; ++i) running += window->GetPane(i)->GetPlotCount();
    // Success is judged by the window's plot count dropping, not by any result of RemovePlot.
    const std::int32_t before = window->GetPlotCount();
    window->RemovePlot(running, false, false, false);
    return window->GetPlotCount() < before;
}

bool AddPlotCopyToPane(CTVRCurveWnd* window, std::int32_t pane, const CTVRPlot& plot, const CTVRYAxis* axis)
{
    if (window == nullptr || pane < 0 || pane >= window->GetPaneCount()) return false;
    CTVRCurvePane* p = window->GetPane(pane);
    // A plot with no channel is refused before anything is copied.
    if (p == nullptr || plot.GetChannel() == nullptr) return false;
    // A negative index from AddPlotCopy counts as failure.
    return p->AddPlotCopy(plot, axis, 2) >= 0;
}

std::int32_t GetMeasureMode(const CTVRCurveWnd* window)
{
    return window != nullptr ? window->GetMeasureMode() : 0;
}

std::int32_t GetLeftCursorPixel(const CTVRCurveWnd* window)
{
    return window != nullptr ? window->GetLeftCursorPixel() : 0;
}

bool IsOnline(const CTVRCurveWnd* window) { return window != nullptr && window->IsOnline(); }

std::int32_t GetXAxisLeftPixel(const CTVRCurveWnd* window)
{
    if (window == nullptr || window->GetXAxis() == nullptr) return 0;
    // The rectangle may hold its ends either way round, so the smaller and the larger of left and
    // right are taken.
    const CTVRRect rect = window->GetXAxis()->GetRect();
    return std::min(rect.left, rect.right);
}

std::int32_t GetXAxisRightPixel(const CTVRCurveWnd* window)
{
    if (window == nullptr || window->GetXAxis() == nullptr) return 0;
    const CTVRRect rect = window->GetXAxis()->GetRect();
    return std::max(rect.left, rect.right);
}

bool ShowsGroupNames(const CTVRCurveWnd* window)
{
    return window != nullptr && window->GetSettings().LegendGroup;
}

}  // namespace tvr::recordwnd
