// Drawing a 10 M-sample explicit-x channel that holds one infinite stamp in the middle: the samples that
// have a place are drawn from a copy of them, made once per state of the data. The steady frame (copy
// kept) and the first frame after the data changed (copy made) are reported as ratios to the same frame
// of the channel without the infinite stamp, measured in the same run; the copy's size is reported
// beside the channel's own.
#include "bench/bench_app.h"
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

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

constexpr std::uint32_t kSamples = 10'000'000;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::unique_ptr<CTVRChannel> Channel(bool lostStamp)
{
    auto ch = std::make_unique<CTVRChannel>();
    ch->SetCapacity(kSamples);
    for (std::uint32_t i = 0; i < kSamples; ++i) {
        const double x = lostStamp && i == kSamples / 2 ? std::numeric_limits<double>::infinity() : i * 1e-3;
        ch->AppendXY(x, std::sin(i * 1e-5) * 4.0 + 5.0);
    }
    return ch;
}

struct Window {
    explicit Window(CTVRChannel& channel)
    {
        tvr::bench::App("lost_stamp_draw_bench");
        wnd = std::make_unique<CTVRCurveWnd>();
        CTVRCurvePane* pane = wnd->GetPane(0);
        CTVRYAxis* y = pane->GetYAxis(pane->AppendYAxis(std::make_unique<CTVRYAxis>(wnd.get())));
        y->SetRects(CTVRRect(0, 10, 60, kHeight - 40), CTVRRect(0, 10, 60, kHeight - 40));
        y->SetRange(0.0, 10.0, 1);
        CTVRXAxis* x = wnd->GetXAxis();
        x->SetRect(CTVRRect(59, kHeight - 40, kWidth - 1, kHeight));
        x->SetRange(0.0, kSamples * 1e-3, 1, true);
        auto plot = std::make_unique<CTVRPlot>(wnd.get());
        plot->Attach(&channel, x, y);
        plot->SetRects(CTVRRect(60, 11, kWidth - 4, kHeight - 41),
                       CTVRRect(60, 11, kWidth - 4, kHeight - 41));
        pane->AppendPlot(std::move(plot));
        image = QImage(kWidth, kHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        dc = std::make_unique<tvr::platform::DeviceContext>(&image);
        context.SetDC(dc.get());
    }
    double FrameMs()
    {
        const auto start = std::chrono::steady_clock::now();
        wnd->GetPane(0)->GetPlot(0)->Draw(context, 0);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    ~Window() { context.SetDC(nullptr); }

    std::unique_ptr<CTVRCurveWnd> wnd;
    QImage image;
    std::unique_ptr<tvr::platform::DeviceContext> dc;
    CTVRDrawContext context;
};

// Mean of frames; `changed` marks the data changed before each frame (a value rewritten in place), so
// that every frame starts from a new state of the data.
double MeanFrameMs(CTVRChannel& channel, bool changed, int frames)
{
    Window window(channel);
    window.FrameMs();
    double total = 0.0;
    for (int f = 0; f < frames; ++f) {
        if (changed) channel.SetValueAt(1, 5.0 + f * 1e-3);
        total += window.FrameMs();
    }
    return total / frames;
}

void BM_LostStampFrame(benchmark::State& state)
{
    const bool changed = state.range(0) != 0;
    auto whole = Channel(false);
    auto lost = Channel(true);
    for (auto _ : state) {
        const double bound = MeanFrameMs(*whole, changed, 5);
        const double frame = MeanFrameMs(*lost, changed, 5);
        state.counters["frame_ms"] = frame;
        state.counters["bound_ms"] = bound;
        state.counters["ratio"] = frame / bound;
    }
    // The copy holds the placed samples' x and y and a flag byte each.
    state.counters["copy_mb"] = (kSamples - 1) * 17.0 / 1e6;
    state.counters["channel_mb"] = kSamples * 16.0 / 1e6;
}
BENCHMARK(BM_LostStampFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
