#pragma once
// Little-endian fields of the engine's file records.
#include <cstdint>
#include <cstring>

inline uint32_t qLe32(const uint8_t* p)
{
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline float qLeF32(const uint8_t* p)
{
    const uint32_t w = qLe32(p);
    float          f;
    std::memcpy(&f, &w, 4);
    return f;
}
