// Writing recordings: 8 channels of 10 million samples each, once as plain doubles (samples on no grid)
// and once bit-packed (samples of a 12-bit converter), against the bound of one fwrite of the same
// sample bytes to the same kind of target. The target is a file in $TMPDIR (or /tmp), removed after
// each run, so the page cache absorbs the writes and the ratio shows the writer's own cost.
#include "formats/tvd_file.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "model/record.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kChannels = 8;
constexpr std::uint32_t kSamples = 10'000'000;

std::string TargetPath()
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/writer_bench.kmd";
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

void BM_WriteRecord(benchmark::State& state)
{
    const bool packed = state.range(0) != 0;
    CTVRRecord& record = Recording(packed);
    const std::string path = TargetPath();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        CTVRTvdFile file;
        if (file.Create(path.c_str()) != 0 || file.WriteRecord(record, true) != 0)
            state.SkipWithError("write");
        bytes = file.GetSize();
        if (file.Close() != 0) state.SkipWithError("close");
    }
    std::remove(path.c_str());
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    state.SetItemsProcessed(state.iterations() * kChannels * kSamples);
}
BENCHMARK(BM_WriteRecord)->Arg(0)->Arg(1)->ArgName("packed")->Unit(benchmark::kMillisecond)->Iterations(3);

// The bound: the channels' sample arrays as they are, one fwrite each, to the same place.
void BM_FwriteSampleBytes(benchmark::State& state)
{
    CTVRRecord& record = Recording(false);
    const std::string path = TargetPath();
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) {
            state.SkipWithError("open");
            break;
        }
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            const CTVRChannel* ch = record.GetChannels()[c];
            std::fwrite(ch->GetYData(), sizeof(double), ch->GetCount(), f);
        }
        std::fclose(f);
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * kChannels * kSamples);
}
BENCHMARK(BM_FwriteSampleBytes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
