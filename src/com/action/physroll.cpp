// The roll state: two wheels on spring suspensions probing the ground with
// rays, rolling by slope, drive, brake and surface friction, hitting walls;
// the bike's frame rebuilt from the two hubs every tick.
#include <cmath>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "com/action/contrler.h"
#include "com/action/phys.h"
#include "com/action/rider.h"
#include "com/action/fx.h"
#include "com/action/prop.h"

namespace {
// Angles count 65536 to the turn, so this is 30 degrees. Together with kGroundSide it splits the
// whole-number angles without gap or overlap: 5461 and below is wall, 5462 and above may be
// ground.
constexpr int32_t kSideLimit      = 5462;   // a normal this near the side axis is a wall
constexpr int32_t kGroundSide     = 5461;   // ground must be further than this from the side axis
// In degrees, the limits from here to kBalanceYawMax are about 15, 50, 30, 60, 30, 15, 60, 25, 40
// and 5.
constexpr int32_t kGlancing       = 2729;
constexpr int32_t kLevelLimit     = 9101;
constexpr int32_t kBankedUp       = 5461;
constexpr int32_t kBankedSide     = 10922;
constexpr int32_t kApproachFacing = 5460;
constexpr int32_t kApproachUp     = 2729;
constexpr int32_t kBalanceMax     = 10922;
constexpr int32_t kBalanceFront   = 4551;
constexpr int32_t kBalanceBack    = 7281;
constexpr int32_t kBalanceYawMax  = 910;
// 360 / 65536; kAnglePerDeg is the inverse.
constexpr float   kDegPerAngle    = 0.0054931640625f;
constexpr float   kAnglePerDeg    = 182.044f;
constexpr float   kTiny           = 0.0001f;

bool propFace(const QCollideResult& hit)
{
    return (hit.kind & kQcollideLevel) && hit.face && (hit.face->tag >> 12) == kPhysTagProp;
}

// Both halves matter: rollContact dereferences the hit's face on the strength of this answer.
bool levelFace(const QCollideResult& hit) { return (hit.kind & kQcollideLevel) && hit.face; }

// A wall sound's code by the surface.
uint32_t wallCode(const QCollideResult& hit)
{
    const uint32_t m = physSurfaceWord(&hit) & kPhysMaterialMask;
    // The two tables differ in material 3 alone, which gives 263 on a level face and 256
    // elsewhere.
    if (levelFace(hit))
        return m == 1 || m == 3 ? 263 : m == 2 ? 258 : 256;
    return m == 1 ? 263 : m == 2 ? 258 : 256;
}

// Braking raises the speed below which the bike is brought to rest: a brake of 0.5 adds 15 to the
// resting limit.
float stopSpeed(const RiderRec* r) { return r->brake * 30.0f + gPhysRestSpeed; }

int16_t decay99(int16_t rate) { return int16_t(physTrunc(float(rate) * 0.99f)); }

// The share of its velocity a rolling wheel loses in one tick, as rollContact scales by one minus
// this.
float frictionOf(uint32_t material)
{
    switch (material) {
    case 2: return gPhysRollFriction[2];
    case 5:
    case 6:
    case 10:
    case 11: return gPhysRollFriction[4];
    default: return gPhysRollFriction[0];
    }
}

float clampCompression(const RiderRec* r, float c)
{
    // With compression held at or below suspensionMax, the spring term in rollContact cannot turn
    // negative for a landed wheel.
    return c < r->suspensionMin ? r->suspensionMin : c > r->suspensionMax ? r->suspensionMax : c;
}

// A horizontal offset of the length in the direction the draw's top bits give.
QVec3 scatter(const QVec3& at, uint32_t draw, float length)
{
    // The top 16 bits cover a full turn. Callers take their other choices from the low bits, so
    // the direction does not depend on them.
    const int32_t a = int32_t(draw >> 16);
    return {at.x + float(qmathCos(a)) * length, at.y, at.z + float(qmathSin(a)) * length};
}

// Wall probes of the leading wheel; 1 when the bike crashed.
int wallProbe(RiderRec* r, int wi, const QVec3& P)
{
    PhysWheel&   w       = r->wheels[wi];
    const QVec3  forward = physRow(r->actorFrame, 0), up = physRow(r->actorFrame, 1);
    const QVec3  side    = physRow(r->actorFrame, 2);
    const PhysWheel& other = r->wheels[1 - wi];
    // A lifted wheel probes along the other wheel's rolling direction instead of the bike's
    // forward axis.
    const QVec3  d       = w.contactState == kPhysWheelOff ? other.rolling : forward;
    // The back wheel leads when the bike moves backward, so its probe reaches behind the hub.
    const float  radius  = wi == kRiderBack ? -w.radius : w.radius;
    // Two rays fan out to either side of the wheel. The first one that meets an approached wall
    // settles the outcome, and the other side is then not tried.
    for (int s = -1; s <= 1; s += 2) {
        const QVec3 to = physAddScaled(physAddScaled(physAdd(P, w.velocity), d, radius), side,
                                       float(s) * gPhysAirProbe[2]);
        QCollideResult hit;
        if (!qcollideRay(&P, &to, &hit))
            continue;
        const QVec3& n    = hit.normal;
        // Any one test makes a wall: an exactly vertical face with an untyped tag, a normal within
        // 30 degrees of the bike's side axis, or one at gPhysWallAngle or more from its up axis.
        const bool   wall = (n.y == 0.0f && hit.face && hit.face->tag < 0x1000) || physAxisAngle(n, side) < kSideLimit ||
                          physAngle(n, up) >= gPhysWallAngle;
        // Negative means the wheel is moving into the surface; a wall it slides along or leaves is
        // skipped.
        const float approach = physDot(w.velocity, n);
        if (!wall || !(approach < 0.0f))
            continue;

        bool ignored = false;
        if (propFace(hit)) {
            // A prop face is passed through whatever the speed, but it is reported as hit only
            // when the wheel really closes on it.
            if (approach < -kTiny)
                propHitFace(r->player, hit.face);
            ignored = true;
        } else if ((hit.kind & kQcollideProp) && hit.prop) {
            ignored = physTouchProp(r, hit.prop) == 0;
        }
        if (ignored)
            return 0;

        w.impact |= 1;
        const float v = -approach;
        if (v > 10.0f) {
            r->flags |= kPhysFlagHardImpact;
            const bool stance = r->flags & kPhysFlagStance;
            const bool facing = physDot(n, side) >= 0.0f;
            // True when stance and facing agree: 1 ^ 1 ^ 1 and 0 ^ 0 ^ 1 both give 1, while a
            // mismatch gives 0.
            if (stance ^ facing ^ true)
                r->flags |= kPhysFlagGrindSide;
            else
                r->flags &= ~kPhysFlagGrindSide;
            // The level is twice the impact speed, capped at 127: 20 gives 40, and 63.5 or more
            // gives the full 127.
            const int32_t loud = physTrunc(2.0f * v);
            physSound(r, 3004, &hit.point, wallCode(hit), loud < 127 ? loud : 127);
        }
        // Below the rider's own crash threshold the bike bounces or scrapes on; at or above it the
        // code falls through to physCrash.
        if (v < r->stats[kRiderStatCrash] * gPhysBailImpact) {
            const int32_t angle = physAxisAngle(forward, n);
            if (angle > kGlancing) {
                // The velocity into the wall was v, so adding 1.25 v leaves a quarter of it
                // pointing away: at 20 the component goes from -20 to +5.
                w.velocity = physAddScaled(w.velocity, n, 1.25f * v);
                w.rolling  = physUnitOr(w.velocity, w.rolling);
                w.side     = physCross(w.normal, w.rolling);
                // The squarer the hit, the more speed both wheels lose: at 60 degrees the cosine
                // is 0.5 and k is 0.665, while at 90 degrees nothing is lost.
                const float k = 1.0f - 0.67f * float(qmathCos(angle));
                for (PhysWheel& each : r->wheels) {
                    each.velocity = physScale(each.velocity, k);
                    each.speed    = physLength(each.velocity);
                }
            } else {
                for (PhysWheel& each : r->wheels) {
                    // A nearly head-on hit throws both wheels back at a quarter of their speed,
                    // which is why the travel direction flag flips below.
                    each.velocity = physScale(each.velocity, -0.25f);
                    each.speed *= 0.25f;
                }
                r->flags ^= kPhysFlagBackwards;
            }
            return 0;
        }
        physCrash(r, kPhysBailWall, v, (hit.kind & kQcollideProp) ? hit.prop : nullptr);
        return 1;
    }
    return 0;
}

// The grounded wheel's frame rebuilt about world up.
void levelFrame(const PhysWheel& ground, QVec3* forward, QVec3* up)
{
    *forward         = ground.rolling;
    // Crossing with the vertical keeps side horizontal, so up leans with the slope along the
    // wheel's path but not sideways. A wheel rolling straight up or down gives no cross product
    // and falls back on its own side.
    const QVec3 side = physUnitOr(physCross(gPhysDown, *forward), ground.side);
    *up              = physCross(*forward, side);
}

// A lifted wheel held by the balance of a manual or nose wheelie.
void balanceLifted(RiderRec* r, int wi)
{
    PhysWheel&       w = r->wheels[wi];
    const PhysWheel& g = r->wheels[1 - wi];
    QVec3            fwd, lup;
    levelFrame(g, &fwd, &lup);
    // Movement along the ground's up axis is dropped first; the last line puts one tick of gravity
    // back in its place.
    w.velocity = physAddScaled(w.velocity, lup, -physDot(w.velocity, lup));

    // the ground's own tilt, not the bike's: the bike's pitch is what the
    // balance measures against it
    int32_t n = int32_t(qmathAcos(-lup.y)) + (wi == kRiderFront ? kBalanceFront : kBalanceBack);
    // The target pitch is the ground's tilt plus 25 degrees for a lifted front wheel or 40 for a
    // back one. A 40 degree slope with the front up would ask for 65, and is held to 60.
    if (n > kBalanceMax)
        n = kBalanceMax;
    // y grows downward, so a negative fwd.y is a climb. A front wheel lifted on a climb, or a back
    // wheel lifted on anything else, has its target scaled by -fwd.y.
    const bool uphill = fwd.y < 0.0f;
    if (uphill == (wi == kRiderFront))
        n = physTrunc(float(n) * -fwd.y);
    // Positive when the bike's pitch falls short of the target. The factor below is one over 45
    // degrees, so being short by 4096 units, or 22.5 degrees, gives a balance of -0.5.
    const int32_t off     = n - physAngle(fwd, physRow(r->actorFrame, 0));
    float         balance = float(off) * kDegPerAngle * -0.0222222f;
    r->balance            = balance < -1.0f ? -1.0f : balance > 1.0f ? 1.0f : balance;

    const float wheelbase = r->wheels[kRiderFront].hub.x - r->wheels[kRiderBack].hub.x;
    w.velocity = physAddScaled(w.velocity, fwd, float(qmathSin(off)) * wheelbase * -0.075f);
    // Pitch spin becomes wheel travel through the wheelbase, and its sign turns around with the
    // wheel that is up.
    const int32_t pitch = wi == kRiderBack ? -r->spin[2] : r->spin[2];
    w.velocity = physAddScaled(w.velocity, fwd, float(qmathSin(pitch)) * wheelbase);

    // A lifted wheel takes 15 percent of the yaw spin, at most 5 degrees a tick, and the front and
    // back wheels swing in opposite senses.
    int32_t yaw = physTrunc(float(r->spin[1]) * 0.15f);
    if (wi == kRiderFront)
        yaw = -yaw;
    yaw = yaw < -kBalanceYawMax ? -kBalanceYawMax : yaw > kBalanceYawMax ? kBalanceYawMax : yaw;
    const QMatrix& F     = r->actorFrame;
    QVec3          local = {physDot(w.velocity, physRow(F, 0)), physDot(w.velocity, physRow(F, 1)),
                            physDot(w.velocity, physRow(F, 2))};
    // The yaw is about the bike's own up axis, so the velocity is taken into bike axes, turned and
    // brought back.
    qvec3RotateY(&local, &local, yaw);
    w.velocity = physAdd(physAdd(physScale(physRow(F, 0), local.x), physScale(physRow(F, 1), local.y)),
                         physScale(physRow(F, 2), local.z));
    w.velocity = physAddScaled(w.velocity, lup, lup.y * gPhysGravity);
}

// Lands a wheel on an accepted hit: 1 when rollContact changed the state.
int landWheel(RiderRec* r, int wi, QVec3* hubs, const QCollideResult& hit)
{
    PhysWheel&  w     = r->wheels[wi];
    const QVec3 up    = physRow(r->actorFrame, 1);
    const QVec3 delta = physSub(hit.point, hubs[wi]);
    // The hub's height over the hit along up, less the wheel radius, is what the suspension takes
    // up: 15 units of height with a radius of 10 leave 5 before clamping.
    w.compression     = clampCompression(r, -physDot(delta, up) - w.radius);
    hubs[wi]          = physAddScaled(hit.point, up, w.radius + w.compression);
    // The hub already stands at its final height, so no further correction is passed.
    return rollContact(r, &hit, hubs, wi, 0.0f);
}
}  // namespace

// One tick of rolling. Each wheel is probed and either landed through rollContact or lifted, then
// the bike's frame is rebuilt from the two hubs, and last both wheel velocities are made to agree
// with one rigid body. The early returns are for a crash or a state change, after which the rest
// must not run because the new state owns the rider.
void vslphysUpdatePositionRoll(RiderRec* r)
{
    fxSetRider(r);
    int         off = 0;
    const QVec3 forward = physRow(r->actorFrame, 0), up = physRow(r->actorFrame, 1);
    QVec3       hubs[2];

    for (int wi = kRiderFront; wi <= kRiderBack; wi++) {
        PhysWheel& w      = r->wheels[wi];
        PhysWheel& other  = r->wheels[1 - wi];
        hubs[wi]          = physAdd(physTransform(r->actorFrame, w.hub), r->hipCentre);
        w.impact          = 0;
        const bool wasOff = w.contactState == kPhysWheelOff;

        // Front when moving forward or standing still, back when moving backward: one wheel faces
        // the way it travels and needs the wall test.
        const bool leading = (wi == kRiderFront) == (physDot(w.velocity, forward) >= 0.0f);
        if (leading && wallProbe(r, wi, hubs[wi]))
            return;

        physClampSuspension(r, &w);

        // A wheel on the ground rides its suspension; a lifted one is placed by its velocity
        // alone.
        if (!wasOff)
            hubs[wi] = physAddScaled(hubs[wi], up, w.suspensionVelocity);
        const QVec3 P  = hubs[wi];
        // Sweeps this tick's movement and the wheel's full downward reach in one ray, so ground
        // crossed during the move is caught.
        const QVec3 to = physAddScaled(physAdd(P, w.velocity), up, -((w.compression + w.radius) + w.suspensionVelocity));
        QCollideResult hit;
        if (qcollideRay(&P, &to, &hit) && physAxisAngle(hit.normal, physRow(r->actorFrame, 2)) > kGroundSide &&
            physAngle(hit.normal, up) < gPhysWallAngle) {
            if (landWheel(r, wi, hubs, hit))
                return;
            continue;
        }

        // The sweep found nothing usable, so the wheel takes its whole move before the shorter
        // reach downward is tried.
        hubs[wi]        = physAdd(hubs[wi], w.velocity);
        const bool lift = r->flags & kPhysFlagLift;
        bool       held = false;
        // The front wheel is handled first, so it sees the back wheel's state from the last tick,
        // while the back wheel sees the front's new one.
        if (lift && !wasOff && other.contactState == kPhysWheelOff) {
            const QVec3 reachTo = physAddScaled(
                physAddScaled(hubs[wi], up, -(w.compression + w.suspensionVelocity)), w.normal,
                -(w.radius - gPhysSuspGravityScale * gPhysGravity * up.y));
            if (qcollideRay(&hubs[wi], &reachTo, &hit) && rollAcceptSlope(r, &hit, wi, &w.normal)) {
                if (landWheel(r, wi, hubs, hit))
                    return;
                continue;
            }
        } else {
            float reach = (w.radius + w.suspensionVelocity) + w.compression;
            // up.y is near -1 on an upright bike, so subtracting the gravity term lengthens the
            // reach and helps a wheel that was down stay down over a falling surface.
            if (!wasOff)
                reach -= gPhysSuspGravityScale * gPhysGravity * up.y;
            const QVec3 reachTo = physAddScaled(hubs[wi], up, -reach);
            if (qcollideRay(&hubs[wi], &reachTo, &hit) && rollAcceptSlope(r, &hit, wi, &up)) {
                if (landWheel(r, wi, hubs, hit))
                    return;
                continue;
            }
        }
        if (lift && other.contactState != kPhysWheelOff) {
            balanceLifted(r, wi);
            held = true;
        }
        // balanceLifted has already applied gravity to a held wheel, so adding it here would count
        // it twice.
        if (!held)
            w.velocity = physAddScaled(w.velocity, up, up.y * gPhysGravity);
        // With no load on the wheel the spring extends it. The sign of the sum picks the damping,
        // entry 1 for zero or above and entry 0 below.
        const float sum = w.suspensionVelocity + r->spring * (r->suspensionMax - w.compression) / r->suspensionRateDivisor;
        w.suspensionVelocity = sum * (1.0f - r->damping[sum >= 0.0f]);
        w.contactState       = kPhysWheelOff;
        w.spinRate           = decay99(w.spinRate);
        off++;
    }

    // the frame between the wheels
    {
        // A ray from hub to hub, raised 20 units along up, finds a ridge the wheels have
        // straddled; hitting one ends the ride in a bail.
        const QVec3    above[2] = {physAddScaled(hubs[0], up, 20.0f), physAddScaled(hubs[1], up, 20.0f)};
        QCollideResult hit;
        if (qcollideRay(&above[0], &above[1], &hit)) {
            physSetState(r, kPhysScripted);
            r->bailReason = kPhysBailSteep;
            return;
        }
    }

    PhysWheel&  front = r->wheels[kRiderFront];
    PhysWheel&  back  = r->wheels[kRiderBack];
    // Front minus back, so the line between the hubs is the bike's new forward axis.
    const QVec3 span  = physSub(hubs[0], hubs[1]);
    physFrameCheck(span, "all components of X orientation are zero");
    const QVec3 nf   = physUnit(span);
    const bool  fOn  = front.contactState != kPhysWheelOff;
    const bool  bOn  = back.contactState != kPhysWheelOff;
    QVec3       newUp = up;
    if (fOn && bOn) {
        newUp = physMean(front.normal, back.normal);
    } else if (fOn || bOn) {
        newUp = fOn ? front.normal : back.normal;
        if (physAngle(newUp, gPhysDown) < kLevelLimit)
            r->flags |= kPhysFlagLevelGround;
    }
    if (fOn || bOn) {
        const int16_t yaw = r->spin[1];
        if (yaw != 0 && r->speed > gPhysRollSpinSpeed) {
            // Lean grows with the yaw spin and with speed beyond gPhysRollSpinSpeed. It starts
            // from zero at that speed, so the bike does not jerk as it crosses the limit.
            float lean = float(yaw) * 4.5f / float(physTrunc(gPhysLeanRange * kAnglePerDeg)) *
                         (r->speed - gPhysRollSpinSpeed) / (gPhysLeanSpeedMax - gPhysRollSpinSpeed);
            if (lean > 1.0f)
                lean = 1.0f;
            newUp = physTurnVector(newUp, nf, physTrunc(-lean * gPhysLeanMax * kAnglePerDeg));
        }
    }
    // Moves up only part of the way to the ground's normal each tick: a blend of 0 would keep the
    // old axis and 1 would snap to the new one.
    QVec3 u    = physAddScaled(up, physSub(newUp, up), gPhysUpBlend);
    QVec3 side = physCross(u, nf);
    physFrameCheck(side, "all components of Z orientation are zero");
    side = physUnit(side);
    // Up is derived again from forward and side, so forward stays exactly on the hub line and up
    // gives way.
    u    = physCross(nf, side);
    physFrameCheck(u, "all components of Y orientation are zero");
    u = physUnit(u);
    physSetFrame(&r->actorFrame, nf, u, side);
    r->orientation = r->actorFrame;

    const QMatrix& F = r->actorFrame;
    // Each hub, less its rotated offset, gives its own estimate of the centre. The mean shares out
    // the difference when suspension travel makes them disagree.
    r->hipCentre = physMean(physSub(hubs[0], physTransform(F, front.hub)), physSub(hubs[1], physTransform(F, back.hub)));
    r->position  = r->hipCentre;

    // both wheels move as one rigid bike
    const QVec3 moved[2] = {physAdd(hubs[0], front.velocity), physAdd(hubs[1], back.velocity)};
    const QVec3 pf       = physUnitOr(physSub(moved[0], moved[1]), nf);
    const QVec3 ps       = physUnitOr(physCross(u, pf), side);
    const QVec3 pu       = physUnitOr(physCross(pf, ps), u);
    QMatrix     predicted;
    physSetFrame(&predicted, pf, pu, ps);
    const QVec3 centre = physMean(physSub(moved[0], physTransform(predicted, front.hub)),
                                  physSub(moved[1], physTransform(predicted, back.hub)));
    const float stop   = stopSpeed(r);
    for (int wi = kRiderFront; wi <= kRiderBack; wi++) {
        PhysWheel& w = r->wheels[wi];
        // Each wheel's velocity becomes the step from its present hub to its place in the fitted
        // frame, which keeps the wheels from drifting apart.
        w.velocity   = physSub(physAdd(physTransform(predicted, w.hub), centre), hubs[wi]);
        w.speed      = physLength(w.velocity);
        if (w.speed < stop) {
            w.velocity = {0.0f, 0.0f, 0.0f};
            w.speed    = 0.0f;
        }
        // A skidding wheel keeps the zero spin rollContact gave it.
        if (w.contactState == kPhysWheelRolling)
            w.spinRate = physWheelSpin(w.speed, w.rolling, w.velocity);
    }

    const QVec3 old = r->velocity;
    r->velocity     = physMean(front.velocity, back.velocity);
    r->speed        = physLength(r->velocity);
    if (r->speed < stop) {
        r->velocity = {0.0f, 0.0f, 0.0f};
        r->speed    = 0.0f;
        // A lifted wheel keeps its velocity, so it can go on falling after the bike has stopped.
        for (PhysWheel& w : r->wheels)
            if (w.contactState != kPhysWheelOff)
                w.velocity = {0.0f, 0.0f, 0.0f};
    }
    // The change over this tick, read by rollContact to shift load between the wheels.
    r->acceleration = physSub(r->velocity, old);
    if (physDot(r->velocity, nf) < 0.0f)
        r->flags |= kPhysFlagBackwards;
    else
        r->flags &= ~kPhysFlagBackwards;

    // Left to the end so that the air state starts with the velocities and frame of this tick.
    if (off == 2)
        physSetState(r, kPhysAir);
}

// Settles a wheel on the ground it hit: suspension, wheel frame, surface effects, the rider's
// contact, then speed. Returns 1 when the hit led to water, a grind or a launch, and the caller
// must then stop; returns 0 when the wheel simply rolls or skids on.
int rollContact(RiderRec* r, const QCollideResult* hit, QVec3* hubs, int wi, float correction)
{
    PhysWheel&  w       = r->wheels[wi];
    const QVec3 forward = physRow(r->actorFrame, 0), up = physRow(r->actorFrame, 1);
    hubs[wi]            = physAddScaled(hubs[wi], up, correction);

    // load moves toward the wheel the bike brakes or pushes onto
    const float wheelbase = r->wheels[kRiderFront].hub.x - r->wheels[kRiderBack].hub.x;
    float       along     = physDot(r->acceleration, forward);
    if (wi == kRiderFront)
        along = -along;
    // The wheel's share of the load, an even half when speed is steady. With a height of 20, a
    // wheelbase of 100 and a slowing of 1, the front gets 0.7 and the back 0.3; strong changes end
    // at 1 and 0.
    float b = ((w.radius + w.compression) + r->loadHeight) * along / wheelbase;
    b       = b > 0.5f ? 1.0f : b < -0.5f ? 0.0f : b + 0.5f;
    // up.y is negative on an upright bike, so the load term pushes against the spring term.
    const float sum = w.suspensionVelocity + (gPhysGravity * up.y * b * r->suspensionMass +
                                              r->spring * (r->suspensionMax - w.compression)) /
                                                 (r->suspensionMass * 0.5f);
    w.suspensionVelocity = (1.0f - r->damping[sum >= 0.0f]) * sum;

    w.normal  = hit->normal;
    // Forward lying along the normal gives no usable cross product, and the wheel then keeps its
    // old side axis.
    w.side    = physUnitOr(physCross(w.normal, forward), w.side);
    w.rolling = physCross(w.side, w.normal);
    // Steering turns the front wheel alone, about the ground's normal.
    if (wi == kRiderFront && r->spin[1] != 0) {
        QMatrix g;
        physSetFrame(&g, w.rolling, w.normal, w.side);
        physTurnFrame(&g, 1, r->spin[1]);
        w.rolling = physRow(g, 0);
        w.normal  = physRow(g, 1);
        w.side    = physRow(g, 2);
    }

    // the surface
    w.material          = 0;
    const bool level    = levelFace(*hit);
    const bool propHit  = !level && (hit->kind & kQcollideProp) && hit->prop;
    if (level && hit->material)
        w.material = *hit->material;
    else if (propHit) {
        physTouchProp(r, hit->prop);
        w.material = physSurfaceWord(hit);
    }
    const uint32_t m = w.material & kPhysMaterialMask;
    if (wi == kRiderBack && (m == 5 || m == 9 || m == 10)) {
        // A speed of 100 makes 15 draws, and each has one chance in 16 of a spark, so sparks grow
        // more frequent with speed.
        const int32_t n = physTrunc(w.speed * 0.15f);
        for (int32_t i = 0; i < n; i++) {
            const uint32_t draw = qmathRandom();
            if (draw & 0x0F)
                continue;
            const QVec3 at = scatter(hit->point, draw, (draw & 0x10) ? 16.0f : 0.0f);
            const QVec3 v  = physScale(w.velocity, 0.75f);
            fxImpactSparks(&at, &v);
        }
    }
    if (m == kPhysMaterialWater) {
        if (r->riderActor)
            qactorClearFlag2(r->riderActor);
        if (r->bikeActor)
            qactorClearFlag2(r->bikeActor);
        // Two bits of the surface word give the depth: 2 lets the wheels roll on, 1 is deep water,
        // and 0 and 3 are plain water.
        const uint32_t depth = (w.material >> 19) & 3;
        if (depth != 2) {
            physEnterWater(r, kPhysBailWater, depth == 1 ? kPhysContactDeepWater : kPhysContactWater);
            return 1;
        }
    }
    if (m == kPhysMaterialRumble) {
        // A speed of 20 gives a strength of 34, and the strength stops at 64.
        const int32_t s = physTrunc(w.speed * 1.7f);
        contrlerRumble(r->player, 1, s < 64 ? s : 64);
    }

    // the contact
    if ((wi == kRiderFront || r->wheels[kRiderFront].contactState == kPhysWheelOff) && std::fabs(w.normal.y) > 0.1f) {
        if (level) {
            QBspFace* face = hit->face;
            // The tag's top four bits are the class and the low twelve an id, so 0x5012 is class 5
            // with id 0x012.
            const uint32_t cls  = face->tag >> 12;
            const uint32_t id   = face->tag & 0x0FFF;
            uint8_t        kind = kPhysContactFace;
            void*          rec  = face;
            if (cls >= kPhysTagRampFirst && cls <= kPhysTagRampLast) {
                kind = uint8_t(cls);
            } else if (cls >= kPhysTagPipeFirst && cls <= kPhysTagPipeLast) {
                // A pipe contact records the nearest edge carrying the face's id instead of the
                // face. Without such an edge it stays a plain face contact.
                if (QBspEdge* edge = physFindNearestTaggedEdge(id, &r->position)) {
                    // Applies on the tick the bike passes from a plain face onto the pipe, so
                    // neither the grind request nor the sound repeats while it stays there.
                    if (r->contactKind == kPhysContactFace && face->tag >= 0x1000) {
                        if (r->flags & kPhysFlagGrindAsk) {
                            r->contactKind = uint8_t(cls);
                            r->contact.edge = edge;
                            physContactCopy(r);
                            // The mask ignores bit 1, so either of two states that differ in that
                            // bit alone counts as a grind. If neither results, the pipe contact is
                            // stored again below.
                            if ((physSetState(r, kPhysGrind) & 0xFD) == kPhysGrind)
                                return 1;
                        }
                        if (physAngle(forward, w.rolling) < kApproachFacing && physAngle(up, gPhysDown) < kApproachUp &&
                            r->speed > 15.0f)
                            physSound(r, 3003, &r->position, 0x102, 127);
                    }
                    kind = uint8_t(cls);
                    rec  = edge;
                } else {
                    gQdebugPrint("vslphysUpdatePositionRoll: quarterpipe face with no assigned edge, ID=%d\n", int(id));
                }
            } else if (cls == kPhysTagLaunch) {
                rollLaunch(r, hit);
                return 1;
            } else {
                // Coming off a pipe lip with a grind asked for still tries the grind before the
                // lip flag is dropped.
                if (r->contactKind == kPhysContactPipeLip && (r->flags & kPhysFlagGrindAsk) &&
                    (physSetState(r, kPhysGrind) & 0xFD) == kPhysGrind)
                    return 1;
                r->flags &= ~kPhysFlagPipeLip;
            }
            // contactKind says what contact points at, so the two change together before the copy
            // is made.
            r->contactKind = kind;
            r->contact.any = rec;
            physContactCopy(r);
        } else if (propHit) {
            r->contactKind  = kPhysContactProp;
            r->contact.prop = hit->prop;
            physContactCopy(r);
        } else {
            gQdebugPrint("vslphysUpdatePositionRoll: no valid terrain below front wheel (pos X: %d, Z: %d)\n",
                         int(physTrunc(hubs[wi].x)), int(physTrunc(hubs[wi].z)));
            r->flags &= ~kPhysFlagPipeLip;
        }
    }

    // rolling speed along the ground
    if (physDot(w.rolling, w.velocity) < 0.0f)
        w.rolling = physScale(w.rolling, -1.0f);
    // Drive reaches the ground through the back wheel alone.
    if (wi == kRiderBack)
        w.speed += r->drive;
    // rolling.y is positive downhill, so gravity adds speed there and takes it away on a climb. A
    // speed of 20 with a slope gain of 1 and a brake of 0.1 becomes 18.9.
    w.speed    = (w.rolling.y * gPhysGravity + w.speed) * (1.0f - r->brake);
    w.velocity = physScale(w.rolling, w.speed);

    // A locked back wheel stops turning and marks the ground or throws sparks by material. It
    // skips the rolling friction of the other branch.
    if (wi == kRiderBack && r->stateLevels[0] == kRiderModeRoll && r->stateLevels[1] == 2) {
        w.spinRate = 0;
        if (w.speed > 5.0f) {
            if (m == 0 || m == 1 || m == 2 || m == 4) {
                const QVec3 to = physAdd(hit->point, w.velocity);
                fxSkidMark(&hit->point, &to, &w.normal);
            } else if (m == 5 || m == 9 || m == 10) {
                const uint32_t draw = qmathRandom();
                const QVec3    at   = scatter(hit->point, draw, float(draw & 0x1F));
                const QVec3    v    = physScale(w.velocity, 0.5f);
                fxImpactSparks(&at, &v);
            }
            r->skidDistance += w.speed;
        }
        w.contactState = kPhysWheelSkidding;
    } else {
        w.contactState = kPhysWheelRolling;
        // Friction is applied to the velocity and not to speed, which the caller later takes from
        // the velocity again.
        w.velocity     = physScale(w.velocity, 1.0f - frictionOf(m));
    }
    return 0;
}

// Decides whether a surface found by the downward reach may carry the wheel. One the wheel is
// moving into is accepted at once, and one it is leaving must lie within gPhysSlopeAngle of the
// given direction, so the wheel lets go at a sharp drop.
int rollAcceptSlope(const RiderRec* r, const QCollideResult* hit, int wi, const QVec3* direction)
{
    const PhysWheel& w = r->wheels[wi];
    const QVec3&     n = hit->normal;
    if (physAxisAngle(n, physRow(r->actorFrame, 2)) < kSideLimit)
        return 0;
    if (physDot(w.velocity, n) < 0.0f)
        return 1;
    // the wheel whose index differs from (velocity . forward >= 0): the front
    // one rolling forward, the back one rolling backward
    const bool ahead  = physDot(w.velocity, physRow(r->actorFrame, 0)) >= 0.0f;
    const bool tested = (wi == kRiderBack) != ahead;
    // The wheel in front as the bike travels must not climb onto what wallProbe would call a wall.
    if (tested && physAngle(n, physRow(r->actorFrame, 1)) >= gPhysWallAngle)
        return 0;
    return physAngle(n, *direction) < gPhysSlopeAngle;
}

// Throws the bike off a launch face. The hit must carry a face, which rollContact has checked
// before calling.
void rollLaunch(RiderRec* r, const QCollideResult* hit)
{
    const QVec3& n = hit->normal;
    r->velocity    = physAddScaled(r->velocity, n, -physDot(r->velocity, n));
    // The speed along the normal is replaced by the tag's low twelve bits and the speed along the
    // face is kept: 30 along a face with the value 40 leaves at 50.
    r->velocity    = physAddScaled(r->velocity, n, float(hit->face->tag & 0x0FFF));
    r->speed       = physLength(r->velocity);
    physSetState(r, kPhysAir);
    physSound(r, 3001, &r->position, 0x109, 127);
    r->contactKind = kPhysContactFace;
    r->contact.face = hit->face;
    physContactCopy(r);
}

void physOrientRoll(RiderRec* r)
{
    const QVec3 up = physRow(r->orientation, 1), side = physRow(r->orientation, 2);
    // On a bank more than 30 degrees from level, with the side axis tipped by more than 30 degrees
    // too, a slow bike is turned by the slope. The turn fades to nothing as speed nears 50.
    if (physAngle(up, gPhysDown) > kBankedUp && int32_t(qmathAcos(std::fabs(side.y))) < kBankedSide &&
        r->speed > 0.1f && r->speed < 50.0f && physDot(r->acceleration, r->acceleration) > 0.1f)
        r->spin[1] = int16_t(r->spin[1] + physTrunc(side.y * gPhysRollSteer * (50.0f - r->speed) * -kAnglePerDeg));
    if (r->motion != 2)
        return;
    // Both frames take the same turn, so the rider and the bike stay aligned.
    physTurnEuler(&r->orientation, r->spin);
    physTurnEuler(&r->actorFrame, r->spin);
    int16_t y = int16_t(physTrunc(float(r->spin[1]) - gPhysRollYawDamp * float(r->spin[1])));
    // A yaw under about half a degree is cut to zero so that the damping does not leave a small
    // turn lingering.
    if (y > -91 && y < 91)
        y = 0;
    r->spin[1] = y;
}

uint8_t physEnterRoll(RiderRec* r, uint8_t old, uint8_t now)
{
    // After a grind the bike's frame is taken from orientation, and the travel direction is judged
    // against it before the first roll tick.
    if (old == kPhysGrind) {
        r->actorFrame = r->orientation;
        if (physDot(r->velocity, physRow(r->orientation, 0)) < 0.0f)
            r->flags |= kPhysFlagBackwards;
    }
    r->spin[0] = r->spin[1] = r->spin[2] = 0;
    r->height  = 0.0f;
    if (r->riderActor)
        qoverLimbsBegin(r->riderActor, &r->limbs);
    // The limbs are reset even when there is no rider actor to begin them on.
    qoverResetLimbs(&r->limbs);
    return now;
}
