// CSV export of 8 channels of 1 million samples each in layouts 1 (date and time columns, milliseconds)
// and 7 (relative seconds), each against a bound measured in the same run: the same rows written with
// std::to_chars into one buffer allocated beforehand, the time column included (the date copied, the
// time of day or the seconds from integer or to_chars arithmetic), with nothing else around them. The
// export goes to /dev/null, so that both sides measure the formatting and none of them a disk.
// BM_CsvExportRates does the same for channels of different rates over the same 1000 s (four of 1 kHz,
// two of 100 Hz, two of 10 Hz): the slower channels' samples share the rows of the fast ones, whose
// other cells stay empty.
// Counters: "ratio" = export time / bound time, "goal" the ratio to stay under.
//
// BM_CsvExportBig exports 8 channels of 10 million samples (640 MB of values) with the rows formatted
// on every core, against the one-thread bound of the same rows: std::to_chars of every cell (and the
// time column as above) into a 4 MiB window written over and over, no I/O. "speedup" = bound / export,
// with its "goal" of 3; "one_thread_ms" is the same export with one formatting thread.
//
// BM_CsvExportPeakMemory exports 8 channels of 10 million samples in a child process and reports its
// peak resident size against the bytes of the samples' values: "peak_ratio", with its "goal".
#include "formats/ascii_file.h"
#include "model/channel.h"
#include "model/channel_list.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kChannels = 8;
constexpr std::uint32_t kSamples = 1'000'000;
constexpr double kRatioGoal = 1.3;
constexpr double kPeakGoal = 1.2;

// Channel c takes a sample every every[c] ms (1 for all channels unless given).
std::unique_ptr<CTVRChannelList> MakeChannels(std::uint32_t samples,
                                              const std::vector<std::uint32_t>& every = {})
{
    auto list = std::make_unique<CTVRChannelList>();
    for (std::uint32_t c = 0; c < kChannels; ++c) {
        const std::uint32_t step = every.empty() ? 1 : every[c];
        const std::uint32_t n = samples / step;
        CTVRChannel& ch = *list->GetAt(static_cast<std::uint32_t>(list->AddNew()));
        ch.m_name = "Channel";
        ch.m_unit = "V";
        ch.m_startTime = CTVRTime(2023, 3, 15, 10, 0, 0.0);
        ch.m_dx = 0.001 * step;
        double* y = ch.BeginAppend(n);
        for (std::uint32_t i = 0; i < n; ++i) y[i] = 20.0 * (c + 1) + 5.0 * std::sin(i * 0.001 * step + c);
        ch.CommitAppend(n);
    }
    return list;
}

const std::vector<std::uint32_t> kRatesEvery = {1, 1, 1, 1, 10, 10, 100, 100};

const CTVRChannelList& Channels(bool rates)
{
    // Built on first use, after the child of the memory benchmark has come and gone.
    if (rates) {
        static std::unique_ptr<CTVRChannelList> list = MakeChannels(kSamples, kRatesEvery);
        return *list;
    }
    static std::unique_ptr<CTVRChannelList> list = MakeChannels(kSamples);
    return *list;
}

char* TwoDigits(char* p, std::uint32_t v)
{
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
    return p + 2;
}

// The bound: each row's time column, then every value of every channel as fixed-point text with 3
// decimals after a separator (nothing after it where a slower channel has no sample), and a line end,
// into one buffer allocated (and touched) once.
// samples: the rows; wrap: the buffer is a window written over again whenever it is nearly full (the
// rows of a big recording would not fit in memory), bytes counting all rows.
double BoundSeconds(const CTVRChannelList& list, std::int32_t layout, const std::vector<std::uint32_t>& every,
                    std::vector<char>& buffer, std::uint64_t& bytes, std::uint32_t samples = kSamples,
                    bool wrap = false)
{
    const auto t0 = std::chrono::steady_clock::now();
    char* p = buffer.data();
    char* end = buffer.data() + buffer.size();
    std::uint64_t wrapped = 0;
    std::vector<const double*> ys;
    for (std::uint32_t c = 0; c < kChannels; ++c) ys.push_back(list.GetAt(c)->GetYData());
    const std::uint64_t startMs = 10ull * 3600 * 1000;
    for (std::uint32_t i = 0; i < samples; ++i) {
        if (wrap && end - p < 4096) {
            wrapped += static_cast<std::uint64_t>(p - buffer.data());
            benchmark::DoNotOptimize(buffer.data());
            benchmark::ClobberMemory();
            p = buffer.data();
        }
        if (layout == CAsciiOptions::kFormatCsvTime) {
            std::memcpy(p, "15.03.2023,", 11);
            p += 11;
            const std::uint64_t ms = startMs + i;
            const auto s = static_cast<std::uint32_t>(ms / 1000);
            p = TwoDigits(p, s / 3600);
            *p++ = ':';
            p = TwoDigits(p, s / 60 % 60);
            *p++ = ':';
            p = TwoDigits(p, s % 60);
            *p++ = '.';
            const auto f = static_cast<std::uint32_t>(ms % 1000);
            *p++ = static_cast<char>('0' + f / 100);
            p = TwoDigits(p, f % 100);
        } else {
            p = std::to_chars(p, end, i * 0.001, std::chars_format::fixed, 3).ptr;
        }
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            *p++ = ',';
            const std::uint32_t step = every.empty() ? 1 : every[c];
            if (i % step == 0) p = std::to_chars(p, end, ys[c][i / step], std::chars_format::fixed, 3).ptr;
        }
        *p++ = '\r';
        *p++ = '\n';
    }
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
    bytes = wrapped + static_cast<std::uint64_t>(p - buffer.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

CAsciiOptions OptionsFor(std::int32_t layout)
{
    CAsciiOptions options;
    options.Format = layout;
    options.Header = 0;
    options.FractionTime = layout == CAsciiOptions::kFormatCsvTime ? 3 : 0;
    return options;
}

// Peak resident size of a child process that builds 8 x 10 M samples and exports them in layout 1,
// against the bytes of the samples' values.
void BM_CsvExportPeakMemory(benchmark::State& state)
{
    constexpr std::uint32_t kLarge = 10'000'000;
    const double samplesBytes = static_cast<double>(kChannels) * kLarge * sizeof(double);
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe failed");
            break;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            std::int64_t report[2] = {-1, 0};
            {
                const auto list = MakeChannels(kLarge);
                CAsciiFile file;
                std::int32_t result = file.Open("/dev/null");
                if (result == 0)
                    result = file.WriteChannels(*list, OptionsFor(CAsciiOptions::kFormatCsvTime));
                if (result == 0) result = file.Close();
                struct rusage usage {};
                getrusage(RUSAGE_SELF, &usage);
                report[0] = result;
                report[1] = usage.ru_maxrss;  // KiB
            }
            const ssize_t written = write(fds[1], report, sizeof report);
            _exit(written == static_cast<ssize_t>(sizeof report) ? 0 : 1);
        }
        close(fds[1]);
        std::int64_t report[2] = {-1, 0};
        const ssize_t got = child > 0 ? read(fds[0], report, sizeof report) : 0;
        close(fds[0]);
        if (child > 0) waitpid(child, nullptr, 0);
        if (got != static_cast<ssize_t>(sizeof report) || report[0] != 0) {
            state.SkipWithError("export in the child process failed");
            break;
        }
        const double peak = static_cast<double>(report[1]) * 1024.0;
        state.counters["peak_MB"] = peak / 1e6;
        state.counters["samples_MB"] = samplesBytes / 1e6;
        state.counters["peak_ratio"] = peak / samplesBytes;
        state.counters["goal"] = kPeakGoal;
    }
}
BENCHMARK(BM_CsvExportPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void RunExport(benchmark::State& state, bool rates)
{
    const CTVRChannelList& list = Channels(rates);
    const std::vector<std::uint32_t> every = rates ? kRatesEvery : std::vector<std::uint32_t>();
    const auto layout = static_cast<std::int32_t>(state.range(0));
    const CAsciiOptions options = OptionsFor(layout);
    std::vector<char> buffer(static_cast<std::size_t>(kChannels + 2) * kSamples * 16 + 1024);
    double exportTotal = 0.0;
    double boundTotal = 0.0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        CAsciiFile file;
        if (file.Open("/dev/null") != 0) state.SkipWithError("cannot open /dev/null");
        const auto t0 = std::chrono::steady_clock::now();
        std::int32_t result = file.WriteChannels(list, options);
        if (result == 0) result = file.Close();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (result != 0) state.SkipWithError("export failed");
        state.SetIterationTime(seconds);
        exportTotal += seconds;
        boundTotal += BoundSeconds(list, layout, every, buffer, bytes);
    }
    state.counters["bound_ms"] = 1000.0 * boundTotal / static_cast<double>(state.iterations());
    state.counters["ratio"] = exportTotal / boundTotal;
    state.counters["goal"] = kRatioGoal;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// The export of the rows on every core against the one-thread to_chars bound of the same rows.
void BM_CsvExportBig(benchmark::State& state)
{
    constexpr std::uint32_t kLarge = 10'000'000;
    constexpr double kSpeedupGoal = 3.0;
    static const std::unique_ptr<CTVRChannelList> list = MakeChannels(kLarge);
    const auto layout = static_cast<std::int32_t>(state.range(0));
    const CAsciiOptions options = OptionsFor(layout);
    std::vector<char> window(4u << 20);
    auto exportSeconds = [&](std::size_t threads) {
        CAsciiFile file;
        if (file.Open("/dev/null") != 0) state.SkipWithError("cannot open /dev/null");
        file.SetRowWork(threads);
        const auto t0 = std::chrono::steady_clock::now();
        std::int32_t result = file.WriteChannels(*list, options);
        if (result == 0) result = file.Close();
        if (result != 0) state.SkipWithError("export failed");
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    double exportTotal = 0.0;
    double boundTotal = 0.0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        const double seconds = exportSeconds(0);
        state.SetIterationTime(seconds);
        exportTotal += seconds;
        boundTotal += BoundSeconds(*list, layout, {}, window, bytes, kLarge, true);
    }
    state.counters["one_thread_ms"] = 1000.0 * exportSeconds(1);
    state.counters["bound_ms"] = 1000.0 * boundTotal / static_cast<double>(state.iterations());
    state.counters["speedup"] = boundTotal / exportTotal;
    state.counters["goal"] = kSpeedupGoal;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_CsvExportBig)->Arg(1)->Arg(7)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CsvExport(benchmark::State& state) { RunExport(state, false); }
BENCHMARK(BM_CsvExport)->Arg(1)->Arg(7)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CsvExportRates(benchmark::State& state) { RunExport(state, true); }
BENCHMARK(BM_CsvExportRates)->Arg(1)->Arg(7)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
