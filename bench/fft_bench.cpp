// The FFT routines at 2^16 and 2^22 points against a plain O(n log n) bound in the same run: log2(n)
// passes of n/2 complex multiply-adds over the same two arrays, on contiguous pairs with precomputed
// twiddles (the least work any radix-2 FFT does). Also the channel spectrum of 2^22 samples against
// FftReal of the same size, and an order-10 low-pass over 10 million samples.
#include "model/channel.h"
#include "model/filter_design.h"
#include "model/fourier_transform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<double> Random(std::size_t n)
{
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = value(rng);
    return v;
}

void BM_FftComplex(benchmark::State& state)
{
    const auto m = static_cast<std::int16_t>(state.range(0));
    const std::uint32_t n = 1u << m;
    const std::vector<double> re0 = Random(n), im0 = Random(n);
    std::vector<double> re, im;
    for (auto _ : state) {
        state.PauseTiming();
        re = re0;
        im = im0;
        state.ResumeTiming();
        FftComplex(re.data(), im.data(), n, m);
        benchmark::DoNotOptimize(re.data());
    }
}
BENCHMARK(BM_FftComplex)->Arg(16)->Arg(22)->Unit(benchmark::kMillisecond);

void BM_FftReal(benchmark::State& state)
{
    const auto m = static_cast<std::int16_t>(state.range(0));
    const std::uint32_t n = 1u << m;
    const std::vector<double> re0 = Random(n);
    std::vector<double> re, im(n);
    for (auto _ : state) {
        state.PauseTiming();
        re = re0;
        state.ResumeTiming();
        FftReal(re.data(), im.data(), n, m);
        benchmark::DoNotOptimize(re.data());
    }
}
BENCHMARK(BM_FftReal)->Arg(16)->Arg(22)->Unit(benchmark::kMillisecond);

// The bound: log2(n) passes, each n/2 complex multiply-adds of neighbouring pairs with a twiddle table.
void BM_PlainPassesBound(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0));
    const std::uint32_t n = 1u << m;
    std::vector<double> re = Random(n), im = Random(n);
    std::vector<double> wr(n / 2), wi(n / 2);
    for (std::uint32_t j = 0; j < n / 2; ++j) {
        wr[j] = std::cos(2.0 * M_PI * j / n);
        wi[j] = -std::sin(2.0 * M_PI * j / n);
    }
    for (auto _ : state) {
        for (int pass = 0; pass < m; ++pass) {
            for (std::uint32_t j = 0; j < n / 2; ++j) {
                const std::uint32_t a = 2 * j, b = 2 * j + 1;
                const double tr = re[b] * wr[j] - im[b] * wi[j];
                const double ti = re[b] * wi[j] + im[b] * wr[j];
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] = re[a] + tr;
                im[a] = im[a] + ti;
            }
        }
        benchmark::DoNotOptimize(re.data());
    }
}
BENCHMARK(BM_PlainPassesBound)->Arg(16)->Arg(22)->Unit(benchmark::kMillisecond);

void BM_ComputeFft(benchmark::State& state)
{
    const std::uint32_t n = 1u << 22;
    CTVRChannel source;
    const std::vector<double> y = Random(n);
    source.AppendYValues(y.data(), n);
    CTVRChannel amp, phase;
    for (auto _ : state) {
        source.ComputeFft(amp, phase, 0, 1, -1, true, true);
        benchmark::DoNotOptimize(amp.GetYData());
    }
}
BENCHMARK(BM_ComputeFft)->Unit(benchmark::kMillisecond);

void BM_LowPassOrder10(benchmark::State& state)
{
    const std::uint32_t n = 10'000'000;
    CTVRChannel source;
    source.m_dx = 0.001;
    const std::vector<double> y = Random(n);
    source.AppendYValues(y.data(), n);
    CTVRChannel c;
    for (auto _ : state) {
        state.PauseTiming();
        c.CopyFrom(source);
        state.ResumeTiming();
        c.LowPass(50.0, CTVRFilterParams::kButterworth, 10, -3.0, state.range(0) != 0);
        benchmark::DoNotOptimize(c.GetYData());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LowPassOrder10)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
