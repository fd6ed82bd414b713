// Moving the simple measurement cursor over a 1920 x 1080 window of 8 panes with 10 M samples each: one
// mouse move (lines inverted in the back buffer, value tips, read-out, event 13) against one Redraw of the
// same window in the same run (goal <= 0.05x).
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "model/channel.h"
#include "platform/window.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Times one mouse move of the simple measurement cursor against a full Redraw of the same window.
// The window gets eight 10 M-sample channels, forwards event 13 to a hidden host window, and
// starts the measurement near the first pane's top-left corner. Three Redraws are averaged before
// the loop. Each iteration then moves the cursor 7 pixels along a fixed row and times only
// OnMouseMove. The counters report both averages and their ratio.
constexpr int kPanes = 8;
constexpr std::uint32_t kSamples = 10'000'000;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "cursor_bench";
    static char* argv[] = {name, nullptr};
    // The platform must be chosen before the QApplication is built, so it is set here and only
    // when the environment gives none.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

std::vector<std::unique_ptr<CTVRChannel>>& Channels()
{
    static std::vector<std::unique_ptr<CTVRChannel>> set;
    // Built once, on first use, and kept for the whole process.
    if (set.empty()) {
        for (int p = 0; p < kPanes; ++p) {
            auto ch = std::make_unique<CTVRChannel>();
            ch->SetCapacity(kSamples);
            ch->m_dx = 1e-3;
            ch->m_unit = "U";
            ch->m_unit += static_cast<std::int32_t>(p);
            for (std::uint32_t i = 0; i < kSamples; ++i)
                ch->AppendValue(std::sin(i * 1e-5 + p) * 4.0, false, 1);
            set.push_back(std::move(ch));
        }
    }
    return set;
}

double Ms(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_CursorMove(benchmark::State& state)
{
    App();
    CTVRCurveWnd wnd;
    wnd.SetAutoRedraw(false, false);
    wnd.Create("bench", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, kWidth, kHeight), nullptr);
    for (const auto& ch : Channels()) wnd.AddChannel(ch.get(), 2, 2);
    wnd.SetAutoRedraw(true, false);
    tvr::platform::WindowHandle host([](std::uint32_t, WPARAM, LPARAM) { return LRESULT{0}; });
    wnd.RegisterEvent(13, WM_USER + 13, host.Get());
    const CTVRRect clip = wnd.GetPane(0)->GetClipRect();
    wnd.StartSimpleMeasure(CTVRPoint{clip.left + 10, clip.top + 10});

    double redraw = 0.0;
    // Each of the three Redraws adds a third of its time, so redraw ends as their mean.
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        wnd.Redraw();
        redraw += Ms(start) / 3.0;
    }
    double moves = 0.0;
    std::int32_t x = clip.left + 10;
    for (auto _ : state) {
        // The cursor steps right by 7 pixels and jumps back to clip.left + 10 once a step would
        // reach clip.right.
        x = x + 7 < clip.right ? x + 7 : clip.left + 10;
        const auto start = std::chrono::steady_clock::now();
        wnd.OnMouseMove(0, CTVRPoint{x, clip.top + 20});
        moves += Ms(start);
        // Posted messages are handled after the timed span, so delivering event 13 to the host is
        // not part of the move time.
        tvr::platform::DispatchPostedMessages();
    }
    // The host is destroyed before wnd, so the event must be unregistered while the host is still
    // alive.
    wnd.UnregisterEvent(13, host.Get());
    const double move = moves / static_cast<double>(state.iterations());
    state.counters["move_ms"] = move;
    state.counters["redraw_ms"] = redraw;
    state.counters["ratio"] = move / redraw;
}
BENCHMARK(BM_CursorMove)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
