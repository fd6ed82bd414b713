// Channel storage and the per-column queries of the curve window, each against a bound measured in the
// same run: appending one sample at a time against writing the same bytes (value and flag) into arrays
// sized beforehand; the per-column searches against a plain scan of the same samples.
#include "model/channel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kAppendCount = 100'000'000;
constexpr std::uint32_t kQueryCount = 10'000'000;
constexpr int kColumns = 2000;

void BM_AppendOneAtATime(benchmark::State& state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        auto ch = std::make_unique<CTVRChannel>();
        for (std::uint32_t i = 0; i < n; ++i) ch->AppendValue(static_cast<double>(i), false, 1);
        benchmark::DoNotOptimize(ch->GetYData());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendOneAtATime)->Arg(kAppendCount)->Unit(benchmark::kMillisecond)->Iterations(3);

// The bound: the same values and flags written into arrays allocated once at their final size.
void BM_WritePresizedArrays(benchmark::State& state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        auto* y = static_cast<double*>(std::malloc(sizeof(double) * n));
        auto* flags = static_cast<std::uint8_t*>(std::malloc(n));
        for (std::uint32_t i = 0; i < n; ++i) {
            y[i] = static_cast<double>(i);
            flags[i] = 0;
        }
        benchmark::DoNotOptimize(y);
        benchmark::ClobberMemory();
        std::free(y);
        std::free(flags);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_WritePresizedArrays)->Arg(kAppendCount)->Unit(benchmark::kMillisecond)->Iterations(3);

// A large channel of a slow sine with a few invalid runs (XT) or its explicit-x twin (ascending XY).
CTVRChannel& QueryChannel(bool xy)
{
    static std::unique_ptr<CTVRChannel> channels[2];
    auto& slot = channels[xy ? 1 : 0];
    if (!slot) {
        slot = std::make_unique<CTVRChannel>();
        slot->m_dx = 0.001;
        slot->SetCapacity(kQueryCount);
        for (std::uint32_t i = 0; i < kQueryCount; ++i) {
            const double v = std::sin(i * 1e-4) * 100.0;
            if (xy)
                slot->AppendXY(i * 0.001 + (i % 7) * 1e-5, v);
            else
                slot->AppendValue(v, (i / 100000) % 37 == 5, 1);
        }
    }
    return *slot;
}

void PerColumnQueries(benchmark::State& state, bool xy)
{
    const CTVRChannel& ch = QueryChannel(xy);
    const double x0 = ch.GetXStart();
    const double width = (ch.GetXEnd() - x0) / kColumns;
    for (auto _ : state) {
        double sum = 0.0;
        for (int c = 0; c < kColumns; ++c) {
            const double x1 = x0 + c * width;
            const double x2 = x1 + width;
            double lo = 0.0;
            double hi = 0.0;
            sum += ch.FindIndexAtOrBefore(x1);
            sum += ch.GetValueAtX(x1, false, false);
            if (ch.GetValueRangeInXRange(x1, x2, lo, hi)) sum += hi - lo;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kColumns);
}

void BM_PerColumnQueriesXT(benchmark::State& state) { PerColumnQueries(state, false); }
BENCHMARK(BM_PerColumnQueriesXT)->Unit(benchmark::kMicrosecond);

void BM_PerColumnQueriesXY(benchmark::State& state) { PerColumnQueries(state, true); }
BENCHMARK(BM_PerColumnQueriesXY)->Unit(benchmark::kMicrosecond);

// The searches alone (no range scan): these are the O(1) / O(log n) parts.
void BM_PerColumnSearchesOnly(benchmark::State& state)
{
    const CTVRChannel& ch = QueryChannel(state.range(0) != 0);
    const double x0 = ch.GetXStart();
    const double width = (ch.GetXEnd() - x0) / kColumns;
    for (auto _ : state) {
        double sum = 0.0;
        for (int c = 0; c < kColumns; ++c) {
            const double x1 = x0 + c * width;
            sum += ch.FindIndexAtOrBefore(x1);
            sum += ch.GetValueAtX(x1, false, false);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kColumns);
}
BENCHMARK(BM_PerColumnSearchesOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The bound for the range part: one min/max pass over the same samples.
void BM_ScanSameSamples(benchmark::State& state)
{
    const CTVRChannel& ch = QueryChannel(false);
    const double* y = ch.GetYData();
    const std::uint32_t n = ch.GetCount();
    for (auto _ : state) {
        double lo = 1e300;
        double hi = -1e300;
        for (std::uint32_t i = 0; i < n; ++i) {
            lo = std::min(lo, y[i]);
            hi = std::max(hi, y[i]);
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ScanSameSamples)->Unit(benchmark::kMicrosecond);

}  // namespace
