#pragma once
// Device standard functions that record every call and answer as told, for
// tests of the library functions that reach the device.
#include <cstdint>
#include <vector>

#include "support/fakedevice.h"

struct StandardCall {
    int32_t index;
    void*   out;
    void*   in;
    int32_t n;
};

struct RecordingStandards {
    std::vector<StandardCall> calls;
    int32_t                   answer[kTwNumStandards];  // 1 unless changed
    // Runs before the answer is taken; its non-negative result replaces it.
    int32_t (*hook[kTwNumStandards])(const StandardCall& call);

    RecordingStandards();
    std::vector<StandardCall> callsTo(int32_t index) const;
};

// Fills the device's standards table with recording functions (before the engine opens).
void recordingStandardsInstall(FakeDevice& device, RecordingStandards* standards);
