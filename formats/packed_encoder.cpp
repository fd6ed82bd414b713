#include "formats/packed_encoder.h"

#include "model/channel.h"

#include <algorithm>
#include <cmath>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tvr::formats {

namespace {

constexpr double kMaxSteps = 2147483647.0;
constexpr double kTolerance = 1e-8;
constexpr std::int32_t kMaxRefinements = 100;
// Segments of Y data: at most this many, of at least kMinSegment samples each.
constexpr std::uint32_t kMaxSegments = 16;
constexpr std::uint32_t kMinSegment = 256;

// RoundToInt of the model (halves away from zero, saturating at 2147483646 and -2147483647, NaN 0),
// inline: the grid tests and the packer round every sample.
inline int RoundCode(double v)
{
    if (!(v <= 2147483646.0 && v >= -2147483647.0)) return RoundToInt(v);
    const int t = static_cast<int>(v);
    if (v >= 0) return v >= t + 0.5 ? t + 1 : t;
    return v <= t - 0.5 ? t - 1 : t;
}

// Grid counts are non-negative here (their quotients were checked against kMaxSteps first).
std::uint32_t RoundCount(double q) { return static_cast<std::uint32_t>(RoundCode(q)); }

inline bool Fits(double value, double minimum, double step, double tolerance)
{
    const double code = static_cast<double>(RoundCode((value - minimum) / step));
    return std::fabs(code * step + minimum - value) <= tolerance;
}

// Fits without branches, for values whose code lies inside the range of RoundCode; false (not a verdict)
// outside it.
inline bool FitsInRange(double value, double minimum, double step, double tolerance)
{
    const double q = (value - minimum) / step;
    const bool inRange = q <= 2147483646.0 && q >= -2147483647.0;
    const double t = static_cast<double>(static_cast<int>(inRange ? q : 0.0));
    // Truncation moves toward zero, so only one of the two corrections can apply.
    const double code = t + static_cast<double>(q >= t + 0.5) - static_cast<double>(q <= t - 0.5);
    return inRange & (std::fabs(code * step + minimum - value) <= tolerance);
}

// The index of the first of n values off the grid, or n; value(i) gives value i. Blocks of values are
// checked without branches, and a block with a doubtful value once more value by value.
template <typename ValueOf>
std::uint32_t FirstMisfitOf(std::uint32_t n, double minimum, double step, double tolerance, ValueOf value)
{
    constexpr std::uint32_t kBlock = 8;
    std::uint32_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        bool fit = true;
        for (std::uint32_t j = 0; j < kBlock; ++j) fit &= FitsInRange(value(i + j), minimum, step, tolerance);
        if (fit) continue;
        for (std::uint32_t j = 0; j < kBlock; ++j)
            if (!Fits(value(i + j), minimum, step, tolerance)) return i + j;
    }
    for (; i < n; ++i)
        if (!Fits(value(i), minimum, step, tolerance)) return i;
    return n;
}

// The index of the first value of v[first, end) off the grid, or end.
std::uint32_t FirstMisfit(const double* v, std::uint32_t first, std::uint32_t end, double minimum,
                          double step, double tolerance)
{
    const double* w = v + first;
    return first +
           FirstMisfitOf(end - first, minimum, step, tolerance, [w](std::uint32_t i) { return w[i]; });
}

// The same over the differences v[j+1] - v[j] of v[first, end), the last one being 0.
std::uint32_t FirstMisfitOfDifferences(const double* v, std::uint32_t first, std::uint32_t end,
                                       double minimum, double step, double tolerance)
{
    const double* w = v + first;
    const std::uint32_t j = FirstMisfitOf(end - first - 1, minimum, step, tolerance,
                                          [w](std::uint32_t i) { return w[i + 1] - w[i]; });
    if (j < end - first - 1) return first + j;
    return Fits(0.0, minimum, step, tolerance) ? end : end - 1;
}

// What the level grid needs of one scan over its range: the extremes and the smallest neighbour
// difference that is not a rounding artefact.
struct LevelScan {
    double largest = 0.0;
    double smallest = 0.0;
    double d = 1e300;
    void Start(double v)
    {
        largest = v;
        smallest = v;
        d = 1e300;
    }
    void Add(double v)
    {
        largest = std::max(largest, v);
        smallest = std::min(smallest, v);
    }
};

// What the delta grid needs: the extremes of the differences and the smallest change between
// neighbouring differences. Whether a change counts depends on the range of all differences, known only
// at the end; the scan keeps the smallest change above the tolerance of the range seen so far, which
// can only grow, so every change that counts at the end is among those kept.
struct DeltaScan {
    double lo = 0.0;  // the smallest difference, or 0 when none is negative
    double hi = 0.0;  // the largest difference, or 0 when none is positive
    double smallestKept = 1e300;
    double lastD = 0.0;
};

// The level grid from its scan: the step first from the smallest difference, refined up to 100 times
// until every value fits.
class LevelGridFinder {
public:
    LevelGridFinder(const double* v, std::uint32_t first, std::uint32_t end, const LevelScan& scan)
        : m_v(v), m_first(first), m_end(end), m_scan(scan)
    {
        if (scan.largest == scan.smallest) {
            m_constant = true;
            return;
        }
        m_r = scan.largest - scan.smallest;
        if (!std::isfinite(m_r)) return;
        m_possible = SetStep(m_r / scan.d);
    }
    // False when the grid is ruled out before any value was checked.
    bool IsPossible() const { return m_constant || m_possible; }
    // The levels of the first step tried; refinement only adds levels.
    std::int32_t GetFewestLevels() const
    {
        return m_constant ? 1 : static_cast<std::int32_t>(RoundCount(m_r / m_s)) + 1;
    }
    bool Find(TVRQuantGrid& grid)
    {
        grid = TVRQuantGrid{};
        if (m_constant) {
            grid = TVRQuantGrid{1.0, m_scan.smallest, 1};
            return true;
        }
        if (!m_possible) return false;
        for (std::int32_t k = 1;; ++k) {
            if (FirstMisfit(m_v, m_first, m_end, m_scan.smallest, m_s, m_s * kTolerance) == m_end) break;
            if (k > kMaxRefinements) return false;
            if (!SetStep(m_r / (m_scan.d / (k + 1)))) return false;
        }
        const std::uint32_t steps = RoundCount(m_r / m_s);
        if (steps == 0) return false;
        grid.minimum = m_scan.smallest;
        grid.levels = static_cast<std::int32_t>(steps) + 1;
        grid.step = m_r / steps;
        return true;
    }

private:
    bool SetStep(double q)
    {
        if (q > kMaxSteps) return false;
        // Values that differ only below the comparison tolerance give no step to build on.
        const std::uint32_t rounded = RoundCount(q);
        if (rounded == 0) return false;
        m_s = m_r / rounded;
        return true;
    }

    const double* m_v;
    std::uint32_t m_first;
    std::uint32_t m_end;
    LevelScan m_scan;
    bool m_constant = false;
    bool m_possible = false;
    double m_r = 0.0;
    double m_s = 0.0;
};

// The delta grid from its scan (which needs at least two values).
class DeltaGridFinder {
public:
    DeltaGridFinder(const double* v, std::uint32_t first, std::uint32_t end, const LevelScan& values,
                    const DeltaScan& scan)
        : m_v(v), m_first(first), m_end(end)
    {
        m_lo = scan.lo;
        const double hi = scan.hi;
        m_range = hi - m_lo;
        if (!std::isfinite(m_range)) return;
        const double tolerance = m_range * 1e-12;
        double h = scan.smallestKept > tolerance ? scan.smallestKept : SmallestChange(tolerance);
        // The closing difference 0 after the last real one.
        if (scan.lastD != 0.0 && std::fabs(scan.lastD) > tolerance) h = std::min(h, std::fabs(scan.lastD));
        if (hi == m_lo) {
            m_constant = true;
            return;
        }
        if (m_range / h > kMaxSteps) return;
        m_h = h;
        m_valueRange = values.largest - values.smallest;
        if (!std::isfinite(m_valueRange)) return;
        m_possible = SetStep(1);
    }
    bool IsPossible() const { return m_constant || m_possible; }
    std::int32_t GetFewestLevels() const { return m_constant ? 1 : RoundCode(m_range / m_s) + 1; }
    bool Find(TVRQuantGrid& grid)
    {
        grid = TVRQuantGrid{};
        if (m_constant) {
            grid = TVRQuantGrid{1.0, m_lo, 1};
            return true;
        }
        if (!m_possible) return false;
        for (std::int32_t k = 1;; ++k) {
            if (FirstMisfitOfDifferences(m_v, m_first, m_end, m_lo, m_s, m_s * kTolerance) == m_end) break;
            if (k > kMaxRefinements) return false;
            if (!SetStep(k + 1)) return false;
        }
        // The decoder sums the steps in 32 bits: a value range of more than 2e9 steps would overflow it.
        if (m_valueRange / m_s > 2e9) return false;
        grid.minimum = m_lo;
        grid.levels = RoundCode(m_range / m_s) + 1;
        grid.step = m_s;
        return true;
    }

private:
    bool SetStep(std::int32_t k)
    {
        const double h = k == 1 ? m_h : m_h / k;
        if (k > 1 && m_range / h > kMaxSteps) return false;
        const std::uint32_t rounded = RoundCount(m_valueRange / h);
        if (rounded == 0) return false;
        m_s = m_valueRange / rounded;
        return true;
    }
    // The exact smallest change, for the rare range whose kept change turned out too small to count.
    double SmallestChange(double tolerance) const
    {
        double h = 1e300;
        double previous = m_v[m_first + 1] - m_v[m_first];
        for (std::uint32_t j = m_first + 1; j + 1 < m_end; ++j) {
            const double dj = m_v[j + 1] - m_v[j];
            if (dj != previous && std::fabs(dj - previous) > tolerance)
                h = std::min(h, std::fabs(dj - previous));
            previous = dj;
        }
        return h;
    }

    const double* m_v;
    std::uint32_t m_first;
    std::uint32_t m_end;
    bool m_constant = false;
    bool m_possible = false;
    double m_lo = 0.0;
    double m_range = 0.0;
    double m_h = 1e300;
    double m_valueRange = 0.0;
    double m_s = 0.0;
};

#if defined(__SSE2__)
// The branch-free part of ScanRange two values at a time, over v[i, end) with i >= 2 values after the
// start of the range: even and odd values in two lanes, each with its own extremes and minima, merged at
// the end. The differences and changes are formed again from the neighbours in memory, so they are the
// same numbers a value-by-value pass computes. False when a value is not finite.
bool ScanPairs(const double* v, std::uint32_t i, std::uint32_t end, double& smallest, double& largest,
               double& d, double& lo, double& hi, double& kept)
{
    constexpr std::uint32_t kBlock = 4096;
    const std::uint32_t start = i;
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
    const __m128d largestFinite = _mm_set1_pd(1.7976931348623157e308);
    const __m128d none = _mm_set1_pd(1e300);
    const __m128d relative = _mm_set1_pd(1e-12);
    // _mm_min_pd(x, acc) keeps acc on ties, as a fold with std::min keeps the earlier of equal values.
    __m128d smallestL = _mm_set1_pd(smallest);
    __m128d largestL = _mm_set1_pd(largest);
    __m128d dL = _mm_set1_pd(d);
    __m128d loL = _mm_set1_pd(lo);
    __m128d hiL = _mm_set1_pd(hi);
    __m128d keptL = _mm_set1_pd(kept);
    while (i < end) {
        const std::uint32_t blockEnd = std::min(end, i + kBlock);
        __m128d finite = _mm_castsi128_pd(_mm_set1_epi32(-1));
        for (; i < blockEnd; i += 2) {
            const __m128d x = _mm_loadu_pd(v + i);
            const __m128d previous = _mm_loadu_pd(v + i - 1);
            const __m128d before = _mm_loadu_pd(v + i - 2);
            const __m128d size = _mm_and_pd(x, absMask);
            finite = _mm_and_pd(finite, _mm_cmple_pd(size, largestFinite));
            smallestL = _mm_min_pd(x, smallestL);
            largestL = _mm_max_pd(x, largestL);
            const __m128d step = _mm_sub_pd(x, previous);
            const __m128d diff = _mm_and_pd(step, absMask);
            const __m128d threshold = _mm_mul_pd(relative, _mm_max_pd(size, _mm_and_pd(previous, absMask)));
            const __m128d counts = _mm_cmpgt_pd(diff, threshold);
            dL = _mm_min_pd(_mm_or_pd(_mm_and_pd(counts, diff), _mm_andnot_pd(counts, none)), dL);
            loL = _mm_min_pd(step, loL);
            hiL = _mm_max_pd(step, hiL);
            const __m128d change = _mm_and_pd(_mm_sub_pd(step, _mm_sub_pd(previous, before)), absMask);
            const __m128d tolerance = _mm_mul_pd(_mm_sub_pd(hiL, loL), relative);
            const __m128d kept2 = _mm_cmpgt_pd(change, tolerance);
            keptL = _mm_min_pd(_mm_or_pd(_mm_and_pd(kept2, change), _mm_andnot_pd(kept2, none)), keptL);
        }
        if (_mm_movemask_pd(finite) != 3) return false;
    }
    double lane[2];
    // Merges the lanes of an extreme; equal zeros of both signs leave open which came first, and the
    // range is then folded once more value by value.
    auto merge = [&](__m128d l, double& out, bool minimum) {
        _mm_storeu_pd(lane, l);
        if (lane[0] == lane[1] && std::signbit(lane[0]) != std::signbit(lane[1])) {
            for (std::uint32_t j = start; j < end; ++j)
                out = minimum ? std::min(out, v[j]) : std::max(out, v[j]);
            return;
        }
        out = minimum ? std::min(lane[0], lane[1]) : std::max(lane[0], lane[1]);
    };
    merge(smallestL, smallest, true);
    merge(largestL, largest, false);
    _mm_storeu_pd(lane, dL);
    d = std::min(lane[0], lane[1]);
    _mm_storeu_pd(lane, loL);
    lo = std::min(lane[0], lane[1]);
    _mm_storeu_pd(lane, hiL);
    hi = std::max(lane[0], lane[1]);
    _mm_storeu_pd(lane, keptL);
    kept = std::min(lane[0], lane[1]);
    return true;
}
#endif

// A difference of two neighbouring values that is a step of the data, not a rounding artefact. (Equal
// values have a difference of 0, which never passes.)
inline bool IsStepDifference(double diff, double a, double b)
{
    return diff > 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

// One pass over v[first, end) for the level grid of the whole range, the level grids of `segments`
// pieces of `length` samples (the last takes the rest) and the delta grid. False, with the scan
// abandoned within a few thousand samples, when a value is not finite: it rules out every grid.
bool ScanRange(const double* v, std::uint32_t first, std::uint32_t end, std::uint32_t segments,
               std::uint32_t length, LevelScan& whole, LevelScan* pieces, DeltaScan& delta)
{
    constexpr std::uint32_t kBlock = 4096;
    delta = DeltaScan{};
    double wholeD = 1e300;
    double previous = v[first];
    bool haveD = false;
    for (std::uint32_t s = 0; s < segments; ++s) {
        const std::uint32_t a = first + s * length;
        const std::uint32_t b = s + 1 == segments ? end : a + length;
        LevelScan& piece = pieces[s];
        piece.Start(v[a]);
        std::uint32_t i = a;
        // The first value of the range, the first difference and the first value of each later piece
        // (whose difference to the piece before counts for the whole range only) one by one.
        for (; i < b && (i == a || !haveD); ++i) {
            const double x = v[i];
            if (!std::isfinite(x)) return false;
            piece.Add(x);
            if (i == first) continue;
            const double step = x - previous;
            const double diff = std::fabs(step);
            if (IsStepDifference(diff, x, previous)) {
                wholeD = std::min(wholeD, diff);
                if (i > a) piece.d = std::min(piece.d, diff);
            }
            delta.lo = std::min(delta.lo, step);
            delta.hi = std::max(delta.hi, step);
            if (haveD) {
                const double change = std::fabs(step - delta.lastD);
                if (change > (delta.hi - delta.lo) * 1e-12)
                    delta.smallestKept = std::min(delta.smallestKept, change);
            }
            delta.lastD = step;
            haveD = true;
            previous = x;
        }
        // The rest without branches: the minima take 1e300 for a difference that does not count.
        double smallest = piece.smallest;
        double largest = piece.largest;
        double d = piece.d;
        double lo = delta.lo;
        double hi = delta.hi;
        double kept = delta.smallestKept;
        double lastD = delta.lastD;
#if defined(__SSE2__)
        if (b - i >= 2) {
            const std::uint32_t pairsEnd = i + ((b - i) & ~1u);
            if (!ScanPairs(v, i, pairsEnd, smallest, largest, d, lo, hi, kept)) return false;
            i = pairsEnd;
            previous = v[i - 1];
            lastD = v[i - 1] - v[i - 2];
        }
#endif
        double previousSize = std::fabs(previous);
        while (i < b) {
            const std::uint32_t blockEnd = std::min(b, i + kBlock);
            bool finite = true;
            for (; i < blockEnd; ++i) {
                const double x = v[i];
                finite &= std::isfinite(x);
                smallest = std::min(smallest, x);
                largest = std::max(largest, x);
                const double step = x - previous;
                const double diff = std::fabs(step);
                const double size = std::fabs(x);
                d = std::min(d, diff > 1e-12 * std::max(size, previousSize) ? diff : 1e300);
                lo = std::min(lo, step);
                hi = std::max(hi, step);
                const double change = std::fabs(step - lastD);
                kept = std::min(kept, change > (hi - lo) * 1e-12 ? change : 1e300);
                lastD = step;
                previous = x;
                previousSize = size;
            }
            if (!finite) return false;
        }
        piece.smallest = smallest;
        piece.largest = largest;
        piece.d = d;
        delta.lo = lo;
        delta.hi = hi;
        delta.smallestKept = kept;
        delta.lastD = lastD;
    }
    // The whole range's extremes in the same order a single fold would meet them.
    whole = pieces[0];
    for (std::uint32_t s = 1; s < segments; ++s) {
        whole.largest = std::max(whole.largest, pieces[s].largest);
        whole.smallest = std::min(whole.smallest, pieces[s].smallest);
    }
    whole.d = wholeD;
    for (std::uint32_t s = 0; s < segments; ++s) whole.d = std::min(whole.d, pieces[s].d);
    return true;
}

}  // namespace

bool FindLevelGrid(const double* v, std::uint32_t count, std::uint32_t first, std::uint32_t end,
                   TVRQuantGrid& grid)
{
    grid = TVRQuantGrid{};
    if (count < 2 || v == nullptr || first >= end || end > count) return false;
    LevelScan scan;
    scan.Start(v[first]);
    double previous = v[first];
    for (std::uint32_t i = first; i < end; ++i) {
        const double a = v[i];
        if (!std::isfinite(a)) return false;
        scan.Add(a);
        const double diff = std::fabs(a - previous);
        if (i > first && IsStepDifference(diff, a, previous)) scan.d = std::min(scan.d, diff);
        previous = a;
    }
    return LevelGridFinder(v, first, end, scan).Find(grid);
}

bool FindDeltaGrid(const double* v, std::uint32_t count, std::uint32_t first, std::uint32_t end,
                   TVRQuantGrid& grid)
{
    grid = TVRQuantGrid{};
    if (count < 2 || v == nullptr || end > count || first >= end || end - first < 2) return false;
    LevelScan values;
    LevelScan piece;
    DeltaScan delta;
    if (!ScanRange(v, first, end, 1, end - first, values, &piece, delta)) return false;
    return DeltaGridFinder(v, first, end, values, delta).Find(grid);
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

std::uint32_t GetBlockBitWidth(std::int32_t levels, bool x, bool differential)
{
    if (levels == 1 && !differential && !x) return 0;
    return static_cast<std::uint32_t>(GetPackedBitWidth(levels));
}

std::uint64_t GetPackedByteCount(std::uint64_t n, std::uint32_t w) { return (n * w + 7) / 8; }

std::uint32_t GetPackedCode(double v, double offset, double factor, std::uint32_t w)
{
    const auto code = static_cast<std::uint32_t>(RoundCode((v - offset) / factor));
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

namespace {

template <bool kDifferences>
void PackCodesOf(const double* values, std::uint32_t count, std::uint32_t w, double offset, double factor,
                 const std::function<void(const std::uint8_t*, std::uint32_t)>& sink)
{
    constexpr std::uint32_t kPiece = 65536;
    std::uint8_t piece[kPiece + 8];
    std::uint32_t pos = 0;
    const std::uint32_t mask = w >= 32 ? 0xFFFFFFFFu : ((1u << w) - 1u);
    // acc holds fewer than 32 pending bits between codes, so one code of up to 32 bits always fits.
    std::uint64_t acc = 0;
    std::uint32_t bits = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double v = kDifferences ? values[i + 1] - values[i] : values[i];
        const auto code = static_cast<std::uint32_t>(RoundCode((v - offset) / factor)) & mask;
        acc = (acc << w) | code;
        bits += w;
        if (bits >= 32) {
            bits -= 32;
            const auto word = static_cast<std::uint32_t>(acc >> bits);
            piece[pos] = static_cast<std::uint8_t>(word >> 24);
            piece[pos + 1] = static_cast<std::uint8_t>(word >> 16);
            piece[pos + 2] = static_cast<std::uint8_t>(word >> 8);
            piece[pos + 3] = static_cast<std::uint8_t>(word);
            pos += 4;
            acc &= (std::uint64_t{1} << bits) - 1u;
            if (pos >= kPiece) {
                sink(piece, pos);
                pos = 0;
            }
        }
    }
    for (; bits >= 8; bits -= 8) piece[pos++] = static_cast<std::uint8_t>(acc >> (bits - 8));
    if (bits > 0) piece[pos++] = static_cast<std::uint8_t>(acc << (8 - bits));
    if (pos > 0) sink(piece, pos);
}

}  // namespace

void PackCodes(const double* values, std::uint32_t count, bool differences, std::uint32_t w, double offset,
               double factor, const std::function<void(const std::uint8_t*, std::uint32_t)>& sink)
{
    if (values == nullptr || w == 0 || w > 32) return;
    if (differences)
        PackCodesOf<true>(values, count, w, offset, factor, sink);
    else
        PackCodesOf<false>(values, count, w, offset, factor, sink);
}

TVRYCodingPlan PlanYCoding(const double* y, std::uint32_t count, std::uint32_t first, std::uint32_t end)
{
    TVRYCodingPlan plan;
    if (end <= first || end > count || y == nullptr) return plan;
    const std::uint32_t n = end - first;
    // A range of one sample in a longer channel is one level; a channel of one sample has no grid.
    if (count < 2) return plan;

    std::uint32_t k = kMaxSegments;
    while (n / k < kMinSegment && k > 1) --k;
    const std::uint32_t length = n / k;
    LevelScan whole;
    LevelScan pieces[kMaxSegments];
    DeltaScan deltaScan;
    if (!ScanRange(y, first, end, k, length, whole, pieces, deltaScan)) return plan;

    LevelGridFinder levelFinder(y, first, end, whole);
    TVRQuantGrid level;
    const bool levelFound = levelFinder.Find(level);
    const std::int32_t eL = GetEstimateBits(level.levels);
    const std::uint64_t levelSize = 21 + (std::uint64_t{n} * eL) / 8;

    // The delta grid is only searched when its answer can change the plan.
    const bool deltaPossible = n >= 2;
    std::optional<DeltaGridFinder> deltaFinder;
    if (deltaPossible) deltaFinder.emplace(y, first, end, whole, deltaScan);
    TVRQuantGrid delta;
    std::optional<bool> deltaFound;
    auto findDelta = [&] {
        if (!deltaFound) deltaFound = deltaFinder && deltaFinder->Find(delta);
        return *deltaFound;
    };
    auto deltaSize = [&] { return 29 + (std::uint64_t{n} * GetEstimateBits(delta.levels)) / 8; };

    // Segments: every one must have a grid. Their sum is at least what their first steps need, so one
    // block that is no larger than that wins without checking a single segment value.
    bool oneBlock = k < 2;
    std::uint64_t segmentSum = 0;
    if (!oneBlock) {
        std::uint64_t fewest = 0;
        for (std::uint32_t s = 0; s < k && !oneBlock; ++s) {
            const std::uint32_t a = first + s * length;
            const std::uint32_t b = s + 1 == k ? end : a + length;
            const LevelGridFinder finder(y, a, b, pieces[s]);
            if (!finder.IsPossible())
                oneBlock = true;
            else
                fewest += 21 + (std::uint64_t{b - a} * GetEstimateBits(finder.GetFewestLevels())) / 8;
        }
        if (!oneBlock && levelFound && levelSize <= fewest) oneBlock = true;
    }
    if (!oneBlock) {
        for (std::uint32_t s = 0; s < k; ++s) {
            const std::uint32_t a = first + s * length;
            const std::uint32_t b = s + 1 == k ? end : a + length;
            TVRQuantGrid g;
            if (!LevelGridFinder(y, a, b, pieces[s]).Find(g)) {
                oneBlock = true;
                break;
            }
            plan.segmentStarts.push_back(a);
            plan.segmentGrids.push_back(g);
            segmentSum += 21 + (std::uint64_t{b - a} * GetEstimateBits(g.levels)) / 8;
        }
        if (!oneBlock)
            oneBlock = (levelFound && levelSize <= segmentSum) || (findDelta() && deltaSize() <= segmentSum);
    }
    if (!oneBlock) {
        plan.segmentStarts.push_back(end);
        plan.kind = TVRYCodingPlan::kSegments;
        return plan;
    }
    plan.segmentStarts.clear();
    plan.segmentGrids.clear();
    // A delta grid whose first step already needs as many bits as the level grid never replaces it.
    const bool deltaCanWin = !levelFound || (deltaFinder && deltaFinder->IsPossible() &&
                                             GetEstimateBits(deltaFinder->GetFewestLevels()) < eL);
    if (deltaCanWin && findDelta() && (!levelFound || GetEstimateBits(delta.levels) < eL)) {
        plan.kind = TVRYCodingPlan::kDifferential;
        plan.grid = delta;
    } else if (levelFound) {
        plan.kind = TVRYCodingPlan::kLevel;
        plan.grid = level;
    }
    return plan;
}

TVRYCodingPlan PlanXCoding(const double* x, std::uint32_t count)
{
    TVRYCodingPlan plan;
    if (count < 2 || x == nullptr) return plan;
    LevelScan values;
    LevelScan piece;
    DeltaScan deltaScan;
    if (!ScanRange(x, 0, count, 1, count, values, &piece, deltaScan)) return plan;
    TVRQuantGrid level;
    const bool levelFound = LevelGridFinder(x, 0, count, values).Find(level);
    const std::int32_t eL = GetEstimateBits(level.levels);
    DeltaGridFinder deltaFinder(x, 0, count, values, deltaScan);
    // Level coding wins ties, so a delta grid that cannot need fewer bits is not searched.
    TVRQuantGrid delta;
    if ((!levelFound || (deltaFinder.IsPossible() && GetEstimateBits(deltaFinder.GetFewestLevels()) < eL)) &&
        deltaFinder.Find(delta) && (!levelFound || GetEstimateBits(delta.levels) < eL)) {
        plan.kind = TVRYCodingPlan::kDifferential;
        plan.grid = delta;
    } else if (levelFound) {
        plan.kind = TVRYCodingPlan::kLevel;
        plan.grid = level;
    }
    return plan;
}

namespace {

// Calls f(start, count, differences, grid) for each packed block of the plan, in order: count codes of
// the values from index start on (of their differences when differences is set).
template <typename F>
void ForEachPackedBlock(std::uint32_t first, std::uint32_t end, const TVRYCodingPlan& plan, F f)
{
    switch (plan.kind) {
        case TVRYCodingPlan::kLevel:
            f(first, end - first, false, plan.grid);
            break;
        case TVRYCodingPlan::kDifferential:
            f(first, end - first - 1, true, plan.grid);
            break;
        case TVRYCodingPlan::kSegments:
            for (std::size_t s = 0; s < plan.segmentGrids.size(); ++s)
                f(plan.segmentStarts[s], plan.segmentStarts[s + 1] - plan.segmentStarts[s], false,
                  plan.segmentGrids[s]);
            break;
        case TVRYCodingPlan::kPlain:
            break;
    }
}

}  // namespace

std::uint64_t GetPlannedCodeBytes(const TVRYCodingPlan& plan, std::uint32_t first, std::uint32_t end, bool x)
{
    std::uint64_t bytes = 0;
    ForEachPackedBlock(first, end, plan,
                       [&](std::uint32_t, std::uint32_t n, bool differences, const TVRQuantGrid& g) {
                           bytes += GetPackedByteCount(n, GetBlockBitWidth(g.levels, x, differences));
                       });
    return bytes;
}

void PackPlanAhead(const double* v, std::uint32_t first, std::uint32_t end, bool x, TVRYCodingPlan& plan)
{
    plan.codes.clear();
    ForEachPackedBlock(first, end, plan,
                       [&](std::uint32_t start, std::uint32_t n, bool differences, const TVRQuantGrid& g) {
                           const std::uint32_t w = GetBlockBitWidth(g.levels, x, differences);
                           std::vector<std::uint8_t>& out = plan.codes.emplace_back();
                           out.reserve(GetPackedByteCount(n, w));
                           if (w > 0)
                               PackCodes(v + start, n, differences, w, g.minimum, GetBlockFactor(g.step),
                                         [&](const std::uint8_t* bytes, std::uint32_t k) {
                                             out.insert(out.end(), bytes, bytes + k);
                                         });
                       });
}

}  // namespace tvr::formats
