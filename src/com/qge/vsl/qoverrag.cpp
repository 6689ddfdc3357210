/*
 * Runs a rider's rag doll during a bail. Mode flags are kept per rig slot; qoverStartRiderMotion
 * seeds the rig, and qoverStepRiderMotion then applies the active modes to the points, relaxes the
 * rig, builds segment frames from the moved points and writes them into the rider's pose as joint
 * angles. The request, go and end functions select the rig's slot first, while the helpers the
 * step calls rely on the slot already selected. The frames are shared by both rigs, so they hold
 * whichever rig was processed last.
 */
#include "com/qge/vsl/qoverrag.h"

#include "com/qge/vsl/qovervec.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Qge/QgeMods/qmem.h"

// Keeps its old value when qoverRigSelect is given a rig that is in neither slot.
uint32_t gQoverRigIndex;
uint8_t  gQoverRelaxed[2], gQoverSticky[2], gQoverStiff[2], gQoverLimp[2];
uint8_t  gQoverPitchOn[2], gQoverYawOn[2];
int16_t  gQoverPitch[2], gQoverYaw[2];
uint8_t  gQoverHandsEased[2], gQoverHandsGrabbed[2], gQoverHandsHolding[2];
QMatrix  gQoverFrameHead, gQoverFrameShin46, gQoverFrameShin35, gQoverFrameForearm1012, gQoverFrameForearm911;

namespace {
// The frames of one step: chest, hips, thighs and upper arms.
struct Frames {
    QMatrix chest, hips, leftThigh, rightThigh, leftUpperArm, rightUpperArm;
};
// One copy serves both rigs: buildFrames fills it, and setPointFrames and the joint code must read
// it before another rig is stepped.
Frames gFrames;

using namespace qovervec;

const QVec3& P(const QoverRig* rig, int i) { return rig->points[i].pos; }

// The rows are the frame's axes: x runs from point b to point a, z is perpendicular to x and to
// the line from e to c, and y completes the set. The two lines must not be parallel, or z has no
// direction.
QMatrix fromPoints(const QoverRig* rig, int a, int b, int c, int e)
{
    const QVec3 x = unit(sub(P(rig, a), P(rig, b)));
    const QVec3 z = unit(scale(cross(x, sub(P(rig, c), P(rig, e))), -1.0f));
    const QVec3 y = scale(cross(z, x), -1.0f);
    return rows(x, y, z);
}

// Keeps y exactly on the segment and takes the twist from the parent. Normally x follows the
// parent's x, but as y swings toward that axis the parent's z takes over, since x cannot lie along
// y. With dX 0.6, dY 0.8 and dZ 0, x starts as (0.6 pz + 0.8 px) / 1.4. The flip argument chooses
// for which sign of dX the parent's z is negated.
QMatrix frameFollow(const QoverRig* rig, int a, int b, const QMatrix& parent, int flip)
{
    const QVec3 y  = unit(sub(P(rig, a), P(rig, b)));
    const QVec3 px = row(parent, 0), py = row(parent, 1);
    QVec3       pz = row(parent, 2);
    const float dX = dot(y, px), dY = dot(y, py), dZ = dot(y, pz);
    if (flip ? dX > 0.0f : dX < 0.0f)
        pz = scale(pz, -1.0f);
    const float sum = std::fabs(dX) + std::fabs(dY) + std::fabs(dZ);
    QVec3       x   = unit(divide(add(scale(pz, std::fabs(dX)), scale(px, std::fabs(dY) + std::fabs(dZ))), sum));
    const QVec3 z   = unit(scale(cross(x, y), -1.0f));
    // The blended x is not yet at right angles to y, so it is derived again from y and z.
    x               = unit(scale(cross(y, z), -1.0f));
    return rows(x, y, z);
}

// Treats the segment as a joint that bends about the parent's x alone: the angle to the parent's y
// is kept and sideways lean is dropped.
QMatrix frameSnap(const QoverRig* rig, int a, int b, const QMatrix& parent)
{
    float k = dot(unit(sub(P(rig, a), P(rig, b))), row(parent, 1));
    // Rounding can push the dot product of two unit vectors just past 1, outside the range of an
    // arc cosine.
    k       = k < -1.0f ? -1.0f : (k > 1.0f ? 1.0f : k);
    const int32_t angle = qmathAcos(k);
    QMatrix       turn, out{};  // the product leaves each row's fourth word as it finds it
    qmatrixIdentity(&turn);
    qmatrixRotateX(&turn, &turn, k < 0.0f ? -angle - 0x8000 : angle);
    QMatrix par = parent;
    qmatrixMul(&out, &par, &turn);
    qmatrixZeroPos(&out);
    return out;
}

// Forces the segment to one side of the parent before building its frame. With the flag set, its
// part along the parent's x ends at or below zero: 3 becomes 3 - 6 = -3, and -3 becomes -9.
// Without the flag it ends at or above zero, so the two forearms pass opposite flags.
QMatrix frameReflect(const QoverRig* rig, int a, int b, const QMatrix& parent, int flag)
{
    const QVec3 v  = sub(P(rig, a), P(rig, b));
    const QVec3 px = row(parent, 0), pz = row(parent, 2);
    const float k  = flag ? -std::fabs(dot(v, px)) : std::fabs(dot(v, px));
    const QVec3 v2 = add(v, scale(px, 2.0f * k));
    const QVec3 y  = unit(v2);
    const QVec3 w  = unit(scale(cross(px, y), -1.0f));
    const float g  = std::fabs(dot(px, y));
    // As y nears the parent's x, their cross product stops giving a steady direction, so the
    // weight g moves z over to the parent's z.
    const QVec3 z1 = add(scale(pz, g), scale(w, 1.0f - g));
    const QVec3 x  = unit(scale(cross(y, z1), -1.0f));
    const QVec3 z  = unit(scale(cross(x, y), -1.0f));
    return rows(x, y, z);
}

// Steps 4 and 6 of the tick: segment frames from the points, then each point's frame.
void buildFrames(QoverRig* rig)
{
    const uint32_t s = gQoverRigIndex;
    Frames&        f = gFrames;
    // Parents come first, because each limb frame is derived from the frame of the segment it
    // hangs from. Points up to 13 are read, so callers check for 14 points.
    f.chest          = fromPoints(rig, 7, 8, 8, 0);
    f.hips           = fromPoints(rig, 1, 2, 0, 1);
    f.leftThigh      = frameFollow(rig, 2, 4, f.hips, 0);
    f.rightThigh     = frameFollow(rig, 1, 3, f.hips, 0);
    f.leftUpperArm   = frameFollow(rig, 8, 10, f.chest, 1);
    f.rightUpperArm  = frameFollow(rig, 7, 9, f.chest, 1);
    gQoverFrameHead  = fromPoints(rig, 7, 8, 13, 7);
    // Sticky and limp rigs let shins and forearms point freely; otherwise they are held to a bend
    // or to one side. The limp flag must therefore still be set when this runs.
    if (gQoverSticky[s] || gQoverLimp[s]) {
        gQoverFrameShin46      = frameFollow(rig, 4, 6, f.leftThigh, 0);
        gQoverFrameShin35      = frameFollow(rig, 3, 5, f.rightThigh, 0);
        gQoverFrameForearm1012 = frameFollow(rig, 10, 12, f.leftUpperArm, 0);
        gQoverFrameForearm911  = frameFollow(rig, 9, 11, f.rightUpperArm, 0);
    } else {
        gQoverFrameShin46      = frameSnap(rig, 4, 6, f.leftThigh);
        gQoverFrameShin35      = frameSnap(rig, 3, 5, f.rightThigh);
        gQoverFrameForearm1012 = frameReflect(rig, 10, 12, f.leftUpperArm, 1);
        gQoverFrameForearm911  = frameReflect(rig, 9, 11, f.rightUpperArm, 0);
    }
}

void setPointFrames(QoverRig* rig)
{
    const Frames&  f   = gFrames;
    // Indexed by point number. The hinges take their axes from these point frames in the next
    // relax.
    const QMatrix* map[14] = {&f.hips, &f.hips, &f.hips, &f.rightThigh, &f.leftThigh, &gQoverFrameShin35,
                              &gQoverFrameShin46, &f.chest, &f.chest, &f.rightUpperArm, &f.leftUpperArm,
                              &gQoverFrameForearm911, &gQoverFrameForearm1012, &gQoverFrameHead};
    for (uint32_t i = 0; i < 14 && i < rig->pointCount; i++)
        rig->points[i].frame = *map[i];
}

// Expresses the segment's axes in the parent's axes by multiplying with the parent's transpose,
// its inverse for a pure rotation. Equal frames give the identity, hence three zero angles.
void relativeAngles(const QMatrix& parent, const QMatrix& seg, int16_t* out)
{
    QMatrix t, m;
    qoverTransposeRotation(&t, &parent);
    qoverMul3(&m, &t, &seg);
    qoverMatrixToAngles(&m, out);
}

void setStick(QoverRig* rig, int i, float w)
{
    if (uint32_t(i) < rig->stickCount)
        rig->sticks[i].weight = w;
}
// Checked against the table's capacity and not hingeCount, so strengths can still be restored
// while a sticky rig has its count at 0.
void setHinge(QoverRig* rig, int i, float s)
{
    if (uint32_t(i) < kQoverRigHinges)
        rig->hinges[i].strength = s;
}

// Turns points 1 to 12 about point 0, in that point's own axes. The head, point 13, is not turned
// and follows through its sticks.
void applyRotation(QoverRig* rig, int axis, int16_t angle)
{
    const QoverRigPoint& p0 = rig->points[0];
    const QVec3 X = row(p0.frame, 0), Y = row(p0.frame, 1), Z = row(p0.frame, 2);
    for (uint32_t i = 1; i <= 12 && i < rig->pointCount; i++) {
        QoverRigPoint* p   = &rig->points[i];
        const QVec3    off = sub(p->pos, p0.pos);
        QVec3          l   = {dot(off, X), dot(off, Y), dot(off, Z)};
        if (axis == 0)
            qvec3RotateX(&l, &l, angle);
        else
            qvec3RotateY(&l, &l, angle);
        p->pos = add(p0.pos, add(add(scale(X, l.x), scale(Y, l.y)), scale(Z, l.z)));
        // Needs the old prev to know the path the point took, so prev is updated only afterwards.
        qoverRigResolvePoint(p);
        p->prev = p->pos;
    }
}

void blendToward(QoverRig* rig, int point, int base, const QMatrix& frame, const QVec3& offset)
{
    QVec3 t;
    qmatrixTransformPoint(&t, &frame, &offset);
    t = add(P(rig, base), t);
    qoverBlendVec(&rig->points[point].pos, &t);
}
}  // namespace

// Stale slots are cleared before the search, so a rig from a released level cannot match. A null
// rig only does the clearing.
void qoverRigSelect(const QoverRig* rig)
{
    // A rig above the static heap's top went with its level.
    const uint8_t* top = static_cast<const uint8_t*>(qmemStaticMark());
    for (QoverRig*& r : gQoverRigs)
        if (r && reinterpret_cast<const uint8_t*>(r) >= top)
            r = nullptr;
    for (uint32_t i = 0; i < 2; i++)
        if (rig && gQoverRigs[i] == rig)
            gQoverRigIndex = i;
}

void qoverRigApplyPitch(QoverRig* rig) { applyRotation(rig, 0, gQoverPitch[gQoverRigIndex]); }
void qoverRigApplyYaw(QoverRig* rig) { applyRotation(rig, 1, gQoverYaw[gQoverRigIndex]); }

// Looks for edges around point 3 and lets both hands catch one in the same call; once either has,
// later calls return at once. Releasing the hands clears the holding flag but not the grabbed
// flag, which qoverStartRiderMotion resets.
void qoverRigGrabEdges(QoverRig* rig)
{
    const uint32_t s = gQoverRigIndex;
    if (gQoverHandsHolding[s] || gQoverHandsGrabbed[s] || rig->pointCount < 13)
        return;
    QBspEdge** edges = qbspFindEdgesNear(&P(rig, 3), 400.0f);
    for (int hand : {11, 12}) {
        QoverRigPoint* p    = &rig->points[hand];
        // The square of 120, the reach of a hand. An offset of (60, 80, 0) gives 10000 and is
        // accepted; exactly 120 along one axis is not.
        int64_t        best = 14400;
        QVec3          at{};
        bool           found = false;
        for (QBspEdge** e = edges; e && *e; e++) {
            QVec3 c;
            qbspClosestPointOnEdge((*e)->start, (*e)->end, &(*e)->direction, &p->pos, &c);
            const int64_t dx = int32_t(c.x - p->pos.x), dy = int32_t(c.y - p->pos.y), dz = int32_t(c.z - p->pos.z);
            const int64_t d2 = dx * dx + dy * dy + dz * dz;
            if (d2 < best) {
                best  = d2;
                at    = c;
                found = true;
            }
        }
        if (!found)
            continue;
        // Since y grows downward, this puts the hand 10 units above the edge. As a fixed point it
        // then anchors the body through its sticks.
        p->pos  = {at.x, at.y - 10.0f, at.z};
        p->kind = kQoverPointFixed;
        gQoverHandsHolding[s] = gQoverHandsGrabbed[s] = 1;
    }
}

// Draws elbows and hands toward points 29 and 54 units along the chest's z from each shoulder, a
// fifth of the way per call.
void qoverRigAimHands(QoverRig* rig)
{
    if (rig->pointCount < 13)
        return;
    const QMatrix& f     = rig->points[7].frame;
    const QVec3    hand  = {0.0f, 0.0f, 54.0f};
    const QVec3    elbow = {0.0f, 0.0f, 29.0f};
    blendToward(rig, 11, 7, f, hand);
    blendToward(rig, 12, 8, f, hand);
    blendToward(rig, 9, 7, f, elbow);
    blendToward(rig, 10, 8, f, elbow);
}

void qoverRigBlendToPose(QoverRig* rig)
{
    struct Ease {
        // The frame field is the number of a point whose frame turns the offset. Points 0, 1 and 2
        // all carry the hips frame, so the arms follow the hips too, although they hang from
        // points 7 and 8.
        int   point, base, frame;
        QVec3 offset;
    };
    static const Ease kLimp[8] = {
        {9, 7, 0, {16.76f, -25.205f, 13.824f}},  {10, 8, 0, {-8.498f, -29.081f, 13.993f}},
        {11, 7, 0, {14.058f, -26.699f, 36.762f}}, {12, 8, 0, {-6.603f, -32.332f, 36.852f}},
        {3, 1, 1, {0.0f, 29.405f, 40.043f}},      {4, 2, 2, {0.0f, 27.904f, 13.288f}},
        {5, 1, 1, {0.0f, -7.461f, 60.906f}},      {6, 2, 2, {0.0f, -9.087f, 37.628f}},
    };
    if (rig->pointCount < 13)
        return;
    for (const Ease& e : kLimp)
        blendToward(rig, e.point, e.base, rig->points[e.frame].frame, e.offset);
}

// Uses the touch flags left by the previous relax, so a point stops where it last met a face and
// stays there until qoverRigClearRelaxed.
void qoverRigFreezeFlagged(QoverRig* rig)
{
    for (uint32_t i = 0; i < rig->pointCount; i++)
        if (rig->points[i].flags & kQoverTouched) {
            rig->points[i].kind = kQoverPointFixed;
            rig->points[i].vel  = {0.0f, 0.0f, 0.0f};
        }
}

// The hinge entries stay in the array, which lets qoverRigClearSticky bring them back by setting
// the count to 6.
void qoverRigClearHinges(QoverRig* rig) { rig->hingeCount = 0; }

// Limp is ended first because that sets all hinge strengths to 1 and would undo the zeros written
// here. The mode lasts one step: qoverStepRiderMotion ends it after relaxing a full rider rig.
void qoverRigGoStiff(QoverRig* rig)
{
    qoverRigSelect(rig);
    const uint32_t s = gQoverRigIndex;
    if (gQoverLimp[s])
        qoverRigEndLimp(rig);
    if (gQoverHandsEased[s])
        qoverRigReleaseHands(rig);
    gQoverStiff[s] = 1;
    setHinge(rig, gQoverHingeIdx[4], 0.0f);
    setHinge(rig, gQoverHingeIdx[5], 0.0f);
}

void qoverRigEndStiff(QoverRig* rig)
{
    qoverRigSelect(rig);
    for (int i = 0; i < 4; i++)
        setStick(rig, gQoverStickIdx[i], 24.0f);
    setHinge(rig, gQoverHingeIdx[4], 1.0f);
    setHinge(rig, gQoverHingeIdx[5], 1.0f);
    gQoverStiff[gQoverRigIndex] = 0;
}

void qoverRigGoLimp(QoverRig* rig)
{
    qoverRigSelect(rig);
    const uint32_t s = gQoverRigIndex;
    if (gQoverStiff[s])
        qoverRigEndStiff(rig);
    if (gQoverHandsEased[s])
        qoverRigReleaseHands(rig);
    // Set before the touch test, so a rig in contact with a face still blends to the limp pose but
    // keeps its stick weights and hinge strengths.
    gQoverLimp[s] = 1;
    for (uint32_t i = 0; i < rig->pointCount; i++)
        if (rig->points[i].flags & kQoverTouched)
            return;
    for (int i = 0; i < 8; i++)
        setStick(rig, gQoverStickIdx[i], 0.0f);
    for (int i = 0; i < 6; i++)
        setHinge(rig, gQoverHingeIdx[i], 0.0f);
}

// Restores the stick weights of the rider table, but sets all six hinges to 1 in place of the
// table's 1.2, 0.5 and 1.
void qoverRigEndLimp(QoverRig* rig)
{
    qoverRigSelect(rig);
    for (int i = 0; i < 6; i++)
        setHinge(rig, gQoverHingeIdx[i], 1.0f);
    setStick(rig, gQoverBackIdx[0], 4.8f);
    setStick(rig, gQoverBackIdx[1], 24.0f);
    setStick(rig, gQoverBackIdx[2], 24.0f);
    for (int i = 0; i < 8; i++)
        setStick(rig, gQoverStickIdx[i], 24.0f);
    gQoverLimp[gQoverRigIndex] = 0;
}

// Has no effect once a hand has grabbed. Otherwise edge grabbing is tried on each step until the
// hands are released.
void qoverRigEase(QoverRig* rig)
{
    qoverRigSelect(rig);
    const uint32_t s = gQoverRigIndex;
    if (gQoverHandsGrabbed[s])
        return;
    gQoverHandsEased[s] = 1;
    if (gQoverLimp[s])
        qoverRigEndLimp(rig);
    if (gQoverStiff[s])
        qoverRigEndStiff(rig);
    gQoverPitchOn[s] = 0;
    gQoverYawOn[s]   = 0;
}

void qoverRigReleaseHands(QoverRig* rig)
{
    qoverRigSelect(rig);
    if (rig->pointCount >= 13)
        rig->points[11].kind = rig->points[12].kind = kQoverPointMoving;
    gQoverHandsEased[gQoverRigIndex]   = 0;
    gQoverHandsHolding[gQoverRigIndex] = 0;
}

int qoverRigHandsHolding() { return gQoverHandsHolding[gQoverRigIndex]; }

// The angle is applied again on each step until cleared, so it is a turn per step and not a
// target.
void qoverRigRequestPitch(QoverRig* rig, QActor*, int16_t angle)
{
    qoverRigSelect(rig);
    gQoverPitchOn[gQoverRigIndex] = 1;
    gQoverPitch[gQoverRigIndex]   = angle;
}

void qoverRigRequestYaw(QoverRig* rig, QActor*, int16_t angle)
{
    qoverRigSelect(rig);
    gQoverYawOn[gQoverRigIndex] = 1;
    gQoverYaw[gQoverRigIndex]   = angle;
}

void qoverRigClearPitch(QoverRig* rig)
{
    qoverRigSelect(rig);
    gQoverPitchOn[gQoverRigIndex] = 0;
}

void qoverRigClearYaw(QoverRig* rig)
{
    qoverRigSelect(rig);
    gQoverYawOn[gQoverRigIndex] = 0;
}

void qoverRigRequestRelaxed(QoverRig* rig)
{
    qoverRigSelect(rig);
    gQoverRelaxed[gQoverRigIndex] = 1;
}

void qoverRigClearRelaxed(QoverRig* rig)
{
    qoverRigSelect(rig);
    gQoverRelaxed[gQoverRigIndex] = 0;
    rig->hingeCount = 6;
    for (uint32_t i = 0; i < rig->pointCount; i++)
        rig->points[i].kind = kQoverPointMoving;
}

void qoverRigRequestSticky(QoverRig* rig)
{
    qoverRigSelect(rig);
    gQoverSticky[gQoverRigIndex] = 1;
}

void qoverRigClearSticky(QoverRig* rig)
{
    qoverRigSelect(rig);
    gQoverSticky[gQoverRigIndex] = 0;
    rig->hingeCount = 6;
    for (uint32_t i = 0; i < rig->pointCount; i++) {
        rig->points[i].bounce   = 0.6f;
        rig->points[i].friction = 1.0f;
    }
}

void qoverStartRiderMotion(QoverRig* rig, QActor* rider, const void*, const QVec3* velocity)
{
    qoverRigLoadPose(rig, rider);
    for (uint32_t i = 0; i < rig->pointCount; i++) {
        QoverRigPoint* p = &rig->points[i];
        // Half the given velocity: (10, 0, 4) starts the points at (5, 0, 2).
        p->vel           = scale(*velocity, 0.5f);
        p->prev          = p->pos;
        p->kind          = kQoverPointMoving;
    }
    qoverRigSelect(rig);
    rig->origin    = rig->points[0].pos;
    rider->heading = 0;
    rider->euler[0] = rider->euler[1] = rider->euler[2] = 0;
    // Holds back the hinges and the pitch and yaw turns for one step; qoverStepRiderMotion clears
    // it at its end.
    rig->firstStep = 1;
    qoverRigEndStiff(rig);
    qoverRigReleaseHands(rig);
    qoverRigEndLimp(rig);
    gQoverHandsGrabbed[gQoverRigIndex] = 0;
    // The stiff and limp modes read the point frames before the first step
    // writes them: give them the frames of the seeded pose.
    if (rig->pointCount >= 14) {
        buildFrames(rig);
        setPointFrames(rig);
    }
}

void qoverStepRiderMotion(QoverRig* rig, QActor* rider)
{
    qoverRigSelect(rig);
    const uint32_t s = gQoverRigIndex;
    if (gQoverRelaxed[s])
        qoverRigFreezeFlagged(rig);
    if (gQoverSticky[s])
        qoverRigClearHinges(rig);
    if (!gQoverRelaxed[s]) {
        if (gQoverPitchOn[s] && !rig->firstStep)
            qoverRigApplyPitch(rig);
        if (gQoverYawOn[s] && !rig->firstStep)
            qoverRigApplyYaw(rig);
    }
    if (gQoverStiff[s])
        qoverRigAimHands(rig);
    if (gQoverLimp[s])
        qoverRigBlendToPose(rig);
    if (gQoverHandsEased[s])
        qoverRigGrabEdges(rig);
    qoverRigRelax(rig);
    // A smaller rig has still been moved, but has no full set of segments to pose the rider from.
    if (rig->pointCount < 14)
        return;
    buildFrames(rig);
    // These blends come after buildFrames and before setPointFrames: they use the point frames of
    // the previous step, and the moved limbs show in the joints from the next step on.
    if (gQoverStiff[s]) {
        qoverRigAimHands(rig);
        qoverRigEndStiff(rig);
    }
    if (gQoverLimp[s]) {
        qoverRigBlendToPose(rig);
        qoverRigEndLimp(rig);
    }
    setPointFrames(rig);

    const Frames&  f = gFrames;
    QActorPoseRec& pose = rider->pose->rec[0];
    const QAngle   zero[3] = {0, 0, 0};
    const QVec3    up      = row(f.hips, 1);
    const QMatrix  ref     = rows(row(f.hips, 2), row(f.hips, 1), row(f.hips, 0));
    QMatrix        oriented;
    qactorOrient(rider, zero, &up, &ref, &oriented);
    // The orientation of the hips goes into joint 0, and the actor's own angles are then zeroed so
    // the turn is not counted twice.
    std::memcpy(pose.joints[0], rider->euler, sizeof pose.joints[0]);
    rider->euler[0] = rider->euler[1] = rider->euler[2] = 0;
    relativeAngles(f.hips, f.chest, pose.joints[1]);
    relativeAngles(f.chest, gQoverFrameHead, pose.joints[2]);
    relativeAngles(f.chest, f.leftUpperArm, pose.joints[3]);
    relativeAngles(f.leftUpperArm, gQoverFrameForearm1012, pose.joints[4]);
    relativeAngles(f.chest, f.rightUpperArm, pose.joints[6]);
    relativeAngles(f.rightUpperArm, gQoverFrameForearm911, pose.joints[7]);
    relativeAngles(f.hips, f.leftThigh, pose.joints[9]);
    relativeAngles(f.leftThigh, gQoverFrameShin46, pose.joints[10]);
    relativeAngles(f.hips, f.rightThigh, pose.joints[12]);
    relativeAngles(f.rightThigh, gQoverFrameShin35, pose.joints[13]);
    // The rig has no segment beyond the forearms and shins, so these joints stay straight.
    for (int j : {5, 8, 11, 14})
        qoverZeroAngles(pose.joints[j]);

    pose.height = 0.0f;
    const QVec3 &p0 = P(rig, 0), &p1 = P(rig, 1), &p2 = P(rig, 2);
    // The weights on each axis add up to 1, so shifting the whole rig shifts the rider by the same
    // amount.
    rider->position = {0.5f * p0.x + 0.25f * p1.x + 0.25f * p2.x, 0.75f * p1.y + 0.25f * p2.y,
                       0.25f * p1.z + 0.75f * p2.z};
    rig->firstStep = 0;
}
