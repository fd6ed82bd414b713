// Storage, appends, copies, value texts, rescaling and the data lock of CTVRChannel.
#include "model/channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// Passes 0 as the third argument to AppendValue; on an XY channel 0 appends, while 1 appends
// nothing (see AppendValueModesAndFlags).
void AppendValues(CTVRChannel& ch, std::initializer_list<double> values)
{
    for (double v : values) ch.AppendValue(v, false, 0);
}

// Copies exactly GetCount() values. With no samples the range is empty, even when GetYData() is
// null.
std::vector<double> Values(const CTVRChannel& ch)
{
    return std::vector<double>(ch.GetYData(), ch.GetYData() + ch.GetCount());
}

// Only meaningful for XY channels; an XT channel has no x array, and GetXData() is null there.
std::vector<double> XValues(const CTVRChannel& ch)
{
    return std::vector<double>(ch.GetXData(), ch.GetXData() + ch.GetCount());
}

// Ties round away from zero (2.5 gives 3, -2.5 gives -3). Results saturate at 2147483646 and
// -2147483647 rather than at the int limits, and NaN becomes 0.
TEST(RoundToInt, HalfAwayFromZeroSaturatingAndNaN)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double v;
        int expected;
    } rows[] = {
        {0.5, 1},
        {-0.5, -1},
        {2.5, 3},
        {-2.5, -3},
        {2.4999, 2},
        {-2.4999, -2},
        {0.0, 0},
        {1e12, 2147483646},
        {2147483646.7, 2147483646},
        {-1e12, -2147483647},
        {-2147483647.2, -2147483647},
        {inf, 2147483646},
        {-inf, -2147483647},
        {std::nan(""), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.v);
        EXPECT_EQ(RoundToInt(row.v), row.expected);
    }
    // TruncateToInt drops the fraction toward zero (-2.9 gives -2) and shares the NaN and upper
    // saturation rules of RoundToInt.
    EXPECT_EQ(TruncateToInt(-2.9), -2);
    EXPECT_EQ(TruncateToInt(std::nan("")), 0);
    EXPECT_EQ(TruncateToInt(inf), 2147483646);
}

TEST(Channel, NewChannelDefaults)
{
    // Taken before construction so that the channel's start time can be checked to lie within two
    // seconds of it.
    const CTVRTime before = CTVRTime::Now();
    CTVRChannel ch;
    EXPECT_EQ(ch.GetXType(), CTVRChannel::kXT);
    EXPECT_EQ(ch.GetCount(), 0u);
    EXPECT_EQ(ch.GetCapacity(), 0u);
    EXPECT_EQ(ch.GetGrowthStep(), 1000u);
    EXPECT_EQ(ch.GetYData(), nullptr);
    EXPECT_TRUE(ch.GetXUnit() == "s");
    EXPECT_EQ(ch.m_dx, 1.0);
    EXPECT_EQ(ch.m_x0, 0.0);
    EXPECT_EQ(ch.m_yFactor, 1.0);
    EXPECT_EQ(ch.m_rowStep, 1.0);
    EXPECT_EQ(ch.m_colour, -1);
    EXPECT_EQ(ch.m_channelNumber, -1);
    EXPECT_EQ(ch.m_storageType, 5);
    EXPECT_EQ(ch.m_storedStorageType, 5);
    EXPECT_EQ(ch.m_matrixMode, 0);
    EXPECT_EQ(ch.m_ascending, 1);
    EXPECT_EQ(ch.m_startTime.frac, 0.0);
    EXPECT_LE(std::fabs((ch.m_startTime - before).GetTotalSeconds()), 2.0);
    EXPECT_TRUE(ch.IsXAscending());

    // A growth step above the default of 1000 is taken as given.
    CTVRChannel big(CTVRChannel::kXY, 5000);
    EXPECT_EQ(big.GetXType(), CTVRChannel::kXY);
    EXPECT_EQ(big.GetGrowthStep(), 5000u);
    // A requested growth step below 1000 is raised to 1000.
    CTVRChannel small(CTVRChannel::kXT, 10);
    EXPECT_EQ(small.GetGrowthStep(), 1000u);
}

TEST(Channel, CapacityAndGrowthStep)
{
    // SetCapacity sets the growth step to a tenth of the capacity, but never below 1000. For
    // example, 50000 gives 5000, 5000 gives 1000 (500 raised), and 123456 gives 12345 by integer
    // division.
    struct Row {
        std::uint32_t capacity;
        std::uint32_t step;
    } rows[] = {{50000, 5000}, {5000, 1000}, {10000, 1000}, {123456, 12345}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.capacity);
        CTVRChannel ch;
        ch.SetCapacity(row.capacity);
        EXPECT_EQ(ch.GetCapacity(), row.capacity);
        EXPECT_EQ(ch.GetGrowthStep(), row.step);
        EXPECT_EQ(ch.GetXData(), nullptr);  // XT keeps no x array
    }

    // Appends grow by the growth step.
    CTVRChannel ch;
    // The first append on an empty channel allocates one growth step, 1000 samples.
    ch.AppendValue(1.0, false, 1);
    EXPECT_EQ(ch.GetCapacity(), 1000u);
    // The 1001st sample overflows 1000, so capacity grows by one step to 2000.
    for (int i = 1; i < 1001; ++i) ch.AppendValue(i, false, 1);
    EXPECT_EQ(ch.GetCapacity(), 2000u);
    EXPECT_EQ(ch.GetCount(), 1001u);
    EXPECT_EQ(ch.GetYData()[1000], 1000.0);

    // EnsureCapacity: one step when it is enough, else the exact request.
    ch.EnsureCapacity(2500);
    // From 2000, one step reaches 3000, which covers the request for 2500.
    EXPECT_EQ(ch.GetCapacity(), 3000u);
    // 9000 is more than 3000 + 1000, so the exact request is allocated.
    ch.EnsureCapacity(9000);
    EXPECT_EQ(ch.GetCapacity(), 9000u);

    // The cap refuses, and leaves the channel as it was.
    EXPECT_THROW(ch.SetCapacity(CTVRChannel::kMaxSamples), std::bad_alloc);
    EXPECT_EQ(ch.GetCapacity(), 9000u);
    EXPECT_EQ(ch.GetCount(), 1001u);

    // A capacity below the count never drops samples.
    ch.SetCapacity(10);
    // Shrinking is clamped to the count, 1001, so no sample is lost.
    EXPECT_EQ(ch.GetCapacity(), 1001u);
    EXPECT_EQ(ch.GetYData()[1000], 1000.0);

    // SetXType only while nothing is allocated.
    ch.SetXType(CTVRChannel::kXY);
    // ch already has sample storage, so the type change is ignored.
    EXPECT_EQ(ch.GetXType(), CTVRChannel::kXT);
    CTVRChannel fresh;
    // 7 is not a type the channel takes, so it stays XT.
    fresh.SetXType(7);
    EXPECT_EQ(fresh.GetXType(), CTVRChannel::kXT);
    fresh.SetXType(CTVRChannel::kXY);
    // Once the type is XY, allocating capacity also allocates the x array.
    fresh.SetCapacity(10);
    EXPECT_NE(fresh.GetXData(), nullptr);
}

TEST(Channel, AppendValueModesAndFlags)
{
    // Growth step 0 is raised to the 1000 minimum, as for any small request.
    CTVRChannel xy(CTVRChannel::kXY, 0);
    // On an XY channel, mode 1 refuses the value, so the count, not the return value, shows
    // nothing was added.
    EXPECT_EQ(xy.AppendValue(1.0, false, 1), 0u);
    EXPECT_EQ(xy.GetCount(), 0u);
    EXPECT_EQ(xy.AppendValue(1.0, false, 0), 0u);
    EXPECT_EQ(xy.AppendValue(2.0, true, 0), 1u);
    EXPECT_EQ(xy.GetCount(), 2u);
    // The second append was flagged invalid, which raises the channel-wide flag.
    EXPECT_EQ(xy.m_hasInvalid, 1);

    // A sample written over storage that held an invalid flag is valid again: appends never rely on
    // fresh storage.
    CTVRChannel ch;
    // Two flagged samples leave invalid bytes in the flag storage.
    ch.AppendValue(5.0, true, 1);
    ch.AppendValue(6.0, true, 1);
    // The count drops to 0, but the storage and its stale flags remain.
    ch.FreeData(false, false);
    ASSERT_EQ(ch.GetCount(), 0u);
    // Each append must write its own flag byte, or the stale 1 at index 0 would show through.
    ch.AppendValue(1.0, false, 1);
    // With x0 = 0, dx = 1 and one sample, the next grid position is exactly 1.0.
    ch.AppendXY(1.0, 2.0);  // on the grid: stays XT
    EXPECT_EQ(ch.GetXType(), CTVRChannel::kXT);
    EXPECT_FALSE(ch.IsInvalidAt(0));
    EXPECT_FALSE(ch.IsInvalidAt(1));
}

TEST(Channel, AppendXYPromotion)
{
    {
        // An empty channel has no grid to keep, so any x turns it into XY.
        SCOPED_TRACE("empty XT becomes XY");
        CTVRChannel ch;
        ch.AppendXY(3.0, 1.0);
        EXPECT_EQ(ch.GetXType(), CTVRChannel::kXY);
        EXPECT_EQ(XValues(ch), std::vector<double>{3.0});
    }
    {
        // With x0 = 10 and dx = 0.5, the third sample's grid position is 11.0. 11.0004 misses it
        // by 0.0004, under 0.0005 (a thousandth of dx).
        SCOPED_TRACE("on the grid within a thousandth of dx stays XT");
        CTVRChannel ch;
        ch.m_x0 = 10.0;
        ch.m_dx = 0.5;
        AppendValues(ch, {1.0, 2.0});
        ch.AppendXY(11.0004, 3.0);
        EXPECT_EQ(ch.GetXType(), CTVRChannel::kXT);
        EXPECT_EQ(Values(ch), (std::vector<double>{1.0, 2.0, 3.0}));
    }
    {
        // The grid gives positions 10, 10.5 and 11. The 10.5 sample is invalid and is dropped, and
        // 20 is far off the next grid point, 11.5.
        SCOPED_TRACE("off the grid converts, invalid samples removed");
        CTVRChannel ch;
        ch.m_x0 = 10.0;
        ch.m_dx = 0.5;
        ch.AppendValue(1.0, false, 1);
        ch.AppendValue(2.0, true, 1);
        ch.AppendValue(3.0, false, 1);
        ch.AppendXY(20.0, 4.0);
        EXPECT_EQ(ch.GetXType(), CTVRChannel::kXY);
        // Explicit positions carry the old origin, so x0 falls back to 0.
        EXPECT_EQ(XValues(ch), (std::vector<double>{10.0, 11.0, 20.0}));
        EXPECT_EQ(Values(ch), (std::vector<double>{1.0, 3.0, 4.0}));
        EXPECT_EQ(ch.m_hasInvalid, 0);
        EXPECT_EQ(ch.m_x0, 0.0);
        EXPECT_EQ(ch.m_ascending, 1);
        for (std::uint32_t i = 0; i < ch.GetCount(); ++i) EXPECT_FALSE(ch.IsInvalidAt(i));
    }
    {
        // With x0 = 0 and dx = -1 the grid would expect -1.0 exactly, yet the channel converts to
        // XY anyway.
        SCOPED_TRACE("negative dx never matches the grid");
        CTVRChannel ch;
        ch.m_dx = -1.0;
        ch.AppendValue(1.0, false, 1);
        ch.AppendXY(-1.0, 2.0);
        EXPECT_EQ(ch.GetXType(), CTVRChannel::kXY);
    }
    {
        // 1.5 after 2.0 breaks the order.
        SCOPED_TRACE("a smaller x clears the ascending flag");
        CTVRChannel ch;
        ch.AppendXY(1.0, 0.0);
        ch.AppendXY(2.0, 0.0);
        ch.AppendXY(1.5, 0.0);
        EXPECT_EQ(ch.m_ascending, 0);
        EXPECT_FALSE(ch.IsXAscending());
        // RecheckAscending derives the order from the stored positions again and reports 1 for
        // this sequence.
        EXPECT_EQ(ch.RecheckAscending(), 1u);
    }
    {
        // InitMatrix(2, 1) leaves a kZ channel holding two samples, which AppendXY leaves
        // untouched.
        SCOPED_TRACE("a matrix with data refuses");
        CTVRChannel ch;
        ch.InitMatrix(2, 1);
        ch.AppendXY(5.0, 1.0);
        EXPECT_EQ(ch.GetCount(), 2u);
        EXPECT_EQ(ch.GetXType(), CTVRChannel::kZ);
    }
}

TEST(Channel, AppendRepeated)
{
    CTVRChannel ch;
    ch.AppendValue(1.0, false, 1);
    // Appends three copies of 0.0, each flagged invalid, within the existing 1000 capacity.
    ch.AppendRepeated(0.0, true, 3);
    EXPECT_EQ(Values(ch), (std::vector<double>{1.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(ch.m_hasInvalid, 1);
    EXPECT_TRUE(ch.IsInvalidAt(3));
    EXPECT_EQ(ch.GetCapacity(), 1000u);

    // More than one growth step at once: exactly count + n.
    ch.AppendRepeated(7.0, false, 5000);
    // 5000 more samples exceed one growth step past 1000, so capacity becomes exactly 1 + 3 +
    // 5000.
    EXPECT_EQ(ch.GetCount(), 5004u);
    EXPECT_EQ(ch.GetCapacity(), 5004u);
    EXPECT_FALSE(ch.IsInvalidAt(5003));

    // A count from a file that would wrap a 32-bit sum is refused before anything is written.
    CTVRChannel one;
    // One sample, so adding 0xFFFFFFFF would wrap a 32-bit count to 0.
    one.AppendValue(42.0, false, 1);
    const std::uint32_t capacity = one.GetCapacity();
    // The refusal comes before any write, as the unchanged count, capacity and first value show.
    EXPECT_THROW(one.AppendRepeated(1.0, false, 0xFFFFFFFFu), std::bad_alloc);
    EXPECT_EQ(one.GetCount(), 1u);
    EXPECT_EQ(one.GetCapacity(), capacity);
    EXPECT_EQ(one.GetValueAt(0), 42.0);
    // 1 + (kMaxSamples - 1) reaches the cap exactly, which is refused as well.
    EXPECT_THROW(one.AppendRepeated(1.0, false, CTVRChannel::kMaxSamples - 1), std::bad_alloc);
    EXPECT_EQ(one.GetCount(), 1u);
}

TEST(Channel, BulkAppends)
{
    // Float input widens to double; 0.25 and 3.0 are exact in both types.
    CTVRChannel ch;
    const double d[] = {1.5, -2.0};
    const float f[] = {0.25f, 3.0f};
    ch.AppendValue(9.0, true, 1);
    ch.FreeData(false, false);  // leaves a stale invalid flag in the storage
    // Bulk appends write fresh flags as well, clearing the stale invalid byte left by FreeData.
    ch.AppendYValues(d, 2);
    ch.AppendYValues(f, 2);
    EXPECT_EQ(Values(ch), (std::vector<double>{1.5, -2.0, 0.25, 3.0}));
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_FALSE(ch.IsInvalidAt(i));

    // Little-endian bytes as a file holds them, built here byte by byte.
    const std::uint8_t doubles[] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F,   // 1.5
                                    0, 0, 0, 0, 0, 0, 0x00, 0xC0};  // -2.0
    const std::uint8_t floats[] = {0, 0, 0x80, 0x3E,                // 0.25
                                   0, 0, 0x40, 0x40};               // 3.0
    CTVRChannel le;
    // Bytes are read as little-endian no matter what byte order the host uses.
    le.AppendLittleEndianDoubles(doubles, 2);
    le.AppendLittleEndianFloats(floats, 2);
    // The two extra arguments act as factor then offset: 0.25 * 2 + 1 = 1.5 and 3 * 2 + 1 = 7.
    le.AppendLittleEndianFloats(floats, 2, 2.0, 1.0);
    // Only the first double is read: 1.5 * 10 - 5 = 10.
    le.AppendLittleEndianDoubles(doubles, 1, 10.0, -5.0);
    EXPECT_EQ(Values(le), (std::vector<double>{1.5, -2.0, 0.25, 3.0, 1.5, 7.0, 10.0}));

    // Two-step append: room once, then only what was decoded is committed.
    CTVRChannel two;
    two.AppendValue(1.0, false, 1);
    // The returned pointer addresses the slot just past the last sample. Room for 5000 more
    // exceeds a growth step, so capacity is exactly 1 + 5000.
    double* dst = two.BeginAppend(5000);
    EXPECT_EQ(two.GetCapacity(), 5001u);
    dst[0] = 2.0;
    dst[1] = 3.0;
    // Only the two written slots become samples.
    two.CommitAppend(2);
    EXPECT_EQ(Values(two), (std::vector<double>{1.0, 2.0, 3.0}));
    // 10 more slots fit in 5001 - 3, so nothing is reallocated.
    two.BeginAppend(10);  // fits: no change
    EXPECT_EQ(two.GetCapacity(), 5001u);
    // The commit is clamped to capacity, leaving 5001 samples rather than 3 + 100000.
    two.CommitAppend(100000);  // never beyond the room there is
    EXPECT_EQ(two.GetCount(), 5001u);
}

TEST(Channel, ConvertToXY)
{
    CTVRChannel ch;
    ch.m_x0 = 1.0;
    ch.m_dx = 2.0;
    AppendValues(ch, {5.0, 6.0, 7.0});
    // Each x becomes x0 + i * dx + 10: 1 + 0 + 10 = 11, then 13 and 15. The origin moves into the
    // positions, so x0 becomes 0.
    ch.ConvertToXY(10.0);
    EXPECT_EQ(ch.GetXType(), CTVRChannel::kXY);
    EXPECT_EQ(XValues(ch), (std::vector<double>{11.0, 13.0, 15.0}));
    EXPECT_EQ(ch.m_x0, 0.0);
    EXPECT_EQ(ch.GetCapacity(), 1000u);

    // A channel with capacity but no samples still gains an x array on conversion.
    CTVRChannel empty;
    empty.SetCapacity(10);
    empty.ConvertToXY(0.0);
    EXPECT_EQ(empty.GetXType(), CTVRChannel::kXY);
    EXPECT_NE(empty.GetXData(), nullptr);

    // Conversion drops invalid samples, so a single invalid sample leaves an empty XY channel that
    // still takes appends.
    CTVRChannel allInvalid;
    allInvalid.AppendValue(1.0, true, 1);
    allInvalid.ConvertToXY(0.0);
    EXPECT_EQ(allInvalid.GetCount(), 0u);
    allInvalid.AppendXY(1.0, 2.0);
    EXPECT_EQ(allInvalid.GetCount(), 1u);
}

TEST(Channel, CopyFromAndCopyHeader)
{
    // Positions 0, 2 and 1 leave src marked not ascending, which the copy must carry over.
    CTVRChannel src(CTVRChannel::kXY, 0);
    src.m_name = "Speed";
    src.m_unit = "km/h";
    src.m_group = "G";
    src.m_colour = 0x123456;
    src.m_startTime = CTVRTime(2024, 3, 1, 12, 0, 0.25);
    src.m_linkPattern = "a{}b";
    src.m_matrixMode = 2;
    src.AddValueText("on", false);
    src.AppendXY(0.0, 1.0);
    src.AppendXY(2.0, 3.0);
    src.AppendXY(1.0, 4.0);

    CTVRChannel copy;
    copy.AppendValue(99.0, false, 1);
    // Whatever copy held before is replaced, capacity included.
    EXPECT_EQ(copy.CopyFrom(src), 0);
    EXPECT_EQ(copy.GetXType(), CTVRChannel::kXY);
    EXPECT_TRUE(copy.GetName() == "Speed");
    EXPECT_EQ(copy.GetCapacity(), src.GetCapacity());
    EXPECT_EQ(XValues(copy), XValues(src));
    EXPECT_EQ(Values(copy), Values(src));
    EXPECT_EQ(copy.m_ascending, 0);
    EXPECT_EQ(copy.m_matrixMode, 2);
    // Entry 0 of the value-text table always reads empty, so the first text added lands at index 1
    // and is framed by the link pattern.
    EXPECT_TRUE(copy.GetValueText(1) == "aonb");
    EXPECT_TRUE(copy.GetStartTime() == src.GetStartTime());
    // Deep: the copy's arrays are its own.
    EXPECT_NE(copy.GetYData(), src.GetYData());
    copy.SetValueAt(0, -1.0);
    EXPECT_EQ(src.GetValueAt(0), 1.0);
    // Copying from itself returns 0 and keeps the changed sample.
    EXPECT_EQ(copy.CopyFrom(copy), 0);
    EXPECT_EQ(copy.GetValueAt(0), -1.0);

    CTVRChannel header;
    // CopyHeader takes the name, unit, colour and start time, but no samples, texts or link
    // pattern, and it resets the ascending flag to 1.
    header.CopyHeader(src);
    EXPECT_EQ(header.GetCount(), 0u);
    EXPECT_EQ(header.GetCapacity(), 0u);
    EXPECT_EQ(header.GetYData(), nullptr);
    EXPECT_TRUE(header.GetName() == "Speed");
    EXPECT_TRUE(header.GetUnit() == "km/h");
    EXPECT_EQ(header.m_colour, 0x123456);
    EXPECT_EQ(header.m_ascending, 1);
    EXPECT_TRUE(header.GetStartTime() == src.GetStartTime());
    EXPECT_EQ(header.GetValueTextCount(), 0u);
    EXPECT_TRUE(header.m_linkPattern.IsEmpty());

    // Clear resets the header fields as well as the data, and it restores the XT type.
    header.Clear();
    EXPECT_TRUE(header.GetName().IsEmpty());
    EXPECT_EQ(header.GetXType(), CTVRChannel::kXT);
}

TEST(Channel, AppendChannel)
{
    {
        SCOPED_TRACE("XT: invalid samples of the source raise the flag");
        CTVRChannel a;
        AppendValues(a, {1.0, 2.0});
        CTVRChannel b;
        b.m_dx = 3.0;
        b.AppendValue(3.0, true, 1);
        // AppendChannel must find the source's invalid sample from its flags, not from
        // m_hasInvalid.
        b.m_hasInvalid = 0;  // a stale flag must not hide the invalid sample
        b.SetValueText(2, "two");
        // The receiving channel keeps its own dx of 1; the source's dx of 3 is not taken.
        a.AppendChannel(b);
        EXPECT_EQ(Values(a), (std::vector<double>{1.0, 2.0, 3.0}));
        EXPECT_EQ(a.GetCapacity(), 1000u);  // room was there
        EXPECT_EQ(a.m_hasInvalid, 1);
        EXPECT_TRUE(a.IsInvalidAt(2));
        EXPECT_EQ(a.m_dx, 1.0);
        EXPECT_TRUE(a.GetTextTableEntry(2) == "two");
    }
    {
        SCOPED_TRACE("XY: the seam is checked for order; the array grows to exactly the new count");
        CTVRChannel a;
        a.AppendXY(0.0, 0.0);
        a.AppendXY(5.0, 1.0);
        // Trimming to the count leaves no spare room for the append.
        a.SetCapacity(2);
        CTVRChannel b;
        b.AppendXY(3.0, 2.0);
        b.AppendXY(4.0, 3.0);
        // 5 followed by 3 breaks the order at the join, and capacity grows to exactly 2 + 2, not
        // by a growth step.
        a.AppendChannel(b);
        EXPECT_EQ(XValues(a), (std::vector<double>{0.0, 5.0, 3.0, 4.0}));
        EXPECT_EQ(a.GetCapacity(), 4u);
        EXPECT_EQ(a.m_ascending, 0);
    }
    {
        // The receiver's x0 of 7 has no meaning once positions are explicit, so it becomes 0.
        SCOPED_TRACE("empty channel receiving XY becomes XY with the source's dx");
        CTVRChannel a;
        a.m_x0 = 7.0;
        CTVRChannel b;
        b.m_dx = 0.1;
        b.AppendXY(1.0, 2.0);
        a.AppendChannel(b);
        EXPECT_EQ(a.GetXType(), CTVRChannel::kXY);
        EXPECT_EQ(a.m_x0, 0.0);
        EXPECT_EQ(a.m_dx, 0.1);
        EXPECT_EQ(XValues(a), std::vector<double>{1.0});
    }
    {
        // Appending a channel to itself and appending an empty channel both leave the count at 1.
        SCOPED_TRACE("self and empty sources do nothing");
        CTVRChannel a;
        AppendValues(a, {1.0});
        a.AppendChannel(a);
        CTVRChannel empty;
        a.AppendChannel(empty);
        EXPECT_EQ(a.GetCount(), 1u);
    }
}

TEST(Channel, ValueTexts)
{
    CTVRChannel ch;
    // The empty text maps to the reserved entry 0.
    EXPECT_EQ(ch.AddValueText("", false), 0u);
    EXPECT_EQ(ch.GetValueTextCount(), 1u);
    EXPECT_EQ(ch.AddValueText("a", false), 1u);
    // Without search, a text is reused only when it equals the last entry.
    EXPECT_EQ(ch.AddValueText("a", false), 1u);
    EXPECT_EQ(ch.AddValueText("b", false), 2u);
    EXPECT_EQ(ch.AddValueText("a", false), 3u);  // not the last entry, no reuse
    EXPECT_EQ(ch.AddValueText("a", true), 3u);   // the last entry
    // With search, an earlier entry is found: "b" is at 2.
    EXPECT_EQ(ch.AddValueText("b", true), 2u);
    // A text found nowhere is appended as a new entry.
    EXPECT_EQ(ch.AddValueText("c", true), 4u);

    // Reuse searches only while the table is small.
    CTVRChannel big;
    // Entry 0, then "first" at 1 and the 120 numbers at 2 to 121, gives 122 entries in all.
    big.AddValueText("first", false);
    for (int i = 0; i < 120; ++i) big.AddValueText(CTVRString::FormatFixed(i, 0, '.'), false);
    const std::uint32_t before = big.GetValueTextCount();
    // At this size "first" is not found at index 1 and is appended again, at index `before`.
    EXPECT_EQ(big.AddValueText("first", true), before);  // appended again, not found

    CTVRChannel t;
    // Entry 0 still reads empty after this; the count grows to cover index 3, and the gaps at 1
    // and 2 read empty.
    t.SetValueText(0, "zero");
    t.SetValueText(3, "abc");
    EXPECT_EQ(t.GetValueTextCount(), 4u);
    EXPECT_TRUE(t.GetValueText(0).IsEmpty());
    EXPECT_TRUE(t.GetTextTableEntry(0).IsEmpty());
    EXPECT_TRUE(t.GetValueText(2).IsEmpty());
    EXPECT_TRUE(t.GetValueText(9).IsEmpty());
    t.m_linkPattern = "pre{}post";
    // The link pattern frames only the value text; the table entry keeps the raw text.
    EXPECT_TRUE(t.GetValueText(3) == "preabcpost");
    EXPECT_TRUE(t.GetTextTableEntry(3) == "abc");

    // Text for a value: rounded index into the table, else the number with three decimals.
    EXPECT_TRUE(t.GetTextForValue(2.6) == "preabcpost");
    // 0.2 rounds to the empty entry 0.
    EXPECT_TRUE(t.GetTextForValue(0.2).IsEmpty());
    // Index 4 lies past the last entry, 3, so the number itself is printed with three decimals.
    EXPECT_TRUE(t.GetTextForValue(4.0) == "4.000");
    EXPECT_TRUE(t.GetTextForValue(-1.25) == "-1.250");
    // A value counts as a text index when it rounds into 0 to 3.
    EXPECT_TRUE(t.IsTextIndex(0.0));
    EXPECT_TRUE(t.IsTextIndex(3.4));
    // 3.5 rounds to 4, which lies past the table; -0.6 rounds to -1.
    EXPECT_FALSE(t.IsTextIndex(3.5));
    EXPECT_FALSE(t.IsTextIndex(-0.6));

    // Indexes from files are bounded.
    EXPECT_TRUE(t.SetValueText(CTVRChannel::kMaxValueTextIndex, "last"));
    EXPECT_EQ(t.GetValueTextCount(), CTVRChannel::kMaxValueTextIndex + 1);
    // Larger indexes, including 0xFFFFFFFF, are refused and leave the count unchanged.
    EXPECT_FALSE(t.SetValueText(CTVRChannel::kMaxValueTextIndex + 1, "x"));
    EXPECT_FALSE(t.SetValueText(0xFFFFFFFFu, "x"));
    EXPECT_EQ(t.GetValueTextCount(), CTVRChannel::kMaxValueTextIndex + 1);

    CTVRChannel link;
    link.m_linkPattern = "doc{}";
    EXPECT_TRUE(link.GetLinkText().IsEmpty());
    // The link text stays empty until m_linkFlag is set.
    link.m_linkFlag = 1;
    EXPECT_TRUE(link.GetLinkText() == "@Link:doc{}");
    link.m_linkPattern = CTVRString();
    // Without a pattern, the link text is the bare prefix.
    EXPECT_TRUE(link.GetLinkText() == "@Link");
}

TEST(Channel, RescalingSetters)
{
    CTVRChannel ch;
    AppendValues(ch, {1.0, -2.0});
    // The factor rescales the stored values: 1 becomes 2 and -2 becomes -4.
    ch.SetYFactor(2.0);
    EXPECT_EQ(Values(ch), (std::vector<double>{2.0, -4.0}));
    // A later offset applies only its difference: 2 + 5 = 7 and -4 + 5 = 1, so offsets replace one
    // another rather than add up.
    ch.SetYOffset(2.0);
    ch.SetYOffset(5.0);
    EXPECT_EQ(Values(ch), (std::vector<double>{7.0, 1.0}));
    EXPECT_EQ(ch.m_yOffset, 5.0);
    // A zero factor would lose the values for good.
    ch.SetYFactor(0.0);
    // The zero factor is refused, so the previous factor stays.
    EXPECT_EQ(ch.m_yFactor, 2.0);
    EXPECT_EQ(Values(ch), (std::vector<double>{7.0, 1.0}));

    // An XT channel takes no x offset; both m_xOffset and x0 stay 0.
    ch.SetXOffset(3.0);
    EXPECT_EQ(ch.m_xOffset, 0.0);
    EXPECT_EQ(ch.m_x0, 0.0);

    CTVRChannel xy;
    xy.AppendXY(1.0, 0.0);
    // As with the y offset, only the difference is applied: 1 + 2 = 3, not 1 + 1.5 + 2.
    xy.SetXOffset(1.5);
    xy.SetXOffset(2.0);
    EXPECT_EQ(XValues(xy), std::vector<double>{3.0});

    // An index past the count is ignored, and the channel does not grow.
    ch.SetValueAt(5, 1.0);  // past the count: nothing
    EXPECT_EQ(ch.GetCount(), 2u);
}

TEST(Channel, RecheckInvalid)
{
    CTVRChannel ch;
    ch.AppendValue(1.0, false, 1);
    ch.AppendValue(1.0, true, 1);
    ch.m_hasInvalid = 0;
    // RecheckInvalid rederives m_hasInvalid from the flag bytes, reporting 1 while sample 1 is
    // flagged and 2 once no flag is set.
    EXPECT_EQ(ch.RecheckInvalid(), 1u);
    EXPECT_EQ(ch.m_hasInvalid, 1);
    ch.GetInvalidDataForWrite()[1] = 0;
    EXPECT_EQ(ch.RecheckInvalid(), 2u);
    EXPECT_EQ(ch.m_hasInvalid, 0);

    // On an XY channel the recheck reports 0 and leaves m_hasInvalid at 0, even with a flagged
    // sample.
    CTVRChannel xy(CTVRChannel::kXY, 0);
    xy.AppendValue(1.0, true, 0);
    EXPECT_EQ(xy.RecheckInvalid(), 0u);
    EXPECT_EQ(xy.m_hasInvalid, 0);
}

TEST(Channel, SparseValueTextsCostOnlyTheirOwnEntries)
{
    CTVRChannel t;
    t.AppendValue(70000.0, false, 1);
    t.AppendValue(3.0, false, 1);
    const std::uint64_t before = t.GetMemorySize();
    // Only set entries are stored, so the far index does not allocate 70000 empty ones.
    EXPECT_TRUE(t.SetValueText(70000, "far"));
    EXPECT_TRUE(t.SetValueText(3, "near"));
    EXPECT_EQ(t.GetValueTextCount(), 70001u);
    EXPECT_EQ(t.GetStoredValueTexts().size(), 2u);
    // Two stored texts add under 100 bytes, although the table counts 70001 entries.
    EXPECT_LT(t.GetMemorySize() - before, 100u);
    EXPECT_TRUE(t.GetTextForValue(t.GetValueAt(0)) == "far");
    EXPECT_TRUE(t.GetTextForValue(t.GetValueAt(1)) == "near");
    // 69999.6 rounds to 70000.
    EXPECT_TRUE(t.GetTextForValue(69999.6) == "far");
    EXPECT_TRUE(t.GetValueText(4).IsEmpty());
    // 70000.5 rounds to 70001, past the table, so the number is printed.
    EXPECT_TRUE(t.GetTextForValue(70000.5) == "70000.500");
    EXPECT_EQ(t.FindTextTableEntry(4), nullptr);
    // The link pattern frames an empty entry inside the table too.
    t.m_linkPattern = "<{}>";
    EXPECT_TRUE(t.GetValueText(4) == "<>");
    EXPECT_TRUE(t.GetValueText(3) == "<near>");
    t.m_linkPattern = CTVRString();

    struct Case {
        const char* name;
        void (*apply)(CTVRChannel& target, const CTVRChannel& source);
    };
    // Each way of filling a channel from t must carry over both the sparse layout and the full
    // entry count.
    const Case cases[] = {
        {"copy", [](CTVRChannel& target, const CTVRChannel& source) { target.CopyFrom(source); }},
        {"merge", [](CTVRChannel& target, const CTVRChannel& source) { target.MergeChannel(source, true); }},
        {"append", [](CTVRChannel& target, const CTVRChannel& source) { target.AppendChannel(source); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannel target;
        c.apply(target, t);
        EXPECT_EQ(target.GetValueTextCount(), 70001u);
        EXPECT_EQ(target.GetStoredValueTexts().size(), 2u);
        EXPECT_TRUE(target.GetTextTableEntry(70000) == "far");
        EXPECT_TRUE(target.GetTextTableEntry(3) == "near");
    }

    // Merging texts in: entries 1 .. the source's last take the source's texts, empty ones included;
    // entries past them stay.
    CTVRChannel mine;
    mine.SetValueText(2, "mine");
    mine.SetValueText(9, "kept");
    CTVRChannel source;
    source.SetValueText(4, "theirs");
    // The source's table counts entries 0 to 4. Entries 1 to 4 here take its texts, so "mine" at 2
    // is cleared, 9 stays, and the count remains 10.
    mine.CopyValueTextsFrom(source);
    EXPECT_EQ(mine.GetValueTextCount(), 10u);
    EXPECT_TRUE(mine.GetTextTableEntry(2).IsEmpty());
    EXPECT_TRUE(mine.GetTextTableEntry(4) == "theirs");
    EXPECT_TRUE(mine.GetTextTableEntry(9) == "kept");
    // An entry set empty is no longer stored.
    mine.SetValueText(9, "");
    // Clearing the entry leaves only "theirs" stored, while the count stays 10.
    EXPECT_EQ(mine.GetStoredValueTexts().size(), 1u);
    EXPECT_EQ(mine.GetValueTextCount(), 10u);
}

TEST(Channel, MemorySize)
{
    CTVRChannel ch;
    ch.m_name = "abc";
    const std::uint64_t base = ch.GetMemorySize();
    // 100 doubles add 800 bytes.
    ch.SetCapacity(100);
    // The flag array exists only once a sample is flagged.
    EXPECT_EQ(ch.GetMemorySize(), base + 800);
    // The first flagged sample allocates one flag byte per capacity slot, adding 100 bytes.
    ch.AppendValue(1.0, true, 1);
    EXPECT_EQ(ch.GetMemorySize(), base + 900);
    ch.AddValueText("xy", false);
    EXPECT_EQ(ch.GetMemorySize(), base + 900 + 18);  // only texts that exist are stored
}

TEST(ChannelLock, TakeReleaseAndTimeout)
{
    CTVRChannel ch;
    // The default wait is 30000 ms; 20 ms keeps the timeout below short.
    EXPECT_EQ(ch.GetLockWaitMs(), 30000u);
    ch.SetLockWaitMs(20);
    EXPECT_EQ(ch.Lock(), 0);
    // A second Lock from the same holder waits out its 20 ms and returns -1304.
    EXPECT_EQ(ch.Lock(), -1304);  // not re-entrant: times out
    EXPECT_EQ(ch.Unlock(), 0);
    // Unlock with nothing held is refused with -1022.
    EXPECT_EQ(ch.Unlock(), -1022);  // nothing held: refused
    EXPECT_EQ(ch.Lock(), 0);
    EXPECT_EQ(ch.Unlock(), 0);
}

TEST(ChannelLock, GuardAfterTimeoutLeavesTheHoldersLockAlone)
{
    CTVRChannel ch;
    ch.SetLockWaitMs(10);
    ASSERT_EQ(ch.Lock(), 0);  // another party holds the lock
    {
        // The guard's wait times out, and its destructor must not release a lock it never took.
        CTVRChannelLock guard(ch);
        EXPECT_EQ(guard.Result(), -1304);
    }
    // AppendChannel times out on the held lock, goes on, and must not release the holder's lock.
    CTVRChannel src;
    src.AppendValue(1.0, false, 1);
    // AppendChannel proceeds after its lock times out and still appends.
    ch.AppendChannel(src);
    EXPECT_EQ(ch.GetCount(), 1u);
    // The holder's lock is still in place, so a new Lock times out, and the holder's Unlock then
    // succeeds.
    EXPECT_EQ(ch.Lock(), -1304);
    EXPECT_EQ(ch.Unlock(), 0);
    // Released on the way out of an exception, too.
    try {
        // The guard took the lock; the throw unwinds through its destructor, which releases it.
        CTVRChannelLock guard(ch);
        EXPECT_EQ(guard.Result(), 0);
        throw 1;
    } catch (int) {
    }
    // The lock is free again after the exception.
    EXPECT_EQ(ch.Lock(), 0);
    ch.Unlock();
}

}  // namespace
