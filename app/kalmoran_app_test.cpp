/*
 * Tests the application object's persistence and messaging. Options, file associations and the
 * recent-file list are written to a per-test registry and read back. Error texts, transfer
 * messages and the save-changes question are checked through a scripted UI. Each test gets a fresh
 * AppFixture whose temporary folder backs the private environment, so registry keys and data
 * folders start empty. Tests that build a second CKalmoranApp use it only to read back what the
 * fixture's app stored. Table-driven tests loop over rows under SCOPED_TRACE, so a failure names
 * its row.
 */
#include "app/kalmoran_app.h"

#include "app/kalmoran_doc.h"
#include "foundation/registry.h"
#include "foundation/tools.h"
#include "tests/private_environment.h"
#include "tests/scoped_env.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using tvr::app::IDNO;
using tvr::app::IDOK;
using tvr::app::IDYES;
using tvr::test::ScopedEnv;
using tvr::test::ScriptedUi;

namespace {

// A private registry and desktop data folder per test; the desktop tools are never run.
class AppFixture : public ::testing::Test {
protected:
    // m_tmp is declared before m_env, so the folder exists when the environment is built from its
    // path. SetUiServices routes m_app's message boxes into m_ui: each box is recorded in
    // m_ui.boxes, and question boxes take their answers from m_ui.answers.
    AppFixture() : m_env(m_tmp.Path()) { m_app.SetUiServices(&m_ui); }

    // Reads every value under the key of HKEY_CURRENT_USER into a list. The read's return code is
    // ignored, so a missing key gives an empty list and the later Text lookups report "<missing>".
    static CTVRVariables ReadKey(const char* key)
    {
        CTVRVariables list;
        ReadRegistryVariables(HKEY_CURRENT_USER, key, list);
        return list;
    }
    // A negative GetText result yields "<missing>" rather than an empty string, so a value that
    // was never written fails a comparison with a readable name instead of matching an expected
    // empty text.
    static std::string Text(const CTVRVariables& list, const char* name)
    {
        CTVRString text;
        if (list.GetText(name, text) < 0) return "<missing>";
        return std::string(text.View());
    }
    // The text is loaded in m_app's current language, so tests set m_app.m_language before calling
    // this.
    std::string Lang(std::int32_t id) const
    {
        return std::string(CTVRTools::LoadLangString(id, m_app.m_language).View());
    }

    tvr::test::TempDir m_tmp{"app"};
    tvr::test::PrivateEnvironment m_env;
    ScriptedUi m_ui;
    CKalmoranApp m_app;
};

// ---------------------------------------------------------------------------------------------------
// options in the registry

TEST_F(AppFixture, EmptyRegistryGivesDefaultsOfTheUserLocale)
{
    // The language, save separator and decimal marker each locale is expected to produce when
    // nothing is stored.
    struct Row {
        const char* locale;
        std::int32_t language;
        std::int32_t separator;
        std::int32_t marker;
    };
    // A German locale gives language 0, separator 1 and marker 0; a US English locale gives 1, 0
    // and 1.
    for (const Row& row : {Row{"de_AT.UTF-8", 0, 1, 0}, Row{"en_US.UTF-8", 1, 0, 1}}) {
        SCOPED_TRACE(row.locale);
        ScopedEnv locale("LC_ALL", row.locale);
        CKalmoranApp app;
        // Language 7 and margin 1.0 are seeded so the test can tell which members LoadSettings
        // overwrites: the language must change, the margin must not.
        app.m_language = 7;
        app.m_reportMarginLeft = 1.0;
        app.LoadSettings();
        EXPECT_EQ(app.m_language, row.language);
        EXPECT_EQ(app.m_asciiOptions.SaveSeparator, row.separator);
        EXPECT_EQ(app.m_asciiOptions.SaveDecMarker, row.marker);
        EXPECT_TRUE(app.m_showTitle);
        EXPECT_TRUE(app.m_showComment);
        EXPECT_TRUE(app.m_showVariables);
        EXPECT_FALSE(app.m_showValues);
        EXPECT_TRUE(app.m_showChTree);  // the channel tree shows from the first start on
        // The key cannot be read: members keep what they had, only the language follows the locale.
        EXPECT_EQ(app.m_reportMarginLeft, 1.0);
        // These are the values the app starts with, since nothing in the registry replaces them.
        EXPECT_EQ(app.m_asciiOptions.Format, CAsciiOptions::kFormatCsvTime);
        EXPECT_EQ(app.m_asciiOptions.LoadSeparator, CAsciiOptions::kSeparatorAuto);
        EXPECT_EQ(app.m_asciiOptions.Fraction, 3);
        EXPECT_EQ(app.m_asciiOptions.FractionTime, CAsciiOptions::kTimeDecimalsAutomatic);
        EXPECT_EQ(app.m_asciiOptions.HeaderLines, -1);
        EXPECT_EQ(app.m_asciiOptions.RemoveEmpty, 1);
        for (bool flag : app.m_associations) EXPECT_FALSE(flag);
    }
}

TEST_F(AppFixture, SettingsSurviveTheRealStore)
{
    // Every option is set away from its default, so a round trip that silently falls back to
    // defaults is caught.
    m_app.m_language = 1;
    // A folder with spaces and embedded double quotes checks that the text value survives storage
    // unchanged.
    m_app.m_lastLoadDir = "/data/runs \"7\"";
    m_app.m_showTitle = false;   // a bool false must come back false
    m_app.m_showChTree = false;  // a hidden tree stays hidden over the shown default
    m_app.m_reportTopLine = "";  // an empty text must come back as an empty visible text
    m_app.m_reportBottomLine = "Seite &p; \xE4\xF6\xFC";
    m_app.m_reportMarginLeft = 12.5;
    m_app.m_reportMarginBottom = 0.25;
    m_app.m_asciiOptions.Format = CAsciiOptions::kFormatCsvDateTime;
    m_app.m_asciiOptions.SaveSeparator = CAsciiOptions::kSeparatorTab;
    m_app.m_asciiOptions.LoadSeparator = CAsciiOptions::kSeparatorSemicolon;
    m_app.m_asciiOptions.SaveDecMarker = 0;
    m_app.m_asciiOptions.LoadDateFormat = 3;
    m_app.m_asciiOptions.Fraction = 6;
    m_app.m_asciiOptions.FractionTime = 2;
    m_app.m_asciiOptions.AverageCount = 4;
    m_app.m_asciiOptions.bMissingValues = 1;
    m_app.m_asciiOptions.LoadXAxis = 0;
    m_app.m_asciiOptions.HeaderLines = 2;
    m_app.m_asciiOptions.RemoveEmpty = 0;
    m_app.m_asciiOptions.SuppressGroup = 1;
    m_app.m_associations[1] = true;
    // Both saves must report 0 before anything is read back.
    ASSERT_EQ(m_app.SaveSettings(), 0);
    ASSERT_EQ(m_app.SaveAssociations(), 0);

    // A fresh app holds only constructor defaults, so every matching value below must have come
    // from the store.
    CKalmoranApp back;
    back.LoadSettings();
    EXPECT_EQ(back.m_language, 1);
    EXPECT_EQ(back.m_lastLoadDir, m_app.m_lastLoadDir);
    EXPECT_FALSE(back.m_showTitle);
    EXPECT_FALSE(back.m_showChTree);
    EXPECT_EQ(back.m_reportTopLine, "");
    EXPECT_EQ(back.m_reportBottomLine, m_app.m_reportBottomLine);
    EXPECT_EQ(back.m_reportMarginLeft, 12.5);
    EXPECT_EQ(back.m_reportMarginBottom, 0.25);
    const CAsciiOptions& o = back.m_asciiOptions;
    EXPECT_EQ(o.Format, CAsciiOptions::kFormatCsvDateTime);
    EXPECT_EQ(o.SaveSeparator, CAsciiOptions::kSeparatorTab);
    EXPECT_EQ(o.LoadSeparator, CAsciiOptions::kSeparatorSemicolon);
    EXPECT_EQ(o.SaveDecMarker, 0);
    EXPECT_EQ(o.LoadDateFormat, 3);
    EXPECT_EQ(o.Fraction, 6);
    EXPECT_EQ(o.FractionTime, 2);
    EXPECT_EQ(o.AverageCount, 4);
    EXPECT_EQ(o.bMissingValues, 1);
    EXPECT_EQ(o.LoadXAxis, 0);
    EXPECT_EQ(o.HeaderLines, 2);
    EXPECT_EQ(o.RemoveEmpty, 0);
    EXPECT_EQ(o.SuppressGroup, 1);
    EXPECT_FALSE(back.m_associations[0]);
    EXPECT_TRUE(back.m_associations[1]);

    // The stored forms other programs of the family read.
    const CTVRVariables settings = ReadKey(CKalmoranApp::kSettingsKey);
    // Language 1 is stored as the text "English", not as a number, and ShowTitle keeps the bool
    // value type.
    EXPECT_EQ(Text(settings, "Language"), "English");
    EXPECT_EQ(settings.Find("ShowTitle")->GetType(), VAR_BOOL);
    const CTVRVariables ascii = ReadKey(CKalmoranApp::kAsciiKey);
    // kFormatCsvDateTime is stored as "AC". AverageCount 4 is written as both a bAverage flag "1"
    // and the count "4". Association index 1 is stored under the name "QYR".
    EXPECT_EQ(Text(ascii, "TimeChannel"), "AC");
    EXPECT_EQ(Text(ascii, "SaveSeparator"), "TAB");
    EXPECT_EQ(Text(ascii, "bAverage"), "1");
    EXPECT_EQ(Text(ascii, "AverageCount"), "4");
    EXPECT_EQ(Text(ReadKey(CKalmoranApp::kAssociationsKey), "QYR"), "1");
}

// Automatic time decimals stay automatic through the store, and a chosen count (0 included) holds.
TEST_F(AppFixture, TimeDecimalsKeepWhetherTheUserChoseThem)
{
    // Each of automatic, 0 and 4 must read back as itself, so a chosen 0 is not mistaken for
    // automatic.
    for (const std::int16_t count :
         {std::int16_t{CAsciiOptions::kTimeDecimalsAutomatic}, std::int16_t{0}, std::int16_t{4}}) {
        SCOPED_TRACE(count);
        m_app.m_asciiOptions.FractionTime = count;
        ASSERT_EQ(m_app.SaveSettings(), 0);
        CKalmoranApp back;
        back.LoadSettings();
        EXPECT_EQ(back.m_asciiOptions.FractionTime, count);
    }
}

TEST_F(AppFixture, StoredValuesAreReadAsTheOlderVersionsWroteThem)
{
    // store writes raw values into the ASCII key as an older writer might have left them; check
    // inspects what LoadAsciiOptions made of them.
    struct Row {
        const char* name;
        std::function<void(CTVRVariables&)> store;  // values of the ASCII key
        std::function<void(const CAsciiOptions&)> check;
    };
    // The old "Seperator" name is read when the new name is absent, and the new name wins when
    // both exist. bAverage "1" without a count gives 0. FractionTime "0" counts as automatic
    // unless FractionTimeChosen is "1". An unknown marker text "x" gives 0, and "YYDDMM" gives
    // date format 4.
    const Row rows[] = {
        {"old separator name", [](CTVRVariables& v) { v.SetString("Seperator", ";"); },
         [](const CAsciiOptions& o) { EXPECT_EQ(o.SaveSeparator, CAsciiOptions::kSeparatorSemicolon); }},
        {"new name wins",
         [](CTVRVariables& v) { v.SetString("Seperator", ";"), v.SetString("SaveSeparator", "TAB"); },
         [](const CAsciiOptions& o) { EXPECT_EQ(o.SaveSeparator, CAsciiOptions::kSeparatorTab); }},
        {"old load separator name", [](CTVRVariables& v) { v.SetString("LoadSeperator", ","); },
         [](const CAsciiOptions& o) { EXPECT_EQ(o.LoadSeparator, CAsciiOptions::kSeparatorComma); }},
        {"unknown load separator", [](CTVRVariables& v) { v.SetString("LoadSeparator", "x"); },
         [](const CAsciiOptions& o) { EXPECT_EQ(o.LoadSeparator, CAsciiOptions::kSeparatorAuto); }},
        {"relative layout", [](CTVRVariables& v) { v.SetString("TimeChannel", "R"); },
         [](const CAsciiOptions& o) { EXPECT_EQ(o.Format, CAsciiOptions::kFormatCsvSeconds); }},
        {"averaging flag alone", [](CTVRVariables& v) { v.SetString("bAverage", "1"); },
         [](const CAsciiOptions& o) { EXPECT_EQ(o.AverageCount, 0); }},
        {"averaging on",
         [](CTVRVariables& v) { v.SetString("bAverage", "1"), v.SetString("AverageCount", "5"); },
         [](const CAsciiOptions& o) { EXPECT_EQ(o.AverageCount, 5); }},
        {"averaging off",
         [](CTVRVariables& v) { v.SetString("bAverage", "0"), v.SetString("AverageCount", "5"); },
         [](const CAsciiOptions& o) { EXPECT_EQ(o.AverageCount, 0); }},
        {"milliseconds flag", [](CTVRVariables& v) { v.SetBool("bMilliseconds", true); },
         [](const CAsciiOptions& o) { EXPECT_EQ(o.FractionTime, 3); }},
        {"no time decimals stored: automatic", [](CTVRVariables&) {},
         [](const CAsciiOptions& o) { EXPECT_EQ(o.FractionTime, CAsciiOptions::kTimeDecimalsAutomatic); }},
        {"time decimals 0 as older versions stored the default: automatic",
         [](CTVRVariables& v) { v.SetString("FractionTime", "0"); },
         [](const CAsciiOptions& o) { EXPECT_EQ(o.FractionTime, CAsciiOptions::kTimeDecimalsAutomatic); }},
        {"time decimals 0 chosen",
         [](CTVRVariables& v) { v.SetString("FractionTime", "0"), v.SetString("FractionTimeChosen", "1"); },
         [](const CAsciiOptions& o) { EXPECT_EQ(o.FractionTime, 0); }},
        {"time decimals 2 stored by an older version",
         [](CTVRVariables& v) { v.SetString("FractionTime", "2"); },
         [](const CAsciiOptions& o) { EXPECT_EQ(o.FractionTime, 2); }},
        {"decimals as a number value", [](CTVRVariables& v) { v.SetInt32("Fraction", 5); },
         [](const CAsciiOptions& o) { EXPECT_EQ(o.Fraction, 5); }},
        {"flag as a text value", [](CTVRVariables& v) { v.SetString("RemoveEmpty", "0"); },
         [](const CAsciiOptions& o) { EXPECT_EQ(o.RemoveEmpty, 0); }},
        {"date order", [](CTVRVariables& v) { v.SetString("LoadDateFormat", "YYDDMM"); },
         [](const CAsciiOptions& o) { EXPECT_EQ(o.LoadDateFormat, 4); }},
        {"comma marker", [](CTVRVariables& v) { v.SetString("SaveDecMarker", "x"); },
         [](const CAsciiOptions& o) { EXPECT_EQ(o.SaveDecMarker, 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Deleting the key first keeps values written for an earlier row from leaking into this
        // row's check.
        DeleteRegistryTree(HKEY_CURRENT_USER, CKalmoranApp::kAsciiKey);
        CTVRVariables stored;
        row.store(stored);
        // The key is written directly, not through SaveAsciiOptions, so LoadAsciiOptions sees
        // exactly the names and types the row chose.
        ASSERT_EQ(WriteRegistryVariables(HKEY_CURRENT_USER, CKalmoranApp::kAsciiKey, stored), 0);
        // A new app per row means no member carries a value over from the previous row.
        CKalmoranApp app;
        app.LoadAsciiOptions();
        row.check(app.m_asciiOptions);
    }
}

TEST_F(AppFixture, WritingKeepsOldNamesAndNormalisesTexts)
{
    // An old-name save separator and an unknown load separator text are stored before loading.
    CTVRVariables stored;
    stored.SetString("Seperator", ";");
    stored.SetString("LoadSeparator", "x");
    ASSERT_EQ(WriteRegistryVariables(HKEY_CURRENT_USER, CKalmoranApp::kAsciiKey, stored), 0);
    m_app.LoadAsciiOptions();
    // kFormatText has no stored text of its own, so saving writes "R", which reads back as
    // kFormatCsvSeconds.
    m_app.m_asciiOptions.Format = CAsciiOptions::kFormatText;  // no text of its own
    ASSERT_EQ(m_app.SaveAsciiOptions(), 0);
    const CTVRVariables ascii = ReadKey(CKalmoranApp::kAsciiKey);
    // The separator loaded from the old name is written under both the new and the old name, and
    // the unknown load separator is rewritten as "auto".
    EXPECT_EQ(Text(ascii, "SaveSeparator"), ";");
    EXPECT_EQ(Text(ascii, "Seperator"), ";");
    EXPECT_EQ(Text(ascii, "LoadSeparator"), "auto");
    EXPECT_EQ(Text(ascii, "TimeChannel"), "R");
    CKalmoranApp back;
    back.LoadAsciiOptions();
    EXPECT_EQ(back.m_asciiOptions.Format, CAsciiOptions::kFormatCsvSeconds);
}

TEST_F(AppFixture, LanguageTextsAndMissingValues)
{
    struct Row {
        const char* stored;  // null: no Language value
        std::int32_t language;
    };
    // A German locale makes the missing-Language row fall back to language 0.
    ScopedEnv locale("LC_ALL", "de_AT.UTF-8");
    // Only the exact text "Deutsch" gives 0; the lowercase "deutsch" gives 1, the same as
    // "English". A missing value follows the locale.
    for (const Row& row : {Row{"Deutsch", 0}, Row{"deutsch", 1}, Row{"English", 1}, Row{nullptr, 0}}) {
        SCOPED_TRACE(row.stored != nullptr ? row.stored : "missing");
        DeleteRegistryTree(HKEY_CURRENT_USER, CKalmoranApp::kSettingsKey);
        CTVRVariables stored;
        stored.SetString("ReportMarginTop", "3.5");
        if (row.stored != nullptr) stored.SetString("Language", row.stored);
        ASSERT_EQ(WriteRegistryVariables(HKEY_CURRENT_USER, CKalmoranApp::kSettingsKey, stored), 0);
        CKalmoranApp app;
        // These seeds tell the two missing-value rules apart. The key is readable but has no
        // ReportMarginLeft, so that member is reset to 20.0, while the absent load folder leaves
        // "/kept" in place.
        app.m_reportMarginLeft = 1.0;
        app.m_lastLoadDir = "/kept";
        app.LoadSettings();
        EXPECT_EQ(app.m_language, row.language);
        EXPECT_EQ(app.m_reportMarginTop, 3.5);
        // A readable key without the value resets the member to its default; the folder is kept.
        EXPECT_EQ(app.m_reportMarginLeft, 20.0);
        EXPECT_EQ(app.m_lastLoadDir, "/kept");
    }
}

TEST_F(AppFixture, FirstStartAsksOnce)
{
    int shown = 0;
    // The second call must not run the callback, because the first call stored "IniReader" as "1"
    // under the first-start key.
    m_app.AskAssociationsOnFirstStart([&] { ++shown; });
    m_app.AskAssociationsOnFirstStart([&] { ++shown; });
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Text(ReadKey(CKalmoranApp::kFirstStartKey), "IniReader"), "1");
}

TEST_F(AppFixture, AssociationFlagFollowsOnlyASuccessfulRegistration)
{
    bool flag = false;
    // Registering with "KMD" and checking later with "kmd" shows the extension matches the same
    // registration regardless of case. The package file appears under the data folder's
    // mime/packages.
    EXPECT_EQ(m_app.SetFileAssociation("KalmoranReader", "KMD", true, flag), 0);
    EXPECT_TRUE(flag);
    EXPECT_TRUE(std::filesystem::exists(m_tmp.Path() + "/data/mime/packages/tovrin-kmd.xml"));
    // Already registered: nothing to do.
    EXPECT_EQ(m_app.SetFileAssociation("KalmoranReader", "kmd", true, flag), 0);
    EXPECT_TRUE(flag);
    // Unregistering removes the package file and clears the flag.
    EXPECT_EQ(m_app.SetFileAssociation("KalmoranReader", "kmd", false, flag), 0);
    EXPECT_FALSE(flag);
    EXPECT_FALSE(std::filesystem::exists(m_tmp.Path() + "/data/mime/packages/tovrin-kmd.xml"));

    // A data folder that cannot be created: the registration fails and the flag stays clear.
    std::filesystem::remove_all(m_tmp.Path() + "/data");
    // A plain file where the data folder should be makes folder creation fail, so the call returns
    // nonzero and the flag passed in as false stays false.
    std::ofstream(m_tmp.Path() + "/data") << "not a folder";
    EXPECT_NE(m_app.SetFileAssociation("KalmoranReader", "qyr", true, flag), 0);
    EXPECT_FALSE(flag);
}

// ---------------------------------------------------------------------------------------------------
// recent files

TEST_F(AppFixture, RecentFilesNewestFirstAndKept)
{
    // The list holds four entries, newest first. After a to d it reads d, c, b, a. Adding e drops
    // a, giving e, d, c, b. Adding c again moves it to the front instead of duplicating it, giving
    // c, e, d, b.
    for (const char* path : {"/a.kmd", "/b.kmd", "/c.kmd", "/d.kmd", "/e.kmd", "/c.kmd"})
        m_app.AddToRecentFileList(path);
    const std::vector<CTVRString> expected = {"/c.kmd", "/e.kmd", "/d.kmd", "/b.kmd"};
    EXPECT_EQ(m_app.GetRecentFiles(), expected);
    // A fresh app reads the same order from the store, so the list is saved as files are added,
    // with File1 holding the newest.
    CKalmoranApp back;
    back.LoadRecentFiles();
    EXPECT_EQ(back.GetRecentFiles(), expected);
    EXPECT_EQ(Text(ReadKey(CKalmoranApp::kRecentKey), "File1"), "/c.kmd");
}

// ---------------------------------------------------------------------------------------------------
// messages

TEST_F(AppFixture, ErrorCodesShowTheirTexts)
{
    // For each code: the text id shown in the box, with 0 meaning no box, and the value
    // ShowErrorMessage returns.
    struct Row {
        std::int32_t code;
        std::int32_t id;  // 0: no box
        std::int32_t result;
    };
    // Some codes share a text: -1205 and -1206 both use 4510, and -1207 and -1232 both use 4511.
    // -1210 shows a box yet returns 0. -1218, 0, 5 and -1231 show nothing and return 0.
    const Row rows[] = {
        {-1201, 4506, -1}, {-1202, 4507, -1}, {-1203, 4508, -1}, {-1204, 4509, -1}, {-1205, 4510, -1},
        {-1206, 4510, -1}, {-1207, 4511, -1}, {-1232, 4511, -1}, {-1208, 4512, -1}, {-1209, 4513, -1},
        {-1210, 4514, 0},  {-1211, 4515, -1}, {-1212, 4516, -1}, {-1213, 4517, -1}, {-1214, 4518, -1},
        {-1215, 4519, -1}, {-1216, 4520, -1}, {-1217, 4521, -1}, {-1230, 4547, -1}, {-1237, 4565, -1},
        {-1300, 4523, -1}, {-1218, 0, 0},     {0, 0, 0},         {5, 0, 0},         {-1231, 0, 0},
    };
    // Both languages run through every row, so a text id missing from either language table fails
    // here.
    for (std::int32_t language : {0, 1}) {
        m_app.m_language = language;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::to_string(row.code) + " language " + std::to_string(language));
            m_ui.boxes.clear();
            EXPECT_EQ(m_app.ShowErrorMessage(row.code), row.result);
            if (row.id == 0) {
                EXPECT_TRUE(m_ui.boxes.empty());
                continue;
            }
            ASSERT_EQ(m_ui.boxes.size(), 1u);
            EXPECT_EQ(m_ui.boxes[0].text, Lang(row.id));
            // The non-empty check guards against Lang and the box both returning an empty text and
            // still comparing equal.
            EXPECT_FALSE(m_ui.boxes[0].text.empty());
            EXPECT_EQ(m_ui.boxes[0].caption, language == 0 ? "Achtung" : "Attention");
            EXPECT_EQ(m_ui.boxes[0].type, tvr::app::MB_OK);
        }
    }
}

TEST_F(AppFixture, TransferCodesShowTheirTexts)
{
    struct Row {
        std::int32_t code;
        bool reconnect;
        // Only the start of the English text is checked, because some messages go on after the
        // quoted part.
        const char* text;  // null: no box; otherwise the English text or its start
        std::uint32_t type;
        std::int32_t result;  // the answer given is IDYES
    };
    const Row rows[] = {
        {0, true, nullptr, 0, 0},
        {-1013, false, nullptr, 0, 0},
        {-1414, true, "Timeout during transfer. Online connection closed.\r\nDo you want to reconnect?", 20,
         IDYES},
        {-1414, false, "Timeout during transfer. Online connection closed.", 0, -1},
        {-1350, true, "Transfer Data lost. Online connection closed!\r\nDo you want to reconnect?", 20,
         IDYES},
        {-1350, false, "Transfer Data lost. Online connection closed.", 0, -1},
        {-1355, true, "No data selected or no data available.", 0, -1},
        {-1327, false, "No data selected or no data available.", 0, -1},
        {-1348, false,
         "Selected Data Source not found on the controller!\r\nPlease check 'Extended Settings'.  ", 0, -1},
        {-102, false, "No save directory selected.", 0, -1},
        {-101, false, "No save file selected.", 0, -1},
        {-100, false, "Predefined Memorylimit exceeded", 48, -1},
        {-7, true, "-7 Connection failed ", 0, -1},
        {-7, false, "-7 Transfer Error occurred. Online connection closed.", 0, -1},
    };
    // English texts are compared, so the language is fixed to 1 for all rows.
    m_app.m_language = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.code) + (row.reconnect ? " reconnect" : ""));
        m_ui.boxes.clear();
        // One IDYES is queued per row. Only the reconnect questions, with box type 20, return it
        // as their result; plain boxes return -1.
        m_ui.answers = {IDYES};
        EXPECT_EQ(m_app.ShowTransferErrorMessage(row.code, row.reconnect), row.result);
        if (row.text == nullptr) {
            EXPECT_TRUE(m_ui.boxes.empty());
            continue;
        }
        ASSERT_EQ(m_ui.boxes.size(), 1u);
        // rfind with start position 0 succeeds only when the box text begins with row.text, which
        // makes it a prefix test.
        EXPECT_EQ(m_ui.boxes[0].text.rfind(row.text, 0), 0u) << m_ui.boxes[0].text;
        EXPECT_EQ(m_ui.boxes[0].type, row.type);
    }
}

TEST_F(AppFixture, TheQuotedTextsStandInBothLanguages)
{
    // Exact texts for a few ids are checked in each language.
    m_app.m_language = 0;
    EXPECT_EQ(Lang(4525), "Diese Datei enh\xE4lt keine Messdaten");
    EXPECT_EQ(Lang(4503), "Schwerer Fehler beim Laden aufgetreten!\r\nDatei konnte nicht geladen werden");
    // The literal is split after \xF6 because a hex escape would otherwise swallow the following
    // "ff" as more hex digits.
    EXPECT_EQ(Lang(4580),
              "Die Datei konnte nicht ge\xF6"
              "ffnet werden");
    m_app.m_language = 1;
    EXPECT_EQ(Lang(4546), "Last file in this directory reached. Load first file?");
    EXPECT_EQ(Lang(4548), "Connection failed ");
    EXPECT_EQ(Lang(4580), "The file could not be opened");
}

// ---------------------------------------------------------------------------------------------------
// the save question

TEST_F(AppFixture, SaveQuestionAsksAgainAfterAFailedSave)
{
    using Outcome = CKalmoranApp::SaveOutcome;
    // For each row: the answers queued for the question box, the outcomes the save hook returns in
    // turn, the expected number of questions and saves, and what AskSaveChanges returns.
    struct Row {
        const char* name;
        std::deque<std::int32_t> answers;
        std::deque<Outcome> outcomes;
        std::size_t questions;
        std::size_t saves;
        bool saved;
    };
    // A Failed save asks the question again, while Cancelled ends without asking again. Only a
    // final Saved outcome makes AskSaveChanges return true.
    const Row rows[] = {
        {"no", {IDNO}, {}, 1, 0, false},
        {"yes and saved", {IDYES}, {Outcome::Saved}, 1, 1, true},
        {"yes and cancelled", {IDYES}, {Outcome::Cancelled}, 1, 1, false},
        {"failed, then no", {IDYES, IDNO}, {Outcome::Failed}, 2, 1, false},
        {"failed, then saved", {IDYES, IDYES}, {Outcome::Failed, Outcome::Saved}, 2, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::deque<Outcome> outcomes = row.outcomes;
        std::size_t saves = 0;
        // The hook returns the queued outcomes front to back, so each row's outcomes are used in
        // the order it lists them.
        m_app.SetSaveHook([&] {
            ++saves;
            EXPECT_TRUE(m_app.IsModified());  // the edits are still there while saving
            const Outcome o = outcomes.front();
            outcomes.pop_front();
            return o;
        });
        m_ui.boxes.clear();
        m_ui.answers = row.answers;
        // Each row sets the modified flag again, because the previous row ended with it cleared.
        m_app.SetModified();
        EXPECT_EQ(m_app.AskSaveChanges(), row.saved);
        EXPECT_EQ(m_ui.boxes.size(), row.questions);
        EXPECT_EQ(saves, row.saves);
        // Whatever the answers and outcomes, the modified flag is clear once AskSaveChanges
        // returns.
        EXPECT_FALSE(m_app.IsModified());
    }
    m_ui.boxes.clear();
    // With no pending changes, AskSaveChanges returns false and shows no box.
    EXPECT_FALSE(m_app.AskSaveChanges());  // not modified: no question
    EXPECT_TRUE(m_ui.boxes.empty());
}

TEST_F(AppFixture, LockedRecordingHasNoSaveRoad)
{
    // Once the document has a lock password, AskSaveChanges shows no question and never calls the
    // save hook, though IDYES is queued. It still returns false and clears the modified flag.
    CKalmoranDoc doc(m_app);
    doc.SetLockPassword("secret", true);
    bool asked = false;
    m_app.SetSaveHook([&] {
        asked = true;
        return CKalmoranApp::SaveOutcome::Saved;
    });
    m_ui.answers = {IDYES};
    m_app.SetModified();
    EXPECT_FALSE(m_app.AskSaveChanges());
    EXPECT_TRUE(m_ui.boxes.empty());
    EXPECT_FALSE(asked);
    EXPECT_FALSE(m_app.IsModified());
}

}  // namespace
