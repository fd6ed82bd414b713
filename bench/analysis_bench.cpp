// Sorting an explicit-x channel of 10 million samples by x (sorted, reversed and random input) against
// std::sort of the same keys alone in the same run: the bound for any sort of these positions. Sorting
// the channel moves y and the flags as well. Also the band-limited resampler, whose cost is K * N.
#include "model/channel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t kSamples = 10'000'000;

// 0 sorted, 1 reversed, 2 random.
std::vector<double> Keys(int order)
{
    std::vector<double> x(kSamples);
    for (std::uint32_t i = 0; i < kSamples; ++i) x[i] = order == 1 ? kSamples - i : i;
    if (order == 2) std::shuffle(x.begin(), x.end(), std::mt19937_64(42));
    return x;
}

void BM_SortByX(benchmark::State& state)
{
    const std::vector<double> keys = Keys(static_cast<int>(state.range(0)));
    CTVRChannel source(CTVRChannel::kXY, 0);
    source.SetCapacity(kSamples);
    for (std::uint32_t i = 0; i < kSamples; ++i) source.AppendXY(keys[i], i);
    CTVRChannel c;
    for (auto _ : state) {
        state.PauseTiming();
        c.CopyFrom(source);
        state.ResumeTiming();
        c.SortByX(true);
        benchmark::DoNotOptimize(c.GetXData());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_SortByX)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StdSortKeysBound(benchmark::State& state)
{
    const std::vector<double> keys = Keys(static_cast<int>(state.range(0)));
    std::vector<double> v;
    for (auto _ : state) {
        state.PauseTiming();
        v = keys;
        state.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_StdSortKeysBound)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// Band-limited resampling to half the step: K = 2 N outputs, each a sum over all N inputs.
void BM_ResampleSinc(benchmark::State& state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    CTVRChannel source;
    source.SetCapacity(n);
    for (std::uint32_t i = 0; i < n; ++i) source.AppendValue(std::sin(i * 0.01), false, 1);
    CTVRChannel c;
    for (auto _ : state) {
        state.PauseTiming();
        c.CopyFrom(source);
        state.ResumeTiming();
        c.ResampleSinc(0.5);
        benchmark::DoNotOptimize(c.GetYData());
    }
}
BENCHMARK(BM_ResampleSinc)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
