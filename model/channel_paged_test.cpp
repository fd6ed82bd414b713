// Channels whose samples are paged to a disk file give what the same channels in memory give: each
// operation runs once on a channel built while paging is asked for and once on the same channel on the
// heap, and the values, positions and flags must agree to the bit; the large results of the paged run are
// paged themselves, and everything is freed without a file left behind.
#include "model/channel.h"

#include "platform/sample_storage.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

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

}  // namespace
