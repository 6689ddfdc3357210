#pragma once
// World objects: cameras, clumps with their atomics, and lights added to a
// world, the ties that bind atomics and local lights to the atomic sectors they
// reach, and the sectors a camera's frustum holds. Ties and frustum sectors are
// rebuilt by sync callbacks put in front of the objects' own.
#include <cstddef>
#include <cstdint>

#include "tessel/camera/twcamera.h"
#include "tessel/core/twlist.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tplight.h"
#include "tessel/world/tpworld.h"

constexpr int32_t kTpWorldObjPluginId = 0x509;

// An atomic's tie to a sector, in the sector's collision or other tie list
// and in the atomic's. A tie without an atomic or a sector is a walker's
// place marker and is never destroyed here.
struct TpTie {
    TwLLLink       lWorldSector;
    TpAtomic*      atomic;
    TwLLLink       lAtomic;
    TpWorldSector* worldSector;
};
static_assert(sizeof(TpTie) == 48);

// A local light's tie to a sector it reaches.
struct TpLightTie {
    TwLLLink       lWorldSector;
    TpLight*       light;
    TwLLLink       lLight;
    TpWorldSector* worldSector;
};
static_assert(sizeof(TpLightTie) == 48);

// The tie module's engine globals (16 bytes).
struct TpTieGlobals {
    TwFreeList* atomicTies;  // 100 a block
    TwFreeList* lightTies;   // 20 a block
};
static_assert(sizeof(TpTieGlobals) == 16);

// The camera's world extension (48 bytes).
struct TpWorldCameraData {
    TpWorldSector**      frustumSectors;
    int32_t              space;     // entries allocated
    int32_t              position;  // entries in use
    TpWorld*             world;
    TwCameraCallBack     oldBeginUpdate;
    TwCameraCallBack     oldEndUpdate;
    TwObjectHasFrameSync oldSync;
};
static_assert(sizeof(TpWorldCameraData) == 48);

struct TpWorldAtomicData {
    TpWorld*             world;
    TwObjectHasFrameSync oldSync;
};
static_assert(sizeof(TpWorldAtomicData) == 16);

struct TpWorldClumpData {
    TpWorld* world;
};
static_assert(sizeof(TpWorldClumpData) == 8);

struct TpWorldLightData {
    TpWorld*             world;
    TwObjectHasFrameSync oldSync;
};
static_assert(sizeof(TpWorldLightData) == 16);

constexpr int32_t kTpFrustumGrowth = 50;

extern int32_t tpTieOffset;  // in the engine globals
extern int32_t tpTieModuleCount;
extern int32_t tpWorldCameraOffset;
extern int32_t tpWorldAtomicOffset;
extern int32_t tpWorldClumpOffset;
extern int32_t tpWorldLightOffset;

inline TpTieGlobals* tpTieGlobals() { return TW_ENGINE_GLOBAL(TpTieGlobals, tpTieOffset); }
inline TpWorldCameraData* tpWorldCameraData(const TwCamera* c)
{
    return reinterpret_cast<TpWorldCameraData*>(reinterpret_cast<uintptr_t>(c) + uintptr_t(tpWorldCameraOffset));
}
inline TpWorldAtomicData* tpWorldAtomicData(const TpAtomic* a)
{
    return reinterpret_cast<TpWorldAtomicData*>(reinterpret_cast<uintptr_t>(a) + uintptr_t(tpWorldAtomicOffset));
}
inline TpWorldClumpData* tpWorldClumpData(const TpClump* c)
{
    return reinterpret_cast<TpWorldClumpData*>(reinterpret_cast<uintptr_t>(c) + uintptr_t(tpWorldClumpOffset));
}
inline TpWorldLightData* tpWorldLightData(const TpLight* l)
{
    return reinterpret_cast<TpWorldLightData*>(reinterpret_cast<uintptr_t>(l) + uintptr_t(tpWorldLightOffset));
}
inline bool tpLightIsLocal(const TpLight* l) { return l->object.object.subType & 0x80; }

// The tie module and the four object extensions; TRUE when all registered.
int32_t _tpWorldObjRegisterExtensions();
void*   _tpTieOpen(void* instance, int32_t offset, int32_t size);
void*   _tpTieClose(void* instance, int32_t offset, int32_t size);

TpWorld*  TpWorldAddCamera(TpWorld* world, TwCamera* camera);
// Null, with no error, for a camera in no world.
TpWorld*  TpWorldRemoveCamera(TpWorld* world, TwCamera* camera);
TpWorld*  TwCameraGetWorld(const TwCamera* camera);
TwCamera* TpCameraForAllSectorsInFrustum(TwCamera* camera, TpWorldSectorCallBack fn, void* data);

TpWorld* TpWorldAddClump(TpWorld* world, TpClump* clump);
TpWorld* TpWorldRemoveClump(TpWorld* world, TpClump* clump);
TpWorld* TpClumpGetWorld(const TpClump* clump);
TpWorld* TpWorldAddLight(TpWorld* world, TpLight* light);
TpWorld* TpWorldRemoveLight(TpWorld* world, TpLight* light);
TpWorld* TpLightGetWorld(const TpLight* light);
TpWorld* tpAtomicGetWorld(const TpAtomic* atomic);
TpWorld* TpWorldForAllClumps(TpWorld* world, TpClumpCallBack fn, void* data);
TpWorld* TpWorldForAllLights(TpWorld* world, TpLightCallBack fn, void* data);

// fn on each global light of the engine's current world until it returns null; TRUE.
int32_t        TpWorldForAllDirectionalLights(TpLightCallBack fn, void* data);
int32_t        tpWorldForAllDirectionalLights(TpLightCallBack fn, void* data);
// fn on the light of each of the sector's light ties until it returns null.
TpWorldSector* TpWorldSectorForAllLights(TpWorldSector* sector, TpLightCallBack fn, void* data);
TpWorldSector* tpSectorForAllLights(TpWorldSector* sector, TpLightCallBack fn, void* data);

// Ties.
void     _tpTieDestroy(TpTie* tie);
void     _tpLightTieDestroy(TpLightTie* tie);
void     tpAtomicTiesDestroy(TpAtomic* atomic);
void     tpLightTiesDestroy(TpLight* light);
// Null, with the atomic tied to nothing, when the ties could not all be made.
TpAtomic* tpAtomicAddTies(TpWorld* world, TpAtomic* atomic);
// The same for a local light with a frame; null with an error when its reach
// lies wholly below the world's octant.
TpLight*  tpLightAddTies(TpWorld* world, TpLight* light);
void      tpWorldAddAtomicBody(TpWorld* world, TpAtomic* atomic);
void      tpWorldRemoveAtomicBody(TpAtomic* atomic);

// Sync callbacks and the frustum collection.
TwObjectHasFrame* WorldAtomicSync(TwObjectHasFrame* atomic);
TwObjectHasFrame* WorldLightSync(TwObjectHasFrame* light);
TwObjectHasFrame* WorldCameraSync(TwObjectHasFrame* camera);
TwCamera*         WorldCameraBeginUpdate(TwCamera* camera);
TwCamera*         WorldCameraEndUpdate(TwCamera* camera);
TpWorld*          tpWorldCameraSyncSectors(TpWorld* world, TwCamera* camera);

// World rendering.
TpWorld*       TpWorldRender(TpWorld* world);
TpWorldSector* tpWorldSectorRenderWithAtomics(TpWorldSector* sector, void* world);
TpWorldSector* tpWorldSectorRenderCurrent(TpWorldSector* sector);
TpWorldSector* tpSectorRenderAtomics(TpWorldSector* sector);
TpLight*       tpLightApplyToObject(TpLight* light, void* data);
