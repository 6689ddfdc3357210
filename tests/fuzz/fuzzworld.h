#pragma once
// Shared by the world-chunk fuzz targets.
#include <cstdint>
#include <cstring>
#include <string>

#include "tessel/world/tpworld.h"

// Worlds asking for strips end the program by design: the world struct's
// tri-strip bit is cleared.
inline void fuzzWorldTame(std::string& in)
{
    size_t at = 12;
    while (at + 12 <= in.size()) {
        uint32_t type, size;
        std::memcpy(&type, in.data() + at, 4);
        std::memcpy(&size, in.data() + at + 4, 4);
        if (type == 1) {
            if (size >= 52 && at + 12 + 52 <= in.size()) in[at + 12 + 48] = char(in[at + 12 + 48] & ~kTpWorldTriStrip);
            return;
        }
        if (size > in.size() - at - 12) return;
        at += 12 + size;
    }
}
