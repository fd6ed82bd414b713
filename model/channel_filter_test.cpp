// The channel filters at their start: a constant stays constant (or settles to exactly nothing where the
// design has no gain at DC) whatever the design's conditioning, and other signals see the designed
// recursion, checked against the same recursion in long double.
#include "model/channel.h"
#include "model/filter_design.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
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
};

std::string Describe(const Design& d)
{
    static const char* const kKinds[] = {"low pass", "high pass", "band pass", "band stop"};
    static const char* const kPrototypes[] = {"Bessel", "Butterworth", "Chebyshev"};
    return std::string(kKinds[d.kind]) + " " + kPrototypes[d.prototype] + " " + std::to_string(d.order) +
           " at " + std::to_string(d.f1) +
           (d.kind >= CTVRFilterParams::kBandPass ? "-" + std::to_string(d.f2) : "") +
           (d.sections ? ", sections" : ", direct");
}

bool Filter(CTVRChannel& c, const Design& d)
{
    const double f1 = d.f1 / kDt;
    const double f2 = d.f2 / kDt;
    const double ripple = -1.0;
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

// The designed filter over x in long double: the direct form, or the sections in turn.
std::vector<long double> Reference(const Design& d, const std::vector<double>& x)
{
    CTVRFilterDesign design;
    EXPECT_TRUE(design.Design(d.kind, d.f1 / kDt, d.f2 / kDt, kDt, d.prototype, d.order, -1.0, d.sections));
    std::vector<long double> y(x.begin(), x.end());
    const bool level = StartsAtLevel(d.kind);
    if (!d.sections) {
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
    // and drifted to 4.995.
    CTVRChannel reported;
    reported.m_dx = kDt;
    for (int i = 0; i < 20000; ++i) reported.AppendValue(5.0, false, 1);
    ASSERT_TRUE(reported.LowPass(5.0, CTVRFilterParams::kBessel, 9, -3.0, false));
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
