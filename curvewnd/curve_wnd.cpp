#include "curvewnd/curve_wnd.h"

#include "curvewnd/x_axis.h"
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
}

CTVRCurveWnd::~CTVRCurveWnd()
{
    // The parts hold child widgets of this window: they go before the widget base deletes children.
    m_Handle.Destroy();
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
