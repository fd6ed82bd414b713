#include "app/kalmoran_doc.h"
#include "foundation/file.h"

#include "app/kalmoran_app.h"
#include "formats/ascii_file.h"
#include "foundation/tools.h"
#include "model/channel.h"
#include "model/display_settings.h"
#include "tests/block_builder.h"
#include "tests/recording_blocks.h"
#include "tests/scoped_env.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using tvr::app::IDNO;
using tvr::app::IDYES;
using tvr::test::Bytes;
using tvr::test::ChannelHeader;
using tvr::test::Doubles;
using tvr::test::HiddenText;
using tvr::test::ScopedEnv;
using tvr::test::ScriptedUi;
using tvr::test::WindowBlock;

namespace {

namespace fs = std::filesystem;

// ---- recordings built byte by byte ----

struct Recording {
    std::uint32_t settings = 1;  // 0: no settings block; else the marker
    bool channels = true;
    bool damaged = false;  // a data block whose length holds no whole number of samples
    // A third channel, and a byte lost from the second channel's samples: the walk reads the third block's
    // framing one byte off, as a settings block, and is back in step behind it.
    bool lostByte = false;
    const char* lockPass = nullptr;
    bool magic = true;
};

Bytes Build(const Recording& r)
{
    Bytes b = r.magic ? Bytes::File() : Bytes().Raw("TOVRIN-XXX");
    if (r.settings != 0) b.Raw(WindowBlock(r.settings));
    if (r.lockPass != nullptr) b.Raw(HiddenText("LockPass", r.lockPass));
    if (r.channels) {
        b.Raw(ChannelHeader(0, "Temp", "Oven", "C", 1.0)).Raw(ChannelHeader(1, "Press", "", "bar", 2.0));
        if (r.lostByte) b.Raw(ChannelHeader(2, "Flow", "", "l/min", 1.0));
        b.Raw(Doubles(0, {1.0, 2.0, 3.0}));
        if (r.damaged) b.DataBlock(34, 0, Bytes().Raw("1234567"));
        if (r.lostByte) {
            const Bytes press = Doubles(1, {10.0, 20.0});
            b.Raw(press.str().substr(0, 9)).Raw(press.str().substr(10));
            b.Raw(Doubles(2, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}));
        } else {
            b.Raw(Doubles(1, {10.0, 20.0}));
        }
    } else if (r.damaged) {
        // Damaged bytes read as a block for channel 40000, cut short by the end of the file.
        b.U8(34).ChannelNumber(40000).Length(5000).Raw("1234567");
    }
    return b;
}

// ---- a host that behaves like the windows: it holds the record's channels while it shows them ----

class FakeHost : public tvr::app::CShellHost {
public:
    explicit FakeHost(CKalmoranDoc*& doc) : m_doc(doc) {}

    void ShowDocument() override
    {
        held.clear();
        const CTVRChannelList& list = m_doc->GetRecord().GetChannels();
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) held.push_back(list.GetAt(i));
        log.push_back("show");
    }
    void ClearContents() override { held.clear(); }
    // Painting reads every channel the windows hold; each must still belong to the record.
    std::uint64_t Paint() const
    {
        std::uint64_t n = 0;
        const CTVRChannelList& list = m_doc->GetRecord().GetChannels();
        for (const CTVRChannel* ch : held) {
            bool owned = false;
            for (std::uint32_t i = 0; i < list.GetCount(); ++i) owned = owned || list.GetAt(i) == ch;
            if (!owned) {
                ADD_FAILURE() << "a window still holds a channel the record no longer has";
                continue;
            }
            n += ch->GetCount() + ch->GetName().GetLength();
        }
        return n;
    }
    void SetReadOnly(bool readOnly) override { this->readOnly = readOnly; }
    void SetDisplaySettings(const CTVRDisplaySettings& s) override
    {
        shownBackground = s.BackgroundColor;
        if (throwInSettings) throwInSettings();
    }
    void SetChannelSelection(const CTVRChannelList& list) override { selectionHandedOver = list.GetCount(); }
    void GetChannelSelection(CTVRChannelList& list) override
    {
        list.Clear();
        for (const std::string& name : treeSelection) {
            const std::int32_t i = list.AddNew();
            list.GetAt(static_cast<std::uint32_t>(i))->m_name = name.c_str();
        }
    }
    bool IsChannelCurveShown(const CTVRChannel& ch) const override
    {
        return curves.count(std::string(ch.GetName().View())) != 0;
    }
    bool IsXChannel(const CTVRChannel& ch) const override
    {
        return xChannels.count(std::string(ch.GetName().View())) != 0;
    }
    std::int32_t GetDisplayKind() const override { return displayKind; }
    void UpdateTitle() override { log.push_back("title"); }
    void EnableCurveWindows(bool enable) override { log.push_back(enable ? "enable" : "disable"); }
    void BeginWaitCursor() override { ++waitDepth; }
    void EndWaitCursor() override { --waitDepth; }

    std::vector<const CTVRChannel*> held;
    std::vector<std::string> log;
    bool readOnly = false;
    std::uint32_t shownBackground = 0;
    std::uint32_t selectionHandedOver = 0;
    std::vector<std::string> treeSelection;
    std::set<std::string> curves;
    std::set<std::string> xChannels;
    std::int32_t displayKind = 0;
    std::int32_t waitDepth = 0;
    std::function<void()> throwInSettings;

private:
    CKalmoranDoc*& m_doc;
};

class DocFixture : public ::testing::Test {
protected:
    DocFixture()
        : m_config("XDG_CONFIG_HOME", (m_tmp.Path() + "/config").c_str()),
          m_lang("LANGUAGE", nullptr),
          m_locale("LC_ALL", "en_US.UTF-8")
    {
        m_app.m_language = 1;
        m_app.m_associations[0] = true;
        m_app.m_associations[1] = true;
        m_app.m_defaultSettings.BackgroundColor = 0xDEF;
        m_app.SetUiServices(&m_ui);
        m_app.SetHost(&m_host);
        m_ui.onBox = [this] { m_host.Paint(); };
        m_doc.OnNewDocument();
        m_ui.boxes.clear();
    }

    // A folder of the test's own; returns its path with a trailing '/'.
    std::string Folder(const std::string& name)
    {
        const std::string path = m_tmp.Path() + "/" + name + "/";
        fs::create_directories(path);
        return path;
    }
    static std::string Write(const std::string& path, const Bytes& bytes)
    {
        EXPECT_TRUE(bytes.WriteTo(path));
        return path;
    }
    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string Lang(std::int32_t id) const { return std::string(CTVRTools::LoadLangString(id, 1).View()); }
    std::vector<std::string> Texts(std::initializer_list<std::int32_t> ids) const
    {
        std::vector<std::string> texts;
        for (std::int32_t id : ids) texts.push_back(Lang(id));
        return texts;
    }
    std::string Path() const { return std::string(m_doc.GetPathName().View()); }

    tvr::test::TempDir m_tmp{"doc"};
    ScopedEnv m_config;
    ScopedEnv m_lang;
    ScopedEnv m_locale;
    ScriptedUi m_ui;
    CKalmoranApp m_app;
    CKalmoranDoc* m_docPointer = &m_doc;
    FakeHost m_host{m_docPointer};
    CKalmoranDoc m_doc{m_app};
};

// ---------------------------------------------------------------------------------------------------
// loading

TEST_F(DocFixture, LoadsRecordingsAndReportsBadOnes)
{
    struct Row {
        const char* name;
        const char* file;
        Recording recording;
        std::vector<std::int32_t> messages;
        bool loaded;  // the document took the path
        std::int32_t kind;
        std::uint32_t channels;
        std::uint32_t background;    // of the record's settings
        const char* text = nullptr;  // the file's bytes instead of the recording's
    };
    // As Python's csv module writes them (QUOTE_MINIMAL, CRLF lines).
    const char* const pythonCsv = "t,\"Kraft; links [N]\",Weg [mm]\r\n0,1.5,2\r\n1,1.6,\r\n2,1.7,4\r\n";
    const Row rows[] = {
        {"kmd", "a.kmd", {}, {}, true, 1, 2, 1},
        {"capital extension", "b.KMD", {.settings = 7}, {}, true, 1, 2, 7},
        {"qyr", "c.qyr", {}, {}, true, 2, 2, 1},
        {"tvd", "d.tvd", {}, {}, true, 1, 2, 1},
        {"wrong magic", "e.kmd", {.magic = false}, {4513}, false, 0, 0, 0},
        {"unknown extension", "f.xyz", {}, {4526}, false, 0, 0, 0},
        {"text file", "t.csv", {}, {}, true, 1, 2, 0xDEF, pythonCsv},
        {"text file, capital extension", "u.TXT", {}, {}, true, 1, 2, 0xDEF, pythonCsv},
        {"a recording named as a text", "v.csv", {}, {80904}, false, 0, 0, 0},
        {"a text of words", "w.txt", {}, {80904}, false, 0, 0, 0, "Dear Sir,\nthank you\n"},
        // Fixed-width values whose second row lacks one: 22.500 could belong to either channel.
        {"fixed-width values that cannot be placed",
         "x.txt",
         {},
         {80981},
         false,
         0,
         0,
         0,
         "03-15-2023\r\n10:00:00\r\n   1.000  22.250\r\n10:00:01\r\n  22.500\r\n"},
        {"no settings, no companion", "g.kmd", {.settings = 0}, {}, true, 1, 2, 0xDEF},
        {"no channels", "h.kmd", {.channels = false}, {4525}, true, 1, 0, 1},
        {"damaged", "i.kmd", {.damaged = true}, {4510}, true, 1, 2, 1},
        {"damaged without settings", "j.kmd", {.settings = 0, .damaged = true}, {4510}, true, 1, 2, 0xDEF},
        {"damaged, not one sample", "k.kmd", {.channels = false, .damaged = true}, {4510}, false, 1, 0, 0},
        {"a byte lost among the samples", "l.kmd", {.lostByte = true}, {4510}, true, 1, 3, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = Write(Folder(row.name) + row.file,
                                       row.text != nullptr ? Bytes().Raw(row.text) : Build(row.recording));
        m_doc.OnNewDocument();
        m_ui.boxes.clear();
        m_host.log.clear();
        EXPECT_TRUE(m_doc.OnOpenDocument(path.c_str()));
        std::vector<std::string> expected;
        for (const std::int32_t id : row.messages) expected.push_back(Lang(id));
        EXPECT_EQ(m_ui.Texts(), expected);
        EXPECT_EQ(Path(), row.loaded ? path : "New");
        EXPECT_EQ(m_doc.GetKind(), row.kind);
        EXPECT_EQ(m_doc.GetRecord().GetChannels().GetCount(), row.channels);
        // Every road ends with the record shown and the curve windows redrawing.
        ASSERT_FALSE(m_host.log.empty());
        EXPECT_NE(std::find(m_host.log.begin(), m_host.log.end(), "show"), m_host.log.end());
        EXPECT_EQ(m_host.log.back() == "enable" || m_host.log.back() == "title", true);
        EXPECT_EQ(m_host.waitDepth, 0);
        if (row.background != 0) {
            ASSERT_TRUE(m_doc.GetRecord().HasDisplaySettings());
            EXPECT_EQ(m_doc.GetRecord().GetDisplaySettingsPtr()->BackgroundColor, row.background);
        }
        if (row.loaded) {
            EXPECT_EQ(m_app.GetRecentFiles().front(), path.c_str());
            EXPECT_EQ(std::string(m_app.m_currentPath.View()), path);
        } else {
            // Nothing of the file is shown, so nothing names it.
            EXPECT_TRUE(m_app.m_currentPath.IsEmpty());
            const std::vector<CTVRString>& recent = m_app.GetRecentFiles();
            EXPECT_EQ(std::find(recent.begin(), recent.end(), CTVRString(path.c_str())), recent.end());
        }
    }
}

TEST_F(DocFixture, WindowsLetGoOfTheChannelsBeforeTheRecordFreesThem)
{
    const std::string folder = Folder("free");
    const std::string good = Write(folder + "good.kmd", Build({}));
    for (const auto& [name, recording] :
         {std::pair{"bad.kmd", Recording{.magic = false}}, std::pair{"bad.dat", Recording{}},
          std::pair{"none.kmd", Recording{.channels = false}}}) {
        SCOPED_TRACE(name);
        m_doc.OnOpenDocument(good.c_str());
        ASSERT_EQ(m_host.held.size(), 2u);
        m_ui.boxes.clear();
        // The load's message box paints the windows while the old record is already gone.
        m_doc.OnOpenDocument(Write(folder + name, Build(recording)).c_str());
        EXPECT_EQ(m_ui.boxes.size(), 1u);
    }
}

TEST_F(DocFixture, LoadKeepsTheStoredCodingAndDamagedDataAsFarAsItGoes)
{
    const std::string path = Write(Folder("d") + "x.kmd", Build({.damaged = true}));
    m_doc.OnOpenDocument(path.c_str());
    const CTVRChannelList& channels = m_doc.GetRecord().GetChannels();
    ASSERT_EQ(channels.GetCount(), 2u);
    EXPECT_EQ(channels.GetAt(0)->GetCount(), 3u);
    EXPECT_EQ(channels.GetAt(1)->GetCount(), 2u);
    EXPECT_EQ(channels.GetAt(0)->m_storageType, 4);
}

TEST_F(DocFixture, CompanionSettingsFileFirstInNameOrder)
{
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, std::uint32_t>> companions;
        std::uint32_t background;
        const char* recording = "r.kmd";
    };
    const Row rows[] = {
        {"none", {}, 0xDEF},
        {"one", {{"look.acc", 21}}, 21},
        {"two", {{"z.acc", 23}, {"B.ACC", 22}}, 22},
        {"not a settings file", {{"a.acc", 0}}, 0xDEF},
        // A backslash is part of the recording's name: its folder is the one it lies in, not w.
        {"backslash", {{"look.acc", 24}, {"w/a.acc", 25}}, 24, "w\\r.kmd"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = Folder(row.name);
        fs::create_directories(folder + "w");
        for (const auto& [file, marker] : row.companions)
            Write(folder + file, marker != 0 ? Bytes::File().Raw(WindowBlock(marker)) : Bytes().Raw("junk"));
        const std::string path = Write(folder + row.recording, Build({.settings = 0}));
        m_ui.boxes.clear();
        m_doc.OnOpenDocument(path.c_str());
        EXPECT_TRUE(m_ui.boxes.empty());
        ASSERT_TRUE(m_doc.GetRecord().HasDisplaySettings());
        EXPECT_EQ(m_doc.GetRecord().GetDisplaySettingsPtr()->BackgroundColor, row.background);
    }
}

TEST_F(DocFixture, MissingUnreadableAndUnnamableFiles)
{
    const std::string folder = Folder("m");
    m_ui.boxes.clear();
    EXPECT_FALSE(m_doc.OnOpenDocument((folder + "missing.kmd").c_str()));
    EXPECT_FALSE(m_doc.OnOpenDocument(folder.c_str()));  // a folder is no file
    EXPECT_EQ(m_ui.Texts(), Texts({4506, 4506}));

    m_ui.boxes.clear();
    EXPECT_FALSE(m_doc.LoadFile((folder + "gone.kmd").c_str()));
    EXPECT_EQ(m_ui.Texts(), Texts({4580}));
    EXPECT_EQ(Path(), "New");

    // A name with characters Windows-1252 lacks opens as the file it names, never another one.
    const std::string utf8 = folder + "\xE2\x82\xAC\xE2\x98\x83.kmd";
    Write(utf8, Build({}));
    m_ui.boxes.clear();
    EXPECT_TRUE(m_doc.OnOpenSystemPath(utf8));
    EXPECT_EQ(m_ui.Texts(), Texts({}));
    EXPECT_EQ(tvr::foundation::ToSystemPath(m_app.m_currentPath), utf8);
    const std::string euro = folder + "\xE2\x82\xAC.kmd";  // the euro sign is Windows-1252's 0x80
    Write(euro, Build({}));
    EXPECT_TRUE(m_doc.OnOpenSystemPath(euro));
    EXPECT_EQ(Path(), folder + "\x80.kmd");
}

TEST_F(DocFixture, LockedRecordingStaysLockedAndIsNotSaved)
{
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "whole");
        const std::string folder = Folder(damaged ? "ld" : "lw");
        const std::string path = Write(folder + "locked.kmd", Build({.damaged = damaged, .lockPass = "pw"}));
        m_doc.OnOpenDocument(path.c_str());
        EXPECT_TRUE(m_doc.IsLocked());
        EXPECT_TRUE(m_host.readOnly);
        m_ui.boxes.clear();
        EXPECT_FALSE(m_doc.SaveAscii((folder + "out.csv").c_str(), 0, 0, false, false));
        EXPECT_FALSE(fs::exists(folder + "out.csv"));
        EXPECT_TRUE(m_ui.boxes.empty());
    }
    // The next load clears the lock.
    const std::string plain = Write(Folder("lp") + "plain.kmd", Build({}));
    m_doc.OnOpenDocument(plain.c_str());
    EXPECT_FALSE(m_doc.IsLocked());
}

TEST_F(DocFixture, OutOfMemoryAndOtherFailuresDuringTheLoad)
{
    const std::string path = Write(Folder("x") + "r.kmd", Build({}));
    const std::string before = Write(Folder("x") + "before.kmd", Build({}));
    m_doc.OnOpenDocument(before.c_str());
    m_host.throwInSettings = [] { throw std::bad_alloc(); };
    m_ui.boxes.clear();
    m_host.log.clear();
    // While the message is up the window already shows the emptied record under no file's name.
    const std::function<void()> paint = m_ui.onBox;
    m_ui.onBox = [this, paint] {
        paint();
        EXPECT_TRUE(m_host.held.empty());
        EXPECT_TRUE(m_app.m_currentPath.IsEmpty());
        ASSERT_GE(m_host.log.size(), 2u);
        EXPECT_EQ(m_host.log.back(), "title");
        EXPECT_NE(std::find(m_host.log.begin(), m_host.log.end(), "show"), m_host.log.end());
    };
    EXPECT_TRUE(m_doc.OnOpenDocument(path.c_str()));
    m_ui.onBox = paint;
    EXPECT_EQ(m_ui.Texts(), Texts({4560}));
    EXPECT_EQ(m_doc.GetRecord().GetChannels().GetCount(), 0u);
    EXPECT_TRUE(m_host.held.empty());
    EXPECT_EQ(m_host.waitDepth, 0);
    // The file that could not be loaded is named nowhere.
    EXPECT_TRUE(m_app.m_currentPath.IsEmpty());
    EXPECT_EQ(m_app.GetRecentFiles(), std::vector<CTVRString>{CTVRString(before.c_str())});

    m_host.throwInSettings = [] { throw -1103; };
    m_ui.boxes.clear();
    EXPECT_TRUE(m_doc.OnOpenDocument(path.c_str()));
    EXPECT_EQ(m_ui.Texts(), Texts({4503}));
    EXPECT_EQ(m_host.log.back(), "title");
}

// ---------------------------------------------------------------------------------------------------
// folder sequence

TEST_F(DocFixture, StepsThroughTheFolderWithWrapQuestions)
{
    const std::string folder = Folder("seq");
    for (const char* name : {"2.kmd", "1.kmd", "3.KMD"}) Write(folder + name, Build({}));
    Write(folder + "notes.odt", Bytes().Raw("x"));
    m_doc.OnOpenDocument((folder + "1.kmd").c_str());
    ASSERT_EQ(m_doc.GetFolderList().GetCount(), 3);

    m_doc.OpenNextFile();
    EXPECT_EQ(Path(), folder + "2.kmd");
    m_doc.OpenNextFile();
    EXPECT_EQ(Path(), folder + "3.KMD");
    m_ui.boxes.clear();
    m_ui.answers = {IDNO};
    m_doc.OpenNextFile();
    EXPECT_EQ(m_ui.Texts(), Texts({4546}));
    EXPECT_EQ(Path(), folder + "3.KMD");
    EXPECT_EQ(m_doc.GetCurrentIndex(), 2);
    m_ui.answers = {IDYES};
    m_doc.OpenNextFile();
    EXPECT_EQ(Path(), folder + "1.kmd");
    m_ui.boxes.clear();
    m_ui.answers = {IDNO};
    m_doc.OpenPreviousFile();
    EXPECT_EQ(m_ui.Texts(), Texts({4545}));
    EXPECT_EQ(Path(), folder + "1.kmd");
    m_ui.answers = {IDYES};
    m_doc.OpenPreviousFile();
    EXPECT_EQ(Path(), folder + "3.KMD");
}

// Names another script writes, or bytes that are no UTF-8, step in the order of what they say: after the
// code page's characters, which sort as signed bytes (its upper half before ASCII), letters without case.
TEST_F(DocFixture, StepsThroughNamesOfEveryScriptInTheirOrder)
{
    const std::string folder = Folder("scripts");
    const std::vector<std::string> order = {
        "\xE2\x82\xACuro.kmd",  // the euro sign is 0x80, the smallest byte of the code page
        "\xC3\x84rger.kmd",     // 0xC4
        "apfel.kmd",            // ASCII after the upper half
        "a\xFF.kmd",            // a byte that is no UTF-8 after every character
        "Zebra.kmd",
        "\xC4\xB0zmir.kmd",              // U+0130, outside the code page
        "\xD0\xB1\xD0\xBE\xD1\x80.kmd",  // Cyrillic small letters, sorted by their capitals
        "\xD0\x92\xD0\xB5\xD1\x80.kmd",
    };
    for (const std::string& name : order) Write(folder + name, Build({}));
    m_doc.OnOpenSystemPath(folder + order.front());
    std::vector<std::string> visited = {order.front()};
    for (std::size_t step = 1; step < order.size(); ++step) {
        m_doc.OpenNextFile();
        visited.push_back(tvr::foundation::ToSystemPath(m_app.m_currentPath).substr(folder.size()));
    }
    EXPECT_EQ(visited, order);
    EXPECT_TRUE(m_ui.boxes.empty());
}

// Exports beside the recordings step in name order with them: Space and Backspace read them as they read
// a recording, and the saved selection picks their columns as it picks a recording's channels.
TEST_F(DocFixture, TextFilesStepBesideTheRecordings)
{
    const std::string folder = Folder("texts");
    Write(folder + "a.kmd", Build({}));
    // A tab-separated logger file with a header block, and a CSV as pandas writes it (index column).
    Write(folder + "b.tsv",
          Bytes().Raw("Logger\tL7\nRate\t1 Hz\nTime\tT1\tT2\n0\t20.5\t21\n1\t20.6\t21.1\n"));
    Write(folder + "c.csv", Bytes().Raw(",p\n0,1.0\n1,\n2,3.0\n"));
    Write(folder + "d.odt", Bytes().Raw("x"));
    m_doc.OnOpenDocument((folder + "a.kmd").c_str());
    ASSERT_EQ(m_doc.GetFolderList().GetCount(), 3);

    m_doc.OpenNextFile();
    EXPECT_EQ(Path(), folder + "b.tsv");
    EXPECT_TRUE(m_ui.boxes.empty());
    const CTVRChannelList& channels = m_doc.GetRecord().GetChannels();
    ASSERT_EQ(channels.GetCount(), 2u);
    EXPECT_EQ(std::string(channels.GetAt(1)->m_name.View()), "T2");
    EXPECT_EQ(channels.GetAt(1)->GetValueAt(1), 21.1);
    m_doc.OpenNextFile();
    EXPECT_EQ(Path(), folder + "c.csv");
    ASSERT_EQ(channels.GetCount(), 1u);
    EXPECT_EQ(std::string(channels.GetAt(0)->m_name.View()), "p");
    m_doc.OpenPreviousFile();
    EXPECT_EQ(Path(), folder + "b.tsv");

    // A selection of one column of the logger file.
    CTVRChannelList picked;
    ASSERT_EQ(m_doc.ReadChannelList((folder + "b.tsv").c_str(), picked), 0);
    ASSERT_EQ(picked.GetCount(), 2u);
    picked.GetAt(0)->m_selected = 0;
    picked.GetAt(1)->m_selected = 1;
    m_doc.GetSelectionList().SwapEntries(picked);
    m_doc.LoadSelected((folder + "b.tsv").c_str());
    ASSERT_EQ(channels.GetCount(), 1u);
    EXPECT_EQ(std::string(channels.GetAt(0)->m_name.View()), "T2");
}

// A text whose layout is open is asked about once per layout; the answer reads it and every file of its
// layout after it; a certain file opens without a question; Cancel keeps the recording shown.
TEST_F(DocFixture, TheLayoutQuestionIsAskedOncePerLayout)
{
    const std::string folder = Folder("question");
    int asked = 0;
    bool answer = true;
    m_app.m_dialogs.textLayout = [&](CAsciiFile&, CAsciiOptions& options) {
        ++asked;
        options.LoadSeparator = CAsciiOptions::kSeparatorBlank;
        return answer;
    };
    Write(folder + "a.txt", Bytes().Raw("Zeit Druck\n0 2,000\n1 2,033\n2 2,067\n"));
    Write(folder + "b.txt", Bytes().Raw("Zeit Druck\n0 3,5\n1 4,5\n"));
    Write(folder + "c.csv", Bytes().Raw("t,v\n0,1\n1,2\n"));
    // Blanks and commas whose mark the rows leave open: 1,250 is a thousand and more or one and a quarter.
    Write(folder + "d.txt", Bytes().Raw("t p q\n0 1,250 2,500\n1 2,250 3,500\n"));
    const CTVRChannelList& channels = m_doc.GetRecord().GetChannels();

    m_doc.OnOpenDocument((folder + "a.txt").c_str());
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(channels.GetCount(), 1u);
    EXPECT_EQ(std::string(channels.GetAt(0)->m_name.View()), "Druck");
    EXPECT_DOUBLE_EQ(channels.GetAt(0)->GetValueAt(1), 2.033);

    m_doc.OnOpenDocument((folder + "b.txt").c_str());
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(channels.GetCount(), 1u);
    EXPECT_DOUBLE_EQ(channels.GetAt(0)->GetValueAt(1), 4.5);

    m_doc.OnOpenDocument((folder + "c.csv").c_str());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Path(), folder + "c.csv");

    answer = false;
    m_doc.OnOpenDocument((folder + "d.txt").c_str());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Path(), folder + "c.csv");
    EXPECT_EQ(channels.GetCount(), 1u);
    EXPECT_TRUE(m_ui.boxes.empty());

    // An answer that leaves the decimal mark to the program, given and remembered, reads the numbers
    // with the mark the rows tell, as a file opened without a question: beside "0,5", "1.234" is 1234.
    // (A word among the numbers leaves the layout open.)
    answer = true;
    Write(folder + "e.txt", Bytes().Raw("Zeit Druck\n0 1.234\n1 0,5\n2 2.500\n3 aus\n"));
    Write(folder + "f.txt", Bytes().Raw("Zeit Druck\n0 2.345\n1 0,25\n2 3.000\n3 aus\n"));
    for (const auto& [name, first, second] :
         {std::tuple{"e.txt", 1234.0, 0.5}, std::tuple{"f.txt", 2345.0, 0.25}}) {
        SCOPED_TRACE(name);
        m_doc.OnOpenDocument((folder + name).c_str());
        EXPECT_EQ(asked, 3);
        ASSERT_EQ(channels.GetCount(), 1u);
        EXPECT_EQ(channels.GetAt(0)->GetValueAt(0), first);
        EXPECT_EQ(channels.GetAt(0)->GetValueAt(1), second);
    }
}

TEST_F(DocFixture, SingleFileFolderAndEveryTypeWithoutTheDesktopsAssociation)
{
    const std::string one = Folder("one");
    Write(one + "only.kmd", Build({}));
    m_doc.OnOpenDocument((one + "only.kmd").c_str());
    m_ui.boxes.clear();
    m_doc.OpenNextFile();
    m_doc.OpenPreviousFile();
    EXPECT_TRUE(m_ui.boxes.empty());
    EXPECT_EQ(Path(), one + "only.kmd");

    const std::string mixed = Folder("mixed");
    for (const char* name : {"a.kmd", "b.kmd", "c.qyr"}) Write(mixed + name, Build({}));
    // The desktop opens none of the types with the program: the folder still steps through all of them.
    m_app.m_associations[0] = false;
    m_app.m_associations[1] = false;
    m_doc.OnOpenDocument((mixed + "b.kmd").c_str());
    EXPECT_EQ(m_doc.GetFolderList().GetCount(), 3);
    EXPECT_EQ(m_doc.GetCurrentIndex(), 1);
    m_doc.OpenNextFile();
    EXPECT_EQ(Path(), mixed + "c.qyr");
    EXPECT_EQ(m_doc.GetCurrentIndex(), 2);
    m_doc.OpenPreviousFile();
    m_doc.OpenPreviousFile();
    EXPECT_EQ(Path(), mixed + "a.kmd");
}

TEST_F(DocFixture, FailingFilesAreTriedOncePerKeyPress)
{
    const std::string folder = Folder("fail");
    for (const char* name : {"1.kmd", "2.kmd", "3.kmd"}) Write(folder + name, Build({}));
    m_doc.OnOpenDocument((folder + "1.kmd").c_str());
    fs::remove(folder + "2.kmd");  // vanishes after the folder was listed
    m_ui.boxes.clear();
    m_doc.OpenNextFile();
    EXPECT_EQ(m_ui.Texts(), Texts({4580}));
    EXPECT_EQ(Path(), folder + "3.kmd");

    fs::remove(folder + "1.kmd");
    fs::remove(folder + "3.kmd");
    m_ui.boxes.clear();
    m_ui.answers = {IDYES, IDYES, IDYES, IDYES};
    m_doc.OpenNextFile();  // every file fails: the press ends after one round
    std::size_t opens = 0;
    for (const std::string& text : m_ui.Texts()) opens += text == Lang(4580);
    EXPECT_EQ(opens, 3u);
}

TEST_F(DocFixture, SelectiveOpenThenSteppingReadsTheSelectionAndHandsTheTreeOver)
{
    const std::string folder = Folder("sel");
    for (const char* name : {"1.kmd", "2.kmd"}) Write(folder + name, Build({}));
    CTVRChannelList headers;
    ASSERT_EQ(m_doc.ReadChannelList((folder + "1.kmd").c_str(), headers), 0);
    ASSERT_EQ(headers.GetCount(), 2u);
    m_doc.GetSelectionList().Clear();
    m_doc.GetSelectionList().AddCopy(headers.GetAt(1));  // Press only, ticked
    m_doc.GetSelectionList().GetAt(0)->m_selected = 1;
    m_doc.LoadSelected((folder + "1.kmd").c_str());
    ASSERT_EQ(m_doc.GetRecord().GetChannels().GetCount(), 1u);
    EXPECT_EQ(m_doc.GetRecord().GetChannels().GetAt(0)->GetName(), "Press");

    m_host.treeSelection = {"Press"};
    m_doc.OpenNextFile();
    EXPECT_EQ(Path(), folder + "2.kmd");
    EXPECT_EQ(m_doc.GetRecord().GetChannels().GetCount(), 1u);
    EXPECT_EQ(m_host.selectionHandedOver, 1u);
    EXPECT_TRUE(m_doc.GetHandOverList().IsEmpty());
    // A plain open empties the selection.
    m_doc.OnOpenDocument((folder + "1.kmd").c_str());
    EXPECT_EQ(m_doc.GetRecord().GetChannels().GetCount(), 2u);
}

// ---------------------------------------------------------------------------------------------------
// CSV export

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

std::vector<std::string> SplitCells(const std::string& line, char separator)
{
    std::vector<std::string> cells;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = line.find(separator, pos);
        cells.push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) return cells;
        pos = end + 1;
    }
}

class SaveFixture : public DocFixture {
protected:
    SaveFixture()
    {
        m_app.m_asciiOptions.Format = CAsciiOptions::kFormatCsvSeconds;
        m_app.m_asciiOptions.Fraction = 2;
        // Temp: 40 samples at 0.5 s with an invalid run; Press: 10 samples at 2 s; Level: 3 samples.
        CTVRChannelList& list = m_doc.GetRecord().GetChannels();
        auto add = [&](const char* name, double dx, std::uint32_t n, std::uint32_t invalidFrom) {
            CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
            ch.m_name = name;
            ch.m_unit = "u";
            ch.m_dx = dx;
            ch.m_startTime = CTVRTime(45000.5);
            for (std::uint32_t i = 0; i < n; ++i)
                ch.AppendValue(i * 1.25, i >= invalidFrom && i < invalidFrom + 4, 1);
        };
        add("Temp", 0.5, 40, 10);
        add("Press", 2.0, 10, 100);
        add("Level", 7.0, 3, 100);
        m_out = Folder("out") + "x.csv";
    }

    // What the export must give: the record (or the named channels) copied whole, cropped, written.
    std::string Expected(double from, double to, bool keep, const std::set<std::string>& only = {},
                         const char* xName = nullptr)
    {
        CTVRRecord copy;
        copy.CopyHeader(m_doc.GetRecord());
        const CTVRChannelList& source = m_doc.GetRecord().GetChannels();
        const CTVRChannel* x = nullptr;
        for (std::uint32_t i = 0; i < source.GetCount(); ++i) {
            const CTVRChannel* ch = source.GetAt(i);
            if (!only.empty() && only.count(std::string(ch->GetName().View())) == 0) continue;
            CTVRChannel& c =
                *copy.GetChannels().GetAt(static_cast<std::uint32_t>(copy.GetChannels().AddNew()));
            c.CopyFrom(*ch);
            if ((from != 0 || to != 0) && c.GetCount() > 0) c.CropToXRange(from, to, keep);
            if (xName != nullptr && x == nullptr && c.GetName() == xName) x = &c;
        }
        CAsciiFile file;
        EXPECT_EQ(file.OpenMemory(), 0);
        EXPECT_EQ(file.WriteRecord(copy, m_app.m_asciiOptions, x), 0);
        CTVRByteBuffer buffer;
        file.GetBuffer(buffer);
        return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
    }

    std::string m_out;
};

TEST_F(SaveFixture, WholeRecordAndRangesGiveWhatCroppedCopiesGive)
{
    struct Row {
        double from, to;
        bool keep;
    };
    const Row rows[] = {
        {0, 0, false},     {0, 0, true},       {3.0, 9.0, false},  {3.0, 9.0, true},    {3.2, 8.9, false},
        {0.0, 4.0, false}, {-5.0, 2.0, false}, {12.0, 50.0, true}, {50.0, 60.0, false}, {50.0, 60.0, true},
        {4.9, 7.1, false}, {19.5, 19.5, true}, {5.0, 7.0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.from) + ".." + std::to_string(row.to) + (row.keep ? " keep" : ""));
        ASSERT_TRUE(m_doc.SaveAscii(m_out.c_str(), row.from, row.to, row.keep, false));
        const bool ranged = row.from != 0 || row.to != 0;
        if (row.keep || !ranged) {
            EXPECT_EQ(ReadText(m_out), Expected(row.from, row.to, row.keep));
            continue;
        }
        // Without the offset kept, the rows of the range with every channel's x from one origin: those
        // kept with their offset, all moved by one amount.
        const std::vector<std::string> cut = SplitLines(ReadText(m_out));
        const std::vector<std::string> kept = SplitLines(Expected(row.from, row.to, true));
        ASSERT_EQ(cut.size(), kept.size());
        for (std::size_t i = 0; i < 3 && i < cut.size(); ++i) EXPECT_EQ(cut[i], kept[i]);
        // The earliest sample kept stands at the origin, as a lone channel's cut puts it.
        if (cut.size() > 3) {
            EXPECT_EQ(SplitCells(cut[3], ',')[0], "0.00");
        }
        long first = 0;
        for (std::size_t i = 3; i < cut.size(); ++i) {
            std::vector<std::string> a = SplitCells(cut[i], ',');
            std::vector<std::string> b = SplitCells(kept[i], ',');
            const long moved = std::lround(std::stod(b[0]) * 100) - std::lround(std::stod(a[0]) * 100);
            if (i == 3) first = moved;
            EXPECT_EQ(moved, first) << "line " << i;
            a.erase(a.begin());
            b.erase(b.begin());
            EXPECT_EQ(a, b) << "line " << i;
        }
    }
    // An export: the document keeps its name, and the CSV file, which the program does not open, enters
    // no recent-file list.
    EXPECT_EQ(Path(), "New");
    EXPECT_TRUE(m_app.GetRecentFiles().empty());
}

// A range's end is left out, where the next range begins; but a range ending on the last sample of the
// recording (as the selective save offers the whole view) keeps that sample: no range follows it.
TEST_F(SaveFixture, ARangeEndingOnTheLastSampleKeepsIt)
{
    ASSERT_TRUE(m_doc.SaveAscii(m_out.c_str(), 3.0, 19.5, true, false));
    EXPECT_EQ(ReadText(m_out), Expected(3.0, 19.75, true));
}

// An export changes no sample of an equidistant recording: what the curves built from the samples (the
// summaries of a long recording) stays current, whichever part is written.
TEST_F(SaveFixture, ExportLeavesTheSamplesAsTheyAre)
{
    const CTVRChannelList& channels = m_doc.GetRecord().GetChannels();
    auto versions = [&] {
        std::vector<std::uint64_t> v;
        for (std::uint32_t i = 0; i < channels.GetCount(); ++i)
            v.push_back(channels.GetAt(i)->GetDataVersion());
        return v;
    };
    const std::vector<std::uint64_t> before = versions();
    m_host.curves = {"Press"};
    ASSERT_TRUE(m_doc.SaveAscii(m_out.c_str(), 0, 0, false, false));
    ASSERT_TRUE(m_doc.SaveAscii(m_out.c_str(), 3.0, 9.0, false, false));
    ASSERT_TRUE(m_doc.SaveAscii(m_out.c_str(), 0, 0, false, true));
    EXPECT_EQ(versions(), before);
}

TEST_F(SaveFixture, DisplayedChannelsAndTheXChannel)
{
    m_host.curves = {"Press"};
    m_host.xChannels = {"Level"};
    ASSERT_TRUE(m_doc.SaveAscii(m_out.c_str(), 0, 0, false, true));
    EXPECT_EQ(ReadText(m_out), Expected(0, 0, false, {"Press", "Level"}));

    m_host.displayKind = 3;
    ASSERT_TRUE(m_doc.SaveAscii(m_out.c_str(), 0, 0, false, true));
    EXPECT_EQ(ReadText(m_out), Expected(0, 0, false, {"Press", "Level"}, "Level"));
    ASSERT_TRUE(m_doc.SaveAscii(m_out.c_str(), 2.0, 12.0, false, true));
    EXPECT_EQ(ReadText(m_out), Expected(2.0, 12.0, false, {"Press", "Level"}, "Level"));
    ASSERT_TRUE(m_doc.SaveAscii(m_out.c_str(), 0, 0, false, false));
    EXPECT_EQ(ReadText(m_out), Expected(0, 0, false, {}, "Level"));

    // Kind 3 whose X channel is not written: no X channel.
    m_host.xChannels = {"Nowhere"};
    ASSERT_TRUE(m_doc.SaveAscii(m_out.c_str(), 0, 0, false, true));
    EXPECT_EQ(ReadText(m_out), Expected(0, 0, false, {"Press"}));
}

TEST_F(SaveFixture, FailedExportKeepsTheOldFileAndTheEdits)
{
    const std::string blocker = Folder("blk") + "file";
    Write(blocker, Bytes().Raw("x"));
    struct Row {
        const char* name;
        std::string path;
        std::function<void()> before;
        std::string shown;
    };
    const std::string old = Folder("old") + "kept.csv";
    // A device that is always full is the system's own "no room" answer; the other failures have no
    // cause the user can act on and keep the general message.
    std::string noRoom = Lang(81050);
    noRoom.replace(noRoom.find("%1"), 2, "/dev/full");
    const Row rows[] = {
        {"full device", "/dev/full", [] {}, noRoom},
        {"under a file", blocker + "/x.csv", [] {}, Lang(4504)},
        {"row out of range", old,
         [this] {
             m_app.m_asciiOptions.Format = CAsciiOptions::kFormatCsvTime;
             m_doc.GetRecord().GetChannels().GetAt(0)->m_startTime = CTVRTime(200000.0);
         },
         Lang(4504)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Write(old, Bytes().Raw("old contents"));
        row.before();
        m_app.SetModified();
        m_ui.boxes.clear();
        const std::string pathBefore = Path();
        EXPECT_FALSE(m_doc.SaveAscii(row.path.c_str(), 0, 0, false, false));
        EXPECT_EQ(m_ui.Texts(), std::vector<std::string>{row.shown});
        EXPECT_TRUE(m_app.IsModified());
        EXPECT_EQ(Path(), pathBefore);
        EXPECT_TRUE(m_app.GetRecentFiles().empty() || m_app.GetRecentFiles().front() != row.path.c_str());
        EXPECT_EQ(ReadText(old), "old contents");
    }
    if (::geteuid() != 0) {
        const std::string locked = Folder("ro");
        ::chmod(locked.c_str(), 0555);
        EXPECT_FALSE(m_doc.SaveAscii((locked + "x.csv").c_str(), 0, 0, false, false));
        ::chmod(locked.c_str(), 0755);
    }
}

TEST_F(SaveFixture, SaveFromTheQuestionDoesNotStealTheFolderSequence)
{
    const std::string folder = Folder("rec");
    for (const char* name : {"1.kmd", "2.kmd", "3.kmd"}) Write(folder + name, Build({}));
    const std::string csvFolder = Folder("csv");
    for (const char* name : {"p.kmd", "q.kmd", "r.kmd", "s.kmd"}) Write(csvFolder + name, Build({}));
    // The save road of the frame: export, then list the saved file's folder.
    m_app.SetSaveHook([&] {
        const CTVRString path = (csvFolder + "saved.csv").c_str();
        if (!m_doc.SaveAscii(path, 0, 0, false, false)) return CKalmoranApp::SaveOutcome::Failed;
        m_doc.ScanFolder(path);
        return CKalmoranApp::SaveOutcome::Saved;
    });
    m_app.SetModified();
    m_ui.answers = {IDYES};
    m_doc.OnOpenDocument((folder + "2.kmd").c_str());
    EXPECT_TRUE(fs::exists(csvFolder + "saved.csv"));
    EXPECT_EQ(Path(), folder + "2.kmd");
    EXPECT_EQ(m_doc.GetFolderList().GetCount(), 3);
    EXPECT_EQ(m_doc.GetCurrentIndex(), 1);
    m_doc.OpenNextFile();
    EXPECT_EQ(Path(), folder + "3.kmd");
}

TEST_F(SaveFixture, LockPasswordTravelsWithTheRecordButNotIntoTheFile)
{
    m_doc.GetRecord().GetVariables().SetString("LockPass", "stale", true);
    ASSERT_TRUE(m_doc.SaveAscii(m_out.c_str(), 0, 0, false, false));
    EXPECT_LT(m_doc.GetRecord().GetVariables().FindAnyIndex("LockPass"), 0);
    EXPECT_EQ(ReadText(m_out).find("stale"), std::string::npos);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------------
// the export oracle: a ranged export writes exactly the rows of the whole export that fall in the range

// Sample rates whose steps are not binary fractions: the position of a sample is then x0 + i * dx rounded,
// and a range may start or end exactly there. Values 0, 1, 2, ... name the samples.
class RateFixture : public SaveFixture {
protected:
    RateFixture()
    {
        CTVRChannelList& list = m_doc.GetRecord().GetChannels();
        list.Clear();
        auto add = [&](const char* name, double dx, double x0, std::uint32_t n) {
            CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
            ch.m_name = name;
            ch.m_unit = "V";
            ch.m_dx = dx;
            ch.m_x0 = x0;
            ch.m_startTime = CTVRTime(45000.5);
            for (std::uint32_t i = 0; i < n; ++i) ch.AppendValue(i, false, 1);
            return &ch;
        };
        channels = {add("Mic", 1.0 / 44100.0, 0.0, 3000), add("Vib", 0.001, 0.0, 2000),
                    add("Flow", 0.005, 0.0, 2000), add("Cam", 1.0 / 600.0, 0.0, 3000),
                    add("Step", 0.1, 1.0, 100)};
        m_app.m_asciiOptions.Fraction = 0;
        m_app.m_asciiOptions.FractionTime = 6;
    }
    std::vector<CTVRChannel*> channels;
};

// A ranged export writes what the whole recording copied, cut and written gives, in every layout, for ranges
// edged on samples and drawn at random (each channel on its own, the displayed one).
TEST_F(RateFixture, RangedExportIsTheWholeCopyCutInEveryLayout)
{
    const std::int32_t layouts[] = {CAsciiOptions::kFormatCsvTime, CAsciiOptions::kFormatCsvDateTime,
                                    CAsciiOptions::kFormatText,    CAsciiOptions::kFormatHeaderBlock,
                                    CAsciiOptions::kFormatBData,   CAsciiOptions::kFormatCsvSeconds};
    std::mt19937 random(200);
    for (CTVRChannel* ch : channels) {
        const std::string name(ch->GetName().View());
        m_host.curves = {name};
        std::uniform_int_distribution<std::uint32_t> pick(0, ch->GetCount() - 1);
        std::uniform_real_distribution<double> anywhere(ch->GetXStart() - 0.01, ch->GetXEnd() + 0.01);
        std::vector<std::pair<double, double>> ranges = {{ch->GetXAt(1453 % ch->GetCount()), 1e6}};
        for (int k = 0; k < 2; ++k) {
            const std::uint32_t a = pick(random);
            const std::uint32_t b = pick(random);
            ranges.emplace_back(ch->GetXAt(std::min(a, b)), ch->GetXAt(std::max(a, b)));
            const double u = anywhere(random);
            const double v = anywhere(random);
            ranges.emplace_back(std::min(u, v), std::max(u, v));
        }
        for (const std::int32_t layout : layouts) {
            m_app.m_asciiOptions.Format = layout;
            for (const auto& [from, to] : ranges) {
                for (const bool keep : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "layout " << layout << ", " << name << " " << from
                                                    << ".." << to << (keep ? " keep" : ""));
                    ASSERT_TRUE(m_doc.SaveAscii(m_out.c_str(), from, to, keep, true));
                    // The header block names the file written; the copy was written to memory.
                    std::string text = ReadText(m_out);
                    const std::size_t path = text.find(m_out);
                    if (path != std::string::npos) text.erase(path, m_out.size());
                    const std::vector<std::string> got = SplitLines(text);
                    const std::vector<std::string> expected = SplitLines(Expected(from, to, keep, {name}));
                    ASSERT_EQ(got.size(), expected.size());
                    for (std::size_t i = 0; i < got.size(); ++i)
                        ASSERT_EQ(got[i], expected[i]) << "line " << i;
                }
            }
        }
    }
}

// The sample a range starts on is the first one written, its value in the first row: 200 Hz from sample
// 1453, and each rate from samples drawn at random (one channel at a time, the displayed one).
TEST_F(RateFixture, TheSampleARangeStartsOnIsWritten)
{
    m_app.m_asciiOptions.Format = CAsciiOptions::kFormatCsvSeconds;
    std::mt19937 random(1453);
    for (CTVRChannel* ch : channels) {
        m_host.curves = {std::string(ch->GetName().View())};
        std::uniform_int_distribution<std::uint32_t> pick(1, ch->GetCount() - 2);
        std::vector<std::uint32_t> starts = {std::min<std::uint32_t>(1453, ch->GetCount() - 2)};
        for (int k = 0; k < 20; ++k) starts.push_back(pick(random));
        for (const std::uint32_t k : starts) {
            SCOPED_TRACE(std::string(ch->GetName().View()) + " from sample " + std::to_string(k));
            ASSERT_TRUE(m_doc.SaveAscii(m_out.c_str(), ch->GetXAt(k), ch->GetXAt(ch->GetCount() - 1) + 1.0,
                                        true, true));
            // The first row, after the line of the units.
            std::istringstream lines(ReadText(m_out));
            std::string line;
            while (std::getline(lines, line) && line.rfind("[s]", 0) != 0) {
            }
            ASSERT_TRUE(std::getline(lines, line));
            std::string cell = line.substr(line.find(',') + 1);
            while (!cell.empty() && (cell.back() == '\r' || cell.back() == ' ')) cell.pop_back();
            EXPECT_EQ(cell, std::to_string(k));
        }
    }
}

std::string Fixed3(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

class ExportOracle : public DocFixture {
protected:
    ExportOracle()
    {
        CTVRChannelList& list = m_doc.GetRecord().GetChannels();
        auto add = [&](const char* name, double dx) -> CTVRChannel& {
            CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
            ch.m_name = name;
            ch.m_unit = "u";
            ch.m_dx = dx;
            ch.m_startTime = kStart;
            return ch;
        };
        // Measured values with a gap of invalid samples from 5 to 6.5 s.
        CTVRChannel& temp = add("Temp", 0.5);
        temp.m_group = "Oven";
        for (std::uint32_t i = 0; i < 30; ++i) temp.AppendValue(20.0 + i * 0.125, i >= 10 && i < 14, 1);
        // A valve whose values name texts, with a link pattern.
        CTVRChannel& valve = add("Ventil", 1.0);
        valve.SetValueText(1, "Offen");
        valve.SetValueText(2, "Zu");
        valve.m_linkFlag = 1;
        valve.m_linkPattern = "http://host/{}";
        for (std::uint32_t i = 0; i < 14; ++i) valve.AppendValue(i % 3 == 0 ? 2.0 : 1.0, false, 1);
        // Two states, written with hold.
        CTVRChannel& pump = add("Pump", 0.25);
        for (std::uint32_t i = 0; i < 50; ++i) pump.AppendValue((i / 3) % 2 == 0 ? 0.0 : 1.0, false, 1);
        // Explicit x too irregular to become equidistant.
        CTVRChannel& pos = add("Pos", 1.0);
        const double xs[] = {0, 0.7, 1, 2.2, 3, 4, 5, 5.5, 6.1, 7, 8, 9.3, 10, 11, 12.4};
        for (const double x : xs) pos.AppendXY(x, x * 3.0 - 1.0);
        // A matrix of 3 columns and 4 rows.
        CTVRChannel& map = add("Map", 1.0);
        map.InitMatrixFilled(1.5, 3, 4, 2.0, 1.0);
        map.m_startTime = kStart;
        for (std::uint32_t r = 0; r < 4; ++r)
            for (std::uint32_t c = 0; c < 3; ++c) map.SetMatrixValue(c, r, r * 10.0 + c);
        for (std::uint32_t i = 0; i < list.GetCount(); ++i)
            m_host.curves.insert(std::string(list.GetAt(i)->GetName().View()));

        m_app.m_asciiOptions.Fraction = 3;
        m_app.m_asciiOptions.FractionTime = 3;
        m_out = Folder("oracle") + "x.csv";
    }

    std::string Export(double from, double to, bool keep, bool onlyDisplayed)
    {
        EXPECT_TRUE(m_doc.SaveAscii(m_out.c_str(), from, to, keep, onlyDisplayed));
        return ReadText(m_out);
    }

    static inline const CTVRTime kStart{45000.25};
    std::string m_out;
};

TEST_F(ExportOracle, RangedExportsWriteTheWholeExportsRowsOfTheRange)
{
    struct Layout {
        const char* name;
        std::int32_t format;
        std::size_t headerLines;
        std::size_t linesPerRow;
        std::size_t secondsCell;  // layout 4 counts seconds from the first row written
    };
    const Layout layouts[] = {
        {"csv time", CAsciiOptions::kFormatCsvTime, 3, 1, 0},
        {"csv date time", CAsciiOptions::kFormatCsvDateTime, 3, 1, 0},
        {"text", CAsciiOptions::kFormatText, 1, 2, 0},
        {"header block", CAsciiOptions::kFormatHeaderBlock, 4, 1, 3},
        {"block data", CAsciiOptions::kFormatBData, 2, 1, 0},
        {"csv seconds", CAsciiOptions::kFormatCsvSeconds, 4, 1, 0},
    };
    struct Road {
        const char* name;
        bool keep;
        bool onlyDisplayed;
    };
    // The selective save keeps the x offset by default; the cut between the cursors does not.
    const Road roads[] = {
        {"selective", true, false}, {"selective displayed", true, true}, {"cut cursors", false, false}};
    struct Range {
        double from, to;
    };
    // Ranges on every channel's samples and between them: a cut writes x from one origin for all
    // channels (here the range's start, where the explicit-x channel's cut puts its own).
    const Range ranges[] = {{3.2, 8.9}, {5.0, 7.0}, {4.0, 9.0}, {0.1, 4.0}, {12.0, 50.0}, {1.453, 2.435}};

    // The row positions come from the whole relative export; every layout writes the same rows.
    m_app.m_asciiOptions.Format = CAsciiOptions::kFormatCsvSeconds;
    std::vector<double> rowX;
    {
        const std::vector<std::string> lines = SplitLines(Export(0, 0, true, false));
        for (std::size_t i = 4; i < lines.size(); ++i)
            rowX.push_back(std::stod(SplitCells(lines[i], ',')[0]));
    }
    ASSERT_GT(rowX.size(), 40u);

    for (const Layout& layout : layouts) {
        m_app.m_asciiOptions.Format = layout.format;
        const char separator = layout.format == CAsciiOptions::kFormatBData ? '@' : ',';
        const std::vector<std::string> whole = SplitLines(Export(0, 0, true, false));
        ASSERT_EQ(whole.size(), layout.headerLines + rowX.size() * layout.linesPerRow) << layout.name;
        if (layout.format == CAsciiOptions::kFormatCsvTime) {
            EXPECT_NE(whole[2].find("[@Link:http://host/{}]"), std::string::npos);
        }
        for (const Road& road : roads) {
            for (const Range& range : ranges) {
                SCOPED_TRACE(std::string(layout.name) + ", " + road.name + ", " + std::to_string(range.from) +
                             ".." + std::to_string(range.to));
                const std::vector<std::string> part =
                    SplitLines(Export(range.from, range.to, road.keep, road.onlyDisplayed));
                ASSERT_GE(part.size(), layout.headerLines);
                // Header lines: the same, but for the start line of the relative layout.
                for (std::size_t i = 0; i < layout.headerLines; ++i) {
                    if (layout.format == CAsciiOptions::kFormatCsvSeconds && i == 0) continue;
                    EXPECT_EQ(part[i], whole[i]) << "header line " << i;
                }
                std::vector<std::string> expected;
                double firstX = 0.0;
                bool first = true;
                for (std::size_t r = 0; r < rowX.size(); ++r) {
                    if (rowX[r] < range.from - 1e-9 || rowX[r] >= range.to - 1e-9) continue;
                    if (first) firstX = rowX[r];
                    first = false;
                    for (std::size_t k = 0; k < layout.linesPerRow; ++k) {
                        std::string line = whole[layout.headerLines + r * layout.linesPerRow + k];
                        if (layout.secondsCell != 0 ||
                            (layout.format == CAsciiOptions::kFormatCsvSeconds && !road.keep)) {
                            std::vector<std::string> cells = SplitCells(line, separator);
                            const std::size_t at = layout.secondsCell != 0 ? layout.secondsCell - 1 : 0;
                            const double moved =
                                layout.secondsCell != 0 ? rowX[r] - firstX : rowX[r] - range.from;
                            cells[at] = Fixed3(moved);
                            line.clear();
                            for (std::size_t c = 0; c < cells.size(); ++c)
                                line += (c ? std::string(1, separator) : "") + cells[c];
                        }
                        expected.push_back(line);
                    }
                }
                ASSERT_FALSE(expected.empty());
                const std::vector<std::string> rows(
                    part.begin() + static_cast<std::ptrdiff_t>(layout.headerLines), part.end());
                EXPECT_EQ(rows, expected);
            }
        }
    }
}

}  // namespace
