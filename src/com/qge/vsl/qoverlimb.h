#pragma once
// Two-bone limb solving: hands and feet placed where the bike needs them,
// turned into the Euler angles of two joints of the rider's pose.
#include <cstddef>
#include <cstdint>

#include "com/qge/qactor.h"

enum : uint32_t { kQoverLeftArm = 1, kQoverRightArm = 2, kQoverLeftLeg = 4, kQoverRightLeg = 8 };

struct QoverLimbTarget {
    QVec3 target;  // world
    QVec3 bend;    // world: the direction the middle joint bends toward
};

struct QoverLimbs {
    uint32_t        cleared;
    float           leftUpperArm, leftLowerArm, leftLowerLeg, leftUpperLeg;
    float           rightUpperArm, rightLowerArm, rightLowerLeg, rightUpperLeg;
    float           reachLeftArm, reachRightArm, reachLeftLeg, reachRightLeg;
    float           blend[2];
    uint32_t        flags;
    QoverLimbTarget limb[4];  // by flag bit
};
static_assert(offsetof(QoverLimbs, reachLeftArm) == 36 && offsetof(QoverLimbs, blend) == 52);
static_assert(offsetof(QoverLimbs, flags) == 60 && offsetof(QoverLimbs, limb) == 64 && sizeof(QoverLimbs) == 160);

// The working state of the last solve, by flag bit: the bend as made
// perpendicular to the limb, the middle joint's place, the segment frames.
struct QoverLimbWork {
    QVec3   target, bend, root, elbow;
    QMatrix upper, lower;
};
extern QoverLimbWork gQoverLimbWork[4];

void qoverLimbsInit(QActor* rider, QoverLimbs* limbs);
void qoverLimbsBegin(QActor* rider, QoverLimbs* limbs);
void qoverSetLimbTargets(QoverLimbs* limbs, const QVec3* target, const QVec3* bend, uint32_t flags);
void qoverSolveLimbs(QActor* rider, QoverLimbs* limbs);
void qoverSetLimbBlend(QoverLimbs* limbs, float a, float b);
void qoverResetLimbs(QoverLimbs* limbs);
void qoverLimbsSnap(QoverLimbs* limbs);
void qoverCombine3(const float* weights, const QVec3* a, const QVec3* b, const QVec3* c, QVec3* out);
