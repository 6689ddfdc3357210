/*
 * Keeps pointers in a growing table so that a 32-bit handle can stand for each, and ends the
 * process when a display packet is out of link range. vslSlot32Put takes a handle from a free list
 * and vslSlot32Drop puts it back; gSlots holds the pointers and gSlotNext the links of that list.
 * Null is never stored, so a null entry marks a free slot.
 */
#include "platform/vslslot32.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/vsllog.h"
#include "platform/vsltrap.h"

// Only its address counts: a packet 64 bytes below it links as 0x0FFFFFC0, which vslPacketAt
// sign-extends back to -64.
uint32_t vslPacketAnchor;

namespace {
void**        gSlots;
Slot32Handle* gSlotNext;
Slot32Handle  gSlotFree;
uint32_t      gSlotCount;

// Runs only when the free list is empty, so its head can be overwritten. The first call links
// handles 1 to 256, the next 257 to 512.
bool grow()
{
    uint32_t count = gSlotCount ? gSlotCount * 2 : 256;
    if (count < gSlotCount)
        return false;
    void** slots = (void**)realloc(gSlots, (size_t)count * sizeof *gSlots);
    if (!slots)
        return false;
    // Stored at once, because realloc has already released the old block even if the second call
    // fails.
    gSlots              = slots;
    Slot32Handle* next = (Slot32Handle*)realloc(gSlotNext, (size_t)count * sizeof *gSlotNext);
    if (!next)
        return false;
    gSlotNext = next;
    for (uint32_t h = gSlotCount + 1; h <= count; h++) {
        gSlots[h - 1]    = nullptr;
        gSlotNext[h - 1] = h < count ? h + 1 : 0;
    }
    gSlotFree  = gSlotCount + 1;
    gSlotCount = count;
    return true;
}

// A handle that is out of the table or no longer held is a caller's fault;
// using it would hand out or free another owner's slot.
void checkLive(Slot32Handle h, const char* what, int line)
{
    if (h <= gSlotCount && gSlots[h - 1])
        return;
    char message[96];
    snprintf(message, sizeof message, "%s of 32-bit pointer slot %u, which is not in use", what, h);
    vslFatalError(message, "src/platform/vslslot32.cpp", line, 0);
}
}  // namespace

Slot32Handle vslSlot32Put(void* p)
{
    if (!p)
        return 0;
    if (!gSlotFree && !grow())
        vslFatalError("out of memory for 32-bit pointer slots", "src/compat/slot32", 28, 0);
    Slot32Handle h = gSlotFree;
    gSlotFree      = gSlotNext[h - 1];
    gSlots[h - 1]  = p;
    return h;
}

void* vslSlot32Get(Slot32Handle h)
{
    if (!h)
        return nullptr;
    if (h > gSlotCount) {
        char message[96];
        snprintf(message, sizeof message, "get of 32-bit pointer slot %u, which is not in the table", h);
        vslFatalError(message, "src/platform/vslslot32.cpp", __LINE__, 0);
    }
    return gSlots[h - 1];
}

void vslSlot32Drop(Slot32Handle h)
{
    if (!h)
        return;
    checkLive(h, "drop", __LINE__);
    gSlots[h - 1]    = nullptr;
    // The dropped handle is the next one handed out, so a stale copy of it would then name another
    // pointer.
    gSlotNext[h - 1] = gSlotFree;
    gSlotFree        = h;
}

void vslPacketLinkFail(const void* packet)
{
    if (gVslFatalCatch)
        gVslFatalCatch();
    fprintf(stderr, "packet %p is too far from the link anchor %p to be linked\n", packet,
            (const void*)&vslPacketAnchor);
    fflush(stderr);
    vslLogFlush();
    _exit(3);
}
