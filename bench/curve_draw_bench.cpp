// Drawing a curve window's frame: 8 plots of 10 M samples each in view, on a 1920 x 1080 back buffer,
// equidistant and explicit-x (ascending). The steady frame (summaries built) is reported as a ratio to a
// plain one-thread per-column min/max scan of the same 80 M samples measured in the same run; the first
// frame, which builds the summaries, is reported too.
#include "controls/draw_context.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"
#include "platform/qt/device_context.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kSamples = 10'000'000;
constexpr int kPlots = 8;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "curve_draw_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Slow sines with noise; the explicit-x set has slightly uneven steps.
std::vector<std::unique_ptr<CTVRChannel>>& Channels(bool explicitX)
{
    static std::vector<std::unique_ptr<CTVRChannel>> sets[2];
    auto& set = sets[explicitX ? 1 : 0];
    if (set.empty()) {
        for (int p = 0; p < kPlots; ++p) {
            auto ch = std::make_unique<CTVRChannel>();
            ch->SetCapacity(kSamples);
            ch->m_dx = 1e-3;
            std::uint32_t seed = 12345u + p;
            for (std::uint32_t i = 0; i < kSamples; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const double y = std::sin(i * 1e-5 + p) * 4.0 + 5.0 + (seed >> 8) * (1.0 / (1 << 24)) - 0.5;
                if (explicitX)
                    ch->AppendXY(i * 1e-3 + (i % 5) * 1e-5, y);
                else
                    ch->AppendValue(y, false, 1);
            }
            set.push_back(std::move(ch));
        }
    }
    return set;
}

// The bound: per pixel column the min and max of its samples, one thread, plain loops. The function and
// its loops are aligned: otherwise the inner loop ran half as fast in some builds as in others (it
// straddled a fetch block) and the ratio followed the code layout rather than the drawing.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((noinline, aligned(64), optimize("align-loops=64")))
#endif
double
PlainScanMs(bool explicitX)
{
    const auto start = std::chrono::steady_clock::now();
    double sink = 0.0;
    for (const auto& ch : Channels(explicitX)) {
        const double* y = ch->GetYData();
        const std::uint32_t n = ch->GetCount();
        for (int col = 0; col < kWidth; ++col) {
            const std::uint32_t i0 = static_cast<std::uint32_t>(std::uint64_t{n} * col / kWidth);
            const std::uint32_t i1 = static_cast<std::uint32_t>(std::uint64_t{n} * (col + 1) / kWidth);
            double lo = y[i0];
            double hi = y[i0];
            for (std::uint32_t i = i0; i < i1; ++i) {
                lo = std::min(lo, y[i]);
                hi = std::max(hi, y[i]);
            }
            sink += lo + hi;
        }
    }
    benchmark::DoNotOptimize(sink);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Window {
    explicit Window(bool explicitX)
    {
        App();
        wnd = std::make_unique<CTVRCurveWnd>();
        CTVRCurvePane* pane = wnd->GetPane(0);
        CTVRYAxis* y = pane->GetYAxis(pane->AppendYAxis(std::make_unique<CTVRYAxis>(wnd.get())));
        y->SetRects(CTVRRect(0, 10, 60, kHeight - 40), CTVRRect(0, 10, 60, kHeight - 40));
        y->SetRange(0.0, 10.0, 1);
        CTVRXAxis* x = wnd->GetXAxis();
        x->SetRect(CTVRRect(59, kHeight - 40, kWidth - 1, kHeight));
        x->SetRange(0.0, kSamples * 1e-3, 1, true);
        for (const auto& ch : Channels(explicitX)) {
            auto plot = std::make_unique<CTVRPlot>(wnd.get());
            plot->Attach(ch.get(), x, y);
            plot->SetRects(CTVRRect(60, 11, kWidth - 4, kHeight - 41),
                           CTVRRect(60, 11, kWidth - 4, kHeight - 41));
            pane->AppendPlot(std::move(plot));
        }
        image = QImage(kWidth, kHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        dc = std::make_unique<tvr::platform::DeviceContext>(&image);
        context.SetDC(dc.get());
    }
    void Frame()
    {
        CTVRCurvePane* pane = wnd->GetPane(0);
        for (int i = 0; i < pane->GetPlotCount(); ++i) pane->GetPlot(i)->Draw(context, i);
    }
    ~Window() { context.SetDC(nullptr); }

    std::unique_ptr<CTVRCurveWnd> wnd;
    QImage image;
    std::unique_ptr<tvr::platform::DeviceContext> dc;
    CTVRDrawContext context;
};

void BM_SteadyFrame(benchmark::State& state)
{
    const bool explicitX = state.range(0) != 0;
    Window window(explicitX);
    window.Frame();  // builds the summaries
    const double plain = PlainScanMs(explicitX);
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        window.Frame();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double frame = total / static_cast<double>(state.iterations());
    state.counters["frame_ms"] = frame;
    state.counters["plain_scan_ms"] = plain;
    state.counters["ratio"] = frame / plain;
}
BENCHMARK(BM_SteadyFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FirstFrame(benchmark::State& state)
{
    const bool explicitX = state.range(0) != 0;
    const double plain = PlainScanMs(explicitX);
    double total = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<Window>(explicitX);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        window->Frame();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    const double frame = total / static_cast<double>(state.iterations());
    state.counters["frame_ms"] = frame;
    state.counters["ratio"] = frame / plain;
}
BENCHMARK(BM_FirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
