/*
 * Copies the application palette into the platform's system colour table, one SetSysColor call per
 * entry, so that later GetSysColor calls return the theme's colours. Every entry comes from the
 * Active colour group except grey text.
 */
#include "platform/qt/system_palette.h"

#include "platform/system_info.h"

#include <QGuiApplication>
#include <QPalette>

namespace tvr::platform {

namespace {

// Keeps red, green and blue and drops the alpha channel; QColor already gives each component as 0
// to 255.
COLORREF ToColorRef(const QColor& c)
{
    return RGB(static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
               static_cast<std::uint8_t>(c.blue()));
}

}  // namespace

void InstallSystemColorsFromPalette()
{
    // Without a GUI application (only a core application, or none at all) there is no palette to
    // read, so the table keeps its values.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    const QPalette palette = QGuiApplication::palette();
    SetSysColor(COLOR_MENU, ToColorRef(palette.color(QPalette::Active, QPalette::Window)));
    SetSysColor(COLOR_MENUTEXT, ToColorRef(palette.color(QPalette::Active, QPalette::WindowText)));
    SetSysColor(COLOR_WINDOW, ToColorRef(palette.color(QPalette::Active, QPalette::Base)));
    SetSysColor(COLOR_WINDOWTEXT, ToColorRef(palette.color(QPalette::Active, QPalette::Text)));
    SetSysColor(COLOR_BTNFACE, ToColorRef(palette.color(QPalette::Active, QPalette::Button)));
    SetSysColor(COLOR_BTNTEXT, ToColorRef(palette.color(QPalette::Active, QPalette::ButtonText)));
    SetSysColor(COLOR_BTNSHADOW, ToColorRef(palette.color(QPalette::Active, QPalette::Mid)));
    SetSysColor(COLOR_BTNHIGHLIGHT, ToColorRef(palette.color(QPalette::Active, QPalette::Light)));
    SetSysColor(COLOR_3DDKSHADOW, ToColorRef(palette.color(QPalette::Active, QPalette::Shadow)));
    SetSysColor(COLOR_3DLIGHT, ToColorRef(palette.color(QPalette::Active, QPalette::Midlight)));
    SetSysColor(COLOR_HIGHLIGHT, ToColorRef(palette.color(QPalette::Active, QPalette::Highlight)));
    SetSysColor(COLOR_HIGHLIGHTTEXT, ToColorRef(palette.color(QPalette::Active, QPalette::HighlightedText)));
    // Grey text takes the Disabled group's text colour, the colour Qt itself uses for disabled
    // text.
    SetSysColor(COLOR_GRAYTEXT, ToColorRef(palette.color(QPalette::Disabled, QPalette::Text)));
    SetSysColor(COLOR_INFOBK, ToColorRef(palette.color(QPalette::Active, QPalette::ToolTipBase)));
    SetSysColor(COLOR_INFOTEXT, ToColorRef(palette.color(QPalette::Active, QPalette::ToolTipText)));
}

}  // namespace tvr::platform
