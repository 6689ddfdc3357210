/*
 * Places the middle joint of each requested arm or leg by the law of cosines and writes the
 * resulting rotations into the rider's pose. qoverLimbsInit measures the segments once,
 * qoverSetLimbTargets then records goals and flag bits, and qoverSolveLimbs consumes them through
 * limbSolve. The solve works in file-wide storage shared by all riders, so that storage describes
 * only the latest solve of each limb. Targets have to be set again before each solve, because
 * solving clears the flags.
 */
#include "com/qge/vsl/qoverlimb.h"

#include <cmath>

#include "com/qge/LmIF/lmifqactor.h"
#include "com/qge/vsl/qoverrig.h"
#include "com/qge/vsl/qovervec.h"

QoverLimbWork gQoverLimbWork[4];

namespace {
QMatrix  gQoverActorFrame;
QMatrix  gQoverSpineFrame;
// Zero only until the first position read of a solve; that read takes the synchronising getter and
// later ones the NoSync getter.
uint32_t gQoverLimbSyncedGroup;

using namespace qovervec;

void partPosition(QActor* actor, uint32_t part, QVec3* out)
{
    const QVec3 zero = {0.0f, 0.0f, 0.0f};
    if (gQoverLimbSyncedGroup)
        qactorGetPartPositionNoSync(actor, part, &zero, out);
    else
        qactorGetPartPosition(actor, part, &zero, out);
    gQoverLimbSyncedGroup = 1;
}

// A rotation's transpose is its inverse, so this takes the parent's turn out of seg and leaves the
// joint's local angles.
void relativeAngles(const QMatrix& parent, const QMatrix& seg, int16_t* out)
{
    QMatrix t, m;
    qoverTransposeRotation(&t, &parent);
    qoverMul3(&m, &t, &seg);
    qoverMatrixToAngles(&m, out);
}

void limbSolve(QActor* actor, uint32_t rootPart, QoverLimbWork* w, float reach, float U, float L, float sign,
               const QMatrix& parent, int16_t* outUpper, int16_t* outLower)
{
    partPosition(actor, rootPart, &w->root);
    // Beyond reach only D is shortened, so the limb points at the target and stops short of it.
    const QVec3 d   = sub(w->target, w->root);
    float       D   = std::sqrt(dot(d, d));
    QVec3       dir = D > 0.0f ? divide(d, D) : row(parent, 1);  // a target at the root: hang along the parent
    if (D > reach)
        D = reach;
    QVec3 c = cross(dir, w->bend);
    // A bend exactly along the limb leaves no side to normalise, and the NaN
    // would poison the pose: bend toward the parent's X, else its Z. A short
    // bend that is not parallel still names a side.
    if (!(dot(c, c) > 0.0f)) {
        c = cross(dir, row(parent, 0));
        if (!(dot(c, c) > 0.0f))
            c = cross(dir, row(parent, 2));
    }
    const QVec3 side = unit(scale(c, -1.0f));
    // What remains of the bend is its part perpendicular to dir. It becomes the hinge axis, while
    // the middle joint moves along side, at right angles to it.
    w->bend          = unit(scale(cross(side, dir), -1.0f));
    // With U 40, L 30 and D 50, cosA is 3200 / 4000 = 0.8 and s is 0.6: the joint lies 32 along
    // dir and 24 to the side, leaving 18 and 24 for the lower segment, whose length is again 30.
    const float cosA = D > 0.0f ? (U * U + D * D - L * L) / (2.0f * U * D) : 1.0f;
    const QAngle A   = qmathAcos(cosA);
    const float  s   = float(qmathSin(A));
    const QVec3  u   = add(scale(dir, cosA * U), scale(side, sign * U * s));
    const QVec3  lw  = sub(scale(dir, D), u);
    w->elbow         = add(w->root, u);

    // Despite the differing signs, both frames come out alike: row 0 the hinge axis, row 1 the
    // segment's direction, row 2 their cross product. A straight limb therefore gives the lower
    // joint no rotation.
    QVec3 x = w->bend, y = unit(scale(u, -1.0f)), z = unit(scale(cross(x, y), -1.0f));
    w->upper = rows(x, scale(y, -1.0f), z);
    y        = unit(lw);
    z        = unit(scale(cross(x, y), -1.0f));
    w->lower = rows(x, y, scale(z, -1.0f));
    relativeAngles(parent, w->upper, outUpper);
    relativeAngles(w->upper, w->lower, outLower);
}
}  // namespace

void qoverLimbsInit(QActor* rider, QoverLimbs* limbs)
{
    limbs->cleared       = 0;
    limbs->leftUpperArm  = qactorGetPartLength(rider, 4);
    limbs->leftLowerArm  = qactorGetPartLength(rider, 5);
    limbs->leftLowerLeg  = qactorGetPartLength(rider, 11);
    limbs->leftUpperLeg  = qactorGetPartLength(rider, 10);
    limbs->rightUpperArm = qactorGetPartLength(rider, 7);
    limbs->rightLowerArm = qactorGetPartLength(rider, 8);
    limbs->rightLowerLeg = qactorGetPartLength(rider, 14);
    limbs->rightUpperLeg = qactorGetPartLength(rider, 13);
    // Arms stop one unit short of straight and legs may extend fully: segments of 40 and 30 give
    // an arm 69 and a leg 70.
    limbs->reachLeftArm  = limbs->leftUpperArm + limbs->leftLowerArm - 1.0f;
    limbs->reachRightArm = limbs->rightUpperArm + limbs->rightLowerArm - 1.0f;
    limbs->reachLeftLeg  = limbs->leftUpperLeg + limbs->leftLowerLeg;
    limbs->reachRightLeg = limbs->rightUpperLeg + limbs->rightLowerLeg;
}

void qoverLimbsBegin(QActor*, QoverLimbs*) {}

// Calls accumulate until the next solve. Flags of 5 give limbs 0 and 2 the same target and bend.
void qoverSetLimbTargets(QoverLimbs* limbs, const QVec3* target, const QVec3* bend, uint32_t flags)
{
    limbs->flags |= flags;
    for (int i = 0; i < 4; i++)
        if (flags & (1u << i)) {
            limbs->limb[i].target = *target;
            limbs->limb[i].bend   = *bend;
        }
}

void qoverSolveLimbs(QActor* rider, QoverLimbs* limbs)
{
    gQoverLimbSyncedGroup = 0;
    const uint32_t arms[2][2] = {{5, 3}, {8, 6}};  // end and root parts of the left and the right arm
    // The positions are dropped; what counts is that an arm not being solved is read first, so its
    // end part can take the synchronising read.
    for (int a = 0; a < 2; a++)
        if (!(limbs->flags & (1u << a))) {
            QVec3 ignored;
            partPosition(rider, arms[a][0], &ignored);
            partPosition(rider, arms[a][1], &ignored);
        }
    // The solver overwrites its bend, so it works on a copy and the caller's values stay intact.
    for (int i = 0; i < 4; i++)
        if (limbs->flags & (1u << i)) {
            gQoverLimbWork[i].target = limbs->limb[i].target;
            gQoverLimbWork[i].bend   = limbs->limb[i].bend;
        }
    qactorGetMatrix(rider, &gQoverActorFrame);
    QMatrix      spin;
    const QAngle j1[3] = {QAngle(rider->pose->rec[0].joints[1][0]), QAngle(rider->pose->rec[0].joints[1][1]),
                          QAngle(rider->pose->rec[0].joints[1][2])};
    qmatrixIdentity(&spin);
    qmatrixRotateEuler(&spin, &spin, j1);
    // Arms hang from the spine, so their parent frame includes joint 1's rotation; legs use the
    // actor's frame directly.
    qoverMul3(&gQoverSpineFrame, &gQoverActorFrame, &spin);

    int16_t(*j)[3] = rider->pose->rec[0].joints;
    if (limbs->flags & kQoverRightArm)
        limbSolve(rider, 6, &gQoverLimbWork[1], limbs->reachRightArm, limbs->rightUpperArm, limbs->rightLowerArm, 1.0f,
                  gQoverSpineFrame, j[6], j[7]);
    if (limbs->flags & kQoverLeftArm)
        limbSolve(rider, 3, &gQoverLimbWork[0], limbs->reachLeftArm, limbs->leftUpperArm, limbs->leftLowerArm, 1.0f,
                  gQoverSpineFrame, j[3], j[4]);
    // The sign of -1 puts a leg's middle joint on the opposite side from an arm's for the same
    // direction and bend.
    if (limbs->flags & kQoverLeftLeg)
        limbSolve(rider, 9, &gQoverLimbWork[2], limbs->reachLeftLeg, limbs->leftUpperLeg, limbs->leftLowerLeg, -1.0f,
                  gQoverActorFrame, j[9], j[10]);
    if (limbs->flags & kQoverRightLeg)
        limbSolve(rider, 12, &gQoverLimbWork[3], limbs->reachRightLeg, limbs->rightUpperLeg, limbs->rightLowerLeg,
                  -1.0f, gQoverActorFrame, j[12], j[13]);
    limbs->flags = 0;
}

void qoverSetLimbBlend(QoverLimbs* limbs, float a, float b)
{
    limbs->blend[0] = a;
    limbs->blend[1] = b;
}
void qoverResetLimbs(QoverLimbs* limbs) { qoverSetLimbBlend(limbs, 0.1f, 0.01f); }
void qoverLimbsSnap(QoverLimbs* limbs) { qoverSetLimbBlend(limbs, 0.5f, 0.01f); }

// The weights are not normalised: 0.5, 0.25, 0.25 blends the points, while 1, 1, 1 returns their
// sum.
void qoverCombine3(const float* w, const QVec3* a, const QVec3* b, const QVec3* c, QVec3* out)
{
    *out = add(add(scale(*a, w[0]), scale(*b, w[1])), scale(*c, w[2]));
}
