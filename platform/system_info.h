// System services of the machine and the session: the user interface colours, physical memory, the
// processes of this user, the user's language and the program's own path. C++ and POSIX only; the colours
// of the desktop theme are installed by the Qt layer at start-up (platform/qt/system_palette.h), so
// headless code gets fixed classic colours.
#pragma once

#include "platform/types.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// Indexes of GetSysColor.
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_3DSHADOW = COLOR_BTNSHADOW;
constexpr int COLOR_3DHILIGHT = COLOR_BTNHIGHLIGHT;
constexpr int kSysColorCount = 25;

namespace tvr::platform {

// The colour (0x00BBGGRR) of a user interface element; 0 for an unknown index. Until the Qt layer installs
// the theme's colours, the classic light-grey scheme is answered (menu 0xF0F0F0).
COLORREF GetSysColor(int index);
// Replaces one colour (the Qt layer's start-up does this from the application palette); unknown indexes
// are ignored. Thread-safe.
void SetSysColor(int index, COLORREF colour);
// Back to the built-in scheme (for tests).
void ResetSysColors();

// Physical memory in bytes: available (MemAvailable of /proc/meminfo, or free + buffers from sysinfo) and
// total. 0 when the system cannot be asked.
std::uint64_t GetAvailablePhysicalMemory();
std::uint64_t GetTotalPhysicalMemory();

struct ProcessInfo {
    pid_t pid = 0;
    uid_t uid = 0;
    std::string executableName;  // the file name of the process's executable (UTF-8), without folder
};
// The processes readable in /proc, in /proc's order. A process whose executable cannot be read (another
// user's) is named by the first 15 characters the kernel keeps in its "comm".
std::vector<ProcessInfo> ListProcesses();
// Sends SIGTERM to a process of the calling user (never to this process). True when it was delivered.
bool TerminateOwnProcess(pid_t pid);

// The user's language as set by the environment: the first non-empty one of LANGUAGE (its first entry),
// LC_ALL, LC_MESSAGES, LANG; empty when none is set. "de_AT.UTF-8" -> "de_AT.UTF-8" (unchanged text).
std::string GetUserLanguage();
// True when that language text names German ("de", "de_AT", "de-CH.UTF-8", ...).
bool IsGermanLanguage(const std::string& language);
// The decimal point of the user's numeric locale (LC_ALL, LC_NUMERIC, LANG), asked without switching the
// process's locale; '.' when that locale is not installed.
char GetUserDecimalPoint();

// The absolute path of the running executable (UTF-8; from /proc/self/exe), empty on failure.
std::string GetExecutablePath();

}  // namespace tvr::platform
