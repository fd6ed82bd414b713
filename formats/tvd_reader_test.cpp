#include "formats/tvd_file.h"

#include "model/channel.h"
#include "model/channel_list.h"
#include "model/display_settings.h"
#include "model/load_budget.h"
#include "model/record.h"
#include "foundation/byte_buffer.h"
#include "foundation/variable.h"
#include "platform/sample_storage.h"
#include "tests/block_builder.h"
#include "tests/load_budget_scope.h"
#include "tests/font_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using tvr::test::Bytes;
using tvr::test::FontBlock;
using tvr::test::LoadBudgetScope;

namespace {

constexpr std::int32_t kDamaged = -1205;

std::int32_t LoadMemory(CTVRTvdFile& file, const Bytes& bytes)
{
    CTVRByteBuffer buffer;
    if (bytes.size() > 0) buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file.SetBuffer(buffer);
    return file.CheckMagic();
}

CTVRByteBuffer ToBuffer(const Bytes& bytes)
{
    CTVRByteBuffer buffer;
    buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return buffer;
}

struct HeaderSpec {
    int version = 4;
    std::uint16_t number = 0;
    std::uint16_t xRef = 0;
    std::string name = "U1";
    std::string group = "G";
    std::uint8_t xType = 0;
    double dx = 0.5;
    double x0 = 2.0;
};

// A channel header block of any version, built field by field.
Bytes Header(const HeaderSpec& h)
{
    static const std::uint8_t kIds[] = {1, 8, 67, 106};
    Bytes p;
    p.U16(h.number).U16(h.xRef).Str8(h.name).Str8(h.group).Str8("info").Str8("s").Str8("V");
    if (h.version == 4) p.Str8("http://x/{}");
    p.U32(0x00112233).U8(h.xType).U8(4);
    if (h.version == 4) p.U8(1);
    if (h.version == 1)
        p.U32(2 * 86400 + 3600);  // 1970-01-03 01:00:00
    else
        p.F64(45000.25);
    const bool xy = h.xType == 1;
    if (!xy) p.F64(h.dx).F64(h.x0);
    if (h.xType == 2) p.Str8("Hz").U32(3).F64(0.25).F64(-1.0).U8(1);
    return Bytes().Block(kIds[h.version - 1], p);
}

Bytes Header(std::uint16_t number, const std::string& name, std::uint8_t xType = 0, std::uint16_t xRef = 0,
             const std::string& group = "G")
{
    HeaderSpec h;
    h.number = number;
    h.name = name;
    h.xType = xType;
    h.xRef = xRef;
    h.group = group;
    return Header(h);
}

Bytes Doubles(std::initializer_list<double> values)
{
    Bytes p;
    for (double v : values) p.F64(v);
    return p;
}

std::vector<double> Values(const CTVRChannel& ch)
{
    std::vector<double> out;
    for (std::uint32_t i = 0; i < ch.GetCount(); ++i) out.push_back(ch.GetYData()[i]);
    return out;
}

std::vector<double> XValues(const CTVRChannel& ch)
{
    std::vector<double> out;
    for (std::uint32_t i = 0; i < ch.GetCount(); ++i) out.push_back(ch.GetXAt(i));
    return out;
}

std::int32_t ReadList(const Bytes& bytes, CTVRChannelList& list, const CTVRChannelList* selection = nullptr,
                      bool* unknown = nullptr)
{
    CTVRTvdFile file;
    const std::int32_t opened = LoadMemory(file, bytes);
    if (opened != 0) return opened;
    return file.ReadChannels(list, selection, false, unknown);
}

Bytes WindowV8()
{
    Bytes p;
    p.U32(1).U32(2).U32(3).U32(4).U32(5).U32(6).U16(7).U16(8).U16(3).U16(91).U16(26);
    p.U8(2).U8(6).U8(1).U8(3).U8(2).U8(0).U8(1).U8(1).U8(0).U16(4).U16(5).U16(1).U8(7).U8(1).Str8("Time");
    return Bytes().Block(105, p);
}

// Plot settings version 3 (name, group, index, ..., Visible).
Bytes PlotV3(const std::string& name, const std::string& group, std::uint16_t index, std::uint8_t visible)
{
    Bytes p;
    p.Str8(name).Str8(group).U16(index).U16(0).U16(1).U8(2).U8(3).U32(0xFF).U8(visible).U8(1);
    return Bytes().Block(70, p);
}

class ScratchFile {
public:
    ScratchFile() : path_("/tmp/tvr_reader_test_" + std::to_string(getpid()) + ".tvd") {}
    ~ScratchFile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// ---------------------------------------------------------------------------------------------------

TEST(TvdReaderHeader, EveryVersionAndXType)
{
    struct Row {
        int version;
        std::uint8_t xType;
    } rows[] = {{1, 0}, {2, 0}, {3, 1}, {4, 0}, {4, 1}, {4, 2}, {2, 7}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "version " << row.version << " x-type " << int{row.xType});
        HeaderSpec h;
        h.version = row.version;
        h.xType = row.xType;
        h.xRef = 3;
        // A trailing double block shows the walk stayed in step after the header.
        const Bytes bytes = Bytes::File().Raw(Header(h)).DataBlock(34, 0, Doubles({1.5}));
        CTVRTvdFile file;
        ASSERT_EQ(LoadMemory(file, bytes), 0);
        CTVRChannelList list;
        ASSERT_EQ(file.ReadChannelHeaders(list), 0);
        ASSERT_EQ(list.GetCount(), 1u);
        const CTVRChannel& ch = *list.GetAt(0);
        EXPECT_EQ(ch.m_name, "U1");
        EXPECT_EQ(ch.m_group, "G");
        EXPECT_EQ(ch.m_infoText, "info");
        EXPECT_EQ(ch.m_xUnit, "s");
        EXPECT_EQ(ch.m_unit, "V");
        EXPECT_EQ(ch.m_colour, 0x00112233);
        EXPECT_EQ(ch.m_storageType, 4);
        EXPECT_EQ(ch.m_storedStorageType, 4);
        EXPECT_EQ(ch.m_linkPattern, row.version == 4 ? "http://x/{}" : "");
        EXPECT_EQ(ch.m_linkFlag, row.version == 4 ? 1 : 0);
        EXPECT_EQ(ch.GetCount(), 0u);  // headers only
        // An unknown x-type keeps the default (XT) and is laid out as XT.
        EXPECT_EQ(ch.GetXType(), row.xType <= 2 ? row.xType : 0);
        if (row.xType != 1) {
            EXPECT_EQ(ch.m_dx, 0.5);
            EXPECT_EQ(ch.m_x0, 2.0);
        }
        if (row.version == 1) {
            // Seconds since 1970 as a day count, whatever the zone.
            EXPECT_NEAR(ch.m_startTime.days, 25571.0 + 1.0 / 24.0, 1e-9);
        } else {
            EXPECT_NEAR(ch.m_startTime.days + ch.m_startTime.frac / 86400.0, 45000.25, 1e-9);
        }
        if (row.xType == 2) {
            EXPECT_EQ(ch.m_rowUnit, "Hz");
            EXPECT_EQ(ch.m_columns, 3u);
            EXPECT_EQ(ch.m_rowStep, 0.25);
            EXPECT_EQ(ch.m_rowStart, -1.0);
            EXPECT_EQ(ch.m_colourMatrix, 1);
        }
        CTVRChannelList full;
        ASSERT_EQ(file.ReadChannels(full), 0);
        EXPECT_EQ(Values(*full.GetAt(0)), std::vector<double>{1.5});
    }
}

TEST(TvdReaderHeader, HeadersOnlyListsEveryChannelAndAppends)
{
    const Bytes bytes =
        Bytes::File().Raw(Header(0, "A")).DataBlock(34, 0, Doubles({1, 2})).Raw(Header(2, "C"));
    CTVRTvdFile file;
    ASSERT_EQ(LoadMemory(file, bytes), 0);
    CTVRChannelList list;
    list.AddNew();
    ASSERT_EQ(file.ReadChannelHeaders(list, true), 0);
    // Number 1, which the writer left out, stands for no channel.
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.GetAt(1)->m_name, "A");
    EXPECT_EQ(list.GetAt(2)->m_name, "C");
    EXPECT_EQ(list.GetAt(1)->GetCount(), 0u);
    EXPECT_EQ(list.GetAt(1)->m_selected, 0);

    CTVRTvdFile empty;
    ASSERT_EQ(LoadMemory(empty, Bytes::File()), 0);
    CTVRChannelList none;
    EXPECT_EQ(empty.ReadChannelHeaders(none), -1218);
    EXPECT_EQ(empty.ReadChannels(none), -1218);
    CTVRTvdFile closed;
    EXPECT_EQ(closed.ReadChannelHeaders(none), -1204);
    EXPECT_EQ(closed.ReadChannels(none), -1204);
}

TEST(TvdReaderData, EveryCoding)
{
    struct Row {
        const char* name;
        std::uint8_t id;
        Bytes payload;
        std::vector<double> expected;
    };
    const Row rows[] = {
        {"byte", 18, Bytes().F64(0.5).F64(1.0).U8(0).U8(2).U8(255), {1.0, 2.0, 128.5}},
        {"ushort", 22, Bytes().F64(2.0).F64(-1.0).U16(0).U16(65535), {-1.0, 131069.0}},
        {"ulong", 26, Bytes().F64(1.0).F64(0.0).U32(0xFFFFFFFF).U32(7), {4294967295.0, 7.0}},
        {"float", 30, Bytes().F32(1.5f).F32(-0.25f), {1.5, -0.25}},
        {"double", 34, Doubles({3.25, -7.0}), {3.25, -7.0}},
        // Twelve-bit codes 1, 2, 3 in ceil(36 / 8) = 5 bytes.
        {"packed v2",
         38,
         Bytes().U32(3).F64(1.0).F64(0.0).U8(12).U8(0x00).U8(0x10).U8(0x02).U8(0x00).U8(0x30),
         {1, 2, 3}},
        // Start value 10, zero code round(1 / 0.5) = 2, codes 2, 4, 3: steps 0, +1, +0.5.
        {"differential",
         36,
         Bytes().U32(3).F64(0.5).F64(-1.0).F64(10.0).U8(4).U8(0x24).U8(0x30),
         {10.0, 10.0, 11.0, 11.5}},
        // Length 17 + 3 at four bits: six codes.
        {"packed v1", 14, Bytes().F64(1.0).F64(0.0).U8(4).U8(0x01).U8(0x23).U8(0x45), {0, 1, 2, 3, 4, 5}},
        {"packed 32 bit",
         38,
         Bytes().U32(2).F64(1.0).F64(0.0).U8(32).U32(0x04030201).U32(0x000000FF),
         {16909060.0, 4278190080.0}},
        {"constant v2", 38, Bytes().U32(4).F64(1.0).F64(7.0).U8(0), {7, 7, 7, 7}},
        {"constant differential", 36, Bytes().U32(2).F64(1.0).F64(7.0).F64(10.0).U8(0), {7, 7}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTVRChannelList list;
        const Bytes bytes = Bytes::File()
                                .Raw(Header(0, "A"))
                                .DataBlock(row.id, 0, row.payload)
                                .ValueBlock(32, 0, Bytes().F64(99.0));
        ASSERT_EQ(ReadList(bytes, list), 0);
        std::vector<double> expected = row.expected;
        expected.push_back(99.0);
        EXPECT_EQ(Values(*list.GetAt(0)), expected);
        EXPECT_EQ(list.GetAt(0)->m_hasInvalid, 0);
    }
}

// A channel takes the room of its first block, and appends after the load grow it as usual: a rig's
// short channels, a live recording's many small blocks, packed blocks with their start value.
TEST(TvdReaderData, FirstBlockSizesTheRoomAndLaterSamplesStillFit)
{
    auto ramp = [](std::uint32_t first, std::uint32_t n) {
        Bytes p;
        for (std::uint32_t i = 0; i < n; ++i) p.F64(0.25 * (first + i));
        return p;
    };
    struct Block {
        std::uint8_t id;
        Bytes payload;
    };
    struct Row {
        const char* name;
        std::vector<Block> blocks;
        std::vector<double> expected;
        std::uint32_t capacity;
    };
    std::vector<double> rampValues(2200);
    for (std::uint32_t i = 0; i < rampValues.size(); ++i) rampValues[i] = 0.25 * i;
    const Row rows[] = {
        {"rig channel of 100 samples",
         {{34, ramp(0, 100)}},
         {rampValues.begin(), rampValues.begin() + 100},
         100},
        {"live blocks of 100, 100 and 2000",
         {{34, ramp(0, 100)}, {34, ramp(100, 100)}, {34, ramp(200, 2000)}},
         rampValues,
         2200},
        {"differential with its start value",
         {{36, Bytes().U32(3).F64(0.5).F64(-1.0).F64(10.0).U8(4).U8(0x24).U8(0x30)}},
         {10.0, 10.0, 11.0, 11.5},
         4},
        {"constant", {{38, Bytes().U32(4).F64(1.0).F64(7.0).U8(0)}}, {7, 7, 7, 7}, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes bytes = Bytes::File().Raw(Header(0, "Force", 0));
        for (const Block& block : row.blocks) bytes.DataBlock(block.id, 0, block.payload);
        CTVRChannelList list;
        ASSERT_EQ(ReadList(bytes, list), 0);
        CTVRChannel& ch = *list.GetAt(0);
        EXPECT_EQ(Values(ch), row.expected);
        EXPECT_EQ(ch.GetCapacity(), row.capacity);
        // A user's appends after the load: past the room of the file's samples and past a growth step.
        std::vector<double> expected = row.expected;
        for (std::uint32_t i = 0; i < 1500; ++i) {
            ch.AppendValue(-1.0 * i, false, 1);
            expected.push_back(-1.0 * i);
        }
        EXPECT_EQ(Values(ch), expected);
        EXPECT_EQ(ch.RecheckInvalid(), ch.GetCount());
    }
}

// A channel whose storage was first taken large (the room of a long first block, in memory or paged to the
// disk) grows past it for later blocks that hold more samples than bytes: a run of invalid samples, a
// constant block. Memory is plenty: the file reads whole, by the channels pass and by number.
TEST(TvdReaderData, StorageFirstTakenLargeGrowsPastItsRoom)
{
    struct Row {
        const char* name;
        std::uint32_t first;  // samples of the first block
        bool paged;
    };
    const Row rows[] = {{"in memory", 600000, false}, {"paged", 2100000, true}};
    constexpr std::uint32_t kRun = 3000000;
    constexpr std::uint32_t kConstant = 500000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes first;
        for (std::uint32_t i = 0; i < row.first; ++i) first.F64(0.5 * i);
        const Bytes bytes = Bytes::File()
                                .Raw(Header(0, "Force", 0))
                                .DataBlock(34, 0, first)
                                .DataBlock(39, 0, Bytes().U32(kRun))
                                .DataBlock(38, 0, Bytes().U32(kConstant).F64(1.0).F64(7.0).U8(0))
                                .DataBlock(34, 0, Doubles({-1.0, -2.0}));
        ScratchFile scratch;
        ASSERT_TRUE(bytes.WriteTo(scratch.path()));
        auto check = [&](const CTVRChannel& ch) {
            ASSERT_EQ(ch.GetCount(), row.first + kRun + kConstant + 2);
            std::uint32_t wrong = 0;
            for (std::uint32_t i = 0; i < ch.GetCount(); ++i) {
                const bool invalid = i >= row.first && i < row.first + kRun;
                const double v = i < row.first                      ? 0.5 * i
                                 : invalid                          ? ch.GetYData()[i]
                                 : i < row.first + kRun + kConstant ? 7.0
                                 : i == ch.GetCount() - 2           ? -1.0
                                                                    : -2.0;
                if (ch.IsInvalidAt(i) != invalid || ch.GetYData()[i] != v) ++wrong;
            }
            EXPECT_EQ(wrong, 0u);
        };
        std::optional<tvr::platform::PagedSamplesScope> paged;
        if (row.paged) paged.emplace();
        try {
            CTVRTvdFile file;
            ASSERT_EQ(file.OpenRead(CTVRString(scratch.path().c_str())), 0);
            CTVRRecord record;
            EXPECT_EQ(file.ReadRecord(record), CTVRTvdFile::kErrNoSettings);
            ASSERT_EQ(record.m_channels.GetCount(), 1u);
            check(*record.m_channels.GetAt(0));
            EXPECT_EQ(tvr::platform::IsPagedSamples(record.m_channels.GetAt(0)->GetYData()), row.paged);
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "the channels pass ran out of memory";
        }
        try {
            CTVRTvdFile file;
            ASSERT_EQ(file.OpenRead(CTVRString(scratch.path().c_str())), 0);
            CTVRChannel one;
            EXPECT_EQ(file.ReadChannelByNumber(one, 0, nullptr), 0);
            check(one);
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "the read by number ran out of memory";
        }
    }
}

TEST(TvdReaderData, DifferentialSumWrapsLikeA32BitInteger)
{
    // Factor 1, offset 0: zero code 0; two 32-bit codes of 0x7FFFFFFF and 2 pass the int32 limit.
    CTVRChannelList list;
    const Bytes bytes =
        Bytes::File()
            .Raw(Header(0, "A"))
            .DataBlock(36, 0,
                       Bytes().U32(2).F64(1.0).F64(0.0).F64(0.0).U8(32).U32(0xFFFFFF7F).U32(0x02000000));
    ASSERT_EQ(ReadList(bytes, list), 0);
    EXPECT_EQ(Values(*list.GetAt(0)), (std::vector<double>{0.0, 2147483647.0, -2147483647.0}));
}

TEST(TvdReaderData, InvalidRunsValuesAndSkippedValueIds)
{
    CTVRChannelList list;
    const Bytes bytes = Bytes::File()
                            .Raw(Header(0, "A"))
                            .ValueBlock(28, 0, Bytes().F32(2.5f))
                            .DataBlock(39, 0, Bytes().U32(10))
                            // Value ids without a sample meaning are stepped over by their width.
                            .ValueBlock(16, 0, Bytes().U8(0x20))
                            .ValueBlock(20, 0, Bytes().U16(0x2020))
                            .ValueBlock(24, 0, Bytes().U32(0x20202020))
                            .ValueBlock(11, 4, Bytes().U8(0x20))
                            .ValueBlock(32, 0, Bytes().F64(4.0));
    ASSERT_EQ(ReadList(bytes, list), 0);
    const CTVRChannel& ch = *list.GetAt(0);
    ASSERT_EQ(ch.GetCount(), 12u);
    EXPECT_EQ(ch.GetValueAt(0), 2.5);
    for (std::uint32_t i = 1; i <= 10; ++i) EXPECT_TRUE(ch.IsInvalidAt(i));
    EXPECT_EQ(ch.m_hasInvalid, 1);
    EXPECT_EQ(ch.GetValueAt(11), 4.0);
}

TEST(TvdReaderData, ValueTexts)
{
    CTVRChannelList list;
    const Bytes bytes = Bytes::File()
                            .Raw(Header(0, "A"))
                            .Block(82, Bytes().U16(0).U16(2).Str8("two"))
                            .Block(91, Bytes().U16(0).U32(3).Str8("three"))
                            .Block(107, Bytes().U16(0).U32(70000).Str8("far"))
                            .Block(91, Bytes().U16(0).U32(3).Str8("three"))
                            .Block(107, Bytes().U16(0).U32(65535).Str8("last"))
                            // The one index whose table size would not fit 32 bits is refused.
                            .Block(107, Bytes().U16(0).U32(0xFFFFFFFF).Str8("farther"))
                            .ValueBlock(32, 0, Bytes().F64(1.0));
    ASSERT_EQ(ReadList(bytes, list), 0);
    const CTVRChannel& ch = *list.GetAt(0);
    EXPECT_EQ(ch.GetTextTableEntry(2), "two");
    EXPECT_EQ(ch.GetTextTableEntry(3), "three");
    EXPECT_EQ(ch.GetTextTableEntry(65535), "last");
    EXPECT_EQ(ch.GetTextTableEntry(70000), "far");
    EXPECT_EQ(ch.GetValueTextCount(), 70001u);
    // Memory for the texts that came, none for the indexes between them.
    EXPECT_EQ(ch.GetStoredValueTexts().size(), 4u);
    EXPECT_EQ(ch.GetCount(), 1u);
}

TEST(TvdReaderXY, SharedXSetAndConversion)
{
    CTVRChannelList list;
    const Bytes bytes = Bytes::File()
                            .Raw(Header(0, "A", 1, 0))
                            .Raw(Header(1, "B", 1, 0))
                            .Raw(Header(2, "R", 1, 1))
                            .DataBlock(33, 0, Doubles({0.0, 1.0, 5.0}))
                            .DataBlock(34, 0, Doubles({10, 11, 12}))
                            .DataBlock(34, 1, Doubles({20, 21, 22}))
                            // Regular x values make the channel XT.
                            .DataBlock(37, 1, Bytes().U32(3).F64(2.0).F64(1.0).U8(8).U8(0).U8(1).U8(2))
                            .DataBlock(34, 2, Doubles({30, 31, 32}));
    ASSERT_EQ(ReadList(bytes, list), 0);
    ASSERT_EQ(list.GetCount(), 3u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CTVRChannel& ch = *list.GetAt(i);
        EXPECT_EQ(ch.GetXType(), CTVRChannel::kXY);
        EXPECT_EQ(XValues(ch), (std::vector<double>{0.0, 1.0, 5.0}));
    }
    EXPECT_EQ(Values(*list.GetAt(1)), (std::vector<double>{20, 21, 22}));
    const CTVRChannel& regular = *list.GetAt(2);
    EXPECT_EQ(regular.GetXType(), CTVRChannel::kXT);
    EXPECT_EQ(regular.GetXAt(0), 1.0);
    EXPECT_EQ(regular.GetXAt(2), 5.0);
}

TEST(TvdReaderXY, LostTimeStampsKeepEverySampleInItsPlace)
{
    // A 100 Hz logger's explicit times, regular but for stamps that were lost (NaN): the first, one in the
    // middle and the last. No grid places a sample without a time, so the channel keeps its own positions.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CTVRChannelList list;
    const Bytes bytes = Bytes::File()
                            .Raw(Header(0, "pressure", 1, 0))
                            .DataBlock(33, 0, Doubles({nan, 0.01, 0.02, nan, 0.04, 0.05, nan}))
                            .DataBlock(34, 0, Doubles({1, 2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(ReadList(bytes, list), 0);
    const CTVRChannel& ch = *list.GetAt(0);
    EXPECT_EQ(ch.GetXType(), CTVRChannel::kXY);
    EXPECT_EQ(Values(ch), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
    const std::vector<double> x = XValues(ch);
    ASSERT_EQ(x.size(), 7u);
    for (const std::size_t lost : {0u, 3u, 6u}) EXPECT_TRUE(std::isnan(x[lost])) << lost;
    EXPECT_EQ(x[1], 0.01);
    EXPECT_EQ(x[5], 0.05);
    EXPECT_EQ(ch.GetMinX(), 0.01);
    EXPECT_EQ(ch.GetMaxX(), 0.05);
}

TEST(TvdReaderXY, EqualXValuesAndMissingXSetKeepTheSamples)
{
    CTVRChannelList list;
    const Bytes bytes = Bytes::File()
                            .Raw(Header(0, "A", 1, 0))
                            .Raw(Header(1, "B", 1, 9))  // X set 9 never appears
                            .Raw(Header(2, "C", 1, 2))
                            // All x values equal: a packed X block of bit width 0.
                            .DataBlock(37, 0, Bytes().U32(3).F64(1.0).F64(4.0).U8(0))
                            .DataBlock(34, 0, Doubles({1, 2, 3}))
                            .DataBlock(34, 1, Doubles({5, 6}))
                            // A one-sample XY channel from value blocks.
                            .ValueBlock(31, 2, Bytes().F64(8.0))
                            .ValueBlock(32, 2, Bytes().F64(9.0));
    ASSERT_EQ(ReadList(bytes, list), 0);
    const CTVRChannel& a = *list.GetAt(0);
    EXPECT_EQ(Values(a), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(XValues(a), (std::vector<double>{4, 4, 4}));
    EXPECT_FALSE(a.IsInvalidAt(2));
    const CTVRChannel& b = *list.GetAt(1);
    EXPECT_EQ(b.GetXType(), CTVRChannel::kXY);
    EXPECT_EQ(Values(b), (std::vector<double>{5, 6}));
    const CTVRChannel& c = *list.GetAt(2);
    ASSERT_EQ(c.GetCount(), 1u);
    EXPECT_EQ(c.GetValueAt(0), 9.0);
    EXPECT_EQ(c.GetXAt(0), 8.0);
}

TEST(TvdReaderSelection, OnlySelectedChannelsAreReadAndKept)
{
    const Bytes bytes = Bytes::File()
                            .DataBlock(34, 5, Doubles({1}))  // before any header: grows the list
                            .Raw(Header(0, "U1"))
                            .Raw(Header(1, "U1", 0, 0, "H"))
                            .Raw(Header(2, "XY", 1, 0))
                            .DataBlock(33, 0, Doubles({1, 2}))
                            .DataBlock(34, 0, Doubles({1, 2}))
                            .DataBlock(34, 1, Doubles({3}))
                            .DataBlock(34, 2, Doubles({3, 4}))
                            .Raw(Header(5, "F"))
                            .DataBlock(34, 5, Doubles({7}));
    {
        SCOPED_TRACE("no selection");
        CTVRChannelList list;
        ASSERT_EQ(ReadList(bytes, list), 0);
        // Numbers 3 and 4 have no header and no samples: no channel stands for them.
        ASSERT_EQ(list.GetCount(), 4u);
        EXPECT_EQ(list.GetAt(3)->m_name, "F");
        EXPECT_EQ(Values(*list.GetAt(3)), std::vector<double>{7});
        EXPECT_EQ(list.GetAt(0)->m_uniqueName, "U1");
        EXPECT_EQ(list.GetAt(1)->m_uniqueName, "U1@1");
    }
    {
        SCOPED_TRACE("U1 of group G");
        CTVRChannelList selection;
        CTVRChannel& wanted = *selection.GetAt(static_cast<std::uint32_t>(selection.AddNew()));
        wanted.m_name = "U1";
        wanted.m_group = "G";
        wanted.m_selected = 1;
        CTVRChannel& unwanted = *selection.GetAt(static_cast<std::uint32_t>(selection.AddNew()));
        unwanted.m_name = "XY";
        unwanted.m_group = "G";
        unwanted.m_selected = 0;
        CTVRChannelList list;
        ASSERT_EQ(ReadList(bytes, list, &selection), 0);
        ASSERT_EQ(list.GetCount(), 1u);
        EXPECT_EQ(list.GetAt(0)->m_name, "U1");
        EXPECT_EQ(list.GetAt(0)->m_group, "G");
        EXPECT_EQ(Values(*list.GetAt(0)), (std::vector<double>{1, 2}));
    }
}

// An X set is read only while a selected XY channel refers to it; a header read again for the same
// number takes its earlier wish back. A malformed X block shows whether the set was read: read, it makes
// the file damaged; stepped over, it does not.
TEST(TvdReaderSelection, XSetsAreReadWhileASelectedXYChannelWantsThem)
{
    const Bytes badXSet1 = Bytes().DataBlock(33, 1, Bytes().U32(0).U8(0));  // 5 bytes: no whole double
    struct Case {
        const char* name;
        Bytes headers;
        bool selectUnwanted;  // a selection that leaves out channel "Y"
        std::int32_t result;
    };
    const Case cases[] = {
        {"XY channel refers to it", Bytes().Raw(Header(0, "X", 1, 1)), false, kDamaged},
        {"header read again as XT", Bytes().Raw(Header(0, "X", 1, 1)).Raw(Header(0, "X", 0)), false, 0},
        {"header read again with another set", Bytes().Raw(Header(0, "X", 1, 1)).Raw(Header(0, "X", 1, 2)),
         false, 0},
        {"a second channel still wants it",
         Bytes().Raw(Header(0, "X", 1, 1)).Raw(Header(1, "Y", 1, 1)).Raw(Header(0, "X", 0)), false, kDamaged},
        {"the only channel wanting it is not selected",
         Bytes().Raw(Header(0, "X", 0)).Raw(Header(1, "Y", 1, 1)), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannelList selection;
        if (c.selectUnwanted) {
            CTVRChannel& x = *selection.GetAt(static_cast<std::uint32_t>(selection.AddNew()));
            x.m_name = "X";
            x.m_group = "G";
            x.m_selected = 1;
        }
        CTVRChannelList list;
        const Bytes bytes = Bytes::File().Raw(c.headers).Raw(badXSet1).DataBlock(34, 0, Doubles({1}));
        EXPECT_EQ(ReadList(bytes, list, c.selectUnwanted ? &selection : nullptr), c.result);
    }
}

TEST(TvdReaderSelection, ApplySelectionMatchesNameAndGroupExactly)
{
    CTVRChannel ch;
    ch.m_name = "U1";
    ch.m_group = "G";
    CTVRTvdFile::ApplySelection(ch, nullptr);
    EXPECT_EQ(ch.m_selected, 1);
    CTVRChannelList selection;
    CTVRTvdFile::ApplySelection(ch, &selection);  // empty list: selected
    EXPECT_EQ(ch.m_selected, 1);
    CTVRChannel& other = *selection.GetAt(static_cast<std::uint32_t>(selection.AddNew()));
    other.m_name = "u1";
    other.m_group = "G";
    other.m_selected = 1;
    CTVRTvdFile::ApplySelection(ch, &selection);
    EXPECT_EQ(ch.m_selected, 0);
}

// The pass looks the selection up by group and name; the walk of ApplySelection is the oracle: the first
// entry of a group and name decides, and a group and name never match another pair whose texts run
// together the same way.
TEST(TvdReaderSelection, ThePassSelectsAsApplySelectionDoes)
{
    struct Entry {
        const char* group;
        const char* name;
        std::uint8_t selected;
    };
    const std::vector<Entry> selection = {
        {"G", "U1", 1}, {"G", "U1", 0},  // a repeated entry: the first one holds
        {"ab", "c", 1}, {"a", "bc", 0},  // the same letters split in two places
        {"G", "u2", 1}, {"", "U3", 1},   // other case; no group
        {"H", "U4", 0},
    };
    const std::vector<std::pair<std::string, std::string>> channels = {
        {"G", "U1"}, {"ab", "c"}, {"a", "bc"}, {"G", "U2"}, {"", "U3"}, {"H", "U4"}, {"G", "U5"}};
    CTVRChannelList chosen;
    for (const Entry& e : selection) {
        CTVRChannel& ch = *chosen.GetAt(static_cast<std::uint32_t>(chosen.AddNew()));
        ch.m_group = e.group;
        ch.m_name = e.name;
        ch.m_selected = e.selected;
    }
    Bytes bytes = Bytes::File();
    std::vector<std::string> expected;
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const auto& [group, name] = channels[k];
        bytes.Raw(Header(static_cast<std::uint16_t>(k), name, 0, 0, group))
            .DataBlock(34, static_cast<std::uint32_t>(k), Doubles({double(k)}));
        CTVRChannel probe;
        probe.m_group = group.c_str();
        probe.m_name = name.c_str();
        CTVRTvdFile::ApplySelection(probe, &chosen);
        if (probe.m_selected != 0) expected.push_back(group + "|" + name);
    }
    CTVRChannelList list;
    ASSERT_EQ(ReadList(bytes, list, &chosen), 0);
    std::vector<std::string> kept;
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        const CTVRChannel& ch = *list.GetAt(i);
        kept.push_back(std::string(ch.m_group.View()) + "|" + std::string(ch.m_name.View()));
        EXPECT_EQ(ch.GetCount(), 1u) << kept.back();
    }
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(kept, (std::vector<std::string>{"G|U1", "ab|c", "|U3"}));
}

TEST(TvdReaderVariables, EveryTypeAndHiddenOnes)
{
    CTVRVariable hiddenText(CTVRString("Comment"), CTVRString("secret text"), true);
    hiddenText.Scramble(2, false);
    CTVRVariable hiddenEarly(CTVRString("Old"), CTVRString("early"), true);
    hiddenEarly.Scramble(1, false);
    const double preciseDays = 45000.5 + 0.7 / 86400.0;
    const Bytes bytes =
        Bytes::File()
            .Block(42, Bytes().U8(0).Str8("d42").F64(1.5))
            .Block(43, Bytes()
                           .U8(1)
                           .Str8(hiddenEarly.GetName().View())
                           .U8(5)
                           .Raw(hiddenEarly.GetStringValue().View()))
            .Block(44, Bytes().U8(0).Str8("b").U8(1))
            .Block(45, Bytes().U8(0).Str8("i16").I16(-5))
            .U8(46)
            .U16(0xFFFF)
            .U16(0)
            .U16(3)
            .Raw("s46")
            .U16(65526)
            .Raw(std::string(65526, 'x'))  // plain length
            .Block(47, Bytes().U8(0).Str8("i32").I32(-70000))
            .U8(48)
            .U16(15)
            .U16(0)
            .U16(3)
            .Raw("d48")
            .F64(2.5)
            .Block(49, Bytes().U8(0).Str8("d").F64(-0.5))
            .Block(50, Bytes()
                           .U8(1)
                           .Str8(hiddenText.GetName().View())
                           .U8(11)
                           .Raw(hiddenText.GetStringValue().View()))
            .Block(51, Bytes().U8(0).Str8("i64").I64(-(std::int64_t{1} << 40)))
            .Block(52, Bytes().U8(0).Str8("t").F64(45000.25))
            .Block(53, Bytes().U8(0).Str8("pt").F64(preciseDays).F64(0.7))
            .Block(50, Bytes().U8(0).Str8("cut").U8(200).Raw("short"));  // cut short: not added
    CTVRTvdFile file;
    ASSERT_EQ(LoadMemory(file, bytes), 0);
    CTVRVariables vars;
    bool unknown = true;
    ASSERT_EQ(file.ReadVariables(vars, &unknown), 0);
    EXPECT_FALSE(unknown);
    double d = 0;
    EXPECT_GE(vars.GetDoubleExact("d42", d), 0);
    EXPECT_EQ(d, 1.5);
    CTVRString text;
    EXPECT_GE(vars.GetString("Old", text, true), 0);
    EXPECT_EQ(text, "early");
    EXPECT_GE(vars.GetString("Comment", text, true), 0);
    EXPECT_EQ(text, "secret text");
    EXPECT_EQ(vars.Find("b")->GetType(), VAR_BOOL);
    EXPECT_EQ(vars.Find("i16")->GetIntValue(), -5);
    EXPECT_EQ(vars.Find("s46")->GetStringValue().GetLength(), 65526);
    EXPECT_EQ(vars.Find("i32")->GetIntValue(), -70000);
    EXPECT_EQ(vars.Find("d48")->GetDoubleValue(), 2.5);
    EXPECT_EQ(vars.Find("d")->GetDoubleValue(), -0.5);
    EXPECT_EQ(vars.Find("i64")->GetInt64Value(), -(std::int64_t{1} << 40));
    EXPECT_EQ(vars.Find("t")->GetType(), VAR_TIME);
    EXPECT_NEAR(vars.Find("t")->GetTimeValue().days, 45000.25, 1e-9);
    const CTVRVariable* pt = vars.Find("pt");
    ASSERT_NE(pt, nullptr);
    EXPECT_EQ(pt->GetType(), VAR_TIME_PRECISE);
    EXPECT_NEAR(pt->GetTimeValue().days, 45000.5, 1e-9);
    EXPECT_NEAR(pt->GetTimeValue().frac, 0.7, 1e-6);
    EXPECT_EQ(vars.Find("cut"), nullptr);
    EXPECT_EQ(vars.GetCount(), 12);

    CTVRVariables fromBuffer;
    CTVRTvdFile other;
    EXPECT_EQ(other.ReadVariablesFromBuffer(fromBuffer, ToBuffer(bytes)), 0);
    EXPECT_EQ(fromBuffer.GetCount(), 12);
    EXPECT_EQ(other.ReadVariablesFromBuffer(fromBuffer, ToBuffer(Bytes().Raw("NOT-A-FILE"))), -1209);
}

TEST(TvdReaderRecord, SettingsVariablesChannelsAndTheirAbsence)
{
    ScratchFile scratch;
    {
        SCOPED_TRACE("complete");
        const Bytes bytes = Bytes::File()
                                .Raw(WindowV8())
                                .Block(50, Bytes().U8(0).Str8("Title").U8(2).Raw("Hi"))
                                .Raw(Header(0, "A"))
                                .DataBlock(34, 0, Doubles({1, 2}))
                                .Block(120, Bytes().U32(0));  // unknown id
        ASSERT_TRUE(bytes.WriteTo(scratch.path()));
        CTVRTvdFile file;
        ASSERT_EQ(file.OpenRead(CTVRString(scratch.path().c_str())), 0);
        CTVRRecord record;
        bool unknown = false;
        ASSERT_EQ(file.ReadRecord(record, nullptr, &unknown), 0);
        EXPECT_TRUE(unknown);
        EXPECT_TRUE(record.HasDisplaySettings());
        EXPECT_EQ(record.m_variables.GetCount(), 1);
        ASSERT_EQ(record.m_channels.GetCount(), 1u);
        EXPECT_EQ(record.m_channels.GetAt(0)->m_sourceFile, scratch.path().c_str());
        EXPECT_EQ(record.GetName(), scratch.path().c_str());
    }
    {
        SCOPED_TRACE("no settings");
        CTVRTvdFile file;
        ASSERT_EQ(LoadMemory(file, Bytes::File().Raw(Header(0, "A")).DataBlock(34, 0, Doubles({1}))), 0);
        CTVRRecord record;
        EXPECT_EQ(file.ReadRecord(record), -1210);
        EXPECT_FALSE(record.HasDisplaySettings());
        EXPECT_EQ(record.m_channels.GetCount(), 1u);
    }
    {
        SCOPED_TRACE("no channels: start time from the file");
        ASSERT_TRUE(Bytes::File().Raw(WindowV8()).WriteTo(scratch.path()));
        CTVRTvdFile file;
        ASSERT_EQ(file.OpenRead(CTVRString(scratch.path().c_str())), 0);
        CTVRRecord record;
        EXPECT_EQ(file.ReadRecord(record), -1218);
        const CTVRTime modified = GetDiskFileTime(CTVRString(scratch.path().c_str()));
        EXPECT_GT(modified.days, 40000.0);
        EXPECT_EQ(record.m_startTime, modified);
    }
    {
        SCOPED_TRACE("closed");
        CTVRTvdFile file;
        CTVRRecord record;
        EXPECT_EQ(file.ReadRecord(record), -1204);
    }
}

TEST(TvdReaderLibrary, ChannelByNumberAndSelection)
{
    const Bytes bytes = Bytes::File()
                            .Raw(Header(0, "A"))
                            .Raw(Header(1, "B", 1, 4))
                            .DataBlock(34, 0, Doubles({1, 2}))
                            .DataBlock(33, 4, Doubles({0, 1, 2.5}))
                            .DataBlock(34, 1, Doubles({5, 6, 7}))
                            .Block(107, Bytes().U16(1).U32(1).Str8("one"));
    CTVRChannel xt;
    CTVRTvdFile file;
    ASSERT_EQ(file.ReadChannelFromBuffer(xt, 0, ToBuffer(bytes)), 0);
    EXPECT_EQ(xt.m_name, "A");
    EXPECT_EQ(Values(xt), (std::vector<double>{1, 2}));
    CTVRChannel xy;
    ASSERT_EQ(file.ReadChannelFromBuffer(xy, 1, ToBuffer(bytes)), 0);
    EXPECT_EQ(xy.m_name, "B");
    EXPECT_EQ(xy.GetXType(), CTVRChannel::kXY);
    EXPECT_EQ(Values(xy), (std::vector<double>{5, 6, 7}));
    EXPECT_EQ(XValues(xy), (std::vector<double>{0, 1, 2.5}));

    CTVRTvdFile settingsFile;
    ASSERT_EQ(
        LoadMemory(settingsFile, Bytes::File().Raw(PlotV3("U1", "G", 0, 1)).Raw(PlotV3("U2", "H", 1, 0))), 0);
    CTVRChannelList list;
    list.AddNew();
    ASSERT_EQ(settingsFile.ReadSelection(list), 0);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetAt(0)->m_name, "U1");
    EXPECT_EQ(list.GetAt(0)->m_selected, 1);
    EXPECT_EQ(list.GetAt(1)->m_group, "H");
    EXPECT_EQ(list.GetAt(1)->m_selected, 0);
}

// ---------------------------------------------------------------------------------------------------
// damaged and hostile files: the bad block is stepped over, everything else is loaded, -1205

// A channel that lost a block of samples ends in front of it: the samples behind it would stand at the X
// of the lost ones. A damaged block that holds no samples takes none from the channel.
TEST(TvdReaderHostile, BadBlocksAreSkippedAndReported)
{
    struct Row {
        const char* name;
        Bytes block;
        std::vector<double> behind = {};  // samples of channel 0 read behind the bad block
    };
    const Row rows[] = {
        {"byte length below 16", Bytes().DataBlock(18, 0, Bytes().F64(1.0).U8(1))},
        {"ushort odd length", Bytes().DataBlock(22, 0, Bytes().F64(1.0).F64(0.0).U8(1).U8(2).U8(3))},
        {"double length not a multiple", Bytes().DataBlock(34, 0, Bytes().F64(1.0).U32(0))},
        {"float length not a multiple", Bytes().DataBlock(30, 0, Bytes().F32(1.0f).U8(0))},
        {"packed v1 width 0", Bytes().DataBlock(14, 0, Bytes().F64(1.0).F64(0.0).U8(0).U8(0xFF))},
        {"packed v2 width 33",
         Bytes().DataBlock(38, 0, Bytes().U32(1).F64(1.0).F64(0.0).U8(33).U32(0).U8(0))},
        {"packed count lies",
         Bytes().DataBlock(38, 0, Bytes().U32(1000).F64(1.0).F64(0.0).U8(8).U8(1).U8(2))},
        {"packed count wraps 32 bits",
         Bytes().DataBlock(36, 0, Bytes().U32(0xFFFFFFFF).F64(1.0).F64(0.0).F64(0.0).U8(16).U16(0))},
        {"packed header short", Bytes().DataBlock(38, 0, Bytes().U32(1).F64(1.0))},
        {"constant run past the cap",
         Bytes().DataBlock(38, 0, Bytes().U32(0xFFFFFFFF).F64(1.0).F64(2.0).U8(0))},
        {"invalid run past the cap", Bytes().DataBlock(39, 0, Bytes().U32(0x20000000))},
        {"invalid run without count", Bytes().DataBlock(39, 0, Bytes().U8(1))},
        {"header cut short", Bytes().Block(106, Bytes().U16(0).U16(0).Str8("Other")), {99, 7}},
        {"value text cut short", Bytes().Block(107, Bytes().U16(0).U32(1).U8(50).Raw("abc")), {99, 7}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes bytes = Bytes::File()
                                .Raw(Header(0, "A"))
                                .DataBlock(34, 0, Doubles({1, 2}))
                                .Raw(row.block)
                                .ValueBlock(32, 0, Bytes().F64(99.0))
                                .DataBlock(34, 0, Doubles({7}));
        CTVRChannelList list;
        EXPECT_EQ(ReadList(bytes, list), kDamaged);
        ASSERT_EQ(list.GetCount(), 1u);
        EXPECT_EQ(list.GetAt(0)->m_name, "A");
        std::vector<double> expected = {1, 2};
        expected.insert(expected.end(), row.behind.begin(), row.behind.end());
        EXPECT_EQ(Values(*list.GetAt(0)), expected);
    }
}

// Damage among the samples of a recording: every block id with a bit flipped (or all of them), every length
// made a little longer or shorter. Whatever the walk makes of the bytes, a sample is shown at its own X or
// not at all: each channel holds the first samples of its own, no value comes from another block's bytes,
// and no channel appears that the file has no header for.
TEST(TvdReaderHostile, ASampleIsShownAtItsOwnPlaceOrNotAtAll)
{
    auto plot = [](const std::string& name, std::uint16_t index) {
        Bytes p;
        p.Str8(name).Str8("G").U16(index).U16(0).I16(0).U8(1).U8(0).U8(0).U32(0xFF).U8(1).U8(0).U8(0);
        p.I16(-1).U8(1).U8(1).I16(-1).U32(0xFF).I16(0);
        return Bytes().Block(103, p);
    };
    Bytes file = Bytes::File();
    std::vector<std::size_t> ids;      // offsets of the block ids
    std::vector<std::size_t> lengths;  // and of the 2-byte lengths
    auto add = [&](const Bytes& block, std::size_t lengthAt) {
        ids.push_back(file.size());
        if (lengthAt != 0) lengths.push_back(file.size() + lengthAt);
        file.Raw(block);
    };
    add(WindowV8(), 1);
    add(plot("A", 0), 1);
    add(plot("B", 1), 1);
    add(Header(0, "A"), 1);
    add(Header(1, "B", 1, 0), 1);
    std::vector<double> a, x, b;
    for (int r = 0; r < 3; ++r) {
        const std::initializer_list<double> av = {1.0 + r, 1.5 + r, -2.0 * r};
        const std::initializer_list<double> xv = {10.0 * r, 10.0 * r + 1, 10.0 * r + 3};
        const std::initializer_list<double> bv = {-1.0 - r, 0.25 * r, 7.0};
        add(Bytes().DataBlock(34, 0, Doubles(av)), 2);
        a.insert(a.end(), av);
        add(Bytes().DataBlock(33, 0, Doubles(xv)), 2);
        x.insert(x.end(), xv);
        add(Bytes().DataBlock(34, 1, Doubles(bv)), 2);
        b.insert(b.end(), bv);
        add(Bytes().ValueBlock(32, 0, Bytes().F64(100.0 + r)), 0);
        a.push_back(100.0 + r);
        add(Bytes().DataBlock(18, 0, Bytes().F64(0.5).F64(1.0).U8(2).U8(4)), 2);
        a.insert(a.end(), {2.0, 3.0});
    }
    add(Bytes().Block(107, Bytes().U16(0).U32(1).Str8("one")), 1);
    add(Bytes().Block(49, Bytes().U8(0).Str8("Run").F64(17)), 1);

    auto check = [&](const std::string& what, const std::string& bytes) {
        CTVRTvdFile f;
        ASSERT_EQ(LoadMemory(f, Bytes().Raw(bytes)), 0);
        CTVRRecord record;
        const std::int32_t r = f.ReadRecord(record);
        const CTVRChannelList& list = record.m_channels;
        bool whole = list.GetCount() == 2;
        for (std::uint32_t k = 0; k < list.GetCount(); ++k) {
            const CTVRChannel& ch = *list.GetAt(k);
            const std::string name(ch.m_name.View());
            // Gaps of a channel made equidistant are invalid samples: they show nothing.
            std::vector<double> y, xs;
            for (std::uint32_t i = 0; i < ch.GetCount(); ++i) {
                if (ch.IsInvalidAt(i)) continue;
                y.push_back(ch.GetYData()[i]);
                xs.push_back(ch.GetXAt(i));
            }
            const std::vector<double>& ownY = name == "A" ? a : b;
            std::vector<double> ownX(ownY.size());
            for (std::size_t i = 0; i < ownX.size(); ++i) ownX[i] = name == "A" ? 2.0 + 0.5 * i : x[i];
            if (name != "A" && name != "B") {
                ADD_FAILURE() << what << ": a channel the file has no header for, \"" << name << "\"";
                continue;
            }
            const bool prefix = y.size() <= ownY.size() && std::equal(y.begin(), y.end(), ownY.begin()) &&
                                std::equal(xs.begin(), xs.end(), ownX.begin());
            EXPECT_TRUE(prefix) << what << ": " << name << " shows samples that are not its own, at their X"
                                << ::testing::PrintToString(y) << ::testing::PrintToString(xs)
                                << ch.GetXType();
            whole = whole && y.size() == ownY.size();
        }
        if (r == 0) {
            EXPECT_TRUE(whole) << what << ": samples lost and nothing said";
        } else {
            EXPECT_EQ(r, kDamaged) << what;
        }
        // The channels offered by the selective open are those of the file too.
        CTVRChannelList heads;
        ASSERT_EQ(LoadMemory(f, Bytes().Raw(bytes)), 0);
        f.ReadChannelHeaders(heads, false, nullptr);
        for (std::uint32_t k = 0; k < heads.GetCount(); ++k) {
            const std::string name(heads.GetAt(k)->m_name.View());
            EXPECT_TRUE(name == "A" || name == "B") << what << ": offered a channel \"" << name << "\"";
        }
    };
    const std::string sound = file.str();
    check("the sound file", sound);
    for (const std::size_t at : ids) {
        for (const int mask : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0xFF}) {
            std::string d = sound;
            d[at] = static_cast<char>(d[at] ^ mask);
            // Two bytes read as one 16-bit value: the framing and the length fit both codings.
            if (sound[at] == 18 && d[at] == 22) continue;
            check("id " + std::to_string(static_cast<std::uint8_t>(sound[at])) + " at " + std::to_string(at) +
                      " -> " + std::to_string(static_cast<std::uint8_t>(d[at])),
                  d);
        }
    }
    for (const std::size_t at : lengths) {
        const int was = static_cast<std::uint8_t>(sound[at]) | static_cast<std::uint8_t>(sound[at + 1]) << 8;
        for (const int delta : {-9, -8, -1, 1, 8, 40}) {
            // A block reaching past the end of the data reads as a recording cut short, keeping its whole
            // samples.
            if (was + delta < 0 || at + 2 + static_cast<std::size_t>(was + delta) > sound.size()) continue;
            std::string d = sound;
            d[at] = static_cast<char>((was + delta) & 0xFF);
            d[at + 1] = static_cast<char>((was + delta) >> 8);
            check("length at " + std::to_string(at) + " " + std::to_string(was) + " -> " +
                      std::to_string(was + delta),
                  d);
        }
    }
}

// A recording cut off, or still being written, ends inside a block: every whole sample in front of the end
// is read, packed ones included, and the file is told as one that ends early rather than as damaged.
TEST(TvdReaderHostile, TruncatedFiles)
{
    const Bytes whole =
        Bytes::File()
            .Raw(Header(0, "A"))
            .Raw(Header(1, "B"))
            .DataBlock(34, 0, Doubles({1, 2, 3, 4}))
            .DataBlock(38, 1, Bytes().U32(3).F64(1.0).F64(0.0).U8(12).U8(0).U8(0x10).U8(0x02).U8(0).U8(0x30))
            // Differential, start 10, zero code 2, codes 2, 4, 3: 10, 10, 11, 11.5.
            .DataBlock(36, 0, Bytes().U32(3).F64(0.5).F64(-1.0).F64(10.0).U8(4).U8(0x24).U8(0x30));
    CTVRChannelList list;
    ASSERT_EQ(ReadList(whole, list), 0);
    ASSERT_EQ(Values(*list.GetAt(0)), (std::vector<double>{1, 2, 3, 4, 10, 10, 11, 11.5}));
    struct Row {
        std::size_t cut;
        std::vector<double> a;
        std::vector<double> b;
    } rows[] = {
        {whole.size() - 1, {1, 2, 3, 4, 10, 10, 11}, {1, 2, 3}},  // the last step's code cut off
        {whole.size() - 2, {1, 2, 3, 4}, {1, 2, 3}},              // no step left: nothing of the block
        {whole.size() - 35 - 1, {1, 2, 3, 4}, {1, 2}},            // 32 of 36 bits: two whole values
        {whole.size() - 35 - 3, {1, 2, 3, 4}, {1}},               // 16 bits: one value
        {whole.size() - 35 - 8, {1, 2, 3, 4}, {}},                // inside the packed block's fields
        {whole.size() - 35 - 27, {1, 2, 3, 4}, {}},               // inside its framing
        {whole.size() - 35 - 30 - 12, {1, 2}, {}},                // mid double block
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cut);
        CTVRChannelList cut;
        CTVRTvdFile file;
        ASSERT_EQ(LoadMemory(file, whole.Truncated(row.cut)), 0);
        EXPECT_EQ(file.ReadChannels(cut), kDamaged);
        EXPECT_EQ(file.GetDataEnd(), CTVRTvdFile::kEndCut);
        ASSERT_EQ(cut.GetCount(), 2u);
        EXPECT_EQ(Values(*cut.GetAt(0)), row.a);
        EXPECT_EQ(Values(*cut.GetAt(1)), row.b);
        // The whole record says the same: the settings pass meets the same end.
        CTVRRecord record;
        EXPECT_EQ(file.ReadRecord(record), kDamaged);
        EXPECT_EQ(file.GetDataEnd(), CTVRTvdFile::kEndCut);
    }
    // Damage in front of the end is told as damage, the end notwithstanding.
    {
        Bytes damaged = Bytes::File().Raw(Header(0, "A")).Raw(Header(1, "B"));
        // A block of id 0 (none has it) in front of a double block the end cuts.
        damaged.DataBlock(34, 0, Doubles({1, 2, 3}))
            .U8(0)
            .U16(2)
            .U8(7)
            .U8(7)
            .DataBlock(34, 1, Doubles({4, 5}));
        CTVRTvdFile file;
        CTVRChannelList read;
        ASSERT_EQ(LoadMemory(file, damaged.Truncated(damaged.size() - 3)), 0);
        EXPECT_EQ(file.ReadChannels(read), kDamaged);
        EXPECT_EQ(file.GetDataEnd(), CTVRTvdFile::kEndWhole);
    }
    // Every prefix reads without a fault.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        CTVRChannelList any;
        CTVRTvdFile file;
        if (LoadMemory(file, whole.Truncated(n)) != 0) continue;
        const std::int32_t r = file.ReadChannels(any);
        EXPECT_TRUE(r == 0 || r == kDamaged || r == -1218) << n;
    }
}

TEST(TvdReaderHostile, SampleLimitBoundsEveryChannel)
{
    const std::uint32_t saved = CTVRTvdFile::GetSampleLimit();
    CTVRTvdFile::SetSampleLimit(5);
    const Bytes bytes = Bytes::File()
                            .Raw(Header(0, "A"))
                            .DataBlock(34, 0, Doubles({1, 2, 3}))
                            .DataBlock(34, 0, Doubles({4, 5, 6}))  // would pass the limit
                            .DataBlock(39, 0, Bytes().U32(2));
    CTVRChannelList list;
    EXPECT_EQ(ReadList(bytes, list), kDamaged);
    CTVRTvdFile::SetSampleLimit(saved);
    // The run behind the refused block would stand at the X of its samples.
    EXPECT_EQ(list.GetAt(0)->GetCount(), 3u);
    EXPECT_EQ(CTVRTvdFile::GetSampleLimit(), saved);
}

// Runs and constant blocks create samples from a few bytes; a load stops creating them at its budget.
TEST(TvdReaderHostile, SamplesWithoutBytesStopAtTheLoadBudget)
{
    constexpr std::uint64_t kBudget = 1u << 20;
    const LoadBudgetScope budget(kBudget);

    constexpr std::uint32_t kHuge = (1u << 29) - 1;  // the most one channel takes
    const auto run = [](std::uint16_t k, std::uint32_t n) {
        return Bytes().DataBlock(39, k, Bytes().U32(n));
    };
    // Bit width 0, packed layout 2 (Y 38, X 37): n values equal to the offset, no bytes.
    const auto constant = [](std::uint8_t id, std::uint16_t k) {
        return Bytes().DataBlock(id, k, Bytes().U32(kHuge).F64(1.0).F64(7.0).U8(0));
    };
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<std::vector<double>> values;  // per channel, what the load keeps
    };
    const Case cases[] = {
        {"invalid run",
         Bytes::File().Raw(Header(0, "A")).DataBlock(34, 0, Doubles({1, 2, 3})).Raw(run(0, kHuge)),
         {{1, 2, 3}}},
        {"constant y block",
         Bytes::File().Raw(Header(0, "A")).DataBlock(34, 0, Doubles({1, 2, 3})).Raw(constant(38, 0)),
         {{1, 2, 3}}},
        {"several channels",
         Bytes::File()
             .Raw(Header(0, "A"))
             .Raw(Header(1, "B"))
             .DataBlock(34, 0, Doubles({1, 2}))
             .Raw(run(0, kHuge))
             .DataBlock(34, 1, Doubles({4}))
             .Raw(constant(38, 1))
             .Raw(run(1, kHuge))
             .DataBlock(34, 1, Doubles({5})),
         {{1, 2}, {4}}},
        {"x and y together",
         Bytes::File()
             .Raw(Header(0, "C", 1, 0))
             .DataBlock(33, 0, Doubles({0, 1, 2}))
             .Raw(constant(37, 0))
             .DataBlock(34, 0, Doubles({5, 6, 7}))
             .Raw(run(0, kHuge)),
         {{5, 6, 7}}},
        // Each run fits the budget alone; the second would pass it together with the first.
        {"runs adding up",
         Bytes::File()
             .Raw(Header(0, "A"))
             .DataBlock(34, 0, Doubles({1}))
             .Raw(run(0, 70000))
             .Raw(run(0, 70000)),
         {{1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannelList list;
        EXPECT_EQ(ReadList(c.bytes, list), kDamaged);
        ASSERT_EQ(list.GetCount(), c.values.size());
        std::uint64_t memory = 0;
        for (std::uint32_t k = 0; k < list.GetCount(); ++k) {
            const CTVRChannel& ch = *list.GetAt(k);
            memory += ch.GetMemorySize();
            std::vector<double> kept = Values(ch);
            // The first run of "runs adding up" is within the budget and stays.
            if (kept.size() == 70001) {
                EXPECT_TRUE(ch.IsInvalidAt(70000));
                kept.resize(1);
            }
            EXPECT_EQ(kept, c.values[k]);
        }
        EXPECT_LE(memory, kBudget);

        // The one-channel reader is a load of its own with the same bound.
        CTVRTvdFile file;
        ASSERT_EQ(LoadMemory(file, c.bytes), 0);
        CTVRChannel one;
        EXPECT_EQ(file.ReadChannelByNumber(one, 0, nullptr), kDamaged);
        EXPECT_LE(one.GetMemorySize(), kBudget);
    }
    // The x values of the XY channel came from its X set's own bytes.
    CTVRChannelList list;
    ReadList(cases[3].bytes, list);
    EXPECT_EQ(XValues(*list.GetAt(0)), (std::vector<double>{0, 1, 2}));
}

// A record is one load: the tables its settings make and the channels its numbers make share one budget.
TEST(TvdReaderHostile, RecordTablesAndChannelsShareTheLoadBudget)
{
    // A font block naming entry 65535 of the settings' font table.
    const Bytes lastFont = FontBlock(65535);
    const Bytes bytes = Bytes::File()
                            .Raw(lastFont)
                            .Raw(Header(0, "A"))
                            .DataBlock(34, 0, Doubles({1, 2, 3}))
                            .Raw(Header(2000, "B"))
                            .DataBlock(34, 2000, Doubles({4}));
    // Room for the font table and for 2001 channels, each alone, but not for both.
    const LoadBudgetScope budget(65536 * sizeof(CTVRFont) + (512u << 10));
    CTVRTvdFile file;
    ASSERT_EQ(LoadMemory(file, bytes), 0);
    CTVRRecord record;
    EXPECT_EQ(file.ReadRecord(record), kDamaged);
    ASSERT_TRUE(record.HasDisplaySettings());
    EXPECT_EQ(record.GetDisplaySettingsPtr()->Fonts.size(), 65536u);
    ASSERT_EQ(record.m_channels.GetCount(), 1u);
    EXPECT_EQ(Values(*record.m_channels.GetAt(0)), (std::vector<double>{1, 2, 3}));

    // Each alone reads in full.
    CTVRChannelList list;
    EXPECT_EQ(ReadList(bytes, list), 0);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetAt(1)->m_name, "B");
}

// A channel number makes the list entries below it as empty channels while the file is read, and a few
// bytes can name 65535: the entries are charged to the load budget like samples, and a load stops making
// them at it. What the budget allows is read.
TEST(TvdReaderHostile, ChannelNumbersStopAtTheLoadBudget)
{
    constexpr std::uint64_t kBudget = 1u << 20;
    const LoadBudgetScope budget(kBudget);
    struct Case {
        const char* name;
        Bytes bytes;
        std::int32_t headersResult;  // of the headers-only pass, which reads no data blocks
    };
    const Case cases[] = {
        {"header 65535",
         Bytes::File()
             .Raw(Header(0, "A"))
             .DataBlock(34, 0, Doubles({1, 2, 3}))
             .Raw(Header(65535, "Z"))
             .DataBlock(34, 65535, Doubles({4}))
             .DataBlock(34, 1, Doubles({5, 6})),
         kDamaged},
        {"data block 40000",
         Bytes::File()
             .Raw(Header(0, "A"))
             .DataBlock(34, 40000, Doubles({4}))
             .DataBlock(34, 0, Doubles({1, 2, 3})),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannelList list;
        EXPECT_EQ(ReadList(c.bytes, list), kDamaged);
        // Channel 0 and its samples stay; channel 1 of the first file is made, as it fits the budget.
        ASSERT_GE(list.GetCount(), 1u);
        EXPECT_LE(list.GetCount(), 2u);
        EXPECT_EQ(list.GetAt(0)->m_name, "A");
        EXPECT_EQ(Values(*list.GetAt(0)), (std::vector<double>{1, 2, 3}));

        CTVRTvdFile file;
        ASSERT_EQ(LoadMemory(file, c.bytes), 0);
        CTVRChannelList headers;
        EXPECT_EQ(file.ReadChannelHeaders(headers, false, nullptr), c.headersResult);
        EXPECT_EQ(headers.GetCount(), 1u);
    }
    // Numbers the budget allows are read; the numbers left out between them stand for no channel.
    CTVRChannelList list;
    EXPECT_EQ(
        ReadList(Bytes::File().Raw(Header(0, "A")).Raw(Header(300, "B")).DataBlock(34, 300, Doubles({7})),
                 list),
        0);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetAt(1)->m_name, "B");
    EXPECT_EQ(Values(*list.GetAt(1)), (std::vector<double>{7}));
}

// Damaged bytes read as a block can carry any channel number up to 65 535: a file damaged that way keeps
// the channels its headers describe, with their samples, and no nameless entry for the stray number.
TEST(TvdReaderHostile, AStrayChannelNumberInDamagedBytesMakesNoChannels)
{
    struct Row {
        const char* name;
        Bytes damage;
    };
    const Row rows[] = {
        {"data block running past the end", Bytes().U8(34).ChannelNumber(16309).Length(5000).Raw("abc")},
        {"invalid run cut short", Bytes().U8(39).ChannelNumber(65535).Length(4).U8(1)},
        {"value cut short", Bytes().U8(32).ChannelNumber(20000).U32(0)},
        {"value text cut short", Bytes().Block(107, Bytes().U16(40000).U32(1).U8(50).Raw("abc"))},
        {"header cut short", Bytes().Block(106, Bytes().U16(30000).U16(0).Str8("Other"))},
    };
    const Bytes good = Bytes::File()
                           .Raw(Header(0, "A"))
                           .DataBlock(34, 0, Doubles({1, 2, 3}))
                           .Raw(Header(1, "B", 0, 0, ""))
                           .DataBlock(34, 1, Doubles({4}));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes bytes = Bytes().Raw(good).Raw(row.damage);
        CTVRChannelList list;
        EXPECT_EQ(ReadList(bytes, list), kDamaged);
        ASSERT_EQ(list.GetCount(), 2u);
        EXPECT_EQ(list.GetAt(0)->m_name, "A");
        EXPECT_EQ(Values(*list.GetAt(0)), (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(list.GetAt(1)->m_name, "B");
        EXPECT_EQ(Values(*list.GetAt(1)), std::vector<double>{4});

        CTVRTvdFile file;
        ASSERT_EQ(LoadMemory(file, bytes), 0);
        CTVRChannelList headers;
        file.ReadChannelHeaders(headers, false, nullptr);
        ASSERT_EQ(headers.GetCount(), 2u);
        EXPECT_EQ(headers.GetAt(1)->m_name, "B");
    }
    // The same stray number in a file that is sound otherwise: samples for a channel without a header are
    // damage too (a lost header, or a damaged channel number), and make no entries.
    CTVRChannelList whole;
    ASSERT_EQ(ReadList(Bytes().Raw(good).DataBlock(34, 16309, Doubles({7})), whole), kDamaged);
    EXPECT_EQ(whole.GetCount(), 2u);
}

// Once a walk is out of step, any bytes can read as settings blocks, and a stray table index in them
// makes tens of thousands of panes, axes and plots. A damaged recording keeps the settings that stand in
// front of its channels, or none at all when those already name an entry out of reach, and its channels
// with their samples either way.
TEST(TvdReaderHostile, SettingsInDamagedBytesAreNotTaken)
{
    // A version-1 Y axis block: unit, index, pane, range, ticks, unit flags, colour.
    auto yAxis = [](std::uint16_t index, std::int16_t pane) {
        return Bytes().Block(
            4,
            Bytes().Str8("bar").U16(index).I16(pane).F64(0).F64(10).F64(1).U8(1).U8(1).U8(0).U8(0).U32(0xFF));
    };
    const Bytes window = WindowV8();
    const Bytes plot = PlotV3("A", "G", 0, 1);
    const Bytes channel = Bytes().Raw(Header(0, "A")).DataBlock(34, 0, Doubles({1, 2, 3}));
    const Bytes strayPlot = PlotV3("", "", 40000, 1);
    const Bytes cut = Bytes().U8(34).ChannelNumber(7).Length(5000).Raw("abc");
    // The first block's length, damaged, reaches past the plot behind it into the bytes that follow.
    const Bytes leaping = Bytes()
                              .U8(105)
                              .Length(static_cast<std::uint32_t>(window.size() - 3 + plot.size()))
                              .Raw(std::string_view(window.str()).substr(3))
                              .Raw(plot);
    struct Row {
        const char* name;
        Bytes bytes;
        bool keepsLeadingSettings;
        std::int32_t result = kDamaged;
    };
    const Row rows[] = {
        {"stray settings blocks among the samples",
         Bytes::File()
             .Raw(window)
             .Raw(plot)
             .Raw(channel)
             .Raw(strayPlot)
             .Raw(yAxis(3, 30000))
             .Block(6, Bytes().Str8("").U8(0).F64(1e300).F64(2e300).F64(1e300).F64(0).U8(0).U8(0).U8(0))
             .Raw(cut),
         true},
        {"a first block leaping over the settings onto a stray plot",
         Bytes::File().Raw(leaping).Raw(strayPlot).Raw(channel).Raw(cut), false},
        {"a stray pane among the leading settings",
         Bytes::File().Raw(window).Raw(yAxis(0, 30000)).Raw(plot).Raw(channel).Raw(cut), false},
        // A walk out of step may still end with the data: the stray index alone shows it, and the file is
        // reported as damaged all the same.
        {"a stray plot behind the channels, ending with the data",
         Bytes::File().Raw(window).Raw(plot).Raw(channel).Raw(strayPlot), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTVRTvdFile file;
        ASSERT_EQ(LoadMemory(file, row.bytes), 0);
        CTVRRecord record;
        EXPECT_EQ(file.ReadRecord(record), row.result);
        ASSERT_EQ(record.m_channels.GetCount(), 1u);
        EXPECT_EQ(Values(*record.m_channels.GetAt(0)), (std::vector<double>{1, 2, 3}));
        ASSERT_EQ(record.HasDisplaySettings(), row.keepsLeadingSettings);
        if (!row.keepsLeadingSettings) continue;
        const CTVRDisplaySettings& kept = *record.GetDisplaySettingsPtr();
        EXPECT_EQ(kept.BackgroundColor, 1u);
        ASSERT_EQ(kept.Plots.size(), 1u);
        EXPECT_EQ(kept.Plots[0].Name, "A");
        EXPECT_TRUE(kept.YAxes.empty());
        EXPECT_TRUE(kept.SubWindows.empty());
        EXPECT_LT(kept.XAxis.MaxValue, 1e300);
    }
}

// A byte lost from or added to a recording puts the walk out of step, and the walk may then find its step
// again and end with the data: the next block's framing, read one byte off, takes its channel number for an
// id and its length of samples for the length of that id's block. Such a file is reported as damaged, shows
// no sample its damaged bytes made and keeps the settings in front of the channels; a sound file with blocks
// of the leading kinds behind its samples reads as before.
TEST(TvdReaderHostile, AWalkThatFindsItsStepAgainIsReportedAsDamaged)
{
    // A test rig's four channels of 200 samples each, one DOUBLE block per channel.
    const char* names[] = {"Speed", "Torque", "Temp", "Pressure"};
    std::vector<std::vector<double>> samples(4);
    for (int i = 0; i < 200; ++i) {
        samples[0].push_back(0.5 * i);
        samples[1].push_back(100 + i % 17);
        samples[2].push_back(20 + i / 100.0);
        samples[3].push_back(1.013 + i / 4096.0);
    }
    Bytes leading = Bytes::File().Raw(WindowV8());
    for (std::uint16_t k = 0; k < 4; ++k) leading.Raw(PlotV3(names[k], "Rig", k, 1));
    for (std::uint16_t k = 0; k < 4; ++k) leading.Raw(Header(k, names[k]));
    Bytes sound = leading;
    std::size_t blockStart[4] = {};
    for (std::uint16_t k = 0; k < 4; ++k) {
        blockStart[k] = sound.size();
        Bytes p;
        for (double v : samples[k]) p.F64(v);
        sound.DataBlock(34, k, p);
    }
    const std::size_t torque = blockStart[1] + 4;  // its first sample byte (id, channel, 2-byte length)
    auto dropped = [&](std::size_t at) {
        return Bytes().Raw(sound.str().substr(0, at)).Raw(sound.str().substr(at + 1));
    };
    auto inserted = [&](std::size_t at, std::uint8_t byte) {
        return Bytes().Raw(sound.str().substr(0, at)).U8(byte).Raw(sound.str().substr(at));
    };
    auto replaced = [&](std::size_t at, std::uint8_t byte) {
        return Bytes().Raw(sound.str().substr(0, at)).U8(byte).Raw(sound.str().substr(at + 1));
    };

    CTVRRecord soundRecord;
    {
        CTVRTvdFile file;
        ASSERT_EQ(LoadMemory(file, sound), 0);
        ASSERT_EQ(file.ReadRecord(soundRecord), 0);
        ASSERT_TRUE(soundRecord.HasDisplaySettings());
    }
    const CTVRDisplaySettings& soundSettings = *soundRecord.GetDisplaySettingsPtr();

    struct Row {
        const char* name;
        Bytes bytes;
        std::vector<int> full;   // channels that keep all their samples
        std::vector<int> empty;  // channels whose block the damage took
    };
    const Row rows[] = {
        {"a byte dropped among the samples", dropped(torque + 803), {0, 3}, {1, 2}},
        {"the last byte of a block dropped", dropped(torque + 1599), {0, 3}, {1, 2}},
        {"the first sample byte dropped", dropped(torque), {0, 3}, {1, 2}},
        {"a byte added among the samples", inserted(torque + 803, 0x41), {0}, {1}},
        {"a length one byte too long", replaced(blockStart[1] + 2, 0x41), {0, 2, 3}, {1}},
        {"a length one byte too short", replaced(blockStart[1] + 2, 0x3F), {0}, {1}},
        {"a byte dropped in a header", dropped(leading.size() - 40), {}, {}},
        {"a byte dropped in a plot block", dropped(WindowV8().size() + 14), {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTVRTvdFile file;
        ASSERT_EQ(LoadMemory(file, row.bytes), 0);
        CTVRRecord record;
        EXPECT_EQ(file.ReadRecord(record), kDamaged);
        // Every channel a header names, each with all its samples or none: no sample of damaged bytes.
        const CTVRChannelList& list = record.m_channels;
        ASSERT_LE(list.GetCount(), 4u);
        for (std::uint32_t k = 0; k < list.GetCount(); ++k) {
            const CTVRChannel& ch = *list.GetAt(k);
            SCOPED_TRACE(ch.m_name.View());
            const auto named = std::find(std::begin(names), std::end(names), std::string(ch.m_name.View()));
            ASSERT_NE(named, std::end(names));
            const std::vector<double> values = Values(ch);
            EXPECT_TRUE(values.empty() || values == samples[named - std::begin(names)]);
        }
        for (int k : row.full) EXPECT_EQ(Values(*list.GetAt(k)), samples[k]) << names[k];
        for (int k : row.empty) EXPECT_EQ(list.GetAt(k)->GetCount(), 0u) << names[k];
        // The settings in front of the channels, or none: never what the damaged bytes read as settings.
        if (record.HasDisplaySettings()) {
            EXPECT_TRUE(*record.GetDisplaySettingsPtr() == soundSettings);
        }
    }

    // Sound files: blocks of the leading kinds behind the samples that state their own layout's length.
    struct SoundRow {
        const char* name;
        Bytes bytes;
    };
    const SoundRow soundRows[] = {
        {"the recording", sound},
        {"a header and its samples behind the samples",
         Bytes().Raw(sound).Raw(Header(4, "Flow")).DataBlock(34, 4, Doubles({2.5, 2.75}))},
        {"settings behind the samples", Bytes().Raw(sound).Raw(PlotV3("Flow", "Rig", 4, 1))},
        {"a variable behind the samples", Bytes().Raw(sound).Block(49, Bytes().U8(0).Str8("Run").F64(17))},
    };
    for (const SoundRow& row : soundRows) {
        SCOPED_TRACE(row.name);
        CTVRTvdFile file;
        ASSERT_EQ(LoadMemory(file, row.bytes), 0);
        CTVRRecord record;
        EXPECT_EQ(file.ReadRecord(record), 0);
        ASSERT_GE(record.m_channels.GetCount(), 4u);
        for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(Values(*record.m_channels.GetAt(k)), samples[k]);
        ASSERT_TRUE(record.HasDisplaySettings());
        EXPECT_GE(record.GetDisplaySettingsPtr()->Plots.size(), 4u);
    }
}

// A byte added to a packed block shifts the walk by one behind it: the block's last byte reads as an id the
// program does not know, and its length, taken from the next block's framing, carries the walk into the
// samples, where anything may follow. Such a file is damaged, not one of a newer writer: no message of
// newer data, no nameless channel from a stray channel number, the channels in front of the damage whole
// and the settings in front of the channels; a sound file with a newer writer's id still says so.
TEST(TvdReaderHostile, AByteAddedToAPackedBlockIsDamageNotANewerFile)
{
    const char* names[] = {"Sine", "Ramp", "Step", "Noise", "Valve"};
    std::vector<std::vector<double>> samples(5);
    for (int i = 0; i < 100; ++i) {
        samples[0].push_back(std::sin(i / 8.0));
        samples[1].push_back(0.25 * i);
        samples[2].push_back(i < 50 ? 1.0 : 2.0);
    }
    Bytes sound = Bytes::File().Raw(WindowV8());
    for (std::uint16_t k = 0; k < 5; ++k) sound.Raw(PlotV3(names[k], "Rig", k, 1));
    for (std::uint16_t k = 0; k < 5; ++k) sound.Raw(Header(k, names[k]));
    for (std::uint16_t k = 0; k < 3; ++k) {
        Bytes p;
        for (double v : samples[k]) p.F64(v);
        sound.DataBlock(34, k, p);
    }
    // "Noise": 64 codes of 8 bits, the last one 227, an id no writer uses yet.
    Bytes packed = Bytes().U32(64).F64(1).F64(0).U8(8);
    for (int i = 0; i < 64; ++i) {
        const int code = i < 63 ? i : 227;
        packed.U8(static_cast<std::uint32_t>(code));
        samples[3].push_back(code);
    }
    const std::size_t noise = sound.size() + 4;  // its payload (id, channel, 2-byte length)
    sound.DataBlock(38, 3, packed);
    // "Valve": 400 samples whose bytes are what the shifted walk reads. Its block's id and channel read as
    // the stray block's length (0x0422), which ends on the bytes of sample 132: there they read as a block
    // of 32-bit codes for channel 79 whose length no such block has, and 37 bytes on as an unknown block
    // reaching the end of the data.
    Bytes valve;
    for (int i = 0; i < 400; ++i) valve.F64(1.0 + i);
    std::string v = valve.str();
    const std::string stray = Bytes().U8(26).U8(79).U16(37).str();
    v.replace(1056, stray.size(), stray);
    const std::string unknownTail = Bytes().U8(227).U16(static_cast<std::uint32_t>(v.size() - 1100)).str();
    v.replace(1097, unknownTail.size(), unknownTail);
    sound.DataBlock(34, 4, Bytes().Raw(v));
    for (std::size_t i = 0; i < 400; ++i) {
        double x = 0;
        std::memcpy(&x, v.data() + 8 * i, 8);
        samples[4].push_back(x);
    }

    auto inserted = [&](std::size_t at) {
        return Bytes().Raw(sound.str().substr(0, at)).U8(0x41).Raw(sound.str().substr(at));
    };
    auto read = [](const Bytes& bytes, CTVRRecord& record, bool& newer) {
        CTVRTvdFile file;
        EXPECT_EQ(LoadMemory(file, bytes), 0);
        return file.ReadRecord(record, nullptr, &newer);
    };

    CTVRRecord soundRecord;
    bool newer = true;
    ASSERT_EQ(read(sound, soundRecord, newer), 0);
    EXPECT_FALSE(newer);
    ASSERT_EQ(soundRecord.m_channels.GetCount(), 5u);
    for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(Values(*soundRecord.m_channels.GetAt(k)), samples[k]);
    ASSERT_TRUE(soundRecord.HasDisplaySettings());

    const struct {
        const char* name;
        std::size_t at;
    } rows[] = {
        {"in the count", noise + 1},
        {"in the factor", noise + 6},
        {"among the codes", noise + 21 + 30},
        {"before the last code", noise + 21 + 63},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CTVRRecord record;
        newer = true;
        EXPECT_EQ(read(inserted(row.at), record, newer), kDamaged);
        EXPECT_FALSE(newer);
        const CTVRChannelList& list = record.m_channels;
        ASSERT_EQ(list.GetCount(), 5u);
        for (std::uint32_t k = 0; k < 5; ++k) {
            SCOPED_TRACE(names[k]);
            EXPECT_EQ(std::string(list.GetAt(k)->m_name.View()), names[k]);
            if (k < 3)
                EXPECT_EQ(Values(*list.GetAt(k)), samples[k]);
            else if (k == 3)
                EXPECT_EQ(list.GetAt(k)->GetCount(), 0u);
            else  // found again a byte on: all its own samples, or none
                EXPECT_TRUE(list.GetAt(k)->GetCount() == 0 || Values(*list.GetAt(k)) == samples[k]);
        }
        ASSERT_TRUE(record.HasDisplaySettings());
        EXPECT_TRUE(*record.GetDisplaySettingsPtr() == *soundRecord.GetDisplaySettingsPtr());
    }

    // A newer writer's block behind the samples, in step: the file reads whole and says so.
    CTVRRecord newerRecord;
    newer = false;
    ASSERT_EQ(read(Bytes().Raw(sound).Block(227, Bytes().U32(7).Str8("next")), newerRecord, newer), 0);
    EXPECT_TRUE(newer);
    ASSERT_EQ(newerRecord.m_channels.GetCount(), 5u);
    for (std::uint32_t k = 0; k < 5; ++k) EXPECT_EQ(Values(*newerRecord.m_channels.GetAt(k)), samples[k]);
}

// One bit flipped in a block's id leaves its framing whole, so the walk stays in step: the block reads as an
// id no writer knows (a newer writer's block, and the user is told to update), or as a block of another kind
// (a Y axis read as a channel header names a channel by the bytes of its unit, and every channel below that
// number appears). The block states exactly the length of the layout of the id one bit away: the file is
// damaged, nothing is taken from that block, and every other channel keeps all its samples.
TEST(TvdReaderHostile, ABlockWhoseIdLostABitIsDamage)
{
    // Y axis version 7 "bar"; read as a channel header (106) its first bytes name channel 0x6203.
    Bytes yAxis;
    yAxis.Str8("bar").U16(0).I16(0).U8(0).F64(0).F64(10).F64(1).U8(1).U8(1).U8(0).U32(0xFF).U8(0);
    yAxis.U8(0).F64(0).U8(0).U16(0);
    const Bytes blocks[] = {
        WindowV8(),
        Bytes().Block(104, yAxis),
        PlotV3("A", "G", 0, 1),
        PlotV3("B", "G", 1, 1),
        Header(0, "A"),
        Header(1, "B"),
        Bytes().Block(49, Bytes().U8(0).Str8("Run").F64(17)),
        Bytes().DataBlock(34, 0, Doubles({1, 2, 3})),
        Bytes().DataBlock(34, 1, Doubles({4, 5})),
    };
    Bytes sound = Bytes::File();
    std::vector<std::size_t> at;
    for (const Bytes& b : blocks) {
        at.push_back(sound.size());
        sound.Raw(b);
    }
    const std::map<std::string, std::vector<double>> samples = {{"A", {1, 2, 3}}, {"B", {4, 5}}};
    auto read = [](const Bytes& bytes, CTVRRecord& record, bool& newer) {
        CTVRTvdFile file;
        EXPECT_EQ(LoadMemory(file, bytes), 0);
        newer = false;
        return file.ReadRecord(record, nullptr, &newer);
    };
    const struct {
        const char* name;
        std::size_t block;
        std::uint8_t mask;
    } rows[] = {
        {"the window under an unknown id", 0, 0x10}, {"a Y axis read as a channel header", 1, 0x02},
        {"a plot under an unknown id", 2, 0x80},     {"a channel header under an unknown id", 4, 0x80},
        {"a variable under an unknown id", 6, 0x80}, {"a Y block read as X values", 7, 0x01},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string bytes = sound.str();
        bytes[at[row.block]] = static_cast<char>(bytes[at[row.block]] ^ row.mask);
        CTVRRecord record;
        bool newer = true;
        EXPECT_EQ(read(Bytes().Raw(bytes), record, newer), kDamaged);
        EXPECT_FALSE(newer) << "damage told as newer data";
        const CTVRChannelList& list = record.m_channels;
        EXPECT_LE(list.GetCount(), 2u);
        for (std::uint32_t k = 0; k < list.GetCount() && k < 3; ++k) {
            const auto found = samples.find(std::string(list.GetAt(k)->m_name.View()));
            if (found == samples.end()) {
                ADD_FAILURE() << "a channel the file has no header for: " << list.GetAt(k)->m_name.View();
                continue;
            }
            const std::vector<double> values = Values(*list.GetAt(k));
            EXPECT_TRUE(values.empty() || values == found->second) << found->first;
        }
        if (record.HasDisplaySettings()) {
            const CTVRDisplaySettings& settings = *record.GetDisplaySettingsPtr();
            for (const CTVRYAxisSettings& axis : settings.YAxes) EXPECT_EQ(axis.Unit, "bar");
            EXPECT_LE(settings.Plots.size(), 2u);
        }
    }
    // The same file whole, and with a newer writer's block among its leading blocks: told as newer data
    // only then.
    for (const bool withNewer : {false, true}) {
        SCOPED_TRACE(withNewer ? "a newer writer's block" : "the sound file");
        Bytes bytes = Bytes::File().Raw(blocks[0]);
        if (withNewer) bytes.Block(108, Bytes().U32(7).Str8("next"));
        for (std::size_t i = 1; i < std::size(blocks); ++i) bytes.Raw(blocks[i]);
        CTVRRecord record;
        bool newer = !withNewer;
        ASSERT_EQ(read(bytes, record, newer), 0);
        EXPECT_EQ(newer, withNewer);
        ASSERT_EQ(record.m_channels.GetCount(), 2u);
        EXPECT_EQ(Values(*record.m_channels.GetAt(0)), samples.at("A"));
        EXPECT_EQ(Values(*record.m_channels.GetAt(1)), samples.at("B"));
    }
}

// A header's number with a bit lost or gained: it names a number nothing else uses (the numbers between
// stand for no channel), or the number of a channel described before, whose header and samples it would
// take over under another name. The file reads as damaged then, the first channel whole.
TEST(TvdReaderHostile, AHeaderNumberWithABitFlippedTakesNoChannelsPlace)
{
    const struct {
        const char* name;
        std::uint16_t number;  // of the second header
        std::int32_t result;
        std::vector<std::string> names;
    } rows[] = {
        {"a number far off", 0x8001, 0, {"A", "C", "Empty"}},
        {"the number of the channel before", 0, kDamaged, {"A", "C"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes bytes = Bytes::File()
                                .Raw(Header(0, "A"))
                                .Raw(Header(row.number, "Empty"))
                                .Raw(Header(2, "C"))
                                .DataBlock(34, 0, Doubles({1, 2}))
                                .DataBlock(34, 2, Doubles({3}));
        CTVRChannelList list;
        EXPECT_EQ(ReadList(bytes, list), row.result);
        std::vector<std::string> names;
        for (std::uint32_t k = 0; k < list.GetCount(); ++k) names.emplace_back(list.GetAt(k)->m_name.View());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, row.names);
        for (std::uint32_t k = 0; k < list.GetCount(); ++k) {
            const CTVRChannel& ch = *list.GetAt(k);
            const std::vector<double> expected = ch.m_name == "A"   ? std::vector<double>{1, 2}
                                                 : ch.m_name == "C" ? std::vector<double>{3}
                                                                    : std::vector<double>{};
            EXPECT_EQ(Values(ch), expected) << ch.m_name.View();
        }
        CTVRTvdFile file;
        ASSERT_EQ(LoadMemory(file, bytes), 0);
        CTVRChannelList headers;
        EXPECT_EQ(file.ReadChannelHeaders(headers), row.result);
        EXPECT_EQ(headers.GetCount(), row.names.size());
    }
}

// The library's read of one channel by its number walks the blocks as the channels pass does: a leading
// block whose id lost or gained a bit (a header, a variable or a setting under the id of a sample, value or
// section block) is stepped over whole as damage, and every channel reads by number what the pass gives
// it, instead of the bytes of that block read as samples.
TEST(TvdReaderLibrary, ChannelByNumberStepsOverDamagedIdsAsThePassDoes)
{
    HeaderSpec v2;
    v2.version = 2;
    v2.number = 1;
    v2.name = "B";
    HeaderSpec v1;
    v1.version = 1;
    v1.number = 2;
    v1.name = "C";
    const Bytes blocks[] = {
        WindowV8(),
        PlotV3("A", "G", 0, 1),
        Header(0, "A"),
        Header(v2),
        Header(v1),
        Header(3, "D", 1, 3),
        Bytes().Block(50, Bytes().U8(0).Str8("Title").U8(2).Raw("Hi")),
        Bytes().Block(49, Bytes().U8(0).Str8("Run").F64(17)),
    };
    Bytes lead = Bytes::File();
    std::vector<std::size_t> ids;
    for (const Bytes& b : blocks) {
        ids.push_back(lead.size());
        lead.Raw(b);
    }
    const Bytes samples = Bytes()
                              .DataBlock(34, 0, Doubles({1, 2, 3}))
                              .DataBlock(34, 1, Doubles({4, 5}))
                              .DataBlock(34, 2, Doubles({6}))
                              .DataBlock(33, 3, Doubles({0, 0.5}))
                              .DataBlock(34, 3, Doubles({7, 8}));
    for (const std::size_t at : ids) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string bytes = lead.str() + samples.str();
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
            const auto id = static_cast<std::uint8_t>(bytes[at]);
            if (CTVRTvdFile::GetFraming(id) == CTVRTvdFile::kFramingLength) continue;
            SCOPED_TRACE("id at " + std::to_string(at) + " became " + std::to_string(id));
            CTVRChannelList list;
            const std::int32_t pass = ReadList(Bytes().Raw(bytes), list);
            EXPECT_EQ(pass, kDamaged);
            for (std::uint16_t k = 0; k < 4; ++k) {
                const std::string name(1, static_cast<char>('A' + k));
                const CTVRChannel* inPass = nullptr;
                for (std::uint32_t i = 0; i < list.GetCount(); ++i)
                    if (list.GetAt(i)->m_name == name.c_str()) inPass = list.GetAt(i);
                CTVRTvdFile file;
                CTVRChannel one;
                EXPECT_EQ(file.ReadChannelFromBuffer(one, k, ToBuffer(Bytes().Raw(bytes))), pass) << name;
                if (inPass == nullptr) {
                    EXPECT_EQ(one.GetCount(), 0u) << name << " has no header the pass takes";
                    continue;
                }
                EXPECT_EQ(one.m_name, inPass->m_name);
                EXPECT_EQ(Values(one), Values(*inPass)) << name;
                EXPECT_EQ(XValues(one), XValues(*inPass)) << name;
            }
        }
    }
}

// A writer may leave entries of a settings table out, and may put settings blocks behind the channels:
// such a sound file reads whole, its settings with each entry at the index it names.
TEST(TvdReaderRecord, SettingsBehindTheSamplesMayLeaveTableEntriesOut)
{
    const Bytes front = Bytes::File().Raw(Header(0, "A")).DataBlock(34, 0, Doubles({1, 2, 3}));
    const Bytes pane = Bytes().Block(68, Bytes().U16(1).F64(2.5));  // the second pane, the first left out
    struct Row {
        const char* name;
        Bytes bytes;
        std::size_t subWindows;
        std::size_t plots;
    };
    const Row rows[] = {
        {"a pane behind the samples", Bytes().Raw(front).Raw(pane), 2, 0},
        {"a plot behind the samples", Bytes().Raw(front).Raw(PlotV3("A", "G", 3, 1)), 0, 4},
        {"a pane behind a variable",
         Bytes().Raw(front).Block(49, Bytes().U8(0).Str8("Run").F64(17)).Raw(pane), 2, 0},
        {"a pane behind a value block", Bytes().Raw(front).ValueBlock(32, 0, Bytes().F64(4)).Raw(pane), 2, 0},
        {"a pane in front of the channels behind a variable",
         Bytes::File()
             .Block(49, Bytes().U8(0).Str8("Run").F64(17))
             .Raw(pane)
             .Raw(Header(0, "A"))
             .DataBlock(34, 0, Doubles({1, 2, 3})),
         2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTVRTvdFile file;
        ASSERT_EQ(LoadMemory(file, row.bytes), 0);
        CTVRRecord record;
        EXPECT_EQ(file.ReadRecord(record), 0);
        ASSERT_EQ(record.m_channels.GetCount(), 1u);
        EXPECT_GE(record.m_channels.GetAt(0)->GetCount(), 3u);
        ASSERT_TRUE(record.HasDisplaySettings());
        const CTVRDisplaySettings& settings = *record.GetDisplaySettingsPtr();
        ASSERT_EQ(settings.SubWindows.size(), row.subWindows);
        if (row.subWindows > 0) {
            EXPECT_EQ(settings.SubWindows[1].RelativeHeight, 2.5);
        }
        ASSERT_EQ(settings.Plots.size(), row.plots);
        if (row.plots > 0) {
            EXPECT_EQ(settings.Plots[3].Name, "A");
        }
    }
}

// Damage in the leading part of a recording (its settings, plots, variable and channel headers): every byte
// of it flipped, every length of the file made longer or shorter. A damaged file reads as damaged, never
// as one of a newer writer unless the damage made an id no writer knows of a block that still frames as
// one; no channel appears that the file has no header for, nameless and empty; and a read that reports no
// damage after a length changed gives exactly the channels of the sound file.
TEST(TvdReaderHostile, DamageInTheLeadingPartReadsAsDamage)
{
    const char* names[] = {"Sine", "Ramp", "Steps", "Valve"};
    Bytes file = Bytes::File();
    std::vector<std::size_t> lengths;  // offsets of the length fields (uint16: every block here is short)
    auto add = [&](const Bytes& block, std::size_t lengthAt) {
        lengths.push_back(file.size() + lengthAt);
        file.Raw(block);
    };
    add(WindowV8(), 1);
    for (std::uint16_t k = 0; k < 4; ++k) add(PlotV3(names[k], "Rig", k, k % 2), 1);
    add(Bytes().Block(49, Bytes().U8(0).Str8("Run").F64(17)), 1);
    for (std::uint16_t k = 0; k < 4; ++k) add(Header(k, names[k]), 1);
    add(Bytes().Block(107, Bytes().U16(3).U32(1).Str8("open")), 1);
    const std::size_t lead = file.size();
    std::vector<std::vector<double>> samples(4);
    for (std::uint16_t k = 0; k < 4; ++k) {
        Bytes p;
        for (int i = 0; i < 40; ++i) {
            samples[k].push_back(k == 3 ? i % 2 : (k + 1) * std::sin(i / 5.0));
            p.F64(samples[k].back());
        }
        add(Bytes().DataBlock(34, k, p), 2);
    }
    {
        CTVRTvdFile f;
        ASSERT_EQ(LoadMemory(f, file), 0);
        CTVRRecord record;
        bool newer = true;
        ASSERT_EQ(f.ReadRecord(record, nullptr, &newer), 0);
        ASSERT_FALSE(newer);
        ASSERT_EQ(record.m_channels.GetCount(), 4u);
    }
    auto check = [&](const std::string& what, const std::string& bytes, bool lengthChanged, bool newId) {
        CTVRTvdFile f;
        CTVRByteBuffer buffer;
        buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        f.SetBuffer(buffer);
        if (f.CheckMagic() != 0) return;
        CTVRRecord record;
        bool newer = false;
        const std::int32_t r = f.ReadRecord(record, nullptr, &newer);
        const CTVRChannelList& list = record.m_channels;
        bool nameless = false;
        for (std::uint32_t k = 0; k < list.GetCount(); ++k)
            nameless = nameless || (list.GetAt(k)->m_name.IsEmpty() && list.GetAt(k)->GetCount() == 0);
        EXPECT_FALSE(nameless) << what;
        EXPECT_LE(list.GetCount(), 4u) << what;
        if (r == 0 && newer) {
            EXPECT_TRUE(newId) << what << ": damage told as newer data";
        }
        if (r == 0 && lengthChanged) {
            bool same = list.GetCount() == 4;
            for (std::uint32_t k = 0; same && k < 4; ++k)
                same = list.GetAt(k)->m_name == names[k] && Values(*list.GetAt(k)) == samples[k];
            EXPECT_TRUE(same) << what << ": a length changed and nothing said";
        }
    };
    const std::string sound = file.str();
    std::size_t ids = 0;
    for (std::size_t i = 10; i < lead; ++i) {
        // Block ids stand right in front of the length fields of this file's blocks.
        const bool isId = std::find(lengths.begin(), lengths.end(), i + 1) != lengths.end();
        ids += isId ? 1 : 0;
        for (const int mask : {0x01, 0x80, 0xFF}) {
            std::string d = sound;
            d[i] = static_cast<char>(d[i] ^ mask);
            const auto id = static_cast<std::uint8_t>(d[i]);
            check("byte " + std::to_string(i) + " ^ " + std::to_string(mask), d,
                  std::find(lengths.begin(), lengths.end(), i) != lengths.end() ||
                      std::find(lengths.begin(), lengths.end(), i + 1) != lengths.end(),
                  // One bit flipped in an id shows in the layout of the id next to it; all eight do not.
                  isId && mask == 0xFF && !CTVRTvdFile::IsKnownBlockType(id));
        }
    }
    ASSERT_EQ(ids, 11u);
    for (const std::size_t at : lengths) {
        const std::uint32_t was =
            static_cast<std::uint8_t>(sound[at]) | static_cast<std::uint8_t>(sound[at + 1]) << 8;
        for (const std::int64_t delta :
             std::vector<std::int64_t>{-1001, -2, -1, 1, 2, 300, 1001, -std::int64_t{was}}) {
            const std::int64_t length = static_cast<std::int64_t>(was) + delta;
            if (length < 0 || length >= 0xFFFF) continue;
            std::string d = sound;
            d[at] = static_cast<char>(length & 0xFF);
            d[at + 1] = static_cast<char>(length >> 8);
            check("length at " + std::to_string(at) + " " + std::to_string(was) + " -> " +
                      std::to_string(length),
                  d, true, false);
        }
    }
}

TEST(TvdReaderDecoder, PackedDecoderRejectsBadWidthsAndShortData)
{
    CTVRFile file(CTVRFile::kModeMemory);
    const Bytes bytes = Bytes().U8(0xAB).U8(0xCD);
    CTVRByteBuffer buffer = ToBuffer(bytes);
    file.SetBuffer(buffer);
    ASSERT_EQ(file.OpenMemoryRead(), 0);
    CTVRChannel ch;
    std::int32_t width = 0;
    EXPECT_EQ(ch.DecodePackedBlock(file, 1, width, 1.0, 0.0, false, 0.0), -1205);
    width = 33;
    EXPECT_EQ(ch.DecodePackedBlock(file, 1, width, 1.0, 0.0, false, 0.0), -1205);
    width = 4;
    EXPECT_EQ(ch.DecodePackedBlock(file, 5, width, 1.0, 0.0, false, 0.0), -1205);  // needs 3 bytes
    EXPECT_EQ(ch.GetCount(), 0u);
    EXPECT_EQ(ch.DecodePackedBlock(file, 3, width, 1.0, 0.0, false, 0.0), 0);
    EXPECT_EQ(Values(ch), (std::vector<double>{10, 11, 12}));
    // The typed readers keep what came and say so.
    file.Seek(0, 0);
    EXPECT_EQ(ch.ReadUShortBlock(file, 4, width, 1.0, 0.0), -1205);
    EXPECT_EQ(ch.GetCount(), 4u);
    EXPECT_EQ(ch.GetValueAt(3), 0xCDAB);
}

}  // namespace
