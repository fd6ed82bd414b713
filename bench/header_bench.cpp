// Reading many explicit-x channel headers: a recording of N XY channels, each header followed by its own
// small X set and Y data, read by ReadChannels from memory. The time per header must not grow with the
// number of headers before it: the 60 000-header file is timed against the 10 000-header one, and the
// output states the ratio per header with its goal (at most 1.5x).
// Reading many variables: a recording whose header is N small text variables of distinct names, read by
// ReadVariables from memory; the 200 000-variable file is timed against the 20 000-variable one in the
// same way. Finding each name by a search of the entries before it makes the ratio 10x or more; what is
// left above 1x is mostly allocation and memory that no longer fits the caches.
#include "formats/tvd_file.h"

#include "model/channel_list.h"
#include "foundation/byte_buffer.h"
#include "foundation/variable.h"
#include "tests/block_builder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using tvr::test::Bytes;

constexpr double kGoalRatio = 1.5;

Bytes MakeFile(std::uint32_t headers)
{
    Bytes file = Bytes::File();
    for (std::uint32_t k = 0; k < headers; ++k) {
        const std::string name = "ch" + std::to_string(k);
        Bytes header;
        // number, X reference, name, group, info, x unit, y unit, link pattern, colour, x-type 1 (XY),
        // storage, link flag, start day
        header.U16(k).U16(k).Str8(name).Str8("G").Str8("").Str8("s").Str8("V").Str8("");
        header.U32(0xFF).U8(1).U8(5).U8(0).F64(45000.0);
        file.Block(106, header);
        file.DataBlock(33, k, Bytes().F64(0.0).F64(0.5).F64(1.5));  // X set k, irregular steps
        file.DataBlock(34, k, Bytes().F64(1.0).F64(2.0).F64(3.0));
    }
    return file;
}

// Reads `bytes` as a file by `read` once per iteration; the mean seconds per item.
template <typename Read>
double SecondsPerItem(benchmark::State& state, const Bytes& bytes, std::uint32_t items, Read read)
{
    CTVRByteBuffer buffer;
    buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        CTVRTvdFile file;
        if (!read(file, buffer)) state.SkipWithError("read failed");
        total += std::chrono::steady_clock::now() - t0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * items);
    return std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations()) / items;
}

// Mean seconds per header of the 10 000-header run, for the ratio of the 60 000-header run.
double g_perHeader10k = 0.0;

void ReadHeaders(benchmark::State& state)
{
    const auto headers = static_cast<std::uint32_t>(state.range(0));
    const double perHeader =
        SecondsPerItem(state, MakeFile(headers), headers, [&](CTVRTvdFile& file, auto& buffer) {
            file.SetBuffer(buffer);
            CTVRChannelList list;
            return file.CheckMagic() == 0 && file.ReadChannels(list) == 0 && list.GetCount() == headers;
        });
    if (headers == 10000) g_perHeader10k = perHeader;
    char label[120];
    if (headers == 60000 && g_perHeader10k > 0.0)
        std::snprintf(label, sizeof label, "%.2fx the time per header of 10 000 headers (goal <= %.1fx)",
                      perHeader / g_perHeader10k, kGoalRatio);
    else
        std::snprintf(label, sizeof label, "%.2f us per header", perHeader * 1e6);
    state.SetLabel(label);
}

BENCHMARK(ReadHeaders)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

Bytes MakeVariableFile(std::uint32_t variables)
{
    Bytes file = Bytes::File();
    for (std::uint32_t k = 0; k < variables; ++k) {
        // flags (visible), name, text
        file.Block(50, Bytes().U8(0).Str8("var" + std::to_string(k)).Str8(std::to_string(k)));
    }
    return file;
}

// Mean seconds per variable of the 20 000-variable run, for the ratio of the 200 000-variable run.
double g_perVariable20k = 0.0;

void ReadVariables(benchmark::State& state)
{
    const auto variables = static_cast<std::uint32_t>(state.range(0));
    const double perVariable =
        SecondsPerItem(state, MakeVariableFile(variables), variables, [&](CTVRTvdFile& file, auto& buffer) {
            CTVRVariables list;
            return file.ReadVariablesFromBuffer(list, buffer) == 0 &&
                   list.GetCount() == static_cast<std::int32_t>(variables);
        });
    if (variables == 20000) g_perVariable20k = perVariable;
    char label[120];
    if (variables == 200000 && g_perVariable20k > 0.0)
        std::snprintf(label, sizeof label,
                      "%.2fx the time per variable of 20 000 variables (a search per entry: 10x or more)",
                      perVariable / g_perVariable20k);
    else
        std::snprintf(label, sizeof label, "%.2f us per variable", perVariable * 1e6);
    state.SetLabel(label);
}

BENCHMARK(ReadVariables)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
