// Writing recordings: 8 channels of 10 million samples each, once as plain doubles (samples on no grid)
// and once bit-packed (samples of a 12-bit converter), against the bound of one fwrite of the same
// sample bytes to the same target. The target is a file in memory (/dev/shm when there is one, else
// $TMPDIR or /tmp), so that neither write waits for a disk and the ratio shows the writer's own cost;
// on a disk's page cache, the write-back of earlier runs makes single runs vary by a factor of two.
//
// Each iteration times the fwrite and the writer back to back, so that both meet the machine in the
// same state; the ratio is that of their sums. The target is removed before each write, outside the
// timing, so that neither pays for truncating the other's file. Goals, stated in the output: the
// writer takes at most 1.5x the fwrite for data on no grid, at most 2x for packed data.
#include "formats/tvd_file.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "model/record.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::uint32_t kChannels = 8;
constexpr std::uint32_t kSamples = 10'000'000;
constexpr double kGoalPlain = 1.5;
constexpr double kGoalPacked = 2.0;

std::string TargetPath()
{
    const char* dir = std::getenv("TMPDIR");
    if (access("/dev/shm", W_OK) == 0) dir = "/dev/shm";
    return std::string(dir != nullptr ? dir : "/tmp") + "/writer_bench_" + std::to_string(getpid()) + ".kmd";
}

// Channels are built once per kind and shared by the runs.
CTVRRecord& Recording(bool packed)
{
    static std::unique_ptr<CTVRRecord> records[2];
    std::unique_ptr<CTVRRecord>& r = records[packed ? 1 : 0];
    if (r) return *r;
    r = std::make_unique<CTVRRecord>();
    std::uint64_t state = 12345;
    for (std::uint32_t c = 0; c < kChannels; ++c) {
        CTVRChannel* ch = r->GetChannels().GetAt(static_cast<std::uint32_t>(r->GetChannels().AddNew()));
        ch->m_name = CTVRString(("ch" + std::to_string(c)).c_str());
        ch->SetCapacity(kSamples);
        double* y = ch->BeginAppend(kSamples);
        for (std::uint32_t i = 0; i < kSamples; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const auto noise = static_cast<std::uint32_t>(state >> 52);  // 12 bits
            // Packed: a 12-bit converter's codes times its resolution. Plain: values on no grid.
            y[i] = packed ? -10.0 + 0.005 * noise
                          : std::sin(i * 1e-3 + c) + static_cast<double>(state >> 11) * 0x1.0p-53;
        }
        ch->CommitAppend(kSamples);
    }
    return *r;
}

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The bound: the channels' sample arrays as they are, one fwrite each.
bool FwriteSamples(const CTVRRecord& record, const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = true;
    for (std::uint32_t c = 0; c < kChannels; ++c) {
        const CTVRChannel* ch = record.GetChannels()[c];
        ok = std::fwrite(ch->GetYData(), sizeof(double), ch->GetCount(), f) == ch->GetCount() && ok;
    }
    return std::fclose(f) == 0 && ok;
}

void BM_WriteRecord(benchmark::State& state)
{
    const bool packed = state.range(0) != 0;
    CTVRRecord& record = Recording(packed);
    const std::string path = TargetPath();
    double fwriteSeconds = 0.0;
    double writerSeconds = 0.0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        std::remove(path.c_str());
        auto t0 = std::chrono::steady_clock::now();
        if (!FwriteSamples(record, path)) state.SkipWithError("fwrite");
        fwriteSeconds += Seconds(t0);
        std::remove(path.c_str());

        t0 = std::chrono::steady_clock::now();
        CTVRTvdFile file;
        if (file.Create(path.c_str()) != 0 || file.WriteRecord(record, true) != 0)
            state.SkipWithError("write");
        bytes = file.GetSize();
        if (file.Close() != 0) state.SkipWithError("close");
        const double seconds = Seconds(t0);
        writerSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    std::remove(path.c_str());
    const double ratio = fwriteSeconds > 0.0 ? writerSeconds / fwriteSeconds : 0.0;
    const double n = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["fwrite_ms"] = 1e3 * fwriteSeconds / n;
    state.counters["x_fwrite"] = ratio;
    char label[96];
    std::snprintf(label, sizeof label, "%.2fx fwrite of the sample bytes (goal <= %.1fx)", ratio,
                  packed ? kGoalPacked : kGoalPlain);
    state.SetLabel(label);
    state.SetItemsProcessed(state.iterations() * kChannels * kSamples);
}
BENCHMARK(BM_WriteRecord)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("packed")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

}  // namespace
