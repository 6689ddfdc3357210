#pragma once
// Worlds: the static level as a BSP of plane sectors over atomic sectors that
// hold the polygons, its world-family module table and its stream chunks
// (world 11, plane sector 10, atomic sector 9).
#include <cstddef>
#include <cstdint>

#include "tessel/core/twengine.h"
#include "tessel/core/twlist.h"
#include "tessel/core/twobject.h"
#include "tessel/core/twplugin.h"
#include "tessel/core/twresources.h"
#include "tessel/geometry/tpmaterial.h"
#include "tessel/maths/twbbox.h"
#include "tessel/maths/twvector.h"

struct TwStream;
struct TwFreeList;
struct TwTexCoords;
struct TwRenderPipeline;
struct TpMeshHeader;
struct TpWorld;
struct TpWorldSector;

enum : uint8_t {
    kTpWorldTriStrip  = 0x01,
    kTpWorldTextured  = 0x04,
    kTpWorldPrelit    = 0x08,
    kTpWorldNormals   = 0x10,
    kTpWorldLight     = 0x20,
    kTpWorldModulateMaterialColor = 0x40,
};
constexpr uint32_t kTpWorldStreamOverlaps = 0x40000000;  // plane sectors carry left and right values
constexpr uint8_t  kTpWorldOneBlock       = 0x01;        // private flag

constexpr int32_t kTpSectorAtomic      = -1;
constexpr int32_t kTpSectorPlaceholder = -2;
constexpr int32_t kTpBspStackDepth     = 64;
constexpr int32_t kTpCollisionStreamBytes = 384;

using TpWorldSectorCallBackRender = TpWorldSector* (*)(TpWorldSector* sector);
using TpWorldSectorCallBack       = TpWorldSector* (*)(TpWorldSector* sector, void* data);

// Inner BSP node; type is the split axis as a byte offset into a vector.
struct TpBspNode {
    int32_t type;
    float   value;
    void*   leftSubTree;
    void*   rightSubTree;
    float   leftValue;   // the largest coordinate reached on the left
    float   rightValue;  // the smallest reached on the right
};
static_assert(sizeof(TpBspNode) == 32);

struct TpWorldPolygon {
    uint8_t matIndex;
    uint8_t vertIndex[3];
};
static_assert(sizeof(TpWorldPolygon) == 4);

struct TpWorldSector {
    int32_t         type;  // -1
    uint16_t        matListWindowBase;
    uint16_t        numVertices;
    uint16_t        numPolygons;
    TpWorldPolygon* polygons;
    TwV3d*          vertices;
    uint8_t*        normals;    // 4 bytes a vertex
    float*          texCoords;  // u, v a vertex
    TwRGBA*         preLitLum;
    TwResEntry*     repEntry;
    TwLinkList      collAtomicsInWorldSector;
    TwLinkList      noCollAtomicsInWorldSector;
    TwLinkList      lightsInWorldSector;
    TwBBox          boundingBox;  // sup, inf
    uint8_t*        collisionTree;
    TpMeshHeader*   mesh;
    // the sector plugins' data follow
};

struct TpWorld {
    TwObject                    object;  // type 7
    int32_t                     kind;    // 2: back to front
    TpMaterialList              matList;
    void*                       rootSector;
    int32_t                     numClumpsInWorld;
    TwLLLink*                   currentClumpLink;
    TwLinkList                  clumpList;
    TwLinkList                  lightList;          // local lights
    TwLinkList                  directionalLightList;  // global lights
    TwV3d                       worldOrigin;
    TwBBox                      boundingBox;
    TpSurfaceProperties         surfaceProps;
    TpWorldSectorCallBackRender renderCallBack;
    uint8_t                     changeCounter;
    // the world plugins' data follow
};

// One per world, created or read.
struct TpWorldListEntry {
    TpWorld* world;
    size_t   blockSize;
    TwLLLink link;
};

// What the world module keeps in the engine globals (32 bytes).
struct TpWorldGlobals {
    TwRenderPipeline* pipeline;
    TwFreeList*       entryFreeList;
    TwLinkList        worldList;
};
static_assert(sizeof(TpWorldGlobals) == 32);

extern TwPluginRegistry tpWorldRegistry;
extern TwPluginRegistry tpWorldSectorRegistry;
extern int32_t          tpWorldOffset;
extern int32_t          tpWorldModuleCount;

inline TpWorldGlobals* tpWorldGlobals() { return TW_ENGINE_GLOBAL(TpWorldGlobals, tpWorldOffset); }
inline bool tpSectorIsAtomic(const void* sector) { return *static_cast<const int32_t*>(sector) < 0; }

TpWorld* TpWorldCreate(const TwBBox* bbox);
int32_t  vslTpWorldDestroy(TpWorld* world);
// The caller has found chunk 11.
TpWorld*       TpWorldStreamRead(TwStream* stream);
const TpWorld* TpWorldStreamWrite(const TpWorld* world, TwStream* stream);
int32_t        TpWorldStreamGetSize(const TpWorld* world);

const TwBBox*              TpWorldGetBBox(const TpWorld* world);
const TwV3d*               TpWorldGetOrigin(const TpWorld* world);
int32_t                    TpWorldGetNumMaterials(const TpWorld* world);
TpMaterial*                TpWorldGetMaterial(const TpWorld* world, int32_t index);
int32_t                    TpWorldGetNumClumps(const TpWorld* world);
TpWorldSectorCallBackRender TpWorldGetRenderCallBack(const TpWorld* world);
int32_t                    TpWorldGetFlags(const TpWorld* world);
const TpSurfaceProperties* TpWorldGetSurfaceProperties(const TpWorld* world);
TpWorld* TpWorldSetFlags(TpWorld* world, uint32_t flags);
TpWorld* TpWorldSetKind(TpWorld* world, int32_t kind);
TpWorld* TpWorldSetRenderCallBack(TpWorld* world, TpWorldSectorCallBackRender fn);
TpWorld* TpWorldSetSurfaceProperties(TpWorld* world, const TpSurfaceProperties* props);

inline const TwBBox* TpWorldSectorGetBBox(const TpWorldSector* sector) { return &sector->boundingBox; }
inline int32_t TpWorldSectorGetNumVertices(const TpWorldSector* sector) { return sector->numVertices; }
inline int32_t TpWorldSectorGetNumPolygons(const TpWorldSector* sector) { return sector->numPolygons; }

TpWorld* TpWorldForAllWorldSectors(TpWorld* world, TpWorldSectorCallBack fn, void* data);
TpWorld* twWorldCalcBBox(TpWorld* world, TwBBox* box);
TpWorld* _tpWorldGenerateSectorMeshes(TpWorld* world);
// The world that owns a sector, through the world list; null when none does.
TpWorld* tpWorldSectorGetWorld(const TpWorldSector* sector);
TpWorldSector* tpWorldDefaultRender(TpWorldSector* sector);

// A sector's arrays as the sector instance stage reads them, with the flags of
// the engine's current world; 0 when there is nothing to instance.
struct TpWorldSectorSource {
    uint8_t             worldFlags;
    int32_t             numVertices;
    const TwV3d*        vertices;
    const uint8_t*      normals;  // 4 bytes a vertex, x, y, z as signed bytes / 128
    const TwTexCoords*  texCoords;
    const TwRGBA*       preLitLum;
    const TpMeshHeader* mesh;
    TwResEntry**        repEntry;  // the sector's instance resource
};
int32_t tpWorldSectorGetSource(TpWorldSector* sector, TpWorldSectorSource* out);

// Bytes a collision tree occupies (3 x the largest node index + 3); -1 for
// a tree outside the stream form's limits.
int32_t tpCollisionTreeSize(const uint8_t* tree);

int32_t TpWorldRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                              TwPluginObjectDestructor dtor, TwPluginObjectCopy copy);
int32_t TpWorldRegisterPluginStream(int32_t pluginId, TwPluginDataChunkRead readCB, TwPluginDataChunkWrite writeCB,
                                    TwPluginDataChunkGetSize getSizeCB);
int32_t TpWorldSectorRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                                    TwPluginObjectDestructor dtor, TwPluginObjectCopy copy);
int32_t TpWorldSectorRegisterPluginStream(int32_t pluginId, TwPluginDataChunkRead readCB,
                                          TwPluginDataChunkWrite writeCB, TwPluginDataChunkGetSize getSizeCB);

// Engine modules of the world family; the attach registers them all.
void*   WorldOpen(void* instance, int32_t offset, int32_t size);
void*   WorldClose(void* instance, int32_t offset, int32_t size);
int32_t TpWorldPluginAttach();

// Internal to the world modules.
void tpWorldListAdd(TpWorld* world, size_t blockSize);
void tpWorldListRemove(TpWorld* world);
bool tpWorldCallable(const void* world);  // records the module and argument errors
