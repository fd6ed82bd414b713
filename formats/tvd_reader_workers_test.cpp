// The channels pass leaves the samples of large plain blocks to the worker pool, which fills every channel
// after the walk. Whatever the layout, the damage or the selection, the list it gives must be the one the
// calling thread gives when it reads every block itself: the same channels, the same samples bit for bit,
// the same invalid flags and x values, and a summary that answers as one built from the samples.
#include "formats/tvd_file.h"

#include "model/channel.h"
#include "model/channel_list.h"
#include "model/channel_summary.h"
#include "model/record.h"
#include "foundation/byte_buffer.h"
#include "foundation/string.h"
#include "tests/block_builder.h"
#include "tests/recording_blocks.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using tvr::test::Bytes;

namespace {

constexpr std::int32_t kDamaged = -1205;

// A version 4 header; an equidistant channel unless xy, then an explicit-x channel of X set xRef.
Bytes Header(std::uint16_t number, const std::string& name, bool xy = false, std::uint16_t xRef = 0)
{
    Bytes p;
    p.U16(number).U16(xRef).Str8(name).Str8("G").Str8("").Str8("s").Str8("V").Str8("");
    p.U32(0x00112233).U8(xy ? 1 : 0).U8(5).U8(0).F64(45000.25);
    if (!xy) p.F64(0.5).F64(0.0);
    return Bytes().Block(106, p);
}

double Wave(std::uint32_t r, std::uint32_t i)
{
    if (i % 991 == 4) return 0.0;
    return std::sin(i * 7e-4 * (r + 1)) * 80.0 + ((i * 2654435761u) >> 22) * 1e-2 - 3.0;
}

Bytes Doubles(std::uint32_t r, std::uint32_t first, std::uint32_t n)
{
    Bytes p;
    for (std::uint32_t i = first; i < first + n; ++i) p.F64(i % 5003 == 9 ? std::nan("") : Wave(r, i));
    return p;
}

Bytes Floats(std::uint32_t r, std::uint32_t n)
{
    Bytes p;
    for (std::uint32_t i = 0; i < n; ++i) p.F32(static_cast<float>(Wave(r, i)));
    return p;
}

// Scaled integer codes of width 1, 2 or 4 bytes: factor, offset, codes.
Bytes Scaled(int width, std::uint32_t n, double factor, double offset)
{
    Bytes p;
    p.F64(factor).F64(offset);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t code = i * 2654435761u + 12345u;
        if (width == 1) p.U8(code >> 24);
        if (width == 2) p.U16(code >> 16);
        if (width == 4) p.U32(code);
    }
    return p;
}

// Twelve-bit packed codes (n even).
Bytes Packed(std::uint32_t n)
{
    Bytes p;
    p.U32(n).F64(0.25).F64(-100.0).U8(12);
    for (std::uint32_t i = 0; i < n; i += 2) {
        const std::uint32_t a = (i * 977) % 4096, b = ((i + 1) * 977) % 4096;
        p.U8(a >> 4).U8(((a & 0xF) << 4) | (b >> 8)).U8(b & 0xFF);
    }
    return p;
}

// A recording cut into blocks of about 65 000 bytes, the channels taking turns, as long recordings are
// written; the last round is shorter and uneven.
Bytes SplitRecording(std::uint32_t channels, std::uint32_t samples)
{
    Bytes b = Bytes::File();
    for (std::uint32_t c = 0; c < channels; ++c)
        b.Raw(Header(static_cast<std::uint16_t>(c), "C" + std::to_string(c)));
    constexpr std::uint32_t kPer = 65000 / 8;
    for (std::uint32_t first = 0; first < samples; first += kPer)
        for (std::uint32_t c = 0; c < channels; ++c)
            b.DataBlock(34, c, Doubles(c, first, std::min(kPer, samples - first) - c % 3));
    return b;
}

struct Read {
    std::int32_t result = 0;
    bool unknown = false;
    CTVRChannelList list;
    std::uint64_t bytesRead = 0;
};

// Reads the bytes as a file on disk, or from memory, with the workers or on this thread alone.
void ReadBoth(const Bytes& bytes, bool disk, bool workers, const CTVRChannelList* selection, Read& out)
{
    CTVRTvdFile::SetFillOnWorkers(workers);
    CTVRTvdFile file;
    tvr::test::TempDir dir("tvr-workers");
    if (disk) {
        const std::string path = dir.Path() + "/r.kmd";
        ASSERT_TRUE(bytes.WriteTo(path));
        ASSERT_EQ(file.OpenRead(CTVRString(path.c_str())), 0);
    } else {
        CTVRByteBuffer buffer;
        buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        file.SetBuffer(buffer);
        ASSERT_EQ(file.CheckMagic(), 0);
    }
    out.result = file.ReadChannels(out.list, selection, false, &out.unknown);
    out.bytesRead = file.GetBytesRead();
    CTVRTvdFile::SetFillOnWorkers(true);
}

bool SameBits(const double* a, const double* b, std::uint32_t n)
{
    return n == 0 || std::memcmp(a, b, std::size_t{n} * sizeof(double)) == 0;
}

bool SameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

void ExpectSameExtent(const CTVRChannelSummary::Extent& a, const CTVRChannelSummary::Extent& b)
{
    EXPECT_EQ(a.any, b.any);
    if (!a.any || !b.any) return;
    EXPECT_EQ(a.firstValid, b.firstValid);
    EXPECT_EQ(a.lastValid, b.lastValid);
    EXPECT_TRUE(SameBits(a.min, b.min)) << a.min << " " << b.min;
    EXPECT_TRUE(SameBits(a.max, b.max)) << a.max << " " << b.max;
    EXPECT_EQ(a.anyPositive, b.anyPositive);
    if (a.anyPositive && b.anyPositive) {
        EXPECT_TRUE(SameBits(a.minPositive, b.minPositive));
    }
    EXPECT_EQ(a.anyNonPositive, b.anyNonPositive);
}

// The summary the read left answers as one built afterwards from the samples, over the whole and over
// ranges across the blocks of every level.
void ExpectSummaryOfTheSamples(CTVRChannel& ch)
{
    const std::unique_ptr<CTVRChannelSummary> read = ch.TakeReadSummary();
    ASSERT_NE(read, nullptr);
    CTVRChannelSummary fresh;
    fresh.Update(ch);
    ASSERT_EQ(read->GetCount(), fresh.GetCount());
    ExpectSameExtent(read->Whole(), fresh.Whole());
    const std::uint32_t n = ch.GetCount();
    for (std::uint32_t i0 : {0u, 1u, 63u, 4095u, 4097u, n / 3, n - 1}) {
        for (std::uint32_t i1 : {64u, 8191u, 32769u, n / 2, n - 2, n - 1}) {
            if (i0 >= n || i1 >= n || i0 > i1) continue;
            SCOPED_TRACE(std::to_string(i0) + ".." + std::to_string(i1));
            ExpectSameExtent(read->Query(ch, i0, i1), fresh.Query(ch, i0, i1));
        }
    }
}

void ExpectSameLists(Read& workers, Read& alone)
{
    EXPECT_EQ(workers.result, alone.result);
    EXPECT_EQ(workers.unknown, alone.unknown);
    ASSERT_EQ(workers.list.GetCount(), alone.list.GetCount());
    for (std::uint32_t c = 0; c < alone.list.GetCount(); ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        CTVRChannel& a = *workers.list.GetAt(c);
        CTVRChannel& b = *alone.list.GetAt(c);
        EXPECT_STREQ(a.m_name.GetString(), b.m_name.GetString());
        EXPECT_EQ(a.GetXType(), b.GetXType());
        ASSERT_EQ(a.GetCount(), b.GetCount());
        const std::uint32_t n = a.GetCount();
        EXPECT_TRUE(SameBits(a.GetYData(), b.GetYData(), n));
        ASSERT_EQ(a.GetInvalidData() == nullptr, b.GetInvalidData() == nullptr);
        if (a.GetInvalidData() != nullptr && n > 0) {
            EXPECT_EQ(std::memcmp(a.GetInvalidData(), b.GetInvalidData(), n), 0);
        }
        if (a.GetXType() == CTVRChannel::kXY) {
            EXPECT_TRUE(SameBits(a.GetXData(), b.GetXData(), n));
        }
        EXPECT_EQ(a.GetValueTextCount(), b.GetValueTextCount());
        EXPECT_EQ(a.HasReadSummary(), b.HasReadSummary());
        if (a.HasReadSummary()) ExpectSummaryOfTheSamples(a);
    }
}

TEST(TvdReaderWorkers, GiveTheListTheCallingThreadReadsAlone)
{
    struct Row {
        const char* name;
        Bytes bytes;
        std::int32_t result;
    };
    std::vector<Row> rows;
    rows.push_back({"eight channels in blocks of 65 000 bytes", SplitRecording(8, 70001), 0});
    rows.push_back({"one channel in one block",
                    Bytes::File().Raw(Header(0, "A")).DataBlock(34, 0, Doubles(0, 0, 300007)), 0});
    // Every plain coding, above and below the size the workers take, between single values, invalid runs,
    // packed blocks and value texts of the same channel, so the summary spans samples of both kinds.
    rows.push_back({"every coding between samples read at once",
                    Bytes::File()
                        .Raw(Header(0, "A"))
                        .Raw(Header(1, "B"))
                        .Raw(Header(2, "C"))
                        .ValueBlock(32, 0, Bytes().F64(-7.5))
                        .DataBlock(18, 0, Scaled(1, 20001, 0.5, -20.0))
                        .DataBlock(22, 1, Scaled(2, 9000, 0.01, -300.0))
                        .DataBlock(26, 2, Scaled(4, 12345, 1.0, 0.0))
                        .DataBlock(39, 0, Bytes().U32(100))
                        .DataBlock(30, 1, Floats(1, 33333))
                        .Block(82, Bytes().U16(1).U16(2).Str8("two"))
                        .DataBlock(38, 2, Packed(5000))
                        .DataBlock(34, 0, Doubles(0, 0, 2047))
                        .DataBlock(34, 0, Doubles(0, 2047, 2048))
                        .DataBlock(26, 2, Scaled(4, 4099, 1e-6, 5.0))
                        .ValueBlock(28, 1, Bytes().F32(2.5f))
                        .DataBlock(22, 1, Scaled(2, 40000, 1.0, 0.0)),
                    0});
    // The second header of a channel starts it over: what was placed for it before is gone.
    rows.push_back({"header again after samples",
                    Bytes::File()
                        .Raw(Header(0, "A"))
                        .DataBlock(34, 0, Doubles(0, 0, 50000))
                        .Raw(Header(0, "A"))
                        .DataBlock(34, 0, Doubles(3, 0, 9000)),
                    0});
    // An explicit-x channel takes the x values of its X set after the fill.
    rows.push_back({"explicit x",
                    Bytes::File()
                        .Raw(Header(0, "XY", true, 0))
                        .DataBlock(33, 0, Doubles(5, 0, 6000))
                        .DataBlock(34, 0, Doubles(6, 0, 6000)),
                    0});
    // A byte come in inside a large block, in its middle and near its end: the walk loses step behind it
    // and gives back what the bytes out of step made, samples it had only placed among them.
    for (const std::size_t back : {std::size_t{0}, std::size_t{12}}) {
        const Bytes front =
            Bytes::File().Raw(Header(0, "A")).Raw(Header(1, "B")).DataBlock(34, 0, Doubles(0, 0, 9000));
        std::string block = Bytes().DataBlock(34, 1, Doubles(1, 0, 9000)).str();
        block.insert(back == 0 ? block.size() / 2 : block.size() - back, 1, '\x55');
        Bytes damaged = front;
        damaged.Raw(block).DataBlock(34, 0, Doubles(0, 9000, 5000)).DataBlock(34, 1, Doubles(1, 9000, 5000));
        rows.push_back(
            {back == 0 ? "a byte in the middle of a large block" : "a byte near the end of a large block",
             damaged, kDamaged});
    }
    // The file ends inside the last block: its whole samples are kept.
    {
        const Bytes whole = SplitRecording(3, 30000);
        rows.push_back(
            {"cut short in the last block", whole.Truncated(whole.size() - 8 * 3000 - 5), kDamaged});
    }
    // Fewer channels than cores: a long channel is filled by all of them at once, and its summary must
    // still be the one that follows the samples in their order.
    rows.push_back({"one long channel in blocks of 65 000 bytes", SplitRecording(1, 1300017), 0});
    {
        // Blocks of every plain coding whose ends fall anywhere in the summary's blocks, among samples
        // the walk reads at once (small blocks, single values, invalid runs, packed codes), a second
        // long channel and a short one.
        Bytes b = Bytes::File().Raw(Header(0, "A")).Raw(Header(1, "B")).Raw(Header(2, "C"));
        for (std::uint32_t round = 0; round < 12; ++round) {
            b.DataBlock(34, 0, Doubles(0, round * 70000, 60013));
            b.DataBlock(22, 0, Scaled(2, 5003 + round, 0.01, -300.0));
            b.DataBlock(34, 0, Doubles(0, round * 70000, 1000 + round));
            b.ValueBlock(32, 0, Bytes().F64(-7.5 - round));
            b.DataBlock(39, 0, Bytes().U32(37 + round));
            b.DataBlock(30, 1, Floats(1, 70001));
            b.DataBlock(18, 0, Scaled(1, 9001, 0.5, -20.0));
            b.DataBlock(38, 0, Packed(600));
            b.DataBlock(26, 2, Scaled(4, 4099, 1e-6, 5.0));
        }
        rows.push_back({"two long channels among samples read at once", b, 0});
    }

    for (const Row& row : rows) {
        for (const bool disk : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (disk ? ", on disk" : ", in memory"));
            Read workers, alone;
            ReadBoth(row.bytes, disk, true, nullptr, workers);
            ReadBoth(row.bytes, disk, false, nullptr, alone);
            EXPECT_EQ(alone.result, row.result);
            ExpectSameLists(workers, alone);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(TvdReaderWorkers, FillOnlyTheChosenChannels)
{
    const Bytes bytes = SplitRecording(5, 40000);
    CTVRChannelList selection;
    for (const char* name : {"C1", "C3"}) {
        CTVRChannel* ch = selection.GetAt(static_cast<std::uint32_t>(selection.AddNew()));
        ch->m_name = name;
        ch->m_group = "G";
        ch->m_selected = 1;
    }
    Read workers, alone;
    ReadBoth(bytes, true, true, &selection, workers);
    ReadBoth(bytes, true, false, &selection, alone);
    ASSERT_EQ(alone.list.GetCount(), 2u);
    ExpectSameLists(workers, alone);
}

// A progress function that says stop ends the read soon, while the walk goes through the blocks as well
// as while the samples are filled; the read tells it was cancelled.
TEST(TvdReaderWorkers, AProgressFunctionThatSaysStopEndsTheRead)
{
    const Bytes bytes = SplitRecording(2, 1100000);
    tvr::test::TempDir dir("tvr-stop");
    const std::string path = dir.Path() + "/r.kmd";
    ASSERT_TRUE(bytes.WriteTo(path));
    struct Row {
        const char* name;
        bool workers;
        double stopAt;  // the first report at or past this fraction says stop
    };
    const Row rows[] = {
        {"on the walk's first report", true, 0.0},
        {"while the samples are filled", true, 0.5},
        {"on one thread, half way", false, 0.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTVRTvdFile::SetFillOnWorkers(row.workers);
        CTVRTvdFile file;
        ASSERT_EQ(file.OpenRead(CTVRString(path.c_str())), 0);
        std::atomic<int> stops{0};
        file.SetProgress([&](double fraction) {
            if (fraction < row.stopAt) return true;
            ++stops;
            return false;
        });
        CTVRRecord record;
        EXPECT_EQ(file.ReadRecord(record), CTVRTvdFile::kErrCancelled);
        CTVRTvdFile::SetFillOnWorkers(true);
        EXPECT_GE(stops.load(), 1);
        // Stopped soon: a megabyte or so further per thread, far from the whole file.
        EXPECT_LT(file.GetBytesRead(), bytes.size() * 3 / 4);
    }
    // Without a stop the same file reads whole, and the progress it heard ends at the whole file.
    CTVRTvdFile file;
    ASSERT_EQ(file.OpenRead(CTVRString(path.c_str())), 0);
    std::atomic<double> last{0.0};
    file.SetProgress([&](double fraction) {
        double seen = last.load();
        while (fraction > seen && !last.compare_exchange_weak(seen, fraction)) {
        }
        return true;
    });
    CTVRRecord record;
    EXPECT_EQ(file.ReadRecord(record), -1210);  // no display settings, every sample read
    ASSERT_EQ(record.GetChannels().GetCount(), 2u);
    EXPECT_EQ(record.GetChannels().GetAt(0)->GetCount(), 1100000u);
    EXPECT_GT(last.load(), 0.75);
}

// A file that becomes shorter while its samples are filled (another program truncates it): every channel
// ends where the bytes it got ended, each sample shown is the file's own, and the read says the file
// shrank. The truncation is a real one, made while the read is on its way.
TEST(TvdReaderWorkers, AFileThatShrinksWhileItIsReadShowsOnlyWhatItGave)
{
    constexpr std::uint32_t kLong = 300000;  // filled after the walk, by one thread
    const Bytes head = Bytes::File().Raw(Header(0, "Long")).Raw(Header(1, "Short"));
    const Bytes bytes = Bytes(head).DataBlock(34, 0, Doubles(0, 0, kLong)).DataBlock(34, 1, Doubles(1, 0, 3));
    // The long block's samples start behind its framing: id, channel, length escape and 32-bit length.
    const std::int64_t at = static_cast<std::int64_t>(head.size()) + 1 + 1 + 2 + 4;
    tvr::test::TempDir dir("tvr-shrink");
    const std::string path = dir.Path() + "/r.kmd";
    const std::int64_t cuts[] = {
        at + std::int64_t{kLong} * 6 + 3,  // three quarters in, mid-sample
        at + std::int64_t{kLong} * 4,      // half way, on a sample's border
        at - 5,                            // inside the long block's framing
        20,                                // inside the headers
    };
    for (const std::int64_t cut : cuts) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(bytes.WriteTo(path));
        CTVRTvdFile file;
        ASSERT_EQ(file.OpenRead(CTVRString(path.c_str())), 0);
        // The walk leaves the long block to the fill, so its first report past a tenth of the file comes
        // from the fill, which has then filled what the count of bytes read says.
        std::uint64_t filled = 0;
        file.SetProgress([&](double fraction) {
            if (fraction < 0.1 || filled != 0) return true;
            filled = (file.GetBytesRead() - (bytes.size() - std::uint64_t{kLong} * 8)) / 8;
            EXPECT_EQ(::truncate(path.c_str(), cut), 0);
            return true;
        });
        CTVRChannelList list;
        EXPECT_EQ(file.ReadChannels(list), kDamaged);
        EXPECT_EQ(file.GetDataEnd(), CTVRTvdFile::kEndShrank);
        ASSERT_GT(filled, 0u) << "the file was not truncated during the fill";
        ASSERT_EQ(list.GetCount(), 2u);
        const std::uint64_t given = cut > at ? static_cast<std::uint64_t>(cut - at) / 8 : 0;
        const CTVRChannel& ch = *list.GetAt(0);
        EXPECT_EQ(ch.GetCount(), std::max(filled, given));
        const double* y = ch.GetYData();
        std::uint32_t wrong = 0;
        for (std::uint32_t i = 0; i < ch.GetCount(); ++i)
            if (!SameBits(y[i], i % 5003 == 9 ? std::nan("") : Wave(0, i))) ++wrong;
        EXPECT_EQ(wrong, 0u) << "samples the file did not give";
        // The short channel was read by the walk before the file changed: it is the file's as it was.
        EXPECT_EQ(list.GetAt(1)->GetCount(), 3u);
    }
}

// The progress of a read counts every byte of the file once: it ends at the file's size, whichever
// thread read the samples.
TEST(TvdReaderWorkers, BytesReadEndAtTheFileSize)
{
    const Bytes bytes = SplitRecording(4, 30000);
    for (const bool workers : {true, false}) {
        SCOPED_TRACE(workers ? "workers" : "alone");
        Read read;
        ReadBoth(bytes, true, workers, nullptr, read);
        ASSERT_EQ(read.result, 0);
        EXPECT_EQ(read.bytesRead, bytes.size());
    }
}

// Bytes the system's reads (read and pread, of every thread) have given this process so far.
std::uint64_t SystemBytesRead()
{
    std::ifstream in("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (in >> key >> value)
        if (key == "rchar:") return value;
    ADD_FAILURE() << "no read count in /proc/self/io";
    return 0;
}

// A recording is walked by several passes (settings, variables, channels), and each steps over the
// samples it does not take; only the samples' own read takes them from the file. Whatever the size of
// the blocks, the file comes from the system about once, not once per pass.
TEST(TvdReaderWorkers, TheSamplesComeFromTheFileOnce)
{
    auto channelAfterChannel = [](std::uint32_t channels, std::uint32_t perBlock, std::uint32_t blocks) {
        Bytes b = Bytes::File().Raw(tvr::test::WindowBlock(0x00FFFFFF));
        for (std::uint32_t c = 0; c < channels; ++c)
            b.Raw(Header(static_cast<std::uint16_t>(c), "C" + std::to_string(c)));
        for (std::uint32_t c = 0; c < channels; ++c)
            for (std::uint32_t k = 0; k < blocks; ++k) b.DataBlock(34, c, Doubles(c, k * perBlock, perBlock));
        return b;
    };
    struct Row {
        const char* name;
        Bytes bytes;
        std::uint32_t channels;
    };
    std::vector<Row> rows;
    rows.push_back({"blocks of 64 KB", channelAfterChannel(4, 8192, 32), 4});
    rows.push_back({"blocks of 512 KB", channelAfterChannel(2, 65536, 8), 2});
    rows.push_back({"blocks of 65 000 bytes, the channels taking turns",
                    Bytes::File()
                        .Raw(tvr::test::WindowBlock(0x00FFFFFF))
                        .Raw(SplitRecording(4, 260000).str().substr(10)),
                    4});
    tvr::test::TempDir dir("tvr-once");
    for (const Row& row : rows) {
        const std::string path = dir.Path() + "/r.kmd";
        ASSERT_TRUE(row.bytes.WriteTo(path));
        for (const bool workers : {true, false}) {
            SCOPED_TRACE(testing::Message() << row.name << (workers ? ", workers" : ", alone"));
            CTVRTvdFile::SetFillOnWorkers(workers);
            const std::uint64_t before = SystemBytesRead();
            CTVRTvdFile file;
            ASSERT_EQ(file.OpenRead(CTVRString(path.c_str())), 0);
            CTVRRecord record;
            EXPECT_EQ(file.ReadRecord(record), 0);
            file.Close();
            const std::uint64_t read = SystemBytesRead() - before;
            CTVRTvdFile::SetFillOnWorkers(true);
            ASSERT_EQ(record.GetChannels().GetCount(), row.channels);
            EXPECT_GT(record.GetChannels().GetAt(row.channels - 1)->GetCount(), 0u);
            EXPECT_GE(read, row.bytes.size());
            EXPECT_LE(read, row.bytes.size() + row.bytes.size() / 10)
                << "of " << row.bytes.size() << " bytes";
        }
    }
}

}  // namespace
