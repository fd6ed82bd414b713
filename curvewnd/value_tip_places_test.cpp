#include "curvewnd/value_tip_places.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

bool MeetsAny(const std::vector<CTVRRect>& tips, const CTVRRect& rect)
{
    for (const CTVRRect& t : tips) {
        CTVRRect common;
        if (common.Intersect(t, rect)) return true;
    }
    return false;
}

// Tips added and taken back at random, inside the mapped bounds, across their edges and outside them, empty
// and turned round; every question answered as a walk over the tips left answers it.
TEST(ValueTipPlaces, AnswersAsAWalkOverTheTips)
{
    const CTVRRect bounds(20, 10, 220, 130);
    std::mt19937 random(7);
    const auto coordinate = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    const auto someRect = [&] {
        const int left = coordinate(0, 240);
        const int top = coordinate(0, 150);
        return CTVRRect(left, top, left + coordinate(-5, 40), top + coordinate(-3, 16));
    };
    CTVRValueTipPlaces places(bounds);
    std::vector<CTVRRect> tips;
    for (int step = 0; step < 3000; ++step) {
        if (!tips.empty() && coordinate(0, 3) == 0) {
            const auto k = static_cast<std::size_t>(coordinate(0, static_cast<int>(tips.size()) - 1));
            places.Remove(tips[k]);
            tips.erase(tips.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
            tips.push_back(someRect());
            places.Add(tips.back());
        }
        for (int q = 0; q < 5; ++q) {
            const CTVRRect rect = someRect();
            SCOPED_TRACE(testing::Message() << "step " << step << " rect " << rect.left << "," << rect.top
                                            << "," << rect.right << "," << rect.bottom);
            ASSERT_EQ(places.Meets(rect), MeetsAny(tips, rect));
            // The row counts of a column span tell the same for every normal rect of those columns.
            const CTVRRect n = rect.GetNormalized();
            if (n.left >= n.right || n.top >= n.bottom) continue;
            std::vector<std::int32_t> sums;
            places.CountCoveredRows(n.left, n.right, 0, 160, sums);
            const bool counted = sums[static_cast<std::size_t>(std::min(n.bottom, 160))] !=
                                 sums[static_cast<std::size_t>(std::max(n.top, 0))];
            if (n.bottom <= 160) {
                ASSERT_EQ(counted || places.MeetsAside(n), MeetsAny(tips, n));
            }
        }
    }
}

}  // namespace
