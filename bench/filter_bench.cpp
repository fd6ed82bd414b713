// Channel filters against a bound measured in the same run: the channel road (a low pass over a channel)
// against a plain cascade loop over the same sections (each section's recursion as a pass over the
// samples, nothing else in the loop), and the sample-by-sample filter against the channel road per
// sample. The "Ratios" case times them in turn within each iteration, so that a shared machine's load
// falls on all of them alike, and takes the fastest run of each; its counters are the ratios.
//
// A filter called once per sample keeps its histories in memory between calls, so each section's
// newest output makes a round trip through memory on every sample before it is multiplied and added
// into the next: a chain no per-call filter can shorten. "floor/road" is the least such a filter can
// take: the same sections, sample by sample, with nothing but their sums and their histories' round
// trips. Where one pass of the channel road costs less per sample than that chain (two sections, on a
// machine whose store-to-load forwarding is slow), sample/road cannot come below floor/road.
// "trip/road" is the first section alone on that road: its recursion's chain of a multiplication, an
// addition and a round trip through memory per sample, which every section of a per-call filter runs
// side by side with the others. Where floor/road is close to it, that chain, not the work, is the cost.
#include "model/channel.h"
#include "model/filter_design.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kSamples = 4'000'000;
constexpr double kDt = 0.001;

struct Request {
    std::int32_t kind;
    double f1, f2;
    std::int32_t order;
};

// Low pass Butterworth 4 at 50 Hz of 1 kHz, and a band stop of order 8 (16 poles) from 10 to 400 Hz.
const Request kRequests[] = {{CTVRFilterParams::kLowPass, 50.0, 0.0, 4},
                             {CTVRFilterParams::kBandStop, 10.0, 400.0, 8}};

const std::vector<double>& Samples()
{
    static std::vector<double> samples;
    if (samples.empty()) {
        samples.resize(kSamples);
        for (std::uint32_t i = 0; i < kSamples; ++i)
            samples[i] = 21.5 + std::sin(i * 0.01) + 0.3 * std::sin(i * 1.3) + (i % 97) * 0.001;
    }
    return samples;
}

CTVRFilterDesign Designed(const Request& r)
{
    CTVRFilterDesign d;
    d.Design(r.kind, r.f1, r.f2, kDt, CTVRFilterParams::kButterworth, r.order, -3.0, true);
    return d;
}

// The bound: y = xc[2] x + xc[1] x1 + xc[0] x2 + yc[1] y1 + yc[0] y2 per section, a pass over the samples
// each, histories at the first sample (a low pass's steady state).
void PlainCascade(const CTVRFilterDesign& d, std::vector<double>& y)
{
    const std::int32_t sections = d.GetSecondOrderSections();
    for (std::int32_t k = 0; k < sections; ++k) {
        const double* xc = d.m_sectionXCoeffs + 3 * k;
        const double* yc = d.m_sectionYCoeffs + 3 * k;
        double x1 = y[0], x2 = y[0], y1 = y[0], y2 = y[0];
        for (double& v : y) {
            const double x = v;
            const double out = xc[2] * x + xc[1] * x1 + xc[0] * x2 + yc[0] * y2 + yc[1] * y1;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
}

// The floor: the sections' sums sample by sample, each section's histories read once per sample and
// only the two values taken in written (the newer of each pair at an index that alternates, as
// FilterSample keeps them), no tests.
void MemoryCascade(const CTVRFilterDesign& d, const std::vector<double>& x, std::vector<double>& y,
                   std::vector<double>& histories, std::int32_t sections)
{
    histories.assign(4 * static_cast<std::size_t>(sections), x[0]);
    double* h = histories.data();
    std::uint32_t newer = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        double v = x[i];
        const std::uint32_t older = newer ^ 1u;
        for (std::int32_t k = 0; k < sections; ++k) {
            double* in = h + 4 * k;
            double* out = in + 2;
            const double sum = tvr::filter::Sum2(d.m_sectionXCoeffs + 3 * k, d.m_sectionYCoeffs + 3 * k, v,
                                                 in[newer], in[older], out[newer], out[older]);
            in[older] = v;
            out[older] = sum;
            v = sum;
        }
        newer = older;
        y[i] = v;
    }
}

void ChannelRoad(const CTVRFilterDesign& d, CTVRChannel& c) { c.ApplyFilterSections(d); }

void SampleRoad(CTVRFilterDesign& d, const std::vector<double>& x, std::vector<double>& y)
{
    d.m_restart = 1;
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = d.FilterSample(x[i]);
}

void Fill(CTVRChannel& c)
{
    c.Clear();
    c.m_dx = kDt;
    c.AppendDoubles(Samples().data(), kSamples);
}

void BM_PlainCascade(benchmark::State& state)
{
    const CTVRFilterDesign d = Designed(kRequests[state.range(0)]);
    std::vector<double> y;
    for (auto _ : state) {
        state.PauseTiming();
        y = Samples();
        state.ResumeTiming();
        PlainCascade(d, y);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_PlainCascade)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ChannelRoad(benchmark::State& state)
{
    const CTVRFilterDesign d = Designed(kRequests[state.range(0)]);
    CTVRChannel c;
    for (auto _ : state) {
        state.PauseTiming();
        Fill(c);
        state.ResumeTiming();
        ChannelRoad(d, c);
        benchmark::DoNotOptimize(c.GetYData());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_ChannelRoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FilterSample(benchmark::State& state)
{
    CTVRFilterDesign d = Designed(kRequests[state.range(0)]);
    std::vector<double> y(kSamples);
    for (auto _ : state) {
        SampleRoad(d, Samples(), y);
        benchmark::DoNotOptimize(y.data());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_FilterSample)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Ratios(benchmark::State& state)
{
    CTVRFilterDesign d = Designed(kRequests[state.range(0)]);
    using Clock = std::chrono::steady_clock;
    // The fastest of each: on a shared machine, the runs that were not interrupted.
    double bound = 1e300, road = 1e300, bySample = 1e300, floor = 1e300, trip = 1e300;
    std::vector<double> y;
    std::vector<double> out(kSamples);
    std::vector<double> histories;
    CTVRChannel c;
    for (auto _ : state) {
        y = Samples();
        Fill(c);
        auto t0 = Clock::now();
        PlainCascade(d, y);
        auto t1 = Clock::now();
        ChannelRoad(d, c);
        auto t2 = Clock::now();
        SampleRoad(d, Samples(), out);
        auto t3 = Clock::now();
        benchmark::DoNotOptimize(out.data());
        MemoryCascade(d, Samples(), out, histories, d.GetSecondOrderSections());
        auto t4 = Clock::now();
        MemoryCascade(d, Samples(), out, histories, 1);
        auto t5 = Clock::now();
        benchmark::DoNotOptimize(y.data());
        benchmark::DoNotOptimize(c.GetYData());
        benchmark::DoNotOptimize(out.data());
        bound = std::min(bound, std::chrono::duration<double>(t1 - t0).count());
        road = std::min(road, std::chrono::duration<double>(t2 - t1).count());
        bySample = std::min(bySample, std::chrono::duration<double>(t3 - t2).count());
        floor = std::min(floor, std::chrono::duration<double>(t4 - t3).count());
        trip = std::min(trip, std::chrono::duration<double>(t5 - t4).count());
    }
    state.counters["road/bound"] = road / bound;
    state.counters["sample/road"] = bySample / road;
    state.counters["floor/road"] = floor / road;
    state.counters["sample/floor"] = bySample / floor;
    state.counters["trip/road"] = trip / road;
}
BENCHMARK(BM_Ratios)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
