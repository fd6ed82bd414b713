// The three sorts of an explicit-x channel whose positions are out of order, on channels that fit in
// memory, against the sorts they replaced, in the same run on the same samples: the order of positions
// that the value table walks (CTVRRowWalk::Init), the copy ordered by x that the CSV export writes, and
// the computations' sort by x (CTVRChannel::SortByX). The replaced sorts sorted indexes (or index and key
// pairs) and then fetched the samples through them; they are kept here as the reference.
// The machine is shared: each side's time is the thread's processor time (what waiting for the processor
// does not lengthen), the least of the iterations. Counters: "before_ms" and "now_ms", "ratio" = now /
// before, "goal" the ratio to stay under. Arg: samples in millions.
#include "foundation/key_sort.h"
#include "model/channel.h"
#include "model/row_walk.h"
#include "platform/sample_storage.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr double kRatioGoal = 1.05;

// Positions 0.001 apart in a shuffled order, a few of them repeated or not numbers; every 50th sample
// flagged.
void Fill(CTVRChannel& ch, std::uint32_t n)
{
    std::vector<std::uint32_t> perm(n);
    std::iota(perm.begin(), perm.end(), 0u);
    std::shuffle(perm.begin(), perm.end(), std::mt19937(7));
    std::vector<double> x(n);
    std::vector<double> y(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        x[i] = perm[i] % 1000 == 3 ? std::numeric_limits<double>::quiet_NaN()
                                   : (perm[i] - perm[i] % 7 / 6) * 0.001;
        y[i] = std::sin(i * 0.01);
    }
    ch.SetCapacity(n);
    ch.AppendXYDoubles(x.data(), y.data(), n);
    for (std::uint32_t i = 0; i < n; i += 50) ch.SetInvalidAt(i, true);
}

// Processor time of this thread, in seconds.
double Now()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// ---- the replaced sorts ----

using Order = tvr::platform::SampleVector<std::uint32_t>;

Order BeforeWalkOrder(const double* x, std::uint32_t n)
{
    std::size_t finite = 0;
    for (std::uint32_t i = 0; i < n; ++i) finite += std::isfinite(x[i]) ? 1 : 0;
    Order order;
    order.reserve(finite);
    for (std::uint32_t i = 0; i < n; ++i)
        if (std::isfinite(x[i])) order.push_back(i);
    std::sort(order.begin(), order.end(),
              [x](std::uint32_t a, std::uint32_t b) { return x[a] < x[b] || (x[a] == x[b] && a < b); });
    return order;
}

void BeforeExportCopy(const CTVRChannel& src, CTVRChannel& ch)
{
    const std::uint32_t n = src.GetCount();
    const double* x = src.GetXData();
    const double* y = src.GetYData();
    const std::uint8_t* flags = src.GetInvalidData();
    Order order(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [x](std::uint32_t a, std::uint32_t b) {
        const bool aNan = std::isnan(x[a]);
        const bool bNan = std::isnan(x[b]);
        if (aNan != bNan) return bNan;
        if (!aNan && x[a] != x[b]) return x[a] < x[b];
        return a < b;
    });
    double* xs = ch.GetXDataForWrite();
    double* ys = ch.GetYDataForWrite();
    for (std::uint32_t i = 0; i < n; ++i) {
        xs[i] = x[order[i]];
        ys[i] = y[order[i]];
    }
    std::uint8_t* fs = ch.GetInvalidDataForWrite();
    for (std::uint32_t i = 0; i < n; ++i) fs[i] = flags[order[i]];
}

struct SortKey {
    double key;
    std::uint32_t index;
};

template <typename T>
void Permute(T* data, const tvr::platform::SampleVector<SortKey>& order)
{
    tvr::platform::SampleVector<T> moved(order.size());
    for (std::size_t j = 0; j < order.size(); ++j) moved[j] = data[order[j].index];
    std::copy(moved.begin(), moved.end(), data);
}

void BeforeSortByX(CTVRChannel& c)
{
    const std::uint32_t n = c.GetCount();
    double* keys = c.GetXDataForWrite();
    tvr::platform::SampleVector<SortKey> order;
    order.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) order.push_back({keys[i], i});
    const auto numbers =
        std::partition(order.begin(), order.end(), [](const SortKey& k) { return !std::isnan(k.key); });
    std::sort(numbers, order.end(), [](const SortKey& a, const SortKey& b) { return a.index < b.index; });
    std::sort(order.begin(), numbers, [](const SortKey& a, const SortKey& b) {
        return a.key < b.key || (a.key == b.key && a.index < b.index);
    });
    for (std::size_t j = 0; j < order.size(); ++j) keys[j] = order[j].key;
    Permute(c.GetYDataForWrite(), order);
    Permute(c.GetInvalidDataForWrite(), order);
    c.InvalidateValidCache();
}

// ---- today's, as the program runs them (the export's as it does it) ----

struct XYRecord {
    double key;
    double y;
    std::uint32_t index;
    std::uint8_t flag;
};

void ExportCopy(const CTVRChannel& src, CTVRChannel& ch)
{
    const std::uint32_t n = src.GetCount();
    const double* x = src.GetXData();
    const double* y = src.GetYData();
    const std::uint8_t* flags = src.GetInvalidData();
    tvr::SortVector<XYRecord> records;
    records.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) records.push_back({x[i], y[i], i, flags[i]});
    tvr::SortByKey(records, true);
    double* xs = ch.GetXDataForWrite();
    double* ys = ch.GetYDataForWrite();
    for (std::uint32_t i = 0; i < n; ++i) {
        xs[i] = records[i].key;
        ys[i] = records[i].y;
    }
    std::uint8_t* fs = ch.GetInvalidDataForWrite();
    for (std::uint32_t i = 0; i < n; ++i) fs[i] = records[i].flag;
}

// Times before() and now() once an iteration, in turns first (each finds the memory as the other left it),
// and reports the least of each.
template <typename Before, typename Now_>
void Compare(benchmark::State& state, Before before, Now_ now)
{
    double least[2] = {1e300, 1e300};
    bool nowFirst = false;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool isNow = (k == 0) == nowFirst;
            const double seconds = isNow ? now() : before();
            least[isNow ? 1 : 0] = std::min(least[isNow ? 1 : 0], seconds);
            if (isNow) state.SetIterationTime(seconds);
        }
        nowFirst = !nowFirst;
    }
    state.counters["before_ms"] = 1000.0 * least[0];
    state.counters["now_ms"] = 1000.0 * least[1];
    state.counters["ratio"] = least[1] / least[0];
    state.counters["goal"] = kRatioGoal;
}

void BM_WalkOrder(benchmark::State& state)
{
    CTVRChannel ch;
    Fill(ch, static_cast<std::uint32_t>(state.range(0)) * 1'000'000u);
    const std::vector<const CTVRChannel*> channels = {&ch};
    Compare(
        state,
        [&] {
            const double t0 = Now();
            const Order order = BeforeWalkOrder(ch.GetXData(), ch.GetCount());
            benchmark::DoNotOptimize(order.data());
            return Now() - t0;
        },
        [&] {
            const double t0 = Now();
            CTVRRowWalk walk;
            CTVRTime start;
            if (!walk.Init(channels, false, 3, start)) state.SkipWithError("no walk");
            return Now() - t0;
        });
}

void BM_ExportCopy(benchmark::State& state)
{
    CTVRChannel src;
    Fill(src, static_cast<std::uint32_t>(state.range(0)) * 1'000'000u);
    CTVRChannel a;
    CTVRChannel b;
    const auto run = [&](CTVRChannel& copy, void (*order)(const CTVRChannel&, CTVRChannel&)) {
        copy.CopyFrom(src);
        const double t0 = Now();
        order(src, copy);
        return Now() - t0;
    };
    Compare(
        state, [&] { return run(a, BeforeExportCopy); }, [&] { return run(b, ExportCopy); });
    if (std::memcmp(a.GetXData(), b.GetXData(), sizeof(double) * a.GetCount()) != 0)
        state.SkipWithError("the copies differ");
}

void BM_SortByX(benchmark::State& state)
{
    CTVRChannel src;
    Fill(src, static_cast<std::uint32_t>(state.range(0)) * 1'000'000u);
    CTVRChannel a;
    CTVRChannel b;
    Compare(
        state,
        [&] {
            a.CopyFrom(src);
            const double t0 = Now();
            BeforeSortByX(a);
            return Now() - t0;
        },
        [&] {
            b.CopyFrom(src);
            const double t0 = Now();
            b.SortByX(true);
            return Now() - t0;
        });
    if (std::memcmp(a.GetYData(), b.GetYData(), sizeof(double) * a.GetCount()) != 0 ||
        std::memcmp(a.GetInvalidData(), b.GetInvalidData(), a.GetCount()) != 0)
        state.SkipWithError("the sorts differ");
}

BENCHMARK(BM_WalkOrder)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_ExportCopy)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_SortByX)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
