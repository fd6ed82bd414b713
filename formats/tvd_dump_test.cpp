// Block analysis dump and channel header count, over containers built byte by byte.
#include "formats/tvd_file.h"

#include "foundation/byte_buffer.h"
#include "tests/block_builder.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using tvr::test::Bytes;

namespace {

// A channel header block (version 1 or 4) with the fields the listing shows.
Bytes Header(std::uint8_t id, std::uint16_t number, std::uint8_t xType, const std::string& name,
             const std::string& group)
{
    // The payload in the order the header reader takes it for the id. A V4 header (id 106) has one
    // more string after the unit and one more byte after the x type. A V1 header (id 1) has a
    // 32-bit field where the others have a double. The listing shows only number, x type, name and
    // group.
    Bytes p;
    p.U16(number).U16(0).Str8(name).Str8(group).Str8("").Str8("s").Str8("V");
    if (id == 106) p.Str8("");
    p.U32(0).U8(xType).U8(5);
    if (id == 106) p.U8(0);
    if (id == 1)
        p.U32(0);
    else
        p.F64(45000.0);
    // X type 1 lists as an XY channel and 2 as a Z channel, as the expected lines below show. Only
    // types other than 1 carry the two doubles, and only type 2 carries the fields after them.
    if (xType != 1) p.F64(1.0).F64(0.0);
    if (xType == 2) p.Str8("Hz").U32(1).F64(0.0).F64(1.0).U8(0);
    return Bytes().Block(id, p);
}

// Payload filler: the listing never looks inside these bytes, only at how many there are.
Bytes Zeros(std::size_t n)
{
    Bytes b;
    for (std::size_t i = 0; i < n; ++i) b.U8(0);
    return b;
}

// A page section (tag 5) holding a value sheet with two rows and a criterion, and a nested section with one
// more criterion: the ids 86 and 81 carry their fields without a length here.
Bytes PageSection()
{
    // Marks 100 and 101 open and close a section, each followed by its tag byte; tag 6 nests
    // inside tag 5. Each row 86 is listed as 4 bytes (its U32). The first criterion is 2+1+2+2 = 7
    // bytes and the nested one 2+2+2 = 6, as the page case expects.
    return Bytes()
        .U8(100)
        .U8(5)
        .Block(80, Zeros(3))
        .U8(86)
        .U32(1)
        .U8(86)
        .U32(2)
        .U8(81)
        .U16(1)
        .Raw("a")
        .U16(2)
        .Raw("bc")
        .U8(100)
        .U8(6)
        .U8(81)
        .U16(0)
        .U16(2)
        .Raw("de")
        .U8(101)
        .U8(6)
        .U8(101)
        .U8(5);
}

// The container goes into a memory buffer and the magic is checked before the walk. The listing is
// written to a memory file and returned as text, so each case compares the whole output at once.
std::string Listing(const Bytes& bytes, bool lineFeedOnly = true)
{
    CTVRTvdFile file;
    CTVRByteBuffer buffer;
    buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file.SetBuffer(buffer);
    EXPECT_EQ(file.CheckMagic(), 0);
    CTVRFile text(CTVRFile::kModeMemory);
    text.OpenMemoryWrite();
    EXPECT_EQ(file.WriteDump(text, lineFeedOnly), 0);
    const CTVRByteBuffer& out = text.Buffer();
    return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
}

// The expected line of one header, ending in "\n" because Listing defaults to line feeds only.
std::string HeaderLine(const char* label, std::size_t length, const char* kind, const char* rest)
{
    return std::string(label) + std::to_string(length) + "]" + kind + rest + "\n";
}

TEST(TvdDumpTest, ListsEachKindOfBlock)
{
    // The listed length of each header is its built size less 3, as the headers case takes it.
    const Bytes xyHeader = Header(106, 0, 1, "a", "g");
    const Bytes v1Header = Header(1, 3, 0, "Temp", "");
    const Bytes zHeader = Header(106, 300, 2, "M", "Map");
    // Block 38: count 1000, factor, offset, bit width 12, then the packed bytes.
    const Bytes packed = Bytes().U32(1000).F64(1.0).F64(0.0).U8(12).Raw(Zeros(1500));
    // A differential block is count, factor, offset, start, bit width and then 3 code bytes:
    // 4+8+8+8+1+3 = 32, the listed length. The listing reads its count, 7.
    const Bytes differential = Bytes().U32(7).F64(1.0).F64(0.0).F64(5.0).U8(3).Raw(Zeros(3));
    // The V1 packed block has no count field: 8+8+1+2 = 19 bytes, listed with its bit width but no
    // value count. The block 38 above is 4+8+8+1+1500 = 1521 bytes.
    const Bytes packedV1 = Bytes().F64(1.0).F64(0.0).U8(4).Raw(Zeros(2));
    struct Case {
        const char* name;
        Bytes blocks;
        std::string expected;
    };
    // Fixed-width Y counts drop 16 bytes first and then divide by the value size. For example,
    // BYTE 19 gives 3, USHORT 20 gives (20-16)/2 = 2 and ULONG 24 gives 2. FLOAT and DOUBLE divide
    // the whole length by 4 and 8. A BYTE block of 4 bytes, under 16, lists 0 values.
    const Case cases[] = {
        {"headers", Bytes().Raw(xyHeader).Raw(v1Header).Raw(zHeader),
         HeaderLine("[Channel Header V4:  ", xyHeader.size() - 3, " XY-Channel: ", "0 Name: a Gruppe: g") +
             HeaderLine("[Channel Header V1:  ", v1Header.size() - 3,
                        " XT-Channel: ", "3 Name: Temp Gruppe: ") +
             HeaderLine("[Channel Header V4:  ", zHeader.size() - 3,
                        "  Z-Channel: ", "300 Name: M Gruppe: Map")},
        {"settings and the string variable",
         Bytes().Block(9, Zeros(4)).Block(50, Zeros(2)).Block(105, Zeros(1)),
         "[Settings Limit  01: 4]\n[Variable String 01: 2]\n[Settings Window 08: 1]\n"},
        {"Y data of every coding",
         Bytes()
             .DataBlock(38, 5, packed)
             .DataBlock(36, 1, differential)
             .DataBlock(14, 2, packedV1)
             .DataBlock(18, 0, Zeros(19))
             .DataBlock(22, 0, Zeros(20))
             .DataBlock(26, 0, Zeros(24))
             .DataBlock(30, 0, Zeros(12))
             .DataBlock(34, 0, Zeros(16))
             .DataBlock(18, 0, Zeros(4)),
         "[Y-Block 12-Bit V2:           1521] Channel: 5 Values: 1000\n"
         "[Y-Block 3-Bit differential: 32] Channel: 1 Values: 7\n"
         "[Y-Block 4-Bit V1:           19] Channel: 2\n"
         "[Y-Block BYTE:                19] Channel: 0 Values: 3\n"
         "[Y-Block USHORT:              20] Channel: 0 Values: 2\n"
         "[Y-Block ULONG:               24] Channel: 0 Values: 2\n"
         "[Y-Block FLOAT:               12] Channel: 0 Values: 3\n"
         "[Y-Block DOUBLE:              16] Channel: 0 Values: 2\n"
         "[Y-Block BYTE:                4] Channel: 0 Values: 0\n"},
        // X data, value blocks and section marks have framings of their own: they are listed with their
        // true length and the blocks after them still in step.
        {"other framings in step",
         Bytes()
             .DataBlock(33, 1, Zeros(24))
             .ValueBlock(32, 0, Zeros(8))
             .ValueBlock(16, 0, Zeros(1))
             .U8(100)
             .U8(7)
             .Block(9, Zeros(4))
             .U8(101)
             .U8(7)
             .DataBlock(39, 0, Bytes().U32(3))
             .DataBlock(34, 0, Zeros(16)),
         "[Unknown Block   33: 24]?????\n[Unknown Block   32: 8]?????\n[Unknown Block   16: 1]?????\n"
         "[Unknown Block   100: 0]?????\n[Settings Limit  01: 4]\n[Unknown Block   101: 0]?????\n"
         "[Unknown Block   39: 4]?????\n[Y-Block DOUBLE:              16] Channel: 0 Values: 2\n"},
        // Value-sheet rows (86) and criteria (81) have no length inside a page section.
        {"a page with value-sheet rows and criteria", Bytes().Raw(PageSection()).Block(9, Zeros(4)),
         "[Unknown Block   100: 0]?????\n[Unknown Block   80: 3]?????\n[Unknown Block   86: 4]?????\n"
         "[Unknown Block   86: 4]?????\n[Unknown Block   81: 7]?????\n[Unknown Block   100: 0]?????\n"
         "[Unknown Block   81: 6]?????\n[Unknown Block   101: 0]?????\n[Unknown Block   101: 0]?????\n"
         "[Settings Limit  01: 4]\n"},
        {"an unlisted block of length 0 ends the listing",
         Bytes().Block(2, Zeros(3)).Block(2, Bytes()).Block(9, Zeros(4)),
         "[Unknown Block   2: 3]?????\nBlock with Length 0 detected, Analysis terminated\n"},
        {"a listed block of length 0 does not", Bytes().Block(9, Bytes()).Block(10, Zeros(1)),
         "[Settings Limit  01: 0]\n[Settings Marker 01: 1]\n"},
        {"a file cut inside a block",
         Bytes().Block(9, Zeros(4)).Raw(Bytes().Block(10, Zeros(9)).Truncated(5)),
         "[Settings Limit  01: 4]\n[Settings Marker 01: 9]\n"},
    };
    // Each case is prefixed with the file magic so that CheckMagic passes, and SCOPED_TRACE names
    // the failing case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Listing(Bytes::File().Raw(c.blocks)), c.expected);
    }
    // Without lineFeedOnly, each line ends in "\r\n".
    EXPECT_EQ(Listing(Bytes::File().Block(9, Zeros(4)), false), "[Settings Limit  01: 4]\r\n");
}

TEST(TvdDumpTest, CountsChannelHeaders)
{
    // Three headers of three versions, one of them inside a section with tag 3. Data and value
    // blocks sit between them, and the container ends with a block of id 200.
    const Bytes bytes = Bytes::File()
                            .Raw(Header(1, 0, 0, "A", ""))
                            .DataBlock(34, 0, Zeros(8))
                            .ValueBlock(32, 0, Zeros(8))
                            .Raw(Header(8, 1, 1, "B", ""))
                            .U8(100)
                            .U8(3)
                            .Raw(Header(106, 2, 0, "C", ""))
                            .U8(101)
                            .U8(3)
                            .Block(200, Zeros(2));
    CTVRTvdFile file;
    std::int32_t count = -1;
    bool unknown = false;
    // Before a buffer is set, the count fails with kErrNotOpen.
    EXPECT_EQ(file.CountChannelHeaders(count, &unknown), CTVRTvdFile::kErrNotOpen);
    CTVRByteBuffer buffer;
    buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file.SetBuffer(buffer);
    ASSERT_EQ(file.CheckMagic(), 0);
    EXPECT_EQ(file.CountChannelHeaders(count, &unknown), 0);
    EXPECT_EQ(count, 3);
    // The flag is expected to be set for this container, whose last block has id 200.
    EXPECT_TRUE(unknown);
}

TEST(TvdDumpTest, CountsTheHeadersAfterAPageWithAValueSheet)
{
    // The page section's rows and criteria have no length field; the three headers after it are
    // only counted if the walk stays in step through them.
    const Bytes bytes = Bytes::File()
                            .Raw(PageSection())
                            .Raw(Header(106, 0, 0, "A", ""))
                            .Raw(Header(106, 1, 0, "B", ""))
                            .Raw(Header(106, 2, 1, "C", ""))
                            .DataBlock(34, 0, Zeros(8));
    CTVRTvdFile file;
    CTVRByteBuffer buffer;
    buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file.SetBuffer(buffer);
    ASSERT_EQ(file.CheckMagic(), 0);
    std::int32_t count = -1;
    // The flag starts true, and its value after the call is not checked here.
    bool unknown = true;
    EXPECT_EQ(file.CountChannelHeaders(count, &unknown), 0);
    EXPECT_EQ(count, 3);
}

TEST(TvdDumpTest, DumpWritesTheListingFile)
{
    tvr::test::TempDir dir;
    const std::string target = dir.Path() + "/listing.txt";
    CTVRTvdFile file;
    // Dump on a file with no buffer returns kErrNotOpen before it creates any output file.
    EXPECT_EQ(file.Dump(CTVRString(target.c_str()), false), CTVRTvdFile::kErrNotOpen);
    const Bytes bytes = Bytes::File().Block(9, Zeros(4));
    CTVRByteBuffer buffer;
    buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file.SetBuffer(buffer);
    ASSERT_EQ(file.CheckMagic(), 0);
    EXPECT_EQ(file.Dump(CTVRString(target.c_str()), false), 0);
    // The listing file is read back as binary so that the "\r\n" line ends are compared exactly.
    std::ifstream in(target, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "[Settings Limit  01: 4]\r\n");
    // A target in a directory that does not exist fails when the output is opened, with kErrOpen.
    EXPECT_EQ(file.Dump(CTVRString((dir.Path() + "/missing/listing.txt").c_str()), false),
              CTVRTvdFile::kErrOpen);
}

}  // namespace
