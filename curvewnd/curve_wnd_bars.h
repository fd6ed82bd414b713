// The curve window's own scroll bars: the X zoom bar under the last pane (while the X axis is zoomed) and
// the Y scroll bar beside a pane stack taller than the window. Each keeps its owner and the rectangle it
// was last placed at; scrolling them is the window's interaction.
#pragma once

#include "foundation/rect.h"

#include <QScrollBar>

class CTVRCurveWnd;

class CTVRCurveScrollBar : public QScrollBar {
public:
    CTVRCurveScrollBar(CTVRCurveWnd* owner, Qt::Orientation orientation, const CTVRRect& rect);
    CTVRCurveWnd* GetOwner() const { return m_pOwner; }
    CTVRRect GetBarRect() const { return m_Rect; }
    // Moves the bar; false when it stood there already.
    bool MoveTo(const CTVRRect& rect);
    // Range 0..max, page, position; disabled rather than hidden when nothing can scroll.
    void SetScrollInfo(std::int32_t max, std::int32_t page, std::int32_t position);
    // The position the window decided on, replacing the one the action would give.
    void ImposePosition(std::int32_t position);

protected:
    // A band or drag that crosses the bar goes on in the window: buttonless moves and releases are
    // handed on in the window's coordinates.
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Forward(std::uint32_t message, QMouseEvent* event);
    CTVRCurveWnd* m_pOwner = nullptr;
    CTVRRect m_Rect;
};

class CTVRXZoomBar : public CTVRCurveScrollBar {
public:
    using CTVRCurveScrollBar::CTVRCurveScrollBar;
};

class CTVRYScrollBar : public CTVRCurveScrollBar {
public:
    using CTVRCurveScrollBar::CTVRCurveScrollBar;
};
