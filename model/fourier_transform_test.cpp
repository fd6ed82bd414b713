// Fourier transforms against numpy's FFT (tests/testdata) and the direct DFT, and the channel
// spectrum with its preparation and post-processing.
#include "model/fourier_transform.h"

#include "model/channel.h"
#include "tests/testdata_path.h"
#include "model/record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

// Reads a fixture as one vector of numbers per line, skipping empty lines and '#' lines. If the
// file cannot be opened, getline fails at once and the list comes back empty, so the caller's size
// assertion fails instead of indexing past the end.
std::vector<std::vector<double>> ReadFixture(const char* name)
{
    std::ifstream in(tvr::test::TestDataPath(name));
    std::vector<std::vector<double>> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::vector<double> values;
        double v = 0;
        while (words >> v) values.push_back(v);
        lines.push_back(values);
    }
    return lines;
}

// Gives values in [-1, 1) from a fixed seed, so every run sees the same input. Tests pass
// different seeds where they need two independent sequences.
std::vector<double> Random(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = value(rng);
    return v;
}

// The step is set before any value is appended; by default it is 0.01, which the padding test uses
// to check a bin step of 1 / (0.01 n).
void FillXT(CTVRChannel& c, const std::vector<double>& y, double dx = 0.01)
{
    c.Clear();
    c.m_dx = dx;
    for (double v : y) c.AppendValue(v, false, 1);
}

// Copies the samples out so EXPECT_EQ can compare whole channels exactly.
std::vector<double> Values(const CTVRChannel& c)
{
    return std::vector<double>(c.GetYData(), c.GetYData() + c.GetCount());
}

// The butterflies in the textbook order: for every twiddle u of a stage, every block, u = u * s.
void TextbookFft(std::vector<double>& re, std::vector<double>& im, std::uint32_t n, int m)
{
    // Uses the same bit-reversal loop as the transform, so any difference can only come from the
    // butterfly order.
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
    // Stage l has blocks of le = 2^l and half-length le2; stage 1 pairs neighbours, stage m pairs
    // i with i + n / 2.
    for (int l = 1; l <= m; ++l) {
        const std::uint32_t le = 1u << l;
        const std::uint32_t le2 = le / 2;
        double ur = 1.0, ui = 0.0;
        const double sr = std::cos(kPi / le2), si = -std::sin(kPi / le2);
        // For each twiddle jj, strides by le over the whole array before u advances.
        for (std::uint32_t jj = 0; jj < le2; ++jj) {
            for (std::uint32_t i = jj; i < n; i += le) {
                const std::uint32_t ip = i + le2;
                const double tr = re[ip] * ur - im[ip] * ui;
                const double ti = re[ip] * ui + im[ip] * ur;
                re[ip] = re[i] - tr;
                im[ip] = im[i] - ti;
                re[i] = re[i] + tr;
                im[i] = im[i] + ti;
            }
            // The twiddle advances once per jj, after all blocks, so u_jj comes from the same
            // chain of multiplications as a precomputed table and the results can match bit for
            // bit.
            const double nr = ur * sr - ui * si;
            ui = ur * si + ui * sr;
            ur = nr;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// transforms

TEST(Fourier, RealFftMatchesNumpy)
{
    // Lines come in groups of four: the size n, the input, the expected real parts and the
    // expected imaginary parts. Eight lines hold two sizes.
    const auto lines = ReadFixture("fft_reference.txt");
    ASSERT_EQ(8u, lines.size());
    for (std::size_t b = 0; b < lines.size(); b += 4) {
        const auto n = static_cast<std::uint32_t>(lines[b][0]);
        SCOPED_TRACE(n);
        ASSERT_EQ(n, lines[b + 1].size());
        // log2 is exact for the powers of two in the fixture.
        const int m = static_cast<int>(std::log2(n));
        std::vector<double> re = lines[b + 1];
        // The 7.0 fill shows that FftReal writes every im value and ignores what was there.
        std::vector<double> im(n, 7.0);  // output only
        FftReal(re.data(), im.data(), n, static_cast<std::int16_t>(m));
        std::vector<double> cr = lines[b + 1];
        std::vector<double> ci(n, 0.0);
        FftComplex(cr.data(), ci.data(), n, static_cast<std::int16_t>(m));
        for (std::uint32_t k = 0; k < n; ++k) {
            // The tolerance grows with n, for example about 1e-9 for n = 1024, because rounding
            // error accumulates over more terms.
            EXPECT_NEAR(lines[b + 2][k], re[k], 1e-12 * n) << k;
            EXPECT_NEAR(lines[b + 3][k], im[k], 1e-12 * n) << k;
            EXPECT_NEAR(lines[b + 2][k], cr[k], 1e-12 * n) << k;
            EXPECT_NEAR(lines[b + 3][k], ci[k], 1e-12 * n) << k;
        }
    }
}

TEST(Fourier, TransformsAgreeWithTheDirectDft)
{
    const std::uint32_t n = 16;
    const std::vector<double> x = Random(n, 1);
    const std::vector<double> y = Random(n, 2);
    std::vector<double> dr = x, di(n, 0.0);
    Dft(dr.data(), di.data(), n);
    std::vector<double> fr = x, fi(n, 0.0);
    FftReal(fr.data(), fi.data(), n, 4);
    for (std::uint32_t k = 0; k < n; ++k) {
        EXPECT_NEAR(dr[k], fr[k], 1e-13);
        EXPECT_NEAR(di[k], fi[k], 1e-13);
    }
    // Complex input, and the inverse real transform: re = Re(X) / n, im = -Im(X) / n.
    std::vector<double> cr = x, ci = y;
    FftComplex(cr.data(), ci.data(), n, 4);
    std::vector<double> er = x, ei = y;
    Dft(er.data(), ei.data(), n);
    for (std::uint32_t k = 0; k < n; ++k) {
        EXPECT_NEAR(er[k], cr[k], 1e-13);
        EXPECT_NEAR(ei[k], ci[k], 1e-13);
    }
    std::vector<double> ir = x, ii(n, 3.0);
    // The 3.0s are negated and then overwritten by FftReal, so they must have no effect on the
    // result.
    InverseFftReal(ir.data(), ii.data(), n, 4);
    for (std::uint32_t k = 0; k < n; ++k) {
        EXPECT_NEAR(dr[k] / n, ir[k], 1e-14);
        EXPECT_NEAR(-di[k] / n, ii[k], 1e-14);
    }
    // Forward, then inverse, restores the input.
    InverseFftComplex(cr.data(), ci.data(), n, 4);
    for (std::uint32_t k = 0; k < n; ++k) {
        EXPECT_NEAR(x[k], cr[k], 1e-15);
        EXPECT_NEAR(y[k], ci[k], 1e-15);
    }
}

TEST(Fourier, ReorderedLoopsAreBitIdenticalToTheTextbookOrder)
{
    // m = 2 is the smallest accepted size; 4096 points run twelve stages of the recurrence.
    for (std::uint32_t m : {2u, 5u, 12u}) {
        const std::uint32_t n = 1u << m;
        SCOPED_TRACE(n);
        std::vector<double> re = Random(n, 3), im = Random(n, 4);
        std::vector<double> tr = re, ti = im;
        FftComplex(re.data(), im.data(), n, static_cast<std::int16_t>(m));
        TextbookFft(tr, ti, n, static_cast<int>(m));
        // Vector equality compares every double exactly, with no tolerance.
        EXPECT_EQ(tr, re);
        EXPECT_EQ(ti, im);
    }
}

TEST(Fourier, SizesOutsideTheRangeChangeNothing)
{
    struct Case {
        std::uint32_t n;
        std::int16_t m;
    };
    // The cases cover sizes below 4, 12 (not a power of two), m not matching n (16 with 3, 8 with
    // 4), and zero.
    const Case cases[] = {{2, 1}, {1, 0}, {12, 3}, {16, 3}, {8, 4}, {0, 0}};
    for (const Case& c : cases) {
        // n and m are packed into one trace number, for example 1603 for n = 16, m = 3.
        SCOPED_TRACE(c.n * 100 + c.m);
        // The arrays are 16 long, so even a wrongly accepted size up to 16 stays inside them.
        std::vector<double> re(16, 1.0), im(16, 2.0);
        FftComplex(re.data(), im.data(), c.n, c.m);
        InverseFftComplex(re.data(), im.data(), c.n, c.m);
        FftReal(re.data(), im.data(), c.n, c.m);
        InverseFftReal(re.data(), im.data(), c.n, c.m);
        EXPECT_EQ(std::vector<double>(16, 1.0), re);
        EXPECT_EQ(std::vector<double>(16, 2.0), im);
    }
}

// ---------------------------------------------------------------------------------------------------
// the spectrum of a channel

TEST(Spectrum, BinCountsAndPadding)
{
    struct Case {
        const char* name;
        std::uint32_t count, padMode;
        std::int32_t last;
        std::uint32_t n;  // the transform size
    };
    // Automatic mode pads when count / d > 1.1, where d is the power of two below the count: 1100
    // / 1024 is about 1.07, so it truncates, and 1200 / 1024 is about 1.17, so it pads to 2048.
    // Only lastSamples > 2 crops, so 2 and 1100 keep all 1100 samples. The last 100 give 100 / 64
    // = 1.5625, so they are padded to 128.
    const Case cases[] = {
        {"4 samples", 4, 0, -1, 4},
        {"1100 automatic truncates", 1100, 0, -1, 1024},
        {"1200 automatic pads", 1200, 0, -1, 2048},
        {"1024 as is", 1024, 0, -1, 1024},
        {"1200 truncated", 1200, 1, -1, 1024},
        {"1100 padded", 1100, 2, -1, 2048},
        {"1100 resampled", 1100, 3, -1, 1024},
        {"1100 other mode truncates", 1100, 7, -1, 1024},
        {"last 100 (padded)", 1100, 0, 100, 128},
        {"last 2 means all", 1100, 0, 2, 1024},
        {"last beyond the count", 1100, 0, 1100, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannel src, amp, phase;
        FillXT(src, Random(c.count, 5), 0.01);
        ASSERT_TRUE(src.ComputeFft(amp, phase, c.padMode, 0, c.last, true, true));
        // A real transform of n points yields n / 2 + 1 bins, from 0 Hz to the Nyquist bin.
        EXPECT_EQ(c.n / 2 + 1, amp.GetCount());
        EXPECT_EQ(c.n / 2 + 1, phase.GetCount());
        EXPECT_EQ("Hz", amp.GetXUnit());
        EXPECT_EQ("Hz", phase.GetXUnit());
        EXPECT_EQ(0.0, amp.m_x0);
        // The step is not checked for mode 3, which resamples.
        if (c.padMode != 3) {
            // For example, n = 1024 gives 1 / 10.24, about 0.0977 Hz per bin.
            EXPECT_DOUBLE_EQ(1.0 / (0.01 * c.n), amp.m_dx);
        }
    }
    // Padding appends the mean: a constant stays a constant, all in bin 0.
    CTVRChannel src, amp, phase;
    // 1200 values padded with their mean to 2048: bin 0 is 2.5 * 2048 / 1024 = 5, halved to 2.5.
    // Every other bin stays 0.
    FillXT(src, std::vector<double>(1200, 2.5));
    ASSERT_TRUE(src.ComputeFft(amp, phase, 2, 0, -1, false, false));
    EXPECT_NEAR(2.5, amp.GetYData()[0], 1e-12);
    EXPECT_NEAR(0.0, amp.GetYData()[7], 1e-12);
}

TEST(Spectrum, ScalesAndPhases)
{
    CTVRChannel src, amp, phase;
    // Bin 0 and the Nyquist bin carry half the scale of the others.
    std::vector<double> y(8);
    // The values alternate 5 and 1, a mean of 3 plus ±2. Bin 0 is 24 / 4 = 6, halved to 3. The
    // Nyquist bin is 16 / 4 = 4, halved to 2.
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = 3.0 + (i % 2 == 0 ? 2.0 : -2.0);
    FillXT(src, y);
    ASSERT_TRUE(src.ComputeFft(amp, phase, 0, 0, -1, false, false));
    EXPECT_NEAR(3.0, amp.GetYData()[0], 1e-14);
    EXPECT_NEAR(2.0, amp.GetYData()[4], 1e-14);
    EXPECT_NEAR(0.0, amp.GetYData()[2], 1e-14);

    // A sine of amplitude A on bin k.
    const double a = 1.75;
    y.assign(64, 0.0);
    // Five whole periods in 64 samples put all the energy in bin 5: |X5| = 1.75 * 32, and dividing
    // by n / 2 = 32 gives back 1.75.
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = a * std::sin(2.0 * kPi * 5.0 * i / 64.0);
    FillXT(src, y);
    ASSERT_TRUE(src.ComputeFft(amp, phase, 0, 0, -1, true, false));
    EXPECT_NEAR(a, amp.GetYData()[5], 1e-12);
    EXPECT_NEAR(0.0, amp.GetYData()[6], 1e-12);

    // Real part exactly 0: the phase is +pi/2 or -pi/2 by the sign of the imaginary part.
    FillXT(src, {0, 1, 0, -1});
    // X1 of {0, 1, 0, -1} is -2i. With the sign flip and the division by n / 2 = 2, that gives re
    // = 0 and im = +1.
    ASSERT_TRUE(src.ComputeFft(amp, phase, 0, 0, -1, false, false));
    EXPECT_EQ(kPi / 2, phase.GetYData()[1]);
    EXPECT_EQ(1.0, amp.GetYData()[1]);
    FillXT(src, {0, -1, 0, 1});
    ASSERT_TRUE(src.ComputeFft(amp, phase, 0, 0, -1, false, false));
    EXPECT_EQ(-kPi / 2, phase.GetYData()[1]);
    // A negative real part: the angle moves by pi.
    FillXT(src, {-1, 0, 1, 0});
    // X1 is -2, so re = -1 and im is a zero whose sign decides +pi or -pi; hence the absolute
    // value.
    ASSERT_TRUE(src.ComputeFft(amp, phase, 0, 0, -1, false, false));
    EXPECT_NEAR(kPi, std::fabs(phase.GetYData()[1]), 1e-15);

    // Hann over a constant C: sum of the window (f - 1) / 2, times the correction 2.
    FillXT(src, std::vector<double>(64, 4.0));
    ASSERT_TRUE(src.ComputeFft(amp, phase, 0, 1, -1, false, false));
    // The Hann sum over i = 0..63 with angle 2 pi i / 63 is 32 - 0.5 = 31.5. Then 4 * 31.5 / 32 /
    // 2 * 2 = 4 * 63 / 64.
    EXPECT_NEAR(4.0 * 63.0 / 64.0, amp.GetYData()[0], 1e-12);
    ASSERT_TRUE(src.ComputeFft(amp, phase, 0, 1, -1, true, false));
    EXPECT_NEAR(0.0, amp.GetYData()[0], 1e-12);  // mean removed first
}

TEST(Spectrum, RefusalsLeaveTheOutputs)
{
    CTVRChannel amp, phase;
    FillXT(amp, {9});
    FillXT(phase, {8});
    CTVRChannel src;
    FillXT(src, {1, 2, 3});
    // Three samples are below the minimum of four.
    EXPECT_FALSE(src.ComputeFft(amp, phase, 0, 0, -1, true, true));
    FillXT(src, {1, 2, 3, 4}, 0.0);  // step 0: bins would have an infinite step
    EXPECT_FALSE(src.ComputeFft(amp, phase, 0, 0, -1, true, true));
    src.Clear();
    // Sample 3 sits at x = 1.6 rather than 1.5, so the x steps are irregular.
    for (int i = 0; i < 8; ++i) src.AppendXY(i * 0.5 + (i == 3 ? 0.1 : 0.0), i);
    EXPECT_FALSE(src.ComputeFft(amp, phase, 0, 0, -1, true, false));  // XY without resampling
    // Refusals return before the outputs are written, so the 9 and 8 survive.
    EXPECT_EQ((std::vector<double>{9}), Values(amp));
    EXPECT_EQ((std::vector<double>{8}), Values(phase));
    // Resampled at the smallest step 0.4: 10 samples over 0 .. 3.5, padded to 16.
    EXPECT_TRUE(src.ComputeFft(amp, phase, 0, 0, -1, true, true));
    // The 16 resampled values give 16 / 2 + 1 = 9 bins.
    EXPECT_EQ(9u, amp.GetCount());

    // An explicit-x channel with regular steps gives the spectrum of its XT twin.
    CTVRChannel xy, xt, amp2;
    const std::vector<double> y = Random(32, 6);
    FillXT(xt, y, 0.25);
    // x starts at 2.0; this does not change the result, because ComputeFft sets x0 to 0.
    for (std::size_t i = 0; i < y.size(); ++i) xy.AppendXY(2.0 + i * 0.25, y[i]);
    ASSERT_TRUE(xt.ComputeFft(amp, phase, 0, 0, -1, true, true));
    ASSERT_TRUE(xy.ComputeFft(amp2, phase, 0, 0, -1, true, true));
    EXPECT_EQ(Values(amp), Values(amp2));
    EXPECT_EQ(amp.m_dx, amp2.m_dx);
}

TEST(Spectrum, PowerBeforeSmoothing)
{
    CTVRChannel src;
    FillXT(src, Random(256, 7));
    CTVRFftParams params;
    params.m_power = 1;
    params.m_smoothingPoints = 5;
    params.m_window = 2;
    CTVRChannel spectrum, amp, phase;
    ASSERT_TRUE(src.ComputeSpectrum(spectrum, params));
    // The two trues stand in for params.m_removeMean and params.m_resampleXY, so this match holds
    // only while their defaults are nonzero.
    ASSERT_TRUE(
        src.ComputeFft(amp, phase, params.m_padMode, params.m_window, params.m_lastSamples, true, true));
    // Squaring comes before smoothing; the other order would give different values.
    amp.SquareValues();
    amp.SmoothTriangular(5);
    EXPECT_EQ(Values(amp), Values(spectrum));

    params.m_power = 0;
    // With 0 points and width 0, neither smoothing branch runs.
    params.m_smoothingPoints = 0;
    params.m_smoothingWidth = 0.0;
    ASSERT_TRUE(src.ComputeSpectrum(spectrum, params));
    ASSERT_TRUE(
        src.ComputeFft(amp, phase, params.m_padMode, params.m_window, params.m_lastSamples, true, true));
    EXPECT_EQ(Values(amp), Values(spectrum));
}

TEST(Spectrum, InverseRestoresTheSignal)
{
    const std::vector<double> y = Random(64, 8);
    CTVRChannel src, amp, phase, back;
    FillXT(src, y, 0.002);
    ASSERT_TRUE(src.ComputeFft(amp, phase, 0, 0, -1, false, false));
    // 33 bins lead to c = 32 and n = 64 time samples. The step is 1 / (df * 64) = 0.002.
    ASSERT_TRUE(back.InverseSpectrum(amp, phase));
    ASSERT_EQ(64u, back.GetCount());
    EXPECT_DOUBLE_EQ(0.002, back.m_dx);
    EXPECT_EQ("s", back.GetXUnit());
    for (std::size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], back.GetYData()[i], 1e-13) << i;

    // A power-of-two amplitude count needs one bin more than it holds, a short phase fewer: those
    // bins count as 0 (and nothing is read past either channel).
    CTVRChannel a4, p3;
    // Four amplitudes give c = 4 and n = 8. Bin 4 and phase bins 3..4 read as 0, and bin 0 becomes
    // 1 * 4 * 2 = 8, which the inverse divides by 8 for every sample.
    FillXT(a4, {1, 0, 0, 0}, 1.0);
    FillXT(p3, {0, 0, 0}, 1.0);
    ASSERT_TRUE(back.InverseSpectrum(a4, p3));
    ASSERT_EQ(8u, back.GetCount());
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_NEAR(1.0, back.GetYData()[i], 1e-15);

    CTVRChannel two;
    FillXT(two, {1, 2});
    // Two amplitudes are below the minimum of three.
    EXPECT_FALSE(back.InverseSpectrum(two, p3));
    FillXT(a4, {1, 0, 0, 0}, 0.0);
    EXPECT_FALSE(back.InverseSpectrum(a4, p3));
    // The refused calls leave back with the 8 samples of the earlier inverse.
    EXPECT_EQ(8u, back.GetCount());
}
