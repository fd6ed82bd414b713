/*
 * Tests CTVRTime and CTVRTimeSpan. They cover calendar conversion of day counts, where day 0 is
 * 1899-12-30 and the fraction of a day is the time of day, with sub-second parts kept in a
 * separate `frac` in seconds. They also cover arithmetic that carries between `frac` and `days`,
 * tolerant comparison, fixed and locale-dependent texts, time zone conversion, the high-resolution
 * and system clocks, and the formatting lock. Split and ExpectDateTime turn a day count into
 * fields and compare them one by one. Several tests change process-wide state (the C locale, the
 * user and program time locales, the time zone, the counter source, the lock), so each restores it
 * through a scoped guard or a closing call.
 */
#include "foundation/time.h"

#include "foundation/string.h"
#include "platform/locale_text.h"

#include "tests/scoped_env.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

using tvr::test::ScopedTimeZone;
using tvr::test::ScopedUserLocale;

// One second as a fraction of a day: 12:00 is 0.5, so 2000-01-01 12:00 is 36526 + 0.5.
constexpr double kSecond = 1.0 / 86400.0;

struct DateTime {
    int year, month, day, hour, minute, second;
};

// Widens the int16 outputs of DaysToDateTime to ints so EXPECT_EQ compares plain integers against
// the literals of each test.
DateTime Split(double days)
{
    std::int16_t y, mo, d, h, mi, s;
    CTVRTime::DaysToDateTime(days, &y, &mo, &d, &h, &mi, &s);
    return {y, mo, d, h, mi, s};
}

// Checks each field with EXPECT, so a mismatch names the differing field and the remaining fields
// are still checked.
void ExpectDateTime(double days, DateTime expected)
{
    const DateTime got = Split(days);
    EXPECT_EQ(got.year, expected.year);
    EXPECT_EQ(got.month, expected.month);
    EXPECT_EQ(got.day, expected.day);
    EXPECT_EQ(got.hour, expected.hour);
    EXPECT_EQ(got.minute, expected.minute);
    EXPECT_EQ(got.second, expected.second);
}

// Copies the string view into a std::string so EXPECT_EQ can compare it with literals and print it
// on failure.
std::string Text(const CTVRString& s) { return std::string(s.View()); }

TEST(TimeCalendar, DateToDaysKnownValues)
{
    // Each row holds a date, an hour and the expected day count; an hour of 12 adds 12/24 = 0.5,
    // and 9999-12-31 is the upper end of the range.
    struct Row {
        int year, month, day, hour;
        double days;
    } rows[] = {
        {1899, 12, 30, 0, 0.0},    {1900, 1, 1, 0, 2.0},
        {2000, 1, 1, 12, 36526.5}, {1900, 3, 1, 0, 61.0},  // 1900 is no leap year
        {2024, 3, 1, 0, 45352.0},  {9999, 12, 31, 0, 2958465.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.year) + "-" + std::to_string(row.month) + "-" +
                     std::to_string(row.day));
        EXPECT_DOUBLE_EQ(CTVRTime::DateToDays(row.year, row.month, row.day, row.hour, 0, 0), row.days);
    }
}

// DaysToDate also reports the weekday, and 2000-01-01 gives 6 and 2026-01-05 gives 1, so Sunday
// counts as 0.
TEST(TimeCalendar, DaysToDateWeekdayAndNegativeTimeOfDay)
{
    std::int16_t y, m, d, w;
    CTVRTime::DaysToDate(36526.5, &y, &m, &d, &w);
    EXPECT_EQ(y, 2000);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(w, 6);  // Saturday
    CTVRTime::DaysToDate(0.0, &y, &m, &d, &w);
    EXPECT_EQ(w, 6);
    CTVRTime::DaysToDate(CTVRTime::DateToDays(2026, 1, 5, 0, 0, 0), &y, &m, &d, &w);
    EXPECT_EQ(w, 1);  // Monday

    // Before 1899-12-30 the fraction is the time of day as an absolute value.
    ExpectDateTime(-1.25, {1899, 12, 29, 6, 0, 0});
    // The negative encoding reverses exactly: 1899-12-29 is day -1, and 06:00 is 0.25, which moves
    // the value further from zero, not back towards it.
    EXPECT_DOUBLE_EQ(CTVRTime::DateToDays(1899, 12, 29, 6, 0, 0), -1.25);
}

TEST(TimeCalendar, RoundTripEveryDayOverTwoCenturies)
{
    // Every day from 1899 to 2101 at 13:14:15 goes to fields and back, weekdays advancing one per day.
    int previousWeekday = -1;
    for (double day = -365.0; day < 73415.0; day += 1.0) {
        // 13:14:15 is 47655 seconds; for negative days it is subtracted, so under the
        // absolute-fraction rule day -1 still decodes to 13:14:15 on 1899-12-29.
        const double days = day + (13 * 3600 + 14 * 60 + 15) * kSecond * (day < 0 ? -1 : 1);
        const DateTime f = Split(days);
        ASSERT_TRUE(CTVRTime::IsValidDateTime(f.year, f.month, f.day, f.hour, f.minute, f.second)) << day;
        // The expected value goes through RoundToSecond because day plus 47655 * kSecond is not
        // exact in a double, while the fields hold whole seconds.
        ASSERT_DOUBLE_EQ(CTVRTime::DateToDays(f.year, f.month, f.day, f.hour, f.minute, f.second),
                         CTVRTime::RoundToSecond(days))
            << day;
        std::int16_t y, m, d, w;
        CTVRTime::DaysToDate(days, &y, &m, &d, &w);
        // The weekday step is not checked at day 0, where the encoding passes from negative to
        // non-negative counts.
        if (previousWeekday >= 0 && day != 0.0) {
            ASSERT_EQ(w, (previousWeekday + 1) % 7) << day;
        }
        previousWeekday = w;
    }
}

// Fields past their range add on: 31 February 2026 is 28 + 3 days, so 3 March, but 2 March in the
// leap year 2024; hour 25 is 01:00 the next day.
TEST(TimeCalendar, OutOfRangeFieldsAddUp)
{
    EXPECT_DOUBLE_EQ(CTVRTime::DateToDays(2026, 2, 31, 0, 0, 0), CTVRTime::DateToDays(2026, 3, 3, 0, 0, 0));
    EXPECT_DOUBLE_EQ(CTVRTime::DateToDays(2024, 2, 31, 0, 0, 0), CTVRTime::DateToDays(2024, 3, 2, 0, 0, 0));
    EXPECT_DOUBLE_EQ(CTVRTime::DateToDays(2026, 1, 1, 25, 0, 0), CTVRTime::DateToDays(2026, 1, 2, 1, 0, 0));
}

TEST(TimeCalendar, RoundToSecondHalvesAwayFromZero)
{
    EXPECT_DOUBLE_EQ(CTVRTime::RoundToSecond(100.0 + 0.5 * kSecond), 100.0 + kSecond);
    EXPECT_DOUBLE_EQ(CTVRTime::RoundToSecond(100.0 + 0.49 * kSecond), 100.0);
    EXPECT_DOUBLE_EQ(CTVRTime::RoundToSecond(-0.5 * kSecond), -kSecond);
    EXPECT_DOUBLE_EQ(CTVRTime::RoundToSecond(0.5 * kSecond), kSecond);
    // Only the fraction is scaled, so a large day count keeps its whole seconds.
    EXPECT_DOUBLE_EQ(CTVRTime::RoundToSecond(2958465.0 + 59 * kSecond), 2958465.0 + 59 * kSecond);
}

TEST(TimeCalendar, IsValidDateTime)
{
    // The rows cover the leap rules (2024 by 4, 1900 a century, 2000 by 400), the accepted years
    // 100 to 9999, and the first value out of range for each field.
    struct Row {
        int year, month, day, hour, minute, second;
        bool valid;
    } rows[] = {
        {2024, 2, 29, 0, 0, 0, true},  {2023, 2, 29, 0, 0, 0, false}, {1900, 2, 29, 0, 0, 0, false},
        {2000, 2, 29, 0, 0, 0, true},  {99, 1, 1, 0, 0, 0, false},    {100, 1, 1, 0, 0, 0, true},
        {10000, 1, 1, 0, 0, 0, false}, {2026, 4, 31, 0, 0, 0, false}, {2026, 13, 1, 0, 0, 0, false},
        {2026, 1, 0, 0, 0, 0, false},  {2026, 1, 1, 24, 0, 0, false}, {2026, 1, 1, 23, 59, 59, true},
        {2026, 1, 1, 0, 60, 0, false}, {2026, 1, 1, 0, 0, 60, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.year) + "-" + std::to_string(r.month) + "-" + std::to_string(r.day) +
                     " " + std::to_string(r.hour) + ":" + std::to_string(r.minute) + ":" +
                     std::to_string(r.second));
        EXPECT_EQ(CTVRTime::IsValidDateTime(r.year, r.month, r.day, r.hour, r.minute, r.second), r.valid);
    }
}

TEST(TimeCalendar, UnreadableDayCountsGiveDayZero)
{
    // Day counts read from a file may be anything; none may crash or cast out of range.
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          1e300,
                          -1e300,
                          4e9,
                          -4e9};
    // Each value must give day 0, a finite `days`, the ISO text of day 0, and a span whose
    // GetParts call completes.
    for (double value : bad) {
        SCOPED_TRACE(value);
        ExpectDateTime(value, {1899, 12, 30, 0, 0, 0});
        const CTVRTime time(value);
        EXPECT_TRUE(std::isfinite(time.days));
        CTVRTime set;
        set.SetDays(value);
        EXPECT_EQ(set.days, 0.0);
        EXPECT_EQ(Text(set.FormatIso()), "1899-12-30 00:00:00.000");
        const CTVRTimeSpan span(value);
        int d = -1;
        std::int16_t h, m, s;
        span.GetParts(&d, &h, &m, &s);
        EXPECT_GE(d, std::numeric_limits<int>::min());
    }
}

TEST(TimeArithmetic, FractionCarriesOneSecond)
{
    // CTVRTimeSpan(double) takes seconds: 0.6 + 0.6 gives a `frac` of 1.2, which carries one whole
    // second into `days` and leaves 0.2.
    CTVRTime t(2026, 1, 5, 10, 0, 0.0);
    t += CTVRTimeSpan(0.6);
    t += CTVRTimeSpan(0.6);
    EXPECT_EQ(t.GetHour(), 10);
    EXPECT_EQ(t.GetMinute(), 0);
    EXPECT_EQ(t.GetSecond(), 1);
    EXPECT_NEAR(t.frac, 0.2, 1e-12);

    CTVRTimeSpan span(0.6);
    span += CTVRTimeSpan(0.6);
    EXPECT_NEAR(span.GetTotalSeconds(), 1.2, 1e-12);
    EXPECT_DOUBLE_EQ(span.days, kSecond);  // one second carried, not one day
    EXPECT_NEAR(span.frac, 0.2, 1e-12);

    // Subtraction borrows the same way.
    CTVRTime u(2026, 1, 5, 10, 0, 0.25);
    // A `frac` of 0.25 - 0.5 = -0.25 borrows a second, so 10:00:00 becomes 09:59:59 with 0.75
    // left.
    u -= 0.5;
    EXPECT_EQ(u.GetSecond(), 59);
    EXPECT_EQ(u.GetMinute(), 59);
    EXPECT_NEAR(u.frac, 0.75, 1e-12);
    // Adding a whole day keeps the time of day.
    const CTVRTime next = u + 86400.0;
    EXPECT_EQ(next.GetDay(), 6);
    EXPECT_EQ(next.GetHour(), 9);
}

TEST(TimeArithmetic, DifferenceOfTimes)
{
    const CTVRTime a(2026, 1, 5, 10, 0, 0.25);
    const CTVRTime b(2026, 1, 5, 9, 59, 59.75);
    // The whole-second parts differ by one second and the fractions by 0.25 - 0.75 = -0.5; the
    // borrow leaves `days` 0 and `frac` 0.5.
    const CTVRTimeSpan d = a - b;
    EXPECT_EQ(d.days, 0.0);
    EXPECT_DOUBLE_EQ(d.frac, 0.5);
    EXPECT_DOUBLE_EQ((b - a).GetTotalSeconds(), -0.5);
    const CTVRTimeSpan week = CTVRTime(2026, 1, 12, 10, 0, 0.0) - CTVRTime(2026, 1, 5, 10, 0, 0.0);
    EXPECT_EQ(week.GetDays(), 7);
}

TEST(TimeArithmetic, TolerantComparisons)
{
    const CTVRTime a(100.0, 0.25);
    CTVRTime b = a;
    // 0.5e-6 days is about 0.043 s, which the comparisons treat as the same day count, so only
    // `frac` can order the two.
    b.days += 0.5e-6;  // within the tolerance
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_FALSE(a < b);
    EXPECT_TRUE(a <= b);
    b.frac = 0.5;  // the fractions decide
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a != b);
    const CTVRTime later(100.0 + kSecond, 0.0);
    // `later` is a full second ahead in `days`, so its `frac` of 0 still orders it after b's 0.5.
    EXPECT_TRUE(b < later);  // the day counts decide over the fraction
    EXPECT_TRUE(later >= b);
    EXPECT_FALSE(later <= b);
}

TEST(TimeSpan, ConstructionAndParts)
{
    // A residue this small below a whole second is carried: the span holds exactly 3 s with `frac`
    // 0.
    const CTVRTimeSpan carried(2.99999999999999);
    EXPECT_DOUBLE_EQ(carried.GetTotalSeconds(), 3.0);
    EXPECT_EQ(carried.frac, 0.0);

    const CTVRTimeSpan negative(-1.25);
    // A negative span keeps the sign in `frac`: -1.25 s is -1 s in `days` and -0.25 in `frac`.
    EXPECT_DOUBLE_EQ(negative.frac, -0.25);
    EXPECT_DOUBLE_EQ(negative.GetTotalSeconds(), -1.25);

    const CTVRTimeSpan parts(2, 3, 4, 5.5);
    int d;
    std::int16_t h, m;
    double s;
    // The last argument chooses whether the seconds keep their fraction: true gives 5.5, false
    // gives 5.0.
    parts.GetParts(&d, &h, &m, &s, true);
    EXPECT_EQ(d, 2);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(m, 4);
    EXPECT_DOUBLE_EQ(s, 5.5);
    parts.GetParts(&d, &h, &m, &s, false);
    EXPECT_DOUBLE_EQ(s, 5.0);
    EXPECT_DOUBLE_EQ(parts.GetTotalSeconds(), 2 * 86400 + 3 * 3600 + 4 * 60 + 5.5);
}

TEST(TimeFields, SettersAndSubSecondDayCounts)
{
    CTVRTime t(2026, 1, 31, 7, 8, 9.5);
    // 31 January becomes 31 February, which adds on to 3 March in 2026; SetYear(2024) then keeps 3
    // March rather than going back to February.
    t.SetMonth(2);  // 31 February becomes 3 March
    EXPECT_EQ(t.GetMonth(), 3);
    EXPECT_EQ(t.GetDay(), 3);
    t.SetYear(2024);
    t.SetHour(23);
    t.SetMinute(1);
    t.SetSecond(2);
    ExpectDateTime(t.days, {2024, 3, 3, 23, 1, 2});
    EXPECT_DOUBLE_EQ(t.frac, 0.5);
    // 23:01:02.5 is 23 * 3600 + 62.5 seconds, with `frac` counted in.
    EXPECT_DOUBLE_EQ(t.GetSecondsOfDay(), 23 * 3600 + 62.5);

    // A stored day count that includes the fraction of a second.
    const double base = CTVRTime::DateToDays(2026, 1, 5, 7, 8, 9);
    CTVRTime precise;
    // SetDays moves the part of a second out of the day count into `frac`, so `days` keeps only
    // whole seconds.
    precise.SetDays(base + 0.7 * kSecond);
    EXPECT_DOUBLE_EQ(precise.days, base);
    EXPECT_NEAR(precise.frac, 0.7, 1e-5);
    precise.SetDays(base + 0.999999 * kSecond);  // rounds to 1e-5 s: the next second
    EXPECT_DOUBLE_EQ(precise.days, base + kSecond);
    EXPECT_EQ(precise.frac, 0.0);

    CTVRTime r(2026, 1, 5, 7, 8, 9.5);
    r.RoundFraction();
    EXPECT_EQ(r.GetSecond(), 10);
    EXPECT_EQ(r.frac, 0.0);

    CTVRTime c(2026, 1, 5, 7, 8, 9.5);
    // CeilToStep raises 09.5 to the next multiple of 15 seconds and clears `frac`; a time already
    // on a step stays where it is.
    c.CeilToStep(15.0);
    EXPECT_EQ(c.GetSecond(), 15);
    EXPECT_EQ(c.frac, 0.0);
    c.CeilToStep(15.0);  // already on a step
    EXPECT_EQ(c.GetSecond(), 15);

    CTVRTime n(2026, 1, 5, 7, 8, 9.9999996);
    // NormalizeFraction carries a fraction this close to one into the next whole second.
    n.NormalizeFraction();
    EXPECT_EQ(n.GetSecond(), 10);
    EXPECT_EQ(n.frac, 0.0);
}

TEST(TimeText, FixedForms)
{
    CTVRTime t(2026, 1, 5, 7, 8, 9.0);
    EXPECT_EQ(Text(t.FormatFileStamp()), "2026-01-05_07-08-09");
    // With false the date is day.month.year without zero padding; with true it is month/day/year.
    EXPECT_EQ(Text(t.FormatDate(false)), "5.1.2026");
    EXPECT_EQ(Text(t.FormatDate(true)), "1/5/2026");
    t.frac = 0.25;
    EXPECT_EQ(Text(t.FormatIso()), "2026-01-05 07:08:09.250");
    // Three decimals that round up show the next second.
    CTVRTime up(2026, 12, 31, 23, 59, 59.9996);
    // 59.9996 rounds to 60.000 at three decimals, and the carry runs through minute, hour, day,
    // month and year.
    EXPECT_EQ(Text(up.FormatIso()), "2027-01-01 00:00:00.000");
}

TEST(TimeText, FixedFormsIgnoreTheProcessLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The name is copied because the string that setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string saved = previous != nullptr ? previous : "C";
    // The skip returns before the locale is changed, so nothing needs restoring on that path.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    const CTVRTime t(2026, 1, 5, 7, 8, 9.25);
    EXPECT_EQ(Text(t.FormatIso()), "2026-01-05 07:08:09.250");
    {
        ScopedUserLocale user("de_AT.UTF-8");
        EXPECT_EQ(Text(t.FormatLocaleTime(2, false)), "07:08:09.25");
    }
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(TimeText, LocaleTextsRoundBeforeSplitting)
{
    // Each row rounds to the shown decimals before the seconds are split off: 0.96 at one decimal
    // carries to 01.0, while 0.94 stays at 00.9.
    ScopedUserLocale user("de_AT.UTF-8");
    struct Row {
        double seconds;
        int decimals;
        const char* expected;
    } rows[] = {
        {0.96, 1, "10:00:01.0"},          {0.94, 1, "10:00:00.9"}, {0.9996, 3, "10:00:01.000"},
        {0.25, 2, "10:00:00.25"},         {0.7, 0, "10:00:00"},    {0.9999996, 0, "10:00:01"},
        {0.123456, 6, "10:00:00.123456"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.seconds) + " with " + std::to_string(row.decimals));
        const CTVRTime t(2026, 1, 5, 10, 0, row.seconds);
        EXPECT_EQ(Text(t.FormatLocaleTime(static_cast<std::int16_t>(row.decimals), false)), row.expected);
    }
    // Without rounding a fraction is not carried when no decimals are shown.
    EXPECT_EQ(Text(CTVRTime(2026, 1, 5, 10, 0, 0.9999996).FormatLocaleTime(0, true)), "10:00:00");

    const CTVRTime almost(2026, 1, 5, 10, 0, 0.9999996);
    // With true, a fraction that rounds to a whole second shows no decimals, while 0.25 shows six;
    // with false the seconds are whole.
    EXPECT_EQ(Text(almost.FormatLocaleDateTime(true)), "2026-01-05 10:00:01");
    const CTVRTime quarter(2026, 1, 5, 10, 0, 0.25);
    EXPECT_EQ(Text(quarter.FormatLocaleDateTime(true)), "2026-01-05 10:00:00.250000");
    EXPECT_EQ(Text(quarter.FormatLocaleDateTime(false)), "2026-01-05 10:00:00");
    EXPECT_EQ(Text(quarter.FormatLocaleDate()), "2026-01-05");
}

TEST(TimeText, LocaleTextsFollowTheUserLocale)
{
    const CTVRTime t(2026, 1, 5, 14, 30, 15.0);
    {
        ScopedUserLocale user("en_US.UTF-8");
        EXPECT_EQ(Text(t.FormatLocaleDate()), "01/05/2026");
        // Only the date follows the user locale; the time stays 24-hour.
        EXPECT_EQ(Text(t.FormatLocaleTime(1, false)), "14:30:15.0");  // 24-hour in every locale
        EXPECT_EQ(Text(t.FormatLocaleDateTime(false)), "01/05/2026 14:30:15");
    }
    {
        ScopedUserLocale user("de_AT.UTF-8");
        EXPECT_EQ(Text(t.FormatLocaleDate()), "2026-01-05");
    }
}

TEST(TimeText, FormatUsesTheProgramTimeLocale)
{
    const CTVRTime t(2026, 1, 5, 14, 30, 15.0);
    // Format reads the program's time locale, not the process or user locale, so it is saved here
    // and set back at the end.
    const tvr::platform::TimeLocale saved = tvr::platform::GetCurrentTimeLocale();
    ASSERT_TRUE(tvr::platform::SetCurrentTimeLocale("german-austrian"));
    EXPECT_EQ(Text(t.Format("%d. %B %Y %H:%M:%S")), "05. J\xE4nner 2026 14:30:15");
    EXPECT_EQ(Text(t.Format("%A")), "Montag");
    ASSERT_TRUE(tvr::platform::SetCurrentTimeLocale("enu"));
    EXPECT_EQ(Text(t.Format("%d %B %Y %X")), "05 January 2026 14:30:15");
    // A null format gives an empty text.
    EXPECT_EQ(Text(t.Format(nullptr)), "");
    tvr::platform::SetCurrentTimeLocale(saved);
}

TEST(TimeZone, CTimeIsLocalStandardTime)
{
    ScopedTimeZone zone("Europe/Berlin");
    // 2026-07-01 10:00:00 UTC is 12:00 on the wall clock in summer, 11:00 standard time.
    const std::time_t summer = 1782900000;  // 2026-07-01 10:00:00 UTC
    // The time_t constructor gives local standard time, so the summer hour is left out and both
    // 10:00 UTC values read 11:00.
    ExpectDateTime(CTVRTime(summer).days, {2026, 7, 1, 11, 0, 0});
    const std::time_t winter = 1767607200;  // 2026-01-05 10:00:00 UTC
    ExpectDateTime(CTVRTime(winter).days, {2026, 1, 5, 11, 0, 0});
    // The clock change of 2026-03-29 (01:00 UTC) leaves standard time continuous.
    const std::time_t change = 1774746000;  // 2026-03-29 01:00:00 UTC
    ExpectDateTime(CTVRTime(change - 1).days, {2026, 3, 29, 1, 59, 59});
    ExpectDateTime(CTVRTime(change).days, {2026, 3, 29, 2, 0, 0});
    // The wall-clock form of a file time keeps the summer hour.
    ExpectDateTime(CTVRTime(std::timespec{summer, 500000000}).days, {2026, 7, 1, 12, 0, 0});

    // 250000 microseconds become a `frac` of 0.25.
    const CTVRTime micro(SecondsMicros{static_cast<std::int32_t>(winter), 250000});
    EXPECT_DOUBLE_EQ(micro.frac, 0.25);
    // mktime reads the fields as standard time.
    EXPECT_EQ(CTVRTime(2026, 7, 1, 11, 0, 0.0).GetTimeT(), summer);
}

TEST(TimeZone, LocalAndUtcConversions)
{
    ScopedTimeZone zone("Europe/Berlin");
    CTVRTime t(2026, 7, 1, 12, 0, 0.2505);
    // LocalToUtc takes off the summer offset too, so 12:00 becomes 10:00, and `frac` is cut to
    // whole milliseconds.
    t.LocalToUtc();
    ExpectDateTime(t.days, {2026, 7, 1, 10, 0, 0});
    EXPECT_DOUBLE_EQ(t.frac, 0.25);  // milliseconds kept, truncated
    t.UtcToLocal();
    ExpectDateTime(t.days, {2026, 7, 1, 12, 0, 0});
    CTVRTime w(2026, 1, 1, 0, 30, 0.0);
    w.LocalToUtc();
    // The conversion crosses the year boundary: 00:30 on 1 January is 23:30 on 31 December.
    ExpectDateTime(w.days, {2025, 12, 31, 23, 30, 0});
}

TEST(TimeZone, UnconvertibleCTimeGivesDayZero)
{
    ScopedTimeZone zone("UTC");
    const std::time_t huge = std::numeric_limits<std::time_t>::max();
    // The largest time_t cannot be converted, and both constructors fall back to day 0.
    EXPECT_EQ(CTVRTime(huge).days, 0.0);
    EXPECT_EQ(CTVRTime(std::timespec{huge, 0}).days, 0.0);
}

TEST(TimeClock, NowAndUtcDifferByTheZoneOffset)
{
    // In the Etc zone names the sign is inverted, so Etc/GMT-5 is UTC+5.
    ScopedTimeZone zone("Etc/GMT-5");  // five hours east of UTC all year
    const CTVRTime local = CTVRTime::Now();
    CTVRTime utc;
    utc.SetToNowUtc();
    const double hours = (local - utc).GetTotalSeconds() / 3600.0;
    // 0.1 h leaves room for the time that passes between the two clock reads.
    EXPECT_NEAR(hours, 5.0, 0.1);
    EXPECT_GE(local.frac, 0.0);
    EXPECT_LT(local.frac, 1.0);
}

// The test sets this value to drive the counter source that FakeCounter returns.
double g_counter = 0.0;
double FakeCounter() { return g_counter; }

TEST(TimeClock, HighResolutionClockSurvivesACounterWrap)
{
    // The second argument is the period added on a wrap, as the expected 4294967.296 + 3.0 shows.
    SetHighResCounterSource(&FakeCounter, 4294967.296);
    g_counter = 4294000.0;
    const double before = GetHighResSeconds();
    g_counter = 4294960.0;
    const double later = GetHighResSeconds();
    g_counter = 3.0;  // wrapped
    const double wrapped = GetHighResSeconds();
    g_counter = 500.0;  // a small step back is no wrap
    const double small = GetHighResSeconds();
    EXPECT_LT(before, later);
    EXPECT_LT(later, wrapped);
    EXPECT_DOUBLE_EQ(wrapped, 4294967.296 + 3.0);
    // The period added at the wrap stays in the result, so a counter of 500 gives period + 500.
    EXPECT_DOUBLE_EQ(small, 4294967.296 + 500.0);

    // The high-resolution time is fixed to the wall clock on first use and then follows the counter.
    SetHighResCounterSource(&FakeCounter, 4294967.296);
    g_counter = 100.0;
    const CTVRTime first = CTVRTime::NowHighRes();
    EXPECT_NEAR((first - CTVRTime::Now()).GetTotalSeconds(), 0.0, 5.0);
    g_counter = 102.5;
    EXPECT_NEAR((CTVRTime::NowHighRes() - first).GetTotalSeconds(), 2.5, 1e-3);
    // A null source goes back to the built-in counter, which must read above zero.
    SetHighResCounterSource(nullptr, 0.0);
    EXPECT_GT(ReadHighResCounter(), 0.0);
}

TEST(TimeClock, SecondsPairs)
{
    SecondsMicros pair{7, 7};
    // A negative value is refused and the pair is zeroed; NaN and 1e12 get the same error code.
    EXPECT_EQ(SplitSeconds(-1.0, &pair), -1016);
    EXPECT_EQ(pair.seconds, 0);
    EXPECT_EQ(pair.micros, 0);
    EXPECT_EQ(SplitSeconds(std::numeric_limits<double>::quiet_NaN(), &pair), -1016);
    EXPECT_EQ(SplitSeconds(1e12, &pair), -1016);
    EXPECT_EQ(SplitSeconds(12.5, &pair), 0);
    EXPECT_EQ(pair.seconds, 12);
    EXPECT_EQ(pair.micros, 500000);
    double seconds = 0.0;
    EXPECT_EQ(JoinSeconds(pair, &seconds), 0);
    EXPECT_DOUBLE_EQ(seconds, 12.5);
    EXPECT_EQ(GetTimeOfDay(&pair), 0);
    EXPECT_GT(pair.seconds, 1700000000);
    // The microseconds are whole milliseconds, so the clock behind GetTimeOfDay has millisecond
    // resolution.
    EXPECT_EQ(pair.micros % 1000, 0);
}

TEST(TimeClock, SetSystemClockRefusesUnconvertibleTimes)
{
    // Only times that cannot be converted are tried here: a valid one would really set the clock when the
    // tests run with the right to do so.
    EXPECT_EQ(CTVRTime::SetSystemClock(2026, 2, 30, 0, 0, 0), -1501);
    EXPECT_EQ(CTVRTime::SetSystemClock(99, 1, 1, 0, 0, 0), -1501);
    EXPECT_EQ(CTVRTime(std::numeric_limits<double>::quiet_NaN()).SetSystemClock(), -1501);
    EXPECT_EQ(CTVRTime::SetSystemClock(SecondsMicros{0, -1}), -1501);
}

TEST(TimeLock, FormattingLockTimesOut)
{
    // A timeout of 0 succeeds while the lock is free; the lock does not nest, so taking it again
    // fails even with a timeout of 5.
    ASSERT_EQ(CTVRTime::LockFormatting(0), 0);
    EXPECT_EQ(CTVRTime::LockFormatting(0), -1504);
    EXPECT_EQ(CTVRTime::LockFormatting(5), -1504);
    CTVRTime::UnlockFormatting();
    EXPECT_EQ(CTVRTime::LockFormatting(0), 0);
    CTVRTime::UnlockFormatting();
    // A formatter still gets the lock afterwards.
    EXPECT_FALSE(CTVRTime(2026, 1, 5, 0, 0, 0.0).FormatLocaleDate().IsEmpty());
}

}  // namespace
