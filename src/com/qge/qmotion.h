#pragma once
// Motions: keyframe streams in banks of the motion library, decoded
// incrementally into an actor's pose block, with a three-call cross-fade.
#include <cstdint>

#include "Qge/QgeMods/qasset.h"
#include "com/qge/qactor.h"

using QMotion = const uint8_t*;

constexpr uint32_t kMotionBankMax   = 0x40000;
constexpr uint32_t kMotionBankSlots = 8;
constexpr uint32_t kMotionLongMagic = 0x2A81511Cu;

struct QMotionBank {
    const uint8_t* base;     // motion offsets count from here
    uint32_t       size;
    const uint8_t* index;    // u16 k, u16 entry count
    const uint8_t* entry;    // the next index entry
    uint32_t       entryCount;
    const uint8_t* end;      // one past the bank's last byte
};

struct QMotionStep {
    QVec3    displacement;  // x, 0, z of the last frame
    int16_t  yaw;           // game angle
    uint32_t event;
};

struct QMotionEntry {
    uint32_t id;
    QMotion  motion;
};

struct QMotionMarker {
    QVec3   position;
    float   time;  // seconds
    int32_t extra;
};

enum : uint32_t { kMotionRestart = 2, kMotionMirror = 8, kMotionNoFade = 0x80 };

extern QfileLibraryHandle* gMotionLibrary;
extern int32_t             gMotionLoadedBank;
extern uint32_t            gMotionBankCount;
extern float               gMotionTimeScale;
extern const uint8_t       gMotionMirrorMap[15];
extern QMotionStep         gMotionDeltaA, gMotionDeltaB;
extern QMotionStep*        gMotionSampleA;
extern QMotionStep*        gMotionSampleB;
extern QMotionStep         gMotionLastDelta;
extern int16_t             gMotionPrevYawE;

int          qmotionOpenLibrary(const char* name);
QMotionBank* qmotionLoadBank(uint32_t n);
QMotionBank* qmotionLoadExtraBank(uint32_t n);
QMotionBank* qmotionBankAdd(const void* data, uint32_t size, int replace);
void         qmotionCloseLibrary();
QMotionBank* qmotionBankGet(uint32_t i);
QMotion      qmotionFind(uint32_t id);
QMotionEntry* qmotionBankNext(QMotionBank* bank);
void         qmotionSetRate(float framesPerSecond);
void         qmotionNop();

uint32_t qmotionMarkerCount(QMotion motion);
uint32_t qmotionGetMarkers(QMotion motion, QMotionMarker* out);
uint32_t qmotionGetFirstMarker(QMotion motion, QMotionMarker* out);

// One pose record's reach into its bank: the bank end, or null when the
// pointer lies in no bank.
const uint8_t* qmotionBankEnd(const uint8_t* p);

int16_t qmotionBlendAngles(int16_t p, int16_t q);    // p/4 + 3q/4
int16_t qmotionAverageAngles(int16_t p, int16_t q);
int16_t qmotionLerpAngles(int16_t a, int16_t b, float w);

QMotionStep*  qactorMotionSample(QActor* actor, float step, uint32_t flags, QMotionStep* out, uint32_t slot);
QMotionStep*  qactorPlayMotion(QActor* actor, QMotion motion, float step, uint32_t flags);
QMotionStep** qactorBlendMotions(QActor* actor, QMotion a, QMotion b, const uint32_t flags[2], float w);
QMotionStep** qactorBlendMotionsMasked(QActor* actor, QMotion a, QMotion b, const uint32_t flags[2],
                                       const uint8_t* mask);
QMotionStep*  qactorSampleScaled(QActor* actor, QMotion motion, uint32_t flags, float* scale);
void          qactorMotionSkim(QActorPoseRec* out, QMotion motion, uint32_t frames, uint32_t flags);
