#pragma once
// Gameplay effects: sparks, dust, shards, skid marks, ripples and splashes
// asked of the effects layer by name, relative to its world object, and the
// camera shake. The effects layer owns and expires what it creates.
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

struct RiderRec;
struct QActor;

// A generic request's preset: what the effect would be, had the effects layer
// any kind but the named creators (it answers them all as unsupported).
struct FxPreset {
    uint32_t kind;
    uint32_t count;
    uint32_t lifetime;  // ms
    uint32_t colour;
    float    size;
    float    speed;
};
static_assert(sizeof(FxPreset) == 24);
constexpr int kFxPresets = 6;
extern const FxPreset gFxPresets[kFxPresets];
// The scatter's offsets in the ground plane (x, z), turned by its angle.
extern const int16_t gFxScatterOffsets[42][2];

// A generic effect request as the effects layer's generic entry takes it.
struct FxRequest {
    uint32_t kind;   // 7 for a preset
    uint32_t emitter;
    uint32_t value;
    FxPreset preset;
    QVec3    position;  // relative to the effects' world object
    const void* data;
};

// One entry of a list of effects to create: kind 7 names a preset.
struct FxListRecord {
    uint16_t kind;
    uint16_t preset;
    float    position[3];
};
static_assert(sizeof(FxListRecord) == 16);

extern RiderRec* gFxRider;
extern int32_t   gFxActive;
extern void* const gFxHandlerTable[3];
extern int32_t (*gFxLightCallback)();
extern void (*gFxListCallback)(const FxListRecord* records, int32_t count);
extern const int8_t gFxBurstBlockGroup[17];

int32_t fxInit();  // 0
void    fxShutdown();
void    fxStopAll();
void    fxStopAllMode();
void    fxSetRider(RiderRec* rider);

void fxBurst();  // the camera shake
void fxSpawn(const QVec3* point, const QActor* unused = nullptr);  // one spark
void fxImpactSparks(const QVec3* point, const QVec3* velocity);    // a dust puff
void fxShards(const QVec3* point, const QVec3* velocity);          // 32 shards
void fxSkidMark(const QVec3* from, const QVec3* to, const QVec3* normal);
void fxWaterSplash(const QActor* actor, const QVec3* point);  // a null actor stands at the origin

void fxPuff(const QVec3* position);
void fxScatter(uint32_t kind, const QVec3* position, int32_t angle);
void fxEmit(uint32_t emitter, uint32_t value, const QVec3* position, uint32_t preset);
void fxCreate(uint32_t preset, const QVec3* position, const void* data);
void fxCreateFromList(const FxListRecord* records, int32_t count);
void fxCallbackEmit(const FxListRecord* record, uint32_t preset);
int32_t fxCallbackLight();  // 0

void fxNop();
void fxNop1();
void fxNop2();
