// The options store on the two shapes a small hostile file takes: one deep key and one key with many
// values. Each case loads (parses) a file and writes it back (serializes) at size n and at 2n in the same
// run. Counters: "growth" = time at 2n / time at n (2 for linear, 4 for quadratic, 8 for cubic), "goal"
// the growth to stay under; "get_us" one value read through the store once the file was read.
#include "platform/registry_store.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using tvr::platform::RegistryRoot;
using tvr::platform::RegistryStore;
using tvr::platform::RegistryTree;

constexpr double kGrowthGoal = 3.0;

// A file with one key of the given depth (the deepest the store takes is 512) holding one value.
std::string DeepKeyFile(int depth)
{
    std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER";
    for (int i = 0; i < depth; ++i) text += "\\Level" + std::to_string(i % 10) + std::string(10, 'x');
    text += "]\n\"Value\"=dword:00000001\n";
    return text;
}

// A file with one key holding count values.
std::string ManyValuesFile(int count)
{
    std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Many]\n";
    for (int i = 0; i < count; ++i) text += "\"Value" + std::to_string(i) + "\"=dword:00000001\n";
    return text;
}

double LoadAndSaveSeconds(const std::string& text, benchmark::State& state)
{
    const auto t0 = std::chrono::steady_clock::now();
    RegistryTree tree;
    tree.Parse(text);
    const std::string back = tree.Serialize();
    if (back.size() > 2 * text.size()) state.SkipWithError("the written file grew past the one read");
    benchmark::DoNotOptimize(back);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Measure(benchmark::State& state, std::string (*make)(int), int n)
{
    const std::string small = make(n);
    const std::string large = make(2 * n);
    double smallTotal = 0.0;
    double largeTotal = 0.0;
    for (auto _ : state) {
        const double seconds = LoadAndSaveSeconds(large, state);
        state.SetIterationTime(seconds);
        largeTotal += seconds;
        smallTotal += LoadAndSaveSeconds(small, state);
    }
    state.counters["bytes"] = static_cast<double>(large.size());
    state.counters["growth"] = largeTotal / smallTotal;
    state.counters["goal"] = kGrowthGoal;
}

void BM_OptionsStoreDeepKey(benchmark::State& state) { Measure(state, DeepKeyFile, 200); }
BENCHMARK(BM_OptionsStoreDeepKey)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OptionsStoreManyValues(benchmark::State& state) { Measure(state, ManyValuesFile, 30000); }
BENCHMARK(BM_OptionsStoreManyValues)->UseManualTime()->Unit(benchmark::kMillisecond);

// Reading every one of many values through the store, one by one as the program does at its start: the
// file is read once, not once for each value.
void BM_OptionsStoreGetsOfManyValues(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    char folder[] = "/tmp/tvr-registry-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/registry.reg";
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        const std::string text = ManyValuesFile(count);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
    const RegistryStore store(path);
    for (auto _ : state) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            store.GetDword(RegistryRoot::CurrentUser, "Software\\Many", "Value" + std::to_string(i), value);
        benchmark::DoNotOptimize(value);
    }
    state.SetComplexityN(count);
    std::remove(path.c_str());
    ::rmdir(folder);
}
BENCHMARK(BM_OptionsStoreGetsOfManyValues)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
