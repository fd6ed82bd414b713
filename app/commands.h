// The command ids of the main menu, the tool bar and the accelerators, with the tables the frame and the
// application build them from: the menu (its items and the strings that label them), the tool bar order and
// the status prompt number of each command.
#pragma once

#include "platform/qt/popup_menu.h"

#include <cstdint>
#include <vector>

class CTVRString;

namespace tvr::app {

// Commands of the framework's own range.
inline constexpr std::uint32_t ID_FILE_NEW = 57600;
inline constexpr std::uint32_t ID_FILE_OPEN = 57601;
inline constexpr std::uint32_t ID_FILE_SAVE = 57603;
inline constexpr std::uint32_t ID_FILE_SAVE_AS = 57604;
inline constexpr std::uint32_t ID_FILE_PRINT_SETUP = 57606;
inline constexpr std::uint32_t ID_FILE_PRINT = 57607;
inline constexpr std::uint32_t ID_FILE_PRINT_PREVIEW = 57609;
inline constexpr std::uint32_t ID_FILE_MRU_FIRST = 57616;  // four entries: 57616 to 57619
inline constexpr std::uint32_t ID_APP_ABOUT = 57664;
inline constexpr std::uint32_t ID_APP_EXIT = 57665;
inline constexpr std::uint32_t ID_VIEW_TOOLBAR = 59392;
inline constexpr std::uint32_t ID_VIEW_STATUS_BAR = 59393;
// Commands of the program.
inline constexpr std::uint32_t ID_FILE_TYPES = 32771;
inline constexpr std::uint32_t ID_LANGUAGE = 32773;
inline constexpr std::uint32_t ID_CHANNEL_PARAMETERS = 32778;
inline constexpr std::uint32_t ID_X_AXIS = 32780;
inline constexpr std::uint32_t ID_CUT_RANGE = 32784;
inline constexpr std::uint32_t ID_HELP_INDEX = 32785;
inline constexpr std::uint32_t ID_ASCII_SAVE_OPTIONS = 32786;
inline constexpr std::uint32_t ID_SHOW_TITLE = 32789;
inline constexpr std::uint32_t ID_SHOW_VARIABLES = 32790;
inline constexpr std::uint32_t ID_SHOW_COMMENT = 32791;
inline constexpr std::uint32_t ID_SHOW_CHANNEL_TREE = 32798;
inline constexpr std::uint32_t ID_FILE_OPEN_SELECTIVE = 32800;
inline constexpr std::uint32_t ID_ASCII_LOAD_OPTIONS = 32807;
inline constexpr std::uint32_t ID_FILE_NEW_DOCUMENT = 32809;
inline constexpr std::uint32_t ID_SHOW_SPECTRA = 32810;
inline constexpr std::uint32_t ID_SHOW_VALUES = 32811;
inline constexpr std::uint32_t ID_PRINT_REPORT = 32812;
inline constexpr std::uint32_t ID_PRINT_PAGE = 32813;
inline constexpr std::uint32_t ID_PRINT_PAGE_PREVIEW = 32814;
inline constexpr std::uint32_t ID_FILE_SAVE_SELECTIVE = 32818;
inline constexpr std::uint32_t ID_CURVE_OPTIONS = 32819;

// The four recent-file commands.
inline constexpr std::int32_t kRecentFileCount = 4;
inline bool IsRecentFileCommand(std::uint32_t id)
{
    return id >= ID_FILE_MRU_FIRST && id < ID_FILE_MRU_FIRST + kRecentFileCount;
}

// Status bar prompt base and the idle prompt.
inline constexpr std::int32_t kPromptBase = 4400;
inline constexpr std::int32_t kIdlePrompt = 1;
// The prompt number of a command (its text is string kPromptBase + n); 0 for a command without one.
std::int32_t PromptNumber(std::uint32_t command);

// Menu 127 with empty texts, except the fourth top-level item "&?", which no string relabels; the recent
// files (full paths, newest first) are listed where the menu keeps them.
std::vector<tvr::platform::PopupMenuItem> BuildMainMenuResource(const std::vector<CTVRString>& recentFiles);

// Menu items and the strings that label them (by command id); the top-level items by position.
struct MenuLabel {
    std::uint32_t command;
    std::int32_t stringId;
};
const std::vector<MenuLabel>& MainMenuLabels();
inline constexpr std::int32_t kTopLevelStrings[] = {4100, 4102, 4103};

// The pane switches of the View menu, in menu order.
inline constexpr std::uint32_t kPaneSwitches[] = {ID_SHOW_TITLE, ID_SHOW_CHANNEL_TREE, ID_SHOW_VALUES,
                                                  ID_SHOW_VARIABLES, ID_SHOW_COMMENT};

// Tool bar 127 in order; 0 is a separator.
inline constexpr std::uint32_t kToolBarButtons[] = {
    ID_FILE_OPEN,          ID_FILE_SAVE, 0, ID_PRINT_PAGE_PREVIEW, ID_PRINT_PAGE, 0,
    ID_CHANNEL_PARAMETERS, ID_LANGUAGE,  0, ID_HELP_INDEX,         ID_APP_ABOUT};

// Commands the application's map accepts and does nothing with.
bool IsIgnoredCommand(std::uint32_t id);

}  // namespace tvr::app
