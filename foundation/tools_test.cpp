/*
 * Exercises CTVRTools with GoogleTest: string tables and language choice, plot colours, colour
 * names and HSV/HLS conversion, text alignment and rotation, grid snapping, font comparison, MD5
 * digests, memory and process queries, and menu texts. Most tests run a table of cases through one
 * call, with SCOPED_TRACE naming the failing case. The file and process tests create real
 * temporary files and a real child process and remove or reap them at the end, while environment
 * variables are set through ScopedEnv objects.
 */
#include "foundation/tools.h"
#include "platform/qt/popup_menu.h"

#include "foundation/file.h"
#include "foundation/font.h"
#include "foundation/rect.h"

#include "tests/scoped_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(ToolsStringsTest, LanguageOffsetsFromAGivenModule)
{
    // The expectations show that language 2 reads the entry 2000 above (6026) and that LoadString
    // of 5026 returns the second column of 4026's line, so that column sits at id + 1000.
    const tvr::res::StringTable table =
        tvr::res::StringTable::Parse("4026\tDeutsch\tEnglish\n6026\tDritte\n7000\tGro\xc3\x9f\n");
    ASSERT_TRUE(table.Problems().empty());
    EXPECT_EQ(CTVRTools::LoadLangString(4026, 0, &table), "Deutsch");
    EXPECT_EQ(CTVRTools::LoadLangString(4026, 1, &table), "English");
    EXPECT_EQ(CTVRTools::LoadLangString(4026, 2, &table), "Dritte");
    EXPECT_EQ(CTVRTools::LoadLangString(4026, 5, &table), "English");  // any other language is English
    EXPECT_EQ(CTVRTools::LoadLangString(4027, 0, &table), "");
    EXPECT_EQ(CTVRTools::LoadString(5026, &table), "English");
    EXPECT_EQ(CTVRTools::LoadString(7000, &table), "Gro\xdf");        // Windows-1252 sharp s
    EXPECT_EQ(CTVRTools::LoadLangString(2147483000, 1, &table), "");  // no overflow past the largest id
}

TEST(ToolsStringsTest, ProgramTableAndLongTexts)
{
    EXPECT_EQ(CTVRTools::LoadLangString(4401, 0), "Bereit");
    EXPECT_EQ(CTVRTools::LoadLangString(4401, 1), "Ready");
    // The literal is split because a hex escape takes every following hex digit, so "\xd6ffnen"
    // would swallow the "ff".
    EXPECT_EQ(CTVRTools::LoadLangString(10136, 0),
              "\xd6"
              "ffnen");
    EXPECT_EQ(CTVRTools::LoadString(5401), "Ready");

    // A 1500-character entry comes back cut to 999 characters.
    const tvr::res::StringTable table = tvr::res::StringTable::Parse("1\t" + std::string(1500, 'a') + "\n");
    EXPECT_EQ(CTVRTools::LoadString(1, &table).GetLength(), 999);
}

TEST(ToolsStringsTest, UserLanguageFromTheEnvironment)
{
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lang;
        bool notGerman;
    };
    // The expected results show that LANGUAGE and LC_ALL both outrank LANG and that only the
    // language code "de" counts: de_AT is German, while "dea", "C" and no variable at all are not.
    const Case cases[] = {
        {nullptr, nullptr, "de_AT.UTF-8", false},
        {nullptr, nullptr, "en_US.UTF-8", true},
        {"de:en", nullptr, "en_US.UTF-8", false},
        {nullptr, "en_GB.UTF-8", "de_DE.UTF-8", true},
        {nullptr, nullptr, "C", true},
        {nullptr, nullptr, "dea", true},
        {nullptr, nullptr, nullptr, true},
    };
    // LC_MESSAGES is given nullptr here and never Set in the loop, so each case varies only the
    // other three variables.
    tvr::test::ScopedEnv language("LANGUAGE", nullptr);
    tvr::test::ScopedEnv lcAll("LC_ALL", nullptr);
    tvr::test::ScopedEnv lcMessages("LC_MESSAGES", nullptr);
    tvr::test::ScopedEnv lang("LANG", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang != nullptr ? c.lang : "(none)");
        language.Set(c.language);
        lcAll.Set(c.lcAll);
        lang.Set(c.lang);
        EXPECT_EQ(CTVRTools::IsUserLanguageNotGerman(), c.notGerman);
    }
}

TEST(ToolsColorTest, DefaultPlotColours)
{
    struct Case {
        short n;
        COLORREF expected;
    };
    // Every negative number gets 0x102030; beyond the listed entries, the cases expect 1000 to
    // repeat the colour of 16 and 32767 the colour of 31.
    const Case cases[] = {
        {0, RGB(0x00, 0x00, 0xFF)},
        {1, RGB(0xFF, 0x00, 0x00)},
        {3, RGB(0xFF, 0xE0, 0x00)},
        {15, RGB(0x80, 0xFF, 0x80)},
        {-1, 0x102030},
        {-32768, 0x102030},
        {16, RGB(0x40, 0x40, 0xC0)},
        {17, RGB(0x60, 0x80, 0x00)},
        {18, RGB(0x80, 0xC0, 0x60)},
        {19, RGB(0xA0, 0x00, 0xC0)},
        {20, RGB(0xC0, 0x40, 0x00)},
        {21, RGB(0xE0, 0x80, 0x60)},
        {22, RGB(0x00, 0xC0, 0xC0)},
        {23, RGB(0x20, 0x00, 0x00)},
        // the plots of large recordings, stepped through one by one by hand
        {30, RGB(0x00, 0xC0, 0x60)},
        {31, RGB(0x20, 0x00, 0xC0)},
        {1000, RGB(0x40, 0x40, 0xC0)},
        {32767, RGB(0x20, 0x00, 0xC0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(CTVRTools::GetDefaultPlotColor(c.n), c.expected);
    }
}

TEST(ToolsColorTest, NamesAndInversion)
{
    // RGB puts red in the low byte, so RED is 0x0000FF and BLUE is 0xFF0000; names must match
    // exactly, so mixed case, extra letters and the empty string all give 0.
    EXPECT_EQ(CTVRTools::GetColorByName("RED"), 0x0000FFu);
    EXPECT_EQ(CTVRTools::GetColorByName("BLUE"), 0xFF0000u);
    EXPECT_EQ(CTVRTools::GetColorByName("MAGENTA"), 0x800080u);
    EXPECT_EQ(CTVRTools::GetColorByName("WHITE"), 0xFFFFFFu);
    EXPECT_EQ(CTVRTools::GetColorByName("Red"), 0u);
    EXPECT_EQ(CTVRTools::GetColorByName("REDX"), 0u);
    EXPECT_EQ(CTVRTools::GetColorByName(""), 0u);
    // Inversion flips the low 24 bits and clears the top byte, so 0xFF000000 becomes 0x00FFFFFF.
    EXPECT_EQ(CTVRTools::InvertColor(0x00123456), 0x00EDCBA9u);
    EXPECT_EQ(CTVRTools::InvertColor(0xFF000000), 0x00FFFFFFu);
}

TEST(ToolsColorTest, HsvConversions)
{
    double h = 0, s = 0, v = 0;
    CTVRTools::RgbToHsv(0, 0, 0, h, s, v);
    // Black has no hue, and RgbToHsv reports that as -1.
    EXPECT_EQ(h, -1.0);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(v, 0.0);
    CTVRTools::RgbToHsv(1, 0, 0, h, s, v);
    EXPECT_DOUBLE_EQ(h, 0.0);
    EXPECT_DOUBLE_EQ(s, 1.0);
    EXPECT_DOUBLE_EQ(v, 1.0);
    CTVRTools::RgbToHsv(0.5, 0.5, 0.5, h, s, v);  // grey: a defined hue, no division by zero
    EXPECT_EQ(s, 0.0);
    EXPECT_FALSE(std::isnan(h));

    struct Case {
        double h, s, v, r, g, b;
    };
    const Case cases[] = {
        {120, 1, 1, 0, 1, 0},
        {0, 1, 1, 1, 0, 0},
        {240, 1, 1, 0, 0, 1},
        {300, 1, 1, 1, 0, 1},
        {60, 1, 1, 1, 1, 0},
        {180, 0.5, 1, 0.5, 1, 1},
        {30, 0, 0.25, 0.25, 0.25, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        double r, g, b;
        CTVRTools::HsvToRgb(c.h, c.s, c.v, r, g, b);
        EXPECT_NEAR(r, c.r, 1e-12);
        EXPECT_NEAR(g, c.g, 1e-12);
        EXPECT_NEAR(b, c.b, 1e-12);
        // Round trips are checked only for saturated colours, where the hue is defined; the grey
        // case at hue 30 is skipped.
        if (c.s > 0) {
            double h2, s2, v2;
            CTVRTools::RgbToHsv(r, g, b, h2, s2, v2);
            EXPECT_NEAR(h2, c.h, 1e-9);
            EXPECT_NEAR(s2, c.s, 1e-12);
            EXPECT_NEAR(v2, c.v, 1e-12);
        }
    }
}

TEST(ToolsColorTest, HlsOnThe240Scale)
{
    struct Case {
        double h, s, l;
        COLORREF color;
    };
    // Hue, saturation and lightness run from 0 to 240, so lightness 120 at full saturation is a
    // pure colour, and lightness 120 with no saturation is mid grey 127.
    const Case cases[] = {
        {0, 240, 120, RGB(255, 0, 0)},   {120, 240, 120, RGB(0, 255, 0)}, {240, 240, 120, RGB(0, 0, 255)},
        {0, 0, 240, RGB(255, 255, 255)}, {0, 0, 0, RGB(0, 0, 0)},         {0, 0, 120, RGB(127, 127, 127)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << "/" << c.s << "/" << c.l);
        EXPECT_EQ(CTVRTools::HlsToRgb(c.h, c.s, c.l), c.color);
    }
    double h, s, l;
    CTVRTools::RgbToHls(RGB(0, 0, 255), h, s, l);
    EXPECT_NEAR(h, 240, 1e-9);
    EXPECT_NEAR(s, 240, 1e-9);
    EXPECT_NEAR(l, 120, 1e-9);
    CTVRTools::RgbToHls(RGB(0, 255, 0), h, s, l);
    EXPECT_NEAR(h, 120, 1e-9);
    CTVRTools::RgbToHls(RGB(128, 128, 128), h, s, l);
    // Unlike RgbToHsv on black, grey here reports hue 0 rather than -1.
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(s, 0.0);
}

TEST(ToolsGeometryTest, TextAlignmentCodes)
{
    struct Case {
        int code;
        std::uint32_t flags;
        int dx, dy;
    };
    // Codes outside 0..13, such as 20 and -1, fall back to the result of code 9.
    const Case cases[] = {
        {0, 0, 1, 0},  {1, 2, -1, 0},  {2, 0, 0, 1},   {3, 8, 0, -1},  {4, 1, 0, 0},     {5, 0, 1, 1},
        {6, 4, 1, 0},  {7, 8, 1, -1},  {8, 2, -1, 1},  {9, 6, -1, 0},  {10, 10, -1, -1}, {11, 1, 0, 1},
        {12, 5, 0, 0}, {13, 9, 0, -1}, {20, 6, -1, 0}, {-1, 6, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The outputs start at 99 so that each case proves all three are written; the offsets come
        // out as the unit direction times the last argument, 3.
        std::uint32_t flags = 99;
        int dx = 99, dy = 99;
        CTVRTools::GetTextAlignment(c.code, flags, dx, dy, 3);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(dx, c.dx * 3);
        EXPECT_EQ(dy, c.dy * 3);
    }
}

TEST(ToolsGeometryTest, RotatedTextBox)
{
    struct Case {
        int angle;
        int w, h, dx, dy;
    };
    // 90 and 270 swap width and height, and a negative angle acts as that angle plus 360, so -90
    // matches 270, -270 matches 90 and -360 matches 0.
    const Case cases[] = {
        {0, 100, 20, -50, 10},  {180, 100, 20, 50, -10},   {90, 20, 100, -10, -50},  {270, 20, 100, 10, 50},
        {-90, 20, 100, 10, 50}, {-270, 20, 100, -10, -50}, {-360, 100, 20, -50, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        // The sizes are reset before each call because the function updates them in place.
        int w = 100, h = 20, dx = 0, dy = 0;
        CTVRTools::GetRotatedTextBox(w, h, dx, dy, c.angle);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(dx, c.dx);
        EXPECT_EQ(dy, c.dy);
    }
    // 45 degrees: the corners of 100 x 20 span (100 + 20) / sqrt 2 both ways; the first corner (-50, 10)
    // turns to (-42.4, -28.3).
    int w = 100, h = 20, dx = 0, dy = 0;
    CTVRTools::GetRotatedTextBox(w, h, dx, dy, 45);
    EXPECT_EQ(w, 84);
    EXPECT_EQ(h, 84);
    EXPECT_EQ(dx, -42);
    EXPECT_EQ(dy, -28);
    // 360 is not reduced and takes the general step, which lands on the unrotated box.
    w = 100, h = 20;
    CTVRTools::GetRotatedTextBox(w, h, dx, dy, 360);
    EXPECT_NEAR(w, 100, 1);
    EXPECT_NEAR(h, 20, 1);
    EXPECT_NEAR(dx, -50, 1);
}

TEST(ToolsGeometryTest, SnapRectToGridAndLogFontCompare)
{
    CTVRRect r(27, 14, 3, 4);  // normalised first: (3, 4, 27, 14)
    CTVRTools::SnapRectToGrid(r, 10, 10);
    EXPECT_EQ(r, CTVRRect(0, 0, 20, 10));
    CTVRRect small(15, 15, 16, 16);  // an exact half rounds up; size at least one step
    CTVRTools::SnapRectToGrid(small, 10, 10);
    EXPECT_EQ(small, CTVRRect(20, 20, 30, 30));

    LOGFONT a, b;
    // Two default fonts give equal LOGFONTs, and changing one face-name character is enough to
    // make them differ.
    CTVRFont().GetLogFont(a);
    CTVRFont().GetLogFont(b);
    EXPECT_TRUE(CTVRTools::IsSameLogFont(a, b));
    b.lfFaceName[0] = 'a';
    EXPECT_FALSE(CTVRTools::IsSameLogFont(a, b));
}

TEST(ToolsMd5Test, KnownDigests)
{
    EXPECT_EQ(CTVRTools::GetMD5OfText(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(CTVRTools::GetMD5OfText("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(CTVRTools::GetMD5OfText("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    // 80 bytes: crosses a block boundary and needs a second padding block.
    EXPECT_EQ(CTVRTools::GetMD5OfText(
                  "12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");

    // Fed piecewise, the digest is the same.
    const std::string text = "The quick brown fox jumps over the lazy dog";
    CTVRTools::CTVRMD5Checksum md5;
    for (char c : text) {
        auto byte = static_cast<std::uint8_t>(c);
        // One byte per Update call sends every call through the partial-block buffering.
        md5.Update(&byte, 1);
    }
    EXPECT_EQ(md5.Final(), "9e107d9d372bb6826bd81d3542a419d6");
    // Embedded NULs count.
    const std::uint8_t zeros[3] = {0, 0, 0};
    EXPECT_EQ(CTVRTools::GetMD5OfBytes(zeros, 3), "693e9af84d3dfcc71e640e005bdc5e2e");
}

TEST(ToolsMd5Test, FilesAndStreams)
{
    const char* tmp = std::getenv("TMPDIR");
    // The process id in the file name keeps concurrent test runs from sharing a file.
    std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/tools_md5_" + std::to_string(getpid());
    std::string content(3000, 'x');  // several 1024-byte pieces
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    // The 3000 bytes arrive as two 1024-byte pieces and one piece of 952.
    EXPECT_EQ(CTVRTools::GetMD5OfFile(path.c_str()),
              CTVRTools::GetMD5OfBytes(reinterpret_cast<const std::uint8_t*>(content.data()), 3000));
    std::remove(path.c_str());
    // After removal the open fails, so the digest is empty.
    EXPECT_EQ(CTVRTools::GetMD5OfFile(path.c_str()), "");
}

TEST(ToolsSystemTest, ProcessesAndMemory)
{
    EXPECT_GT(CTVRTools::GetTotalMemory(), 0u);
    EXPECT_LE(CTVRTools::GetFreeMemory(), CTVRTools::GetTotalMemory());
    // A name that no process uses must be reported as absent and as not killable.
    EXPECT_FALSE(CTVRTools::IsProcessRunning("no-such-program-name-here"));
    EXPECT_FALSE(CTVRTools::TerminateProcessByName("no-such-program-name-here"));
}

TEST(ToolsSystemTest, FindsAndEndsAChildByItsExecutableName)
{
    // A copy of sleep under a name nothing else uses, so no other process can be hit.
    const char* tmp = std::getenv("TMPDIR");
    const std::string name = "tvr_sleep_" + std::to_string(getpid());
    const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name;
    // Falls back to /bin/sleep where /usr/bin/sleep is not executable.
    const char* sleepPath = access("/usr/bin/sleep", X_OK) == 0 ? "/usr/bin/sleep" : "/bin/sleep";
    ASSERT_EQ(CopyDiskFile(sleepPath, path.c_str(), true), 0);
    // The copy is made owner-executable so that exec can run it.
    ASSERT_EQ(chmod(path.c_str(), 0700), 0);

    EXPECT_FALSE(CTVRTools::IsProcessRunning(name.c_str()));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // argv[0] is set to the copy's name; if exec fails, the child exits with 127 and the poll
        // below never sees it.
        execl(path.c_str(), name.c_str(), "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    bool seen = false;
    // Polls up to 200 times at 10 ms each, about two seconds in all.
    for (int i = 0; i < 200 && !seen; ++i) {  // until the child has exec'd
        seen = CTVRTools::IsProcessRunning(name.c_str());
        if (!seen) {
            usleep(10000);
        }
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(CTVRTools::TerminateProcessByName(name.c_str()));
    int status = 0;
    // Reaping the child shows that it ended by SIGTERM and not by running out its 30 seconds.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    std::remove(path.c_str());
}

TEST(ToolsMenuTest, TextsByCommandAnywhereOrByPositionOnOneLevel)
{
    using tvr::platform::PopupMenuItem;
    std::vector<PopupMenuItem> menu = {
        PopupMenuItem::Submenu("File", {PopupMenuItem::Command("Open", 57601), PopupMenuItem::Separator(),
                                        PopupMenuItem::Command("Quit", 57665)}),
        PopupMenuItem::Submenu("&?", {PopupMenuItem::Command("Help", 32785)}),
    };
    // By command id the item is found inside a submenu; the German text is at the id, English at id + 1000.
    EXPECT_TRUE(CTVRTools::SetMenuItemLangText(menu, 32785, 4140, 1, false));
    EXPECT_EQ(menu[1].children[0].text, "&Help...");
    // By position, 0 renames the File submenu itself and leaves its three children in place;
    // language 0 reads the German text.
    EXPECT_TRUE(CTVRTools::SetMenuItemLangText(menu, 0, 4100, 0, true));
    EXPECT_EQ(menu[0].text, "&Datei");
    EXPECT_EQ(menu[0].children.size(), 3u);
    // Missing items, positions past the end and separators are left alone.
    EXPECT_FALSE(CTVRTools::SetMenuItemText(menu, 12345, "x", false));
    // Position 2 is past the two top-level items, and position 1 among the File children is the
    // separator.
    EXPECT_FALSE(CTVRTools::SetMenuItemText(menu, 2, "x", true));
    EXPECT_FALSE(CTVRTools::SetMenuItemText(menu[0].children, 1, "x", true));
    EXPECT_TRUE(menu[0].children[1].separator);
    EXPECT_EQ(menu[1].text, "&?");
}
