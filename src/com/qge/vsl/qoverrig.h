#pragma once
// The rag-doll rig: points joined by sticks (distance constraints) and hinges
// (half-space constraints), stepped once a tick and collided with the level.
#include <cstdint>

#include "Qge/QgeMods/qmath.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "com/qge/qactor.h"

constexpr uint32_t kQoverRigPoints = 15;
constexpr uint32_t kQoverRigSticks = 22;
constexpr uint32_t kQoverRigHinges = 7;
constexpr uint32_t kQoverRefused   = 0xFFFFFFFFu;

enum : uint16_t { kQoverPointFixed = 0, kQoverPointMoving = 1, kQoverPointBike = 2 };
enum : uint16_t { kQoverTouched = 1, kQoverResting = 2 };
enum : uint32_t { kQoverStickPlain = 0, kQoverStickLinked = 1, kQoverStickCorner = 2 };
enum : uint32_t { kQoverHingeSwing = 0, kQoverHingeTwist = 7, kQoverHingeBone = 9 };

struct QoverRigPoint {
    uint16_t kind;
    uint16_t flags;
    QMatrix  frame;  // rows X, Y, Z of the body segment ending here
    float    mass;
    float    weightSum;
    float    bounce;
    float    friction;
    QVec3    pos;
    QVec3    prev;
    QVec3    target;
    QVec3    vel;  // units per step
};

struct QoverRigStick {
    uint32_t       kind;
    float          weight;
    QoverRigPoint* a;
    QoverRigPoint* b;
    union {
        float rest;
        struct {
            QAngle  angle;
            uint8_t a, b, c;
        } corner;
    };
    QoverRigPoint* c;
    QoverRigPoint* d;
    float          factor;
};

struct QoverRigHinge {
    uint32_t       kind;
    QoverRigPoint* a;
    QoverRigPoint* b;
    QoverRigPoint* c;  // pivot
    QoverRigPoint* f1;
    QoverRigPoint* f2;
    uint32_t       side;  // 1 keep on the negative side, 2 on the positive side
    uint32_t       sel1, sel2;
    float          strength;  // a bone's length
};

struct QoverRigHit {
    uint32_t        kind;  // 0 none, 1 level face, 2 prop face
    QVec3           contact;
    QVec3           planeNormal;
    float           planeDist;
    const uint32_t* material;
    uint16_t        objectIndex;
    QBspProp*       prop;
};

struct QoverRig;
typedef void (*QoverRigHitFn)(QoverRig* rig, uint32_t point, float impact, QoverRigHit* hit);

struct QoverRig {
    uint32_t      pointCount;
    QoverRigPoint points[kQoverRigPoints];
    uint32_t      stickCount;
    QoverRigStick sticks[kQoverRigSticks];
    uint32_t      hingeCount;
    QoverRigHinge hinges[kQoverRigHinges];
    QVec3         origin;  // mass-weighted centre of the moving points
    QoverRigHitFn hit;
    uint32_t      firstStep;
};

struct QoverPointDesc {
    uint16_t kind;
    QVec3    pos;
    float    mass, bounce, friction;
};

struct QoverHingeDesc {
    uint32_t sel1, sel2;
    uint32_t a, b, c, f1, f2;
    uint32_t side;
    float    strength;
};

// The two rider rigs of the level; `gQoverRigNext` names the slot the next one takes.
extern QoverRig* gQoverRigs[2];
extern uint32_t  gQoverRigNext;
extern int       gQoverStickIdx[8];
extern int       gQoverBackIdx[3];
extern int       gQoverHingeIdx[6];

QoverRig* qoverRigCreate();
uint32_t  qoverRigAddPoint(QoverRig* rig, const QoverPointDesc* desc);
uint32_t  qoverRigAddStick(QoverRig* rig, uint32_t a, uint32_t b, float weight);
uint32_t  qoverRigAddStickLinked(QoverRig* rig, uint32_t a, uint32_t b, uint32_t c, uint32_t d, float weight,
                                 float factor);
uint32_t  qoverRigAddCorner(QoverRig* rig, uint32_t a, uint32_t b, uint32_t pa, uint32_t pb, uint32_t pc,
                            float weight);
uint32_t  qoverRigAddHingeSwing(QoverRig* rig, const QoverHingeDesc* desc);
uint32_t  qoverRigAddHingeTwist(QoverRig* rig, const QoverHingeDesc* desc);
uint32_t  qoverRigAddBone(QoverRig* rig, const QoverHingeDesc* desc);
void      qoverRigSetHitCallback(QoverRig* rig, QoverRigHitFn fn);
QoverRig* qoverRigCreateRider(QActor* rider, int bouncy);
QoverRig* qoverRigCreateTriangle();
void      qoverRigLoadPose(QoverRig* rig, QActor* rider);

void qoverRigRelax(QoverRig* rig);
int  qoverRigCollidePoint(QoverRigPoint* p, float* impact, QoverRigHit* hit);
void qoverRigResolvePoint(QoverRigPoint* p);
void qoverRigBuildFrame(const QoverRig* rig, uint32_t a, uint32_t b, uint32_t c, QMatrix* out);

void qoverStartBikeMotion(QoverRig* rig, QActor* bike, const QMatrix* m, const QVec3* velocity, const QAngle* spin);
void qoverStepBikeMotion(QoverRig* rig, QActor* bike);

// Geometry shared with the limb solver and the rag-doll modes.
void qoverVecSub(QVec3* out, const QVec3* a, const QVec3* b);
void qoverTransposeRotation(QMatrix* out, const QMatrix* m);
void qoverMul3(QMatrix* out, const QMatrix* a, const QMatrix* b);  // row r = row r of b times a
void qoverCrossNeg(QVec3* out, const QVec3* a, const QVec3* b);
void qoverBlendVec(QVec3* v, const QVec3* t);
void qoverZeroAngles(int16_t* angles);
void qoverMatrixToAngles(const QMatrix* m, int16_t* out);
float qoverUnit(QVec3* v);  // normalises in place, returns the old length
