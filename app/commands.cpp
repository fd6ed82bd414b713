/*
 * Tables and builders behind the main menu and the status bar. A command id maps to its status
 * prompt number, to whether the application ignores it, and to the string that labels its menu
 * item. BuildMainMenuResource lays out the four popups with empty command texts, and
 * MainMenuLabels supplies a string id for each of those empty items, so the two must be changed
 * together when a menu item is added. The recent-file entries are the only command items that get
 * their text here.
 */
#include "app/commands.h"

#include "foundation/string.h"

#include <algorithm>

namespace tvr::app {

namespace {

// One status prompt: the command id and n, where the prompt text is string kPromptBase + n.
struct Prompt {
    std::uint32_t command;
    std::int32_t number;
};

// PromptNumber scans this in order, so each command needs only one entry. ID_FILE_PRINT and
// ID_PRINT_PAGE share prompt 5, and the two previews share 6. Example: ID_FILE_SAVE (57603) gives
// 3, so its prompt is string 4403.
constexpr Prompt kPrompts[] = {
    {ID_FILE_OPEN, 2},
    {ID_FILE_SAVE, 3},
    {ID_FILE_SAVE_AS, 4},
    {ID_FILE_PRINT, 5},
    {ID_PRINT_PAGE, 5},
    {ID_FILE_PRINT_PREVIEW, 6},
    {ID_PRINT_PAGE_PREVIEW, 6},
    {ID_FILE_PRINT_SETUP, 7},
    {ID_APP_EXIT, 9},
    {ID_VIEW_TOOLBAR, 10},
    {ID_VIEW_STATUS_BAR, 11},
    {ID_APP_ABOUT, 12},
    {32781, 13},
    {32782, 14},
    {32783, 15},
    {ID_CHANNEL_PARAMETERS, 16},
    {ID_X_AXIS, 17},
    {ID_CUT_RANGE, 18},
    {ID_FILE_TYPES, 19},
    {ID_LANGUAGE, 20},
    {32776, 21},
    {ID_HELP_INDEX, 23},
    {ID_ASCII_SAVE_OPTIONS, 24},
    {32787, 25},
    {ID_FILE_NEW_DOCUMENT, 26},
    {ID_FILE_OPEN_SELECTIVE, 27},
    {ID_PRINT_REPORT, 28},
    {32803, 29},
    {32799, 30},
    {ID_SHOW_TITLE, 31},
    {ID_SHOW_CHANNEL_TREE, 32},
    {ID_SHOW_VALUES, 33},
    {32788, 34},
    {ID_SHOW_VARIABLES, 35},
    {ID_SHOW_COMMENT, 36},
    {ID_FILE_SAVE_SELECTIVE, 37},
    {ID_CURVE_OPTIONS, 38},
};

// IsIgnoredCommand searches this linearly, so the order of the entries does not matter. 32776 also
// has a prompt in kPrompts.
constexpr std::uint32_t kIgnored[] = {32776, 32781, 32782, 32783, 32787, 32788, 32793,
                                      32794, 32795, 32796, 32797, 32799, 32802, 32803,
                                      32804, 32805, 32806, 32808, 32810, 32815, 32816};

}  // namespace

std::int32_t PromptNumber(std::uint32_t command)
{
    // 57616-57631: every entry the framework's recent-file list may hold.
    if (command >= ID_FILE_MRU_FIRST && command <= 57631) return 8;
    // The recent-file range is tested before this loop, so none of its ids needs a table entry. An
    // id found in neither gives 0, meaning no prompt.
    for (const Prompt& prompt : kPrompts)
        if (prompt.command == command) return prompt.number;
    return 0;
}

bool IsIgnoredCommand(std::uint32_t id)
{
    return std::find(std::begin(kIgnored), std::end(kIgnored), id) != std::end(kIgnored);
}

const std::vector<MenuLabel>& MainMenuLabels()
{
    // Built once on the first call and kept for the program's life, so callers may hold the
    // returned reference. Each command item that BuildMainMenuResource creates without text has
    // exactly one entry here; the recent-file items have none.
    static const std::vector<MenuLabel> labels = {
        {ID_FILE_OPEN, 4105},          {ID_FILE_OPEN_SELECTIVE, 4114},
        {ID_FILE_SAVE_AS, 4107},       {ID_FILE_SAVE_SELECTIVE, 4119},
        {ID_PRINT_PAGE, 4109},         {ID_PRINT_REPORT, 4118},
        {ID_PRINT_PAGE_PREVIEW, 4110}, {ID_FILE_PRINT_SETUP, 4111},
        {ID_APP_EXIT, 4113},           {ID_VIEW_TOOLBAR, 4130},
        {ID_VIEW_STATUS_BAR, 4131},    {ID_SHOW_TITLE, 10012},
        {ID_SHOW_CHANNEL_TREE, 10017}, {ID_SHOW_VALUES, 10090},
        {ID_SHOW_VARIABLES, 10014},    {ID_SHOW_COMMENT, 10015},
        {ID_CHANNEL_PARAMETERS, 4125}, {ID_FILE_TYPES, 4135},
        {ID_LANGUAGE, 4136},           {ID_ASCII_SAVE_OPTIONS, 4138},
        {ID_HELP_INDEX, 4140},         {ID_APP_ABOUT, 4017},
        {ID_CURVE_OPTIONS, 4126},
    };
    return labels;
}

std::vector<tvr::platform::PopupMenuItem> BuildMainMenuResource(const std::vector<CTVRString>& recentFiles)
{
    using tvr::platform::PopupMenuItem;
    // Plain items start with empty text; MainMenuLabels later gives each one its string.
    auto command = [](std::uint32_t id) { return PopupMenuItem::Command(std::string(), id); };
    // Checkable items, used for the bar and pane switches whose check mark shows whether they are
    // on.
    auto toggle = [](std::uint32_t id) {
        PopupMenuItem item = PopupMenuItem::Command(std::string(), id);
        item.checkable = true;
        return item;
    };

    std::vector<PopupMenuItem> file = {command(ID_FILE_OPEN),        command(ID_FILE_OPEN_SELECTIVE),
                                       command(ID_FILE_SAVE_AS),     command(ID_FILE_SAVE_SELECTIVE),
                                       PopupMenuItem::Separator(),   command(ID_PRINT_PAGE),
                                       command(ID_PRINT_REPORT),     command(ID_PRINT_PAGE_PREVIEW),
                                       command(ID_FILE_PRINT_SETUP), PopupMenuItem::Separator()};
    // At most kRecentFileCount paths are listed, in the order given. The int32 constant is
    // converted to size_t so that min compares like types.
    const std::size_t shown = std::min<std::size_t>(recentFiles.size(), kRecentFileCount);
    for (std::size_t i = 0; i < shown; ++i) {
        // Example: a first path C:\a&b.kmd becomes "&1 C:\a&&b.kmd" with id 57616, and its digit
        // is the access key.
        std::string text = "&" + std::to_string(i + 1) + " ";
        // '&' in a path would mark an access key instead of showing.
        for (char c : recentFiles[i].View()) {
            if (c == '&') text += '&';
            text += c;
        }
        file.push_back(PopupMenuItem::Command(text, ID_FILE_MRU_FIRST + static_cast<std::uint32_t>(i)));
    }
    // The extra separator is added only when a recent file was listed. With an empty list, the
    // separator after Print Setup sits directly above Exit.
    if (shown > 0) file.push_back(PopupMenuItem::Separator());
    file.push_back(command(ID_APP_EXIT));

    std::vector<PopupMenuItem> view = {toggle(ID_VIEW_TOOLBAR), toggle(ID_VIEW_STATUS_BAR),
                                       PopupMenuItem::Separator()};
    // The pane switches follow kPaneSwitches, so their menu order is changed there.
    for (std::uint32_t id : kPaneSwitches) view.push_back(toggle(id));
    view.push_back(PopupMenuItem::Separator());
    view.push_back(command(ID_CHANNEL_PARAMETERS));
    view.push_back(command(ID_CURVE_OPTIONS));

    std::vector<PopupMenuItem> settings = {command(ID_FILE_TYPES), command(ID_LANGUAGE),
                                           PopupMenuItem::Separator(), command(ID_ASCII_SAVE_OPTIONS)};
    std::vector<PopupMenuItem> help = {command(ID_HELP_INDEX), command(ID_APP_ABOUT)};

    // Only the File, View and Settings titles are relabeled, by position from kTopLevelStrings.
    return {PopupMenuItem::Submenu("File", std::move(file)), PopupMenuItem::Submenu("View", std::move(view)),
            PopupMenuItem::Submenu("Settings", std::move(settings)),
            PopupMenuItem::Submenu("&?", std::move(help))};
}

}  // namespace tvr::app
