// Numbers read from what users type: the double nearest to the decimal (read back by the C library from
// the decimal as text), or no number.
#include "foundation/typed_number.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Every row is read with its own rules; a row with a decimal must match it bit for bit, and a row
// without must be refused and leave the value untouched.
TEST(TypedNumber, ReadsTheDecimalTypedOrNothing)
{
    // One case: the field text, the comma flag, unit and exponent of its rules, and the decimal it
    // must give.
    struct Row {
        const char* text;
        bool comma;
        const char* unit;
        int exponent;
        const char* decimal;  // nullptr: no number
    };
    // Cases of note: "12 2" with unit "2" reads 12 and takes the 2 after the blank as the unit,
    // while "122" reads all its digits as the number; "1e3" with unit "e3" reads e3 as exponent;
    // "0e-99999999999" is zero, but "1e-99999999999" is refused.
    const Row rows[] = {
        {"0.3", false, "", 0, "0.3"},
        {"0,3", true, "", 0, "0.3"},
        {"0.3", true, "", 0, "0.3"},
        {"-0,5", true, "", 0, "-0.5"},
        {"+12345.6", false, "", 0, "12345.6"},
        {"1,5e3", true, "", 0, "1500"},
        {"1e-3", false, "", 0, "0.001"},
        {".5", false, "", 0, "0.5"},
        {"5.", false, "", 0, "5"},
        {"  0.333\t", false, "", 0, "0.333"},
        {"12345.6", false, "", -3, "12.3456"},
        {"0.3", false, "", -6, "0.3e-6"},
        {"2.5e-9", false, "", 6, "2.5e-3"},
        {"0e-99999999999", false, "", 0, "0"},
        {"1e-99999999999", false, "", 0, nullptr},
        {"0.3 mV", false, "mV", 0, "0.3"},
        {"0.3mV", false, "mV", 0, "0.3"},
        {"12 2", false, "2", 0, "12"},
        {"122", false, "2", 0, "122"},
        {"1e3", false, "e3", 0, "1000"},
        {"", false, "", 0, nullptr},
        {"   ", false, "", 0, nullptr},
        {"mV", false, "mV", 0, nullptr},
        {"-", false, "", 0, nullptr},
        {".", false, "", 0, nullptr},
        {"e5", false, "", 0, nullptr},
        {"1e", false, "", 0, nullptr},
        {"1e+", false, "", 0, nullptr},
        {"0,3", false, "", 0, nullptr},
        {"1.234,5", true, "", 0, nullptr},
        {"1,234.5", true, "", 0, nullptr},
        {"1,234.5", false, "", 0, nullptr},
        {"1 000", false, "", 0, nullptr},
        {"0.3 V", false, "mV", 0, nullptr},
        {"0x10", false, "", 0, nullptr},
        {"nan", false, "", 0, nullptr},
        {"inf", false, "", 0, nullptr},
        {"1e999", false, "", 0, nullptr},
        {"1e99999999999", false, "", 0, nullptr},
        {"--1", false, "", 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // -7.0 is in no row's expected result, so finding it unchanged shows a refused field was
        // not written.
        double value = -7.0;
        const bool read = ReadTypedNumber(
            row.text, {.commaIsDecimal = row.comma, .unit = row.unit, .exponent = row.exponent}, value);
        if (row.decimal == nullptr) {
            EXPECT_FALSE(read);
            EXPECT_EQ(value, -7.0);
        } else {
            EXPECT_TRUE(read);
            // EXPECT_EQ on doubles is exact, so a scaled row such as "0.3" with exponent -6 passes
            // only when the exponent is applied before the single rounding.
            EXPECT_EQ(value, std::strtod(row.decimal, nullptr));
        }
    }
}
