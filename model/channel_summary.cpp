#include "model/channel_summary.h"

#include "model/channel.h"
#include "platform/large_pages.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void CTVRChannelSummary::Extent::AddSample(std::uint32_t i, double y)
{
    if (!any) {
        any = true;
        firstValid = i;
        min = y;
        max = y;
    } else {
        min = std::min(min, y);
        max = std::max(max, y);
    }
    lastValid = i;
    if (y > 0.0) {
        minPositive = anyPositive ? std::min(minPositive, y) : y;
        anyPositive = true;
    } else {
        anyNonPositive = true;
    }
}

void CTVRChannelSummary::Extent::Add(const Extent& other)
{
    if (!other.any) return;
    if (!any) {
        *this = other;
        return;
    }
    min = std::min(min, other.min);
    max = std::max(max, other.max);
    firstValid = std::min(firstValid, other.firstValid);
    lastValid = std::max(lastValid, other.lastValid);
    if (other.anyPositive) {
        minPositive = anyPositive ? std::min(minPositive, other.minPositive) : other.minPositive;
        anyPositive = true;
    }
    anyNonPositive = anyNonPositive || other.anyNonPositive;
}

namespace {

// A recording's summary levels are megabytes long: filled in large pages, they take a few page faults.
template <typename Vector>
void ReserveInLargePages(Vector& v, std::size_t n)
{
    v.reserve(n);
    tvr::platform::AdviseLargePages(v.data(), v.capacity() * sizeof(typename Vector::value_type));
}

struct Fast {
    double min;
    double max;
    double minPositive;
    double nonPositive;  // count of values <= 0
    double bad;          // count of values that are not finite
};

// Branch-free over finite values; floating-point exceptions are looked at nowhere in the program, which
// lets GCC if-convert the selects.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-trapping-math")))
#endif
Fast ScanScalar(const double* y, std::uint64_t i, std::uint64_t end, Fast f)
{
    for (; i < end; ++i) {
        const double v = y[i];
        const bool finite = v - v == 0.0;  // false for NaN and infinities
        f.bad += finite ? 0.0 : 1.0;
        const double w = finite ? v : 0.0;
        f.min = w < f.min ? w : f.min;
        f.max = w > f.max ? w : f.max;
        f.minPositive = w > 0.0 && w < f.minPositive ? w : f.minPositive;
        f.nonPositive += w > 0.0 ? 0.0 : 1.0;
    }
    return f;
}

// The minimum and maximum of y[i0 .. i1) folded into lo and hi, for values known to be valid (no NaN):
// two lanes of two independent pairs, so the loop runs at the speed of the loads.
void FoldMinMax(const double* y, std::uint64_t i0, std::uint64_t i1, double& lo, double& hi)
{
    std::uint64_t i = i0;
#if defined(__SSE2__)
    if (i1 - i0 >= 4) {
        __m128d lo0 = _mm_loadu_pd(y + i);
        __m128d lo1 = _mm_loadu_pd(y + i + 2);
        __m128d hi0 = lo0;
        __m128d hi1 = lo1;
        for (i += 4; i + 4 <= i1; i += 4) {
            const __m128d a = _mm_loadu_pd(y + i);
            const __m128d b = _mm_loadu_pd(y + i + 2);
            lo0 = _mm_min_pd(lo0, a);
            hi0 = _mm_max_pd(hi0, a);
            lo1 = _mm_min_pd(lo1, b);
            hi1 = _mm_max_pd(hi1, b);
        }
        lo0 = _mm_min_pd(lo0, lo1);
        hi0 = _mm_max_pd(hi0, hi1);
        lo = std::min({lo, _mm_cvtsd_f64(lo0), _mm_cvtsd_f64(_mm_unpackhi_pd(lo0, lo0))});
        hi = std::max({hi, _mm_cvtsd_f64(hi0), _mm_cvtsd_f64(_mm_unpackhi_pd(hi0, hi0))});
    }
#endif
    for (; i < i1; ++i) {
        lo = std::min(lo, y[i]);
        hi = std::max(hi, y[i]);
    }
}

inline void PrefetchRead(const void* p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p, 0, 3);
#else
    (void)p;
#endif
}

constexpr int kBlockShift = 6;  // log2 of kBlock
constexpr int kFanShift = 3;    // log2 of kFanOut

// The same answer, two samples at a time: the drawing summary of a freshly opened recording scans every
// sample once, and the scalar loop ran at a third of the memory's speed. Callers use min and max only when
// bad is 0 and look at bad and nonPositive only as "none" or "some". A zero extreme goes through the
// scalar loop, which keeps the sign of the first zero seen, as the summary always did.
Fast ScanFast(const double* y, std::uint32_t i0, std::uint32_t i1)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const Fast start{kInf, -kInf, kInf, 0.0, 0.0};
    const std::uint64_t end = std::uint64_t{i1} + 1;
#if defined(__SSE2__)
    if (end - i0 >= 4) {
        // Two samples per register, two registers per step: the minimum and maximum chains would
        // otherwise wait on each other's latency.
        struct Lanes {
            __m128d lo, hi, minPositive, bad, nonPositive;
        };
        const __m128d zero = _mm_setzero_pd();
        const __m128d inf = _mm_set1_pd(kInf);
        const Lanes empty{inf, _mm_set1_pd(-kInf), inf, zero, zero};
        Lanes a = empty, b = empty;
        const auto step = [&](Lanes& lanes, const __m128d v) {
            lanes.bad = _mm_or_pd(lanes.bad, _mm_cmpneq_pd(_mm_sub_pd(v, v), zero));
            lanes.lo = _mm_min_pd(v, lanes.lo);
            lanes.hi = _mm_max_pd(v, lanes.hi);
            const __m128d positive = _mm_cmpgt_pd(v, zero);
            lanes.nonPositive = _mm_or_pd(lanes.nonPositive, _mm_cmple_pd(v, zero));
            lanes.minPositive = _mm_min_pd(_mm_or_pd(_mm_and_pd(positive, v), _mm_andnot_pd(positive, inf)),
                                           lanes.minPositive);
        };
        std::uint64_t i = i0;
        for (; i + 4 <= end; i += 4) {
            step(a, _mm_loadu_pd(y + i));
            step(b, _mm_loadu_pd(y + i + 2));
        }
        a.lo = _mm_min_pd(a.lo, b.lo);
        a.hi = _mm_max_pd(a.hi, b.hi);
        a.minPositive = _mm_min_pd(a.minPositive, b.minPositive);
        a.bad = _mm_or_pd(a.bad, b.bad);
        a.nonPositive = _mm_or_pd(a.nonPositive, b.nonPositive);
        double l[2], h[2], p[2], bd[2], n[2];
        _mm_storeu_pd(l, a.lo);
        _mm_storeu_pd(h, a.hi);
        _mm_storeu_pd(p, a.minPositive);
        _mm_storeu_pd(bd, a.bad);
        _mm_storeu_pd(n, a.nonPositive);
        Fast f = start;
        f.min = std::min(l[0], l[1]);
        f.max = std::max(h[0], h[1]);
        f.minPositive = std::min(p[0], p[1]);
        // The masks are all-ones bit patterns (NaN as numbers): only whether a lane is set matters.
        f.bad = (std::isnan(bd[0]) || std::isnan(bd[1])) ? 1.0 : 0.0;
        f.nonPositive = (std::isnan(n[0]) || std::isnan(n[1])) ? 1.0 : 0.0;
        f = ScanScalar(y, i, end, f);
        if (f.bad != 0.0 || (f.min != 0.0 && f.max != 0.0)) return f;
    }
#endif
    return ScanScalar(y, i0, end, start);
}

// Whether some position of x[i0 .. i1] is not a finite number (x - x is then not a number).
bool AnyUnplaced(const double* x, std::uint32_t i0, std::uint32_t i1)
{
    std::uint64_t i = i0;
    const std::uint64_t end = std::uint64_t{i1} + 1;
#if defined(__SSE2__)
    __m128d any = _mm_setzero_pd();
    for (; i + 4 <= end; i += 4) {
        const __m128d a = _mm_loadu_pd(x + i);
        const __m128d b = _mm_loadu_pd(x + i + 2);
        const __m128d da = _mm_sub_pd(a, a);
        const __m128d db = _mm_sub_pd(b, b);
        any = _mm_or_pd(any, _mm_or_pd(_mm_cmpunord_pd(da, da), _mm_cmpunord_pd(db, db)));
    }
    if (_mm_movemask_pd(any) != 0) return true;
#endif
    for (; i < end; ++i)
        if (!std::isfinite(x[i])) return true;
    return false;
}

}  // namespace

CTVRChannelSummary::Extent CTVRChannelSummary::Scan(const CTVRChannel& channel, std::uint32_t i0,
                                                    std::uint32_t i1, std::uint32_t* valid)
{
    if (!channel.IsCoded()) return ScanValues(channel, channel.GetYData(), 0, i0, i1, valid);
    // Coded samples are decoded piece by piece into the caches and scanned there.
    constexpr std::uint32_t kPiece = 8 * kBlock;
    double values[kPiece];
    Extent e;
    std::uint32_t total = 0;
    for (std::uint64_t p0 = i0; p0 <= i1; p0 += kPiece) {
        const auto a = static_cast<std::uint32_t>(p0);
        const std::uint32_t b = static_cast<std::uint32_t>(std::min<std::uint64_t>(i1, p0 + kPiece - 1));
        channel.ReadValues(a, b - a + 1, values);
        std::uint32_t n = 0;
        e.Add(ScanValues(channel, values, a, a, b, &n));
        total += n;
    }
    if (valid != nullptr) *valid = total;
    return e;
}

CTVRChannelSummary::Extent CTVRChannelSummary::ScanValues(const CTVRChannel& channel, const double* values,
                                                          std::uint32_t base, std::uint32_t i0,
                                                          std::uint32_t i1, std::uint32_t* valid)
{
    Extent e;
    const std::uint8_t* flags = channel.GetInvalidData();
    // A sample of an explicit-x channel whose position is not a finite number (a lost or damaged time
    // stamp) lies where no axis reaches: it counts as invalid.
    const double* xs = channel.GetXType() == CTVRChannel::kXY ? channel.GetXData() : nullptr;
    if (xs != nullptr && !AnyUnplaced(xs, i0, i1)) xs = nullptr;
    if (flags == nullptr && xs == nullptr) {
        const Fast f = ScanFast(values, i0 - base, i1 - base);
        if (f.bad == 0.0) {
            e.any = true;
            e.firstValid = i0;
            e.lastValid = i1;
            e.min = f.min;
            e.max = f.max;
            e.anyPositive = f.minPositive != std::numeric_limits<double>::infinity();
            e.minPositive = e.anyPositive ? f.minPositive : 0.0;
            e.anyNonPositive = f.nonPositive > 0.0;
            if (valid != nullptr) *valid = i1 - i0 + 1;
            return e;
        }
    }
    std::uint32_t n = 0;
    for (std::uint32_t i = i0; i <= i1; ++i) {
        const double v = values[i - base];
        if ((flags != nullptr && flags[i] != 0) || !std::isfinite(v) ||
            (xs != nullptr && !std::isfinite(xs[i])))
            continue;
        e.AddSample(i, v);
        ++n;
    }
    if (valid != nullptr) *valid = n;
    return e;
}

CTVRChannelSummary::Extent CTVRChannelSummary::BlockExtent(const CTVRChannel& channel, int k,
                                                           std::size_t b) const
{
    const Span& span = m_Spans[k][b];
    Extent e;
    if (!(span.min <= span.max)) return e;  // no valid sample
    e.any = true;
    e.min = span.min;
    e.max = span.max;
    e.anyPositive = span.max > 0.0;
    e.anyNonPositive = span.min <= 0.0;
    if (k > 0) {
        const Bounds& bounds = m_Bounds[k][b];
        e.firstValid = bounds.firstValid;
        e.lastValid = bounds.lastValid;
        e.minPositive = e.anyPositive ? bounds.minPositive : 0.0;
        return e;
    }
    const auto first = static_cast<std::uint32_t>(b * kBlock);
    if ((m_FullBlocks[b / 64] >> (b % 64) & 1) == 0) return Scan(channel, first, first + kBlock - 1);
    e.firstValid = first;
    e.lastValid = first + kBlock - 1;
    if (span.min > 0.0) {
        e.minPositive = span.min;
    } else if (e.anyPositive) {
        double y[kBlock];
        channel.ReadValues(first, kBlock, y);
        double lo = std::numeric_limits<double>::infinity();
        for (std::uint32_t i = 0; i < kBlock; ++i) lo = y[i] > 0.0 && y[i] < lo ? y[i] : lo;
        e.minPositive = lo;
    }
    return e;
}

void CTVRChannelSummary::Rebuild(const CTVRChannel& channel)
{
    for (auto& level : m_Spans) level.clear();
    for (auto& level : m_Bounds) level.clear();
    for (auto& group : m_Group) group = Extent();
    m_FullBlocks.clear();
    m_AllValid = true;
    m_Complete = Extent();
    m_Whole = Extent();
    m_Count = 0;
    m_Version = channel.GetDataVersion();
    Extend(channel, channel.GetCount());
}

void CTVRChannelSummary::Reserve(std::uint32_t count)
{
    std::size_t size = kBlock;
    for (int k = 0; k < kLevels; ++k, size *= kFanOut) {
        const std::size_t need = count / size;
        if (m_Spans[k].capacity() < need) ReserveInLargePages(m_Spans[k], need);
        if (k > 0 && m_Bounds[k].capacity() < need) ReserveInLargePages(m_Bounds[k], need);
    }
    const std::size_t words = (count / kBlock + 63) / 64;
    if (m_FullBlocks.capacity() < words) m_FullBlocks.reserve(words);
}

// Block e of level k is complete: it is kept and folded into its block on the level above.
void CTVRChannelSummary::PushBlock(int k, const Extent& e)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    m_Spans[k].push_back(e.any ? Span{e.min, e.max} : Span{kInf, -kInf});
    if (k > 0) m_Bounds[k].push_back(Bounds{e.firstValid, e.lastValid, e.minPositive});
    if (k + 1 >= kLevels) return;
    m_Group[k + 1].Add(e);
    if (m_Spans[k].size() % kFanOut == 0) {
        const Extent group = m_Group[k + 1];
        m_Group[k + 1] = Extent();
        PushBlock(k + 1, group);
    }
}

void CTVRChannelSummary::Grow(std::uint32_t count)
{
    // A recording's channels arrive whole: one allocation per level instead of doublings and copies (and
    // still geometric growth for a channel that grows by a few samples at a time).
    std::size_t size = kBlock;
    for (int k = 0; k < kLevels; ++k, size *= kFanOut) {
        const std::size_t need = count / size;
        if (m_Spans[k].capacity() < need)
            ReserveInLargePages(m_Spans[k], std::max(need, 2 * m_Spans[k].capacity()));
        if (k > 0 && m_Bounds[k].capacity() < need)
            ReserveInLargePages(m_Bounds[k], std::max(need, 2 * m_Bounds[k].capacity()));
    }
}

void CTVRChannelSummary::AddBlock(const Extent& e, std::uint32_t valid)
{
    const std::size_t b = m_Spans[0].size();
    if (b % 64 == 0) m_FullBlocks.push_back(0);
    if (valid == kBlock) m_FullBlocks.back() |= std::uint64_t{1} << (b % 64);
    m_AllValid = m_AllValid && valid == kBlock;
    m_Complete.Add(e);
    PushBlock(0, e);
}

CTVRChannelSummary::BlockScan CTVRChannelSummary::ScanBlock(const CTVRChannel& channel, std::uint32_t first)
{
    BlockScan scan;
    scan.extent = Scan(channel, first, first + kBlock - 1, &scan.valid);
    return scan;
}

void CTVRChannelSummary::TakeBlocks(const BlockScan* scans, std::size_t n)
{
    const std::uint32_t count = static_cast<std::uint32_t>((m_Spans[0].size() + n) * kBlock);
    Grow(count);
    for (std::size_t i = 0; i < n; ++i) AddBlock(scans[i].extent, scans[i].valid);
    m_Whole = m_Complete;
    m_Count = count;
}

void CTVRChannelSummary::Extend(const CTVRChannel& channel, std::uint32_t count)
{
    Grow(count);
    // The last incomplete block is summarised again from its start.
    std::uint32_t start = static_cast<std::uint32_t>(m_Spans[0].size()) * kBlock;
    while (start + kBlock <= count) {
        std::uint32_t valid = 0;
        const Extent e = Scan(channel, start, start + kBlock - 1, &valid);
        AddBlock(e, valid);
        start += kBlock;
    }
    // Extents fold left to right whatever their grouping (a tie keeps the earlier value), so the whole is
    // the same as a fold over the levels.
    Extent whole = m_Complete;
    if (start < count) whole.Add(Scan(channel, start, count - 1));
    m_Whole = whole;
    m_Count = count;
}

void CTVRChannelSummary::Update(const CTVRChannel& channel)
{
    if (channel.GetDataVersion() != m_Version || channel.GetCount() < m_Count) {
        Rebuild(channel);
    } else if (channel.GetCount() != m_Count) {
        Extend(channel, channel.GetCount());
    }
}

void CTVRChannelSummary::FollowAppend(const CTVRChannel& channel, std::uint64_t versionBefore)
{
    if (m_Version != versionBefore || channel.GetCount() < m_Count) {
        Rebuild(channel);
        return;
    }
    if (channel.GetCount() != m_Count) Extend(channel, channel.GetCount());
    m_Version = channel.GetDataVersion();
}

void CTVRChannelSummary::FollowFill(const CTVRChannel& channel, std::uint32_t end, std::uint64_t version)
{
    if (end > m_Count) Extend(channel, end);
    m_Version = version;
}

bool CTVRChannelSummary::IsCurrent(const CTVRChannel& channel) const
{
    return m_Version == channel.GetDataVersion() && m_Count == channel.GetCount();
}

CTVRChannelSummary::Extent CTVRChannelSummary::Query(const CTVRChannel& channel, std::uint32_t i0,
                                                     std::uint32_t i1) const
{
    Extent e;
    if (m_Count == 0 || i0 > i1 || i0 >= m_Count) return e;
    i1 = std::min(i1, m_Count - 1);
    const std::uint64_t end = std::uint64_t{i1} + 1;
    const std::uint64_t summarised = std::uint64_t{m_Spans[0].size()} * kBlock;
    std::uint64_t i = i0;
    while (i < end) {
        // The largest summarised block that starts at i and ends inside the range.
        int level = -1;
        std::uint64_t size = kBlock;
        for (int k = 0; k < kLevels; ++k, size *= kFanOut) {
            if (i % size != 0 || i + size > end || (i / size) >= m_Spans[k].size()) break;
            level = k;
        }
        if (level >= 0) {
            std::uint64_t blockSize = kBlock;
            for (int k = 0; k < level; ++k) blockSize *= kFanOut;
            e.Add(BlockExtent(channel, level, i / blockSize));
            i += blockSize;
            continue;
        }
        // Sample by sample up to the next block start (or the range end).
        const std::uint64_t next = i < summarised ? std::min(end, (i / kBlock + 1) * kBlock) : end;
        e.Add(Scan(channel, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(next - 1)));
        i = next;
    }
    return e;
}

CTVRChannelSummary::Extent CTVRChannelSummary::QueryRange(const CTVRChannel& channel, std::uint32_t i0,
                                                          std::uint32_t i1) const
{
    if (!m_AllValid) return Query(channel, i0, i1);
    Extent e;
    if (m_Count == 0 || i0 > i1 || i0 >= m_Count) return e;
    i1 = std::min(i1, m_Count - 1);
    const std::uint64_t end = std::uint64_t{i1} + 1;
    // Up to `clean` every sample is valid; the incomplete last block after it may hold invalid ones.
    const std::uint64_t clean = std::min<std::uint64_t>(end, std::uint64_t{m_Spans[0].size()} * kBlock);
    std::uint64_t i = i0;
    if (i < clean) {
        const double* y = channel.IsCoded() ? nullptr : channel.GetYData();
        // The partial blocks at the ends, decoded where the samples are coded (each under a block).
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        double piece[kBlock];
        const auto foldSamples = [&](std::uint64_t a, std::uint64_t b) {
            if (y != nullptr || a >= b) {
                if (a < b) FoldMinMax(y, a, b, lo, hi);
                return;
            }
            channel.ReadValues(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b - a), piece);
            FoldMinMax(piece, 0, b - a, lo, hi);
        };
        const auto fold = [&](const Span& s) {
            lo = std::min(lo, s.min);
            hi = std::max(hi, s.max);
        };
        const std::uint64_t firstBlock = std::min(clean, (i + kBlock - 1) & ~std::uint64_t{kBlock - 1});
        foldSamples(i, firstBlock);
        i = firstBlock;
        // Up through the levels while the blocks of the level above are not yet aligned ...
        int k = 0;
        for (;;) {
            const int shift = kBlockShift + kFanShift * k;
            const std::uint64_t size = std::uint64_t{1} << shift;
            const std::uint64_t parent = size << kFanShift;
            const auto& spans = m_Spans[k];
            while ((i & (parent - 1)) != 0 && i + size <= clean && (i >> shift) < spans.size()) {
                fold(spans[i >> shift]);
                i += size;
            }
            if (k + 1 >= kLevels || (i & (parent - 1)) != 0 || i + parent > clean ||
                (i >> (shift + kFanShift)) >= m_Spans[k + 1].size())
                break;
            ++k;
        }
        // ... then down again to the range end.
        for (; k >= 0; --k) {
            const int shift = kBlockShift + kFanShift * k;
            const std::uint64_t size = std::uint64_t{1} << shift;
            const auto& spans = m_Spans[k];
            while (i + size <= clean && (i >> shift) < spans.size()) {
                fold(spans[i >> shift]);
                i += size;
            }
        }
        foldSamples(i, clean);
        i = clean;
        e.any = true;
        e.firstValid = i0;
        e.lastValid = static_cast<std::uint32_t>(clean - 1);
        e.min = lo;
        e.max = hi;
    }
    if (i < end) e.Add(Scan(channel, static_cast<std::uint32_t>(i), i1));
    return e;
}

void CTVRChannelSummary::Prefetch(const CTVRChannel& channel, std::uint32_t i) const
{
    if (i >= m_Count) return;
    // The block of samples around i, read sample by sample by the queries ending and starting there ...
    if (const std::uint16_t* codes = channel.GetCodes(); codes != nullptr) {
        PrefetchRead(codes + (i & ~(kBlock - 1)));
        PrefetchRead(codes + (i | (kBlock - 1)));
    } else {
        const double* y = channel.GetYData() + (i & ~(kBlock - 1));
        for (std::uint32_t k = 0; k < kBlock; k += 8) PrefetchRead(y + k);
        PrefetchRead(y + kBlock - 1);
    }
    // ... and on each level the group of blocks around it.
    for (int k = 0; k < kLevels; ++k) {
        const auto& spans = m_Spans[k];
        const std::size_t first =
            (std::size_t{i} >> (kBlockShift + kFanShift * k)) & ~std::size_t{kFanOut - 1};
        if (first >= spans.size()) break;
        const std::size_t last = std::min(spans.size(), first + kFanOut) - 1;
        PrefetchRead(&spans[first]);
        PrefetchRead(&spans[(first + last) / 2]);
        PrefetchRead(&spans[last]);
    }
}
