#pragma once
#include <cstdint>

// The carried code's floating-point controls: the x87 control word and the
// SSE control and status register.
struct DrvFpuState {
    uint32_t mxcsr;
    uint16_t x87;
};

uint16_t drvFpuX87();
void     drvFpuSetX87(uint16_t word);
uint32_t drvFpuMxcsr();
void     drvFpuSetMxcsr(uint32_t word);

// Saved before every GPU call that creates, submits or acquires, restored after
// it, so the GPU driver cannot change the carried code's rounding.
DrvFpuState drvFpuSave();
void        drvFpuRestore(const DrvFpuState& state);

// One GPU call's bracket: saves on construction, restores on destruction.
struct DrvFpuBracket {
    DrvFpuState saved;
    DrvFpuBracket();
    ~DrvFpuBracket();
    DrvFpuBracket(const DrvFpuBracket&)            = delete;
    DrvFpuBracket& operator=(const DrvFpuBracket&) = delete;
};
// Runs inside every bracket, after the save, as a GPU driver that changes the
// control words would; null for none. For tests.
void drvFpuSetBracketHook(void (*hook)());

// The SSE rounding bits that match an x87 control word's rounding bits.
uint32_t drvFpuMxcsrFor(uint32_t mxcsr, uint16_t x87);
