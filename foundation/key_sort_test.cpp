// The sort by key puts records in the order a stable sort of the samples gives (keys that are not numbers
// last, 0 and -0 equal), whether it sorts them at once or in runs merged after; records larger than the
// memory a child is given are sorted in runs and come out in that order too.
#include "foundation/key_sort.h"

#include "platform/sample_storage.h"
#include "tests/child_process.h"
#include "tests/memory_group.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

namespace platform = tvr::platform;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The sample indexes of keys in the order a stable sort gives: numbers rising (or falling), then the keys
// that are not numbers; keys that compare equal keep their samples' order.
std::vector<std::uint32_t> StableOrder(const std::vector<double>& keys, bool ascending)
{
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const double x = keys[a];
        const double y = keys[b];
        if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
        return ascending ? x < y : y < x;
    });
    return order;
}

// Keys drawn from values that test the order's edges: both zeros, both infinities, NaN of either sign,
// the smallest subnormal, repeats.
std::vector<double> EdgeKeys(std::size_t n, std::uint32_t seed)
{
    const double pool[] = {0.0,   -0.0,   kInf,   -kInf,   kNan, -kNan, 1.5,  -1.5,
                           1e300, -1e300, 5e-324, -5e-324, 2.0,  2.0,   7.25, -3.0};
    std::mt19937 random(seed);
    std::vector<double> keys(n);
    for (double& k : keys) k = pool[random() % std::size(pool)];
    return keys;
}

std::vector<double> DistinctKeys(std::size_t n, std::uint32_t seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> spread(-1e6, 1e6);
    std::vector<double> keys(n);
    for (double& k : keys) k = spread(random);
    return keys;
}

// The sort's order of keys, as sample indexes, with the keys checked to travel with their indexes.
std::vector<std::uint32_t> SortedIndexes(const std::vector<double>& keys, bool ascending, std::size_t run,
                                         std::string& mismatch)
{
    tvr::SortVector<tvr::KeyedSample> records(keys.size());
    for (std::uint32_t i = 0; i < keys.size(); ++i) records[i] = {keys[i], i};
    tvr::SortByKey(records, ascending, run);
    std::vector<std::uint32_t> order;
    for (const tvr::KeyedSample& r : records) {
        if (std::bit_cast<std::uint64_t>(r.key) != std::bit_cast<std::uint64_t>(keys[r.index]))
            mismatch = "the key of sample " + std::to_string(r.index) + " changed";
        order.push_back(r.index);
    }
    return order;
}

TEST(KeySort, GivesTheStableOrderAtOnceAndInRuns)
{
    struct Keys {
        const char* name;
        std::vector<double> keys;
    };
    std::vector<double> rising(3000);
    std::iota(rising.begin(), rising.end(), -1000.0);
    std::vector<double> falling(rising.rbegin(), rising.rend());
    std::vector<double> zeros(1000);
    for (std::size_t i = 0; i < zeros.size(); i += 3) zeros[i] = -0.0;
    const std::vector<Keys> sets = {
        {"none", {}},
        {"one", {kNan}},
        {"edges", EdgeKeys(5000, 1)},
        {"distinct", DistinctKeys(20000, 2)},
        {"all equal, both zeros", zeros},
        {"all not numbers", std::vector<double>(777, kNan)},
        {"rising", rising},
        {"falling", falling},
    };
    // Runs of one record, a few, an odd size, and all at once (0: as the memory left says).
    for (const Keys& set : sets) {
        for (const bool ascending : {true, false}) {
            const std::vector<std::uint32_t> expected = StableOrder(set.keys, ascending);
            for (const std::size_t run :
                 {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
                SCOPED_TRACE(std::string(set.name) + (ascending ? ", rising" : ", falling") + ", runs of " +
                             std::to_string(run));
                std::string mismatch;
                EXPECT_EQ(SortedIndexes(set.keys, ascending, run, mismatch), expected);
                EXPECT_EQ(mismatch, "");
            }
        }
    }
}

// Records paged to the disk and sorted in runs are read and written through their file: the order is the
// same, and the file goes with the records.
TEST(KeySort, PagedRecordsSortedInRunsThroughTheirFile)
{
    tvr::test::TempDir folder;
    platform::SetPagedSampleFolder(folder.Path());
    std::vector<double> keys = EdgeKeys(std::size_t{3} << 19, 4);
    const std::vector<double> spread = DistinctKeys(keys.size(), 5);
    for (std::size_t i = 0; i < keys.size(); i += 2) keys[i] = spread[i];
    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "rising" : "falling");
        {
            tvr::SortVector<tvr::KeyedSample> records;
            {
                platform::PagedSamplesScope scope;
                tvr::FillRecords(records, keys.size(),
                                 [&](tvr::KeyedSample* piece, std::size_t at, std::size_t count) {
                                     for (std::size_t j = 0; j < count; ++j)
                                         piece[j] = {keys[at + j], static_cast<std::uint32_t>(at + j)};
                                 });
            }
            ASSERT_TRUE(platform::IsPagedSamples(records.data()));
            tvr::SortByKey(records, ascending, 100'000);
            std::vector<std::uint32_t> order;
            for (const tvr::KeyedSample& r : records) order.push_back(r.index);
            EXPECT_EQ(order, StableOrder(keys, ascending));
        }
        EXPECT_EQ(platform::PagedSampleBytes(), 0u);
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    platform::SetPagedSampleFolder("");
}

// A child given 32 MiB by a control group (16 MiB left too little room for the page cache on a busy
// machine) sorts 4 Mi records (64 MiB, paged; the merge takes as much again) in runs: the order must be the
// one a stable sort gives. The keys repeat a small twin of edge keys, so the order is known from the twin's:
// each group of equal keys of the twin, in the twin's order, stands for its samples in every period, by
// index. (A sort over the whole paged array read a page for nearly every comparison and ran for many
// minutes.)
TEST(KeySortShortOfMemory, RecordsLargerThanMemoryComeOutInTheStableOrder)
{
    TVR_MEMORY_GROUP_OR_SKIP(group, std::uint64_t{32} << 20);
    tvr::test::TempDir folder;
    platform::SetPagedSampleFolder(folder.Path());
    constexpr std::uint32_t kTwin = 1024;
    constexpr std::uint32_t kPeriods = 4096;
    const std::vector<double> twin = EdgeKeys(kTwin, 3);
    for (const bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "rising" : "falling");
        // The twin's groups of equal keys, in their order; each group's samples rising.
        const std::vector<std::uint32_t> twinOrder = StableOrder(twin, ascending);
        std::vector<std::vector<std::uint32_t>> groups;
        for (std::size_t t = 0; t < twinOrder.size(); ++t) {
            const double k = twin[twinOrder[t]];
            const bool same = t > 0 && (k == twin[twinOrder[t - 1]] ||
                                        (std::isnan(k) && std::isnan(twin[twinOrder[t - 1]])));
            if (!same) groups.emplace_back();
            groups.back().push_back(twinOrder[t]);
        }
        EXPECT_EQ(tvr::test::RunInChild([&]() -> std::string {
                      if (!group.Enter()) return "could not enter the control group";
                      tvr::SortVector<tvr::KeyedSample> records;
                      {
                          platform::PagedSamplesScope scope;
                          tvr::FillRecords(records, std::size_t{kTwin} * kPeriods,
                                           [&](tvr::KeyedSample* piece, std::size_t at, std::size_t count) {
                                               for (std::size_t j = 0; j < count; ++j) {
                                                   const auto i = static_cast<std::uint32_t>(at + j);
                                                   piece[j] = {twin[i % kTwin], i};
                                               }
                                           });
                      }
                      if (!platform::IsPagedSamples(records.data())) return "the records are not paged";
                      tvr::SortByKey(records, ascending);
                      if (records.size() != std::size_t{kTwin} * kPeriods) return "records lost";
                      std::size_t at = 0;
                      for (const std::vector<std::uint32_t>& g : groups)
                          for (std::uint32_t p = 0; p < kPeriods; ++p)
                              for (const std::uint32_t j : g) {
                                  const tvr::KeyedSample r = records[at++];
                                  if (r.index != j + p * kTwin || std::bit_cast<std::uint64_t>(r.key) !=
                                                                      std::bit_cast<std::uint64_t>(twin[j]))
                                      return "position " + std::to_string(at - 1) + " holds sample " +
                                             std::to_string(r.index) + ", not " +
                                             std::to_string(j + p * kTwin);
                              }
                      return "";
                  }),
                  "");
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    platform::SetPagedSampleFolder("");
}

}  // namespace
