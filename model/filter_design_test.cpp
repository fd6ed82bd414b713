// IIR filter designs against independently computed coefficients (tests/testdata), and the filters
// run over channels.
#include "model/filter_design.h"

#include "model/channel.h"
#include "tests/testdata_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One sample every millisecond, so the rate is 1000 Hz and half of it 500 Hz: the cut-offs become
// alpha = 0.05 and 0.12. The ripple of -1 dB lies inside the accepted range of above -10 log10(2),
// about -3.0103 dB, and below 0.
constexpr double kDt = 0.001;
constexpr double kF1 = 50.0;
constexpr double kF2 = 120.0;
constexpr double kRipple = -1.0;

// The number lines of a fixture file (lines starting with '#' left out).
std::vector<std::vector<double>> ReadFixture(const char* name)
{
    // A fixture that cannot be opened yields no lines at all, so the tests see it as a wrong line
    // count rather than a crash.
    std::ifstream in(tvr::test::TestDataPath(name));
    std::vector<std::vector<double>> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::vector<double> values;
        // Reading stops at the first word that is not a number, and the values read up to there
        // are kept; a line holding only spaces gives an empty row.
        double v = 0;
        while (words >> v) values.push_back(v);
        lines.push_back(values);
    }
    return lines;
}

// |H(e^(j 2 pi f dt))| of a direct-form design.
std::complex<double> DirectResponse(const CTVRFilterDesign& d, double alpha)
{
    // The point on the unit circle for a frequency given as a fraction of the sample rate: alpha =
    // f dt, so 0.5 is half the rate and z = -1.
    const std::complex<double> z = std::polar(1.0, 2.0 * std::numbers::pi * alpha);
    const int n = d.m_zPoleCount;
    std::complex<double> num = 0, den = 0;
    // Both polynomials by Horner's rule from the top. The denominator is monic, and the feedback
    // coefficients enter negated because the recursion adds them: for n = 2, den = (z - yc[1]) z -
    // yc[0] = z^2 - yc[1] z - yc[0].
    for (int i = n; i >= 0; --i) {
        num = num * z + d.m_xCoeffs[i];
        den = den * z + (i == n ? 1.0 : -d.m_yCoeffs[i]);
    }
    return num / den;
}

// The product of every section's response, each section's coefficients held three to a slot at 3k.
std::complex<double> CascadeResponse(const CTVRFilterDesign& d, double alpha)
{
    const std::complex<double> z = std::polar(1.0, 2.0 * std::numbers::pi * alpha);
    std::complex<double> h = 1.0;
    // The first-order section, if any, follows the second-order ones: order 5 low-pass has 5
    // poles, so two second-order sections at slots 0 and 1 and a first-order one at slot 2, offset
    // 6.
    const int total = d.GetSecondOrderSections() + (d.HasFirstOrderSection() ? 1 : 0);
    for (int k = 0; k < total; ++k) {
        // A first-order section uses xc[3k], xc[3k + 1] and yc[3k] only.
        const int n = k < d.GetSecondOrderSections() ? 2 : 1;
        std::complex<double> num = 0, den = 0;
        for (int i = n; i >= 0; --i) {
            num = num * z + d.m_sectionXCoeffs[3 * k + i];
            den = den * z + (i == n ? 1.0 : -d.m_sectionYCoeffs[3 * k + i]);
        }
        h *= num / den;
    }
    return h;
}

// The ideal response of a request, by another road than the design's: the analogue prototype's
// transfer function evaluated directly at the bilinear map's frequency, in long double, without poles
// in the z-plane. Normalised at the pass kind's reference point as the design is.
std::complex<long double> IdealResponse(const CTVRFilterDesign& table, int kind, int design, int order,
                                        long double ripple, long double a1, long double a2, long double alpha)
{
    using C = std::complex<long double>;
    // The design object serves only as a source of the Bessel table here.
    const long double pi = std::numbers::pi_v<long double>;
    std::vector<C> poles;
    if (design == CTVRFilterParams::kBessel) {
        // The table keeps one row per real pole and one per conjugate pair, orders one after
        // another, so order n starts at row n*n/4: order 1 at 0, 2 at 1, 3 at 2, 4 at 4, 5 at 6,
        // 10 at 25 (rows 25 to 29, the last of 30).
        int p = order * order / 4;
        if (order % 2 != 0) poles.emplace_back(table.m_besselTable[p++].re, 0.0L);
        for (int i = 0; i < order / 2; ++i) {
            const C b(table.m_besselTable[p + i].re, table.m_besselTable[p + i].im);
            poles.push_back(b);
            poles.push_back(std::conj(b));
        }
    } else {
        // Butterworth poles lie on the unit circle (both scales 1); Chebyshev ones on an ellipse
        // set by the ripple.
        long double sx = 1.0L, sy = 1.0L;
        if (design == CTVRFilterParams::kChebyshev) {
            // inv is 1 / epsilon, with epsilon^2 = 10^(-ripple/10) - 1. For ripple -1 dB:
            // epsilon^2 = 0.2589, epsilon = 0.509, inv = 1.965. A ripple of 0 makes epsilon 0, and
            // one at -10 log10(2) makes inv 1.
            const long double inv = 1.0L / std::sqrt(std::pow(10.0L, -ripple / 10.0L) - 1.0L);
            const long double y = std::asinh(inv) / order;
            // Dividing by v = cosh(acosh(inv)/n) moves the frequency where the Chebyshev
            // polynomial reaches inv, that is where the response is 3 dB down, to 1. acosh needs
            // inv >= 1, which the ripple range above keeps.
            const long double v = std::cosh(std::acosh(inv) / order);
            sx = std::sinh(y) / v;
            sy = std::cosh(y) / v;
        }
        // The left half of the unit circle, 2n points from angle 0 (odd n) or pi / 2n (even n).
        for (int i = 0; i < 2 * order; ++i) {
            // Order 3: angles 0, 60, ..., 300 degrees, of which 120, 180 and 240 have a negative
            // cosine, giving three poles; order 2: 45, 135, 225, 315 degrees, keeping 135 and 225.
            const long double theta = (order % 2 != 0 ? i : i + 0.5L) * pi / order;
            if (std::cos(theta) < -1e-12L) poles.emplace_back(std::cos(theta) * sx, std::sin(theta) * sy);
        }
    }
    // Prewarping for the bilinear transform with unit step: frequency alpha maps to 2 tan(pi
    // alpha), so alpha = 0.05 gives w1 = 0.3168. Low- and high-pass kinds use the one edge for
    // both.
    const long double w1 = 2.0L * std::tan(pi * a1);
    const long double w2 = 2.0L * std::tan(pi * (kind >= CTVRFilterParams::kBandPass ? a2 : a1));
    // The band kinds centre on the geometric mean of the warped edges, and bw is their distance.
    const long double w0sq = w1 * w2;
    const long double bw = w2 - w1;
    // The prototype's variable S for a request frequency: s on the imaginary axis at the warped
    // frequency, then the low-pass to pass-kind substitution.
    const auto prototypeVariable = [&](long double at) -> C {
        const C s(0.0L, 2.0L * std::tan(pi * at));
        switch (kind) {
            case CTVRFilterParams::kLowPass:
                return s / w1;
            // High-pass: S tends to 0 as s grows, so the prototype's DC lands at half the sample
            // rate.
            case CTVRFilterParams::kHighPass:
                return C(w1) / s;
            case CTVRFilterParams::kBandPass:
                return (s * s + w0sq) / (s * bw);
            default:
                // Every kind beyond band pass takes the band-stop substitution.
                return s * bw / (s * s + w0sq);
        }
    };
    // The all-pole prototype 1 / product of (S - p), with no zeros in S.
    const auto prototype = [&](C S) {
        C h = 1.0L;
        for (const C& p : poles) h /= S - p;
        return h;
    };
    // Band pass is normalised at the arithmetic middle of its edges, the same point the test uses
    // for the design (0.085 for 50 and 120 Hz). The other kinds use S = 0: DC for low-pass and
    // band stop, half the rate for high-pass.
    const C reference = kind == CTVRFilterParams::kBandPass ? prototype(prototypeVariable((a1 + a2) / 2))
                                                            : prototype(C(0.0L));
    // Only the magnitude of the reference is divided out, so the phase of the response is kept for
    // the complex comparison.
    return prototype(prototypeVariable(alpha)) / std::abs(reference);
}

// The response of the stored cascade, exactly as its rounded coefficients stand (long double sums).
std::complex<long double> ExactCascadeResponse(const CTVRFilterDesign& d, long double alpha)
{
    // The double coefficients are widened before any sum, so the result measures their rounding
    // alone, not that of the evaluation.
    const std::complex<long double> z = std::polar(1.0L, 2.0L * std::numbers::pi_v<long double> * alpha);
    std::complex<long double> h = 1.0L;
    const int total = d.GetSecondOrderSections() + (d.HasFirstOrderSection() ? 1 : 0);
    for (int k = 0; k < total; ++k) {
        const int n = k < d.GetSecondOrderSections() ? 2 : 1;
        std::complex<long double> num = 0.0L, den = 0.0L;
        for (int i = n; i >= 0; --i) {
            num = num * z + static_cast<long double>(d.m_sectionXCoeffs[3 * k + i]);
            den = den * z + (i == n ? 1.0L : -static_cast<long double>(d.m_sectionYCoeffs[3 * k + i]));
        }
        h *= num / den;
    }
    return h;
}

// A regularly sampled channel with step dx, holding the given values in order.
void FillXT(CTVRChannel& c, const std::vector<double>& y, double dx)
{
    c.Clear();
    c.m_dx = dx;
    for (double v : y) c.AppendValue(v, false, 1);
}

}  // namespace

// Spot checks of the Bessel table (each row a pole, see IdealResponse for the layout), then the
// request defaults and the restart flag of a new design.
TEST(FilterDesign, BesselTableRowsAndDefaults)
{
    const CTVRFilterDesign d;
    struct Row {
        int index;
        double re, im;
    };
    const Row rows[] = {
        {0, -1.0, 0.0},
        {1, -1.10160133059, 0.636009824757},
        {2, -1.32267579991, 0.0},
        {3, -1.04740916101, 0.999264436281},
        {29, -0.865756901708, 2.29260483098},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_NEAR(r.re, d.m_besselTable[r.index].re, 1e-11);
        EXPECT_NEAR(r.im, d.m_besselTable[r.index].im, 1e-11);
    }
    const CTVRFilterParams p;
    EXPECT_EQ(CTVRFilterParams::kLowPass, p.m_passKind);
    EXPECT_EQ(1.0, p.m_f1);
    EXPECT_EQ(CTVRFilterParams::kButterworth, p.m_designKind);
    EXPECT_EQ(10, p.m_order);
    EXPECT_EQ(-3.0, p.m_ripple);
    EXPECT_EQ(1, p.m_sections);
    EXPECT_EQ(1, d.m_restart);
}

TEST(FilterDesign, CoefficientsMatchTheReference)
{
    const auto lines = ReadFixture("filter_coefficients.txt");
    // Each line holds kind, design, order, the length of the polynomials, then that many numerator
    // and that many denominator values.
    ASSERT_EQ(48u, lines.size());
    for (const auto& l : lines) {
        const int kind = static_cast<int>(l[0]);
        const int design = static_cast<int>(l[1]);
        const int order = static_cast<int>(l[2]);
        const int len = static_cast<int>(l[3]);
        SCOPED_TRACE(testing::Message() << "kind " << kind << " design " << design << " order " << order);
        ASSERT_EQ(4u + 2u * len, l.size());
        // The degree equals the pole count: the order for low- and high-pass, twice it for the
        // band kinds.
        const int n = len - 1;
        CTVRFilterDesign d;
        // A direct-form request that is refused still has its polynomials checked.
        if (!d.Design(kind, kF1, kF2, kDt, design, order, kRipple, false)) {
            // Refused because its rounded coefficients depart from the exact response: only the
            // ill-conditioned degrees. Its polynomials still come from the inner steps and must match the
            // reference.
            EXPECT_GE(n, 10);
            // The sections design computes the poles and zeros, and the public step DesignDirect
            // then expands them into m_xCoeffs and m_yCoeffs, which were left as they were by the
            // refusal.
            ASSERT_TRUE(d.Design(kind, kF1, kF2, kDt, design, order, kRipple, true));
            ASSERT_TRUE(d.DesignDirect());
        }
        ASSERT_EQ(len - 1, d.m_zPoleCount);
        // Absolute tolerances scale with the largest coefficient of each reference polynomial.
        double scale = 0;
        double bScale = 0;
        for (int i = 0; i < len; ++i) {
            scale = std::max(scale, std::fabs(l[4 + len + i]));
            bScale = std::max(bScale, std::fabs(l[4 + i]));
        }
        // The numerators agree up to one factor: the gain, which both sides take from the expanded
        // polynomials by Horner's rule, whose rounding grows with the degree.
        const double factor = d.m_xCoeffs[n] / l[4];
        // High degrees lose digits on the unit circle: the direct form is ill-conditioned there (degree
        // 20, the band kinds of order 10, keeps about two), and the cascade is the accurate form.
        const double tolerance = n > 10 ? 1e-2 : n > 5 ? 1e-5 : 1e-9;
        // Tolerances by degree: above 10, 1e-2; 6 to 10, 1e-5; up to 5, 1e-9.
        EXPECT_NEAR(1.0, factor, tolerance);
        for (int i = 0; i < len; ++i) {
            // Ours run from the oldest sample to the newest, the reference from the newest back.
            EXPECT_NEAR(l[4 + i] * factor, d.m_xCoeffs[n - i], 1e-9 * bScale) << "b" << i;
            // The reference denominator starts with a0 = 1 for the newest output; its other
            // entries are the negated feedback coefficients.
            EXPECT_NEAR(l[4 + len + i], i == 0 ? 1.0 : -d.m_yCoeffs[n - i], 1e-9 * scale) << "a" << i;
        }

        // The cascade of sections has the same response (where the direct form still has digits) and
        // unit gain at the reference point.
        CTVRFilterDesign s;
        ASSERT_TRUE(s.Design(kind, kF1, kF2, kDt, design, order, kRipple, true));
        EXPECT_EQ(n % 2 != 0, s.HasFirstOrderSection());
        // Indexed by pass kind: DC for low-pass, half the rate for high-pass, the middle of the
        // band for band pass.
        const double reference[] = {0.0, 0.5, (kF1 + kF2) * kDt / 2};
        // Band stop has no single reference point here: the geometric mean of its gains at DC and
        // at half the rate must be 1.
        if (kind == CTVRFilterParams::kBandStop)
            EXPECT_NEAR(1.0, std::sqrt(std::abs(CascadeResponse(s, 0.0) * CascadeResponse(s, 0.5))), 1e-9);
        else
            EXPECT_NEAR(1.0, std::abs(CascadeResponse(s, reference[kind])), 1e-9);
        // Above degree 10 the direct form keeps too few digits to compare with the cascade.
        if (n > 10) continue;
        // Frequencies from DC through both band edges to half the rate.
        for (double alpha : {0.0, 0.02, kF1 * kDt, 0.08, kF2 * kDt, 0.3, 0.5}) {
            const std::complex<double> a = DirectResponse(d, alpha);
            const std::complex<double> b = CascadeResponse(s, alpha);
            EXPECT_NEAR(a.real(), b.real(), tolerance * (1.0 + std::abs(a))) << alpha;
            EXPECT_NEAR(a.imag(), b.imag(), tolerance * (1.0 + std::abs(a))) << alpha;
        }
    }
}

TEST(FilterDesign, ResponsesWithoutReference)
{
    // Bessel, Butterworth and Chebyshev in turn.
    for (int design : {0, 1, 2}) {
        SCOPED_TRACE(design);
        CTVRFilterDesign d;
        ASSERT_TRUE(d.Design(CTVRFilterParams::kLowPass, kF1, 0, kDt, design, 6, -3.0, false));
        // Unit gain at DC as the coefficients stand: summed in long double, as in double the sums of the
        // direct form's coefficients lose more than that.
        long double num = 0.0L, den = 1.0L;
        // At z = 1 the response is the sum of the numerator coefficients over 1 minus the sum of
        // the feedback coefficients.
        for (int i = 0; i <= 6; ++i) num += d.m_xCoeffs[i];
        for (int i = 0; i < 6; ++i) den -= d.m_yCoeffs[i];
        EXPECT_NEAR(1.0, static_cast<double>(num / den), 1e-12);
    }
    CTVRFilterDesign d;
    ASSERT_TRUE(
        d.Design(CTVRFilterParams::kLowPass, kF1, 0, kDt, CTVRFilterParams::kButterworth, 7, -3.0, false));
    // Prewarping puts the analogue cut-off exactly at alpha = 0.05, so a Butterworth response is
    // 1/sqrt(2) there; the ripple argument does not enter a Butterworth design.
    EXPECT_NEAR(std::sqrt(0.5), std::abs(DirectResponse(d, kF1 * kDt)), 1e-9);  // -3 dB at the cut-off
    ASSERT_TRUE(
        d.Design(CTVRFilterParams::kHighPass, kF1, 0, kDt, CTVRFilterParams::kButterworth, 7, -3.0, false));
    EXPECT_NEAR(std::sqrt(0.5), std::abs(DirectResponse(d, kF1 * kDt)), 1e-9);
    // A high-pass design has unit gain at half the sample rate.
    EXPECT_NEAR(1.0, std::abs(DirectResponse(d, 0.5)), 1e-12);

    for (int kind : {CTVRFilterParams::kBandPass, CTVRFilterParams::kBandStop}) {
        SCOPED_TRACE(kind);
        // Order 10 band kinds double to 20 poles, which pair into ten second-order sections with
        // none left over.
        ASSERT_TRUE(d.Design(kind, kF1, kF2, kDt, CTVRFilterParams::kButterworth, 10, -3.0, true));
        EXPECT_EQ(20, d.m_zPoleCount);
        EXPECT_EQ(10, d.GetSecondOrderSections());
        EXPECT_FALSE(d.HasFirstOrderSection());
    }
}

// Each case breaks one rule of Design; the object must keep its previous order-3 design and not
// set restart.
TEST(FilterDesign, RefusalsKeepThePreviousDesign)
{
    struct Case {
        const char* name;
        int kind;
        double f1, f2, dt;
        int design, order;
        double ripple;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"Bessel 11", 0, 50, 0, kDt, 0, 11, -3},    {"order 0", 0, 50, 0, kDt, 1, 0, -3},
        {"order 21", 0, 50, 0, kDt, 1, 21, -3},     {"pass kind 4", 4, 50, 0, kDt, 1, 4, -3},
        {"ripple 0", 0, 50, 0, kDt, 2, 4, 0},       {"ripple below -3.0103 dB", 0, 50, 0, kDt, 2, 4, -3.02},
        {"ripple NaN", 0, 50, 0, kDt, 2, 4, nan},   {"f1 0", 0, 0, 0, kDt, 1, 4, -3},
        {"f1 negative", 1, -5, 0, kDt, 1, 4, -3},   {"f1 at half the rate", 0, 500, 0, kDt, 1, 4, -3},
        {"f2 below f1", 2, 120, 50, kDt, 1, 4, -3}, {"f2 at half the rate", 3, 50, 500, kDt, 1, 4, -3},
        {"step 0", 0, 50, 0, 0, 1, 4, -3},          {"step NaN", 0, 50, 0, nan, 1, 4, -3},
    };
    CTVRFilterDesign reference;
    ASSERT_TRUE(reference.Design(CTVRFilterParams::kLowPass, kF1, 0, kDt, CTVRFilterParams::kButterworth, 3,
                                 -3, false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRFilterDesign d;
        ASSERT_TRUE(
            d.Design(CTVRFilterParams::kLowPass, kF1, 0, kDt, CTVRFilterParams::kButterworth, 3, -3, false));
        // Cleared so that a refusal which set it would show.
        d.m_restart = 0;
        EXPECT_FALSE(d.Design(c.kind, c.f1, c.f2, c.dt, c.design, c.order, c.ripple, false));
        // Compared to the bit against an independent design of the same request.
        EXPECT_EQ(3, d.m_zPoleCount);
        for (int i = 0; i <= 3; ++i) EXPECT_EQ(reference.m_xCoeffs[i], d.m_xCoeffs[i]);
        EXPECT_EQ(0, d.m_restart);
    }
    CTVRFilterDesign d;
    EXPECT_TRUE(
        d.Design(CTVRFilterParams::kLowPass, kF1, 0, kDt, CTVRFilterParams::kButterworth, 11, -3, true));
    EXPECT_TRUE(
        d.Design(CTVRFilterParams::kLowPass, kF1, 0, kDt, CTVRFilterParams::kChebyshev, 4, -3.01, false));
}

TEST(FilterDesign, DirectFormsThatLoseTheirResponseAreRefused)
{
    struct Case {
        const char* name;
        int kind;
        double f1, f2;
        int design, order;
        double ripple;
        bool designed;
    };
    // Orders 10 and 16 at these edges are refused as direct forms, while low orders are designed.
    const Case cases[] = {
        // Directly: 1.55 at 100.4 Hz and 0.81 at 105 Hz where the filter has 1.07 and 1.07.
        {"band pass Chebyshev 10", CTVRFilterParams::kBandPass, 100, 140, CTVRFilterParams::kChebyshev, 10,
         -1.0, false},
        {"band stop Bessel 10", CTVRFilterParams::kBandStop, 50, 120, CTVRFilterParams::kBessel, 10, -1.0,
         false},
        {"low pass Chebyshev 16", CTVRFilterParams::kLowPass, 50, 0, CTVRFilterParams::kChebyshev, 16, -1.0,
         false},
        {"band pass Butterworth 4", CTVRFilterParams::kBandPass, 100, 140, CTVRFilterParams::kButterworth, 4,
         -3.0, true},
        {"low pass Butterworth 10", CTVRFilterParams::kLowPass, 50, 0, CTVRFilterParams::kButterworth, 10,
         -3.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRFilterDesign d;
        ASSERT_TRUE(
            d.Design(CTVRFilterParams::kLowPass, kF1, 0, kDt, CTVRFilterParams::kButterworth, 3, -3, false));
        d.m_restart = 0;
        EXPECT_EQ(c.designed, d.Design(c.kind, c.f1, c.f2, kDt, c.design, c.order, c.ripple, false));
        if (!c.designed) {
            EXPECT_EQ(3, d.m_zPoleCount);  // the previous design stays
            EXPECT_EQ(0, d.m_restart);
        }
        // The same request as sections is designed, and a channel refuses the direct form unchanged.
        EXPECT_TRUE(d.Design(c.kind, c.f1, c.f2, kDt, c.design, c.order, c.ripple, true));
        CTVRChannel ch;
        FillXT(ch, {1, 4, 2, 8, 5, 7, 3, 6}, kDt);
        // The channel passes take the same decision about the direct form as Design.
        const bool filtered = c.kind == CTVRFilterParams::kBandPass
                                  ? ch.BandPass(c.f1, c.f2, c.design, c.order, c.ripple, false)
                              : c.kind == CTVRFilterParams::kBandStop
                                  ? ch.BandStop(c.f1, c.f2, c.design, c.order, c.ripple, false)
                                  : ch.LowPass(c.f1, c.design, c.order, c.ripple, false);
        EXPECT_EQ(c.designed, filtered);
        if (!c.designed) {
            // The fourth input sample, left as it was by the refused pass.
            EXPECT_EQ(8.0, ch.GetYData()[3]);
        }
    }
}

// Designs reaching from near DC to near half the sample rate, at high orders, where the poles of either
// band edge lie close to the unit circle: each design accepted must have the ideal response to 1e-8 as
// its rounded coefficients stand; refusing one is allowed only below 1e-4 of the sample rate.
TEST(FilterDesign, WideBandDesignsHaveTheIdealResponse)
{
    // A rate of 1000 Hz with f2 = 490 Hz puts the upper edge near half the rate; f1 = 0.1 Hz is
    // 1e-4 of the rate and must be designed, 1e-3 Hz is 1e-6 of it and may be refused.
    struct Case {
        int kind, design, order;
        double ripple, f1, f2, rate;
    };
    std::vector<Case> cases = {
        {CTVRFilterParams::kBandPass, CTVRFilterParams::kChebyshev, 16, -1.0, 4.41, 21609, 44100},
        {CTVRFilterParams::kBandStop, CTVRFilterParams::kChebyshev, 16, -1.0, 0.01, 490, 1000},
        {CTVRFilterParams::kBandPass, CTVRFilterParams::kButterworth, 16, -3.0, 0.001, 490, 1000},
        {CTVRFilterParams::kBandPass, CTVRFilterParams::kBessel, 10, -3.0, 0.1, 490, 1000},
    };
    // 4 kinds times 22 prototype-order pairs (Bessel only up to 10) times 2 lower edges: 176 cases
    // beyond the four above. Low- and high-pass kinds ignore f2.
    for (int kind = 0; kind < 4; ++kind)
        for (int design = 0; design < 3; ++design)
            for (int order : {1, 2, 5, 6, 9, 10, 13, 16})
                for (double f1 : {0.1, 1e-3})
                    if (design != CTVRFilterParams::kBessel || order <= 10)
                        cases.push_back({kind, design, order, -1.0, f1, 490, 1000});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " design " << c.design << " order " << c.order
                                        << " " << c.f1 << " to " << c.f2 << " Hz at " << c.rate << " Hz");
        CTVRFilterDesign d;
        const bool designed = d.Design(c.kind, c.f1, c.f2, 1.0 / c.rate, c.design, c.order, c.ripple, true);
        // Below 1e-4 of the rate refusing is allowed.
        if (c.f1 / c.rate >= 1e-4) {
            EXPECT_TRUE(designed);
        }
        if (!designed) continue;
        const long double a1 = static_cast<long double>(c.f1) / c.rate;
        const long double a2 = static_cast<long double>(c.f2) / c.rate;
        std::vector<long double> grid = {a1, a2, (a1 + a2) / 2};
        // 401 points spaced evenly on a log scale from 1e-7 to 0.499 of the rate, to reach the
        // band edges near DC.
        for (int i = 0; i <= 400; ++i) grid.push_back(1e-7L * std::pow(4.99e6L, i / 400.0L));
        // Linear points from 0.0025 to 0.4975 of the rate.
        for (int i = 1; i < 200; ++i) grid.push_back(0.5L * i / 200);
        long double deviation = 0.0L;
        for (long double alpha : grid) {
            const auto ideal = IdealResponse(d, c.kind, c.design, c.order, c.ripple, a1, a2, alpha);
            // A complex difference, so phase errors count as well as gain errors.
            deviation = std::max(deviation, std::abs(ExactCascadeResponse(d, alpha) - ideal));
        }
        EXPECT_LE(deviation, 1e-8L);
    }
}

TEST(ChannelFilter, FilteredSignalMatchesTheReference)
{
    const auto lines = ReadFixture("filter_signal.txt");
    ASSERT_EQ(3u, lines.size());
    // The fixture's lines are the input, its low-pass output and its high-pass output, and both
    // forms must give them.
    for (bool sections : {false, true}) {
        SCOPED_TRACE(sections);
        CTVRChannel c;
        FillXT(c, lines[0], kDt);
        ASSERT_TRUE(c.LowPass(kF1, CTVRFilterParams::kButterworth, 4, -3.0, sections));
        for (std::size_t i = 0; i < lines[1].size(); ++i)
            EXPECT_NEAR(lines[1][i], c.GetYData()[i], 1e-10) << i;
        FillXT(c, lines[0], kDt);
        ASSERT_TRUE(c.HighPass(kF1, CTVRFilterParams::kButterworth, 4, -3.0, sections));
        for (std::size_t i = 0; i < lines[2].size(); ++i)
            EXPECT_NEAR(lines[2][i], c.GetYData()[i], 1e-10) << i;
    }

    // The sample-by-sample filter of a sections design runs the same cascade.
    CTVRFilterDesign d;
    // Order 5 leaves a first-order section after two second-order ones, so FilterSample's last
    // step is exercised.
    ASSERT_TRUE(d.Design(CTVRFilterParams::kLowPass, kF1, 0, kDt, CTVRFilterParams::kBessel, 5, -3.0, true));
    CTVRChannel c;
    FillXT(c, lines[0], kDt);
    // The channel pass and the sample-by-sample filter both start from the design's restart state
    // and must agree.
    c.ApplyFilterSections(d);
    for (std::size_t i = 0; i < lines[0].size(); ++i)
        EXPECT_NEAR(c.GetYData()[i], d.FilterSample(lines[0][i]), 1e-12);
    ASSERT_TRUE(d.Design(CTVRFilterParams::kLowPass, kF1, 0, kDt, CTVRFilterParams::kBessel, 5, -3.0, false));
    // Exact equality: the direct-form case passes the sample through untouched.
    EXPECT_EQ(2.5, d.FilterSample(2.5));  // a direct-form design has no sections to run
}

TEST(ChannelFilter, ConstantsStayConstantWhereTheFilterStartsAtTheLevel)
{
    struct Case {
        const char* name;
        int kind;
        int design, order;
        double ripple;
        bool sections;
    };
    // The band stop's sections are normalised between DC and half the sample rate: each alone does not
    // pass DC with gain 1 (5 became 3.97, 4.00, 4.90, 5.75, 6.09 ...).
    const Case cases[] = {
        {"band stop Chebyshev 3, sections", CTVRFilterParams::kBandStop, CTVRFilterParams::kChebyshev, 3,
         -0.5, true},
        {"band stop Butterworth 4, sections", CTVRFilterParams::kBandStop, CTVRFilterParams::kButterworth, 4,
         -3.0, true},
        {"band stop Chebyshev 3, direct", CTVRFilterParams::kBandStop, CTVRFilterParams::kChebyshev, 3, -0.5,
         false},
        {"low pass Chebyshev 5, sections", CTVRFilterParams::kLowPass, CTVRFilterParams::kChebyshev, 5, -1.0,
         true},
        {"low pass Bessel 4, direct", CTVRFilterParams::kLowPass, CTVRFilterParams::kBessel, 4, -3.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannel ch;
        // 300 samples of 5: low-pass and band-stop kinds start their histories at the first
        // sample, so no transient may appear.
        FillXT(ch, std::vector<double>(300, 5.0), kDt);
        if (c.kind == CTVRFilterParams::kBandStop)
            ASSERT_TRUE(ch.BandStop(80.0, 160.0, c.design, c.order, c.ripple, c.sections));
        else
            ASSERT_TRUE(ch.LowPass(kF1, c.design, c.order, c.ripple, c.sections));
        for (std::uint32_t i = 0; i < ch.GetCount(); ++i) ASSERT_NEAR(5.0, ch.GetYData()[i], 1e-9) << i;
        if (!c.sections) continue;
        // The sample-by-sample filter starts the same way.
        CTVRFilterDesign d;
        // For low-pass the second edge, 160, is ignored.
        ASSERT_TRUE(d.Design(c.kind, c.kind == CTVRFilterParams::kBandStop ? 80.0 : kF1, 160.0, kDt, c.design,
                             c.order, c.ripple, true));
        // FilterSample from its restart must hold the constant just as the channel pass did.
        for (int i = 0; i < 300; ++i) ASSERT_NEAR(5.0, d.FilterSample(5.0), 1e-9) << i;
    }
}

TEST(ChannelFilter, ChannelsOfEveryShape)
{
    CTVRChannel c;
    FillXT(c, std::vector<double>(200, 3.0), kDt);
    // Low-pass Chebyshev sections start at the level, so the constant survives.
    ASSERT_TRUE(c.LowPass(kF1, CTVRFilterParams::kChebyshev, 5, -1.0, true));
    for (std::uint32_t i = 0; i < c.GetCount(); ++i) ASSERT_NEAR(3.0, c.GetYData()[i], 1e-9) << i;
    FillXT(c, std::vector<double>(200, 3.0), kDt);
    ASSERT_TRUE(c.HighPass(kF1, CTVRFilterParams::kButterworth, 2, -3.0, false));
    // High-pass histories start at 0, so the first output is b0 times the step's height and the
    // output decays towards 0 by sample 199.
    EXPECT_NEAR(3.0 * 0.80059240346033, c.GetYData()[0], 1e-9);  // the transient from rest: b0 * 3
    EXPECT_NEAR(0.0, c.GetYData()[199], 1e-6);

    FillXT(c, {5.0}, kDt);
    // A single sample is enough: a low-pass filter starting at the level returns it unchanged.
    EXPECT_TRUE(c.LowPass(kF1, CTVRFilterParams::kButterworth, 4, -3.0, true));
    EXPECT_EQ(5.0, c.GetYData()[0]);
    EXPECT_FALSE(c.LowPass(kF1, CTVRFilterParams::kBessel, 11, -3.0, true));

    // Explicit x: the regular step stands in for dx; irregular steps are refused.
    CTVRChannel xt, xy;
    const std::vector<double> y{1, 4, 2, 8, 5, 7, 3, 6};
    FillXT(xt, y, kDt);
    // The stored step must not be used once x is explicit.
    xy.m_dx = 99.0;  // stale
    for (std::size_t i = 0; i < y.size(); ++i) xy.AppendXY(1.0 + i * kDt, y[i]);
    ASSERT_EQ(CTVRChannel::kXY, xy.GetXType());
    ASSERT_TRUE(xt.BandPass(kF1, kF2, CTVRFilterParams::kButterworth, 2, -3.0, true));
    // The explicit regular step of kDt gives the same result as the regular channel.
    ASSERT_TRUE(xy.BandPass(kF1, kF2, CTVRFilterParams::kButterworth, 2, -3.0, true));
    for (std::size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(xt.GetYData()[i], xy.GetYData()[i], 1e-12);
    // One step now differs from the others, so the x values are irregular and the band stop is
    // refused with the data kept.
    xy.SetXAt(3, 1.0 + 3.5 * kDt);
    const std::vector<double> before(xy.GetYData(), xy.GetYData() + xy.GetCount());
    EXPECT_FALSE(xy.BandStop(kF1, kF2, CTVRFilterParams::kButterworth, 2, -3.0, true));
    EXPECT_EQ(before, std::vector<double>(xy.GetYData(), xy.GetYData() + xy.GetCount()));
    CTVRChannel z;
    // A matrix channel is refused.
    z.InitMatrix(4, 4);
    EXPECT_FALSE(z.LowPass(kF1, CTVRFilterParams::kButterworth, 2, -3.0, true));
}
