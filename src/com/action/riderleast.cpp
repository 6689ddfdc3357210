#include "com/action/riderleast.h"

#include <cstring>

#include "Qge/qgeassert.h"
#include "com/action/rider.h"

QBspFace* physFindRespawnFace(const QVec3*, uint32_t) { return nullptr; }

void physRespawn(RiderRec* rider)
{
    rider->physState = kPhysRoll;
    rider->velocity  = QVec3{0.0f, 0.0f, 0.0f};
    rider->speed     = 0.0f;
}

int32_t propTouch(int32_t, PropRecord*) { return 1; }
void    propHitFace(int32_t, const QBspFace*) {}

PropState gPropRecordsGroup;

void propLoadState(const PropState* state) { std::memcpy(&gPropRecordsGroup, state, sizeof gPropRecordsGroup); }

int32_t gameCheckPropGoal(int32_t, PropRecord*) { return 0; }
int32_t gameCheckGrindGoal(int32_t, const QBspFace*) { return 0; }

uint8_t gGameMode;
uint8_t gGameSubMode;

void gameResetRider(int32_t player, int32_t full) { riderReset(player, full); }
void gameScoreJump(int32_t, int32_t) {}
