#pragma once
#include <cstdint>

// The engine's pointer slot in a library object (textures, clumps): empty when
// the object is made, left alone when it is copied.
inline void* qtwPlugSlotClear(void* object, int32_t offset, int32_t)
{
    if (offset > 0)
        *reinterpret_cast<void**>(static_cast<char*>(object) + offset) = nullptr;
    return object;
}

inline void* qtwPlugSlotKeep(void* object, int32_t, int32_t) { return object; }
