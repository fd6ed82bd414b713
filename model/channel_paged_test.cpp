// Channels whose samples are paged to a disk file give what the same channels in memory give: each
// operation runs once on a channel built while paging is asked for and once on the same channel on the
// heap, and the values, positions and flags must agree to the bit; the large results of the paged run are
// paged themselves, and everything is freed without a file left behind.
#include "model/channel.h"

#include "model/row_walk.h"

#include "platform/sample_storage.h"
#include "tests/child_process.h"
#include "tests/memory_group.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace platform = tvr::platform;

// 17.6 MB of doubles: above the size from which arrays are paged.
constexpr std::uint32_t kSamples = 2'200'000;

void Build(CTVRChannel& ch)
{
    ch.m_dx = 0.001;
    std::vector<double> y(kSamples);
    for (std::uint32_t i = 0; i < kSamples; ++i) y[i] = static_cast<double>(i % 1000) * 1e-3 + (i % 97) * 0.5;
    ch.AppendYValues(y.data(), kSamples);
}

// Where two channels differ, or "".
std::string Differences(const CTVRChannel& a, const CTVRChannel& b)
{
    if (a.GetCount() != b.GetCount() || a.GetXType() != b.GetXType())
        return "count " + std::to_string(a.GetCount()) + " against " + std::to_string(b.GetCount());
    const std::size_t bytes = std::size_t{a.GetCount()} * sizeof(double);
    if (a.GetCount() > 0 && std::memcmp(a.GetYData(), b.GetYData(), bytes) != 0) return "values differ";
    if ((a.GetXData() == nullptr) != (b.GetXData() == nullptr) ||
        (a.GetXData() != nullptr && std::memcmp(a.GetXData(), b.GetXData(), bytes) != 0))
        return "positions differ";
    if ((a.GetInvalidData() == nullptr) != (b.GetInvalidData() == nullptr) ||
        (a.GetInvalidData() != nullptr &&
         std::memcmp(a.GetInvalidData(), b.GetInvalidData(), a.GetCount()) != 0))
        return "flags differ";
    return "";
}

TEST(PagedChannel, OperationsGiveWhatTheyGiveInMemory)
{
    tvr::test::TempDir folder;
    platform::SetPagedSampleFolder(folder.Path());
    struct Row {
        const char* name;
        std::function<void(CTVRChannel& source, CTVRChannel& result)> run;
        bool resultPaged;  // the result's values are large enough to be paged
    };
    const std::vector<Row> rows = {
        {"copy", [](CTVRChannel& s, CTVRChannel& r) { r.CopyFrom(s); }, true},
        {"derivative", [](CTVRChannel& s, CTVRChannel& r) { r.SetDerivative(s); }, true},
        {"low pass in place",
         [](CTVRChannel& s, CTVRChannel& r) {
             r.CopyFrom(s);
             ASSERT_TRUE(r.LowPass(20.0, 0, 2, 0.0, true));
         },
         true},
        {"explicit positions",
         [](CTVRChannel& s, CTVRChannel& r) {
             r.CopyFrom(s);
             r.ConvertToXY(0.5);
         },
         true},
        {"cut below the paging size",
         [](CTVRChannel& s, CTVRChannel& r) {
             r.CopyFrom(s);
             r.CropToXRange(100.0, 200.0, false);
             r.SetCapacity(r.GetCount());
         },
         false},
    };
    {
        // Operations only read their source: one of each serves every row.
        CTVRChannel heapSource;
        Build(heapSource);
        CTVRChannel pagedSource;
        {
            platform::PagedSamplesScope scope;
            Build(pagedSource);
        }
        ASSERT_TRUE(platform::IsPagedSamples(pagedSource.GetYData()));
        ASSERT_FALSE(platform::IsPagedSamples(heapSource.GetYData()));
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            CTVRChannel heapResult;
            row.run(heapSource, heapResult);
            ASSERT_FALSE(platform::IsPagedSamples(heapResult.GetYData()));
            CTVRChannel pagedResult;
            {
                platform::PagedSamplesScope scope;
                row.run(pagedSource, pagedResult);
            }
            EXPECT_EQ(platform::IsPagedSamples(pagedResult.GetYData()), row.resultPaged);
            EXPECT_EQ(Differences(pagedResult, heapResult), "");
        }
        EXPECT_EQ(Differences(pagedSource, heapSource), "");
    }
    EXPECT_EQ(platform::PagedSampleBytes(), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    platform::SetPagedSampleFolder("");
}

// FNV-1a over a channel's count, values, positions and flags, as text.
std::string Fingerprint(const CTVRChannel& ch)
{
    std::uint64_t h = 14695981039346656037ull;
    const auto mix = [&h](const void* data, std::size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    const std::uint32_t n = ch.GetCount();
    mix(&n, sizeof n);
    if (n > 0) mix(ch.GetYData(), std::size_t{n} * sizeof(double));
    if (ch.GetXData() != nullptr) mix(ch.GetXData(), std::size_t{n} * sizeof(double));
    if (ch.GetInvalidData() != nullptr) mix(ch.GetInvalidData(), n);
    return std::to_string(n) + " samples, " + std::to_string(h);
}

// A copy of ch with explicit positions in a scrambled order: every position twice (ties keep their
// samples' order), a few that are not numbers, some samples flagged.
void Scramble(const CTVRChannel& ch, CTVRChannel& r)
{
    r.CopyFrom(ch);
    r.ConvertToXY(0.0);
    const std::uint64_t n = r.GetCount();
    double* x = r.GetXDataForWrite();
    for (std::uint64_t i = 0; i < n; ++i)
        x[i] = i % 100003 == 7 ? std::nan("") : static_cast<double>(i * 2654435761u % n / 2) * 0.001;
    for (std::uint32_t i = 5; i < n; i += 997) r.SetInvalidAt(i, true);
}

// Operations that keep a working array as large as the channel on channels larger than the memory a
// child is given by a control group (16 MiB): each result must be the one the same operation gives in
// memory, to the bit.
class PagedChannelShortOfMemory : public ::testing::Test {
protected:
    struct Row {
        const char* name;
        std::function<void(CTVRChannel& result)> run;
    };

    void SetUp() override
    {
        TVR_MEMORY_GROUP_OR_SKIP(probe, std::uint64_t{16} << 20);
        platform::SetPagedSampleFolder(m_folder.Path());
        // 20 MiB a channel, spikes among the samples.
        constexpr std::uint32_t kLarge = 5u << 19;
        for (CTVRChannel* ch : {&a, &b, &c}) {
            ch->m_dx = 0.001;
            std::vector<double> y(kLarge);
            const double k = ch == &a ? 1.0 : ch == &b ? -2.0 : 0.5;
            for (std::uint32_t i = 0; i < kLarge; ++i)
                y[i] = k * (static_cast<double>(i % 1000) * 1e-3 + (i % 97) * 0.5) +
                       (i % 100000 == 50000 ? 1e3 : 0.0);
            ch->AppendYValues(y.data(), kLarge);
        }
    }

    void TearDown() override
    {
        if (IsSkipped()) return;
        EXPECT_EQ(platform::PagedSampleBytes(), 0u);
        EXPECT_TRUE(std::filesystem::is_empty(m_folder.Path()));
        platform::SetPagedSampleFolder("");
    }

    void ExpectAsInMemory(const std::vector<Row>& rows, std::uint64_t limit = std::uint64_t{16} << 20)
    {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            std::string expected;
            {
                CTVRChannel inMemory;
                row.run(inMemory);
                ASSERT_FALSE(platform::IsPagedSamples(inMemory.GetYData()));
                expected = Fingerprint(inMemory);
            }
            const tvr::test::MemoryGroup group(limit);
            ASSERT_TRUE(group.Ready()) << group.Reason();
            EXPECT_EQ(
                tvr::test::RunInChild([&]() -> std::string {
                    if (!group.Enter()) return "could not enter the control group";
                    CTVRChannel paged;
                    row.run(paged);
                    std::string found = Fingerprint(paged);
                    if (std::size_t{paged.GetCount()} * sizeof(double) >= platform::kMinPagedSampleBytes &&
                        !platform::IsPagedSamples(paged.GetYData()))
                        found += ", not paged";
                    return found;
                }),
                expected);
        }
    }

    tvr::test::TempDir m_folder;
    CTVRChannel a, b, c;
};

// Running sums, a copy of the samples, the magnitudes: the arrays are paged as the samples are instead
// of taken from the heap. (With the arrays on the heap, the kernel ended the child.)
TEST_F(PagedChannelShortOfMemory, WorkingArraysAsLargeAsTheChannelArePaged)
{
    ExpectAsInMemory({
        {"triangular smoothing over running sums",
         [&](CTVRChannel& r) {
             r.CopyFrom(a);
             r.SmoothTriangular(101);
         }},
        {"spikes removed",
         [&](CTVRChannel& r) {
             r.CopyFrom(a);
             r.RemoveSpikes();
         }},
        {"peaks", [&](CTVRChannel& r) { r.FindPeaks(a, 100.0, false); }},
        {"magnitude of two", [&](CTVRChannel& r) { r.SetMagnitude2(a, b); }},
        {"magnitude of three", [&](CTVRChannel& r) { r.SetMagnitude3(a, b, c); }},
        {"samples appended to themselves",
         [&](CTVRChannel& r) {
             r.CopyFrom(a);
             r.AppendValuesFrom(r);
         }},
    });
}

// Sorting by positions or values, and the value table's order of positions out of order, in a group of
// 32 MiB (the sort's records take 60 MiB, the samples 40 MiB more): the samples are sorted with their keys
// in runs that fit the memory left and merged front to back. (A sort over the whole paged array read a
// page for nearly every comparison and ran for many minutes.)
TEST_F(PagedChannelShortOfMemory, SortsOfPositionsOutOfOrderRunInPieces)
{
    ExpectAsInMemory(
        {
            {"sorted by scrambled positions",
             [&](CTVRChannel& r) {
                 Scramble(a, r);
                 r.SortByX(true);
             }},
            {"sorted by values, falling",
             [&](CTVRChannel& r) {
                 Scramble(b, r);
                 r.SortByY(false);
             }},
            // The rows of the value table: a hash of each row's position and the sample on it, the number of
            // rows, and every 4096th row as it is.
            {"rows of scrambled positions",
             [&](CTVRChannel& r) {
                 CTVRChannel s;
                 Scramble(a, s);
                 CTVRRowWalk walk;
                 CTVRTime start;
                 ASSERT_TRUE(walk.Init({&s}, false, 3, start));
                 std::uint64_t h = 14695981039346656037ull;
                 std::uint32_t rows = 0;
                 for (double pos = 0.0; walk.Next(pos); ++rows) {
                     const std::uint32_t sample = walk.SampleOf(walk.SourceOf(0));
                     h = (h ^ std::bit_cast<std::uint64_t>(pos)) * 1099511628211ull;
                     h = (h ^ sample) * 1099511628211ull;
                     if (rows % 4096 == 0) r.AppendXY(pos, sample);
                 }
                 r.AppendXY(rows, static_cast<double>(h >> 32));
                 r.AppendXY(rows, static_cast<double>(h & 0xFFFFFFFFu));
             }},
        },
        std::uint64_t{32} << 20);
}

}  // namespace
