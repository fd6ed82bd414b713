/*
 * Exercises the system services on the real machine: the colour table's defaults, masking and
 * index checks, German language detection, and the user decimal point under several LC_ALL values.
 * It also checks this test process's own entry, its executable path, its refusal to terminate
 * itself and the memory figures.
 */
#include "platform/system_info.h"

#include "tests/scoped_env.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>

TEST(SystemInfoTest, ColoursHaveAHeadlessDefaultAndCanBeInstalled)
{
    // The colour table is process-wide, so it is reset first in case another test changed it.
    tvr::platform::ResetSysColors();
    EXPECT_EQ(tvr::platform::GetSysColor(COLOR_MENU), 0xF0F0F0u);
    EXPECT_EQ(tvr::platform::GetSysColor(-1), 0u);
    EXPECT_EQ(tvr::platform::GetSysColor(kSysColorCount), 0u);
    tvr::platform::SetSysColor(COLOR_MENU, 0xFF123456);
    EXPECT_EQ(tvr::platform::GetSysColor(COLOR_MENU), 0x123456u);
    tvr::platform::SetSysColor(99, 0);  // ignored
    tvr::platform::ResetSysColors();
    EXPECT_EQ(tvr::platform::GetSysColor(COLOR_MENU), 0xF0F0F0u);
}

TEST(SystemInfoTest, GermanLanguageNames)
{
    struct Case {
        const char* text;
        bool german;
    };
    // "den" checks that a longer code starting with "de" is not taken as German; "" and "C" cover
    // the empty and too-short cases.
    const Case cases[] = {{"de", true},      {"de_AT.UTF-8", true}, {"DE-ch", true},
                          {"de@euro", true}, {"den", false},        {"en_US", false},
                          {"C", false},      {"", false},           {"POSIX", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tvr::platform::IsGermanLanguage(c.text), c.german);
    }
}

TEST(SystemInfoTest, DecimalPointOfTheUserLocaleLeavesTheProcessLocaleAlone)
{
    struct Case {
        const char* locale;
        char point;
    };
    // "xx_XX.UTF-8" names a locale that is not installed, so '.' is expected; the ',' for
    // "de_AT.UTF-8" needs that locale installed on the test machine.
    for (const Case& c : {Case{"de_AT.UTF-8", ','}, Case{"en_US.UTF-8", '.'}, Case{"xx_XX.UTF-8", '.'}}) {
        SCOPED_TRACE(c.locale);
        tvr::test::ScopedEnv locale("LC_ALL", c.locale);
        EXPECT_EQ(tvr::platform::GetUserDecimalPoint(), c.point);
        // localeconv reports the process's own locale, which must keep '.' whatever LC_ALL says.
        EXPECT_EQ(localeconv()->decimal_point[0], '.');
    }
}

TEST(SystemInfoTest, ThisProcessAndItsExecutable)
{
    const std::string exe = tvr::platform::GetExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    const std::string name = exe.substr(exe.rfind('/') + 1);
    bool found = false;
    for (const tvr::platform::ProcessInfo& p : tvr::platform::ListProcesses()) {
        if (p.pid == getpid()) {
            found = true;
            // The name taken from the exe link must equal the last path component of
            // /proc/self/exe.
            EXPECT_EQ(p.executableName, name);
            EXPECT_EQ(p.uid, getuid());
        }
    }
    EXPECT_TRUE(found);
    EXPECT_FALSE(tvr::platform::TerminateOwnProcess(getpid()));  // never this process
    EXPECT_FALSE(tvr::platform::TerminateOwnProcess(0));
    EXPECT_GT(tvr::platform::GetTotalPhysicalMemory(), 0u);
    EXPECT_GT(tvr::platform::GetAvailablePhysicalMemory(), 0u);
}
