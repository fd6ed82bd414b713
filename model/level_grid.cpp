/*
 * Tests whether a range of doubles lies on an evenly spaced grid. The smallest nonzero neighbour
 * difference d gives the first candidate step. Fits checks each value against it, and a misfit
 * restarts the check with step d/k for the next k, up to 100 refinements.
 */
#include "model/level_grid.h"

#include "model/channel.h"

#include <algorithm>
#include <cmath>

namespace tvr::model {

namespace {

// Quotients above this fail rather than overflow the 32-bit counts.
constexpr double kMaxSteps = 2147483647.0;
constexpr double kTolerance = 1e-8;
constexpr std::int32_t kMaxRefinements = 100;

// Grid counts are non-negative here (their quotients were checked against kMaxSteps first).
std::uint32_t RoundCount(double q) { return static_cast<std::uint32_t>(RoundToInt(q)); }

bool Fits(double value, double minimum, double step, double tolerance)
{
    // The nearest code: e.g. minimum -2, step 0.5 and value 0 give code 4 and an exact fit.
    const double code = static_cast<double>(RoundToInt((value - minimum) / step));
    return std::fabs(code * step + minimum - value) <= tolerance;
}

}  // namespace

bool FindLevelGrid(const double* v, std::uint32_t count, std::uint32_t first, std::uint32_t end,
                   TVRQuantGrid& grid)
{
    grid = TVRQuantGrid{};
    if (count < 2 || v == nullptr || first >= end || end > count) return false;
    double largest = v[first];
    double smallest = v[first];
    // If no difference is accepted, d stays this large and q rounds to 0 below.
    double d = 1e300;
    for (std::uint32_t i = first; i < end; ++i) {
        const double a = v[i];
        if (!std::isfinite(a)) return false;
        largest = std::max(largest, a);
        smallest = std::min(smallest, a);
        if (i > first) {
            const double b = v[i - 1];
            const double diff = std::fabs(a - b);
            if (a != b && diff > 1e-12 * std::max(std::fabs(a), std::fabs(b))) d = std::min(d, diff);
        }
    }
    // All values equal: one level with step 1.
    if (largest == smallest) {
        grid = TVRQuantGrid{1.0, smallest, 1};
        return true;
    }
    const double r = largest - smallest;
    // Finite ends can still overflow, e.g. -1.7e308 and 1.7e308.
    if (!std::isfinite(r)) return false;
    double q = r / d;
    if (q > kMaxSteps) return false;
    // Values that differ only below the comparison tolerance give no step to build on.
    std::uint32_t rounded = RoundCount(q);
    if (rounded == 0) return false;
    double s = r / rounded;
    double t = s * kTolerance;
    std::int32_t k = 1;
    for (std::uint32_t i = first; i < end;) {
        if (Fits(v[i], smallest, s, t)) {
            ++i;
            continue;
        }
        if (k > kMaxRefinements) return false;
        ++k;
        // E.g. d 0.2 and k 2 give candidate 0.1, which fits {0.0, 0.2, 0.5, 0.3}.
        q = r / (d / k);
        if (q > kMaxSteps) return false;
        rounded = RoundCount(q);
        if (rounded == 0) return false;
        s = r / rounded;
        t = s * kTolerance;
        i = first;
    }
    // E.g. r 2 and s 0.5 give 4 steps and 5 levels.
    const std::uint32_t steps = RoundCount(r / s);
    if (steps == 0) return false;
    grid.minimum = smallest;
    grid.levels = static_cast<std::int32_t>(steps) + 1;
    grid.step = r / steps;
    return true;
}

}  // namespace tvr::model
