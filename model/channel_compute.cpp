// Arithmetic of channels: element-wise transforms, arithmetic between channels on a common grid,
// differences and integrals, moving windows, repairs, generators and bulk appends.
//
// Results that change the sample count are built in a separate channel (or array) and taken over at the
// end, so a source that is this channel itself is read completely first and an allocation failure
// (std::bad_alloc) leaves the channel as it was. Flags are read through a null-checked GetInvalidData
// (null: every sample valid) and written only through GetInvalidDataForWrite.
#include "model/channel.h"

#include "platform/sample_storage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

// Value of sample i as GetValueAt reads it (0 when flagged), for an index known to be in range.
inline double ValidValue(const double* y, const std::uint8_t* flags, std::uint32_t i)
{
    return flags != nullptr && flags[i] != 0 ? 0.0 : y[i];
}

// An equidistant grid from x0 in steps of dx up to end; 0 when there is none or it is too large.
std::uint32_t GridCount(double x0, double end, double dx)
{
    if (!(dx > 0.0) || !std::isfinite(dx) || !std::isfinite(x0) || !std::isfinite(end)) return 0;
    // The small allowance keeps an end that lies on the grid from losing its point to rounding
    // (0.3 / 0.1 = 2.9999999999999996).
    const std::int64_t steps = TruncateToInt((end - x0) / dx + 1e-9);
    if (steps < 0 || steps + 1 >= CTVRChannel::kMaxSamples) return 0;
    return static_cast<std::uint32_t>(steps + 1);
}

double Combine(std::int32_t op, double a, double b)
{
    switch (op) {
        case CTVRChannel::kOpAdd:
            return a + b;
        case CTVRChannel::kOpSubtract:
            return a - b;
        case CTVRChannel::kOpMultiply:
            return a * b;
        default:
            return b != 0.0 ? a / b : a;
    }
}

double Median(double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// The root of the sum of squares as written; where the squares leave the range of doubles (a component
// beyond 1e154 gave an infinite magnitude, below 1e-154 it lost itself) the same without squaring them.
double Magnitude(double a, double b, double c = 0.0)
{
    const double m = std::sqrt(a * a + b * b + c * c);
    if ((m > 1e-150 && m < 1e150) || std::isnan(m)) return m;
    return std::hypot(a, b, c);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// element-wise transforms

void CTVRChannel::Abs()
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] = std::fabs(m_y[i]);
}

void CTVRChannel::Negate()
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] = -m_y[i];
}

void CTVRChannel::Sin()
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] = std::sin(m_y[i]);
}

void CTVRChannel::Cos()
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] = std::cos(m_y[i]);
}

void CTVRChannel::Log10()
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] = m_y[i] > 0.0 ? std::log10(m_y[i]) : 0.0;
}

void CTVRChannel::Ln()
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] = m_y[i] > 0.0 ? std::log(m_y[i]) : 0.0;
}

void CTVRChannel::Sqrt()
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] = m_y[i] >= 0.0 ? std::sqrt(m_y[i]) : 0.0;
}

void CTVRChannel::Pow(double p)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] = std::pow(m_y[i], p);
}

void CTVRChannel::DivideValues(double d)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (d == 0.0) return;
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] /= d;
}

void CTVRChannel::SetAllValues(double v)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    std::fill(m_y, m_y + m_count, v);
}

void CTVRChannel::MapRange(double a, double b, double c, double d, const CTVRString& unit)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    const double e = (d - c) / (b - a);
    // a = b (or values that overflow the scale) would turn every sample into NaN or infinity.
    if (!std::isfinite(e) || !std::isfinite(c - e * a)) return;
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] = c - e * a + m_y[i] * e;
    m_unit = unit;
}

void CTVRChannel::Not()
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] = m_y[i] == 0.0 ? 1.0 : 0.0;
}

void CTVRChannel::And(double v)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] = m_y[i] != 0.0 && v != 0.0 ? 1.0 : 0.0;
}

void CTVRChannel::Or(double v)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] = m_y[i] != 0.0 || v != 0.0 ? 1.0 : 0.0;
}

void CTVRChannel::SetAbs(const CTVRChannel& src)
{
    MarkDataChanged();
    CopyFrom(src);
    Abs();
}

void CTVRChannel::SetLog10(const CTVRChannel& src)
{
    MarkDataChanged();
    CopyFrom(src);
    Log10();
}

void CTVRChannel::SetLn(const CTVRChannel& src)
{
    MarkDataChanged();
    CopyFrom(src);
    Ln();
}

void CTVRChannel::SetSqrt(const CTVRChannel& src)
{
    MarkDataChanged();
    CopyFrom(src);
    Sqrt();
}

void CTVRChannel::SetSquare(const CTVRChannel& src)
{
    MarkDataChanged();
    CopyFrom(src);
    SquareValues();
}

void CTVRChannel::SetPow(const CTVRChannel& src, double p)
{
    MarkDataChanged();
    CopyFrom(src);
    Pow(p);
}

// ---------------------------------------------------------------------------------------------------
// arithmetic between channels

bool CTVRChannel::MakeCommonGrid(const CTVRChannel& other, std::int32_t op)
{
    MarkDataChanged();
    // An empty channel has no x range to span (its x0 alone would stretch the grid).
    if (m_xType == kZ || other.m_xType == kZ || m_count == 0 || other.m_count == 0) return false;
    const double dx = m_xType == kXY ? GetXDelta() : m_dx;
    const double x0 = std::min(GetXStart(), other.GetXStart());
    const double end = std::max(GetXEnd(), other.GetXEnd());
    const std::uint32_t n = GridCount(x0, end, dx);
    if (n == 0) return false;
    CTVRChannel grid;
    grid.CopyHeader(*this);
    grid.m_xType = kXT;
    grid.m_x0 = x0;
    grid.m_dx = dx;
    grid.SetCapacity(n);
    double* out = grid.BeginAppend(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const double x = x0 + i * dx;
        out[i] = Combine(op, GetValueAtX(x, false, false), other.GetValueAtX(x, false, false));
    }
    grid.CommitAppend(n);
    CopyFrom(grid);
    return true;
}

namespace {

// Same x axis: two XT channels by count, dx and x0; otherwise the explicit comparison of the x values
// (count, dx and x0 are stale fields on explicit-x channels).
bool SameAxis(const CTVRChannel& a, const CTVRChannel& b)
{
    if (a.GetXType() == CTVRChannel::kXT && b.GetXType() == CTVRChannel::kXT)
        return a.GetCount() == b.GetCount() && a.m_dx == b.m_dx && a.m_x0 == b.m_x0;
    return a.HasSameXAxis(b, 0.0);
}

void CombineChannels(CTVRChannel& self, const CTVRChannel& other, std::int32_t op)
{
    if (!SameAxis(self, other)) {
        self.MakeCommonGrid(other, op);
        return;
    }
    double* y = self.GetYDataForWrite();
    const double* o = other.GetYData();
    for (std::uint32_t i = 0; i < self.GetCount(); ++i) y[i] = Combine(op, y[i], o[i]);
}

}  // namespace

void CTVRChannel::Add(const CTVRChannel& other) { CombineChannels(*this, other, kOpAdd); }
void CTVRChannel::Subtract(const CTVRChannel& other) { CombineChannels(*this, other, kOpSubtract); }
void CTVRChannel::Multiply(const CTVRChannel& other) { CombineChannels(*this, other, kOpMultiply); }
void CTVRChannel::Divide(const CTVRChannel& other) { CombineChannels(*this, other, kOpDivide); }

void CTVRChannel::And(const CTVRChannel& other)
{
    if (IsCoded()) DecodeCodes();
    if (other.IsCoded()) other.DecodeCodes();
    MarkDataChanged();
    const std::uint32_t n = std::min(m_count, other.m_count);
    for (std::uint32_t i = 0; i < n; ++i) m_y[i] = m_y[i] != 0.0 && other.m_y[i] != 0.0 ? 1.0 : 0.0;
}

void CTVRChannel::Or(const CTVRChannel& other)
{
    if (IsCoded()) DecodeCodes();
    if (other.IsCoded()) other.DecodeCodes();
    MarkDataChanged();
    const std::uint32_t n = std::min(m_count, other.m_count);
    for (std::uint32_t i = 0; i < n; ++i) m_y[i] = m_y[i] != 0.0 || other.m_y[i] != 0.0 ? 1.0 : 0.0;
}

void CTVRChannel::SetMagnitude2(const CTVRChannel& a, const CTVRChannel& b)
{
    if (IsCoded()) DecodeCodes();
    if (a.IsCoded()) a.DecodeCodes();
    if (b.IsCoded()) b.DecodeCodes();
    MarkDataChanged();
    const std::uint32_t n = std::min(a.m_count, b.m_count);
    // Either source may be this channel, which the copy below replaces: the magnitudes are kept aside,
    // paged when they are as large as paged samples.
    tvr::platform::SampleVector<double> m(n);
    for (std::uint32_t i = 0; i < n; ++i) m[i] = Magnitude(a.m_y[i], b.m_y[i]);
    CopyFrom(b.m_count < a.m_count ? b : a);
    if (n > 0) std::memcpy(m_y, m.data(), n * sizeof(double));
}

void CTVRChannel::SetMagnitude3(const CTVRChannel& a, const CTVRChannel& b, const CTVRChannel& c)
{
    if (IsCoded()) DecodeCodes();
    if (a.IsCoded()) a.DecodeCodes();
    if (b.IsCoded()) b.DecodeCodes();
    if (c.IsCoded()) c.DecodeCodes();
    MarkDataChanged();
    const std::uint32_t n = std::min({a.m_count, b.m_count, c.m_count});
    tvr::platform::SampleVector<double> m(n);
    for (std::uint32_t i = 0; i < n; ++i) m[i] = Magnitude(a.m_y[i], b.m_y[i], c.m_y[i]);
    const CTVRChannel* shortest = &a;
    if (b.m_count < shortest->m_count) shortest = &b;
    if (c.m_count < shortest->m_count) shortest = &c;
    CopyFrom(*shortest);
    if (n > 0) std::memcpy(m_y, m.data(), n * sizeof(double));
}

void CTVRChannel::SetMagnitude3OnGrid(const CTVRChannel& a, const CTVRChannel& b, const CTVRChannel& c)
{
    if (a.IsCoded()) a.DecodeCodes();
    if (b.IsCoded()) b.DecodeCodes();
    if (c.IsCoded()) c.DecodeCodes();
    MarkDataChanged();
    if (a.m_xType == kZ || b.m_xType == kZ || c.m_xType == kZ) return;
    const double dx = a.m_xType == kXY ? a.GetXDelta() : a.m_dx;
    const double x0 = std::min({a.GetXStart(), b.GetXStart(), c.GetXStart()});
    const double end = std::max({a.GetXEnd(), b.GetXEnd(), c.GetXEnd()});
    const std::uint32_t n = GridCount(x0, end, dx);
    if (n == 0) return;
    CTVRChannel grid;
    grid.CopyHeader(a);
    grid.m_xType = kXT;
    grid.m_x0 = x0;
    grid.m_dx = dx;
    grid.SetCapacity(n);
    double* out = grid.BeginAppend(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (i < a.m_count && i < b.m_count && i < c.m_count)
            out[i] = Magnitude(a.m_y[i], b.m_y[i], c.m_y[i]);
        else
            out[i] = 0.0;
    }
    grid.CommitAppend(n);
    CopyFrom(grid);
}

// ---------------------------------------------------------------------------------------------------
// differences, integrals, running sums

namespace {

// Stores v at i, or marks the sample invalid with value 0 when v is not finite: a derivative over a
// repeated x or a change from 0 has no value.
void StoreFinite(CTVRChannel& c, std::uint32_t i, double v)
{
    if (std::isfinite(v)) {
        c.GetYDataForWrite()[i] = v;
        return;
    }
    c.GetYDataForWrite()[i] = 0.0;
    c.GetInvalidDataForWrite()[i] = 1;
    c.m_hasInvalid = 1;
}

}  // namespace

void CTVRChannel::SetDerivative(const CTVRChannel& src)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    CopyFrom(src);
    if (m_count == 0) return;
    const bool explicitX = m_xType == kXY && m_x != nullptr;
    for (std::uint32_t i = 0; i + 1 < m_count; ++i) {
        const double d = explicitX ? m_x[i + 1] - m_x[i] : m_dx;
        StoreFinite(*this, i, (m_y[i + 1] - m_y[i]) / d);
    }
    --m_count;
    InvalidateValidCache();
    m_unit = m_unit + "/" + m_xUnit;
}

void CTVRChannel::SetPercentChange(const CTVRChannel& src)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    CopyFrom(src);
    if (m_count == 0) return;
    for (std::uint32_t i = 0; i + 1 < m_count; ++i)
        StoreFinite(*this, i, (m_y[i + 1] / m_y[i] - 1.0) * 100.0);
    --m_count;
    InvalidateValidCache();
    m_x0 += m_dx;
    m_unit = "%";
}

void CTVRChannel::Difference()
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_count == 0) return;
    for (std::uint32_t i = 0; i + 1 < m_count; ++i) m_y[i] = m_y[i + 1] - m_y[i];
    if (m_xType == kXY && m_x != nullptr && m_count > 1) {
        for (std::uint32_t i = 0; i + 1 < m_count; ++i) {
            m_x[i] = m_x[i + 1] - m_x[i];
            if (i > 0 && m_x[i] < m_x[i - 1]) m_ascending = 0;
        }
    }
    --m_count;
    InvalidateValidCache();
}

void CTVRChannel::CumulativeSum(double yStart, double xStart)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    double yTotal = yStart;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        const double v = m_y[i];
        m_y[i] = yTotal;
        yTotal += v;
    }
    if (m_xType == kXY && (m_x != nullptr || m_count == 0)) {
        double xTotal = xStart;
        for (std::uint32_t i = 0; i < m_count; ++i) {
            const double v = m_x[i];
            m_x[i] = xTotal;
            xTotal += v;
        }
        AppendXY(xTotal, yTotal);
        RecheckAscending();
    } else {
        AppendValue(yTotal, false, 0);
    }
}

void CTVRChannel::SetIntegral(const CTVRChannel& src, double c)
{
    MarkDataChanged();
    // The integral steps by dx, which explicit-x and matrix channels do not keep up to date.
    if (src.m_xType != kXT) return;
    CopyFrom(src);
    Integrate(c);
}

void CTVRChannel::Integrate(double c)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_xType != kXT) return;
    if (static_cast<std::uint64_t>(m_count) + 1 >= kMaxSamples) throw std::bad_alloc();
    double total = c;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        const double v = m_y[i];
        m_y[i] = m_dx * total;
        total += v;
    }
    AppendValue(m_dx * total, false, 1);
    m_unit = m_unit + m_xUnit;
}

void CTVRChannel::RemoveCounterResets()
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_count < 2) return;
    double acc = m_y[0];
    double offset = 0.0;
    double lastStep = 0.0;
    double prev = m_y[0];
    for (std::uint32_t i = 1; i < m_count; ++i) {
        const double step = m_y[i] - prev;
        if (!(step >= 0.0)) {
            offset = offset + acc + lastStep;
            acc = 0.0;
        } else {
            acc = acc + step;
            lastStep = step;
        }
        prev = m_y[i];
        m_y[i] = offset + acc;
    }
}

// ---------------------------------------------------------------------------------------------------
// moving windows
//
// The windows run in place: output i is written once sample i has been read, to index i, or with
// decimation k to index (i + 1) / k - 1 <= i. Values a window still needs after they were overwritten
// are kept in small rings (the window's length at most), so no array of the channel's size is made.

namespace {

// Ring sizes are powers of two so that a position maps to its slot by a mask.
std::size_t RingSize(std::uint64_t atLeast)
{
    std::size_t size = 1;
    while (size < atLeast) size <<= 1;
    return size;
}

// A ring of the last values pushed (at least `size`), addressed by the index they were pushed at.
template <typename T = double>
class ValueRing {
public:
    explicit ValueRing(std::uint64_t size) : m_values(RingSize(size)), m_mask(m_values.size() - 1) {}
    void Put(std::uint64_t i, T v) { m_values[i & m_mask] = v; }
    T Get(std::uint64_t i) const { return m_values[i & m_mask]; }

private:
    std::vector<T> m_values;
    std::size_t m_mask;
};

// Running extreme over y[max(0, i - n + 1) .. i] with a monotonic queue of (index, value): every
// sample enters and leaves once. NaN never enters (a comparison with it is false, so the plain loop
// never takes it); an empty window gives the start value, and so does a window whose best value is not
// better than the start value.
template <typename Better, typename Emit>
void RunningExtreme(const double* y, std::uint32_t count, std::uint32_t n, double start, Better better,
                    Emit emit)
{
    struct Entry {
        std::uint32_t index;
        double value;
    };
    // The queue never holds more than the window.
    const std::size_t mask = RingSize(std::min<std::uint64_t>(n, count) + 1) - 1;
    std::vector<Entry> ring(mask + 1);
    std::size_t head = 0;  // positions grow without bound; the ring is addressed modulo its size
    std::size_t tail = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double v = y[i];
        if (!std::isnan(v)) {
            while (tail > head && !better(ring[(tail - 1) & mask].value, v)) --tail;
            ring[tail & mask] = {i, v};
            ++tail;
        }
        while (head < tail && static_cast<std::uint64_t>(ring[head & mask].index) + n <= i) ++head;
        const double best = head < tail ? ring[head & mask].value : start;
        emit(i, better(best, start) ? best : start);
    }
}

}  // namespace

void CTVRChannel::FinishWindowOutputs(std::uint32_t k)
{
    MarkDataChanged();
    if (k < 2) return;
    const std::uint32_t n = m_count / k;
    // Each kept sample keeps the flag of the sample it stands at; j < k - 1 + j * k, so the flags move
    // forward in place.
    if (GetInvalidData() != nullptr) {
        std::uint8_t* flags = GetInvalidDataForWrite();
        for (std::uint32_t j = 0; j < n; ++j) flags[j] = flags[k - 1 + j * k];
    }
    m_count = n;
    m_x0 += (k - 1.0) * m_dx;
    m_dx *= k;
    InvalidateValidCache();
    if (GetInvalidData() != nullptr) RecheckInvalid();
}

namespace {

// Where output i goes: index i, or with decimation k every k-th output from k - 1 to the front.
struct WindowOutput {
    double* y;
    std::uint32_t k;
    void operator()(std::uint32_t i, double v) const
    {
        if (k < 2)
            y[i] = v;
        else if ((i + 1) % k == 0)
            y[(i + 1) / k - 1] = v;
    }
};

}  // namespace

namespace {

// sum = fl(a + b); returns the rounding error, a + b - sum exactly (Knuth's two-sum).
template <typename T>
inline T TwoSum(T a, T b, T& sum)
{
    sum = a + b;
    const T bb = sum - a;
    return (a - (sum - bb)) + (b - bb);
}

// The running sum of a window. Each step keeps its rounding error in a second term: a value that dwarfs
// the rest (1e200 among values of 1) takes only itself along when it leaves, while a plain running sum
// would have rounded away every value that came in beside it, and would then subtract them as they left:
// wrong by their mean for good. The values that are not numbers or infinite are left out and counted
// instead: added to it, one would stay in the sum after it has left the window, and every later output
// would be NaN. While they are in the window, it gives what a plain sum of its values gives.
template <typename T>
class OffSum {
public:
    // The window starts as n copies of v, which leave it one by one (RemoveCopy). They are counted apart
    // from the sum: a huge first value times n is not a double, and the parts of it that would stay in
    // the sum after the last copy has left would swamp the values that came in meanwhile.
    void Start(T v, std::uint32_t n)
    {
        m_copy = v;
        m_copies = n;
        Count(v, n);
    }
    void RemoveCopy()
    {
        --m_copies;
        Count(m_copy, -1);
    }
    void Add(T v)
    {
        if (!Count(v, 1)) m_error += TwoSum(m_sum, v, m_sum);
    }
    void Remove(T v)
    {
        if (!Count(v, -1)) m_error += TwoSum(m_sum, -v, m_sum);
    }
    T Result() const
    {
        if (m_nan > 0 || (m_plus > 0 && m_minus > 0)) return std::numeric_limits<T>::quiet_NaN();
        if (m_plus > 0) return std::numeric_limits<T>::infinity();
        if (m_minus > 0) return -std::numeric_limits<T>::infinity();
        return (m_copies != 0 ? m_copies * m_copy : T(0)) + (m_sum + m_error);
    }

private:
    // `times` copies of v enter (a negative count: leave). False for a finite v, which is for the sum.
    bool Count(T v, std::int64_t times)
    {
        if (std::isfinite(v)) return false;
        if (std::isnan(v))
            m_nan += times;
        else if (v > 0)
            m_plus += times;
        else
            m_minus += times;
        return true;
    }
    T m_sum = 0;
    T m_error = 0;
    T m_copy = 0;
    std::uint32_t m_copies = 0;
    std::int64_t m_nan = 0, m_plus = 0, m_minus = 0;
};

// The running mean of the terms y / n (MovingMean) or y^2 / n (MovingRms) over a window of n samples,
// the first sample standing for those before the start, an invalid sample read as 0 (GetValueAt); emit
// gets the sum for each output from sample 1 on. Each term is worked out once, when it enters; the ring
// keeps it to be taken out again when it leaves, after its sample's place was overwritten. The sums are
// in T.
template <typename T, typename Term, typename Emit>
void RunningMean(const double* y, const std::uint8_t* flags, std::uint32_t count, std::uint32_t n, Term term,
                 Emit emit)
{
    ValueRing<T> terms(std::min<std::uint64_t>(n, count));
    OffSum<T> sum;
    sum.Start(term(ValidValue(y, flags, 0)), n);
    // A term that dwarfs the others (an overflow marker of 9.9e37 among values of 1) rounds the sum and
    // its error term at its own scale, and what the small terms lost there stayed lost after it had left
    // (1.32 off to the channel's end). The window's sum is taken afresh from its terms when the last such
    // term has left it. The others' scale is the window's sum of magnitudes, kept roughly (it is only a
    // yardstick, and taken afresh with the sum); it keeps a zero-mean signal from counting as dwarfed.
    constexpr T kDwarfs = T(1048576);
    const auto magnitude = [](T t) { return std::isfinite(t) ? std::fabs(t) : T(0); };
    const T nn = static_cast<T>(n);
    std::uint64_t freshAt = 0;
    T scale = magnitude(term(ValidValue(y, flags, 0))) * nn;
    const T copy = magnitude(term(ValidValue(y, flags, 0)));
    for (std::uint32_t i = 1; i < count; ++i) {
        const T t = term(ValidValue(y, flags, i));
        const T m = magnitude(t);
        if (m * nn > kDwarfs * scale) freshAt = std::uint64_t{i} + n;
        sum.Add(t);
        // The copies stand for samples 1 - n .. 0.
        if (i <= n) {
            sum.RemoveCopy();
            scale += m - copy;
        } else {
            const T leaving = terms.Get(i - n);
            sum.Remove(leaving);
            scale += m - magnitude(leaving);
        }
        terms.Put(i, t);
        if (i == freshAt) [[unlikely]] {
            sum = OffSum<T>();
            scale = 0;
            for (std::uint64_t j = std::uint64_t{i} + 1 - n; j <= i; ++j) {
                sum.Add(terms.Get(j));
                scale += magnitude(terms.Get(j));
            }
        }
        emit(i, sum.Result());
    }
}

}  // namespace

void CTVRChannel::MovingMean(std::uint32_t n, std::uint32_t k)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_xType != kXT || m_count < 2 || n < 2) return;
    const WindowOutput out{m_y, k};
    const double nn = n;
    out(0, m_y[0]);
    RunningMean<double>(
        m_y, GetInvalidData(), m_count, n, [nn](double v) { return v / nn; }, out);
    FinishWindowOutputs(k);
}

void CTVRChannel::MovingRms(std::uint32_t n, std::uint32_t k)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_xType != kXT || m_count < 2 || n < 2) return;
    const WindowOutput out{m_y, k};
    const double nn = n;
    out(0, m_y[0]);
    // Rounding can leave the running sum a little below 0. The squares of values beyond some 1e154 are
    // not doubles, while the root of their mean is: where there are any, the sums are kept in long
    // double, whose range holds them (in double the windows holding them came out infinite).
    const std::uint8_t* flags = GetInvalidData();
    bool beyond = false;
    for (std::uint32_t i = 0; i < m_count && !beyond; ++i) {
        const double v = ValidValue(m_y, flags, i);
        beyond = std::isfinite(v) && std::isinf(v * v / nn);
    }
    if (beyond) {
        RunningMean<long double>(
            m_y, flags, m_count, n, [nn](double v) { return static_cast<long double>(v) * v / nn; },
            [&out](std::uint32_t i, long double s) {
                out(i, static_cast<double>(std::sqrt(std::max(s, 0.0L))));
            });
    } else {
        RunningMean<double>(
            m_y, flags, m_count, n, [nn](double v) { return v * v / nn; },
            [&out](std::uint32_t i, double s) { out(i, std::sqrt(std::max(s, 0.0))); });
    }
    FinishWindowOutputs(k);
}

void CTVRChannel::MovingMax(std::uint32_t n, std::uint32_t k)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_xType != kXT || m_count < 2 || n < 2) return;
    RunningExtreme(
        m_y, m_count, n, -kBig, [](double a, double b) { return a > b; }, WindowOutput{m_y, k});
    FinishWindowOutputs(k);
}

void CTVRChannel::MovingMin(std::uint32_t n, std::uint32_t k)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_xType != kXT || m_count < 2 || n < 2) return;
    RunningExtreme(
        m_y, m_count, n, kBig, [](double a, double b) { return a < b; }, WindowOutput{m_y, k});
    FinishWindowOutputs(k);
}

namespace {

// Sum of a sliding window that values enter at the right and leave at the left. Each addition keeps
// its rounding error (TwoSum) in a second term, so a large value that leaves takes its
// rounding along instead of leaving it in the sum. NaN and infinities are counted instead of summed:
// the window gives what a plain sum of its values gives (NaN, or an infinity) and is clean again once
// they have left.
class WindowSum {
public:
    void Add(double v) { Count(v, +1); }
    void Remove(double v) { Count(v, -1); }
    void Reset()
    {
        m_sum = 0.0;
        m_error = 0.0;
        m_nan = m_plus = m_minus = 0;
    }
    bool IsFinite() const { return m_nan == 0 && m_plus == 0 && m_minus == 0; }
    double Value() const { return m_sum; }
    double Error() const { return m_error; }
    void Set(double sum, double error)
    {
        m_sum = sum;
        m_error = error;
    }
    double Total() const
    {
        if (m_nan > 0 || (m_plus > 0 && m_minus > 0)) return std::numeric_limits<double>::quiet_NaN();
        if (m_plus > 0) return std::numeric_limits<double>::infinity();
        if (m_minus > 0) return -std::numeric_limits<double>::infinity();
        return m_sum + m_error;
    }

private:
    void Count(double v, int sign)
    {
        if (std::isfinite(v)) {
            double t = 0.0;
            m_error += TwoSum(m_sum, sign > 0 ? v : -v, t);
            m_sum = t;
            return;
        }
        if (std::isnan(v))
            m_nan += sign;
        else if (v > 0)
            m_plus += sign;
        else
            m_minus += sign;
    }
    double m_sum = 0.0;
    double m_error = 0.0;
    std::int64_t m_nan = 0, m_plus = 0, m_minus = 0;
};

}  // namespace

void CTVRChannel::RemoveMovingMean(double width)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_xType != kXT || m_count == 0) return;
    std::int64_t m = std::max(3, TruncateToInt(width / m_dx));
    if (m % 2 == 0) ++m;
    const std::int64_t count = m_count;
    // The window is cut at both ends: a half wider than the channel changes nothing.
    const std::int64_t half = std::min<std::int64_t>(m / 2, count);
    // Originals of the samples already overwritten that the window still reaches back to.
    const std::int64_t keep = half + 2;
    ValueRing original(static_cast<std::uint64_t>(keep));
    auto originalAt = [&](std::int64_t j, std::int64_t i) { return j < i ? original.Get(j) : m_y[j]; };
    // A fresh sum now and then bounds what the error term itself rounds away, and lets the window
    // forget a NaN or infinity completely.
    const std::int64_t refresh = std::max<std::int64_t>(16 * keep, 4096);
    constexpr double kDwarfs = 1048576.0;
    WindowSum sum;
    std::int64_t lo = 0;
    std::int64_t hi = -1;
    std::int64_t untilFresh = 0;
    // The last sample at which a fresh sum is due because a value dwarfing or overflowing the sum has left
    // by then; a fresh sum taken earlier, for another such value, must not forget it.
    std::int64_t freshDueAt = -1;
    std::int64_t points = 0;
    double reciprocal = 0.0;
    double* const y = m_y;
    for (std::int64_t i = 0; i < count;) {
        const std::int64_t newLo = std::max<std::int64_t>(0, i - half);
        const std::int64_t newHi = std::min(count - 1, i + half);
        if (--untilFresh < 0) {
            untilFresh = refresh - 1;
            sum.Reset();
            lo = newLo;
            hi = newHi;
            long double magnitude = 0.0L;
            for (std::int64_t j = lo; j <= hi; ++j) {
                const double v = originalAt(j, i);
                sum.Add(v);
                if (std::isfinite(v)) magnitude += std::fabs(static_cast<long double>(v));
            }
            // Values that dwarf the rest of the window: one more fresh sum once the last has left.
            for (std::int64_t j = lo; j <= hi; ++j) {
                const long double v = std::fabs(static_cast<long double>(originalAt(j, i)));
                if (std::isfinite(v) && v * kDwarfs > magnitude - v)
                    freshDueAt = std::max(freshDueAt, j + half + 1);
            }
            if (freshDueAt > i) untilFresh = std::min(untilFresh, freshDueAt - i - 1);
        } else {
            while (hi < newHi) {
                const double v = y[++hi];
                // A value that dwarfs the sum rounds it at its own scale, and what the others lost there
                // stayed lost after it had left; values near the largest double carry the sum past it. The
                // sum is taken afresh once the value has left.
                const bool dwarfs = std::fabs(v) > kDwarfs * std::fabs(sum.Total()) && std::isfinite(v);
                const bool wasFinite = std::isfinite(sum.Value());
                sum.Add(v);
                if (dwarfs || (wasFinite && std::isfinite(v) && !std::isfinite(sum.Value()))) {
                    untilFresh = std::min(untilFresh, hi + half - i);
                    freshDueAt = std::max(freshDueAt, hi + half + 1);
                }
            }
            for (; lo < newLo; ++lo) sum.Remove(original.Get(lo));
        }
        // A division per sample would cost more than the whole window; the reciprocal changes only at
        // the ends, where the window is cut.
        if (hi - lo + 1 != points) {
            points = hi - lo + 1;
            reciprocal = 1.0 / static_cast<double>(points);
        }
        const double v = y[i];
        original.Put(i, v);
        y[i] = v - sum.Total() * reciprocal;
        ++i;

        // The steady part: whole windows sliding by one sample, every value finite, no fresh sum due.
        // The same sums as above, without the edge and special-value cases.
        if (!sum.IsFinite() || i <= half || hi != i + half - 1 || lo != i - half - 1) continue;
        const std::int64_t end = std::min(count - half, i + untilFresh);
        const double r = 1.0 / static_cast<double>(2 * half + 1);
        double total = sum.Value();
        double error = sum.Error();
        const std::int64_t start = i;
        for (; i < end; ++i) {
            const double in = y[i + half];
            const double out = original.Get(i - half - 1);
            if (!std::isfinite(in) || !std::isfinite(out) ||
                std::fabs(in) > kDwarfs * std::fabs(total + error) || !std::isfinite(total + in))
                break;
            double d = 0.0;
            const double dError = TwoSum(in, -out, d);
            double t = 0.0;
            const double tError = TwoSum(total, d, t);
            total = t;
            error += tError + dError;
            const double u = y[i];
            original.Put(i, u);
            y[i] = u - (total + error) * r;
        }
        sum.Set(total, error);
        untilFresh -= i - start;
        lo += i - start;
        hi += i - start;
        if (i > start) {
            points = 2 * half + 1;
            reciprocal = r;
        }
    }
}

// A sample that is not a number is passed by: it has no place in an order, and taken into a triple it
// made its neighbour not a number as well. The others take the median of their nearest neighbours that
// are numbers, as if it were not there.
void CTVRChannel::Median3()
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_count < 3) return;
    const auto nextNumber = [this](std::uint32_t i) {
        while (i < m_count && std::isnan(m_y[i])) ++i;
        return i;
    };
    std::uint32_t first = nextNumber(0);
    if (first == m_count) return;
    double before = m_y[first];
    for (std::uint32_t i = nextNumber(first + 1); i < m_count;) {
        const std::uint32_t next = nextNumber(i + 1);
        if (next == m_count) break;
        const double current = m_y[i];
        m_y[i] = Median(before, current, m_y[next]);
        before = current;
        i = next;
    }
}

// Samples that are not numbers or infinite are passed by: a line towards one of them made the whole
// plateau before it not a number (or infinite). The lines run between the finite samples, each sample
// on them at its own place.
void CTVRChannel::InterpolatePlateaus()
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_xType != kXT || m_count <= 2) return;
    std::uint32_t a = 0;
    while (a < m_count && !std::isfinite(m_y[a])) ++a;
    for (std::uint32_t i = a + 1; i < m_count; ++i) {
        // Only samples between a and i change, so y[a] and y[i] are still the values before the pass.
        if (!std::isfinite(m_y[i]) || m_y[i] == m_y[a]) continue;
        const double ya = m_y[a];
        const double span = static_cast<double>(i - a);
        for (std::uint32_t j = a + 1; j < i; ++j)
            if (std::isfinite(m_y[j])) m_y[j] = ya + (m_y[i] - ya) * static_cast<double>(j - a) / span;
        a = i;
    }
}

void CTVRChannel::RemoveSpikes()
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_count <= 1) return;
    // The spikes are bridged in a working copy; the samples themselves stay as they were until the end,
    // so the bridges read them in place.
    const double* y = m_y;
    CTVRChannel w;
    w.CopyFrom(*this);
    for (int pass = 0; pass < 3; ++pass) {
        CTVRChannel d;
        d.SetDerivative(w);
        const double c = 10.0 * d.GetStdDev();
        const double* dy = d.GetYData();
        double* wy = w.GetYDataForWrite();
        bool found = false;
        for (std::uint32_t j = 1; j + 1 < m_count; ++j) {
            const double dj = dy[j];
            const double dp = dy[j - 1];
            if (std::fabs(dj) > c && ((dj > c && dp < -c) || (dj < -c && dp > c))) {
                wy[j] = (y[j - 1] + y[j + 1]) / 2.0;
                found = true;
            }
        }
        if (!found) break;
    }
    CopyFrom(w);
}

// ---------------------------------------------------------------------------------------------------
// generators

namespace {

// Frees the samples and sets up an equidistant channel starting now (whole second) with room for n.
double* StartGenerated(CTVRChannel& c, std::uint32_t n, double dx)
{
    if (n >= CTVRChannel::kMaxSamples) throw std::bad_alloc();
    c.FreeData(true, false);
    c.SetXType(CTVRChannel::kXT);
    c.m_startTime = CTVRTime::Now();
    c.m_startTime.frac = 0.0;
    c.m_x0 = 0.0;
    c.m_dx = dx;
    c.m_ascending = 1;
    c.m_hasInvalid = 0;
    if (n == 0) return nullptr;
    c.SetCapacity(n);
    return c.BeginAppend(n);
}

template <typename Wave>
void Generate(CTVRChannel& c, std::uint32_t n, double dx, double phase, double f, Wave wave)
{
    double* y = StartGenerated(c, n, dx);
    if (y == nullptr) return;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double t = i * dx;
        y[i] = wave(2.0 * kPi * f * t + phase * kPi / 180.0);
    }
    c.CommitAppend(n);
}

}  // namespace

void CTVRChannel::SetLine(double a, double b, std::uint32_t n, double xStart, double xEnd)
{
    MarkDataChanged();
    if (n >= kMaxSamples) throw std::bad_alloc();
    StartGenerated(*this, 0, m_dx);
    if (!(xStart < xEnd) || n < 2) return;
    const double dx = (xEnd - xStart) / (n - 1);
    double* y = StartGenerated(*this, n, dx);
    m_x0 = xStart;
    for (std::uint32_t i = 0; i < n; ++i) y[i] = (xStart + i * dx) * a + b;
    CommitAppend(n);
}

void CTVRChannel::SetSineWave(std::uint32_t n, double dx, double amplitude, double f, double phase)
{
    MarkDataChanged();
    Generate(*this, n, dx, phase, f, [=](double phi) { return amplitude * std::sin(phi); });
}

void CTVRChannel::SetSquareWave(std::uint32_t n, double dx, double amplitude, double f, double phase)
{
    MarkDataChanged();
    Generate(*this, n, dx, phase, f,
             [=](double phi) { return std::sin(phi) > 0.0 ? amplitude : -amplitude; });
}

void CTVRChannel::SetSawtoothWave(std::uint32_t n, double dx, double amplitude, double f, double phase)
{
    MarkDataChanged();
    Generate(*this, n, dx, phase, f, [=](double phi) {
        const double r = std::fmod(phi, 2.0 * kPi);
        if (r < 0.0) return 0.0;
        if (r <= kPi) return r * amplitude / kPi;
        return (r - kPi) * amplitude / kPi - amplitude;
    });
}

void CTVRChannel::SetTriangleWave(std::uint32_t n, double dx, double amplitude, double f, double phase)
{
    MarkDataChanged();
    Generate(*this, n, dx, phase, f, [=](double phi) {
        const double r = std::fmod(phi, 2.0 * kPi);
        if (r < 0.0) return 0.0;
        if (r <= kPi / 2.0) return r * amplitude / (kPi / 2.0);
        if (r <= 3.0 * kPi / 2.0) return amplitude - 2.0 * amplitude * (r - kPi / 2.0) / kPi;
        return (r - 3.0 * kPi / 2.0) * amplitude / (kPi / 2.0) - amplitude;
    });
}

// ---------------------------------------------------------------------------------------------------
// appends

void CTVRChannel::AppendAtTime(const CTVRTime& t, double v)
{
    MarkDataChanged();
    AppendXY((t - m_startTime).GetTotalSeconds(), v);
}

void CTVRChannel::AppendXYText(double x, const CTVRString& text) { AppendXY(x, text.ToDouble()); }

void CTVRChannel::AppendValueText(const CTVRString& text) { AppendValue(text.ToDouble(), false, 0); }

namespace {

// Bulk append of y values; an x array, where there is one, repeats the last x for the new samples (as
// a single append does) so that it never holds uninitialised values.
template <typename T>
void AppendYBulk(CTVRChannel& c, const T* y, std::uint32_t n)
{
    if (y == nullptr || n == 0) return;
    const std::uint32_t start = c.GetCount();
    c.AppendYValues(y, n);
    if (double* x = c.GetXDataForWrite(); x != nullptr)
        std::fill(x + start, x + start + n, start > 0 ? x[start - 1] : 0.0);
}

}  // namespace

void CTVRChannel::AppendValuesFrom(const CTVRChannel& src)
{
    if (IsCoded()) DecodeCodes();
    if (src.IsCoded()) src.DecodeCodes();
    MarkDataChanged();
    if (&src == this) {
        const tvr::platform::SampleVector<double> y(m_y, m_y + m_count);
        AppendYBulk(*this, y.data(), static_cast<std::uint32_t>(y.size()));
        return;
    }
    AppendYBulk(*this, src.m_y, src.m_count);
}

void CTVRChannel::AppendDoubles(const double* y, std::uint32_t n) { AppendYBulk(*this, y, n); }

void CTVRChannel::AppendFloats(const float* y, std::uint32_t n) { AppendYBulk(*this, y, n); }

template <typename T>
void CTVRChannel::AppendXYArrays(const T* x, const T* y, std::uint32_t n)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (x == nullptr || y == nullptr || n == 0) return;
    // Channels that are not XY yet follow the promotion rules of a single append.
    if (m_xType != kXY || m_x == nullptr) {
        if (static_cast<std::uint64_t>(m_count) + n >= kMaxSamples) throw std::bad_alloc();
        for (std::uint32_t i = 0; i < n; ++i) AppendXY(x[i], y[i]);
        return;
    }
    ReserveForAppend(n);
    const std::uint32_t start = m_count;
    bool ascending = m_ascending != 0;
    double previous = start > 0 ? m_x[start - 1] : 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double xi = x[i];
        if (ascending && start + i > 0 && xi < previous) ascending = false;
        m_x[start + i] = xi;
        m_y[start + i] = y[i];
        previous = xi;
    }
    if (GetInvalidData() != nullptr) std::memset(GetInvalidDataForWrite() + start, 0, n);
    m_ascending = ascending ? 1 : 0;
    m_count = start + n;
}

void CTVRChannel::AppendXYDoubles(const double* x, const double* y, std::uint32_t n)
{
    MarkDataChanged();
    AppendXYArrays(x, y, n);
}

void CTVRChannel::AppendXYFloats(const float* x, const float* y, std::uint32_t n) { AppendXYArrays(x, y, n); }

void CTVRChannel::AppendXYFrom(const CTVRChannel& src)
{
    if (IsCoded()) DecodeCodes();
    if (src.IsCoded()) src.DecodeCodes();
    MarkDataChanged();
    if (src.m_xType != kXY || src.m_x == nullptr || src.m_count == 0) return;
    if (m_xType != kXY) {
        if (m_x != nullptr || m_y != nullptr) return;
        m_xType = kXY;
    }
    if (&src == this) {
        const tvr::platform::SampleVector<double> x(m_x, m_x + m_count);
        const tvr::platform::SampleVector<double> y(m_y, m_y + m_count);
        AppendXYArrays(x.data(), y.data(), static_cast<std::uint32_t>(x.size()));
        return;
    }
    AppendXYArrays(src.m_x, src.m_y, src.m_count);
}
