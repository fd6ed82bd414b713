// CTVRValueTip: a plot's value tip, the read-out of its value beside the simple measurement cursor. It is a
// plain record (where, what, in which font and colour); the curve window's tip overlay paints every tip, so
// that thousands of tips cost no window each.
#pragma once

#include "foundation/font.h"
#include "foundation/rect.h"
#include "foundation/string.h"
#include "platform/types.h"

class CTVRValueTip {
public:
    // `rect` in the curve window's client coordinates (as shown, i.e. turned in vertical orientation).
    CTVRValueTip(const CTVRRect& rect, const CTVRFont& font, COLORREF textColour, const CTVRString& text)
        : m_OwnerRect(rect.GetNormalized()), m_Text(text), m_TextColour(textColour), m_Font(font)
    {
    }

    void Move(const CTVRRect& rect, const CTVRString& text)
    {
        m_OwnerRect = rect.GetNormalized();
        m_Text = text;
    }

    const CTVRString& GetText() const { return m_Text; }
    const CTVRRect& GetOwnerRect() const { return m_OwnerRect; }
    COLORREF GetTextColour() const { return m_TextColour; }
    const CTVRFont& GetFontRecord() const { return m_Font; }
    // Vertical text (the chart turned by 90 degrees) starts at the right edge.
    bool IsVertical() const { return m_Font.m_Escapement == -900; }

private:
    CTVRRect m_OwnerRect;
    CTVRString m_Text;
    COLORREF m_TextColour = 0;
    CTVRFont m_Font;
};
