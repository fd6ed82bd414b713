// The curve window's own scroll bars: the X zoom bar under the last pane (while the X axis is zoomed), the
// Y scroll bar beside a pane stack taller than the window, and one Y zoom bar per pane with a zoomed Y axis.
// One adapter gives all of them the window's scroll information (a range, a page, a position) and hands
// every scroll action to the window as a scroll code; the window decides the new position itself.
#pragma once

#include "foundation/rect.h"

#include <QScrollBar>

#include <cstdint>

class CTVRCurveHost;

class CTVRCurveScrollBar : public QScrollBar {
public:
    // A visible child of the window at `rect` (client coordinates of the window), with the control id.
    CTVRCurveScrollBar(CTVRCurveHost* owner, Qt::Orientation orientation, const CTVRRect& rect,
                       std::int32_t id = 0);
    CTVRCurveHost* GetOwner() const { return m_pOwner; }
    std::int32_t GetId() const { return m_Id; }
    CTVRRect GetBarRect() const { return m_Rect; }
    // Moves the bar (turned to the orientation); false when it stood there already.
    bool MoveTo(const CTVRRect& rect);
    bool MoveTo(const CTVRRect& rect, Qt::Orientation orientation);
    // Positions min..max of which `page` are seen at once, the thumb at `position`: the slider's range is
    // min..max - page + 1 with page step `page`. Nothing is emitted. A bar with nothing to scroll is disabled
    // rather than hidden. While the user holds the thumb it stays where the user put it.
    void SetScrollInfo(std::int32_t min, std::int32_t max, std::int32_t page, std::int32_t position);
    // Disabled with the given information (a range that cannot be scrolled).
    void SetDisabledInfo(std::int32_t min, std::int32_t max, std::int32_t page, std::int32_t position);
    std::int32_t GetScrollMax() const { return m_Max; }
    std::int32_t GetScrollPage() const { return m_Page; }
    // Where the thumb is being dragged (the position during a thumb track).
    std::int32_t GetTrackPos() const { return sliderPosition(); }
    // The position the window decided on, replacing the one the action would give; nothing is emitted.
    void ImposePosition(std::int32_t position);
    // Scroll codes of the slider's actions: 0 line up/left, 1 line down/right, 2 page up/left, 3 page
    // down/right, 5 thumb track, 6 top/left end, 7 bottom/right end; -1 for actions without one.
    static std::int32_t CodeOfAction(int action);

protected:
    // A band or drag that crosses the bar goes on in the window: buttonless moves and releases are
    // handed on in the window's coordinates.
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Forward(std::uint32_t message, QMouseEvent* event);
    CTVRCurveHost* m_pOwner = nullptr;
    CTVRRect m_Rect;
    std::int32_t m_Id = 0;
    std::int32_t m_Max = 0;
    std::int32_t m_Page = 0;
};

class CTVRXZoomBar : public CTVRCurveScrollBar {
public:
    using CTVRCurveScrollBar::CTVRCurveScrollBar;
};

class CTVRYScrollBar : public CTVRCurveScrollBar {
public:
    using CTVRCurveScrollBar::CTVRCurveScrollBar;
};

// The bar that scrolls the rows of a main legend too long for its band.
class CTVRLegendScrollBar : public CTVRCurveScrollBar {
public:
    using CTVRCurveScrollBar::CTVRCurveScrollBar;
};

// A pane's bar for scrolling its zoomed Y axes (owned by the pane).
class CTVRYZoomBar : public CTVRCurveScrollBar {
public:
    using CTVRCurveScrollBar::CTVRCurveScrollBar;
};
