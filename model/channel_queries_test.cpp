// Value access, searches, interpolation, ranges, statistics and comparisons of CTVRChannel.
#include "model/channel.h"

#include "foundation/rect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// XT channel x0 = 10, dx = 0.5 with values 1..5 at x = 10, 10.5, 11, 11.5, 12; optionally sample 2 invalid.
std::unique_ptr<CTVRChannel> MakeXT(bool sample2Invalid)
{
    auto ch = std::make_unique<CTVRChannel>();
    ch->m_x0 = 10.0;
    ch->m_dx = 0.5;
    // With x0 = 10 and dx = 0.5, sample i sits at 10 + 0.5 i, so the optional invalid sample 2 is
    // the one at x = 11 with value 3.
    for (int i = 0; i < 5; ++i) ch->AppendValue(i + 1.0, sample2Invalid && i == 2, 1);
    return ch;
}

// Pairs xs and ys in order. ys needs at least as many entries as xs, because y is advanced without
// a bound check.
std::unique_ptr<CTVRChannel> MakeXY(std::initializer_list<double> xs, std::initializer_list<double> ys)
{
    auto ch = std::make_unique<CTVRChannel>();
    auto y = ys.begin();
    for (double x : xs) ch->AppendXY(x, *y++);
    return ch;
}

// The tests below expect the default grid to put sample i at x = i; for example, three values give
// xMin 0 and xMax 2 in the statistics test.
std::unique_ptr<CTVRChannel> MakeValues(std::initializer_list<double> ys)
{
    auto ch = std::make_unique<CTVRChannel>();
    for (double y : ys) ch->AppendValue(y, false, 1);
    return ch;
}

TEST(ChannelQueries, XTSearches)
{
    const auto ch = MakeXT(false);
    // Each row holds the index each search answers for x. The fractional index is (x - 10) / 0.5:
    // 10.74 gives 1.48, so the nearest index is 1 and the bracket is 1..2. 10.75 gives 1.5, where
    // nearest rounds up to 2. 0 and 100 clamp to the first and last sample.
    struct Row {
        double x;
        std::uint32_t nearest;
        std::uint32_t atOrBefore;
        std::uint32_t atOrAfter;
    } rows[] = {
        {10.74, 1, 1, 2}, {10.75, 2, 1, 2}, {100.0, 4, 4, 4}, {0.0, 0, 0, 0},
        {10.99, 2, 1, 2}, {11.0, 2, 2, 2},  {12.0, 4, 4, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(ch->FindNearestIndex(row.x), row.nearest);
        EXPECT_EQ(ch->FindIndexAtOrBefore(row.x), row.atOrBefore);
        EXPECT_EQ(ch->FindIndexAtOrAfter(row.x), row.atOrAfter);
    }
    EXPECT_EQ(ch->GetXStart(), 10.0);
    EXPECT_EQ(ch->GetXEnd(), 12.0);
    EXPECT_EQ(ch->GetXAt(3), 11.5);
    // An index past the end reads the last sample: 99 clamps to 4, whose x is 12.
    EXPECT_EQ(ch->GetXAt(99), 12.0);
    EXPECT_EQ(ch->GetXAt(0xFFFFFFFFu), 10.0);  // negative as signed reads the first sample
    // 0x80000000 is negative as signed too, so it reads the first value, 1. Index 7 lies past the
    // end and reads the last value, 5.
    EXPECT_EQ(ch->GetValueAt(0x80000000u), 1.0);
    EXPECT_EQ(ch->GetValueAt(7), 5.0);
    EXPECT_EQ(ch->GetXDelta(), 0.5);
    EXPECT_EQ(ch->GetLastValue(), 5.0);
}

TEST(ChannelQueries, XTWithInvalidSample)
{
    const auto ch = MakeXT(true);
    // The flagged sample reads 0 although it was appended with value 3.
    EXPECT_EQ(ch->GetValueAt(2), 0.0);
    EXPECT_TRUE(ch->IsInvalidAt(2));
    // 11.2 maps to fractional index 2.4, so the search starts at 2. Sample 2 is invalid, so it
    // steps back to valid sample 1.
    EXPECT_EQ(ch->FindIndexAtOrBefore(11.2), 1u);
    // Interpolation between samples 1 (10.5, 2) and 3 (11.5, 4).
    EXPECT_NEAR(ch->GetValueAtX(11.2, false, false), 3.4, 1e-12);
    // Hold mode takes the value of the valid sample at or before x, which is sample 1 with value
    // 2. It does not interpolate 2 + 2 * 0.7 = 3.4.
    EXPECT_EQ(ch->GetValueAtX(11.2, true, false), 2.0);
    // From an invalid start, the next valid sample is the one right after the run.
    // NextInvalidIndex answers the count, 5, when no flagged sample follows.
    EXPECT_EQ(ch->NextValidIndex(2), 3u);
    EXPECT_EQ(ch->NextInvalidIndex(0), 2u);
    EXPECT_EQ(ch->NextInvalidIndex(3), 5u);

    std::uint32_t index = 99;
    // 11.0 is exactly sample 2, so index is still set to 2. The answer is false because that
    // sample is flagged.
    EXPECT_FALSE(ch->IsSampleAtX(11.0, 0.1, index));  // invalid sample
    EXPECT_EQ(index, 2u);
    // 11.45 lies within 0.1 of sample 3 at 11.5.
    EXPECT_TRUE(ch->IsSampleAtX(11.45, 0.1, index));
    EXPECT_EQ(index, 3u);

    std::uint32_t first = 0;
    std::uint32_t last = 0;
    EXPECT_TRUE(ch->FindIndexRange(10.5, 11.5, first, last));  // strictly after 10.5 up to 11.5
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(last, 3u);
    // (10.6, 11.2] holds only sample 2 at x 11, which is flagged.
    EXPECT_FALSE(ch->FindIndexRange(10.6, 11.2, first, last));  // only the invalid sample
    EXPECT_TRUE(ch->FindIndexRange(0.0, 100.0, first, last));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 4u);
    // 12.0 is the last sample, and the range starts strictly after x1, so nothing is left.
    EXPECT_FALSE(ch->FindIndexRange(12.0, 13.0, first, last));

    // 10.9..11.6 takes in valid sample 3 at 11.5. The next range, 10.9..11.4, reaches only flagged
    // sample 2.
    EXPECT_TRUE(ch->HasDataInXRange(10.9, 11.6));
    EXPECT_FALSE(ch->HasDataInXRange(10.9, 11.4));
    // The range ends exactly on the first sample at 10.0 and still counts it, so x2 is inclusive
    // here.
    EXPECT_TRUE(ch->HasDataInXRange(0.0, 10.0));
    EXPECT_FALSE(ch->HasDataInXRange(12.5, 20.0));

    // Without invalid samples the run searches answer at once.
    const auto clean = MakeXT(false);
    // With no flagged sample, NextValidIndex answers 0 and NextInvalidIndex answers the count,
    // whatever the start index.
    EXPECT_EQ(clean->NextValidIndex(3), 0u);
    EXPECT_EQ(clean->NextInvalidIndex(0), 5u);
}

TEST(ChannelQueries, LeadingAndTrailingInvalidRuns)
{
    // The first and last valid index are cached; the cache must follow every change of the flags.
    CTVRChannel ch;
    // Layout: indices 0..99 are flagged, 100 and 101 hold the valid values 1 and 2, and 102..201
    // are flagged again. On the default grid, x equals the index.
    ch.AppendRepeated(9.0, true, 100);
    ch.AppendValue(1.0, false, 1);
    ch.AppendValue(2.0, false, 1);
    ch.AppendRepeated(9.0, true, 100);
    // XStart and XEnd are the x of the first and last valid sample, not of samples 0 and 201.
    EXPECT_EQ(ch.GetXStart(), 100.0);
    EXPECT_EQ(ch.GetXEnd(), 101.0);
    // 150 lands in the trailing invalid run and steps back to the last valid index, 101.
    EXPECT_EQ(ch.FindIndexAtOrBefore(150.0), 101u);
    EXPECT_EQ(ch.FindIndexAtOrBefore(50.0), 0u);  // nothing valid before: index 0
    // 100.5 lies halfway between the valid values 1 and 2, which gives 1.5.
    EXPECT_EQ(ch.GetValueAtX(100.5), 1.5);
    EXPECT_EQ(ch.GetValueAtX(150.0), 2.0);  // past the end: the last valid value
    // With zeroOutside set, a position past the last valid sample answers 0 instead of holding 2.
    EXPECT_EQ(ch.GetValueAtX(150.0, false, true), 0.0);

    // The new valid sample lands at index 202, behind the invalid run, so the cached last valid
    // index has to move to it.
    ch.AppendValue(3.0, false, 1);  // count changes
    EXPECT_EQ(ch.GetXEnd(), 202.0);
    // 150 still steps back over the run 102..201 to 101, while 1000 clamps to the new last sample,
    // 202.
    EXPECT_EQ(ch.FindIndexAtOrBefore(150.0), 101u);
    EXPECT_EQ(ch.FindIndexAtOrBefore(1000.0), 202u);

    // The flag is cleared through the raw pointer with no setter call, yet the first valid index
    // must become 50.
    ch.GetInvalidDataForWrite()[50] = 0;  // flags written in place
    EXPECT_EQ(ch.GetXStart(), 50.0);

    CTVRChannel none;
    // With every sample flagged, the searches fall back to index 0, and the range queries report
    // that nothing was found.
    none.AppendRepeated(1.0, true, 10);
    EXPECT_EQ(none.FindIndexAtOrBefore(5.0), 0u);
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    EXPECT_FALSE(none.FindIndexRange(-1.0, 20.0, first, last));
    EXPECT_FALSE(none.HasDataInXRange(1.0, 20.0));
}

// Brute-force form of the valid-sample stepping, the reference for the indexed searches.
std::uint32_t SlowAtOrBefore(const CTVRChannel& ch, double x)
{
    // v is the fractional index on the XT grid. Negative positions answer 0. Positions past the
    // last sample clamp to count - 1, and everything else truncates toward zero.
    const double v = (x - ch.m_x0) / ch.m_dx;
    if (v < 0) return 0;
    std::uint32_t i = v > ch.GetCount() - 1.0 ? ch.GetCount() - 1 : static_cast<std::uint32_t>(v);
    while (i > 0 && ch.IsInvalidAt(i)) --i;
    return i;
}

// The searches are checked against SlowAtOrBefore, and the interpolation against a hand
// computation over the valid neighbours.
TEST(ChannelQueries, InvalidRunsOfEveryLengthMatchTheSampleBySampleSearch)
{
    // Runs from 1 to 200 samples, appended in portions with queries in between (the index grows with
    // the appends), then rebuilt after the flags are rewritten in place and after the count drops.
    CTVRChannel ch;
    std::uint32_t seed = 12345;
    // A fixed-seed linear congruential step returns 15-bit values, so the random run lengths are
    // the same on every run.
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    const auto check = [&ch](const char* stage) {
        SCOPED_TRACE(stage);
        // Stepping by 0.37 from -3 to 3 past the end puts probes between samples, on them and
        // outside the data.
        for (double x = -3.0; x < ch.GetCount() + 3.0; x += 0.37) {
            ASSERT_EQ(ch.FindIndexAtOrBefore(x), SlowAtOrBefore(ch, x)) << x;
            const std::uint32_t i = SlowAtOrBefore(ch, x);
            // j is the first valid index above floor(x), with x clamped at 0. It is the upper
            // neighbour that interpolation must use, and i from SlowAtOrBefore is the lower one.
            std::uint32_t j = static_cast<std::uint32_t>(std::max(x, 0.0)) + 1;
            while (j < ch.GetCount() && ch.IsInvalidAt(j)) ++j;
            // Interpolation is compared only inside [XStart, XEnd) and where both neighbours exist
            // and differ. At the edges GetValueAtX holds or zeroes instead.
            if (x >= ch.GetXStart() && x < ch.GetXEnd() && j < ch.GetCount() && i != j) {
                const double expected =
                    ch.GetYData()[i] + (ch.GetYData()[j] - ch.GetYData()[i]) * (x - i) / (j - i);
                ASSERT_DOUBLE_EQ(ch.GetValueAtX(x), expected) << x;
            }
        }
    };
    for (int portion = 0; portion < 6; ++portion) {
        for (int r = 0; r < 20; ++r) {
            // Each round appends a flagged run of 1 to 200 samples with value -1. It then appends
            // 1 to 5 valid values from 0 to 99.
            ch.AppendRepeated(-1.0, true, 1 + next() % 200);
            for (std::uint32_t k = 1 + next() % 5; k > 0; --k) ch.AppendValue(next() % 100, false, 1);
        }
        check("appending");
    }
    std::uint8_t* flags = ch.GetInvalidDataForWrite();
    // Toggling every third flag in place splits and joins runs without any append, so the
    // valid-sample index must be rebuilt from the flags.
    for (std::uint32_t i = 0; i < ch.GetCount(); i += 3) flags[i] ^= 1;
    check("rewritten");
    ch.FreeData(false, false);
    // After FreeData the count drops to 0. The refill flags 40 of every 50 samples, in runs of 40
    // followed by 10 valid ones.
    for (int i = 0; i < 500; ++i) ch.AppendValue(i, i % 50 < 40, 1);
    check("refilled");
}

TEST(ChannelQueries, XYSearches)
{
    // Samples sit at x 0, 1 and 3 with values 10, 20 and 40. The step of 2 between the last two
    // samples makes the midpoint 2 a tie.
    const auto ch = MakeXY({0.0, 1.0, 3.0}, {10.0, 20.0, 40.0});
    struct Row {
        double x;
        std::uint32_t nearest;
        std::uint32_t atOrBefore;
    } rows[] = {
        {2.0, 2, 1}, {1.9, 1, 1}, {2.1, 2, 1}, {1.4, 1, 1}, {1.0, 1, 1}, {-5.0, 0, 0}, {9.0, 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(ch->FindNearestIndex(row.x), row.nearest);
        EXPECT_EQ(ch->FindIndexAtOrBefore(row.x), row.atOrBefore);
    }
    EXPECT_EQ(ch->FindIndexAtOrAfter(2.0), 2u);
    // Interpolation gives 20 + (40 - 20) * (2 - 1) / (3 - 1) = 30. Hold mode keeps 20 from the
    // sample at x 1.
    EXPECT_EQ(ch->GetValueAtX(2.0), 30.0);
    EXPECT_EQ(ch->GetValueAtX(2.0, true, false), 20.0);
    EXPECT_EQ(ch->GetValueAtX(1.0), 20.0);
    EXPECT_EQ(ch->GetXStart(), 0.0);
    EXPECT_EQ(ch->GetXEnd(), 3.0);
    EXPECT_EQ(ch->GetXDelta(), 1.0);

    std::uint32_t first = 0;
    std::uint32_t last = 0;
    EXPECT_TRUE(ch->FindIndexRange(0.0, 3.0, first, last));  // x1 on the first sample includes it
    EXPECT_EQ(first, 0u);
    // x1 = 0.5 lies past sample 0, so the range starts at index 1. x2 = 3 includes the last
    // sample.
    EXPECT_TRUE(ch->FindIndexRange(0.5, 3.0, first, last));
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(last, 2u);
    EXPECT_TRUE(ch->FindIndexRange(-1.0, 2.0, first, last));
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 1u);
    // (1.5, 2.5] falls in the gap between x 1 and x 3. (3, 4] starts strictly after the last
    // sample.
    EXPECT_FALSE(ch->FindIndexRange(1.5, 2.5, first, last));
    EXPECT_FALSE(ch->FindIndexRange(3.0, 4.0, first, last));

    std::uint32_t index = 0;
    EXPECT_TRUE(ch->IsSampleAtX(2.95, 0.1, index));
    EXPECT_EQ(index, 2u);
    EXPECT_TRUE(ch->IsSampleAtX(1.05, 0.1, index));
    EXPECT_EQ(index, 1u);
    // 2.0 is 1 away from each neighbour, far outside the tolerance of 0.1.
    EXPECT_FALSE(ch->IsSampleAtX(2.0, 0.1, index));

    EXPECT_TRUE(ch->HasDataInXRange(1.5, 3.0));
    EXPECT_FALSE(ch->HasDataInXRange(1.5, 2.9));
    // Unlike FindIndexRange, a degenerate range lying exactly on sample 1 counts as having data.
    EXPECT_TRUE(ch->HasDataInXRange(1.0, 1.0));
    EXPECT_FALSE(ch->HasDataInXRange(3.5, 4.0));

    double lo = 0.0;
    double hi = 0.0;
    // The steps are 1 (0 to 1) and 2 (1 to 3), so the step range is 1..2.
    ch->GetXStepRange(lo, hi);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 2.0);
}

TEST(ChannelQueries, ValueAtXOutsideTheData)
{
    const auto xt = MakeXT(false);
    const auto xy = MakeXY({0.0, 1.0, 3.0}, {10.0, 20.0, 40.0});
    struct Row {
        const CTVRChannel* ch;
        double x;
        bool hold;
        bool zeroOutside;
        double expected;
    } rows[] = {
        {xt.get(), 5.0, false, false, 1.0},   {xt.get(), 5.0, false, true, 0.0},
        {xt.get(), 12.0, false, false, 5.0},  {xt.get(), 13.0, false, true, 0.0},
        {xt.get(), 10.25, true, false, 1.0},  {xt.get(), 10.25, false, false, 1.5},
        {xy.get(), -1.0, false, false, 10.0}, {xy.get(), -1.0, false, true, 0.0},
        {xy.get(), 5.0, false, false, 40.0},  {xy.get(), 3.0, false, true, 0.0},
        {xy.get(), 2.5, true, false, 20.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << " hold " << row.hold << " zero " << row.zeroOutside);
        EXPECT_DOUBLE_EQ(row.ch->GetValueAtX(row.x, row.hold, row.zeroOutside), row.expected);
    }
}

TEST(ChannelQueries, UnsortedXY)
{
    // The positions go 0, 4, 2, so the channel is marked as not ascending. Searches then cannot
    // rely on sorted x.
    const auto ch = MakeXY({0.0, 4.0, 2.0}, {0.0, 8.0, 4.0});
    EXPECT_EQ(ch->m_ascending, 0);
    EXPECT_EQ(ch->GetMinX(), 0.0);
    EXPECT_EQ(ch->GetMaxX(), 4.0);
    // 2.0 is exactly the x of sample 2, whose value is 4.
    EXPECT_EQ(ch->GetValueAtX(2.0), 4.0);
    // Nearest bracketing sample to 3 is index 1 (x 4) or 2 (x 2), equal distance: the first wins (1),
    // interpolating between x 0 and x 4.
    EXPECT_DOUBLE_EQ(ch->GetValueAtX(3.0), 6.0);
    EXPECT_EQ(ch->GetValueAtX(10.0), 0.0);  // nothing brackets: first value
    std::uint32_t index = 0;
    // The sample search finds x 2 at index 2, even though index 1 holds the larger x, 4.
    EXPECT_TRUE(ch->IsSampleAtX(2.05, 0.1, index));
    EXPECT_EQ(index, 2u);
    // Asked after x 1, the next sample time is at x 2 (sample 2), not at x 4 (sample 1).
    EXPECT_TRUE(ch->GetNextSampleTime(ch->GetStartTime() + 1.0) == ch->GetStartTime() + 2.0);
}

TEST(ChannelQueries, ValueSearches)
{
    // The values 0, 2, 4, 1 sit at x 0..3: a rise to 4 at x 2, then a fall to 1 at x 3.
    const auto ch = MakeValues({0.0, 2.0, 4.0, 1.0});
    // Value 3 is first crossed on the rise between 2 at x 1 and 4 at x 2, at x 1.5. A value that
    // is never reached answers the first x, 0.
    EXPECT_EQ(ch->FindXAtValue(3.0), 1.5);
    EXPECT_EQ(ch->FindXAtValue(4.0), 2.0);
    EXPECT_EQ(ch->FindXAtValue(9.0), 0.0);
    // Starting the search at x 1.5 skips that rise. The crossing on the fall from 4 to 1 lies at 2
    // + (4 - 3) / (4 - 1) = 2 + 1/3.
    EXPECT_DOUBLE_EQ(ch->FindXAtValueFrom(3.0, 1.5), 2 + 1.0 / 3.0);
    // The first argument is the answer when no crossing is found. Indices 3..4 hold only the value
    // 1, so the answer is -7.
    EXPECT_EQ(ch->FindXAtValueInRange(-7.0, 3.0, 2, 4), 2 + 1.0 / 3.0);
    EXPECT_EQ(ch->FindXAtValueInRange(-7.0, 3.0, 3, 4), -7.0);
    // Over the whole channel, value 0 is met at sample 0, so the answer is x 0 and not the
    // fallback -7.
    EXPECT_EQ(ch->FindXAtValueInRange(-7.0, 0.0, CTVRChannel::kAll, CTVRChannel::kAll), 0.0);
    // 1.2 is nearest to the value 1 at x 3. Value 3 is equally near 2 and 4, and the earlier one,
    // at x 1, wins.
    EXPECT_EQ(ch->FindXOfNearestValue(1.2), 3.0);
    EXPECT_EQ(ch->FindXOfNearestValue(3.0), 1.0);  // tie: the first
    EXPECT_EQ(ch->GetXOfMaximum(), 2.0);

    const auto xy = MakeXY({5.0, 6.0}, {1.0, 2.0});
    EXPECT_EQ(xy->FindXAtValue(7.0), 5.0);  // not found: first x

    CTVRChannel empty;
    empty.m_x0 = 3.0;
    // On an empty channel, the nearest-value search answers x0 (3 here), while the maximum search
    // answers 0.
    EXPECT_EQ(empty.FindXOfNearestValue(1.0), 3.0);
    EXPECT_EQ(empty.GetXOfMaximum(), 0.0);
}

TEST(ChannelQueries, ValueRanges)
{
    {
        const auto ch = MakeValues({-3.0, 0.0, 2.0, 8.0});
        double lo = 0.0;
        double hi = 0.0;
        // With the flag true, only values above zero count. -3 and 0 are left out, which gives
        // 2..8.
        ch->GetValueRange(lo, hi, true);
        EXPECT_EQ(lo, 2.0);
        EXPECT_EQ(hi, 8.0);
        ch->GetValueRange(lo, hi, false);
        EXPECT_EQ(lo, -3.0);
        EXPECT_EQ(hi, 8.0);
        // The index range is half-open: 1..3 covers the values 0 and 2, not 8.
        ch->GetValueRange(lo, hi, false, 1, 3);
        EXPECT_EQ(lo, 0.0);
        EXPECT_EQ(hi, 2.0);
        ch->GetValueRange(lo, hi, false, 9, 12);  // first past the count: 0, 0
        EXPECT_EQ(lo, 0.0);
        EXPECT_EQ(hi, 0.0);
        ch->GetValueRange(lo, hi, false, 4, 12);  // empty scan: the sentinels
        EXPECT_EQ(lo, 1e300);
        EXPECT_EQ(hi, -1e300);
        EXPECT_EQ(ch->GetMaxValue(), 8.0);
        EXPECT_EQ(ch->GetMinValue(), -3.0);
        EXPECT_EQ(ch->GetMaxValue(0, 1), 0.0);
        EXPECT_EQ(ch->GetMinValue(2, 100), 2.0);
        // A range that starts at the count answers 0.
        EXPECT_EQ(ch->GetMaxValue(4, 5), 0.0);
    }
    {
        const auto ch = MakeValues({-3.0, 0.0});
        double lo = 0.0;
        double hi = 0.0;
        ch->GetValueRange(lo, hi, true);
        // When no value is above zero, the positive-only range falls back to 1..1.
        EXPECT_EQ(lo, 1.0);
        EXPECT_EQ(hi, 1.0);
    }
    {
        // Invalid samples are left out of the value range but not out of the x-window scans.
        const auto ch = MakeXT(true);
        // The flagged sample 2 now stores 100, but GetValueRange still skips it and tops out at 5.
        ch->SetValueAt(2, 100.0);
        double lo = 0.0;
        double hi = 0.0;
        ch->GetValueRange(lo, hi, false);
        EXPECT_EQ(hi, 5.0);
        // lo = 2 can only come from sample 1 at x 10.5, before the window, so this scan takes in
        // the sample before x1. hi = 100 comes from the flagged sample, whose stored value is kept
        // here.
        EXPECT_TRUE(ch->GetValueRangeInXRange(10.6, 11.7, lo, hi));
        EXPECT_EQ(lo, 2.0);
        EXPECT_EQ(hi, 100.0);
        // Same window, with the range widened to include 0.
        EXPECT_TRUE(ch->GetValueRangeWithZero(10.6, 11.7, lo, hi));
        EXPECT_EQ(lo, 0.0);
        EXPECT_EQ(hi, 100.0);
        // Windows wholly before or after the data report failure.
        EXPECT_FALSE(ch->GetValueRangeInXRange(0.0, 9.0, lo, hi));
        EXPECT_FALSE(ch->GetValueRangeInXRange(12.5, 19.0, lo, hi));
        // The min/max window skips invalid samples of XT channels and includes the edge values.
        EXPECT_TRUE(ch->GetMinMaxInXWindow(10.25, 11.25, lo, hi));
        // 1.5 is the value interpolated at the window edge 10.25 between 1 and 2. The flagged 100
        // inside the window is left out.
        EXPECT_EQ(lo, 1.5);
        EXPECT_EQ(hi, 4.0);
    }
    {
        const auto ch = MakeValues({-5.0, -2.0});
        double lo = 0.0;
        double hi = 0.0;
        // Both values are negative, so including zero raises the top of the range from -2 to 0.
        EXPECT_TRUE(ch->GetValueRangeWithZero(0.0, 1.0, lo, hi));
        EXPECT_EQ(lo, -5.0);
        EXPECT_EQ(hi, 0.0);
    }
}

TEST(ChannelQueries, Statistics)
{
    double mn = 0, mx = 0, mean = 0, dev = 0, xMin = 0, xMax = 0;
    const auto ch = MakeValues({1.0, 2.0, 3.0});
    ch->GetStatistics(mn, mx, mean, dev, xMin, xMax);
    EXPECT_EQ(mn, 1.0);
    EXPECT_EQ(mx, 3.0);
    EXPECT_EQ(mean, 2.0);
    // The deviation divides by n - 1: the squares 1 + 0 + 1 over 2 give 1.
    EXPECT_EQ(dev, 1.0);
    EXPECT_EQ(xMin, 0.0);
    EXPECT_EQ(xMax, 2.0);

    // The half-open range 1..2 is the single sample 2 at x 1. Its mean is 2, and its deviation
    // stays 0 because one sample has no spread.
    ch->GetStatistics(mn, mx, mean, dev, xMin, xMax, 1, 2);
    EXPECT_EQ(mean, 2.0);
    EXPECT_EQ(dev, 0.0);
    EXPECT_EQ(xMin, 1.0);

    struct Range {
        std::uint32_t first;
        std::uint32_t last;
    } empties[] = {{2, 2}, {3, 2}, {5, 9}, {3, 100}};
    for (const Range& r : empties) {
        SCOPED_TRACE(testing::Message() << r.first << ".." << r.last);
        // Every output is preset to 7, so each one must be written to 0, not left alone.
        mn = mx = mean = dev = xMin = xMax = 7.0;
        ch->GetStatistics(mn, mx, mean, dev, xMin, xMax, r.first, r.last);
        EXPECT_EQ(mn, 0.0);
        EXPECT_EQ(mx, 0.0);
        EXPECT_EQ(mean, 0.0);
        EXPECT_EQ(dev, 0.0);
        EXPECT_EQ(xMin, 0.0);
        EXPECT_EQ(xMax, 0.0);
    }

    const auto withInvalid = MakeXT(true);
    withInvalid->GetStatistics(mn, mx, mean, dev, xMin, xMax);
    EXPECT_EQ(mean, 3.0);  // (1 + 2 + 4 + 5) / 4
    EXPECT_EQ(withInvalid->GetMean(), 3.0);
    // A range holding only invalid samples gives the sentinels and a mean of 0, never 0 / 0.
    withInvalid->GetStatistics(mn, mx, mean, dev, xMin, xMax, 2, 3);
    EXPECT_EQ(mn, 1e300);
    EXPECT_EQ(mx, -1e300);
    EXPECT_EQ(mean, 0.0);
}

// The statistics as a plain two-pass computation over the valid samples of [first, end).
struct ReferenceStatistics {
    double min = 0, max = 0, mean = 0, deviation = 0, xOfMin = 0, xOfMax = 0;
};

ReferenceStatistics TwoPassStatistics(const CTVRChannel& ch, std::uint32_t first, std::uint32_t last)
{
    ReferenceStatistics r;
    // 0..0 stands for the whole channel, and a larger last is clamped to the count, so end is
    // always at most the count.
    if (first == 0 && last == 0) last = ch.GetCount();
    const std::uint32_t end = std::min(ch.GetCount(), last);
    if (first >= end) return r;
    const double* y = ch.GetYData();
    // kBig sentinels are the starting extremes. A range with no counted sample reports them as
    // they are, and the x of min and max stays 0.
    r.min = CTVRChannel::kBig;
    r.max = -CTVRChannel::kBig;
    double sum = 0.0;
    std::uint32_t n = 0;
    // Invalid samples and values that are not numbers or infinite are left out.
    const auto counts = [&](std::uint32_t i) { return !ch.IsInvalidAt(i) && std::isfinite(y[i]); };
    for (std::uint32_t i = first; i < end; ++i) {
        if (!counts(i)) continue;
        // Strict comparisons keep the first sample on ties. The channel must pick the same x of
        // min and max.
        if (y[i] < r.min) {
            r.min = y[i];
            r.xOfMin = ch.GetXAt(i);
        }
        if (y[i] > r.max) {
            r.max = y[i];
            r.xOfMax = ch.GetXAt(i);
        }
        sum += y[i];
        ++n;
    }
    // With no counted sample the mean stays 0 instead of dividing by zero, and the deviation stays
    // 0.
    if (n == 0) return r;
    r.mean = sum / n;
    // The deviation with the wider type, so that the reference's own rounding stays below the bound.
    long double wideSum = 0.0L;
    for (std::uint32_t i = first; i < end; ++i)
        if (counts(i)) wideSum += y[i];
    const long double wideMean = wideSum / n;
    long double squares = 0.0L;
    for (std::uint32_t i = first; i < end; ++i)
        if (counts(i)) squares += (y[i] - wideMean) * (y[i] - wideMean);
    // This is the sample deviation with n - 1. A single counted sample leaves it at 0.
    if (n > 1) r.deviation = static_cast<double>(std::sqrt(squares / (n - 1)));
    return r;
}

// Equal bits (so NaN matches NaN and -0 differs from 0), or for the deviation a relative rounding
// difference: it may be summed in another order than the reference's.
void ExpectSame(double got, double want, double relative)
{
    // Reached only when the bits differ. Two NaNs may differ in their payload bits, so they are
    // matched by isnan.
    if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want)) return;
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << got;
        return;
    }
    // With relative 0 this demands equal values, and only the deviation gets a rounding allowance.
    EXPECT_NEAR(got, want, std::fabs(want) * relative) << std::bit_cast<std::uint64_t>(got);
}

TEST(ChannelQueries, StatisticsMatchATwoPassReference)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<double> values;
        std::vector<std::uint32_t> invalid;
        bool xy;
    };
    std::vector<Case> cases = {
        {"ties keep the first sample", {3, -2, 5, -2, 5, 0}, {}, false},
        {"flagged extremes are skipped", {1, -50, 2, 70, -50, 70, 2}, {1, 3}, false},
        {"a valid NaN is left out", {2, nan, -1, 4}, {}, false},
        {"a flagged NaN is skipped", {2, nan, -1, 4}, {1}, false},
        {"infinite values", {1, inf, -inf, 2}, {}, false},
        {"signed zeros", {0.0, -0.0, 1.0, -0.0}, {}, false},
        {"values at the start sentinel", {1e300, 1e300, 1e300}, {}, false},
        {"XY positions", {4, 9, -3, 9, -3}, {}, true},
        {"all flagged", {1, 2, 3}, {0, 1, 2}, false},
    };
    // Long channels: a large offset with a small spread, flags in runs and singles, extremes late.
    Case longFlagged{"long with flags", {}, {}, false};
    Case longPlain{"long without flags", {}, {}, false};
    for (std::uint32_t i = 0; i < 5000; ++i) {
        // 1e6 plus a wiggle of at most 0.001, with a spike of +1 at 4321 and a dip of -1 at 2047.
        // The large offset against a tiny spread makes a careless variance lose its digits.
        const double v = 1e6 + std::sin(i * 0.37) * 0.001 + (i == 4321 ? 1.0 : 0.0) - (i == 2047 ? 1.0 : 0.0);
        longFlagged.values.push_back(v);
        longPlain.values.push_back(v);
        // Flags: every seventh sample starting at 3, the run 1000..1099 and the spike 4321.
        // Without the spike, the flagged channel's maximum must come from the wiggle.
        if (i % 7 == 3 || (i >= 1000 && i < 1100) || i == 4321) longFlagged.invalid.push_back(i);
    }
    cases.push_back(longFlagged);
    cases.push_back(longPlain);

    struct Range {
        std::uint32_t first;
        std::uint32_t last;
    } ranges[] = {{0, 0},     {1, 3},       {2, 3},       {0, 1},      {1, 100},
                  {17, 4999}, {1000, 3100}, {1023, 1026}, {1100, 1101}};
    for (const Case& c : cases) {
        CTVRChannel ch;
        for (std::uint32_t i = 0; i < c.values.size(); ++i) {
            const bool flagged = std::find(c.invalid.begin(), c.invalid.end(), i) != c.invalid.end();
            // XY cases ignore the flags and place sample i at the irregular positions i * i * 0.5.
            if (c.xy)
                ch.AppendXY(i * i * 0.5, c.values[i]);
            else
                ch.AppendValue(c.values[i], flagged, 1);
        }
        // Setting the grid after the appends moves the XT samples to -2 + 0.25 i, so x of min and
        // max are checked off the default grid.
        ch.m_x0 = -2.0;
        ch.m_dx = 0.25;
        for (const Range& r : ranges) {
            SCOPED_TRACE(testing::Message() << c.name << " " << r.first << ".." << r.last);
            const ReferenceStatistics want = TwoPassStatistics(ch, r.first, r.last);
            // Preset to 7, so an output left unwritten cannot match the reference by chance.
            double mn = 7, mx = 7, mean = 7, dev = 7, xMin = 7, xMax = 7;
            ch.GetStatistics(mn, mx, mean, dev, xMin, xMax, r.first, r.last);
            ExpectSame(mn, want.min, 0.0);
            ExpectSame(mx, want.max, 0.0);
            ExpectSame(mean, want.mean, 0.0);
            ExpectSame(dev, want.deviation, 1e-12);
            ExpectSame(xMin, want.xOfMin, 0.0);
            ExpectSame(xMax, want.xOfMax, 0.0);
        }
    }
}

TEST(ChannelQueries, StepsAndShapes)
{
    double step = -1.0;
    // The steps are 1, 1, 1 and 2: one step dominates, but the grid is not regular. Three steps
    // lie within 0.01 of 1.
    const auto xy = MakeXY({0.0, 1.0, 2.0, 3.0, 5.0}, {0.0, 0.0, 0.0, 0.0, 0.0});
    EXPECT_TRUE(xy->GetDominantXStep(step, 0.01));
    EXPECT_EQ(step, 1.0);
    EXPECT_FALSE(xy->GetRegularStep(step));
    EXPECT_EQ(xy->CountStepsNear(1.0, 0, 0.01), 3u);
    EXPECT_EQ(xy->CountStepsNear(1.0, 3, 0.01), 2u);

    const auto sparse = MakeXY({0.0, 1.0, 3.0, 6.0, 10.0}, {0, 0, 0, 0, 0});
    // Steps 1, 2, 3 and 4 each occur once, so no step dominates. The first of the equal counts, 1,
    // is still reported.
    EXPECT_FALSE(sparse->GetDominantXStep(step, 0.01));
    EXPECT_EQ(step, 1.0);  // the first of equal counts

    const auto xt = MakeXT(false);
    EXPECT_TRUE(xt->GetDominantXStep(step, 0.01));
    EXPECT_EQ(step, 0.5);
    EXPECT_TRUE(xt->GetRegularStep(step));
    // A flagged sample makes the XT channel irregular even though its grid is fixed.
    EXPECT_FALSE(MakeXT(true)->GetRegularStep(step));
    // The values 1..5 rise by 1 each, so the dominant y step is 1.
    EXPECT_TRUE(xt->GetDominantYStep(step, false, 0.01));
    EXPECT_EQ(step, 1.0);
    EXPECT_EQ(xt->CountStepsNear(7.0, 0, 0.01), 5u);

    const auto regular = MakeXY({0.0, 2.0, 4.001, 6.0}, {0, 0, 0, 0});
    // The steps 2, 2.001 and 1.999 still count as one regular step, reported as 2.
    EXPECT_TRUE(regular->GetRegularStep(step));
    EXPECT_DOUBLE_EQ(step, 2.0);

    // Binary means every value is 0 or 1. An empty channel is not binary.
    EXPECT_TRUE(MakeValues({0.0, 1.0, 1.0})->IsBinary());
    EXPECT_FALSE(MakeValues({0.0, 0.5})->IsBinary());
    EXPECT_FALSE(CTVRChannel().IsBinary());
    EXPECT_TRUE(MakeValues({1.0, 1.0, 2.0})->IsNonDecreasing());
    EXPECT_FALSE(MakeValues({1.0, 1.0, 2.0})->IsStrictlyIncreasing());
    EXPECT_TRUE(MakeValues({1.0, 2.0})->IsStrictlyIncreasing());
}

TEST(ChannelQueries, Comparisons)
{
    auto a = MakeXT(false);
    auto b = MakeXT(false);
    b->m_startTime = a->m_startTime;
    EXPECT_TRUE(a->HasSameXAxis(*b, 0.0));
    double dy = 0, dx = 0, dt = 0;
    // Equal channels give dy 0. dx is -1 because an XT channel has no x array to compare.
    EXPECT_TRUE(a->CompareWith(*b, dy, dx, dt, false));
    EXPECT_EQ(dy, 0.0);
    EXPECT_EQ(dx, -1.0);  // no x array

    b->m_startTime = a->m_startTime + 3600.0;
    // An hour between the start times: with the last argument true the time difference is reported
    // as 0, with false it is a minus b, -3600.
    EXPECT_TRUE(a->CompareWith(*b, dy, dx, dt, true));
    EXPECT_EQ(dt, 0.0);
    EXPECT_TRUE(a->CompareWith(*b, dy, dx, dt, false));
    EXPECT_EQ(dt, -3600.0);
    // The start times differ, so the x axes count as different although the grids match.
    EXPECT_FALSE(a->HasSameXAxis(*b, 0.0));

    b->SetValueAt(4, 5.5);
    EXPECT_TRUE(a->CompareWith(*b, dy, dx, dt, false));
    // The last values 5 and 5.5 differ by 0.5. Relative to the magnitude 5, that is 0.1.
    EXPECT_DOUBLE_EQ(dy, 0.1);  // relative above 1
    b->m_name = "other";
    // A different name makes the comparison fail outright.
    EXPECT_FALSE(a->CompareWith(*b, dy, dx, dt, false));

    auto p = MakeXY({0.0, 1.0}, {0.0, 0.0});
    auto q = MakeXY({0.0, 1.05}, {0.0, 0.0});
    q->m_startTime = p->m_startTime;
    // The second positions differ by 0.05, inside a tolerance of 0.1 but outside 0.01. An XY axis
    // never matches an XT axis.
    EXPECT_TRUE(p->HasSameXAxis(*q, 0.1));
    EXPECT_FALSE(p->HasSameXAxis(*q, 0.01));
    EXPECT_FALSE(p->HasSameXAxis(*a, 1.0));
}

TEST(ChannelQueries, TimeMapping)
{
    auto ch = MakeXT(false);
    ch->m_startTime = CTVRTime(2024, 5, 6, 7, 8, 9.0);
    const CTVRTime t0 = ch->m_startTime;
    // Sample times are the start time plus x seconds, so the first sample at x 10 is 10 s after
    // t0.
    EXPECT_TRUE(ch->GetFirstSampleTime() == t0 + 10.0);
    EXPECT_TRUE(ch->GetEndTime() == t0 + 12.0);
    EXPECT_EQ(ch->GetXAtTime(t0 + 11.0), 11.0);
    EXPECT_EQ(ch->GetValueAtTime(t0 + 11.0, false), 3.0);
    // 11.2 s after t0 is x 11.2, which finds sample 2 at x 11.
    EXPECT_EQ(ch->FindIndexAtTime(t0 + 11.2), 2u);
    std::uint32_t index = 0;
    EXPECT_TRUE(ch->IsSampleAtTime(t0 + 11.5, 0.01, index));
    EXPECT_EQ(index, 3u);
    // The next sample strictly after x 11 is the one at 11.5.
    EXPECT_TRUE(ch->GetNextSampleTime(t0 + 11.0) == t0 + 11.5);
    EXPECT_TRUE(ch->GetNextSampleTime(t0 + 100.0) == t0 + 12.0);  // clamped to the last sample
    // Before the first sample the next one is the first, not the second.
    EXPECT_TRUE(ch->GetNextSampleTime(t0 + 1.0) == t0 + 10.0);
    // Shifting the start time by 60 s moves every sample time, so x 1.5 maps to t0 + 61.5.
    ch->ShiftStartTime(60.0);
    EXPECT_TRUE(ch->GetStartTime() == t0 + 60.0);
    EXPECT_TRUE(ch->GetTimeAtX(1.5) == t0 + 61.5);
}

TEST(ChannelQueries, HitTestSegments)
{
    const auto xy = MakeXY({0.0, 10.0}, {0.0, 10.0});
    // The segment runs from (0, 0) to (10, 10). The square 4..6 straddles it.
    EXPECT_TRUE(xy->HitTestSegments(CTVRRectD(4.0, 4.0, 6.0, 6.0)));
    // In the box x 6..9, y 0..3 the line sits at y 6 or above, so the box misses it.
    EXPECT_FALSE(xy->HitTestSegments(CTVRRectD(6.0, 0.0, 9.0, 3.0)));
    // An XT channel reports no hit even for a rectangle that covers all its samples.
    EXPECT_FALSE(MakeXT(false)->HitTestSegments(CTVRRectD(-100.0, -100.0, 100.0, 100.0)));
}

TEST(ChannelQueries, NonFiniteInputsGiveDefinedResults)
{
    // Positions come from pixel arithmetic and files: NaN and infinities must neither crash nor read
    // outside the arrays.
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const auto xt = MakeXT(true);
    const auto xy = MakeXY({0.0, 1.0, 3.0}, {10.0, 20.0, 40.0});
    auto weird = MakeXY({0.0, 1.0, 3.0}, {1.0, 2.0, 3.0});
    // A NaN position in the middle breaks the ascending order that the searches rely on.
    weird->GetXDataForWrite()[1] = nan;
    for (double x : {nan, inf, -inf, 1e308, -1e308}) {
        for (const CTVRChannel* ch : {xt.get(), xy.get(), weird.get()}) {
            SCOPED_TRACE(x);
            EXPECT_LT(ch->FindNearestIndex(x), ch->GetCount());
            EXPECT_LT(ch->FindIndexAtOrBefore(x), ch->GetCount());
            EXPECT_LT(ch->FindIndexAtOrAfter(x), ch->GetCount());
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            // last is checked only when a range was found, because a failed search may leave first
            // and last as they were.
            if (ch->FindIndexRange(x, inf, first, last)) {
                EXPECT_LT(last, ch->GetCount());
            }
            std::uint32_t index = 0;
            ch->IsSampleAtX(x, 0.1, index);
            EXPECT_LT(index, ch->GetCount());
            ch->HasDataInXRange(x, x);
            ch->GetValueAtX(x, false, false);
            ch->GetValueAtX(x, true, false);
            double lo = 0.0;
            double hi = 0.0;
            ch->GetValueRangeInXRange(x, x, lo, hi);
            ch->GetMinMaxInXWindow(x, x, lo, hi);
        }
    }
    // A NaN position maps to the first sample of an XT channel.
    EXPECT_EQ(xt->FindNearestIndex(nan), 0u);
}

}  // namespace

namespace {

// A channel keeps no flag array until a sample is flagged. Each case is built twice: once as it comes,
// and once with the flag array forced into existence before the first sample (the way every channel
// held its flags before); every query must answer both the same.
struct FlagCase {
    const char* name;
    // For the cases below, a count here means no sample is flagged.
    std::uint32_t firstInvalid;  // what NextInvalidIndex(0) answers (the count when none)
    bool flagsExpected;          // the channel as it comes has a flag array
    void (*build)(CTVRChannel& ch, bool eager);
};

// With a first capacity of 4, the arrays grow several times past the first flag.
constexpr std::uint32_t kFlagSamples = 2500;  // several growth steps past the first flag

// The values range from -40 to 60 in a scattered order, so maxima and crossings fall at varied
// indices.
double FlagValue(std::uint32_t i) { return static_cast<double>((i * 37) % 101) - 40.0; }

// XT samples 0 .. n-1 (x0 = start), flagged where invalid(i); small first capacity so that the arrays
// grow after the first flag.
template <typename Invalid>
void FillXT(CTVRChannel& ch, bool eager, std::uint32_t n, double start, Invalid invalid)
{
    ch.m_x0 = start;
    ch.m_dx = 0.5;
    // With eager set, the flag array exists before the first sample.
    ch.SetCapacity(4);
    if (eager) ch.GetInvalidDataForWrite();
    for (std::uint32_t i = 0; i < n; ++i) ch.AppendValue(FlagValue(i), invalid(i), 1);
}

void NoneInvalid(CTVRChannel& ch, bool eager)
{
    // The count, 2500, is also the first-invalid answer when nothing is flagged.
    FillXT(ch, eager, kFlagSamples, 0.0, [](std::uint32_t) { return false; });
}

void MiddleInvalid(CTVRChannel& ch, bool eager)
{
    // One lone invalid sample and one run long enough for the valid-sample index to jump over.
    FillXT(ch, eager, kFlagSamples, 0.0,
           [](std::uint32_t i) { return i == 1200 || (i >= 1300 && i < 1400); });
}

const FlagCase kFlagCases[] = {
    {"no invalid sample", kFlagSamples, false, NoneInvalid},
    {"first sample invalid", 0, true,
     [](CTVRChannel& ch, bool eager) {
         FillXT(ch, eager, kFlagSamples, 0.0, [](std::uint32_t i) { return i == 0; });
     }},
    {"invalid in the middle", 1200, true, MiddleInvalid},
    {"last sample invalid", kFlagSamples - 1, true,
     [](CTVRChannel& ch, bool eager) {
         FillXT(ch, eager, kFlagSamples, 0.0, [](std::uint32_t i) { return i == kFlagSamples - 1; });
     }},
    {"invalid samples cropped away", 99, true,
     [](CTVRChannel& ch, bool eager) {
         MiddleInvalid(ch, eager);
         // The half-open range 1201..1300 keeps 99 unflagged samples, so the first-invalid answer
         // is the count. The flag array still exists afterwards.
         ch.CropToIndexRange(1201, 1300, true);
     }},
    {"crop keeping an invalid run", 99, true,
     [](CTVRChannel& ch, bool eager) {
         MiddleInvalid(ch, eager);
         // Keeping 1201..1999 moves the run 1300..1399 to start at index 99.
         ch.CropToIndexRange(1201, 2000, true);
     }},
    {"append of a channel with invalid samples", kFlagSamples + 1200, true,
     [](CTVRChannel& ch, bool eager) {
         NoneInvalid(ch, eager);
         CTVRChannel other;
         MiddleInvalid(other, eager);
         // The other channel's flag at 1200 lands after the 2500 appended samples, at 3700.
         ch.AppendChannel(other);
     }},
    {"append of a channel without flags", 1200, true,
     [](CTVRChannel& ch, bool eager) {
         MiddleInvalid(ch, eager);
         CTVRChannel other;
         NoneInvalid(other, eager);
         ch.AppendChannel(other);
     }},
    {"merge continuing the grid", 2 * kFlagSamples, false,
     [](CTVRChannel& ch, bool eager) {
         NoneInvalid(ch, eager);
         CTVRChannel other;
         NoneInvalid(other, eager);
         // Two unflagged channels continue into 5000 samples with no flag array.
         ch.MergeChannel(other, true);
     }},
    {"merge of interleaved channels", 7, true,
     [](CTVRChannel& ch, bool eager) {
         MiddleInvalid(ch, eager);
         CTVRChannel other;
         // The other channel sits between ch's samples, at 0.25 + 0.5 i. In merged order its
         // sample 3 (x 1.75) is index 7, the first flag.
         FillXT(other, eager, 800, 0.25, [](std::uint32_t i) { return i % 50 == 3; });
         other.m_startTime = ch.m_startTime;
         ch.MergeChannel(other, false);
     }},
    {"matrix with an invalid row sample", 36, true,
     [](CTVRChannel& ch, bool eager) {
         // The filled matrix holds 30 samples and the appended row 10 more (count 40), so the
         // row's flagged sample 6 lands at 36.
         ch.InitMatrixFilled(2.0, 10, 3, 1.0, 1.0);
         if (eager) ch.GetInvalidDataForWrite();
         ch.SetMatrixValue(4, 1, 7.0);
         CTVRChannel row;
         FillXT(row, eager, 10, 0.0, [](std::uint32_t i) { return i == 6; });
         ch.AppendMatrixRow(row);
     }},
    {"matrix without flags", 40, false,
     [](CTVRChannel& ch, bool eager) {
         ch.InitMatrixFilled(2.0, 10, 3, 1.0, 1.0);
         if (eager) ch.GetInvalidDataForWrite();
         CTVRChannel row;
         FillXT(row, eager, 10, 0.0, [](std::uint32_t) { return false; });
         ch.AppendMatrixRow(row);
     }},
};

// Every answer of the public queries, as bits (NaN compares equal to itself).
std::vector<std::uint64_t> QueryAnswers(CTVRChannel& ch)
{
    std::vector<std::uint64_t> out;
    // Integers are stored as doubles, and every answer is stored as bits so that NaN compares
    // equal.
    const auto put = [&out](double v) { out.push_back(std::bit_cast<std::uint64_t>(v)); };
    const std::uint32_t n = ch.GetCount();
    put(n);
    put(ch.GetXType());
    // Every index divisible by 97 is probed, then the walk strides 13 onward, mixing dense and
    // sparse probes.
    for (std::uint32_t i = 0; i < n; i += (i % 97 == 0 ? 1 : 13)) {
        put(ch.GetValueAt(i));
        put(ch.IsInvalidAt(i));
        put(ch.GetXAt(i));
        put(ch.NextValidIndex(i));
        put(ch.NextInvalidIndex(i));
    }
    const double xs = ch.GetXStart();
    const double xe = ch.GetXEnd();
    for (int k = -2; k <= 42; ++k) {
        // 45 positions from 5% before XStart to 5% past XEnd. The +0.01 keeps most of them off the
        // grid.
        const double x = xs + (xe - xs) * k / 40.0 + 0.01;
        put(ch.FindNearestIndex(x));
        put(ch.FindIndexAtOrBefore(x));
        put(ch.FindIndexAtOrAfter(x));
        put(ch.GetValueAtX(x));
        put(ch.GetValueAtX(x, true));
        put(ch.GetValueAtX(x, false, true));
        double lo = 0.0, hi = 0.0;
        put(ch.GetMinMaxInXWindow(x, x + (xe - xs) / 7.0, lo, hi));
        put(lo);
        put(hi);
    }
    double minV = 0, maxV = 0, mean = 0, dev = 0, xMin = 0, xMax = 0;
    ch.GetValueRange(minV, maxV, false);
    put(minV);
    put(maxV);
    ch.GetStatistics(minV, maxV, mean, dev, xMin, xMax);
    for (double v : {minV, maxV, mean, dev, xMin, xMax}) put(v);
    put(ch.GetMean());
    put(ch.GetMaxValue());
    put(ch.GetMinValue());
    put(ch.FindXAtValue(5.0));
    // The matrix queries apply only to kZ channels.
    if (ch.GetXType() == CTVRChannel::kZ) {
        put(ch.GetMatrixMax(CTVRChannel::kAll, CTVRChannel::kAll, CTVRChannel::kAll, CTVRChannel::kAll));
        put(ch.GetMatrixMin(CTVRChannel::kAll, CTVRChannel::kAll, CTVRChannel::kAll, CTVRChannel::kAll));
        for (std::uint32_t r = 0; r < ch.GetMatrixRowCount(); ++r)
            for (std::uint32_t c = 0; c < ch.GetMatrixColumns(); ++c) put(ch.GetMatrixValue(c, r));
    }
    // The flag bookkeeping must agree too, not only the values that the queries derive from it.
    put(ch.m_hasInvalid);
    put(ch.RecheckInvalid());
    return out;
}

TEST(ChannelFlags, QueriesAnswerTheSameWithAndWithoutAFlagArray)
{
    for (const FlagCase& c : kFlagCases) {
        SCOPED_TRACE(c.name);
        CTVRChannel lazy;
        c.build(lazy, false);
        CTVRChannel eager;
        c.build(eager, true);
        // Only the lazily built channel shows whether a flag array was created on demand. The
        // eager one always has one.
        EXPECT_EQ(lazy.GetInvalidData() != nullptr, c.flagsExpected);
        EXPECT_EQ(lazy.NextInvalidIndex(0), c.firstInvalid);
        EXPECT_EQ(QueryAnswers(lazy), QueryAnswers(eager));

        // Copies keep what the original has, and a copy's flags can be written on demand.
        CTVRChannel copy;
        copy.CopyFrom(lazy);
        EXPECT_EQ(copy.GetInvalidData() != nullptr, c.flagsExpected);
        EXPECT_EQ(QueryAnswers(copy), QueryAnswers(eager));
        if (copy.GetCount() > 1) {
            copy.GetInvalidDataForWrite()[1] = 1;
            // Only the flag byte is written through the pointer, so m_hasInvalid is set by hand as
            // well.
            copy.m_hasInvalid = 1;
            EXPECT_TRUE(copy.IsInvalidAt(1));
            // Writing the copy's flag must not reach the original: lazy may be flagged at 1 only
            // where eager is too.
            EXPECT_FALSE(lazy.IsInvalidAt(1) && !eager.IsInvalidAt(1));
        }
    }
}

}  // namespace

namespace {

// XY channels whose positions are not all numbers in order: NaN and infinite positions come from damaged
// files (an x block with a NaN factor) and survive every transform. Each pattern is queried as built,
// and after the transforms that leave the arrays exactly as large as the samples (so a read one past the
// end is caught by the address sanitizer), with flagged samples or without.
struct DisorderCase {
    const char* name;
    std::vector<double> x;
};

const double kInf = std::numeric_limits<double>::infinity();
const double kQuietNaN = std::numeric_limits<double>::quiet_NaN();

const DisorderCase kDisorderCases[] = {
    {"NaN at the start", {kQuietNaN, 1, 2, 3, 4, 5, 6, 7}},
    {"NaN in the middle", {0, 1, 2, kQuietNaN, 4, 5, 6, 7}},
    {"NaN at the end", {0, 1, 2, 3, 4, 5, 6, kQuietNaN}},
    {"NaN between two ascending runs", {0, 5, 6, kQuietNaN, 1, 2, 3, 4}},
    {"NaN at both ends", {kQuietNaN, 1, 2, 3, 4, 5, 6, kQuietNaN}},
    {"unordered", {0, 3, 1, 2, 7, 5, 4, 6}},
    {"unordered with NaN", {3, kQuietNaN, 1, 2, 7, 5, kQuietNaN, 6}},
    {"all NaN", {kQuietNaN, kQuietNaN, kQuietNaN, kQuietNaN, kQuietNaN, kQuietNaN, kQuietNaN, kQuietNaN}},
    {"infinite ends", {-kInf, 1, 2, 3, 4, 5, 6, kInf}},
    {"infinite in the middle", {0, 1, 2, kInf, kInf, 5, 6, 7}},
};

// Real values fall in 10..14. The padding samples use 99, so any padding left in the channel
// widens the value range.
double DisorderValue(std::size_t i) { return 10.0 + static_cast<double>((i * 7) % 5); }

// The pattern as samples, with the samples in `flagged` marked invalid; `pad` extra samples (x 100, y 99)
// at each end for a crop to remove, `twice` each sample doubled for AverageDown(2) to join again.
void FillDisorder(CTVRChannel& ch, const std::vector<double>& x, std::initializer_list<std::size_t> flagged,
                  std::uint32_t pad, bool twice)
{
    for (std::uint32_t k = 0; k < pad; ++k) ch.AppendXY(100.0, 99.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        for (int copy = 0; copy < (twice ? 2 : 1); ++copy) {
            ch.AppendXY(x[i], DisorderValue(i));
            // Flag indices count pattern samples, not padding. With twice set, both copies of a
            // flagged sample are flagged.
            for (std::size_t f : flagged)
                if (f == i) ch.SetInvalidAt(ch.GetCount() - 1, true);
        }
    }
    for (std::uint32_t k = 0; k < pad; ++k) ch.AppendXY(100.0, 99.0);
}

// Every query that searches or walks the positions, at positions inside, outside and not numbers. Values
// must be one of the channel's own (0 where the query may answer it), and indices inside the channel.
void QueryDisordered(const CTVRChannel& ch)
{
    const std::uint32_t n = ch.GetCount();
    ASSERT_GT(n, 0u);
    // The interpolations read valid samples only, the x-window ranges every stored value.
    double lowest = 0.0;
    double highest = 0.0;
    // GetValueRange skips flagged samples, while GetMinValue and GetMaxValue bound every stored
    // value, flagged ones included.
    ch.GetValueRange(lowest, highest, false);
    const double storedLowest = ch.GetMinValue();
    const double storedHighest = ch.GetMaxValue();
    const auto expectValue = [&](double v, const char* what) {
        // 0 is allowed because zeroOutside and empty cases may answer it.
        EXPECT_TRUE(v == 0.0 || (v >= lowest && v <= highest)) << what << " gave " << v;
    };
    const auto expectStored = [&](double v, const char* what) {
        EXPECT_TRUE(v >= storedLowest && v <= storedHighest) << what << " gave " << v;
    };
    const double probes[] = {kQuietNaN, -kInf, kInf, -1.0, 0.0, 0.5, 2.5, 3.0, 4.5, 7.0, 7.5, 100.0, 1e308};
    for (const double x : probes) {
        SCOPED_TRACE(x);
        EXPECT_LT(ch.FindNearestIndex(x), n);
        EXPECT_LT(ch.FindIndexAtOrBefore(x), n);
        EXPECT_LT(ch.FindIndexAtOrAfter(x), n);
        // Positions go through time and back, so the time-based searches see the same disorder.
        EXPECT_LT(ch.FindIndexAtTime(ch.GetTimeAtX(x)), n);
        std::uint32_t index = 0;
        ch.IsSampleAtX(x, 0.1, index);
        EXPECT_LT(index, n);
        ch.IsSampleAtTime(ch.GetTimeAtX(x), 0.1, index);
        EXPECT_LT(index, n);
        for (const bool hold : {false, true}) {
            for (const bool zeroOutside : {false, true})
                expectValue(ch.GetValueAtX(x, hold, zeroOutside), "GetValueAtX");
            expectValue(ch.GetValueAtTime(ch.GetTimeAtX(x), hold), "GetValueAtTime");
        }
        ch.GetNextSampleTime(ch.GetTimeAtX(x));
        for (const double x2 : probes) {
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            if (ch.FindIndexRange(x, x2, first, last)) {
                EXPECT_LE(first, last);
                EXPECT_LT(last, n);
            }
            ch.HasDataInXRange(x, x2);
            double lo = 0.0;
            double hi = 0.0;
            // Checked only when lo <= hi, because an empty window can leave the sentinels (lo
            // above hi).
            if (ch.GetValueRangeInXRange(x, x2, lo, hi) && lo <= hi) {
                expectStored(lo, "GetValueRangeInXRange");
                expectStored(hi, "GetValueRangeInXRange");
            }
            ch.GetValueRangeWithZero(x, x2, lo, hi);
            if (ch.GetMinMaxInXWindow(x, x2, lo, hi)) {
                expectValue(lo, "GetMinMaxInXWindow");
                expectValue(hi, "GetMinMaxInXWindow");
            }
        }
        // 11.5 lies inside the real value span, so the walk meets crossings through the disordered
        // positions.
        ch.FindXAtValueFrom(11.5, x);
    }
    // These calls have no expected values; they must only stay inside the arrays.
    ch.GetXStart();
    ch.GetXEnd();
    ch.GetFirstSampleTime();
    ch.GetEndTime();
    ch.GetXDelta();
    double a = 0.0;
    double b = 0.0;
    ch.GetXStepRange(a, b);
    ch.GetDominantXStep(a, 0.01);
    ch.GetRegularStep(a);
    ch.CountStepsNear(1.0, 0, 0.01);
    ch.FindXAtValue(11.5);
    ch.FindXOfNearestValue(11.5);
    ch.GetXOfMaximum();
    ch.HitTestSegments(CTVRRectD(0.5, 0.0, 3.5, 20.0));
}

TEST(ChannelQueries, PositionsOutOfOrderOrNotNumbersStayInsideTheArrays)
{
    const struct Transform {
        const char* name;
        std::uint32_t pad;
        bool twice;
        void (*apply)(CTVRChannel& ch, std::uint32_t pad);
    } transforms[] = {
        {"as built", 0, false, [](CTVRChannel&, std::uint32_t) {}},
        {"AverageDown", 0, true, [](CTVRChannel& ch, std::uint32_t) { ch.AverageDown(2); }},
        {"crop of both ends", 1, false,
         [](CTVRChannel& ch, std::uint32_t pad) { ch.CropToIndexRange(pad, ch.GetCount() - pad, true); }},
        {"AverageDown, then a crop", 2, true,
         [](CTVRChannel& ch, std::uint32_t) {
             // Averaging halves the two padding samples at each end to one, which the crop then
             // removes.
             ch.AverageDown(2);
             ch.CropToIndexRange(1, ch.GetCount() - 1, true);
         }},
        {"crop to an x range", 0, false,
         [](CTVRChannel& ch, std::uint32_t) { ch.CropToXRange(0.5, 6.5, true); }},
    };
    const struct Flags {
        const char* name;
        std::initializer_list<std::size_t> flagged;
    } flagSets[] = {{"all valid", {}}, {"ends flagged", {0, 7}}, {"middle flagged", {3, 4}}};
    for (const DisorderCase& c : kDisorderCases) {
        for (const Transform& t : transforms) {
            for (const Flags& f : flagSets) {
                SCOPED_TRACE(std::string(c.name) + ", " + t.name + ", " + f.name);
                CTVRChannel ch;
                FillDisorder(ch, c.x, f.flagged, t.pad, t.twice);
                t.apply(ch, t.pad);
                // A transform can leave nothing, for example when no finite position falls inside
                // the cropped x range.
                if (ch.GetCount() == 0) continue;
                QueryDisordered(ch);
            }
        }
    }
}

}  // namespace
