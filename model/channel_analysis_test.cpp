// Statistics, derived channels, quantisation, sorting, editing and resampling of channels.
#include "foundation/file.h"
#include "model/channel.h"
#include "tests/channel_fixtures.h"
#include "tests/scoped_env.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tvr::test::FillXT;
using tvr::test::FillXY;
using tvr::test::kNaN;
using tvr::test::Values;
using tvr::test::Xs;

// Compares a channel's y values one by one with a tolerance, where a tolerance of 0 demands exact
// equality. The ASSERT on the count ends only this helper, not the calling test, so a size
// mismatch is reported once and the loop never reads past the channel's samples.
void ExpectValuesNear(const std::vector<double>& expected, const CTVRChannel& c, double tol)
{
    ASSERT_EQ(expected.size(), c.GetCount());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Tags any failure with the sample index, so a mismatch names the sample it happened at.
        SCOPED_TRACE(i);
        EXPECT_NEAR(expected[i], c.GetYData()[i], tol);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// statistics and searches

TEST(ChannelAnalysis, StatisticsOverValidSamples)
{
    CTVRChannel c;
    FillXT(c, {1, 2, 3, 4});
    c.AppendValue(100.0, true, 1);  // invalid: kept out of every valid-sample statistic
    // The four valid samples give 1 + 4 + 9 + 16 = 30, so RMS = sqrt(30 / 4). The sum 10 and the
    // count 4 likewise leave out the flagged 100.
    EXPECT_DOUBLE_EQ(std::sqrt(30.0 / 4.0), c.GetRms());
    EXPECT_DOUBLE_EQ(10.0, c.GetSum());
    EXPECT_EQ(4u, c.CountValid());
    // The mean is 2.5 and the squared deviations are 2.25 + 0.25 + 0.25 + 2.25 = 5. Dividing by n
    // - 1 = 3 gives the sample standard deviation.
    EXPECT_DOUBLE_EQ(std::sqrt(5.0 / 3.0), c.GetStdDev());

    // Large offsets must not cancel the deviation away.
    FillXT(c, {1e9 + 1, 1e9 + 2, 1e9 + 3});
    // The mean is 1e9 + 2 and the deviations are -1, 0 and 1, so 2 / (3 - 1) = 1 exactly.
    // Subtracting sums of squares near 1e18 in double would lose these units.
    EXPECT_DOUBLE_EQ(1.0, c.GetStdDev());

    // With no samples, or with one sample where n - 1 = 0, both statistics return 0 rather than
    // dividing by zero.
    CTVRChannel empty;
    EXPECT_EQ(0.0, empty.GetRms());
    EXPECT_EQ(0.0, empty.GetStdDev());
    FillXT(c, {7});
    EXPECT_EQ(0.0, c.GetStdDev());
}

// Every statistic leaves out what is not a number or infinite, as it leaves out invalid samples: the
// result is that of the channel without those samples, computed here in long double.
TEST(ChannelAnalysis, StatisticsLeaveOutWhatIsNotANumber)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> numbers = {1.5, -2.0, 3.25, 4.0, 0.5, 7.0};
    const struct {
        const char* name;
        std::vector<double> bad;
    } rows[] = {
        {"NaN", {kNaN}}, {"+inf", {inf}}, {"-inf", {-inf}}, {"NaN and both infinities", {kNaN, inf, -inf}}};
    // Reference values over the six numbers only, accumulated in long double so the expected
    // results carry no rounding of their own. The sum is 14.25 and the mean 2.375.
    long double sum = 0.0L, squares = 0.0L;
    for (const double v : numbers) {
        sum += v;
        squares += static_cast<long double>(v) * v;
    }
    const long double n = static_cast<long double>(numbers.size());
    const long double mean = sum / n;
    long double deviations = 0.0L;
    for (const double v : numbers) deviations += (v - mean) * (v - mean);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<double> y = numbers;
        // The bad values go in at index 2, between numbers, so the statistics must skip them in
        // mid-run and not only at the ends.
        y.insert(y.begin() + 2, row.bad.begin(), row.bad.end());
        CTVRChannel c;
        FillXT(c, y);
        c.AppendValue(100.0, true, 1);  // and an invalid sample
        EXPECT_DOUBLE_EQ(static_cast<double>(sum), c.GetSum());
        EXPECT_DOUBLE_EQ(static_cast<double>(mean), c.GetMean());
        EXPECT_DOUBLE_EQ(static_cast<double>(std::sqrt(squares / n)), c.GetRms());
        EXPECT_DOUBLE_EQ(static_cast<double>(std::sqrt(deviations / (n - 1))), c.GetStdDev());
        // The range stops at count - 2, the last number, so the flagged 100 at count - 1 stays
        // outside it.
        EXPECT_EQ(7.0, c.GetMaxValue(0, c.GetCount() - 2));  // (these two do not read the flags)
        EXPECT_EQ(-2.0, c.GetMinValue(0, c.GetCount() - 2));
        double lo = 0, hi = 0, m = 0, deviation = 0, xLo = 0, xHi = 0;
        // GetStatistics returns, through references, the minimum, maximum, mean and deviation,
        // plus the x of the minimum and of the maximum. The non-numbers are skipped here as well.
        c.GetStatistics(lo, hi, m, deviation, xLo, xHi);
        EXPECT_EQ(-2.0, lo);
        EXPECT_EQ(7.0, hi);
        EXPECT_EQ(static_cast<double>(c.GetCount() - 2), xHi);  // the last number, at x = its index
        EXPECT_DOUBLE_EQ(static_cast<double>(mean), m);
        EXPECT_DOUBLE_EQ(static_cast<double>(std::sqrt(deviations / (n - 1))), deviation);
    }
}

TEST(ChannelAnalysis, RegressionAndDirections)
{
    CTVRChannel c;
    // The third and fourth arguments are dx and x0. So x runs 10, 11, 12, 13, and 2 * 10 - 19 = 1
    // gives the first value.
    FillXT(c, {1, 3, 5, 7}, 1.0, 10.0);  // y = 2 x - 19
    double slope = 0, intercept = 0;
    c.GetRegression(&slope, &intercept);
    EXPECT_NEAR(2.0, slope, 1e-12);
    EXPECT_NEAR(-19.0, intercept, 1e-9);
    FillXT(c, {4});
    c.GetRegression(&slope, &intercept);  // one sample: d = 0
    // Both outputs are set to 0, not left holding the earlier regression.
    EXPECT_EQ(0.0, slope);
    EXPECT_EQ(0.0, intercept);

    // 350 and 10 degrees average to 0 across north; both lie 10 degrees from it.
    FillXT(c, {350, 10}, 0.5);
    double lo, hi, mean, dev, xLo, xHi;
    // The last two arguments bound the sample range; with 0, 0 both samples are taken in.
    c.GetDirectionStatistics(&lo, &hi, &mean, &dev, &xLo, &xHi, 0, 0);
    EXPECT_EQ(10.0, lo);
    // Minimum and maximum are the plain numeric ones, 10 and 350, not wrapped across north.
    EXPECT_EQ(350.0, hi);
    EXPECT_NEAR(0.0, mean, 1e-12);
    // Each angle lies 10 degrees from the mean, so 100 + 100 over n - 1 = 1 gives sqrt(200).
    EXPECT_NEAR(std::sqrt(200.0), dev, 1e-9);
    // xLo is the x of the minimum, 10, which sits at index 1 with dx 0.5. xHi is the x of 350 at
    // index 0.
    EXPECT_EQ(0.5, xLo);
    EXPECT_EQ(0.0, xHi);
    // The x outputs may be null. With a range that holds no samples, the remaining outputs come
    // back 0.
    c.GetDirectionStatistics(&lo, &hi, &mean, &dev, nullptr, nullptr, 2, 5);  // first = end after the limit
    EXPECT_EQ(0.0, lo);
    EXPECT_EQ(0.0, dev);
}

TEST(ChannelAnalysis, Searches)
{
    CTVRChannel c;
    // dx 2 places the five samples at x = 0, 2, 4, 6, 8.
    FillXT(c, {0, 1, 2, 1, 0}, 2.0);
    struct Case {
        double level;
        std::uint32_t start;
        std::int32_t kind;
        std::uint32_t expected;
    };
    // Each row is level, start index, kind and expected index. At level 1.5, kind 0 finds the rise
    // between 1 and 2 at index 2, while kind 1 skips it and finds the fall at 3. Level 1.0 is met
    // at index 1. A level never reached, or no crossing after the start, gives 0.
    const Case cases[] = {
        {1.5, 0, 0, 2},  // from 0 the check starts at 1
        {1.5, 0, 1, 3}, {1.5, 3, 2, 3}, {1.0, 0, 0, 1}, {5.0, 0, 2, 0}, {0.5, 4, 0, 0},
    };
    for (const Case& k : cases) {
        // One number names the row: the level, plus 10 per start index, plus 100 per kind.
        SCOPED_TRACE(k.level + k.start * 10 + k.kind * 100);
        EXPECT_EQ(k.expected, c.FindCrossing(k.level, k.start, k.kind));
    }
    EXPECT_EQ(8.0, c.GetLastX());
    EXPECT_EQ(0.0, c.GetXOfMinimum());
    // Gives the x of the first sample beyond 2.5, which is 4. For 100, which lies beyond every
    // sample, it gives the last x, 8.
    EXPECT_EQ(4.0, c.GetNextX(2.5));
    EXPECT_EQ(8.0, c.GetNextX(100.0));
    // Only x = 2, 4, 6 lie in [1, 7], with values 1, 2, 1.
    EXPECT_EQ(2.0, c.GetMaxValueBetween(1.0, 7.0));
    EXPECT_EQ(1.0, c.GetMinValueBetween(1.0, 7.0));
    // The steps +1, +1, -1, -1 differ, so the values are not evenly spaced. For 10, 8, 6, 4 every
    // step is -2.
    EXPECT_FALSE(c.IsEvenlySpacedValues());
    FillXT(c, {10, 8, 6, 4});
    EXPECT_TRUE(c.IsEvenlySpacedValues());  // falling steps
}

TEST(ChannelAnalysis, ValueExportsAndExplicitXViews)
{
    CTVRChannel c;
    FillXY(c, {1, 2, 4}, {10, 20, 30});
    double d[5] = {-1, -1, -1, -1, -1};
    // Only the channel's three values are written, so d[3] and d[4] keep -1 although room for five
    // was given.
    c.CopyValuesToDoubles(d, 5);
    EXPECT_EQ(30.0, d[2]);
    EXPECT_EQ(-1.0, d[3]);
    CTVRChannel xs;
    // The x values become the y values of a channel with implicit x.
    c.XValuesToChannel(xs);
    EXPECT_EQ(CTVRChannel::kXT, xs.GetXType());
    EXPECT_EQ((std::vector<double>{1, 2, 4}), Values(xs));
    c.XValuesToChannel(c);  // its own target: the x values are read first
    EXPECT_EQ((std::vector<double>{1, 2, 4}), Values(c));
    EXPECT_EQ(0.0, c.GetPathLength());  // not explicit-x any more
}

// ---------------------------------------------------------------------------------------------------
// histogram

TEST(ChannelAnalysis, HistogramClasses)
{
    CTVRChannel src;
    FillXT(src, {0, 1, 2, 3, kNaN});
    src.m_name = "speed";
    src.m_unit = "km/h";
    CTVRChannel h;
    FillXY(h, {1, 2}, {1, 2});
    // Centre 0.5 and width 1 make classes from 0 to 1, 1 to 2 and so on. Each of 0..3 counts once
    // and the NaN not at all. The XY target becomes XT, with x0 at the lower edge of the first
    // class and dx equal to the width.
    h.SetHistogram(src, 1.0, 0.5);
    EXPECT_EQ(CTVRChannel::kXT, h.GetXType());
    EXPECT_EQ(0.0, h.m_x0);
    EXPECT_EQ(1.0, h.m_dx);
    EXPECT_EQ((std::vector<double>{1, 1, 1, 1}), Values(h));
    EXPECT_EQ("speed", h.GetName());
    // The source's unit becomes the histogram's x unit, since the classes are ranges of source
    // values.
    EXPECT_EQ("km/h", h.GetXUnit());

    // Centres at 0 + k * 2: the classes start at -1.
    FillXT(src, {0, 0.9, 1.1, 3.5});
    // Width 2 with centre 0 gives the classes -1..1, 1..3 and 3..5. So 0 and 0.9 fall in the first
    // class, 1.1 in the second and 3.5 in the third.
    h.SetHistogram(src, 2.0, 0.0);
    EXPECT_EQ(-1.0, h.m_x0);
    EXPECT_EQ((std::vector<double>{2, 1, 1}), Values(h));

    // A width below the spacing of the values near the minimum ends with one class.
    FillXT(src, {1e20, 1e20});
    h.SetHistogram(src, 1.0, 0.0);
    EXPECT_EQ((std::vector<double>{2}), Values(h));

    // The histogram of itself.
    FillXT(h, {5, 5, 6});
    // The source is read before the target is rewritten. 5 and 5 fall in the class from 5 to 6,
    // and 6 falls in the next.
    h.SetHistogram(h, 1.0, 0.5);
    EXPECT_EQ((std::vector<double>{2, 1}), Values(h));
}

TEST(ChannelAnalysis, HistogramRefusalsChangeNothing)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<double> values;
        double width, centre;
    };
    // The "too many classes" row asks for about 1e12 classes over a range of 1. Every row must
    // leave the target untouched.
    const Case cases[] = {
        {"zero width", {1, 2}, 0.0, 0.0},         {"negative width", {1, 2}, -1.0, 0.0},
        {"NaN width", {1, 2}, kNaN, 0.0},         {"infinite width", {1, 2}, inf, 0.0},
        {"NaN centre", {1, 2}, 1.0, kNaN},        {"infinite value", {1, inf}, 1.0, 0.0},
        {"too many classes", {0, 1}, 1e-12, 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CTVRChannel src;
        FillXT(src, k.values);
        CTVRChannel h;
        FillXT(h, {7, 8, 9}, 0.5);
        h.m_name = "kept";
        h.SetHistogram(src, k.width, k.centre);
        // Values, name and dx are all checked, so a refusal must return before any part of the
        // target is written.
        EXPECT_EQ((std::vector<double>{7, 8, 9}), Values(h));
        EXPECT_EQ("kept", h.GetName());
        EXPECT_EQ(0.5, h.m_dx);
    }
}

// ---------------------------------------------------------------------------------------------------
// peaks, valleys, comparisons

TEST(ChannelAnalysis, PeaksAndValleys)
{
    struct Case {
        const char* name;
        std::vector<double> y;
        double threshold;
        bool merge, valleys;
        std::vector<double> x, values;
    };
    // Each row gives the source y, threshold, merge flag and valleys flag, then the expected x and
    // values. With merge, samples that stay above the threshold form one excursion, reported at
    // its highest point: 5, 4, 6 never fall to 1, so only 6 at x = 3 remains, while a drop to 0
    // splits two peaks. A peak equal to the threshold is not reported. Of two equal plateau
    // samples, the later one is reported.
    const Case cases[] = {
        {"fall between peaks", {0, 5, 0, 6, 0}, 1, true, false, {1, 3}, {5, 6}},
        {"merged excursion", {0, 5, 4, 6, 0}, 1, true, false, {3}, {6}},
        {"merged lower second", {0, 6, 4, 5, 0}, 1, true, false, {1}, {6}},
        {"no merge", {0, 5, 4, 6, 0}, 1, false, false, {1, 3}, {5, 6}},
        {"below threshold", {0, 5, 0}, 5, true, false, {}, {}},
        {"plateau edge", {0, 5, 5, 0}, 1, false, false, {2}, {5}},
        {"valleys", {0, -5, -4, -6, 0}, -1, true, true, {3}, {-6}},
        {"too short", {0, 5}, 1, false, false, {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CTVRChannel src;
        FillXT(src, k.y);
        src.m_unit = "V";
        CTVRChannel out;
        if (k.valleys)
            out.FindValleys(src, k.threshold, k.merge);
        else
            out.FindPeaks(src, k.threshold, k.merge);
        EXPECT_EQ(k.x, Xs(out));
        EXPECT_EQ(k.values, Values(out));
        // The output takes the source's unit.
        EXPECT_EQ("V", out.GetUnit());
    }
}

TEST(ChannelAnalysis, PeaksOfExplicitXSourceSitAtItsX)
{
    CTVRChannel src;
    // Peaks at indexes 1 and 3 must be reported at the source's own x, 11 and 16.
    FillXY(src, {10, 11, 15, 16, 20}, {0, 5, 0, 6, 0});
    src.m_startTime = CTVRTime(2020, 3, 4, 5, 6, 7.0);
    CTVRChannel out;
    out.FindPeaks(src, 1.0, true);
    EXPECT_EQ((std::vector<double>{11, 16}), Xs(out));
    EXPECT_TRUE(src.m_startTime == out.m_startTime);
    // Here the source and the output are the same channel.
    src.FindPeaks(src, 1.0, true);  // in place
    EXPECT_EQ((std::vector<double>{11, 16}), Xs(src));
}

TEST(ChannelAnalysis, CompareSamples)
{
    CTVRChannel a, b;
    FillXY(a, {0, 1, 2}, {1, 2, 3});
    a.m_name = "a";
    a.m_startTime = CTVRTime(2020, 3, 4, 5, 6, 7.0);
    FillXY(b, {0, 1.5, 2}, {1, 4, 2});
    double maxDx = -1, maxDy = -1, meanDx = -1, meanDy = -1;
    CTVRChannel diff;
    // Samples are paired by index. The x differences 0, 0.5, 0 give a maximum of 0.5 and a mean of
    // 0.5 / 3. The y differences a - b = 0, -2, 1 give a maximum magnitude of 2 and a mean
    // magnitude of 1.
    ASSERT_TRUE(a.CompareSamples(b, &maxDx, &maxDy, &meanDx, &meanDy, &diff));
    EXPECT_EQ(0.5, maxDx);
    EXPECT_EQ(2.0, maxDy);
    EXPECT_DOUBLE_EQ(0.5 / 3, meanDx);
    EXPECT_DOUBLE_EQ(1.0, meanDy);
    // The difference channel is named after this channel with "Differenz" appended. It keeps this
    // channel's x and start time.
    EXPECT_EQ("aDifferenz", diff.GetName());
    EXPECT_EQ(CTVRChannel::kXY, diff.GetXType());
    EXPECT_EQ((std::vector<double>{0, -2, 1}), Values(diff));
    EXPECT_EQ((std::vector<double>{0, 1, 2}), Xs(diff));
    EXPECT_TRUE(a.m_startTime == diff.m_startTime);

    // The difference may be one of the two channels.
    ASSERT_TRUE(a.CompareSamples(b, nullptr, nullptr, nullptr, nullptr, &b));
    EXPECT_EQ((std::vector<double>{0, -2, 1}), Values(b));

    maxDx = maxDy = meanDx = meanDy = -1;
    FillXY(b, {0, 1}, {1, 2});
    // Different counts make the comparison fail before any output is written, as the untouched -1
    // values show.
    EXPECT_FALSE(a.CompareSamples(b, &maxDx, &maxDy, &meanDx, &meanDy, nullptr));
    EXPECT_EQ(-1.0, maxDx);
    EXPECT_EQ(-1.0, meanDy);
    CTVRChannel t1, t2;
    FillXT(t1, {1, 2}, 1.0);
    FillXT(t2, {1, 2}, 2.0);
    // Equal counts but different dx also make it fail.
    EXPECT_FALSE(t1.CompareSamples(t2, &maxDx, &maxDy, &meanDx, &meanDy, nullptr));
    FillXT(t1, {5, 7}, 2.0, 3.0);
    FillXT(t2, {1, 2}, 2.0, 3.0);
    // diff starts with one sample at dx 1 and x0 0. The result replaces that with two samples
    // placed at this channel's x0 3 and dx 2.
    FillXT(diff, {0}, 1.0, 0.0);
    ASSERT_TRUE(t1.CompareSamples(t2, nullptr, nullptr, nullptr, nullptr, &diff));
    EXPECT_EQ((std::vector<double>{3, 5}), Xs(diff));  // at this channel's x
}

// ---------------------------------------------------------------------------------------------------
// quantisation, convolution, correlation

TEST(ChannelAnalysis, Quantize)
{
    CTVRChannel c;
    // One bit: step max - min = 3, multiples counted from 0, exact halves down.
    FillXT(c, {0, 1, 1.5, 2, 3});
    c.QuantizeBits(1);
    // 1.5 lies exactly halfway between 0 and 3 and goes down; 2 is nearer 3.
    ExpectValuesNear({0, 0, 0, 3, 3}, c, 0);

    struct Case {
        const char* name;
        std::vector<double> y;
        double step;
        std::vector<double> expected;
    };
    // Values already spaced by a multiple of the step stay put: 0.1, 0.6, 1.1 with step 0.5, or
    // spacing 0.5 with step 0.25. Values on a finer grid round to multiples of the step, with ties
    // going down, negatives included (-0.5 to -1, -1.5 to -2). Values on no grid go to the nearest
    // multiple of the step: 0.3 to 0.5, 0.74 to 0.5, sqrt(2) to 1.5. A zero or NaN step changes
    // nothing.
    const Case cases[] = {
        {"on a finer grid", {0, 0.5, 1, 1.5}, 1.0, {0, 0, 1, 1}},
        {"already on the grid", {0.1, 0.6, 1.1}, 0.5, {0.1, 0.6, 1.1}},
        {"grid coarser than step", {0, 0.5, 1}, 0.25, {0, 0.5, 1}},
        {"negative halves down", {-0.5, -1.5, -0.4}, 1.0, {-1, -2, 0}},
        {"no grid", {0.3, 0.74, std::sqrt(2.0)}, 0.5, {0.5, 0.5, 1.5}},
        {"zero step", {0.3, 0.74}, 0.0, {0.3, 0.74}},
        {"NaN step", {0.3, 0.74}, kNaN, {0.3, 0.74}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FillXT(c, k.y);
        c.QuantizeStep(k.step);
        // 1e-15 allows for rounding in the step arithmetic.
        ExpectValuesNear(k.expected, c, 1e-15);
    }
    FillXT(c, {2, 2, 2});
    // Equal maximum and minimum leave no range to divide, so the values stay as they are.
    c.QuantizeBits(4);  // max = min
    ExpectValuesNear({2, 2, 2}, c, 0);
}

TEST(ChannelAnalysis, ConvolveAndCorrelate)
{
    CTVRChannel c, k;
    FillXT(c, {1, 2, 3}, 0.5, 2.0);
    c.AppendValue(4, true, 1);  // the stored value takes part; the result is all valid
    FillXT(k, {1, 1});
    // Full convolution with {1, 1} gives 4 + 2 - 1 = 5 outputs: 1, 1 + 2, 2 + 3, 3 + 4, 4.
    c.Convolve(k);
    ExpectValuesNear({1, 3, 5, 7, 4}, c, 0);
    // The capacity matches the new count exactly, and dx and x0 are kept.
    EXPECT_EQ(5u, c.GetCapacity());
    EXPECT_EQ(0.5, c.m_dx);
    EXPECT_EQ(2.0, c.m_x0);
    EXPECT_FALSE(c.IsInvalidAt(3));

    FillXT(c, {1, 0, 0, 0});
    FillXT(k, {1, 2});
    // Circular correlation divided by the channel's energy. Output 0 is 1 * 1, output 3 is c[3] *
    // 1 + c[0] * 2 after wrapping, and the energy is 1.
    c.Correlate(k);
    ExpectValuesNear({1, 0, 0, 2}, c, 0);
    FillXT(c, {1, 2});
    c.Correlate(c);  // E = 5: (1 + 4) / 5 and (2 + 2) / 5
    ExpectValuesNear({1, 0.8}, c, 1e-15);
    FillXT(c, {0, 0});
    // Zero energy gives zeros, not a division by zero.
    c.Correlate(k);
    ExpectValuesNear({0, 0}, c, 0);
    FillXT(k, {1, 2, 3});
    c.Correlate(k);  // longer pattern: nothing
    EXPECT_EQ(2u, c.GetCount());
}

// A value that is not a number loses only the outputs whose window holds it; the energy is that of the
// known samples. Numerators worked by hand over the known samples of each window.
TEST(ChannelAnalysis, CorrelateOverNonFiniteSamples)
{
    for (double bad : {kNaN, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        CTVRChannel c, k;
        // Output i sums c[i] - c[i + 1] + 2 c[i + 2], with indexes wrapping. So outputs 0, 1 and 2
        // read the bad sample at index 2.
        FillXT(c, {1, 2, bad, 4, 5, 6, 7, 8});
        FillXT(k, {1, -1, 2});
        c.Correlate(k);
        ASSERT_EQ(8u, c.GetCount());
        // The energy of the seven known samples is 195; the bad sample adds nothing.
        const double e = 1 + 4 + 16 + 25 + 36 + 49 + 64;
        for (std::uint32_t i : {0u, 1u, 2u}) EXPECT_TRUE(c.IsInvalidAt(i)) << i;
        const double numerators[] = {11, 13, 15, 1, 11};  // outputs 3 .. 7, the last two wrapping
        // For example, output 3 is 4 - 5 + 2 * 6 = 11, and output 6 is 7 - 8 + 2 * 1 = 1.
        for (std::uint32_t i = 3; i < 8; ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(c.IsInvalidAt(i));
            EXPECT_DOUBLE_EQ(numerators[i - 3] / e, c.GetYData()[i]);
        }

        // Every output reads the whole pattern.
        FillXT(c, {1, 2, 3, 4});
        FillXT(k, {1, bad});
        c.Correlate(k);
        for (std::uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(c.IsInvalidAt(i)) << i;
    }
}

// ---------------------------------------------------------------------------------------------------
// sorting

TEST(ChannelAnalysis, SortLargeChannelsMovesWholeSamples)
{
    // A million samples, with every seventh x flagged, test the sort at scale and its handling of
    // flags.
    constexpr std::uint32_t n = 1000000;
    std::vector<double> shuffled(n);
    for (std::uint32_t i = 0; i < n; ++i) shuffled[i] = i + 1.0;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (int order : {0, 1, 2}) {  // sorted, reversed, shuffled
        SCOPED_TRACE(order);
        CTVRChannel c(CTVRChannel::kXY, 0);
        c.SetCapacity(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const double x = order == 0 ? i + 1.0 : order == 1 ? n - i : shuffled[i];
            c.AppendXY(x, x * 2);
            // Flags follow x, not position, so after sorting each flag must still sit on its own
            // sample.
            if (static_cast<std::uint32_t>(x) % 7 == 0) c.SetInvalidAt(i, true);
        }
        c.SortByX(true);
        ASSERT_EQ(n, c.GetCount());
        EXPECT_TRUE(c.IsXAscending());
        bool ok = true;
        // One boolean collects the check and stops at the first mismatch, avoiding a million
        // failure messages.
        for (std::uint32_t i = 0; i < n && ok; ++i) {
            const double x = i + 1.0;
            ok = c.GetXData()[i] == x && c.GetYData()[i] == 2 * x &&
                 c.IsInvalidAt(i) == (static_cast<std::uint32_t>(x) % 7 == 0);
        }
        EXPECT_TRUE(ok);
        // A descending sort puts x = n first and clears the ascending flag.
        c.SortByX(false);
        EXPECT_EQ(n, c.GetXData()[0]);
        EXPECT_EQ(1.0, c.GetXData()[n - 1]);
        EXPECT_FALSE(c.IsXAscending());
    }
}

TEST(ChannelAnalysis, SortPlacesNaNLastAndRechecksOrder)
{
    CTVRChannel c;
    FillXY(c, {kNaN, 2, 1, kNaN, 3}, {0, 20, 10, 1, 30});
    // NaN x sort after every number: 1, 2, 3, then the two NaNs, with y 0 and 1 in their input
    // order.
    c.SortByX(true);
    const std::vector<double> x = Xs(c);
    EXPECT_EQ(1.0, x[0]);
    EXPECT_EQ(3.0, x[2]);
    EXPECT_TRUE(std::isnan(x[3]) && std::isnan(x[4]));
    EXPECT_EQ((std::vector<double>{10, 20, 30, 0, 1}), Values(c));  // equal keys keep their order
    c.SortByX(false);
    // In descending order the NaNs still come last.
    EXPECT_EQ((std::vector<double>{30, 20, 10, 0, 1}), Values(c));

    FillXY(c, {1, 2, 3}, {3, 1, 2});
    // Sorting by y carries x along. y 1, 2, 3 come from x 2, 3, 1, so x is no longer ascending.
    c.SortByY(true);
    EXPECT_EQ((std::vector<double>{2, 3, 1}), Xs(c));
    EXPECT_FALSE(c.IsXAscending());
    // Indexes 0 and 1, both included, are sorted descending. y 1, 2 become 2, 1, and index 2 keeps
    // 3.
    c.SortByYRange(0, 1, false);
    EXPECT_EQ((std::vector<double>{2, 1, 3}), Values(c));

    FillXT(c, {3, 1, 2});
    c.SortByY(true);  // XT channels are left alone
    EXPECT_EQ((std::vector<double>{3, 1, 2}), Values(c));
}

// ---------------------------------------------------------------------------------------------------
// editing

TEST(ChannelAnalysis, RemoveAndInsert)
{
    CTVRChannel c;
    FillXT(c, {0, 1, 2, 3, 4});
    c.SetInvalidAt(4, true);
    // Indexes 1 and 2, both included, are removed. The storage shrinks to the new count, and the
    // flag of value 4 moves from index 4 to index 2.
    c.RemoveRange(1, 2);
    EXPECT_EQ((std::vector<double>{0, 3, 4}), Values(c));
    EXPECT_EQ(3u, c.GetCapacity());
    EXPECT_TRUE(c.IsInvalidAt(2));
    EXPECT_EQ(1.0, c.GetXEnd());  // the flag moved with its sample: the last valid index is 1
    c.RemoveRange(1, 100);        // past the end: up to the last sample
    EXPECT_EQ((std::vector<double>{0}), Values(c));
    // A first index past the last one removes nothing.
    c.RemoveRange(1, 0);
    EXPECT_EQ(1u, c.GetCount());

    FillXT(c, {0, 1, 2});
    c.SetInvalidAt(1, true);
    // Inserting before index 1 shifts the flag of value 1 to index 2; the new sample is valid.
    c.InsertValue(1, 9);
    EXPECT_EQ((std::vector<double>{0, 9, 1, 2}), Values(c));
    EXPECT_EQ(4u, c.GetCapacity());
    EXPECT_FALSE(c.IsInvalidAt(1));
    EXPECT_TRUE(c.IsInvalidAt(2));
    c.InsertValue(100, 5);  // clamped to count - 1
    // Clamping to count - 1 = 3 inserts before the last sample, not after it.
    EXPECT_EQ((std::vector<double>{0, 9, 1, 5, 2}), Values(c));

    FillXY(c, {0, 1}, {0, 1});
    c.InsertValue(0, 3);  // no x for the new sample: nothing
    EXPECT_EQ(2u, c.GetCount());
    FillXY(c, {0, 2, 1, 3}, {0, 1, 2, 3});
    EXPECT_FALSE(c.IsXAscending());
    // Removing x = 2 leaves 0, 1, 3, and the ascending flag is worked out again.
    c.RemoveRange(1, 1);
    EXPECT_TRUE(c.IsXAscending());
}

TEST(ChannelAnalysis, SettersAndFills)
{
    CTVRChannel c;
    FillXY(c, {0, 1, 2}, {5, 5, 5});
    // Each x setter updates the ascending flag. 0, 1.5, 2 rises and 0, 3, 2 does not; equal x, as
    // after SetAllX, count as ascending.
    c.SetXAt(1, 1.5);
    EXPECT_TRUE(c.IsXAscending());
    c.SetXAt(1, 3.0);
    EXPECT_FALSE(c.IsXAscending());
    c.SetAllX(4.0);
    EXPECT_TRUE(c.IsXAscending());
    EXPECT_EQ((std::vector<double>{4, 4, 4}), Xs(c));
    c.ShiftX(1.0);
    EXPECT_EQ((std::vector<double>{5, 5, 5}), Xs(c));

    FillXT(c, {0, 0, 0, 0, 0}, 1.0, 10.0);
    // The inclusive x range [10.5, 12] holds x = 11 and 12, that is indexes 1 and 2, since x runs
    // 10 to 14.
    c.FillBetweenX(10.5, 12.0, 7);
    EXPECT_EQ((std::vector<double>{0, 7, 7, 0, 0}), Values(c));
    // An end past the last index is clamped. An end before the start, as in the next call, fills
    // nothing.
    c.FillRange(3, 99, 1);
    EXPECT_EQ((std::vector<double>{0, 7, 7, 1, 1}), Values(c));
    c.FillRange(3, 2, 9);
    EXPECT_EQ(1.0, c.GetYData()[3]);
    // Times are the start time plus x seconds, so start + 10 is x = 10 at index 0. Equal bounds
    // still fill that sample.
    c.FillBetweenTimes(c.GetStartTime() + 10.0, c.GetStartTime() + 10.0, 3);
    EXPECT_EQ(3.0, c.GetYData()[0]);
    // For an XT channel, the shift moves only x0.
    c.ShiftX(-10.0);
    EXPECT_EQ(0.0, c.m_x0);

    c.SetInvalidAt(2, true);
    EXPECT_TRUE(c.IsInvalidAt(2));
    // Setting a flag marks the channel as having invalid samples, and CountValid then gives 5 - 1
    // = 4.
    EXPECT_EQ(1, c.m_hasInvalid);
    EXPECT_EQ(4u, c.CountValid());
    c.SetInvalidAt(2, false);
    EXPECT_FALSE(c.IsInvalidAt(2));
    c.SetInvalidAt(99, true);
    // A growth step of 1 is refused and the old step stays; 7 is accepted.
    c.SetGrowthStep(1);
    EXPECT_NE(1u, c.GetGrowthStep());
    c.SetGrowthStep(7);
    EXPECT_EQ(7u, c.GetGrowthStep());
}

// ---------------------------------------------------------------------------------------------------
// resampling

TEST(ChannelAnalysis, SincResampling)
{
    CTVRChannel c;
    const std::vector<double> y{1, -2, 3, 0.5, 4};
    FillXT(c, y, 0.5);
    c.ResampleSinc(0.5);  // kernel 1 at 0 and (nearly) 0 at every other whole step
    ExpectValuesNear(y, c, 1e-12);

    // dx / h = 2.5 rounds the kernel stride up to 3: the sum reaches kernel indexes below -K.
    FillXT(c, y, 1.0);
    c.ResampleSinc(0.4);
    ASSERT_EQ(11u, c.GetCount());  // round(4 / 0.4) + 1
    EXPECT_EQ(0.4, c.m_dx);
    // Every output must stay finite even with the rounded-up stride.
    for (std::uint32_t i = 0; i < c.GetCount(); ++i) EXPECT_TRUE(std::isfinite(c.GetYData()[i]));

    // The refused spacings are zero, negative, NaN, infinite, and 2, which is coarser than the
    // source's dx of 1. Each leaves the values and dx as they were.
    const double refused[] = {0.0, -1.0, 2.0, kNaN, std::numeric_limits<double>::infinity()};
    for (double h : refused) {
        SCOPED_TRACE(h);
        FillXT(c, y, 1.0);
        c.ResampleSinc(h);
        EXPECT_EQ(y, Values(c));
        EXPECT_EQ(1.0, c.m_dx);
    }
}

TEST(ChannelAnalysis, SplineResampling)
{
    CTVRChannel c;
    FillXT(c, {1, 3, 5, 7});  // a line is its own natural spline
    // Spacing 0.25 over x 0..3 gives 13 outputs on y = 1 + 2 x, that is 1 + 0.5 i.
    c.ResampleSpline(0.25);
    ASSERT_EQ(13u, c.GetCount());
    EXPECT_EQ(0.25, c.m_dx);
    for (std::uint32_t i = 0; i < 13; ++i) EXPECT_NEAR(1 + 0.5 * i, c.GetYData()[i], 1e-12);

    // Through (0, 0), (1, 1), (2, 0): s1 = -3, so at 0.5 the value is 0.5 + 1.125 / 6.
    FillXY(c, {0, 1, 2}, {0, 1, 0});
    c.ResampleSpline(0.5);
    // The outputs lie every 0.5 from the first x. By symmetry, 1.5 takes the same value as 0.5.
    EXPECT_EQ((std::vector<double>{0, 0.5, 1, 1.5, 2}), Xs(c));
    ExpectValuesNear({0, 0.6875, 1, 0.6875, 0}, c, 1e-12);

    // Repeated or falling x: nothing.
    for (const std::vector<double>& x : {std::vector<double>{0, 1, 1, 2}, std::vector<double>{0, 2, 1, 3}}) {
        FillXY(c, x, {0, 1, 2, 3});
        c.ResampleSpline(0.5);
        EXPECT_EQ(x, Xs(c));
    }
}

// A line is its own natural spline: through the usable samples around a gap it stays the line; between
// the gap's usable neighbours and beyond the first and last usable sample the outputs are invalid.
TEST(ChannelAnalysis, SplineResamplingAcrossGaps)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<double> y;  // over 2 + 0.5 x at x = 0 .. 8
        std::uint32_t invalid;  // index of a flagged sample, or 99
        double gapFrom, gapTo;  // outputs strictly inside are invalid (and below/above the ends)
    } cases[] = {
        {"NaN", {2, 2.5, 3, 3.5, kNaN, 4.5, 5, 5.5, 6}, 99, 3, 5},
        {"infinity", {2, 2.5, 3, 3.5, -inf, 4.5, 5, 5.5, 6}, 99, 3, 5},
        {"flagged", {2, 2.5, 3, 3.5, 1e6, 4.5, 5, 5.5, 6}, 4, 3, 5},
        {"run", {2, 2.5, 3, kNaN, kNaN, inf, 5, 5.5, 6}, 99, 2, 6},
        {"first", {kNaN, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6}, 99, -1, 0},
        {"last", {2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, kNaN}, 99, 9, 10},
    };
    // A gap at 4 leaves 3 and 5 usable, so outputs at 3.25 to 4.75 are invalid while those at 3
    // and 5 keep the line. A bad first or last sample makes outputs before x = 1 or after x = 7
    // invalid.
    for (bool explicitX : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + (explicitX ? " XY" : " XT"));
            CTVRChannel c;
            if (explicitX)
                FillXY(c, {0, 1, 2, 3, 4, 5, 6, 7, 8}, k.y);
            else
                FillXT(c, k.y);
            // 99 marks rows with no flagged sample.
            if (k.invalid != 99) c.SetInvalidAt(k.invalid, true);
            c.ResampleSpline(0.25);
            // Spacing 0.25 over 0..8 gives 33 outputs, with or without explicit x.
            ASSERT_EQ(33u, c.GetCount());
            for (std::uint32_t i = 0; i < 33; ++i) {
                SCOPED_TRACE(i);
                const double t = 0.25 * i;
                EXPECT_EQ(t, c.GetXAt(i));
                // For the "first" and "last" rows, the usable samples start at 1 or end at 7.
                const bool outside = (k.gapFrom < 0 && t < 1) || (k.gapFrom > 8 && t > 7);
                if (outside || (t > k.gapFrom && t < k.gapTo)) {
                    EXPECT_TRUE(c.IsInvalidAt(i));
                } else {
                    EXPECT_FALSE(c.IsInvalidAt(i));
                    EXPECT_NEAR(2 + 0.5 * t, c.GetYData()[i], 1e-12);
                }
            }
        }
    }
}

// Band-limited resampling around samples that are not numbers or invalid: the outputs between the usable
// neighbours are invalid, the samples' own positions keep their values, and the rest stays near the
// resampled clean signal (computed here from the kernel's definition in long double). The gap is bridged
// at worst 1 - cos(2 pi f) = 0.049 off the signal, felt through the kernel's 1 / (pi d) tails.
TEST(ChannelAnalysis, SincResamplingAcrossGaps)
{
    // 64 samples and 4 outputs per input step, with a cosine at 0.05 cycles per sample.
    constexpr int kN = 64;
    constexpr int kM = 4;
    constexpr double kF = 0.05;
    std::vector<double> clean(kN);
    for (int j = 0; j < kN; ++j) clean[j] = 3 + std::cos(2 * std::numbers::pi * kF * j);
    std::vector<double> y = clean;
    y[30] = kNaN;
    // A huge flagged value would show at once if any of it leaked into the outputs.
    y[45] = 1e9;  // flagged below
    CTVRChannel c;
    FillXT(c, y);
    c.SetInvalidAt(45, true);
    c.ResampleSinc(1.0 / kM);
    // (64 - 1) * 4 + 1 = 253 outputs.
    ASSERT_EQ(static_cast<std::uint32_t>((kN - 1) * kM + 1), c.GetCount());
    for (std::uint32_t i = 0; i < c.GetCount(); ++i) {
        SCOPED_TRACE(i);
        long double ref = 0;
        for (int j = 0; j < kN; ++j) {
            // The reference is the sinc sum over all clean samples at output x = i / 4, including
            // the two samples the channel lacks.
            const long double u = std::numbers::pi_v<long double> * (static_cast<long double>(i) / kM - j);
            ref += clean[j] * (u == 0 ? 1.0L : std::sin(u) / u);
        }
        const double d30 = std::fabs(static_cast<double>(i) / kM - 30);
        const double d45 = std::fabs(static_cast<double>(i) / kM - 45);
        // Outputs less than one input step from sample 30 or 45 lie between that sample's usable
        // neighbours and must be invalid.
        if (d30 < 1 || d45 < 1) {
            EXPECT_TRUE(c.IsInvalidAt(i));
            continue;
        }
        EXPECT_FALSE(c.IsInvalidAt(i));
        // Outputs at input positions reproduce the input sample itself.
        if (i % kM == 0) {
            EXPECT_NEAR(clean[i / kM], c.GetYData()[i], 1e-12);
        }
        // The allowed error falls off as 1 / (pi d) from each gap, scaled by 0.05, the 0.049 of
        // the comment above rounded up.
        const double bound = 0.05 / (std::numbers::pi * d30) + 0.05 / (std::numbers::pi * d45) + 1e-12;
        EXPECT_NEAR(static_cast<double>(ref), c.GetYData()[i], bound);
    }

    // Nothing usable: every output invalid.
    FillXT(c, {kNaN, kNaN, kNaN});
    // Three samples at spacing 0.5 give 5 outputs.
    c.ResampleSinc(0.5);
    ASSERT_EQ(5u, c.GetCount());
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(c.IsInvalidAt(i)) << i;
}

TEST(ChannelAnalysis, StretchAndRepeat)
{
    CTVRChannel c;
    FillXT(c, {0, 2, 4});
    // Factor 2 doubles the span. Three samples become five at the same dx of 1, with values
    // linearly between: 0, 1, 2, 3, 4.
    c.StretchX(2.0);
    EXPECT_EQ(1.0, c.m_dx);
    ExpectValuesNear({0, 1, 2, 3, 4}, c, 1e-12);
    // NaN, infinite and oversized factors such as 1e12 leave the channel as it was.
    for (double f :
         {kNaN, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 1e12}) {
        SCOPED_TRACE(f);
        FillXT(c, {0, 2, 4});
        c.StretchX(f);
        EXPECT_EQ(3u, c.GetCount());
        EXPECT_EQ(1.0, c.m_dx);
    }
    // Factor 0 empties the channel.
    c.StretchX(0.0);
    EXPECT_EQ(0u, c.GetCount());

    std::vector<double> y(200);
    for (std::size_t i = 0; i < y.size(); ++i) y[i] = static_cast<double>(i);
    FillXT(c, std::vector<double>(y.begin(), y.begin() + 99));
    c.RepeatBlocks(2);  // fewer than 100 samples: nothing
    EXPECT_EQ(99u, c.GetCount());

    FillXT(c, y);
    // 200 samples in blocks of 100 are repeated twice, with dx halved to 0.5. The outputs are
    // 0..99, then 50..149, then 100..199 twice: 400 in all.
    c.RepeatBlocks(2);
    ASSERT_EQ(400u, c.GetCount());
    EXPECT_EQ(0.5, c.m_dx);
    const double* r = c.GetYData();
    EXPECT_EQ(0.0, r[0]);
    EXPECT_EQ(50.0, r[100]);   // second pass slid by 100 / 2
    EXPECT_EQ(100.0, r[200]);  // the remaining 100 samples twice
    EXPECT_EQ(199.0, r[299]);
    EXPECT_EQ(100.0, r[300]);
    FillXT(c, y);
    // A count of 0 leaves the channel unchanged. INT32_MAX would need 200 * (2^31 - 1) samples.
    c.RepeatBlocks(0);
    EXPECT_EQ(200u, c.GetCount());
    c.RepeatBlocks(std::numeric_limits<std::int32_t>::max());  // result beyond the cap
    EXPECT_EQ(200u, c.GetCount());
}

// ---------------------------------------------------------------------------------------------------
// summary line

TEST(ChannelAnalysis, SummaryLineAppends)
{
    // The summary is written under a German user locale, yet the expected text still uses points
    // as decimal separators.
    tvr::test::ScopedUserLocale locale("de_DE.UTF-8");
    tvr::test::TempDir dir;
    const std::string path = dir.Path() + "/summary.txt";
    CTVRChannel c;
    FillXY(c, {2.25, 3}, {1, 2});
    c.m_startTime = CTVRTime(2026, 1, 5, 14, 30, 15.0);
    ASSERT_EQ(0, c.WriteSummaryLine(CTVRString(path.c_str())));
    FillXT(c, {1, 2, 3}, 1.0, 1.5);
    c.m_startTime = CTVRTime(2026, 1, 5, 14, 30, 15.0);
    // Writes append: the second call adds a line after the first, and each line ends with CR LF.
    ASSERT_EQ(0, c.WriteSummaryLine(CTVRString(path.c_str())));
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The XY line holds the start date and time, 0.000, XY, the first x 2.250 and the count 2. The
    // XT line holds its x0 1.500, XT and the count 3.
    EXPECT_EQ("05.01.2026 14:30:15 0.000 XY 2.250 2\r\n05.01.2026 14:30:15 1.500 XT 3\r\n", text.str());
    // A path inside a directory that does not exist makes the write fail with a nonzero code.
    EXPECT_EQ(-1201, c.WriteSummaryLine(CTVRString((dir.Path() + "/missing/x.txt").c_str())));
}
