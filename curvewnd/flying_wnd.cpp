/*
 * A child widget that shows one line of text in a framed box over its owner's window, painted in
 * the colours the owner reports for the screen. Create attaches it to the owner and places it,
 * Move changes its text and place, and Destroy releases its handle and hides it. PaintText is
 * static, so the same look can be painted into any device context. Mouse moves over the box are
 * passed on to the owner in the owner's coordinates.
 */
#include "curvewnd/flying_wnd.h"

#include "curvewnd/curve_host.h"
#include "model/display_settings.h"
#include "curvewnd/transparent.h"
#include "platform/qt/device_context.h"

#include <QMouseEvent>
#include <QPaintEvent>

namespace {
// "Transparent" in the colour fields of the display settings.
}  // namespace

CTVRFlyingWnd::CTVRFlyingWnd() : QWidget(nullptr)
{
    // Qt paints no background of its own here, so pixels that PaintText leaves unfilled are not
    // erased.
    setAttribute(Qt::WA_NoSystemBackground);
    // Move events arrive even with no button held; mouseMoveEvent relies on this to pass every
    // move to the owner.
    setMouseTracking(true);
}

CTVRFlyingWnd::~CTVRFlyingWnd() { m_Handle.Destroy(); }

bool CTVRFlyingWnd::Create(CTVRCurveHost* owner, const CTVRRect& rect, const CTVRFont& font,
                           COLORREF textColour, const CTVRString& text)
{
    if (owner == nullptr || owner->GetWindow() == nullptr) return false;
    m_pOwner = owner;
    setParent(owner->GetWindow());
    // A rect given with its corners swapped still yields a positive size: (140,80,40,50) becomes
    // (40,50,140,80), which is 100 by 30.
    const CTVRRect r = rect.GetNormalized();
    setGeometry(r.left, r.top, r.Width(), r.Height());
    // The handle's procedure answers every message with 0; the handle exists so that GetHwnd
    // returns a value until Destroy.
    m_Handle.Create([](std::uint32_t, WPARAM, LPARAM) -> LRESULT { return 0; });
    // Painting happens in the widget's own coordinates, so the client rect starts at 0,0 with the
    // box's size.
    m_ClientRect = CTVRRect(0, 0, r.Width(), r.Height());
    m_OwnerRect = r;
    m_TextColour = textColour;
    m_Text = text;
    m_Font = font;
    show();
    return true;
}

void CTVRFlyingWnd::Move(const CTVRRect& rect, const CTVRString& text)
{
    m_Text = text;
    // Only schedules a repaint, which runs after the new text, rects and geometry below have been
    // set.
    update();
    const CTVRRect r = rect.GetNormalized();
    m_ClientRect = CTVRRect(0, 0, r.Width(), r.Height());
    m_OwnerRect = r;
    setGeometry(r.left, r.top, r.Width(), r.Height());
}

void CTVRFlyingWnd::Destroy()
{
    // GetHwnd returns null afterwards; the widget itself stays alive until its owner deletes it.
    m_Handle.Destroy();
    hide();
}

void CTVRFlyingWnd::paintEvent(QPaintEvent* event)
{
    (void)event;
    OnPaint();
}

void CTVRFlyingWnd::OnPaint()
{
    tvr::platform::DeviceContext dc(this);
    if (!dc.IsActive()) return;
    // Without an owner, nothing is filled and the stored text colour is used with the default
    // black frame.
    if (m_pOwner == nullptr) {
        PaintText(dc, m_ClientRect, kTransparent, m_Font, m_TextColour, m_Text);
        return;
    }
    // In the colours the chart shows on the screen (a dark desktop's), on its ground.
    const COLORREF ground = m_pOwner->ShownGround(m_pOwner->Settings().BackgroundColor);
    PaintText(dc, m_ClientRect, ground, m_Font, m_pOwner->ShownText(m_TextColour, ground), m_Text,
              m_pOwner->ShownText(0x000000, ground));
}

void CTVRFlyingWnd::PaintText(tvr::platform::DeviceContext& dc, const CTVRRect& box, COLORREF background,
                              const CTVRFont& font, COLORREF textColour, const CTVRString& text,
                              COLORREF frame)
{
    const CTVRRect r = box;
    if (background != kTransparent) dc.FillSolidRect(QRect(r.left, r.top, r.Width(), r.Height()), background);
    // Text cells get no background of their own over the fill.
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(textColour);
    HFONT previous = dc.SelectObject(font.GetFont());
    // -900 tenths of a degree is text running downward; its glyphs lie to the left of the origin,
    // so the origin sits 2 pixels inside the right edge.
    if (font.m_Escapement == -900)
        dc.TextOut(r.right - 2, r.top + 1, text.GetString());
    else
        dc.TextOut(r.left + 2, r.top + 1, text.GetString());
    if (previous) dc.SelectObject(previous);
    // The frame traces the outermost ring of pixels: for a 100 by 30 box the lines run at x 0 and
    // 99 and at y 0 and 29.
    HPEN pen = CreatePen(PS_SOLID, 1, frame);
    HPEN oldPen = dc.SelectObject(pen);
    dc.MoveTo(r.left, r.bottom);
    dc.LineTo(r.left, r.top);
    dc.LineTo(r.right - 1, r.top);
    dc.LineTo(r.right - 1, r.bottom - 1);
    dc.LineTo(r.left, r.bottom - 1);
    if (oldPen) dc.SelectObject(oldPen);
}

void CTVRFlyingWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pOwner != nullptr) {
        // Converts the point from the box to the owner: (5,7) in a box placed at (40,50) becomes
        // (45,57).
        const QPoint p = mapTo(m_pOwner->GetWindow(), event->position().toPoint());
        // Sent synchronously with no key flags, and the x and y values are packed into the message
        // parameter.
        tvr::platform::SendMessage(m_pOwner->GetTargetHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(p.x(), p.y()));
        // Delivered: the move must not reach the owner a second time as an unhandled child event.
        event->accept();
        return;
    }
    // Without an owner, Qt's default handling applies.
    QWidget::mouseMoveEvent(event);
}
