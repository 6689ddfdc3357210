/*
 * Supplies the vector and frame arithmetic shared by the physics code, plus small helpers that
 * play sounds, clamp suspension, read surface words and move a rider into the scripted state. A
 * frame is a QMatrix whose rows 0, 1 and 2 are forward, up and side, and the turn functions rotate
 * those rows in place. Nothing is stored between calls: results go back to the caller or into the
 * rider, wheel or matrix passed in.
 */
#include <cmath>

#include "com/action/phys.h"
#include "com/action/rider.h"
#include "com/action/prop.h"
#include "com/qge/vsl/vslsound.h"
#include "platform/vsltrap.h"

// The negated test also catches a NaN length, so previous comes back, unscaled, whenever v has no
// usable direction.
QVec3 physUnitOr(const QVec3& v, const QVec3& previous)
{
    const float len = std::sqrt(physDot(v, v));
    if (!(len > 0.0f))
        return previous;
    const float k = 1.0f / len;
    return {v.x * k, v.y * k, v.z * k};
}

QVec3 physAdd(const QVec3& a, const QVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
QVec3 physSub(const QVec3& a, const QVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
QVec3 physScale(const QVec3& v, float k) { return {v.x * k, v.y * k, v.z * k}; }
QVec3 physAddScaled(const QVec3& a, const QVec3& v, float k) { return {a.x + v.x * k, a.y + v.y * k, a.z + v.z * k}; }
QVec3 physMean(const QVec3& a, const QVec3& b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f}; }
float physLength(const QVec3& v) { return std::sqrt(physDot(v, v)); }

QVec3 physRow(const QMatrix& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }

void physSetRow(QMatrix* m, int i, const QVec3& v)
{
    m->m[i][0] = v.x;
    m->m[i][1] = v.y;
    m->m[i][2] = v.z;
}

void physSetFrame(QMatrix* m, const QVec3& forward, const QVec3& up, const QVec3& side)
{
    physSetRow(m, 0, forward);
    physSetRow(m, 1, up);
    physSetRow(m, 2, side);
    physSetRow(m, 3, {0.0f, 0.0f, 0.0f});
}

QVec3 physTransform(const QMatrix& m, const QVec3& v)
{
    QVec3 out;
    qmatrixTransformPoint(&out, &m, &v);
    return out;
}

namespace {
// R M: the rotation taken in the frame's own axes.
void turnBy(QMatrix* m, const QMatrix& r)
{
    // The product goes to a separate matrix because m is also an input; copying back just three
    // rows leaves m's row 3 alone.
    QMatrix out;
    qmatrixMul(&out, m, &r);
    for (int i = 0; i < 3; i++)
        physSetRow(m, i, physRow(out, i));
}
}  // namespace

void physTurnFrame(QMatrix* m, int axis, int32_t angle)
{
    QMatrix r;
    qmatrixIdentity(&r);
    if (axis == 0)
        qmatrixRotateX(&r, &r, angle);
    else if (axis == 1)
        qmatrixRotateY(&r, &r, angle);
    else
        qmatrixRotateZ(&r, &r, angle);
    turnBy(m, r);
}

void physTurnEuler(QMatrix* m, const int16_t* euler)
{
    const QAngle angles[3] = {QAngle(euler[0]), QAngle(euler[1]), QAngle(euler[2])};
    QMatrix      r;
    qmatrixIdentity(&r);
    qmatrixRotateEuler(&r, &r, angles);
    turnBy(m, r);
}

QVec3 physTurnVector(const QVec3& v, const QVec3& k, int32_t angle)
{
    // Rotation about an axis by Rodrigues' formula; k must be of unit length, or the result is
    // stretched as well as turned.
    const float c = float(qmathCos(angle)), s = float(qmathSin(angle));
    const QVec3 kv = physCross(k, v);
    const float kd = physDot(k, v) * (1.0f - c);
    return {(v.x * c + kv.x * s) + k.x * kd, (v.y * c + kv.y * s) + k.y * kd, (v.z * c + kv.z * s) + k.z * kd};
}

int32_t physAngle(const QVec3& a, const QVec3& b) { return qmathAcos(physDot(a, b)); }
// The absolute value makes opposite directions equal, so the angle never exceeds a quarter turn.
int32_t physAxisAngle(const QVec3& a, const QVec3& b) { return qmathAcos(std::fabs(physDot(a, b))); }

int32_t physTrunc(float v) { return qmathTrunc32(v); }

void physSound(const RiderRec* r, int type, const QVec3* at, uint32_t code, int32_t volume)
{
    QVec3 where = *at;  // the sound front keeps no pointer past the call
    // The player number fills the top four bits above the code: player 1 with code 0x207 sends
    // 0x10000207.
    gPhysSoundPlayAt(type, reinterpret_cast<intptr_t>(&where), int32_t((uint32_t(r->player) << 28) | code), volume, 0);
}

void physFatal(const char* message) { vslFatalError(message, "physics", 0, 0); }

void physFrameCheck(const QVec3& v, const char* what)
{
    if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f)
        physFatal(what);
}

uint32_t physEdgeType(const QBspEdge* e) { return e->edgeFlags & 0xFF; }

int16_t physWheelSpin(float speed, const QVec3& rolling, const QVec3& velocity)
{
    // A turn is 65536 units, so speed 10 gives 4172 per step; the sign then follows whether the
    // velocity agrees with the rolling direction.
    int32_t rate = physTrunc(speed * 0.00636620307341218f * 65536.0f);
    if (physDot(rolling, velocity) < 0.0f)
        rate = -rate;
    return int16_t(rate);
}

void physClampSuspension(const RiderRec* r, PhysWheel* w)
{
    // The limits are tested on the sum, and hitting either one clears the velocity so that the
    // wheel does not keep pushing against its stop.
    const float c = w->compression + w->suspensionVelocity;
    if (c < r->suspensionMin) {
        w->compression        = r->suspensionMin;
        w->suspensionVelocity = 0.0f;
    } else if (c > r->suspensionMax) {
        w->compression        = r->suspensionMax;
        w->suspensionVelocity = 0.0f;
    } else {
        w->compression = c;
    }
}

uint32_t physSurfaceWord(const QCollideResult* hit)
{
    // Level material takes precedence over a prop's surface, and 0 is returned when neither is
    // available.
    if ((hit->kind & kQcollideLevel) && hit->material)
        return *hit->material;
    if ((hit->kind & kQcollideProp) && hit->prop)
        if (const QBspShape* shape = qbspGetShape(hit->prop->treeIndex))
            return shape->surface;
    return 0;
}

int32_t physTouchProp(const RiderRec* r, const QBspProp* prop)
{
    if (!prop || !prop->gameProp)
        return 1;
    return propTouch(r->player, static_cast<PropRecord*>(prop->gameProp));
}

void physEnterWater(RiderRec* r, uint8_t bail, uint8_t kind)
{
    // The reason fields are written after the state change, so whatever that change does to them
    // does not last.
    physSetState(r, kPhysScripted);
    r->bailReason  = bail;
    r->contactKind = kind;
}

void physCrash(RiderRec* r, uint8_t bail, float impact, QBspProp* prop)
{
    physSetState(r, kPhysScripted);
    r->bailReason = bail;
    riderAddScore(r, 0, impact);
    if (prop)
        qbspObjectSignal(prop, 0);
}
