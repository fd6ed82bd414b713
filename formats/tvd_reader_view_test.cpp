// Long channels of doubles stored as they lie in memory are used from the file where they lie: the samples
// are the file's bytes, the min/max summary the curves draw from is built in the read's one pass over
// them, and a file cut shorter while it is open reads as zeros past its end, counted for the program to
// tell, instead of ending it. Every other layout is read as before, with the same samples.
#include "formats/tvd_file.h"

#include "model/channel.h"
#include "model/channel_list.h"
#include "model/channel_summary.h"
#include "platform/sample_storage.h"
#include "tests/block_builder.h"
#include "tests/child_process.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using tvr::test::Bytes;

namespace {

// 2.5 Mi doubles: 20 MiB, over the size from which a block is used from the file.
constexpr std::uint32_t kLong = 5u << 19;

double Sample(std::uint32_t i)
{
    return static_cast<double>(i % 100003) * 0.25 - 7.0 + (i == 1234567 ? 1e6 : 0);
}

Bytes Header(std::uint16_t number, const std::string& name)
{
    Bytes p;
    p.U16(number).U16(0).Str8(name).Str8("").Str8("").Str8("s").Str8("V").Str8("");
    p.U32(0).U8(0).U8(5).U8(0).F64(45000.5).F64(0.001).F64(0.0);
    return Bytes().Block(106, p);
}

Bytes Doubles(std::uint32_t first, std::uint32_t n)
{
    Bytes p;
    for (std::uint32_t i = first; i < first + n; ++i) p.F64(Sample(i));
    return p;
}

// A recording of channel 0 in one block of n doubles (and a second block of m after it), whose first
// double lies `shift` bytes past an 8-byte boundary of the file: the channel's name takes up the rest.
Bytes Recording(std::uint32_t n, std::uint32_t shift, std::uint32_t m = 0)
{
    for (std::string name = "Wave";; name += '_') {
        Bytes file = Bytes::File().Raw(Header(0, name));
        // id, channel number, 0xFFFF and a 32-bit length.
        if ((file.size() + 8) % 8 != shift) continue;
        file.DataBlock(34, 0, Doubles(0, n));
        if (m > 0) file.DataBlock(34, 0, Doubles(n, m));
        return file;
    }
}

struct Opened {
    CTVRTvdFile file;
    CTVRChannelList list;
    std::int32_t result = -1;
};

std::unique_ptr<Opened> Open(const std::string& path)
{
    auto opened = std::make_unique<Opened>();
    if (opened->file.OpenRead(CTVRString(path.c_str())) != 0) return opened;
    opened->result = opened->file.ReadChannels(opened->list);
    opened->file.Close();
    return opened;
}

// Samples that differ from the file's, with the first of them.
std::string WrongSamples(const CTVRChannel& ch, std::uint32_t n)
{
    if (ch.GetCount() != n) return std::to_string(ch.GetCount()) + " samples; ";
    std::uint32_t wrong = 0;
    std::uint32_t first = 0;
    for (std::uint32_t i = 0; i < n; ++i)
        if (ch.GetValueAt(i) != Sample(i) && wrong++ == 0) first = i;
    if (wrong == 0) return "";
    return std::to_string(wrong) + " samples wrong from " + std::to_string(first) + "; ";
}

TEST(TvdReaderView, LongDoubleBlocksAreViewsOfTheFileWithTheSamplesAndSummaryOfACopy)
{
    struct Row {
        const char* name;
        std::uint32_t n;
        std::uint32_t shift;
        std::uint32_t more;  // a second block after the first
        bool view;
    };
    const Row rows[] = {
        {"one long block on a boundary", kLong, 0, 0, true},
        // The doubles would stand off their alignment in memory.
        {"one long block off a boundary", kLong, 4, 0, false},
        // The channel grows past its view: the samples move to an array of its own.
        {"a long block and one after it", kLong, 0, 70001, false},
        {"a short block", 100000, 0, 0, false},
    };
    tvr::test::TempDir tmp;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = tmp.Path() + "/r.kmd";
        ASSERT_TRUE(Recording(row.n, row.shift, row.more).WriteTo(path));
        const std::unique_ptr<Opened> opened = Open(path);
        ASSERT_EQ(opened->result, 0);
        ASSERT_EQ(opened->list.GetCount(), 1u);
        CTVRChannel& ch = *opened->list.GetAt(0);
        EXPECT_EQ(tvr::platform::IsFileViewSamples(ch.GetYData()), row.view);
        const std::uint32_t n = row.n + row.more;
        EXPECT_EQ(WrongSamples(ch, n), "");
        // The summary of the read answers as one built from the samples.
        ASSERT_TRUE(ch.HasReadSummary());
        const std::unique_ptr<CTVRChannelSummary> read = ch.TakeReadSummary();
        CTVRChannelSummary fresh;
        fresh.Update(ch);
        for (const auto& [i0, i1] :
             {std::pair{0u, n - 1}, std::pair{n / 2, n / 2 + 1000}, std::pair{n - 70, n - 1}}) {
            const CTVRChannelSummary::Extent a = read->Query(ch, i0, i1);
            const CTVRChannelSummary::Extent b = fresh.Query(ch, i0, i1);
            EXPECT_TRUE(a.any && a.min == b.min && a.max == b.max && a.firstValid == b.firstValid &&
                        a.lastValid == b.lastValid)
                << i0 << ".." << i1 << ": " << a.min << " " << a.max << " / " << b.min << " " << b.max;
        }
        // Changing a sample changes the channel, never the file; the samples move out of their view.
        ch.SetValueAt(5, 99.0);
        EXPECT_FALSE(tvr::platform::IsFileViewSamples(ch.GetYData()));
        EXPECT_EQ(ch.GetValueAt(5), 99.0);
        ch.SetValueAt(5, Sample(5));
        EXPECT_EQ(WrongSamples(ch, n), "");
        EXPECT_EQ(WrongSamples(*Open(path)->list.GetAt(0), n), "");
    }
}

// A change of every sample of a channel viewed in its file, read as a recording larger than memory is
// (samples paged): the changed samples go to a paged file, as every array of such a read does, not to
// the program's memory, where the system could not page them out; the file stays as it was.
TEST(TvdReaderView, AChangedViewMovesToPagedStorageInARecordingLargerThanMemory)
{
    tvr::test::TempDir tmp;
    tvr::platform::SetPagedSampleFolder(tmp.Path());
    const std::string path = tmp.Path() + "/r.kmd";
    ASSERT_TRUE(Recording(kLong, 0).WriteTo(path));
    const std::unique_ptr<Opened> opened = Open(path);
    ASSERT_EQ(opened->result, 0);
    CTVRChannel& ch = *opened->list.GetAt(0);
    ASSERT_TRUE(tvr::platform::IsFileViewSamples(ch.GetYData()));
    {
        const tvr::platform::PagedSamplesScope paged;
        ch.SetYFactor(2.0);
    }
    EXPECT_TRUE(tvr::platform::IsPagedSamples(ch.GetYData()));
    std::uint32_t wrong = 0;
    for (std::uint32_t i = 0; i < kLong; ++i)
        if (ch.GetValueAt(i) != 2.0 * Sample(i)) ++wrong;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(WrongSamples(*Open(path)->list.GetAt(0), kLong), "");
    tvr::platform::SetPagedSampleFolder("");
}

// Another program cuts the file to a third while its channel is shown: the samples the file still holds
// read as before, the rest as zeros, the program goes on, and the cut is counted.
TEST(TvdReaderView, AFileCutWhileOpenReadsAsZerosPastItsEndAndIsCounted)
{
    tvr::test::TempDir tmp;
    const std::string path = tmp.Path() + "/cut.kmd";
    const Bytes bytes = Recording(kLong, 0);
    ASSERT_TRUE(bytes.WriteTo(path));
    const std::unique_ptr<Opened> opened = Open(path);
    ASSERT_EQ(opened->result, 0);
    const CTVRChannel& ch = *opened->list.GetAt(0);
    ASSERT_TRUE(tvr::platform::IsFileViewSamples(ch.GetYData()));
    const std::uint64_t firstAt = bytes.size() - std::uint64_t{8} * kLong;
    const std::uint32_t kept = kLong / 3;
    EXPECT_EQ(tvr::test::RunInChild([&]() -> std::string {
                  const std::uint64_t before = tvr::platform::FileViewsCut();
                  if (::truncate(path.c_str(), static_cast<off_t>(firstAt + 8 * kept)) != 0)
                      return "no truncate";
                  std::ostringstream out;
                  std::uint32_t wrong = 0;
                  for (std::uint32_t i = 0; i < kLong; ++i)
                      if (ch.GetValueAt(i) != (i < kept ? Sample(i) : 0.0)) ++wrong;
                  if (wrong != 0) out << wrong << " samples neither the file's nor zero; ";
                  if (tvr::platform::FileViewsCut() == before) out << "the cut was not counted; ";
                  return out.str();
              }),
              "");
}

}  // namespace
