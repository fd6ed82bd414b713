// The y-level grid test on plain arrays and through the channel.
#include "model/level_grid.h"

#include "model/channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Values 0, step, 2 x step and so on; 1000 of them at step 1 form the grid 0 .. 999 with 1000
// levels.
std::vector<double> Ramp(std::size_t n, double step)
{
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = step * static_cast<double>(i);
    return v;
}

}  // namespace

TEST(LevelGrid, Cases)
{
    // Failing cases expect step, minimum and levels 0, since a failed search resets the grid.
    struct Case {
        const char* name;
        std::vector<double> v;
        bool found;
        double step, minimum;
        std::int32_t levels;
    };
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // "one value" fails on count < 2, "overflowing range" on an infinite range, and "constant"
    // goes through the equal-values branch.
    const Case cases[] = {
        {"ramp", Ramp(1000, 1.0), true, 1.0, 0.0, 1000},
        {"constant", std::vector<double>(50, 3.5), true, 1.0, 3.5, 1},
        {"alternating", {0, 1, 0, 1, 0, 1}, true, 1.0, 0.0, 2},
        // The smallest neighbour difference is 0.2, but 0.1 is needed: one refinement.
        {"refined", {0.0, 0.2, 0.5, 0.3}, true, 0.1, 0.0, 6},
        {"offset grid", {-2.0, -1.5, 0.0}, true, 0.5, -2.0, 5},
        {"no grid", {0.0, 1.0, std::sqrt(2.0), 3.14159265358979}, false, 0, 0, 0},
        {"not a number", {0.0, nan, 1.0}, false, 0, 0, 0},
        {"infinite", {0.0, inf}, false, 0, 0, 0},
        {"overflowing range", {-1.7e308, 1.7e308}, false, 0, 0, 0},
        {"one value", {4.0}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVRQuantGrid g;
        const auto n = static_cast<std::uint32_t>(c.v.size());
        // ASSERT ends the whole test on a mismatch, not just this case.
        ASSERT_EQ(c.found, tvr::model::FindLevelGrid(c.v.data(), n, 0, n, g));
        EXPECT_NEAR(c.step, g.step, 1e-12);
        EXPECT_NEAR(c.minimum, g.minimum, 1e-12);
        EXPECT_EQ(c.levels, g.levels);

        // The same values appended to a channel must give the same answer and level count; step
        // and minimum are not compared there.
        CTVRChannel channel;
        channel.AppendYValues(c.v.data(), n);
        TVRQuantGrid viaChannel;
        EXPECT_EQ(c.found, channel.FindYLevelGrid(viaChannel));
        EXPECT_EQ(g.levels, viaChannel.levels);
    }
}

TEST(LevelGrid, SubRangeOnly)
{
    const std::vector<double> v{0.0, 0.5, 1.0, std::sqrt(2.0)};
    TVRQuantGrid g;
    // Index 3 holds sqrt(2), outside [0, 3), so 0, 0.5 and 1 give step 0.5.
    EXPECT_TRUE(tvr::model::FindLevelGrid(v.data(), 4, 0, 3, g));
    EXPECT_EQ(0.5, g.step);
    // With sqrt(2) included, no refinement within the limit fits.
    EXPECT_FALSE(tvr::model::FindLevelGrid(v.data(), 4, 0, 4, g));
    EXPECT_FALSE(tvr::model::FindLevelGrid(v.data(), 4, 3, 5, g));  // end past the count
}
