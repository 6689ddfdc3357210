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

ScoreRecord* gameGetRecord(RecordKey key)
{
    static ScoreRecord records[10];
    const uint32_t     type = key >> 16 & 0x3F;
    return (key >> 24) <= 11 && type >= 2 && type <= 9 ? &records[type] : nullptr;
}
uint8_t gGameRunType;
void    gameLeaveRun() {}
uint8_t gameBigGameFunction(uint8_t phase) { return phase; }

uint8_t gActionMode = 255;
uint8_t actionSetMode(uint8_t mode) { return gActionMode = mode; }
