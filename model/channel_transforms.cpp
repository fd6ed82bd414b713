// The operations that change a channel as a whole: windows and crops, range copies, resampling and the
// conversion of explicit-x channels back to equidistant ones, grouping, smoothing, arithmetic, builders,
// merging on a common time axis and the conversion of values to value-text indexes.
//
// New sample arrays are built completely before the channel lets go of its old ones, so an operation
// that runs out of memory (std::bad_alloc) leaves the channel as it was, and an operation whose source
// is this channel itself reads its source before anything is freed.
#include "model/channel.h"

#include "foundation/numeric.h"
#include "platform/sample_storage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

namespace {

template <typename T>
T* NewArray(std::uint64_t n)
{
    if (n >= CTVRChannel::kMaxSamples) throw std::bad_alloc();
    if (n == 0) return nullptr;
    return static_cast<T*>(tvr::platform::AllocateSamples(static_cast<std::size_t>(n) * sizeof(T)));
}

// Sample arrays under construction; freed unless handed over.
struct SampleArrays {
    double* x = nullptr;
    double* y = nullptr;
    std::uint8_t* flags = nullptr;

    SampleArrays() = default;
    // Without flags the new samples are all valid.
    SampleArrays(std::uint64_t n, bool withX, bool withFlags)
    {
        try {
            y = NewArray<double>(n);
            if (withFlags) flags = NewArray<std::uint8_t>(n);
            if (withX) x = NewArray<double>(n);
        } catch (...) {
            Free();
            throw;
        }
    }
    ~SampleArrays() { Free(); }
    SampleArrays(const SampleArrays&) = delete;
    SampleArrays& operator=(const SampleArrays&) = delete;

    void Free()
    {
        tvr::platform::FreeSamples(x);
        tvr::platform::FreeSamples(y);
        tvr::platform::FreeSamples(flags);
        x = nullptr;
        y = nullptr;
        flags = nullptr;
    }
    void Release()
    {
        x = nullptr;
        y = nullptr;
        flags = nullptr;
    }
};

constexpr double kSampleTolerance = 1e-6;

// Sum of (alpha + beta * k) for k = p .. q (p <= q), in closed form.
double LinearSeriesSum(std::int64_t p, std::int64_t q, double alpha, double beta)
{
    const double n = static_cast<double>(q - p + 1);
    return n * alpha + beta * (static_cast<double>(p) + static_cast<double>(q)) * n / 2.0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// time origin, windows and crops

double CTVRChannel::RebaseX(double x, bool keep)
{
    MarkDataChanged();
    double result = 0.0;
    if (keep) {
        m_x0 += x;
    } else {
        m_startTime += m_x0 + x;
        m_x0 = 0.0;
        if (m_xType == kXY) {
            if (x != 0.0 && m_x != nullptr)
                for (std::uint32_t i = 0; i < m_count; ++i) m_x[i] -= x;
            m_xOffset = 0.0;
        }
        result = x;
    }
    if (!m_ascending) RecheckAscending();
    if (m_xType == kXT && m_hasInvalid) RecheckInvalid();
    return result;
}

double CTVRChannel::CropToIndexRange(std::uint32_t first, std::uint32_t last, bool keep)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_count == 0) return 0.0;
    const std::uint32_t end = std::min(m_count, last);
    if (first >= end) return 0.0;
    const double shift = (m_xType == kXY && m_x != nullptr) ? m_x[first] - m_x[0] + m_xOffset : first * m_dx;
    if (first > 0 || end < m_count) {
        const std::uint32_t n = end - first;
        // The kept samples move to the front in place; the arrays then shrink to exactly them.
        if (first > 0) {
            std::memmove(m_y, m_y + first, n * sizeof(double));
            if (m_flags != nullptr) std::memmove(m_flags, m_flags + first, n);
            if (m_x != nullptr) std::memmove(m_x, m_x + first, n * sizeof(double));
        }
        m_count = n;
        InvalidateValidCache();
        Reallocate(n);
        if (m_hasInvalid) RecheckInvalid();
    }
    return RebaseX(shift, keep);
}

bool CTVRChannel::FindXRangeCut(double x1, double x2, std::uint32_t& first, std::uint32_t& end) const
{
    first = 0;
    end = 0;
    x2 = SnapToSample(x2);
    std::uint32_t index = 0;
    if (!HasDataInXRange(x1, x2) && !IsSampleAtX(x1, kSampleTolerance, index) &&
        !IsSampleAtX(x2, kSampleTolerance, index))
        return false;
    first = FindIndexAtOrAfter(x1);
    end = x2 > GetXEnd() ? m_count : FindIndexAtOrAfter(x2);
    if (m_xType == kXT && m_hasInvalid) {
        while (first < end && IsFlagged(first)) ++first;
        while (end > first && IsFlagged(end - 1)) --end;
    }
    return first < end;
}

bool CTVRChannel::MoveOriginToCut(double x1, double firstX, bool keep)
{
    // The origin moves to x1 before the cut, so the kept samples keep their x relative to the window.
    if (keep) return true;
    if (m_xType == kXY && m_x != nullptr) {
        if (firstX > 0.0 && x1 < firstX) {
            for (std::uint32_t i = 0; i < m_count; ++i) m_x[i] -= x1;
            m_startTime += x1;
            return true;
        }
    } else if (m_x0 > 0.0 && x1 > 0.0 && x1 < m_x0) {
        m_x0 -= x1;
        m_startTime += x1;
        return true;
    }
    return false;
}

double CTVRChannel::CropToXRange(double x1, double x2, bool keep)
{
    MarkDataChanged();
    // An edge on a sample (within rounding noise) moves the origin to that sample's own position.
    x1 = SnapToSample(x1);
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    if (!FindXRangeCut(x1, x2, first, end)) {
        FreeData(true, true);
        return RebaseX(x1, keep);
    }
    keep = MoveOriginToCut(x1, GetXAt(first), keep);
    return CropToIndexRange(first, end, keep);
}

double CTVRChannel::CopyCroppedToXRange(const CTVRChannel& src, double x1, double x2, bool keep)
{
    MarkDataChanged();
    if (&src == this) return CropToXRange(x1, x2, keep);
    if (src.m_xType != kXT) {
        CopyFrom(src);
        return CropToXRange(x1, x2, keep);
    }
    x1 = src.SnapToSample(x1);
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    if (!src.FindXRangeCut(x1, x2, first, end)) {
        // As the cut of a whole copy empties it: the header, without texts, from x1.
        CopyHeader(src);
        return RebaseX(x1, keep);
    }
    // The window is decided on the source, whose positions a whole copy shares to the last bit (a copy of
    // the window alone has an origin of its own, and positions a rounding apart from the source's). Then
    // the origin is the source's, moved as the cut of a whole copy moves it.
    CopyIndexRange(src, first, end, true);
    CopyTextsFrom(src);
    m_x0 = src.m_x0;
    m_startTime = src.m_startTime;
    keep = MoveOriginToCut(x1, 0.0, keep);
    return RebaseX(first * m_dx, keep);
}

double CTVRChannel::CropToTimeRange(const CTVRTime& t1, const CTVRTime& t2, bool keep)
{
    MarkDataChanged();
    return CropToXRange(GetXAtTime(t1), GetXAtTime(t2), keep);
}

double CTVRChannel::CopyIndexRange(const CTVRChannel& src, std::uint32_t first, std::uint32_t last, bool keep)
{
    MarkDataChanged();
    if (&src == this || src.m_count == 0) return 0.0;
    const std::uint32_t end = std::min(src.m_count, last);
    if (end < first) return 0.0;
    const std::uint32_t n = end - first;
    SampleArrays arrays(n, src.m_x != nullptr, src.m_flags != nullptr);
    if (n > 0) {
        // Coded samples: only the range is decoded.
        src.ReadValues(first, n, arrays.y);
        if (arrays.flags != nullptr) std::memcpy(arrays.flags, src.m_flags + first, n);
        if (arrays.x != nullptr) std::memcpy(arrays.x, src.m_x + first, n * sizeof(double));
    }
    // GetXAt clamps, so an empty window at the very end reads no sample past the arrays.
    const double shift = (src.m_xType == kXY && src.m_x != nullptr)
                             ? src.GetXAt(first) - src.GetXAt(0) + src.m_xOffset
                             : first * src.m_dx;
    CopyHeader(src);
    m_x = arrays.x;
    m_y = arrays.y;
    m_flags = arrays.flags;
    arrays.Release();
    m_count = n;
    m_capacity = n;
    m_hasInvalid = src.m_hasInvalid;
    InvalidateValidCache();
    // The header copy claims ascending x; a part of an unordered channel must say what it is.
    if (m_xType == kXY) RecheckAscending();
    return RebaseX(shift, keep);
}

double CTVRChannel::CopyXRange(const CTVRChannel& src, double x1, double x2, bool keep)
{
    MarkDataChanged();
    if (&src == this) return 0.0;
    x2 = src.SnapToSample(x2);
    std::uint32_t index = 0;
    if (src.HasDataInXRange(x1, x2) || src.IsSampleAtX(x1, kSampleTolerance, index) ||
        src.IsSampleAtX(x2, kSampleTolerance, index)) {
        const std::uint32_t a = src.FindNearestIndex(x1);
        const std::uint32_t b = x2 > src.GetXEnd() ? src.m_count : src.FindNearestIndex(x2);
        if (a != b) return CopyIndexRange(src, a, b, keep);
    }
    CopyHeader(src);
    return 0.0;
}

double CTVRChannel::CopyTimeRange(const CTVRChannel& src, const CTVRTime& t1, const CTVRTime& t2, bool keep)
{
    MarkDataChanged();
    return CopyXRange(src, src.GetXAtTime(t1), src.GetXAtTime(t2), keep);
}

// ---------------------------------------------------------------------------------------------------
// resampling and conversion

void CTVRChannel::Resample(double step, bool hold)
{
    MarkDataChanged();
    if (m_count == 0 || m_xType == kZ) return;
    // A step from a file or a dialog may be 0, negative or not a number: no sample grid follows from it.
    if (!(step > 0.0) || !std::isfinite(step)) return;
    const double xs = GetXStart();
    const double xe = GetXEnd();
    const int last = RoundToInt((xe - xs) / step);
    if (last < 0) return;
    const std::uint64_t n = static_cast<std::uint64_t>(last) + 1;
    if (n >= kMaxSamples) throw std::bad_alloc();

    CTVRChannel result;
    result.CopyHeader(*this);
    result.SetCapacity(static_cast<std::uint32_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) {
        const double x = xs + static_cast<double>(i) * step;
        const double v = GetValueAtX(x, hold, false);
        if (m_xType == kXT)
            result.AppendValue(v, false, 1);
        else
            result.AppendXY(x, v);
    }
    CopyFrom(result);
    if (m_xType == kXT) m_dx = step;
}

void CTVRChannel::ResampleToPowerOfTwo(bool hold)
{
    MarkDataChanged();
    if (m_count < 2) return;
    std::uint32_t d = 0;
    GetPowerOfTwoBelow(m_count, &d);
    const double r = d > 1 ? (m_count - 1.0) / (d - 1.0) : CTVRChannel::kBig;
    const double step = r < 1.1 ? m_dx * r : m_dx * (m_count - 1.0) / (2.0 * d - 1.0);
    Resample(step, hold);
}

bool CTVRChannel::ConvertToXTIfRegular(bool resampleIfIrregular, bool hold)
{
    MarkDataChanged();
    if (m_xType != kXY || !m_ascending) return false;
    double step = 0.0;
    // A sample whose position is not a finite number has no place on a grid: such positions are not
    // regular.
    const bool holes = m_x != nullptr && (GetPositionIndex().holes || GetPositionIndex().infinite);
    if (holes || !GetRegularStep(step)) {
        if (!resampleIfIrregular) return false;
        step = GetSmallestXStep();
        Resample(step, hold);
        if (m_xType != kXY) return false;
    }
    if (m_count > 0) m_x0 = GetXAt(0);
    if (m_count >= 2) m_dx = step;
    m_xType = kXT;
    tvr::platform::FreeSamples(m_x);
    m_x = nullptr;
    m_ascending = 1;
    InvalidateValidCache();
    RecheckInvalid();
    return true;
}

bool CTVRChannel::TryConvertToXT()
{
    // A channel that is equidistant already stays as it is: what was built from its samples still holds
    // (exports convert every channel first, and a long recording is not summarised again after one).
    if (m_xType != kXY) return false;
    MarkDataChanged();
    if (!m_ascending && m_count >= 2) return false;
    // A sample whose position is not a finite number has no place on a grid: the channel keeps its
    // positions.
    if (m_x != nullptr && (GetPositionIndex().holes || GetPositionIndex().infinite)) return false;
    if (m_count < 2) {
        m_x0 = m_count == 1 ? GetXAt(0) : 0.0;
        m_dx = 1.0;
        m_ascending = 1;
        m_xType = kXT;
        tvr::platform::FreeSamples(m_x);
        m_x = nullptr;
        InvalidateValidCache();
        RecheckInvalid();
        return true;
    }
    double minStep = 0.0;
    double maxStep = 0.0;
    GetXStepRange(minStep, maxStep);
    // Only repeated x positions: no grid describes them.
    if (!(minStep > 0.0) || minStep >= kBig) return false;
    if (maxStep / minStep < 1.001) return ConvertToXTIfRegular(false, false);
    if (maxStep / minStep < 1.9) return false;

    // Regular steps with gaps: the gaps become invalid samples of an equidistant channel.
    const double span = GetMaxX() - GetMinX();
    const double k = RoundToDigit(span / minStep, 0);
    if (!(k >= 1.0) || k > 2.0 * m_count) return false;
    const double step = span / k;
    const auto n = static_cast<std::uint32_t>(k);
    if (k > 100.0) {
        if (CountStepsNear(step, 100, 0.001) < 50) return false;
    } else if (CountStepsNear(step, 0, 0.001) < n / 2) {
        return false;
    }
    for (std::uint32_t i = 1; i + 1 < m_count; ++i) {
        const double d = m_x[i + 1] - m_x[i];
        if (d >= 0.999 * step && d <= 1.001 * step) continue;
        const double r = RoundToDigit(d / step, 0);
        const double base = (r - 1.0) * step;
        if (d >= base + 0.999 * step && d <= base + 1.001 * step) continue;
        return false;
    }
    if (static_cast<std::uint64_t>(n) + 1 >= kMaxSamples) return false;

    const std::uint32_t total = n + 1;
    SampleArrays arrays(total, false, true);
    std::fill(arrays.y, arrays.y + total, 0.0);
    std::memset(arrays.flags, 1, total);
    const double x0 = m_x[0];
    for (std::uint32_t i = 0; i < m_count; ++i) {
        // Rounding may place a sample anywhere for x values that are not a number or off the grid:
        // only positions inside the new arrays are written.
        const int p = RoundToInt((m_x[i] - x0) / step);
        if (p < 0 || static_cast<std::uint32_t>(p) > n) continue;
        arrays.y[p] = m_y[i];
        // An invalid sample stays invalid at its new place.
        arrays.flags[p] = IsFlagged(i) ? 1 : 0;
    }
    FreeArrays();
    m_y = arrays.y;
    m_flags = arrays.flags;
    arrays.Release();
    m_x0 = x0;
    m_dx = step;
    m_xType = kXT;
    m_count = total;
    m_capacity = total;
    m_ascending = 1;
    InvalidateValidCache();
    RecheckInvalid();
    return true;
}

// ---------------------------------------------------------------------------------------------------
// grouping

namespace {

enum class GroupKind { Average, Max, Min, Decimate };

// The shared body of the groupings: n consecutive samples become one at the index of their group, the
// incomplete tail is dropped, and the x scale follows (moveOrigin: the group sits at its last sample).
void GroupChannel(CTVRChannel& ch, std::uint32_t n, GroupKind kind, bool moveOrigin)
{
    if (n < 2 || ch.GetXType() == CTVRChannel::kZ) return;
    const std::uint32_t groups = ch.GetCount() / n;
    if (groups == 0) {
        ch.FreeData(true, true);
        return;
    }
    double* x = ch.GetXType() == CTVRChannel::kXY ? ch.GetXDataForWrite() : nullptr;
    double* y = ch.GetYDataForWrite();
    // A channel without flags has only valid samples, and so have its groups.
    std::uint8_t* flags = ch.GetInvalidData() != nullptr ? ch.GetInvalidDataForWrite() : nullptr;
    const auto flagged = [flags](std::uint32_t k) { return flags != nullptr && flags[k] != 0; };
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::uint32_t base = g * n;
        const std::uint32_t lastIndex = base + n - 1;
        double value = 0.0;
        std::uint8_t invalid = 1;
        if (kind == GroupKind::Decimate) {
            value = y[lastIndex];
            invalid = flagged(lastIndex) ? 1 : 0;
        } else {
            double acc = kind == GroupKind::Max ? -CTVRChannel::kBig : CTVRChannel::kBig;
            double sum = 0.0;
            for (std::uint32_t k = base; k <= lastIndex; ++k) {
                if (flagged(k)) continue;
                invalid = 0;
                sum += y[k];
                if (kind == GroupKind::Max) acc = std::max(acc, y[k]);
                if (kind == GroupKind::Min) acc = std::min(acc, y[k]);
            }
            // The mean divides by the group size, invalid members included.
            if (invalid == 0) value = kind == GroupKind::Average ? sum / n : acc;
        }
        // Group g is written at index g <= base, which no later group reads.
        y[g] = value;
        if (flags != nullptr) flags[g] = invalid;
        if (x != nullptr) x[g] = x[lastIndex];
    }
    if (ch.GetXType() == CTVRChannel::kXT) {
        if (moveOrigin) ch.m_x0 += (n - 1.0) * ch.m_dx;
        ch.m_dx *= n;
    }
    ch.CropToIndexRange(0, groups, true);
}

}  // namespace

void CTVRChannel::AverageDown(std::uint32_t n) { GroupChannel(*this, n, GroupKind::Average, false); }

void CTVRChannel::MaxDown(std::uint32_t n) { GroupChannel(*this, n, GroupKind::Max, true); }

void CTVRChannel::MinDown(std::uint32_t n) { GroupChannel(*this, n, GroupKind::Min, true); }

void CTVRChannel::Decimate(std::uint32_t n) { GroupChannel(*this, n, GroupKind::Decimate, true); }

void CTVRChannel::AverageDownBinary(std::uint32_t n)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (n < 2 || m_xType == kZ) return;
    AverageDown(n);
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] = m_y[i] >= 0.5 ? 1.0 : 0.0;
}

// ---------------------------------------------------------------------------------------------------
// smoothing

void CTVRChannel::SmoothTriangular(std::uint32_t n)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_count < 2 || n <= 1 || m_xType == kZ) return;
    std::uint64_t w = std::max<std::uint32_t>(3, n);
    if (w % 2 == 0) ++w;
    const auto h = static_cast<std::int64_t>(w / 2);
    const std::int64_t count = m_count;
    const double first = GetValueAt(0);
    const double lastV = GetValueAt(m_count - 1);
    const double norm = static_cast<double>(h + 1) * static_cast<double>(h + 1);

    const auto value = [this](std::int64_t k) { return IsFlagged(k) ? 0.0 : m_y[k]; };
    // Wide windows read running sums of value(k) and k * value(k) instead of the samples themselves,
    // so the work stays linear in the count however wide the window is; narrow ones sum directly,
    // which keeps their rounding that of the plain weighted sum. The sums are read at three indexes that
    // only move forward (the window's start, the sample's own, the window's end): each is carried along
    // by a cursor of its own rather than kept for every sample, which would take four times the memory of
    // the samples. A cursor adds the very same numbers in the very same order at every index, so its
    // sums are those a table of them would hold.
    const bool usePrefix = h > 32;
    struct RunningSums {
        std::int64_t at = 0;  // sum0 and sum1 of the samples before this index
        long double sum0 = 0.0L;
        long double sum1 = 0.0L;
    };
    const auto sumsAt = [&value](RunningSums& s, std::int64_t index) {
        for (; s.at < index; ++s.at) {
            s.sum0 = s.sum0 + value(s.at);
            s.sum1 = s.sum1 + static_cast<long double>(s.at) * value(s.at);
        }
        return std::pair<long double, long double>(s.sum0, s.sum1);
    };
    RunningSums lower, middle, upper;
    // Sum of value(k) * (alpha + beta * k) over k = p .. q, with indexes outside the channel reading
    // its first or last sample; the parts outside are closed sums. from and to carry the running sums
    // at the first index of the part inside and just past its last.
    const auto weighted = [&](std::int64_t p, std::int64_t q, double alpha, double beta, RunningSums& from,
                              RunningSums& to) {
        double sum = 0.0;
        if (p > q) return sum;
        if (p < 0) sum += first * LinearSeriesSum(p, std::min<std::int64_t>(q, -1), alpha, beta);
        if (q >= count) sum += lastV * LinearSeriesSum(std::max<std::int64_t>(p, count), q, alpha, beta);
        const std::int64_t a = std::max<std::int64_t>(p, 0);
        const std::int64_t b = std::min<std::int64_t>(q, count - 1);
        if (a > b) return sum;
        if (!usePrefix) {
            for (std::int64_t k = a; k <= b; ++k) sum += value(k) * (alpha + beta * static_cast<double>(k));
            return sum;
        }
        const auto [a0, a1] = sumsAt(from, a);
        const auto [b0, b1] = sumsAt(to, b + 1);
        const long double s0 = b0 - a0;
        const long double s1 = b1 - a1;
        return sum + static_cast<double>(alpha * s0 + beta * s1);
    };

    tvr::platform::SampleVector<double> out(m_count);
    for (std::int64_t i = 0; i < count; ++i) {
        // Rising side: weight k - (i - h) + 1; falling side: weight i + h - k + 1.
        const double rising = weighted(i - h, i, static_cast<double>(h - i + 1), 1.0, lower, middle);
        const double falling = weighted(i + 1, i + h, static_cast<double>(i + h + 1), -1.0, middle, upper);
        out[static_cast<std::size_t>(i)] = (rising + falling) / norm;
    }
    std::copy(out.begin(), out.end(), m_y);
}

void CTVRChannel::SmoothTriangularWidth(double width)
{
    MarkDataChanged();
    if (m_count < 2 || !(width > 0.0)) return;
    const int n = TruncateToInt(width / m_dx);
    if (n <= 1) return;
    SmoothTriangular(static_cast<std::uint32_t>(n));
}

// ---------------------------------------------------------------------------------------------------
// arithmetic

void CTVRChannel::AddToValues(double c)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] += c;
}

void CTVRChannel::SubtractFromValues(double c)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] -= c;
}

void CTVRChannel::MultiplyValues(double c)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] *= c;
}

void CTVRChannel::SquareValues()
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] *= m_y[i];
}

void CTVRChannel::Reverse()
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_count > 0) std::reverse(m_y, m_y + m_count);
    m_x0 = -m_x0;
}

// ---------------------------------------------------------------------------------------------------
// builders

void CTVRChannel::InitConstant(double v, std::uint32_t n, double dx)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (n >= kMaxSamples) throw std::bad_alloc();
    FreeData(true, true);
    if (n == 0) return;
    m_xType = kXT;
    SetCapacity(n);
    std::fill(m_y, m_y + n, v);
    FillFlags(0, n, false);
    m_count = n;
    m_startTime = CTVRTime::Now();
    m_startTime.frac = 0.0;
    m_x0 = 0.0;
    m_dx = dx;
    m_ascending = 1;
    m_hasInvalid = 0;
    InvalidateValidCache();
}

void CTVRChannel::InitRamp(std::uint32_t n, double dx)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    InitConstant(0.0, n, dx);
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] = i;
}

void CTVRChannel::SetDifferencesOf(const CTVRChannel& src)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    CopyFrom(src);
    if (m_count == 0) return;
    for (std::uint32_t i = 0; i + 1 < m_count; ++i) m_y[i] = m_y[i + 1] - m_y[i];
    --m_count;
    m_x0 += m_dx;
    InvalidateValidCache();
}

void CTVRChannel::SetRunningSumOf(const CTVRChannel& src)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    CopyFrom(src);
    double total = 0.0;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        const double v = m_y[i];
        m_y[i] = total;
        total += v;
    }
    AppendValue(total, false, 1);
}

void CTVRChannel::SetRunIndexFrom(const CTVRChannel& src)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    CopyFrom(src);
    if (m_count == 0) return;
    bool havePrevious = !IsFlagged(0);
    double previous = m_y[0];
    m_y[0] = 0.0;
    double counter = 1.0;
    for (std::uint32_t i = 1; i < m_count; ++i) {
        if (IsFlagged(i)) continue;
        const double v = m_y[i];
        m_y[i] = counter;
        // The sample at which the value changes still carries the old count.
        if (havePrevious && v != previous) counter += 1.0;
        previous = v;
        havePrevious = true;
    }
}

void CTVRChannel::CombineAsXY(const CTVRChannel& xs, const CTVRChannel& ys)
{
    if (IsCoded()) DecodeCodes();
    if (xs.IsCoded()) xs.DecodeCodes();
    if (ys.IsCoded()) ys.DecodeCodes();
    MarkDataChanged();
    const std::uint32_t n = std::min(xs.m_count, ys.m_count);
    if (n == 0) {
        FreeData(true, true);
        return;
    }
    // Everything is read from the two sources before this channel (which may be either of them) lets
    // go of its arrays.
    const bool byX = xs.m_xType == kXY && ys.m_xType == kXY && xs.m_x != nullptr && ys.m_x != nullptr;
    // Pairing by x pairs every position with the same position when the first n x values agree, as
    // they do for columns read side by side: no search then.
    bool samePositions = true;
    if (byX) {
        for (std::uint32_t k = 0; k < n && samePositions; ++k) samePositions = xs.m_x[k] == ys.m_x[k];
    }
    if (samePositions) {
        CombineAtSamePositions(xs, ys, n, byX);
        return;
    }
    SampleArrays arrays(n, true, byX || ys.m_flags != nullptr);
    if (byX) {
        // Pairing by equal x: a position of ys that finds no partner holds value 0 and is invalid.
        std::fill(arrays.y, arrays.y + n, 0.0);
        std::memset(arrays.flags, 1, n);
        std::vector<bool> paired(n, false);
        std::uint32_t k = 0;
        for (std::uint32_t i = 0; i < xs.m_count && k < n; ++i) {
            if (xs.m_x[i] != ys.m_x[k]) continue;
            arrays.x[k] = xs.m_y[i];
            arrays.y[k] = ys.m_y[k];
            arrays.flags[k] = ys.IsFlagged(k) ? 1 : 0;
            paired[k] = true;
            ++k;
        }
        // Unpaired positions take the x of the nearest paired position before them (after them at the
        // start), so they never break the order of the x values.
        double fill = 0.0;
        for (std::uint32_t p = 0; p < n; ++p) {
            if (paired[p]) {
                fill = arrays.x[p];
                break;
            }
        }
        for (std::uint32_t p = 0; p < n; ++p) {
            if (paired[p])
                fill = arrays.x[p];
            else
                arrays.x[p] = fill;
        }
    } else {
        std::memcpy(arrays.x, xs.m_y, n * sizeof(double));
        std::memcpy(arrays.y, ys.m_y, n * sizeof(double));
        if (arrays.flags != nullptr) std::memcpy(arrays.flags, ys.m_flags, n);
    }
    const bool ascending = xs.IsNonDecreasing();
    const CTVRTime start = ys.m_startTime;
    if (&ys != this) CopyTextsFrom(ys);

    FreeArrays();
    m_x = arrays.x;
    m_y = arrays.y;
    m_flags = arrays.flags;
    arrays.Release();
    BecomeXY(n, start, ascending);
}

void CTVRChannel::BecomeXY(std::uint32_t n, const CTVRTime& start, bool ascending)
{
    m_xType = kXY;
    m_count = n;
    m_capacity = n;
    m_growthStep = std::max(m_growthStep, n / 10);
    m_startTime = start;
    m_ascending = ascending ? 1 : 0;
    m_hasInvalid = m_flags != nullptr && std::memchr(m_flags, 1, n) != nullptr ? 1 : 0;
    // A flag array without a flagged sample is dropped: absent flags mean all valid.
    if (m_hasInvalid == 0) {
        tvr::platform::FreeSamples(m_flags);
        m_flags = nullptr;
    }
    InvalidateValidCache();
}

void CTVRChannel::CombineAtSamePositions(const CTVRChannel& xs, const CTVRChannel& ys, std::uint32_t n,
                                         bool flagsAsPaired)
{
    if (IsCoded()) DecodeCodes();
    if (xs.IsCoded()) xs.DecodeCodes();
    if (ys.IsCoded()) ys.DecodeCodes();
    // A channel combined with its own values keeps its value array (and flags), and its position array
    // takes the new positions in place: a large channel is then neither copied nor given fresh memory.
    // Nothing can fail after the positions are written.
    // Samples viewed in their file move to storage of their own now, before the arrays are taken.
    MarkDataChanged();
    const bool own = &ys == this;
    const bool ownPositions = own && m_x != nullptr;
    SampleArrays arrays(own ? 0 : n, false, !own && ys.m_flags != nullptr);
    SampleArrays positions;
    if (!ownPositions) positions.x = NewArray<double>(n);
    double* x = ownPositions ? m_x : positions.x;
    std::memcpy(x, xs.m_y, n * sizeof(double));
    double* y = own ? m_y : arrays.y;
    std::uint8_t* flags = own ? m_flags : arrays.flags;
    if (!own) std::memcpy(y, ys.m_y, n * sizeof(double));
    if (flags != nullptr) {
        // Paired samples carry 1 for any flag; a plain copy keeps the stored bytes.
        if (flagsAsPaired)
            for (std::uint32_t k = 0; k < n; ++k) flags[k] = ys.m_flags[k] != 0 ? 1 : 0;
        else if (!own)
            std::memcpy(flags, ys.m_flags, n);
    }
    const bool ascending = xs.IsNonDecreasing();
    const CTVRTime start = ys.m_startTime;
    if (!own) CopyTextsFrom(ys);

    if (!ownPositions) tvr::platform::FreeSamples(m_x);
    if (!own) {
        tvr::platform::FreeSamples(m_y);
        tvr::platform::FreeSamples(m_flags);
    }
    InvalidateValidCache();
    m_x = x;
    m_y = y;
    m_flags = flags;
    arrays.Release();
    positions.Release();
    BecomeXY(n, start, ascending);
}

void CTVRChannel::SplitXY(CTVRChannel& xs, CTVRChannel& ys) const
{
    if (m_xType != kXY || m_x == nullptr) return;
    // Splitting into this channel itself works from a copy of the samples.
    std::optional<CTVRChannel> copy;
    const CTVRChannel* src = this;
    if (&xs == this || &ys == this) {
        copy.emplace();
        copy->CopyFrom(*this);
        src = &*copy;
    }
    const std::uint32_t n = src->m_count;
    xs.Clear();
    ys.Clear();
    if (n == 0) return;
    xs.SetCapacity(n);
    xs.AppendYValues(src->m_x, n);
    ys.SetCapacity(n);
    ys.AppendYValues(src->m_y, n);
    if (src->m_flags != nullptr && std::memchr(src->m_flags, 1, n) != nullptr) {
        std::memcpy(ys.GetInvalidDataForWrite(), src->m_flags, n);
        ys.m_hasInvalid = 1;
    }
}

void CTVRChannel::MergeSortedValues(const CTVRChannel& src, double tol)
{
    if (IsCoded()) DecodeCodes();
    if (src.IsCoded()) src.DecodeCodes();
    MarkDataChanged();
    const std::uint32_t na = m_count;
    const std::uint32_t nb = src.m_count;
    if (nb == 0) return;
    // Values past the old count are appended as valid samples, which only an XT channel takes; any
    // other channel keeps its count and has its values replaced.
    const bool appends = m_xType == kXT;
    const std::uint64_t total = static_cast<std::uint64_t>(na) + nb;
    if (appends && total >= kMaxSamples) throw std::bad_alloc();
    const std::uint64_t limit = appends ? total : na;
    const std::uint32_t capacity =
        appends ? static_cast<std::uint32_t>(std::max<std::uint64_t>(total, m_capacity)) : m_capacity;
    if (capacity == 0 || limit == 0) return;

    // The union is written into a fresh array in one pass and then takes the place of the old one: the
    // target is never copied as a whole first, so building one axis from many channels stays linear.
    double* out = NewArray<double>(capacity);
    const auto valueA = [this](std::uint32_t j) { return IsFlagged(j) ? 0.0 : m_y[j]; };
    const auto valueB = [&src](std::uint32_t k) { return src.IsFlagged(k) ? 0.0 : src.m_y[k]; };
    std::uint64_t i = 0;
    const auto write = [&](double v) {
        if (i < limit) out[i] = v;
        ++i;
    };
    // A value of src closer than tol to one of this channel is taken once: to the next value of this
    // channel, or to the one written last, which several values of src may lie near.
    std::uint32_t j = 0;
    std::uint32_t k = 0;
    bool haveA = false;
    double lastA = 0.0;
    const auto nearLastA = [&](double b) { return haveA && std::fabs(b - lastA) < tol; };
    while (j < na && k < nb) {
        const double a = valueA(j);
        const double b = valueB(k);
        const bool close = std::fabs(b - a) < tol;
        if (a < b || close) {
            write(a);
            lastA = a;
            haveA = true;
            ++j;
            if (close) ++k;
        } else {
            if (!nearLastA(b)) write(b);
            ++k;
        }
    }
    for (; j < na; ++j) write(valueA(j));
    for (; k < nb; ++k)
        if (!nearLastA(valueB(k))) write(valueB(k));

    if (capacity > m_capacity) {
        if (m_flags != nullptr) {
            try {
                m_flags = static_cast<std::uint8_t*>(tvr::platform::ResizeSamples(m_flags, capacity));
            } catch (...) {
                tvr::platform::FreeSamples(out);
                throw;
            }
        }
        if (m_x != nullptr) {
            try {
                m_x = static_cast<double*>(
                    tvr::platform::ResizeSamples(m_x, static_cast<std::size_t>(capacity) * sizeof(double)));
            } catch (...) {
                tvr::platform::FreeSamples(out);
                throw;
            }
        }
        m_growthStep = std::max(m_growthStep, capacity / 10);
    }
    const auto newCount = static_cast<std::uint32_t>(std::min(i, limit));
    if (newCount > na) {
        if (m_flags != nullptr) std::memset(m_flags + na, 0, newCount - na);
        if (m_x != nullptr) std::fill(m_x + na, m_x + newCount, na > 0 ? m_x[na - 1] : 0.0);
    }
    tvr::platform::FreeSamples(m_y);
    m_y = out;
    m_capacity = capacity;
    m_count = std::max(newCount, na);
    InvalidateValidCache();
}

// ---------------------------------------------------------------------------------------------------
// merging and text conversion

double CTVRChannel::MergeChannel(const CTVRChannel& src, bool atEnd)
{
    if (src.IsCoded()) src.DecodeCodes();
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (src.m_count == 0) return 0.0;
    if (&src == this) {
        // Merging a channel into itself works from a copy, so the merge never reads what it writes.
        CTVRChannel copy;
        copy.CopyFrom(src);
        return MergeChannel(copy, atEnd);
    }
    std::optional<CTVRChannelLock> lock(std::in_place, *this);

    double shift = 0.0;
    if (m_count == 0 && m_xType == kXT && src.m_xType == kXT) {
        m_startTime = src.m_startTime;
        m_xType = src.m_xType;
        m_dx = src.m_dx;
        m_x0 = src.m_x0;
    } else if (atEnd) {
        shift = GetXEnd() + GetXDelta();
    } else {
        shift = (src.m_startTime - m_startTime).GetTotalSeconds();
    }

    const bool bothXT = m_xType == kXT && src.m_xType == kXT;
    if (bothXT && !m_hasInvalid && !src.m_hasInvalid && std::fabs(m_dx - src.m_dx) < m_dx * 0.001 &&
        shift >= 0.0 && std::fabs(m_x0 + m_count * m_dx - shift - src.m_x0) < m_dx * 0.001) {
        // src continues this channel's grid. The lock is not re-entrant: AppendChannel takes it itself.
        lock.reset();
        AppendChannel(src);
        return shift;
    }

    CTVRChannel a;
    a.CopyFrom(*this);
    CTVRChannel b;
    b.CopyFrom(src);
    if (m_xType != kXY) ConvertToXY(0.0);
    if (b.m_xType == kXY && !b.m_ascending) m_ascending = 0;
    const std::uint64_t total64 = static_cast<std::uint64_t>(a.m_count) + b.m_count;
    if (total64 >= kMaxSamples) throw std::bad_alloc();
    const auto total = static_cast<std::uint32_t>(total64);
    SetCapacity(total);
    if (m_x == nullptr) {
        double* x = NewArray<double>(m_capacity);
        m_x = x;
    }
    // Only valid samples are merged: the result needs no flags.
    tvr::platform::FreeSamples(m_flags);
    m_flags = nullptr;

    const double d = atEnd ? shift : (b.GetFirstSampleTime() - a.GetFirstSampleTime()).GetTotalSeconds();
    if (d < 0.0) m_startTime = src.m_startTime;

    std::uint32_t count = total;
    std::uint32_t i = 0;
    std::uint32_t j = 0;
    std::uint32_t k = 0;
    while (k < count) {
        const double xa = d >= 0.0 ? a.GetXAt(i) : a.GetXAt(i) - shift;
        const double xb = d >= 0.0 ? b.GetXAt(j) + shift : b.GetXAt(j);
        // Relative tolerance on the magnitude, so that negative positions match as positive ones do.
        const double tol = std::fabs(xa) * 1e-10;
        if ((xb - xa > tol && i < a.m_count) || j >= b.m_count) {
            if (!a.IsFlagged(i)) {
                m_x[k] = xa;
                m_y[k] = a.m_y[i];
                ++k;
            } else {
                --count;
            }
            ++i;
        } else if (xb - xa < -tol || i >= a.m_count) {
            if (!b.IsFlagged(j)) {
                m_x[k] = xb;
                m_y[k] = b.m_y[j];
                ++k;
            } else {
                --count;
            }
            ++j;
        } else {
            // The same x: src's sample wins; an invalid one removes both.
            if (!b.IsFlagged(j)) {
                m_x[k] = xb;
                m_y[k] = b.m_y[j];
                ++k;
                --count;
            } else {
                count -= 2;
            }
            ++i;
            ++j;
        }
    }
    m_count = count;
    m_hasInvalid = 0;
    InvalidateValidCache();
    if (bothXT) TryConvertToXT();
    CopyValueTextsFrom(src);
    return shift;
}

void CTVRChannel::ConvertToText()
{
    MarkDataChanged();
    CTVRChannel copy;
    copy.CopyFrom(*this);
    FreeData(true, true);
    for (std::uint32_t i = 0; i < copy.m_count; ++i) {
        const double x = copy.GetXAt(i);
        const std::uint32_t index = AddValueText(copy.GetTextForValue(copy.GetValueAt(i)), true);
        AppendXY(x, index);
    }
}
