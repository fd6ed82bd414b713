/*
 * Checks the generator against its published sequence, its fallback to the default seeds, and that
 * the free functions draw in step with a separately seeded instance. Each test that uses the
 * shared generator calls InitRandom first, so its results do not depend on test order.
 */
#include "foundation/ranmar.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace {

std::vector<double> Draw(CTVRRanmar& generator, int count)
{
    std::vector<double> values;
    for (int i = 0; i < count; ++i) values.push_back(generator.Uniform());
    return values;
}

TEST(RanmarTest, DefaultSeedsNeverChange)
{
    // Hidden variables in files written by this program were scrambled with this sequence.
    EXPECT_EQ(kTVRRanmarDefaultSeed1, 1802);
    EXPECT_EQ(kTVRRanmarDefaultSeed2, 9373);
}

TEST(RanmarTest, PublishedCheckValues)
{
    // The generator's published test: after 20000 draws from seeds 1802 and 9373, the next six draws
    // times 2^24 are these integers.
    CTVRRanmar generator;
    generator.Init(1802, 9373);
    for (int i = 0; i < 20000; ++i) generator.Uniform();
    const double expected[] = {6533892.0, 14220222.0, 7275067.0, 6172232.0, 8354498.0, 10633180.0};
    // Exact equality holds because every draw is a multiple of 2^-24: table entries are sums of
    // halving bits and the constants are over 2^24, so each subtraction stays exact in a double.
    for (double value : expected) EXPECT_EQ(generator.Uniform() * 4096.0 * 4096.0, value);
}

TEST(RanmarTest, UnseededAndOutOfRangeSeedsUseTheDefaultPair)
{
    CTVRRanmar reference;
    reference.Init(kTVRRanmarDefaultSeed1, kTVRRanmarDefaultSeed2);
    const std::vector<double> expected = Draw(reference, 200);

    CTVRRanmar unseeded;
    EXPECT_FALSE(unseeded.IsInitialised());
    EXPECT_EQ(Draw(unseeded, 200), expected);

    // One past each maximum, -1, and INT_MIN with INT_MAX; the negatives fail the unsigned
    // comparison in Init.
    const std::int32_t seeds[][2] = {{31329, 5}, {5, -1}, {-1, 5}, {5, 30082}, {INT_MIN, INT_MAX}};
    for (const auto& seed : seeds) {
        SCOPED_TRACE(testing::Message() << seed[0] << "," << seed[1]);
        CTVRRanmar generator;
        generator.Init(seed[0], seed[1]);
        EXPECT_EQ(Draw(generator, 200), expected);
    }

    // The maximum seeds are in range, so they must not fall back to the default sequence.
    CTVRRanmar edge;
    edge.Init(kTVRRanmarMaxSeed1, kTVRRanmarMaxSeed2);
    EXPECT_NE(Draw(edge, 200), expected);
}

TEST(RanmarTest, ReseedingRestartsTheSharedSequence)
{
    InitRandom(12, 34);
    const double first[] = {GetRandomUniform(), GetRandomUniform(), GetRandomUniform()};
    InitRandom(12, 34);
    for (double value : first) EXPECT_EQ(GetRandomUniform(), value);
    for (double value : first) {
        EXPECT_GE(value, 0.0);
        EXPECT_LT(value, 1.0);
    }
}

TEST(RanmarTest, IntegerDrawsFollowTheUniformSequence)
{
    // The scrambler draws integers; each is a + trunc(u * (b - a + 1)) of one uniform draw.
    CTVRRanmar reference;
    reference.Init(100, 200);
    // Both start from the same seeds and each GetRandomInt consumes exactly one draw, so the two
    // stay in lockstep.
    InitRandom(100, 200);
    for (int i = 0; i < 1000; ++i) {
        const double u = reference.Uniform();
        const std::int32_t value = GetRandomInt(-3, 252);
        ASSERT_EQ(value, -3 + static_cast<std::int32_t>(u * 256.0));
        ASSERT_GE(value, -3);
        ASSERT_LE(value, 252);
    }
    // The full int32 range must not overflow.
    for (int i = 0; i < 100; ++i) GetRandomInt(INT_MIN, INT_MAX);
    // A span of 1 times a u below 1 truncates to 0, so a range of one value returns that value.
    EXPECT_EQ(GetRandomInt(7, 7), 7);
}

TEST(RanmarTest, RangeAndNormalDraws)
{
    InitRandom(1, 2);
    double sum = 0.0;
    double squares = 0.0;
    const int count = 20000;
    for (int i = 0; i < count; ++i) {
        const double range = GetRandomInRange(-2.0, 3.0);
        ASSERT_GE(range, -2.0);
        ASSERT_LT(range, 3.0);
        const double value = GetRandomNormal(10.0, 2.0);
        ASSERT_TRUE(std::isfinite(value));
        sum += value;
        squares += (value - 10.0) * (value - 10.0);
    }
    // With 20000 samples and sigma 2, the standard error of the mean is about 0.014, so 0.1 leaves
    // a wide margin; the fixed seed also makes the result repeatable.
    EXPECT_NEAR(sum / count, 10.0, 0.1);
    EXPECT_NEAR(std::sqrt(squares / count), 2.0, 0.1);
}

}  // namespace
