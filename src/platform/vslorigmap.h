#pragma once
#include <cstdint>

// Where a row's native function comes from; no lookup reads it.
enum VslOrigKind : int32_t {
    kVslOrigCrt      = 0,  // a routine of the old C runtime
    kVslOrigCarried  = 1,  // a carried function
    kVslOrigDriver   = 2,  // a render-driver function standing for a D3D-layer routine
    kVslOrigPng      = 3,  // a PNG-reader function
    kVslOrigWorld    = 4,  // the world destructor's replacement
    kVslOrigTrapStub = 5,  // a named trap stub
    kVslOrigThunk    = 6,  // an import thunk
};

struct VslOrigRow {
    uint32_t    original;
    const void* native;
    int32_t     kind;
};

struct VslDataUnit {
    uint32_t start;
    uint32_t end;  // exclusive
    void*    native;
};

// Sorted by original address, each address once.
extern const VslOrigRow vslOrigMap[];
extern const uint32_t   vslOrigMapCount;

// Original addresses below this are code, the others data.
constexpr uint32_t kVslDataStart = 0x54D000;

// Code: the mapped function, else a trap stub made once per address (null for 0).
// Data: the native byte the address names; an address in no unit is fatal.
void* vslOrigPtr(uint32_t original);
void* vslOrigFind(uint32_t original);  // the code map alone; null when unmapped
void* vslDataFind(uint32_t original);  // the data map alone, for any address

// Test seam: a data map in place of the program's (null restores it).
void vslOrigMapSetDataUnits(const VslDataUnit* rows, uint32_t count);
