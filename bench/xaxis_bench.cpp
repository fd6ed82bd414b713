// Laying out an X axis whose ticks sit on samples of an X channel: the automatic step search over a
// 10 M-sample channel in which no value is a multiple of the candidate steps, against one plain pass
// over the same samples in the same run.
#include "curvewnd/curve_wnd.h"
#include "curvewnd/x_axis.h"
#include "model/channel.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace {

constexpr std::uint32_t kSamples = 10'000'000;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "xaxis_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Values 1.0 .. 1.9: the integer part is 1, a multiple of no step of 2 or more.
CTVRChannel& XChannel()
{
    static std::unique_ptr<CTVRChannel> channel;
    if (!channel) {
        channel = std::make_unique<CTVRChannel>();
        channel->SetCapacity(kSamples);
        for (std::uint32_t i = 0; i < kSamples; ++i) channel->AppendValue(1.0 + (i % 10) * 0.1, false, 1);
    }
    return *channel;
}

void BM_AutoTicksChannelAxis(benchmark::State& state)
{
    App();
    CTVRCurveWnd wnd;
    wnd.SetXChannel(&XChannel());
    CTVRXAxis& axis = *wnd.GetXAxis();
    axis.SetRect(CTVRRect(0, 0, 1923, 40));
    axis.SetType(CTVRXAxis::kTypeChannel);
    axis.SetRange(0.0, kSamples - 1.0, 1, false);
    for (auto _ : state) {
        axis.AutoTicks();
        benchmark::DoNotOptimize(axis.GetTickCount());
    }
    state.counters["ticks"] = static_cast<double>(axis.GetTickCount());
}
BENCHMARK(BM_AutoTicksChannelAxis)->Unit(benchmark::kMillisecond)->Iterations(5);

// The bound: one plain pass reading every sample (a sum the compiler must keep).
void BM_PlainPass(benchmark::State& state)
{
    const CTVRChannel& channel = XChannel();
    for (auto _ : state) {
        const double* y = channel.GetYData();
        double sum = 0.0;
        for (std::uint32_t i = 0; i < channel.GetCount(); ++i) sum += y[i];
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
