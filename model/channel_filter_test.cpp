// The channel filters at their start: a constant stays constant (or settles to exactly nothing where the
// design has no gain at DC) whatever the design's conditioning, and other signals see the designed
// recursion, checked against the same recursion in long double. Then every kind and prototype on the
// channel road and the sample road, against poles and zeros worked out here: constants, a glitch in the
// first sample, and the amplitudes of tones.
#include "model/channel.h"
#include "model/filter_design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kDt = 0.001;  // 1 kHz

struct Design {
    std::int32_t kind;
    std::int32_t prototype;
    std::int32_t order;
    double f1;  // relative to the sample rate
    double f2;  // band kinds
    bool sections;
    double ripple = -1.0;  // Chebyshev
};

// Band edges down to 1e-7 of the rate: std::to_string would show them all as 0.000000.
std::string Number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string Describe(const Design& d)
{
    static const char* const kKinds[] = {"low pass", "high pass", "band pass", "band stop"};
    static const char* const kPrototypes[] = {"Bessel", "Butterworth", "Chebyshev"};
    return std::string(kKinds[d.kind]) + " " + kPrototypes[d.prototype] + " " + std::to_string(d.order) +
           " at " + Number(d.f1) + (d.kind >= CTVRFilterParams::kBandPass ? "-" + Number(d.f2) : "") +
           (d.sections ? ", sections" : ", direct");
}

bool Filter(CTVRChannel& c, const Design& d)
{
    const double f1 = d.f1 / kDt;
    const double f2 = d.f2 / kDt;
    const double ripple = d.ripple;
    switch (d.kind) {
        case CTVRFilterParams::kLowPass:
            return c.LowPass(f1, d.prototype, d.order, ripple, d.sections);
        case CTVRFilterParams::kHighPass:
            return c.HighPass(f1, d.prototype, d.order, ripple, d.sections);
        case CTVRFilterParams::kBandPass:
            return c.BandPass(f1, f2, d.prototype, d.order, ripple, d.sections);
        default:
            return c.BandStop(f1, f2, d.prototype, d.order, ripple, d.sections);
    }
}

bool StartsAtLevel(std::int32_t kind)
{
    return kind == CTVRFilterParams::kLowPass || kind == CTVRFilterParams::kBandStop;
}

// One recursion y = xc[n] x + sum over j < n of (xc[j] x[j] + yc[j] y[j]) in long double, started as the
// filters start: both histories at the first sample's steady state (low-pass and band-stop kinds) or at
// rest.
void Recursion(std::vector<long double>& y, const double* xc, const double* yc, int n, bool level)
{
    long double num = 0.0L;
    long double den = 1.0L;
    for (int j = 0; j <= n; ++j) num += xc[j];
    for (int j = 0; j < n; ++j) den -= yc[j];
    const long double first = y.front();
    std::vector<long double> in(static_cast<std::size_t>(n) + 1, level ? first : 0.0L);
    std::vector<long double> out(static_cast<std::size_t>(n) + 1, level ? first * num / den : 0.0L);
    for (long double& v : y) {
        std::rotate(in.begin(), in.begin() + 1, in.end());
        std::rotate(out.begin(), out.begin() + 1, out.end());
        in[static_cast<std::size_t>(n)] = v;
        long double sum = xc[n] * v;
        for (int j = 0; j < n; ++j)
            sum += xc[j] * in[static_cast<std::size_t>(j)] + yc[j] * out[static_cast<std::size_t>(j)];
        out[static_cast<std::size_t>(n)] = sum;
        v = sum;
    }
}

// The designed filter over x in long double, started as the filters start: the direct form, or the
// sections in turn.
std::vector<long double> InLongDouble(const CTVRFilterDesign& design, const std::vector<double>& x)
{
    std::vector<long double> y(x.begin(), x.end());
    const bool level = StartsAtLevel(design.m_passKind);
    if (!design.m_sections) {
        Recursion(y, design.m_xCoeffs, design.m_yCoeffs, design.m_zPoleCount, level);
        return y;
    }
    const int seconds = design.GetSecondOrderSections();
    const int total = seconds + (design.HasFirstOrderSection() ? 1 : 0);
    for (int k = 0; k < total; ++k)
        Recursion(y, design.m_sectionXCoeffs + 3 * k, design.m_sectionYCoeffs + 3 * k, k < seconds ? 2 : 1,
                  level);
    return y;
}

std::vector<long double> Reference(const Design& d, const std::vector<double>& x)
{
    CTVRFilterDesign design;
    EXPECT_TRUE(
        design.Design(d.kind, d.f1 / kDt, d.f2 / kDt, kDt, d.prototype, d.order, d.ripple, d.sections));
    return InLongDouble(design, x);
}

// Designs of every kind and prototype, low and high orders, cut-offs from far below to near half the
// sample rate. Direct forms the design refuses (their response departs from the sections') are left out.
std::vector<Design> Designs(const std::vector<int>& orders, const std::vector<double>& cutOffs)
{
    std::vector<Design> designs;
    for (std::int32_t kind = CTVRFilterParams::kLowPass; kind <= CTVRFilterParams::kBandStop; ++kind) {
        for (std::int32_t prototype = CTVRFilterParams::kBessel; prototype <= CTVRFilterParams::kChebyshev;
             ++prototype) {
            for (const int order : orders) {
                if (prototype == CTVRFilterParams::kBessel && order > CTVRFilterDesign::kMaxBesselOrder)
                    continue;
                for (const double f1 : cutOffs) {
                    const double f2 = kind >= CTVRFilterParams::kBandPass ? f1 * 1.5 : 0.0;
                    if (f2 >= 0.5) continue;
                    for (const bool sections : {false, true}) {
                        const Design d{kind, prototype, order, f1, f2, sections};
                        CTVRFilterDesign probe;
                        if (probe.Design(kind, f1 / kDt, f2 / kDt, kDt, prototype, order, -1.0, sections))
                            designs.push_back(d);
                    }
                }
            }
        }
    }
    return designs;
}

// The sample from which the transient a constant level starts from rest in a design without gain at DC
// stays below tolerance, within a run of count samples (count when it does not). After n samples the
// transient is the level times the sum of the impulse response beyond n (the whole sum is the gain at DC,
// 0), so at most the level times the sum of its magnitudes there. The impulse response is the sections'
// in long double, whose zeros at DC are exact.
std::uint32_t SettledAfter(const Design& d, double level, double tolerance, std::uint32_t count)
{
    Design cascade = d;
    cascade.sections = true;
    std::vector<double> impulse(count, 0.0);
    impulse[0] = 1.0;
    const std::vector<long double> response = Reference(cascade, impulse);
    std::uint32_t settled = count;
    long double tail = 0.0L;
    while (settled > 0 && std::fabs(level) * (tail + std::fabs(response[settled - 1])) < tolerance / 2) {
        tail += std::fabs(response[settled - 1]);
        --settled;
    }
    return settled;
}

TEST(ChannelFilterStart, ConstantsStayConstantThroughLowAndBandStopPasses)
{
    // The reported case: a Bessel low pass of order 9 at 5 Hz of 1 kHz turned a constant 5 into 5.0008
    // and drifted to 4.995. Its direct form is refused now, as its rounded coefficients depart from the
    // filter's response by more than 1e-8; as sections it is designed. Either way the constant stays.
    CTVRChannel reported;
    reported.m_dx = kDt;
    for (int i = 0; i < 20000; ++i) reported.AppendValue(5.0, false, 1);
    EXPECT_FALSE(reported.LowPass(5.0, CTVRFilterParams::kBessel, 9, -3.0, false));
    for (std::uint32_t i = 0; i < reported.GetCount(); ++i) ASSERT_EQ(5.0, reported.GetYData()[i]) << i;
    ASSERT_TRUE(reported.LowPass(5.0, CTVRFilterParams::kBessel, 9, -3.0, true));
    for (std::uint32_t i = 0; i < reported.GetCount(); ++i) ASSERT_EQ(5.0, reported.GetYData()[i]) << i;

    std::vector<Design> designs = Designs({1, 2, 5, 9, 10, 16}, {0.002, 0.005, 0.05, 0.2, 0.45});
    std::erase_if(designs, [](const Design& d) { return !StartsAtLevel(d.kind); });
    ASSERT_GT(designs.size(), 150u);
    const double levels[] = {5.0, -273.15, 1.0e6, 0.001};
    int row = 0;
    for (const Design& d : designs) {
        const double level = levels[row++ % 4];
        SCOPED_TRACE(Describe(d) + ", constant " + std::to_string(level));
        // Unit gain at DC, and the filter starts in its steady state: the level from the first sample on,
        // within a few ulps (each sum rounds once where the output is formed).
        const double tolerance = 4.0 * DBL_EPSILON * std::fabs(level);
        CTVRChannel c;
        c.m_dx = kDt;
        for (int i = 0; i < 3000; ++i) c.AppendValue(level, false, 1);
        ASSERT_TRUE(Filter(c, d));
        for (std::uint32_t i = 0; i < c.GetCount(); ++i) ASSERT_NEAR(level, c.GetYData()[i], tolerance) << i;
    }
}

TEST(ChannelFilterStart, ConstantsSettleToNothingBehindHighAndBandPasses)
{
    std::vector<Design> designs = Designs({1, 2, 5, 9, 10}, {0.005, 0.05, 0.2, 0.45});
    // Narrow Chebyshev band passes at low frequencies ring for hundreds of thousands of samples.
    std::erase_if(designs, [](const Design& d) {
        return StartsAtLevel(d.kind) || (d.kind == CTVRFilterParams::kBandPass &&
                                         d.prototype == CTVRFilterParams::kChebyshev && d.f1 < 0.05);
    });
    ASSERT_GT(designs.size(), 100u);
    const double levels[] = {5.0, -273.15, 1.0e6, 0.001};
    int row = 0;
    for (const Design& d : designs) {
        const double level = levels[row++ % 4];
        SCOPED_TRACE(Describe(d) + ", constant " + std::to_string(level));
        const double tolerance = 4.0 * DBL_EPSILON * std::fabs(level);
        // No gain at DC: from rest the constant starts a transient, which dies away to nothing. Once the
        // bound on what is left of it has fallen below the tolerance, the output must be there too.
        std::uint32_t count = 4000;
        std::uint32_t settled = 0;
        for (;; count *= 2) {
            settled = SettledAfter(d, level, tolerance, count);
            if (settled + 1000 < count) break;
            ASSERT_LT(count, 1u << 17) << "the transient outlasts every run";
        }
        CTVRChannel c;
        c.m_dx = kDt;
        for (std::uint32_t i = 0; i < count; ++i) c.AppendValue(level, false, 1);
        ASSERT_TRUE(Filter(c, d));
        for (std::uint32_t i = settled; i < count; ++i) ASSERT_NEAR(0.0, c.GetYData()[i], tolerance) << i;
    }
}

// A signal that moves: the output is the designed recursion's, started as before, wherever that
// recursion is well enough conditioned for double to follow it closely.
TEST(ChannelFilterStart, SignalsSeeTheDesignedRecursion)
{
    std::vector<Design> designs = Designs({1, 2, 4, 9, 16}, {0.005, 0.05, 0.2});
    // Direct forms of high order at low cut-offs keep only a few digits in double, start or no start.
    designs.erase(std::remove_if(designs.begin(), designs.end(),
                                 [](const Design& d) { return !d.sections && (d.order > 4 || d.f1 < 0.05); }),
                  designs.end());
    ASSERT_GT(designs.size(), 100u);
    // A sensor reading: an offset, a slow and a fast oscillation, and a step half way.
    std::vector<double> x(4000);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) * kDt;
        x[i] = 21.5 + 2.0 * std::sin(2.0 * std::numbers::pi * 1.7 * t) +
               0.5 * std::sin(2.0 * std::numbers::pi * 140.0 * t + 1.0) + (i >= 2000 ? 3.0 : 0.0);
    }
    for (const Design& d : designs) {
        SCOPED_TRACE(Describe(d));
        CTVRChannel c;
        c.m_dx = kDt;
        for (const double v : x) c.AppendValue(v, false, 1);
        ASSERT_TRUE(Filter(c, d));
        const std::vector<long double> reference = Reference(d, x);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(static_cast<double>(reference[i]), c.GetYData()[i], 1e-9 * 25.0) << i;
    }
}

}  // namespace

// ---- Every kind and prototype on both roads, against the designs' poles and zeros ----
namespace {

using Cx = std::complex<long double>;
constexpr long double kPiL = std::numbers::pi_v<long double>;

// The poles and zeros a request stands for, worked out here from the textbook forms: Bessel poles as
// the roots of the reverse Bessel polynomial scaled to -3 dB at 1 rad/s, Butterworth poles on the unit
// circle, Chebyshev poles on its ellipse scaled to -3 dB at 1 rad/s; prewarped frequency
// transformations, the bilinear map, and |H| as products, normalised where the pass band is referred.
struct Zpk {
    std::vector<Cx> zeros;
    std::vector<Cx> poles;
    long double gain = 1.0L;

    Cx At(long double alpha) const
    {
        const Cx z = std::polar(1.0L, 2.0L * kPiL * alpha);
        Cx h = gain;
        for (const Cx& q : zeros) h *= z - q;
        for (const Cx& p : poles) h /= z - p;
        return h;
    }
};

std::vector<Cx> BesselPoles(int n)
{
    // theta_n(s) = sum over k of (2n - k)! / (2^(n - k) k! (n - k)!) s^k
    std::vector<long double> c(static_cast<std::size_t>(n) + 1);
    const auto factorial = [](int m) {
        long double f = 1.0L;
        for (int i = 2; i <= m; ++i) f *= i;
        return f;
    };
    for (int k = 0; k <= n; ++k)
        c[static_cast<std::size_t>(k)] =
            factorial(2 * n - k) / (std::ldexp(1.0L, n - k) * factorial(k) * factorial(n - k));
    const auto theta = [&](Cx s) {
        Cx v = 0.0L;
        for (int k = n; k >= 0; --k) v = v * s + c[static_cast<std::size_t>(k)];
        return v;
    };
    // Durand-Kerner on the monic polynomial.
    std::vector<Cx> r(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) r[static_cast<std::size_t>(i)] = std::pow(Cx(0.4L, 0.9L), i);
    for (int iteration = 0; iteration < 500; ++iteration) {
        for (std::size_t i = 0; i < r.size(); ++i) {
            Cx den = c[static_cast<std::size_t>(n)];
            for (std::size_t j = 0; j < r.size(); ++j)
                if (j != i) den *= r[i] - r[j];
            r[i] -= theta(r[i]) / den;
        }
    }
    // |theta(0) / theta(j w)| falls through 1 / sqrt(2) once.
    long double lo = 0.01L, hi = 100.0L;
    for (int i = 0; i < 200; ++i) {
        const long double mid = std::sqrt(lo * hi);
        (std::abs(c[0] / theta(Cx(0.0L, mid))) > std::sqrt(0.5L) ? lo : hi) = mid;
    }
    for (Cx& p : r) p /= lo;
    return r;
}

std::vector<Cx> PrototypePoles(int prototype, int n, double ripple)
{
    if (prototype == CTVRFilterParams::kBessel) return BesselPoles(n);
    std::vector<Cx> poles;
    for (int k = 0; k < n; ++k) poles.push_back(std::polar(1.0L, kPiL / 2 + (2 * k + 1) * kPiL / (2 * n)));
    if (prototype == CTVRFilterParams::kChebyshev) {
        const long double eps = std::sqrt(std::pow(10.0L, -ripple / 10.0L) - 1.0L);
        const long double y = std::asinh(1.0L / eps) / n;
        const long double v = std::cosh(std::acosh(1.0L / eps) / n);
        for (Cx& p : poles) p = Cx(p.real() * std::sinh(y) / v, p.imag() * std::cosh(y) / v);
    }
    return poles;
}

Zpk Expected(const Design& d, double ripple)
{
    const long double w1 = 2.0L * std::tan(kPiL * d.f1);
    const long double w2 = 2.0L * std::tan(kPiL * d.f2);
    const long double w0 = std::sqrt(w1 * w2);
    const long double bw = w2 - w1;
    std::vector<Cx> sPoles, sZeros;
    for (const Cx& p : PrototypePoles(d.prototype, d.order, ripple)) {
        switch (d.kind) {
            case CTVRFilterParams::kLowPass:
                sPoles.push_back(p * w1);
                break;
            case CTVRFilterParams::kHighPass:
                sPoles.push_back(w1 / p);
                sZeros.push_back(0.0L);
                break;
            default: {
                // The roots of s^2 - m s + w0^2, m = p bw (band-pass) or bw / p (band-stop).
                const Cx m = d.kind == CTVRFilterParams::kBandPass ? p * bw : bw / p;
                const Cx root = std::sqrt(m * m - 4.0L * w0 * w0);
                sPoles.push_back((m + root) / 2.0L);
                sPoles.push_back((m - root) / 2.0L);
                if (d.kind == CTVRFilterParams::kBandPass) {
                    sZeros.push_back(0.0L);
                } else {
                    sZeros.push_back(Cx(0.0L, w0));
                    sZeros.push_back(Cx(0.0L, -w0));
                }
            }
        }
    }
    Zpk h;
    for (const Cx& s : sPoles) h.poles.push_back((2.0L + s) / (2.0L - s));
    for (const Cx& s : sZeros) h.zeros.push_back((2.0L + s) / (2.0L - s));
    while (h.zeros.size() < h.poles.size()) h.zeros.push_back(-1.0L);
    long double reference = 0.0L;
    switch (d.kind) {
        case CTVRFilterParams::kLowPass:
            reference = std::abs(h.At(0.0L));
            break;
        case CTVRFilterParams::kHighPass:
            reference = std::abs(h.At(0.5L));
            break;
        case CTVRFilterParams::kBandPass:
            reference = std::abs(h.At((static_cast<long double>(d.f1) + d.f2) / 2.0L));
            break;
        default:
            reference = std::sqrt(std::abs(h.At(0.0L)) * std::abs(h.At(0.5L)));
    }
    h.gain = 1.0L / reference;
    return h;
}

// The first sample from which whatever an input of `size` at the start leaves is below `tolerance`:
// the impulse response from sample 1 on is the sum of r p^(m - 1) over the poles p (r their residues),
// so what is left after n samples is at most size times the sum of |r| |p|^(n - 1) / (1 - |p|). A
// steady start from a level is the same input held from before the start, bounded by the same tail.
// What an input of `size` at the start leaves after n samples, at most. The poles' weights are worked
// out once per design.
struct Tail {
    std::vector<long double> weight;
    std::vector<long double> radius;
    const Zpk* of = nullptr;
};

const Tail& TailOf(const Zpk& h)
{
    static thread_local Tail tail;
    static thread_local std::vector<Cx> poles;
    if (tail.of == &h && poles == h.poles) return tail;
    tail = Tail{};
    tail.of = &h;
    poles = h.poles;
    for (std::size_t i = 0; i < h.poles.size(); ++i) {
        Cx r = h.gain;
        for (const Cx& q : h.zeros) r *= h.poles[i] - q;
        for (std::size_t j = 0; j < h.poles.size(); ++j)
            if (j != i) r /= h.poles[i] - h.poles[j];
        tail.radius.push_back(std::abs(h.poles[i]));
        tail.weight.push_back(std::abs(r) / (1.0L - tail.radius.back()));
    }
    return tail;
}

long double TransientLeft(const Zpk& h, long double size, long double n)
{
    const Tail& tail = TailOf(h);
    long double sum = 0.0L;
    for (std::size_t i = 0; i < tail.weight.size(); ++i)
        sum += tail.weight[i] * std::pow(tail.radius[i], n - 1.0L);
    return std::fabs(size) * sum;
}

std::uint32_t TransientEnd(const Zpk& h, long double size, long double tolerance)
{
    const auto left = [&](long double n) { return TransientLeft(h, size, n); };
    std::uint32_t lo = 1, hi = 1;
    while (left(hi) >= tolerance) hi *= 2;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (left(mid) >= tolerance)
            lo = mid + 1;
        else
            hi = mid;
    }
    return hi;
}

// The table: every kind and prototype, orders 1 to 16 and cut-offs from 0.002 to 0.49 of the sample rate
// paired so that each kind and prototype sees low and high orders at low and high cut-offs, and Chebyshev
// ripples as users pick them. The lowest cut-offs go with the orders whose transients a glitch of 1e38
// outlives by less than some 10^5 samples.
std::vector<Design> Table()
{
    struct Pick {
        int order;
        double cutOff;
    };
    const Pick picks[] = {{1, 0.002}, {2, 0.49}, {3, 0.005}, {4, 0.2},  {5, 0.01},  {6, 0.35},
                          {8, 0.02},  {10, 0.1}, {12, 0.05}, {16, 0.3}, {2, 0.002}, {16, 0.15}};
    const double ripples[] = {-0.1, -0.5, -1.0, -3.0};
    std::vector<Design> table;
    int row = 0;
    for (std::int32_t kind = CTVRFilterParams::kLowPass; kind <= CTVRFilterParams::kBandStop; ++kind) {
        for (std::int32_t prototype = CTVRFilterParams::kBessel; prototype <= CTVRFilterParams::kChebyshev;
             ++prototype) {
            for (const Pick& pick : picks) {
                Design d{kind, prototype, pick.order, pick.cutOff, 0.0, true, ripples[row++ % 4]};
                if (prototype == CTVRFilterParams::kBessel)
                    d.order = std::min(d.order, CTVRFilterDesign::kMaxBesselOrder);
                if (kind >= CTVRFilterParams::kBandPass) {
                    d.f2 = std::min(d.f1 * 1.6, 0.49);
                    if (d.f1 >= 0.3) d.f1 = 0.25;
                }
                table.push_back(d);
            }
        }
    }
    return table;
}

// Filtered on the channel road (the channel operations) or on the sample road (FilterSample, sections).
std::vector<double> Filtered(const Design& d, const std::vector<double>& x, bool bySample)
{
    std::vector<double> y;
    if (bySample) {
        CTVRFilterDesign design;
        EXPECT_TRUE(design.Design(d.kind, d.f1 / kDt, d.f2 / kDt, kDt, d.prototype, d.order, d.ripple, true));
        y.reserve(x.size());
        for (const double v : x) y.push_back(design.FilterSample(v));
        return y;
    }
    CTVRChannel c;
    c.m_dx = kDt;
    c.AppendDoubles(x.data(), static_cast<std::uint32_t>(x.size()));
    EXPECT_TRUE(Filter(c, d));
    return std::vector<double>(c.GetYData(), c.GetYData() + c.GetCount());
}

// The amplitudes of the two tones at fa and fb in y[from ..], by least squares over an offset and the
// tones' sines and cosines.
std::pair<long double, long double> Amplitudes(const std::vector<double>& y, std::size_t from, double fa,
                                               double fb)
{
    constexpr int kN = 5;
    long double m[kN][kN + 1] = {};
    // The tones' phasors, turned on by one sample at a time.
    Cx pa = std::polar(1.0L, 2 * kPiL * fa * static_cast<long double>(from));
    Cx pb = std::polar(1.0L, 2 * kPiL * fb * static_cast<long double>(from));
    const Cx ta = std::polar(1.0L, 2 * kPiL * fa);
    const Cx tb = std::polar(1.0L, 2 * kPiL * fb);
    for (std::size_t i = from; i < y.size(); ++i, pa *= ta, pb *= tb) {
        const long double b[kN] = {1.0L, pa.imag(), pa.real(), pb.imag(), pb.real()};
        for (int r = 0; r < kN; ++r) {
            for (int c = 0; c < kN; ++c) m[r][c] += b[r] * b[c];
            m[r][kN] += b[r] * y[i];
        }
    }
    for (int p = 0; p < kN; ++p) {
        for (int r = p + 1; r < kN; ++r) {
            const long double f = m[r][p] / m[p][p];
            for (int c = p; c <= kN; ++c) m[r][c] -= f * m[p][c];
        }
    }
    long double s[kN] = {};
    for (int r = kN - 1; r >= 0; --r) {
        long double v = m[r][kN];
        for (int c = r + 1; c < kN; ++c) v -= m[r][c] * s[c];
        s[r] = v / m[r][r];
    }
    return {std::hypot(s[1], s[2]), std::hypot(s[3], s[4])};
}

}  // namespace

// Every design of the table on the channel road (sections and direct form) and on the sample road
// (sections, which must give the channel road's output to the bit): a constant passes exactly (low-pass,
// band-stop) or settles to nothing (high-pass, band-pass); a glitch in the first sample, as an overflow
// marker, is forgotten once the designed transient has died away; and two tones come out with the
// amplitudes the poles and zeros give.
TEST(ChannelFilterRoads, EveryDesignOnBothRoads)
{
    const double glitches[] = {1e10, 1e16, 9.9e37};
    const double levels[] = {5.0, -273.15, 1.0e6, 0.001};
    constexpr std::size_t kWindow = 4000;  // after the transients: compared, and the tones fitted
    // A cascade keeps the rounding of its sections (1e-12 here). A direct form that the design accepts
    // keeps its response within 1e-3, and its rounding spreads far wider than a cascade's: there the
    // glitch may leave what a change of the first sample by one ulp leaves.
    constexpr double kCascadeRounding = 1e-10;
    constexpr double kDirectResponse = 1e-3;
    int row = 0;
    for (const Design& request : Table()) {
        const Zpk h = Expected(request, request.ripple);
        // Tones in the transition band, where |H| is steep, or at the pass band's centre and below it.
        double fa = 0.7 * request.f1;
        double fb = std::min(1.3 * request.f1, 0.45);
        if (request.kind >= CTVRFilterParams::kBandPass) {
            fa = std::sqrt(request.f1 * request.f2);
            fb = 0.8 * request.f1;
        }
        const long double ha = std::abs(h.At(fa));
        const long double hb = std::abs(h.At(fb));
        const std::size_t count = std::max<std::size_t>(TransientEnd(h, 1e38L, 1e-12L), 1000) + kWindow;
        const std::size_t from = count - kWindow;
        std::vector<double> signal(count);
        for (std::size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i);
            signal[i] = 1.0 + 0.8 * std::sin(2 * std::numbers::pi * fa * t + 0.3) +
                        0.4 * std::sin(2 * std::numbers::pi * fb * t + 1.1);
        }
        const double level = levels[row++ % 4];
        const std::vector<double> constant(count, level);
        const double settled = 4.0 * DBL_EPSILON * std::fabs(level);
        const std::uint32_t constantEnd = TransientEnd(h, level, settled);
        for (const bool sections : {true, false}) {
            Design d = request;
            d.sections = sections;
            CTVRFilterDesign probe;
            if (!probe.Design(d.kind, d.f1 / kDt, d.f2 / kDt, kDt, d.prototype, d.order, d.ripple,
                              sections)) {
                ASSERT_FALSE(sections) << Describe(d);
                continue;  // a direct form refused for the digits it lost
            }
            SCOPED_TRACE(Describe(d) + ", ripple " + std::to_string(d.ripple) + ", " + std::to_string(count) +
                         " samples");
            const std::vector<double> y = Filtered(d, constant, false);
            for (std::size_t i = 0; i < count; ++i) {
                if (StartsAtLevel(d.kind)) {
                    ASSERT_EQ(level, y[i]) << i;
                } else if (i >= constantEnd) {
                    ASSERT_NEAR(0.0, y[i], settled) << i;
                }
            }

            const std::vector<double> clean = Filtered(d, signal, false);
            const auto [aa, ab] = Amplitudes(clean, from, fa, fb);
            const double response = sections ? kCascadeRounding : kDirectResponse;
            EXPECT_NEAR(static_cast<double>(0.8L * ha), static_cast<double>(aa), response) << fa;
            EXPECT_NEAR(static_cast<double>(0.4L * hb), static_cast<double>(ab), response) << fb;

            // How far the run with another first sample strays from the clean one, in the window after
            // that sample's transient.
            const auto spread = [&](double first) {
                const std::size_t end =
                    std::max<std::size_t>(TransientEnd(h, std::fabs(first - signal[0]), 1e-12L), 1000) +
                    kWindow;
                std::vector<double> x(signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(end));
                x[0] = first;
                const std::vector<double> g = Filtered(d, x, false);
                double worst = 0.0;
                for (std::size_t i = end - kWindow; i < end; ++i)
                    worst = std::max(worst, std::fabs(g[i] - clean[i]));
                return worst;
            };
            double rounding = kCascadeRounding;
            if (!sections) rounding = std::max(rounding, 4.0 * spread(std::nextafter(signal[0], 2.0)));
            for (const double glitch : glitches)
                EXPECT_LE(spread(glitch), rounding) << "first sample " << glitch;
            if (!sections) continue;
            EXPECT_EQ(y, Filtered(d, constant, true));
            std::vector<double> x = signal;
            x[0] = glitches[2];
            EXPECT_EQ(Filtered(d, x, false), Filtered(d, x, true));
        }
    }
}

// The sample road drifted on a constant where the channel road held it: a Chebyshev low pass of order 10
// at 1e-4 of the sample rate turned 5.0 into 5 - 4.2e-8 from the second sample on.
TEST(ChannelFilterRoads, ASlowLowPassHoldsAConstantOnBothRoads)
{
    const Design d{CTVRFilterParams::kLowPass, CTVRFilterParams::kChebyshev, 10, 1e-4, 0.0, true, -1.0};
    const std::vector<double> constant(20000, 5.0);
    EXPECT_EQ(constant, Filtered(d, constant, true));
    EXPECT_EQ(constant, Filtered(d, constant, false));
}

// ---- The whole grid of requests, and samples that are not fed ----
namespace {

#if defined(TVR_ADDRESS_SANITIZER)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A design at a sample rate: the request's band edges are fractions of the rate.
struct Request {
    Design d;
    double rate;
};

std::string Describe(const Request& r)
{
    return Describe(r.d) + ", ripple " + std::to_string(r.d.ripple) + ", " + std::to_string(r.rate) + " Hz";
}

bool Designed(CTVRFilterDesign& design, const Request& r)
{
    const Design& d = r.d;
    return design.Design(d.kind, d.f1 * r.rate, d.f2 * r.rate, 1.0 / r.rate, d.prototype, d.order, d.ripple,
                         d.sections);
}

// The channel road: the channel operation of the request's kind over x.
std::vector<double> OnChannel(const Request& r, const std::vector<double>& x,
                              const std::vector<std::uint8_t>* invalid = nullptr)
{
    const Design& d = r.d;
    CTVRChannel c;
    c.m_dx = 1.0 / r.rate;
    for (std::size_t i = 0; i < x.size(); ++i)
        c.AppendValue(x[i], invalid != nullptr && (*invalid)[i] != 0, 1);
    const double f1 = d.f1 * r.rate;
    const double f2 = d.f2 * r.rate;
    bool ok = false;
    switch (d.kind) {
        case CTVRFilterParams::kLowPass:
            ok = c.LowPass(f1, d.prototype, d.order, d.ripple, d.sections);
            break;
        case CTVRFilterParams::kHighPass:
            ok = c.HighPass(f1, d.prototype, d.order, d.ripple, d.sections);
            break;
        case CTVRFilterParams::kBandPass:
            ok = c.BandPass(f1, f2, d.prototype, d.order, d.ripple, d.sections);
            break;
        default:
            ok = c.BandStop(f1, f2, d.prototype, d.order, d.ripple, d.sections);
    }
    EXPECT_TRUE(ok);
    return std::vector<double>(c.GetYData(), c.GetYData() + c.GetCount());
}

// The sample road.
std::vector<double> BySample(const Request& r, const std::vector<double>& x)
{
    CTVRFilterDesign design;
    EXPECT_TRUE(Designed(design, r));
    std::vector<double> y;
    y.reserve(x.size());
    for (const double v : x) y.push_back(design.FilterSample(v));
    return y;
}

// The sample road on a copy of a design made for the request (a design is the same whichever object
// makes it; designing takes far longer than filtering).
std::vector<double> BySample(const CTVRFilterDesign& designed, const std::vector<double>& x)
{
    CTVRFilterDesign design = designed;
    std::vector<double> y;
    y.reserve(x.size());
    for (const double v : x) y.push_back(design.FilterSample(v));
    return y;
}

// The design in long double, started as the filters start: its sections in turn, or its direct form.
std::vector<long double> InLongDouble(const Request& r, const std::vector<double>& x)
{
    CTVRFilterDesign design;
    EXPECT_TRUE(Designed(design, r));
    return InLongDouble(design, x);
}

// Every kind, prototype and order (Chebyshev at three ripples) at cut-offs from 0.002 to 0.49 of the
// sample rate, bands from narrow to the widest (0.002 to 0.49, 0.01 to 0.45), at four sample rates.
std::vector<Request> Grid()
{
    struct Band {
        double f1, f2;
    };
    const Band singles[] = {{0.002, 0}, {0.02, 0}, {0.1, 0}, {0.3, 0}, {0.49, 0}};
    const Band bands[] = {{0.002, 0.49}, {0.01, 0.45}, {0.002, 0.0032}, {0.05, 0.075}, {0.2, 0.35}};
    const double rates[] = {10.0, 1000.0, 8192.0, 44100.0};
    struct Prototype {
        std::int32_t kind;
        double ripple;
        int orders;
    };
    const Prototype prototypes[] = {{CTVRFilterParams::kBessel, -3.0, 10},
                                    {CTVRFilterParams::kButterworth, -3.0, 16},
                                    {CTVRFilterParams::kChebyshev, -0.1, 16},
                                    {CTVRFilterParams::kChebyshev, -1.0, 16},
                                    {CTVRFilterParams::kChebyshev, -3.0, 16}};
    std::vector<Request> grid;
    std::size_t row = 0;
    for (std::int32_t kind = CTVRFilterParams::kLowPass; kind <= CTVRFilterParams::kBandStop; ++kind) {
        const bool band = kind >= CTVRFilterParams::kBandPass;
        for (const Prototype& p : prototypes) {
            for (int order = 1; order <= p.orders; ++order) {
                for (const Band& b : band ? bands : singles) {
                    const Design d{kind, p.kind, order, b.f1, b.f2, true, p.ripple};
                    grid.push_back({d, rates[row++ % 4]});
                }
            }
        }
    }
    return grid;
}

// Two tones: in the pass band and outside it, or in both pass bands of a band stop.
std::pair<double, double> Tones(const Design& d)
{
    switch (d.kind) {
        case CTVRFilterParams::kLowPass:
        case CTVRFilterParams::kHighPass:
            return {0.5 * d.f1, d.f1 + 0.5 * (0.5 - d.f1)};
        case CTVRFilterParams::kBandPass:
            return {std::sqrt(d.f1 * d.f2), 0.5 * d.f1};
        default:
            return {0.5 * d.f1, d.f2 + 0.5 * (0.5 - d.f2)};
    }
}

constexpr double kNoiseAmplitude = 1000.0;

// Noise of +-1000, the same every run.
std::vector<double> Noise(std::size_t count)
{
    std::vector<double> x(count);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (double& v : x) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        v = (static_cast<double>(state >> 11) / 9007199254740992.0 * 2.0 - 1.0) * kNoiseAmplitude;
    }
    // From rest: a start at a level would compare the level's steady state as the coefficients give it
    // (rounded, in long double) with the filter's exact one.
    x[0] = 0.0;
    return x;
}

// One part of the grid: the requests of one pass kind and prototype (Chebyshev at one ripple), as sections
// and as direct forms.
void CheckGrid(std::int32_t kind, std::int32_t prototype, double ripple = -3.0)
{
    const double glitches[] = {1e10, 1e16, 9.9e37};
    const double levels[] = {5.0, -273.15, 1.0e6, 0.001};
    // Under the address sanitizer every run is some ten times slower: shorter runs there. The slowest
    // designs (narrow bands at 0.002 of the sample rate) ring for longer than a run; what their
    // transient may still leave is added to the tolerance.
    const std::size_t longest = kSanitized ? 3000 : 40000;
    const std::size_t window = kSanitized ? 200 : 1000;
    const std::size_t noiseCount = kSanitized ? 400 : 3000;
    const auto until = [&](const Zpk& h, long double size, long double tolerance) {
        return std::min<std::size_t>(std::max<std::size_t>(TransientEnd(h, size, tolerance), 100), longest);
    };
    std::size_t row = 0;
    for (const Request& request : Grid()) {
        if (request.d.kind != kind || request.d.prototype != prototype || request.d.ripple != ripple)
            continue;
        const Zpk h = Expected(request.d, request.d.ripple);
        const auto [fa, fb] = Tones(request.d);
        const long double ha = std::abs(h.At(fa));
        const long double hb = std::abs(h.At(fb));
        const double level = levels[row++ % 4];
        // The tones' fit needs a few periods of the slower one.
        const std::size_t fit =
            std::max<std::size_t>(window, static_cast<std::size_t>(3.0 / std::min(fa, fb)));
        const std::size_t toneStart = until(h, 4.0L, 1e-9L);
        const double toneLeft = static_cast<double>(2.0L * TransientLeft(h, 4.0L, toneStart));
        const std::size_t count = toneStart + fit;
        std::vector<double> tones(count);
        for (std::size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i);
            tones[i] = 0.8 * std::sin(2 * std::numbers::pi * fa * t + 0.3) +
                       0.4 * std::sin(2 * std::numbers::pi * fb * t + 1.1);
        }
        for (const bool sections : {true, false}) {
            Request r = request;
            r.d.sections = sections;
            CTVRFilterDesign probe;
            if (!Designed(probe, r)) {
                ASSERT_FALSE(sections) << Describe(r);
                continue;  // a direct form refused for the digits it lost
            }
            SCOPED_TRACE(Describe(r));

            // The response: 1e-6 for a cascade, what the design lets a direct form keep.
            const std::vector<double> y = OnChannel(r, tones);
            const auto [aa, ab] = Amplitudes(y, toneStart, fa, fb);
            const double response = (sections ? 1e-6 : 1e-3) + toneLeft;
            EXPECT_NEAR(static_cast<double>(0.8L * ha), static_cast<double>(aa), response) << "tone " << fa;
            EXPECT_NEAR(static_cast<double>(0.4L * hb), static_cast<double>(ab), response) << "tone " << fb;

            // A constant: exact from the first sample where the filter starts at its level; settled to
            // within 4 ulps of the level where it has no gain at DC.
            if (StartsAtLevel(kind)) {
                const std::vector<double> constant(500, level);
                EXPECT_EQ(constant, OnChannel(r, constant));
            } else {
                const double settled = 4.0 * DBL_EPSILON * std::fabs(level);
                const std::size_t from = until(h, level, settled);
                const double tolerance = settled + static_cast<double>(TransientLeft(h, level, from));
                const std::vector<double> out = OnChannel(r, std::vector<double>(from + 200, level));
                for (std::size_t i = from; i < out.size(); ++i) ASSERT_NEAR(0.0, out[i], tolerance) << i;
            }

            // A glitch in the first sample is forgotten once its transient has died away: what stays is
            // rounding, within what a direct form keeps of its response. Every glitch is set against one
            // clean run, as long as the slowest transient needs.
            std::size_t froms[std::size(glitches)];
            std::size_t end = 0;
            for (std::size_t g = 0; g < std::size(glitches); ++g) {
                froms[g] = until(h, glitches[g], 1e-10L);
                end = std::max(end, froms[g] + 200);
            }
            std::vector<double> x(end);
            for (std::size_t i = 0; i < end; ++i) x[i] = tones[i % count];
            const std::vector<double> clean = OnChannel(r, x);
            for (std::size_t g = 0; g < std::size(glitches); ++g) {
                const double glitch = glitches[g];
                const std::size_t from = froms[g];
                const double tolerance =
                    (sections ? 1e-9 : 1e-3) + static_cast<double>(2.0L * TransientLeft(h, glitch, from));
                std::vector<double> spoiltInput = x;
                spoiltInput[0] = glitch;
                const std::vector<double> spoilt = OnChannel(r, spoiltInput);
                double worst = 0.0;
                for (std::size_t i = from; i < from + 200; ++i)
                    worst = std::max(worst, std::fabs(spoilt[i] - clean[i]));
                EXPECT_LE(worst, tolerance) << "first sample " << glitch;
                if (sections && g + 1 == std::size(glitches)) {
                    EXPECT_EQ(spoilt, BySample(probe, spoiltInput));
                }
            }
            // Noise: within 1e-9 of the same sections in long double, on both roads alike. A direct form
            // of high order has coefficients that cancel over many digits, and the same polynomials in
            // long double are no exact reference either: within a thousandth of the noise's amplitude,
            // as for its response.
            const std::vector<double> noise = Noise(noiseCount);
            const std::vector<double> filtered = OnChannel(r, noise);
            const std::vector<long double> exact = InLongDouble(probe, noise);
            double worst = 0.0;
            for (std::size_t i = 0; i < noise.size(); ++i)
                worst = std::max(worst, static_cast<double>(std::fabs(exact[i] - filtered[i])));
            EXPECT_LE(worst, sections ? 1e-9 : 1e-3 * kNoiseAmplitude) << "noise";
            if (!sections) continue;
            EXPECT_EQ(filtered, BySample(probe, noise));
        }
    }
}

}  // namespace

// One test per pass kind and prototype (Chebyshev at each ripple), so that the parts run side by side.
namespace {

struct GridPart {
    std::string name;
    std::int32_t kind;
    std::int32_t prototype;
    double ripple;
};

void PrintTo(const GridPart& part, std::ostream* os) { *os << part.name; }

class ChannelFilterGrid : public ::testing::TestWithParam<GridPart> {};

std::vector<GridPart> GridParts()
{
    static const char* const kKinds[] = {"LowPass", "HighPass", "BandPass", "BandStop"};
    struct Prototype {
        const char* name;
        std::int32_t kind;
        double ripple;
    };
    const Prototype prototypes[] = {{"Bessel", CTVRFilterParams::kBessel, -3.0},
                                    {"Butterworth", CTVRFilterParams::kButterworth, -3.0},
                                    {"Chebyshev01dB", CTVRFilterParams::kChebyshev, -0.1},
                                    {"Chebyshev1dB", CTVRFilterParams::kChebyshev, -1.0},
                                    {"Chebyshev3dB", CTVRFilterParams::kChebyshev, -3.0}};
    std::vector<GridPart> parts;
    for (std::int32_t kind = CTVRFilterParams::kLowPass; kind <= CTVRFilterParams::kBandStop; ++kind)
        for (const Prototype& p : prototypes)
            parts.push_back({std::string(kKinds[kind]) + p.name, kind, p.kind, p.ripple});
    return parts;
}

}  // namespace

TEST_P(ChannelFilterGrid, EveryRequest)
{
    CheckGrid(GetParam().kind, GetParam().prototype, GetParam().ripple);
}

INSTANTIATE_TEST_SUITE_P(Designs, ChannelFilterGrid, ::testing::ValuesIn(GridParts()),
                         [](const ::testing::TestParamInfo<GridPart>& info) { return info.param.name; });

// A sample that is not a number, infinite or flagged invalid is not fed to the recursions: its output is
// invalid (flagged, the value as it stood) and every other output is what the run without it gives.
TEST(ChannelFilterBadSamples, OnlyTheBadSamplesAreLost)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Bad {
        const char* name;
        double value;
        bool flagged;
    };
    const Bad bads[] = {
        {"NaN", nan, false}, {"+inf", inf, false}, {"-inf", -inf, false}, {"invalid", 1e300, true}};
    const std::vector<std::vector<std::size_t>> placings = {{700}, {700, 701, 1500}, {0, 1}};
    std::vector<Request> requests;
    for (std::int32_t kind = CTVRFilterParams::kLowPass; kind <= CTVRFilterParams::kBandStop; ++kind) {
        const double f2 = kind >= CTVRFilterParams::kBandPass ? 0.12 : 0.0;
        requests.push_back({{kind, CTVRFilterParams::kButterworth, 4, 0.05, f2, true, -3.0}, 1000.0});
        requests.push_back({{kind, CTVRFilterParams::kChebyshev, 5, 0.05, f2, true, -1.0}, 1000.0});
        requests.push_back({{kind, CTVRFilterParams::kBessel, 3, 0.05, f2, false, -3.0}, 1000.0});
    }
    std::vector<double> signal(3000);
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const double t = static_cast<double>(i);
        signal[i] = 3.0 + std::sin(0.01 * t) + 0.5 * std::sin(0.9 * t + 1.0);
    }
    for (const Request& r : requests) {
        for (const Bad& bad : bads) {
            for (const std::vector<std::size_t>& places : placings) {
                SCOPED_TRACE(Describe(r) + ", " + bad.name + " at " + std::to_string(places.front()));
                std::vector<double> x = signal;
                std::vector<std::uint8_t> flags(x.size(), 0);
                std::vector<double> without;
                for (std::size_t i = 0; i < x.size(); ++i) {
                    if (std::find(places.begin(), places.end(), i) == places.end()) {
                        without.push_back(x[i]);
                        continue;
                    }
                    x[i] = bad.value;
                    flags[i] = 1;
                }
                const std::vector<double> expected = OnChannel(r, without);

                CTVRChannel c;
                c.m_dx = 1.0 / r.rate;
                for (std::size_t i = 0; i < x.size(); ++i)
                    c.AppendValue(x[i], bad.flagged && flags[i] != 0, 1);
                const Design& d = r.d;
                const bool ok =
                    d.kind == CTVRFilterParams::kLowPass
                        ? c.LowPass(d.f1 * r.rate, d.prototype, d.order, d.ripple, d.sections)
                    : d.kind == CTVRFilterParams::kHighPass
                        ? c.HighPass(d.f1 * r.rate, d.prototype, d.order, d.ripple, d.sections)
                    : d.kind == CTVRFilterParams::kBandPass
                        ? c.BandPass(d.f1 * r.rate, d.f2 * r.rate, d.prototype, d.order, d.ripple, d.sections)
                        : c.BandStop(d.f1 * r.rate, d.f2 * r.rate, d.prototype, d.order, d.ripple,
                                     d.sections);
                ASSERT_TRUE(ok);
                std::vector<double> kept;
                for (std::size_t i = 0; i < x.size(); ++i) {
                    const double v = c.GetYData()[i];
                    if (flags[i] == 0) {
                        kept.push_back(v);
                        ASSERT_FALSE(c.IsInvalidAt(static_cast<std::uint32_t>(i))) << i;
                    } else {
                        ASSERT_TRUE(c.IsInvalidAt(static_cast<std::uint32_t>(i))) << i;
                        ASSERT_TRUE(std::isnan(bad.value) ? std::isnan(v) : v == bad.value) << i;
                    }
                }
                EXPECT_EQ(expected, kept);

                // The sample road has no flags: the samples that are not numbers or infinite.
                if (!d.sections || bad.flagged) continue;
                const std::vector<double> bySample = BySample(r, x);
                std::vector<double> keptBySample;
                for (std::size_t i = 0; i < x.size(); ++i) {
                    if (flags[i] == 0)
                        keptBySample.push_back(bySample[i]);
                    else
                        ASSERT_FALSE(std::isfinite(bySample[i])) << i;
                }
                EXPECT_EQ(expected, keptBySample);
            }
        }
    }
}

// Samples near the top of the range (an overflow marker of 9.9e37, values of 1e308) overflowed the sums
// of the recursions, and every later output was NaN. The filter is linear: its output is the exact
// response, computed in long double here, as long as that is a double; where it is not, the output is
// infinite and a section passes that sample by (as one that is not a number), and once the huge values
// have died away in it (the filter's memory), the output is that of the signal again. Both roads alike.
TEST(ChannelFilterBadSamples, HugeValuesDieAwayAsInTheExactResponse)
{
    std::vector<Request> requests;
    for (std::int32_t kind = CTVRFilterParams::kLowPass; kind <= CTVRFilterParams::kBandStop; ++kind) {
        const double f2 = kind >= CTVRFilterParams::kBandPass ? 0.2 : 0.0;
        requests.push_back({{kind, CTVRFilterParams::kButterworth, 4, 0.1, f2, true, -3.0}, 1000.0});
        requests.push_back({{kind, CTVRFilterParams::kBessel, 3, 0.1, f2, false, -3.0}, 1000.0});
    }
    std::vector<double> signal(15000);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = 1.0 + 0.5 * std::sin(0.01 * static_cast<double>(i));
    const std::vector<std::vector<double>> runs = {
        {1e308, 1e308, 1e308}, {9.9e37, 9.9e37, 9.9e37}, {1e308, -1.7e308, 1.7e308}};
    constexpr std::size_t kAt = 5000;
    for (const Request& r : requests) {
        for (const std::vector<double>& run : runs) {
            SCOPED_TRACE(Describe(r) + ", from " + std::to_string(run.front()));
            std::vector<double> x = signal;
            std::copy(run.begin(), run.end(), x.begin() + kAt);
            const std::vector<long double> exact = InLongDouble(r, x);
            const std::vector<long double> plain = InLongDouble(r, signal);
            // The memory: from where the huge values' share of the exact response is below 1e-15 (a
            // sample passed by leaves a share of the same order, which must be below 1e-9 there).
            std::size_t settled = exact.size();
            while (settled > kAt && std::fabs(exact[settled - 1] - plain[settled - 1]) < 1e-15L) --settled;
            ASSERT_LT(settled, exact.size() - 1000);
            const std::vector<double> y = OnChannel(r, x);
            bool passedBy = false;
            for (std::size_t i = 0; i < y.size(); ++i) {
                ASSERT_FALSE(std::isnan(y[i])) << i;
                const long double e = exact[i];
                if (i < kAt || i >= settled) {
                    ASSERT_NEAR(static_cast<double>(e), y[i], 1e-9) << i;
                } else if (!passedBy) {
                    // Within the range, the huge values' rounding is all that differs.
                    if (std::fabs(e) <= DBL_MAX)
                        ASSERT_NEAR(1.0, y[i] / static_cast<double>(e), 1e-6 * (1.0 + 1.0 / std::fabs(e)))
                            << i;
                    else
                        ASSERT_EQ(e > 0 ? HUGE_VAL : -HUGE_VAL, y[i]) << i;
                    passedBy = r.d.sections && std::isinf(y[i]);
                }
            }
            if (r.d.sections) {
                EXPECT_EQ(y, BySample(r, x));
            }
        }
    }
}

// Cut-offs within a hair of 0 or of half the sample rate put poles so close to the unit circle that the
// rounded coefficients leave some on it or beyond: the filter rang for ever or grew until it overflowed
// (infinite outputs, or twenty times the input). Such a request is refused - the channel stays as it was
// - and the requests just inside keep working, their outputs within the input's range on both roads.
TEST(ChannelFilterEdges, RequestsAtTheEdgesAreRefusedOrStayBounded)
{
    using P = CTVRFilterParams;
    struct Row {
        Design d;
        bool designed;
    };
    const Row rows[] = {
        {{P::kLowPass, P::kButterworth, 4, 1e-9, 0, false, -3.0}, false},
        {{P::kLowPass, P::kBessel, 7, 0.4999999999, 0, false, -3.0}, false},
        {{P::kBandPass, P::kChebyshev, 7, 0.3, 0.49999999, true, -1.0}, false},
        // Designed in long double, its poles stay inside the unit circle as rounded.
        {{P::kBandStop, P::kBessel, 5, 1e-5, 0.49999, true, -3.0}, true},
        // Poles this near the unit circle move with the coefficients' last bit: the response departs
        // from the filter's by more than 1e-8, and such requests are refused; a little further in they
        // are designed.
        {{P::kLowPass, P::kButterworth, 4, 1e-6, 0, true, -3.0}, false},
        {{P::kLowPass, P::kButterworth, 4, 2e-5, 0, true, -3.0}, true},
        {{P::kLowPass, P::kButterworth, 4, 0.495, 0, true, -3.0}, true},
        {{P::kHighPass, P::kChebyshev, 6, 0.49999, 0, true, -1.0}, false},
        {{P::kHighPass, P::kChebyshev, 6, 0.4999, 0, true, -1.0}, true},
        {{P::kBandPass, P::kButterworth, 8, 1e-5, 0.495, true, -3.0}, true},
        {{P::kBandStop, P::kButterworth, 6, 1e-4, 0.499, true, -3.0}, true},
        {{P::kLowPass, P::kButterworth, 17, 0.2, 0, false, -3.0}, true},
        {{P::kBandStop, P::kChebyshev, 17, 0.1, 0.3, true, -1.0}, true},
        // Bands reaching down to a ten-millionth of the rate at high orders: the cascade's own rounding
        // grew without any input to speak of (outputs of 1e5 to 1e9).
        {{P::kBandStop, P::kButterworth, 14, 1e-7, 1e-5, true, -3.0}, false},
        {{P::kBandStop, P::kButterworth, 16, 1e-7, 1e-5, true, -3.0}, false},
        {{P::kBandStop, P::kButterworth, 17, 1e-7, 1e-5, true, -3.0}, false},
        {{P::kBandStop, P::kButterworth, 18, 1e-7, 1e-5, true, -3.0}, false},
        {{P::kBandStop, P::kButterworth, 19, 1e-7, 1e-5, true, -3.0}, false},
        {{P::kBandStop, P::kButterworth, 16, 2e-7, 1e-5, true, -3.0}, false},
        {{P::kBandStop, P::kButterworth, 16, 1e-7, 2e-5, true, -3.0}, false},
        {{P::kBandStop, P::kButterworth, 14, 1e-7, 1e-4, true, -3.0}, false},
        {{P::kBandStop, P::kBessel, 10, 1e-7, 1e-4, true, -3.0}, false},
        // Their lower orders and the bands a decade or two further up are within 1e-8 of the filter's
        // response only from about 1e-4 of the rate on (1e-5 at order 2); below it they are refused.
        {{P::kBandStop, P::kButterworth, 6, 1e-7, 1e-5, true, -3.0}, false},
        {{P::kBandStop, P::kButterworth, 2, 1e-7, 1e-4, true, -3.0}, false},
        {{P::kBandStop, P::kButterworth, 16, 1e-6, 1e-5, true, -3.0}, false},
        {{P::kBandStop, P::kButterworth, 18, 1e-5, 1e-3, true, -3.0}, false},
        {{P::kBandStop, P::kButterworth, 2, 1e-5, 1e-4, true, -3.0}, true},
        {{P::kBandStop, P::kButterworth, 6, 1e-4, 1e-3, true, -3.0}, true},
        {{P::kBandStop, P::kButterworth, 16, 1e-4, 1e-3, true, -3.0}, true},
        {{P::kBandStop, P::kButterworth, 19, 1e-4, 1e-3, true, -3.0}, true},
        {{P::kBandStop, P::kButterworth, 18, 1e-4, 1e-2, true, -3.0}, true},
        {{P::kBandStop, P::kChebyshev, 16, 1e-4, 1e-2, true, -1.0}, true},
    };
    constexpr double kRate = 1000.0;
    // Noise of +-1000 about 100, the same every run.
    std::vector<double> x(20000);
    std::uint64_t state = 12345;
    for (double& v : x) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        v = 100.0 + 2000.0 * (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5);
    }
    const double largest = 1100.0;
    for (const Row& row : rows) {
        const Request r{row.d, kRate};
        SCOPED_TRACE(Describe(r));
        CTVRFilterDesign design;
        ASSERT_EQ(row.designed, Designed(design, r));

        CTVRChannel c;
        c.m_dx = 1.0 / kRate;
        c.AppendDoubles(x.data(), static_cast<std::uint32_t>(x.size()));
        const Design& d = r.d;
        const double f1 = d.f1 * kRate;
        const double f2 = d.f2 * kRate;
        const bool ok = d.kind == P::kLowPass    ? c.LowPass(f1, d.prototype, d.order, d.ripple, d.sections)
                        : d.kind == P::kHighPass ? c.HighPass(f1, d.prototype, d.order, d.ripple, d.sections)
                        : d.kind == P::kBandPass
                            ? c.BandPass(f1, f2, d.prototype, d.order, d.ripple, d.sections)
                            : c.BandStop(f1, f2, d.prototype, d.order, d.ripple, d.sections);
        EXPECT_EQ(row.designed, ok);
        const std::vector<double> y(c.GetYData(), c.GetYData() + c.GetCount());
        if (!row.designed) {
            EXPECT_EQ(x, y);
            continue;
        }
        for (std::size_t i = 0; i < y.size(); ++i)
            ASSERT_TRUE(std::fabs(y[i]) <= 10.0 * largest) << i << ": " << y[i];
        if (d.sections) {
            EXPECT_EQ(y, BySample(r, x));
        }
    }
}
