// Crops, range copies, resampling, conversion to XT, grouping, smoothing, builders, merges and the text
// conversion of CTVRChannel.
#include "model/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<CTVRChannel> MakeXT(const std::vector<double>& ys, double x0 = 0.0, double dx = 1.0)
{
    auto ch = std::make_unique<CTVRChannel>();
    ch->m_x0 = x0;
    ch->m_dx = dx;
    for (double y : ys) ch->AppendValue(y, false, 1);
    return ch;
}

std::unique_ptr<CTVRChannel> MakeXY(const std::vector<double>& xs, const std::vector<double>& ys)
{
    auto ch = std::make_unique<CTVRChannel>();
    for (std::size_t i = 0; i < xs.size(); ++i) ch->AppendXY(xs[i], ys[i]);
    return ch;
}

std::vector<double> Values(const CTVRChannel& ch)
{
    return std::vector<double>(ch.GetYData(), ch.GetYData() + ch.GetCount());
}

std::vector<double> Xs(const CTVRChannel& ch)
{
    std::vector<double> xs;
    for (std::uint32_t i = 0; i < ch.GetCount(); ++i) xs.push_back(ch.GetXAt(i));
    return xs;
}

std::vector<int> Flags(const CTVRChannel& ch)
{
    // No flag array: every sample is valid.
    if (ch.GetInvalidData() == nullptr) return std::vector<int>(ch.GetCount(), 0);
    return std::vector<int>(ch.GetInvalidData(), ch.GetInvalidData() + ch.GetCount());
}

std::vector<double> Ramp(int n)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(i);
    return v;
}

const CTVRTime kStart(45000.0);

// Seconds from kStart; times are compared through it so that the split of a time into days and a
// fraction of a second does not matter.
double Seconds(const CTVRTime& t) { return (t - kStart).GetTotalSeconds(); }

// ---------------------------------------------------------------------------------------------------
// crops and copies

TEST(ChannelCrop, XRangeEndIsExclusiveAndKeepDecidesTheOrigin)
{
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        auto ch = MakeXT(Ramp(10));
        ch->m_startTime = kStart;
        const double result = ch->CropToXRange(2.0, 5.0, keep);
        EXPECT_EQ(Values(*ch), (std::vector<double>{2, 3, 4}));
        EXPECT_EQ(ch->GetCapacity(), 3u);
        if (keep) {
            EXPECT_DOUBLE_EQ(result, 0.0);
            EXPECT_DOUBLE_EQ(ch->m_x0, 2.0);
            EXPECT_EQ(ch->m_startTime, kStart);
        } else {
            EXPECT_DOUBLE_EQ(result, 2.0);
            EXPECT_DOUBLE_EQ(ch->m_x0, 0.0);
            EXPECT_NEAR(Seconds(ch->m_startTime), 2.0, 1e-9);
        }
        // Every kept sample keeps its absolute time.
        EXPECT_NEAR(Seconds(ch->GetTimeAtX(ch->GetXAt(0))), 2.0, 1e-9);
    }
}

TEST(ChannelCrop, WindowPastTheEndKeepsTheTailAndOutsideWindowEmpties)
{
    auto tail = MakeXT(Ramp(10));
    tail->CropToXRange(7.0, 100.0, true);
    EXPECT_EQ(Values(*tail), (std::vector<double>{7, 8, 9}));

    auto outside = MakeXT(Ramp(10), 1.0);
    outside->m_startTime = kStart;
    outside->CropToXRange(50.0, 60.0, false);
    EXPECT_EQ(outside->GetCount(), 0u);
    EXPECT_NEAR(Seconds(outside->m_startTime), 51.0, 1e-9);  // x0 + x1
}

TEST(ChannelCrop, InvalidEdgesAreTrimmedFromXTWindows)
{
    auto ch = MakeXT({});
    for (int i = 0; i < 8; ++i) ch->AppendValue(i, i == 2 || i == 5, 1);
    ch->CropToXRange(2.0, 6.0, true);
    EXPECT_EQ(Values(*ch), (std::vector<double>{3, 4}));
    EXPECT_EQ(ch->m_hasInvalid, 0);
}

TEST(ChannelCrop, XYCropWithoutKeepMovesStartAndXValues)
{
    auto ch = MakeXY({1, 2, 3, 4, 5}, {10, 20, 30, 40, 50});
    ch->m_startTime = kStart;
    ch->CropToXRange(1.5, 4.0, false);
    EXPECT_EQ(Values(*ch), (std::vector<double>{20, 30}));
    EXPECT_NEAR(Seconds(ch->GetTimeAtX(ch->GetXAt(0))), 2.0, 1e-9);
    EXPECT_NEAR(Seconds(ch->GetTimeAtX(ch->GetXAt(1))), 3.0, 1e-9);
}

TEST(ChannelCrop, CopyXRangeUsesNearestSamplesCropUsesSamplesAtOrAfter)
{
    auto src = MakeXT(Ramp(10));
    CTVRChannel copy;
    copy.CopyXRange(*src, 2.4, 5.6, true);
    EXPECT_EQ(Values(copy), (std::vector<double>{2, 3, 4, 5}));  // nearest to 2.4 is 2, to 5.6 is 6 (excl.)
    EXPECT_EQ(src->GetCount(), 10u);

    src->CropToXRange(2.4, 5.6, true);
    EXPECT_EQ(Values(*src), (std::vector<double>{3, 4, 5}));
}

TEST(ChannelCrop, CopyIndexRangeGuards)
{
    auto src = MakeXY({0, 1, 2}, {5, 6, 7});
    src->m_startTime = kStart;
    CTVRChannel copy;
    // An empty window at the very end reads nothing past the source's arrays.
    copy.CopyIndexRange(*src, 3, CTVRChannel::kAll, true);
    EXPECT_EQ(copy.GetCount(), 0u);
    copy.CopyIndexRange(*src, 1, 2, false);
    EXPECT_EQ(Values(copy), (std::vector<double>{6}));
    EXPECT_NEAR(Seconds(copy.GetTimeAtX(copy.GetXAt(0))), 1.0, 1e-9);
    // Copying a channel onto itself changes nothing.
    src->CopyXRange(*src, 0.0, 1.0, false);
    EXPECT_EQ(src->GetCount(), 3u);
}

// ---------------------------------------------------------------------------------------------------
// resampling and conversion to XT

TEST(ChannelResample, BuildsTheGridBetweenStartAndEnd)
{
    auto ch = MakeXY({0, 1, 3}, {0, 10, 30});
    ch->Resample(0.5, false);
    EXPECT_EQ(ch->GetXType(), CTVRChannel::kXY);
    EXPECT_EQ(Xs(*ch), (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5, 3}));
    EXPECT_EQ(Values(*ch), (std::vector<double>{0, 5, 10, 15, 20, 25, 30}));

    auto xt = MakeXT({0, 2, 4}, 1.0, 2.0);
    xt->Resample(1.0, true);
    EXPECT_EQ(Values(*xt), (std::vector<double>{0, 0, 2, 2, 4}));
    EXPECT_DOUBLE_EQ(xt->m_dx, 1.0);
    EXPECT_DOUBLE_EQ(xt->m_x0, 1.0);

    // A step that gives no grid leaves the channel alone.
    xt->Resample(0.0, false);
    xt->Resample(std::nan(""), false);
    EXPECT_EQ(xt->GetCount(), 5u);
}

TEST(ChannelResample, ConvertToXTIfRegular)
{
    auto regular = MakeXY({2, 2.5, 3}, {1, 2, 3});
    EXPECT_TRUE(regular->ConvertToXTIfRegular(false, false));
    EXPECT_EQ(regular->GetXType(), CTVRChannel::kXT);
    EXPECT_DOUBLE_EQ(regular->m_x0, 2.0);
    EXPECT_DOUBLE_EQ(regular->m_dx, 0.5);
    EXPECT_EQ(regular->GetXData(), nullptr);

    auto irregular = MakeXY({0, 1, 3}, {0, 1, 3});
    EXPECT_FALSE(irregular->ConvertToXTIfRegular(false, false));
    EXPECT_TRUE(irregular->ConvertToXTIfRegular(true, false));
    EXPECT_EQ(Values(*irregular), (std::vector<double>{0, 1, 2, 3}));

    // A lost position (NaN) between regular ones: no grid holds it, so only a resample makes a grid, from
    // the samples that have a place.
    auto lost = MakeXY({0, 0.5, std::nan(""), 1.5, 2}, {0, 1, 99, 3, 4});
    EXPECT_FALSE(lost->ConvertToXTIfRegular(false, false));
    EXPECT_EQ(lost->GetXType(), CTVRChannel::kXY);
    EXPECT_TRUE(lost->ConvertToXTIfRegular(true, false));
    EXPECT_DOUBLE_EQ(lost->m_x0, 0.0);
    EXPECT_DOUBLE_EQ(lost->m_dx, 0.5);
    EXPECT_EQ(Values(*lost), (std::vector<double>{0, 1, 2, 3, 4}));
}

TEST(ChannelTryConvertToXT, RegularGapsBecomeInvalidSamples)
{
    auto gaps = MakeXY({0, 1, 2, 4, 5}, {10, 11, 12, 14, 15});
    EXPECT_TRUE(gaps->TryConvertToXT());
    EXPECT_EQ(gaps->GetXType(), CTVRChannel::kXT);
    EXPECT_EQ(gaps->GetCount(), 6u);
    EXPECT_DOUBLE_EQ(gaps->m_dx, 1.0);
    EXPECT_EQ(Flags(*gaps), (std::vector<int>{0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(gaps->GetValueAt(4), 14.0);
    EXPECT_EQ(gaps->m_hasInvalid, 1);

    auto ratio = MakeXY({0, 1, 2.5}, {1, 2, 3});
    EXPECT_FALSE(ratio->TryConvertToXT());
    EXPECT_EQ(ratio->GetXType(), CTVRChannel::kXY);

    auto one = MakeXY({7}, {1});
    EXPECT_TRUE(one->TryConvertToXT());
    EXPECT_DOUBLE_EQ(one->m_x0, 7.0);
}

TEST(ChannelTryConvertToXT, UnsortedDataUnderAnAscendingFlagStaysInsideTheArrays)
{
    // Flags from a file may claim order that the x values do not have: the first and last x (0 and 3)
    // are not the extent, and x = 4 and 5 would map past a grid they spanned. The extent is taken from
    // the positions themselves, so every sample lands on the grid, and only inside the new arrays.
    auto ch = MakeXY({0, 1, 2, 4, 5, 3}, {0, 1, 2, 4, 5, 3});
    ch->m_ascending = 1;
    EXPECT_TRUE(ch->TryConvertToXT());
    EXPECT_EQ(ch->GetCount(), 6u);
    EXPECT_EQ(Values(*ch), (std::vector<double>{0, 1, 2, 3, 4, 5}));
}

// ---------------------------------------------------------------------------------------------------
// grouping and smoothing

TEST(ChannelGrouping, AverageMaxMinDecimate)
{
    auto avg = MakeXT({1, 2, 3, 4, 5}, 0.0, 0.5);
    avg->AverageDown(2);
    EXPECT_EQ(Values(*avg), (std::vector<double>{1.5, 3.5}));
    EXPECT_DOUBLE_EQ(avg->m_dx, 1.0);
    EXPECT_DOUBLE_EQ(avg->m_x0, 0.0);
    EXPECT_EQ(avg->GetCapacity(), 2u);

    auto dec = MakeXT(Ramp(9), 1.0, 1.0);
    dec->Decimate(3);
    EXPECT_EQ(Values(*dec), (std::vector<double>{2, 5, 8}));
    EXPECT_DOUBLE_EQ(dec->m_x0, 3.0);
    EXPECT_DOUBLE_EQ(dec->m_dx, 3.0);

    auto mx = MakeXY({0, 1, 2, 3}, {4, 9, 1, 0});
    mx->MaxDown(2);
    EXPECT_EQ(Values(*mx), (std::vector<double>{9, 1}));
    EXPECT_EQ(Xs(*mx), (std::vector<double>{1, 3}));

    auto mn = MakeXT({4, 9, 1, 0});
    mn->MinDown(2);
    EXPECT_EQ(Values(*mn), (std::vector<double>{4, 0}));

    auto few = MakeXT({1, 2});
    few->Decimate(3);
    EXPECT_EQ(few->GetCount(), 0u);
    auto one = MakeXT({1, 2});
    one->AverageDown(1);
    EXPECT_EQ(one->GetCount(), 2u);
}

TEST(ChannelGrouping, InvalidSamplesInGroups)
{
    auto ch = MakeXT({});
    ch->AppendValue(3.0, false, 1);
    ch->AppendValue(7.0, true, 1);
    ch->AppendValue(1.0, true, 1);
    ch->AppendValue(2.0, true, 1);
    ch->AverageDown(2);
    // The sum of the valid values is divided by the group size, not by the valid count.
    EXPECT_DOUBLE_EQ(ch->GetValueAt(0), 1.5);
    EXPECT_EQ(Flags(*ch), (std::vector<int>{0, 1}));
    EXPECT_EQ(ch->m_hasInvalid, 1);

    auto bin = MakeXT({0, 1, 1, 1, 0, 0});
    bin->AverageDownBinary(2);
    EXPECT_EQ(Values(*bin), (std::vector<double>{1, 1, 0}));
}

TEST(ChannelSmooth, TriangularWeights)
{
    std::vector<double> impulse(11, 0.0);
    impulse[5] = 9.0;
    auto ch = MakeXT(impulse);
    ch->SmoothTriangular(4);  // window 5: weights 1 2 3 2 1 over 9
    EXPECT_EQ(Values(*ch), (std::vector<double>{0, 0, 0, 1, 2, 3, 2, 1, 0, 0, 0}));

    // Edges read the first and last sample.
    auto edge = MakeXT({9, 0, 0, 0});
    edge->SmoothTriangular(3);  // window 3: weights 1 2 1 over 4
    EXPECT_DOUBLE_EQ(edge->GetValueAt(0), (9.0 + 2 * 9.0 + 0.0) / 4.0);
}

TEST(ChannelSmooth, WideWindowMatchesTheDirectSum)
{
    std::vector<double> v;
    for (int i = 0; i < 300; ++i) v.push_back(std::sin(i * 0.1) * 100.0 + (i % 7));
    auto ch = MakeXT(v);
    ch->SmoothTriangular(151);
    const int h = 75;
    for (int i : {0, 1, 74, 150, 260, 299}) {
        SCOPED_TRACE(i);
        double sum = 0.0;
        for (int k = i - h; k <= i + h; ++k) {
            const double val = v[std::clamp(k, 0, 299)];
            sum += val * (k <= i ? k - (i - h) + 1 : i + h - k + 1);
        }
        EXPECT_NEAR(ch->GetValueAt(i), sum / ((h + 1.0) * (h + 1.0)), 1e-9);
    }

    auto narrow = MakeXT({1, 5, 1, 5}, 0.0, 0.1);
    narrow->SmoothTriangularWidth(0.05);  // fewer than two points: unchanged
    EXPECT_EQ(Values(*narrow), (std::vector<double>{1, 5, 1, 5}));
}

// ---------------------------------------------------------------------------------------------------
// arithmetic and builders

TEST(ChannelBuilders, ArithmeticAndReverse)
{
    auto ch = MakeXT({1, 2, 3}, 2.0);
    ch->AddToValues(1);
    ch->MultiplyValues(2);
    ch->SubtractFromValues(4);
    ch->SquareValues();
    EXPECT_EQ(Values(*ch), (std::vector<double>{0, 4, 16}));
    ch->Reverse();
    EXPECT_EQ(Values(*ch), (std::vector<double>{16, 4, 0}));
    EXPECT_DOUBLE_EQ(ch->m_x0, -2.0);
}

TEST(ChannelBuilders, RampAndConstant)
{
    CTVRChannel ch;
    ch.m_x0 = 5.0;
    ch.InitRamp(4, 0.25);
    EXPECT_EQ(ch.GetXType(), CTVRChannel::kXT);
    EXPECT_EQ(Values(ch), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_DOUBLE_EQ(ch.m_x0, 0.0);
    EXPECT_DOUBLE_EQ(ch.m_dx, 0.25);
    // The start time is now, in whole seconds.
    EXPECT_EQ(ch.m_startTime.frac, 0.0);
    EXPECT_LT(std::fabs((CTVRTime::Now() - ch.m_startTime).GetTotalSeconds()), 5.0);

    ch.InitConstant(7.5, 3, 1.0);
    EXPECT_EQ(Values(ch), (std::vector<double>{7.5, 7.5, 7.5}));
    ch.InitConstant(1.0, 0, 1.0);
    EXPECT_EQ(ch.GetCount(), 0u);
}

TEST(ChannelBuilders, DifferencesRunningSumRunIndex)
{
    auto src = MakeXT({1, 2, 3}, 0.0, 0.5);
    CTVRChannel ch;
    ch.SetRunningSumOf(*src);
    EXPECT_EQ(Values(ch), (std::vector<double>{0, 1, 3, 6}));

    ch.SetDifferencesOf(*MakeXT({1, 4, 9}, 0.0, 0.5));
    EXPECT_EQ(Values(ch), (std::vector<double>{3, 5}));
    EXPECT_DOUBLE_EQ(ch.m_x0, 0.5);
    ch.SetDifferencesOf(CTVRChannel());
    EXPECT_EQ(ch.GetCount(), 0u);

    ch.SetRunIndexFrom(*MakeXT({5, 5, 7, 7, 3}));
    EXPECT_EQ(Values(ch), (std::vector<double>{0, 1, 1, 2, 2}));

    auto withInvalid = MakeXT({});
    withInvalid->AppendValue(5, false, 1);
    withInvalid->AppendValue(9, true, 1);
    withInvalid->AppendValue(7, false, 1);
    withInvalid->AppendValue(8, false, 1);
    ch.SetRunIndexFrom(*withInvalid);
    EXPECT_EQ(Values(ch), (std::vector<double>{0, 9, 1, 2}));
}

TEST(ChannelBuilders, CombineAsXYWithThisChannelAsXSource)
{
    auto ch = MakeXT({0, 1, 4});
    auto ys = MakeXT({10, 20, 30, 40});
    ys->m_startTime = kStart;
    ys->SetValueText(1, CTVRString("on"));
    ch->CombineAsXY(*ch, *ys);
    EXPECT_EQ(ch->GetXType(), CTVRChannel::kXY);
    EXPECT_EQ(Xs(*ch), (std::vector<double>{0, 1, 4}));
    EXPECT_EQ(Values(*ch), (std::vector<double>{10, 20, 30}));
    EXPECT_NEAR(Seconds(ch->m_startTime), 0.0, 1e-9);
    EXPECT_EQ(ch->m_ascending, 1);
    EXPECT_EQ(ch->GetValueTextCount(), ys->GetValueTextCount());

    // This channel as y source keeps its values; descending x values clear the ascending flag.
    auto self = MakeXT({1, 2, 3});
    self->CombineAsXY(*MakeXT({3, 2, 1}), *self);
    EXPECT_EQ(Values(*self), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(self->m_ascending, 0);
}

TEST(ChannelBuilders, CombineAsXYPairsByXAndFlagsUnpairedPositions)
{
    auto xs = MakeXY({0, 1, 2}, {100, 101, 102});
    auto ys = MakeXY({1, 2, 3}, {7, 8, 9});
    CTVRChannel ch;
    ch.CombineAsXY(*xs, *ys);
    ASSERT_EQ(ch.GetCount(), 3u);
    EXPECT_EQ(Values(ch), (std::vector<double>{7, 8, 0}));
    EXPECT_EQ(Flags(ch), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(ch.GetXAt(0), 101.0);
    EXPECT_EQ(ch.GetXAt(1), 102.0);
    EXPECT_EQ(ch.GetValueAt(2), 0.0);
}

TEST(ChannelBuilders, CombineAsXYAtEqualPositions)
{
    // Columns read side by side have the same positions: each sample pairs with the one at its index,
    // whether the values come from another channel or from the channel itself, with or without flags.
    struct Case {
        const char* name;
        bool own;
        bool flagged;
    } cases[] = {{"other", false, false},
                 {"other, flagged", false, true},
                 {"own", true, false},
                 {"own, flagged", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto xs = MakeXY({0, 0.5, 2, 3}, {10, 10.5, 11, 12});
        auto ys = MakeXY({0, 0.5, 2, 3, 4}, {7, 8, 9, 6, 5});
        ASSERT_EQ(ys->GetXType(), CTVRChannel::kXY);
        ys->m_startTime = kStart;
        if (c.flagged) {
            ys->GetInvalidDataForWrite()[1] = 2;  // any byte but 0 flags a sample
            ys->m_hasInvalid = 1;
        }
        CTVRChannel other;
        CTVRChannel& ch = c.own ? *ys : other;
        ch.CombineAsXY(*xs, *ys);
        ASSERT_EQ(ch.GetCount(), 4u);
        EXPECT_EQ(Xs(ch), (std::vector<double>{10, 10.5, 11, 12}));
        EXPECT_EQ(Values(ch), (std::vector<double>{7, 8, 9, 6}));
        EXPECT_EQ(Flags(ch), (std::vector<int>{0, c.flagged ? 1 : 0, 0, 0}));
        EXPECT_EQ(ch.m_hasInvalid, c.flagged ? 1 : 0);
        EXPECT_EQ(ch.m_ascending, 1);
        EXPECT_NEAR(Seconds(ch.m_startTime), 0.0, 1e-9);
        // The combined channel still grows like any other.
        ch.AppendXY(13.0, 4.0);
        ch.AppendXY(14.0, 3.0);
        EXPECT_EQ(Xs(ch), (std::vector<double>{10, 10.5, 11, 12, 13, 14}));
        EXPECT_EQ(Values(ch), (std::vector<double>{7, 8, 9, 6, 4, 3}));
        EXPECT_EQ(Flags(ch), (std::vector<int>{0, c.flagged ? 1 : 0, 0, 0, 0, 0}));
    }
}

TEST(ChannelBuilders, SplitXY)
{
    auto ch = MakeXY({0.5, 1.5}, {3, 4});
    CTVRChannel xs;
    CTVRChannel ys;
    ch->SplitXY(xs, ys);
    EXPECT_EQ(xs.GetXType(), CTVRChannel::kXT);
    EXPECT_EQ(Values(xs), (std::vector<double>{0.5, 1.5}));
    EXPECT_EQ(Values(ys), (std::vector<double>{3, 4}));

    // Splitting into the channel itself works from its samples as they were.
    ch->SplitXY(*ch, ys);
    EXPECT_EQ(Values(*ch), (std::vector<double>{0.5, 1.5}));
    EXPECT_EQ(Values(ys), (std::vector<double>{3, 4}));
}

TEST(ChannelBuilders, MergeSortedValues)
{
    struct Case {
        const char* name;
        std::vector<double> target;
        std::vector<double> src;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"interleaved", {0, 2, 4}, {1, 3, 5}, {0, 1, 2, 3, 4, 5}},
        {"close values taken once", {0, 1, 2}, {1.0005, 2.5}, {0, 1, 2, 2.5}},
        {"close on both sides of a value", {0, 1, 2}, {0.9995, 1.0005}, {0, 1, 2}},
        {"close on both sides of the last value", {0, 1}, {0.9996, 1.0004, 3}, {0, 1, 3}},
        {"into empty", {}, {1, 2}, {1, 2}},
        {"src first", {5, 6}, {1, 2}, {1, 2, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ch = MakeXT(c.target);
        ch->MergeSortedValues(*MakeXT(c.src), 0.001);
        EXPECT_EQ(Values(*ch), c.expected);
        EXPECT_EQ(Flags(*ch), std::vector<int>(c.expected.size(), 0));
    }

    // A channel that takes no appends keeps its count and only has its values replaced.
    auto xy = MakeXY({0, 1}, {0, 4});
    xy->MergeSortedValues(*MakeXT({2, 3}), 0.001);
    EXPECT_EQ(Values(*xy), (std::vector<double>{0, 2}));
}

// ---------------------------------------------------------------------------------------------------
// merging

TEST(ChannelMerge, ContinuationAppendsAndKeepsXT)
{
    auto a = MakeXT({1, 2, 3});
    a->m_startTime = kStart;
    auto b = MakeXT({4, 5});
    b->m_startTime = kStart + 3.0;
    EXPECT_NEAR(a->MergeChannel(*b, false), 3.0, 1e-9);
    EXPECT_EQ(a->GetXType(), CTVRChannel::kXT);
    EXPECT_EQ(Values(*a), (std::vector<double>{1, 2, 3, 4, 5}));

    auto c = MakeXT({6});
    EXPECT_DOUBLE_EQ(a->MergeChannel(*c, true), 5.0);
    EXPECT_EQ(Values(*a), (std::vector<double>{1, 2, 3, 4, 5, 6}));

    CTVRChannel empty;
    EXPECT_DOUBLE_EQ(empty.MergeChannel(*b, false), 0.0);
    EXPECT_NEAR(Seconds(empty.m_startTime), 3.0, 1e-9);
    EXPECT_EQ(Values(empty), (std::vector<double>{4, 5}));
}

TEST(ChannelMerge, TiesTakeTheSecondChannelAndGapsStayXY)
{
    auto a = MakeXT({1, 2, 3, 4});
    a->m_startTime = kStart;
    auto b = MakeXT({20, 30});
    b->m_startTime = kStart + 1.0;
    EXPECT_NEAR(a->MergeChannel(*b, false), 1.0, 1e-9);
    EXPECT_EQ(a->GetXType(), CTVRChannel::kXT);
    EXPECT_EQ(Values(*a), (std::vector<double>{1, 20, 30, 4}));
    EXPECT_EQ(Flags(*a), (std::vector<int>{0, 0, 0, 0}));

    // Interleaving at half steps gives the finer grid, in x order.
    auto c = MakeXT({1, 2});
    c->m_startTime = kStart;
    auto d = MakeXT({9});
    d->m_startTime = kStart + 0.5;
    c->MergeChannel(*d, false);
    EXPECT_EQ(Xs(*c), (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(Values(*c), (std::vector<double>{1, 9, 2}));
}

TEST(ChannelMerge, InvalidSamplesAndEarlierSource)
{
    // This channel is XY with an invalid flag at a position that the merge writes: every merged
    // sample gets its flag written.
    auto a = MakeXY({10, 11, 12}, {1, 2, 3});
    a->m_startTime = kStart;
    a->GetInvalidDataForWrite()[1] = 1;
    auto b = MakeXT({});
    b->m_startTime = kStart;
    b->m_x0 = 8.0;
    b->AppendValue(7, false, 1);
    b->AppendValue(8, true, 1);
    b->AppendValue(9, true, 1);  // at x = 10: an invalid tie removes both samples
    a->MergeChannel(*b, false);
    EXPECT_EQ(Xs(*a), (std::vector<double>{8, 12}));
    EXPECT_EQ(Values(*a), (std::vector<double>{7, 3}));
    EXPECT_EQ(Flags(*a), (std::vector<int>{0, 0}));

    // A source that starts earlier gives its start time to this channel.
    auto late = MakeXT({5, 6}, 0.0, 1.0);
    late->m_startTime = kStart + 10.0;
    auto early = MakeXT({1}, 0.0, 1.0);
    early->m_startTime = kStart;
    EXPECT_NEAR(late->MergeChannel(*early, false), -10.0, 1e-9);
    EXPECT_NEAR(Seconds(late->m_startTime), 0.0, 1e-9);
    EXPECT_EQ(Values(*late), (std::vector<double>{1, 5, 6}));
    EXPECT_NEAR(Seconds(late->GetTimeAtX(late->GetXAt(2))), 11.0, 1e-9);
}

TEST(ChannelMerge, LockIsReleasedOnEveryPath)
{
    auto a = MakeXT({1, 2});
    a->SetLockWaitMs(10);
    auto fast = MakeXT({3});
    fast->m_startTime = a->m_startTime + 2.0;
    a->MergeChannel(*fast, false);
    EXPECT_EQ(a->Lock(), 0);
    EXPECT_EQ(a->Unlock(), 0);

    auto slow = MakeXT({9});
    slow->m_startTime = a->m_startTime + 0.5;
    a->MergeChannel(*slow, false);
    EXPECT_EQ(a->Lock(), 0);
    EXPECT_EQ(a->Unlock(), 0);

    // Merging a channel with itself works from a copy: every sample ties with itself.
    const std::vector<double> before = Values(*a);
    a->MergeChannel(*a, false);
    EXPECT_EQ(Values(*a), before);
    EXPECT_EQ(a->Lock(), 0);
    EXPECT_EQ(a->Unlock(), 0);
}

// ---------------------------------------------------------------------------------------------------
// text conversion

TEST(ChannelConvertToText, ValuesBecomeTextIndexes)
{
    auto ch = MakeXT({2, 1, 2}, 0.0, 0.5);
    ch->SetValueText(1, CTVRString("off"));
    ch->SetValueText(2, CTVRString("on"));
    ch->ConvertToText();
    EXPECT_EQ(ch->GetXType(), CTVRChannel::kXY);
    EXPECT_EQ(Xs(*ch), (std::vector<double>{0, 0.5, 1}));
    ASSERT_EQ(ch->GetCount(), 3u);
    EXPECT_EQ(ch->GetValueText(static_cast<std::uint32_t>(ch->GetValueAt(0))), CTVRString("on"));
    EXPECT_EQ(ch->GetValueText(static_cast<std::uint32_t>(ch->GetValueAt(1))), CTVRString("off"));
    EXPECT_EQ(ch->GetValueAt(0), ch->GetValueAt(2));
}

}  // namespace
