// The program's own pictures, painted in code: the window icon, the tool bar buttons and the three lock
// icons of the status bar.
#pragma once

#include <QIcon>

#include <cstdint>

namespace tvr::app {

QIcon ProgramIcon();
// A 16 x 16 button picture for a tool bar command; a null icon for an unknown command.
QIcon ToolBarIcon(std::uint32_t command);
// 159 locked, 160 no lock password, 161 password set but unlocked.
QIcon LockIcon(std::int32_t id);

}  // namespace tvr::app
