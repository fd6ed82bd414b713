// The virtual grid of the value list: 8 columns over 1 million (and 2^28) rows in a 1920 x 1080 back
// buffer; a host fills the visible rows on event 19 with std::to_chars, as the value list does.
// BM_GridPageDown pages down (event 19, fill, DrawTable); BM_GridThumbJumps jumps the thumb 100 times
// to spread positions (each: event 19, fill, DrawTable). Each is measured against a bound in the same
// run: the same texts of one screen formatted with std::to_chars and drawn by plain QPainter::drawText
// calls into an image of the same size, with nothing else. Counters: "ratio" = grid time / bound time,
// "goal" the ratio to stay under.
#include "controls/spreadsheet.h"
#include "platform/qt/device_context.h"
#include "platform/window.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>

namespace {

constexpr int kColumns = 8;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kRatioGoal = 2.0;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "grid_bench";
    static char* argv[] = {name, nullptr};
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

int FormatCell(std::int64_t row, int column, char* out)
{
    const double value = static_cast<double>(row) * 0.001 + column;
    return static_cast<int>(std::to_chars(out, out + 32, value).ptr - out);
}

// A host window holding a virtual grid that it fills on event 19.
class Host {
public:
    explicit Host(std::int32_t rows)
        : m_handle([this](std::uint32_t message, WPARAM, LPARAM l) {
              if (message == WM_USER + 12) Fill(*reinterpret_cast<const TVRGridVisibleRange*>(l));
              return LRESULT(0);
          })
    {
        m_window.resize(kWidth + 40, kHeight + 40);
        grid.SetVirtualMode(true);
        for (int c = 0; c < kColumns; ++c) grid.AddColumn(("Channel " + std::to_string(c)).c_str(), 200);
        grid.SetSizeMode(2, 0);
        grid.Create(&m_window, 0, CTVRRect(0, 0, kWidth, kHeight), 0, false);
        grid.SetRowCount(rows);
        grid.UpdateScrollBars();
        grid.resize(kWidth + grid.verticalScrollBar()->sizeHint().width(), kHeight);
        grid.RegisterEvent(kGridEventFillRows, WM_USER + 12, m_handle.Get());
        m_window.show();
        QApplication::processEvents();
        grid.Refresh(true, false);
    }
    void Draw() { grid.DrawTable(*grid.GetBackBufferContext()); }

private:
    QWidget m_window;  // made first, gone last: the grid is its child

public:
    CTVRSpreadsheet grid;

private:
    void Fill(const TVRGridVisibleRange& range)
    {
        char text[32];
        for (std::int64_t row = range.firstRow; row <= range.lastRow; ++row) {
            const auto stored = static_cast<std::int32_t>(row - range.firstRow);
            for (int c = 0; c < kColumns; ++c) {
                grid.SetCellText(c, stored, CTVRString(text, FormatCell(row, c, text)));
            }
        }
        grid.Refresh(false, true);
    }

    tvr::platform::WindowHandle m_handle;
};

// The bound: one screen of the same texts drawn with plain drawText calls.
double BoundSeconds(std::int64_t firstRow, int rows)
{
    static QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const auto t0 = std::chrono::steady_clock::now();
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(CTVRFont().GetFont()->font);
    char text[32];
    for (int k = 0; k < rows; ++k) {
        for (int c = 0; c < kColumns; ++c) {
            const int n = FormatCell(firstRow + k, c, text);
            painter.drawText(QRect(1 + c * 201, 22 + k * 21, 200, 20), Qt::AlignCenter,
                             QString::fromLatin1(text, n));
        }
    }
    painter.end();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Report(benchmark::State& state, double gridTotal, double boundTotal)
{
    state.counters["bound_ms"] = 1000.0 * boundTotal / static_cast<double>(state.iterations());
    state.counters["ratio"] = boundTotal > 0 ? gridTotal / boundTotal : 0.0;
    state.counters["goal"] = kRatioGoal;
}

void BM_GridPageDown(benchmark::State& state)
{
    App();
    Host host(static_cast<std::int32_t>(state.range(0)));
    double gridTotal = 0;
    double boundTotal = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        host.grid.OnVScroll(CTVRSpreadsheet::ScrollCode::PageDown, 0);
        if (host.grid.IsAtEnd()) host.grid.OnVScroll(CTVRSpreadsheet::ScrollCode::Top, 0);
        host.Draw();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(seconds);
        gridTotal += seconds;
        const TVRGridVisibleRange& range = host.grid.GetVisibleRange();
        boundTotal += BoundSeconds(range.firstRow, static_cast<int>(range.lastRow - range.firstRow + 1));
    }
    Report(state, gridTotal, boundTotal);
    state.counters["rows_drawn"] =
        static_cast<double>(host.grid.GetVisibleRange().lastRow - host.grid.GetVisibleRange().firstRow + 1);
    state.counters["buffer_width"] =
        host.grid.GetBackBuffer() != nullptr ? host.grid.GetBackBuffer()->width() : 0;
}
BENCHMARK(BM_GridPageDown)->Arg(1'000'000)->Arg(1 << 28)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GridThumbJumps(benchmark::State& state)
{
    App();
    Host host(static_cast<std::int32_t>(state.range(0)));
    std::mt19937_64 random(42);
    const std::int64_t last = host.grid.Geometry().VerticalBar().max;
    double gridTotal = 0;
    double boundTotal = 0;
    for (auto _ : state) {
        double bound = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (int jump = 0; jump < 100; ++jump) {
            host.grid.OnVScroll(CTVRSpreadsheet::ScrollCode::ThumbPosition,
                                static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(last)));
            host.Draw();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(seconds);
        gridTotal += seconds;
        const TVRGridVisibleRange& range = host.grid.GetVisibleRange();
        for (int jump = 0; jump < 100; ++jump) {
            bound += BoundSeconds(range.firstRow, static_cast<int>(range.lastRow - range.firstRow + 1));
        }
        boundTotal += bound;
    }
    Report(state, gridTotal, boundTotal);
}
BENCHMARK(BM_GridThumbJumps)->Arg(1'000'000)->Arg(1 << 28)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
