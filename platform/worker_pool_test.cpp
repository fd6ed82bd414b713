#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace {
using namespace tvr::platform;

// Every part runs exactly once and its writes are seen by the caller when RunParts returns.
void ExpectEachPartOnce(std::size_t parts, std::size_t threads)
{
    std::vector<int> runs(parts, 0);
    std::vector<std::size_t> squares(parts, 0);
    RunParts(parts, threads, [&](std::size_t k) {
        ++runs[k];
        squares[k] = k * k;
    });
    for (std::size_t k = 0; k < parts; ++k) {
        ASSERT_EQ(runs[k], 1) << k;
        ASSERT_EQ(squares[k], k * k) << k;
    }
}

TEST(WorkerPoolTest, RunsEveryPartOnceForAnySplit)
{
    EXPECT_GE(PoolThreads(), 1u);
    const struct {
        std::size_t parts;
        std::size_t threads;
    } cases[] = {{0, 4}, {1, 4}, {3, 1}, {5, 2}, {64, 4}, {1000, 0}, {1000, 64}, {2, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parts << " parts, " << c.threads << " threads");
        for (int round = 0; round < 20; ++round) ExpectEachPartOnce(c.parts, c.threads);
    }
}

TEST(WorkerPoolTest, NestedAndConcurrentCallsRunTheirPartsAll)
{
    // A part that splits its own work again, and two threads asking at once: the caller that finds the pool
    // busy runs its parts itself, and nothing is lost or run twice.
    std::vector<std::atomic<int>> cells(16 * 16);
    for (auto& cell : cells) cell = 0;
    RunParts(16, 4, [&](std::size_t i) { RunParts(16, 4, [&](std::size_t j) { ++cells[i * 16 + j]; }); });
    for (std::size_t k = 0; k < cells.size(); ++k) ASSERT_EQ(cells[k].load(), 1) << k;

    std::vector<int> a(500, 0);
    std::vector<int> b(500, 0);
    std::thread other([&] {
        for (int round = 0; round < 50; ++round) RunParts(a.size(), 4, [&](std::size_t k) { ++a[k]; });
    });
    for (int round = 0; round < 50; ++round) RunParts(b.size(), 4, [&](std::size_t k) { ++b[k]; });
    other.join();
    for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k], 50) << k;
        ASSERT_EQ(b[k], 50) << k;
    }
}

}  // namespace
