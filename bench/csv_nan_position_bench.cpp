// CSV export of an explicit-x channel of 1 million samples one of whose positions is not a number (a damaged
// x block), against the export of the same channel with every position a number, in the same run, in
// layouts 1 (date and time columns) and 7 (relative seconds). The position that is not a number makes the
// export ask the channel for each row instead of walking its positions; each answer must still take
// O(log n), not a scan of the channel. A second channel, a valve at 400 Hz between the first one's
// samples, adds rows where the first one's value is interpolated (missing values filled). The export goes
// to /dev/null. Counters: "ratio" = time with the NaN / time without, "goal" the ratio to stay under.
#include "formats/ascii_file.h"
#include "model/channel.h"
#include "model/channel_list.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

constexpr std::uint32_t kSamples = 1'000'000;
constexpr double kRatioGoal = 1.5;

std::unique_ptr<CTVRChannelList> MakeChannels(bool lostPosition)
{
    auto list = std::make_unique<CTVRChannelList>();
    CTVRChannel& pos = *list->GetAt(static_cast<std::uint32_t>(list->AddNew()));
    pos.m_name = "Position";
    pos.m_unit = "mm";
    pos.m_startTime = CTVRTime(2023, 3, 15, 10, 0, 0.0);
    pos.SetCapacity(kSamples);
    for (std::uint32_t i = 0; i < kSamples; ++i) pos.AppendXY(i * 0.001, std::sin(i * 0.001) * 50.0);
    // Lost where every halving search over the positions starts: each of them meets it.
    if (lostPosition) pos.GetXDataForWrite()[(kSamples - 1) / 2] = std::numeric_limits<double>::quiet_NaN();
    CTVRChannel& valve = *list->GetAt(static_cast<std::uint32_t>(list->AddNew()));
    valve.m_name = "Valve";
    valve.m_startTime = pos.m_startTime;
    valve.m_dx = 0.0025;
    valve.m_x0 = 0.0005;
    valve.SetCapacity(kSamples * 2 / 5);
    for (std::uint32_t i = 0; i < kSamples * 2 / 5; ++i) valve.AppendValue((i / 100) % 2, false, 1);
    return list;
}

double ExportSeconds(const CTVRChannelList& list, const CAsciiOptions& options, benchmark::State& state)
{
    CAsciiFile file;
    if (file.Open("/dev/null") != 0) state.SkipWithError("cannot open /dev/null");
    const auto t0 = std::chrono::steady_clock::now();
    std::int32_t result = file.WriteChannels(list, options);
    if (result == 0) result = file.Close();
    if (result != 0) state.SkipWithError("export failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CsvExportWithAPositionThatIsNotANumber(benchmark::State& state)
{
    static const std::unique_ptr<CTVRChannelList> clean = MakeChannels(false);
    static const std::unique_ptr<CTVRChannelList> damaged = MakeChannels(true);
    CAsciiOptions options;
    options.Format = static_cast<std::int32_t>(state.range(0));
    options.Fraction = 3;
    options.FractionTime = 4;
    options.bMissingValues = 1;
    double damagedTotal = 0.0;
    double cleanTotal = 0.0;
    for (auto _ : state) {
        const double seconds = ExportSeconds(*damaged, options, state);
        state.SetIterationTime(seconds);
        damagedTotal += seconds;
        cleanTotal += ExportSeconds(*clean, options, state);
    }
    state.counters["clean_ms"] = 1000.0 * cleanTotal / static_cast<double>(state.iterations());
    state.counters["ratio"] = damagedTotal / cleanTotal;
    state.counters["goal"] = kRatioGoal;
}
BENCHMARK(BM_CsvExportWithAPositionThatIsNotANumber)
    ->Arg(1)
    ->Arg(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
