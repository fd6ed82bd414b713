// The start-up of the application object and the commands it answers.
#include "app/commands.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "formats/tvd_file.h"
#include "foundation/file.h"
#include "foundation/ini_file.h"
#include "foundation/registry.h"
#include "foundation/settings_node.h"
#include "foundation/tools.h"
#include "foundation/variable.h"
#include "foundation/xml_file.h"
#include "model/display_settings_tree.h"
#include "platform/qt/popup_menu.h"
#include "platform/system_info.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

using tvr::app::FileChoice;
using tvr::app::FileDialogRequest;
using tvr::app::IDYES;
using tvr::app::MB_OK;
using tvr::app::MB_YESNO;

namespace {

// Told by the file chooser for a typed name whose bytes cannot be known (our own text).
constexpr std::int32_t kUnknownBytesText = 81060;

std::tm SystemLocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

bool EndsWithNoCase(const CTVRString& text, const char* suffix)
{
    const std::string_view view = text.View();
    const std::string_view end(suffix);
    if (view.size() < end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i) {
        char c = view[view.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i]) return false;
    }
    return true;
}

// The order of the program's text, bytes compared as signed characters and a proper prefix first, of
// names as the user reads them: a system name is compared in the program's text, where "\xC3\xA4" is the
// one character 0xE4, and a character the code page lacks sorts after the code page's.
bool CommandLineLess(const std::string& a, const std::string& b)
{
    return tvr::platform::ComparePathTexts(tvr::platform::SystemPathToText(a),
                                           tvr::platform::SystemPathToText(b), false) < 0;
}

// The folder of a path on this system: the text before its last '/' ('\\' is a character of a name
// here); empty when there is none.
CTVRString FolderOf(const CTVRString& path)
{
    const std::string_view view = path.View();
    const std::size_t slash = view.rfind('/');
    if (slash == std::string_view::npos) return CTVRString();
    return CTVRString(std::string(view.substr(0, slash)));
}

// The places a chooser offers beside its list: the recording's folder and the folders of the recent files.
void OfferPlaces(tvr::app::FileDialogRequest& request, const CTVRString& current,
                 const std::vector<CTVRString>& recent)
{
    request.recordingFolder = FolderOf(current);
    for (const CTVRString& path : recent) {
        const CTVRString folder = FolderOf(path);
        if (!folder.IsEmpty()) request.recentFolders.push_back(folder);
    }
}

// A name in the folder equal to `name` without ASCII case (the exact name first); empty when none.
std::string FindNoCase(const std::string& folder, const std::string& name)
{
    std::error_code error;
    if (std::filesystem::exists(folder + name, error)) return folder + name;
    std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error);
    if (error) return std::string();
    auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    const std::string wanted = lower(name);
    for (const auto& entry : it) {
        if (lower(entry.path().filename().string()) == wanted)
            return folder + entry.path().filename().string();
    }
    return std::string();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// start-up

bool CKalmoranApp::InitInstance(const Startup& startup)
{
    const auto done = [&startup](const char* step) {
        if (startup.stepDone) startup.stepDone(step);
    };
    LoadRecentFiles();
    LoadSettings();
    done("options");

    if (m_pDocument == nullptr) m_ownedDocument = std::make_unique<CKalmoranDoc>(*this);
    if (!startup.createWindows || !startup.createWindows()) return false;
    m_pDocument->OnNewDocument();
    LocalizeMenu();
    done("windows");

    ShowSplashOncePerDay(startup.localNow ? startup.localNow() : SystemLocalNow());

    if (startup.showMainWindow) startup.showMainWindow();
    LocalizeMenu();
    Host().SetLanguage(m_language);
    done("shown");
    // The first start's question about the desktop's file types comes once the window stands, over it and
    // in the window's language: asked on an empty desktop it was a question about a program not yet seen.
    AskAssociationsOnFirstStart(m_dialogs.fileTypes);

    LoadProgramSettings(startup.programFolder);
    if (!startup.arguments.empty()) OpenCommandLineFiles(startup.arguments);
    done("load");
    return true;
}

bool CKalmoranApp::ShowSplashOncePerDay(const std::tm& today)
{
    CTVRVariables list;
    std::int16_t day = 0;
    std::int16_t month = 0;
    std::int16_t year = 0;
    if (ReadRegistryVariables(HKEY_CURRENT_USER, kSplashKey, list) == 0) {
        list.GetInt16("Day", day, 0);
        list.GetInt16("Month", month, 0);
        list.GetInt16("Year", year, 0);
    }
    const int todayYear = today.tm_year + 1900;
    if (day == today.tm_mday && month == today.tm_mon + 1 && year == todayYear) return false;
    list.SetString("Day", CTVRString::FormatInt(today.tm_mday));
    list.SetString("Month", CTVRString::FormatInt(today.tm_mon + 1));
    list.SetString("Year", CTVRString::FormatInt(todayYear));
    WriteRegistryVariables(HKEY_CURRENT_USER, kSplashKey, list);
    if (m_dialogs.splash) m_dialogs.splash();
    return true;
}

void CKalmoranApp::LoadProgramSettings(const CTVRString& programFolder)
{
    const CTVRString argument = GetArgument(0);
    if (!argument.IsEmpty()) {
        if (EndsWithNoCase(argument, ".ini") || EndsWithNoCase(argument, ".xml")) {
            CTVRSettingsNode root;
            std::int32_t result = -1;
            if (EndsWithNoCase(argument, ".ini")) {
                CTVRIniFile file;
                if (file.OpenRead(argument) == 0) result = file.ReadTree(root, true, true);
            } else {
                CTVRXmlFile file;
                if (file.OpenRead(argument) == 0) result = file.Parse(root, true);
            }
            if (result >= 0) {
                ApplySettingsTree(root, m_defaultSettings);
                m_programSettingsLoaded = true;
            }
            return;
        }
        CTVRTvdFile file;
        if (file.OpenRead(argument) == 0) {
            file.ReadSettingsNoMarkers(m_defaultSettings);
            file.Close();
            m_programSettingsLoaded = true;
        }
        return;
    }
    for (const std::string& folder : ProgramSettingsFolders(tvr::foundation::ToSystemPath(programFolder))) {
        const std::string found = FindNoCase(folder, "settings.kmd");
        if (found.empty()) continue;
        CTVRTvdFile file;
        if (file.OpenRead(tvr::foundation::FromSystemPath(found)) != 0) continue;
        // Whatever the read gives: a file cut short still yields the settings it holds.
        file.ReadSettingsNoMarkers(m_defaultSettings);
        file.Close();
        m_programSettingsLoaded = true;
        return;
    }
}

std::vector<std::string> CKalmoranApp::ProgramSettingsFolders(const std::string& programFolder)
{
    std::vector<std::string> folders;
    auto add = [&folders](std::string folder) {
        if (folder.empty()) return;
        if (folder.back() != '/') folder += '/';
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    // Relative entries of the XDG variables are invalid under the base directory rules: passed over.
    auto absolute = [](const std::string& folder) { return !folder.empty() && folder.front() == '/'; };
    add(programFolder);
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (dataHome != nullptr && absolute(dataHome))
        add(std::string(dataHome) + "/kalmoran");
    else if (home != nullptr && absolute(home))
        add(std::string(home) + "/.local/share/kalmoran");
    if (absolute(programFolder)) {
        // An installed program lives in <prefix>/bin and its data in <prefix>/share/kalmoran.
        const std::filesystem::path bin = std::filesystem::path(programFolder).lexically_normal();
        const std::filesystem::path prefix = (bin.has_filename() ? bin : bin.parent_path()).parent_path();
        add((prefix / "share" / "kalmoran").string());
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string dirs =
        dataDirs != nullptr && dataDirs[0] != '\0' ? dataDirs : "/usr/local/share/:/usr/share/";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t colon = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, colon - start);
        if (absolute(dir)) add(dir + (dir.back() == '/' ? "" : "/") + "kalmoran");
        start = colon + 1;
    }
    return folders;
}

void CKalmoranApp::OpenCommandLineFiles(const std::vector<std::string>& arguments)
{
    std::vector<std::string> paths;
    for (const std::string& argument : arguments) {
        if (argument.empty()) continue;
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(argument, error);
        std::string path = error ? argument : absolute.lexically_normal().string();
        // From a working folder deeper than the system takes in one path, the absolute path names nothing
        // the system can reach, while the name as given still reaches the file.
        if (path.size() >= PATH_MAX && argument.front() != '/') path = argument;
        paths.push_back(path);
    }
    if (paths.empty() || m_pDocument == nullptr) return;
    std::sort(paths.begin(), paths.end(), CommandLineLess);
    std::error_code error;
    if (!std::filesystem::exists(paths.front(), error)) {
        // A path the system refuses for its length is said; a missing one opens nothing, silently.
        if (error == std::errc::filename_too_long) {
            CTVRString text = LoadString(CKalmoranApp::kPathTooLongText);
            text.Replace(CTVRString("%1"), tvr::foundation::FromSystemPath(paths.front()));
            MessageBoxText(text, MB_OK | tvr::app::MB_ICONWARNING);
        }
        return;
    }
    m_pDocument->OnOpenSystemPath(paths.front());
}

// ---------------------------------------------------------------------------------------------------
// commands

bool CKalmoranApp::OnCommand(std::uint32_t id)
{
    using namespace tvr::app;
    if (IsRecentFileCommand(id)) {
        const std::size_t n = id - ID_FILE_MRU_FIRST;
        if (n >= m_recent.size() || m_pDocument == nullptr) return true;
        const CTVRString entry = m_recent[n];
        if (!m_pDocument->OpenRecentFile(entry)) m_pDocument->OnOpenDocument(entry);
        return true;
    }
    switch (id) {
        case ID_FILE_OPEN:
            DoFileOpen(false);
            return true;
        case ID_FILE_OPEN_SELECTIVE:
            DoFileOpen(true);
            return true;
        case ID_FILE_SAVE:
        case ID_FILE_SAVE_AS:
            DoFileSaveAs(false);
            return true;
        case ID_FILE_SAVE_SELECTIVE:
            DoFileSaveAs(true);
            return true;
        case ID_FILE_NEW_DOCUMENT:
            if (m_pDocument != nullptr) m_pDocument->OnNewDocument();
            return true;
        case ID_LANGUAGE: {
            std::int32_t language = m_language;
            if (m_dialogs.language) m_dialogs.language(language);
            m_language = language;
            LocalizeMenu();
            Host().SetLanguage(m_language);
            return true;
        }
        case ID_SHOW_TITLE:
        case ID_SHOW_CHANNEL_TREE:
        case ID_SHOW_VALUES:
        case ID_SHOW_VARIABLES:
        case ID_SHOW_COMMENT: {
            bool& flag = id == ID_SHOW_TITLE          ? m_showTitle
                         : id == ID_SHOW_CHANNEL_TREE ? m_showChTree
                         : id == ID_SHOW_VALUES       ? m_showValues
                         : id == ID_SHOW_VARIABLES    ? m_showVariables
                                                      : m_showComment;
            flag = !flag;
            Host().ShowPane(id, flag);
            LocalizeMenu();
            Host().RelayoutView();
            return true;
        }
        case ID_FILE_TYPES:
            if (m_dialogs.fileTypes) m_dialogs.fileTypes();
            return true;
        case ID_ASCII_SAVE_OPTIONS:
            if (m_dialogs.asciiSaveOptions) m_dialogs.asciiSaveOptions(m_asciiOptions);
            return true;
        case ID_ASCII_LOAD_OPTIONS:
            if (m_dialogs.asciiLoadOptions) m_dialogs.asciiLoadOptions(m_asciiOptions);
            return true;
        case ID_CHANNEL_PARAMETERS:
            if (m_dialogs.channelParameters) m_dialogs.channelParameters();
            return true;
        case ID_HELP_INDEX:
            OnHelp();
            return true;
        case ID_PRINT_REPORT:
            return true;
        default:
            return IsIgnoredCommand(id);
    }
}

void CKalmoranApp::DoFileOpen(bool selective)
{
    FileDialogRequest request;
    request.title = LoadString(4026);
    // The recordings stay the default; text files (CSV, TSV, logger texts) are one choice away.
    const char* const texts = "*.csv;*.txt;*.tsv;*.asc;*.dat;*.log";
    if (m_language == 1) {
        request.filters = {{"All supported datatypes", "*.kmd;*.qyr;*.tvd"},
                           {"Kalmoran Documents (*.kmd)", "*.kmd"},
                           {"QYR File Format (*.qyr)", "*.qyr"},
                           {"Text files", texts},
                           {"All Files (*.*)", "*.*"}};
    } else {
        request.filters = {{"Alle Dateiformate", "*.kmd;*.qyr;*.tvd"},
                           {"Kalmoran Dokumente (*.kmd)", "*.kmd"},
                           {"QYR Datei Format (*.qyr)", "*.qyr"},
                           {"Textdateien", texts},
                           {"Alle Dateien (*.*)", "*.*"}};
    }
    // The chooser opens where the user works, as the desktop's programs do: in the folder of the recording
    // shown (however it was opened), else in the folder of the last file chosen here.
    const CTVRString shown = FolderOf(m_currentPath);
    std::error_code error;
    request.folder =
        !shown.IsEmpty() && std::filesystem::is_directory(tvr::foundation::ToSystemPath(shown), error)
            ? shown
            : m_lastLoadDir;
    request.defaultExtension = "kmd";
    request.mustExist = true;
    request.unknownBytesText = LoadString(kUnknownBytesText);
    OfferPlaces(request, m_currentPath, m_recent);
    if (m_pUi == nullptr) return;
    const FileChoice choice = m_pUi->ChooseOpenFile(request);
    if (choice.result == FileChoice::Result::NotRepresentable) {
        MessageBoxById(4506, MB_OK);
        return;
    }
    if (!choice.Chosen()) return;
    if (selective)
        DoFileOpenSelective(choice.path);
    else if (m_pDocument != nullptr)
        m_pDocument->OnOpenDocument(choice.path);
    m_lastLoadDir = FolderOf(choice.path);
}

bool CKalmoranApp::DoFileOpenSelective(const CTVRString& path)
{
    if (m_pDocument == nullptr) return false;
    CTVRChannelList channels;
    m_pDocument->ReadChannelList(path, channels);
    if (!m_dialogs.channelSelection || !m_dialogs.channelSelection(channels)) return false;
    return OpenChosenChannels(path, channels);
}

bool CKalmoranApp::OpenChosenChannels(const CTVRString& path, CTVRChannelList& channels)
{
    if (m_pDocument == nullptr) return false;
    // The selection belongs to the recording shown until the new one replaces it: a save the user cancels
    // keeps both.
    if (!AskSaveChangesBeforeLeaving()) return false;
    // The dialog's list is the caller's to drop: its channels become the selection as they stand, where a
    // copy of each would double the work of a rig's thousands of channels between OK and the load.
    m_pDocument->GetSelectionList().SwapEntries(channels);
    return m_pDocument->LoadSelected(path);
}

bool CKalmoranApp::RunSaveSelectiveDialog(tvr::app::SaveSelection& selection)
{
    selection = tvr::app::SaveSelection();
    if (!m_dialogs.saveSelective) return false;
    tvr::app::SaveSelection chosen;
    if (!m_dialogs.saveSelective(chosen)) return false;
    selection = chosen;
    return true;
}

CKalmoranApp::SaveOutcome CKalmoranApp::DoFileSaveAs(bool selective)
{
    tvr::app::SaveSelection selection;
    if (selective) {
        if (!RunSaveSelectiveDialog(selection)) return SaveOutcome::Cancelled;
        // NaN compares false as well: such a range means the whole recording.
        if (!(selection.from < selection.to)) selection.from = selection.to = 0.0;
    }
    FileDialogRequest request;
    request.title = LoadString(4027);
    request.filters = {{LoadString(80702), "*.csv"}, {LoadString(80701), "*.*"}};
    // The whole recording may also be kept as a recording: a text file opened becomes one that opens with
    // its settings and at the reader's speed.
    if (!selective)
        request.filters.insert(
            request.filters.begin() + 1,
            {m_language == 1 ? "Kalmoran Documents (*.kmd)" : "Kalmoran Dokumente (*.kmd)", "*.kmd"});
    request.defaultExtension = "csv";
    request.unknownBytesText = LoadString(kUnknownBytesText);
    OfferPlaces(request, m_currentPath, m_recent);
    request.fileName =
        m_currentPath.GetLength() < 4 ? m_currentPath : m_currentPath.Left(m_currentPath.GetLength() - 4);
    if (m_pUi == nullptr || m_pDocument == nullptr) return SaveOutcome::Cancelled;
    const FileChoice choice = m_pUi->ChooseSaveFile(request);
    if (choice.result == FileChoice::Result::NotRepresentable) {
        MessageBoxById(4504, MB_OK);
        return SaveOutcome::Failed;
    }
    if (!choice.Chosen()) {
        m_modified = false;
        return SaveOutcome::Cancelled;
    }
    std::error_code error;
    if (std::filesystem::exists(tvr::foundation::ToSystemPath(choice.path), error) &&
        MessageBoxById(4502, MB_YESNO) != IDYES)
        return SaveOutcome::Cancelled;
    CTVRString extension = choice.path.Right(4);
    extension.MakeLower();
    if (!selective && extension == ".kmd") {
        if (!m_pDocument->SaveRecording(choice.path)) return SaveOutcome::Failed;
    } else if (!m_pDocument->SaveAscii(choice.path, selection.from, selection.to, selection.keepXOffset,
                                       selection.onlyDisplayed)) {
        return SaveOutcome::Failed;
    }
    // The folder sequence stays the recording's: the CSV file's folder is not listed.
    m_modified = false;
    return SaveOutcome::Saved;
}

void CKalmoranApp::LocalizeMenu()
{
    using namespace tvr::app;
    std::vector<tvr::platform::PopupMenuItem> menu = BuildMainMenuResource(m_recent);
    for (const MenuLabel& label : MainMenuLabels())
        CTVRTools::SetMenuItemLangText(menu, label.command, label.stringId, m_language, false);
    for (std::uint32_t i = 0; i < std::size(kTopLevelStrings); ++i)
        CTVRTools::SetMenuItemLangText(menu, i, kTopLevelStrings[i], m_language, true);
    if (menu.size() > 1) {
        for (tvr::platform::PopupMenuItem& item : menu[1].children) {
            if (std::find(std::begin(kPaneSwitches), std::end(kPaneSwitches), item.command) !=
                std::end(kPaneSwitches))
                item.checked = Host().IsPaneShown(item.command);
        }
    }
    Host().SetMainMenu(menu);
}

void CKalmoranApp::OnHelp() { Host().ShowHelp(m_language); }
