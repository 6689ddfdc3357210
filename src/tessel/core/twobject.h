/*
 * Defines the type tags and the small header that records an object's kind, flags and parent.
 */
#pragma once
// The common start of Tessel objects.
#include <cstdint>

enum TwObjectType : uint8_t {
    kTwObjFrame         = 0,
    kTwObjAtomic        = 1,
    kTwObjClump         = 2,
    kTwObjLight         = 3,
    kTwObjCamera        = 4,
    kTwObjTexDictionary = 6,
    kTwObjWorld         = 7,
};

struct TwObject {
    uint8_t type;
    uint8_t subType;
    uint8_t flags;
    uint8_t privateFlags;
    void*   parent;
};
// Four single bytes, four of padding and an 8-byte pointer, so this holds on 64-bit targets.
static_assert(sizeof(TwObject) == 16);
