// The min/max summaries the reader builds while it decodes: for every block layout they must answer every
// query exactly as a summary built afterwards from the samples does, since the curves draw from them.
#include "formats/tvd_file.h"

#include "model/channel.h"
#include "model/channel_list.h"
#include "model/channel_summary.h"
#include "foundation/byte_buffer.h"
#include "tests/block_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using tvr::test::Bytes;

namespace {

constexpr std::int32_t kDamaged = -1205;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A version 4 header of an equidistant channel.
Bytes Header(std::uint16_t number, const std::string& name)
{
    Bytes p;
    p.U16(number).U16(0).Str8(name).Str8("G").Str8("info").Str8("s").Str8("V").Str8("");
    p.U32(0x00112233).U8(0).U8(4).U8(1).F64(45000.25).F64(0.5).F64(0.0);
    return Bytes().Block(106, p);
}

// A sample value of row r at i: slow waves with noise, crossing zero, with exact zeros of both signs.
double Sample(std::uint32_t r, std::uint32_t i)
{
    if (i % 997 == 5) return 0.0;
    if (i % 1009 == 7) return -0.0;
    return std::sin(i * 1e-3 * (r + 1)) * 50.0 + ((i * 2654435761u) >> 20) * 1e-3 - 1.0;
}

Bytes Doubles(std::uint32_t r, std::uint32_t first, std::uint32_t n, bool oddValues = false)
{
    Bytes p;
    for (std::uint32_t i = first; i < first + n; ++i) {
        double v = Sample(r, i);
        if (oddValues && i % 4099 == 3) v = kNaN;
        if (oddValues && i % 7919 == 11) v = (i & 1) != 0 ? kInf : -kInf;
        p.F64(v);
    }
    return p;
}

Bytes Floats(std::uint32_t r, std::uint32_t first, std::uint32_t n)
{
    Bytes p;
    for (std::uint32_t i = first; i < first + n; ++i)
        p.F32(i % 3001 == 2 ? std::nanf("") : float(Sample(r, i)));
    return p;
}

// Scaled integer blocks: factor, offset, then the codes.
Bytes Bytes8(std::uint32_t n)
{
    Bytes p;
    p.F64(0.5).F64(-20.0);
    for (std::uint32_t i = 0; i < n; ++i) p.U8((i * 37) & 0xFF);
    return p;
}

Bytes UShorts(std::uint32_t n)
{
    Bytes p;
    p.F64(0.01).F64(-300.0);
    for (std::uint32_t i = 0; i < n; ++i) p.U16((i * 7919) & 0xFFFF);
    return p;
}

Bytes ULongs(std::uint32_t n)
{
    Bytes p;
    p.F64(1e-6).F64(5.0);
    for (std::uint32_t i = 0; i < n; ++i) p.U32(i * 2654435761u);
    return p;
}

// Bit-packed codes of 12 bits (n even), plain or differential.
Bytes Packed(std::uint32_t n, bool differential)
{
    Bytes p;
    p.U32(n).F64(0.25).F64(differential ? -512.0 : -100.0);
    if (differential) p.F64(3.0);
    p.U8(12);
    for (std::uint32_t i = 0; i < n; i += 2) {
        const std::uint32_t a = (i * 977) % 4096;
        const std::uint32_t b = ((i + 1) * 977) % 4096;
        p.U8(a >> 4).U8(((a & 0xF) << 4) | (b >> 8)).U8(b & 0xFF);
    }
    return p;
}

bool Same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

void ExpectSameExtent(const CTVRChannelSummary::Extent& a, const CTVRChannelSummary::Extent& b, bool positive)
{
    EXPECT_EQ(a.any, b.any);
    if (!a.any || !b.any) return;
    EXPECT_EQ(a.firstValid, b.firstValid);
    EXPECT_EQ(a.lastValid, b.lastValid);
    EXPECT_TRUE(Same(a.min, b.min)) << a.min << " " << b.min;
    EXPECT_TRUE(Same(a.max, b.max)) << a.max << " " << b.max;
    if (!positive) return;
    EXPECT_EQ(a.anyPositive, b.anyPositive);
    if (a.anyPositive) {
        EXPECT_TRUE(Same(a.minPositive, b.minPositive));
    }
    EXPECT_EQ(a.anyNonPositive, b.anyNonPositive);
}

// The summary left by the read answers as one built from the samples: the whole, and ranges that start
// and end on, beside and between the blocks of every level.
void ExpectSummaryOfTheRead(CTVRChannel& ch)
{
    ASSERT_GT(ch.GetCount(), 0u);
    ASSERT_TRUE(ch.HasReadSummary());
    const std::unique_ptr<CTVRChannelSummary> read = ch.TakeReadSummary();
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(ch.HasReadSummary());
    CTVRChannelSummary fresh;
    fresh.Update(ch);
    const std::uint64_t version = ch.GetDataVersion();
    EXPECT_EQ(read->GetCount(), fresh.GetCount());
    ExpectSameExtent(read->Whole(), fresh.Whole(), true);
    const std::uint32_t n = ch.GetCount();
    std::vector<std::uint32_t> points = {0, 1, n / 3, n / 2, n - 1};
    for (std::uint32_t size : {64u, 512u, 4096u, 32768u}) {
        for (std::uint32_t k = size; k < n && k <= 8 * 32768u; k += size * 3) {
            points.push_back(k - 1);
            points.push_back(k);
            points.push_back(k + 1);
        }
    }
    for (std::size_t a = 0; a < points.size(); a += 3) {
        for (std::size_t b = 0; b < points.size(); b += 2) {
            const std::uint32_t i0 = std::min(points[a], n - 1);
            const std::uint32_t i1 = std::min(points[b], n - 1);
            if (i0 > i1) continue;
            SCOPED_TRACE(std::to_string(i0) + ".." + std::to_string(i1));
            ExpectSameExtent(read->Query(ch, i0, i1), fresh.Query(ch, i0, i1), true);
            ExpectSameExtent(read->QueryRange(ch, i0, i1), fresh.QueryRange(ch, i0, i1), false);
            if (::testing::Test::HasFailure()) return;
        }
    }
    // The summary describes the samples as read: it must not make the channel look changed.
    EXPECT_EQ(ch.GetDataVersion(), version);
    CTVRChannelSummary again = *read;
    again.Update(ch);
    EXPECT_TRUE(again.IsCurrent(ch));
}

std::int32_t ReadList(const Bytes& bytes, CTVRChannelList& list)
{
    CTVRTvdFile file;
    CTVRByteBuffer buffer;
    buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file.SetBuffer(buffer);
    if (file.CheckMagic() != 0) return -1;
    return file.ReadChannels(list);
}

TEST(TvdReaderSummary, EqualsASummaryOfTheSamplesForEveryLayout)
{
    struct Row {
        const char* name;
        Bytes bytes;
        std::int32_t result;
    };
    std::vector<Row> rows;
    // One channel in blocks of many sizes, larger and smaller than a piece of the decode, none a multiple
    // of a summary block.
    rows.push_back({"one channel, uneven blocks",
                    Bytes::File()
                        .Raw(Header(0, "A"))
                        .DataBlock(34, 0, Doubles(0, 0, 70001))
                        .ValueBlock(32, 0, Bytes().F64(-3.5))
                        .DataBlock(34, 0, Doubles(0, 70002, 33))
                        .DataBlock(34, 0, Doubles(0, 70035, 40000)),
                    0});
    // Two channels whose blocks take turns, in every coding, with invalid runs, single values and texts.
    rows.push_back({"mixed types split across blocks",
                    Bytes::File()
                        .Raw(Header(0, "A"))
                        .Raw(Header(1, "B"))
                        .DataBlock(18, 0, Bytes8(50000))
                        .DataBlock(22, 1, UShorts(40000))
                        .DataBlock(26, 0, ULongs(1000))
                        .DataBlock(38, 1, Packed(5000, false))
                        .Block(82, Bytes().U16(0).U16(2).Str8("two"))
                        .DataBlock(36, 0, Packed(3000, true))
                        .DataBlock(39, 1, Bytes().U32(100))
                        .DataBlock(38, 0, Bytes().U32(130).F64(1.0).F64(7.0).U8(0))
                        .ValueBlock(28, 1, Bytes().F32(2.5f))
                        .DataBlock(30, 1, Floats(1, 0, 36000))
                        .DataBlock(39, 0, Bytes().U32(64))
                        .DataBlock(34, 0, Doubles(0, 0, 35000)),
                    0});
    // NaN and infinities among doubles are invalid samples the summary steps over.
    rows.push_back({"NaN and infinite samples",
                    Bytes::File().Raw(Header(0, "A")).DataBlock(34, 0, Doubles(2, 0, 90000, true)), 0});
    // A channel whose header comes again after samples starts over.
    rows.push_back({"header again after samples",
                    Bytes::File()
                        .Raw(Header(0, "A"))
                        .DataBlock(34, 0, Doubles(0, 0, 40000))
                        .Raw(Header(0, "A"))
                        .DataBlock(34, 0, Doubles(3, 0, 1000)),
                    0});
    // The file ends inside the last block: its whole samples are kept, and summarised.
    const Bytes whole = Bytes::File()
                            .Raw(Header(0, "A"))
                            .Raw(Header(1, "B"))
                            .DataBlock(34, 1, Doubles(1, 0, 5000))
                            .DataBlock(34, 0, Doubles(0, 0, 100000));
    rows.push_back({"partial last block", whole.Truncated(whole.size() - 8 * 31000 - 5), kDamaged});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTVRChannelList list;
        ASSERT_EQ(ReadList(row.bytes, list), row.result);
        for (std::uint32_t c = 0; c < list.GetCount(); ++c) {
            SCOPED_TRACE(c);
            ExpectSummaryOfTheRead(*list.GetAt(c));
        }
    }
}

TEST(TvdReaderSummary, IsDroppedOnceTheSamplesChange)
{
    CTVRChannelList list;
    ASSERT_EQ(ReadList(Bytes::File().Raw(Header(0, "A")).DataBlock(34, 0, Doubles(0, 0, 1000)), list), 0);
    CTVRChannel& ch = *list.GetAt(0);
    ASSERT_TRUE(ch.HasReadSummary());
    ch.GetYDataForWrite()[10] = 1e9;
    EXPECT_FALSE(ch.HasReadSummary());
    EXPECT_EQ(ch.TakeReadSummary(), nullptr);
}

}  // namespace
