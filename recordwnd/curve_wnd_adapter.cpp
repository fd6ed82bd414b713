#include "recordwnd/curve_wnd_adapter.h"

#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"

#include <QVariant>

#include <algorithm>

namespace tvr::recordwnd {

namespace {

constexpr const char* kModifiedProperty = "tvrCurvesModified";

template <typename Match>
CTVRPlot* FindPlot(CTVRCurveWnd* window, Match match)
{
    if (window == nullptr) return nullptr;
    for (std::int32_t p = 0; p < window->GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = window->GetPane(p);
        if (pane == nullptr) continue;
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            CTVRPlot* plot = pane->GetPlot(i);
            if (plot != nullptr && match(*plot)) return plot;
        }
    }
    return nullptr;
}

}  // namespace

void SetCurveAutoRedraw(CTVRCurveWnd* window, bool on)
{
    if (window != nullptr && on) window->UpdateDisplay();
}

void MarkCurvesModified(CTVRCurveWnd* window)
{
    if (window != nullptr) window->setProperty(kModifiedProperty, true);
}

bool IsCurvesModified(const CTVRCurveWnd* window)
{
    return window != nullptr && window->property(kModifiedProperty).toBool();
}

void ClearCurvesModified(CTVRCurveWnd* window)
{
    if (window != nullptr) window->setProperty(kModifiedProperty, false);
}

CTVRPlot* FindPlotByDisplayNameAndGroup(CTVRCurveWnd* window, const CTVRString& group,
                                        const CTVRString& displayName)
{
    return FindPlot(window, [&](const CTVRPlot& plot) {
        return plot.GetGroup() == group && plot.GetDisplayName() == displayName;
    });
}

CTVRPlot* FindPlotByNameAndGroup(CTVRCurveWnd* window, const CTVRString& group, const CTVRString& name)
{
    return FindPlot(window,
                    [&](const CTVRPlot& plot) { return plot.GetGroup() == group && plot.GetName() == name; });
}

bool CanMovePlots(const CTVRCurveWnd* /*window*/) { return false; }

bool RemovePanePlot(CTVRCurveWnd* /*window*/, std::int32_t /*pane*/, std::int32_t /*plot*/) { return false; }

bool AddPlotCopyToPane(CTVRCurveWnd* /*window*/, std::int32_t /*pane*/, const CTVRPlot& /*source*/)
{
    return false;
}

std::int32_t GetMeasureMode(const CTVRCurveWnd* /*window*/) { return 0; }

std::int32_t GetLeftCursorPixel(const CTVRCurveWnd* window) { return GetXAxisLeftPixel(window); }

bool IsOnline(const CTVRCurveWnd* /*window*/) { return false; }

std::int32_t GetXAxisLeftPixel(const CTVRCurveWnd* window)
{
    if (window == nullptr || window->GetXAxis() == nullptr) return 0;
    const CTVRRect rect = window->GetXAxis()->GetRect();
    return std::min(rect.left, rect.right);
}

std::int32_t GetXAxisRightPixel(const CTVRCurveWnd* window)
{
    if (window == nullptr || window->GetXAxis() == nullptr) return 0;
    const CTVRRect rect = window->GetXAxis()->GetRect();
    return std::max(rect.left, rect.right);
}

void ShowCurveSettings(CTVRCurveWnd* /*window*/, std::int32_t /*plotIndex*/) {}

bool ShowsGroupNames(const CTVRCurveWnd* window)
{
    return window != nullptr && window->GetSettings().LegendGroup;
}

}  // namespace tvr::recordwnd
