#include "curvewnd/curve_wnd.h"

#include "curvewnd/curve_pane.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "foundation/tools.h"

#include <QResizeEvent>

#include <algorithm>

CTVRCurveWnd::CTVRCurveWnd(QWidget* parent) : QWidget(parent)
{
    m_Language = CTVRTools::IsUserLanguageNotGerman() ? 1 : 0;
    // Measuring happens outside paint events too, so the window keeps a memory context at its own
    // resolution; the back buffer takes its place when the window paints.
    m_pMemoryDC = tvr::platform::DeviceContext::CreateMemoryDC(1, 1);
    if (QImage* image = m_pMemoryDC->Image()) {
        const double dotsPerMeter = logicalDpiX() / 0.0254;
        image->setDotsPerMeterX(static_cast<int>(dotsPerMeter));
        image->setDotsPerMeterY(static_cast<int>(logicalDpiY() / 0.0254));
        m_pMemoryDC->SelectImage(nullptr);
    }
    m_DrawContext.SetDC(m_pMemoryDC.get());
    m_Handle.Create([this](std::uint32_t message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
    });
    m_pXAxis = std::make_unique<CTVRXAxis>(this);
    AddPane();
}

CTVRCurveWnd::~CTVRCurveWnd()
{
    // The parts hold child widgets of this window: they go before the widget base deletes children.
    m_Handle.Destroy();
    m_Panes.clear();
    m_pXAxis.reset();
    m_DrawContext.SetDC(nullptr);
}

void CTVRCurveWnd::InvalidateArea(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                  bool erase)
{
    (void)erase;  // the back buffer covers the whole window: every repaint copies the full rectangle
    ++m_InvalidateCount;
    CTVRRect rect(x1, y1, x2, y2);
    rect.Normalize();
    if (rect.IsEmpty()) return;
    update(QRect(rect.left, rect.top, rect.Width(), rect.Height()));
}

CTVRPoint CTVRCurveWnd::RotatePoint(const CTVRPoint& point) const
{
    if (m_Orientation != 1) return point;
    const CTVRRect client = m_ClientRect.GetNormalized();
    return CTVRPoint{client.Height() - point.y, point.x};
}

CTVRPoint CTVRCurveWnd::UnrotatePoint(const CTVRPoint& point) const
{
    if (m_Orientation != 1) return point;
    const CTVRRect client = m_ClientRect.GetNormalized();
    return CTVRPoint{point.y, client.Height() - point.x};
}

CTVRRect CTVRCurveWnd::RotateRect(const CTVRRect& rect) const
{
    if (m_Orientation != 1) return rect;
    const CTVRPoint a = RotatePoint(CTVRPoint{rect.left, rect.top});
    const CTVRPoint b = RotatePoint(CTVRPoint{rect.right, rect.bottom});
    return CTVRRect(a.x, a.y, b.x, b.y).GetNormalized();
}

void CTVRCurveWnd::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize size = event->size();
    m_ClientRect = m_Orientation == 1 ? CTVRRect(0, 0, size.height(), size.width())
                                      : CTVRRect(0, 0, size.width(), size.height());
}

LRESULT CTVRCurveWnd::WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_MOUSEMOVE) {
        OnMouseMove(static_cast<std::uint32_t>(wParam),
                    CTVRPoint{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    }
    return 0;
}

void CTVRCurveWnd::OnMouseMove(std::uint32_t flags, const CTVRPoint& point)
{
    (void)flags;
    m_LastMouseMove = point;
    ++m_MouseMoveCount;
}

std::int32_t CTVRCurveWnd::RotatedX(std::int32_t x, std::int32_t y) const
{
    if (m_Orientation != 1) return x;
    return m_ClientRect.GetNormalized().Height() - y;
}

// ---------------------------------------------------------------------------------------------------
// panes and plots

CTVRCurvePane* CTVRCurveWnd::GetPane(std::int32_t index) const
{
    return index >= 0 && index < GetPaneCount() ? m_Panes[index].get() : nullptr;
}

std::int32_t CTVRCurveWnd::AddPane()
{
    m_Panes.push_back(std::make_unique<CTVRCurvePane>(this));
    return GetPaneCount() - 1;
}

namespace {
bool IsExcluded(const CTVRPlot* plot) { return plot->Visible == 3 || plot->Visible == 4; }
}  // namespace

std::int32_t CTVRCurveWnd::GetPlotCount() const
{
    std::int32_t count = 0;
    for (const auto& pane : m_Panes) count += pane->GetPlotCount();
    return count;
}

CTVRPlot* CTVRCurveWnd::GetPlot(std::int32_t runningIndex, bool includeExcluded) const
{
    std::int32_t n = 0;
    for (const auto& pane : m_Panes) {
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            CTVRPlot* plot = pane->GetPlot(i);
            if (!includeExcluded && IsExcluded(plot)) continue;
            if (n++ == runningIndex) return plot;
        }
    }
    return nullptr;
}

std::int32_t CTVRCurveWnd::GetPlotIndex(const CTVRPlot* plot, bool includeExcluded) const
{
    std::int32_t n = 0;
    for (const auto& pane : m_Panes) {
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            const CTVRPlot* p = pane->GetPlot(i);
            if (p == plot) return n;
            if (includeExcluded || !IsExcluded(p)) ++n;
        }
    }
    return 0;
}

std::int32_t CTVRCurveWnd::GetPaneIndexOfPlot(const CTVRPlot* plot) const
{
    for (std::int32_t p = 0; p < GetPaneCount(); ++p) {
        if (m_Panes[p]->GetPlotIndex(plot) >= 0) return p;
    }
    return GetPaneCount();
}

bool CTVRCurveWnd::PaneValueTipIntersects(std::int32_t paneIndex, const CTVRRect& rect) const
{
    const CTVRCurvePane* pane = GetPane(paneIndex);
    if (pane == nullptr || !pane->IsShown()) return false;
    for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
        if (pane->GetPlot(i)->ValueTipIntersects(rect)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// colours

std::int32_t CTVRCurveWnd::GetDefaultPlotColor(const CTVRPlot* plot) const
{
    if (plot == nullptr || plot->Color != -1) return -1;
    const std::int32_t index = GetPlotIndex(plot, true);
    if (m_DisplayKind == kKindMeter && index == 0) return 0x0000FF;
    return static_cast<std::int32_t>(
        CTVRTools::GetDefaultPlotColor(static_cast<short>(std::min(index, 32767))));
}

COLORREF CTVRCurveWnd::GetUniquePlotColor(const CTVRPlot* plot) const
{
    COLORREF colour = plot->GetDrawColor() & 0xFFFFFF;
    const COLORREF original = colour;
    int component = 0;
    for (const auto& pane : m_Panes) {
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            const CTVRPlot* earlier = pane->GetPlot(i);
            if (earlier == plot) return colour;
            if ((earlier->GetDrawColor() & 0xFFFFFF) != original) continue;
            const int shift = 8 * component;
            const std::uint32_t value = (colour >> shift) & 0xFF;
            const std::uint32_t changed = (value & 0x80) != 0 ? value - 1 : value + 1;
            colour = (colour & ~(0xFFu << shift)) | (changed << shift);
            component = (component + 1) % 3;
        }
    }
    return colour;
}

std::int32_t CTVRCurveWnd::GetYAxisColorFromPlot(const CTVRYAxis* axis) const
{
    for (const auto& pane : m_Panes) {
        if (pane->GetYAxisIndex(axis) < 0) continue;
        if (pane->GetYAxisCount() <= 1) return -1;
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            const CTVRPlot* plot = pane->GetPlot(i);
            if (plot->GetYAxis() == axis && !IsExcluded(plot))
                return static_cast<std::int32_t>(plot->GetDrawColor());
        }
        return -1;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------------
// host events

void CTVRCurveWnd::RegisterEvent(std::int32_t event, std::uint32_t message, HWND target)
{
    m_Events.Register(event, message, target);
}

void CTVRCurveWnd::UnregisterEvent(std::int32_t event, HWND target) { m_Events.Unregister(event, target); }

bool CTVRCurveWnd::IsEventRegistered(std::int32_t event) const { return m_Events.IsRegistered(event); }

void CTVRCurveWnd::SendEvent(std::int32_t event)
{
    m_Events.SendToAll(event, reinterpret_cast<WPARAM>(GetTargetHwnd()), 0);
}

void CTVRCurveWnd::PostEvent(std::int32_t event)
{
    m_Events.PostToAll(event, reinterpret_cast<WPARAM>(GetTargetHwnd()), 0);
}

void CTVRCurveWnd::PostEvent(std::int32_t event, WPARAM wParam, LPARAM lParam)
{
    m_Events.PostToAll(event, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------------
// layout and repaint

void CTVRCurveWnd::RecalcLayout() { ++m_PendingCalls.recalcLayout; }
void CTVRCurveWnd::UpdateDisplay() { ++m_PendingCalls.updateDisplay; }
void CTVRCurveWnd::UpdateYAxes() { ++m_PendingCalls.updateYAxes; }
void CTVRCurveWnd::InvalidateLegend() { ++m_PendingCalls.invalidateLegend; }

QImage* CTVRCurveWnd::GetBackBuffer() const { return m_pMemoryDC ? m_pMemoryDC->Image() : nullptr; }

void CTVRCurveWnd::ResizeBackBuffer()
{
    const CTVRRect client = m_ClientRect.GetNormalized();
    m_pMemoryDC->ResizeImage(std::max(1, client.Width()), std::max(1, client.Height()));
}
