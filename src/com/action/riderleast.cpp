#include "com/action/riderleast.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/qgeassert.h"
#include "com/action/rider.h"

const QoverFont* ovlHudFont() { return nullptr; }
const char*      ovlHudString(uint16_t) { return nullptr; }

int32_t propTouch(int32_t, PropRecord*) { return 1; }
void    propHitFace(int32_t, const QBspFace*) {}

PropState gPropRecordsGroup;

void propLoadState(const PropState* state) { std::memcpy(&gPropRecordsGroup, state, sizeof gPropRecordsGroup); }

uint8_t gActionMode = 255;
uint8_t actionSetMode(uint8_t mode) { return gActionMode = mode; }

void propsReset() {}

PropRecord* propFind(uint32_t id)
{
    gQdebugPrint("vslpropGetPropByID: couldn't find prop %d\n", int(id));
    return nullptr;
}
void propCollect(int32_t, PropRecord*) {}
void propRelease(int32_t, PropRecord*) {}
