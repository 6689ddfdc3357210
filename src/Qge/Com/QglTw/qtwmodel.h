#pragma once
#include <cstddef>
#include <cstdint>

#include "Qge/QgeMods/qlist.h"
#include "Qge/QgeMods/qmath.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/raster/twraster.h"

// Engine models: one library clump (up to four levels of detail, an optional
// collision clump) placed from an engine-space position, rotation and scale,
// with its frame hierarchy exposed as parts named by 32-bit hashes.
constexpr int kQtwModelLods = 4;

struct QtwSkeletonNode {
    uint32_t flags;  // bit 0: a rotation override is set
    uint32_t hash;
    QVec3    offset;  // engine units
    QQuat    rotation;
    QVec3    scale;
    void*    attachments;  // items of the chunk reader's item pool, linked by their first word
};

struct QtwSkeleton {
    uint32_t         count;
    QtwSkeletonNode* nodes;  // sorted by hash
};

struct QtwModelPartNode {
    uint32_t          hash;  // the frame's user value
    QtwSkeletonNode*  skeletonNode;
    TwFrame*          frame;
    TwV3d             localPosition;  // library units
    QtwModelPartNode* parent;
    QtwModelPartNode* nextSibling;
    QtwModelPartNode* firstChild;  // children in reverse order of the frame's
};

struct QtwModelLod {
    float             distance;
    uint32_t          partCount;
    QtwModelPartNode* parts;  // depth first, the root first
};

struct QtwModelEntry {
    char     name[16];
    uint32_t key;
};
static_assert(sizeof(QtwModelEntry) == 20);

// Definition flags (the MDEF's).
enum : uint32_t {
    kQtwDefSkinned      = 0x02,
    kQtwDefNotInWorld   = 0x04,
    kQtwDefNotLit       = 0x08,
    kQtwDefCustomRender = 0x10,
    kQtwDefNoCollision  = 0x40,
    kQtwDefCollision    = 0x80,
};

// Shared between a loaded model and its instances.
struct QtwModelDef {
    uint32_t               visibility;  // bit 0 visible
    uint32_t               refCount;
    uint32_t               flags;
    uint16_t               levelCount;
    uint32_t               entryKey;
    char                   name[16];
    char                   fileName[128];
    uint16_t               entryCount;
    QtwModelEntry*         entries;
    TpAtomic*              firstAtomic;
    TpGeometry*            firstGeometry;
    TpAtomicCallBackRender loadedRender;
    TwV3d*                 lockedVertices;
    TpClump*               lodClumps[kQtwModelLods];  // levels beyond the first, owned with the definition
};

struct QtwModel;
typedef void (*QtwModelOnUpdate)(QtwModel* model);

// Model flags.
enum : uint32_t {
    kQtwModelScaled    = 0x1,
    kQtwModelSkeleton  = 0x2,
    kQtwModelLocked    = 0x4,
};

struct QtwModel {
    uint8_t          kind;  // 0
    uint32_t         flags;
    TpClump*         clump;
    TpClump*         collisionClump;
    void*            userValue;
    QVec3            position;
    QVec3            scale;
    QQuat            rotation;
    uint16_t         currentLod;
    QList*           materials;
    QtwModelLod      lods[kQtwModelLods];
    QtwModelOnUpdate onUpdate;
    uint32_t         tint;  // TwRGBA bytes
    QtwModelDef*     definition;
};

struct QtwMaterial;

int qtwModelSystemInitialize();
int qtwModelSystemShutdown();

// The engine's clump plugin on the library's clumps: 1, or 0 when refused.
int       qtwMdlRegisterPlugin();
void      qtwMdlSetUserData(TpClump* clump, QtwModel* model);
QtwModel* qtwMdlGetUserData(const TpAtomic* atomic);

void qtwQuatToMatrix(const QQuat* q, TwMatrix* m);
void qtwQuatToMatrixMirrored(const QQuat* q, TwMatrix* m);

int qtwModelUpdate(QtwModel* model);
int qtwModelSetPosition(QtwModel* model, const QVec3* position);
int qtwModelSetRotation(QtwModel* model, const QQuat* rotation);
int qtwModelSetScale(QtwModel* model, const QVec3* scale);

// Bits: 1 visible, 2 in the world, 4 collision clump drawn, 8 collidable.
int  qtwModelSetFlags(QtwModel* model, uint32_t clear, uint32_t set);
void qtwModelSetInWorld(QtwModel* model, int on);
void qtwModelSetCollision(QtwModel* model, int on);
void qtwClumpMaskAtomicFlags(TpClump* clump, uint32_t clear, uint32_t set);
void qtwClumpMaskGeometryFlags(TpClump* clump, uint32_t clear, uint32_t set);

uint32_t          qtwModelPartCount(const QtwModel* model);
void              qtwModelGetPartHashes(const QtwModel* model, uint32_t* out);
QtwModelPartNode* qtwModelFindPart(const QtwModel* model, uint32_t hash);
void              qtwModelPartToWorld(const QtwModel* model, const QtwModelPartNode* part, const QVec3* point, QVec3* out,
                                      uint32_t flags);
void              qtwModelPartOffset(const QtwModel* model, const QtwModelPartNode* part, QVec3* out);
void              qtwModelPartMatrix(const QtwModel* model, const QtwModelPartNode* part, QMatrix* out, uint32_t flags);
QtwModelPartNode* qtwModelPartParent(const QtwModel* model, const QtwModelPartNode* part);
QtwModel*         qtwModelMatchParts(QtwModel* model, QtwSkeleton* skeleton);

uint32_t    qtwModelEntryKey(const QtwModel* model, const uint32_t* key);
// The entry (its name first) with the key, or with a null key the model's name.
const char* qtwModelEntryLookup(const QtwModel* model, const uint32_t* key);
const char* qtwModelFindEntry(const QtwModel* model, uint32_t key);

uint32_t     qtwModelMaterialCount(const QtwModel* model);
QtwMaterial* qtwModelGetMaterial(const QtwModel* model, uint32_t index);
QtwMaterial* qtwModelFindMaterial(const QtwModel* model, uint32_t hash);
void         qtwModelSetColor(QtwModel* model, uint32_t colour);
void         qtwModelSetDrawColor(QtwModel* model, uint32_t colour);

void      qtwModelSetUserValue(QtwModel* model, void* value);
void*     qtwModelGetUserValue(const QtwModel* model);
TpClump*  qtwModelCollisionClump(const QtwModel* model);

// Builds a level's part array from a clump's frames (replacing what it had).
void qtwModelBuildParts(QtwModel* model, int level, TpClump* clump);

// The model slots, in the order the engine's callers index them (null: empty).
struct QglModelInterface {
    int (*initialize)();
    void* empty1;
    void* empty2;
    int (*shutdown)();
    QtwModel* (*loadFromBuffer)(const void* block, uint32_t size);
    QtwModel* (*loadFromFile)(const char* path);
    void (*notCoded)();
    QtwModel* (*loadFromChunk)(struct QiffReader* reader);
    QtwModel* (*createInstance)(QtwModel* model);
    int (*destroy)(QtwModel* model);
    int (*update)(QtwModel* model);
    int (*setPosition)(QtwModel* model, const QVec3* position);
    int (*setRotation)(QtwModel* model, const QQuat* rotation);
    int (*setScale)(QtwModel* model, const QVec3* scale);
    uint32_t (*partCount)(const QtwModel* model);
    QtwModelPartNode* (*findPart)(const QtwModel* model, uint32_t hash);
    void (*partToWorld)(const QtwModel*, const QtwModelPartNode*, const QVec3*, QVec3*, uint32_t);
    void (*partOffset)(const QtwModel*, const QtwModelPartNode*, QVec3*);
    void (*partMatrix)(const QtwModel*, const QtwModelPartNode*, QMatrix*, uint32_t);
    QtwModelPartNode* (*partParent)(const QtwModel*, const QtwModelPartNode*);
    uint32_t (*entryKey)(const QtwModel* model, const uint32_t* key);
    const char* (*entryLookup)(const QtwModel* model, const uint32_t* key);
    void (*getPartHashes)(const QtwModel* model, uint32_t* out);
    void* empty23;
    void* empty24;
    QtwModel* (*matchParts)(QtwModel* model, QtwSkeleton* skeleton);
    int (*renderDirect)(QtwModel* model);
    void (*drawFrames)(QtwModel* model);
    int (*setFlags)(QtwModel* model, uint32_t clear, uint32_t set);
    void (*setUserValue)(QtwModel* model, void* value);
    TpClump* (*collisionClump)(const QtwModel* model);
    void* empty31;
    void* empty32;
    uint32_t (*materialCount)(const QtwModel* model);
    QtwMaterial* (*getMaterial)(const QtwModel* model, uint32_t index);
};
extern const QglModelInterface gQglModelInterface;
