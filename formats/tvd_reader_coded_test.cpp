// Channels of 16-bit codes (the USHORT blocks) are kept as their codes, 2 bytes a sample instead of 8: from
// the file where they lie when one long block on a 2-byte boundary holds them all, else in the channel's
// own memory. Every sample reads as the code times its block's factor plus its offset, the min/max
// summary of the read is the one the samples give, and Save As writes the codes back as they came.
// Channels that mix codes with another coding read as before, as doubles.
#include "formats/tvd_file.h"

#include "model/channel.h"
#include "model/channel_list.h"
#include "model/channel_summary.h"
#include "platform/sample_storage.h"
#include "tests/block_builder.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using tvr::test::Bytes;

namespace {

// 9 Mi codes: 18 MiB, over the size from which a block is used from the file.
constexpr std::uint32_t kLong = 9u << 20;

struct Block {
    std::uint8_t id;  // 22 codes, 34 doubles
    std::uint32_t n;
    double factor;
    double offset;
};

std::uint16_t Code(std::uint32_t i) { return static_cast<std::uint16_t>((i * 2654435761u) >> 11); }

// The sample i of a channel of these blocks as the test decodes it: a double block holds the decoded
// value itself.
double Value(const std::vector<Block>& blocks, std::uint32_t i)
{
    std::uint32_t first = 0;
    for (const Block& b : blocks) {
        if (i >= first + b.n) {
            first += b.n;
            continue;
        }
        const double code = Code(i);
        if (b.id == 34) return code * 0.5 - 3.0;
        return b.factor == 1.0 && b.offset == 0.0 ? code : code * b.factor + b.offset;
    }
    return 0.0;
}

std::uint32_t Count(const std::vector<Block>& blocks)
{
    std::uint32_t n = 0;
    for (const Block& b : blocks) n += b.n;
    return n;
}

std::string CodeBytes(std::uint32_t first, std::uint32_t n)
{
    std::string bytes;
    bytes.reserve(std::size_t{n} * 2);
    for (std::uint32_t i = first; i < first + n; ++i) {
        bytes.push_back(static_cast<char>(Code(i)));
        bytes.push_back(static_cast<char>(Code(i) >> 8));
    }
    return bytes;
}

// Channel 0 of these blocks, whose first code lies `odd` bytes past a 2-byte boundary of the file (the
// channel's name takes up the rest). Each block's codes continue the codes of the block before.
Bytes Recording(const std::vector<Block>& blocks, std::uint32_t odd)
{
    for (std::string name = "Wave";; name += '_') {
        Bytes p;
        p.U16(0).U16(0).Str8(name).Str8("").Str8("").Str8("s").Str8("V").Str8("");
        p.U32(0).U8(0).U8(5).U8(0).F64(45000.5).F64(0.001).F64(0.0);
        Bytes file = Bytes::File().Block(106, p);
        // id, channel number, 0xFFFF, a 32-bit length, factor and offset.
        if ((file.size() + 24) % 2 != odd) continue;
        std::uint32_t first = 0;
        for (const Block& b : blocks) {
            Bytes payload;
            if (b.id == 22) {
                payload.F64(b.factor).F64(b.offset).Raw(CodeBytes(first, b.n));
            } else {
                for (std::uint32_t i = first; i < first + b.n; ++i) payload.F64(Code(i) * 0.5 - 3.0);
            }
            file.DataBlock(b.id, 0, payload);
            first += b.n;
        }
        return file;
    }
}

std::unique_ptr<CTVRChannelList> Open(const std::string& path)
{
    auto list = std::make_unique<CTVRChannelList>();
    CTVRTvdFile file;
    if (file.OpenRead(CTVRString(path.c_str())) != 0 || file.ReadChannels(*list) != 0) list->Clear();
    file.Close();
    return list;
}

std::string WrongSamples(const CTVRChannel& ch, const std::vector<Block>& blocks)
{
    const std::uint32_t n = Count(blocks);
    if (ch.GetCount() != n) return std::to_string(ch.GetCount()) + " samples; ";
    std::uint32_t wrong = 0;
    std::uint32_t first = 0;
    for (std::uint32_t i = 0; i < n; ++i)
        if (std::bit_cast<std::uint64_t>(ch.GetValueAt(i)) !=
                std::bit_cast<std::uint64_t>(Value(blocks, i)) &&
            wrong++ == 0)
            first = i;
    if (wrong == 0) return "";
    return std::to_string(wrong) + " samples wrong from " + std::to_string(first) + "; ";
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(TvdReaderCoded, CodedBlocksStayCodedReadValueExactAndSaveBackAsTheyCame)
{
    struct Row {
        const char* name;
        std::vector<Block> blocks;
        std::uint32_t odd;
        bool coded;
        bool view;
    };
    const Row rows[] = {
        {"one long block on a boundary", {{22, kLong, 0.001, -32.768}}, 0, true, true},
        {"one long block off a boundary", {{22, kLong, -2.5, 1e6}}, 1, true, false},
        // The channel grows past its view: the codes move to an array of its own.
        {"a long block and one after it", {{22, kLong, 1.0, 0.0}, {22, 70001, 1.0, 0.0}}, 0, true, false},
        {"many blocks of several codings",
         {{22, 3001, 1.0, 0.0},
          {22, 4000, 0.001, -32.768},
          {22, 17, 0.001, -32.768},
          {22, 999, -2.5, 1e6},
          {22, 5000, 3.0517578125e-5, -1.0},
          {22, 1, 0.1, 0.2},
          {22, 2500, 1.0, 0.0}},
         1,
         true,
         false},
        {"codes, then doubles", {{22, 5000, 0.25, 1.0}, {34, 300, 0, 0}}, 0, false, false},
        {"doubles, then codes", {{34, 300, 0, 0}, {22, 5000, 0.25, 1.0}}, 0, false, false},
    };
    tvr::test::TempDir tmp;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = tmp.Path() + "/r.kmd";
        ASSERT_TRUE(Recording(row.blocks, row.odd).WriteTo(path));
        const std::uint64_t decoded = CTVRChannel::CodedChannelsDecoded();
        const std::unique_ptr<CTVRChannelList> list = Open(path);
        ASSERT_EQ(list->GetCount(), 1u);
        CTVRChannel& ch = *list->GetAt(0);
        ASSERT_EQ(ch.IsCoded(), row.coded);
        EXPECT_EQ(tvr::platform::IsFileViewSamples(ch.GetCodes()), row.view);
        EXPECT_EQ(WrongSamples(ch, row.blocks), "");

        // The summary of the read against the minimum and maximum the test finds in the samples.
        const std::uint32_t n = Count(row.blocks);
        ASSERT_TRUE(ch.HasReadSummary());
        const std::unique_ptr<CTVRChannelSummary> summary = ch.TakeReadSummary();
        for (auto [i0, i1] : {std::pair{0u, n - 1}, std::pair{n / 3, n / 3 + 4100}, std::pair{n - 70, n - 1},
                              std::pair{2990u, 7100u}}) {
            i1 = std::min(i1, n - 1);
            double lo = Value(row.blocks, i0);
            double hi = lo;
            for (std::uint32_t i = i0; i <= i1; ++i) {
                lo = std::min(lo, Value(row.blocks, i));
                hi = std::max(hi, Value(row.blocks, i));
            }
            const CTVRChannelSummary::Extent e = summary->Query(ch, i0, i1);
            EXPECT_TRUE(e.any && e.min == lo && e.max == hi && e.firstValid == i0 && e.lastValid == i1)
                << i0 << ".." << i1 << ": " << e.min << " " << e.max << " / " << lo << " " << hi;
        }
        if (row.coded) {
            EXPECT_EQ(CTVRChannel::CodedChannelsDecoded(), decoded);
        }

        // Save As: the codes of each run of one coding go back whole after that coding, byte for byte.
        const std::string saved = tmp.Path() + "/saved.kmd";
        {
            CTVRTvdFile out;
            ASSERT_EQ(out.CreateAtomic(saved.c_str()), 0);
            ASSERT_EQ(out.WriteChannels(*list, true), 0);
            ASSERT_EQ(out.CommitAtomic(), 0);
        }
        if (!row.coded) continue;
        EXPECT_EQ(CTVRChannel::CodedChannelsDecoded(), decoded);
        const std::string bytes = ReadFile(saved);
        std::uint32_t first = 0;
        for (std::size_t b = 0; b < row.blocks.size();) {
            std::uint32_t n = 0;
            const Block& head = row.blocks[b];
            for (; b < row.blocks.size() &&
                   std::bit_cast<std::uint64_t>(row.blocks[b].factor) ==
                       std::bit_cast<std::uint64_t>(head.factor) &&
                   std::bit_cast<std::uint64_t>(row.blocks[b].offset) ==
                       std::bit_cast<std::uint64_t>(head.offset);
                 ++b)
                n += row.blocks[b].n;
            const Bytes run =
                Bytes().U8(22).ChannelNumber(0).Length(16 + 2 * n).F64(head.factor).F64(head.offset);
            const std::string expected = std::string(run.data(), run.size()) + CodeBytes(first, n);
            EXPECT_NE(bytes.find(expected), std::string::npos) << "the block of samples " << first << " on";
            first += n;
        }
        const std::unique_ptr<CTVRChannelList> back = Open(saved);
        ASSERT_EQ(back->GetCount(), 1u);
        EXPECT_TRUE(back->GetAt(0)->IsCoded());
        EXPECT_EQ(WrongSamples(*back->GetAt(0), row.blocks), "");
    }
}

// Read with codes decoded as they come (as every recording was read before), a recording gives the same
// samples, to the bit, as kept as codes.
TEST(TvdReaderCoded, DecodedAsTheyComeTheCodesGiveTheSameSamples)
{
    const std::vector<Block> blocks = {
        {22, 5000, 0.001, -32.768}, {22, 3, 7.0, 0.5}, {22, 2000, 0.001, -32.768}};
    tvr::test::TempDir tmp;
    const std::string path = tmp.Path() + "/r.kmd";
    ASSERT_TRUE(Recording(blocks, 1).WriteTo(path));
    CTVRChannel::SetKeepCodes(false);
    const std::unique_ptr<CTVRChannelList> list = Open(path);
    CTVRChannel::SetKeepCodes(true);
    ASSERT_EQ(list->GetCount(), 1u);
    EXPECT_FALSE(list->GetAt(0)->IsCoded());
    EXPECT_EQ(WrongSamples(*list->GetAt(0), blocks), "");
}

}  // namespace
