/*
 * Exercises registry persistence of variable lists against a store file kept in a fresh temporary
 * folder for each test. The fixture points the home, configuration and data folders there before
 * any call, so every read, write and delete goes through a store no other test sees. Hand-written
 * store texts check how types, nesting and damage are read. Round trips check the stored bytes and
 * the types that come back, merging, concurrent writers, refused roots and deletion. The remaining
 * tests check desktop file-type registration against the installed resources and serial-port
 * listing over a fake device folder.
 */
#include "foundation/registry.h"

#include "foundation/file.h"
#include "platform/registry_store.h"

#include "tests/temp_dir.h"
#include "tests/testdata_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using namespace std::string_literals;
using tvr::platform::RegistryRoot;
using tvr::platform::RegistryStore;

// Starting key below the current-user root, shared by most tests.
const CTVRString kPath = "Software\\Tovrin\\Test";

// A fresh home, configuration and data folder per test; the desktop tools are never run.
class RegistryFixture : public ::testing::Test {
protected:
    // The variables must be set before the store is first used, since they decide where its file
    // and the desktop files go. Setting the skip flag to "1" keeps the database tools from
    // running.
    void SetUp() override
    {
        m_root = m_tmp.Path();
        ::setenv("HOME", (m_root + "/home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
        ::setenv("TVR_SKIP_DESKTOP_TOOLS", "1", 1);
        // Location of the store file under the redirected configuration folder; WriteStore fills
        // it, and the empty-write test checks that it is never created.
        m_store = m_root + "/config/Tovrin/registry.reg";
    }

    // Replaces the whole store with raw text, so a test can start from any content, damaged or
    // not.
    void WriteStore(const std::string& text)
    {
        std::filesystem::create_directories(m_root + "/config/Tovrin");
        std::ofstream(m_store, std::ios::binary) << text;
    }
    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Raw bytes of one value under kPath plus an optional sub-key. The tests expect the sentinel
    // to remain for values that were never written.
    static std::string StoredBytes(const char* name, const char* below = "")
    {
        std::string bytes = "<missing>";
        std::string path = std::string(kPath.View()) + below;
        RegistryStore().GetBinary(RegistryRoot::CurrentUser, path, name, bytes);
        return bytes;
    }

    // Each test gets its own folder, so stores and desktop files never leak between tests.
    tvr::test::TempDir m_tmp{"registry"};
    std::string m_root;
    std::string m_store;
};

TEST_F(RegistryFixture, ReadsAHandWrittenKeyTree)
{
    // The default value "@" is skipped, and the multi-string type has no variable type, so neither
    // becomes a variable.
    WriteStore(
        "REGEDIT4\n\n"
        "[HKEY_CURRENT_USER\\Software\\Tovrin\\Test]\n"
        "@=\"never read\"\n"
        "\"Count\"=dword:fffffffe\n"
        "\"Off\"=hex:00,01,01\n"
        "\"On\"=hex:02\n"
        "\"Name\"=\"Gr\xC3\xBC\xC3\x9F"
        "e\"\n"
        "\"EmptyText\"=\"\"\n"
        "\"Expand\"=hex(2):25,50,00\n"
        "\"Multi\"=hex(7):61,00,00\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Tovrin\\Test\\A\\B]\n"
        "\"V\"=dword:00000007\n");
    CTVRVariables list;
    // ReadRegistryVariables empties the list first, so this entry must be gone afterwards.
    list.SetInt32("stale", 1);
    ASSERT_EQ(ReadRegistryVariables(HKEY_CURRENT_USER, kPath, list), 0);

    // Count, Off, On, Name, EmptyText, Expand and A<29>B<29>V make seven.
    EXPECT_EQ(list.GetCount(), 7);
    const CTVRVariable* count = list.Find("Count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->GetType(), VAR_INT32);
    // The four bytes read little-endian as 0xFFFFFFFE, which as a signed 32-bit number is -2.
    EXPECT_EQ(count->GetIntValue(), -2);
    ASSERT_NE(list.Find("Off"), nullptr);
    EXPECT_EQ(list.Find("Off")->GetType(), VAR_BOOL);
    // The bytes 00,01,01 give false because only the first byte is tested.
    EXPECT_FALSE(list.Find("Off")->AsBool());  // the first byte decides, whatever follows
    EXPECT_TRUE(list.Find("On")->AsBool());
    // The two-byte sequences in the store file are expected to come back as one byte each in the
    // variable.
    EXPECT_EQ(list.Find("Name")->GetStringValue(),
              "Gr\xFC\xDF"
              "e");
    // An expand-type text reads like a plain text, up to its first zero byte.
    EXPECT_EQ(list.Find("Expand")->GetStringValue(), "%P");
    // A lone terminator is an empty visible text, not a hidden one.
    const CTVRVariable* empty = list.Find("EmptyText");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetType(), VAR_STRING);
    EXPECT_TRUE(empty->GetStringValue().IsEmpty());
    // Sub-key A\B of the starting key joins into one flat name with character 29 between the
    // parts.
    EXPECT_EQ(list.Find("A\x1D"
                        "B\x1D"
                        "V")
                  ->GetIntValue(),
              7);
    EXPECT_FALSE(list.Exists("Multi"));
    EXPECT_FALSE(list.Exists("stale"));
}

// Round trip covering every variable type. It checks both the stored bytes and the types the read
// gives back.
TEST_F(RegistryFixture, WrittenListReadsBackWithTheStoredTypes)
{
    CTVRVariables list;
    list.SetBool("Flag", true);
    list.SetInt16("Small", -3);
    list.SetInt32("Big", 123456789);
    list.SetDouble("Ratio", 0.25);
    list.SetString("Text",
                   "Gr\xFC\xDF"
                   "e \"quoted\"");
    list.SetString("Empty", "");
    list.SetString("Secret", "pass\x01word", true);
    list.SetString("NoSecret", "", true);
    list.SetInt64("Wide", 5);
    list.SetTime("When", CTVRTime());
    list.SetInt32(
        "A\x1D"
        "B\x1D"
        "V",
        9);
    list.SetBool(
        "A\x1D"
        "Flag2",
        false);
    ASSERT_EQ(WriteRegistryVariables(HKEY_CURRENT_USER, kPath, list), 0);

    // The stored forms.
    EXPECT_EQ(StoredBytes("Flag"), "\x01"s);
    // -3 as an unsigned 32-bit number is 0xFFFFFFFD, and its bytes are stored low byte first.
    EXPECT_EQ(StoredBytes("Small"), "\xfd\xff\xff\xff"s);
    // Doubles are stored as "%.16G" text with a terminator; 0.25 prints as "0.25".
    EXPECT_EQ(StoredBytes("Ratio"), "0.25\0"s);
    EXPECT_EQ(StoredBytes("Empty"), "\0"s);
    // A hidden empty text is a zero byte, an empty scrambled part and a terminator. Its two bytes
    // start with zero, so it reads back as hidden with end = 1 and an empty substring.
    EXPECT_EQ(StoredBytes("NoSecret"), "\0\0"s);
    const std::string secret = StoredBytes("Secret");
    ASSERT_EQ(secret.size(), 11u);  // zero, nine scrambled bytes, terminator
    EXPECT_EQ(secret[0], '\0');
    EXPECT_EQ(secret.find("pass"), std::string::npos);
    EXPECT_EQ(StoredBytes("V", "\\A\\B"), "\x09\0\0\0"s);
    EXPECT_EQ(StoredBytes("Wide"), "<missing>");
    EXPECT_EQ(StoredBytes("When"), "<missing>");

    CTVRVariables back;
    ASSERT_EQ(ReadRegistryVariables(HKEY_CURRENT_USER, kPath, back), 0);
    // Ten stored variables: the int64 and time entries are not written.
    EXPECT_EQ(back.GetCount(), 10);
    bool flag = false;
    EXPECT_GE(back.GetBool("Flag", flag), 0);
    EXPECT_TRUE(flag);
    // Int16 is stored as a 32-bit number, so it returns as int32.
    EXPECT_EQ(back.Find("Small")->GetType(), VAR_INT32);
    EXPECT_EQ(back.Find("Small")->GetIntValue(), -3);
    EXPECT_EQ(back.Find("Big")->GetIntValue(), 123456789);
    // Doubles are stored as text and come back as strings; GetDouble must still convert 0.25 from
    // that text.
    EXPECT_EQ(back.Find("Ratio")->GetType(), VAR_STRING);
    double ratio = 0;
    EXPECT_GE(back.GetDouble("Ratio", ratio), 0);
    EXPECT_EQ(ratio, 0.25);
    EXPECT_EQ(back.Find("Text")->GetStringValue(),
              "Gr\xFC\xDF"
              "e \"quoted\"");
    ASSERT_NE(back.Find("Empty"), nullptr);
    EXPECT_TRUE(back.Find("Empty")->GetStringValue().IsEmpty());
    const CTVRVariable* hidden = back.Find("Secret", true);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(hidden->GetStringValue(), "pass\x01word");
    ASSERT_NE(back.Find("NoSecret", true), nullptr);
    EXPECT_TRUE(back.Find("NoSecret", true)->GetStringValue().IsEmpty());
    // The scrambled value comes back hidden, so a lookup for a visible "Secret" finds nothing.
    EXPECT_FALSE(back.Exists("Secret", false));
    EXPECT_EQ(back.Find("A\x1D"
                        "B\x1D"
                        "V")
                  ->GetIntValue(),
              9);
    EXPECT_FALSE(back.Find("A\x1D"
                           "Flag2")
                     ->AsBool());
}

// A 700-byte sub-key and a 600-byte value name join to 700 + 1 + 600 = 1301 characters, with the
// 5000-byte text intact.
TEST_F(RegistryFixture, LongValuesAreReadWhole)
{
    const std::string longText(5000, 'x');
    const std::string longName(600, 'n');
    std::string file =
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Tovrin\\Test\\" + std::string(700, 'k') + "]\n";
    file += "\"" + longName + "\"=\"" + longText + "\"\n";
    WriteStore(file);
    CTVRVariables list;
    ASSERT_EQ(ReadRegistryVariables(HKEY_CURRENT_USER, kPath, list), 0);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetAt(0)->GetStringValue().GetLength(), 5000);
    EXPECT_EQ(list.GetAt(0)->GetName().GetLength(), 700 + 1 + 600);
}

// The store already holds two values under kPath and one under another key; the write must touch
// only what the list names.
TEST_F(RegistryFixture, WritingMergesWithValuesAlreadyThere)
{
    WriteStore(
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Tovrin\\Test]\n\"Kept\"=dword:00000005\n"
        "\"Changed\"=dword:00000001\n\n[HKEY_CURRENT_USER\\Software\\Elsewhere]\n\"X\"=\"y\"\n");
    CTVRVariables list;
    // The store matches this name to "Changed" regardless of case. The existing spelling is kept
    // and only the value changes, leaving Kept, Changed and New.
    list.SetInt32("changed", 2);  // another spelling of the same value
    list.SetString("New", "n");
    ASSERT_EQ(WriteRegistryVariables(HKEY_CURRENT_USER, kPath, list), 0);

    CTVRVariables back;
    ASSERT_EQ(ReadRegistryVariables(HKEY_CURRENT_USER, kPath, back), 0);
    EXPECT_EQ(back.Find("Kept")->GetIntValue(), 5);
    ASSERT_NE(back.Find("Changed"), nullptr);  // the first spelling stays
    EXPECT_EQ(back.Find("Changed")->GetIntValue(), 2);
    EXPECT_EQ(back.GetCount(), 3);
    // A key outside kPath survives the transaction untouched.
    ASSERT_EQ(ReadRegistryVariables(HKEY_CURRENT_USER, "Software\\Elsewhere", back), 0);
    EXPECT_EQ(back.Find("X")->GetStringValue(), "y");
}

// Two threads write disjoint names at once. Each write must reload the store inside its
// transaction, or one thread's save would drop the other's values; 2 * 20 = 40 must remain.
TEST_F(RegistryFixture, ThreadsWritingAtOnceLoseNothing)
{
    constexpr int kRounds = 20;
    auto writer = [](const char* prefix) {
        for (int i = 0; i < kRounds; ++i) {
            CTVRVariables list;
            CTVRString name = prefix;
            name += static_cast<std::int32_t>(i);
            list.SetInt32(name, i);
            EXPECT_EQ(WriteRegistryVariables(HKEY_CURRENT_USER, kPath, list), 0);
        }
    };
    std::thread a(writer, "a");
    std::thread b(writer, "b");
    a.join();
    b.join();
    CTVRVariables back;
    ASSERT_EQ(ReadRegistryVariables(HKEY_CURRENT_USER, kPath, back), 0);
    EXPECT_EQ(back.GetCount(), 2 * kRounds);
}

// An unparsable dword is dropped while later lines still read. A text missing its closing quote at
// the end of the file is dropped too.
TEST_F(RegistryFixture, DamagedStoreIsReadAsFarAsItIsValid)
{
    WriteStore(
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Tovrin\\Test]\n\"Good\"=dword:00000001\n"
        "\"Bad\"=dword:zz\n\"Later\"=\"ok\"\n\"Cut\"=\"no end");
    CTVRVariables list;
    ASSERT_EQ(ReadRegistryVariables(HKEY_CURRENT_USER, kPath, list), 0);
    EXPECT_TRUE(list.Exists("Good"));
    EXPECT_TRUE(list.Exists("Later"));
    EXPECT_FALSE(list.Exists("Bad"));
    EXPECT_FALSE(list.Exists("Cut"));
}

TEST_F(RegistryFixture, MissingKeysAndRefusedRoots)
{
    CTVRVariables list;
    list.SetInt32("x", 1);
    // A missing key still empties the list before the error is returned.
    EXPECT_EQ(ReadRegistryVariables(HKEY_CURRENT_USER, kPath, list), TVR_REGISTRY_READ_ERROR);
    EXPECT_EQ(list.GetCount(), 0);

    // An empty list creates nothing.
    EXPECT_EQ(WriteRegistryVariables(HKEY_CURRENT_USER, kPath, list), 0);
    EXPECT_FALSE(std::filesystem::exists(m_store));

    // The machine root is read, never written.
    WriteStore("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tovrin]\n\"Lang\"=dword:00000001\n");
    EXPECT_EQ(ReadRegistryVariables(HKEY_LOCAL_MACHINE, "Software\\Tovrin", list), 0);
    EXPECT_EQ(list.Find("Lang")->GetIntValue(), 1);
    list.SetInt32("Lang", 2);
    EXPECT_EQ(WriteRegistryVariables(HKEY_LOCAL_MACHINE, "Software\\Tovrin", list), TVR_REGISTRY_WRITE_ERROR);
    // Deleting under the machine root reports the read error code, not the write one.
    EXPECT_EQ(DeleteRegistryTree(HKEY_LOCAL_MACHINE, "Software\\Tovrin"), TVR_REGISTRY_READ_ERROR);

    // A key name that cannot be stored fails the write; groups before it are kept.
    CTVRVariables bad;
    bad.SetInt32("First", 1);
    bad.SetInt32("bad\nkey\x1DV", 2);
    EXPECT_EQ(WriteRegistryVariables(HKEY_CURRENT_USER, kPath, bad), TVR_REGISTRY_WRITE_ERROR);
    EXPECT_EQ(ReadRegistryVariables(HKEY_CURRENT_USER, kPath, list), 0);
    EXPECT_TRUE(list.Exists("First"));
}

// ReadRegistryKeyTree keeps existing entries and prefixes each read name with "Pre" and character
// 29. A missing sub-key gives the read error.
TEST_F(RegistryFixture, KeyTreeReadsWithAPrefixIntoAListThatIsKept)
{
    CTVRVariables list;
    list.SetInt32("Sub\x1DV", 1);
    ASSERT_EQ(WriteRegistryVariables(HKEY_CURRENT_USER, kPath, list), 0);
    CTVRVariables into;
    into.SetString("Other", "kept");
    ASSERT_EQ(ReadRegistryKeyTree(HKEY_CURRENT_USER, kPath + "\\Sub", "Pre", into), 0);
    EXPECT_TRUE(into.Exists("Other"));
    EXPECT_EQ(into.Find("Pre\x1DV")->GetIntValue(), 1);
    EXPECT_EQ(ReadRegistryKeyTree(HKEY_CURRENT_USER, kPath + "\\Nope", "", into), TVR_REGISTRY_READ_ERROR);
}

TEST(RegistryNames, SplitIntoKeyPathAndValueName)
{
    struct Case {
        const char* name;
        const char* keyPath;
        const char* valueName;
    };
    // Only a separator after the first character splits the name. "\x1DV" has its last separator
    // at index 0, so the key path is empty and the value name is the whole input. "A\x1D" yields
    // key A and an empty value name.
    const Case cases[] = {
        {"V", "", "V"},
        {"A\x1DV", "A", "V"},
        {"A\x1D"
         "B\x1DV",
         "A\\B", "V"},
        {"\x1DV", "", "\x1DV"},  // a leading separator stays in the value name
        {"A\x1D", "A", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RegistryKeyPathOf(c.name), c.keyPath);
        EXPECT_EQ(RegistryValueNameOf(c.name), c.valueName);
    }
}

// Three groups: A\B, A and AB. Deleting "a" removes the A tree under case-insensitive key
// matching, but not AB, whose name only starts the same way. That leaves one variable.
TEST_F(RegistryFixture, DeletesAKeyTree)
{
    CTVRVariables list;
    list.SetInt32(
        "A\x1D"
        "B\x1DV",
        1);
    list.SetInt32("A\x1DW", 1);
    list.SetInt32("AB\x1DX", 1);
    ASSERT_EQ(WriteRegistryVariables(HKEY_CURRENT_USER, kPath, list), 0);
    EXPECT_EQ(DeleteRegistryTree(HKEY_CURRENT_USER, kPath + "\\a"), 0);
    CTVRVariables back;
    ASSERT_EQ(ReadRegistryVariables(HKEY_CURRENT_USER, kPath, back), 0);
    EXPECT_EQ(back.GetCount(), 1);
    EXPECT_TRUE(back.Exists("AB\x1DX"));
    // A key already deleted reports the error. An empty path has no backslash in its full path and
    // is refused, while kPath itself still reads afterwards.
    EXPECT_EQ(DeleteRegistryTree(HKEY_CURRENT_USER, kPath + "\\A"), TVR_REGISTRY_READ_ERROR);
    EXPECT_EQ(DeleteRegistryTree(HKEY_CURRENT_USER, ""), TVR_REGISTRY_READ_ERROR);  // never the whole root
    EXPECT_EQ(ReadRegistryVariables(HKEY_CURRENT_USER, kPath, back), 0);
}

TEST_F(RegistryFixture, RegistersFileTypesWithTheDesktop)
{
    // The command's folder name holds a space, so Exec must quote the path. The "--" keeps the
    // file argument from being read as an option.
    ASSERT_EQ(RegisterFileType("Reader", "/opt/My Viewer/viewer", "/opt/My Viewer/viewer", "qyr",
                               "Reader - Document"),
              0);
    const std::string entry = ReadText(m_root + "/data/applications/tovrin-qyr.desktop");
    EXPECT_NE(entry.find("\nExec=\"/opt/My Viewer/viewer\" -- %f\n"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("Icon="), std::string::npos);  // the program is no picture
    EXPECT_NE(ReadText(m_root + "/data/mime/packages/tovrin-qyr.xml").find("<glob pattern=\"*.qyr\"/>"),
              std::string::npos);
    EXPECT_NE(ReadText(m_root + "/config/mimeapps.list").find("application/x-tovrin-qyr=tovrin-qyr.desktop;"),
              std::string::npos);

    EXPECT_EQ(UnregisterFileType("qyr"), 0);
    EXPECT_FALSE(std::filesystem::exists(m_root + "/data/applications/tovrin-qyr.desktop"));
    EXPECT_EQ(ReadText(m_root + "/config/mimeapps.list").find("qyr"), std::string::npos);

    // A registration that does not reach the disk is reported.
    std::ofstream(m_root + "/blocked") << "x";
    ::setenv("XDG_DATA_HOME", (m_root + "/blocked").c_str(), 1);
    // A data folder that is a file makes the entry unwritable. An extension holding a path
    // separator is refused outright.
    EXPECT_EQ(RegisterFileType("Reader", "/opt/viewer", "", "kmd", "Reader - Document"),
              TVR_REGISTRY_WRITE_ERROR);
    EXPECT_EQ(RegisterFileType("Reader", "/opt/viewer", "", "k/../x", "D"), TVR_REGISTRY_WRITE_ERROR);

    // A program in a folder whose name is no UTF-8 cannot be named in a desktop entry: no entry is
    // written, and the registration is reported as not done.
    ::setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
    const CTVRString odd = tvr::foundation::FromSystemPath("/opt/v\xFF/viewer");
    EXPECT_EQ(RegisterFileType("Reader", odd, "", "tvd", "Reader - Document"), TVR_REGISTRY_WRITE_ERROR);
    EXPECT_FALSE(std::filesystem::exists(m_root + "/data/applications/tovrin-tvd.desktop"));
}

// The installed program's MIME types and desktop entry name the types the File Types dialog registers for
// one user: either registration opens the recordings, and taking back the user's leaves the installed one.
TEST_F(RegistryFixture, UserFileTypesAreTheInstalledOnes)
{
    // Both resource files are read relative to the test data folder; an empty read fails at once
    // rather than passing every lookup.
    const std::string installedTypes =
        ReadText(tvr::test::TestDataPath("../../res/desktop/com.tovrin.Kalmoran.mime.xml"));
    const std::string installedEntry =
        ReadText(tvr::test::TestDataPath("../../res/desktop/com.tovrin.Kalmoran.desktop"));
    ASSERT_FALSE(installedTypes.empty());
    ASSERT_FALSE(installedEntry.empty());
    // Returns the text between the first `before` and the next `after`, or empty when `before` is
    // absent. When `after` is missing, the huge length runs the substring to the end.
    auto between = [](const std::string& text, const std::string& before, const std::string& after) {
        const std::size_t at = text.find(before);
        if (at == std::string::npos) return std::string();
        const std::size_t start = at + before.size();
        return text.substr(start, text.find(after, start) - start);
    };
    // For each extension, the MIME type and glob the user registration writes must appear in the
    // installed types file. The type must also be listed in both the user's and the installed
    // desktop entry.
    for (const char* extension : {"kmd", "tvd", "qyr"}) {
        SCOPED_TRACE(extension);
        ASSERT_EQ(RegisterFileType("Reader", "/opt/viewer", "", extension, "Reader - Document"), 0);
        const std::string user = ReadText(m_root + "/data/mime/packages/tovrin-" + extension + ".xml");
        const std::string type = between(user, "<mime-type type=\"", "\"");
        const std::string glob = between(user, "<glob pattern=\"", "\"");
        ASSERT_FALSE(type.empty()) << user;
        const std::string installed =
            between(installedTypes, "<mime-type type=\"" + type + "\">", "</mime-type>");
        EXPECT_NE(installed.find("<glob pattern=\"" + glob + "\"/>"), std::string::npos)
            << "the installed types lack " << type << " for " << glob;
        const std::string userEntry =
            ReadText(m_root + "/data/applications/tovrin-" + extension + ".desktop");
        EXPECT_NE(between(userEntry, "\nMimeType=", "\n").find(type + ";"), std::string::npos) << userEntry;
        EXPECT_NE(between(installedEntry, "\nMimeType=", "\n").find(type + ";"), std::string::npos);
    }
}

// The fake device folder holds five entries, and only three get a device link.
TEST_F(RegistryFixture, ListsSerialDevices)
{
    const std::string tty = m_root + "/tty";
    // tty0 and ptmx lack a device link, so they are not listed.
    for (const char* name : {"ttyS10", "ttyS2", "ttyUSB0", "tty0", "ptmx"}) {
        std::filesystem::create_directories(tty + "/" + name);
    }
    for (const char* name : {"ttyS10", "ttyS2", "ttyUSB0"}) {
        std::filesystem::create_directory_symlink(m_root, tty + "/" + name + "/device");
    }
    CTVRSerialPortList ports;
    std::int32_t count = -1;
    ASSERT_EQ(ports.EnumerateFrom(tty, &count), 0);
    EXPECT_EQ(count, 3);
    // ttyS2 sorts before ttyS10, so the digits are compared as numbers, not byte by byte.
    EXPECT_EQ(ports.GetAt(0), "/dev/ttyS2");
    EXPECT_EQ(ports.GetAt(1), "/dev/ttyS10");
    EXPECT_EQ(ports.GetAt(2), "/dev/ttyUSB0");
    EXPECT_TRUE(ports.GetAt(3).IsEmpty());
    EXPECT_TRUE(ports.GetAt(-1).IsEmpty());

    // Enumerating again appends three more, making six.
    ASSERT_EQ(ports.EnumerateFrom(tty, &count), 0);  // appends
    EXPECT_EQ(ports.GetCount(), 6);
    ports.RemoveAll();
    EXPECT_EQ(ports.GetCount(), 0);
    // A missing folder gives the read error and a count of zero.
    EXPECT_EQ(ports.EnumerateFrom(m_root + "/none", &count), TVR_REGISTRY_READ_ERROR);
    EXPECT_EQ(count, 0);
}

}  // namespace
