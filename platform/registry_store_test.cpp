/*
 * Checks the registry tree and store, and the desktop file-type helpers, by their visible results:
 * REGEDIT4 text parsed and serialized in memory, typed values read and written through a store
 * file, merging with changes other processes make, damaged files kept beside the store, and
 * refusals reported through the trouble handler. Tests that touch files use the RegistryStoreHome
 * fixture, which points HOME and the XDG folders into a fresh temporary folder before each test,
 * so DefaultPath and the desktop helpers resolve there. Tests with several processes fork children
 * that lock or write the same files, and hand control back and forth through pipes and waitpid.
 */
#include "platform/registry_store.h"

#include "platform/desktop_file_types.h"

#include "tests/scoped_env.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ctime>
#include <unistd.h>

namespace {

using namespace tvr::platform;
using namespace std::string_literals;

// Every test gets its own home, configuration and data folders, so nothing reaches the real home.
class RegistryStoreHome : public ::testing::Test {
protected:
    // Runs before each test body. Setting the variables with overwrite on replaces whatever the
    // outer environment held, so DefaultPath and the desktop helpers look only below the temporary
    // folder.
    void SetUp() override
    {
        // m_tmp is built with the fixture, so its folder exists before SetUp reads its path; the
        // home, config and data folders below it are not made here, so a test sees them missing
        // until a write creates them.
        m_root = m_tmp.Path();
        ::setenv("HOME", (m_root + "/home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
        // The path DefaultPath is expected to give for this configuration folder. The file is not
        // created: a test that wants a store on disk writes it itself or lets its first change
        // make it.
        m_store = m_root + "/config/Tovrin/registry.reg";
    }

    // Makes the parent folders first, so a test can plant a file in a folder that does not exist
    // yet. Binary mode keeps the exact bytes, line ends and zero bytes included, and the stream
    // closes at the end of the statement, so the file is complete before the next line runs.
    void WriteText(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // Returns the whole file as raw bytes; a missing file reads as nothing and gives an empty
    // string, not a failure.
    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Declared before the strings; its folder is the root of every path the fixture sets.
    tvr::test::TempDir m_tmp{"regstore"};
    std::string m_root;
    std::string m_store;
};

// A full key path in the form RegistryTree takes, root name first; the store's typed calls take
// only the part after the root.
constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Test";

// Checks the three ways the configuration folder is chosen: an absolute XDG_CONFIG_HOME is used as
// given, while a relative one and an unset one both fall back to $HOME/.config.
TEST_F(RegistryStoreHome, DefaultPathFollowsXdgConfigHome)
{
    EXPECT_EQ(RegistryStore::DefaultPath(), m_store);
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);  // not absolute: ignored
    EXPECT_EQ(RegistryStore::DefaultPath(), m_root + "/home/.config/Tovrin/registry.reg");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(RegistryStore::DefaultPath(), m_root + "/home/.config/Tovrin/registry.reg");
}

// Hand-written text with each value form the parser reads: quoted text with backslash escapes,
// dword with eight or fewer hex digits, hex with a continuation line, and hex(N) for other types.
// The text ends with a line end and has its header, so a clean parse is expected.
TEST(RegistryTree, ParsesHandWrittenRegedit4)
{
    const std::string text =
        "REGEDIT4\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Test]\r\n"
        "@=\"default\"\r\n"
        "\"Path\"=\"C:\\\\Data \\\"quoted\\\"\"\r\n"
        "\"Gr\xC3\xBC\xC3\x9F"
        "e\"=\"\xE2\x82\xAC 5\"\r\n"
        "\"Count\"=dword:0000002a\r\n"
        "\"Short\"=dword:ff\r\n"
        "\"Flags\"=hex:01,00,ff\r\n"
        "\"Long\"=hex:00,01,02,\\\r\n"
        "  03,04\r\n"
        "\"Expand\"=hex(2):25,00\r\n"
        "\"Sep\\x1dName\"=hex(1):00,41,00\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Deep\\Below]\r\n"
        "\"x\"=dword:00000001\r\n";
    RegistryTree tree;
    EXPECT_TRUE(tree.Parse(text));

    auto data = [&](const char* key, std::string_view name) {
        const RegistryValue* v = tree.FindValue(key, name);
        return v == nullptr ? "<missing>"s : v->data;
    };
    // Quoted text gains its terminating zero on reading, so the data is one byte longer than the
    // text between the quotes.
    EXPECT_EQ(data(kKey, ""), "default\0"s);
    // The file's doubled backslashes and backslash-quote pairs are read as single backslashes and
    // quotes.
    EXPECT_EQ(data(kKey, "PATH"), "C:\\Data \"quoted\"\0"s);  // names compare without case
    EXPECT_EQ(data(kKey,
                   "Gr\xFC\xDF"
                   "e"),
              "\x80 5\0"s);  // UTF-8 in the file, Windows-1252 inside
    // dword:0000002a is the number 42, held as four bytes, lowest first.
    EXPECT_EQ(data(kKey, "Count"), "\x2a\0\0\0"s);
    // A dword with fewer than eight digits is read as its number and still stored in four bytes:
    // ff gives ff 00 00 00.
    EXPECT_EQ(data(kKey, "Short"), "\xff\0\0\0"s);
    EXPECT_EQ(data(kKey, "Flags"), "\x01\x00\xff"s);
    // The trailing backslash joins the next line, whose leading blanks are skipped, so the five
    // bytes come from two lines.
    EXPECT_EQ(data(kKey, "Long"), "\x00\x01\x02\x03\x04"s);
    // hex(2) sets the type kRegExpandSz; its bytes are kept as given.
    EXPECT_EQ(tree.FindValue(kKey, "Expand")->type, kRegExpandSz);
    // hex(1) carries text the quoted form cannot, here zero bytes at both ends, and the name's
    // backslash-x escape is read as one control byte.
    EXPECT_EQ(data(kKey, "Sep\x1dName"), "\0A\0"s);
    EXPECT_EQ(tree.FindValue(kKey, "Sep\x1dName")->type, kRegSz);

    // Keys named only through a key below them exist too; sub-keys are listed by name.
    EXPECT_TRUE(tree.KeyExists("hkey_local_machine\\software\\DEEP"));
    // The listing gives the name as spelled in the file, and lists it once even though Deep was
    // only named as part of a longer path.
    EXPECT_EQ(tree.SubKeyNames("HKEY_LOCAL_MACHINE\\Software"), std::vector<std::string>{"Deep"});
    EXPECT_FALSE(tree.KeyExists("HKEY_CURRENT_USER\\Software\\Missing"));
}

// Every case is set in one key, serialized, parsed back and compared byte for byte, so each value
// form must carry its type and data without loss. The last check also shows that serializing is
// stable: parsing the output and serializing again gives the same text.
TEST(RegistryTree, EveryTypeSurvivesSerializeAndParse)
{
    std::string allBytes;
    // All 256 byte values in order, so the binary form is checked for every byte.
    for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
    struct Case {
        const char* label;
        std::string name;
        std::uint32_t type;
        std::string data;
    };
    // The text cases cover what the quoted form can and cannot hold: without a terminator, with an
    // inner zero or with control bytes the writer must use another form, and the round trip shows
    // they still come back as kRegSz. The two-byte dword must come back as two bytes, which the
    // dword:NNNNNNNN form would widen to four.
    const Case cases[] = {
        {"plain text", "Text", kRegSz, "hello\0"s},
        {"quotes and backslashes", "Q", kRegSz, "a\"b\\c\\\"\0"s},
        {"high bytes", "\x80\x81\xFF", kRegSz, "\x80\x81\x8d\xe4\xff\0"s},
        {"empty text", "Empty", kRegSz, "\0"s},
        {"hidden-style text", "Hidden", kRegSz, "\0\x01\x1d\xff\0\0"s},
        {"control bytes", "Ctl", kRegSz, "line\nnext\x1d\0"s},
        {"no terminator", "NoTerm", kRegSz, "abc"s},
        {"embedded zero", "Zero", kRegSz, "a\0b\0"s},
        {"dword", "Num", kRegDword, "\x78\x56\x34\x12"s},
        {"short dword", "ShortNum", kRegDword, "\x01\x02"s},
        {"every byte", "Bytes", kRegBinary, allBytes},
        {"empty binary", "NoBytes", kRegBinary, ""s},
        {"other type", "Multi", kRegMultiSz, "a\0b\0\0"s},
        {"name with separator and quote", "\x1dgroup\"x\\y", kRegDword, "\0\0\0\0"s},
        {"default value", "", kRegSz, "d\0"s},
    };
    RegistryTree tree;
    for (const Case& c : cases) ASSERT_TRUE(tree.SetValue(kKey, c.name, c.type, c.data)) << c.label;
    // A key with no values must still appear in the text, or it would be lost on reading.
    ASSERT_TRUE(tree.CreateKey("HKEY_CURRENT_USER\\Software\\Test\\Empty Key"));

    const std::string text = tree.Serialize();
    RegistryTree back;
    // Streaming the text into the failure message shows the whole serialized file when the parse
    // is not clean.
    ASSERT_TRUE(back.Parse(text)) << text;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RegistryValue* v = back.FindValue(kKey, c.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, c.type);
        EXPECT_EQ(v->data, c.data);
    }
    EXPECT_TRUE(back.KeyExists("HKEY_CURRENT_USER\\Software\\Test\\Empty Key"));
    EXPECT_EQ(back.Serialize(), text);
}

TEST(RegistryTree, KeysRejectControlBytesAndUnknownRoots)
{
    RegistryTree tree;
    // A line end in a name part would split the bracketed key line, so CreateKey refuses it.
    EXPECT_FALSE(tree.CreateKey("HKEY_CURRENT_USER\\bad\nname"));
    EXPECT_FALSE(tree.CreateKey("NOT_A_ROOT\\x"));
    // SetValue creates the key first, so a bad key path makes it fail too; this part holds a
    // closing bracket and a control byte.
    EXPECT_FALSE(tree.SetValue("HKEY_CURRENT_USER\\a]\x01", "v", kRegDword, "\0\0\0\0"s));
    EXPECT_FALSE(tree.DeleteKey("HKEY_CURRENT_USER"));  // a root is never deleted
    ASSERT_TRUE(tree.SetValue("HKEY_CURRENT_USER\\A\\B", "v", kRegDword, "\1\0\0\0"s));
    ASSERT_TRUE(tree.SetValue("HKEY_CURRENT_USER\\AB", "v", kRegDword, "\1\0\0\0"s));
    // Deletion matches the path without case and takes the whole subtree, A\B included.
    EXPECT_TRUE(tree.DeleteKey("hkey_current_user\\a"));
    EXPECT_FALSE(tree.KeyExists("HKEY_CURRENT_USER\\A\\B"));
    EXPECT_TRUE(tree.KeyExists("HKEY_CURRENT_USER\\AB"));  // a sibling with the same start stays
}

// Each case is a valid key and value followed by damage. Parse must report false, yet keep a, and
// must not make b up from the damaged part.
TEST(RegistryTree, DamagedTextIsReadAsFarAsItIsValid)
{
    const std::string good = "[HKEY_CURRENT_USER\\Software\\Test]\n\"a\"=dword:00000001\n";
    struct Case {
        const char* label;
        std::string text;
    };
    // The cases cover text cut in a string, in a hex continuation, and in a number with no final
    // line end; lines that cannot be read; numbers that are not hex or have more than eight
    // digits; an unclosed or unknown key line, whose values must be dropped; a missing header; and
    // a value with no key line above it.
    const Case cases[] = {
        {"cut inside a string", "REGEDIT4\n" + good + "\"b\"=\"unfinished"},
        {"cut inside hex continuation", "REGEDIT4\n" + good + "\"b\"=hex:01,02,\\\n"},
        {"cut without a line end", "REGEDIT4\n" + good + "\"b\"=dword:0000"},
        {"garbage line", "REGEDIT4\n" + good + "\x01\x02garbage\n\"c\"=dword:00000003\n"},
        {"bad number", "REGEDIT4\n" + good + "\"b\"=dword:xyz\n"},
        {"too long number", "REGEDIT4\n" + good + "\"b\"=dword:123456789\n"},
        {"unclosed key", "REGEDIT4\n" + good + "[HKEY_CURRENT_USER\\Other\n\"b\"=dword:00000002\n"},
        {"unknown root", "REGEDIT4\n" + good + "[HKEY_NOWHERE\\x]\n\"b\"=dword:00000002\n"},
        {"no header", good},
        {"value before any key", "REGEDIT4\n\"z\"=dword:00000001\n" + good},
        {"binary junk", "REGEDIT4\n" + good + std::string("\0\xff\xfe[\n\"", 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RegistryTree tree;
        EXPECT_FALSE(tree.Parse(c.text));
        // The value before the damage is kept in every case.
        const RegistryValue* a = tree.FindValue(kKey, "a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->data, "\1\0\0\0"s);
        // b appears only in damaged parts, so it must be absent in every case. Where it follows a
        // key line that was skipped, it must not fall into the key before it.
        EXPECT_EQ(tree.FindValue(kKey, "b"), nullptr);
    }
}

TEST_F(RegistryStoreHome, TypedValuesRoundTripThroughTheFile)
{
    RegistryStore store;
    // The first change creates the folders and the file, since SetUp made neither.
    ASSERT_TRUE(store.SetDword(RegistryRoot::CurrentUser, "Software\\Test", "Number", 0xCAFEF00Du));
    ASSERT_TRUE(store.SetText(RegistryRoot::CurrentUser, "Software\\Test", "Text",
                              "Gr\xFC\xDF"
                              "e"));
    ASSERT_TRUE(store.SetBinary(RegistryRoot::CurrentUser, "Software\\Test", "Bin", "\0\1\2"s));

    std::uint32_t number = 0;
    std::string text;
    std::string bytes;
    // Path and name are given in other case than when they were set; both match without case.
    EXPECT_TRUE(store.GetDword(RegistryRoot::CurrentUser, "software\\TEST", "number", number));
    EXPECT_EQ(number, 0xCAFEF00Du);
    EXPECT_TRUE(store.GetText(RegistryRoot::CurrentUser, "Software\\Test", "Text", text));
    EXPECT_EQ(text,
              "Gr\xFC\xDF"
              "e");
    EXPECT_TRUE(store.GetBinary(RegistryRoot::CurrentUser, "Software\\Test", "Bin", bytes));
    EXPECT_EQ(bytes, "\0\1\2"s);
    EXPECT_FALSE(store.GetDword(RegistryRoot::CurrentUser, "Software\\Test", "Text", number));  // a text

    // The file is REGEDIT4 text, UTF-8, and private to the user.
    const std::string file = ReadText(m_store);
    EXPECT_EQ(file.rfind("REGEDIT4\n", 0), 0u);
    // Text reaches the file as UTF-8, so its bytes there differ from the Windows-1252 bytes set
    // above.
    EXPECT_NE(file.find("\"Text\"=\"Gr\xC3\xBC\xC3\x9F"
                        "e\""),
              std::string::npos)
        << file;
    // DWORD numbers are written as eight lower-case hex digits.
    EXPECT_NE(file.find("\"Number\"=dword:cafef00d"), std::string::npos) << file;
    // Only the group-read bit is checked: the group must not be able to read the file.
    EXPECT_EQ(std::filesystem::status(m_store).permissions() & std::filesystem::perms::group_read,
              std::filesystem::perms::none);

    EXPECT_TRUE(store.DeleteValue(RegistryRoot::CurrentUser, "Software\\Test", "Bin"));
    EXPECT_FALSE(store.GetBinary(RegistryRoot::CurrentUser, "Software\\Test", "Bin", bytes));
    // Deleting Software takes Software\Test and its Number with it.
    EXPECT_TRUE(store.DeleteKey(RegistryRoot::CurrentUser, "Software"));
    EXPECT_FALSE(store.GetDword(RegistryRoot::CurrentUser, "Software\\Test", "Number", number));
    // An empty path names the root itself, which is never deleted.
    EXPECT_FALSE(store.DeleteKey(RegistryRoot::CurrentUser, ""));
}

TEST_F(RegistryStoreHome, MachineRootIsReadButNeverWritten)
{
    // The machine root exists only because the file says so; the program reads it but never writes
    // it.
    WriteText(m_store, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Test]\n\"Lang\"=dword:00000001\n");
    RegistryStore store;
    std::uint32_t value = 0;
    EXPECT_TRUE(store.GetDword(RegistryRoot::LocalMachine, "Software\\Test", "Lang", value));
    EXPECT_EQ(value, 1u);
    // Both writers refuse the machine root, and the read that follows shows the value unchanged.
    EXPECT_FALSE(store.SetDword(RegistryRoot::LocalMachine, "Software\\Test", "Lang", 2));
    EXPECT_FALSE(store.DeleteKey(RegistryRoot::LocalMachine, "Software\\Test"));
    EXPECT_TRUE(store.GetDword(RegistryRoot::LocalMachine, "Software\\Test", "Lang", value));
    EXPECT_EQ(value, 1u);
}

TEST_F(RegistryStoreHome, ChangesMergeWithWhatIsOnDisk)
{
    RegistryStore store;
    ASSERT_TRUE(store.SetDword(RegistryRoot::CurrentUser, "Software\\Test", "Mine", 1));
    // Another program changes the file meanwhile (including a value type we never write).
    std::string file = ReadText(m_store);
    // hex(7) is kRegMultiSz, a type the typed setters never write; the appended key must survive
    // the next change exactly as the other program wrote it.
    file += "\n[HKEY_CURRENT_USER\\Software\\Other]\n\"Theirs\"=hex(7):61,00,00\n";
    // The file is rewritten outside the lock, as a second program might do between two changes of
    // this one.
    WriteText(m_store, file);
    // This change reads the file as it is now, under the lock, so Theirs is kept alongside Mine
    // and Mine2.
    ASSERT_TRUE(store.SetDword(RegistryRoot::CurrentUser, "Software\\Test", "Mine2", 2));

    RegistryTree tree;
    ASSERT_TRUE(store.Load(tree));
    EXPECT_NE(tree.FindValue(kKey, "Mine"), nullptr);
    EXPECT_NE(tree.FindValue(kKey, "Mine2"), nullptr);
    const RegistryValue* theirs = tree.FindValue("HKEY_CURRENT_USER\\Software\\Other", "Theirs");
    ASSERT_NE(theirs, nullptr);
    // The bytes of the hex(7) value come back exactly: a, zero, zero.
    EXPECT_EQ(theirs->data, "a\0\0"s);
}

TEST_F(RegistryStoreHome, DamagedStoreIsKeptBesideBeforeItIsReplaced)
{
    // The last line is cut inside a quoted string with no line end, so the file parses as damaged,
    // yet a is still read.
    const std::string damaged =
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Test]\n\"a\"=dword:00000001\n"
        "\"b\"=\"cut sho";
    WriteText(m_store, damaged);
    RegistryStore store;

    // Reading does not touch the file.
    std::uint32_t value = 0;
    EXPECT_TRUE(store.GetDword(RegistryRoot::CurrentUser, "Software\\Test", "a", value));
    // Reading never rewrites the file, even a damaged one.
    EXPECT_EQ(ReadText(m_store), damaged);
    // Neither does a change that changes nothing.
    EXPECT_FALSE(store.DeleteValue(RegistryRoot::CurrentUser, "Software\\Test", "missing"));
    EXPECT_EQ(ReadText(m_store), damaged);

    // The first change that changes something writes a clean file, and keeps the damaged bytes
    // beside it before replacing them.
    ASSERT_TRUE(store.SetDword(RegistryRoot::CurrentUser, "Software\\Test", "c", 3));
    RegistryTree tree;
    EXPECT_TRUE(tree.Parse(ReadText(m_store)));  // clean again
    EXPECT_NE(tree.FindValue(kKey, "a"), nullptr);
    EXPECT_NE(tree.FindValue(kKey, "c"), nullptr);

    int copies = 0;
    // Every name in the folder must be the store, its lock file or a damaged copy; anything else
    // would be a temporary file the write left behind.
    for (const auto& entry : std::filesystem::directory_iterator(m_root + "/config/Tovrin")) {
        const std::string name = entry.path().filename().string();
        const bool copy = name.rfind("registry.reg.damaged-", 0) == 0;
        if (copy) {
            ++copies;
            EXPECT_EQ(ReadText(entry.path().string()), damaged);
        }
        EXPECT_TRUE(copy || name == "registry.reg" || name == "registry.reg.lock")
            << name << ": a temporary file left behind";
    }
    // Exactly one copy of the damaged bytes; the change that found nothing to delete made none.
    EXPECT_EQ(copies, 1);
}

TEST_F(RegistryStoreHome, UnreadableStoreIsNeitherReadNorReplaced)
{
    std::filesystem::create_directories(m_store);  // a folder where the file should be
    RegistryStore store;
    RegistryTree tree;
    // A store path that exists but cannot be read as a file makes Load fail, unlike a missing
    // file, which gives an empty tree.
    EXPECT_FALSE(store.Load(tree));
    // The change fails because the current contents cannot be read, so nothing is put in their
    // place.
    EXPECT_FALSE(store.SetDword(RegistryRoot::CurrentUser, "Software\\Test", "a", 1));
    EXPECT_TRUE(std::filesystem::is_directory(m_store));
}

// Two forked children write to the same store at once; if either transaction wrote back a stale
// read, the other's values would go missing.
TEST_F(RegistryStoreHome, TwoProcessesWritingAtOnceKeepBothSetsOfValues)
{
    // Forty writes in each process give many chances for the two to overlap.
    constexpr int kWrites = 40;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        // Each child runs its own store over the same file; its value names are unique to it, so a
        // lost update shows as a missing value.
        children[child] = ::fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            RegistryStore store;
            bool ok = true;
            for (int i = 0; i < kWrites; ++i) {
                const std::string name = "P" + std::to_string(child) + "-" + std::to_string(i);
                // The call is made first and its result joined with ok, so one failure does not
                // skip the writes after it.
                ok = store.SetDword(RegistryRoot::CurrentUser, "Software\\Race", name,
                                    static_cast<std::uint32_t>(i)) &&
                     ok;
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t pid : children) {
        int status = 0;
        // Each child must exit normally with 0, meaning every one of its writes reported success.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    RegistryTree tree;
    ASSERT_TRUE(RegistryStore().Load(tree));
    // Exactly 80 values: none lost to the other process's write and none doubled.
    EXPECT_EQ(tree.Values("HKEY_CURRENT_USER\\Software\\Race").size(), 2u * kWrites);
}

// ---- desktop file types ----

TEST(DesktopExec, QuotesByTheDesktopEntryRules)
{
    struct Case {
        const char* path;
        const char* expected;
    };
    // The expected outputs follow the desktop entry rules: the path is wrapped in double quotes; a
    // quote, dollar sign, backtick or backslash gets a backslash, and that backslash is doubled
    // again because the Exec value is itself escaped; a percent sign is doubled; a line end or
    // bytes that are not UTF-8 give an empty string.
    const Case cases[] = {
        {"/usr/bin/viewer", "\"/usr/bin/viewer\""},
        {"/opt/My Viewer/viewer", "\"/opt/My Viewer/viewer\""},
        {"/opt/a\"b", "\"/opt/a\\\\\"b\""},
        {"/opt/$HOME/`x`", "\"/opt/\\\\$HOME/\\\\`x\\\\`\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
        {"/opt/100%/v", "\"/opt/100%%/v\""},
        {"/opt/new\nline", ""},
        {"/opt/v\xFF/viewer", ""},  // no UTF-8: a desktop entry cannot carry it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(QuoteDesktopExecArgument(c.path), c.expected);
    }
}

TEST_F(RegistryStoreHome, RegistersAndUnregistersAFileType)
{
    // The user's list already names other defaults; they stay.
    WriteText(m_root + "/config/mimeapps.list",
              "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
              "image/png=viewer.desktop;\napplication/x-tovrin-kmd=old.desktop;\n");
    // The extension is given in upper case; the test expects the lower-case form in every file
    // name and MIME type below.
    DesktopFileType type{"KMD", "/opt/My Viewer/viewer", "Reader", "Reader - <Document>", "/opt/icon.png"};
    ASSERT_TRUE(RegisterDesktopFileType(type, false));
    ASSERT_TRUE(RegisterDesktopFileType(type, false));  // again: nothing doubles

    const std::string package = ReadText(m_root + "/data/mime/packages/tovrin-kmd.xml");
    EXPECT_NE(package.find("<mime-type type=\"application/x-tovrin-kmd\">"), std::string::npos);
    EXPECT_NE(package.find("<glob pattern=\"*.kmd\"/>"), std::string::npos);
    EXPECT_NE(package.find("<match type=\"string\" offset=\"0\" value=\"TOVRIN-TVD\"/>"), std::string::npos);
    // The comment text is XML-escaped in the package.
    EXPECT_NE(package.find("<comment>Reader - &lt;Document&gt;</comment>"), std::string::npos);

    const std::string entry = ReadText(m_root + "/data/applications/tovrin-kmd.desktop");
    // Exec holds the quoted program path, then -- so that a file name beginning with a dash is
    // passed as a file, then %f for one file.
    EXPECT_NE(entry.find("\nExec=\"/opt/My Viewer/viewer\" -- %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=application/x-tovrin-kmd;\n"), std::string::npos);
    EXPECT_NE(entry.find("\nIcon=/opt/icon.png\n"), std::string::npos);

    // The other entries and sections stay byte for byte; only this type's line changes, from
    // old.desktop to the program's entry, and the second call did not add another.
    EXPECT_EQ(ReadText(m_root + "/config/mimeapps.list"),
              "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
              "image/png=viewer.desktop;\napplication/x-tovrin-kmd=tovrin-kmd.desktop;\n");

    ASSERT_TRUE(UnregisterDesktopFileType("kmd", false));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/data/mime/packages/tovrin-kmd.xml"));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/data/applications/tovrin-kmd.desktop"));
    // Unregistering removes only this type's line.
    EXPECT_EQ(ReadText(m_root + "/config/mimeapps.list"),
              "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
              "image/png=viewer.desktop;\n");
    EXPECT_TRUE(UnregisterDesktopFileType("kmd", false));  // nothing left to remove is no error
}

TEST_F(RegistryStoreHome, KeepDefaultModeLeavesTheUsersChoiceButFillsAnEmptyOne)
{
    const std::string userChoice = "[Default Applications]\napplication/x-tovrin-tvd=other.desktop;\n";
    WriteText(m_root + "/config/mimeapps.list", userChoice);
    DesktopFileType type{"tvd", "/opt/viewer", "Reader", "Document", ""};
    type.keepExistingDefault = true;
    ASSERT_TRUE(RegisterDesktopFileType(type, false));
    // With keepExistingDefault set, a default that points elsewhere is left exactly as it was, yet
    // the desktop entry is still written.
    EXPECT_EQ(ReadText(m_root + "/config/mimeapps.list"), userChoice);
    EXPECT_TRUE(std::filesystem::exists(m_root + "/data/applications/tovrin-tvd.desktop"));

    // No handler yet (or an empty one): the program becomes the default.
    WriteText(m_root + "/config/mimeapps.list", "[Default Applications]\napplication/x-tovrin-tvd=\n");
    ASSERT_TRUE(RegisterDesktopFileType(type, false));
    // An empty handler counts as no choice, so it is filled in.
    EXPECT_EQ(ReadText(m_root + "/config/mimeapps.list"),
              "[Default Applications]\napplication/x-tovrin-tvd=tovrin-tvd.desktop;\n");
}

TEST_F(RegistryStoreHome, DatabasesAreRebuiltOnlyWhenTheRegistrationChanged)
{
    // Fake desktop tools that note each run.
    const std::string bin = m_root + "/bin";
    const std::string log = m_root + "/tools.log";
    // Each script appends its own name to the log; owner_all makes it runnable.
    for (const char* tool : {"update-mime-database", "update-desktop-database"}) {
        WriteText(bin + "/" + tool, "#!/bin/sh\necho " + std::string(tool) + " >> '" + log + "'\n");
        std::filesystem::permissions(bin + "/" + tool, std::filesystem::perms::owner_all);
    }
    // The bin folder comes first in PATH, so these scripts are found before any other tools of the
    // same names.
    tvr::test::ScopedEnv path("PATH", (bin + ":/usr/bin:/bin").c_str());
    DesktopFileType type{"tvd", "/opt/viewer", "Reader", "Document", ""};
    type.keepExistingDefault = true;
    ASSERT_TRUE(RegisterDesktopFileType(type, true));
    // The first registration writes the files, so both tools run once, in this order.
    EXPECT_EQ(ReadText(log), "update-mime-database\nupdate-desktop-database\n");
    ASSERT_TRUE(RegisterDesktopFileType(type, true));  // the same again: no rebuild
    EXPECT_EQ(ReadText(log), "update-mime-database\nupdate-desktop-database\n");
    // A changed program path changes the desktop entry, so both tools run again.
    type.programPath = "/opt/moved/viewer";
    ASSERT_TRUE(RegisterDesktopFileType(type, true));
    EXPECT_EQ(ReadText(log),
              "update-mime-database\nupdate-desktop-database\n"
              "update-mime-database\nupdate-desktop-database\n");
}

TEST_F(RegistryStoreHome, RefusesWhatCannotBeRegisteredSafely)
{
    struct Case {
        const char* label;
        DesktopFileType type;
    };
    // Each case breaks a rule the written files rely on: the extension is used in file names and
    // patterns, so a slash, a blank or an empty one is refused; the program must be an absolute
    // path; a line end would add a line to the desktop entry.
    const Case cases[] = {
        {"path in the extension", {"../x", "/usr/bin/v", "R", "D", ""}},
        {"blank in the extension", {"a b", "/usr/bin/v", "R", "D", ""}},
        {"empty extension", {"", "/usr/bin/v", "R", "D", ""}},
        {"relative program", {"kmd", "viewer", "R", "D", ""}},
        {"line end in the program", {"kmd", "/usr/bin/v\nExec=evil", "R", "D", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(RegisterDesktopFileType(c.type, false));
    }
    // Each refusal comes before any file or folder is made.
    EXPECT_FALSE(std::filesystem::exists(m_root + "/data"));
}

TEST_F(RegistryStoreHome, ReportsFailureWhenTheFilesCannotBeWritten)
{
    // XDG_DATA_HOME then names a file, so no folder can be made below it and registration must
    // report false.
    WriteText(m_root + "/blocked", "a file, not a folder");
    ::setenv("XDG_DATA_HOME", (m_root + "/blocked").c_str(), 1);
    EXPECT_FALSE(RegisterDesktopFileType({"kmd", "/usr/bin/v", "R", "D", ""}, false));
}

TEST(RunTool, RunsWithoutShellAndReportsMissingPrograms)
{
    bool notFound = true;
    // notFound starts true, so this call must set it.
    EXPECT_TRUE(RunTool({"true"}, &notFound));
    EXPECT_FALSE(notFound);
    EXPECT_FALSE(RunTool({"false"}, &notFound));
    EXPECT_FALSE(notFound);
    // Shell syntax in an argument is just text.
    EXPECT_FALSE(RunTool({"test", "a", "=", "b;true"}, &notFound));
    // A program that cannot be found gives false and sets notFound, unlike false, which runs and
    // fails.
    EXPECT_FALSE(RunTool({"tvr-no-such-tool-here"}, &notFound));
    EXPECT_TRUE(notFound);
}

}  // namespace

TEST(RegistryTree, ADeepKeyIsWrittenOnceNotWithEveryKeyAboveIt)
{
    // Every key above a deep one exists, but only the deep one needs a line: the file stays as long as
    // the key, not the sum of all its prefixes.
    std::string key = "HKEY_CURRENT_USER";
    // 400 parts below the root, within the 512-part limit CreateKey keeps.
    for (int i = 0; i < 400; ++i) key += "\\Level" + std::to_string(i);
    RegistryTree tree;
    ASSERT_TRUE(tree.SetValue(key, "Deep", kRegDword, "\1\0\0\0"s));
    ASSERT_TRUE(tree.CreateKey("HKEY_CURRENT_USER\\Level0\\Empty"));
    const std::string text = tree.Serialize();
    // The bound allows about twice the deep key's length plus a little: one line for the deep key,
    // one for the empty key, and no line for any of the 400 keys above.
    EXPECT_LT(text.size(), 2 * key.size() + 200);
    RegistryTree back;
    ASSERT_TRUE(back.Parse(text));
    EXPECT_NE(back.FindValue(key, "deep"), nullptr);
    // A key that never had a line of its own still exists because a key below it does.
    EXPECT_TRUE(back.KeyExists(key.substr(0, key.find("\\Level7"))));
    EXPECT_TRUE(back.KeyExists("HKEY_CURRENT_USER\\Level0\\Empty"));
    // Serializing what was read gives the same text, so the keys above are not written out on the
    // second pass either.
    EXPECT_EQ(back.Serialize(), text);

    // Deeper than any key of the program: a damaged or hostile line, not read.
    for (int i = 400; i < 520; ++i) key += "\\Level" + std::to_string(i);
    // 520 parts is beyond the 512-part limit, so CreateKey refuses the path.
    EXPECT_FALSE(tree.CreateKey(key));
    // Parse skips the too-deep key line and its value and reports damage; back already held the
    // deep tree, so a count of zero also shows that Parse starts from an empty tree.
    EXPECT_FALSE(back.Parse("REGEDIT4\n\n[" + key + "]\n\"x\"=dword:00000001\n"));
    EXPECT_EQ(back.KeyCount(), 0u);
}

TEST_F(RegistryStoreHome, AFileReplacedByAnotherWriterIsReadAgain)
{
    const RegistryStore store;
    // This write leaves the store holding, for the process, what it just wrote.
    ASSERT_TRUE(store.SetDword(RegistryRoot::CurrentUser, "Software\\Test", "N", 1));
    std::uint32_t value = 0;
    ASSERT_TRUE(store.GetDword(RegistryRoot::CurrentUser, "Software\\Test", "N", value));
    EXPECT_EQ(value, 1u);
    // Another program writes a file of the same length in the store's place, and one edits it in place.
    const std::string text = ReadText(m_store);
    std::string other = text;
    // The text keeps its length and only one digit changes, so a check by size alone would miss
    // the change.
    other.replace(other.find("00000001"), 8, "00000002");
    {
        const std::string temp = m_store + ".other";
        std::ofstream(temp, std::ios::binary) << other;
        // rename puts a new file in place, so the store finds another file on disk and reads it
        // again.
        ASSERT_EQ(std::rename(temp.c_str(), m_store.c_str()), 0);
    }
    ASSERT_TRUE(store.GetDword(RegistryRoot::CurrentUser, "Software\\Test", "N", value));
    EXPECT_EQ(value, 2u);
    other.replace(other.find("00000002"), 8, "00000003");
    {
        // Editing in place keeps the same file, so only its modification time can show the change.
        std::fstream edit(m_store, std::ios::binary | std::ios::in | std::ios::out);
        edit << other;
    }
    // UTIME_OMIT keeps the access time; the modification time is set five seconds ahead, so it
    // cannot equal the time seen at the earlier read, even on a coarse clock.
    struct timespec later[2] = {{0, UTIME_OMIT}, {0, 0}};
    ::clock_gettime(CLOCK_REALTIME, &later[1]);
    later[1].tv_sec += 5;
    ASSERT_EQ(::utimensat(AT_FDCWD, m_store.c_str(), later, 0), 0);
    ASSERT_TRUE(store.GetDword(RegistryRoot::CurrentUser, "Software\\Test", "N", value));
    EXPECT_EQ(value, 3u);
}

TEST_F(RegistryStoreHome, LinkedSettingsStayLinksAndKeepTheirMode)
{
    // Dotfile managers keep the settings elsewhere and link them in; a private file stays private.
    const std::string real = m_root + "/dotfiles-registry.reg";
    // The real file starts as a bare header, with group read allowed.
    std::ofstream(real) << "REGEDIT4\n";
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    std::filesystem::create_directories(m_root + "/config/Tovrin");
    // The store path is a symbolic link to that file.
    ASSERT_EQ(::symlink(real.c_str(), m_store.c_str()), 0);
    ASSERT_TRUE(RegistryStore().SetDword(RegistryRoot::CurrentUser, "Software\\Test", "N", 7));
    struct stat info {};
    ASSERT_EQ(::lstat(m_store.c_str(), &info), 0);
    // After the change the store path is still a link, so the write replaced the link's target and
    // not the link.
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    // The target keeps its 0640 mode instead of the store's usual 0600.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_NE(ReadText(real).find("dword:00000007"), std::string::npos);

    const std::string mimeapps = m_root + "/mimeapps.list";
    std::ofstream(mimeapps) << "[Default Applications]\n";
    ASSERT_EQ(::chmod(mimeapps.c_str(), 0600), 0);
    // The 0644 passed in is not applied to this existing file, which keeps its own 0600.
    ASSERT_TRUE(tvr::platform::ReplaceFileAtomically(mimeapps, "[Default Applications]\nx=y\n", 0644));
    ASSERT_EQ(::stat(mimeapps.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

namespace {

using namespace tvr::platform;

// Records what the store told; forgets what was told before, for a run of its own.
class Troubles {
public:
    // Resetting before installing the handler lets each kind be told again inside this object's
    // scope, even if an earlier test already used up its one telling.
    Troubles()
    {
        ResetStoreTroubles();
        // The handler keeps a pointer to this object, so the destructor removes it before the
        // vector goes away.
        SetStoreTroubleHandler([this](const StoreTrouble& trouble) { told.push_back(trouble); });
    }
    ~Troubles()
    {
        SetStoreTroubleHandler(nullptr);
        ResetStoreTroubles();
    }
    std::vector<StoreTrouble> told;
};

// A configuration folder that is a file: the change is refused, and told once for the run, with the folder
// and the system's reason.
TEST_F(RegistryStoreHome, OptionsTheSystemWillNotKeepAreToldOncePerRun)
{
    // The configuration path is a file, so making the store's folder below it fails with ENOTDIR.
    WriteText(m_root + "/config", "a file where the folder should be");
    Troubles troubles;
    RegistryStore store;
    // Two failed changes give one report: kNotKept is told once per run.
    EXPECT_FALSE(store.SetDword(RegistryRoot::CurrentUser, "Software\\Test", "A", 1));
    EXPECT_FALSE(store.SetText(RegistryRoot::CurrentUser, "Software\\Test", "B", "x"));
    ASSERT_EQ(troubles.told.size(), 1u);
    EXPECT_EQ(troubles.told[0].kind, StoreTrouble::kNotKept);
    // The path reported is the folder that could not be made, not the store file.
    EXPECT_EQ(troubles.told[0].path, m_root + "/config/Tovrin");
    EXPECT_EQ(troubles.told[0].error, ENOTDIR);
}

// Under a file-size limit (ulimit -f), which binds every user, root as well: the change is refused and
// told with the system's reason, and the file keeps what it held. The limit is set in a child process.
TEST_F(RegistryStoreHome, AFileSizeLimitRefusesTheChangeAndKeepsTheFile)
{
    RegistryStore store;
    ASSERT_TRUE(store.SetText(RegistryRoot::CurrentUser, "Software\\Test", "Old", "kept"));
    std::string before;
    // The file's exact bytes before the child tries, to compare with afterwards.
    ASSERT_TRUE(ReadFileBytes(store.Path(), before));
    // threadsafe runs the child by starting the test binary again, not by a plain fork of this
    // process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [&store, &before] {
        // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of ending the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit leaves room for the file as it is plus 64 bytes, far short of the 4096-byte
        // value.
        const rlim_t bytes = before.size() + 64;
        const rlimit limit{bytes, bytes};
        // Exit code 2 marks a limit that could not be set, which the parent reads as failure.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
        Troubles troubles;
        const bool kept =
            store.SetText(RegistryRoot::CurrentUser, "Software\\Test", "Big", std::string(4096, 'x'));
        const bool told = troubles.told.size() == 1 && troubles.told[0].kind == StoreTrouble::kNotKept &&
                          troubles.told[0].error == EFBIG;
        // The child exits 0 only when the change was refused and exactly one kNotKept with EFBIG
        // was told.
        std::_Exit(!kept && told ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    std::string after;
    ASSERT_TRUE(ReadFileBytes(store.Path(), after));
    // The limit lived only in the child; here the file must still hold its old bytes.
    EXPECT_EQ(after, before);
}

// Another process holds the store's lock: the first change gives up and says so; the next ones neither
// wait nor say it again; once the other process lets go, changes are kept again.
TEST_F(RegistryStoreHome, AHeldLockIsGivenUpOnceAndChangesGoOnAfterIt)
{
    RegistryStore store;
    ASSERT_TRUE(store.SetDword(RegistryRoot::CurrentUser, "Software\\Test", "A", 1));
    int ready[2];
    int release[2];
    // ready tells the parent the child holds the lock; release lets the child go.
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The child takes flock on the same lock file the store uses beside the store.
        const int fd = ::open((m_store + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
        // 'n' tells the parent that locking failed, so it stops at once instead of testing against
        // a free lock.
        char byte = locked ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    {
        Troubles troubles;
        // The first change waits, gives up and reports kLocked.
        EXPECT_FALSE(store.SetDword(RegistryRoot::CurrentUser, "Software\\Test", "A", 2));
        // The second fails too, but neither waits nor reports again.
        EXPECT_FALSE(store.SetDword(RegistryRoot::CurrentUser, "Software\\Test", "A", 3));
        ASSERT_EQ(troubles.told.size(), 1u);
        EXPECT_EQ(troubles.told[0].kind, StoreTrouble::kLocked);
        EXPECT_EQ(troubles.told[0].path, m_store + ".lock");

        (void)!::write(release[1], "x", 1);
        int status = 0;
        ::waitpid(holder, &status, 0);
        // After the holder exits and its lock is freed, the next change is tried at once and kept,
        // with no new report.
        EXPECT_TRUE(store.SetDword(RegistryRoot::CurrentUser, "Software\\Test", "A", 4));
        std::uint32_t value = 0;
        EXPECT_TRUE(store.GetDword(RegistryRoot::CurrentUser, "Software\\Test", "A", value));
        EXPECT_EQ(value, 4u);
        EXPECT_EQ(troubles.told.size(), 1u);
    }
    for (const int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

// Another instance writing change after change, each held longer than a moment, frees the lock only
// between two of them: a wait that looks now and then misses those moments for seconds, as on a busy
// machine. It is no hang: the change waits for it and lands.
TEST_F(RegistryStoreHome, AnInstanceWritingChangeAfterChangeIsWaitedFor)
{
    RegistryStore store;
    ASSERT_TRUE(store.SetDword(RegistryRoot::CurrentUser, "Software\\Test", "A", 1));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open((m_store + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
        bool told = false;
        // Three seconds of stores put in place a fifth of a second apart, the lock let go for a moment only.
        for (int i = 0; i < 15 && fd >= 0; ++i) {
            // Each of the 15 rounds holds the lock for 0.2 s and frees it only for a moment before
            // taking it again.
            if (::flock(fd, LOCK_EX) != 0) break;
            // What is there now, as an instance writes back what it read under the lock.
            const std::string next = m_store + ".next";
            // Writes back what is there now, so values other changes added, A and later B, stay.
            std::ofstream(next, std::ios::binary) << ReadText(m_store);
            // rename puts a new file in the store's place each round.
            std::filesystem::rename(next, m_store);
            // The parent is told once, after the first round has the lock, so the change below
            // starts while the writer is busy.
            if (!told) (void)!::write(ready[1], "y", 1);
            told = true;
            const struct timespec hold {
                0, 200'000'000
            };
            ::nanosleep(&hold, nullptr);
            ::flock(fd, LOCK_UN);
        }
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    {
        Troubles troubles;
        // The change must land while the other process keeps taking the lock, and must not report
        // kLocked.
        EXPECT_TRUE(store.SetDword(RegistryRoot::CurrentUser, "Software\\Test", "B", 2));
        EXPECT_TRUE(troubles.told.empty());
    }
    int status = 0;
    ::waitpid(writer, &status, 0);
    RegistryTree tree;
    ASSERT_TRUE(RegistryStore().Load(tree));
    // B survives the writer's later rounds because each round copies what is on disk.
    EXPECT_NE(tree.FindValue(kKey, "B"), nullptr);
    for (const int fd : {ready[0], ready[1]}) ::close(fd);
}

}  // namespace
