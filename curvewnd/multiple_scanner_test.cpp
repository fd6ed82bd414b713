// The remembered and block-skipping scan for multiples gives exactly the plain scan's answers.
#include "curvewnd/multiple_scanner.h"

#include "model/channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

// One way to fill a test channel: a name for the trace, a value per sample index, and the share of
// samples appended as flagged.
struct DataKind {
    const char* name;
    double (*value)(std::mt19937& rng, std::uint32_t i);
    double invalidShare;
};

// "flagged" samples read as multiples of every m. In "odd", integer parts such as 2 x 7 + 1 = 15
// are never even.
const DataKind kKinds[] = {
    {"ones", [](std::mt19937&, std::uint32_t i) { return 1.0 + (i % 10) * 0.1; }, 0.0},
    {"ramp", [](std::mt19937&, std::uint32_t i) { return i * 0.37 - 500.0; }, 0.0},
    {"noise",
     [](std::mt19937& rng, std::uint32_t) { return std::uniform_real_distribution<>(-1e4, 1e4)(rng); }, 0.0},
    {"flagged", [](std::mt19937&, std::uint32_t i) { return 3.0 + (i % 7) * 0.01; }, 0.0005},
    {"odd",
     [](std::mt19937& rng, std::uint32_t i) {
         // Rare non-finite and huge values among odd integer parts.
         const int r = std::uniform_int_distribution<>(0, 4000)(rng);
         // These values lie beyond kSmall, so their blocks cannot be skipped and are read sample
         // by sample.
         if (r == 0) return std::numeric_limits<double>::quiet_NaN();
         if (r == 1) return std::numeric_limits<double>::infinity();
         if (r == 2) return 3e15 + 7.0;
         return 2.0 * (i % 1000) + 1.5;
     },
     0.0},
};

TEST(MultipleScanner, AnswersLikeThePlainScan)
{
    std::mt19937 rng(7);
    for (const DataKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        CTVRChannel ch;
        const std::uint32_t n = 60000;
        for (std::uint32_t i = 0; i < n; ++i) {
            const bool invalid = std::uniform_real_distribution<>(0, 1)(rng) < kind.invalidShare;
            ch.AppendValue(kind.value(rng, i), invalid, 1);
        }
        CTVRMultipleScanner scanner;
        // 1e16 is not below kSmall, so it takes only the sample-by-sample path.
        for (double m : {1.0, 2.0, 3.0, 10.0, 500.0, 2000.0, 1e6, 1e16}) {
            // Ascending starts as a layout asks them, then a few jumps back.
            std::uint32_t k = 0;
            for (int q = 0; q < 200; ++q) {
                SCOPED_TRACE(testing::Message() << "m " << m << " k " << k);
                const std::uint32_t expected = CTVRMultipleScanner::FindFromPlain(ch, k, m);
                ASSERT_EQ(scanner.FindFrom(ch, k, m), expected);
                // Starts move past each answer by a growing stride. Every 50th question jumps back
                // to a third, e.g. 900 to 300, below the remembered range.
                k = q % 50 == 49 ? k / 3 : std::min(n, (expected < n ? expected : k) + 1 + q * 37);
            }
        }
    }
}

TEST(MultipleScanner, ForgetsOnReset)
{
    CTVRChannel ch;
    // 5000 samples are 19 whole blocks of 256 and a tail of 136.
    for (int i = 0; i < 5000; ++i) ch.AppendValue(1.0, false, 1);
    CTVRMultipleScanner scanner;
    EXPECT_EQ(scanner.FindFrom(ch, 0, 2.0), 5000u);
    ch.SetValueAt(4000, 8.0);
    // Without Reset the remembered answer 5000 for m = 2 would still be returned.
    scanner.Reset();
    EXPECT_EQ(scanner.FindFrom(ch, 0, 2.0), 4000u);
    // A start at or past the count returns the count.
    EXPECT_EQ(scanner.FindFrom(ch, 6000, 2.0), 5000u);
}

}  // namespace
