// CKalmoranApp: what outlives a document: the default display settings, the ASCII options, the report
// templates and margins, the association flags, the language and the pane switches; the modified flag
// and the save question; the recent-file list; the options kept in the registry; every message box of the
// shell. A plain object: the Qt application object is main()'s, and the dialogs come through
// tvr::app::CUiServices, so the whole object runs in tests without a display.
#pragma once

#include "app/shell_dialogs.h"
#include "app/shell_host.h"
#include "app/ui_services.h"
#include "formats/ascii_options.h"
#include "foundation/string.h"
#include "foundation/variable.h"
#include "model/display_settings.h"
#include "model/record.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CKalmoranDoc;
class CKalmoranView;
class QTranslator;

class CKalmoranApp {
public:
    // Registry keys below HKEY_CURRENT_USER.
    static constexpr const char* kSettingsKey = "Software\\Tovrin\\Kalmoran\\Options\\SETTINGS";
    static constexpr const char* kAsciiKey = "Software\\Tovrin\\Kalmoran\\Options\\ASCIISAVE";
    static constexpr const char* kAssociationsKey = "Software\\Tovrin\\Kalmoran\\Associations";
    static constexpr const char* kFirstStartKey = "Software\\Tovrin\\Kalmoran\\Association";
    static constexpr const char* kSplashKey = "Software\\Tovrin\\Kalmoran\\ReaderSplash\\SplashDate";
    static constexpr const char* kRecentKey = "Software\\Tovrin\\Kalmoran\\Recent File List";
    // The choices made for text files of each layout the import could not tell for certain.
    static constexpr const char* kTextLayoutsKey = "Software\\Tovrin\\Kalmoran\\Options\\TEXTLAYOUTS";
    static constexpr std::int32_t kRecentCount = 4;
    static constexpr std::int32_t kAssociationCount = 16;
    // The string of the message boxes' caption.
    static constexpr std::int32_t kCaptionId = 4006;

    enum class SaveOutcome { Saved, Cancelled, Failed };

    // What the start-up needs of the world outside the object; main() fills it, tests inject their own.
    struct Startup {
        std::vector<std::string> arguments;  // the command line after the program's name (file system text)
        CTVRString programFolder;            // the program's folder with a trailing '/'
        std::function<std::tm()> localNow;   // the local date and time; null: the system clock
        // Creates the main frame and the view (which set the host); false fails the start.
        std::function<bool()> createWindows;
        std::function<void()> showMainWindow;
        // Told the name of each start-up step as it ends, for measuring the start; may be null.
        std::function<void(const char*)> stepDone;
    };

    CKalmoranApp();
    ~CKalmoranApp();
    CKalmoranApp(const CKalmoranApp&) = delete;
    CKalmoranApp& operator=(const CKalmoranApp&) = delete;

    // ---- the single document and the windows (not owned) ----
    CKalmoranDoc* m_pDocument = nullptr;  // set by the document's constructor
    CKalmoranView* m_pView = nullptr;     // set by the view's constructor, cleared by its destructor
    // The view, record window and frame; null means a shell without windows (a do-nothing host).
    void SetHost(tvr::app::CShellHost* host) { m_pHost = host; }
    tvr::app::CShellHost& Host() { return m_pHost != nullptr ? *m_pHost : m_nullHost; }
    // The dialogs; null means every box answers as if closed without a button.
    void SetUiServices(tvr::app::CUiServices* services) { m_pUi = services; }
    tvr::app::CUiServices* GetUiServices() const { return m_pUi; }

    // ---- members read directly by the shell ----
    CTVRDisplaySettings m_defaultSettings;
    CAsciiOptions m_asciiOptions;
    CTVRFftParams m_fftParams;
    CTVRString m_reportTopLine;
    CTVRString m_reportBottomLine;
    double m_reportMarginLeft = 20.0;  // millimetres
    double m_reportMarginRight = 10.0;
    double m_reportMarginTop = 10.0;
    double m_reportMarginBottom = 10.0;
    // Flag 0: .kmd and .tvd in the folder sequence; flag 1: .qyr. The others have no meaning here.
    bool m_associations[kAssociationCount] = {};
    std::int32_t m_language = 0;  // 0 German, 1 English
    CTVRString m_lastLoadDir;
    CTVRString m_currentPath;
    bool m_showTitle = true;
    bool m_showChTree = true;
    bool m_showComment = true;
    bool m_showValues = false;
    bool m_showVariables = true;
    bool m_showSpectra = false;
    bool m_showProcess = false;
    bool m_programSettingsLoaded = false;
    // Off for a run without a window: the files a script opens do not push the user's out of the list.
    bool m_recordRecentFiles = true;
    // The main window as the user left it: its place, size and maximised state (the window system's
    // record of it, in base64), and the record window's pane sizes as "title,bottom,tree" in pixels.
    CTVRString m_windowPlacement;
    CTVRString m_paneSizes;

    // ---- start-up ----
    // Options, first-start file types, document and windows, menu, splash, the program's default display
    // settings, then the first file of the command line. False only when the windows could not be made.
    bool InitInstance(const Startup& startup);
    // The first path of the command line in byte order (each argument one path, made absolute) is opened
    // when it exists; the others are not opened.
    void OpenCommandLineFiles(const std::vector<std::string>& arguments);
    // Shows the splash screen when the stored date is not today's, and stores today's. True when shown.
    bool ShowSplashOncePerDay(const std::tm& today);
    // settings.kmd (any case) into the default display settings, from the first of the
    // ProgramSettingsFolders that holds one that opens; silent when there is none.
    void LoadProgramSettings(const CTVRString& programFolder);
    // Where settings.kmd is looked for, in order, each with a trailing '/': the program's folder; the
    // user's data folder ($XDG_DATA_HOME, else ~/.local/share) with "kalmoran/"; the installed data folder
    // <prefix>/share/kalmoran/ of a program in <prefix>/bin/; "kalmoran/" in each of $XDG_DATA_DIRS (else
    // /usr/local/share and /usr/share). Relative entries are passed over, repeated ones listed once.
    static std::vector<std::string> ProgramSettingsFolders(const std::string& programFolder);
    // The document made by InitInstance (or the one registered before).
    CKalmoranDoc* GetDocument() const { return m_pDocument; }

    // ---- commands ----
    // The application's command map; true when the command belongs to it.
    bool OnCommand(std::uint32_t id);
    void DoFileOpen(bool selective);
    // The channel selection dialog on the file's channels; on OK only those are loaded. False when nothing
    // was loaded.
    bool DoFileOpenSelective(const CTVRString& path);
    // What follows the dialog's OK: the channels whose selected flag is set (channels as the file's headers
    // named them) are loaded from the file. The document's selection takes the channels over; the list is
    // left with what the selection held before. False when nothing was loaded.
    bool OpenChosenChannels(const CTVRString& path, CTVRChannelList& channels);
    // CSV export through the save chooser (selective: the range dialog first). Saved only when the file was
    // written; the folder is then scanned and the modified flag cleared.
    SaveOutcome DoFileSaveAs(bool selective);
    // The selective save dialog; true on OK (a from not below to means the whole range).
    bool RunSaveSelectiveDialog(tvr::app::SaveSelection& selection);
    // A fresh main menu in the current language, check marks set, handed to the frame.
    void LocalizeMenu();
    void OnHelp();
    // The dialogs (entry points the dialog code fills in).
    tvr::app::CShellDialogs m_dialogs;

    // ---- argument list (nothing fills it) ----
    CTVRString GetArgument(std::int32_t i) const;
    void RemoveArgument(std::int32_t i);
    std::vector<CTVRString>& Arguments() { return m_arguments; }

    // ---- modified flag and the save question ----
    // The member, or the record window's flags.
    bool IsModified() const;
    void SetModified() { m_modified = true; }
    // Clears the member and the record window's flags.
    void ClearModified();

    // What Yes to the save question runs (the frame sets the CSV Save As).
    void SetSaveHook(std::function<SaveOutcome()> hook) { m_saveHook = std::move(hook); }
    // When modified: asks 4505 (Yes/No); Yes runs the save hook. A save that failed asks again, so edits
    // are never dropped by a failed write; No or a cancelled save end the question. A locked recording
    // has no save road: nothing is asked. Afterwards the flag is cleared. True when a save succeeded.
    bool AskSaveChanges();
    // The same question before the recording shown is left: the program closes or another recording
    // (or a new document) takes its place. False when the user answered Yes and then cancelled the file
    // chooser: the caller then leaves nothing, and the changes and the flag stay.
    bool AskSaveChangesBeforeLeaving();

    // ---- recent files: at most four, newest first, kept in the registry ----
    void LoadRecentFiles();
    // Puts the path first (an equal entry moves up) and writes the list.
    void AddToRecentFileList(const CTVRString& path);
    const std::vector<CTVRString>& GetRecentFiles() const { return m_recent; }
    // Tells what the options store could not do and was not told yet (once the window's thread is free,
    // or at once from it: the close, after which no loop runs to tell it).
    void ShowStoreTroubles();

    // ---- options in the registry ----
    // The general settings, then LoadAsciiOptions, the argument list emptied, then LoadAssociations.
    void LoadSettings();
    // The general settings and the ASCII options. 0, or the first write error.
    std::int32_t SaveSettings();
    void LoadAsciiOptions();
    std::int32_t SaveAsciiOptions();
    // The options as the store keeps them, rendered from what is in memory now.
    CTVRVariables SettingsVariables() const;
    CTVRVariables AsciiVariables() const;
    void LoadAssociations();
    std::int32_t SaveAssociations();
    // Unless the first-start marker is set: sets it and runs the file-types dialog.
    void AskAssociationsOnFirstStart(const std::function<void()>& fileTypesDialog);
    // Registers (register and flag clear) or removes (not register and flag set) the desktop association
    // of the extension for this program; the flag follows only when that succeeded. The result code of
    // the registration (0 when nothing had to be done).
    std::int32_t SetFileAssociation(const CTVRString& programId, const CTVRString& extension, bool doRegister,
                                    bool& flag);
    // The program's folder when its path cannot be written into a desktop entry (bytes that are no UTF-8,
    // a control character), so no file type can be registered for it; empty otherwise.
    static std::string UnregistrableProgramFolder();
    // 0 German, 1 English, from the user's language settings.
    static std::int32_t LanguageFromUserLocale();

    // ---- message boxes ----
    // A box with the caption 4006 in the current language; the button pressed (tvr::app::IDOK ...).
    std::int32_t MessageBoxText(const CTVRString& text, std::uint32_t type);
    std::int32_t MessageBoxById(std::int32_t id, std::uint32_t type);
    // The options store could not write its file or folder (%1 the path, %2 the system's reason).
    static constexpr std::int32_t kOptionsNotKeptText = 81003;
    // A path longer than the system takes (%1 the path).
    static constexpr std::int32_t kPathTooLongText = 81061;
    // The reason of a system error (an errno value) in the program's language.
    CTVRString SystemErrorText(int error) const;
    // Another process held the options store's lock (%1 the lock file).
    static constexpr std::int32_t kOptionsLockedText = 81004;
    // The string of the id in the current language.
    CTVRString LoadString(std::int32_t id) const;
    // The import options for the text file: the application's, with the choices remembered for the file's
    // layout, or asked for (textLayout dialog) when the layout leaves the reading open. False when the
    // user cancelled the question: the file is not to be read.
    bool ChooseTextLayout(CAsciiFile& file, CAsciiOptions& options);
    // Codes of the file services: their text with OK and -1; -1210 its text and 0; others nothing and 0.
    std::int32_t ShowErrorMessage(std::int32_t code);
    std::int32_t ShowTransferErrorMessage(std::int32_t code, bool reconnectOffered);
    // The string id of a file-service code; 0 for a code without a message.
    static std::int32_t ErrorMessageId(std::int32_t code);

private:
    enum class SaveAnswer { NotSaved, Saved, Cancelled };
    // Asks until answered; NotSaved also when there is nothing to save or the recording is locked.
    SaveAnswer RunSaveQuestion();
    tvr::app::CShellHost* m_pHost = nullptr;
    tvr::app::CShellHost m_nullHost;
    tvr::app::CUiServices* m_pUi = nullptr;
    bool m_modified = false;
    std::function<SaveOutcome()> m_saveHook;
    std::vector<CTVRString> m_arguments;
    std::vector<CTVRString> m_recent;
    std::vector<CTVRString> m_recentUnwritten;  // opened while the store refused the list, newest first
    std::unique_ptr<CKalmoranDoc> m_ownedDocument;
    // Qt's own texts and, asked before them, Qt's standard buttons in m_language; installed while the
    // application object lives (a translator takes itself out when destroyed).
    std::unique_ptr<QTranslator> m_qtTexts;
    std::unique_ptr<QTranslator> m_standardTexts;
    // What the options store could not do, told to the user once the window's thread is free: the store
    // tells each kind once per run, from the thread of the change that met it.
    struct StoreTrouble {
        bool locked = false;
        std::string path;  // the file system's form
        int error = 0;
    };
    // The options as they were read (rendered as SettingsVariables gives them) and as the store held them
    // then: the save at the end writes only what this run changed, or what the store lacked.
    CTVRVariables m_settingsAsLoaded;
    CTVRVariables m_settingsStored;
    CTVRVariables m_asciiAsLoaded;
    CTVRVariables m_asciiStored;
    std::mutex m_troubleMutex;
    std::vector<StoreTrouble> m_storeTroubles;
};
