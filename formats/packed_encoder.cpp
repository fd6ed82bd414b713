#include "formats/packed_encoder.h"

#include "model/channel.h"

#include <algorithm>
#include <cmath>

namespace tvr::formats {

namespace {

constexpr double kMaxSteps = 2147483647.0;
constexpr double kTolerance = 1e-8;
constexpr std::int32_t kMaxRefinements = 100;

// Grid counts are non-negative here (their quotients were checked against kMaxSteps first).
std::uint32_t RoundCount(double q) { return static_cast<std::uint32_t>(RoundToInt(q)); }

bool Fits(double value, double minimum, double step, double tolerance)
{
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
    if (largest == smallest) {
        grid = TVRQuantGrid{1.0, smallest, 1};
        return true;
    }
    const double r = largest - smallest;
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
        q = r / (d / k);
        if (q > kMaxSteps) return false;
        rounded = RoundCount(q);
        if (rounded == 0) return false;
        s = r / rounded;
        t = s * kTolerance;
        i = first;
    }
    const std::uint32_t steps = RoundCount(r / s);
    if (steps == 0) return false;
    grid.minimum = smallest;
    grid.levels = static_cast<std::int32_t>(steps) + 1;
    grid.step = r / steps;
    return true;
}

bool FindDeltaGrid(const double* v, std::uint32_t count, std::uint32_t first, std::uint32_t end,
                   TVRQuantGrid& grid)
{
    grid = TVRQuantGrid{};
    if (count < 2 || v == nullptr || end > count || first >= end || end - first < 2) return false;
    // D[j] = v[j+1] - v[j] for j < end - 1; the last D is 0.
    auto delta = [&](std::uint32_t j) { return j + 1 < end ? v[j + 1] - v[j] : 0.0; };
    double smallestD = v[first + 1] - v[first];
    double largestD = smallestD;
    double smallestV = v[first];
    double largestV = v[first];
    for (std::uint32_t j = first; j < end; ++j) {
        if (!std::isfinite(v[j])) return false;
        smallestV = std::min(smallestV, v[j]);
        largestV = std::max(largestV, v[j]);
        if (j + 1 < end) {
            const double dj = v[j + 1] - v[j];
            smallestD = std::min(smallestD, dj);
            largestD = std::max(largestD, dj);
        }
    }
    const double lo = std::min(0.0, smallestD);
    const double hi = std::max(0.0, largestD);
    const double range = hi - lo;
    if (!std::isfinite(range)) return false;
    double h = 1e300;
    const double changeTolerance = range * 1e-12;
    double previous = v[first + 1] - v[first];
    auto noteChange = [&](double dj) {
        if (dj != previous && std::fabs(dj - previous) > changeTolerance)
            h = std::min(h, std::fabs(dj - previous));
        previous = dj;
    };
    // The differences of the samples, then the closing 0 (kept out of the hot loop).
    for (std::uint32_t j = first + 1; j + 1 < end; ++j) noteChange(v[j + 1] - v[j]);
    noteChange(0.0);
    if (hi == lo) {
        grid = TVRQuantGrid{1.0, lo, 1};
        return true;
    }
    if (range / h > kMaxSteps) return false;
    const double valueRange = largestV - smallestV;
    if (!std::isfinite(valueRange)) return false;
    std::uint32_t rounded = RoundCount(valueRange / h);
    if (rounded == 0) return false;
    double s = valueRange / rounded;
    double t = s * kTolerance;
    std::int32_t k = 1;
    for (std::uint32_t j = first; j < end;) {
        if (Fits(delta(j), lo, s, t)) {
            ++j;
            continue;
        }
        if (k > kMaxRefinements) return false;
        ++k;
        if (range / (h / k) > kMaxSteps) return false;
        rounded = RoundCount(valueRange / (h / k));
        if (rounded == 0) return false;
        s = valueRange / rounded;
        t = s * kTolerance;
        j = first;
    }
    // The decoder sums the steps in 32 bits: a value range of more than 2e9 steps would overflow it.
    if (valueRange / s > 2e9) return false;
    grid.minimum = lo;
    grid.levels = RoundToInt(range / s) + 1;
    grid.step = s;
    return true;
}

std::int32_t GetEstimateBits(std::int32_t levels)
{
    std::int32_t e = 1;
    while (e < 32 && (std::int64_t{1} << e) <= levels) ++e;
    return e;
}

std::int32_t GetPackedBitWidth(std::int32_t levels)
{
    std::int32_t w = 1;
    while (w < 32 && (std::int64_t{1} << w) < levels) ++w;
    return w;
}

std::uint64_t GetPackedByteCount(std::uint64_t n, std::uint32_t w) { return (n * w + 7) / 8; }

std::uint32_t GetPackedCode(double v, double offset, double factor, std::uint32_t w)
{
    const auto code = static_cast<std::uint32_t>(RoundToInt((v - offset) / factor));
    return w >= 32 ? code : (code & ((1u << w) - 1u));
}

void PackValues(std::uint8_t* bytes, std::uint32_t m, std::uint32_t count, std::uint32_t w, double offset,
                double factor, const double* values)
{
    if (bytes == nullptr || m == 0) return;
    std::fill(bytes, bytes + m, std::uint8_t{0});
    if (w == 0 || w > 32 || values == nullptr) return;
    std::uint64_t acc = 0;
    std::uint32_t bits = 0;
    std::uint32_t pos = 0;
    for (std::uint32_t i = 0; i < count && pos < m; ++i) {
        acc = (acc << w) | GetPackedCode(values[i], offset, factor, w);
        bits += w;
        while (bits >= 8 && pos < m) {
            bits -= 8;
            bytes[pos++] = static_cast<std::uint8_t>(acc >> bits);
        }
        acc &= (std::uint64_t{1} << bits) - 1u;
    }
    if (bits > 0 && pos < m) bytes[pos] = static_cast<std::uint8_t>(acc << (8 - bits));
}

TVRYCodingPlan PlanYCoding(const double* y, std::uint32_t count, std::uint32_t first, std::uint32_t end)
{
    TVRYCodingPlan plan;
    if (end <= first || end > count) return plan;
    const std::uint32_t n = end - first;

    // Segments of at least 256 samples, at most 16 of them.
    std::uint32_t k = 16;
    while (n / k < 256 && k > 1) --k;
    bool segmented = k >= 2;
    std::uint64_t segmentSum = 0;
    if (segmented) {
        const std::uint32_t length = n / k;
        for (std::uint32_t s = 0; s < k; ++s) {
            const std::uint32_t a = first + s * length;
            const std::uint32_t b = s + 1 == k ? end : a + length;
            TVRQuantGrid g;
            if (!FindLevelGrid(y, count, a, b, g)) {
                segmented = false;
                break;
            }
            plan.segmentStarts.push_back(a);
            plan.segmentGrids.push_back(g);
            segmentSum += 21 + (std::uint64_t{b - a} * GetEstimateBits(g.levels)) / 8;
        }
        plan.segmentStarts.push_back(end);
    }

    TVRQuantGrid level;
    TVRQuantGrid delta;
    const bool levelFound = FindLevelGrid(y, count, first, end, level);
    const bool deltaFound = FindDeltaGrid(y, count, first, end, delta);
    const std::int32_t eL = GetEstimateBits(level.levels);
    const std::int32_t eD = GetEstimateBits(delta.levels);
    const std::uint64_t levelSize = 21 + (std::uint64_t{n} * eL) / 8;
    const std::uint64_t deltaSize = 29 + (std::uint64_t{n} * eD) / 8;

    const bool oneBlock =
        !segmented || (levelFound && levelSize <= segmentSum) || (deltaFound && deltaSize <= segmentSum);
    if (oneBlock) {
        plan.segmentStarts.clear();
        plan.segmentGrids.clear();
        if (!levelFound || (deltaFound && eD < eL)) {
            plan.kind = deltaFound ? TVRYCodingPlan::kDifferential : TVRYCodingPlan::kPlain;
            plan.grid = delta;
        } else {
            plan.kind = TVRYCodingPlan::kLevel;
            plan.grid = level;
        }
    } else {
        plan.kind = TVRYCodingPlan::kSegments;
    }
    return plan;
}

}  // namespace tvr::formats
