#pragma once
// The plain runner's targets: each fuzz_NAME.cpp's entry point, renamed.
#include <cstddef>
#include <cstdint>

struct FuzzTarget {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};
extern const FuzzTarget kFuzzTargets[];
extern const size_t     kFuzzTargetCount;
