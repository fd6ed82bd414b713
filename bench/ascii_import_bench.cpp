// ASCII import of 8 channels x 1 million rows, against a plain parse of the same bytes in the same run
// (split at separators and line ends, std::from_chars of every number into arrays allocated
// beforehand). Two texts: layout 1 of the CSV export (date and time columns, then 8 values) and plain
// numbers under a three-line header. Counters: "ratio" = import time / plain parse time, with its "goal":
// the import at least half as fast as the plain parse on one core.
#include "formats/ascii_file.h"
#include "model/channel.h"
#include "model/channel_list.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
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

const CTVRByteBuffer& PlainText()
{
    static CTVRByteBuffer text = [] {
        std::string s = "Test run 7\r\n";
        for (std::uint32_t c = 0; c < kChannels; ++c) s += (c ? ",Channel" : "Channel") + std::to_string(c);
        s += "\r\n";
        for (std::uint32_t c = 0; c < kChannels; ++c) s += c ? ",[V]" : "[V]";
        s += "\r\n";
        char number[32];
        for (std::uint32_t i = 0; i < kRows; ++i) {
            for (std::uint32_t c = 0; c < kChannels; ++c) {
                if (c) s += ',';
                const double v = 20.0 * (c + 1) + 5.0 * std::sin(i * 0.001 + c);
                s.append(number,
                         std::to_chars(number, number + sizeof number, v, std::chars_format::fixed, 3).ptr);
            }
            s += "\r\n";
        }
        CTVRByteBuffer buffer;
        buffer.Append(s.data(), static_cast<std::uint32_t>(s.size()));
        return buffer;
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

void BM_AsciiImport(benchmark::State& state)
{
    const bool layout1 = state.range(0) == 1;
    const CTVRByteBuffer& text = layout1 ? Layout1Text() : PlainText();
    double importTotal = 0.0;
    double plainTotal = 0.0;
    for (auto _ : state) {
        CAsciiFile file;
        file.SetText(text);
        CTVRChannelList list;
        const auto t0 = std::chrono::steady_clock::now();
        const std::int32_t result = file.ReadChannels(list, nullptr);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (result != 0 || list.GetCount() != kChannels) state.SkipWithError("import failed");
        state.SetIterationTime(seconds);
        importTotal += seconds;
        plainTotal += PlainSeconds(text, 3, layout1 ? 2 : 0);
    }
    state.counters["plain_ms"] = 1000.0 * plainTotal / static_cast<double>(state.iterations());
    state.counters["ratio"] = importTotal / plainTotal;
    state.counters["goal"] = kRatioGoal;
    state.counters["MB"] = static_cast<double>(text.GetSize()) / 1e6;
}
// 1: layout 1 of the export; 0: plain numbers under a three-line header.
BENCHMARK(BM_AsciiImport)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
