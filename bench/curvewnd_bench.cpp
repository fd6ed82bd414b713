// A whole curve window frame: 8 panes of one 10 M-sample plot each on a 1920 x 1080 window. One Redraw
// (layout, backgrounds, axes, grids and curves into the back buffer) against drawing the same 8 plots alone
// into the same buffer in the same run (goal <= 1.3x and <= 16 ms); the vertical window against the
// horizontal one (goal <= 1.2x); the size of the clipboard SVG of 8 x 1 M samples at 15 x 15 cm (goal
// <= 300 KB). A moving view shows what a frame costs when every curve moves.
#include "controls/draw_context.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "model/channel.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kPanes = 8;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "curvewnd_bench";
    static char* argv[] = {name, nullptr};
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

// Slow sines with noise, one unit per channel so that each gets a pane of its own.
std::vector<std::unique_ptr<CTVRChannel>>& Channels(std::uint32_t samples)
{
    static std::vector<std::unique_ptr<CTVRChannel>> sets[2];
    auto& set = sets[samples > 1'000'000 ? 1 : 0];
    if (set.empty()) {
        for (int p = 0; p < kPanes; ++p) {
            auto ch = std::make_unique<CTVRChannel>();
            ch->SetCapacity(samples);
            ch->m_dx = 1e-3;
            ch->m_unit = "U";
            ch->m_unit += p;
            std::uint32_t seed = 4711u + p;
            for (std::uint32_t i = 0; i < samples; ++i) {
                seed = seed * 1664525u + 1013904223u;
                ch->AppendValue(std::sin(i * 1e-5 + p) * 4.0 + (seed >> 8) * (1.0 / (1 << 24)), false, 1);
            }
            set.push_back(std::move(ch));
        }
    }
    return set;
}

std::unique_ptr<CTVRCurveWnd> MakeWindow(std::uint32_t samples, int orientation)
{
    App();
    auto wnd = std::make_unique<CTVRCurveWnd>();
    wnd->SetOrientationValue(orientation);
    wnd->SetAutoRedraw(false, false);
    wnd->Create("bench", 0, CTVRRect(0, 0, kWidth, kHeight), nullptr);
    for (const auto& ch : Channels(samples)) wnd->AddChannel(ch.get(), 2, 2);
    wnd->SetAutoRedraw(true, false);  // lays out, builds the summaries
    return wnd;
}

double Ms(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The 8 plots drawn alone into the window's back buffer: the bound of one frame.
double PlotsAloneMs(CTVRCurveWnd& wnd)
{
    const auto start = std::chrono::steady_clock::now();
    for (int p = 0; p < wnd.GetPaneCount(); ++p) {
        CTVRCurvePane* pane = wnd.GetPane(p);
        for (int i = 0; i < pane->GetPlotCount(); ++i) pane->GetPlot(i)->Draw(wnd.GetDrawContext(), i);
    }
    return Ms(start);
}

void BM_Redraw(benchmark::State& state)
{
    const int orientation = static_cast<int>(state.range(0));
    auto wnd = MakeWindow(10'000'000, orientation);
    double alone = 0.0, total = 0.0;
    for (auto _ : state) {
        alone += PlotsAloneMs(*wnd);
        const auto start = std::chrono::steady_clock::now();
        wnd->Redraw();
        total += Ms(start);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_ms"] = total / n;
    state.counters["plots_alone_ms"] = alone / n;
    state.counters["ratio"] = total / alone;
}
BENCHMARK(BM_Redraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(50);

// The same while the view moves on by about 10 pixels a frame (60 % of the data in view): each frame puts
// the background back under the last frame's curves.
void BM_RedrawScrolling(benchmark::State& state)
{
    auto wnd = MakeWindow(10'000'000, 0);
    const double span = 10'000.0 * 0.6;
    double from = 0.0;
    double alone = 0.0, total = 0.0;
    for (auto _ : state) {
        from += span / 200.0;
        wnd->SetXRange(from, from + span, 0, false);
        auto start = std::chrono::steady_clock::now();
        wnd->Redraw();
        total += Ms(start);
        alone += PlotsAloneMs(*wnd);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["frame_ms"] = total / n;
    state.counters["plots_alone_ms"] = alone / n;
    state.counters["ratio"] = total / alone;
}
BENCHMARK(BM_RedrawScrolling)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_ClipboardSvg(benchmark::State& state)
{
    auto wnd = MakeWindow(1'000'000, 0);
    wnd->SetScreenDpi(96, 96);
    QByteArray svg;
    for (auto _ : state) {
        svg.clear();
        wnd->RenderClipboardPicture(15.0, 15.0, 1.0, &svg, nullptr);
        benchmark::DoNotOptimize(svg.size());
    }
    state.counters["svg_kb"] = svg.size() / 1024.0;
}
BENCHMARK(BM_ClipboardSvg)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
