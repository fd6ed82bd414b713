// Hands the desktop theme's colours to the platform's system colours (GetSysColor), so that frames and
// menus drawn by the program match the theme. Called once after the Qt application object exists.
#pragma once

namespace tvr::platform {

// Copies the application palette into the system colour table; does nothing without a QGuiApplication.
void InstallSystemColorsFromPalette();

}  // namespace tvr::platform
