/*
 * Adapts QScrollBar to the curve window's scroll protocol. The window places a bar in its client
 * coordinates and feeds it a range, a page and a position with no signals emitted. Each user
 * action is turned into a scroll code for the owner's OnScrollBar, which may then put its own
 * position back through ImposePosition. Mouse moves without buttons, and left releases, over the
 * bar are sent as window messages to the owner's target, so a band or drag that crosses the bar
 * goes on in the window.
 */
#include "curvewnd/curve_wnd_bars.h"

#include "curvewnd/curve_host.h"

#include "platform/window.h"

#include <QMouseEvent>
#include <QSignalBlocker>

#include <algorithm>

CTVRCurveScrollBar::CTVRCurveScrollBar(CTVRCurveHost* owner, Qt::Orientation orientation,
                                       const CTVRRect& rect, std::int32_t id)
    : QScrollBar(orientation, owner != nullptr ? owner->GetWindow() : nullptr), m_pOwner(owner), m_Id(id)
{
    // m_Rect starts default, so this first placement sets the geometry unless the rect equals that
    // default and the widget already stands there.
    MoveTo(rect);
    // Without mouse tracking, moves with no button held would never reach mouseMoveEvent and could
    // not be forwarded.
    setMouseTracking(true);
    // Scroll actions go to the window, which decides the new position itself.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        // Actions without a code (-1) are dropped, as are all actions once the bar has no owner.
        const std::int32_t code = CodeOfAction(action);
        if (code >= 0 && m_pOwner != nullptr) m_pOwner->OnScrollBar(this, code);
    });
    show();
}

std::int32_t CTVRCurveScrollBar::CodeOfAction(int action)
{
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            return 0;
        case QAbstractSlider::SliderSingleStepAdd:
            return 1;
        case QAbstractSlider::SliderPageStepSub:
            return 2;
        case QAbstractSlider::SliderPageStepAdd:
            return 3;
        case QAbstractSlider::SliderMove:
            return 5;
        case QAbstractSlider::SliderToMinimum:
            return 6;
        case QAbstractSlider::SliderToMaximum:
            return 7;
        default:
            return -1;
    }
}

void CTVRCurveScrollBar::ImposePosition(std::int32_t position)
{
    // Blocks valueChanged and the other slider signals, so the imposed position does not start
    // another scroll round; out-of-range positions are clamped first.
    const QSignalBlocker block(this);
    setSliderPosition(std::clamp(position, minimum(), maximum()));
}

bool CTVRCurveScrollBar::MoveTo(const CTVRRect& rect)
{
    const CTVRRect r = rect.GetNormalized();
    // Both the cached rect and the live geometry are compared, so a geometry changed behind the
    // bar's back is still put right.
    if (r == m_Rect && geometry() == QRect(r.left, r.top, r.Width(), r.Height())) return false;
    m_Rect = r;
    // A rect whose width or height is negative after normalising gets size 0.
    setGeometry(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
    return true;
}

bool CTVRCurveScrollBar::MoveTo(const CTVRRect& rect, Qt::Orientation orientation)
{
    // A chart turned since the last layout turns its bars too.
    const bool turned = orientation != this->orientation();
    if (turned) setOrientation(orientation);
    // MoveTo stands left of the ||, so it always runs, even when only the orientation changed.
    return MoveTo(rect) || turned;
}

void CTVRCurveScrollBar::SetScrollInfo(std::int32_t min, std::int32_t max, std::int32_t page,
                                       std::int32_t position)
{
    const QSignalBlocker block(this);
    m_Max = max;
    m_Page = std::max(0, page);
    // The last position is the one that shows the end of the range in the page.
    const std::int64_t last = std::max<std::int64_t>(min, std::int64_t{max} - std::max(1, page) + 1);
    setRange(min, static_cast<std::int32_t>(last));
    setPageStep(std::max(1, page));
    // While the thumb is held, the user's drag position is kept rather than overwritten.
    if (!isSliderDown()) setValue(std::clamp<std::int32_t>(position, min, static_cast<std::int32_t>(last)));
    // A bar whose range has collapsed to one position is disabled, not hidden.
    setEnabled(last > min);
    update();
}

void CTVRCurveScrollBar::SetDisabledInfo(std::int32_t min, std::int32_t max, std::int32_t page,
                                         std::int32_t position)
{
    SetScrollInfo(min, max, page, position);
    // SetScrollInfo would enable a scrollable range, so the bar is disabled after it.
    setEnabled(false);
}

void CTVRCurveScrollBar::Forward(std::uint32_t message, QMouseEvent* event)
{
    if (m_pOwner == nullptr) return;
    QWidget* window = m_pOwner->GetWindow();
    if (window == nullptr) return;
    // Converts to the window's coordinates; MAKELPARAM packs x and y into 16-bit halves of the
    // message parameter.
    const QPoint p = mapTo(window, event->position().toPoint());
    tvr::platform::SendMessage(m_pOwner->GetTargetHwnd(), message, 0, MAKELPARAM(p.x(), p.y()));
}

void CTVRCurveScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    // Moves with a button held stay with the slider's own drag; only buttonless moves go to the
    // window, and the bar handles them too.
    if (event->buttons() == Qt::NoButton) Forward(WM_MOUSEMOVE, event);
    QScrollBar::mouseMoveEvent(event);
}

void CTVRCurveScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    // The release is forwarded before the base class ends its own drag handling.
    if (event->button() == Qt::LeftButton) Forward(CTVRCurveHost::kWmLButtonUp, event);
    QScrollBar::mouseReleaseEvent(event);
}
