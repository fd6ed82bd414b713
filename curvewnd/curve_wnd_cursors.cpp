// Measurement cursors: one cursor that follows the mouse with value tips (simple), or two cursors that
// stand until dragged (differential). The lines are inverted in the back buffer, so moving them never
// renders the chart; every rendering is bracketed by hiding and showing them.
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/cursor_values_dlg.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"

#include <algorithm>

namespace {
// Host event: a measure cursor moved (or appeared).
constexpr std::int32_t kEventCursorMoved = 13;
// A plot takes part in cursor lines and value tips only when Visible is exactly 1 and ValueList is
// not 2; any other Visible value counts as hidden here.
bool IsListed(const CTVRPlot& plot) { return plot.Visible == 1 && plot.ValueList != 2; }
}  // namespace

// Inverting is its own undo: a second call at the same place restores the pixels. So every move
// inverts at the old place, changes the coordinates, then inverts at the new place. The stale flag
// is set even on the calls that return early.
void CTVRCurveWnd::InvertCursors()
{
    m_bSharpLinesStale = true;
    if (m_pMemoryDC == nullptr) return;
    // A picture still to be painted gets the shown lines when it is painted.
    if (m_bPictureStale) return;
    // In vertical orientation the screen copies from the turned picture: the lines go there.
    QImage* previous = nullptr;
    const bool vertical = m_View.orientation == 1 && !m_RotationBuffer.isNull();
    if (vertical) previous = m_pMemoryDC->SelectImage(&m_RotationBuffer);
    InvertCursorsOn(m_DrawContext);
    if (vertical) m_pMemoryDC->SelectImage(previous);
}

// Per shown pane with plots, the first plot draws the column lines for the whole pane: one
// vertical line in mode 1, marks for both columns otherwise. Matrix plots then get rows at the Y
// cursors, and the other listed plots get value lines only while the cross cursor is on.
void CTVRCurveWnd::InvertCursorsOn(CTVRDrawContext& dc)
{
    for (const auto& pane : m_Panes) {
        if (!pane->IsShown() || pane->GetPlotCount() == 0) continue;
        CTVRPlot* first = pane->GetPlot(0);
        if (m_MeasureMode == 1)
            first->InvertVerticalLine(dc, m_Cursor1X);
        else
            first->InvertCursorMarks(dc, m_Cursor1X, m_Cursor2X);
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            CTVRPlot* plot = pane->GetPlot(i);
            if (!IsListed(*plot)) continue;
            if (plot->IsMatrix()) {
                plot->InvertHorizontalLine(dc, m_Cursor1Y);
                if (m_MeasureMode == 2) plot->InvertHorizontalLine(dc, m_Cursor2Y);
            } else if (m_bCrossCursor) {
                plot->InvertValueLine(dc, m_Cursor1X);
                if (m_MeasureMode == 2) plot->InvertValueLine(dc, m_Cursor2X);
            }
        }
    }
}

// Visits, pane by pane in plot order, each listed plot of a shown pane that has ShowAtCursor set.
void CTVRCurveWnd::ForEachTipPlot(const std::function<void(CTVRPlot&)>& action)
{
    for (const auto& pane : m_Panes) {
        if (!pane->IsShown()) continue;
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            CTVRPlot* plot = pane->GetPlot(i);
            if (IsListed(*plot) && plot->ShowAtCursor) action(*plot);
        }
    }
}

// Placement must be bracketed: BeginTipPlacement builds the pane maps, PlaceTip uses them, and
// clearing them afterwards leaves later PlaceTip calls with no map.
void CTVRCurveWnd::ShowValueTips()
{
    BeginTipPlacement();
    ForEachTipPlot([this](CTVRPlot& plot) {
        PlaceTip(plot, [this, &plot] { plot.ShowValueTip(m_Cursor1X, m_Cursor1Y); });
    });
    m_TipPlaces.clear();
}

void CTVRCurveWnd::HideValueTips()
{
    for (const auto& pane : m_Panes) {
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) pane->GetPlot(i)->HideValueTip();
    }
}

// Tip rects are cleared before the maps are built at 433, so the maps do not start from where the
// tips stood before.
void CTVRCurveWnd::MoveValueTips(std::int32_t column, std::int32_t row)
{
    ForEachTipPlot([](CTVRPlot& plot) { plot.ClearValueTipRect(); });
    BeginTipPlacement();
    ForEachTipPlot([&](CTVRPlot& plot) { PlaceTip(plot, [&] { plot.MoveValueTip(column, row); }); });
    m_TipPlaces.clear();
}

// A function-local static, so the threshold is shared by all windows and can be changed through
// the returned reference.
std::int32_t& CTVRCurveWnd::MappedTipPanesFrom()
{
    // Below this many plots a pane's tips are walked: the map would cost more than it saves.
    static std::int32_t plots = 24;
    return plots;
}

// One slot per pane, in m_Panes order. A slot stays null for a hidden pane or one with fewer plots
// than the threshold, and PlaceTip then places that pane's tips with no map.
void CTVRCurveWnd::BeginTipPlacement()
{
    const std::int32_t kMappedFrom = MappedTipPanesFrom();
    m_TipPlaces.clear();
    m_TipPlaces.resize(m_Panes.size());
    for (std::size_t p = 0; p < m_Panes.size(); ++p) {
        const CTVRCurvePane& pane = *m_Panes[p];
        if (!pane.IsShown() || pane.GetPlotCount() < kMappedFrom) continue;
        // Tips stand within their plot's clip area (the whole area is taken when no place is free).
        CTVRRect bounds;
        for (std::int32_t i = 0; i < pane.GetPlotCount(); ++i) {
            CTVRRect area = pane.GetPlot(i)->ClipRect.GetNormalized();
            // In orientation 1 each clip area is turned, so the bounds match the screen layout.
            if (GetOrientation() == 1) area = RotateRect(area).GetNormalized();
            if (area.left >= area.right || area.top >= area.bottom) continue;
            // The first non-empty area seeds the bounds and later ones widen them. Example:
            // (0,0,100,50) and (0,60,100,120) give (0,0,100,120).
            if (bounds.left >= bounds.right || bounds.top >= bounds.bottom)
                bounds = area;
            else
                bounds = CTVRRect(std::min(bounds.left, area.left), std::min(bounds.top, area.top),
                                  std::max(bounds.right, area.right), std::max(bounds.bottom, area.bottom));
        }
        auto places = std::make_unique<CTVRValueTipPlaces>(bounds);
        for (std::int32_t i = 0; i < pane.GetPlotCount(); ++i) {
            const CTVRPlot& plot = *pane.GetPlot(i);
            // Tips already standing are registered as taken places.
            if (plot.HasValueTip()) places->Add(plot.GetValueTipRect());
        }
        m_TipPlaces[p] = std::move(places);
    }
}

void CTVRCurveWnd::PlaceTip(CTVRPlot& plot, const std::function<void()>& place)
{
    // A plot whose pane index is negative or has no slot is placed without a map.
    const std::int32_t paneIndex = GetPaneIndexOfPlot(&plot);
    CTVRValueTipPlaces* places = paneIndex >= 0 && static_cast<std::size_t>(paneIndex) < m_TipPlaces.size()
                                     ? m_TipPlaces[static_cast<std::size_t>(paneIndex)].get()
                                     : nullptr;
    // Showing a tip again takes the old one away before the new place is searched.
    if (places != nullptr && plot.HasValueTip()) places->Remove(plot.GetValueTipRect());
    place();
    // The new rect is added only if the plot still has a tip after placing.
    if (places != nullptr && plot.HasValueTip()) places->Add(plot.GetValueTipRect());
}

void CTVRCurveWnd::StartSimpleMeasure(const CTVRPoint& point)
{
    // Does nothing on an empty window or in simple mode already. A differential measure is ended
    // first, so its lines and readouts are gone before the new state is set.
    if (IsEmpty() || m_MeasureMode == 1) return;
    if (m_MeasureMode == 2) EndMeasure();
    m_bFrozen = false;
    m_MeasureMode = 1;
    m_Cursor1X = point.x;
    // The row is kept as a 16-bit value.
    m_Cursor1Y = static_cast<std::int16_t>(point.y);
    m_Cursor2X = 0;
    m_Cursor2Y = 0;
    m_bCursor1Dragged = m_bCursor2Dragged = false;
    // Without auto redraw, or before creation, nothing is drawn and the cursors count as hidden; a
    // later ShowMeasureCursors draws them.
    if (m_bAutoRedraw && m_bCreated) {
        m_pXAxis->CreateCursorReadout(1, m_Cursor1X);
        ShowValueTips();
        InvertCursors();
        m_bCursorsHidden = false;
    } else {
        m_bCursorsHidden = true;
    }
    // The cursor stands somewhere new: hosts that show values at it read them now, not only once the
    // mouse has moved.
    if (IsEventRegistered(kEventCursorMoved)) PostEvent(kEventCursorMoved);
}

void CTVRCurveWnd::StartDifferentialMeasure(const CTVRPoint& point, bool openDialog)
{
    if (IsEmpty() || m_MeasureMode == 2) return;
    if (m_MeasureMode == 1) EndMeasure();
    m_bFrozen = false;
    m_MeasureMode = 2;
    const CTVRRect axis = m_pXAxis->GetRect().GetNormalized();
    // The cursors start at one and two thirds of the axis. Example: left 30, width 300 gives
    // columns 130 and 230, with rows at point.y and point.y + 10.
    m_Cursor1X = axis.left + axis.Width() / 3;
    m_Cursor2X = axis.left + 2 * axis.Width() / 3;
    m_Cursor1Y = static_cast<std::int16_t>(point.y);
    m_Cursor2Y = static_cast<std::int16_t>(point.y + 10);
    m_bCursor1Dragged = m_bCursor2Dragged = false;
    m_bOpenCursorDialog = openDialog;
    if (m_bAutoRedraw && m_bCreated) {
        m_pXAxis->CreateCursorReadout(1, m_Cursor1X);
        m_pXAxis->CreateCursorReadout(2, m_Cursor2X);
        if (openDialog) OpenCursorDialog();
        InvertCursors();
        m_bCursorsHidden = false;
    } else {
        m_bCursorsHidden = true;
    }
    // The cursors stand until they are dragged: hosts read the values at them now.
    if (IsEventRegistered(kEventCursorMoved)) PostEvent(kEventCursorMoved);
}

void CTVRCurveWnd::EndMeasure()
{
    if (m_MeasureMode != 0) {
        // Lines that are hidden are not in the picture: inverting them again would leave strays.
        if (!m_bCursorsHidden && !IsEmpty()) InvertCursors();
        m_pXAxis->DestroyCursorReadout(1);
        m_pXAxis->DestroyCursorReadout(2);
        HideValueTips();
        m_bCursor1Dragged = m_bCursor2Dragged = false;
        if (m_pCursorDialog) m_pCursorDialog->deleteLater();
        m_MeasureMode = 0;
        if (IsEventRegistered(kEventZoom)) PostEvent(kEventZoom);
    }
    m_bFrozen = false;
    m_bCursorsHidden = false;
}

void CTVRCurveWnd::StopMeasure() { EndMeasure(); }

// The hidden flag makes repeated calls harmless: a second Hide does not invert again, which would
// put the lines back.
void CTVRCurveWnd::HideMeasureCursors()
{
    if (m_MeasureMode == 0) {
        m_bCursorsHidden = true;
        return;
    }
    if (IsEmpty() || m_bCursorsHidden) return;
    InvertCursors();
    m_pXAxis->DestroyCursorReadout(1);
    if (m_MeasureMode == 2) m_pXAxis->DestroyCursorReadout(2);
    // Value tips exist only in simple mode.
    if (m_MeasureMode == 1) HideValueTips();
    m_bCursorsHidden = true;
}

void CTVRCurveWnd::ShowMeasureCursors()
{
    if (m_MeasureMode == 0) {
        m_bCursorsHidden = false;
        return;
    }
    if (IsEmpty() || !m_bCursorsHidden) return;
    m_pXAxis->CreateCursorReadout(1, m_Cursor1X);
    if (m_MeasureMode == 1) {
        ShowValueTips();
    } else {
        m_pXAxis->CreateCursorReadout(2, m_Cursor2X);
        // In differential mode an open dialog is refreshed; otherwise it is opened again if the
        // measure was started with the dialog.
        if (m_pCursorDialog)
            UpdateCursorDialog(true, false);
        else if (m_bOpenCursorDialog)
            OpenCursorDialog();
    }
    InvertCursors();
    m_bCursorsHidden = false;
}

void CTVRCurveWnd::OpenCursorDialog()
{
    if (m_pCursorDialog) m_pCursorDialog->deleteLater();
    auto* dialog = new CTVRCursorDialog(m_View.language, this);
    // The dialog reads and switches the cross cursor through these callbacks to the window.
    dialog->m_IsCrossCursor = [this] { return m_bCrossCursor; };
    dialog->m_SetCrossCursor = [this](bool on) { SetCrossCursor(on); };
    m_pCursorDialog = dialog;
    dialog->Update(m_Cursor1X, m_Cursor2X, true, true);
    dialog->show();
}

void CTVRCurveWnd::UpdateCursorDialog(bool rebuild, bool place)
{
    // Does nothing when no dialog is held or the held one is not a CTVRCursorDialog.
    if (auto* dialog = dynamic_cast<CTVRCursorDialog*>(m_pCursorDialog.data()))
        dialog->Update(m_Cursor1X, m_Cursor2X, rebuild, place);
}

void CTVRCurveWnd::SetCursor1X(double x)
{
    // Ignored while the cursors are hidden or either one is being dragged, so a value set from
    // outside does not fight the mouse. The X value is turned into a pixel column by the axis.
    if (m_bCursorsHidden || m_bCursor1Dragged || m_bCursor2Dragged) return;
    if (m_MeasureMode != 1 && m_MeasureMode != 2) return;
    InvertCursors();
    m_Cursor1X = m_pXAxis->ValueToPixel(x);
    InvertCursors();
    m_pXAxis->UpdateCursorReadout(1, m_Cursor1X);
    if (m_MeasureMode == 1) MoveValueTips(m_Cursor1X, m_Cursor1Y);
}

void CTVRCurveWnd::SetCursor2X(double x)
{
    // Only the differential measure has a second cursor.
    if (m_MeasureMode != 2 || m_bCursorsHidden || m_bCursor1Dragged || m_bCursor2Dragged) return;
    InvertCursors();
    m_Cursor2X = m_pXAxis->ValueToPixel(x);
    InvertCursors();
    m_pXAxis->UpdateCursorReadout(2, m_Cursor2X);
}

void CTVRCurveWnd::SetLeftCursorX(double x)
{
    // In mode 2 the cursor with the smaller column is moved. Example: cursor 1 at 200 and cursor 2
    // at 100 moves cursor 2. A tie, or mode 1, moves cursor 1.
    if (m_MeasureMode == 2 && m_Cursor2X < m_Cursor1X)
        SetCursor2X(x);
    else
        SetCursor1X(x);
}

void CTVRCurveWnd::SetRightCursorX(double x)
{
    if (m_MeasureMode == 2 && m_Cursor1X < m_Cursor2X)
        SetCursor2X(x);
    else
        SetCursor1X(x);
}

void CTVRCurveWnd::SetCrossCursor(bool on)
{
    // Shown lines are hidden while the old style is still set, so the old lines are erased, then
    // shown in the new style. When they are hidden already, only the flag changes.
    if (m_bCrossCursor == on) return;
    const bool hidden = m_bCursorsHidden;
    if (!hidden) HideMeasureCursors();
    m_bCrossCursor = on;
    if (!hidden) ShowMeasureCursors();
}

// -1 when no measure runs.
std::int32_t CTVRCurveWnd::GetLeftCursorPixel() const
{
    if (m_MeasureMode == 1) return m_Cursor1X;
    if (m_MeasureMode == 2) return std::min(m_Cursor1X, m_Cursor2X);
    return -1;
}

std::int32_t CTVRCurveWnd::GetRightCursorPixel() const
{
    if (m_MeasureMode == 1) return m_Cursor1X;
    if (m_MeasureMode == 2) return std::max(m_Cursor1X, m_Cursor2X);
    return -1;
}

double CTVRCurveWnd::GetLeftCursorX() const
{
    // 0.0 when no measure runs.
    return m_MeasureMode == 0 ? 0.0 : m_pXAxis->PixelToValue(GetLeftCursorPixel());
}

double CTVRCurveWnd::GetRightCursorX() const
{
    return m_MeasureMode == 0 ? 0.0 : m_pXAxis->PixelToValue(GetRightCursorPixel());
}

// In mode 0 this is the axis start time itself, since the offset is 0.0.
CTVRTime CTVRCurveWnd::GetLeftCursorTime() const { return m_pXAxis->GetStartTime() + GetLeftCursorX(); }

CTVRTime CTVRCurveWnd::GetRightCursorTime() const { return m_pXAxis->GetStartTime() + GetRightCursorX(); }

// True when a cursor moved. False when frozen, when nothing changed, or in mode 2 with no cursor
// dragged. If both drag flags are set, cursor 1 follows.
bool CTVRCurveWnd::FollowMouse(const CTVRPoint& mouse)
{
    if (m_bFrozen) return false;
    // Beside the axis' range (the margins) a cursor would read an X where no curve is drawn: it stops at
    // the range's first or last column.
    const CTVRPoint point{m_pXAxis->ClampToRange(mouse.x), mouse.y};
    if (m_MeasureMode == 1) {
        if (point.x == m_Cursor1X && point.y == m_Cursor1Y) return false;
        // While the cursors are hidden only the coordinates change; nothing is drawn or read out.
        if (!m_bCursorsHidden) InvertCursors();
        m_Cursor1X = point.x;
        m_Cursor1Y = static_cast<std::int16_t>(point.y);
        if (!m_bCursorsHidden) {
            InvertCursors();
            m_pXAxis->UpdateCursorReadout(1, m_Cursor1X);
            MoveValueTips(m_Cursor1X, m_Cursor1Y);
        }
        return true;
    }
    if (m_MeasureMode == 2 && (m_bCursor1Dragged || m_bCursor2Dragged)) {
        std::int32_t& column = m_bCursor1Dragged ? m_Cursor1X : m_Cursor2X;
        std::int16_t& row = m_bCursor1Dragged ? m_Cursor1Y : m_Cursor2Y;
        // In mode 2 only the dragged cursor follows the mouse, and it also refreshes its readout
        // and the dialog.
        if (point.x == column && point.y == row) return false;
        if (!m_bCursorsHidden) InvertCursors();
        column = point.x;
        row = static_cast<std::int16_t>(point.y);
        if (!m_bCursorsHidden) {
            InvertCursors();
            m_pXAxis->UpdateCursorReadout(m_bCursor1Dragged ? 1 : 2, column);
            UpdateCursorDialog(false, false);
        }
        return true;
    }
    return false;
}
