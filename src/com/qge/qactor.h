#pragma once
// Actors: the game's handles on animated things, with the pose block the
// motion sampler, the rag doll and the limb solver write joint angles into.
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

struct QObj;

constexpr int kQactorJoints      = 19;  // 15 rider parts and four spare
constexpr int kQactorPoseRecords = 9;   // the current pose, then eight sample slots

// One pose record: the sampler's decoding state, then the pose itself.
struct QActorPoseRec {
    uint32_t       clock;         // 1/1024 s
    uint32_t       frameTime;
    uint32_t       duration;      // frame time x frame count
    uint32_t       nextBoundary;
    const uint8_t* stream;        // the next key
    uint32_t       event;
    const uint8_t* markers;
    const uint8_t* tracks;
    const uint8_t* extra;         // the motion's 100-byte extra block, or null
    QVec3          rootDelta;     // primary track, per frame
    QVec3          secondDelta;   // second track, per frame
    int16_t        jointDelta[kQactorJoints][3];
    const uint8_t* motion;
    uint32_t       sampleFlags;
    uint32_t       state;         // 0x10: 16-bit angles
    QVec3          lastDelta;     // the primary delta of the motion's last frame
    uint8_t        trackCount;    // the motion kind: 2 carries root motion
    uint8_t        jointCount;
    QVec3          rootTrans;
    int16_t        rootAngles[3];
    float          height;
    int16_t        joints[kQactorJoints][3];
    int16_t        savedHeadYaw;
    uint16_t       stepCount;
};

struct QActorPose {
    QActorPoseRec rec[kQactorPoseRecords];
    uint8_t       fade;  // the sampler's cross-fade counter
};

enum : uint32_t {
    kQactorVisible    = 1u << 0,
    kQactorHasPose    = 1u << 2,
    kQactorScaled     = 1u << 3,
    kQactorHeadYaw    = 1u << 13,
    kQactorMotionDrive = 1u << 14,
};

struct QActor {
    uint32_t    type;      // 0 free, 1 person, 3 prop, 4 other object
    uint32_t    flags;
    uint32_t    skeleton;  // 0 rider, 1 bike
    QVec3       position;
    QAngle      heading;
    int16_t     euler[3];
    QVec3       scale;
    QVec3       extent;
    QActorPose* pose;
    uint8_t     value8;
    uint16_t    value16;
    uint16_t    model;
    uint16_t    lodModels[4];
    uint32_t    attachment;
    QVec3       attachPoint;
    float       radius;
    QObj*       modelObj;
    QObj*       shadowObj;
    uint32_t    partHashes[kQactorJoints];
    uint32_t    mirrorMap[kQactorJoints];
    uint32_t    partCount;
};

extern QAngle   gActorAngleBase;
extern uint32_t gActorAngleFlip;

int32_t qactorAngleFromWorld(int32_t world);
void    qactorGetBonePos(const QActor* actor, uint32_t part, const QVec3* offset, QVec3* out, uint32_t flags);
void    qactorOrient(QActor* actor, const QAngle* angles, const QVec3* up, const QMatrix* matrix, QMatrix* out);
void    qactorGetMatrix(const QActor* actor, QMatrix* out);

// The creation calls the level roller makes (least forms in qactorleast.cpp).
QActor* qactorCreate(uint32_t type);  // null when the table is full
void    qactorSetupRider(QActor* actor);
void    qactorSetupBike(QActor* actor);
