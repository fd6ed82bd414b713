// Reading a recording: ReadRecord against the two ways of getting the same file's bytes into fresh memory,
// one fread and mmap + touching every page, measured in the same run. The files are made here by a small
// byte writer of the bench's own: 8 channels of 10 million samples, as double blocks of 64 Ki samples, as
// bit-packed blocks (16-bit codes), and split into blocks of 65 000 bytes with the channels taking turns,
// as long acquisitions write them; one channel of 80 million doubles (640 MB, filled by every core alone);
// 8 channels of 62.5 million doubles (4 GB), made once in the temporary folder and reused by later runs,
// skipped with a message where the machine lacks the memory for it; and 8 channels of 10 million doubles
// at positions of their own (one X set they share, read by the walk itself rather than the fill).
//
// Goals, stated in the output: the double files open in at most 1.0x the time of their fread, the split
// file in at most 1.2x, and the peak memory of a load without invalid samples is at most 1.05x the
// samples' bytes (peak resident size, measured from a reset high-water mark). The counters first_ms and
// first_x_touch give the first read of each file on its own: it alone takes memory the process never held;
// read_x_file the bytes the system's reads gave that first read, per byte of the file.
#include "bench/proc_bytes.h"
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
#include <filesystem>
#include <sys/mman.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kChannels = 8;
constexpr std::uint32_t kSamples = 10'000'000;
constexpr std::uint32_t kBigSamples = 62'500'000;
constexpr std::uint32_t kBlock = 65536;
constexpr std::uint32_t kSplitBytes = 65000;

constexpr std::uint32_t kOneChannelSamples = 80'000'000;

enum Kind { kDouble, kPacked, kSplit, kOne, kBig, kExplicitX, kKinds };
const char* const kKindNames[kKinds] = {"double", "packed", "split", "one-channel", "4GB", "explicit-x"};

std::uint32_t SamplesOf(int kind)
{
    return kind == kBig ? kBigSamples : kind == kOne ? kOneChannelSamples : kSamples;
}
std::uint32_t ChannelsOf(int kind) { return kind == kOne ? 1 : kChannels; }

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
    // An equidistant channel, or (xy) one whose positions are X set 0.
    void Header(std::uint16_t k, bool xy = false)
    {
        const std::string name = "ch" + std::to_string(k);
        // uint16 number and x reference, five texts, link pattern, colour, x-type, storage, link, time, dx,
        // x0 (dx and x0 only without explicit positions)
        const std::uint32_t length =
            2 + 2 + (1 + name.size()) + 1 + 1 + 2 + 2 + 1 + 4 + 1 + 1 + 1 + 8 + (xy ? 0 : 8 + 8);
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
        U8(xy ? 1 : 0);
        U8(5);
        U8(0);
        F64(45000.0);
        if (xy) return;
        F64(0.001);
        F64(0.0);
    }

private:
    std::FILE* f_;
};

void WriteFile(const std::string& path, int kind)
{
    Writer w(path);
    for (std::uint16_t k = 0; k < ChannelsOf(kind); ++k) w.Header(k, kind == kExplicitX);
    const std::uint32_t samples = SamplesOf(kind);
    std::vector<double> values(kBlock);
    std::vector<std::uint8_t> codes(std::size_t{kBlock} * 2);
    if (kind == kExplicitX) {
        // The positions every channel shares, as DOUBLE X data of X set 0 in front of the samples.
        for (std::uint32_t done = 0; done < samples; done += kBlock) {
            const std::uint32_t n = std::min(kBlock, samples - done);
            for (std::uint32_t i = 0; i < n; ++i) values[i] = 1e-3 * (done + i) + 1e-7 * ((done + i) % 7);
            w.U8(33);
            w.U8(0);
            w.Length(n * 8);
            w.Raw(values.data(), std::size_t{n} * 8);
        }
    }
    if (kind == kSplit) {
        // Block after block of 65 000 bytes, the channels taking turns.
        constexpr std::uint32_t per = kSplitBytes / 8;
        for (std::uint32_t done = 0; done < samples; done += per) {
            const std::uint32_t n = std::min(per, samples - done);
            for (std::uint16_t k = 0; k < kChannels; ++k) {
                for (std::uint32_t i = 0; i < n; ++i) values[i] = 0.5 * ((done + i) % 1000) + k;
                w.U8(34);
                w.U8(static_cast<std::uint8_t>(k));
                w.Length(n * 8);
                w.Raw(values.data(), std::size_t{n} * 8);
            }
        }
        return;
    }
    for (std::uint16_t k = 0; k < ChannelsOf(kind); ++k) {
        for (std::uint32_t done = 0; done < samples; done += kBlock) {
            const std::uint32_t n = std::min(kBlock, samples - done);
            if (kind != kPacked) {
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
}

std::uint64_t AvailableMemory();

// The path of a file of the kind, made on first use; empty when the machine lacks the memory for it.
const std::string& FileOf(int kind)
{
    static std::string paths[kKinds];
    static bool made[kKinds] = {};
    if (made[kind]) return paths[kind];
    made[kind] = true;
    if (kind == kBig) {
        // Reading it holds the file in the page cache and its samples in memory at once.
        const double need = 2.5 * 8.0 * kChannels * kBigSamples;
        if (static_cast<double>(AvailableMemory()) < need) {
            std::fprintf(
                stderr, "reader_bench: skipping the 4 GB recording: %.1f GB of memory free, %.1f GB needed\n",
                static_cast<double>(AvailableMemory()) / 1e9, need / 1e9);
            return paths[kind];
        }
        const char* tmp = std::getenv("TMPDIR");
        const std::string folder =
            std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/tvr-reader-bench";
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const std::string path = folder + "/recording-8x62500000.kmd";
        const std::uintmax_t expected = std::filesystem::file_size(path, error);
        if (error || expected < 8ull * kChannels * kBigSamples) {
            WriteFile(path + ".part", kind);
            std::filesystem::rename(path + ".part", path, error);
        }
        paths[kind] = path;
        return paths[kind];
    }
    paths[kind] = "/tmp/tvr_reader_bench_" + std::to_string(getpid()) + "_" + kKindNames[kind] + ".tvd";
    WriteFile(paths[kind], kind);
    return paths[kind];
}

constexpr double kGoalTimeRatio[kKinds] = {1.0, 0.0, 1.2, 1.0, 1.0, 0.0};
constexpr double kGoalPeakRatio = 1.05;

// Mean seconds of one fread and of one mmap + touch of each file, for the ratios of the ReadRecord run
// that follows them.
double g_freadSeconds[kKinds] = {};
double g_touchSeconds[kKinds] = {};

// Starts a new peak: the high-water mark of the resident size falls back to the current size.
void ResetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

std::uint64_t AvailableMemory() { return tvr::bench::ProcBytes("/proc/meminfo", "MemAvailable:"); }

// Bytes the system's reads (read and pread, every thread) have given the process so far.
std::uint64_t SystemBytesRead() { return tvr::bench::ProcBytes("/proc/self/io", "rchar:") / 1024; }

double MeanSeconds(std::chrono::steady_clock::duration total, const benchmark::State& state)
{
    const double n = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
    return std::chrono::duration<double>(total).count() / n;
}

void FreadWhole(benchmark::State& state, int which)
{
    const std::string& path = FileOf(which);
    if (path.empty()) {
        state.SkipWithError("not enough memory for this recording");
        return;
    }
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

// The bytes mapped and every page touched once: the least the kernel can do to hand over a file.
void TouchWhole(benchmark::State& state, int which)
{
    const std::string& path = FileOf(which);
    if (path.empty()) {
        state.SkipWithError("not enough memory for this recording");
        return;
    }
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int fd = open(path.c_str(), O_RDONLY);
        const off_t size = lseek(fd, 0, SEEK_END);
        void* map =
            mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        std::uint64_t sum = 0;
        const auto* bytes = static_cast<const std::uint8_t*>(map);
        for (off_t at = 0; at < size; at += 4096) sum += bytes[at];
        benchmark::DoNotOptimize(sum);
        munmap(map, static_cast<std::size_t>(size));
        close(fd);
        total += std::chrono::steady_clock::now() - t0;
    }
    g_touchSeconds[which] = MeanSeconds(total, state);
}

void ReadRecordOf(benchmark::State& state, int which)
{
    const std::string& path = FileOf(which);
    if (path.empty()) {
        state.SkipWithError("not enough memory for this recording");
        return;
    }
    const std::uint32_t samples = SamplesOf(which);
    const std::uint32_t channels = ChannelsOf(which);
    std::chrono::steady_clock::duration total{};
    std::chrono::steady_clock::duration first{};
    std::uint64_t peak = 0;
    std::uint64_t systemBytes = 0;
    for (auto _ : state) {
        ResetPeak();
        const std::uint64_t before = tvr::bench::ProcBytes("/proc/self/status", "VmRSS:");
        const std::uint64_t readBefore = SystemBytesRead();
        const auto t0 = std::chrono::steady_clock::now();
        CTVRTvdFile file;
        if (file.OpenRead(CTVRString(path.c_str())) != 0) {
            state.SkipWithError("open failed");
            return;
        }
        CTVRRecord record;
        const std::int32_t r = file.ReadRecord(record);
        if (r != 0 && r != -1210) state.SkipWithError("read failed");
        if (record.m_channels.GetCount() != channels ||
            record.m_channels.GetAt(channels - 1)->GetCount() != samples)
            state.SkipWithError("wrong content");
        file.Close();
        const auto took = std::chrono::steady_clock::now() - t0;
        if (total == std::chrono::steady_clock::duration{}) {
            first = took;
            systemBytes = SystemBytesRead() - readBefore;
        }
        total += took;
        const std::uint64_t high = tvr::bench::ProcBytes("/proc/self/status", "VmHWM:");
        if (high > before) peak = std::max(peak, high - before);
    }
    // An explicit-x file holds its positions besides the samples.
    const double samplesBytes = 8.0 * (channels + (which == kExplicitX ? 1 : 0)) * samples;
    const double seconds = MeanSeconds(total, state);
    const double toFread = g_freadSeconds[which] > 0 ? seconds / g_freadSeconds[which] : 0.0;
    const double toTouch = g_touchSeconds[which] > 0 ? seconds / g_touchSeconds[which] : 0.0;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["peak_x_samples"] = static_cast<double>(peak) / samplesBytes;
    state.counters["x_fread"] = toFread;
    state.counters["x_touch"] = toTouch;
    // The first read takes memory the process never had; the later ones get back what the one before
    // freed, which on a virtual machine can be many times faster to hand out. A program opening a
    // recording reads like the first.
    const double firstSeconds = std::chrono::duration<double>(first).count();
    state.counters["first_ms"] = firstSeconds * 1e3;
    state.counters["first_x_touch"] = g_touchSeconds[which] > 0 ? firstSeconds / g_touchSeconds[which] : 0.0;
    // What the system's reads gave the first read, per byte of the file: the passes over the blocks step
    // over the samples, so about 1.
    std::error_code error;
    const auto fileBytes = static_cast<double>(std::filesystem::file_size(path, error));
    state.counters["read_x_file"] =
        !error && fileBytes > 0 ? static_cast<double>(systemBytes) / fileBytes : 0.0;
    char label[200];
    if (which == kExplicitX) {
        // The positions are read by the walk itself: no goal of its own, the cost beside the double file's.
        std::snprintf(label, sizeof label, "%.2fx fread, %.2fx mmap+touch, peak %.3fx positions and samples",
                      toFread, toTouch, static_cast<double>(peak) / samplesBytes);
    } else if (which != kPacked) {
        std::snprintf(label, sizeof label,
                      "%.2fx fread (goal <= %.2fx), %.2fx mmap+touch, peak %.3fx samples (goal <= %.2fx)",
                      toFread, kGoalTimeRatio[which], toTouch, static_cast<double>(peak) / samplesBytes,
                      kGoalPeakRatio);
    } else {
        // The packed file is a quarter of the size: its fread is no bound for decoding 4x the samples.
        std::snprintf(label, sizeof label, "%.2fx fread of the packed file, peak %.3fx samples", toFread,
                      static_cast<double>(peak) / samplesBytes);
    }
    state.SetLabel(label);
}

void BM_Fread(benchmark::State& state) { FreadWhole(state, static_cast<int>(state.range(0))); }
void BM_MmapTouch(benchmark::State& state) { TouchWhole(state, static_cast<int>(state.range(0))); }
void BM_ReadRecord(benchmark::State& state) { ReadRecordOf(state, static_cast<int>(state.range(0))); }

// Each file's bounds right before its read, so the three share the machine's load.
void Register()
{
    for (int kind = 0; kind < kKinds; ++kind) {
        const std::string name = kKindNames[kind];
        const double time = kind == kBig ? 6.0 : 2.0;
        benchmark::RegisterBenchmark(("BM_Fread/" + name).c_str(), BM_Fread)
            ->Arg(kind)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(time);
        benchmark::RegisterBenchmark(("BM_MmapTouch/" + name).c_str(), BM_MmapTouch)
            ->Arg(kind)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(time);
        benchmark::RegisterBenchmark(("BM_ReadRecord/" + name).c_str(), BM_ReadRecord)
            ->Arg(kind)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(time);
    }
}
const bool g_registered = (Register(), true);

// The generated files go when the program ends (unlink of a file never made does nothing); the 4 GB
// recording stays for the next run.
struct Cleanup {
    ~Cleanup()
    {
        for (int kind = 0; kind < kKinds; ++kind)
            if (kind != kBig)
                unlink(("/tmp/tvr_reader_bench_" + std::to_string(getpid()) + "_" + kKindNames[kind] + ".tvd")
                           .c_str());
    }
} g_cleanup;

}  // namespace
