// Statistics beyond the queries, derived channels (histogram, peaks, comparisons), quantisation,
// convolution, sorting, sample editing, the three resamplers and the one-line summary.
//
// Results that replace the samples are built in a separate channel and copied in at the end, so a
// source that is this channel itself is read completely before anything changes, and an allocation
// failure (std::bad_alloc) leaves the channel as it was.
//
// The invalid flags are read through IsInvalidAt or a null-checked GetInvalidData and written only
// through GetInvalidDataForWrite and the setters.
#include "model/channel.h"

#include "foundation/file.h"
#include "foundation/key_sort.h"
#include "foundation/numeric.h"
#include "model/level_grid.h"
#include "platform/sample_storage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <utility>
#include <vector>

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// Flags of a channel as a plain array of count bytes, all 0 when the channel keeps none.
tvr::platform::SampleVector<std::uint8_t> CopyFlags(const CTVRChannel& c)
{
    tvr::platform::SampleVector<std::uint8_t> flags(c.GetCount(), 0);
    if (const std::uint8_t* f = c.GetInvalidData(); f != nullptr && !flags.empty())
        std::memcpy(flags.data(), f, flags.size());
    return flags;
}

// A fresh channel with c's header and texts, of x-type xType, room for exactly n samples.
void StartResult(CTVRChannel& result, const CTVRChannel& c, std::int32_t xType, std::uint64_t n)
{
    if (n >= CTVRChannel::kMaxSamples) throw std::bad_alloc();
    result.CopyHeader(c);
    result.CopyTextsFrom(c);
    result.SetXType(xType);
    if (n > 0) result.SetCapacity(static_cast<std::uint32_t>(n));
}

// Rounding to a multiple of step with exact halves going down (toward the lower multiple).
double RoundToStep(double y, double step)
{
    const double r = std::fmod(y, step);
    const double c = y / step;
    double k = 0.0;
    if (r >= 0)
        k = r > step / 2 ? std::ceil(c) : std::floor(c);
    else
        k = r > -step / 2 ? std::ceil(c) : std::floor(c);
    return k * step;
}

double Sinc(double u) { return std::fabs(u) < 1e-20 ? 1.0 : std::sin(u) / u; }

// One rule for every statistic: a sample counts when it is valid and a number, and finite. A NaN or an
// infinity among the values is left out, as the minimum and maximum always passed by NaN, instead of
// making the sum, mean, RMS and deviation NaN (and the cursor table read "nan").
bool CountsInStatistics(const CTVRChannel& c, std::uint32_t i)
{
    return !c.IsInvalidAt(i) && std::isfinite(c.GetYData()[i]);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// statistics and searches

double CTVRChannel::GetRms() const
{
    if (IsCoded()) DecodeCodes();
    double sum = 0.0;
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        if (!CountsInStatistics(*this, i)) continue;
        sum += m_y[i] * m_y[i];
        ++n;
    }
    return n == 0 ? 0.0 : std::sqrt(sum / n);
}

double CTVRChannel::GetSum() const
{
    if (IsCoded()) DecodeCodes();
    double sum = 0.0;
    for (std::uint32_t i = 0; i < m_count; ++i)
        if (CountsInStatistics(*this, i)) sum += m_y[i];
    return sum;
}

std::uint32_t CTVRChannel::CountValid() const
{
    const std::uint8_t* flags = GetInvalidData();
    if (m_xType == kXY || flags == nullptr || !m_hasInvalid) return m_count;
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < m_count; ++i) n += flags[i] == 0 ? 1u : 0u;
    return n;
}

double CTVRChannel::GetStdDev() const
{
    if (IsCoded()) DecodeCodes();
    if (m_count <= 1) return 0.0;
    double sum = 0.0;
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        if (!CountsInStatistics(*this, i)) continue;
        sum += m_y[i];
        ++n;
    }
    if (n <= 1) return 0.0;
    // Two passes: the squares are taken about the mean, which keeps large offsets from cancelling.
    double mean = sum / n;
    // Values near the top of the range overflow their sum: their shares of the mean do not.
    if (!std::isfinite(mean)) {
        mean = 0.0;
        for (std::uint32_t i = 0; i < m_count; ++i)
            if (CountsInStatistics(*this, i)) mean += m_y[i] / n;
    }
    double squares = 0.0;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        if (!CountsInStatistics(*this, i)) continue;
        const double d = m_y[i] - mean;
        squares += d * d;
    }
    // One value beyond 1e154 overflows its square although the deviation itself is a double (a spike of
    // 1e200 then hid from RemoveSpikes behind an infinite threshold): the squares again, in units of the
    // largest deviation.
    if (std::isinf(squares) && std::isfinite(mean)) {
        double largest = 0.0;
        for (std::uint32_t i = 0; i < m_count; ++i)
            if (CountsInStatistics(*this, i)) largest = std::max(largest, std::fabs(m_y[i] - mean));
        if (!std::isfinite(largest)) return largest;
        double scaled = 0.0;
        for (std::uint32_t i = 0; i < m_count; ++i) {
            if (!CountsInStatistics(*this, i)) continue;
            const double d = (m_y[i] - mean) / largest;
            scaled += d * d;
        }
        return largest * std::sqrt(scaled / (n - 1.0));
    }
    return std::sqrt(squares / (n - 1.0));
}

void CTVRChannel::GetRegression(double* slope, double* intercept) const
{
    if (IsCoded()) DecodeCodes();
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        const double x = GetXAt(i);
        const double y = m_y[i];
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double n = m_count;
    const double d = n * sxx - sx * sx;
    double a = 0.0;
    double b = 0.0;
    if (m_count > 0 && d != 0.0) {
        a = (n * sxy - sy * sx) / d;
        b = (sxx * sy - sxy * sx) / d;
    }
    if (slope != nullptr) *slope = a;
    if (intercept != nullptr) *intercept = b;
}

void CTVRChannel::GetDirectionStatistics(double* minV, double* maxV, double* mean, double* deviation,
                                         double* xOfMin, double* xOfMax, std::uint32_t first,
                                         std::uint32_t end) const
{
    if (IsCoded()) DecodeCodes();
    double r[6] = {0, 0, 0, 0, 0, 0};
    if (first == 0 && end == 0) end = m_count;
    end = std::min(end, m_count);
    if (first < end) {
        double lo = kBig, hi = -kBig, s = 0.0, c = 0.0;
        std::uint32_t n = 0, iLo = first, iHi = first;
        for (std::uint32_t i = first; i < end; ++i) {
            if (IsInvalidAt(i)) continue;
            const double y = m_y[i];
            if (y < lo) {
                lo = y;
                iLo = i;
            }
            if (y > hi) {
                hi = y;
                iHi = i;
            }
            s += std::sin(y / kDegreesPerRadian);
            c += std::cos(y / kDegreesPerRadian);
            ++n;
        }
        const double m = std::atan2(s, c) * kDegreesPerRadian;
        double dev = 0.0;
        if (n > 1) {
            double w2 = 0.0;
            for (std::uint32_t i = first; i < end; ++i) {
                if (IsInvalidAt(i)) continue;
                double w = m_y[i] - m;
                if (w > 180.0)
                    w -= 360.0;
                else if (w < -180.0)
                    w += 360.0;
                w2 += w * w;
            }
            dev = std::sqrt(w2 / (n - 1.0));
        }
        r[0] = lo;
        r[1] = hi;
        r[2] = m;
        r[3] = dev;
        r[4] = GetXAt(iLo);
        r[5] = GetXAt(iHi);
    }
    double* out[6] = {minV, maxV, mean, deviation, xOfMin, xOfMax};
    for (int k = 0; k < 6; ++k)
        if (out[k] != nullptr) *out[k] = r[k];
}

double CTVRChannel::GetXOfMinimum() const
{
    if (IsCoded()) DecodeCodes();
    if (m_count == 0) return 0.0;
    double best = kBig;
    std::uint32_t index = 0;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        if (m_y[i] < best) {
            best = m_y[i];
            index = i;
        }
    }
    return GetXAt(index);
}

double CTVRChannel::GetMaxValueBetween(double x1, double x2) const
{
    const std::uint32_t i1 = FindIndexAtOrAfter(x1);
    const std::uint32_t i2 = FindIndexAtOrBefore(x2);
    if (i1 == 0 && i2 == 0) return 0.0;
    return GetMaxValue(i1, i2);
}

double CTVRChannel::GetMinValueBetween(double x1, double x2) const
{
    const std::uint32_t i1 = FindIndexAtOrAfter(x1);
    const std::uint32_t i2 = FindIndexAtOrBefore(x2);
    if (i1 == 0 && i2 == 0) return 0.0;
    return GetMinValue(i1, i2);
}

double CTVRChannel::GetLastX() const { return m_count == 0 ? 0.0 : GetXAt(m_count - 1); }

double CTVRChannel::GetNextX(double x) const
{
    if (m_count == 0) return 0.0;
    if (m_xType == kXY && !m_ascending) return GetXAt(m_count - 1);
    for (std::uint64_t i = static_cast<std::uint64_t>(FindIndexAtOrBefore(x)) + 1; i < m_count; ++i) {
        const double xi = GetXAt(static_cast<std::uint32_t>(i));
        if (xi > x) return xi;
    }
    return GetXAt(m_count - 1);
}

std::uint32_t CTVRChannel::FindNearestIndexAtTime(const CTVRTime& t) const
{
    return FindNearestIndex(GetXAtTime(t));
}

std::uint32_t CTVRChannel::FindIndexAtOrAfterTime(const CTVRTime& t) const
{
    return FindIndexAtOrAfter(GetXAtTime(t));
}

std::uint32_t CTVRChannel::FindCrossing(double level, std::uint32_t start, std::int32_t kind) const
{
    if (IsCoded()) DecodeCodes();
    const bool rising = kind == 0 || kind == 2;
    const bool falling = kind == 1 || kind == 2;
    for (std::uint32_t i = std::max(start, 1u); i < m_count; ++i) {
        const double a = m_y[i - 1];
        const double b = m_y[i];
        if (rising && a < level && level <= b) return i;
        if (falling && a > level && level >= b) return i;
    }
    return 0;
}

std::uint32_t CTVRChannel::GetRowCount() const
{
    return m_xType == kZ && m_columns != 0 ? m_count / m_columns : 0;
}

double CTVRChannel::GetPathLength() const
{
    if (m_xType != kXY || m_x == nullptr) return 0.0;
    if (IsCoded()) DecodeCodes();
    double length = 0.0;
    for (std::uint32_t i = 1; i < m_count; ++i)
        length += GetGeoDistance(m_x[i], m_x[i - 1], m_y[i], m_y[i - 1]);
    return length;
}

bool CTVRChannel::IsEvenlySpacedValues() const
{
    if (IsCoded()) DecodeCodes();
    if (m_count <= 1) return true;
    const double d0 = m_y[1] - m_y[0];
    const double lo = std::min(0.999 * d0, 1.001 * d0);
    const double hi = std::max(0.999 * d0, 1.001 * d0);
    for (std::uint32_t i = 1; i + 1 < m_count; ++i) {
        const double d = m_y[i + 1] - m_y[i];
        if (!(d >= lo && d <= hi)) return false;
    }
    return true;
}

void CTVRChannel::CopyValuesToDoubles(double* out, std::uint32_t n) const
{
    if (IsCoded()) DecodeCodes();
    const std::uint32_t k = std::min(n, m_count);
    if (k > 0 && out != nullptr) std::memcpy(out, m_y, k * sizeof(double));
}

void CTVRChannel::CopyValuesToFloats(float* out, std::uint32_t n) const
{
    if (IsCoded()) DecodeCodes();
    const std::uint32_t k = std::min(n, m_count);
    if (out == nullptr) return;
    for (std::uint32_t i = 0; i < k; ++i) out[i] = static_cast<float>(m_y[i]);
}

void CTVRChannel::XValuesToChannel(CTVRChannel& target) const
{
    if (m_xType != kXY || m_x == nullptr) return;
    const tvr::platform::SampleVector<double> values(m_x, m_x + m_count);
    target.Clear();
    target.AppendYValues(values.data(), static_cast<std::uint32_t>(values.size()));
}

void CTVRChannel::YValuesToChannel(CTVRChannel& target) const
{
    if (m_xType != kXY) return;
    if (IsCoded()) DecodeCodes();
    const tvr::platform::SampleVector<double> values(m_y, m_y + m_count);
    target.Clear();
    target.AppendYValues(values.data(), static_cast<std::uint32_t>(values.size()));
}

bool CTVRChannel::FindYLevelGrid(TVRQuantGrid& grid) const
{
    if (IsCoded()) DecodeCodes();
    return tvr::model::FindLevelGrid(m_y, m_count, 0, m_count, grid);
}

// ---------------------------------------------------------------------------------------------------
// derived channels

void CTVRChannel::SetHistogram(const CTVRChannel& source, double width, double centre)
{
    if (source.IsCoded()) source.DecodeCodes();
    MarkDataChanged();
    // Refusals come before anything is freed: a width that is not positive and finite never reaches the
    // minimum by its steps, and NaN would give an undefined class count.
    if (!(width > 0.0) || !std::isfinite(width) || !std::isfinite(centre)) return;
    double lo = kBig;
    double hi = -kBig;
    bool any = false;
    for (std::uint32_t i = 0; i < source.m_count; ++i) {
        if (source.IsInvalidAt(i)) continue;
        const double v = source.m_y[i];
        if (std::isnan(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        any = true;
    }
    CTVRChannel result;
    result.CopyHeader(*this);
    result.CopyTextsFrom(*this);
    result.m_xType = kXT;
    result.m_name = source.m_name;
    result.m_xUnit = source.m_unit;
    if (any) {
        if (!std::isfinite(lo) || !std::isfinite(hi)) return;
        double e = std::floor((lo - centre + width / 2) / width) * width + centre - width / 2;
        // Each adjustment is needed at most once for rounding; a width below the spacing of the values
        // near e would never move e at all.
        for (int k = 0; k < 2 && lo < e; ++k) e -= width;
        for (int k = 0; k < 2 && lo >= e + width; ++k) e += width;
        const double classes = std::floor((hi - e) / width) + 1.0;
        if (!std::isfinite(e) || !(classes >= 1.0) || classes >= kMaxSamples) return;
        const auto n = static_cast<std::uint32_t>(classes);
        result.m_x0 = e;
        result.m_dx = width;
        result.AppendRepeated(0.0, false, n);
        double* counts = result.GetYDataForWrite();
        for (std::uint32_t i = 0; i < source.m_count; ++i) {
            const double k = std::floor((source.m_y[i] - e) / width);
            if (k >= 0.0 && k < classes) counts[static_cast<std::uint32_t>(k)] += 1.0;
        }
    }
    CopyFrom(result);
}

namespace {

// The peak (valley) search shared by FindPeaks and FindValleys; `Beyond(a, b)` is a > b for peaks.
template <typename Beyond>
void SearchExtremes(const tvr::platform::SampleVector<double>& y,
                    const tvr::platform::SampleVector<double>& x, double threshold, bool merge,
                    CTVRChannel& out, Beyond beyond)
{
    const std::size_t n = y.size();
    if (n < 3) return;
    double prev = y[0];
    double last = y[0];
    bool armed = true;
    bool appended = false;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double g = y[i];
        if (!beyond(prev, g) && beyond(g, y[i + 1]) && beyond(g, threshold)) {
            if (!merge || armed || !appended) {
                out.AppendXY(x[i], g);
                appended = true;
                armed = false;
                last = g;
            } else if (beyond(g, last)) {
                const std::uint32_t k = out.GetCount() - 1;
                out.SetXAt(k, x[i]);
                out.SetValueAt(k, g);
                armed = false;
                last = g;
            }
        }
        if (beyond(threshold, g)) armed = true;
        prev = g;
    }
}

// The peaks or valleys of source into out. The source is copied first, so it may be out itself.
template <typename Beyond>
void FindExtremes(CTVRChannel& out, const CTVRChannel& source, double threshold, bool merge, Beyond beyond)
{
    out.MarkDataChanged();
    const std::uint32_t n = source.GetCount();
    tvr::platform::SampleVector<double> y(source.GetYData(), source.GetYData() + n);
    tvr::platform::SampleVector<double> x(n);
    // The extremes sit at the source's sample x, for explicit-x sources too.
    for (std::uint32_t i = 0; i < n; ++i) x[i] = source.GetXAt(i);
    CTVRString xUnit = source.m_xUnit;
    CTVRString unit = source.m_unit;
    const CTVRTime start = source.m_startTime;
    out.Clear();
    out.m_xUnit = xUnit;
    out.m_unit = unit;
    // The extremes keep the source's x, which count from its start time.
    out.m_startTime = start;
    SearchExtremes(y, x, threshold, merge, out, beyond);
}

}  // namespace

void CTVRChannel::FindPeaks(const CTVRChannel& source, double threshold, bool merge)
{
    FindExtremes(*this, source, threshold, merge, [](double a, double b) { return a > b; });
}

void CTVRChannel::FindValleys(const CTVRChannel& source, double threshold, bool merge)
{
    FindExtremes(*this, source, threshold, merge, [](double a, double b) { return a < b; });
}

bool CTVRChannel::CompareSamples(const CTVRChannel& other, double* maxDx, double* maxDy, double* meanDx,
                                 double* meanDy, CTVRChannel* difference) const
{
    if (IsCoded()) DecodeCodes();
    if (other.IsCoded()) other.DecodeCodes();
    if (m_xType != other.m_xType || m_count != other.m_count) return false;
    if (m_xType == kXT && (m_dx != other.m_dx || m_x0 != other.m_x0)) return false;
    if (m_xType == kXY && m_ascending != other.m_ascending) return false;
    double r[4] = {0, 0, 0, 0};
    if (m_count > 0) {
        if (m_x != nullptr && other.m_x != nullptr) {
            double sum = 0.0;
            for (std::uint32_t i = 0; i < m_count; ++i) {
                const double d = std::fabs(m_x[i] - other.m_x[i]);
                r[0] = std::max(r[0], d);
                sum += d;
            }
            r[2] = sum / m_count;
        }
        double sum = 0.0;
        for (std::uint32_t i = 0; i < m_count; ++i) {
            const double d = std::fabs(m_y[i] - other.m_y[i]);
            r[1] = std::max(r[1], d);
            sum += d;
        }
        r[3] = sum / m_count;
    }
    if (difference != nullptr) {
        // Either channel may be the difference channel itself: the samples are gathered first.
        tvr::platform::SampleVector<double> d(m_count);
        for (std::uint32_t i = 0; i < m_count; ++i) d[i] = m_y[i] - other.m_y[i];
        tvr::platform::SampleVector<double> xs;
        const bool explicitX = m_xType == kXY && m_x != nullptr;
        if (explicitX) xs.assign(m_x, m_x + m_count);
        const CTVRString name = m_name + "Differenz";
        const std::int32_t xType = m_xType;
        const double dx = m_dx;
        const double x0 = m_x0;
        const CTVRTime start = m_startTime;
        difference->FreeData(true, false);
        difference->SetXType(xType);
        difference->m_dx = dx;
        // The differences sit at this channel's samples: its x0 and start time place them.
        difference->m_x0 = x0;
        difference->m_startTime = start;
        difference->m_name = name;
        if (explicitX) {
            difference->SetCapacity(m_count);
            for (std::uint32_t i = 0; i < d.size(); ++i) difference->AppendXY(xs[i], d[i]);
        } else {
            difference->AppendYValues(d.data(), static_cast<std::uint32_t>(d.size()));
        }
    }
    double* out[4] = {maxDx, maxDy, meanDx, meanDy};
    for (int k = 0; k < 4; ++k)
        if (out[k] != nullptr) *out[k] = r[k];
    return true;
}

void CTVRChannel::QuantizeStep(double step)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (!(step > 0.0) || !std::isfinite(step)) return;
    TVRQuantGrid grid;
    if (FindYLevelGrid(grid) && grid.step >= 0.999 * step) return;
    for (std::uint32_t i = 0; i < m_count; ++i) m_y[i] = RoundToStep(m_y[i], step);
}

void CTVRChannel::QuantizeBits(std::int32_t bits)
{
    MarkDataChanged();
    if (bits < 1 || bits > 32 || m_count == 0) return;
    const double hi = GetMaxValue();
    const double lo = GetMinValue();
    if (hi == lo) return;
    QuantizeStep((hi - lo) / (std::ldexp(1.0, bits) - 1.0));
}

void CTVRChannel::Convolve(const CTVRChannel& kernel)
{
    if (IsCoded()) DecodeCodes();
    if (kernel.IsCoded()) kernel.DecodeCodes();
    MarkDataChanged();
    if (m_xType != kXT || m_count == 0 || kernel.m_count == 0) return;
    const std::vector<double> h(kernel.m_y, kernel.m_y + kernel.m_count);
    const std::uint64_t n = m_count;
    const std::uint64_t m = h.size();
    CTVRChannel result;
    StartResult(result, *this, kXT, n + m - 1);
    result.AppendRepeated(0.0, false, static_cast<std::uint32_t>(n + m - 1));
    double* out = result.GetYDataForWrite();
    for (std::uint64_t i = 0; i < n + m - 1; ++i) {
        // k runs over max(0, i - n + 1) .. min(m - 1, i).
        const std::uint64_t kFirst = i + 1 > n ? i + 1 - n : 0;
        const std::uint64_t kEnd = std::min(m, i + 1);
        double s = 0.0;
        for (std::uint64_t k = kFirst; k < kEnd; ++k) s += m_y[i - k] * h[k];
        out[i] = s;
    }
    CopyFrom(result);
}

void CTVRChannel::Correlate(const CTVRChannel& pattern)
{
    if (IsCoded()) DecodeCodes();
    if (pattern.IsCoded()) pattern.DecodeCodes();
    MarkDataChanged();
    if (m_xType != kXT) return;
    const std::uint32_t n = m_count;
    const std::uint32_t m = pattern.m_count;
    if (m == 0 || m > n) return;
    // A value that is not a finite number would turn the energy, and with it every output, into NaN. It
    // takes no part; the outputs whose window holds it are marked invalid, and so is every output when the
    // pattern holds one, since each output reads the whole pattern.
    bool patternBad = false;
    std::vector<double> h(pattern.m_y, pattern.m_y + m);
    for (double& v : h)
        if (!std::isfinite(v)) {
            v = 0.0;
            patternBad = true;
        }
    tvr::platform::SampleVector<double> y(m_y, m_y + n);
    tvr::platform::SampleVector<std::uint8_t> bad(n, 0);
    bool anyBad = patternBad;
    for (std::uint32_t i = 0; i < n; ++i)
        if (!std::isfinite(y[i])) {
            y[i] = 0.0;
            bad[i] = 1;
            anyBad = true;
        }
    double e = 0.0;
    for (double v : y) e += v * v;
    CTVRChannel result;
    StartResult(result, *this, kXT, n);
    result.AppendRepeated(0.0, false, n);
    double* out = result.GetYDataForWrite();
    if (e != 0.0) {
        for (std::uint32_t i = 0; i < n; ++i) {
            double s = 0.0;
            std::uint32_t k = i;
            for (std::uint32_t j = 0; j < m; ++j) {
                s += h[j] * y[k];
                if (++k == n) k = 0;
            }
            out[i] = s / e;
        }
    }
    if (patternBad) {
        result.FillFlags(0, n, true);
        result.m_hasInvalid = 1;
    } else if (anyBad) {
        result.m_hasInvalid = 1;
        // Bad samples in the window i .. i + m - 1 (wrapping), slid along.
        std::uint32_t inWindow = 0;
        for (std::uint32_t j = 0; j < m; ++j) inWindow += bad[j];
        for (std::uint32_t i = 0; i < n; ++i) {
            if (inWindow != 0) result.FillFlags(i, 1, true);
            std::uint32_t next = i + m;
            if (next >= n) next -= n;
            inWindow = inWindow - bad[i] + bad[next];
        }
    }
    CopyFrom(result);
}

// ---------------------------------------------------------------------------------------------------
// sorting

namespace {

// 1 when keys[first .. last] are in the requested order already, -1 when strictly in the opposite
// order (a reversal sorts them), else 0. NaN keys always give 0.
int ExistingOrder(const double* keys, std::uint32_t first, std::uint32_t last, bool ascending)
{
    bool inOrder = true;
    bool reversed = true;
    for (std::uint32_t i = first; i < last && (inOrder || reversed); ++i) {
        const double a = keys[i];
        const double b = keys[i + 1];
        if (std::isnan(a) || std::isnan(b)) return 0;
        if (ascending ? a > b : a < b) inOrder = false;
        if (ascending ? !(a > b) : !(a < b)) reversed = false;
    }
    return inOrder ? 1 : reversed ? -1 : 0;
}

// A sample with what moves along with its key, so the sorted order is written out front to back.
struct SortRecord {
    double key;
    double other;
    std::uint32_t index;
    std::uint8_t flag;
};

// Puts keys[first .. last] (first < last) in order and carries the other array and any flags along.
void SortRangeByKeys(CTVRChannel& c, double* keys, double* other, std::uint32_t first, std::uint32_t last,
                     bool ascending)
{
    // Input in order (or in reverse order) is common and costs one pass.
    const int existing = ExistingOrder(keys, first, last, ascending);
    if (existing == 1) return;
    if (existing == -1) {
        std::reverse(keys + first, keys + last + 1);
        std::reverse(other + first, other + last + 1);
        if (c.GetInvalidData() != nullptr) {
            std::uint8_t* flags = c.GetInvalidDataForWrite();
            std::reverse(flags + first, flags + last + 1);
        }
        c.InvalidateValidCache();
        return;
    }
    const std::uint8_t* flags = c.GetInvalidData();
    const std::size_t n = static_cast<std::size_t>(last) - first + 1;
    // Each sample is sorted with what goes along with it, so nothing is fetched at random after.
    tvr::SortVector<SortRecord> records;
    tvr::FillRecords(records, n, [&](SortRecord* piece, std::size_t at, std::size_t count) {
        for (std::size_t j = 0; j < count; ++j) {
            const std::uint32_t i = first + static_cast<std::uint32_t>(at + j);
            piece[j] = {keys[i], other[i], i, flags != nullptr ? flags[i] : std::uint8_t{0}};
        }
    });
    // Written a block at a time, through their files where the arrays are paged.
    std::uint8_t* const flagArray = flags != nullptr ? c.GetInvalidDataForWrite() : nullptr;
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    std::vector<double> column(kBlock);
    std::vector<std::uint8_t> flagColumn(kBlock);
    tvr::SortByKeyAndTake(records, ascending,
                          [&](const SortRecord* piece, std::size_t at, std::size_t count) {
                              for (std::size_t b = 0; b < count; b += kBlock) {
                                  const std::size_t m = std::min(kBlock, count - b);
                                  const SortRecord* r = piece + b;
                                  const std::size_t offset = first + at + b;
                                  for (std::size_t j = 0; j < m; ++j) column[j] = r[j].key;
                                  tvr::platform::WriteSamplesAt(keys, offset * sizeof(double), column.data(),
                                                                m * sizeof(double));
                                  for (std::size_t j = 0; j < m; ++j) column[j] = r[j].other;
                                  tvr::platform::WriteSamplesAt(other, offset * sizeof(double), column.data(),
                                                                m * sizeof(double));
                                  if (flagArray != nullptr) {
                                      for (std::size_t j = 0; j < m; ++j) flagColumn[j] = r[j].flag;
                                      tvr::platform::WriteSamplesAt(flagArray, offset, flagColumn.data(), m);
                                  }
                              }
                          });
    c.InvalidateValidCache();
}

}  // namespace

void CTVRChannel::SortByXRange(std::uint32_t first, std::uint32_t last, bool ascending)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_xType != kXY || m_x == nullptr || m_count == 0) return;
    last = std::min(last, m_count - 1);
    if (first >= last) return;
    SortRangeByKeys(*this, m_x, m_y, first, last, ascending);
}

void CTVRChannel::SortByYRange(std::uint32_t first, std::uint32_t last, bool ascending)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_xType != kXY || m_x == nullptr || m_count == 0) return;
    last = std::min(last, m_count - 1);
    if (first >= last) return;
    SortRangeByKeys(*this, m_y, m_x, first, last, ascending);
}

void CTVRChannel::SortByX(bool ascending)
{
    MarkDataChanged();
    if (m_xType != kXY || m_x == nullptr) return;
    if (m_count > 0) SortByXRange(0, m_count - 1, ascending);
    m_ascending = ascending ? 1 : 0;
}

void CTVRChannel::SortByY(bool ascending)
{
    MarkDataChanged();
    if (m_xType != kXY || m_x == nullptr) return;
    if (m_count > 0) SortByYRange(0, m_count - 1, ascending);
    RecheckAscending();
}

// ---------------------------------------------------------------------------------------------------
// editing

void CTVRChannel::RemoveRange(std::uint32_t first, std::uint32_t last)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_count == 0) return;
    last = std::min(last, m_count - 1);
    if (last < first) return;
    const std::uint32_t tail = m_count - 1 - last;
    std::memmove(m_y + first, m_y + last + 1, tail * sizeof(double));
    if (m_x != nullptr) std::memmove(m_x + first, m_x + last + 1, tail * sizeof(double));
    if (GetInvalidData() != nullptr) {
        std::uint8_t* flags = GetInvalidDataForWrite();
        std::memmove(flags + first, flags + last + 1, tail);
    }
    m_count = first + tail;
    InvalidateValidCache();
    SetCapacity(m_count);
    if (!m_ascending) RecheckAscending();
}

void CTVRChannel::InsertValue(std::uint32_t index, double v)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    // An explicit-x channel would need an x for the new sample, which is not given.
    if (m_count == 0 || m_xType == kXY) return;
    if (static_cast<std::uint64_t>(m_count) + 1 >= kMaxSamples) throw std::bad_alloc();
    index = std::min(index, m_count - 1);
    SetCapacity(m_count + 1);
    const std::uint32_t tail = m_count - index;
    std::memmove(m_y + index + 1, m_y + index, tail * sizeof(double));
    if (m_x != nullptr) std::memmove(m_x + index + 1, m_x + index, tail * sizeof(double));
    if (GetInvalidData() != nullptr) {
        std::uint8_t* flags = GetInvalidDataForWrite();
        std::memmove(flags + index + 1, flags + index, tail);
        flags[index] = 0;
    }
    m_y[index] = v;
    ++m_count;
    InvalidateValidCache();
    if (!m_ascending) RecheckAscending();
}

void CTVRChannel::SetXAt(std::uint32_t index, double x)
{
    MarkDataChanged();
    if (m_xType != kXY || m_x == nullptr || index >= m_count) return;
    m_x[index] = x;
    if ((index > 0 && m_x[index - 1] > x) || (index + 1 < m_count && x > m_x[index + 1])) m_ascending = 0;
}

void CTVRChannel::SetAllX(double x)
{
    MarkDataChanged();
    if (m_x == nullptr) return;
    std::fill(m_x, m_x + m_count, x);
    m_ascending = 1;
}

void CTVRChannel::SetInvalidAt(std::uint32_t index, bool invalid)
{
    MarkDataChanged();
    if (index >= m_count) return;
    if (!invalid && GetInvalidData() == nullptr) return;
    GetInvalidDataForWrite()[index] = invalid ? 1 : 0;
    if (invalid) m_hasInvalid = 1;
}

void CTVRChannel::FillRange(std::uint32_t first, std::uint32_t last, double v)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_count == 0 || last < first) return;
    last = std::min(last, m_count - 1);
    if (last < first) return;
    std::fill(m_y + first, m_y + last + 1, v);
}

void CTVRChannel::FillBetweenX(double x1, double x2, double v)
{
    MarkDataChanged();
    FillRange(FindIndexAtOrAfter(x1), FindIndexAtOrBefore(x2), v);
}

void CTVRChannel::FillBetweenTimes(const CTVRTime& t1, const CTVRTime& t2, double v)
{
    MarkDataChanged();
    FillBetweenX(GetXAtTime(t1), GetXAtTime(t2), v);
}

void CTVRChannel::ShiftX(double d)
{
    MarkDataChanged();
    if (m_xType == kXY) {
        if (m_x != nullptr)
            for (std::uint32_t i = 0; i < m_count; ++i) m_x[i] += d;
    } else {
        m_x0 += d;
    }
}

void CTVRChannel::SetGrowthStep(std::uint32_t n)
{
    MarkDataChanged();
    if (n > 1) m_growthStep = n;
}

// ---------------------------------------------------------------------------------------------------
// resampling

namespace {

// A gap of a resampling: the samples strictly between two usable ones (before the first usable one when
// before < 0, after the last when after is the count) are left out.
struct ResampleGap {
    std::int64_t before;
    std::int64_t after;
};

}  // namespace

void CTVRChannel::ResampleSinc(double h)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_xType != kXT || m_count == 0) return;
    if (!(h > 0.0) || !std::isfinite(h) || !(h <= m_dx) || !std::isfinite(m_dx)) return;
    const double span = RoundToInt((GetXEnd() - GetXStart()) / h);
    if (span < 0.0 || span + 1.0 >= kMaxSamples) return;
    const auto k = static_cast<std::int64_t>(span) + 1;
    const std::int64_t m = RoundToInt(m_dx / h);
    const std::int64_t n = m_count;

    // The kernel reaches every output from every sample, so one sample that is not a number, or an
    // invalid one, would spoil them all. Such a sample is bridged by a straight line between its usable
    // neighbours (held at the ends), which keeps the outputs away from it close to what the signal gives;
    // the outputs between those neighbours lean on the bridge and are marked invalid.
    tvr::platform::SampleVector<double> y(m_y, m_y + n);
    std::vector<ResampleGap> gaps;
    std::int64_t prev = -1;
    for (std::int64_t j = 0; j <= n; ++j) {
        const bool usable = j < n && !IsFlagged(static_cast<std::uint32_t>(j)) && std::isfinite(y[j]);
        if (j < n && !usable) continue;
        if (j > prev + 1) {
            for (std::int64_t g = prev + 1; g < j; ++g) {
                if (prev < 0 && j == n)
                    y[g] = 0.0;
                else if (prev < 0)
                    y[g] = y[j];
                else if (j == n)
                    y[g] = y[prev];
                else
                    y[g] = y[prev] +
                           (y[j] - y[prev]) * (static_cast<double>(g - prev) / static_cast<double>(j - prev));
            }
            gaps.push_back({prev, j});
        }
        prev = j;
    }

    // The kernel at every index the sum reaches: k - n * m runs from -(n - 1) * m to K - 1. When dx / h
    // rounds up, that reaches below -K; the values are the same function of the index everywhere.
    const std::int64_t lowest = std::min<std::int64_t>(-(n - 1) * m, -k);
    std::vector<double> w(static_cast<std::size_t>(k - lowest));
    for (std::int64_t j = lowest; j < k; ++j)
        w[static_cast<std::size_t>(j - lowest)] = Sinc(std::numbers::pi * static_cast<double>(j) * h / m_dx);
    CTVRChannel result;
    StartResult(result, *this, kXT, static_cast<std::uint64_t>(k));
    result.AppendRepeated(0.0, false, static_cast<std::uint32_t>(k));
    double* out = result.GetYDataForWrite();
    for (std::int64_t i = 0; i < k; ++i) {
        double s = 0.0;
        for (std::int64_t j = 0; j < n; ++j) s += y[j] * w[static_cast<std::size_t>(i - j * m - lowest)];
        out[i] = s;
    }
    // Sample j stands at output j * m (the kernel's own geometry).
    for (const ResampleGap& g : gaps) {
        const std::int64_t from = g.before < 0 ? 0 : g.before * m + 1;
        const std::int64_t to = g.after == n ? k : std::min(k, g.after * m);
        if (from < to) {
            result.FillFlags(static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from), true);
            result.m_hasInvalid = 1;
        }
    }
    CopyFrom(result);
    m_dx = h;
}

void CTVRChannel::ResampleSpline(double h)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_count < 2 || m_xType == kZ) return;
    if (!(h > 0.0) || !std::isfinite(h)) return;
    // The spline runs through the usable samples only: one that is not a number would spread through the
    // whole system of equations, and an invalid one read as 0 would pull the curve to 0. Where samples were
    // left out, the outputs between their usable neighbours are marked invalid, as are outputs beyond the
    // first and last usable sample.
    tvr::platform::SampleVector<double> x, y;
    tvr::platform::SampleVector<std::uint32_t> source;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        const double xi = GetXAt(i);
        const double yi = m_y[i];
        if (IsFlagged(i) || !std::isfinite(xi) || !std::isfinite(yi)) continue;
        x.push_back(xi);
        y.push_back(yi);
        source.push_back(i);
    }
    const auto count = static_cast<std::uint32_t>(x.size());
    if (count < 2) return;
    // A repeated x would divide by a zero interval, unordered x would run the interval walk off the end.
    for (std::uint32_t i = 0; i + 1 < count; ++i)
        if (!(x[i + 1] > x[i]) || !std::isfinite(x[i + 1] - x[i])) return;
    const double xs = GetXStart();
    const double xe = GetXEnd();
    const int kLast = RoundToInt((xe - xs) / h);
    if (kLast < 0 || kLast + 1.0 >= kMaxSamples) return;

    // Second derivatives of the natural spline: tridiagonal system solved by forward elimination and
    // back substitution (s_0 = s_{N-1} = 0).
    tvr::platform::SampleVector<double> s(count, 0.0);
    if (count > 2) {
        tvr::platform::SampleVector<double> diag(count, 0.0), rhs(count, 0.0);
        for (std::uint32_t i = 1; i + 1 < count; ++i) {
            const double h0 = x[i] - x[i - 1];
            const double h1 = x[i + 1] - x[i];
            diag[i] = 2.0 * (x[i + 1] - x[i - 1]);
            rhs[i] = 6.0 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
        }
        for (std::uint32_t i = 2; i + 1 < count; ++i) {
            const double sub = x[i] - x[i - 1];
            const double f = sub / diag[i - 1];
            diag[i] -= f * sub;
            rhs[i] -= f * rhs[i - 1];
        }
        for (std::uint32_t i = count - 2; i >= 1; --i) {
            const double sup = x[i + 1] - x[i];
            s[i] = (rhs[i] - sup * s[i + 1]) / diag[i];
        }
    }

    const bool explicitX = m_xType == kXY;
    CTVRChannel result;
    StartResult(result, *this, explicitX ? kXY : kXT, static_cast<std::uint64_t>(kLast) + 1);
    std::uint32_t i = 0;
    for (int k = 0; k <= kLast; ++k) {
        const double t = xs + k * h;
        // The walk stops at the last interval, which takes t = x end (and any rounding beyond it).
        while (i + 2 < count && t >= x[i + 1]) ++i;
        const double hi = x[i + 1] - x[i];
        const double b = (t - x[i]) / hi;
        const double a = 1.0 - b;
        double v =
            a * y[i] + b * y[i + 1] + ((b * b * b - b) * s[i + 1] + (a * a * a - a) * s[i]) * hi * hi / 6.0;
        bool invalid = false;
        if (t < x.front() || t > x.back()) {
            v = t < x.front() ? y.front() : y.back();
            invalid = true;
        } else if (t > x[i] && t < x[i + 1] && source[i + 1] != source[i] + 1) {
            invalid = true;
        }
        if (explicitX) {
            result.AppendXY(t, v);
            if (invalid) result.SetInvalidAt(result.GetCount() - 1, true);
        } else {
            result.AppendValue(v, invalid, 1);
        }
    }
    CopyFrom(result);
    // The first output lies at x start, which is past x0 when leading samples are invalid.
    if (!explicitX) {
        m_x0 = xs;
        m_dx = h;
    }
}

void CTVRChannel::StretchX(double factor)
{
    MarkDataChanged();
    if (m_count < 2 || !std::isfinite(factor)) return;
    if (factor <= 0.0) {
        FreeData(true, false);
        return;
    }
    if (m_xType != kXT) return;
    const double oldDx = m_dx;
    const double newDx = m_dx * factor;
    // The sample count Resample will make, checked before dx changes.
    const double xs = m_x0 + (GetXStart() - m_x0) * factor;
    const double xe = m_x0 + (GetXEnd() - m_x0) * factor;
    const int last = RoundToInt((xe - xs) / oldDx);
    if (!std::isfinite(newDx) || last + 1.0 >= kMaxSamples) return;
    m_dx = newDx;
    try {
        Resample(oldDx, IsBinary());
    } catch (...) {
        m_dx = oldDx;
        throw;
    }
}

void CTVRChannel::RepeatBlocks(std::int32_t n)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    constexpr std::uint32_t kBlock = 100;
    if (n < 1 || m_xType != kXT || m_count < kBlock) return;
    const std::uint64_t total = static_cast<std::uint64_t>(m_count) * static_cast<std::uint64_t>(n);
    if (total >= kMaxSamples) return;
    const std::uint32_t count = m_count;
    const tvr::platform::SampleVector<std::uint8_t> flags = CopyFlags(*this);
    CTVRChannel result;
    StartResult(result, *this, kXT, total);
    auto append = [&](std::uint32_t from, std::uint32_t k) {
        for (std::uint32_t j = from; j < from + k; ++j) result.AppendValue(m_y[j], flags[j] != 0, 1);
    };
    const auto slide = kBlock / static_cast<std::uint32_t>(n);
    std::uint32_t b = 0;
    for (; b < count - kBlock; b += kBlock) {
        std::uint32_t d = 0;
        for (std::int32_t r = 0; r < n; ++r) {
            append(b + d, kBlock);
            d += slide;
            if (b + d + kBlock >= count) d = count - b - kBlock;
        }
    }
    for (std::int32_t r = 0; r < n; ++r) append(b, count - b);
    CopyFrom(result);
    m_dx /= n;
}

std::int32_t CTVRChannel::WriteSummaryLine(const CTVRString& path) const
{
    CTVRString line = m_startTime.FormatLocaleDateTime();
    line += " ";
    line += CTVRString::FormatFixed(m_x0, 3);
    line += m_xType == kXT ? " XT " : " XY ";
    if (m_xType == kXY && m_x != nullptr && m_count > 0) {
        line += CTVRString::FormatFixed(m_x[0], 3);
        line += " ";
    }
    line += CTVRString::FormatInt(static_cast<std::int32_t>(m_count));
    line += "\r\n";
    CTVRFile file;
    if (file.Open(path, CTVRFile::kOpenAppend) != 0) return -1201;
    const bool written = file.WriteString(line) == static_cast<std::uint32_t>(line.GetLength());
    const bool closed = file.Close() == 0;
    return written && closed ? 0 : -1200;
}
