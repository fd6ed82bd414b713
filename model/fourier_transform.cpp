// Fourier transforms and the spectrum of a channel.
//
// The complex FFT keeps the classical twiddle recurrence u = u * s of every stage, so its results are
// those of the textbook loop to the bit; the loops only run in another order: each stage's twiddles are
// taken from the recurrence into a table first, then the butterflies run block by block over contiguous
// memory (the textbook order strides over the whole array for every twiddle).
#include "model/fourier_transform.h"

#include "foundation/numeric.h"
#include "model/channel.h"
#include "model/record.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

bool IsTransformSize(std::uint32_t n, std::int16_t m)
{
    return m >= 2 && m <= 31 && n == (std::uint32_t{1} << m);
}

// Bit-reversal permutation of the pairs (re[i], im[i]).
void BitReverse(double* re, double* im, std::uint32_t n)
{
    std::uint32_t j = n / 2;
    for (std::uint32_t i = 1; i + 1 < n; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        std::uint32_t k = n / 2;
        while (k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
}

// The twiddles of a stage with half-length half: u_0 = 1, u_(j+1) = u_j * s, s = e^(-j pi / half).
void StageTwiddles(std::uint32_t half, std::vector<double>& ur, std::vector<double>& ui)
{
    const double sr = std::cos(kPi / half);
    const double si = -std::sin(kPi / half);
    double r = 1.0;
    double i = 0.0;
    for (std::uint32_t j = 0; j < half; ++j) {
        ur[j] = r;
        ui[j] = i;
        const double nr = r * sr - i * si;
        i = r * si + i * sr;
        r = nr;
    }
}

// One butterfly stage of block length 2 * half over n values.
void ButterflyStage(double* re, double* im, std::uint32_t n, std::uint32_t half, const double* ur,
                    const double* ui)
{
    for (std::uint32_t base = 0; base < n; base += 2 * half) {
        double* ar = re + base;
        double* ai = im + base;
        double* br = ar + half;
        double* bi = ai + half;
        for (std::uint32_t j = 0; j < half; ++j) {
            const double tr = br[j] * ur[j] - bi[j] * ui[j];
            const double ti = br[j] * ui[j] + bi[j] * ur[j];
            br[j] = ar[j] - tr;
            bi[j] = ai[j] - ti;
            ar[j] = ar[j] + tr;
            ai[j] = ai[j] + ti;
        }
    }
}

// The complex FFT for any power of two n = 2^m >= 1 (FftReal runs it on n / 2 points).
void ComplexTransform(double* re, double* im, std::uint32_t n, std::int16_t m)
{
    BitReverse(re, im, n);
    std::vector<double> ur(n / 2 + 1), ui(n / 2 + 1);
    for (std::int16_t stage = 1; stage <= m; ++stage) {
        const std::uint32_t half = std::uint32_t{1} << (stage - 1);
        StageTwiddles(half, ur, ui);
        ButterflyStage(re, im, n, half, ur.data(), ui.data());
    }
}

}  // namespace

void FftComplex(double* re, double* im, std::uint32_t n, std::int16_t m)
{
    if (re == nullptr || im == nullptr || !IsTransformSize(n, m)) return;
    ComplexTransform(re, im, n, m);
}

void InverseFftComplex(double* re, double* im, std::uint32_t n, std::int16_t m)
{
    if (re == nullptr || im == nullptr || !IsTransformSize(n, m)) return;
    for (std::uint32_t i = 0; i < n; ++i) im[i] = -im[i];
    ComplexTransform(re, im, n, m);
    for (std::uint32_t i = 0; i < n; ++i) {
        re[i] = re[i] / n;
        im[i] = -im[i] / n;
    }
}

void FftReal(double* re, double* im, std::uint32_t n, std::int16_t m)
{
    if (re == nullptr || im == nullptr || !IsTransformSize(n, m)) return;
    const std::uint32_t h = n / 2;
    // Even samples to the real parts, odd ones to the imaginary parts of n / 2 points.
    for (std::uint32_t i = 0; i < h; ++i) {
        im[i] = re[2 * i + 1];
        re[i] = re[2 * i];
    }
    ComplexTransform(re, im, h, static_cast<std::int16_t>(m - 1));
    // Even/odd decomposition into the spectra of the two halves.
    for (std::uint32_t i = 1; i < n / 4; ++i) {
        const std::uint32_t im2 = h - i;
        const std::uint32_t ip2 = i + h;
        const std::uint32_t ipm = im2 + h;
        re[ip2] = (im[i] + im[im2]) / 2;
        re[ipm] = re[ip2];
        im[ip2] = -(re[i] - re[im2]) / 2;
        im[ipm] = -im[ip2];
        re[i] = (re[i] + re[im2]) / 2;
        re[im2] = re[i];
        im[i] = (im[i] - im[im2]) / 2;
        im[im2] = -im[i];
    }
    re[3 * (n / 4)] = im[n / 4];
    re[h] = im[0];
    im[3 * (n / 4)] = 0.0;
    im[h] = 0.0;
    im[n / 4] = 0.0;
    im[0] = 0.0;
    // The final stage over the whole array.
    std::vector<double> ur(h), ui(h);
    StageTwiddles(h, ur, ui);
    ButterflyStage(re, im, n, h, ur.data(), ui.data());
}

void InverseFftReal(double* re, double* im, std::uint32_t n, std::int16_t m)
{
    if (re == nullptr || im == nullptr || !IsTransformSize(n, m)) return;
    for (std::uint32_t i = 0; i < n; ++i) im[i] = -im[i];
    FftReal(re, im, n, m);
    for (std::uint32_t i = 0; i < n; ++i) {
        re[i] = re[i] / n;
        im[i] = -im[i] / n;
    }
}

void Dft(double* re, double* im, std::uint32_t n)
{
    if (re == nullptr || im == nullptr || n == 0) return;
    const std::vector<double> xr(re, re + n);
    const std::vector<double> xi(im, im + n);
    for (std::uint32_t j = 0; j < n; ++j) {
        double sr = 0.0;
        double si = 0.0;
        for (std::uint32_t k = 0; k < n; ++k) {
            // j * k reduced modulo n keeps the angle small (same value of the sine and cosine).
            const double theta = 2.0 * kPi * static_cast<double>((static_cast<std::uint64_t>(j) * k) % n) / n;
            const double c = std::cos(theta);
            const double s = std::sin(theta);
            sr += xr[k] * c + xi[k] * s;
            si += -xr[k] * s + xi[k] * c;
        }
        re[j] = sr;
        im[j] = si;
    }
}

// ---------------------------------------------------------------------------------------------------
// the spectrum of a channel

bool CTVRChannel::ComputeFft(CTVRChannel& amplitude, CTVRChannel& phase, std::uint32_t padMode,
                             std::uint32_t window, std::int32_t lastSamples, bool removeMean,
                             bool resampleXY) const
{
    if (m_count < 4 || m_xType == kZ) return false;
    // Everything happens on copies; the outputs are replaced only at the end.
    CTVRChannel w;
    w.CopyFrom(*this);
    // The working copy is changed in place: coded samples become its own doubles.
    if (w.IsCoded()) w.DecodeCodes();
    if (m_xType == kXY) {
        if (!resampleXY) return false;
        w.ConvertToXTIfRegular(true, false);
        if (w.m_xType != kXT) return false;
    }
    if (lastSamples > 2 && static_cast<std::uint32_t>(lastSamples) < w.m_count)
        w.CropToIndexRange(w.m_count - static_cast<std::uint32_t>(lastSamples), w.m_count, false);
    w.m_x0 = 0.0;
    if (removeMean) w.SubtractFromValues(w.GetMean());

    const std::uint32_t c = w.m_count;
    std::uint32_t d = 0;
    GetPowerOfTwoBelow(c, &d);
    if (c != d) {
        const bool pad = padMode == 2 || (padMode == 0 && static_cast<double>(c) / d > 1.1);
        if (pad)
            w.AppendRepeated(w.GetMean(), false, 2 * d - c);
        else if (padMode == 3)
            w.ResampleToPowerOfTwo(false);
        else
            w.CropToIndexRange(0, d, true);
    }
    const double dt = w.m_dx;
    // A step of 0 would give bins an infinite step.
    if (!(dt > 0.0) || !std::isfinite(dt)) return false;
    std::uint32_t n = 0;
    const std::int32_t m = GetPowerOfTwoBelow(w.m_count, &n);
    if (n < 4) return false;

    const std::uint32_t f = w.m_count;
    const double t = 2.0 * kPi / (f - 1.0);
    double* y = w.m_y;
    for (std::uint32_t i = 0; i < f; ++i) {
        const double a = i * t;
        switch (window) {
            case 1:
                y[i] *= 0.5 - 0.5 * std::cos(a);
                break;
            case 2:
                y[i] *= 0.54 - 0.46 * std::cos(a);
                break;
            case 3:
                y[i] *= 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2.0 * a) -
                        0.01168 * std::cos(3.0 * a);
                break;
            default:
                break;
        }
    }
    std::vector<double> im(n, 0.0);
    FftReal(y, im.data(), n, static_cast<std::int16_t>(m));

    const std::uint32_t bins = n / 2 + 1;
    const double half = n / 2.0;
    const double correction = window == 1 ? 2.0 : window == 2 ? 1.85188 : window == 3 ? 2.78746 : 1.0;
    CTVRChannel amp;
    amp.CopyHeader(w);
    amp.CopyTextsFrom(w);
    amp.m_xType = kXT;
    amp.m_x0 = 0.0;
    amp.m_dx = 1.0 / (dt * n);
    amp.m_xUnit = "Hz";
    CTVRChannel ph;
    ph.InitConstant(0.0, bins, amp.m_dx);
    ph.m_xUnit = "Hz";
    amp.SetCapacity(bins);
    double* out = amp.BeginAppend(bins);
    double* angle = ph.m_y;
    for (std::uint32_t i = 0; i < bins; ++i) {
        double re = y[i] / half;
        const double imv = -im[i] / half;
        if (i == 0 || i == n / 2) re /= 2.0;
        out[i] = std::sqrt(re * re + imv * imv);
        if (window == 1 || window == 2 || window == 3) out[i] *= correction;
        if (-1e-20 < re && re < 1e-20) {
            angle[i] = imv >= 0.0 ? kPi / 2.0 : -kPi / 2.0;
        } else {
            angle[i] = std::atan(imv / re);
            if (re < 0.0 && imv < 0.0) angle[i] -= kPi;
            if (re < 0.0 && imv >= 0.0) angle[i] += kPi;
        }
    }
    amp.CommitAppend(bins);
    amplitude.CopyFrom(amp);
    phase.CopyFrom(ph);
    return true;
}

bool CTVRChannel::ComputeSpectrum(CTVRChannel& amplitude, const CTVRFftParams& params) const
{
    CTVRChannel amp;
    CTVRChannel phase;
    if (!ComputeFft(amp, phase, params.m_padMode, params.m_window, params.m_lastSamples,
                    params.m_removeMean != 0, params.m_resampleXY != 0))
        return false;
    if (params.m_power) amp.SquareValues();
    if (params.m_smoothingPoints < 2 && params.m_smoothingWidth > 0.0)
        amp.SmoothTriangularWidth(params.m_smoothingWidth);
    if (params.m_smoothingPoints >= 2) amp.SmoothTriangular(params.m_smoothingPoints);
    amplitude.CopyFrom(amp);
    return true;
}

bool CTVRChannel::InverseSpectrum(const CTVRChannel& amplitude, const CTVRChannel& phase)
{
    if (amplitude.IsCoded()) amplitude.DecodeCodes();
    if (phase.IsCoded()) phase.DecodeCodes();
    if (amplitude.m_count < 3 || phase.m_count < 3) return false;
    const double df = amplitude.m_dx;
    if (!(df > 0.0) || !std::isfinite(df)) return false;
    std::uint32_t c = 0;
    const std::int32_t k = GetPowerOfTwoBelow(amplitude.m_count, &c);
    const std::uint64_t n = 2ull * c;
    if (n >= kMaxSamples) throw std::bad_alloc();
    std::vector<double> re(n, 0.0), im(n, 0.0);
    const double half = n / 2.0;
    // Bins a channel does not hold (a power-of-two amplitude count, a shorter phase) count as 0.
    auto at = [](const CTVRChannel& ch, std::uint64_t i) { return i < ch.m_count ? ch.m_y[i] : 0.0; };
    for (std::uint64_t i = 0; i <= n / 2; ++i) {
        const double a = at(amplitude, i);
        const double p = at(phase, i);
        re[i] = std::cos(p) * half * a;
        im[i] = -std::sin(p) * half * a;
        if (i == 0 || i == n / 2) re[i] *= 2.0;
    }
    for (std::uint64_t j = n / 2 + 1; j < n; ++j) {
        re[j] = re[n - j];
        im[j] = -im[n - j];
    }
    InverseFftComplex(re.data(), im.data(), static_cast<std::uint32_t>(n), static_cast<std::int16_t>(k + 1));
    CTVRChannel out;
    out.CopyHeader(*this);
    out.m_xType = kXT;
    out.m_x0 = 0.0;
    out.m_dx = 1.0 / (df * static_cast<double>(n));
    out.m_xUnit = "s";
    out.AppendYValues(re.data(), static_cast<std::uint32_t>(n));
    CopyFrom(out);
    return true;
}
