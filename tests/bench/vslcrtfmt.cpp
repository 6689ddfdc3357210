// formatTo against the host snprintf on the same formats and arguments.
#include "platform/vslcrtfmt.h"

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {
// Two variadic wrappers with the same signature print into this one buffer, and FORMAT_BENCH turns
// each case into a pair of benchmarks, one per wrapper. Every call overwrites the text of the
// last, so only the returned length reaches DoNotOptimize.
char gOut[512];

int ours(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The size passed is 511, the most characters vsnprintf can store in the same 512 bytes beside
    // its terminator.
    int n = formatTo(gOut, sizeof gOut - 1, format, args);
    va_end(args);
    return n;
}

int host(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The size here includes the terminating zero. The result is the full length the text needs,
    // even if it was cut short, or negative on an error.
    int n = vsnprintf(gOut, sizeof gOut, format, args);
    va_end(args);
    return n;
}

// Each case is run through both engines with the same arguments.
#define FORMAT_BENCH(name, ...)                                \
    void BM_Crt##name(benchmark::State& state)                 \
    {                                                          \
        for (auto _ : state)                                   \
            benchmark::DoNotOptimize(ours(__VA_ARGS__));       \
    }                                                          \
    void BM_Host##name(benchmark::State& state)                \
    {                                                          \
        for (auto _ : state)                                   \
            benchmark::DoNotOptimize(host(__VA_ARGS__));       \
    }                                                          \
    BENCHMARK(BM_Crt##name);                                   \
    BENCHMARK(BM_Host##name);

// Expands to BM_CrtText and BM_HostText, both registered.
FORMAT_BENCH(Text, "QSCENE: loading scene %s from %s\n", "level01", "assets\\levels\\level01.qal")
FORMAT_BENCH(Integers, "%d %5u %08x %-6d|%ld", -12345, 678u, 0xBEEFu, 42, 7)
FORMAT_BENCH(Fixed, "%.2f %8.3f %f", 3.14159, -2.5, 1234.5678)
FORMAT_BENCH(Exponent, "%e %.3E", 6.02214076e23, 1.5e-7)
FORMAT_BENCH(General, "%g %g %g", 0.0001234, 123456789.0, 42.0)
FORMAT_BENCH(Mixed, "frame %u: %s at (%.3f, %.3f, %.3f) score %d", 1234u, "rider", 1.5, -20.25, 300.125, 98765)
}  // namespace

BENCHMARK_MAIN();
