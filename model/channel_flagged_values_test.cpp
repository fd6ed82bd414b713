// Values read at an x and over an x window never show samples the file flags as invalid.
#include "model/channel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Sample {
    double x;
    double y;
    bool invalid;
};

// XT channels use the sample index as x (x0 0, dx 1); XY channels take the x of each sample.
std::unique_ptr<CTVRChannel> Make(bool explicitX, const std::vector<Sample>& samples)
{
    auto ch = std::make_unique<CTVRChannel>();
    for (const Sample& s : samples) {
        if (explicitX)
            ch->AppendXY(s.x, s.y);
        else
            ch->AppendValue(s.y, false, 1);
    }
    std::uint8_t* flags = ch->GetInvalidDataForWrite();
    for (std::size_t i = 0; i < samples.size(); ++i) flags[i] = samples[i].invalid ? 1 : 0;
    ch->m_hasInvalid = 1;
    return ch;
}

// Spikes of 1000 on flagged samples at both ends and in the middle; valid values 1, 2, _, 4, 5.
const std::vector<Sample> kSpiky = {
    {0.0, 1000.0, true}, {1.0, 1.0, false}, {2.0, 2.0, false},    {3.0, 1000.0, true},
    {4.0, 4.0, false},   {5.0, 5.0, false}, {6.0, -1000.0, true},
};

}  // namespace

TEST(ChannelFlaggedValues, ValueAtXStepsOverFlaggedSamples)
{
    for (bool explicitX : {false, true}) {
        const auto ch = Make(explicitX, kSpiky);
        struct Row {
            double x;
            bool hold;
            double expected;
        } rows[] = {
            {-5.0, false, 1.0},  // before the data: the first valid value
            {0.0, false, 1.0},  {0.5, false, 1.0}, {1.5, false, 1.5},
            {3.0, false, 3.0},  // on a flagged sample: between its valid neighbours
            {2.5, false, 2.5},  {3.5, false, 3.5}, {3.5, true, 2.0},
            {6.0, false, 5.0},  {9.0, false, 5.0},  // after the data: the last valid value
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message()
                         << (explicitX ? "XY" : "XT") << " x " << row.x << " hold " << row.hold);
            EXPECT_DOUBLE_EQ(ch->GetValueAtX(row.x, row.hold, false), row.expected);
        }
    }
    // Unordered explicit x: the flagged sample between 2 and 4 is not a neighbour.
    const auto unordered = Make(true, {{4.0, 4.0, false}, {3.0, 1000.0, true}, {2.0, 2.0, false}});
    EXPECT_DOUBLE_EQ(unordered->GetValueAtX(3.0), 3.0);
    // Nothing valid at all reads 0.
    const auto none = Make(true, {{0.0, 7.0, true}, {1.0, 8.0, true}});
    EXPECT_EQ(none->GetValueAtX(0.5), 0.0);
}

TEST(ChannelFlaggedValues, MinMaxInWindowIgnoresFlaggedSamples)
{
    for (bool explicitX : {false, true}) {
        SCOPED_TRACE(explicitX ? "XY" : "XT");
        const auto ch = Make(explicitX, kSpiky);
        double lo = 0.0;
        double hi = 0.0;
        ASSERT_TRUE(ch->GetMinMaxInXWindow(0.0, 6.0, lo, hi));
        EXPECT_EQ(lo, 1.0);
        EXPECT_EQ(hi, 5.0);
        // The window edges count with their interpolated values, the flagged spike at 3 does not.
        ASSERT_TRUE(ch->GetMinMaxInXWindow(2.4, 3.4, lo, hi));
        EXPECT_EQ(lo, 2.0);
        EXPECT_DOUBLE_EQ(hi, 3.4);
        // A window narrower than the sample step still sees the peak it holds.
        const auto peak = Make(explicitX, {{0.0, 0.0, false}, {1.0, 5.0, false}, {2.0, 0.0, false}});
        ASSERT_TRUE(peak->GetMinMaxInXWindow(0.9, 1.1, lo, hi));
        EXPECT_DOUBLE_EQ(lo, 4.5);
        EXPECT_EQ(hi, 5.0);
    }
}
