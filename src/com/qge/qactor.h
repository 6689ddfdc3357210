#pragma once
// Actors: the game's handles on animated things, with the pose block the
// motion sampler, the rag doll and the limb solver write joint angles into.
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

struct QObj;

constexpr int kQactorJoints      = 19;  // 15 rider parts and four spare
constexpr int kQactorPoseRecords = 9;   // the current pose, then eight sample slots
constexpr int kQactorMax         = 64;
constexpr int kQactorRiderParts  = 15;
constexpr int kQactorBikeParts   = 10;
constexpr int kQactorLods        = 4;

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

static_assert(sizeof(QActorPoseRec::joints) == 114);
static_assert(sizeof(QActorPoseRec::jointDelta) == 114);
static_assert(sizeof(QActorPoseRec::rootAngles) == 6);

struct QActorPose {
    QActorPoseRec rec[kQactorPoseRecords];
    uint8_t       fade;  // the sampler's cross-fade counter
};

enum : uint32_t {
    kQactorVisible     = 1u << 0,
    kQactorFlag2       = 1u << 1,
    kQactorHasPose     = 1u << 2,
    kQactorScaled      = 1u << 3,
    kQactorFlag20      = 1u << 5,
    kQactorTag0        = 1u << 11,
    kQactorHeadYaw     = 1u << 13,
    kQactorMotionDrive = 1u << 14,
};

enum : uint32_t {
    kQactorFree   = 0,
    kQactorPerson = 1,
    kQactorProp   = 3,
    kQactorObject = 4,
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
    uint16_t    lodModels[kQactorLods];
    uint32_t    attachment;
    QVec3       attachPoint;
    float       radius;
    QObj*       modelObj;
    QObj*       shadowObj;
    uint32_t    partHashes[kQactorJoints];
    uint32_t    mirrorMap[kQactorJoints];
    uint32_t    partCount;
};

// The root motion of the last sample, in world axes.
struct QActorRootPose {
    QVec3   translation;
    int16_t angles[3];
};

extern QActor*        gQactors;
extern const uint32_t gQactorMax;
extern QAngle         gActorAngleBase;
extern uint32_t       gActorAngleFlip;
extern QActorRootPose gActorRootPoseTemp;

extern const char* const kQactorRiderPartNames[kQactorRiderParts];
extern const char* const kQactorBikePartNames[kQactorBikeParts];

// Table and records.
void    qactorTableInit();
QActor* qactorCreate(uint32_t type);
void    qactorInit(uint32_t type, QActor* actor);
void    qactorDestroy(QActor* actor);
void    qactorClear(QActor* actor);
void    qactorCopy(QActor* dst, const QActor* src);
void    qactorSetupRider(QActor* actor);
void    qactorSetupBike(QActor* actor);
void    qactorNop0();
void    qactorNop1();
void    qactorNop2();
[[noreturn]] void qactorBreak();

void     qactorSetFlag2(QActor* actor);
void     qactorClearFlag2(QActor* actor);
void     qactorSetFlag20(QActor* actor);
void     qactorClearFlag20(QActor* actor);
void     qactorSetField172(QActor* actor, uint8_t value);
void     qactorSetField174(QActor* actor, uint16_t value);
uint16_t qactorGetField174(const QActor* actor);

// Angles: game angles turn into world angles by the level's base.
void    qactorSetAngleBase(QAngle base, uint32_t flip);
int32_t qactorAngleToWorld(int32_t game);
int32_t qactorAngleFromWorld(int32_t world);
int32_t qactorOffsetAngle(int32_t a, int32_t b);

// Placement.
void         qactorSetPos(QActor* actor, const QVec3* position);
void         qactorGetPos(const QActor* actor, QVec3* out);
void         qactorSetHeading(QActor* actor, int32_t game);
int32_t      qactorGetHeading(const QActor* actor);
void         qactorGetRotation(const QActor* actor, int16_t* out);
void         qactorSetRotation(QActor* actor, const int16_t* angles);
void         qactorCopyRotation(QActor* dst, const QActor* src);
void         qactorSetScale(QActor* actor, const QVec3* scale);
const QVec3* qactorGetScale(const QActor* actor);
void         qactorSetExtent(QActor* actor, const QVec3* extent);
void         qactorSetRadius(QActor* actor, float radius);
void         qactorSetModel(QActor* actor, uint16_t id);
void         qactorSetLodModel(QActor* actor, uint32_t lod, uint16_t id);
uint16_t     qactorGetModel(const QActor* actor);
void         qactorShow(QActor* actor);
void         qactorHide(QActor* actor);
void         qactorSetTag(QActor* actor, uint32_t tag);
void         qactorClearTag(QActor* actor, uint32_t tag);
void         qactorSetAttachment(QActor* actor, const QVec3* point, uint32_t id);
void         qactorSetSkeleton(QActor* actor, uint32_t skeleton);
uint32_t     qactorGetSkeleton(const QActor* actor);

// Pose.
void            qactorSetJointAngles(QActor* actor, uint32_t joint, const int16_t* angles);
void            qactorGetJointAngles(const QActor* actor, uint32_t joint, int16_t* out);
void            qactorSetHeight(QActor* actor, float height);
float           qactorGetHeight(const QActor* actor);
uint32_t        qactorGetStepCount(const QActor* actor);
void            qactorGetBasePos(const QActor* actor, QVec3* out);
void            qactorAddRiderYaw(QActor* actor, int16_t angle);
QActorRootPose* qactorGetRootPose(const QActor* actor);
void            qactorCopyRootAngles(QActor* dst, const QActor* src);
void            qactorCopySecondaryJoints(QActor* rider, QActor* bike);
void            qactorGetMatrix(const QActor* actor, QMatrix* out);
void            qactorFaceMatrix(QActor* actor, const QMatrix* matrix);
void            qactorOrient(QActor* actor, const QAngle* angles, const QVec3* up, const QMatrix* matrix, QMatrix* out);
void            qactorAnglesFromMatrix(QActor* actor, const QMatrix* m);
void            qactorGetHeadPos(const QActor* actor, QVec3* out);
void            qactorGetBonePos(const QActor* actor, uint32_t part, const QVec3* offset, QVec3* out, uint32_t flags);
