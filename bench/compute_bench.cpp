// Moving windows over 10 million samples with a short and a long window, against one plain pass over
// the same samples in the same run (a running maximum or a sum: the least any window must do). The
// windows cost O(count) whatever their width, so both widths should take about the same time.
#include "model/channel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kSamples = 10'000'000;

const CTVRChannel& Source()
{
    static CTVRChannel source;
    if (source.GetCount() == 0) {
        source.SetCapacity(kSamples);
        for (std::uint32_t i = 0; i < kSamples; ++i)
            source.AppendValue(std::sin(i * 0.001) + (i % 97) * 0.01, false, 1);
    }
    return source;
}

template <void (CTVRChannel::*Window)(std::uint32_t, std::uint32_t)>
void BM_Window(benchmark::State& state)
{
    const CTVRChannel& source = Source();
    CTVRChannel c;
    for (auto _ : state) {
        state.PauseTiming();
        c.CopyFrom(source);
        state.ResumeTiming();
        (c.*Window)(static_cast<std::uint32_t>(state.range(0)), 1);
        benchmark::DoNotOptimize(c.GetYData());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_Window<&CTVRChannel::MovingMax>)
    ->Name("MovingMax")
    ->Arg(10)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Window<&CTVRChannel::MovingMean>)
    ->Name("MovingMean")
    ->Arg(10)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

void BM_RemoveMovingMean(benchmark::State& state)
{
    const CTVRChannel& source = Source();
    CTVRChannel c;
    for (auto _ : state) {
        state.PauseTiming();
        c.CopyFrom(source);
        state.ResumeTiming();
        c.RemoveMovingMean(static_cast<double>(state.range(0)));
        benchmark::DoNotOptimize(c.GetYData());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_RemoveMovingMean)->Arg(10)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The bounds: one pass writing a running maximum, or a running sum, into an output array.
void BM_PlainMaxPassBound(benchmark::State& state)
{
    const CTVRChannel& source = Source();
    const double* y = source.GetYData();
    std::vector<double> out(kSamples);
    for (auto _ : state) {
        double m = -1e300;
        for (std::uint32_t i = 0; i < kSamples; ++i) {
            m = y[i] > m ? y[i] : m;
            out[i] = m;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_PlainMaxPassBound)->Unit(benchmark::kMillisecond);

void BM_PlainAddPassBound(benchmark::State& state)
{
    const CTVRChannel& source = Source();
    const double* y = source.GetYData();
    std::vector<double> out(kSamples);
    for (auto _ : state) {
        double s = 0.0;
        for (std::uint32_t i = 0; i < kSamples; ++i) {
            s += y[i];
            out[i] = s;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_PlainAddPassBound)->Unit(benchmark::kMillisecond);

}  // namespace
