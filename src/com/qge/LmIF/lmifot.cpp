#include "com/qge/LmIF/lmifot.h"

#include "platform/vslpatch.h"
#include "platform/vslslot32.h"

VSL_PATCHABLE void lmifDrawList(uint32_t* head)
{
    uint32_t link = *head;
    while ((link & kVslPacketEnd) != kVslPacketEnd) {
        uint32_t* packet = (uint32_t*)vslPacketAt(link);
        if (*packet >= 0x10000000u) {
            lmifDrawPrimitive((LmifPacket*)packet);
        }
        link = *packet;
    }
}

// The primitives are drawn once the engine's immediate mode exists.
void lmifDrawPrimitive(LmifPacket*) {}
