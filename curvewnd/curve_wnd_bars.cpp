#include "curvewnd/curve_wnd_bars.h"

#include "curvewnd/curve_wnd.h"

#include "platform/window.h"

#include <QMouseEvent>

#include <algorithm>

CTVRCurveScrollBar::CTVRCurveScrollBar(CTVRCurveWnd* owner, Qt::Orientation orientation, const CTVRRect& rect)
    : QScrollBar(orientation, owner), m_pOwner(owner)
{
    MoveTo(rect);
    setMouseTracking(true);
    // Scroll actions go to the window, which decides the new position itself.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        std::int32_t code = -1;
        switch (action) {
            case QAbstractSlider::SliderSingleStepSub:
                code = 0;
                break;
            case QAbstractSlider::SliderSingleStepAdd:
                code = 1;
                break;
            case QAbstractSlider::SliderPageStepSub:
                code = 2;
                break;
            case QAbstractSlider::SliderPageStepAdd:
                code = 3;
                break;
            case QAbstractSlider::SliderMove:
                code = 5;
                break;
            case QAbstractSlider::SliderToMinimum:
                code = 6;
                break;
            case QAbstractSlider::SliderToMaximum:
                code = 7;
                break;
            default:
                break;
        }
        if (code >= 0 && m_pOwner != nullptr) m_pOwner->OnScrollBar(this, code);
    });
    show();
}

void CTVRCurveScrollBar::ImposePosition(std::int32_t position)
{
    const QSignalBlocker block(this);
    setSliderPosition(std::clamp(position, minimum(), maximum()));
}

bool CTVRCurveScrollBar::MoveTo(const CTVRRect& rect)
{
    const CTVRRect r = rect.GetNormalized();
    if (r == m_Rect && geometry() == QRect(r.left, r.top, r.Width(), r.Height())) return false;
    m_Rect = r;
    setGeometry(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
    return true;
}

void CTVRCurveScrollBar::SetScrollInfo(std::int32_t max, std::int32_t page, std::int32_t position)
{
    // Qt's maximum is the largest position, the Windows one the end of the range.
    const std::int32_t last = std::max(0, max - page);
    setRange(0, last);
    setPageStep(std::max(1, page));
    setValue(std::clamp(position, 0, last));
    setEnabled(last > 0);
    update();
}

void CTVRCurveScrollBar::Forward(std::uint32_t message, QMouseEvent* event)
{
    if (m_pOwner == nullptr) return;
    const QPoint p = mapTo(m_pOwner, event->position().toPoint());
    tvr::platform::SendMessage(m_pOwner->GetTargetHwnd(), message, 0, MAKELPARAM(p.x(), p.y()));
}

void CTVRCurveScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() == Qt::NoButton) Forward(WM_MOUSEMOVE, event);
    QScrollBar::mouseMoveEvent(event);
}

void CTVRCurveScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) Forward(CTVRCurveWnd::kWmLButtonUp, event);
    QScrollBar::mouseReleaseEvent(event);
}
