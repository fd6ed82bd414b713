// The read side of CTVRChannel: values and x positions, time mapping, index searches, interpolation,
// value ranges, statistics, dominant steps and comparisons. None of these changes the channel's data;
// the searches the curve window calls per pixel column do not allocate.
#include "model/channel.h"

#include "foundation/rect.h"

#include "platform/sample_storage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kBig = CTVRChannel::kBig;

// A non-negative double truncated to an index (saturating, NaN gives 0).
std::int64_t TruncIndex(double v) { return TruncateToInt(v); }

bool StrictlyBetween(double v, double a, double b) { return (a < v && v < b) || (b < v && v < a); }

// The "relative above 1, absolute below" difference of CompareWith.
double Difference(double a, double b)
{
    return std::fabs(a) > 1.0 ? std::fabs((a - b) / a) : std::fabs(a - b);
}

// What one scan of GetStatistics finds over the valid samples of a range.
struct StatisticsScan {
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    double min = kBig;
    double max = -kBig;
    double sum = 0.0;
    double squares = 0.0;  // sum of the squared deviations from the mean
    std::uint32_t count = 0;
    std::uint32_t minIndex = kNone;  // first sample holding min; kNone when no sample was below kBig
    std::uint32_t maxIndex = kNone;
};

// What a statistics pass over one block leaves: its minimum, maximum and count, the running sum carried
// on sample by sample, and (kPrev) the sums of d and d * d, d = value - prevCentre, over an earlier
// block, taken in the same loop.
struct StatisticsBlock {
    double min = kBig;
    double max = -kBig;
    std::uint32_t count = 0;
    double prevLinear = 0.0;
    double prevSquares = 0.0;
};

template <bool kFlags, bool kPrev>
StatisticsBlock ScanStatisticsBlock(const double* y, const std::uint8_t* flags, std::uint32_t start,
                                    std::uint32_t len, std::uint32_t prevStart, double prevCentre,
                                    double& total)
{
    // Locals, not members: the stores would otherwise have to be assumed to change y.
    double lo = kBig;
    double hi = -kBig;
    double running = total;
    double linear = 0.0;
    double q = 0.0;
    std::uint32_t count = 0;
    for (std::uint32_t k = 0; k < len; ++k) {
        const std::uint32_t i = start + k;
        if (!kFlags || flags[i] == 0) {
            const double v = y[i];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
            running += v;
            if (kFlags) ++count;
        }
        if (kPrev) {
            const std::uint32_t j = prevStart + k;
            if (!kFlags || flags[j] == 0) {
                const double d = y[j] - prevCentre;
                linear += d;
                q += d * d;
            }
        }
    }
    total = running;
    StatisticsBlock b;
    b.min = lo;
    b.max = hi;
    b.count = kFlags ? count : len;
    b.prevLinear = linear;
    b.prevSquares = q;
    return b;
}

// Adds the sums of d and d * d, d = value - centre, over the valid samples of [from, to).
template <bool kFlags>
void AddDeviations(const double* y, const std::uint8_t* flags, std::uint32_t from, std::uint32_t to,
                   double centre, double& linear, double& q)
{
    for (std::uint32_t j = from; j < to; ++j) {
        if (kFlags && flags[j] != 0) continue;
        const double d = y[j] - centre;
        linear += d;
        q += d * d;
    }
}

// The first valid sample of [from, to) equal to v (the block known to hold it).
template <bool kFlags>
std::uint32_t FirstEqual(const double* y, const std::uint8_t* flags, std::uint32_t from, std::uint32_t to,
                         double v)
{
    for (std::uint32_t i = from; i < to; ++i)
        if ((!kFlags || flags[i] == 0) && y[i] == v) return i;
    return StatisticsScan::kNone;
}

// Statistics of the valid samples of [first, end) in one read of memory. The sum runs sample by sample
// from the first, as the mean always did. The squared deviations need the mean, for which a plain second
// pass would read every sample again; so they are taken per block, about the block's mean from the
// running sum, while the next block is being summed (independent add chains in one loop), corrected to
// the block's exact mean, and the blocks are merged with the pairwise update of Chan, Golub and LeVeque.
// Block means are kept as offsets from the first one, so values on a large offset lose no more digits
// than in two passes. A range of one block is the two-pass computation bit for bit. The positions of the
// minimum and maximum are looked up afterwards in the one block where each was first reached. kFlags is
// false for channels without a flag array, where every sample counts.
template <bool kFlags>
StatisticsScan ScanStatistics(const double* y, const std::uint8_t* flags, std::uint32_t first,
                              std::uint32_t end)
{
    constexpr std::uint32_t kBlock = 1024;  // 8 KiB of values: still in the first-level cache when revisited
    StatisticsScan r;
    std::uint32_t loBlock = StatisticsScan::kNone;
    std::uint32_t hiBlock = StatisticsScan::kNone;
    bool shiftSet = false;
    double shift = 0.0;
    std::uint32_t mergedCount = 0;
    double mergedOffset = 0.0;
    double mergedSquares = 0.0;
    // A block's sums about centre, an approximation of its mean, joined to the blocks before.
    const auto merge = [&](std::uint32_t n, double centre, double linear, double q) {
        if (n == 0) return;
        if (!shiftSet) {
            shift = centre;
            shiftSet = true;
        }
        const double offset = (centre - shift) + linear / n;
        double squares = q - linear * (linear / n);
        if (squares < 0.0) squares = 0.0;
        if (mergedCount == 0) {
            mergedCount = n;
            mergedOffset = offset;
            mergedSquares = squares;
            return;
        }
        const double a = mergedCount;
        const double b = n;
        const double total = a + b;
        const double delta = offset - mergedOffset;
        mergedOffset += delta * (b / total);
        mergedSquares += squares + delta * delta * (a * b / total);
        mergedCount += n;
    };

    // The block whose deviations are still to be taken: a full one until the last.
    std::uint32_t prevStart = first;
    std::uint32_t prevCount = 0;
    double prevCentre = 0.0;
    for (std::uint32_t start = first; start < end; start += kBlock) {
        const std::uint32_t len = std::min(kBlock, end - start);
        const double before = r.sum;
        StatisticsBlock b;
        if (start == first) {
            b = ScanStatisticsBlock<kFlags, false>(y, flags, start, len, 0, 0.0, r.sum);
        } else {
            b = ScanStatisticsBlock<kFlags, true>(y, flags, start, len, prevStart, prevCentre, r.sum);
            AddDeviations<kFlags>(y, flags, prevStart + len, prevStart + kBlock, prevCentre, b.prevLinear,
                                  b.prevSquares);
            merge(prevCount, prevCentre, b.prevLinear, b.prevSquares);
        }
        if (b.min < r.min) {
            r.min = b.min;
            loBlock = start;
        }
        if (b.max > r.max) {
            r.max = b.max;
            hiBlock = start;
        }
        r.count += b.count;
        prevStart = start;
        prevCount = b.count;
        // For the first block (before is 0) this is the plain mean.
        prevCentre = b.count == 0 ? 0.0 : (r.sum - before) / b.count;
    }
    if (prevCount > 0) {
        double linear = 0.0;
        double q = 0.0;
        AddDeviations<kFlags>(y, flags, prevStart, end, prevCentre, linear, q);
        if (prevStart == first)
            mergedSquares = q;  // one block: about the mean itself, as two passes take it
        else
            merge(prevCount, prevCentre, linear, q);
    }
    r.squares = mergedSquares;
    if (loBlock != StatisticsScan::kNone)
        r.minIndex = FirstEqual<kFlags>(y, flags, loBlock, std::min(end, loBlock + kBlock), r.min);
    if (hiBlock != StatisticsScan::kNone)
        r.maxIndex = FirstEqual<kFlags>(y, flags, hiBlock, std::min(end, hiBlock + kBlock), r.max);
    return r;
}

// The ten-bin step histogram shared by the dominant-step searches. Returns the count of the winning bin
// (0 when every bin stayed empty, step then unchanged).
class StepHistogram {
public:
    explicit StepHistogram(double tol) : m_tol(tol) {}

    void Add(double d)
    {
        for (int b = 0; b < 10; ++b) {
            if (std::fabs(d * m_tol) > std::fabs(d - m_value[b])) {
                ++m_count[b];
                return;
            }
            if (m_count[b] == 0 && std::fabs(d) > 1e-15) {
                m_value[b] = d;
                m_count[b] = 1;
                return;
            }
        }
    }

    std::uint32_t Result(double& step) const
    {
        int best = -1;
        for (int b = 0; b < 10; ++b)
            if (m_count[b] > 0 && (best < 0 || m_count[b] > m_count[best])) best = b;
        if (best < 0) return 0;
        step = m_value[best];
        return m_count[best];
    }

private:
    double m_tol;
    double m_value[10] = {};
    std::uint32_t m_count[10] = {};
};

}  // namespace

std::int64_t GridIndexAtOrBefore(double x, double x0, double dx, std::uint32_t n, bool strict)
{
    // The index (x - x0) / dx truncates to is often one off: at the very position of sample k the quotient
    // comes out as k - 1 + 0.99999..., just below the position as k. So it only says where to look, and
    // the positions themselves decide.
    if (n == 0) return -1;
    const double v = (x - x0) / dx;
    if (!(dx > 0.0) || !std::isfinite(x0) || !std::isfinite(dx)) {
        // No ascending grid to check against.
        if (!(v >= 0.0) || (strict && v == 0.0)) return -1;
        return v > n - 1.0 ? n - 1 : TruncIndex(v);
    }
    if (!(v >= 0.0)) return -1;  // x before sample 0 (x - x0 keeps the sign of the exact difference)
    std::int64_t k = v > n - 1.0 ? n - 1 : TruncIndex(v);
    const auto at = [x0, dx](std::int64_t i) { return x0 + static_cast<std::uint32_t>(i) * dx; };
    const auto before = [x, strict](double p) { return strict ? p < x : p <= x; };
    // Positions of a fine step on a large offset can coincide: the walk is then as long as the tie.
    while (k + 1 < n && before(at(k + 1))) ++k;
    while (k >= 0 && !before(at(k))) --k;
    return k;
}

double GridPointNear(double v, double origin, double step, std::uint32_t n, double magnitude)
{
    if (n == 0 || !std::isfinite(v) || !std::isfinite(origin) || !std::isfinite(step) || step == 0.0)
        return v;
    const double q = (v - origin) / step;
    if (!(q > -1.0 && q < n)) return v;
    // The quotient may round to a neighbour of the nearest point; the points decide, as the channel
    // computes them. Where the grid is finer than the noise, only points nearer than a quarter step count.
    const auto k = static_cast<std::int64_t>(std::clamp(std::round(q), 0.0, n - 1.0));
    double best = v;
    double bestDistance = std::fabs(step) / 4;
    for (std::int64_t i = std::max<std::int64_t>(k - 1, 0); i <= std::min<std::int64_t>(k + 1, n - 1); ++i) {
        const double along = static_cast<std::uint32_t>(i) * step;
        const double p = origin + along;
        const double d = std::fabs(p - v);
        if (d <= RoundingNoise(std::fabs(origin) + std::fabs(along) + std::fabs(v) + magnitude) &&
            d <= bestDistance) {
            best = p;
            bestDistance = d;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------------------------------
// helpers

double CTVRChannel::SnapToSample(double x, double magnitude) const
{
    if (m_count == 0 || !std::isfinite(x)) return x;
    if (m_xType == kZ) {
        const std::uint32_t columns = GetMatrixRowCount() == 0 ? 0 : m_columns;
        return GridPointNear(x, m_x0, m_dx, columns, magnitude);
    }
    if (m_xType != kXY || m_x == nullptr) return GridPointNear(x, m_x0, m_dx, m_count, magnitude);
    // The positions on either side of x; positions that are not numbers or infinite stand for nothing
    // near.
    if (GetPositionIndex().first == PositionIndex::kNone) return x;
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    if (SearchX(x, lo, hi)) return x;
    // A stored position carries no rounding of its own: only x does, from its own size and from the
    // numbers it was reckoned from (`magnitude`). Where samples lie closer than that noise, only a position
    // nearer than a quarter of the gap to its neighbour counts, as on a grid: a position between two
    // samples stays between them.
    const std::int64_t n = m_count;
    const auto gapAt = [this, n](std::int64_t i) {
        double gap = HUGE_VAL;
        for (const std::int64_t j : {i - 1, i + 1}) {
            if (j < 0 || j >= n || !std::isfinite(m_x[j])) continue;
            const double g = std::fabs(m_x[j] - m_x[i]);
            if (g > 0.0) gap = std::min(gap, g);
        }
        return gap;
    };
    const double noise = RoundingNoise(std::fabs(x) + magnitude);
    double best = x;
    double bestDistance = 0.0;
    for (const std::int64_t i : {hi, lo}) {
        const double p = m_x[i];
        if (!std::isfinite(p)) continue;
        const double d = std::fabs(p - x);
        if (d <= noise && d <= gapAt(i) / 4 && (best == x || d < bestDistance)) {
            best = p;
            bestDistance = d;
        }
    }
    return best;
}

bool CTVRChannel::SearchX(double x, std::int64_t& lo, std::int64_t& hi) const
{
    const std::int64_t n = m_count;
    const PositionIndex& p = GetPositionIndex();
    std::int64_t below = -1;
    std::int64_t above = n;
    if (!m_ascending || !p.ordered) {
        // Positions out of order: the nearest on either side, by a scan; the first of equals.
        for (std::int64_t i = 0; i < n; ++i) {
            const double xi = m_x[i];
            if (xi == x) {
                lo = i;
                hi = i;
                return true;
            }
            if (xi < x && (below < 0 || xi > m_x[below])) below = i;
            if (xi > x && (above == n || xi < m_x[above])) above = i;
        }
    } else if (!p.holes) {
        lo = 0;
        hi = n - 1;
        while (lo <= hi) {
            const std::int64_t mid = (lo + hi) / 2;
            const double xm = m_x[mid];
            if (xm == x) {
                lo = mid;
                hi = mid;
                return true;
            }
            if (xm > x)
                hi = mid - 1;
            else
                lo = mid + 1;
        }
        below = hi;
        above = lo;
    } else {
        // The first position above x, where it is easily had: positions taken at a steady rate put x next
        // to the index its share of the span gives; else the plain search as if every position were a
        // number. Where a probe met a position that is not one, the search may have gone astray; it did
        // not when it ends between two numbers, next to each other, around x (numbers in order have one
        // such place).
        std::int64_t upper = -1;
        const bool numbers = p.first != PositionIndex::kNone;
        const double span = numbers ? m_x[p.last] - m_x[p.first] : 0.0;
        const double share = numbers ? (x - m_x[p.first]) / span : 0.0;
        if (share > 0.0 && share < 1.0 && std::isfinite(span)) {
            const std::int64_t g = p.first + static_cast<std::int64_t>(share * (p.last - p.first));
            for (std::int64_t k = std::max<std::int64_t>(g, 1); k <= g + 1 && k < n; ++k) {
                if (m_x[k - 1] <= x && x < m_x[k]) {
                    upper = k;
                    break;
                }
            }
        }
        if (upper < 0) {
            const double* b = m_x;
            std::int64_t len = n;
            while (len > 1) {
                const std::int64_t half = len / 2;
                b = b[half - 1] <= x ? b + half : b;
                len -= half;
            }
            upper = (b - m_x) + (*b <= x ? 1 : 0);
            const bool belowOk = upper == 0 ? m_x[0] > x : m_x[upper - 1] <= x;
            const bool aboveOk = upper == n ? m_x[n - 1] <= x : m_x[upper] > x;
            if (!belowOk || !aboveOk) upper = -1;
        }
        // Of several samples at x, the halving below picks the one the plain search of ordered positions
        // picks.
        const bool hit = upper > 0 && m_x[upper - 1] == x;
        if (upper >= 0 && !(hit && upper > 1 && m_x[upper - 2] == x)) {
            if (hit) {
                lo = upper - 1;
                hi = upper - 1;
                return true;
            }
            lo = std::min<std::int64_t>(upper, n - 1);
            hi = std::max<std::int64_t>(upper - 1, 0);
            return false;
        }
        // A probe that meets a position that is not a number takes the nearest number after it inside the
        // range, else the nearest before it; the part of the range holding no number is dropped with it.
        std::int64_t l = 0;
        std::int64_t h = n - 1;
        while (l <= h) {
            const std::int64_t mid = (l + h) / 2;
            std::int64_t m = mid;
            bool after = true;
            if (std::isnan(m_x[mid])) {
                m = PlacedAtOrAfter(mid);
                after = m <= h;
                if (!after) {
                    m = PlacedAtOrBefore(mid);
                    if (m < l) break;
                }
            }
            const double xm = m_x[m];
            if (xm == x) {
                lo = m;
                hi = m;
                return true;
            }
            if (xm > x) {
                above = m;
                h = (after ? mid : m) - 1;
            } else {
                below = m;
                l = after ? m + 1 : h + 1;
            }
        }
    }
    // Where no number lies on a side (x outside the positions, or x not a number), the index still lies
    // in the array: the callers read the position there.
    lo = std::clamp<std::int64_t>(above, 0, n - 1);
    hi = std::clamp<std::int64_t>(below, 0, n - 1);
    return false;
}

bool CTVRChannel::LocateX(double x, std::uint32_t& found, std::int64_t& lo, std::int64_t& hi) const
{
    const PositionIndex& p = GetPositionIndex();
    found = 0;
    if (p.first == PositionIndex::kNone) return true;
    if (IsXAscending()) {
        if (std::isnan(x) || x <= m_x[p.first]) {
            found = p.first;
            return true;
        }
        if (x >= m_x[p.last]) {
            found = p.last;
            return true;
        }
    } else if (std::isnan(x)) {
        found = ExtremeIndex(true);
        return true;
    }
    if (!SearchX(x, lo, hi)) return false;
    found = static_cast<std::uint32_t>(lo);
    return true;
}

std::uint32_t CTVRChannel::ExtremeIndex(bool lowest) const
{
    const PositionIndex& p = GetPositionIndex();
    if (p.first == PositionIndex::kNone) return 0;
    if (IsXAscending()) return lowest ? p.first : p.last;
    std::uint32_t best = p.first;
    for (std::uint32_t i = p.first + 1; i <= p.last; ++i) {
        if (lowest ? m_x[i] < m_x[best] : m_x[i] >= m_x[best]) best = i;
    }
    return best;
}

std::int64_t CTVRChannel::UpperPlaced(double x) const
{
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    if (SearchX(x, lo, hi)) {
        std::int64_t k = lo;
        while (k < m_count && m_x[k] == x) k = PlacedAtOrAfter(k + 1);
        return k;
    }
    return m_x[lo] > x ? lo : m_count;
}

const CTVRChannel::PositionIndex& CTVRChannel::GetPositionIndex() const
{
    PositionIndex& p = m_positionIndex;
    // Up to date: nothing is written, so threads reading one channel under its lock may ask side by side.
    if (p.version == m_dataVersion && p.count == m_count) return p;
    p.version = m_dataVersion;
    p.count = m_count;
    p.first = PositionIndex::kNone;
    p.last = PositionIndex::kNone;
    p.holes = false;
    p.ordered = true;
    p.infinite = false;
    p.lowest = std::numeric_limits<double>::quiet_NaN();
    p.highest = p.lowest;
    p.longRuns.clear();
    if (m_xType != kXY || m_x == nullptr) return p;
    std::uint32_t runStart = PositionIndex::kNone;
    for (std::uint32_t k = 0; k < m_count; ++k) {
        const double xk = m_x[k];
        if (std::isnan(xk)) {
            p.holes = true;
            if (runStart == PositionIndex::kNone) runStart = k;
            continue;
        }
        if (runStart != PositionIndex::kNone) {
            if (p.first != PositionIndex::kNone && k - runStart >= PositionIndex::kLongRun) {
                p.longRuns.push_back(runStart);
                p.longRuns.push_back(k);
            }
            runStart = PositionIndex::kNone;
        }
        if (p.first == PositionIndex::kNone)
            p.first = k;
        else if (xk < m_x[p.last])
            p.ordered = false;
        p.last = k;
        if (std::isinf(xk)) {
            p.infinite = true;
        } else if (!(xk >= p.lowest)) {  // also while lowest is still NaN
            p.lowest = xk;
            if (std::isnan(p.highest)) p.highest = xk;
        } else if (xk > p.highest) {
            p.highest = xk;
        }
    }
    return p;
}

const CTVRChannel::ValidIndex& CTVRChannel::GetValidIndex() const
{
    ValidIndex& v = m_validIndex;
    // Up to date: nothing is written, so threads reading one channel under its lock may ask side by side.
    if (v.epoch == m_flagEpoch && v.count == m_count) return v;
    if (v.epoch != m_flagEpoch || m_count < v.count) {
        v.epoch = m_flagEpoch;
        v.count = 0;
        v.firstValid = ValidIndex::kNone;
        v.lastValid = ValidIndex::kNone;
        v.openRunStart = ValidIndex::kNone;
        v.longRuns.clear();
    }
    // Only the samples appended since the last look are scanned; without flags they are all valid.
    if (m_flags == nullptr && v.count < m_count) {
        const std::uint32_t k = v.count;
        if (v.openRunStart != ValidIndex::kNone && v.firstValid != ValidIndex::kNone &&
            k - v.openRunStart >= ValidIndex::kLongRun) {
            v.longRuns.push_back(v.openRunStart);
            v.longRuns.push_back(k);
        }
        v.openRunStart = ValidIndex::kNone;
        if (v.firstValid == ValidIndex::kNone) v.firstValid = k;
        v.lastValid = m_count - 1;
        v.count = m_count;
    }
    for (std::uint32_t k = v.count; k < m_count; ++k) {
        if (IsFlagged(k)) {
            if (v.openRunStart == ValidIndex::kNone) v.openRunStart = k;
            continue;
        }
        if (v.openRunStart != ValidIndex::kNone) {
            if (v.firstValid != ValidIndex::kNone && k - v.openRunStart >= ValidIndex::kLongRun) {
                v.longRuns.push_back(v.openRunStart);
                v.longRuns.push_back(k);
            }
            v.openRunStart = ValidIndex::kNone;
        }
        if (v.firstValid == ValidIndex::kNone) v.firstValid = k;
        v.lastValid = k;
    }
    v.count = m_count;
    return v;
}

void CTVRChannel::GetValidBounds(std::uint32_t& firstValid, std::uint32_t& lastValid) const
{
    const ValidIndex& v = GetValidIndex();
    if (v.firstValid == ValidIndex::kNone) {
        firstValid = m_count;
        lastValid = 0;
        return;
    }
    firstValid = v.firstValid;
    lastValid = v.lastValid;
}

namespace {

// The long run holding sample k, as an index into the pair list, or -1. Runs are maximal, so the
// samples just outside a run are valid.
std::ptrdiff_t FindLongRun(const std::vector<std::uint32_t>& runs, std::uint32_t k)
{
    std::size_t lo = 0;
    std::size_t hi = runs.size() / 2;
    while (lo < hi) {  // first run whose start is > k
        const std::size_t mid = (lo + hi) / 2;
        if (runs[2 * mid] <= k)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return -1;
    const std::size_t r = lo - 1;
    return k < runs[2 * r + 1] ? static_cast<std::ptrdiff_t>(r) : -1;
}

}  // namespace

std::uint32_t CTVRChannel::ValidAtOrAfter(std::int64_t i) const
{
    const ValidIndex& v = GetValidIndex();
    if (v.firstValid == ValidIndex::kNone) return m_count;
    if (i <= v.firstValid) return v.firstValid;
    if (i > v.lastValid) return m_count;
    auto k = static_cast<std::uint32_t>(i);
    if (!IsFlagged(k)) return k;
    // Inside an interior run: jump over a long one, step over a short one (fewer than kLongRun).
    const std::ptrdiff_t r = FindLongRun(v.longRuns, k);
    if (r >= 0) return v.longRuns[2 * r + 1];
    while (IsFlagged(k)) ++k;
    return k;
}

std::int64_t CTVRChannel::ValidAtOrBefore(std::int64_t i) const
{
    const ValidIndex& v = GetValidIndex();
    if (v.firstValid == ValidIndex::kNone || i < v.firstValid) return -1;
    if (i >= v.lastValid) return v.lastValid;
    auto k = static_cast<std::uint32_t>(i);
    if (!IsFlagged(k)) return k;
    const std::ptrdiff_t r = FindLongRun(v.longRuns, k);
    if (r >= 0) return static_cast<std::int64_t>(v.longRuns[2 * r]) - 1;
    while (IsFlagged(k)) --k;
    return k;
}

std::uint32_t CTVRChannel::PlacedAtOrAfter(std::int64_t i) const
{
    // A number at i is the answer: it lies between the first and the last number.
    if (i >= 0 && i < m_count && !std::isnan(m_x[i])) return static_cast<std::uint32_t>(i);
    const PositionIndex& p = GetPositionIndex();
    if (p.first == PositionIndex::kNone) return m_count;
    if (i <= p.first) return p.first;
    if (i > p.last) return m_count;
    auto k = static_cast<std::uint32_t>(i);
    if (!std::isnan(m_x[k])) return k;
    const std::ptrdiff_t r = FindLongRun(p.longRuns, k);
    if (r >= 0) return p.longRuns[2 * r + 1];
    while (std::isnan(m_x[k])) ++k;
    return k;
}

std::int64_t CTVRChannel::PlacedAtOrBefore(std::int64_t i) const
{
    if (i >= 0 && i < m_count && !std::isnan(m_x[i])) return i;
    const PositionIndex& p = GetPositionIndex();
    if (p.first == PositionIndex::kNone || i < p.first) return -1;
    if (i >= p.last) return p.last;
    auto k = static_cast<std::uint32_t>(i);
    if (!std::isnan(m_x[k])) return k;
    const std::ptrdiff_t r = FindLongRun(p.longRuns, k);
    if (r >= 0) return static_cast<std::int64_t>(p.longRuns[2 * r]) - 1;
    while (std::isnan(m_x[k])) --k;
    return k;
}

std::uint32_t CTVRChannel::UsableAtOrAfter(std::int64_t i) const
{
    if (m_flags == nullptr) return PlacedAtOrAfter(i);
    // Each step jumps a run of one kind; the two meet at a sample that is both.
    std::int64_t k = i;
    while (k < m_count) {
        const std::int64_t v = ValidAtOrAfter(k);
        if (v >= m_count) return m_count;
        k = PlacedAtOrAfter(v);
        if (k == v) return static_cast<std::uint32_t>(k);
    }
    return m_count;
}

std::int64_t CTVRChannel::UsableAtOrBefore(std::int64_t i) const
{
    if (m_flags == nullptr) return PlacedAtOrBefore(i);
    std::int64_t k = i;
    while (k >= 0) {
        const std::int64_t v = ValidAtOrBefore(k);
        if (v < 0) return -1;
        k = PlacedAtOrBefore(v);
        if (k == v) return k;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------------
// value and position access

double CTVRChannel::GetValueAt(std::uint32_t i) const
{
    if (m_count == 0) return 0.0;
    if (static_cast<std::int32_t>(i) < 0)
        i = 0;
    else if (i >= m_count)
        i = m_count - 1;
    return IsFlagged(i) ? 0.0 : StoredValueAt(i);
}

bool CTVRChannel::IsInvalidAt(std::uint32_t i) const
{
    if (m_count == 0) return false;
    if (static_cast<std::int32_t>(i) < 0)
        i = 0;
    else if (i >= m_count)
        i = m_count - 1;
    return IsFlagged(i);
}

double CTVRChannel::GetLastValue() const { return m_count == 0 ? 0.0 : StoredValueAt(m_count - 1); }

double CTVRChannel::GetXAt(std::uint32_t i) const
{
    if (m_count == 0) return 0.0;
    if (static_cast<std::int32_t>(i) < 0)
        i = 0;
    else if (i >= m_count)
        i = m_count - 1;
    if (m_xType == kXY && m_x != nullptr) return m_x[i];
    return m_x0 + i * m_dx;
}

double CTVRChannel::GetXDelta() const { return m_xType == kXY ? GetSmallestXStep() : m_dx; }

double CTVRChannel::GetSmallestXStep() const
{
    if (m_xType != kXY || m_x == nullptr) return m_dx;
    if (m_count < 2) return 0.0;
    double smallest = kBig;
    for (std::uint32_t i = 0; i + 1 < m_count; ++i) {
        const double d = std::fabs(m_x[i + 1] - m_x[i]);
        if (d != 0.0 && d < smallest) smallest = d;
    }
    return smallest;
}

void CTVRChannel::GetXStepRange(double& minStep, double& maxStep) const
{
    minStep = 0.0;
    maxStep = 0.0;
    if (m_count < 2) return;
    minStep = kBig;
    if (m_xType != kXY || m_x == nullptr) {
        const double d = std::fabs(m_dx);
        if (d != 0.0) minStep = d;
        maxStep = d;
        return;
    }
    for (std::uint32_t i = 0; i + 1 < m_count; ++i) {
        const double d = std::fabs(m_x[i + 1] - m_x[i]);
        if (d != 0.0 && d < minStep) minStep = d;
        if (d > maxStep) maxStep = d;
    }
}

double CTVRChannel::GetXStart() const
{
    if (m_xType == kXY) return GetMinX();
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    GetValidBounds(first, last);
    return m_x0 + first * m_dx;
}

double CTVRChannel::GetXEnd() const
{
    if (m_xType == kXY) return GetMaxX();
    if (m_xType == kZ) return GetMatrixRowCount() == 0 ? m_x0 : m_x0 + (m_columns - 1.0) * m_dx;
    if (m_count == 0) return m_x0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    GetValidBounds(first, last);
    return m_x0 + last * m_dx;
}

double CTVRChannel::GetMinX() const
{
    if (m_count == 0) return 0.0;
    if (m_x == nullptr) return std::min(GetXAt(0), GetXAt(m_count - 1));
    // Positions that are not finite numbers (lost or damaged time stamps) lie where no axis reaches; a
    // channel without a finite position has no extent (0, as when empty).
    const PositionIndex& p = GetPositionIndex();
    return std::isnan(p.lowest) ? 0.0 : p.lowest;
}

double CTVRChannel::GetMaxX() const
{
    if (m_count == 0) return 0.0;
    if (m_x == nullptr) return std::max(GetXAt(0), GetXAt(m_count - 1));
    const PositionIndex& p = GetPositionIndex();
    return std::isnan(p.highest) ? 0.0 : p.highest;
}

// ---------------------------------------------------------------------------------------------------
// time mapping

CTVRTime CTVRChannel::GetTimeAtX(double x) const { return m_startTime + x; }

CTVRTime CTVRChannel::GetFirstSampleTime() const { return m_startTime + GetXStart(); }

CTVRTime CTVRChannel::GetEndTime() const { return m_startTime + GetXEnd(); }

double CTVRChannel::GetXAtTime(const CTVRTime& t, double magnitude) const
{
    // A time holds its fraction of a second apart from the whole seconds: the sum and the difference of
    // two fractions (each below 1) round once each, so a sample's time taken back lands a unit in the last
    // place of 1 away from the sample's position, more than the noise of a small position itself.
    return SnapToSample((t - m_startTime).GetTotalSeconds(), magnitude + 2.0);
}

double CTVRChannel::GetValueAtTime(const CTVRTime& t, bool hold) const
{
    if (m_count == 0) return 0.0;
    return GetValueAtX(GetXAtTime(t), hold, false);
}

bool CTVRChannel::IsSampleAtTime(const CTVRTime& t, double tol, std::uint32_t& index) const
{
    if (m_count == 0) {
        index = 0;
        return false;
    }
    return IsSampleAtX(GetXAtTime(t), tol, index);
}

std::uint32_t CTVRChannel::FindIndexAtTime(const CTVRTime& t) const
{
    return FindIndexAtOrBefore(GetXAtTime(t));
}

CTVRTime CTVRChannel::GetNextSampleTime(const CTVRTime& t) const
{
    // Start at the sample at or before t rather than one past it: for a t before the first sample that
    // index is 0, and stepping past it at once would skip the first sample after t. The samples are
    // compared by position with the x of t, so that a sample whose time t is (within rounding noise) is
    // not the next one.
    const double x = GetXAtTime(t);
    std::uint32_t i = FindIndexAtOrBefore(x);
    const bool positions = m_xType == kXY && m_x != nullptr;
    if (positions && !IsXAscending()) {
        CTVRTime best(2958464.0);
        for (std::uint32_t k = 0; k < m_count; ++k) {
            if (!(m_x[k] > x)) continue;
            const CTVRTime s = m_startTime + m_x[k];
            if (s < best) best = s;
        }
        return best;
    }
    // Samples whose position is not a number have no time: the walk passes over them.
    const auto next = [this, positions](std::uint32_t k) {
        return positions ? PlacedAtOrAfter(std::int64_t{k} + 1) : k + 1;
    };
    if (positions && m_count > 0) {
        std::int64_t k = PlacedAtOrBefore(i);
        if (k < 0) k = PlacedAtOrAfter(i);
        if (k < m_count) i = static_cast<std::uint32_t>(k);
    }
    for (std::uint32_t k = next(i); !(GetXAt(i) > x) && k < m_count; k = next(k)) i = k;
    return GetTimeAtX(GetXAt(i));
}

void CTVRChannel::ShiftStartTime(double seconds) { m_startTime += seconds; }

// ---------------------------------------------------------------------------------------------------
// index searches

std::uint32_t CTVRChannel::FindNearestIndex(double x) const
{
    if (m_count == 0) return 0;
    if (m_xType != kXY || m_x == nullptr) {
        const int i = RoundToInt((x - m_x0) / m_dx);
        if (i < 0) return 0;
        if (static_cast<std::uint32_t>(i) >= m_count) return m_count - 1;
        return static_cast<std::uint32_t>(i);
    }
    // Positions that are not numbers lie nowhere, so their samples are nobody's nearest. A query that is
    // not a number is taken as lying before every position.
    std::uint32_t found = 0;
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    if (LocateX(x, found, lo, hi)) return found;
    // Out of order, x may lie beyond every position on one side: only the other side has a sample.
    if (!(m_x[hi] < x)) return static_cast<std::uint32_t>(lo);
    if (!(m_x[lo] > x)) return static_cast<std::uint32_t>(hi);
    return static_cast<std::uint32_t>(m_x[lo] - x > x - m_x[hi] ? hi : lo);
}

std::uint32_t CTVRChannel::FindIndexAtOrBefore(double x) const
{
    x = SnapToSample(x);
    if (m_count == 0 || m_xType == kZ) return 0;
    if (m_xType != kXY || m_x == nullptr) {
        const std::int64_t g = GridIndexAtOrBefore(x, m_x0, m_dx, m_count);
        if (g < 0) return 0;
        const std::int64_t k = ValidAtOrBefore(g);
        return k < 0 ? 0 : static_cast<std::uint32_t>(k);
    }
    // Before every position (or not a number): the sample of the lowest position.
    std::uint32_t found = 0;
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    if (LocateX(x, found, lo, hi)) return found;
    if (!(m_x[hi] < x)) return ExtremeIndex(true);
    return static_cast<std::uint32_t>(hi);
}

std::uint32_t CTVRChannel::FindIndexAtOrAfter(double x) const
{
    x = SnapToSample(x);
    if (m_count == 0) return 0;
    if (m_xType == kZ) return x <= GetXAt(0) ? 0 : std::min(1u, m_count - 1);
    if (m_xType != kXY || m_x == nullptr) {
        // The first sample whose own position is at or after x, valid or not (as the sample after the
        // last valid one at or before x was, where no invalid sample lies between them); past the end
        // the last sample.
        const std::int64_t g = GridIndexAtOrBefore(x, m_x0, m_dx, m_count, true);
        return static_cast<std::uint32_t>(std::min<std::int64_t>(g + 1, m_count - 1));
    }
    // After every position: the sample of the highest position.
    std::uint32_t found = 0;
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    if (LocateX(x, found, lo, hi)) return found;
    if (!(m_x[lo] > x)) return ExtremeIndex(false);
    return static_cast<std::uint32_t>(lo);
}

bool CTVRChannel::FindIndexRange(double x1, double x2, std::uint32_t& first, std::uint32_t& last) const
{
    return FindIndexRangeExact(SnapToSample(x1), SnapToSample(x2), first, last);
}

bool CTVRChannel::FindIndexRangeExact(double x1, double x2, std::uint32_t& first, std::uint32_t& last) const
{
    first = 0;
    last = 0;
    const std::int64_t n = m_count;
    if (m_xType != kXY || m_x == nullptr) {
        if (n == 0) return false;
        const double xs = GetXStart();
        if (x2 < xs) return false;
        std::int64_t f = 0;
        if (!(x1 < xs)) f = GridIndexAtOrBefore(x1, m_x0, m_dx, m_count) + 1;
        std::int64_t l = GridIndexAtOrBefore(x2, m_x0, m_dx, m_count);
        if (l < f) return false;
        f = ValidAtOrAfter(f);
        if (l < f) return false;
        l = ValidAtOrBefore(l);
        if (l < f) return false;
        first = static_cast<std::uint32_t>(f);
        last = static_cast<std::uint32_t>(l);
        return true;
    }
    if (n == 0) return false;
    const PositionIndex& p = GetPositionIndex();
    if (p.holes && IsXAscending()) {
        // The same over the positions that are numbers.
        if (p.first == PositionIndex::kNone) return false;
        const double xb = m_x[p.first];
        const double xe = m_x[p.last];
        std::int64_t f = p.first;
        if (!(x1 <= xb)) {
            if (x1 >= xe) return false;
            f = UpperPlaced(x1);
        }
        if (x2 <= xb) return false;
        std::int64_t l = p.last;
        if (!(x2 >= xe)) l = PlacedAtOrBefore(UpperPlaced(x2) - 1);
        if (f >= n || l < 0 || f > l) return false;
        first = static_cast<std::uint32_t>(f);
        last = static_cast<std::uint32_t>(l);
        return true;
    }
    const double* xb = m_x;
    const double* xe = m_x + n;
    std::int64_t f = 0;
    if (!(x1 <= xb[0])) {
        if (x1 >= xe[-1]) return false;
        f = std::upper_bound(xb, xe, x1) - xb;
    }
    if (x2 <= xb[0]) return false;
    std::int64_t l = n - 1;
    if (!(x2 >= xe[-1])) l = (std::upper_bound(xb, xe, x2) - xb) - 1;
    if (f >= n || l < 0 || f > l) return false;
    first = static_cast<std::uint32_t>(f);
    last = static_cast<std::uint32_t>(l);
    return true;
}

std::uint32_t CTVRChannel::NextValidIndex(std::uint32_t pos) const
{
    if (m_xType == kXY || !m_hasInvalid) return 0;
    for (std::uint32_t i = pos; i < m_count; ++i)
        if (!IsFlagged(i)) return i;
    return m_count;
}

std::uint32_t CTVRChannel::NextInvalidIndex(std::uint32_t pos) const
{
    if (m_xType == kXY || !m_hasInvalid) return m_count;
    for (std::uint32_t i = pos; i < m_count; ++i)
        if (IsFlagged(i)) return i;
    return m_count;
}

bool CTVRChannel::IsSampleAtX(double x, double tol, std::uint32_t& index) const
{
    x = SnapToSample(x);
    index = 0;
    if (m_count == 0 || m_xType == kZ) return false;
    if (m_xType != kXY || m_x == nullptr) {
        const int i = RoundToInt((x - m_x0) / m_dx);
        if (i < 0 || static_cast<std::uint32_t>(i) >= m_count) return false;
        index = static_cast<std::uint32_t>(i);
        return !IsFlagged(i) && std::fabs(m_x0 + i * m_dx - x) < tol;
    }
    if (!IsXAscending()) {
        for (std::uint32_t i = 0; i < m_count; ++i) {
            if (std::fabs(m_x[i] - x) < tol) {
                index = i;
                return true;
            }
        }
        return false;
    }
    if (std::isnan(x)) return false;
    if (x <= m_x[0]) return std::fabs(m_x[0] - x) < tol;
    if (x >= m_x[m_count - 1]) {
        index = m_count - 1;
        return std::fabs(m_x[m_count - 1] - x) < tol;
    }
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    if (SearchX(x, lo, hi)) {
        index = static_cast<std::uint32_t>(lo);
        return true;
    }
    if (std::fabs(m_x[hi] - x) < tol) {
        index = static_cast<std::uint32_t>(hi);
        return true;
    }
    index = static_cast<std::uint32_t>(lo);
    return std::fabs(m_x[lo] - x) < tol;
}

bool CTVRChannel::HasDataInXRange(double x1, double x2) const
{
    x1 = SnapToSample(x1);
    x2 = SnapToSample(x2);
    if (m_count == 0 || m_xType == kZ) return false;
    if (m_xType != kXY || m_x == nullptr) {
        if (x1 < m_x0) return x2 >= m_x0;
        const int r = RoundToInt((x1 - m_x0) / m_dx);
        if (r >= 0 && static_cast<std::uint32_t>(r) >= m_count) return false;
        std::uint32_t i = ValidAtOrAfter(std::max(r, 0));
        // Past x1 lies the next valid sample, at its own position (not x1's sample's plus a step, which
        // may miss it by a rounding).
        if (i < m_count && x1 > GetXAt(i)) i = ValidAtOrAfter(std::int64_t{i} + 1);
        if (i >= m_count) return false;
        return std::min(x2, GetXEnd()) >= GetXAt(i);
    }
    if (std::isnan(x1)) return false;
    const PositionIndex& p = GetPositionIndex();
    if (p.first == PositionIndex::kNone) return false;
    if (!IsXAscending()) {
        for (std::uint32_t i = p.first; i <= p.last; ++i)
            if (x1 <= m_x[i] && m_x[i] <= x2) return true;
        return false;
    }
    if (x1 < m_x[p.first]) return x2 >= m_x[p.first];
    if (x1 > m_x[p.last]) return false;
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    if (SearchX(x1, lo, hi)) return true;
    return x2 >= m_x[lo];
}

// ---------------------------------------------------------------------------------------------------
// value searches

double CTVRChannel::FindXOfNearestValue(double v) const
{
    if (m_count == 0) return m_xType == kXT ? m_x0 : 0.0;
    std::uint32_t best = 0;
    double bestDist = std::fabs(StoredValueAt(0) - v);
    for (std::uint32_t i = 1; i < m_count; ++i) {
        const double d = std::fabs(StoredValueAt(i) - v);
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return GetXAt(best);
}

namespace {

// One step of the value search: sample i itself, or the crossing between i - 1 and i.
template <typename XAt>
bool MatchAt(const double* y, std::uint32_t i, bool withPrevious, double v, XAt xAt, double& x)
{
    if (y[i] == v) {
        x = xAt(i);
        return true;
    }
    if (withPrevious && StrictlyBetween(v, y[i - 1], y[i])) {
        const double xa = xAt(i - 1);
        x = xa + (xAt(i) - xa) * (v - y[i - 1]) / (y[i] - y[i - 1]);
        return true;
    }
    return false;
}

}  // namespace

double CTVRChannel::FindXAtValue(double v) const
{
    const double notFound = (m_xType == kXY && m_x != nullptr && m_count > 0) ? m_x[0] : 0.0;
    return FindXAtValueInRange(notFound, v, kAll, kAll);
}

double CTVRChannel::FindXAtValueInRange(double fallback, double v, std::uint32_t first,
                                        std::uint32_t last) const
{
    if (IsCoded()) DecodeCodes();
    if (first == kAll && last == kAll) {
        first = 0;
        last = m_count;
    }
    const std::uint32_t end = std::min(m_count, last);
    const auto xAt = [this](std::uint32_t i) { return GetXAt(i); };
    for (std::uint32_t i = first; i < end; ++i) {
        double x = 0.0;
        if (MatchAt(m_y, i, i > first, v, xAt, x)) return x;
    }
    return fallback;
}

double CTVRChannel::FindXAtValueFrom(double v, double xMin) const
{
    const auto xAt = [this](std::uint32_t i) { return GetXAt(i); };
    for (std::uint32_t i = 0; i < m_count; ++i) {
        if (StoredValueAt(i) == v) {
            const double x = xAt(i);
            if (x > xMin) return x;
        }
        if (i > 0 && StrictlyBetween(v, StoredValueAt(i - 1), StoredValueAt(i))) {
            const double xa = xAt(i - 1);
            const double x =
                xa + (xAt(i) - xa) * (v - StoredValueAt(i - 1)) / (StoredValueAt(i) - StoredValueAt(i - 1));
            if (x > xMin) return x;
        }
    }
    return (m_xType == kXY && m_x != nullptr && m_count > 0) ? m_x[0] : 0.0;
}

double CTVRChannel::GetXOfMaximum() const
{
    if (m_count == 0) return 0.0;
    double best = -kBig;
    std::uint32_t index = 0;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        if (StoredValueAt(i) > best) {
            best = StoredValueAt(i);
            index = i;
        }
    }
    return GetXAt(index);
}

// ---------------------------------------------------------------------------------------------------
// interpolation, ranges, statistics

double CTVRChannel::GetValueAtX(double x, bool hold, bool zeroOutside) const
{
    x = SnapToSample(x);
    if (m_count == 0 || m_xType == kZ) return 0.0;
    const std::uint32_t n = m_count;
    // Flagged samples keep a stored value the file marks as meaningless: every branch steps over them,
    // and outside the data the first or last valid value stands. A position that is not a number (from a
    // damaged file) places its sample nowhere: the samples on either side of it are neighbours. A query
    // that is not a number reads as one before the data.
    std::uint32_t firstValid = 0;
    std::uint32_t lastValid = 0;
    GetValidBounds(firstValid, lastValid);
    if (firstValid >= n) return 0.0;
    if (m_xType != kXY || m_x == nullptr) {
        if (!(x >= GetXStart())) return zeroOutside ? 0.0 : StoredValueAt(firstValid);
        if (x >= GetXEnd()) return zeroOutside ? 0.0 : StoredValueAt(lastValid);
        // The sample at or before x by its own position, so that x on a sample reads that sample.
        const std::int64_t g = GridIndexAtOrBefore(x, m_x0, m_dx, n);
        const std::int64_t i = std::max<std::int64_t>(ValidAtOrBefore(g), firstValid);
        const std::int64_t j = std::min<std::int64_t>(ValidAtOrAfter(g + 1), lastValid);
        if (hold || j == i) return StoredValueAt(i);
        const double xi = m_x0 + static_cast<std::uint32_t>(i) * m_dx;
        const double xj = m_x0 + static_cast<std::uint32_t>(j) * m_dx;
        return StoredValueAt(i) + (StoredValueAt(j) - StoredValueAt(i)) * (x - xi) / (xj - xi);
    }
    // Coded samples are equidistant: an explicit-x channel is never coded.
    if (IsCoded()) DecodeCodes();
    const std::uint32_t first = UsableAtOrAfter(0);
    if (first >= n) return zeroOutside ? 0.0 : m_y[firstValid];
    if (IsXAscending()) {
        const auto last = static_cast<std::uint32_t>(UsableAtOrBefore(n - 1));
        if (!(x > m_x[first])) return zeroOutside ? 0.0 : m_y[first];
        if (x >= m_x[last]) return zeroOutside ? 0.0 : m_y[last];
        std::int64_t lo = 0;
        std::int64_t hi = 0;
        if (SearchX(x, lo, hi)) {
            if (!IsFlagged(static_cast<std::uint32_t>(lo))) return m_y[lo];
            // A flagged sample at x: a usable one at the same position still stands there.
            const std::uint32_t up = UsableAtOrAfter(lo);
            if (up < n && m_x[up] == x) return m_y[up];
            const std::int64_t down = UsableAtOrBefore(lo);
            if (down >= 0 && m_x[down] == x) return m_y[down];
            hi = lo;
        }
        // With the positions in order, x lies strictly inside the usable samples, and the usable samples
        // next to it on both sides bracket it.
        hi = UsableAtOrBefore(hi);
        lo = UsableAtOrAfter(std::max(lo, hi + 1));
        return hold ? m_y[hi] : Interpolate(hi, lo, x);
    }
    // Positions out of order: of the pairs of consecutive usable samples that bracket x, the one with the
    // sample nearest to x (the first of equals). Held, the value of the pair's earlier sample stands until
    // the later one, as it does between ordered positions.
    std::int64_t bestFrom = -1;
    std::int64_t bestTo = -1;
    double bestDist = 0.0;
    std::int64_t previous = -1;
    for (std::uint32_t i = first; i < n; ++i) {
        if (IsFlagged(i) || std::isnan(m_x[i])) continue;
        if (m_x[i] == x) return m_y[i];
        if (previous >= 0 && StrictlyBetween(x, m_x[previous], m_x[i])) {
            const double d = std::min(std::fabs(m_x[previous] - x), std::fabs(m_x[i] - x));
            if (bestFrom < 0 || d < bestDist) {
                bestFrom = previous;
                bestTo = i;
                bestDist = d;
            }
        }
        previous = i;
    }
    if (bestFrom < 0) return m_y[first];
    return hold ? m_y[bestFrom] : Interpolate(bestFrom, bestTo, x);
}

double CTVRChannel::Interpolate(std::int64_t a, std::int64_t b, double x) const
{
    if (IsCoded()) DecodeCodes();
    // Between two samples whose positions are numbers; an infinite or missing position leaves no slope,
    // and the value of the first holds.
    if (m_x[b] == m_x[a] || !std::isfinite(m_x[a]) || !std::isfinite(m_x[b])) return m_y[a];
    return m_y[a] + (m_y[b] - m_y[a]) * (x - m_x[a]) / (m_x[b] - m_x[a]);
}

double CTVRChannel::GetMaxValue(std::uint32_t first, std::uint32_t last) const
{
    if (first == kAll && last == kAll) {
        first = 0;
        last = m_count;
    }
    if (m_count == 0 || first >= m_count) return 0.0;
    const std::uint32_t end = std::min(last, m_count - 1);
    if (end < first) return 0.0;
    double v = -kBig;
    // Not a number or infinite: left out, as in every statistic.
    for (std::uint32_t i = first; i <= end; ++i)
        if (std::isfinite(StoredValueAt(i))) v = std::max(v, StoredValueAt(i));
    return v;
}

double CTVRChannel::GetMinValue(std::uint32_t first, std::uint32_t last) const
{
    if (first == kAll && last == kAll) {
        first = 0;
        last = m_count;
    }
    if (m_count == 0 || first >= m_count) return 0.0;
    const std::uint32_t end = std::min(last, m_count - 1);
    if (end < first) return 0.0;
    double v = kBig;
    for (std::uint32_t i = first; i <= end; ++i)
        if (std::isfinite(StoredValueAt(i))) v = std::min(v, StoredValueAt(i));
    return v;
}

void CTVRChannel::GetValueRange(double& minV, double& maxV, bool positiveOnly, std::uint32_t first,
                                std::uint32_t last) const
{
    minV = 0.0;
    maxV = 0.0;
    if (m_count == 0) return;
    if (m_xType == kZ) {
        // A matrix reports its row-axis range; a matrix without a whole row has none.
        const std::uint32_t rows = GetMatrixRowCount();
        if (rows == 0) return;
        minV = m_rowStart;
        maxV = m_rowStart + (rows - 1.0) * m_rowStep;
        return;
    }
    if (first == kAll && last == kAll) {
        first = 0;
        last = m_count;
    }
    if (first > m_count) return;
    const std::uint32_t end = std::min(m_count, last);
    if (!positiveOnly) {
        minV = kBig;
        maxV = -kBig;
        for (std::uint32_t i = first; i < end; ++i) {
            if (IsFlagged(i)) continue;
            minV = std::min(minV, StoredValueAt(i));
            maxV = std::max(maxV, StoredValueAt(i));
        }
        return;
    }
    double smallestPositive = kBig;
    maxV = 0.0;
    for (std::uint32_t i = first; i < end; ++i) {
        if (IsFlagged(i)) continue;
        const double v = StoredValueAt(i);
        maxV = std::max(maxV, v);
        if (v > 0 && v < smallestPositive) smallestPositive = v;
    }
    if (maxV == 0.0) maxV = 1.0;
    minV = std::min(maxV, smallestPositive);
}

bool CTVRChannel::GetValueRangeInXRange(double x1, double x2, double& minV, double& maxV) const
{
    x1 = SnapToSample(x1);
    x2 = SnapToSample(x2);
    if (m_count == 0 || x2 < GetXStart() || x1 > GetXEnd()) return false;
    const std::uint32_t a = FindIndexAtOrBefore(x1);
    const std::uint32_t b = FindIndexAtOrBefore(x2);
    // One pass over the raw array; the curve window runs it for every pixel column.
    const std::uint32_t end = std::min(b, m_count - 1);
    double lo = kBig;
    double hi = -kBig;
    for (std::uint32_t i = a; i <= end; ++i) {
        const double v = StoredValueAt(i);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    minV = lo;
    maxV = hi;
    return true;
}

bool CTVRChannel::GetValueRangeWithZero(double x1, double x2, double& minV, double& maxV) const
{
    double lo = 0.0;
    double hi = 0.0;
    if (!GetValueRangeInXRange(x1, x2, lo, hi)) return false;
    if (hi >= 0) {
        minV = 0.0;
        maxV = hi;
    } else {
        minV = lo;
        maxV = 0.0;
    }
    return true;
}

bool CTVRChannel::GetMinMaxInXWindow(double x1, double x2, double& minV, double& maxV) const
{
    x1 = SnapToSample(x1);
    x2 = SnapToSample(x2);
    if (m_count == 0 || x2 < GetXStart() || x1 > GetXEnd()) return false;
    const double v1 = GetValueAtX(x1, false, false);
    const double v2 = GetValueAtX(x2, false, false);
    minV = std::min(v1, v2);
    maxV = std::max(v1, v2);
    const std::uint32_t a = FindNearestIndex(x1);
    const std::uint32_t b = FindNearestIndex(x2);
    // A narrow window (a hit test of +-5 pixels over sparse samples) has one nearest sample at both ends:
    // that sample counts too, or a click on a peak would miss it.
    if (a <= b) {
        for (std::uint32_t i = a; i <= b && i < m_count; ++i) {
            if (IsFlagged(i)) continue;
            minV = std::min(minV, StoredValueAt(i));
            maxV = std::max(maxV, StoredValueAt(i));
        }
    }
    return true;
}

void CTVRChannel::GetStatistics(double& minV, double& maxV, double& mean, double& deviation, double& xOfMin,
                                double& xOfMax, std::uint32_t first, std::uint32_t last, std::uint32_t* used,
                                std::uint32_t* notFinite) const
{
    if (first == 0 && last == 0) last = m_count;
    std::uint32_t end = std::min(m_count, last);
    minV = maxV = mean = deviation = xOfMin = xOfMax = 0.0;
    if (used != nullptr) *used = 0;
    if (notFinite != nullptr) *notFinite = 0;
    if (first >= end) return;
    // Coded samples: the range alone is decoded, into storage that is paged when large, and scanned as
    // doubles from its start (the scan's blocks count from its first sample, so the sums are the same).
    const double* values = m_y;
    const std::uint8_t* valueFlags = m_flags;
    std::uint32_t base = 0;
    tvr::platform::SampleVector<double> decoded;
    if (IsCoded()) {
        decoded.resize(end - first);
        ReadValues(first, end - first, decoded.data());
        values = decoded.data();
        if (valueFlags != nullptr) valueFlags += first;
        base = first;
        first = 0;
        end -= base;
    }
    // The cursor read-out runs this over whole channels of many millions of samples.
    StatisticsScan s = valueFlags == nullptr ? ScanStatistics<false>(values, nullptr, first, end)
                                             : ScanStatistics<true>(values, valueFlags, first, end);
    // Values that are not numbers or infinite are left out, as in every statistic; the plain scan takes
    // them in (its minimum and maximum pass by NaN, its sums do not), and a sum that is not finite says
    // that there are some: the scan again, with them flagged.
    if (!std::isfinite(s.sum) || !std::isfinite(s.squares)) {
        std::vector<std::uint8_t> flags(end, 0);
        std::uint32_t leftOut = 0;
        for (std::uint32_t i = first; i < end; ++i) {
            const bool invalid = valueFlags != nullptr && valueFlags[i] != 0;
            const bool number = std::isfinite(values[i]);
            flags[i] = invalid || !number ? 1 : 0;
            if (!invalid && !number) ++leftOut;
        }
        s = ScanStatistics<true>(values, flags.data(), first, end);
        if (notFinite != nullptr) *notFinite = leftOut;
    }
    if (used != nullptr) *used = s.count;
    minV = s.min;
    maxV = s.max;
    if (s.minIndex != StatisticsScan::kNone) xOfMin = GetXAt(s.minIndex + base);
    if (s.maxIndex != StatisticsScan::kNone) xOfMax = GetXAt(s.maxIndex + base);
    if (s.count == 0) return;
    mean = s.sum / s.count;
    if (s.count > 1) deviation = std::sqrt(s.squares / (s.count - 1));
}

double CTVRChannel::GetMean() const
{
    double sum = 0.0;
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        if (IsFlagged(i) || !std::isfinite(StoredValueAt(i))) continue;
        sum += StoredValueAt(i);
        ++n;
    }
    return n == 0 ? 0.0 : sum / n;
}

// ---------------------------------------------------------------------------------------------------
// steps and comparisons

bool CTVRChannel::GetDominantXStep(double& step, double tol) const
{
    if (m_xType == kXT) {
        step = m_dx;
        return true;
    }
    if (m_xType == kZ || m_count < 2 || m_x == nullptr) {
        step = 0.0;
        return false;
    }
    // A step to or from a position that is not a finite number (a lost or damaged time stamp) says
    // nothing about the rate: it counts neither for a step nor against it. The test keeps its form over
    // the steps that count, as if those were the steps of a channel of one sample more.
    StepHistogram histogram(tol);
    std::uint32_t steps = 0;
    for (std::uint32_t i = 1; i < m_count; ++i) {
        const double d = m_x[i] - m_x[i - 1];
        if (!std::isfinite(d)) continue;
        histogram.Add(d);
        ++steps;
    }
    return histogram.Result(step) > (steps + 1) / 2;
}

bool CTVRChannel::FindUsableAround(double x, std::uint32_t& before, std::uint32_t& after) const
{
    before = 0;
    after = 0;
    if (m_count == 0 || m_xType == kZ || std::isnan(x)) return false;
    std::int64_t a = -1;
    std::int64_t b = m_count;
    if (m_xType != kXY || m_x == nullptr) {
        const std::int64_t g = GridIndexAtOrBefore(x, m_x0, m_dx, m_count);
        if (g >= 0) a = ValidAtOrBefore(g);
        b = ValidAtOrAfter(g + 1);
    } else {
        if (!IsXAscending()) return false;
        std::int64_t lo = 0;
        std::int64_t hi = 0;
        if (SearchX(x, lo, hi)) {
            // On a sample: it (or the last of equal positions) is the one at or before x.
            std::int64_t end = lo;
            while (end < m_count && m_x[end] == x) ++end;
            a = UsableAtOrBefore(end - 1);
            b = UsableAtOrAfter(end);
        } else {
            a = UsableAtOrBefore(hi);
            b = UsableAtOrAfter(lo);
        }
        if (a >= 0 && !(m_x[a] <= x)) a = -1;
        if (b < m_count && !(m_x[b] > x)) b = m_count;
    }
    if (a < 0 || b >= m_count) return false;
    before = static_cast<std::uint32_t>(a);
    after = static_cast<std::uint32_t>(b);
    return true;
}

bool CTVRChannel::GetTypicalXStep(double& step) const
{
    step = 0.0;
    if (m_xType == kXT) {
        step = m_dx;
        return true;
    }
    if (m_xType == kZ || m_count < 2 || m_x == nullptr) return false;
    constexpr std::uint32_t kMostSteps = 1u << 20;
    const std::uint32_t stride = std::max<std::uint32_t>(1, (m_count - 1) / kMostSteps);
    std::vector<double> steps;
    steps.reserve(std::min<std::uint32_t>(m_count - 1, kMostSteps + 1));
    for (std::uint32_t i = 1; i < m_count; i += stride) {
        const double d = m_x[i] - m_x[i - 1];
        if (d > 0.0 && std::isfinite(d)) steps.push_back(d);
    }
    if (steps.empty()) return false;
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    step = *middle;
    return true;
}

bool CTVRChannel::GetDominantYStep(double& step, bool absolute, double tol) const
{
    if (IsCoded()) DecodeCodes();
    if (m_count < 2) {
        step = 0.0;
        return false;
    }
    StepHistogram histogram(tol);
    for (std::uint32_t i = 1; i < m_count; ++i) {
        const double d = m_y[i] - m_y[i - 1];
        histogram.Add(absolute ? std::fabs(d) : d);
    }
    return histogram.Result(step) > m_count / 2;
}

bool CTVRChannel::GetRegularStep(double& step) const
{
    if (m_xType == kXT) {
        if (m_hasInvalid) return false;
        step = m_dx;
        return true;
    }
    if (m_count < 2) {
        step = 0.0;
        return true;
    }
    const auto xAt = [this](std::uint32_t i) { return GetXAt(i); };
    const double firstStep = xAt(1) - xAt(0);
    const double low = 0.999 * firstStep;
    const double high = 1.001 * firstStep;
    double sum = 0.0;
    if (m_xType == kXY && m_x != nullptr) {
        // The positions themselves: this runs over every channel an import converts.
        for (std::uint32_t i = 1; i < m_count; ++i) {
            const double s = m_x[i] - m_x[i - 1];
            if (s < low || s > high) return false;
            sum += s;
        }
    } else {
        for (std::uint32_t i = 1; i < m_count; ++i) {
            const double s = xAt(i) - xAt(i - 1);
            if (s < low || s > high) return false;
            sum += s;
        }
    }
    step = sum / (m_count - 1);
    return true;
}

std::uint32_t CTVRChannel::CountStepsNear(double step, std::uint32_t limit, double tol) const
{
    if (m_xType != kXY || m_x == nullptr) return m_count;
    const std::uint32_t end = limit == 0 ? m_count : std::min(m_count, limit);
    std::uint32_t n = 0;
    for (std::uint32_t i = 1; i < end; ++i)
        if (std::fabs(m_x[i] - m_x[i - 1] - step) < step * tol) ++n;
    return n;
}

bool CTVRChannel::HasSameXAxis(const CTVRChannel& other, double tol) const
{
    if (m_xType == kXT && other.m_xType == kXT)
        return m_x0 == other.m_x0 && m_dx == other.m_dx && m_startTime == other.m_startTime &&
               m_count == other.m_count;
    if (m_xType == kXY && other.m_xType == kXY) {
        if (m_x0 != other.m_x0 || m_ascending != other.m_ascending || !(m_startTime == other.m_startTime) ||
            m_count != other.m_count)
            return false;
        if (m_count > 0 && (m_x == nullptr || other.m_x == nullptr)) return false;
        for (std::uint32_t i = 0; i < m_count; ++i)
            if (!(std::fabs(m_x[i] - other.m_x[i]) <= tol)) return false;
        return true;
    }
    return false;
}

bool CTVRChannel::CompareWith(const CTVRChannel& other, double& maxYDiff, double& maxXDiff, double& timeDiff,
                              bool dstTolerant) const
{
    if (IsCoded()) DecodeCodes();
    if (other.IsCoded()) other.DecodeCodes();
    maxXDiff = -1.0;
    maxYDiff = -1.0;
    timeDiff = 0.0;
    if (m_xType != other.m_xType || m_count != other.m_count || !(m_name == other.m_name) ||
        !(m_infoText == other.m_infoText) || !(m_group == other.m_group) || !(m_xUnit == other.m_xUnit) ||
        !(m_unit == other.m_unit) || !(m_rowUnit == other.m_rowUnit) || m_ascending != other.m_ascending ||
        m_colour != other.m_colour)
        return false;
    timeDiff = (m_startTime - other.m_startTime).GetTotalSeconds();
    if (dstTolerant && (timeDiff == 0.0 || timeDiff == 3600.0 || timeDiff == -3600.0)) timeDiff = 0.0;
    if (m_xType == kXT) {
        if (std::fabs((m_dx - other.m_dx) * m_dx) > 1e-15 || std::fabs((m_x0 - other.m_x0) * m_x0) > 1e-15)
            return false;
    }
    if (m_x != nullptr && other.m_x != nullptr) {
        for (std::uint32_t i = 0; i < m_count; ++i)
            maxXDiff = std::max(maxXDiff, ::Difference(m_x[i], other.m_x[i]));
    }
    for (std::uint32_t i = 0; i < m_count; ++i)
        maxYDiff = std::max(maxYDiff, ::Difference(m_y[i], other.m_y[i]));
    return true;
}

bool CTVRChannel::IsBinary() const
{
    if (IsCoded()) DecodeCodes();
    if (m_count == 0) return false;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        const double v = m_y[i];
        if (!(std::fabs(v) <= 1e-20 || std::fabs(v - 1.0) <= 1e-20)) return false;
    }
    return true;
}

bool CTVRChannel::IsNonDecreasing() const
{
    if (IsCoded()) DecodeCodes();
    for (std::uint32_t i = 0; i + 1 < m_count; ++i)
        if (m_y[i] > m_y[i + 1]) return false;
    return true;
}

bool CTVRChannel::IsStrictlyIncreasing() const
{
    if (IsCoded()) DecodeCodes();
    for (std::uint32_t i = 0; i + 1 < m_count; ++i)
        if (!(m_y[i] < m_y[i + 1])) return false;
    return true;
}

bool CTVRChannel::HitTestSegments(const CTVRRectD& rect) const
{
    if (m_xType != kXY || m_x == nullptr) return false;
    if (IsCoded()) DecodeCodes();
    for (std::uint32_t i = 0; i + 1 < m_count; ++i) {
        if (rect.IntersectsSegment(CTVRSegmentD(m_x[i], m_y[i], m_x[i + 1], m_y[i + 1]))) return true;
    }
    return false;
}
