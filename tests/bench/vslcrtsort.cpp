// crtQsort against the host qsort on the same inputs.
#include "platform/vslcrtsort.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {
struct Record {
    float    key;
    uint32_t id;
    uint64_t payload;
};

int intCmp(const void* a, const void* b)
{
    int x = *(const int*)a, y = *(const int*)b;
    return x < y ? -1 : x > y;
}

int recordCmp(const void* a, const void* b)
{
    float x = ((const Record*)a)->key, y = ((const Record*)b)->key;
    return x < y ? -1 : x > y;
}

template <typename T> std::vector<T> input(size_t n, int distinct);

template <> std::vector<int> input<int>(size_t n, int distinct)
{
    std::mt19937     rng(1);
    std::vector<int> v(n);
    for (auto& x : v)
        x = (int)(rng() % (uint32_t)distinct);
    return v;
}

template <> std::vector<Record> input<Record>(size_t n, int distinct)
{
    std::mt19937        rng(2);
    std::vector<Record> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = { (float)(rng() % (uint32_t)distinct), (uint32_t)i, rng() };
    return v;
}

template <typename T, bool Ours>
void sortBench(benchmark::State& state, int (*cmp)(const void*, const void*))
{
    const std::vector<T> in = input<T>((size_t)state.range(0), (int)state.range(1));
    std::vector<T>       work(in.size());
    for (auto _ : state) {
        memcpy(work.data(), in.data(), in.size() * sizeof(T));
        if (Ours)
            crtQsort(work.data(), work.size(), sizeof(T), cmp);
        else
            qsort(work.data(), work.size(), sizeof(T), cmp);
        benchmark::DoNotOptimize(work.data());
    }
}

void BM_CrtQsortInts(benchmark::State& s) { sortBench<int, true>(s, intCmp); }
void BM_HostQsortInts(benchmark::State& s) { sortBench<int, false>(s, intCmp); }
void BM_CrtQsortRecords(benchmark::State& s) { sortBench<Record, true>(s, recordCmp); }
void BM_HostQsortRecords(benchmark::State& s) { sortBench<Record, false>(s, recordCmp); }

// Sizes with many distinct keys and with many equal ones (draw-order keys).
#define SORT_ARGS Args({ 10000, 1 << 30 })->Args({ 10000, 16 })->Args({ 200, 1 << 30 })
BENCHMARK(BM_CrtQsortInts)->SORT_ARGS;
BENCHMARK(BM_HostQsortInts)->SORT_ARGS;
BENCHMARK(BM_CrtQsortRecords)->SORT_ARGS;
BENCHMARK(BM_HostQsortRecords)->SORT_ARGS;
}  // namespace

BENCHMARK_MAIN();
