// CTVRValueTipOverlay: one child of the curve window, over all of it, that paints the value tips of every
// plot (CTVRPlot::GetValueTip) above the copy of the back buffer. A window per tip made every tip cost a
// walk over all its siblings whenever one was made, moved, repainted or destroyed: thousands of tips took
// seconds per cursor move. The overlay is transparent for the mouse, as the tips were (what happens over a
// tip happens in the curve window), it is never printed or copied (tips are not in the back buffer), and
// it is hidden while no tip exists.
#pragma once

#include "foundation/rect.h"

#include <QRect>
#include <QWidget>

#include <cstdint>
#include <vector>

class CTVRCurveHost;
class CTVRValueTip;

class CTVRValueTipOverlay : public QWidget {
public:
    // A child of the owner's widget.
    explicit CTVRValueTipOverlay(CTVRCurveHost* owner);

    // A tip came, moved (its old and new rect) or went: the areas are painted again.
    void TipShown(const CTVRRect& rect);
    void TipMoved(const CTVRRect& from, const CTVRRect& to);
    void TipHidden(const CTVRRect& rect);

    std::int32_t GetTipCount() const { return m_Tips; }
    // The tips in the order they are painted (a later one over an earlier one).
    std::vector<const CTVRValueTip*> GetTips() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Invalidate(const CTVRRect& rect);

    CTVRCurveHost* m_pOwner;
    std::int32_t m_Tips = 0;
    // What has been asked to be painted since the last paint, as one rectangle: asking for a rectangle
    // that holds every earlier one keeps the window system's dirty area a single rectangle, where
    // thousands of separate tip rectangles would make each further one costlier to add.
    QRect m_Pending;
};
