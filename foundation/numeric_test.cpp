/*
 * Table checks of the scale and tick arithmetic, with exact comparisons where results must match
 * bit for bit and EXPECT_DOUBLE_EQ where a few ulps are tolerated. The tables hold the row
 * thresholds and their neighbouring doubles, zero, negative and non-finite inputs and the clamps
 * at ±300; the step rounding is also checked against decimals read from text over many positions.
 */
#include "foundation/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <string>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
    double x;
    double expected;
};

TEST(NumericTest, NiceStepTable)
{
    // 1.414 is the first bound and goes to 2, the double below it to 1. 5e-324 hits the -300 clamp
    // with a mantissa below 1, giving 1e-300; infinity hits +300 with no row matching, giving 10 *
    // 10^300; NaN matches nothing at exponent 0, giving 10.
    const Case cases[] = {
        {0.0, 0.0},         {1.414, 2.0},    {std::nextafter(1.414, 0.0), 1.0},
        {7.07, 10.0},       {0.707, 0.5},    {0.7, 0.5},
        {0.75, 1.0},        {1.5, 2.0},      {3.6, 5.0},
        {250.0, 250.0},     {9.0, 10.0},     {10.0, 10.0},
        {12345.0, 10000.0}, {-0.03, -0.025}, {5e-324, 1e-300},
        {kInf, 1e301},      {-kInf, -1e301}, {kNaN, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x);
        EXPECT_EQ(GetNiceStep(c.x), c.expected);
    }
}

TEST(NumericTest, NiceStep1235Table)
{
    const Case cases[] = {{0.0, 0.0}, {3.6, 3.0}, {250.0, 300.0}, {2.449, 3.0}, {2.44, 2.0}, {-4.0, -5.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x);
        EXPECT_EQ(GetNiceStep1235(c.x), c.expected);
    }
}

TEST(NumericTest, NiceTimeStepTable)
{
    // Below 10 s the decimal nice step applies (0.3 gives 0.25). From 122188 s days use the
    // 1-2-3-5 series: 1e6 s is 11.57 days, mantissa 1.157, so 10 days (864000); 604800 s is 7
    // days, below 7.07, so 5 days (432000).
    const Case cases[] = {
        {9.9, 10.0},          {10.0, 10.0},
        {12.247, 15.0},       {100.0, 120.0},
        {200.0, 300.0},       {4000.0, 3600.0},
        {86400.0, 86400.0},   {std::nextafter(122188.0, 0.0), 86400.0},
        {122188.0, 172800.0}, {1e6, 864000.0},
        {604800.0, 432000.0}, {-100.0, -120.0},
        {-1e6, -864000.0},    {0.3, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x);
        EXPECT_EQ(GetNiceTimeStep(c.x), c.expected);
    }
}

TEST(NumericTest, NiceValueAbove)
{
    // -0.0155 is scaled up three times to 15.5, whose next value is 16, so -16e-3; 0 reaches the
    // -300 clamp and takes the first value, 2.
    const Case cases[] = {{0.0, 2e-300}, {2.0, 2.0},   {2.1, 3.0},       {7.0, 8.0},
                          {13.0, 15.0},  {21.0, 30.0}, {-0.0155, -0.016}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x);
        EXPECT_DOUBLE_EQ(GetNiceValueAbove(c.x), c.expected);
    }
}

TEST(NumericTest, DecadeScalingKeepsBothEndsAndRepeatedScalingRounding)
{
    struct Row {
        double x;
        double mantissa;
        std::int16_t exponent;
    };
    // Both ends of [1, 10] are kept: 10 stays at exponent 0 and 100 gives mantissa 10 with
    // exponent 1. 0 and 1e-320 stop at the -300 clamp.
    const Row rows[] = {
        {0.0, 0.0, -300}, {1.0, 1.0, 0},    {10.0, 10.0, 0},
        {100.0, 10.0, 1}, {-0.05, 5.0, -2}, {1e-320, 0, -300},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "x=" << r.x);
        EXPECT_EQ(GetDecimalExponent(r.x), r.exponent);
        if (r.x != 1e-320) {
            EXPECT_EQ(GetMantissa(r.x), r.mantissa);
        }
    }
    // The repeated multiplication leaves 0.707 just below the 7.07 threshold; a logarithm would not.
    EXPECT_LT(GetMantissa(0.707), 7.07);
    EXPECT_EQ(GetMantissa(0.707), 7.069999999999999);
    EXPECT_EQ(GetMantissa(7.07), 7.07);
}

TEST(NumericTest, EngineeringExponent)
{
    struct Row {
        double x;
        std::int16_t exponent;
    };
    // 1000 stays at 0 while 1000.5 moves to 3; 1e-301, 1e305 and infinity stop at the ±300 clamp.
    const Row rows[] = {{0.0, 0},  {1000.0, 0},    {1000.5, 3},  {0.999, -3}, {1.0, 0},
                        {-2e6, 6}, {1e-301, -300}, {1e305, 300}, {kInf, 300}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "x=" << r.x);
        EXPECT_EQ(GetEngineeringExponent(r.x), r.exponent);
    }
    EXPECT_EQ(GetEngineeringExponent(-2e6, 5.0), 6);
    EXPECT_EQ(GetEngineeringExponent(5.0, -2e6), 6);
    EXPECT_EQ(GetEngineeringExponent(0.0, 0.0), 0);
}

TEST(NumericTest, ResolutionTable)
{
    // 0.25 needs two decimal shifts (r = 0.01) to become 25, which 5 divides and 2 does not: 0.05.
    // 60 sheds one zero (r = 10, p = 6), which 2 divides: 20. 0 sheds zeros until r reaches 1e10,
    // then 5 and 2 both divide it: 1e11.
    const Case cases[] = {{0.0, 1e11},   {0.25, 0.05}, {100.0, 100.0}, {200.0, 200.0}, {0.2, 0.2},
                          {30.0, 10.0},  {40.0, 20.0}, {50.0, 50.0},   {60.0, 20.0},   {1.5, 0.5},
                          {-0.25, 0.05}, {7.0, 1.0},   {kInf, 1.0},    {kNaN, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.x);
        EXPECT_EQ(GetResolution(c.x), c.expected);
    }
}

TEST(NumericTest, RoundToDigitGoesAwayFromZeroOnHalves)
{
    struct Row {
        double x;
        std::int16_t n;
        double expected;
    };
    // 0.125 with n = -2 scales to 12.5 exactly and rounds to 13, giving 0.13.
    const Row rows[] = {{2.5, 0, 3.0},         {-2.5, 0, -3.0},     {2.4, 0, 2.0},
                        {-2.4, 0, -2.0},       {1250.0, 2, 1300.0}, {1249.0, 2, 1200.0},
                        {-1250.0, 2, -1300.0}, {0.125, -2, 0.13},   {0.0, 3, 0.0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "x=" << r.x << " n=" << r.n);
        EXPECT_EQ(RoundToDigit(r.x, r.n), r.expected);
    }
}

TEST(NumericTest, FloorAndCeilToStep)
{
    struct Row {
        double x;
        std::int16_t n;
        std::int16_t step;
        double floor;
        double ceil;
    };
    // 1234 with n = 2, step 5: k = 12 lies below x, so floor steps 12, 11, 10 and ceil 13, 14, 15,
    // giving 1000 and 1500. A step of 0 leaves k as it is.
    const Row rows[] = {
        {1234.0, 2, 5, 1000.0, 1500.0},  // the curve window's widening example
        {1500.0, 2, 5, 1500.0, 1500.0},  // exact multiple stays
        {-1234.0, 2, 5, -1500.0, -1000.0},
        {-1.5, 0, 1, -2.0, -1.0},  // floor away from zero, ceil toward zero
        {0.37, -1, 2, 0.2, 0.4},
        {1234.0, 2, 0, 1200.0, 1300.0},  // step 0: only the decimal position
        {0.0, 0, 5, 0.0, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "x=" << r.x << " n=" << r.n << " step=" << r.step);
        EXPECT_DOUBLE_EQ(FloorToStep(r.x, r.n, r.step), r.floor);
        EXPECT_DOUBLE_EQ(CeilToStep(r.x, r.n, r.step), r.ceil);
    }
}

TEST(NumericTest, FloorAndCeilToStepKeepExactDecimals)
{
    // Every k / 10^d read from its decimal text is already on the position 10^-d: it comes back as it
    // is, although scaling it by powers of ten lands a little off the integer (0.07 * 100).
    for (int d = 1; d <= 4; ++d) {
        int moved = 0;
        for (int k = -2000; k <= 2000; ++k) {
            const std::string text = std::to_string(k) + "e-" + std::to_string(d);
            // strtod gives the double nearest the decimal text, which floor and ceil must return
            // unchanged.
            const double x = std::strtod(text.c_str(), nullptr);
            const auto n = static_cast<std::int16_t>(-d);
            if (FloorToStep(x, n, 1) != x || CeilToStep(x, n, 1) != x) {
                ++moved;
                // Only the first three failures per d are printed; moved counts them all.
                if (moved <= 3)
                    ADD_FAILURE() << text << " moved: floor " << FloorToStep(x, n, 1) << " ceil "
                                  << CeilToStep(x, n, 1);
            }
        }
        EXPECT_EQ(moved, 0) << "decimals " << d;
    }
    // Values next to a decimal position still move to it, by the decimal they stand for.
    struct Row {
        double x;
        std::int16_t n;
        std::int16_t step;
        double floor;
        double ceil;
    };
    // 0.07 with step 5 is on the position (k = 7), but 7 is not a multiple of 5, so floor steps
    // down to 5 and ceil up to 10.
    const Row rows[] = {
        {std::nextafter(0.07, 1.0), -2, 1, 0.07, 0.08},
        {std::nextafter(0.07, 0.0), -2, 1, 0.06, 0.07},
        {-0.07, -2, 1, -0.07, -0.07},
        {0.29, -2, 1, 0.29, 0.29},  // 0.29 * 100 is 28.999999999999996
        {0.07, -2, 5, 0.05, 0.1},   // on the position but not on the step
        {0.071, -2, 1, 0.07, 0.08},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << std::setprecision(17) << "x=" << r.x << " n=" << r.n << " step=" << r.step);
        EXPECT_DOUBLE_EQ(FloorToStep(r.x, r.n, r.step), r.floor);
        EXPECT_DOUBLE_EQ(CeilToStep(r.x, r.n, r.step), r.ceil);
    }
}

// The same on every decimal position, for whole numbers of up to fourteen digits: the decimal k * 10^n read
// from its text is on the position and stays; the doubles next to it go to it or to the decimal beside it,
// exactly, as the text of that decimal reads.
TEST(NumericTest, FloorAndCeilToStepKeepExactDecimalsOnEveryPosition)
{
    // Up to fourteen digits stays below 2^53, so k and k ± 1 are exact; positions -25..25 reach
    // beyond 10^±22, where the rounding writes and reads text instead of using its table of
    // powers.
    const char* const wholes[] = {"1", "7", "29", "1999", "123456789", "98765432109876"};
    const auto read = [](const std::string& text) { return std::strtod(text.c_str(), nullptr); };
    for (int n = -25; n <= 25; ++n) {
        for (const char* whole : wholes) {
            for (const char* sign : {"", "-"}) {
                const std::string k = std::string(sign) + whole;
                const auto decimal = [&](long long offset) {
                    return read(std::to_string(std::stoll(k) + offset) + "e" + std::to_string(n));
                };
                SCOPED_TRACE(k + "e" + std::to_string(n));
                const double x = decimal(0);
                const auto position = static_cast<std::int16_t>(n);
                EXPECT_EQ(FloorToStep(x, position, 1), x);
                EXPECT_EQ(CeilToStep(x, position, 1), x);
                // The double just above x floors back to x and ceils to the next decimal; the one
                // just below ceils to x and floors to the previous one.
                const double up = std::nextafter(x, kInf);
                const double down = std::nextafter(x, -kInf);
                EXPECT_EQ(FloorToStep(up, position, 1), x);
                EXPECT_EQ(CeilToStep(up, position, 1), decimal(1));
                EXPECT_EQ(FloorToStep(down, position, 1), decimal(-1));
                EXPECT_EQ(CeilToStep(down, position, 1), x);
            }
        }
    }
}

TEST(NumericTest, FloorAndCeilToStepLeaveUnsteppableValuesAlone)
{
    // Non-finite scaled values, and values where a unit step no longer changes a double (these would never
    // reach a multiple and used to loop for ever).
    const double values[] = {kInf, -kInf, 1e300, -1e17, 9007199254740993.0};
    for (double x : values) {
        SCOPED_TRACE(testing::Message() << "x=" << x);
        EXPECT_EQ(FloorToStep(x, 0, 7), x);
        EXPECT_EQ(CeilToStep(x, 0, 7), x);
    }
    // A NaN scaled value is not finite, so the NaN comes back.
    EXPECT_TRUE(std::isnan(FloorToStep(kNaN, 0, 5)));
    EXPECT_TRUE(std::isnan(CeilToStep(kNaN, 2, 5)));
}

TEST(NumericTest, RoundToMultipleSendsHalvesDown)
{
    struct Row {
        double x;
        double step;
        double expected;
    };
    // 7 leaves remainder 1, exactly half of 2 and not above it, so floor: 6. -7 leaves -1, not
    // above -1, so floor(-3.5) = -4, giving -8.
    const Row rows[] = {{7.0, 2.0, 6.0}, {-7.0, 2.0, -8.0}, {7.2, 2.0, 8.0}, {-6.8, 2.0, -6.0},
                        {5.9, 2.0, 6.0}, {4.0, 2.0, 4.0},   {3.3, 0.0, 3.3}, {3.3, -1.0, 3.3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "x=" << r.x << " step=" << r.step);
        EXPECT_EQ(RoundToMultiple(r.x, r.step), r.expected);
    }
}

TEST(NumericTest, PowerOfTwoBelow)
{
    struct Row {
        std::uint32_t n;
        std::int32_t k;
        std::uint32_t power;
    };
    // From 2^31 the shift overflows p to 0, and 2^31 is set directly. out starts at 12345 to show
    // it is written, 0 for n = 0.
    const Row rows[] = {{0, -1, 0},
                        {1, 0, 1},
                        {2, 1, 2},
                        {3, 1, 2},
                        {1000, 9, 512},
                        {1024, 10, 1024},
                        {0x7FFFFFFFu, 30, 0x40000000u},
                        {0x80000000u, 31, 0x80000000u},
                        {0xFFFFFFFFu, 31, 0x80000000u}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "n=" << r.n);
        std::uint32_t power = 12345;
        EXPECT_EQ(GetPowerOfTwoBelow(r.n, &power), r.k);
        EXPECT_EQ(power, r.power);
        EXPECT_EQ(GetPowerOfTwoBelow(r.n, nullptr), r.k);
    }
}

TEST(NumericTest, GeoDistance)
{
    EXPECT_DOUBLE_EQ(GetGeoDistance(10.0, 10.0, 47.0, 48.0), 111324.0);
    EXPECT_DOUBLE_EQ(GetGeoDistance(0.0, 1.0, 0.0, 0.0), 111324.0);
    // At 60 degrees a degree of longitude is half as long; no wrap at 180 degrees.
    EXPECT_NEAR(GetGeoDistance(0.0, 2.0, 60.0, 60.0), 111324.0, 1e-6);
    EXPECT_NEAR(GetGeoDistance(179.0, -179.0, 0.0, 0.0), 358.0 * 111324.0, 1e-6);
}

TEST(NumericTest, StretchPosition)
{
    struct Row {
        double x, a, b, c, expected;
    };
    // With a = 10, b = 20, c = 2: 15 moves by (15 - 10) * 1 to 20; 30 moves by (20 - 10) * 1 to
    // 40.
    const Row rows[] = {
        {5.0, 10.0, 20.0, 2.0, 5.0},    // before the interval: unchanged
        {15.0, 10.0, 20.0, 2.0, 20.0},  // inside: stretched
        {30.0, 10.0, 20.0, 2.0, 40.0},  // beyond: moved by (b - a) * (c - 1)
        {10.0, 10.0, 20.0, 3.0, 10.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "x=" << r.x);
        double x = r.x;
        StretchPosition(x, r.a, r.b, r.c);
        EXPECT_EQ(x, r.expected);
    }
}

}  // namespace
