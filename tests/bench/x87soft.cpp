// Operations per second of the soft-float unit beside the processor's own x87.
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/vslx87soft.h"

namespace {

// Builds the 80-bit operands that the soft-float routines and the inline x87 instructions both
// work on, so each Soft benchmark and its Cpu twin get the same bits. The memset also clears any
// bytes of the struct outside the two fields.
X87Reg reg(uint16_t signExp, uint64_t significand)
{
    X87Reg r;
    std::memset(&r, 0, sizeof r);
    r.significand = significand;
    r.signExp     = signExp;
    return r;
}

// The exponent is biased by 0x3FFF and the significand's top bit is the integer 1: 0x4000 means 2
// to the power 1, times about 1.5708.
const X87Reg kA = reg(0x4000, 0xC90FDAA22168C235ull);  // about pi
const X87Reg kB = reg(0x3FFE, 0xB504F333F9DE6484ull);  // about 0.7

void SoftArith(benchmark::State& state)
{
    int    op = (int)state.range(0);
    X87Reg out;
    for (auto _ : state) {
        vslX87SoftArith(&out, op, &kA, &kB);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SoftArith)->Arg(0)->Arg(2)->Arg(3);

void CpuArith(benchmark::State& state)
{
    int    op = (int)state.range(0);
    X87Reg out;
    for (auto _ : state) {
        // Op 0 adds, 2 multiplies and anything else takes the square root of kA alone. Each
        // sequence pops all it pushes, since the x87 stack has just eight slots and a leftover
        // would soon overflow it in this loop.
        if (op == 0) __asm__ volatile("fldt %2\n\tfldt %1\n\tfaddp\n\tfstpt %0" : "=m"(out) : "m"(kA), "m"(kB));
        else if (op == 2) __asm__ volatile("fldt %2\n\tfldt %1\n\tfmulp\n\tfstpt %0" : "=m"(out) : "m"(kA), "m"(kB));
        else __asm__ volatile("fldt %1\n\tfsqrt\n\tfstpt %0" : "=m"(out) : "m"(kA));
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CpuArith)->Arg(0)->Arg(2)->Arg(3);

void SoftFsin(benchmark::State& state)
{
    // 0x4012 is an exponent of 19, so x is about 631,730 radians, some 100,000 full turns.
    X87Reg x = reg(0x4012, 0x9A3B1C2D3E4F5061ull), out;  // large enough to need the reduction
    for (auto _ : state) {
        vslX87SoftFsinReg(&out, &x);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SoftFsin);

void CpuFsin(benchmark::State& state)
{
    X87Reg x = reg(0x4012, 0x9A3B1C2D3E4F5061ull), out;
    for (auto _ : state) {
        __asm__ volatile("fldt %1\n\tfsin\n\tfstpt %0" : "=m"(out) : "m"(x));
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CpuFsin);

void SoftFpatan(benchmark::State& state)
{
    X87Reg out;
    for (auto _ : state) {
        vslX87SoftFpatanReg(&out, &kB, &kA);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SoftFpatan);

void CpuFpatan(benchmark::State& state)
{
    X87Reg out;
    for (auto _ : state) {
        // fpatan divides the value loaded first by the one loaded second, giving atan(kB / kA),
        // about 0.221, and pops one of them.
        __asm__ volatile("fldt %1\n\tfldt %2\n\tfpatan\n\tfstpt %0" : "=m"(out) : "m"(kB), "m"(kA));
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CpuFpatan);

void SoftMatrixMultiply(benchmark::State& state)
{
    float a[16], b[16], out[16];
    for (int i = 0; i < 16; ++i) {
        // a runs from 0.25 to 4.0 and b from 1/3 down to 1/18.
        a[i] = 0.25f * (float)(i + 1);
        b[i] = 1.0f / (float)(i + 3);
    }
    for (auto _ : state) {
        vslX87SoftMatrixMultiply(out, a, b);
        benchmark::DoNotOptimize(out);
    }
    // One item is a whole matrix product here, not a single operation.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SoftMatrixMultiply);

}  // namespace

BENCHMARK_MAIN();
