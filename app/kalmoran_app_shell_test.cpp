// Start-up, command line, menu and file commands of the application object, with a recording host in place
// of the windows and scripted dialogs.
#include "app/commands.h"
#include "app/dialog_entries.h"
#include "app/install_dialogs.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "formats/tvd_file.h"
#include "foundation/file.h"
#include "foundation/ini_file.h"
#include "foundation/registry.h"
#include "foundation/settings_node.h"
#include "foundation/xml_file.h"
#include "model/display_settings_tree.h"
#include "foundation/variable.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "model/record.h"
#include "platform/qt/popup_menu.h"
#include "tests/block_builder.h"
#include "tests/private_environment.h"
#include "tests/recording_blocks.h"
#include "tests/scoped_env.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using tvr::app::FileChoice;
using tvr::app::IDNO;
using tvr::app::IDYES;
using tvr::platform::PopupMenuItem;
using tvr::test::Bytes;
using tvr::test::ScopedEnv;
using tvr::test::ScriptedUi;
using tvr::test::TempRecording;
using tvr::test::WindowBlock;
namespace fs = std::filesystem;

namespace {

// ASSERT_TRUE returns only from this helper, not from the calling test. A failed write is reported
// with its path, but the test goes on and then fails where it expects the file.
void WriteFile(const std::string& path, const Bytes& bytes) { ASSERT_TRUE(bytes.WriteTo(path)) << path; }

// Records what the application asks of the windows.
class RecordingHost : public tvr::app::CShellHost {
public:
    // Keeps the latest menu whole, replacing the previous one, and counts how often LocalizeMenu
    // handed one over. Pointers returned by Find into the old menu do not survive this assignment.
    void SetMainMenu(const std::vector<PopupMenuItem>& m) override
    {
        menu = m;
        ++menusSet;
    }
    // Tests compare this log as a sequence, so each SetLanguage call from InitInstance or
    // ID_LANGUAGE leaves exactly one entry.
    void SetLanguage(std::int32_t language) override
    {
        log.push_back("language " + std::to_string(language));
    }
    // The stored state is what IsPaneShown gives back to LocalizeMenu, so the menu's check marks
    // follow whatever the host was last told.
    void ShowPane(std::uint32_t command, bool show) override
    {
        shown[command] = show;
        log.push_back("pane " + std::to_string(command) + (show ? " on" : " off"));
    }
    // A command never passed to ShowPane counts as hidden, so a pane switch nobody touched gets no
    // check mark.
    bool IsPaneShown(std::uint32_t command) const override
    {
        const auto it = shown.find(command);
        return it != shown.end() && it->second;
    }
    void RelayoutView() override { log.push_back("relayout"); }
    void ShowHelp(std::int32_t language) override { log.push_back("help " + std::to_string(language)); }

    // Looks only at second-level items and skips separators. Top-level entries are never matched,
    // and the first item with the command wins; the result is nullptr when none has it.
    const PopupMenuItem* Find(std::uint32_t command) const
    {
        for (const PopupMenuItem& top : menu)
            for (const PopupMenuItem& item : top.children)
                if (!item.separator && item.command == command) return &item;
        return nullptr;
    }

    std::vector<PopupMenuItem> menu;
    int menusSet = 0;
    std::map<std::uint32_t, bool> shown;
    std::vector<std::string> log;
};

// Fills only the three fields ShowSplashOncePerDay reads. tm_mon is zero-based and tm_year counts
// from 1900, so month 12 is stored as 11 and the year as its value less 1900; every other field
// stays zero.
std::tm Today(int day = 12, int month = 12, int year = 2026)
{
    std::tm t{};
    t.tm_mday = day;
    t.tm_mon = month - 1;
    t.tm_year = year - 1900;
    return t;
}

class ShellFixture : public ::testing::Test {
protected:
    // m_env reads m_tmp.Path(), which works because m_tmp is declared first and so is constructed
    // first. The German locale is what makes a fresh start pick language 0.
    ShellFixture() : m_env(m_tmp.Path(), {.locale = "de_AT.UTF-8"})
    {
        // Gives startup.programFolder a folder that exists, so the program-folder search in
        // LoadProgramSettings has a real place to look.
        fs::create_directories(m_tmp.Path() + "/program");
    }

    // A start of the program; the log says in which order the outside world was asked.
    bool Start(CKalmoranApp& app, const std::vector<std::string>& arguments = {}, std::tm today = Today())
    {
        // Start wires everything before InitInstance runs. The scripted UI receives choosers and
        // message boxes, the file-types and splash dialogs only append to m_log, and the host is
        // attached inside createWindows. Attaching it there matters because InitInstance calls
        // LocalizeMenu, and with it Host(), right after createWindows returns; attaching it later
        // would leave that first menu without its host.
        app.SetUiServices(&m_ui);
        app.m_dialogs.fileTypes = [this] { m_log.push_back("file types"); };
        app.m_dialogs.splash = [this] { m_log.push_back("splash"); };
        CKalmoranApp::Startup startup;
        startup.arguments = arguments;
        // The trailing slash matches what ProgramSettingsFolders would add anyway, and FindNoCase
        // appends the file name straight to it.
        startup.programFolder = (m_tmp.Path() + "/program/").c_str();
        // Captured by value, so the splash decision is fixed by the row's day and never by the
        // clock.
        startup.localNow = [today] { return today; };
        startup.createWindows = [this, &app] {
            m_log.push_back("windows");
            app.SetHost(&m_host);
            return true;
        };
        startup.showMainWindow = [this] { m_log.push_back("show"); };
        // The result is false when createWindows fails or is missing, and true otherwise, whatever
        // the settings or command line gave.
        return app.InitInstance(startup);
    }
    // Joins with '/' because the names tested here are system byte strings under the temporary
    // folder.
    std::string Path(const std::string& name) const { return m_tmp.Path() + "/" + name; }

    // Declaration order carries meaning. m_tmp must be built before m_env, whose initializer reads
    // it, and members are destroyed in reverse, so the environment is torn down before the folder
    // goes.
    tvr::test::TempDir m_tmp{"shell"};
    tvr::test::PrivateEnvironment m_env;
    ScriptedUi m_ui;
    RecordingHost m_host;
    std::vector<std::string> m_log;
};

// ---------------------------------------------------------------------------------------------------
// start-up

TEST_F(ShellFixture, FileTypesAreAskedOverTheShownWindowOnlyAtTheFirstStart)
{
    {
        // The first start gets its own scope so the second start sees only what the first left in
        // the stored settings.
        CKalmoranApp app;
        ASSERT_TRUE(Start(app));
        // This is a first start with no splash date stored, so the splash comes before the window
        // is shown. The file-types question comes last, after "show".
        EXPECT_EQ(m_log, (std::vector<std::string>{"windows", "splash", "show", "file types"}));
        // The language is derived from the fixture's German locale; no dialog chose it.
        EXPECT_EQ(app.m_language, 0);  // from the German locale
        ASSERT_FALSE(m_host.menu.empty());
        EXPECT_EQ(m_host.menu[0].text, "&Datei");
        // The last word to the frame is SetLanguage, called after showMainWindow and the second
        // LocalizeMenu.
        EXPECT_EQ(m_host.log.back(), "language 0");
    }
    m_log.clear();
    CKalmoranApp again;
    ASSERT_TRUE(Start(again));
    // Same day and not the first start, so neither the splash nor the file-types question appears.
    EXPECT_EQ(m_log, (std::vector<std::string>{"windows", "show"}));

    // An English user's first start: the dialog already speaks English.
    DeleteRegistryTree(HKEY_CURRENT_USER, "Software\\Tovrin");
    // Deleting the stored tree makes this a first start again, now under an English locale.
    ScopedEnv english("LC_ALL", "en_US.UTF-8");
    CKalmoranApp english_app;
    std::int32_t dialogLanguage = -1;
    // Records the language at the moment the dialog runs. That shows the language is already taken
    // from the locale before AskAssociationsOnFirstStart.
    english_app.m_dialogs.fileTypes = [&] { dialogLanguage = english_app.m_language; };
    CKalmoranApp::Startup startup;
    // Only createWindows is given. InitInstance checks each of the other hooks before calling it,
    // and localNow falls back to the system clock.
    startup.createWindows = [] { return true; };
    ASSERT_TRUE(english_app.InitInstance(startup));
    EXPECT_EQ(dialogLanguage, 1);
}

TEST_F(ShellFixture, NoWindowsFailTheStart)
{
    CKalmoranApp app;
    app.SetUiServices(&m_ui);
    CKalmoranApp::Startup startup;
    // When createWindows returns false, InitInstance stops before OnNewDocument and the menu; a
    // missing createWindows gives the same false.
    startup.createWindows = [] { return false; };
    EXPECT_FALSE(app.InitInstance(startup));
}

TEST_F(ShellFixture, SplashOncePerDayAndTheDateRewritten)
{
    struct Row {
        const char* name;
        std::tm stored;
        bool shown;
    };
    const std::tm today = Today(12, 12, 2026);
    // Each row differs from today in one field only. The splash is suppressed only when day, month
    // and year all match.
    const Row rows[] = {{"same day", Today(12, 12, 2026), false},
                        {"other day", Today(11, 12, 2026), true},
                        {"other month", Today(12, 11, 2026), true},
                        {"other year", Today(12, 12, 2025), true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTVRVariables stored;
        stored.SetString("Day", CTVRString::FormatInt(row.stored.tm_mday));
        stored.SetString("Month", CTVRString::FormatInt(row.stored.tm_mon + 1));
        stored.SetString("Year", CTVRString::FormatInt(row.stored.tm_year + 1900));
        // The row's date is written before each new application, so every row starts from its own
        // stored state.
        ASSERT_EQ(WriteRegistryVariables(HKEY_CURRENT_USER, CKalmoranApp::kSplashKey, stored), 0);
        m_log.clear();
        CKalmoranApp app;
        app.m_dialogs.splash = [this] { m_log.push_back("splash"); };
        EXPECT_EQ(app.ShowSplashOncePerDay(today), row.shown);
        EXPECT_EQ(m_log.size(), row.shown ? 1u : 0u);
        CTVRVariables after;
        ReadRegistryVariables(HKEY_CURRENT_USER, CKalmoranApp::kSplashKey, after);
        std::int16_t day = 0, month = 0, year = 0;
        after.GetInt16("Day", day);
        after.GetInt16("Month", month);
        after.GetInt16("Year", year);
        // Either way the stored date is today afterwards. A shown splash rewrote it, and a
        // suppressed one found it already equal.
        EXPECT_EQ(day, 12);
        EXPECT_EQ(month, 12);
        EXPECT_EQ(year, 2026);
    }
    // Nothing stored yet (or unreadable): shown.
    DeleteRegistryTree(HKEY_CURRENT_USER, CKalmoranApp::kSplashKey);
    CKalmoranApp app;
    // With the key gone the read fails and day, month and year stay 0. Zero never equals a real
    // tm_mday, which runs 1 to 31, so the splash shows.
    EXPECT_TRUE(app.ShowSplashOncePerDay(today));
}

TEST_F(ShellFixture, ProgramFolderSettingsAreReadInAnyCaseOrSilentlyMissing)
{
    {
        CKalmoranApp app;
        const std::uint32_t before = app.m_defaultSettings.BackgroundColor;
        ASSERT_TRUE(Start(app));
        // No settings.kmd in any searched folder: the flag stays false, the colour keeps its
        // default and no message box is raised.
        EXPECT_FALSE(app.m_programSettingsLoaded);
        EXPECT_EQ(app.m_defaultSettings.BackgroundColor, before);
        EXPECT_TRUE(m_ui.boxes.empty());
    }
    // Written under a mixed-case name. FindNoCase compares names after lowering ASCII letters, so
    // "Settings.KMD" is still found.
    WriteFile(Path("program/Settings.KMD"), Bytes::File().Raw(WindowBlock(0x123456)));
    CKalmoranApp app;
    ASSERT_TRUE(Start(app));
    EXPECT_TRUE(app.m_programSettingsLoaded);
    EXPECT_EQ(app.m_defaultSettings.BackgroundColor, 0x123456u);
}

// settings.kmd is looked for beside the program, in the user's data folder, in the installed data folder
// of the program's prefix and in the system's data folders, in this order: the first found wins, and one
// that cannot be read gives way to the next.
TEST_F(ShellFixture, ProgramSettingsAreFoundBesideTheProgramThenInTheDataFolders)
{
    const std::string root = m_tmp.Path();
    // An absolute XDG_DATA_HOME is used in place of HOME, so HOME's folder is never searched here.
    tvr::test::ScopedEnv dataHome("XDG_DATA_HOME", (root + "/home-data").c_str());
    // The middle entry is relative and must be skipped. The last entry's trailing slash must not
    // yield a doubled '/' before "kalmoran".
    tvr::test::ScopedEnv dataDirs("XDG_DATA_DIRS",
                                  (root + "/local-share:relative/share:" + root + "/share/").c_str());
    struct Place {
        std::string file;
        std::uint32_t colour;
    };
    // Listed in search order. With the program in prefix/bin, ProgramSettingsFolders adds
    // prefix/share/kalmoran third, between the user's data folder and XDG_DATA_DIRS.
    const Place places[] = {
        {root + "/prefix/bin/settings.kmd", 0x010101},
        {root + "/home-data/kalmoran/SETTINGS.kmd", 0x020202},
        {root + "/prefix/share/kalmoran/settings.kmd", 0x030303},
        {root + "/local-share/kalmoran/settings.kmd", 0x040404},
        {root + "/share/kalmoran/settings.kmd", 0x050505},
    };
    for (const Place& place : places) {
        std::filesystem::create_directories(std::filesystem::path(place.file).parent_path());
        WriteFile(place.file, Bytes::File().Raw(WindowBlock(place.colour)));
    }
    // A relative entry of XDG_DATA_DIRS is never looked in.
    std::filesystem::create_directories(Path("relative/share/kalmoran"));
    WriteFile(Path("relative/share/kalmoran/settings.kmd"), Bytes::File().Raw(WindowBlock(0x999999)));
    // Each pass reads the first file still present, then replaces it with a folder of the same
    // name. exists() still finds that folder, but its OpenRead fails, and LoadProgramSettings
    // continues with the next place.
    for (const Place& place : places) {
        SCOPED_TRACE(place.file);
        CKalmoranApp app;
        app.LoadProgramSettings((root + "/prefix/bin/").c_str());
        EXPECT_TRUE(app.m_programSettingsLoaded);
        EXPECT_EQ(app.m_defaultSettings.BackgroundColor, place.colour);
        // Taken away, and a folder of that name in its place: the next one is read.
        std::filesystem::remove(place.file);
        std::filesystem::create_directory(place.file);
    }
    // Every place is now a folder and the relative entry is never looked in, so nothing loads.
    CKalmoranApp none;
    none.LoadProgramSettings((root + "/prefix/bin/").c_str());
    EXPECT_FALSE(none.m_programSettingsLoaded);

    // Without the variables: ~/.local/share, then /usr/local/share and /usr/share.
    tvr::test::ScopedEnv home("HOME", "/home/someone");
    // With XDG_DATA_HOME unset the HOME fallback applies. An empty XDG_DATA_DIRS counts as unset,
    // so the default "/usr/local/share/:/usr/share/" list is used.
    dataHome.Set(nullptr);
    dataDirs.Set("");
    // The trailing slash leaves lexically_normal with an empty filename. parent_path twice then
    // gives "/opt/kalmoran", so the third folder is "/opt/kalmoran/share/kalmoran/".
    EXPECT_EQ(CKalmoranApp::ProgramSettingsFolders("/opt/kalmoran/bin/"),
              (std::vector<std::string>{"/opt/kalmoran/bin/", "/home/someone/.local/share/kalmoran/",
                                        "/opt/kalmoran/share/kalmoran/", "/usr/local/share/kalmoran/",
                                        "/usr/share/kalmoran/"}));
    // From "/usr/bin/" the prefix share folder is "/usr/share/kalmoran/", added third. The default
    // list's copy of it is dropped as a duplicate, which leaves "/usr/local/share/kalmoran/" last.
    EXPECT_EQ(CKalmoranApp::ProgramSettingsFolders("/usr/bin/"),
              (std::vector<std::string>{"/usr/bin/", "/home/someone/.local/share/kalmoran/",
                                        "/usr/share/kalmoran/", "/usr/local/share/kalmoran/"}));
}

TEST_F(ShellFixture, ASettingsArgumentIsReadAsIniXmlOrBlockFile)
{
    CTVRDisplaySettings marked;
    marked.BackgroundColor = 0x00ABCDEF;
    CTVRSettingsNode tree;
    WriteDisplaySettingsTree(tree, marked, true);
    {
        CTVRIniFile ini;
        // The upper-case ".INI" still selects the INI reader, because EndsWithNoCase lowers the
        // argument's letters before comparing.
        ASSERT_EQ(ini.OpenWrite(Path("look.INI").c_str()), 0);
        ASSERT_EQ(ini.WriteTree(tree), 0);
        CTVRXmlFile xml;
        ASSERT_EQ(xml.OpenWrite(Path("look.xml").c_str()), 0);
        ASSERT_EQ(xml.WriteTree(tree), 0);
    }
    // An extension that is neither .ini nor .xml goes to CTVRTvdFile's ReadSettingsNoMarkers, like
    // the program folder's settings.kmd.
    WriteFile(Path("look.kmd"), Bytes::File().Raw(WindowBlock(0x00ABCDEF)));
    // The program folder's settings.kmd is not read when an argument names the file.
    WriteFile(Path("program/settings.kmd"), Bytes::File().Raw(WindowBlock(0x111111)));
    for (const char* name : {"look.INI", "look.xml", "look.kmd"}) {
        SCOPED_TRACE(name);
        CKalmoranApp app;
        // Pushed as the first argument, the one LoadProgramSettings reads with GetArgument(0).
        app.Arguments().push_back(Path(name).c_str());
        app.LoadProgramSettings((m_tmp.Path() + "/program/").c_str());
        EXPECT_TRUE(app.m_programSettingsLoaded);
        EXPECT_EQ(app.m_defaultSettings.BackgroundColor, 0x00ABCDEFu);
    }
    // A named INI that cannot be opened leaves result at -1 and returns at once. The program
    // folder's settings.kmd is not consulted as a fallback.
    CKalmoranApp missing;
    missing.Arguments().push_back(Path("gone.ini").c_str());
    missing.LoadProgramSettings((m_tmp.Path() + "/program/").c_str());
    EXPECT_FALSE(missing.m_programSettingsLoaded);
}

// A settings file given at the start is standard XML that other programs read, and a file written by an
// older version (a raw "&", the euro sign as the single byte 0x80) still gives the same settings.
TEST_F(ShellFixture, AnXmlSettingsArgumentIsStandardXmlAndOlderFilesStillRead)
{
    // The name mixes characters XML must escape ('&', '<', '>') with a byte above 0x7F, so both
    // escaping and text encoding are exercised.
    const CTVRString name("Druck & Temp \x80 <1>");
    CTVRDisplaySettings marked;
    // The unit is split into two literals so the hex escape \xB0 stops there instead of taking the
    // 'C' as another hex digit.
    ASSERT_GE(marked.AddPlotForNameAndUnit(name,
                                           "\xB0"
                                           "C"),
              0);
    CTVRSettingsNode tree;
    WriteDisplaySettingsTree(tree, marked, true);
    CTVRXmlFile xml;
    ASSERT_EQ(xml.OpenWrite(Path("look.xml").c_str()), 0);
    ASSERT_EQ(xml.WriteTree(tree), 0);

    std::ifstream in(Path("look.xml"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A separate parser, Qt's, judges the file, so "standard" means readable by something other
    // than CTVRXmlFile.
    QXmlStreamReader reader(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    bool nameSeen = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement()) continue;
        for (const QXmlStreamAttribute& attribute : reader.attributes())
            nameSeen = nameSeen || attribute.value() == QString::fromUtf8("Druck & Temp \u20AC <1>");
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_TRUE(nameSeen);

    // The same file as an older version wrote it.
    std::string older = bytes;
    // Turns each current form back into the older one. The search resumes after the inserted text,
    // so a replacement is never found and replaced again.
    for (const auto& [now, then] :
         {std::pair<std::string, std::string>{"&amp;", "&"}, {"\xE2\x82\xAC", "\x80"}}) {
        for (std::size_t at = older.find(now); at != std::string::npos;
             at = older.find(now, at + then.size()))
            older.replace(at, now.size(), then);
    }
    // Guards the second half: if neither form occurred, "older.xml" would merely repeat the first
    // file.
    ASSERT_NE(older, bytes);
    WriteFile(Path("older.xml"), Bytes().Raw(older));

    for (const char* file : {"look.xml", "older.xml"}) {
        SCOPED_TRACE(file);
        CKalmoranApp app;
        app.Arguments().push_back(Path(file).c_str());
        app.LoadProgramSettings((m_tmp.Path() + "/program/").c_str());
        EXPECT_TRUE(app.m_programSettingsLoaded);
        // The plot is looked up by the full name and its axis unit compared, so both the name and
        // the unit survive either file.
        const CTVRPlotSettings* plot = app.m_defaultSettings.FindPlotByName(name);
        ASSERT_NE(plot, nullptr);
        const CTVRYAxisSettings* axis = app.m_defaultSettings.GetYAxisAt(plot->YIndex);
        ASSERT_NE(axis, nullptr);
        EXPECT_EQ(axis->GetUnit(),
                  "\xB0"
                  "C");
    }
}

// The desktop learns of the program's types from its installation, or from the file-types dialog when the
// user asks there; a start, also the first one, writes nothing of its own into the user's desktop folders.
TEST_F(ShellFixture, AStartWritesNothingToTheDesktop)
{
    // A mimeapps.list already naming another program stands in for a desktop the user set up. Both
    // starts must leave it byte-for-byte unchanged.
    fs::create_directories(m_tmp.Path() + "/config");
    const std::string mimeapps = "[Default Applications]\napplication/x-tovrin-tvd=other.desktop;\n";
    {
        std::ofstream(Path("config/mimeapps.list")) << mimeapps;
    }
    // Two starts cover the first-start question and a later start. The fixture's fileTypes hook
    // only logs, so any desktop file that appeared would come from the start itself.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        CKalmoranApp app;
        ASSERT_TRUE(Start(app));
        EXPECT_FALSE(fs::exists(Path("data/applications")));
        EXPECT_FALSE(fs::exists(Path("data/mime")));
        std::ifstream in(Path("config/mimeapps.list"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), mimeapps);
    }
}

TEST_F(ShellFixture, CommandLineOpensTheFirstPathInByteOrder)
{
    fs::create_directories(Path("cmd/sub dir"));
    WriteFile(Path("cmd/b.kmd"), TempRecording());
    WriteFile(Path("cmd/sub dir/a b.kmd"), TempRecording());
    WriteFile(Path("cmd/Z.kmd"), TempRecording());
    // These files exist so that whichever name sorts first actually opens. "\xC3\xA4.kmd" is
    // deliberately absent.
    for (const char* name : {"cmd/\xE2\x82\xAC.kmd", "cmd/\xC3\xA9.kmd", "cmd/\xD0\x91.kmd"})
        WriteFile(Path(name), TempRecording());
    const std::string cmd = Path("cmd");
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::string opened;  // empty: nothing opened
    };
    // 'Z' sorts before 'b' because upper-case letters come first in byte order. "A-missing" sorts
    // first but does not exist, so nothing opens and no box appears. In the non-ASCII row the
    // character as the program's text compares as a negative signed char, so the missing file
    // sorts first and nothing opens.
    const Row rows[] = {
        {"one path with a blank", {cmd + "/sub dir/a b.kmd"}, cmd + "/sub dir/a b.kmd"},
        {"upper case sorts first", {cmd + "/b.kmd", cmd + "/Z.kmd"}, cmd + "/Z.kmd"},
        {"a missing first path opens nothing", {cmd + "/A-missing.kmd", cmd + "/b.kmd"}, ""},
        {"a proper prefix sorts first", {cmd + "/b.kmd.x", cmd + "/b.kmd"}, cmd + "/b.kmd"},
        {"non-ASCII bytes sort before ASCII", {cmd + "/b.kmd", cmd + "/\xC3\xA4.kmd"}, ""},
        // The order is the code page's (the euro sign is its 0x80, before 0xE9), not that of UTF-8's bytes.
        {"the code page's order",
         {cmd + "/\xC3\xA9.kmd", cmd + "/\xE2\x82\xAC.kmd"},
         cmd + "/\xE2\x82\xAC.kmd"},
        {"another script after the code page", {cmd + "/\xD0\x91.kmd", cmd + "/Z.kmd"}, cmd + "/Z.kmd"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CKalmoranApp app;
        ASSERT_TRUE(Start(app));
        app.OpenCommandLineFiles(row.arguments);
        // ToSystemPath of an empty current path is expected to be empty, which is how the rows
        // that open nothing are checked.
        EXPECT_EQ(tvr::foundation::ToSystemPath(app.m_currentPath), row.opened);
        // None of these rows may raise a box: a missing path opens nothing silently, and only a
        // path too long for the system is reported.
        EXPECT_TRUE(m_ui.boxes.empty());
    }
    // Relative paths are made absolute, from the working folder.
    const fs::path previous = fs::current_path();
    // The working folder is changed only around Start, so std::filesystem::absolute resolves
    // "b.kmd" against cmd and the previous folder comes back before the check.
    fs::current_path(cmd);
    CKalmoranApp app;
    ASSERT_TRUE(Start(app, {"b.kmd"}));
    fs::current_path(previous);
    EXPECT_EQ(std::string(app.m_currentPath.View()), cmd + "/b.kmd");
}

// From a working folder deeper than the system takes in one path, a name given relative to it opens the
// file it names; a name the system refuses for its length is said, not passed over in silence.
TEST_F(ShellFixture, CommandLineFromAWorkingFolderDeeperThanOnePath)
{
    const fs::path previous = fs::current_path();
    ASSERT_EQ(::chdir(m_tmp.Path().c_str()), 0);
    // Each level adds 251 bytes to the working folder's path: 250 for the name and one for the
    // '/'.
    const std::string level(250, 'd');
    int depth = 0;
    // Descends until the working folder is at least 300 bytes beyond PATH_MAX. depth counts the
    // levels so the cleanup can climb back out.
    for (std::size_t length = m_tmp.Path().size(); length < PATH_MAX + 300;
         length += level.size() + 1, ++depth) {
        // Relative mkdir and chdir are used because no absolute path to these folders is short
        // enough for the system.
        ASSERT_EQ(::mkdir(level.c_str(), 0700), 0);
        ASSERT_EQ(::chdir(level.c_str()), 0);
    }
    WriteFile("deep.kmd", TempRecording());
    struct Row {
        const char* name;
        std::string argument;
        std::string opened;
        std::size_t boxes;
    };
    // For "relative", the absolute path reaches PATH_MAX and the argument does not start with '/',
    // so the name is kept as given and m_currentPath becomes "deep.kmd". For the other row, the
    // single name of PATH_MAX + 10 'x's fails exists() with filename_too_long, which gives exactly
    // one box.
    const Row rows[] = {
        {"relative", "deep.kmd", "deep.kmd", 0},
        {"too long for the system", std::string(PATH_MAX + 10, 'x'), "", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_ui.boxes.clear();
        CKalmoranApp app;
        ASSERT_TRUE(Start(app, {row.argument}));
        EXPECT_EQ(std::string(app.m_currentPath.View()), row.opened);
        EXPECT_EQ(m_ui.boxes.size(), row.boxes) << (m_ui.boxes.empty() ? "" : m_ui.boxes[0].text);
    }
    // The folders go level by level: no path to them is short enough for the system.
    ::unlink("deep.kmd");
    // Removal also goes one relative step at a time, for the same reason as the descent.
    for (; depth > 0; --depth) {
        ASSERT_EQ(::chdir(".."), 0);
        ::rmdir(level.c_str());
    }
    fs::current_path(previous);
}

// A name is the system's bytes: Cyrillic, bytes that are no UTF-8 and a backslash (a character of a name
// here, beside a folder w holding a decoy x.kmd that is no recording) all open as the file they name,
// from the command line, from File > Open and by stepping through the folder with Space.
TEST_F(ShellFixture, EveryNameTheSystemHasOpensByEveryRoad)
{
    const std::string folder = Path("names");
    fs::create_directories(folder + "/w");
    fs::create_directories(folder + "/\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB5\xD0\xBA\xD1\x82");  // Projekt
    // A Cyrillic name, bytes that are not UTF-8, a name containing a backslash, and a plain name
    // inside a Cyrillic folder. FolderOf splits only at '/', so "w\x.kmd" lies in folder itself
    // and not in w.
    const std::vector<std::string> named = {
        folder + "/\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5.kmd",  // Cyrillic
        folder + "/a\xFF\xC3.kmd",                                         // no UTF-8
        folder + "/w\\x.kmd",
        folder + "/\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB5\xD0\xBA\xD1\x82/plain.kmd",
    };
    for (const std::string& path : named) WriteFile(path, TempRecording());
    // The decoy sits where a backslash read as a separator would lead. Opening it instead would
    // raise the document's message, which the empty Texts() checks rule out.
    std::ofstream(folder + "/w/x.kmd") << "not a recording";

    for (const std::string& path : named) {
        SCOPED_TRACE(path);
        // The program's text form of the path. The checks compare both this text and its
        // conversion back to the system's bytes.
        const std::string text = std::string(tvr::foundation::FromSystemPath(path).View());
        {
            CKalmoranApp app;
            ASSERT_TRUE(Start(app, {path}));
            EXPECT_EQ(std::string(app.m_currentPath.View()), text) << "from the command line";
            EXPECT_EQ(tvr::foundation::ToSystemPath(app.m_currentPath), path);
        }
        {
            CKalmoranApp app;
            ASSERT_TRUE(Start(app));
            // The scripted chooser answers with the text form, which DoFileOpen hands to
            // OnOpenDocument unchanged.
            m_ui.choices.push_back({FileChoice::Result::Chosen, CTVRString(text)});
            app.DoFileOpen(false);
            EXPECT_EQ(std::string(app.m_currentPath.View()), text) << "from File > Open";
            // The next chooser starts in the file's own folder.
            m_ui.choices.push_back({});
            app.DoFileOpen(false);
            ASSERT_FALSE(m_ui.requests.empty());
            EXPECT_EQ(tvr::foundation::ToSystemPath(m_ui.requests.back().folder),
                      path.substr(0, path.rfind('/')));
        }
        EXPECT_EQ(m_ui.Texts(), std::vector<std::string>{});
        m_ui.boxes.clear();
    }

    // Space from the first of the folder's recordings reaches the others, none skipped.
    CKalmoranApp app;
    ASSERT_TRUE(Start(app));
    // Set by hand before stepping through the folder, as the line's own comment explains.
    app.m_associations[0] = true;          // the user steps through the recordings the program is set to open
    // Opened directly, without Start's arguments, so the application started empty and then got
    // one command-line file.
    app.OpenCommandLineFiles({named[1]});  // the first in name order: Cyrillic sorts after the Latin
    std::set<std::string> visited = {tvr::foundation::ToSystemPath(app.m_currentPath)};
    // Two steps from the first file must reach the other two files of the same folder. plain.kmd
    // sits in a subfolder and is not part of this set.
    for (int step = 0; step < 2; ++step) {
        app.m_pDocument->OpenNextFile();
        visited.insert(tvr::foundation::ToSystemPath(app.m_currentPath));
    }
    EXPECT_EQ(visited, (std::set<std::string>{named[0], named[1], named[2]}));
    EXPECT_EQ(m_ui.Texts(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------------
// menu, panes, language

TEST_F(ShellFixture, MenuInBothLanguagesWithCheckMarksAndTheHelpMenuKept)
{
    CKalmoranApp app;
    ASSERT_TRUE(Start(app));
    // Marked shown on the host directly. LocalizeMenu takes the check mark from IsPaneShown, not
    // from the application's own flag.
    m_host.shown[tvr::app::ID_SHOW_TITLE] = true;
    struct Row {
        std::int32_t language;
        std::vector<std::string> top;
        std::string open;
        std::string title;
    };
    // "\xD6&" is closed before "ffnen" because 'f' is a hex digit and would otherwise be read into
    // the escape.
    for (const Row& row : {Row{0,
                               {"&Datei", "&Ansicht", "&Einstellungen", "&?"},
                               "\xD6&"
                               "ffnen...",
                               "Titel"},
                           Row{1, {"&File", "&View", "&Settings", "&?"}, "&Open...", "Title"}}) {
        SCOPED_TRACE(row.language);
        app.m_language = row.language;
        app.LocalizeMenu();
        // The menu has exactly four top-level entries in both languages; kTopLevelStrings relabels
        // them by index.
        ASSERT_EQ(m_host.menu.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(m_host.menu[i].text, row.top[i]);
        EXPECT_EQ(m_host.Find(tvr::app::ID_FILE_OPEN)->text, row.open);
        EXPECT_EQ(m_host.Find(tvr::app::ID_SHOW_TITLE)->text, row.title);
        // The check mark comes only from the host's state, since m_showTitle was never toggled
        // here.
        EXPECT_TRUE(m_host.Find(tvr::app::ID_SHOW_TITLE)->checked);
        EXPECT_FALSE(m_host.Find(tvr::app::ID_SHOW_VALUES)->checked);
        // Every item of the menu has a text.
        for (const PopupMenuItem& top : m_host.menu)
            for (const PopupMenuItem& item : top.children)
                if (!item.separator) {
                    // Any item left without a text would mean a command that MainMenuLabels does
                    // not cover.
                    EXPECT_FALSE(item.text.empty()) << item.command;
                }
    }
}

TEST_F(ShellFixture, PaneSwitchTogglesItsFlagAndMarkAndRelaysOut)
{
    CKalmoranApp app;
    ASSERT_TRUE(Start(app));
    const bool before = app.m_showValues;
    // The log is cleared after Start, so only what the command itself does is compared.
    m_host.log.clear();
    ASSERT_TRUE(app.OnCommand(tvr::app::ID_SHOW_VALUES));
    EXPECT_EQ(app.m_showValues, !before);
    EXPECT_EQ(m_host.Find(tvr::app::ID_SHOW_VALUES)->checked, !before);
    // ShowPane comes before RelayoutView, and LocalizeMenu runs between them without a log entry,
    // since SetMainMenu only counts. The number in the log is the command id ShowPane received.
    EXPECT_EQ(m_host.log, (std::vector<std::string>{"pane 32811 on", "relayout"}));
    app.OnCommand(tvr::app::ID_SHOW_VALUES);
    EXPECT_EQ(app.m_showValues, before);
    // A second toggle restores the flag, and the check mark follows because the host now stores
    // false.
    EXPECT_FALSE(m_host.Find(tvr::app::ID_SHOW_VALUES)->checked);
}

TEST_F(ShellFixture, LanguageDialogResultRelabelsTheMenuAndTheFrame)
{
    CKalmoranApp app;
    ASSERT_TRUE(Start(app));
    // The scripted language dialog writes through its reference, the way OnCommand hands
    // m_language to it.
    app.m_dialogs.language = [](std::int32_t& language) { language = 1; };
    m_host.log.clear();
    app.OnCommand(tvr::app::ID_LANGUAGE);
    EXPECT_EQ(app.m_language, 1);
    EXPECT_EQ(m_host.menu[0].text, "&File");
    // Exactly one entry: the menu rebuild adds nothing to this log, so the frame was told the
    // language once.
    EXPECT_EQ(m_host.log, (std::vector<std::string>{"language 1"}));
    // Without the dialog the language stays.
    app.m_dialogs.language = nullptr;
    // With no dialog the current value is written back, and the menu and frame are still refreshed
    // with the same language.
    app.OnCommand(tvr::app::ID_LANGUAGE);
    EXPECT_EQ(app.m_language, 1);
    app.OnCommand(tvr::app::ID_HELP_INDEX);
    // OnHelp passes m_language, so help opens in the language just chosen.
    EXPECT_EQ(m_host.log.back(), "help 1");
}

// ---------------------------------------------------------------------------------------------------
// open, recent files, save as

TEST_F(ShellFixture, OpenChooserByLanguageRemembersTheFolderWhateverTheOutcome)
{
    CKalmoranApp app;
    ASSERT_TRUE(Start(app));
    WriteFile(Path("good.kmd"), TempRecording());
    // No recording is shown yet, so FolderOf(m_currentPath) is empty and the chooser falls back to
    // m_lastLoadDir.
    app.m_lastLoadDir = "/somewhere";
    m_ui.choices.push_back({FileChoice::Result::Chosen, Path("good.kmd").c_str()});
    app.DoFileOpen(false);
    ASSERT_EQ(m_ui.requests.size(), 1u);
    EXPECT_EQ(std::string(m_ui.requests[0].folder.View()), "/somewhere");
    EXPECT_EQ(std::string(m_ui.requests[0].filters[0].name.View()), "Alle Dateiformate");
    EXPECT_TRUE(m_ui.requests[0].mustExist);
    EXPECT_EQ(std::string(app.m_currentPath.View()), Path("good.kmd"));
    // After the open, the last folder is the chosen file's folder: the text before its last '/'.
    EXPECT_EQ(std::string(app.m_lastLoadDir.View()), m_tmp.Path());

    app.m_language = 1;
    // The folder is remembered even though the open fails. DoFileOpen sets m_lastLoadDir after
    // handing on the choice, whatever the document made of it.
    m_ui.choices.push_back({FileChoice::Result::Chosen, "/gone/missing.kmd"});
    app.DoFileOpen(false);
    EXPECT_EQ(std::string(m_ui.requests[1].filters[0].name.View()), "All supported datatypes");
    EXPECT_EQ(std::string(app.m_lastLoadDir.View()), "/gone");
    // The one message comes from the document's failed open; DoFileOpen itself raised none.
    EXPECT_EQ(m_ui.Texts().size(), 1u);  // the document's "does not exist"

    // Selective open without its dialog opens nothing.
    m_ui.choices.push_back({FileChoice::Result::Chosen, Path("good.kmd").c_str()});
    // A new document empties m_currentPath first, so the final check sees only what the selective
    // open did.
    app.OnCommand(tvr::app::ID_FILE_NEW_DOCUMENT);
    // With no channelSelection dialog, DoFileOpenSelective returns false before anything is
    // loaded, even though the chooser picked a good file.
    app.DoFileOpen(true);
    EXPECT_TRUE(app.m_currentPath.IsEmpty());
}

// A text file opens like a recording by the command line, the chooser's text filter and the recent list.
TEST_F(ShellFixture, TextFilesOpenByTheCommandLineTheChooserAndTheRecentList)
{
    // As numpy's savetxt writes them (header with "# ", '%.18e') and as Python's csv module does.
    WriteFile(Path("np.txt"), Bytes().Raw("# t v\n0.000000000000000000e+00 1.500000000000000000e+00\n"
                                          "1.000000000000000000e+00 2.500000000000000000e+00\n"
                                          "2.000000000000000000e+00 3.500000000000000000e+00\n"));
    // A quoted header cell holding a comma and a bracketed unit, CRLF line ends, and an empty
    // value at t = 1.
    WriteFile(Path("py.csv"), Bytes().Raw("t,\"Druck, innen [bar]\"\r\n0,1.5\r\n1,\r\n2,2.5\r\n"));
    CKalmoranApp app;
    ASSERT_TRUE(Start(app, {Path("py.csv")}));
    ASSERT_NE(app.m_pDocument, nullptr);
    const CTVRChannelList& channels = app.m_pDocument->GetRecord().GetChannels();
    EXPECT_EQ(std::string(app.m_currentPath.View()), Path("py.csv"));
    ASSERT_EQ(channels.GetCount(), 1u);
    // The header cell splits into name and unit: "Druck, innen [bar]" gives "Druck, innen" and
    // "bar".
    EXPECT_EQ(std::string(channels.GetAt(0)->m_name.View()), "Druck, innen");
    EXPECT_EQ(std::string(channels.GetAt(0)->m_unit.View()), "bar");

    m_ui.choices.push_back({FileChoice::Result::Chosen, Path("np.txt").c_str()});
    app.DoFileOpen(false);
    ASSERT_EQ(m_ui.requests.size(), 1u);
    const auto& filters = m_ui.requests[0].filters;
    // Looked up by its German name, since the fixture's locale makes the chooser German.
    const auto texts = std::find_if(filters.begin(), filters.end(),
                                    [](const auto& f) { return f.name == CTVRString("Textdateien"); });
    ASSERT_NE(texts, filters.end());
    EXPECT_NE(texts->patterns.Find("*.csv"), -1);
    EXPECT_NE(texts->patterns.Find("*.txt"), -1);
    // The recordings stay the chooser's first choice.
    EXPECT_EQ(std::string(filters[0].patterns.View()), "*.kmd;*.qyr;*.tvd");
    EXPECT_EQ(std::string(app.m_currentPath.View()), Path("np.txt"));
    ASSERT_EQ(channels.GetCount(), 1u);
    // The third sample of np.txt's value column is 3.5.
    EXPECT_EQ(channels.GetAt(0)->GetValueAt(2), 3.5);

    app.LocalizeMenu();
    // The most recent file is entry 0, as the "&1" label in the recent-file test shows. Entry 1 is
    // therefore py.csv, opened before np.txt.
    app.OnCommand(tvr::app::ID_FILE_MRU_FIRST + 1);
    EXPECT_EQ(std::string(app.m_currentPath.View()), Path("py.csv"));
    EXPECT_TRUE(m_ui.boxes.empty());

    // Save As keeps it as a recording, which the recording reader gives back with the text's values.
    m_ui.choices.push_back({FileChoice::Result::Chosen, Path("kept.kmd").c_str()});
    // A non-selective save to a ".kmd" name takes SaveRecording, not SaveAscii.
    EXPECT_EQ(app.DoFileSaveAs(false), CKalmoranApp::SaveOutcome::Saved);
    const auto& saveFilters = m_ui.requests.back().filters;
    // The .kmd filter exists only in the non-selective chooser, inserted after the first filter.
    EXPECT_NE(std::find_if(saveFilters.begin(), saveFilters.end(),
                           [](const auto& f) { return f.patterns == CTVRString("*.kmd"); }),
              saveFilters.end());
    CTVRTvdFile file;
    ASSERT_EQ(file.OpenRead(Path("kept.kmd").c_str()), 0);
    CTVRRecord record;
    EXPECT_GE(file.ReadRecord(record), 0);
    file.Close();
    ASSERT_EQ(record.GetChannels().GetCount(), 1u);
    const CTVRChannel& kept = *record.GetChannels().GetAt(0);
    EXPECT_EQ(std::string(kept.m_name.View()), "Druck, innen");
    EXPECT_EQ(std::string(kept.m_unit.View()), "bar");
    std::vector<double> values;
    // Samples flagged invalid are skipped. The empty cell at t = 1 leaves 1.5 and 2.5.
    for (std::uint32_t i = 0; i < kept.GetCount(); ++i)
        if (kept.GetInvalidData() == nullptr || kept.GetInvalidData()[i] == 0)
            values.push_back(kept.GetValueAt(i));
    EXPECT_EQ(values, (std::vector<double>{1.5, 2.5}));
}

TEST_F(ShellFixture, RecentFileCommandsOpenTheirEntryOnly)
{
    WriteFile(Path("one.kmd"), TempRecording());
    WriteFile(Path("two.kmd"), TempRecording());
    CKalmoranApp app;
    ASSERT_TRUE(Start(app));
    app.AddToRecentFileList(Path("one.kmd").c_str());
    app.AddToRecentFileList(Path("two.kmd").c_str());
    app.LocalizeMenu();
    ASSERT_NE(m_host.Find(tvr::app::ID_FILE_MRU_FIRST + 1), nullptr);
    // Two entries give commands MRU_FIRST and MRU_FIRST + 1 only, so there is no menu item for +
    // 2.
    EXPECT_EQ(m_host.Find(tvr::app::ID_FILE_MRU_FIRST + 2), nullptr);
    // The label is "&" plus the one-based position and the path, with the most recent file first.
    EXPECT_EQ(m_host.Find(tvr::app::ID_FILE_MRU_FIRST)->text, "&1 " + Path("two.kmd"));
    app.OnCommand(tvr::app::ID_FILE_MRU_FIRST + 1);
    EXPECT_EQ(std::string(app.m_currentPath.View()), Path("one.kmd"));
    // An index past the list's size returns without opening anything or raising a box.
    app.OnCommand(tvr::app::ID_FILE_MRU_FIRST + 3);  // no such entry
    EXPECT_EQ(std::string(app.m_currentPath.View()), Path("one.kmd"));
    EXPECT_TRUE(m_ui.boxes.empty());
}

TEST_F(ShellFixture, SaveAsClearsTheFlagOnlyAfterTheFileWasWritten)
{
    WriteFile(Path("rec.kmd"), TempRecording());
    CKalmoranApp app;
    ASSERT_TRUE(Start(app, {Path("rec.kmd")}));
    using Outcome = CKalmoranApp::SaveOutcome;

    // The chooser starts with the current path less its extension.
    app.SetModified();
    // No choice is queued, so the chooser returns nothing and DoFileSaveAs reports Cancelled while
    // clearing m_modified.
    EXPECT_EQ(app.DoFileSaveAs(false), Outcome::Cancelled);
    // The last four characters are cut from the current path, ".kmd" in this case, leaving the
    // path that ends in "rec".
    EXPECT_EQ(std::string(m_ui.requests.back().fileName.View()), Path("rec"));
    EXPECT_EQ(std::string(m_ui.requests.back().defaultExtension.View()), "csv");
    EXPECT_FALSE(app.IsModified());  // cancel clears the flag

    // An existing file: No stops without writing.
    {
        std::ofstream(Path("out.csv")) << "old";
    }
    app.SetModified();
    m_ui.choices.push_back({FileChoice::Result::Chosen, Path("out.csv").c_str()});
    // Answering No to the overwrite question returns before any write, so the flag stays set and
    // the file keeps its 3 bytes.
    m_ui.answers.push_back(IDNO);
    EXPECT_EQ(app.DoFileSaveAs(false), Outcome::Cancelled);
    EXPECT_TRUE(app.IsModified());
    EXPECT_EQ(fs::file_size(Path("out.csv")), 3u);

    // Yes writes, scans the folder and clears the flag.
    m_ui.choices.push_back({FileChoice::Result::Chosen, Path("out.csv").c_str()});
    m_ui.answers.push_back(IDYES);
    EXPECT_EQ(app.DoFileSaveAs(false), Outcome::Saved);
    EXPECT_FALSE(app.IsModified());
    EXPECT_GT(fs::file_size(Path("out.csv")), 3u);

    // A failed write keeps the flag and says so.
    app.SetModified();
    // The folder does not exist, so SaveAscii fails and the outcome is Failed with the flag still
    // set.
    m_ui.choices.push_back({FileChoice::Result::Chosen, Path("no-folder/out.csv").c_str()});
    EXPECT_EQ(app.DoFileSaveAs(false), Outcome::Failed);
    EXPECT_TRUE(app.IsModified());

    // A path shorter than four characters seeds the chooser whole.
    app.m_currentPath = "a.k";
    app.DoFileSaveAs(false);
    EXPECT_EQ(std::string(m_ui.requests.back().fileName.View()), "a.k");
}

TEST_F(ShellFixture, SelectiveSaveTakesTheRangeOrTheWholeRecording)
{
    WriteFile(Path("rec.kmd"), TempRecording());
    CKalmoranApp app;
    ASSERT_TRUE(Start(app, {Path("rec.kmd")}));
    using Outcome = CKalmoranApp::SaveOutcome;
    // Without the dialog (or cancelled) nothing is asked further.
    EXPECT_EQ(app.DoFileSaveAs(true), Outcome::Cancelled);
    EXPECT_TRUE(m_ui.requests.empty());

    struct Row {
        double from, to;
        std::size_t lines;  // data lines of the CSV
    };
    // The recording has samples at 0, 1 and 2. From 0.5 to 2.5 keeps 1 and 2, giving two lines.
    // For 2.0 to 1.0 and for 1.5 to 1.5, from is not below to, so both become 0 to 0: the whole
    // recording, three lines.
    for (const Row& row : {Row{0.5, 2.5, 2}, Row{2.0, 1.0, 3}, Row{1.5, 1.5, 3}}) {
        SCOPED_TRACE(row.from);
        app.m_dialogs.saveSelective = [row](tvr::app::SaveSelection& s) {
            s.from = row.from;
            s.to = row.to;
            return true;
        };
        // The file is removed so the overwrite question never comes up, since no answer is queued
        // for it.
        fs::remove(Path("part.csv"));
        m_ui.choices.push_back({FileChoice::Result::Chosen, Path("part.csv").c_str()});
        ASSERT_EQ(app.DoFileSaveAs(true), Outcome::Saved);
        std::ifstream in(Path("part.csv"));
        std::string line;
        std::size_t lines = 0;
        while (std::getline(in, line))
            if (!line.empty() && line[0] >= '0' && line[0] <= '9') ++lines;
        EXPECT_EQ(lines, row.lines);
    }
}

TEST_F(ShellFixture, SelectiveSaveRangeComesFromTheRecordUntilTheViewGivesIt)
{
    CKalmoranApp app;
    ASSERT_TRUE(Start(app));
    // Before any recording is opened, both ends of the range are 0.
    tvr::app::SaveSelectiveRequest empty = tvr::app::SaveSelectiveRequestFromRecord(app);
    EXPECT_EQ(empty.minimum, 0.0);
    EXPECT_EQ(empty.maximum, 0.0);
    WriteFile(Path("rec.kmd"), TempRecording());
    app.OpenCommandLineFiles({Path("rec.kmd")});
    const tvr::app::SaveSelectiveRequest request = tvr::app::SaveSelectiveRequestFromRecord(app);
    EXPECT_EQ(request.minimum, 0.0);
    EXPECT_EQ(request.maximum, 2.0);  // three samples one second apart
    EXPECT_EQ(request.standardEnd, 2.0);
    EXPECT_EQ(request.xAxisType, 1);
    // The base must be the record's own start time, compared as a whole value.
    EXPECT_TRUE(request.base == app.GetDocument()->GetRecord().GetStartTime());
}

}  // namespace
