/*
 * Table-driven checks of the date and time text helpers of CTVRTime. NormalizeDateText rewrites
 * texts in place, the Is…Text predicates classify their shapes, and ParseTimeText and SetIsoText
 * read values from them. Each table row runs under SCOPED_TRACE, so a failed expectation names the
 * input that caused it.
 */
#include "foundation/time.h"

#include "foundation/string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row gives an input, the digitsOnly flag and the text expected after normalising. A month
// name becomes its two-digit number, and dashes between day, month and year become dots, as in
// "24-Dec-2026". A leading time moves behind the date. Blanks and parentheses at both ends are
// removed. A text of separators alone ends up empty.
TEST(DateTextNormalize, RewritesToNumericForms)
{
    struct Row {
        const char* before;
        bool digitsOnly;
        const char* after;
    } rows[] = {
        {"24. DEZEMBER 2026", false, "24. 12 2026"},
        {"24-Dec-2026", false, "24.12.2026"},
        {"January 5, 2026", false, "01 5, 2026"},
        {"5. J\xE4nner 2026", false, "5. 01 2026"},
        {"3. m\xE4rz 2026", false, "3. 03 2026"},
        {"1. Mai 2026", false, "1. 05 2026"},
        {"10:20:30 24.12.2026", false, "24.12.2026 10:20:30"},
        {"11:12:2026", false, "11.12.2026"},
        {"10:20:30:5", false, "10:20:30.5"},
        {"  (24.12.2026)  ", false, "24.12.2026"},
        {"Date 24.12.2026", true, "24.12.2026"},
        {"10:20:30", false, "10:20:30"},  // a time keeps its colons
        {"", false, ""},
        {"---", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.before);
        // NormalizeDateText changes the string it is given, so each row starts from a fresh copy
        // of the literal and reads the result back through View().
        CTVRString text(row.before);
        CTVRTime::NormalizeDateText(text, row.digitsOnly);
        EXPECT_EQ(std::string(text.View()), row.after);
    }
}

TEST(DateTextRecognition, Shapes)
{
    // Selects which predicate a row checks. The enumeration is unscoped, so std::to_string prints
    // its number (Date 0 up to Iso 4) in the trace.
    enum Test { Date, Time, DateTime, DateOrTime, Iso };
    struct Row {
        Test test;
        const char* text;
        bool expected;
    } rows[] = {
        {Date, "24.12.2026", true},
        {Date, "12/24/2026", true},
        {Date, "24.12", false},
        {Date, "32.13.2026", false},  // three numbers above 12
        {Date, "24.12.2026 10:20", false},
        {Date, "24. Dezember 2026", false},  // blanks do not separate a date
        {Date, "24-Dez-2026", true},
        {Time, "10:20:30,5", true},
        {Time, "10:20:30.5", true},
        {Time, "10:60:00", false},
        {Time, "10:20", false},
        {Time, "24:23:59", true},  // at most two above 23
        {Time, "24:59:59", false},
        {Time, "10.20.30", false},
        {DateTime, "24.12.2026 10:20:30", true},
        {DateTime, "24.12.2026 10:20", false},  // five numbers
        {DateTime, "10:20:30 24.12.2026", true},
        {DateTime, "24.12.2026 10:20:30.25", true},
        {DateTime, "24.12.2026 10:20:30 junk", true},  // the rest is not examined
        {DateTime, "24.12.2026 10:61:70", false},      // two of 60 or more
        {DateOrTime, "24.12.2026 10:20", true},
        {DateOrTime, "10:20", true},
        {DateOrTime, "25:61", false},
        {DateOrTime, "24.12.2026", true},
        {DateOrTime, "10:20:30", true},
        {DateOrTime, "24.12.2026 10:20:30", true},
        {DateOrTime, "24.12.2026 10:20:30 junk", false},
        {DateOrTime, "24.12.2026 10:20:30 7", true},
        {DateOrTime, "1234", false},
        {DateOrTime, "3.5", false},
        {Iso, "2026-12-24 10:20:30", true},
        {Iso, "2026-02-30 10:20:30", false},
        {Iso, "2026-12-24 10:20:3", false},  // 18 characters
        {Iso, "2026-12-24T10:20:30.123Z", true},
        {Iso, "2026-1x-24 10:20:30", false},
    };
    // Each row calls exactly one predicate and compares its bool with the expected value; result
    // starts false only so that every path leaves it set.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " as " + std::to_string(row.test));
        const CTVRString text(row.text);
        bool result = false;
        switch (row.test) {
            case Date:
                result = CTVRTime::IsDateText(text);
                break;
            case Time:
                result = CTVRTime::IsTimeText(text);
                break;
            case DateTime:
                result = CTVRTime::IsDateTimeText(text);
                break;
            case DateOrTime:
                result = CTVRTime::IsDateOrTimeText(text);
                break;
            case Iso:
                result = CTVRTime::IsIsoDateTimeText(text);
                break;
        }
        EXPECT_EQ(result, row.expected);
    }
}

// Numbers of 400 digits in the day, hour or whole-text position must be rejected and must not
// count as dates or times.
TEST(DateTextRecognition, HugeNumbersAreNotDates)
{
    const CTVRString digits(std::string(400, '9').c_str());
    EXPECT_FALSE(CTVRTime::IsDateText(CTVRString((std::string(400, '9') + ".1.2026").c_str())));
    EXPECT_FALSE(CTVRTime::IsTimeText(CTVRString((std::string(400, '9') + ":1:1").c_str())));
    EXPECT_FALSE(CTVRTime::IsDateOrTimeText(digits));
}

TEST(DateTextParse, TimeOfDayAndIsoStamps)
{
    // Hours, minutes and seconds are summed as seconds: 1*3600 + 2*60 + 3 = 3723.
    EXPECT_DOUBLE_EQ(CTVRTime::ParseTimeText("01:02:03"), 3723.0);
    EXPECT_DOUBLE_EQ(CTVRTime::ParseTimeText("01:02:03.9"), 3723.0);  // the fraction is dropped
    // Hours are not capped at 23 here: 25*3600 gives 90000.
    EXPECT_DOUBLE_EQ(CTVRTime::ParseTimeText("25:00:00"), 90000.0);
    // A text with only two fields is not read as a time of day, and the result is 0.
    EXPECT_DOUBLE_EQ(CTVRTime::ParseTimeText("01:02"), 0.0);  // not a time of day

    // The time starts with days 1.0 and frac 0.5, so the checks show that SetIsoText replaces both
    // parts.
    CTVRTime t(1.0, 0.5);
    t.SetIsoText("2026-12-24 10:20:30");
    // The day count must equal what DateToDays gives for the same six fields, and the fraction is
    // cleared.
    EXPECT_DOUBLE_EQ(t.days, CTVRTime::DateToDays(2026, 12, 24, 10, 20, 30));
    EXPECT_EQ(t.frac, 0.0);
    t.SetIsoText("2026-12");       // a short text reads what is there
    EXPECT_EQ(t.GetYear(), 2026);  // month 12, day 0: the last day of November
    EXPECT_EQ(t.GetMonth(), 11);
    EXPECT_EQ(t.GetDay(), 30);
}

}  // namespace
