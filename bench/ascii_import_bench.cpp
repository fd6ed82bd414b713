// ASCII import of 8 channels x 1 million rows from a file, against a plain parse of the same bytes in the
// same run (split at separators and line ends, std::from_chars of every number into arrays allocated
// beforehand, on one core), the best of five runs of each. Four texts: layout 1 of the CSV export (date and
// time columns, then 8 values), plain numbers under a three-line header, quoted names over the numbers
// and a quoted state column, and a logger's times of day without a date before the numbers. Counters: "ratio"
// = import time / plain parse time, with its "goal": the import at least half as fast as the plain parse on
// one core; "peak_MB" = the most memory the import took beyond what the process held before (VmHWM after
// clear_refs), against "bound_MB" = the samples' bytes plus a quarter of the file.
#include "formats/ascii_file.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "bench/proc_bytes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kChannels = 8;
constexpr std::uint32_t kRows = 1'000'000;
constexpr double kRatioGoal = 2.0;

const CTVRByteBuffer& Layout1Text()
{
    static CTVRByteBuffer text = [] {
        CTVRChannelList list;
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
            ch.m_name = "Channel";
            ch.m_unit = "V";
            ch.m_startTime = CTVRTime(2023, 3, 15, 10, 0, 0.0);
            ch.m_dx = 0.001;
            double* y = ch.BeginAppend(kRows);
            for (std::uint32_t i = 0; i < kRows; ++i) y[i] = 20.0 * (c + 1) + 5.0 * std::sin(i * 0.001 + c);
            ch.CommitAppend(kRows);
        }
        CAsciiOptions options;
        options.FractionTime = 3;
        CAsciiFile file;
        file.OpenMemory();
        file.WriteChannels(list, options);
        CTVRByteBuffer buffer;
        file.GetBuffer(buffer);
        return buffer;
    }();
    return text;
}

// The rows of the values under a header: each row's cells after what `before` writes (ending in a comma)
// and before what `after` writes (beginning with one).
template <typename Before, typename After>
CTVRByteBuffer ValueRows(std::string s, Before before, After after)
{
    char number[32];
    for (std::uint32_t i = 0; i < kRows; ++i) {
        before(s, i, number, sizeof number);
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            if (c) s += ',';
            const double v = 20.0 * (c + 1) + 5.0 * std::sin(i * 0.001 + c);
            s.append(number,
                     std::to_chars(number, number + sizeof number, v, std::chars_format::fixed, 3).ptr);
        }
        after(s, i);
        s += "\r\n";
    }
    CTVRByteBuffer buffer;
    buffer.Append(s.data(), static_cast<std::uint32_t>(s.size()));
    return buffer;
}

const auto kNothingBefore = [](std::string&, std::uint32_t, char*, std::size_t) {};
const auto kNothingAfter = [](std::string&, std::uint32_t) {};

const CTVRByteBuffer& PlainText()
{
    static CTVRByteBuffer text = [] {
        std::string s = "Test run 7\r\n";
        for (std::uint32_t c = 0; c < kChannels; ++c) s += (c ? ",Channel" : "Channel") + std::to_string(c);
        s += "\r\n";
        for (std::uint32_t c = 0; c < kChannels; ++c) s += c ? ",[V]" : "[V]";
        s += "\r\n";
        return ValueRows(std::move(s), kNothingBefore, kNothingAfter);
    }();
    return text;
}

// As Python's csv module writes with QUOTE_NONNUMERIC: quoted names, the numbers, and a quoted state.
const CTVRByteBuffer& QuotedStateText()
{
    static CTVRByteBuffer text = [] {
        std::string s;
        for (std::uint32_t c = 0; c < kChannels; ++c) s += "\"Channel" + std::to_string(c) + "\",";
        s += "\"state\"\r\n";
        return ValueRows(std::move(s), kNothingBefore, [](std::string& row, std::uint32_t i) {
            static const char* const kStates[] = {",\"ok\"", ",\"heating, on\"", ",\"off\""};
            row += kStates[i / 1000 % 3];
        });
    }();
    return text;
}

// A logger's times of day without a date, a thousandth of a second apart, over midnight, then the numbers.
const CTVRByteBuffer& TimesOfDayText()
{
    static CTVRByteBuffer text = [] {
        std::string s = "Time";
        for (std::uint32_t c = 0; c < kChannels; ++c) s += ",Channel" + std::to_string(c);
        s += "\r\n";
        return ValueRows(
            std::move(s),
            [](std::string& row, std::uint32_t i, char* number, std::size_t size) {
                const std::uint64_t ms = (86'000'000ull + i) % 86'400'000ull;
                std::snprintf(number, size, "%02u:%02u:%02u.%03u,", static_cast<unsigned>(ms / 3'600'000),
                              static_cast<unsigned>(ms / 60'000 % 60), static_cast<unsigned>(ms / 1000 % 60),
                              static_cast<unsigned>(ms % 1000));
                row += number;
            },
            kNothingAfter);
    }();
    return text;
}

// The plain parse: every field after the header lines, numbers with from_chars, date and time fields
// skipped as layout 1 has them.
double PlainSeconds(const CTVRByteBuffer& text, std::uint32_t headerLines, std::uint32_t skippedColumns)
{
    std::vector<std::vector<double>> columns(kChannels, std::vector<double>(kRows));
    const auto t0 = std::chrono::steady_clock::now();
    const char* p = reinterpret_cast<const char*>(text.GetData());
    const char* end = p + text.GetSize();
    for (std::uint32_t h = 0; h < headerLines && p < end; ++p)
        if (*p == '\n') ++h;
    std::uint32_t row = 0;
    while (p < end && row < kRows) {
        std::uint32_t col = 0;
        for (;;) {
            const char* f = p;
            while (p < end && *p != ',' && *p != '\r' && *p != '\n') ++p;
            if (col >= skippedColumns && col - skippedColumns < kChannels)
                std::from_chars(f, p, columns[col - skippedColumns][row]);
            ++col;
            if (p >= end || *p != ',') break;
            ++p;
        }
        while (p < end && (*p == '\r' || *p == '\n')) ++p;
        ++row;
    }
    benchmark::DoNotOptimize(columns.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The text as a file in the temporary folder (removed at the end of the run).
struct TextFile {
    explicit TextFile(const CTVRByteBuffer& text)
        : path("/tmp/ascii_import_bench_" + std::to_string(::getpid()) + ".csv")
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(text.GetData()),
                   static_cast<std::streamsize>(text.GetSize()));
    }
    ~TextFile() { std::remove(path.c_str()); }
    std::string path;
};

// The CPU time of the process so far (every thread), in seconds.
double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The peak resident memory is counted from here on.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Keeps the process on the first of its cores while it lives (a machine of one core), when asked to.
struct OneCore {
    explicit OneCore(bool one)
    {
        if (!one || ::sched_getaffinity(0, sizeof before, &before) != 0) return;
        cpu_set_t first;
        CPU_ZERO(&first);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &first);
                break;
            }
        active = ::sched_setaffinity(0, sizeof first, &first) == 0;
    }
    ~OneCore()
    {
        if (active) ::sched_setaffinity(0, sizeof before, &before);
    }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;
    cpu_set_t before{};
    bool active = false;
};

void BM_AsciiImport(benchmark::State& state)
{
    const bool layout1 = state.range(0) == 1;
    const bool quoted = state.range(0) == 2;
    const bool timesOfDay = state.range(0) == 3;
    const auto threads = static_cast<std::size_t>(state.range(1));
    const CTVRByteBuffer& text = layout1      ? Layout1Text()
                                 : quoted     ? QuotedStateText()
                                 : timesOfDay ? TimesOfDayText()
                                              : PlainText();
    const TextFile file(text);
    const OneCore oneCore(state.range(2) == 1);
    // The best of the runs of each: the machine is shared, and the ratio is the work's, not the load's.
    double importBest = 1e300;
    double plainBest = 1e300;
    double importCpuBest = 1e300;
    double plainCpuBest = 1e300;
    double peak = 0.0;
    double samples = 0.0;
    for (auto _ : state) {
        CTVRChannelList list;
        const std::uint64_t before = tvr::bench::ProcBytes("/proc/self/status", "VmRSS:");
        ResetPeak();
        const auto t0 = std::chrono::steady_clock::now();
        const double cpu0 = CpuSeconds();
        std::int32_t result = 0;
        {
            CAsciiFile ascii;
            ascii.SetRowWork(threads);
            result = ascii.OpenRead(CTVRString(file.path.c_str()));
            if (result == 0) result = ascii.ReadChannels(list, nullptr);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        importCpuBest = std::min(importCpuBest, CpuSeconds() - cpu0);
        const std::uint64_t high = tvr::bench::ProcBytes("/proc/self/status", "VmHWM:");
        if (result != 0 || list.GetCount() != kChannels + (quoted ? 1 : 0))
            state.SkipWithError("import failed");
        peak = std::max(peak, static_cast<double>(high) - static_cast<double>(before));
        samples = 0.0;
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            const CTVRChannel& ch = *list.GetAt(i);
            samples += 8.0 * ch.GetCount() * (ch.GetXType() == CTVRChannel::kXT ? 1.0 : 2.0);
        }
        state.SetIterationTime(seconds);
        importBest = std::min(importBest, seconds);
        const double plainCpu0 = CpuSeconds();
        plainBest = std::min(plainBest, PlainSeconds(text, quoted || timesOfDay ? 1 : 3,
                                                     layout1      ? 2
                                                     : timesOfDay ? 1
                                                                  : 0));
        plainCpuBest = std::min(plainCpuBest, CpuSeconds() - plainCpu0);
    }
    state.counters["import_ms"] = 1000.0 * importBest;
    state.counters["plain_ms"] = 1000.0 * plainBest;
    state.counters["ratio"] = importBest / plainBest;
    // The work done, whatever share of the cores a loaded machine gives: the CPU time of all threads.
    state.counters["cpu_ratio"] = importCpuBest / plainCpuBest;
    state.counters["goal"] = kRatioGoal;
    state.counters["MB"] = static_cast<double>(text.GetSize()) / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["bound_MB"] = (samples + static_cast<double>(text.GetSize()) / 4.0) / 1e6;
}
// 1: layout 1 of the export; 0: plain numbers under a three-line header; 2: quoted names and a quoted
// state column after the numbers (the plain parse skips the states); 3: times of day without a date over
// midnight, then the numbers. Then the threads: 0 one per
// core, 1 the reading thread alone (the read of the texts the threads do not take). Then 1: the process
// on one core, as on a machine of one, where the default read has one worker.
BENCHMARK(BM_AsciiImport)
    ->Args({1, 0, 0})
    ->Args({0, 0, 0})
    ->Args({1, 0, 1})
    ->Args({0, 0, 1})
    ->Args({1, 1, 0})
    ->Args({0, 1, 0})
    ->Args({2, 0, 0})
    ->Args({2, 1, 0})
    ->Args({3, 0, 0})
    ->Args({3, 1, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
