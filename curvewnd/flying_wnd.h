// CTVRFlyingWnd: a small borderless child window of the curve window that shows one text over a
// rectangle: the read-outs of the measurement cursors on the X axis. Mouse moves over it are passed on to
// the curve window so that dragging a cursor does not stall under it. Value tips look the same but are
// painted by the window's tip overlay (PaintText) instead of being windows of their own.
#pragma once

#include "foundation/font.h"
#include "foundation/rect.h"
#include "foundation/string.h"
#include "platform/types.h"
#include "platform/window.h"

#include <QWidget>

#include <cstdint>

class CTVRCurveHost;

namespace tvr::platform {
class DeviceContext;
}

class CTVRFlyingWnd : public QWidget {
public:
    CTVRFlyingWnd();
    ~CTVRFlyingWnd() override;
    CTVRFlyingWnd(const CTVRFlyingWnd&) = delete;
    CTVRFlyingWnd& operator=(const CTVRFlyingWnd&) = delete;

    // Creates the child window over the normalised rect of the owner's client area and shows it.
    // False (no window) without an owner or without the owner's widget.
    bool Create(CTVRCurveHost* owner, const CTVRRect& rect, const CTVRFont& font, COLORREF textColour,
                const CTVRString& text);
    // New text and place; repaints.
    void Move(const CTVRRect& rect, const CTVRString& text);
    // Hides the window and leaves the handle table; the owner deletes the object afterwards.
    void Destroy();

    HWND GetHwnd() const { return m_Handle.Get(); }
    CTVRString GetText() const { return m_Text; }
    CTVRRect GetOwnerRect() const { return m_OwnerRect; }
    CTVRRect GetClientRect() const { return m_ClientRect; }
    COLORREF GetTextColour() const { return m_TextColour; }
    const CTVRFont& GetFontRecord() const { return m_Font; }

    void OnPaint();
    // The look of a floating text over `box` (in the context's coordinates): the fill in `background`
    // (none when transparent), the text, the one-pixel frame (black unless told).
    static void PaintText(tvr::platform::DeviceContext& dc, const CTVRRect& box, COLORREF background,
                          const CTVRFont& font, COLORREF textColour, const CTVRString& text,
                          COLORREF frame = 0x000000);
    // The width of the box around a text this wide: the frame and a pixel of room on either side. A screen
    // of more pixels than logical points paints the text at its own resolution, up to a pixel wider than it
    // measures in logical pixels; the room on the right keeps the last letter off the frame.
    static constexpr std::int32_t BoxWidth(std::int32_t textWidth) { return textWidth + 4; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    CTVRCurveHost* m_pOwner = nullptr;
    tvr::platform::WindowHandle m_Handle;
    CTVRString m_Text;
    COLORREF m_TextColour = 0;
    CTVRFont m_Font;
    CTVRRect m_ClientRect;
    CTVRRect m_OwnerRect;
};
