/*
 * Packs replay events into three bytes each and puts a 52-byte header before them.
 */
#include "support/demoblob.h"

namespace {
void put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s[at + i] = char(v >> (8 * i));
}
}  // namespace

std::string demoBlob(const DemoBlobSpec& spec)
{
    std::string stream;
    for (const DemoEvent& e : spec.events) {
        // Kind 1 with wait 5 gives 0x25; waits above 31 lose their upper bits.
        stream += char(e.kind << 5 | (e.wait & 0x1F));
        stream += char(e.value & 0xFF);
        stream += char(e.value >> 8);
    }
    // Two events take 6 bytes and get a capacity of 8.
    const uint32_t capacity = spec.capacity ? spec.capacity : uint32_t((stream.size() + 3) & ~size_t(3));
    std::string    blob(52, '\0');
    put32(blob, 0, spec.config);
    put32(blob, 4, spec.ticks);
    put32(blob, 32, spec.stream);
    put32(blob, 36, capacity);
    stream.resize(capacity, '\0');
    return blob + stream;
}
