#include "com/action/riderleast.h"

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

void physAlignToQuarterPipe(RiderRec*, const QBspEdge*, int32_t) {}
