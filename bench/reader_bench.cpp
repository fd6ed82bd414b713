// Reading a recording: ReadRecord against one fread of the same file's bytes, measured in the same run.
// The files are made here by a small byte writer of the bench's own: 8 channels of 10 million samples,
// once as double blocks and once bit-packed (16-bit codes), in blocks of 64 Ki samples.
//
// Goals, stated in the output: the double file opens in at most 1.1x the time of its fread, and the peak
// memory of a load without invalid samples is at most 1.05x the samples' bytes (peak resident size,
// measured from a reset high-water mark).
#include "formats/tvd_file.h"

#include "model/channel.h"
#include "model/channel_list.h"
#include "model/record.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

constexpr std::uint32_t kChannels = 8;
constexpr std::uint32_t kSamples = 10'000'000;
constexpr std::uint32_t kBlock = 65536;

class Writer {
public:
    explicit Writer(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) { Raw("TOVRIN-TVD", 10); }
    ~Writer() { std::fclose(f_); }
    void Raw(const void* p, std::size_t n) { std::fwrite(p, 1, n, f_); }
    void U8(std::uint8_t v) { Raw(&v, 1); }
    void U16(std::uint16_t v) { Raw(&v, 2); }  // the bench runs on little-endian machines
    void U32(std::uint32_t v) { Raw(&v, 4); }
    void F64(double v) { Raw(&v, 8); }
    void Str8(const std::string& s)
    {
        U8(static_cast<std::uint8_t>(s.size()));
        Raw(s.data(), s.size());
    }
    void Length(std::uint32_t n)
    {
        if (n < 0xFFFF) {
            U16(static_cast<std::uint16_t>(n));
        } else {
            U16(0xFFFF);
            U32(n);
        }
    }
    void Header(std::uint16_t k)
    {
        const std::string name = "ch" + std::to_string(k);
        // uint16 number and x reference, five texts, link pattern, colour, x-type, storage, link, time, dx,
        // x0
        const std::uint32_t length =
            2 + 2 + (1 + name.size()) + 1 + 1 + 2 + 2 + 1 + 4 + 1 + 1 + 1 + 8 + 8 + 8;
        U8(106);
        Length(length);
        U16(k);
        U16(0);
        Str8(name);
        Str8("");
        Str8("");
        Str8("s");
        Str8("V");
        Str8("");
        U32(0xFF);
        U8(0);
        U8(5);
        U8(0);
        F64(45000.0);
        F64(0.001);
        F64(0.0);
    }

private:
    std::FILE* f_;
};

std::string MakeFile(bool packed)
{
    const std::string path =
        "/tmp/tvr_reader_bench_" + std::to_string(getpid()) + (packed ? "_p.tvd" : "_d.tvd");
    Writer w(path);
    for (std::uint16_t k = 0; k < kChannels; ++k) w.Header(k);
    std::vector<double> values(kBlock);
    std::vector<std::uint8_t> codes(std::size_t{kBlock} * 2);
    for (std::uint16_t k = 0; k < kChannels; ++k) {
        for (std::uint32_t done = 0; done < kSamples; done += kBlock) {
            const std::uint32_t n = std::min(kBlock, kSamples - done);
            if (!packed) {
                for (std::uint32_t i = 0; i < n; ++i) values[i] = 0.5 * ((done + i) % 1000) + k;
                w.U8(34);
                w.U8(static_cast<std::uint8_t>(k));
                w.Length(n * 8);
                w.Raw(values.data(), std::size_t{n} * 8);
            } else {
                for (std::uint32_t i = 0; i < n; ++i) {
                    const std::uint16_t code = static_cast<std::uint16_t>((done + i) * 7 % 65536);
                    codes[2 * i] = static_cast<std::uint8_t>(code >> 8);  // most significant bits first
                    codes[2 * i + 1] = static_cast<std::uint8_t>(code);
                }
                w.U8(38);
                w.U8(static_cast<std::uint8_t>(k));
                w.Length(4 + 8 + 8 + 1 + n * 2);
                w.U32(n);
                w.F64(0.01);
                w.F64(-5.0);
                w.U8(16);
                w.Raw(codes.data(), std::size_t{n} * 2);
            }
        }
    }
    return path;
}

const std::string& DoubleFile()
{
    static const std::string path = MakeFile(false);
    return path;
}

const std::string& PackedFile()
{
    static const std::string path = MakeFile(true);
    return path;
}

constexpr double kGoalTimeRatio = 1.1;
constexpr double kGoalPeakRatio = 1.05;

// Mean seconds of one fread of each file, for the ratio of the ReadRecord run that follows it.
double g_freadSeconds[2] = {0.0, 0.0};

// A field of /proc/self/status in bytes (0 when it cannot be read).
std::uint64_t StatusBytes(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string word;
    while (in >> word) {
        if (word == key) {
            std::uint64_t kb = 0;
            in >> kb;
            return kb * 1024;
        }
    }
    return 0;
}

// Starts a new peak: the high-water mark of the resident size falls back to the current size.
void ResetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

double MeanSeconds(std::chrono::steady_clock::duration total, const benchmark::State& state)
{
    const double n = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
    return std::chrono::duration<double>(total).count() / n;
}

void FreadWhole(benchmark::State& state, const std::string& path, int which)
{
    std::vector<char> bytes;
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        // A fresh buffer each time, as the reader's channel arrays are fresh each time.
        bytes = std::vector<char>();
        bytes.resize(static_cast<std::size_t>(size));
        const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(got);
        total += std::chrono::steady_clock::now() - t0;
        state.SetBytesProcessed(static_cast<std::int64_t>(state.bytes_processed() + size));
    }
    g_freadSeconds[which] = MeanSeconds(total, state);
}

void ReadRecordOf(benchmark::State& state, const std::string& path, int which)
{
    std::chrono::steady_clock::duration total{};
    std::uint64_t peak = 0;
    for (auto _ : state) {
        ResetPeak();
        const std::uint64_t before = StatusBytes("VmRSS:");
        const auto t0 = std::chrono::steady_clock::now();
        CTVRTvdFile file;
        if (file.OpenRead(CTVRString(path.c_str())) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        CTVRRecord record;
        const std::int32_t r = file.ReadRecord(record);
        if (r != 0 && r != -1210) state.SkipWithError("read failed");
        if (record.m_channels.GetCount() != kChannels || record.m_channels.GetAt(7)->GetCount() != kSamples)
            state.SkipWithError("wrong content");
        file.Close();
        total += std::chrono::steady_clock::now() - t0;
        const std::uint64_t high = StatusBytes("VmHWM:");
        if (high > before) peak = std::max(peak, high - before);
    }
    const double samplesBytes = 8.0 * kChannels * kSamples;
    const double seconds = MeanSeconds(total, state);
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["peak_x_samples"] = static_cast<double>(peak) / samplesBytes;
    char label[160];
    if (which == 0) {
        std::snprintf(label, sizeof label, "%.2fx fread (goal <= %.2fx), peak %.3fx samples (goal <= %.2fx)",
                      g_freadSeconds[0] > 0 ? seconds / g_freadSeconds[0] : 0.0, kGoalTimeRatio,
                      static_cast<double>(peak) / samplesBytes, kGoalPeakRatio);
    } else {
        // The packed file is a quarter of the size: its fread is no bound for decoding 4x the samples.
        std::snprintf(label, sizeof label, "%.2fx fread of the packed file, peak %.3fx samples",
                      g_freadSeconds[1] > 0 ? seconds / g_freadSeconds[1] : 0.0,
                      static_cast<double>(peak) / samplesBytes);
    }
    state.SetLabel(label);
}

void BM_FreadDouble(benchmark::State& state) { FreadWhole(state, DoubleFile(), 0); }
void BM_ReadRecordDouble(benchmark::State& state) { ReadRecordOf(state, DoubleFile(), 0); }
void BM_FreadPacked(benchmark::State& state) { FreadWhole(state, PackedFile(), 1); }
void BM_ReadRecordPacked(benchmark::State& state) { ReadRecordOf(state, PackedFile(), 1); }

BENCHMARK(BM_FreadDouble)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadRecordDouble)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FreadPacked)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadRecordPacked)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The generated files go when the program ends (unlink of a file never made does nothing).
struct Cleanup {
    ~Cleanup()
    {
        for (const char* suffix : {"_d.tvd", "_p.tvd"})
            unlink(("/tmp/tvr_reader_bench_" + std::to_string(getpid()) + suffix).c_str());
    }
} g_cleanup;

}  // namespace
