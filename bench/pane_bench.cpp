// Refitting every Y axis of a curve window (8 panes, one 10 M-sample channel each) after the first fit,
// against one plain CTVRChannel::GetValueRange pass over the same samples measured in the same run.
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/x_axis.h"
#include "model/channel.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kSamples = 10'000'000;
constexpr int kPanes = 8;

QApplication& App()
{
    // The argument count and name are static because the application object keeps them for its
    // whole life, which here lasts until the program ends.
    static int argc = 1;
    static char name[] = "pane_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

std::vector<std::unique_ptr<CTVRChannel>>& Channels()
{
    // Filled on the first call only, so the 80 million samples are built once and shared by every
    // run; channel p swings within ±(p+1), e.g. pane 7 within ±8.
    static std::vector<std::unique_ptr<CTVRChannel>> channels;
    if (channels.empty()) {
        for (int p = 0; p < kPanes; ++p) {
            auto ch = std::make_unique<CTVRChannel>();
            ch->SetCapacity(kSamples);
            for (std::uint32_t i = 0; i < kSamples; ++i)
                ch->AppendValue(std::sin(i * 1e-5 + p) * (p + 1), false, 1);
            channels.push_back(std::move(ch));
        }
    }
    return channels;
}

void BM_RefitYAxes(benchmark::State& state)
{
    App();
    CTVRCurveWnd wnd;
    // Seven added panes, together with the window's first, give panes 0 to 7.
    for (int p = 1; p < kPanes; ++p) wnd.AddPane();
    for (int p = 0; p < kPanes; ++p)
        wnd.GetPane(p)->AddPlotAuto(Channels()[p].get(), wnd.GetXAxis(), 0, false);
    // The bound: one plain range pass over the same samples.
    const auto start = std::chrono::steady_clock::now();
    double sink = 0.0;
    for (const auto& ch : Channels()) {
        double lo = 0.0;
        double hi = 0.0;
        ch->GetValueRange(lo, hi, false);
        sink += lo + hi;
    }
    benchmark::DoNotOptimize(sink);
    const double plain =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    double total = 0.0;
    // The benchmark's own timer also counts the loop overhead, so each refit is timed by hand in
    // milliseconds.
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int p = 0; p < kPanes; ++p) wnd.GetPane(p)->UpdateYAxisUnits();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    // The mean over the 50 iterations; e.g. 40 ms against a 20 ms plain pass gives a ratio of 2.
    const double refit = total / static_cast<double>(state.iterations());
    state.counters["refit_ms"] = refit;
    state.counters["plain_range_ms"] = plain;
    state.counters["ratio"] = refit / plain;
}
BENCHMARK(BM_RefitYAxes)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
