#pragma once
#include <cstdint>

// A native pointer kept in a field that stayed 32 bits wide: a 1-based handle, 0 for null.
typedef uint32_t Slot32Handle;

Slot32Handle vslSlot32Put(void* pointer);
void*        vslSlot32Get(Slot32Handle handle);  // null for 0 and for a dropped handle
void         vslSlot32Drop(Slot32Handle handle);

// Display packets link by their offset from this word: a signed 28-bit number in
// the low 28 bits of a packet's first word; kVslPacketEnd ends a list.
extern uint32_t    vslPacketAnchor;
constexpr uint32_t kVslPacketEnd = 0x0FFFFFFFu;

[[noreturn]] void vslPacketLinkFail(const void* packet);

// The link of a packet (the low 28 bits only); a packet out of reach is fatal.
inline uint32_t vslPacketLink(const void* packet)
{
    intptr_t d = (intptr_t)packet - (intptr_t)&vslPacketAnchor;
    if (d < -(intptr_t(1) << 27) || d > (intptr_t(1) << 27) - 2 || d == -1)
        vslPacketLinkFail(packet);
    return (uint32_t)d & kVslPacketEnd;
}

// The packet a link word names (its low 28 bits, sign-extended).
inline void* vslPacketAt(uint32_t link)
{
    int32_t d = (int32_t)(link << 4) >> 4;
    return (uint8_t*)&vslPacketAnchor + d;
}
