// The maths the pipeline runs per vertex and per frame: products, array
// transforms and the table square roots against the library's.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <vector>

#include "support/fakedevice.h"
#include "tessel/maths/twmatrix.h"

namespace {
// The benchmarks share one engine, started on a fake device the first time this runs. Both statics
// are set up once per process, the device first because fakeEngineStart is handed it. Every
// benchmark that calls a tessel function calls this before its timing loop, so the startup is not
// measured; the library square root does without it.
void start() {
    static FakeDevice device;
    static bool       started = fakeEngineStart(device);
    (void)started;
}

// Fields not assigned below stay zero from the empty braces. With k = 0.1 the diagonal comes to
// 1.1, 0.65 and 1.35.
TwMatrix sample(float k) {
    TwMatrix m = {};
    m.right = {1.0f + k, 0.25f, -0.5f};
    m.up = {0.125f, 0.75f - k, 0.5f};
    m.at = {-0.25f, 0.5f, 1.25f + k};
    m.pos = {3.0f, -2.0f, 7.0f};
    return m;
}

void BM_MultiplyDefault(benchmark::State& state) {
    start();
    TwMatrix a = sample(0.1f), b = sample(0.2f), d;
    for (auto _ : state) {
        twMatrixMultiplyDefault(&d, &a, &b);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_MultiplyDefault);

void BM_MultiplyX87(benchmark::State& state) {
    start();
    TwMatrix a = sample(0.1f), b = sample(0.2f), d;
    for (auto _ : state) {
        twMatrixMultiplyX87(&d, &a, &b);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_MultiplyX87);

void BM_TransformPoints(benchmark::State& state) {
    start();
    TwMatrix           m = sample(0.3f);
    std::vector<TwV3d> in(size_t(state.range(0)), TwV3d{1.0f, 2.0f, 3.0f}), out(in.size());
    for (auto _ : state) {
        TwV3dTransformPoints(out.data(), in.data(), int32_t(in.size()), &m);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts points rather than calls: each pass adds 1024 to the total.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TransformPoints)->Arg(1024);

void BM_FastInvSqrt(benchmark::State& state) {
    start();
    float x = 1.0f;
    for (auto _ : state) {
        // The function takes the float's bit pattern, hence the cast; x grows each pass so that
        // the argument varies.
        benchmark::DoNotOptimize(_twFastInvSqrt(std::bit_cast<uint32_t>(x)));
        x += 0.5f;
    }
}
BENCHMARK(BM_FastInvSqrt);

void BM_LibraryInvSqrt(benchmark::State& state) {
    float x = 1.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(1.0f / std::sqrt(x));
        x += 0.5f;
    }
}
BENCHMARK(BM_LibraryInvSqrt);
}  // namespace

BENCHMARK_MAIN();
