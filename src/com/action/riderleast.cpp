#include "com/action/riderleast.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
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

uint8_t gActionMode = 255;
uint8_t actionSetMode(uint8_t mode) { return gActionMode = mode; }

void propsReset() {}

const uint8_t gGameGoals[6 * 3 * 4 * 84] = {};
void    gameEvaluateGoals(int32_t, int32_t) {}
void    gameUpdateGoals(int32_t) {}
void    gameUpdateHints(int32_t) {}
uint8_t gameResetGoals(int32_t) { return 0; }
void    jumpGoals(int32_t, RiderRec*, const uint32_t*, const uint32_t*) {}
int32_t gameDrawGoalMarkers() { return 0; }
uint8_t gameGoalStatus(int32_t, int32_t, int32_t) { return 0; }
uint8_t gameSetGoalStatus(int32_t, int32_t, int32_t, uint8_t status) { return status; }

void    gameJudgeRun(int32_t) {}
void    gameUpdateUnlocks(int32_t) {}
int32_t gameHasPendingUnlock(int32_t) { return 0; }
