// Opening a recording larger than the memory the program is given. Two files, written here by the bench's
// own byte writer: 2 channels of 64 Mi samples as 16-bit codes in blocks of 1 Mi samples taking turns
// (256 MiB in the file, 1 GiB as samples), and 2 channels of 64 Mi doubles, one block each (1 GiB in the
// file as in memory), which the program uses from the file where they lie. Each open runs in a child
// process of its own, so its peak resident size is its own: once in a memory control group (version 1)
// limited to 512 MiB, once without a limit, and once more the old way, measured in the same run: for the
// doubles with paging off, as every recording was read before samples were used from the file (all in
// memory), for the codes decoded into doubles as they come, as every recording was read before codes were
// kept as codes. Each is opened cold (the file's pages dropped from the page cache with posix_fadvise
// DONTNEED first) and cached.
//
// Bounds, measured in the same run: one sequential read of the file in 1 MiB pieces, cold and cached.
// Printed: open time against its bound (x_read), the limited open against the open that fits (x_fits),
// the peak resident size against the file and against the limit, the memory of no file left resident
// after the limited open (the heap: what the system cannot page out without swap), and one pass over
// every sample after the open (sum), which reads paged samples back from their file and viewed ones from
// the recording, and decodes coded ones a piece at a time.
//
// Skipped with a message where no memory control group can be made (not root, or no version 1 memory
// controller). The files are made in TMPDIR (or /tmp) and removed at the end.
#include "bench/proc_bytes.h"
#include "formats/tvd_file.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "model/record.h"
#include "platform/sample_storage.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kChannels = 2;
constexpr std::uint32_t kBlock = 1u << 20;
constexpr std::uint32_t kBlocks = 64;
constexpr std::uint64_t kSamples = std::uint64_t{kBlock} * kBlocks;  // per channel
constexpr std::uint64_t kLimit = std::uint64_t{512} << 20;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string Folder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp";
}

void Le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Str8(std::vector<std::uint8_t>& out, const char* s)
{
    out.push_back(static_cast<std::uint8_t>(std::strlen(s)));
    out.insert(out.end(), s, s + std::strlen(s));
}
void F64(std::vector<std::uint8_t>& out, double v)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    Le(out, bits, 8);
}

bool WriteRecording(const std::string& path, bool doubles)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::vector<std::uint8_t> out;
    // The doubles stand on 8-byte boundaries of the file, as a writer that cares for it puts them: the
    // info text of channel 0 takes up what the headers and the block's head leave.
    for (std::size_t pad = 0;; ++pad) {
        const char magic[] = "TOVRIN-TVD";
        out.assign(magic, magic + 10);
        const std::string info(pad, ' ');
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            // A version-4 XT channel header (id 106), stored as doubles, 1 kHz.
            std::vector<std::uint8_t> p;
            Le(p, c, 2);
            Le(p, 0, 2);
            for (const char* s : {c == 0 ? "A" : "B", "", c == 0 ? info.c_str() : "", "s", "V", ""})
                Str8(p, s);
            Le(p, 0, 4);
            p.push_back(0);
            p.push_back(5);
            p.push_back(0);
            F64(p, 45000.5);
            F64(p, 0.001);
            F64(p, 0.0);
            out.push_back(106);
            Le(out, p.size(), 2);  // lengths below 0xFFFF take two bytes
            out.insert(out.end(), p.begin(), p.end());
        }
        if (!doubles || (out.size() + 8) % 8 == 0) break;
    }
    std::fwrite(out.data(), 1, out.size(), f);
    if (doubles) {
        std::vector<double> values(kBlock);
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            out.clear();
            out.push_back(34);  // doubles
            out.push_back(static_cast<std::uint8_t>(c));
            Le(out, 0xFFFF, 2);
            Le(out, kSamples * 8, 4);
            std::fwrite(out.data(), 1, out.size(), f);
            for (std::uint32_t b = 0; b < kBlocks; ++b) {
                for (std::uint32_t i = 0; i < kBlock; ++i) values[i] = ((b * kBlock + i) * 7u + c) * 0.001;
                std::fwrite(values.data(), 8, kBlock, f);
            }
        }
        return std::fclose(f) == 0;
    }
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            out.clear();
            out.push_back(22);  // 16-bit codes
            out.push_back(static_cast<std::uint8_t>(c));
            Le(out, 0xFFFF, 2);  // a four-byte length follows
            Le(out, 16 + std::uint64_t{kBlock} * 2, 4);
            F64(out, 0.001);
            F64(out, static_cast<double>(c));
            for (std::uint32_t i = 0; i < kBlock; ++i) Le(out, (b * kBlock + i) * 7u + c, 2);
            std::fwrite(out.data(), 1, out.size(), f);
        }
    }
    return std::fclose(f) == 0;
}

void DropFromCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

double SequentialRead(const std::string& path, bool cold)
{
    if (cold) DropFromCache(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(1 << 20);
    const auto start = Clock::now();
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    const double s = Seconds(start);
    ::close(fd);
    return s;
}

// A memory control group below this process's own; empty when none can be made.
std::string MakeGroup()
{
    std::ifstream groups("/proc/self/cgroup");
    std::string own;
    for (std::string line; std::getline(groups, line);)
        if (const std::size_t at = line.find(":memory:"); at != std::string::npos) own = line.substr(at + 8);
    if (own.empty()) return {};
    const std::string path = "/sys/fs/cgroup/memory" + (own == "/" ? std::string() : own) + "/paged_bench_" +
                             std::to_string(::getpid());
    if (::mkdir(path.c_str(), 0755) != 0) return {};
    if (!(std::ofstream(path + "/memory.limit_in_bytes") << kLimit).flush()) {
        ::rmdir(path.c_str());
        return {};
    }
    return path;
}

struct Result {
    double openSeconds = 0.0;
    double sumSeconds = 0.0;
    double peakBytes = 0.0;
    double pagedBytes = 0.0;
    double anonBytes = 0.0;  // resident memory of no file (the heap) at the end of the open
    double viewed = 0.0;     // channels used from the file
    double coded = 0.0;      // channels kept as codes
    double ok = 0.0;
};

// Opens the file in a child (in the group when one is given) and reports what the open took.
Result OpenInChild(const std::string& path, const std::string& group, bool cold, bool paging = true,
                   bool keepCodes = true)
{
    if (cold) DropFromCache(path);
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        Result r;
        if (!group.empty()) (void)(std::ofstream(group + "/cgroup.procs") << ::getpid()).flush();
        tvr::platform::SetSamplePaging(paging);
        CTVRChannel::SetKeepCodes(keepCodes);
        const auto start = Clock::now();
        CTVRRecord record;
        CTVRTvdFile file;
        // Without settings blocks the read says so; the samples are what counts here.
        const bool opened = file.OpenRead(path.c_str()) >= 0;
        if (opened) file.ReadRecord(record);
        file.Close();
        r.openSeconds = Seconds(start);
        r.peakBytes = static_cast<double>(tvr::bench::ProcBytes("/proc/self/status", "VmHWM:"));
        r.pagedBytes = static_cast<double>(tvr::platform::PagedSampleBytes());
        r.anonBytes = static_cast<double>(tvr::bench::ProcBytes("/proc/self/status", "RssAnon:"));
        const CTVRChannelList& channels = record.GetChannels();
        for (std::uint32_t c = 0; c < channels.GetCount(); ++c) {
            const CTVRChannel& ch = *channels.GetAt(c);
            r.coded += ch.IsCoded() ? 1 : 0;
            const void* samples = ch.IsCoded() ? static_cast<const void*>(ch.GetCodes()) : ch.GetYData();
            r.viewed += tvr::platform::IsFileViewSamples(samples) ? 1 : 0;
        }
        r.ok = opened && channels.GetCount() == kChannels && channels.GetAt(1)->GetCount() == kSamples;
        const auto sumStart = Clock::now();
        double sum = 0.0;
        std::vector<double> piece(1u << 16);
        for (std::uint32_t c = 0; c < channels.GetCount(); ++c) {
            const CTVRChannel& ch = *channels.GetAt(c);
            for (std::uint32_t i = 0; i < ch.GetCount(); i += static_cast<std::uint32_t>(piece.size())) {
                const auto n = std::min(static_cast<std::uint32_t>(piece.size()), ch.GetCount() - i);
                ch.ReadValues(i, n, piece.data());
                for (std::uint32_t k = 0; k < n; ++k) sum += piece[k];
            }
        }
        benchmark::DoNotOptimize(sum);
        r.sumSeconds = Seconds(sumStart);
        (void)!::write(fds[1], &r, sizeof r);
        ::_exit(0);
    }
    ::close(fds[1]);
    Result r;
    if (::read(fds[0], &r, sizeof r) != sizeof r) r = Result{};
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return r;
}

void BM_PagedOpen(benchmark::State& state)
{
    const bool cold = state.range(0) != 0;
    const bool doubles = state.range(1) != 0;
    const std::string group = MakeGroup();
    if (group.empty()) {
        state.SkipWithError("no memory control group of version 1 can be made here (needs root)");
        return;
    }
    const std::string path = Folder() + "/paged_open_bench_" + std::to_string(::getpid()) + ".kmd";
    if (!WriteRecording(path, doubles)) {
        ::rmdir(group.c_str());
        state.SkipWithError("could not write the recording");
        return;
    }
    struct stat st {};
    ::stat(path.c_str(), &st);
    const double fileBytes = static_cast<double>(st.st_size);
    Result paged;
    Result fits;
    Result copied;
    double read = 0.0;
    for (auto _ : state) {
        read = SequentialRead(path, cold);
        paged = OpenInChild(path, group, cold);
        fits = OpenInChild(path, "", cold);
        copied = doubles ? OpenInChild(path, "", cold, false) : OpenInChild(path, "", cold, true, false);
        state.SetIterationTime(paged.openSeconds);
    }
    std::remove(path.c_str());
    ::rmdir(group.c_str());
    if (paged.ok == 0.0 || fits.ok == 0.0 || copied.ok == 0.0) {
        state.SkipWithError("an open failed");
        return;
    }
    state.counters["file_MB"] = fileBytes / 1e6;
    state.counters["samples_MB"] = kSamples * kChannels * 8 / 1e6;
    state.counters["limit_MB"] = kLimit / 1e6;
    state.counters["read_s"] = read;
    state.counters["paged_s"] = paged.openSeconds;
    state.counters["fits_s"] = fits.openSeconds;
    state.counters["paged_x_read"] = paged.openSeconds / read;
    state.counters["fits_x_read"] = fits.openSeconds / read;
    state.counters["paged_x_fits"] = paged.openSeconds / fits.openSeconds;
    state.counters["paged_peak_MB"] = paged.peakBytes / 1e6;
    state.counters["fits_peak_MB"] = fits.peakBytes / 1e6;
    state.counters["paged_peak_x_file"] = paged.peakBytes / fileBytes;
    state.counters["paged_peak_x_limit"] = paged.peakBytes / kLimit;
    state.counters["paged_MB"] = paged.pagedBytes / 1e6;
    state.counters["paged_anon_MB"] = paged.anonBytes / 1e6;
    state.counters["fits_anon_MB"] = fits.anonBytes / 1e6;
    state.counters["paged_anon_x_file"] = paged.anonBytes / fileBytes;
    state.counters["sum_paged_s"] = paged.sumSeconds;
    state.counters["sum_fits_s"] = fits.sumSeconds;
    state.counters["viewed"] = paged.viewed;
    state.counters["coded"] = paged.coded;
    state.counters["fits_peak_x_file"] = fits.peakBytes / fileBytes;
    // The old way: every double copied into the program's memory, or every code decoded to a double.
    state.counters["copy_s"] = copied.openSeconds;
    state.counters["copy_x_read"] = copied.openSeconds / read;
    state.counters["fits_x_copy"] = fits.openSeconds / copied.openSeconds;
    state.counters["copy_peak_MB"] = copied.peakBytes / 1e6;
    state.counters["copy_anon_MB"] = copied.anonBytes / 1e6;
    state.counters["sum_copy_s"] = copied.sumSeconds;
}

BENCHMARK(BM_PagedOpen)
    ->ArgNames({"cold", "doubles"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
