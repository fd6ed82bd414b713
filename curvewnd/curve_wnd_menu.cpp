// The curve window's context menu and its commands. The menu is built as data from the window's state,
// run as a QMenu on the main thread once the right-button release is handled, and the chosen command is
// then dispatched synchronously, the way a menu thread would send it back.
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/value_table_dlg.h"
#include "curvewnd/x_axis.h"
#include "foundation/tools.h"

#include <QCursor>
#include <QPointer>
#include <QTimer>

using tvr::platform::PopupMenuItem;

namespace {

constexpr std::uint32_t kWmCommand = 0x0111;

PopupMenuItem Item(std::uint32_t command, int stringId, int language)
{
    return PopupMenuItem::Command(std::string(CTVRTools::LoadLangString(stringId, language).View()), command);
}

PopupMenuItem* FindItem(std::vector<PopupMenuItem>& items, std::uint32_t command)
{
    for (PopupMenuItem& item : items) {
        if (!item.separator && item.children.empty() && item.command == command) return &item;
        if (PopupMenuItem* inner = FindItem(item.children, command)) return inner;
    }
    return nullptr;
}

}  // namespace

std::vector<PopupMenuItem> CTVRCurveWnd::BuildContextMenu() const
{
    const int language = m_View.language;
    std::vector<PopupMenuItem> items;
    const bool bars = m_View.displayKind == kKindBars;
    const bool meter = m_View.displayKind == kKindMeter;
    // Only the bar and meter kinds get this short menu. They share the string for the settings
    // item and differ only in the command it carries. Every other display kind gets the full curve
    // menu built in the else branch.
    if (bars || meter) {
        items.push_back(Item(bars ? kCmdBarSettings : kCmdMeterSettings, 10339, language));
        items.push_back(Item(kCmdCopyToClipboard, 10003, language));
    } else {
        items.push_back(Item(kCmdRezoomStep, 10005, language));
        items.push_back(Item(kCmdRezoomTotal, 10001, language));
        items.push_back(Item(kCmdRezoomXRange, 10120, language));
        items.push_back(PopupMenuItem::Separator());
        items.push_back(Item(kCmdSimpleMeasure, 10002, language));
        items.push_back(Item(kCmdDifferentialMeasure, 10004, language));
        items.push_back(Item(kCmdShowAsTable, 10018, language));
        items.push_back(PopupMenuItem::Separator());
        // The two submenus are items with children. FindItem searches through them, so the curve
        // and marker commands inside are found like top-level ones. The clipboard item in the
        // Extras submenu is the only entry of its kind in the curve menu.
        items.push_back(PopupMenuItem::Submenu(
            std::string(CTVRTools::LoadLangString(10007, language).View()),
            {Item(kCmdAllCurvesVisible, 10009, language), Item(kCmdAllCurvesInvisible, 10010, language),
             PopupMenuItem::Separator(), Item(kCmdAllMarkersVisible, 10115, language),
             Item(kCmdAllMarkersAsIcons, 10116, language), Item(kCmdAllMarkersInvisible, 10117, language),
             PopupMenuItem::Separator(), Item(kCmdResizeYAxes, 10016, language)}));
        items.push_back(PopupMenuItem::Submenu(std::string(CTVRTools::LoadLangString(10008, language).View()),
                                               {Item(kCmdCopyToClipboard, 10003, language)}));
        // Where the users of plotting programs look for a chart's properties: last in its context menu.
        items.push_back(PopupMenuItem::Separator());
        items.push_back(Item(kCmdWindowSettings, 10590, language));
    }
    // Host items go last, behind a single separator, in the order they were added. Their ids are
    // cut to the low 16 bits, the same mask OnCommand applies. For example, an id of 0x10000 + 700
    // is offered and matched as command 700.
    if (!m_PopupItems.empty()) {
        items.push_back(PopupMenuItem::Separator());
        for (const PopupItem& host : m_PopupItems) {
            items.push_back(PopupMenuItem::Command(std::string(host.text.View()),
                                                   static_cast<std::uint32_t>(host.id) & 0xFFFFu));
        }
    }
    // Bar and meter menus return here, so their items keep the states PopupMenuItem::Command gives
    // them. No shortcut, check or enable state is set for them.
    if (bars || meter) return items;

    // These lookups cannot return nullptr, because the same call pushed every looked-up command
    // above. Removing one of those items from the curve menu would make the dereferences below
    // fail.
    PopupMenuItem* simple = FindItem(items, kCmdSimpleMeasure);
    PopupMenuItem* differential = FindItem(items, kCmdDifferentialMeasure);
    // The keys that give these without the menu, named as the keyboard of the language names them.
    const std::string ctrl = language == 0 ? "Strg+" : "Ctrl+";
    simple->shortcut = ctrl + "M";
    differential->shortcut = ctrl + "D";
    FindItem(items, kCmdShowAsTable)->shortcut = ctrl + "T";
    simple->checkable = differential->checkable = true;
    // m_MeasureMode 1 checks the simple item and 2 checks the differential one. Any other value
    // leaves both unchecked.
    simple->checked = m_MeasureMode == 1;
    differential->checked = m_MeasureMode == 2;
    PopupMenuItem* total = FindItem(items, kCmdRezoomTotal);
    PopupMenuItem* step = FindItem(items, kCmdRezoomStep);
    PopupMenuItem* range = FindItem(items, kCmdRezoomXRange);
    const bool live = m_pXAxis->IsLiveRangeMode();
    const bool snapshot = m_pXAxis->GetRangeSnapshot() != nullptr;
    // When zoomed, total rezoom is always offered. Step rezoom needs the axis outside live range
    // mode. X-range rezoom needs both a snapshot and no live mode. For example, a zoomed live
    // window with a snapshot gets total on, step off and range off.
    if (IsZoomed()) {
        total->enabled = true;
        step->enabled = !live;
        range->enabled = snapshot && !live;
    } else {
        // Without a zoom there is no step to undo, so step rezoom is off whatever the axis mode.
        step->enabled = false;
        range->enabled = snapshot;
        // A fixed range that the total rezoom releases.
        total->enabled = m_pXAxis->GetBaseAxisAuto() == 1;
    }
    return items;
}

// The flag is set at once, while the mouse event is still being handled. A zero-delay single shot
// then runs the menu from the event loop after this handler returns. The QPointer drops the call
// if the window is destroyed before the timer fires.
void CTVRCurveWnd::QueueContextMenu(const CTVRPoint& raw)
{
    m_bPopupActive = true;
    QPointer<CTVRCurveWnd> self(this);
    QTimer::singleShot(0, this, [self, raw] {
        if (self) self->RunContextMenu(raw);
    });
}

void CTVRCurveWnd::RunContextMenu(const CTVRPoint& raw)
{
    // The flag is set again here because RunContextMenu can also be called directly, without
    // QueueContextMenu.
    m_bPopupActive = true;
    // The menu is rebuilt each time it runs, so its states reflect zoom and measuring at this
    // moment.
    const std::vector<PopupMenuItem> items = BuildContextMenu();
    QPointer<CTVRCurveWnd> self(this);
    // The chosen command is handled inside this call, before it returns. A command may destroy the
    // window, so the callback checks self before using the window. The flag below is cleared only
    // on a window that still exists.
    tvr::platform::RunPopupMenu(this, mapToGlobal(QPoint(raw.x, raw.y)), items,
                                [self](std::uint32_t command) {
                                    if (self) self->OnCommand(command, 0);
                                });
    if (self) m_bPopupActive = false;
}

// Only the low 16 bits of wParam pick the command. Host items are matched before the built-in
// commands, so a host id equal to a built-in command goes to the host. The method returns true
// when the command was handled and false for 0 or an unknown id.
bool CTVRCurveWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const auto command = static_cast<std::uint32_t>(wParam & 0xFFFFu);
    if (command == 0) return false;  // a dismissed menu chose nothing, whatever a host item's id
    for (const PopupItem& host : m_PopupItems) {
        if ((static_cast<std::uint32_t>(host.id) & 0xFFFFu) == command) {
            // The window is frozen before the host gets the message, so the host handles it while
            // frozen. The full wParam and lParam are forwarded, high bits included.
            m_bFrozen = true;
            tvr::platform::SendMessage(host.target, kWmCommand, wParam, lParam);
            return true;
        }
    }
    switch (command) {
        case kCmdRezoomTotal:
            OnRezoomTotal();
            return true;
        case kCmdRezoomStep:
            OnRezoomStep();
            return true;
        case kCmdRezoomXRange:
            OnRezoomXRange();
            return true;
        case kCmdSimpleMeasure:
            OnSimpleMeasure();
            return true;
        case kCmdDifferentialMeasure:
            OnDifferentialMeasure();
            return true;
        case kCmdCopyToClipboard:
            OnCopyToClipboard();
            return true;
        case kCmdShowAsTable:
            OnShowAsTable();
            return true;
        case kCmdAllCurvesVisible:
            OnAllCurvesVisible();
            return true;
        case kCmdAllCurvesInvisible:
            OnAllCurvesInvisible();
            return true;
        case kCmdAllMarkersVisible:
            OnAllMarkersVisible();
            return true;
        case kCmdAllMarkersAsIcons:
            OnAllMarkersAsIcons();
            return true;
        case kCmdAllMarkersInvisible:
            OnAllMarkersInvisible();
            return true;
        case kCmdResizeYAxes:
            OnResizeYAxes();
            return true;
        case kCmdWindowSettings:
            // The window settings item opens the sheet with argument 0. The bar and meter settings
            // items pass 1, per the comment below.
            OpenOptionsSheet(0);
            return true;
        case kCmdBarSettings:
        case kCmdMeterSettings:
            // A bar or meter display has no panes to arrange: its colours, fonts and picture come first.
            OpenOptionsSheet(1);
            return true;
        // Settings, markers and limits of single items are not offered; their commands do nothing.
        case kCmdCreateMarker:
        case kCmdCreateLimit:
        case kCmdCurveSettings:
        case kCmdXAxisSettings:
        case kCmdYAxisSettings:
            return true;
        default:
            return false;
    }
}

// The Rezoom argument does not follow the order of the commands. Total passes 0, X range passes 1
// and step passes 2.
void CTVRCurveWnd::OnRezoomTotal() { Rezoom(0); }
void CTVRCurveWnd::OnRezoomStep() { Rezoom(2); }
void CTVRCurveWnd::OnRezoomXRange() { Rezoom(1); }

namespace {

// The mouse position in the window's logical coordinates; the X axis' middle when the mouse is not over
// the window (the menu came from the keyboard).
CTVRPoint LogicalMousePoint(const CTVRCurveWnd& window)
{
    // The fallback x is the middle of the normalized X-axis rectangle. The fallback y is half the
    // width in orientation 1, and half the height otherwise. For example, an axis from 40 to 380
    // in an unrotated window 300 high gives (210, 150). Only a real mouse point is passed through
    // UnrotatePoint.
    const QPoint p = window.mapFromGlobal(QCursor::pos());
    if (!window.rect().contains(p)) {
        const CTVRRect axis = window.GetXAxis()->GetRect().GetNormalized();
        return CTVRPoint{(axis.left + axis.right) / 2,
                         window.GetOrientation() == 1 ? window.width() / 2 : window.height() / 2};
    }
    const CTVRPoint raw{p.x(), p.y()};
    return window.GetOrientation() == 1 ? window.UnrotatePoint(raw) : raw;
}

}  // namespace

void CTVRCurveWnd::OnSimpleMeasure()
{
    // The menu item toggles. When the same measuring is already running, choosing it ends it;
    // otherwise it starts at the mouse or fallback point.
    if (m_MeasureMode == 1) {
        EndMeasure();
    } else {
        StartSimpleMeasure(LogicalMousePoint(*this));
    }
}

void CTVRCurveWnd::OnDifferentialMeasure()
{
    // Mode 2 ends differential measuring. Any other mode, simple measuring included, starts
    // differential measuring.
    if (m_MeasureMode == 2) {
        EndMeasure();
    } else {
        StartDifferentialMeasure(LogicalMousePoint(*this), true);
    }
}

void CTVRCurveWnd::OnCopyToClipboard()
{
    HideMeasureCursors();
    CopyToClipboard();
    ShowMeasureCursors();
}

void CTVRCurveWnd::OnShowAsTable()
{
    // Not called from inside the old table's own handlers, so it may go at once.
    delete m_pTableDialog.data();
    auto* dialog = new CTVRCurveTableDialog(m_View.language, this);
    // The callback captures the window pointer and always reports success, with the left measure
    // cursor's X as the value.
    dialog->m_GetCursorX = [this](double& x) {
        x = GetLeftCursorX();
        return true;
    };
    m_pTableDialog = dialog;
    dialog->show();
}

namespace {

void ForEveryPlot(CTVRCurveWnd& window, const std::function<void(CTVRPlot&)>& apply)
{
    // Redrawing is suspended for the whole loop and resumed once. A command over many plots
    // therefore costs a single layout pass instead of one per plot.
    window.SetAutoRedraw(false, true);
    for (CTVRPlot* plot : window.GetPlotsInOrder(true)) apply(*plot);
    window.SetAutoRedraw(true, true);
}

}  // namespace

// Visible 0 becomes 1 and Visible 3 becomes 4; all other values are left alone. The second test
// cannot undo the first, because 1 is never 3.
void CTVRCurveWnd::OnAllCurvesVisible()
{
    ForEveryPlot(*this, [](CTVRPlot& plot) {
        if (plot.Visible == 0) plot.SetVisible(1, false);
        if (plot.Visible == 3) plot.SetVisible(4, false);
    });
}

void CTVRCurveWnd::OnAllCurvesInvisible()
{
    // This is the inverse mapping: 1 becomes 0 and 4 becomes 3. Plots already at 0 or 3 are
    // untouched and raise no change.
    ForEveryPlot(*this, [](CTVRPlot& plot) {
        if (plot.Visible == 1) plot.SetVisible(0, false);
        if (plot.Visible == 4) plot.SetVisible(3, false);
    });
}

void CTVRCurveWnd::OnAllMarkersVisible()
{
    ForEveryPlot(*this, [](CTVRPlot& plot) { plot.SetMarkerMode(1, false); });
}

void CTVRCurveWnd::OnAllMarkersAsIcons()
{
    ForEveryPlot(*this, [](CTVRPlot& plot) { plot.SetMarkerMode(2, false); });
}

void CTVRCurveWnd::OnAllMarkersInvisible()
{
    ForEveryPlot(*this, [](CTVRPlot& plot) { plot.SetMarkerMode(0, false); });
}

void CTVRCurveWnd::OnResizeYAxes()
{
    SetAutoRedraw(false, true);
    // Setting every pane's relative height to 1.0 gives all panes equal shares. Wrapping it in
    // SetAutoRedraw makes the change one redraw.
    for (auto& pane : m_Panes) pane->RelativeHeight = 1.0;
    SetAutoRedraw(true, true);
}
