/*
 * Exercises the TVD reader and writer: opening and the magic check, field framing, the block-type
 * predicates and the block walk. The opening and walk checks run against both a temporary disk
 * file and a memory buffer. TvdSource and LoadMemory hand each test a stream that stands right
 * after the ten-byte magic. WalkAll drives the shared walk in the order it needs: BeginWalk once,
 * then NextBlock followed by SkipPayload for each block. Byte layouts come from the test block
 * builder, and the lengths, channels and result codes are the ones the assertions pin down.
 */
#include "formats/tvd_file.h"

#include "model/display_settings.h"
#include "tests/block_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using tvr::test::Bytes;

namespace {

// Puts the bytes into the stream's memory buffer and opens it for reading.
std::int32_t LoadMemory(CTVRTvdFile& file, const Bytes& bytes)
{
    CTVRByteBuffer buffer;
    // Append is skipped for empty input, so the empty case reaches CheckMagic with a buffer that
    // never got data; the missing-file test expects -1218 for it.
    if (bytes.size() > 0) buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file.SetBuffer(buffer);
    // Callers compare against the magic check's result; on success the stream stands right after
    // the magic.
    return file.CheckMagic();
}

std::string TempPath(const std::string& name)
{
    // TMPDIR is used when set, otherwise /tmp; the process id keeps concurrent test runs from
    // sharing a file name.
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/tvd_file_test_" + std::to_string(getpid()) + "_" +
           name;
}

// Opens the bytes either from a disk file or from memory, so the walk is checked on both sides.
class TvdSource {
public:
    TvdSource(const Bytes& bytes, bool onDisk)
    {
        // Both branches leave the open result in result_, so one expectation covers disk and
        // memory alike.
        if (onDisk) {
            path_ = TempPath("walk.tvd");
            // A failed write is reported but construction goes on, and OpenRead then records its
            // own result.
            EXPECT_TRUE(bytes.WriteTo(path_));
            result_ = file_.OpenRead(CTVRString(path_.c_str()));
        } else {
            result_ = LoadMemory(file_, bytes);
        }
    }
    ~TvdSource()
    {
        file_.Close();
        // Close runs before the file is removed; path_ stays empty for memory sources, so nothing
        // is deleted for them.
        if (!path_.empty()) std::remove(path_.c_str());
    }
    CTVRTvdFile& file() { return file_; }
    std::int32_t result() const { return result_; }

private:
    CTVRTvdFile file_;
    std::string path_;
    std::int32_t result_ = 0;
};

// A copy of one NextBlock result, kept because the same block object is reused on the next step.
struct WalkedBlock {
    std::uint8_t id;
    std::uint16_t channel;
    std::uint32_t length;
};

// Every block of the file as the shared walk sees it when it steps over all of them.
std::vector<WalkedBlock> WalkAll(CTVRTvdFile& file, bool* unknown)
{
    std::vector<WalkedBlock> seen;
    // BeginWalk has to succeed before NextBlock may be called.
    EXPECT_EQ(file.BeginWalk(unknown), 0);
    CTVRTvdBlock block;
    // Any non-zero result ends the loop, whether the data ran out or a block could not be framed.
    while (file.NextBlock(block) == 0) {
        seen.push_back({block.Id, block.Channel, block.Length});
        // Moves past the block's payload so that the next NextBlock starts at the following id.
        file.SkipPayload(block, unknown);
        // The cap turns a stuck walk into a failed size check instead of a hang.
        if (seen.size() > 1000) break;  // a walk that does not advance
    }
    return seen;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// opening

TEST(TvdFileOpen, MagicIsCheckedOnDiskAndInMemory)
{
    struct Row {
        const char* name;
        Bytes bytes;
        std::int32_t expected;
    } rows[] = {
        {"magic only", Bytes::File(), 0},
        {"magic and a block", Bytes::File().Block(41, Bytes().U8(1)), 0},
        {"shorter than the magic", Bytes().Raw("TOVRIN"), -1209},
        {"last byte wrong", Bytes().Raw("TOVRIN-TVE"), -1209},
        {"first byte wrong", Bytes().Raw("XOVRIN-TVD"), -1209},
        {"letter case", Bytes().Raw("tovrin-tvd"), -1209},
    };
    // Each row is tried on both sources. 0 means opened, and -1209 is what every malformed magic
    // gives, whether truncated, off by one byte or differing only in letter case.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (bool onDisk : {false, true}) {
            SCOPED_TRACE(onDisk ? "disk" : "memory");
            TvdSource source(row.bytes, onDisk);
            EXPECT_EQ(source.result(), row.expected);
            // A failed check must also leave the stream closed.
            EXPECT_EQ(source.file().IsOpen(), row.expected == 0);
            if (row.expected == 0) {
                // 10 is the length of "TOVRIN-TVD", so a successful open stands at the first block
                // id.
                EXPECT_EQ(source.file().Tell(), 10);
            }
        }
    }
}

TEST(TvdFileOpen, MissingFileAndEmptyBuffer)
{
    CTVRTvdFile file;
    // A path that does not exist gives -1201 and leaves the stream closed.
    EXPECT_EQ(file.OpenRead(CTVRString(TempPath("does-not-exist.tvd").c_str())), -1201);
    EXPECT_FALSE(file.IsOpen());
    // An empty buffer gives -1218 rather than the -1209 of a short magic.
    EXPECT_EQ(LoadMemory(file, Bytes()), -1218);
}

TEST(TvdFileOpen, CreateWritesTheMagicAndAppendMovesToTheEnd)
{
    const std::string path = TempPath("create.tvd");
    CTVRTvdFile file;
    // Create writes the 10-byte magic, so the single id byte written next makes the file 11 bytes
    // long.
    ASSERT_EQ(file.Create(CTVRString(path.c_str())), 0);
    file.WriteUInt8(41);
    ASSERT_EQ(file.Close(), 0);

    ASSERT_EQ(file.OpenUpdate(CTVRString(path.c_str())), 0);
    // Update and append both open at the end, past the magic and the id byte, not at position 10.
    EXPECT_EQ(file.Tell(), 11);
    file.Close();
    ASSERT_EQ(file.OpenAppend(CTVRString(path.c_str())), 0);
    EXPECT_EQ(file.Tell(), 11);
    file.Close();

    ASSERT_EQ(file.OpenRead(CTVRString(path.c_str())), 0);
    std::uint8_t id = 0;
    EXPECT_EQ(file.ReadBlockType(id), 0);
    EXPECT_EQ(id, 41);
    // Reading past the last byte returns -1205 and resets id to 0 instead of leaving the earlier
    // 41.
    EXPECT_EQ(file.ReadBlockType(id), -1205);
    EXPECT_EQ(id, 0);
    file.Close();
    std::remove(path.c_str());

    // The in-memory stream starts with exactly the magic and nothing else.
    ASSERT_EQ(file.CreateInMemory(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.Buffer().GetData()), file.Buffer().GetSize()),
              "TOVRIN-TVD");
}

TEST(TvdFileOpen, PassesRefuseAClosedStream)
{
    CTVRTvdFile file;
    CTVRDisplaySettings settings;
    bool unknown = true;
    // Each of these entry points returns -1204 on a stream that was never opened.
    EXPECT_EQ(file.ReadSettings(settings, &unknown), -1204);
    EXPECT_EQ(file.BeginWalk(&unknown), -1204);
    EXPECT_EQ(file.ReadWindowBlock(settings, 8), -1204);
}

// ---------------------------------------------------------------------------------------------------
// framing

TEST(TvdFileFraming, EscapedLengthsAndChannelNumbers)
{
    struct Row {
        std::string bytes;
        bool isLength;
        std::uint32_t expected;
    } rows[] = {
        {std::string("\x00\x00", 2), true, 0},
        {"\xFE\xFF", true, 65534},
        {std::string("\xFF\xFF\x70\x11\x01\x00", 6), true, 70000},
        {std::string("\xFF\xFF\xFF\xFF\x00\x00", 6), true, 65535},
        {"\xFE", false, 254},
        {std::string("\xFF\xFF\x00", 3), false, 255},
        {"\xFF\x2C\x01", false, 300},
        {std::string("\x00", 1), false, 0},
    };
    // Lengths are two little-endian bytes, with FF FF escaping to a 32-bit length: FF FF 70 11 01
    // 00 gives 0x00011170 = 70000, and FF FF FF FF 00 00 shows the escape can also carry 65535.
    // Channel numbers are one byte with FF escaping to 16 bits: FF 2C 01 gives 0x012C = 300, FF FF
    // 00 gives 255, and FE stays 254.
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.bytes));
        CTVRTvdFile file;
        // The 0x55 after the field is the sentinel read below.
        ASSERT_EQ(LoadMemory(file, Bytes::File().Raw(row.bytes).U8(0x55)), 0);
        if (row.isLength) {
            std::uint32_t length = 12345;
            // ReadBlockLength both returns the value and stores it; the 12345 seed shows the store
            // happens.
            EXPECT_EQ(file.ReadBlockLength(length), row.expected);
            EXPECT_EQ(length, row.expected);
        } else {
            std::uint16_t number = 12345;
            EXPECT_EQ(file.ReadChannelNumber(number), row.expected);
            EXPECT_EQ(number, row.expected);
        }
        EXPECT_FALSE(file.HadShortRead());
        // Exactly the field was consumed.
        std::uint8_t next = 0;
        EXPECT_EQ(file.ReadTag(next), 0);
        EXPECT_EQ(next, 0x55);
    }
}

TEST(TvdFileFraming, ShortFieldsReadAsZeroAndAreReported)
{
    CTVRTvdFile file;
    ASSERT_EQ(LoadMemory(file, Bytes::File().U8(0x34).U8(0x12)), 0);
    std::uint32_t value = 0xDEADBEEF;
    // Only two of four bytes exist. The missing high bytes read as zero, so 34 12 gives 0x1234,
    // ReadValue returns false and HadShortRead remembers it.
    EXPECT_FALSE(file.ReadValue(value));
    EXPECT_EQ(value, 0x1234u);
    EXPECT_TRUE(file.HadShortRead());

    // An escaped length whose 32-bit part is missing.
    ASSERT_EQ(LoadMemory(file, Bytes::File().U16(0xFFFF).U8(7)), 0);
    std::uint32_t length = 99;
    // After the FF FF escape only one byte of the 32-bit length is there, so the length becomes 7
    // from that byte alone.
    file.ReadBlockLength(length);
    EXPECT_EQ(length, 7u);
    EXPECT_TRUE(file.HadShortRead());
}

TEST(TvdFileFraming, TypedValuesColoursAndTexts)
{
    CTVRTvdFile file;
    // Values are little-endian in the order written. Str8 has a one-byte length, and FF 03 00
    // before "xyz" is the escaped length form that ReadTextEscaped takes: an FF escape and then
    // the 16-bit count 3.
    ASSERT_EQ(LoadMemory(file, Bytes::File()
                                   .U8(2)
                                   .I16(-2)
                                   .I32(-70000)
                                   .I64(-5000000000LL)
                                   .F32(1.5f)
                                   .F64(-2.25)
                                   .Rgb(0x11, 0x22, 0x33)
                                   .Str8("abc")
                                   .U8(0xFF)
                                   .U16(3)
                                   .Raw("xyz")),
              0);
    bool flag = false;
    std::int16_t i16 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    float f = 0;
    double d = 0;
    COLORREF color = 0;
    CTVRString text, escaped;
    EXPECT_TRUE(file.ReadValue(flag));
    EXPECT_TRUE(flag);  // any non-zero byte
    EXPECT_TRUE(file.ReadValue(i16));
    EXPECT_TRUE(file.ReadValue(i32));
    EXPECT_TRUE(file.ReadValue(i64));
    EXPECT_TRUE(file.ReadValue(f));
    EXPECT_TRUE(file.ReadValue(d));
    EXPECT_TRUE(file.ReadRgb(color));
    EXPECT_EQ(file.ReadText8(text), 0);
    EXPECT_EQ(file.ReadTextEscaped(escaped), 0);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(i32, -70000);
    EXPECT_EQ(i64, -5000000000LL);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -2.25);
    EXPECT_EQ(color, 0x00332211u);  // red in the low byte, fourth byte 0
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(escaped, "xyz");
    EXPECT_FALSE(file.HadShortRead());

    // A text longer than the data is not allocated and reports the end.
    ASSERT_EQ(LoadMemory(file, Bytes::File().U8(200).Raw("short")), 0);
    // The one-byte length 200 exceeds the five bytes that follow.
    EXPECT_EQ(file.ReadText8(text), -1205);
    EXPECT_TRUE(text.IsEmpty());
}

TEST(TvdFileFraming, Predicates)
{
    int known = 0, data = 0, value = 0;
    // Every byte value is classified, so the counts below are totals over all 256 ids.
    for (int id = 0; id < 256; ++id) {
        const auto b = static_cast<std::uint8_t>(id);
        known += CTVRTvdFile::IsKnownBlockType(b);
        data += CTVRTvdFile::IsDataBlockType(b);
        value += CTVRTvdFile::IsValueBlockType(b);
        // The four sample groups: X/Y and data/value split each group exactly.
        if (CTVRTvdFile::IsDataBlockType(b) && b != 39) {
            EXPECT_NE(CTVRTvdFile::IsXDataBlockType(b), CTVRTvdFile::IsYDataBlockType(b)) << id;
        }
        if (CTVRTvdFile::IsValueBlockType(b)) {
            EXPECT_NE(CTVRTvdFile::IsXValueBlockType(b), CTVRTvdFile::IsYValueBlockType(b)) << id;
            // Every value id must also have a non-zero sample width.
            EXPECT_NE(CTVRTvdFile::GetValueWidth(b), 0u) << id;
        }
    }
    // 96 known ids in total, with 17 data and 12 value ids among the 256.
    EXPECT_EQ(known, 38 + 13 + 39 + 6);
    EXPECT_EQ(data, 17);
    EXPECT_EQ(value, 12);
    for (std::uint8_t id : {39, 40, 54, 60, 100, 101, 108, 255})
        EXPECT_FALSE(CTVRTvdFile::IsKnownBlockType(id)) << int(id);
    // 39 is a data block type though it is not a known type, as the list just above shows.
    EXPECT_TRUE(CTVRTvdFile::IsDataBlockType(39));
    EXPECT_TRUE(CTVRTvdFile::IsVariableBlockType(42));
    EXPECT_TRUE(CTVRTvdFile::IsVariableBlockType(53));
    EXPECT_FALSE(CTVRTvdFile::IsVariableBlockType(54));
    // Widths by value id: 11 is one byte, 20 two, 27 four and 32 eight; the walk test below
    // expects the same widths as its value-block lengths.
    EXPECT_EQ(CTVRTvdFile::GetValueWidth(11), 1u);
    EXPECT_EQ(CTVRTvdFile::GetValueWidth(20), 2u);
    EXPECT_EQ(CTVRTvdFile::GetValueWidth(27), 4u);
    EXPECT_EQ(CTVRTvdFile::GetValueWidth(32), 8u);
}

// ---------------------------------------------------------------------------------------------------
// the walk

TEST(TvdFileWalk, StepsOverEveryFramingOnDiskAndInMemory)
{
    // Channels 254, 255 and 300 cover the largest unescaped channel byte and both escaped forms.
    // The 70000-byte payload needs the escaped 32-bit length.
    const Bytes bytes = Bytes::File()
                            .ValueBlock(12, 3, Bytes().U8(9))
                            .ValueBlock(20, 300, Bytes().U16(9))
                            .ValueBlock(24, 254, Bytes().U32(9))
                            .ValueBlock(27, 255, Bytes().F32(9))
                            .ValueBlock(32, 1, Bytes().F64(9))
                            .DataBlock(39, 5, Bytes().U32(10))
                            .DataBlock(34, 2, Bytes().F64(1).F64(2))
                            .Block(1, Bytes().U16(0).U16(0).Str8("U1"))
                            .Block(41, Bytes().Raw(std::string(70000, 'x')))
                            .Block(2, Bytes());
    // Rows are id, channel and length. Value and data blocks report their payload size: one U32
    // for the 39 run and two F64 (16 bytes) for 34. Plain blocks report channel 0, and block 1 is
    // 2+2+1+2 = 7 bytes.
    const std::vector<std::vector<std::uint32_t>> expected = {
        {12, 3, 1}, {20, 300, 2}, {24, 254, 4}, {27, 255, 4},   {32, 1, 8},
        {39, 5, 4}, {34, 2, 16},  {1, 0, 7},    {41, 0, 70000}, {2, 0, 0},
    };
    for (bool onDisk : {false, true}) {
        SCOPED_TRACE(onDisk ? "disk" : "memory");
        TvdSource source(bytes, onDisk);
        ASSERT_EQ(source.result(), 0);
        bool unknown = true;
        const auto seen = WalkAll(source.file(), &unknown);
        ASSERT_EQ(seen.size(), expected.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(seen[i].id, expected[i][0]);
            EXPECT_EQ(seen[i].channel, expected[i][1]);
            EXPECT_EQ(seen[i].length, expected[i][2]);
        }
        EXPECT_FALSE(unknown);  // 39 and the known ids raise nothing
    }
}

TEST(TvdFileWalk, UnknownIdsRaiseTheFlag)
{
    struct Row {
        const char* name;
        Bytes blocks;
        bool raised;
    } rows[] = {
        {"id 40", Bytes().Block(40, Bytes().U32(1)), true},
        {"id 120", Bytes().Block(120, Bytes().U32(1)), true},
        {"id 54", Bytes().Block(54, Bytes()), true},
        {"channel header", Bytes().Block(106, Bytes().U16(0)), false},
        {"variable", Bytes().Block(49, Bytes().U8(0).Str8("a").F64(1)), false},
        {"run of invalid samples", Bytes().DataBlock(39, 0, Bytes().U32(3)), false},
        {"value block", Bytes().ValueBlock(16, 0, Bytes().U8(1)), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Followed by a block the walk must still find.
        const Bytes bytes = Bytes::File().Raw(row.blocks).Block(41, Bytes().U8(7));
        CTVRTvdFile file;
        ASSERT_EQ(LoadMemory(file, bytes), 0);
        // Seeding the flag with the opposite of the expected outcome proves the walk writes it
        // both ways, clearing it as well as setting it.
        bool unknown = !row.raised;
        const auto seen = WalkAll(file, &unknown);
        EXPECT_EQ(unknown, row.raised);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].id, 41);

        // The stand-alone skips agree with the walk.
        ASSERT_EQ(LoadMemory(file, bytes), 0);
        std::uint8_t id = 0;
        ASSERT_EQ(file.ReadBlockType(id), 0);
        bool flag = false;
        std::int32_t skipped;
        if (CTVRTvdFile::IsDataBlockType(id)) {
            skipped = file.SkipDataBlock(true);
        } else if (CTVRTvdFile::IsValueBlockType(id)) {
            skipped = file.SkipValueBlock(id, true);
        } else {
            skipped = file.SkipBlock(id, &flag);
        }
        EXPECT_EQ(skipped, 0);
        EXPECT_EQ(flag, row.raised);
        ASSERT_EQ(file.ReadBlockType(id), 0);
        EXPECT_EQ(id, 41);
    }
}

TEST(TvdFileWalk, CutAndHugeLengthsEndTheWalk)
{
    const Bytes whole = Bytes::File().Block(41, Bytes().U32(1)).DataBlock(33, 300, Bytes().F64(1));
    // Every cut inside the last block's framing or payload ends the walk after the first block.
    for (std::size_t cut = whole.size() - 12; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        CTVRTvdFile file;
        ASSERT_EQ(LoadMemory(file, whole.Truncated(cut)), 0);
        const auto seen = WalkAll(file, nullptr);
        // One or two entries are accepted, but the first must always be the intact 41 block.
        EXPECT_LE(seen.size(), 2u);
        ASSERT_GE(seen.size(), 1u);
        EXPECT_EQ(seen[0].id, 41);
    }
    // Lengths far beyond a memory buffer must not wrap around to an earlier position.
    for (std::uint32_t length : {0xFFFFFFFFu, 0xFFFFFFF0u, 0x80000000u}) {
        SCOPED_TRACE(length);
        CTVRTvdFile file;
        // Id 41 is followed by a hand-written length and only three payload bytes, so the block 2
        // after them is never reached and the walk stops after one entry.
        ASSERT_EQ(LoadMemory(file, Bytes::File().U8(41).Length(length).Raw("abc").Block(2, Bytes())), 0);
        const auto seen = WalkAll(file, nullptr);
        ASSERT_EQ(seen.size(), 1u);
    }
}

TEST(TvdFileWalk, PayloadLimitKeepsReadersInsideTheirBlock)
{
    CTVRTvdFile file;
    ASSERT_EQ(
        LoadMemory(file, Bytes::File().Block(41, Bytes().U16(0x0102)).Block(41, Bytes().U32(0xAABBCCDD))), 0);
    ASSERT_EQ(file.BeginWalk(nullptr), 0);
    CTVRTvdBlock block;
    ASSERT_EQ(file.NextBlock(block), 0);
    // From here reads stop at the end of the block's 2-byte payload.
    file.LimitToPayload(block);
    std::uint32_t value = 7;
    EXPECT_FALSE(file.ReadValue(value));  // 4 bytes do not fit the 2-byte payload
    // An unlimited short read keeps the bytes it got (0x1234 above), but a read refused by the
    // payload limit leaves 0, although 0x0102 was available.
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(file.HadShortRead());
    // FinishPayload moves to the block's end whatever was read, so the next NextBlock sees the
    // second block.
    file.FinishPayload(block);

    ASSERT_EQ(file.NextBlock(block), 0);
    file.LimitToPayload(block);
    EXPECT_EQ(file.GetPayloadLeft(), 4u);
    std::uint8_t first = 0;
    EXPECT_TRUE(file.ReadValue(first));  // reads less than the payload
    EXPECT_EQ(first, 0xDD);
    // Only one of the four payload bytes was read, and FinishPayload still steps over the other
    // three.
    file.FinishPayload(block);
    // Past the last block NextBlock reports -1205.
    EXPECT_EQ(file.NextBlock(block), -1205);
}

TEST(TvdFileWalk, SectionsAreSteppedOverWhole)
{
    // A page section with a nested section, a value sheet's rows and criteria (no lengths of their own)
    // and data blocks; the walk must come out right after the outer section's end.
    const Bytes section =
        Bytes()
            .U8(100)
            .U8(0)
            .Block(96, Bytes().U32(1).U8(2).U16(3).U16(4).U8(5).U16(6).U16(7))
            .Block(73, Bytes().U16(0).U8(6).I16(0).I16(0).I16(10).I16(10))
            .U8(100)
            .U8(1)
            .Block(80, Bytes().U8(0).U8(0).U16(0).U16(0).U32(0).U32(0).U32(0).U8(0).U8(0).U32(2).U32(1))
            .U8(86)
            .U32(1)
            .U8(86)
            .U32(2)
            .U8(81)
            .U16(2)
            .Raw("ab")
            .U16(0)
            .U8(101)
            .U8(1)
            .DataBlock(34, 0, Bytes().F64(1))
            .ValueBlock(28, 0, Bytes().F32(1))
            .U8(101)
            .U8(0);
    {
        CTVRTvdFile file;
        ASSERT_EQ(LoadMemory(file, Bytes::File().Raw(section).Block(41, Bytes())), 0);
        bool unknown = false;
        const auto seen = WalkAll(file, &unknown);
        ASSERT_EQ(seen.size(), 2u);
        // The whole section, nested parts included, shows as a single entry with id 100.
        EXPECT_EQ(seen[0].id, 100);
        EXPECT_EQ(seen[1].id, 41);
        EXPECT_FALSE(unknown);
    }
    {
        CTVRTvdFile file;
        ASSERT_EQ(LoadMemory(file, Bytes::File().Raw(section).Block(41, Bytes())), 0);
        std::uint8_t id = 0, tag = 0;
        ASSERT_EQ(file.ReadBlockType(id), 0);
        // The tag byte after id 100 is passed to SkipSection, here 0 for the outer section.
        ASSERT_EQ(file.ReadTag(tag), 0);
        EXPECT_EQ(file.SkipSection(tag), 0);
        ASSERT_EQ(file.ReadBlockType(id), 0);
        EXPECT_EQ(id, 41);
        // At the end of the data: nothing left to read.
        file.SkipBlock(id, nullptr);
        // Once the 41 block is skipped the data is exhausted, so SkipSection returns -1205.
        EXPECT_EQ(file.SkipSection(0), -1205);
    }
}
