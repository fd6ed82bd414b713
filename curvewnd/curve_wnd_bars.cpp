#include "curvewnd/curve_wnd_bars.h"

#include "curvewnd/curve_wnd.h"

#include <algorithm>

CTVRCurveScrollBar::CTVRCurveScrollBar(CTVRCurveWnd* owner, Qt::Orientation orientation, const CTVRRect& rect)
    : QScrollBar(orientation, owner), m_pOwner(owner)
{
    MoveTo(rect);
    show();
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
