/*
 * Reads and writes the x87 and SSE control words, and saves and restores them as a pair around GPU
 * calls through DrvFpuBracket.
 */
#include "driver/drvfpu.h"

uint16_t drvFpuX87()
{
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word) : : "memory");
    return word;
}

void drvFpuSetX87(uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word) : "memory"); }

uint32_t drvFpuMxcsr()
{
    uint32_t word;
    __asm__ volatile("stmxcsr %0" : "=m"(word) : : "memory");
    return word;
}

void drvFpuSetMxcsr(uint32_t word) { __asm__ volatile("ldmxcsr %0" : : "m"(word) : "memory"); }

DrvFpuState drvFpuSave() { return {drvFpuMxcsr(), drvFpuX87()}; }

void drvFpuRestore(const DrvFpuState& state)
{
    drvFpuSetX87(state.x87);
    drvFpuSetMxcsr(state.mxcsr);
}

namespace {
void (*gBracketHook)();
}

DrvFpuBracket::DrvFpuBracket() : saved(drvFpuSave())
{
    // The words are already saved here, so whatever the hook changes is undone by the destructor.
    if (gBracketHook)
        gBracketHook();
}

DrvFpuBracket::~DrvFpuBracket() { drvFpuRestore(saved); }

void drvFpuSetBracketHook(void (*hook)()) { gBracketHook = hook; }

// Both units code rounding the same way: 0 nearest, 1 down, 2 up, 3 toward zero.
uint32_t drvFpuMxcsrFor(uint32_t mxcsr, uint16_t x87)
{
    // The x87 field sits at bits 10 and 11, the SSE one at 13 and 14: 0x047F gives 1, turning
    // 0x1F80 into 0x3F80.
    const uint32_t rounding = (x87 >> 10) & 3u;
    return (mxcsr & ~0x6000u) | (rounding << 13);
}
