// The value dialogs over large recordings. Building the value table's rows: 8 channels of 10 M samples on
// one grid, and 10 M + 1 M samples on two distinct grids; the bound, measured in the same run, is
// std::merge of the same positions. Filling the cursor read-out with statistics over 8 x 10 M samples
// between cursors at the ends of the axis; the bound is one plain min/max/sum pass over the same samples.
#include "curvewnd/cursor_values_dlg.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/value_table_dlg.h"
#include "curvewnd/x_axis.h"
#include "model/channel.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
        benchmark::DoNotOptimize(dialog.GetRowList().data());
    }
    state.counters["rows"] = static_cast<double>(dialog.GetRowList().size());
}
BENCHMARK(BM_BuildRowList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
