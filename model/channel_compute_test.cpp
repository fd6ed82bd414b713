// Element-wise transforms, arithmetic between channels, differences and integrals, moving windows,
// repairs, generators and appends.
#include "model/channel.h"
#include "tests/channel_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

using tvr::test::FillXT;
using tvr::test::FillXY;
using tvr::test::kNaN;
using tvr::test::Values;
using tvr::test::Xs;

void ExpectValuesNear(const std::vector<double>& expected, const CTVRChannel& c, double tol)
{
    ASSERT_EQ(expected.size(), c.GetCount());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(c.GetYData()[i]));
        else
            EXPECT_NEAR(expected[i], c.GetYData()[i], tol);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// element-wise transforms

TEST(ChannelCompute, ElementWiseTransforms)
{
    struct Case {
        const char* name;
        void (*apply)(CTVRChannel&);
        std::vector<double> expected;
    };
    // Applied to -1, 0, 0.25, 100.
    const Case cases[] = {
        {"abs", [](CTVRChannel& c) { c.Abs(); }, {1, 0, 0.25, 100}},
        {"negate", [](CTVRChannel& c) { c.Negate(); }, {1, -0.0, -0.25, -100}},
        {"log10", [](CTVRChannel& c) { c.Log10(); }, {0, 0, std::log10(0.25), 2}},
        {"ln", [](CTVRChannel& c) { c.Ln(); }, {0, 0, std::log(0.25), std::log(100.0)}},
        {"sqrt", [](CTVRChannel& c) { c.Sqrt(); }, {0, 0, 0.5, 10}},
        {"pow", [](CTVRChannel& c) { c.Pow(2.0); }, {1, 0, 0.0625, 10000}},
        {"divide", [](CTVRChannel& c) { c.DivideValues(4.0); }, {-0.25, 0, 0.0625, 25}},
        {"divide by 0", [](CTVRChannel& c) { c.DivideValues(0.0); }, {-1, 0, 0.25, 100}},
        {"all", [](CTVRChannel& c) { c.SetAllValues(3.0); }, {3, 3, 3, 3}},
        {"not", [](CTVRChannel& c) { c.Not(); }, {0, 1, 0, 0}},
        {"and 1", [](CTVRChannel& c) { c.And(1.0); }, {1, 0, 1, 1}},
        {"and 0", [](CTVRChannel& c) { c.And(0.0); }, {0, 0, 0, 0}},
        {"or 0", [](CTVRChannel& c) { c.Or(0.0); }, {1, 0, 1, 1}},
        {"or 1", [](CTVRChannel& c) { c.Or(1.0); }, {1, 1, 1, 1}},
        {"map", [](CTVRChannel& c) { c.MapRange(0, 100, 32, 212, "F"); }, {30.2, 32, 32.45, 212}},
        {"map a = b", [](CTVRChannel& c) { c.MapRange(1, 1, 0, 10, "F"); }, {-1, 0, 0.25, 100}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CTVRChannel c;
        FillXT(c, {-1, 0, 0.25, 100});
        c.m_unit = "C";
        k.apply(c);
        ExpectValuesNear(k.expected, c, 1e-12);
    }
    CTVRChannel c;
    FillXT(c, {0, 100});
    c.MapRange(0, 100, 32, 212, "F");
    EXPECT_EQ("F", c.GetUnit());

    CTVRChannel src;
    FillXT(src, {-4, 9}, 0.5);
    src.SetInvalidAt(0, true);
    c.SetSqrt(src);
    EXPECT_EQ((std::vector<double>{0, 3}), Values(c));
    EXPECT_TRUE(c.IsInvalidAt(0));  // flags stay
    EXPECT_EQ(0.5, c.m_dx);
    c.SetSquare(src);
    EXPECT_EQ((std::vector<double>{16, 81}), Values(c));
    c.SetAbs(c);
    EXPECT_EQ((std::vector<double>{16, 81}), Values(c));
}

// ---------------------------------------------------------------------------------------------------
// arithmetic between channels

TEST(ChannelCompute, ArithmeticByIndexAndOnTheGrid)
{
    struct Case {
        const char* name;
        std::vector<double> xa, ya;  // empty xa: XT with dx 1 and x0 = xa0
        double x0a;
        std::vector<double> xb, yb;
        double x0b, dxb;
        int op;
        std::vector<double> expected;
        double gridX0;
    };
    const Case cases[] = {
        {"same grid by index", {}, {1, 2, 3}, 0, {}, {10, 20, 30}, 0, 1, 0, {11, 22, 33}, 0},
        // Other count: the shorter channel holds its last value past its end.
        {"other count", {}, {0, 1, 2, 3}, 0, {}, {0, 10}, 0, 1, 0, {0, 11, 12, 13}, 0},
        {"x0 half a step off", {}, {0, 2, 4}, 0, {}, {0, 10, 20}, 0.5, 1, 0, {0, 7, 19}, 0},
        {"subtract by index", {}, {5, 5}, 0, {}, {1, 2}, 0, 1, 1, {4, 3}, 0},
        {"multiply on grid", {}, {1, 2, 3}, 1, {}, {2, 2}, 0, 1, 2, {2, 2, 4, 6}, 0},
        {"divide by zeros", {}, {1, 2, 3}, 0, {}, {0, 0, 0}, 0, 1, 3, {1, 2, 3}, 0},
        {"divide on grid, zero keeps", {}, {4, 6, 8}, 0, {}, {2, 0}, 1, 1, 3, {2, 3, 8}, 0},
        // Equal count, other x: interpolated onto a grid with the first channel's smallest step.
        {"explicit x, equal count",
         {0, 1, 2},
         {0, 1, 2},
         0,
         {0, 2, 4},
         {0, 2, 4},
         0,
         0,
         0,
         {0, 2, 4, 5, 6},
         0},
        {"explicit x, same axis", {0, 1, 3}, {1, 1, 1}, 0, {0, 1, 3}, {1, 2, 3}, 0, 0, 0, {2, 3, 4}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CTVRChannel a, b;
        if (k.xa.empty())
            FillXT(a, k.ya, 1.0, k.x0a);
        else
            FillXY(a, k.xa, k.ya);
        if (k.xb.empty())
            FillXT(b, k.yb, k.dxb, k.x0b);
        else
            FillXY(b, k.xb, k.yb);
        b.m_startTime = a.m_startTime;
        switch (k.op) {
            case 0:
                a.Add(b);
                break;
            case 1:
                a.Subtract(b);
                break;
            case 2:
                a.Multiply(b);
                break;
            default:
                a.Divide(b);
                break;
        }
        ExpectValuesNear(k.expected, a, 1e-12);
        if (k.xa.empty() || k.expected.size() != k.xa.size()) {
            EXPECT_EQ(k.gridX0, a.GetXAt(0));
        }
        EXPECT_FALSE(a.IsInvalidAt(0));
    }
}

TEST(ChannelCompute, CommonGridEdges)
{
    // 0.3 / 0.1 = 2.9999999999999996: the end on the grid keeps its point.
    CTVRChannel a, b;
    FillXT(a, {1, 1, 1}, 0.1);
    FillXT(b, {1, 2}, 0.3);
    a.Add(b);
    EXPECT_EQ(4u, a.GetCount());
    EXPECT_EQ(CTVRChannel::kXT, a.GetXType());
    EXPECT_NEAR(3.0, a.GetYData()[3], 1e-12);

    // A first channel without a usable step changes nothing.
    FillXY(a, {2}, {5});
    FillXT(b, {1, 2}, 1.0);
    EXPECT_FALSE(a.MakeCommonGrid(b, CTVRChannel::kOpAdd));
    a.Add(b);
    EXPECT_EQ((std::vector<double>{5}), Values(a));
    FillXT(a, {1, 2}, 1e-300);
    FillXT(b, {1, 2}, 1.0, 1.0);
    EXPECT_FALSE(a.MakeCommonGrid(b, CTVRChannel::kOpAdd));  // beyond the sample cap
    EXPECT_EQ(2u, a.GetCount());
    FillXT(a, {1, 2}, 1.0, 100.0);
    b.Clear();
    a.Add(b);  // an empty channel has no range to span
    EXPECT_EQ((std::vector<double>{1, 2}), Values(a));
}

TEST(ChannelCompute, LogicAndMagnitudes)
{
    CTVRChannel a, b, c;
    FillXT(a, {0, 1, 1, 0, 7});
    FillXT(b, {0, 0, 2, 1});
    a.And(b);
    EXPECT_EQ((std::vector<double>{0, 0, 1, 0, 7}), Values(a));  // past the shorter count: unchanged
    FillXT(a, {0, 1, 1, 0});
    a.Or(b);
    EXPECT_EQ((std::vector<double>{0, 1, 1, 1}), Values(a));

    FillXT(a, {3, 5, 1}, 1.0);
    a.m_name = "a";
    FillXT(b, {4, 12}, 2.0);
    b.m_name = "b";
    c.SetMagnitude2(a, b);
    EXPECT_EQ((std::vector<double>{5, 13}), Values(c));
    EXPECT_EQ("b", c.GetName());
    FillXT(b, {4, 12, 0}, 2.0);
    c.SetMagnitude2(a, b);  // tie: a
    EXPECT_EQ("a", c.GetName());
    FillXT(c, {12, 0}, 3.0);
    c.m_name = "c";
    c.SetMagnitude3(a, b, c);
    EXPECT_EQ((std::vector<double>{13, 13}), Values(c));
    EXPECT_EQ("c", c.GetName());

    FillXT(c, {12}, 1.0, 0.0);
    CTVRChannel m;
    m.SetMagnitude3OnGrid(a, b, c);
    EXPECT_EQ("a", m.GetName());
    EXPECT_EQ((std::vector<double>{13, 0, 0, 0, 0}), Values(m));  // b spans x 0 .. 4
}

// Components whose squares leave the range of doubles still give their magnitude (1e300 came out
// infinite, 1e-200 as 0), on all three roads; a NaN stays NaN.
TEST(ChannelCompute, MagnitudesOfComponentsAtTheEndsOfTheRange)
{
    struct Row {
        double a, b, c, magnitude2, magnitude3;
    };
    const Row rows[] = {
        {3, 4, 12, 5, 13},
        {3e300, 4e300, 12e300, 5e300, 13e300},
        {1e300, 0, 0, 1e300, 1e300},
        {-3e-200, 4e-200, 12e-200, 5e-200, 13e-200},
        {1.5e308, 1.5e308, 0, std::numeric_limits<double>::infinity(),
         std::numeric_limits<double>::infinity()},
        {kNaN, 1e300, 1e300, kNaN, kNaN},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.a) + ", " + std::to_string(r.b) + ", " + std::to_string(r.c));
        CTVRChannel a, b, c, m2, m3, grid;
        FillXT(a, {r.a, 1});
        FillXT(b, {r.b, 1});
        FillXT(c, {r.c, 1});
        m2.SetMagnitude2(a, b);
        m3.SetMagnitude3(a, b, c);
        grid.SetMagnitude3OnGrid(a, b, c);
        const auto check = [](double expected, double got) {
            if (std::isnan(expected) || std::isinf(expected))
                EXPECT_TRUE(got == expected || (std::isnan(got) && std::isnan(expected))) << got;
            else
                EXPECT_NEAR(expected, got, 1e-15 * expected);
        };
        check(r.magnitude2, m2.GetYData()[0]);
        check(r.magnitude3, m3.GetYData()[0]);
        check(r.magnitude3, grid.GetYData()[0]);
        EXPECT_EQ(std::sqrt(2.0), m2.GetYData()[1]);
        EXPECT_EQ(std::sqrt(3.0), m3.GetYData()[1]);
    }
}

// ---------------------------------------------------------------------------------------------------
// differences, integrals, running sums

TEST(ChannelCompute, DerivativesMarkNonFiniteSamples)
{
    CTVRChannel src, d;
    FillXY(src, {0, 1, 1, 3}, {0, 2, 3, 7});
    src.m_unit = "m";
    d.SetDerivative(src);
    EXPECT_EQ((std::vector<double>{2, 0, 2}), Values(d));
    EXPECT_TRUE(d.IsInvalidAt(1));  // over a repeated x
    EXPECT_FALSE(d.IsInvalidAt(2));
    EXPECT_EQ(1, d.m_hasInvalid);
    EXPECT_EQ("m/s", d.GetUnit());

    FillXT(src, {2, 3, 0, 5}, 0.5, 1.0);
    d.SetPercentChange(src);
    EXPECT_EQ((std::vector<double>{50, -100, 0}), Values(d));
    EXPECT_TRUE(d.IsInvalidAt(2));  // change from 0
    EXPECT_EQ(1.5, d.m_x0);
    EXPECT_EQ("%", d.GetUnit());
}

TEST(ChannelCompute, DifferenceAndCumulativeSumRestore)
{
    CTVRChannel c;
    FillXT(c, {3, 5, 4, 10}, 0.5, 2.0);
    c.Difference();
    EXPECT_EQ((std::vector<double>{2, -1, 6}), Values(c));
    c.CumulativeSum(3, 0);
    EXPECT_EQ((std::vector<double>{3, 5, 4, 10}), Values(c));
    EXPECT_EQ(2.0, c.m_x0);

    FillXY(c, {1, 2, 4, 8}, {3, 5, 4, 10});
    c.Difference();
    EXPECT_EQ((std::vector<double>{1, 2, 4}), Xs(c));
    c.CumulativeSum(3, 1);
    EXPECT_EQ((std::vector<double>{1, 2, 4, 8}), Xs(c));
    EXPECT_EQ((std::vector<double>{3, 5, 4, 10}), Values(c));
    EXPECT_TRUE(c.IsXAscending());

    FillXY(c, {0, 5, 6}, {0, 0, 0});
    c.Difference();  // steps 5 then 1: the x values fall
    EXPECT_FALSE(c.IsXAscending());
}

TEST(ChannelCompute, IntegralsAndCounterResets)
{
    CTVRChannel src, c;
    FillXT(src, {1, 2, 3}, 0.5);
    src.m_unit = "V";
    c.SetIntegral(src, 2.0);
    EXPECT_EQ((std::vector<double>{1, 1.5, 2.5, 4}), Values(c));
    EXPECT_EQ("Vs", c.GetUnit());
    src.Integrate(0.0);
    EXPECT_EQ((std::vector<double>{0, 0.5, 1.5, 3}), Values(src));

    FillXY(src, {0, 1}, {1, 1});
    FillXT(c, {9});
    c.SetIntegral(src, 0.0);  // explicit x keeps no usable dx: nothing
    EXPECT_EQ((std::vector<double>{9}), Values(c));
    src.Integrate(0.0);
    EXPECT_EQ(2u, src.GetCount());

    FillXT(c, {10, 11, 12, 2, 3});
    c.RemoveCounterResets();
    EXPECT_EQ((std::vector<double>{10, 11, 12, 13, 14}), Values(c));
    FillXT(c, {5, 6, kNaN, 1, 2});
    c.RemoveCounterResets();  // NaN counts as a fall, and so does the step after it
    EXPECT_EQ((std::vector<double>{5, 6, 7, 8, 9}), Values(c));
}

// ---------------------------------------------------------------------------------------------------
// moving windows

TEST(ChannelCompute, MovingMeanWithDecimation)
{
    CTVRChannel c;
    FillXT(c, {1, 2, 3, 4}, 0.5, 1.0);
    c.MovingMean(3, 1);
    ExpectValuesNear({1, 4.0 / 3, 2, 3}, c, 1e-15);
    FillXT(c, {1, 2, 3, 4}, 0.5, 1.0);
    c.MovingMean(3, 2);
    ExpectValuesNear({4.0 / 3, 3}, c, 1e-15);
    EXPECT_EQ(1.0, c.m_dx);
    EXPECT_EQ(1.5, c.m_x0);

    // An invalid sample reads 0 both when it enters and when it leaves.
    FillXT(c, {1, 1, 1, 100, 1, 1, 1, 1});
    c.SetInvalidAt(3, true);
    c.MovingMean(2, 1);
    ExpectValuesNear({1, 1, 1, 0.5, 0.5, 1, 1, 1}, c, 0);
    EXPECT_TRUE(c.IsInvalidAt(3));

    FillXY(c, {0, 1, 2}, {1, 2, 3});
    c.MovingMean(2, 1);  // explicit x: nothing
    EXPECT_EQ((std::vector<double>{1, 2, 3}), Values(c));
}

TEST(ChannelCompute, MovingRmsNeverNaN)
{
    CTVRChannel c;
    std::vector<double> y(10, 1e6);
    y.resize(30, 0.0);
    FillXT(c, y);
    c.MovingRms(3, 1);
    EXPECT_EQ(1e6, c.GetYData()[0]);
    EXPECT_NEAR(1e6, c.GetYData()[5], 1e-3);
    for (std::uint32_t i = 0; i < c.GetCount(); ++i) EXPECT_FALSE(std::isnan(c.GetYData()[i])) << i;
    FillXT(c, {3, 4, 0});
    c.MovingRms(2, 1);
    ExpectValuesNear({3, std::sqrt(12.5), std::sqrt(8.0)}, c, 1e-12);
}

// A value that is not a number or infinite spoils the windows it is in, as a plain sum of the window
// would, and no others: once it has left, the window is clean again. So does a finite value that dwarfs
// the others: while it is in the window the others are lost in its digits, and once it has left the
// window gives their mean again.
TEST(ChannelCompute, MovingMeanAndRmsRecoverAfterNonFiniteValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        std::vector<double> y;
    };
    const Row rows[] = {
        {"NaN in the middle", {1, 2, 3, kNaN, 5, 6, 7, 8, 9, 10, 11}},
        {"+inf and -inf in one window", {1, 2, inf, -inf, 5, 6, 7, 8, 9, 10, 11}},
        {"-inf", {1, 2, 3, 4, -inf, 6, 7, 8, 9, 10, 11}},
        {"NaN first", {kNaN, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"a square too large", {1, 2, 1e200, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"a huge value among equal ones", {5, 5, 5, 1e200, 5, 5, 5, 5, 5, 5, 5}},
        {"a huge square", {1, 2, 3, -1e100, 5, 6, 7, 8, 9, 10, 11}},
        {"a huge value first", {1e200, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"two huge values of either sign", {1, 2, 1e300, 4, -1e300, 6, 7, 8, 9, 10, 11}},
    };
    constexpr std::uint32_t kN = 3;
    for (const Row& row : rows) {
        for (const bool rms : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (rms ? ", rms" : ", mean"));
            CTVRChannel c;
            FillXT(c, row.y);
            if (rms)
                c.MovingRms(kN, 1);
            else
                c.MovingMean(kN, 1);
            ASSERT_EQ(row.y.size(), c.GetCount());
            // The definition: the mean of the last n values (or of their squares), the first sample
            // standing for those before the start; the first output is the first sample.
            // The terms are summed largest first, so that huge ones of either sign cancel before the
            // small ones come in.
            for (std::size_t i = 1; i < row.y.size(); ++i) {
                std::vector<long double> terms;
                for (std::size_t j = 0; j < kN; ++j) {
                    const long double v = i >= j ? row.y[i - j] : row.y[0];
                    terms.push_back(rms ? v * v : v);
                }
                // (NaN counts as the largest, which keeps the order strict.)
                std::sort(terms.begin(), terms.end(), [](long double a, long double b) {
                    if (std::isnan(a) || std::isnan(b)) return !std::isnan(b);
                    return std::fabs(a) > std::fabs(b);
                });
                long double sum = 0.0L;
                for (const long double t : terms) sum += t;
                // The root in long double: a mean of squares beyond the range of doubles has a root
                // within it.
                const double expected = static_cast<double>(rms ? std::sqrt(sum / kN) : sum / kN);
                const double got = c.GetYData()[i];
                if (std::isnan(expected) || std::isinf(expected))
                    EXPECT_TRUE(std::isnan(expected) ? std::isnan(got) : got == expected) << i << ": " << got;
                else
                    EXPECT_NEAR(expected, got, 1e-12 * std::fabs(expected)) << i;
            }
        }
    }
}

// Huge valid values (an overflow marker of 9.9e37, or 1e16) among values of about 1: while they are in a
// window its mean is theirs, but once they have left, the window is exact again, to the channel's end.
// The reference sums each window afresh in long double.
TEST(ChannelCompute, MovingWindowsAreExactAgainOnceHugeValuesHaveLeft)
{
    constexpr std::size_t kCount = 12000;
    constexpr std::size_t kAt = 5000;
    for (const double huge : {9.9e37, 1e16, -3e200}) {
        std::vector<double> y(kCount);
        for (std::size_t i = 0; i < kCount; ++i) y[i] = 1.0 + 0.5 * std::sin(0.01 * static_cast<double>(i));
        for (std::size_t i = kAt; i < kAt + 3; ++i) y[i] = huge;
        for (const int kind : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(huge) + (kind == 0   ? ", mean"
                                                 : kind == 1 ? ", rms"
                                                             : ", remove mean"));
            CTVRChannel c;
            FillXT(c, y);
            constexpr std::size_t kN = 50;
            if (kind == 0) c.MovingMean(kN, 1);
            if (kind == 1) c.MovingRms(kN, 1);
            if (kind == 2) c.RemoveMovingMean(51.0);  // 51 samples, 25 either side
            std::size_t first = kind == 2 ? kAt + 3 + 25 : kAt + 3 + kN;
            for (std::size_t i = first; i < kCount; ++i) {
                long double expected = 0.0L;
                if (kind == 2) {
                    const std::size_t lo = i - 25;
                    const std::size_t hi = std::min(kCount - 1, i + 25);
                    long double sum = 0.0L;
                    for (std::size_t j = lo; j <= hi; ++j) sum += y[j];
                    expected = y[i] - sum / static_cast<long double>(hi - lo + 1);
                } else {
                    long double sum = 0.0L;
                    for (std::size_t j = i + 1 - kN; j <= i; ++j)
                        sum += kind == 0 ? static_cast<long double>(y[j])
                                         : static_cast<long double>(y[j]) * y[j];
                    expected = kind == 0 ? sum / kN : std::sqrt(sum / kN);
                }
                ASSERT_NEAR(static_cast<double>(expected), c.GetYData()[i], 1e-12) << i;
            }
        }
    }
}

TEST(ChannelCompute, MovingMaxMinMatchTheirDefinitions)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    std::vector<double> y(300);
    std::vector<bool> invalid(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        y[i] = value(rng);
        if (rng() % 10 == 0) y[i] = kNaN;
        invalid[i] = rng() % 13 == 0;
    }
    for (std::size_t i = 100; i < 140; ++i) y[i] = kNaN;  // a window of NaN only

    for (bool max : {true, false}) {
        for (std::uint32_t n = 1; n <= 50; ++n) {
            for (std::uint32_t k = 1; k <= 4; ++k) {
                SCOPED_TRACE(testing::Message() << (max ? "max" : "min") << " n " << n << " k " << k);
                CTVRChannel c;
                FillXT(c, y, 0.25, 3.0);
                for (std::size_t i = 0; i < y.size(); ++i)
                    if (invalid[i]) c.SetInvalidAt(static_cast<std::uint32_t>(i), true);
                if (max)
                    c.MovingMax(n, k);
                else
                    c.MovingMin(n, k);
                // The definition: a plain loop over the window, starting from -1e300 (1e300).
                std::vector<double> expected;
                if (n < 2) {
                    expected = y;
                } else {
                    for (std::size_t i = 0; i < y.size(); ++i) {
                        double m = max ? -1e300 : 1e300;
                        for (std::size_t j = i + 1 > n ? i + 1 - n : 0; j <= i; ++j)
                            if (max ? y[j] > m : y[j] < m) m = y[j];
                        expected.push_back(m);
                    }
                    if (k >= 2) {
                        std::vector<double> kept;
                        for (std::size_t i = k - 1; i < expected.size(); i += k) kept.push_back(expected[i]);
                        expected = kept;
                    }
                }
                ASSERT_EQ(expected.size(), c.GetCount());
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    const double got = c.GetYData()[i];
                    ASSERT_TRUE(got == expected[i] || (std::isnan(got) && std::isnan(expected[i]))) << i;
                }
                if (n >= 2 && k >= 2) {
                    EXPECT_EQ(0.25 * k, c.m_dx);
                    EXPECT_EQ(3.0 + (k - 1) * 0.25, c.m_x0);
                }
            }
        }
    }
}

TEST(ChannelCompute, RemoveMovingMeanCutsTheWindowAtTheEdges)
{
    CTVRChannel c;
    FillXT(c, {1, 2, 3, 4, 5});
    c.RemoveMovingMean(3.0);
    ExpectValuesNear({-0.5, 0, 0, 0, 0.5}, c, 1e-15);
    FillXT(c, {1, 2, 4, 8, 16, 32}, 0.5);
    c.RemoveMovingMean(2.0);  // 4 points, raised to 5
    ExpectValuesNear({1 - 7.0 / 3, 2 - 15.0 / 4, 4 - 31.0 / 5, 8 - 62.0 / 5, 16 - 60.0 / 4, 32 - 56.0 / 3}, c,
                     1e-12);
    // A NaN spoils only the windows that hold it.
    FillXT(c, {1, kNaN, 3, 4, 5, 6, 7});
    c.RemoveMovingMean(3.0);
    ExpectValuesNear({kNaN, kNaN, kNaN, 0, 0, 0, 0.5}, c, 1e-15);
}

TEST(ChannelCompute, RemoveMovingMeanMatchesPlainWindowSums)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> value(-1000.0, 1000.0);
    // Long enough for the running sum to start afresh several times (every 4096 samples at least).
    std::vector<double> y(10000);
    for (double& v : y) v = value(rng);
    y[500] = kNaN;
    y[1500] = std::numeric_limits<double>::infinity();
    y[2500] = 1e15;  // a large value that must not spoil the windows after it
    y[7000] = -std::numeric_limits<double>::infinity();
    y[7001] = 1e12;
    for (double width : {3.0, 4.0, 17.0, 200.0, 1e9}) {
        SCOPED_TRACE(width);
        CTVRChannel c;
        FillXT(c, y);
        c.RemoveMovingMean(width);
        std::int64_t m = std::max<std::int64_t>(3, static_cast<std::int64_t>(std::min(width, 1e6)));
        if (m % 2 == 0) ++m;
        const std::int64_t n = static_cast<std::int64_t>(y.size());
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t lo = std::max<std::int64_t>(0, i - m / 2);
            const std::int64_t hi = std::min<std::int64_t>(n - 1, i + m / 2);
            double sum = 0.0;
            for (std::int64_t j = lo; j <= hi; ++j) sum += y[j];
            const double expected = y[i] - sum / static_cast<double>(hi - lo + 1);
            const double got = c.GetYData()[i];
            if (std::isnan(expected) || std::isinf(expected))
                ASSERT_TRUE(got == expected || (std::isnan(got) && std::isnan(expected))) << i;
            else
                ASSERT_NEAR(expected, got,
                            1e-9 * (1.0 + std::fabs(expected)) + 1e-15 * 1e15 * (width >= 200.0))
                    << i;
        }
    }
}

TEST(ChannelCompute, MedianPlateausAndSpikes)
{
    CTVRChannel c;
    FillXT(c, {1, 5, 2, 8, 3});
    c.Median3();
    EXPECT_EQ((std::vector<double>{1, 2, 5, 3, 3}), Values(c));

    FillXT(c, {0, 0, 0, 3, 3, 5, 5});
    c.InterpolatePlateaus();
    EXPECT_EQ((std::vector<double>{0, 1, 2, 3, 4, 5, 5}), Values(c));

    std::vector<double> y(300);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = 0.01 * static_cast<double>(i);
    y[150] += 10.0;
    FillXT(c, y);
    c.RemoveSpikes();
    EXPECT_NEAR(1.5, c.GetYData()[150], 1e-12);
    EXPECT_EQ(y[149], c.GetYData()[149]);
    EXPECT_EQ(y[151], c.GetYData()[151]);
}

// ---------------------------------------------------------------------------------------------------
// generators

// A sample that is not a number (and for the plateaus one that is infinite) loses only itself: it stays
// as it is, and the others come out as they would without it, each at its own place.
TEST(ChannelCompute, MedianAndPlateausPassByValuesThatAreNotNumbers)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        bool median;  // Median3, else InterpolatePlateaus
        std::vector<double> in, expected;
    };
    const Case cases[] = {
        {"median, NaN in the middle", true, {1, 5, kNaN, 2, 8, 3}, {1, 2, kNaN, 5, 3, 3}},
        {"median, NaN first", true, {kNaN, 1, 5, 2}, {kNaN, 1, 2, 2}},
        {"median, NaN last", true, {1, 5, 2, kNaN}, {1, 2, 2, kNaN}},
        {"median, two NaN together", true, {1, kNaN, kNaN, 5, 2, 8}, {1, kNaN, kNaN, 2, 5, 8}},
        {"median, two numbers left", true, {4, kNaN, 1}, {4, kNaN, 1}},
        {"median, nothing but NaN", true, {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}},
        {"plateaus, NaN ends a plateau", false, {0, 0, 0, kNaN, 3, 3, 5}, {0, 0.75, 1.5, kNaN, 3, 4, 5}},
        {"plateaus, NaN inside a plateau", false, {5, 5, kNaN, 5, 5, 7}, {5, 5.4, kNaN, 6.2, 6.6, 7}},
        {"plateaus, NaN first", false, {kNaN, 0, 0, 3}, {kNaN, 0, 1.5, 3}},
        {"plateaus, -inf last", false, {0, 0, 3, -inf}, {0, 1.5, 3, -inf}},
        {"plateaus, +inf inside a plateau", false, {0, 0, inf, 0, 3}, {0, 0.75, inf, 2.25, 3}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CTVRChannel c;
        FillXT(c, k.in);
        if (k.median)
            c.Median3();
        else
            c.InterpolatePlateaus();
        ASSERT_EQ(k.expected.size(), c.GetCount());
        for (std::size_t i = 0; i < k.expected.size(); ++i) {
            const double got = c.GetYData()[i];
            if (std::isnan(k.expected[i]) || std::isinf(k.expected[i]))
                EXPECT_TRUE(got == k.expected[i] || (std::isnan(got) && std::isnan(k.expected[i]))) << i;
            else
                EXPECT_NEAR(k.expected[i], got, 1e-12) << i;
        }
    }
}

// One huge value is a spike like any other: the threshold, ten standard deviations of the steps, stays
// finite (its squares overflowed from 1e154 on, and nothing was found).
TEST(ChannelCompute, RemoveSpikesFindsHugeSpikes)
{
    for (const double height : {10.0, 1e100, 1e200, 1e300, 1.7e308}) {
        SCOPED_TRACE(height);
        std::vector<double> y(300);
        for (std::size_t i = 0; i < y.size(); ++i) y[i] = 0.01 * static_cast<double>(i);
        y[150] = height;
        CTVRChannel c;
        FillXT(c, y);
        // The standard deviation against the same sums in long double, where the squares cannot overflow.
        long double mean = 0.0L;
        for (const double v : y) mean += v;
        mean /= y.size();
        long double squares = 0.0L;
        for (const double v : y) squares += (v - mean) * (v - mean);
        const double expected = static_cast<double>(std::sqrt(squares / (y.size() - 1)));
        EXPECT_NEAR(expected, c.GetStdDev(), 1e-12 * expected);

        c.RemoveSpikes();
        EXPECT_NEAR(1.5, c.GetYData()[150], 1e-12);
        EXPECT_EQ(y[149], c.GetYData()[149]);
        EXPECT_EQ(y[151], c.GetYData()[151]);
    }
}

TEST(ChannelCompute, Generators)
{
    const double a = 2.0;
    struct Case {
        const char* name;
        void (CTVRChannel::*make)(std::uint32_t, double, double, double, double);
        std::vector<double> expected;  // at phi = i * pi / 4
    };
    const double h = std::sqrt(2.0);
    const Case cases[] = {
        {"sine", &CTVRChannel::SetSineWave, {0, h, 2, h, 0, -h, -2, -h}},
        // sin(pi) is 1.2e-16 in doubles: still positive.
        {"square", &CTVRChannel::SetSquareWave, {-2, 2, 2, 2, 2, -2, -2, -2}},
        {"sawtooth", &CTVRChannel::SetSawtoothWave, {0, 0.5, 1, 1.5, 2, -1.5, -1, -0.5}},
        {"triangle", &CTVRChannel::SetTriangleWave, {0, 1, 2, 1, 0, -1, -2, -1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CTVRChannel c;
        FillXY(c, {0, 1}, {0, 1});
        c.SetInvalidAt(0, true);
        (c.*k.make)(8, 0.125, a, 1.0, 0.0);
        EXPECT_EQ(CTVRChannel::kXT, c.GetXType());
        EXPECT_EQ(0.0, c.m_x0);
        EXPECT_EQ(0.125, c.m_dx);
        EXPECT_EQ(0.0, c.m_startTime.frac);
        EXPECT_EQ(0, c.m_hasInvalid);
        ExpectValuesNear(k.expected, c, 1e-12);
        (c.*k.make)(0, 0.125, a, 1.0, 0.0);
        EXPECT_EQ(0u, c.GetCount());
    }
    CTVRChannel c;
    c.SetSineWave(2, 1.0, 1.0, 0.0, 90.0);  // the phase is in degrees
    ExpectValuesNear({1, 1}, c, 1e-15);

    c.SetLine(2.0, 1.0, 5, 1.0, 3.0);
    EXPECT_EQ(1.0, c.m_x0);
    EXPECT_EQ(0.5, c.m_dx);
    EXPECT_EQ((std::vector<double>{3, 4, 5, 6, 7}), Values(c));
    c.SetLine(2.0, 1.0, 5, 3.0, 3.0);
    EXPECT_EQ(0u, c.GetCount());
    EXPECT_THROW(c.SetSineWave(CTVRChannel::kMaxSamples, 1.0, 1.0, 1.0, 0.0), std::bad_alloc);
}

// ---------------------------------------------------------------------------------------------------
// appends

TEST(ChannelCompute, Appends)
{
    CTVRChannel c;
    const double d[] = {1, 2, 3};
    const float f[] = {4, 5};
    c.AppendDoubles(d, 3);
    c.AppendFloats(f, 2);
    c.AppendDoubles(nullptr, 3);
    c.AppendValueText("6.5");
    c.AppendValuesFrom(c);
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6.5, 1, 2, 3, 4, 5, 6.5}), Values(c));
    EXPECT_EQ(CTVRChannel::kXT, c.GetXType());

    CTVRChannel xy;
    const double xs[] = {0, 1, 2};
    xy.AppendXYDoubles(xs, d, 3);
    EXPECT_EQ(CTVRChannel::kXY, xy.GetXType());
    const float fx[] = {1.5f, 3};
    xy.AppendXYFloats(fx, f, 2);  // 1.5 after 2: no longer ascending
    EXPECT_EQ((std::vector<double>{0, 1, 2, 1.5, 3}), Xs(xy));
    EXPECT_FALSE(xy.IsXAscending());
    xy.AppendXYText(4, "7.25");
    EXPECT_EQ(7.25, xy.GetLastValue());
    xy.AppendAtTime(xy.m_startTime + 9.0, 1.0);
    EXPECT_EQ(9.0, xy.GetLastX());
    xy.SetInvalidAt(0, true);
    CTVRChannel copy;
    copy.AppendXYFrom(xy);
    copy.AppendXYFrom(copy);
    EXPECT_EQ(14u, copy.GetCount());
    EXPECT_FALSE(copy.IsInvalidAt(0));  // appended samples are valid
    EXPECT_EQ(4.0, copy.GetXAt(12));

    // The count is checked before anything is read or written.
    EXPECT_THROW(c.AppendDoubles(d, CTVRChannel::kMaxSamples), std::bad_alloc);
    EXPECT_THROW(xy.AppendXYDoubles(xs, d, CTVRChannel::kMaxSamples), std::bad_alloc);
    EXPECT_EQ(12u, c.GetCount());
    EXPECT_EQ(7u, xy.GetCount());

    FillXT(c, {1, 2});
    c.AppendXYFrom(xy);  // XT with samples: nothing
    EXPECT_EQ(2u, c.GetCount());
}
