#pragma once
#include <cstdint>

// The on-screen profiler on update list 4: one bar per entry, measured with
// the high-resolution counter. Nothing creates entries yet.
struct QprofileEntry {
    uint32_t    flags;  // bit 0 running
    const char* name;
    uint32_t    accumulated;
    uint32_t    peak;
    uint32_t    fullScale;
    uint32_t    colour;
    uint32_t    start;
};
static_assert(sizeof(QprofileEntry) == 40);

int     qprofileInitialize();  // 0 without a high-resolution counter
int     qprofileShutdown();
int32_t qprofileUpdate(void* data);
int32_t qprofileFramesLeft();  // until the peaks are reset
