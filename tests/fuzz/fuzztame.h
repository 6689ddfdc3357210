#pragma once
// Clump streams from random bytes, made fit to read: geometries asking for
// strips end the program by design, and large vertex counts only slow a run.
// Taming keeps the fuzzer reading past the strip flag where it can find it;
// a target reads inside fuzzCatching all the same, so that a strip request it
// cannot reach (a chunk claiming more than the input holds) ends that input
// as the program would end, and not the run.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzzcatch.h"
#include "tessel/geometry/tpgeometry.h"

namespace {
uint32_t word(const std::string& in, size_t at)
{
    uint32_t v;
    std::memcpy(&v, in.data() + at, 4);
    return v;
}

// Geometries asking for strips end the program by design, and large vertex
// counts only slow the run down: every geometry struct inside the clump gets
// its tri-strip bit cleared and its vertex count held below 4096.
void tame(std::string& in, size_t at, size_t end, uint32_t parent)
{
    bool first = true;
    while (at + 12 <= end) {
        const uint32_t type = word(in, at), size = word(in, at + 4);
        const size_t   body = at + 12;
        if (size > end - body) return;
        if (type == 1 && parent == 15 && first && size >= 12) {
            in[body] = char(in[body] & ~kTpGeometryTriStrip);
            in[body + 9] = char(in[body + 9] & 0x0F);
            in[body + 10] = in[body + 11] = 0;
        }
        if (type == 16 || type == 20 || type == 15) tame(in, body, body + size, type);
        first = first && type != 1;
        at = body + size;
    }
}

}  // namespace
