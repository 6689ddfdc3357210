#include "driver/drvwide.h"

#include "com/qge/LmIF/lmifot.h"
#include "platform/vslconfig.h"
#include "platform/vsllog.h"
#include "platform/vslslot32.h"

namespace {
JumpPatch gJumps[1];

int widescreenOn() { return vslConfigOption("video.widescreen", 1, 0) != 0; }
}  // namespace

// The camera's field-of-view hook joins once the engine's camera slots exist.
void drvWideInstall()
{
    if (!widescreenOn())
        vslLog("wide: 0 slots (widescreen off)\n");
}

const JumpPatch* drvWideJumps(uint32_t* count)
{
    gJumps[0] = { (void*)&lmifDrawList, (void*)&wideDrawList };
    *count    = (widescreenOn() && vslConfigOption("video.hud", 1, 0) == 1) ? 1 : 0;
    return gJumps;
}

// The same walk as lmifDrawList; the HUD anchors come with the 2D funnel.
void wideDrawList(uint32_t* head)
{
    uint32_t link = *head;
    while ((link & kVslPacketEnd) != kVslPacketEnd) {
        uint32_t* packet = (uint32_t*)vslPacketAt(link);
        if (*packet >= 0x10000000u)
            lmifDrawPrimitive((LmifPacket*)packet);
        link = *packet;
    }
}
