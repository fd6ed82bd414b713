// Opening a recording as the user sees it: CKalmoranDoc::OnOpenDocument of 8 channels x 1 million and x 10
// million samples with the real main frame, view and record window (offscreen, 1280 x 800), until the
// curves window's back buffer holds the new picture. Each iteration also times a bare ReadRecord of the
// same file, outside the benchmark's timing, the two taken in turn so that they share the machine's load;
// the counter open_to_read is the ratio of their medians (goals: <= 1.3 for 1 million, <= 1.1 for 10
// million samples a channel). Each iteration also times, outside the benchmark's timing, one fread of the
// file into fresh memory and the open of a tiny recording (8 x 1000 samples): the counter open_to_bound
// sets the open against their sum and 0.15 s (goal: <= 1). The options and the recent-file list go to a
// private configuration folder. Both sides give the freed samples back to the system between iterations
// (malloc_trim), so each reads into memory the process does not hold yet, as a recording opened for the first
// time does: left alone, the bare read would refill the heap it just freed while the document's read, with
// the windows' allocations in between, gets fresh pages, and on a virtual machine those page faults cost
// twice the read. BM_ReadRecordReusingHeap shows the read without them. With TVR_BENCH_RECORDINGS naming a
// folder, the recordings are kept there (and taken from there when present), for timing the whole program on
// them.
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/main_frame.h"
#include "bench/bench_app.h"
#include "bench/read_record_loop.h"
#include "curvewnd/curve_wnd.h"
#include "formats/tvd_file.h"
#include "model/channel.h"
#include "model/record.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kChannels = 8;

const std::string& TempFolder() { return tvr::bench::TempFolder("open-document-bench"); }

QApplication& App() { return tvr::bench::App("open_document_bench"); }

// Sines with a little noise, one unit per channel (a pane each), as an acquisition writes them.
const std::string& RecordingFile(std::uint32_t samples)
{
    static std::map<std::uint32_t, std::string> paths;
    auto found = paths.find(samples);
    if (found != paths.end()) return found->second;
    const char* keep = std::getenv("TVR_BENCH_RECORDINGS");
    const std::string folder = keep != nullptr && keep[0] != '\0' ? std::string(keep) : TempFolder();
    const std::string p = folder + "/recording-8x" + std::to_string(samples) + ".kmd";
    std::error_code error;
    if (keep == nullptr || !std::filesystem::exists(p, error)) {
        CTVRRecord record;
        CTVRChannelList& list = record.GetChannels();
        for (std::uint32_t k = 0; k < kChannels; ++k) {
            CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
            ch.m_name = ("ch" + std::to_string(k)).c_str();
            ch.m_unit = ("U" + std::to_string(k)).c_str();
            ch.m_dx = 0.001;
            ch.m_startTime = CTVRTime(45000.0);
            ch.SetCapacity(samples);
            std::uint32_t seed = 4711u + k;
            for (std::uint32_t i = 0; i < samples; ++i) {
                seed = seed * 1664525u + 1013904223u;
                ch.AppendValue(std::sin(i * 1e-4 * (k + 1)) * 100.0 + (seed >> 8) * (1.0 / (1 << 24)), false,
                               1);
            }
        }
        CTVRTvdFile file;
        if (file.Create(p.c_str()) != 0 || file.WriteRecord(record) != 0 || file.Close() != 0)
            std::fprintf(stderr, "cannot write %s\n", p.c_str());
    }
    return paths.emplace(samples, p).first->second;
}

double Median(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One fread of the whole file into fresh memory.
double FreadSeconds(const std::string& path)
{
    const auto start = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 0.0;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::vector<char> bytes(static_cast<std::size_t>(size));
    benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// First, before any trim has changed the allocator's thresholds.
void BM_ReadRecordReusingHeap(benchmark::State& state)
{
    tvr::bench::ReadRecordLoop(state, RecordingFile(static_cast<std::uint32_t>(state.range(0))), false);
}
BENCHMARK(BM_ReadRecordReusingHeap)->Unit(benchmark::kMillisecond)->Arg(1'000'000)->Iterations(10);

void BM_ReadRecord(benchmark::State& state)
{
    tvr::bench::ReadRecordLoop(state, RecordingFile(static_cast<std::uint32_t>(state.range(0))), true);
}
BENCHMARK(BM_ReadRecord)->Unit(benchmark::kMillisecond)->Arg(1'000'000)->Iterations(10);
BENCHMARK(BM_ReadRecord)->Unit(benchmark::kMillisecond)->Arg(10'000'000)->Iterations(3);

void BM_OpenDocumentInView(benchmark::State& state)
{
    App();
    const std::string& path = RecordingFile(static_cast<std::uint32_t>(state.range(0)));
    CKalmoranApp app;
    app.m_showTitle = true;
    app.m_showChTree = true;
    app.m_showValues = true;
    app.m_showVariables = true;
    app.m_showComment = true;
    CKalmoranDoc document(app);
    auto frame = std::make_unique<CMainFrame>(app);
    if (!frame->Create()) state.SkipWithError("the frame could not be made");
    frame->resize(1280, 800);
    frame->show();
    QApplication::processEvents();
    auto& view = static_cast<CKalmoranView&>(frame->View());
    view.OnDraw();
    CTVRCurveWnd& curves = view.GetRecordWnd().GetCurvesWindow();
    std::int32_t plots = 0;
    std::int64_t repaints = 0, layouts = 0;
    std::vector<double> reads, opens, freads, tinies;
    const std::string& tiny = RecordingFile(1000);
    for (auto _ : state) {
        // The bounds of the first picture, outside the timing: one fread of the file into fresh memory, and
        // the open of a tiny recording (what a first picture costs without samples to speak of).
        state.PauseTiming();
        freads.push_back(FreadSeconds(path));
        {
            const auto start = std::chrono::steady_clock::now();
            document.OnOpenDocument(tiny.c_str());
            tinies.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            document.OnNewDocument();
            QApplication::processEvents();
        }
        malloc_trim(0);
        state.ResumeTiming();
        // The bare read of the same file first, outside the timing; its record is freed before the open.
        state.PauseTiming();
        {
            CTVRRecord bare;
            const auto start = std::chrono::steady_clock::now();
            CTVRTvdFile file;
            file.OpenRead(path.c_str());
            benchmark::DoNotOptimize(file.ReadRecord(bare));
            file.Close();
            reads.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        malloc_trim(0);
        state.ResumeTiming();
        const auto openStart = std::chrono::steady_clock::now();
        const std::int64_t paints = curves.GetPendingCalls().paintBackBuffer;
        const std::int64_t layoutsBefore = curves.GetPendingCalls().recalcLayout;
        benchmark::DoNotOptimize(document.OnOpenDocument(path.c_str()));
        opens.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - openStart).count());
        if (curves.GetPendingCalls().paintBackBuffer == paints)
            state.SkipWithError("the back buffer was not drawn");
        repaints = curves.GetPendingCalls().paintBackBuffer - paints;
        layouts = curves.GetPendingCalls().recalcLayout - layoutsBefore;
        state.PauseTiming();
        plots = curves.GetPlotCount();
        document.OnNewDocument();  // the reference frees its record outside the timing too
        QApplication::processEvents();
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.counters["plots"] = plots;
    state.counters["repaints"] = static_cast<double>(repaints);
    state.counters["layouts"] = static_cast<double>(layouts);
    state.counters["read_ms"] = Median(reads) * 1e3;
    state.counters["open_ms"] = Median(opens) * 1e3;
    state.counters["open_to_read"] = Median(reads) > 0.0 ? Median(opens) / Median(reads) : 0.0;
    // Goal: the first picture within one fread of the file, the tiny file's first picture and 0.15 s.
    const double bound = Median(freads) + Median(tinies) + 0.15;
    state.counters["fread_ms"] = Median(freads) * 1e3;
    state.counters["tiny_ms"] = Median(tinies) * 1e3;
    state.counters["open_to_bound"] = Median(opens) / bound;
    char label[120];
    std::snprintf(label, sizeof label, "%.2fx (fread + tiny + 0.15 s) (goal <= 1.00)", Median(opens) / bound);
    state.SetLabel(label);
    frame.reset();
}
BENCHMARK(BM_OpenDocumentInView)->Unit(benchmark::kMillisecond)->Arg(1'000'000)->Iterations(10);
BENCHMARK(BM_OpenDocumentInView)->Unit(benchmark::kMillisecond)->Arg(10'000'000)->Iterations(4);

}  // namespace
