/*
 * Checks FormatTimeText against literal expected texts under both the system locales and the
 * built-in tables. Where a system locale is installed, it then compares the two across every month
 * and weekday. Further tests cover the environment-driven User locale with its language fallback,
 * independence from the process's global locale, the name mapping and overlong output.
 * SetForceBuiltInTimeTables is process-wide, so the tests that change it set it back to false
 * before returning.
 */
#include "platform/locale_text.h"

#include "tests/scoped_env.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace {
using namespace tvr::platform;

using tvr::test::ScopedUserLocale;

std::tm Fields(int year, int month, int day, int hour, int minute, int second)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    std::tm copy = fields;
    // timegm normalizes the copy, and only the weekday and the day of the year are taken back, so
    // the other fields stay exactly as given; 2026-01-05 gives tm_wday 1, a Monday.
    timegm(&copy);  // fills the weekday and the day of the year
    fields.tm_wday = copy.tm_wday;
    fields.tm_yday = copy.tm_yday;
    return fields;
}

TEST(LocaleText, NamedLocalesGiveTheirTexts)
{
    const std::tm monday = Fields(2026, 1, 5, 14, 30, 15);
    const std::tm march = Fields(2026, 3, 5, 8, 1, 2);
    for (bool builtIn : {false, true}) {
        SCOPED_TRACE(builtIn ? "built-in tables" : "system locales");
        SetForceBuiltInTimeTables(builtIn);
        EXPECT_EQ(FormatTimeText(monday, "%x", TimeLocale::German), "2026-01-05");
        // Expected texts are the Windows-1252 bytes after conversion, so a non-ASCII letter
        // appears as one \xE4 byte rather than the two UTF-8 bytes of the table.
        EXPECT_EQ(FormatTimeText(monday, "%d. %B %Y %X", TimeLocale::German), "05. J\xE4nner 2026 14:30:15");
        EXPECT_EQ(FormatTimeText(march, "%B %b %A %a", TimeLocale::German), "M\xE4rz M\xE4r Donnerstag Do");
        EXPECT_EQ(FormatTimeText(monday, "%x", TimeLocale::English), "01/05/2026");
        EXPECT_EQ(FormatTimeText(monday, "%d %B %Y %X", TimeLocale::English), "05 January 2026 14:30:15");
        // Hour 8 is before noon, so the %p inside %r gives AM.
        EXPECT_EQ(FormatTimeText(march, "%r", TimeLocale::English), "08:01:02 AM");
        // A doubled '%' survives both rewrites, so "%%X" comes out as the text %X and not as a
        // time.
        EXPECT_EQ(FormatTimeText(monday, "100%% %%X", TimeLocale::English), "100% %X");
    }
    SetForceBuiltInTimeTables(false);
}

TEST(LocaleText, BuiltInTablesMatchTheInstalledLocales)
{
    const char* formats[] = {
        "%x", "%X", "%B", "%b", "%h", "%A", "%a", "%p", "%c", "%r", "%d. %B %Y %H:%M:%S"};
    for (TimeLocale locale : {TimeLocale::German, TimeLocale::English}) {
        SetForceBuiltInTimeTables(false);
        if (!IsSystemTimeLocaleInstalled(locale)) {
            continue;  // nothing to compare against here; the literal texts above still hold
        }
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= 7; ++day) {  // every weekday
                // Days 1 to 7 of a month are seven consecutive dates, so every weekday appears;
                // hours of day*3 run from 3 to 21, on both sides of noon for %p.
                const std::tm fields = Fields(2026, month, day, day * 3, 7, 9);
                for (const char* format : formats) {
                    SCOPED_TRACE(std::string(locale == TimeLocale::German ? "de " : "en ") + format + " " +
                                 std::to_string(month) + "/" + std::to_string(day));
                    // Each switch releases the German and English slots, so both calls resolve
                    // again.
                    SetForceBuiltInTimeTables(false);
                    const std::string system = FormatTimeText(fields, format, locale);
                    SetForceBuiltInTimeTables(true);
                    EXPECT_EQ(FormatTimeText(fields, format, locale), system);
                }
            }
        }
    }
    SetForceBuiltInTimeTables(false);
}

TEST(LocaleText, UserLocaleComesFromTheEnvironment)
{
    const std::tm monday = Fields(2026, 1, 5, 14, 30, 15);
    struct Row {
        const char* environment;
        const char* date;
    } rows[] = {
        {"de_AT.UTF-8", "2026-01-05"},
        {"en_US.UTF-8", "01/05/2026"},
        {"de_XX.UTF-8", "2026-01-05"},  // not installed: the German table
        {"en_XX.UTF-8", "01/05/2026"},  // not installed: the English table
        {"C", "01/05/26"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.environment);
        ScopedUserLocale user(row.environment);
        EXPECT_EQ(FormatTimeText(monday, "%x", TimeLocale::User), row.date);
        EXPECT_EQ(FormatTimeText(monday, "%X", TimeLocale::User), "14:30:15");
    }
}

TEST(LocaleText, GlobalLocaleDoesNotLeakIn)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    const std::tm monday = Fields(2026, 1, 5, 14, 30, 15);
    // Under a global German locale, the English month still comes out in English.
    EXPECT_EQ(FormatTimeText(monday, "%B", TimeLocale::English), "January");
    std::setlocale(LC_ALL, "C");
    // The reverse also holds: a global C locale does not keep the German names out.
    EXPECT_EQ(FormatTimeText(monday, "%B", TimeLocale::German), "J\xE4nner");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(LocaleText, ProgramTimeLocaleNames)
{
    struct Row {
        const char* name;
        bool known;
        TimeLocale locale;
    } rows[] = {
        {"german-austrian", true, TimeLocale::German},
        {"GERMAN-AUSTRIAN", true, TimeLocale::German},
        {"enu", true, TimeLocale::English},
        {"", true, TimeLocale::User},
        {"klingon", false, TimeLocale::User},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TimeLocale locale = TimeLocale::User;
        // For an unknown name the call returns false and leaves locale at its initial User, which
        // the row expects.
        EXPECT_EQ(TimeLocaleFromName(row.name, &locale), row.known);
        EXPECT_EQ(locale, row.locale);
    }
    const TimeLocale saved = GetCurrentTimeLocale();
    EXPECT_TRUE(SetCurrentTimeLocale("enu"));
    // A refused name changes nothing, so English stays current.
    EXPECT_FALSE(SetCurrentTimeLocale("klingon"));
    EXPECT_EQ(GetCurrentTimeLocale(), TimeLocale::English);
    SetCurrentTimeLocale(saved);
}

TEST(LocaleText, OverlongTextIsEmptyNotCut)
{
    const std::tm monday = Fields(2026, 1, 5, 14, 30, 15);
    const std::string format(300, 'x');
    // 300 bytes of literal text do not fit the 255-byte buffer, so the result is empty.
    EXPECT_EQ(FormatTimeText(monday, format, TimeLocale::English), "");
    EXPECT_EQ(FormatTimeText(monday, "", TimeLocale::English), "");
}

}  // namespace
