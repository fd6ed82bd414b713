// The value dialogs over large recordings. Building the value table's rows: 8 channels of 10 M samples on
// one grid, and 10 M + 1 M samples on two distinct grids; the bound, measured in the same run, is
// std::merge of the same positions. Filling the cursor read-out with statistics over 8 x 10 M samples
// between cursors at the ends of the axis; the bound is one plain min/max/sum pass over the same samples.
// Opening the table (Show as Table) on 8 channels of 10 M and of 62.5 M samples (640 MB and 4 GB) on one
// grid: the goal is under 0.3 s and 20 MB of resident memory beyond the samples for 4 GB; the 4 GB
// channels are made only where the machine has the memory, else the case says why it is skipped.
#include "bench/proc_bytes.h"
#include "curvewnd/cursor_values_dlg.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/value_table_dlg.h"
#include "curvewnd/x_axis.h"
#include "model/channel.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kSamples = 10'000'000;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "value_table_bench";
    static char* argv[] = {name, nullptr};
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

std::unique_ptr<CTVRChannel> MakeChannel(std::uint32_t n, double dx, int seed)
{
    auto ch = std::make_unique<CTVRChannel>();
    ch->SetCapacity(n);
    ch->m_dx = dx;
    // One recording's channels start at one time (a channel made later would otherwise start later).
    ch->m_startTime = CTVRTime(2026, 3, 1, 12, 0, 0);
    for (std::uint32_t i = 0; i < n; ++i) ch->AppendValue(std::sin(i * 1e-5 + seed) * 4.0, false, 1);
    return ch;
}

// 0: eight channels on one 1 ms grid; 1: 10 M at 1 ms and 1 M at 7 ms.
std::vector<std::unique_ptr<CTVRChannel>>& Channels(int set)
{
    static std::vector<std::unique_ptr<CTVRChannel>> sets[2];
    auto& channels = sets[set];
    if (channels.empty()) {
        if (set == 0) {
            for (int c = 0; c < 8; ++c) channels.push_back(MakeChannel(kSamples, 1e-3, c));
        } else {
            channels.push_back(MakeChannel(kSamples, 1e-3, 0));
            channels.push_back(MakeChannel(kSamples / 10, 7e-3, 1));
        }
    }
    return channels;
}

// Eight channels of n samples on one 1 ms grid, cheap to make; null where the memory is lacking.
const std::vector<std::unique_ptr<CTVRChannel>>* LongChannels(std::uint32_t n)
{
    static std::uint32_t made = 0;
    static std::vector<std::unique_ptr<CTVRChannel>> channels;
    if (made == n) return &channels;
    channels.clear();
    made = 0;
    // The samples and room for the rest of the process besides them.
    if (tvr::bench::ProcBytes("/proc/meminfo", "MemAvailable:") < 8ull * n * 8 + (2ull << 30)) return nullptr;
    for (int c = 0; c < 8; ++c) {
        auto ch = std::make_unique<CTVRChannel>();
        ch->SetCapacity(n);
        ch->m_dx = 1e-3;
        ch->m_startTime = CTVRTime(2026, 3, 1, 12, 0, 0);
        for (std::uint32_t i = 0; i < n; ++i) ch->AppendValue(static_cast<double>((i + c) % 1000), false, 1);
        channels.push_back(std::move(ch));
    }
    made = n;
    return &channels;
}

std::unique_ptr<CTVRCurveWnd> MakeWindow(int set)
{
    App();
    auto wnd = std::make_unique<CTVRCurveWnd>();
    wnd->SetAutoRedraw(false, false);
    wnd->Create("bench", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 1920, 1080), nullptr);
    for (const auto& ch : Channels(set)) wnd->AddChannel(ch.get(), 2, 2);
    return wnd;
}

void BM_BuildRowList(benchmark::State& state)
{
    const auto wnd = MakeWindow(static_cast<int>(state.range(0)));
    CTVRCurveTableDialog dialog(1, wnd.get());
    for (auto _ : state) {
        dialog.BuildRowList();
        benchmark::DoNotOptimize(dialog.GetRowCount());
    }
    state.counters["rows"] = static_cast<double>(dialog.GetRowCount());
}
BENCHMARK(BM_BuildRowList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ShowAsTable(benchmark::State& state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const auto* channels = LongChannels(n);
    if (channels == nullptr) {
        state.SkipWithError("not enough free memory for the channels of this case");
        return;
    }
    App();
    auto wnd = std::make_unique<CTVRCurveWnd>();
    wnd->SetAutoRedraw(false, false);
    wnd->Create("bench", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 1920, 1080), nullptr);
    for (const auto& ch : *channels) wnd->AddChannel(ch.get(), 2, 2);
    double seconds = 0.0;
    std::uint64_t peak = 0;
    for (auto _ : state) {
        {
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5";
        }
        const std::uint64_t before = tvr::bench::ProcBytes("/proc/self/status", "VmRSS:");
        const auto t0 = std::chrono::steady_clock::now();
        CTVRCurveTableDialog dialog(1, wnd.get());
        benchmark::DoNotOptimize(dialog.GetRowCount());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::uint64_t high = tvr::bench::ProcBytes("/proc/self/status", "VmHWM:");
        if (high > before) peak = std::max(peak, high - before);
    }
    seconds /= static_cast<double>(state.iterations());
    state.counters["open_s"] = seconds;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["goal_met"] = seconds < 0.3 && peak < 20e6 ? 1 : 0;
}
BENCHMARK(BM_ShowAsTable)->Arg(10'000'000)->Arg(62'500'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StdMergeBound(benchmark::State& state)
{
    std::vector<std::vector<double>> positions;
    for (const auto& ch : Channels(static_cast<int>(state.range(0)))) {
        std::vector<double> x(ch->GetCount());
        for (std::uint32_t i = 0; i < ch->GetCount(); ++i) x[i] = ch->GetXAt(i);
        positions.push_back(std::move(x));
    }
    for (auto _ : state) {
        std::vector<double> rows;
        for (const auto& x : positions) {
            std::vector<double> merged(rows.size() + x.size());
            std::merge(rows.begin(), rows.end(), x.begin(), x.end(), merged.begin());
            rows.swap(merged);
        }
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_StdMergeBound)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FillValuesWithStatistics(benchmark::State& state)
{
    const auto wnd = MakeWindow(0);
    wnd->SetAutoRedraw(true, false);
    CTVRCursorDialog dialog(1, wnd.get());
    dialog.OnCommand49046();
    const CTVRRect x = wnd->GetXAxis()->GetRect().GetNormalized();
    for (auto _ : state) dialog.Update(x.left + 1, x.right - 2, false, false);
}
BENCHMARK(BM_FillValuesWithStatistics)->Unit(benchmark::kMillisecond);

void BM_MinMaxSumBound(benchmark::State& state)
{
    const auto& channels = Channels(0);
    for (auto _ : state) {
        for (const auto& ch : channels) {
            const double* y = ch->GetYData();
            double lo = y[0], hi = y[0], sum = 0.0;
            for (std::uint32_t i = 0; i < ch->GetCount(); ++i) {
                lo = std::min(lo, y[i]);
                hi = std::max(hi, y[i]);
                sum += y[i];
            }
            benchmark::DoNotOptimize(lo + hi + sum);
        }
    }
}
BENCHMARK(BM_MinMaxSumBound)->Unit(benchmark::kMillisecond);

}  // namespace
