#include "recordwnd/values_dialog.h"

#include "recordwnd/channel_drag.h"
#include "recordwnd/curve_wnd_adapter.h"
#include "recordwnd/list_grid_style.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "foundation/tools.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QResizeEvent>

namespace {

constexpr std::int32_t kEventCursor = 13;
constexpr std::int32_t kEventZoom = 14;
constexpr std::int32_t kEventVisibility = 15;
constexpr std::int32_t kEventRefresh = 23;
constexpr std::int32_t kStringChannel = 10111;

bool IsListed(const CTVRPlot& plot)
{
    return plot.Visible == 1 && (plot.ValueList == 1 || plot.ValueList == 2);
}

}  // namespace

CTVRValuesDialog::CTVRValuesDialog(QWidget* parent)
    : QWidget(parent), m_nLanguage(CTVRTools::IsUserLanguageNotGerman() ? 1 : 0)
{
    m_Handle.Create([this](std::uint32_t message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
    });
    setAcceptDrops(true);
    InitGrid();
}

CTVRValuesDialog::~CTVRValuesDialog() { m_Handle.Destroy(); }

void CTVRValuesDialog::InitGrid()
{
    if (!m_Grid.HasWindow()) {
        m_Grid.Create(this, 0, CTVRRect(0, 0, width(), height()), 0, false);
    } else {
        // A layout rebuild released the drawing context; without it the grid paints a flat colour.
        m_Grid.RestoreDrawContext();
    }
    m_Grid.setGeometry(0, 0, width(), height());
    m_bGridCreated = true;
    Rebuild();
    m_Grid.Refresh(true, false);
    m_ClientRect = CTVRRect(0, 0, width(), height());
}

void CTVRValuesDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_bGridCreated) InitGrid();
}

void CTVRValuesDialog::SetCurveWindow(CTVRCurveWnd* window)
{
    // The same window comes back with every new recording: the rows are rebuilt all the same, or the
    // list would keep the previous recording's curves.
    if (window != m_pCurveWnd) RegisterWith(window);
    Rebuild();
}

void CTVRValuesDialog::RegisterWith(CTVRCurveWnd* window)
{
    m_pCurveWnd = window;
    if (m_pCurveWnd != nullptr) {
        // All four events, also when the window comes after the list: the list follows zooms, new data and
        // visibility changes from the start.
        m_pCurveWnd->RegisterEvent(kEventCursor, kCursorMessage, GetSafeHwnd());
        m_pCurveWnd->RegisterEvent(kEventZoom, kZoomMessage, GetSafeHwnd());
        m_pCurveWnd->RegisterEvent(kEventVisibility, kVisibilityMessage, GetSafeHwnd());
        m_pCurveWnd->RegisterEvent(kEventRefresh, kRefreshMessage, GetSafeHwnd());
        // The values depend on the window's layout (pixel column, axis resolution); a list filled before
        // the window had its size would keep values of another layout.
        m_pCurveWnd->RegisterEvent(CTVRCurveWnd::kEventSize, kSizeMessage, GetSafeHwnd());
    }
}

void CTVRValuesDialog::SetLanguage(std::int32_t language)
{
    m_nLanguage = language;
    m_Grid.SetLanguage(language);
    Rebuild();
}

void CTVRValuesDialog::ReleaseGrid()
{
    if (!m_bGridCreated) return;
    m_Grid.ReleaseDrawContext();
    m_bGridCreated = false;
}

void CTVRValuesDialog::Rebuild()
{
    if (m_pCurveWnd == nullptr || !m_Grid.HasWindow()) return;
    std::int32_t count = 0;
    for (std::int32_t p = 0; p < m_pCurveWnd->GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = m_pCurveWnd->GetPane(p);
        for (std::int32_t i = 0; pane != nullptr && i < pane->GetPlotCount(); ++i) {
            if (IsListed(*pane->GetPlot(i))) ++count;
        }
    }
    m_nListed = count;
    m_Grid.Clear();
    m_Grid.SetVirtualMode(false);
    tvr::recordwnd::AddNameValueColumns(m_Grid, CTVRTools::LoadLangString(kStringChannel, m_nLanguage),
                                        m_nLanguage);
    m_Grid.SetRowCount(count);
    tvr::recordwnd::ApplyListGridStyle(m_Grid);
    // No context menu: the curve's settings have no dialog here, and an item that does nothing is not
    // offered.
    m_Grid.RemoveAllPopupItems();
    Fill();
}

void CTVRValuesDialog::Fill()
{
    if (m_pCurveWnd == nullptr) return;
    std::int32_t running = 0;
    std::int32_t row = 0;
    for (std::int32_t p = 0; p < m_pCurveWnd->GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = m_pCurveWnd->GetPane(p);
        for (std::int32_t i = 0; pane != nullptr && i < pane->GetPlotCount(); ++i, ++running) {
            CTVRPlot* plot = pane->GetPlot(i);
            if (!IsListed(*plot) || row >= m_Grid.GetRowCount()) continue;
            CTVRRect rect;
            CTVRString text;
            CTVRString unit;
            plot->GetCursorText(m_nCursorColumn, rect, text, unit, true, false);
            if (!unit.IsEmpty() && !text.IsEmpty()) {
                text += " ";
                text += unit;
            }
            m_Grid.SetCellText(0, row, plot->GetName());
            m_Grid.SetCellText(1, row, text);
            m_Grid.SetCellData(0, row, running);
            ++row;
        }
    }
    m_Grid.Refresh(true, false);
}

void CTVRValuesDialog::TakeCursorColumn(bool rightEndOnline)
{
    if (m_pCurveWnd == nullptr) return;
    if (tvr::recordwnd::GetMeasureMode(m_pCurveWnd) != 0) {
        m_nCursorColumn = tvr::recordwnd::GetLeftCursorPixel(m_pCurveWnd);
    } else if (rightEndOnline && tvr::recordwnd::IsOnline(m_pCurveWnd)) {
        m_nCursorColumn = tvr::recordwnd::GetXAxisRightPixel(m_pCurveWnd);
    } else {
        m_nCursorColumn = tvr::recordwnd::GetXAxisLeftPixel(m_pCurveWnd);
    }
}

LRESULT CTVRValuesDialog::SendMessageToList(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    return WindowProc(message, wParam, lParam);
}

LRESULT CTVRValuesDialog::WindowProc(std::uint32_t message, WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    switch (message) {
        case kCursorMessage:
            TakeCursorColumn(false);
            Fill();
            return 0;
        case kZoomMessage:
        case kRefreshMessage:
        case kSizeMessage:
            TakeCursorColumn(true);
            Fill();
            return 0;
        case kVisibilityMessage:
            // The plot named by the event may be gone by now: only the list is rebuilt.
            Rebuild();
            return 0;
        default:
            return 0;
    }
}

void CTVRValuesDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    tvr::recordwnd::FollowPaneSize(m_Grid, m_ClientRect, width(), height());
}

void CTVRValuesDialog::dragEnterEvent(QDragEnterEvent* event)
{
    // Only channels dragged in this running program are taken.
    if (tvr::recordwnd::ReadOwnChannelDrag(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CTVRValuesDialog::dragMoveEvent(QDragMoveEvent* event)
{
    if (tvr::recordwnd::ReadOwnChannelDrag(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CTVRValuesDialog::dropEvent(QDropEvent* event)
{
    const auto text = tvr::recordwnd::ReadOwnChannelDrag(event->mimeData());
    if (!text) {
        event->ignore();
        return;
    }
    const auto entries = tvr::recordwnd::ParseChannelDragText(*text);
    if (entries && m_pCurveWnd != nullptr) {
        for (const tvr::recordwnd::ChannelDragEntry& entry : *entries) {
            CTVRPlot* plot = tvr::recordwnd::FindPlotByNameAndGroup(m_pCurveWnd, entry.group, entry.name);
            if (plot != nullptr && plot->ValueList == 0) plot->SetValueList(1, true);
        }
        Rebuild();
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    update();
}
