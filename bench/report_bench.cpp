// A 20-page report to PDF (A4 at 300 dpi, each page one twentieth of the X range) over 8 channels of
// 10 M samples against the same 20 pages over 8 channels of 100 k samples, in the same run (goal <= 1.5x):
// every page's temporary curve window shows the record's channels in place and draws from the min/max
// summary the live window already holds, so no page copies or scans all samples.
#include "app/report_page.h"
#include "curvewnd/curve_wnd.h"
#include "model/channel.h"
#include "model/record.h"
#include "platform/qt/device_context.h"

#include <QApplication>
#include <QPrinter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

constexpr int kChannels = 8;
constexpr int kPages = 20;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "report_bench";
    static char* argv[] = {name, nullptr};
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(argc, argv);
    return app;
}

// A recording of 8 noisy sines, one unit each (a pane per channel), shown in a live curves window.
struct Shown {
    CTVRRecord record;
    std::unique_ptr<CTVRCurveWnd> live;
};

Shown& Recording(std::uint32_t samples)
{
    static std::map<std::uint32_t, std::unique_ptr<Shown>> made;
    auto& slot = made[samples];
    if (slot) return *slot;
    App();
    slot = std::make_unique<Shown>();
    for (int c = 0; c < kChannels; ++c) {
        CTVRChannel& ch = *slot->record.GetChannels().GetAt(
            static_cast<std::uint32_t>(slot->record.GetChannels().AddNew()));
        ch.SetCapacity(samples);
        ch.m_dx = 1e-3;
        ch.m_name = "C";
        ch.m_name += c;
        ch.m_unit = "U";
        ch.m_unit += c;
        std::uint32_t seed = 4711u + c;
        const double w = 20.0 * 6.283185307 / samples;
        for (std::uint32_t i = 0; i < samples; ++i) {
            seed = seed * 1664525u + 1013904223u;
            ch.AppendValue(std::sin(i * w + c) * 4.0 + (seed >> 8) * (1.0 / (1 << 24)), false, 1);
        }
    }
    slot->live = std::make_unique<CTVRCurveWnd>();
    slot->live->SetAutoRedraw(false, false);
    slot->live->Create("Kurvenfenster", 0, CTVRRect(0, 0, 1600, 1000), nullptr);
    slot->live->SetScreenDpi(96, 96);
    slot->live->AddChannels(slot->record.GetChannels());
    slot->live->SetAutoRedraw(true, false);  // lays out and paints: the summaries exist from here on
    return *slot;
}

double PrintReportMs(Shown& shown, const QString& path)
{
    CReportSettings settings;
    settings.PrintMode = CReportSettings::kModeReport;
    settings.From = shown.record.GetChannels().GetXStart();
    settings.To = shown.record.GetChannels().GetXEnd();
    settings.XRangePerPage = (settings.To - settings.From) / kPages;
    settings.PageCount = kPages;
    settings.HeaderTemplate = "&[Title];;&[Date] &[Time]";
    settings.FooterTemplate = "Page &[Page] of &[Pages]";
    const tvr::app::ReportPageJob job{nullptr, &shown.record, shown.live.get(), settings, 1};

    const auto start = std::chrono::steady_clock::now();
    QPrinter printer(QPrinter::HighResolution);
    printer.setResolution(300);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    {
        tvr::platform::DeviceContext dc(&printer);
        const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
        const QRectF mm = printer.pageRect(QPrinter::Millimeter);
        const double pxPerMmX = page.width() / mm.width();
        const double pxPerMmY = page.height() / mm.height();
        for (int n = 1; n <= kPages; ++n) {
            if (n > 1) printer.newPage();
            tvr::app::PrintReportPage(&dc, CTVRRect(0, 0, page.width(), page.height()), pxPerMmX, pxPerMmY,
                                      job, n, kPages);
        }
        dc.Finish();
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_Report20Pages(benchmark::State& state)
{
    Shown& large = Recording(10'000'000);
    Shown& small = Recording(100'000);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("report.pdf"));
    double largeMs = 0.0, smallMs = 0.0;
    for (auto _ : state) {
        smallMs += PrintReportMs(small, path);
        largeMs += PrintReportMs(large, path);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["small_ms"] = smallMs / n;
    state.counters["large_ms"] = largeMs / n;
    state.counters["ratio"] = largeMs / smallMs;
    state.counters["goal"] = 1.5;
}
BENCHMARK(BM_Report20Pages)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
