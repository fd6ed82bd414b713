#include "foundation/tools.h"

#include "foundation/time.h"
#include "platform/locale_text.h"

#include "tests/scoped_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

std::string Text(const CTVRString& s) { return std::string(s.View()); }

// The time labels carry the user's time text; pin it.
class TimeLabels : public ::testing::Test {
private:
    tvr::test::ScopedUserLocale m_locale{"de_AT.UTF-8"};
};

TEST_F(TimeLabels, DatePartFollowsTheRange)
{
    const CTVRTime t(2026, 1, 5, 14, 30, 15.0);
    struct Row {
        double range;
        bool us;
        const char* text;
        int result;
    } rows[] = {
        {3600.0, false, "14:30:15", 0},
        {43200.0, false, "14:30:15", 0},
        {86400.0, false, " 5. 1. 14:30:15", 5},
        {86400.0, true, " 1/ 5, 14:30:15", 5},
        {20000000.0, false, " 5. 1.2026, 14:30:15", 10},
        {20000000.0, true, " 1/ 5/2026, 14:30:15", 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.range) + (row.us ? " us" : ""));
        CTVRString out("old");
        EXPECT_EQ(CTVRTools::FormatTimeLabel(t, 0, 100, row.range, row.us, out), row.result);
        EXPECT_EQ(Text(out), row.text);
    }
    // Two-digit fields fill their width without a blank.
    CTVRString out;
    CTVRTools::FormatTimeLabel(CTVRTime(2026, 10, 12, 14, 30, 15.0), 0, 100, 20000000.0, false, out);
    EXPECT_EQ(Text(out), "12.10.2026, 14:30:15");
}

TEST_F(TimeLabels, CutBehindTheHoursGetsAnHourMark)
{
    struct Row {
        int hour;
        int decimals;
        int maxLength;
        double range;
        const char* text;
    } rows[] = {
        {8, 0, 2, 3600.0, "8h"},          {14, 0, 2, 3600.0, "14h"},  {8, 1, 2, 3600.0, "8h"},
        {8, 0, 9, 86400.0, " 5. 1. 8h"},  {8, 0, 5, 3600.0, "08:00"},  // not at the hours: cut only
        {8, -3, 100, 3600.0, "08:00:00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.hour) + " " + std::to_string(row.decimals) + " " +
                     std::to_string(row.maxLength));
        CTVRString out;
        CTVRTools::FormatTimeLabel(CTVRTime(2026, 1, 5, row.hour, 0, 0.0), row.decimals, row.maxLength,
                                   row.range, false, out);
        EXPECT_EQ(Text(out), row.text);
    }
}

TEST_F(TimeLabels, ShortMaximumLengthsStayInsideTheText)
{
    for (int maxLength : {-5, 0, 1}) {
        SCOPED_TRACE(maxLength);
        CTVRString out;
        CTVRTools::FormatTimeLabel(CTVRTime(2026, 1, 5, 8, 0, 0.0), 0, maxLength, 3600.0, false, out);
        EXPECT_LE(out.GetLength(), maxLength < 0 ? 0 : maxLength);
        CTVRTools::FormatDurationLabel(28800.0, 0, maxLength, 0.0, 100.0, false, out);
        EXPECT_LE(out.GetLength(), 2);
    }
}

TEST_F(TimeLabels, DecimalsRoundTheTimeBeforeSplitting)
{
    CTVRString out;
    CTVRTools::FormatTimeLabel(CTVRTime(2026, 1, 5, 10, 0, 0.96), 1, 100, 3600.0, false, out);
    EXPECT_EQ(Text(out), "10:00:01.0");
    // Rounding past midnight moves the date as well.
    CTVRTools::FormatTimeLabel(CTVRTime(2026, 1, 5, 23, 59, 59.96), 1, 100, 86400.0, false, out);
    EXPECT_EQ(Text(out), " 6. 1. 00:00:00.0");
}

TEST(DurationLabels, Texts)
{
    struct Row {
        double seconds;
        int decimals;
        int maxLength;
        double axisMax;
        bool english;
        const char* text;
    } rows[] = {
        {-3725.5, 1, 100, 7200.0, false, "-01:02:05.5"},
        {-3725.5, 1, 100, 90000.0, false, "-0T 01:02:05.5"},
        {-3725.5, 1, 100, 90000.0, true, "-0d 01:02:05.5"},
        {90061.0, 0, 100, 90000.0, false, " 1T 01:01:01"},
        {28800.0, 0, 3, 7200.0, false, " 8h"},
        {3725.0, 0, 4, 7200.0, false, " 1h"},     // " 01:" loses its ':' and reaches the hours
        {3725.0, 0, 7, 7200.0, false, " 01:02"},  // a trailing ':' is dropped
        {50400.0, 0, 3, 7200.0, false, " 14h"},
        {3725.96, 1, 100, 7200.0, false, " 01:02:06.0"},  // rounded first, then split
        {59.9996, 3, 100, 7200.0, false, " 00:01:00.000"},
        {std::numeric_limits<double>::quiet_NaN(), 0, 100, 7200.0, false, " 00:00:00"},
        {1e300, 0, 100, 7200.0, false, " 00:00:00"},
        // A duration that shows as zero has no sign.
        {-0.01, 1, 100, 7200.0, false, " 00:00:00.0"},
        {-0.4, 0, 100, 7200.0, false, " 00:00:00"},
        {-0.06, 1, 100, 7200.0, false, "-00:00:00.1"},
        {-0.6, 0, 100, 7200.0, false, "-00:00:01"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CTVRString out("old");
        const int length = CTVRTools::FormatDurationLabel(row.seconds, row.decimals, row.maxLength, 0.0,
                                                          row.axisMax, row.english, out);
        EXPECT_EQ(Text(out), row.text);
        EXPECT_EQ(length, out.GetLength());
    }
    // A negative axis minimum reaching a day counts as well.
    CTVRString out;
    CTVRTools::FormatDurationLabel(60.0, 0, 100, -86400.0, 0.0, false, out);
    EXPECT_EQ(Text(out), " 0T 00:01:00");
}

TEST(UnitLabels, FormatUnit)
{
    struct Row {
        const char* unit;
        int exponent;
        unsigned mode;
        const char* text;
    } rows[] = {
        {"V", -3, 2, "mV"},    {"V", 3, 2, "10^3 V"},   {"V", 3, 3, "kV"}, {"V", 3, 0, "V"},
        {"", 6, 3, "10^6"},    {"", 6, 0, ""},          {"", 0, 3, ""},    {"V", -6, 2, "\xB5V"},
        {"V", -9, 3, "nV"},    {"V", -12, 3, "pV"},     {"V", 6, 3, "MV"}, {"V", 9, 3, "GV"},
        {"V", 9, 2, "10^9 V"}, {"V", -2, 3, "10^-2 V"}, {"V", 0, 3, "V"},  {"V", 3, 1, "10^3 V"},
        {"V", 0, 1, "V"},      {"V", 3, 7, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.unit) + " " + std::to_string(row.exponent) + " " +
                     std::to_string(row.mode));
        CTVRString out("old");
        CTVRTools::FormatUnit(row.unit, static_cast<std::int16_t>(row.exponent), row.mode, out);
        EXPECT_EQ(Text(out), row.text);
    }
}

TEST(UnitLabels, FormatValueKeepsUnitsThatCarryAPrefix)
{
    struct Row {
        double value;
        int decimals;
        bool extra;
        const char* unit;
        int exponent;
        int mode;
        const char* number;
        const char* unitText;
    } rows[] = {
        {0.0123, 2, true, "mm", -3, 3, "0.01230", "mm"},
        {0.0123, 2, false, "mm", -3, 3, "0.01", "mm"},
        {0.0123, 2, false, "m/s", -3, 3, "12.30", "mm/s"},
        {5.0, 1, false, "%", -3, 2, "5.0", "%"},
        {1234.0, 1, false, "kg", 3, 2, "1234.0", "kg"},
        {1234.0, 1, false, "V", 3, 1, "1.2", "10^3 V"},
        {1234.0, 1, false, "V", 3, 3, "1.2", "kV"},
        {-0.5, -2, false, "V", 0, 3, "0", "V"},
        // A value that rounds to zero has no sign; one that shows a digit keeps it.
        {-0.0004, 3, false, "V", 0, 3, "0.000", "V"},
        {-0.4, 3, false, "V", 3, 3, "0.000", "kV"},
        {-0.00004, 1, true, "V", -3, 3, "0.0", "mV"},
        {-0.0, 2, false, "V", 0, 0, "0.00", "V"},
        {-0.0006, 3, false, "V", 0, 3, "-0.001", "V"},
        {-10.0, 0, false, "V", 0, 0, "-10", "V"},
        // A prefix moves the point in the value's own digits: no rounding of a product shows in the
        // decimals that keep a count's resolution under a large prefix.
        {4294966784.0, 15, false, "Imp", 9, 3, "4.294966784000000", "GImp"},
        {12.0, 9, false, "V", 9, 3, "0.000000012", "GV"},
        {-0.0123, 4, false, "V", -3, 3, "-12.3000", "mV"},
        {2.675, 1, false, "V", 3, 3, "0.0", "kV"},
        // Units that carry a prefix beyond m, M and k take no second one.
        {6000.0, 1, false, "\xB5V", 3, 3, "6000.0", "\xB5V"},
        {20000.0, 0, false, "\xB5m/s\xB2", 3, 3, "20000", "\xB5m/s\xB2"},
        {0.004, 1, true, "nm", -3, 3, "0.0040", "nm"},
        {2000.0, 0, false, "pF", 3, 3, "2000", "pF"},
        {2.4, 1, false, "GHz", 0, 3, "2.4", "GHz"},
        // Units without a prefix of their own take one as before.
        {2000.0, 1, false, "g", 3, 3, "2.0", "kg"},
        {2000.0, 1, false, "Nm", 3, 3, "2.0", "kNm"},
        {0.002, 1, false, "Pa", -3, 3, "2.0", "mPa"},
        // Degrees take no prefix: no "k\xB0C" for a hot temperature, no "m\xB0" for a small angle.
        {15500.0, 1, false,
         "\xB0"
         "C",
         3, 3, "15500.0",
         "\xB0"
         "C"},
        {212.0, 0, false,
         "\xB0"
         "F",
         3, 2, "212",
         "\xB0"
         "F"},
        {0.004, 1, true, "\xB0", -3, 3, "0.0040", "\xB0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.unit) + " " + std::to_string(row.value));
        CTVRString number("old"), unit;
        CTVRTools::FormatValue(row.value, row.decimals, row.extra, row.unit,
                               static_cast<std::int16_t>(row.exponent), row.mode, number, unit);
        EXPECT_EQ(Text(number), row.number);
        EXPECT_EQ(Text(unit), row.unitText);
        // The halves give the same texts.
        const int unitMode = CTVRTools::GetValueUnitMode(row.unit, row.mode);
        CTVRString alone("old"), unitAlone;
        CTVRTools::FormatNumber(row.value, row.decimals, row.extra, static_cast<std::int16_t>(row.exponent),
                                unitMode, alone);
        CTVRTools::FormatUnit(row.unit, static_cast<std::int16_t>(row.exponent),
                              static_cast<unsigned>(unitMode), unitAlone);
        EXPECT_EQ(Text(alone), row.number);
        EXPECT_EQ(Text(unitAlone), row.unitText);
    }
}

// Cutting the zeros off a number written with more decimals must give what writing it with fewer gives,
// also where the longer text rounded up or a shorter one would round on a tie.
TEST(UnitLabels, CutDecimalsEqualsWritingWithFewerDecimals)
{
    struct Row {
        double value;
        int decimals;
        bool cut;
        const char* text;
    } rows[] = {
        {1.25, 2, true, "1.25"},         {1.25, 1, false, "1.250000"}, {2.5, 0, false, "2.500000"},
        {0.0999999996, 1, true, "0.1"},  {0.0999999996, 0, false, ""}, {-1e-9, 0, true, "-0"},
        {-1e-9, 3, true, "-0.000"},      {-0.4, 0, false, ""},         {0.0078125, 5, false, ""},
        {1999.9999996, 0, true, "2000"}, {1e300, 0, true, ""},         {42.0, 7, false, ""},
        {42.0, -1, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.value) + " " + std::to_string(row.decimals));
        CTVRString number = CTVRString::FormatFixed(row.value, 6, '.');
        const CTVRString before = number;
        ASSERT_EQ(CTVRTools::CutDecimals(number, row.decimals), row.cut);
        if (!row.cut) {
            EXPECT_EQ(Text(number), Text(before));
            continue;
        }
        EXPECT_EQ(Text(number), Text(CTVRString::FormatFixed(row.value, row.decimals, '.')));
        if (row.text[0] != '\0') {
            EXPECT_EQ(Text(number), row.text);
        }
    }
    // Tick values as the axes make them (multiples of steps, scaled by powers of ten), both signs.
    const double steps[] = {1.0, 2.0, 2.5, 5.0, 0.1, 0.2, 0.25, 0.5, 0.01, 0.05, 1e-4, 2.5e-5, 1e-6};
    const double scales[] = {1.0, 1e-3, 1e3, 1e-6};
    int cuts = 0;
    for (double step : steps) {
        for (double scale : scales) {
            for (int i = -300; i <= 300; ++i) {
                const double value = (3.0 + i * step) * scale;
                const CTVRString six = CTVRString::FormatFixed(value, 6, '.');
                for (int decimals = 0; decimals <= 6; ++decimals) {
                    CTVRString number = six;
                    if (!CTVRTools::CutDecimals(number, decimals)) continue;
                    ++cuts;
                    ASSERT_EQ(Text(number), Text(CTVRString::FormatFixed(value, decimals, '.')))
                        << value << " " << decimals;
                }
            }
        }
    }
    EXPECT_GT(cuts, 10000);
}

// A number beyond what a double tells apart reads in exponent form, exact to its fifteen digits; any other
// stays as it was.
TEST(UnitLabels, HugeNumbersInExponentForm)
{
    const struct Row {
        double value;
        const char* text;  // empty: not huge, the text untouched
    } rows[] = {
        {1e150, "1e+150"},  {-1e150, "-1e+150"}, {7.783719058036796e150, "7.7837190580368e+150"},
        {1e300, "1e+300"},  {1e15, "1e+15"},     {999999999999999.9, ""},
        {0.3, ""},          {-1e14, ""},         {HUGE_VAL, ""},
        {std::nan(""), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.value));
        CTVRString number("untouched");
        const bool huge = CTVRTools::FormatHugeNumber(row.value, number);
        EXPECT_EQ(huge, row.text[0] != '\0');
        EXPECT_EQ(Text(number), huge ? std::string(row.text) : std::string("untouched"));
        if (huge) {
            EXPECT_NEAR(std::strtod(row.text, nullptr) / row.value, 1.0, 5e-15);
        }
    }
}

// A prefix hides decimals only where the decimals it needs go beyond the fifteen a text holds: 10^150 for
// values of six decimals does, kV for volts does not, and a unit that keeps its own prefix never does.
TEST(UnitLabels, PrefixHidesDecimalsBeyondFifteen)
{
    const struct Row {
        int own;
        int exponent;
        int unitMode;
        bool hides;
    } rows[] = {
        {6, 150, 3, true}, {6, 9, 3, false},      {6, 12, 3, true},    {6, 12, 1, true}, {6, 150, 0, false},
        {4, 3, 3, false},  {-147, 150, 3, false}, {6, -150, 3, false}, {16, 3, 3, true}, {20, 0, 3, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.own) + " decimals under 10^" + std::to_string(row.exponent));
        EXPECT_EQ(
            CTVRTools::PrefixHidesDecimals(row.own, static_cast<std::int16_t>(row.exponent), row.unitMode),
            row.hides);
        // Where it does not hide, KeepDecimals gives every decimal asked for.
        if (!row.hides && row.unitMode != 0) {
            EXPECT_EQ(CTVRTools::KeepDecimals(row.own, static_cast<std::int16_t>(row.exponent), row.unitMode),
                      std::max(0, row.own + row.exponent));
        }
    }
}

TEST(LabelMeasures, CountDecimalsAndSignificantLength)
{
    EXPECT_EQ(CTVRTools::CountDecimals("1.2500", false), 2);
    EXPECT_EQ(CTVRTools::CountDecimals("1.2500", true), 4);
    EXPECT_EQ(CTVRTools::CountDecimals("12", false), 0);
    EXPECT_EQ(CTVRTools::CountDecimals("3.000", false), 0);

    struct Row {
        const char* label;
        int length;
    } rows[] = {
        {"10:00:00", 2}, {"10:30:00", 5}, {"10:00:00.500", 10}, {"10:00:01", 8},        {"", 0},
        {"0", 1},        {"00", 2},       {" 1T 00:00:00", 3},  {" 5. 1. 14:00:00", 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(CTVRTools::GetSignificantLength(row.label), row.length);
    }
}

TEST(LabelMeasures, RemoveLabelBlanks)
{
    struct Row {
        const char* before;
        const char* after;
    } rows[] = {
        {" 5. 1. 14:30", "5.1. 14:30"},
        {" 1/ 5, 08", "1/5, 08"},
        {"12.10. 08", "12.10. 08"},  // no padding blanks where they are looked for
        {" ", ""},
        {"", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.before);
        CTVRString label(row.before);
        CTVRTools::RemoveLabelBlanks(label);
        EXPECT_EQ(Text(label), row.after);
    }
}

}  // namespace
