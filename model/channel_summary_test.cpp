// The min/max summary answers every range exactly like a plain scan, and follows the channel's changes.
#include "model/channel_summary.h"

#include "model/channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// The reference answer: every sample in turn through AddSample, skipping flagged and non-finite
// values. The loop also stops at the channel's count, so a range past the end gives the same
// answer as a clamped query.
CTVRChannelSummary::Extent Plain(const CTVRChannel& ch, std::uint32_t i0, std::uint32_t i1)
{
    CTVRChannelSummary::Extent e;
    for (std::uint32_t i = i0; i <= i1 && i < ch.GetCount(); ++i) {
        const double y = ch.GetYData()[i];
        if (ch.IsInvalidAt(i) || !std::isfinite(y)) continue;
        e.AddSample(i, y);
    }
    return e;
}

// ASSERT_EQ leaves only this helper when `any` differs. The other fields are compared only when a
// valid sample exists, and minPositive only when one is positive, since otherwise they carry no
// meaning. Exact equality holds because the summary only ever selects samples and never computes
// new values.
void ExpectSame(const CTVRChannelSummary::Extent& got, const CTVRChannelSummary::Extent& want)
{
    ASSERT_EQ(got.any, want.any);
    if (!want.any) return;
    EXPECT_EQ(got.firstValid, want.firstValid);
    EXPECT_EQ(got.lastValid, want.lastValid);
    EXPECT_EQ(got.min, want.min);
    EXPECT_EQ(got.max, want.max);
    EXPECT_EQ(got.anyPositive, want.anyPositive);
    if (want.anyPositive) {
        EXPECT_EQ(got.minPositive, want.minPositive);
    }
    EXPECT_EQ(got.anyNonPositive, want.anyNonPositive);
}

// Values in [-3, 10) put both signs in most blocks, so full blocks whose span straddles 0 take the
// minPositive rescan in BlockExtent.
TEST(ChannelSummary, RangesEqualAPlainScan)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<> value(-3.0, 10.0);
    struct Case {
        const char* name;
        std::uint32_t count;
        bool flags;
        bool nan;
        bool tailNan;  // invalid samples only in the incomplete last block
    } cases[] = {{"small", 50, false, false, false},
                 {"clean, several levels", 300000, false, false, false},
                 {"clean, NaN in the last incomplete block", 300037, false, false, true},
                 {"flagged runs", 100000, true, false, false},
                 {"NaN and infinities", 70000, false, true, false}};
    // 300000 samples reach level 3, whose blocks are 64 × 8³ = 32768 samples. The flags mark runs
    // of 700 samples in every 3500 (1400..2099, 4900..5599, …), covering whole blocks and parts of
    // blocks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannel ch;
        for (std::uint32_t i = 0; i < c.count; ++i) {
            double y = value(rng);
            if (c.nan && i % 1001 == 7) y = std::numeric_limits<double>::quiet_NaN();
            if (c.nan && i % 5003 == 9) y = -std::numeric_limits<double>::infinity();
            if (c.tailNan && i + 20 >= c.count && i % 2 == 0) y = std::numeric_limits<double>::quiet_NaN();
            ch.AppendValue(y, c.flags && (i / 700) % 5 == 2, 1);
        }
        CTVRChannelSummary summary;
        summary.Update(ch);
        ExpectSame(summary.Whole(), Plain(ch, 0, c.count - 1));
        std::uniform_int_distribution<std::uint32_t> index(0, c.count - 1);
        // When q % 3 == 0 the range is short: q + 1 samples from a random start, so q = 3 gives
        // four samples, at most one block boundary. When q % 5 == 1, b is then forced to the last
        // sample.
        for (int q = 0; q < 300; ++q) {
            std::uint32_t a = index(rng);
            std::uint32_t b = q % 3 == 0 ? std::min(c.count - 1, a + q) : index(rng);
            if (q % 5 == 1) b = c.count - 1;  // up to the end, through the incomplete last block
            if (a > b) std::swap(a, b);
            SCOPED_TRACE(testing::Message() << a << ".." << b);
            const CTVRChannelSummary::Extent want = Plain(ch, a, b);
            ExpectSame(summary.Query(ch, a, b), want);
            // The range-only query, which leaves the positive fields unset.
            const CTVRChannelSummary::Extent range = summary.QueryRange(ch, a, b);
            ASSERT_EQ(range.any, want.any);
            if (want.any) {
                EXPECT_EQ(range.firstValid, want.firstValid);
                EXPECT_EQ(range.lastValid, want.lastValid);
                EXPECT_EQ(range.min, want.min);
                EXPECT_EQ(range.max, want.max);
            }
        }
    }
}

// 5000 samples leave 8 in a partial block (5000 = 78 × 64 + 8). The append must rescan that block
// from its start.
TEST(ChannelSummary, FollowsAppendsAndChanges)
{
    CTVRChannel ch;
    for (int i = 0; i < 5000; ++i) ch.AppendValue(1.0, false, 1);
    CTVRChannelSummary summary;
    summary.Update(ch);
    EXPECT_EQ(summary.Whole().max, 1.0);
    for (int i = 0; i < 3000; ++i) ch.AppendValue(i == 2500 ? 9.0 : 1.0, false, 1);  // extends
    summary.Update(ch);
    EXPECT_EQ(summary.GetCount(), 8000u);
    EXPECT_EQ(summary.Whole().max, 9.0);
    // The 9.0 sits at sample 7500. This range must not pick it up from the blocks added by the
    // extension.
    EXPECT_EQ(summary.Query(ch, 0, 4999).max, 1.0);
    ch.SetValueAt(100, -4.0);  // rebuilds
    summary.Update(ch);
    EXPECT_EQ(summary.Whole().min, -4.0);
    EXPECT_TRUE(summary.Whole().anyNonPositive);
    // These raw writes are expected to be seen by Update, so they must change the channel's data
    // version.
    ch.GetInvalidDataForWrite()[100] = 1;
    summary.Update(ch);
    EXPECT_EQ(summary.Whole().min, 1.0);
    ch.GetYDataForWrite()[7000] = 50.0;
    summary.Update(ch);
    EXPECT_EQ(summary.Query(ch, 6000, 7999).max, 50.0);
    // A count below the summary's count forces a rebuild, and the empty rebuild has no valid
    // sample.
    ch.Clear();
    summary.Update(ch);
    EXPECT_FALSE(summary.Whole().any);
}

// Blocks are scanned several samples at a time: every family of values must come out as the sample-by-
// sample scan gives it, down to the sign of a zero extreme and the "none" or "some" of the flags.
TEST(ChannelSummary, BlockScansMatchTheSampleScanForEveryKindOfValue)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<double> pattern;  // repeated over the channel
    } cases[] = {{"positive only", {3.0, 1.5, 7.25, 2.0, 9.5}},
                 {"negative only", {-3.0, -1.5, -7.25}},
                 {"zeros of both signs first", {0.0, -0.0, 2.0, -2.0, 0.0}},
                 {"negative zero first", {-0.0, 0.0, 1.0}},
                 {"zeros only", {-0.0, 0.0}},
                 {"zero as maximum", {-1.0, 0.0, -0.0, -5.0}},
                 {"one infinity", {1.0, 2.0, kInf, 3.0, 4.0, 5.0, 6.0}},
                 {"NaN", {1.0, kNaN, -1.0}},
                 {"tiny and huge", {1e-300, 1e300, -1e-300, 5e-324}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 3 samples form only a partial block. 64 is exactly one block. 67 is one block plus a
        // tail. 4099 is one complete level-2 block (64 × 8 × 8 = 4096) plus a tail.
        for (std::uint32_t count : {3u, 64u, 67u, 4099u}) {
            SCOPED_TRACE(count);
            CTVRChannel ch;
            for (std::uint32_t i = 0; i < count; ++i)
                ch.AppendValue(c.pattern[i % c.pattern.size()], false, 1);
            CTVRChannelSummary summary;
            summary.Update(ch);
            const CTVRChannelSummary::Extent want = Plain(ch, 0, count - 1);
            ExpectSame(summary.Whole(), want);
            if (want.any) {
                // EXPECT_EQ counts -0.0 equal to 0.0, so the sign of a zero extreme is checked
                // apart. It must be the sign of the first zero the sample scan meets.
                EXPECT_EQ(std::signbit(summary.Whole().min), std::signbit(want.min));
                EXPECT_EQ(std::signbit(summary.Whole().max), std::signbit(want.max));
            }
            // A start of 1 leaves the first block partial. For count 3, count / 2 is also 1.
            for (std::uint32_t a : {0u, 1u, count / 2}) {
                const CTVRChannelSummary::Extent got = summary.Query(ch, a, count - 1);
                const CTVRChannelSummary::Extent plain = Plain(ch, a, count - 1);
                ExpectSame(got, plain);
                if (plain.any) {
                    EXPECT_EQ(std::signbit(got.min), std::signbit(plain.min));
                }
            }
        }
    }
}

}  // namespace
