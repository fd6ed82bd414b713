// The three sorts of an explicit-x channel whose positions are out of order, on channels that fit in
// memory, against the sorts they replaced, in the same run on the same samples: the order of positions
// that the value table walks (CTVRRowWalk::Init), the copy ordered by x that the CSV export writes, and
// the computations' sort by x (CTVRChannel::SortByX). The replaced sorts sorted indexes (or index and key
// pairs) and then fetched the samples through them; they are kept here as the reference.
// Counters: "before_ms" the replaced sort, "ratio" = time now / time before, "goal" the ratio to stay
// under. Arg: samples in millions.
#include "foundation/key_sort.h"
#include "model/channel.h"
#include "model/row_walk.h"
#include "platform/sample_storage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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

void Report(benchmark::State& state, double before, double now)
{
    state.counters["before_ms"] = 1000.0 * before / static_cast<double>(state.iterations());
    state.counters["ratio"] = now / before;
    state.counters["goal"] = kRatioGoal;
}

void BM_WalkOrder(benchmark::State& state)
{
    CTVRChannel ch;
    Fill(ch, static_cast<std::uint32_t>(state.range(0)) * 1'000'000u);
    const std::vector<const CTVRChannel*> channels = {&ch};
    double before = 0.0;
    double now = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const Order order = BeforeWalkOrder(ch.GetXData(), ch.GetCount());
        benchmark::DoNotOptimize(order.data());
        before += Seconds(t0);
        t0 = std::chrono::steady_clock::now();
        CTVRRowWalk walk;
        CTVRTime start;
        if (!walk.Init(channels, false, 3, start)) state.SkipWithError("no walk");
        const double seconds = Seconds(t0);
        state.SetIterationTime(seconds);
        now += seconds;
    }
    Report(state, before, now);
}

void BM_ExportCopy(benchmark::State& state)
{
    CTVRChannel src;
    Fill(src, static_cast<std::uint32_t>(state.range(0)) * 1'000'000u);
    double before = 0.0;
    double now = 0.0;
    for (auto _ : state) {
        CTVRChannel a;
        a.CopyFrom(src);
        auto t0 = std::chrono::steady_clock::now();
        BeforeExportCopy(src, a);
        before += Seconds(t0);
        CTVRChannel b;
        b.CopyFrom(src);
        t0 = std::chrono::steady_clock::now();
        ExportCopy(src, b);
        const double seconds = Seconds(t0);
        state.SetIterationTime(seconds);
        now += seconds;
        if (std::memcmp(a.GetXData(), b.GetXData(), sizeof(double) * a.GetCount()) != 0)
            state.SkipWithError("the copies differ");
    }
    Report(state, before, now);
}

void BM_SortByX(benchmark::State& state)
{
    CTVRChannel src;
    Fill(src, static_cast<std::uint32_t>(state.range(0)) * 1'000'000u);
    double before = 0.0;
    double now = 0.0;
    for (auto _ : state) {
        CTVRChannel a;
        a.CopyFrom(src);
        auto t0 = std::chrono::steady_clock::now();
        BeforeSortByX(a);
        before += Seconds(t0);
        CTVRChannel b;
        b.CopyFrom(src);
        t0 = std::chrono::steady_clock::now();
        b.SortByX(true);
        const double seconds = Seconds(t0);
        state.SetIterationTime(seconds);
        now += seconds;
        if (std::memcmp(a.GetYData(), b.GetYData(), sizeof(double) * a.GetCount()) != 0)
            state.SkipWithError("the sorts differ");
    }
    Report(state, before, now);
}

BENCHMARK(BM_WalkOrder)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportCopy)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortByX)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
