#pragma once
// A render device for library tests: a system handler that serves or refuses
// chosen requests and records them, and a table of standard functions.
#include <cstdint>
#include <vector>

#include "tessel/core/twengine.h"

struct FakeDevice {
    uint32_t             refuse = 0;  // bit n set: request n is refused
    std::vector<int32_t> requests;    // in the order received
    TwStandardFunc       standards[kTwNumStandards] = {};
    TwDevice             block = {};  // what request 4 copies out
    int32_t              numModes = 2;
    TwVideoMode          modes[2] = {{640, 480, 32, 1}, {800, 600, 16, 0}};
    int32_t              currentMode = 1;
    int32_t              standardsAsked = -1;  // the slot count of the last standards request
    int32_t              numSubSystems = 1;
};

// Installs the device as the one _twDeviceGetHandle answers; null uninstalls.
void fakeDeviceInstall(FakeDevice* device);

// TwEngineInit, TwEngineOpen and TwEngineStart on the device; true when all succeeded.
bool fakeEngineStart(FakeDevice& device);
