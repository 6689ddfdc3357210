#pragma once
// Captures of the drawable state after a level tick, matched against the
// capture before it; the state between the two written into the engine for a
// draw, and the newest capture written back before the next tick.
#include <cstdint>

#include "Qge/QgeMods/qmath.h"
#include "tessel/maths/twvector.h"

struct HfState;
struct QObj;
struct QObjParticle;
struct QtwModel;
struct QtwSkeletonNode;
struct TpClump;
struct TwFrame;

constexpr int kHfObjects   = 256;
constexpr int kHfParts     = 4096;
constexpr int kHfParticles = 2048;
constexpr int kHfSavedDirty = 512;

struct HfObjectEntry {
    QObj*     object;
    QtwModel* model;
    TpClump*  clump;
    uint16_t  lod;
    uint16_t  partCount;  // part entries stored, null part records left out
    uint32_t  firstPart;
    uint32_t  modelFlags;
    QVec3     position;
    QQuat     rotation;
    QVec3     modelPosition;
    QQuat     modelRotation;
    QVec3     modelScale;
    int32_t   match;  // entry of the other slot, -1 none
    int32_t   snap;
};

struct HfPartEntry {
    QtwSkeletonNode* part;
    QVec3            position;
    QQuat            rotation;
    uint32_t         snap;
};

struct HfParticleEntry {
    QObjParticle* particle;
    uint32_t      birth;     // ms
    uint32_t      lifetime;  // ms
    uint32_t      flags;
    uint32_t      growth;  // with birth and flags, what tells the same particle from a record used again
    QVec3         position;
    QVec3         previous;
    float         size;
    int32_t       match;
    uint32_t      snap;
};

struct HfCameraEntry {
    QObj*    object;  // the application camera, null when not seen
    QMatrix  matrix;  // its camera record's view block
    uint32_t valid;   // which of the object's cached matrices are set
    QVec3    position;
    QQuat    rotation;
    QVec3    eyeVelocity;
    int32_t  snap;
    TwV2d    window;
    int32_t  windowSnap;
};

struct HfCapture {
    uint32_t        valid;
    int32_t         objectCount;
    int32_t         partCount;
    int32_t         particleCount;
    uint64_t        time;  // ns at which the tick started
    HfCameraEntry   camera;
    HfObjectEntry   objects[kHfObjects];
    HfPartEntry     parts[kHfParts];
    HfParticleEntry particles[kHfParticles];
};

// A particle's position, previous position and size at alpha; previous is
// the matched entry of the other capture, or null.
void hfParticleAt(const HfParticleEntry* e, const HfParticleEntry* previous, double alpha, QVec3* position,
                  QVec3* previousPosition, float* size);

// The engine's dirty-frame list as the tick left it (at most max frames, in
// list order), for the order the restore puts back; the count saved.
int32_t hfSaveDirty(TwFrame** saved, int32_t max);
// Relinks the dirty-frame list: the saved frames still dirty first, in their
// order, then every other dirty frame in list order, none dropped. Returns how
// many came from outside the saved ones.
int32_t hfRebuildDirty(TwFrame* const* saved, int32_t count);
// Captures into the other slot, matches it against the current one, decides
// the snaps and makes it current. stepNs is the tick step.
void hfCapture(HfState* hf, uint64_t startNs, uint64_t stepNs);
void hfApply(HfState* hf, double alpha, int extra);
// Writes the current capture back and rebuilds the dirty-frame list.
void hfRestore(HfState* hf);
