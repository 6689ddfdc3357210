#include <benchmark/benchmark.h>

#include "platform/vslorigmap.h"

// Translating a callback is a binary search over the constant map: it must stay
// a matter of a few comparisons as the map grows to its full size.
static void BM_OrigFind(benchmark::State& state)
{
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vslOrigFind(vslOrigMap[i].original));
        if (++i == vslOrigMapCount)
            i = 0;
    }
}
BENCHMARK(BM_OrigFind);

static void BM_DataFind(benchmark::State& state)
{
    static uint8_t  storage[4096 * 16];
    static VslDataUnit units[4096];
    for (uint32_t u = 0; u < 4096; u++)
        units[u] = { kVslDataStart + u * 16, kVslDataStart + u * 16 + 16, storage + u * 16 };
    vslOrigMapSetDataUnits(units, 4096);
    uint32_t a = kVslDataStart;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vslDataFind(a));
        a = a + 4104 < kVslDataStart + 4096 * 16 ? a + 4104 : kVslDataStart + (a & 15);
    }
}
BENCHMARK(BM_DataFind);

BENCHMARK_MAIN();
