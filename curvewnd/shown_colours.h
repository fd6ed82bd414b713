// The curve window's settings in the colours the screen of a dark desktop shows, while it draws there.
#pragma once

#include "curvewnd/curve_wnd.h"
#include "curvewnd/transparent.h"

#include <array>

// The settings' colours as the screen of a dark desktop shows them, for as long as the window draws for the
// screen; the stored ones come back at the end (the settings are saved, edited and printed with them).
class CTVRCurveWnd::ShownColours {
public:
    explicit ShownColours(CTVRCurveWnd& window) : m_window(window)
    {
        if (!window.m_bShowsDark || window.m_bShownColoursIn || window.m_bForeignDrawing) return;
        CTVRDisplaySettings& s = window.m_Settings;
        m_saved = {s.BackgroundColor, s.PlotBackgroundColor, s.GridColor,
                   s.XTextColor,      s.YTextColor,          s.LegendTextColor};
        s.BackgroundColor = window.ShownGround(s.BackgroundColor);
        s.PlotBackgroundColor = window.ShownGround(s.PlotBackgroundColor);
        s.GridColor = window.ShownGround(s.GridColor);
        // Texts stand on the window's ground (the panes' where it lets that through).
        const COLORREF ground = s.BackgroundColor != kTransparent ? s.BackgroundColor : s.PlotBackgroundColor;
        s.XTextColor = window.ShownText(s.XTextColor, ground);
        s.YTextColor = window.ShownText(s.YTextColor, ground);
        s.LegendTextColor = window.ShownText(s.LegendTextColor, ground);
        window.m_bShownColoursIn = true;
        m_active = true;
    }
    ~ShownColours()
    {
        if (!m_active) return;
        CTVRDisplaySettings& s = m_window.m_Settings;
        s.BackgroundColor = m_saved[0];
        s.PlotBackgroundColor = m_saved[1];
        s.GridColor = m_saved[2];
        s.XTextColor = m_saved[3];
        s.YTextColor = m_saved[4];
        s.LegendTextColor = m_saved[5];
        m_window.m_bShownColoursIn = false;
    }
    ShownColours(const ShownColours&) = delete;
    ShownColours& operator=(const ShownColours&) = delete;

private:
    CTVRCurveWnd& m_window;
    std::array<COLORREF, 6> m_saved{};
    bool m_active = false;
};
