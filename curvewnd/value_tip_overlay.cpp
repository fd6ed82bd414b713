#include "curvewnd/value_tip_overlay.h"

#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_host.h"
#include "model/display_settings.h"
#include "curvewnd/flying_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/value_tip.h"
#include "curvewnd/transparent.h"
#include "platform/qt/device_context.h"

#include <QEvent>
#include <QPaintEvent>

#include <algorithm>
#include <cstdint>

CTVRValueTipOverlay::CTVRValueTipOverlay(CTVRCurveHost* owner) : QWidget(owner->GetWindow()), m_pOwner(owner)
{
    // What lies under a tip is the window's own picture: the overlay paints the tips only.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(parentWidget()->rect());
    hide();
    parentWidget()->installEventFilter(this);
}

bool CTVRValueTipOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // As a plain widget: the window may be half torn down when its last events pass.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void CTVRValueTipOverlay::TipShown(const CTVRRect& rect)
{
    if (m_Tips++ == 0) {
        setGeometry(parentWidget()->rect());
        // Above the read-outs and bars, as a tip made after them stood.
        raise();
        show();
    }
    Invalidate(rect);
}

void CTVRValueTipOverlay::TipMoved(const CTVRRect& from, const CTVRRect& to)
{
    Invalidate(from);
    Invalidate(to);
}

void CTVRValueTipOverlay::TipHidden(const CTVRRect& rect)
{
    if (m_Tips > 0 && --m_Tips == 0) {
        // Hiding gives the whole area back to the window, which paints it again.
        hide();
        m_Pending = QRect();
        return;
    }
    Invalidate(rect);
}

void CTVRValueTipOverlay::Invalidate(const CTVRRect& rect)
{
    const CTVRRect r = rect.GetNormalized();
    // Nothing is asked of a window that is not on the screen: it is painted whole when it comes.
    if (r.IsEmpty() || !isVisible()) return;
    const QRect area(r.left, r.top, r.Width(), r.Height());
    if (m_Pending.contains(area)) return;
    m_Pending = m_Pending.united(area);
    update(m_Pending);
}

std::vector<const CTVRValueTip*> CTVRValueTipOverlay::GetTips() const
{
    std::vector<const CTVRValueTip*> tips;
    for (std::int32_t p = 0; p < m_pOwner->View().GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = m_pOwner->View().GetPane(p);
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            if (const CTVRValueTip* tip = pane->GetPlot(i)->GetValueTip()) tips.push_back(tip);
        }
    }
    return tips;
}

namespace {
// "Transparent" in the colour fields of the display settings.

// The pixels of an area that tips painted later cover, a bit each, row by row.
class CoveredPixels {
public:
    explicit CoveredPixels(const QRect& area)
        : m_Area(area),
          m_Words((area.width() + 63) / 64),
          m_Bits(static_cast<std::size_t>(m_Words) * static_cast<std::size_t>(std::max(0, area.height())), 0)
    {
    }

    // Whether every pixel of `box` (within the area) is covered; otherwise covers them.
    bool CoverUnlessCovered(const QRect& box)
    {
        const QRect b = box.intersected(m_Area).translated(-m_Area.topLeft());
        if (b.isEmpty()) return true;
        const int first = b.left() / 64;
        const int last = b.right() / 64;
        bool all = true;
        for (int y = b.top(); y <= b.bottom() && all; ++y) {
            const std::uint64_t* row = Row(y);
            for (int w = first; w <= last && all; ++w) all = (row[w] & Mask(b, w)) == Mask(b, w);
        }
        if (all) return true;
        for (int y = b.top(); y <= b.bottom(); ++y) {
            std::uint64_t* row = Row(y);
            for (int w = first; w <= last; ++w) row[w] |= Mask(b, w);
        }
        return false;
    }

private:
    std::uint64_t* Row(int y) { return m_Bits.data() + static_cast<std::size_t>(y) * m_Words; }
    // The bits of word w that lie within the columns of b.
    static std::uint64_t Mask(const QRect& b, int w)
    {
        const int from = std::max(b.left(), w * 64) - w * 64;
        const int to = std::min(b.right(), w * 64 + 63) - w * 64;  // inclusive
        const std::uint64_t upper = to == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (to + 1)) - 1;
        return upper & (~std::uint64_t{0} << from);
    }

    QRect m_Area;
    int m_Words;
    std::vector<std::uint64_t> m_Bits;
};
}  // namespace

void CTVRValueTipOverlay::paintEvent(QPaintEvent* event)
{
    m_Pending = QRect();
    const QRect area = event->rect();
    std::vector<const CTVRValueTip*> tips;
    for (const CTVRValueTip* tip : GetTips()) {
        const CTVRRect& r = tip->GetOwnerRect();
        const QRect box(r.left, r.top, r.Width(), r.Height());
        if (!box.isEmpty() && box.intersects(area)) tips.push_back(tip);
    }
    // In the colours the chart shows on the screen (a dark desktop's), on its ground.
    const COLORREF background = m_pOwner->ShownGround(m_pOwner->Settings().BackgroundColor);
    const COLORREF frame = m_pOwner->ShownText(0x000000, background);
    // A tip fills its whole rectangle: one that tips painted after it cover everywhere would not be seen.
    // Crowded panes pile thousands of tips onto the few places there are.
    std::vector<bool> seen(tips.size(), true);
    if (background != kTransparent) {
        CoveredPixels covered(area);
        for (std::size_t i = tips.size(); i-- > 0;) {
            const CTVRRect& r = tips[i]->GetOwnerRect();
            seen[i] = !covered.CoverUnlessCovered(QRect(r.left, r.top, r.Width(), r.Height()));
        }
    }
    tvr::platform::DeviceContext dc(this);
    if (!dc.IsActive()) return;
    for (std::size_t i = 0; i < tips.size(); ++i) {
        if (!seen[i]) continue;
        const CTVRValueTip& tip = *tips[i];
        const CTVRRect& r = tip.GetOwnerRect();
        // A tip was a window of its own: nothing of it reaches beyond its rectangle.
        dc.SaveDC();
        dc.IntersectClipRect(r.left, r.top, r.right, r.bottom);
        CTVRFlyingWnd::PaintText(dc, r, background, tip.GetFontRecord(),
                                 m_pOwner->ShownText(tip.GetTextColour(), background), tip.GetText(), frame);
        dc.RestoreDC(-1);
    }
}
