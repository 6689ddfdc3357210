#include "com/action/riderleast.h"

#include <cstring>

#include "Qge/qgeassert.h"
#include "com/action/rider.h"

namespace {
uint8_t gViewPlayer;
}  // namespace

void riderCollide(QoverRig* rig, uint32_t point, float impact, QoverRigHit*)
{
    if (impact <= 0.0f)
        return;
    RiderRec* rider = riderOfRig(rig);
    if (!rider)
        QGE_FAIL("Couldn't associate rider with dynamic collision structure");
    riderAddScore(rider, point, impact);
}

void guiPlayVelocitySound(QoverRig*, uint32_t, float, QoverRigHit*) {}

void cameraSelectPlayer(int32_t player)
{
    if (player < 0 || player > 1)
        QGE_FAIL("player number out of range");
    gViewPlayer = uint8_t(player);
}

uint8_t comdataGetViewPlayer() { return gViewPlayer; }

void physRespawn(RiderRec* rider)
{
    rider->physState = kPhysRoll;
    rider->velocity  = QVec3{0.0f, 0.0f, 0.0f};
    rider->speed     = 0.0f;
}

int32_t propTouch(int32_t, void*) { return 1; }
void    propHitFace(int32_t, const QBspFace*) {}

void fxSetRider(RiderRec*) {}
void fxImpactSparks(const QVec3*, const QVec3*) {}
void fxSkidMark(const QVec3*, const QVec3*, const QVec3*) {}

namespace {
const uint8_t kStallKinds[9] = {36, 41, 41, 37, 38, 39, 39, 40, 40};

uint8_t directionCode(const RiderRec* r)
{
    const uint8_t code = r->directionCount ? r->directions[r->directionCount - 1] : riderStickDirection(r);
    return code < 9 ? code : 0;
}
}  // namespace

uint8_t riderGetTrickA(const RiderRec* r) { return uint8_t(27 + directionCode(r)); }
uint8_t riderGetTrickB(const RiderRec* r) { return kStallKinds[directionCode(r)]; }

uint8_t riderGetTrickKind(const RiderRec* r)
{
    const uint8_t code = directionCode(r);
    return code == 1 ? 42 : code == 2 ? 43 : 255;
}

uint8_t riderTrickLandingBits(uint8_t) { return 0; }

PropState gPropRecordsGroup;

void propLoadState(const PropState* state) { std::memcpy(&gPropRecordsGroup, state, sizeof gPropRecordsGroup); }

uint8_t gGameMode;
uint8_t gGameSubMode;

void gameResetRider(int32_t player, int32_t full) { riderReset(player, full); }
void gameScoreJump(int32_t, int32_t) {}
