// CSV export of 8 channels of 1 million samples each in layouts 1 (date and time columns, milliseconds)
// and 7 (relative seconds), each against a bound measured in the same run: the same numbers written
// with std::to_chars into one buffer, separated and in lines, with nothing else around them.
// The counter "ratio" is export time / bound time (goal: at most 3).
#include "formats/ascii_file.h"
#include "model/channel.h"
#include "model/channel_list.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kChannels = 8;
constexpr std::uint32_t kSamples = 1'000'000;

const CTVRChannelList& Channels()
{
    static std::unique_ptr<CTVRChannelList> list;
    if (!list) {
        list = std::make_unique<CTVRChannelList>();
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            CTVRChannel& ch = *list->GetAt(static_cast<std::uint32_t>(list->AddNew()));
            ch.m_name = "Channel";
            ch.m_unit = "V";
            ch.m_startTime = CTVRTime(2023, 3, 15, 10, 0, 0.0);
            ch.m_dx = 0.001;
            double* y = ch.BeginAppend(kSamples);
            for (std::uint32_t i = 0; i < kSamples; ++i)
                y[i] = 20.0 * (c + 1) + 5.0 * std::sin(i * 0.001 + c);
            ch.CommitAppend(kSamples);
        }
    }
    return *list;
}

// The bound: every value of every channel as fixed-point text with 3 decimals, a separator after each
// and a line end after each row, into one buffer allocated once.
double BoundSeconds(const CTVRChannelList& list)
{
    std::vector<char> buffer(static_cast<std::size_t>(kChannels) * kSamples * 16 + 1024);
    const auto t0 = std::chrono::steady_clock::now();
    char* p = buffer.data();
    char* end = buffer.data() + buffer.size();
    std::vector<const double*> ys;
    for (std::uint32_t c = 0; c < kChannels; ++c) ys.push_back(list.GetAt(c)->GetYData());
    for (std::uint32_t i = 0; i < kSamples; ++i) {
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            p = std::to_chars(p, end, ys[c][i], std::chars_format::fixed, 3).ptr;
            *p++ = ',';
        }
        *p++ = '\r';
        *p++ = '\n';
    }
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CsvExport(benchmark::State& state)
{
    const CTVRChannelList& list = Channels();
    CAsciiOptions options;
    options.Format = static_cast<std::int32_t>(state.range(0));
    options.FractionTime = options.Format == CAsciiOptions::kFormatCsvTime ? 3 : 0;
    double exportTotal = 0.0;
    double boundTotal = 0.0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        CAsciiFile file;
        file.OpenMemory();
        const auto t0 = std::chrono::steady_clock::now();
        const std::int32_t result = file.WriteChannels(list, options);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (result != 0) state.SkipWithError("export failed");
        bytes = file.Buffer().GetSize();
        state.SetIterationTime(seconds);
        exportTotal += seconds;
        boundTotal += BoundSeconds(list);
    }
    state.counters["bound_ms"] = 1000.0 * boundTotal / static_cast<double>(state.iterations());
    state.counters["ratio"] = exportTotal / boundTotal;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_CsvExport)->Arg(1)->Arg(7)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
