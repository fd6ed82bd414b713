// The document's load and CSV export against the bare file-format calls they wrap, in the same run:
// - LoadFile of 8 channels x 10 million samples against ReadRecord of the same file (goal: <= 1.1x);
// - SaveAscii of half the x range of 8 channels x 1 million samples against CAsciiFile::WriteRecord of a
//   record cropped beforehand (goal: <= 1.2x).
// The document runs without windows and without dialogs (the application's do-nothing host).
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "bench/read_record_loop.h"
#include "formats/ascii_file.h"
#include "formats/tvd_file.h"
#include "model/channel.h"
#include "model/record.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string TempPath(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/tvr-document-bench-" +
           std::to_string(::getpid()) + "-" + name;
}

void Fill(CTVRRecord& record, std::uint32_t channels, std::uint32_t samples)
{
    CTVRChannelList& list = record.GetChannels();
    for (std::uint32_t k = 0; k < channels; ++k) {
        CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
        ch.m_name = ("ch" + std::to_string(k)).c_str();
        ch.m_unit = "V";
        ch.m_dx = 0.001;
        ch.m_startTime = CTVRTime(45000.0);
        ch.SetCapacity(samples);
        for (std::uint32_t i = 0; i < samples; ++i)
            ch.AppendValue(std::sin(i * 0.001 * (k + 1)) * 100.0, false, 1);
    }
}

// One recording file for the whole run.
const std::string& LargeFile()
{
    static const std::string path = [] {
        const std::string p = TempPath("large.kmd");
        CTVRRecord record;
        Fill(record, 8, 10'000'000);
        CTVRTvdFile file;
        if (file.Create(p.c_str()) != 0 || file.WriteRecord(record) != 0 || file.Close() != 0)
            std::fprintf(stderr, "cannot write %s\n", p.c_str());
        std::atexit([] { std::remove(TempPath("large.kmd").c_str()); });
        return p;
    }();
    return path;
}

void BM_ReadRecord(benchmark::State& state) { tvr::bench::ReadRecordLoop(state, LargeFile()); }
BENCHMARK(BM_ReadRecord)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadFile(benchmark::State& state)
{
    const std::string& path = LargeFile();
    CKalmoranApp app;
    CKalmoranDoc doc(app);
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.LoadFile(path.c_str()));
        state.PauseTiming();
        doc.OnNewDocument();  // the reference frees its record outside the timing too
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr double kFrom = 250.0;  // seconds: the middle half of 1000 s
constexpr double kTo = 750.0;

void BM_WritePreCropped(benchmark::State& state)
{
    CTVRRecord record;
    Fill(record, 8, 1'000'000);
    for (std::uint32_t i = 0; i < record.GetChannels().GetCount(); ++i)
        record.GetChannels().GetAt(i)->CropToXRange(kFrom, kTo, false);
    CAsciiOptions options;
    options.Format = CAsciiOptions::kFormatCsvSeconds;
    const std::string out = TempPath("cropped.csv");
    for (auto _ : state) {
        CAsciiFile file;
        file.Open(out.c_str());
        file.WriteRecord(record, options);
        benchmark::DoNotOptimize(file.Close());
    }
    std::remove(out.c_str());
}
BENCHMARK(BM_WritePreCropped)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveAsciiRange(benchmark::State& state)
{
    CKalmoranApp app;
    app.m_asciiOptions.Format = CAsciiOptions::kFormatCsvSeconds;
    CKalmoranDoc doc(app);
    Fill(doc.GetRecord(), 8, 1'000'000);
    const std::string out = TempPath("range.csv");
    for (auto _ : state) benchmark::DoNotOptimize(doc.SaveAscii(out.c_str(), kFrom, kTo, false, false));
    std::remove(out.c_str());
}
BENCHMARK(BM_SaveAsciiRange)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
