#pragma once
#include <cstddef>
#include <cstdint>

#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qobjpemit.h"

struct QObj;
struct QtwMaterial;
struct QtwUpdateNode;
struct QpropDef;
struct QanimRecord;

// The camera's far distance, 60 to 200 (200 at start), and its measurement.
extern float    gFxQuality;
extern uint32_t gFxQualityTime;  // ms of the last measurement, 0 before the first call
extern uint32_t gFxFrames;       // frames since then
extern uint32_t gFxAdjusting;
extern float    gFxFpsGroup;          // the last frame rate measured
extern float    gFxQualityStepGroup;  // the last step

void lmiffxAdaptQuality(float elapsed);  // once a frame; the argument is not used
void lmiffxSetQuality(float distance);

using FxEmitterType  = QObjPEmitEffect;
using FxModifier     = QObjPEmitModifier;
using FxModifierNode = QObjPEmitModifierNode;

extern FxEmitterType gFxDust, gFxSplash, gFxShard, gFxRipple, gFxPoster, gFxLightning, gFxSpark;
extern FxModifier    gFxGravity, gFxFloorColl;

// Parameter records of the effect creators: 32-bit fields, vectors in four
// words (the fourth not read), offsets from the effect object's position.
struct FxSparkParams {  // spark, splash
    float    offset[4];
    float    velocity[4];
    float    size;
    float    spread;
    uint32_t lifetime;
    uint32_t colour;
    uint32_t material;
};
static_assert(sizeof(FxSparkParams) == 52 && offsetof(FxSparkParams, size) == 32);

struct FxShardParams {
    float    offset[4];
    float    velocity[4];
    float    spin[4];  // angle steps, truncated to 16-bit angles
    float    size;
    uint32_t lifetime;
    uint32_t colour;
    uint32_t material;
};
static_assert(sizeof(FxShardParams) == 64 && offsetof(FxShardParams, size) == 48);

struct FxDustParams {
    float    offset[4];
    float    velocity[4];
    float    size;
    uint32_t lifetime;
};
static_assert(sizeof(FxDustParams) == 40);

struct FxPosterParams {
    float    corner[4][4];  // corner 0 is the particle's position
    uint32_t lifetime;
    uint32_t colour;
    uint32_t material;
};
static_assert(sizeof(FxPosterParams) == 76 && offsetof(FxPosterParams, lifetime) == 64);

struct FxRippleParams {
    float    offset[4];
    uint32_t lifetime;
    float    size;
    float    growth;  // size units per second
    uint32_t colour;
    uint32_t material;
};
static_assert(sizeof(FxRippleParams) == 36 && offsetof(FxRippleParams, lifetime) == 16);

struct FxLightningParams {
    float    start[4];
    float    end[4];
    uint32_t segments;
    float    width;
    float    jitter;
    uint32_t material;
};
static_assert(sizeof(FxLightningParams) == 48);

// A poster particle keeps its four corners, as absolute points.
struct FxPosterParticle {
    QObjParticle base;
    QVec3        corner[4];
};

// Textures found at registration, as material handles (0 when missing).
extern uint32_t gFxSparkTexture, gFxSkidTexture, gFxRippleTexture, gFxSplashTexture;
extern uint32_t gFxDustTexturesGroup[16];  // "DUST01" .. "DUST16"
extern QObj*    gFxWorldObject;            // the scene's, null without an open scene

// Objects whose three "FAN" textures turn at 30 steps a second.
struct FxSkid {
    QpropDef*    object;
    uint8_t      frame;
    uint8_t      count;  // 3
    uint8_t      rate;   // steps per second
    QtwMaterial* fan1;
    QtwMaterial* material[3];  // "FAN1", "FAN2", "FAN3"
    uint32_t     time;         // ms of the last step
};
constexpr int kFxMaxSkids = 8;
extern FxSkid         gFxSkids[kFxMaxSkids];
extern int32_t        gFxSkidCount;
extern QtwUpdateNode* gFxSkidNode;

// Creates the engine's name registries and registers the effect types, the
// modifiers and the effect creators in them; attaches the modifiers. With a
// scene open it also makes the world object effects hang on and starts the
// texture animation of its "ANIM" objects.
int  lmiffxRegisterHandlers();
void lmiffxShutdown();
QObj* lmiffxGetNode();

// The creators gameplay calls by name (registry 2): the effect type applied,
// or null when nothing was (no world object).
void* lmiffxCreateSpark(void* object, void* record);
void* lmiffxCreateShard(void* object, void* record);
void* lmiffxCreateSplash(void* object, void* record);
void* lmiffxCreateDust(void* object, void* record);
void* lmiffxCreatePoster(void* object, void* record);
void* lmiffxCreateSkid(void* object, void* record);
void* lmiffxCreateRipple(void* object, void* record);
void* lmiffxCreateLightning(void* object, void* record);

// The types' own slots.
void          lmiffxSparkSpawn(FxEmitterType* type, QObj* object, QObjPEmitter* emitter, int32_t count, int32_t,
                               void* record);
void          lmiffxShardSpawn(FxEmitterType* type, QObj* object, QObjPEmitter* emitter, int32_t count, int32_t,
                               void* record);
void          lmiffxDustSpawn(FxEmitterType* type, QObj* object, QObjPEmitter* emitter, int32_t count, int32_t,
                              void* record);
void          lmiffxPosterSpawn(FxEmitterType* type, QObj* object, QObjPEmitter* emitter, int32_t count, int32_t,
                                void* record);
void          lmiffxRippleSpawn(FxEmitterType* type, QObj* object, QObjPEmitter* emitter, int32_t count, int32_t,
                                void* record);
void          lmiffxLightningSpawn(FxEmitterType* type, QObj* object, QObjPEmitter* emitter, int32_t count, int32_t,
                                   void* record);
QObjPEmitter* lmiffxPosterCreate(FxEmitterType* type, int32_t count);
int32_t       lmiffxUpdateEmitter(FxEmitterType* type, QObjPEmitter* emitter);  // the ripples' update
void          lmiffxSparkRender(FxEmitterType* type, QObjPEmitter* emitter, void* camera);
void          lmiffxSplashRender(FxEmitterType* type, QObjPEmitter* emitter, void* camera);
void          lmiffxShardRender(FxEmitterType* type, QObjPEmitter* emitter, void* camera);
void          lmiffxDustRender(FxEmitterType* type, QObjPEmitter* emitter, void* camera);
void          lmiffxPosterRender(FxEmitterType* type, QObjPEmitter* emitter, void* camera);
void          lmiffxRippleRender(FxEmitterType* type, QObjPEmitter* emitter, void* camera);
void          lmiffxLightningRender(FxEmitterType* type, QObjPEmitter* emitter, void* camera);

int32_t lmiffxFindSkidObjects(uint32_t* time);  // 1 when any was found
int32_t lmiffxAnimateSkids(void* unused);       // update list 8; 1
int32_t lmiffxLoadAnimTable(const char* name, QanimRecord** table, int32_t size);  // 0 when not found
float   lmiffxGetDebugFloat();
void    lmiffxNop();
void*   lmiffxCreate(int32_t flag, void* unused);  // null; the kinds it names are not supported
