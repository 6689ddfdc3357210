// The air state: take-off, flight with its automatic turns, landing and the
// body's collisions.
#include <cmath>

#include "com/action/phys.h"
#include "com/action/rider.h"

void physPipePlane(const QBspEdge* edge, const QVec3* point, QVec3* normal, float* distance)
{
    const PhysPlane plane = {edge->side, edge->planeDist};
    float           d     = physPlaneDistance(point, &plane);
    QVec3           n     = edge->side;
    if (d < 0.0f) {
        n = physScale(n, -1.0f);
        d = -d;
    }
    *normal   = n;
    *distance = d;
}

void physAlignToQuarterPipe(RiderRec* r, const QBspEdge* edge, int32_t forced)
{
    QVec3 n;
    float d;
    physPipePlane(edge, &r->position, &n, &d);
    if (!forced && physAngle(physRow(r->orientation, 1), n) >= gPhysPipeAngleLimit)
        return;
    if (!(r->flags & kPhysFlagTurnTwo)) {
        const QVec3 forward = physRow(r->orientation, 0);
        QVec3       up      = physRow(r->orientation, 1);
        up                  = physAddScaled(up, physSub(n, up), gPhysUpBlend);
        const QVec3 side    = physUnitOr(physCross(up, forward), physRow(r->orientation, 2));
        physSetRow(&r->orientation, 1, physCross(forward, side));
        physSetRow(&r->orientation, 2, side);
    }
    if (d < 120.0f)
        r->position = physAddScaled(r->position, n, 120.0f - d);
    r->velocity = physAddScaled(r->velocity, n, -physDot(r->velocity, n));
}
