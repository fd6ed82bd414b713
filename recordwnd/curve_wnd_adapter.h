// What the record panes ask of a curve window, in one place. Each call names the curve-window member it
// answers for and forwards to it; a lookup the window answers through its panes walks them here.
#pragma once

#include "foundation/string.h"

#include <cstdint>

class CTVRCurveWnd;
class CTVRPlot;
class CTVRYAxis;

namespace tvr::recordwnd {

// CTVRCurveWnd::SetAutoRedraw(on, true).
void SetCurveAutoRedraw(CTVRCurveWnd* window, bool on);
// CTVRCurveWnd::SetModified and IsModified.
void MarkCurvesModified(CTVRCurveWnd* window);
bool IsCurvesModified(const CTVRCurveWnd* window);
void ClearCurvesModified(CTVRCurveWnd* window);

// The first plot of all panes (excluded ones included) with that group and display name (unique name), or
// with that group and name (CTVRCurveWnd::FindPlotByNameAndGroup); null when none.
CTVRPlot* FindPlotByDisplayNameAndGroup(CTVRCurveWnd* window, const CTVRString& group,
                                        const CTVRString& displayName);
CTVRPlot* FindPlotByNameAndGroup(CTVRCurveWnd* window, const CTVRString& group, const CTVRString& name);

// Whether plots may be moved between the window's panes (a window is there).
bool CanMovePlots(const CTVRCurveWnd* window);
// CTVRCurveWnd::RemovePlot of the pane's plot (the channel stays); an emptied pane disappears. False when
// nothing was removed.
bool RemovePanePlot(CTVRCurveWnd* window, std::int32_t pane, std::int32_t plot);
// CTVRCurvePane::AddPlotCopy(plot, axis, 2) on the pane: a copy of the plot on the pane's first Y axis of
// the axis copy's unit, or on a new axis made from the copy. False when the pane does not exist.
bool AddPlotCopyToPane(CTVRCurveWnd* window, std::int32_t pane, const CTVRPlot& plot, const CTVRYAxis* axis);

// CTVRCurveWnd::GetMeasureMode (0 none, else simple or differential) and GetLeftCursorPixel (the left
// measure cursor's pixel column).
std::int32_t GetMeasureMode(const CTVRCurveWnd* window);
std::int32_t GetLeftCursorPixel(const CTVRCurveWnd* window);
// The online flag (CTVRCurveWnd::IsOnline); false without a window.
bool IsOnline(const CTVRCurveWnd* window);
// The pixel columns of the X axis' two ends (its rectangle, normalised).
std::int32_t GetXAxisLeftPixel(const CTVRCurveWnd* window);
std::int32_t GetXAxisRightPixel(const CTVRCurveWnd* window);
// Whether the window's display settings show group names in front of curve names.
bool ShowsGroupNames(const CTVRCurveWnd* window);

}  // namespace tvr::recordwnd
