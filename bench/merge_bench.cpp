// Building a common x axis: the positions of 8 channels of 1 million samples each are merged one channel
// after the other into one ascending axis (CTVRChannel::MergeSortedValues with a tolerance). The bound,
// measured in the same run, is the same sequence of two-way merges done with std::merge into vectors:
// the work that any merge of these positions has to do.
#include "model/channel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 8;
constexpr std::uint32_t kSamples = 1'000'000;
constexpr double kTolerance = 1e-6;

// Channel c sits on the same 1 ms grid shifted by c/8 ms (every position distinct: the largest axis),
// or on the very same grid (shared: every later channel merges into existing positions).
std::vector<std::unique_ptr<CTVRChannel>> MakePositions(bool shared)
{
    std::vector<std::unique_ptr<CTVRChannel>> channels;
    for (int c = 0; c < kChannels; ++c) {
        auto ch = std::make_unique<CTVRChannel>();
        ch->SetCapacity(kSamples);
        const double offset = shared ? 0.0 : c * 0.001 / kChannels;
        for (std::uint32_t i = 0; i < kSamples; ++i) ch->AppendValue(offset + i * 0.001, false, 1);
        channels.push_back(std::move(ch));
    }
    return channels;
}

void BM_MergeAxisOfChannels(benchmark::State& state)
{
    const auto channels = MakePositions(state.range(0) != 0);
    std::uint64_t total = 0;
    for (auto _ : state) {
        CTVRChannel axis;
        for (const auto& ch : channels) axis.MergeSortedValues(*ch, kTolerance);
        total = axis.GetCount();
        benchmark::DoNotOptimize(axis.GetYData());
    }
    state.counters["axis"] = static_cast<double>(total);
    state.SetItemsProcessed(state.iterations() * kChannels * kSamples);
}
BENCHMARK(BM_MergeAxisOfChannels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The bound: the same merges of plain sorted vectors (no tolerance test, no flags).
void BM_StdMergeBound(benchmark::State& state)
{
    const auto channels = MakePositions(state.range(0) != 0);
    std::vector<std::vector<double>> values;
    for (const auto& ch : channels) values.emplace_back(ch->GetYData(), ch->GetYData() + ch->GetCount());
    for (auto _ : state) {
        std::vector<double> axis;
        for (const auto& v : values) {
            std::vector<double> merged(axis.size() + v.size());
            std::merge(axis.begin(), axis.end(), v.begin(), v.end(), merged.begin());
            axis.swap(merged);
        }
        benchmark::DoNotOptimize(axis.data());
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kSamples);
}
BENCHMARK(BM_StdMergeBound)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
