#pragma once
// Geometries: a model part's triangles, per-vertex data, materials and morph
// targets, reference-counted and shared by atomics; chunk 15.
#include <cstdint>

#include "tessel/camera/twcamera.h"
#include "tessel/core/twplugin.h"
#include "tessel/geometry/tpmaterial.h"
#include "tessel/maths/twvector.h"
#include "tessel/raster/twraster.h"

struct TwStream;
struct TpMeshHeader;
struct TpGeometry;

constexpr uint8_t kTpObjGeometry = 8;

enum : uint8_t {
    kTpGeometryTriStrip  = 0x01,
    kTpGeometryTextured  = 0x04,
    kTpGeometryPrelit    = 0x08,
    kTpGeometryNormals   = 0x10,
    kTpGeometryLight     = 0x20,
    kTpGeometryModulateMaterialColor = 0x40,
};

// Lock flags: what the instancing stage re-instances.
enum : uint16_t {
    kTpGeometryLockPolygons  = 0x01,
    kTpGeometryLockVertices  = 0x02,
    kTpGeometryLockNormals   = 0x04,
    kTpGeometryLockTexCoords = 0x08,
    kTpGeometryLockPrelight  = 0x20,
    kTpGeometryLockAll       = 0x3F,
};

struct TpTriangle {
    uint16_t vertIndex[3];
    int16_t  matIndex;  // -1: none
};
static_assert(sizeof(TpTriangle) == 8);

struct TwTexCoords {
    float u, v;
};

struct TpMorphTarget {
    TpGeometry* parentGeom;
    TwSphere    boundingSphere;
    TwV3d*      verts;
    TwV3d*      normals;  // with flag 0x10, in the same block as the positions
};

struct TpGeometry {
    uint8_t             type;  // 8
    uint8_t             subType;
    uint8_t             flags;
    uint8_t             privateFlags;
    uint8_t             changeCounter;
    uint16_t            lockFlags;
    int16_t             refCount;
    TpMaterialList      matList;
    int32_t             numTriangles;
    int32_t             numVertices;  // below 65536
    int32_t             numMorphTargets;
    TpTriangle*         triangles;
    TwRGBA*             preLitLum;
    TwTexCoords*        texCoords;
    TpSurfaceProperties surfaceProps;
    TpMeshHeader*       mesh;
    TpMorphTarget*      morphTarget;
    // Every lock moves the serial; the lock flags are cleared once as many
    // instances as the geometry has references have seen it.
    uint32_t            lockSerial;
    int32_t             lockSeen;
    // the geometry plugins' data follow
};

extern TwPluginRegistry tpGeometryRegistry;

// The target whose arrays stand for target i: one a stream gave no positions
// or normals keeps no arrays and reads as target 0.
inline const TpMorphTarget& tpMorphTargetSource(const TpGeometry* g, int32_t i)
{
    return g->morphTarget[i].verts ? g->morphTarget[i] : g->morphTarget[0];
}

TpGeometry* TpGeometryCreate(int32_t numVertices, int32_t numTriangles, uint32_t format);
int32_t     TpGeometryDestroy(TpGeometry* geometry);
TpGeometry* TpGeometryAddRef(TpGeometry* geometry);
TpGeometry* TpGeometryLock(TpGeometry* geometry, int32_t lockMode);
TpGeometry* TpGeometryUnlock(TpGeometry* geometry);

uint8_t        TpGeometryGetFlags(const TpGeometry* geometry);
TpGeometry*    TpGeometrySetFlags(TpGeometry* geometry, uint32_t flags);
int32_t        TpGeometryGetNumVertices(const TpGeometry* geometry);
int32_t        TpGeometryGetNumTriangles(const TpGeometry* geometry);
int32_t        TpGeometryGetNumMaterials(const TpGeometry* geometry);
TpTriangle*    TpGeometryGetTriangles(const TpGeometry* geometry);
TwTexCoords*   TpGeometryGetTexCoords(const TpGeometry* geometry);
TpMaterial*    TpGeometryGetMaterial(const TpGeometry* geometry, int32_t index);
TpMorphTarget* TpGeometryGetMorphTarget(const TpGeometry* geometry, int32_t index);

TwV3d*         TpMorphTargetGetVertices(const TpMorphTarget* morphTarget);
TwV3d*         TpMorphTargetGetVertexNormals(const TpMorphTarget* morphTarget);
TpMorphTarget* TpMorphTargetSetBoundingSphere(TpMorphTarget* morphTarget, const TwSphere* sphere);

// The caller has found chunk 15.
TpGeometry*       TpGeometryStreamRead(TwStream* stream);
const TpGeometry* TpGeometryStreamWrite(const TpGeometry* geometry, TwStream* stream);
int32_t           TpGeometryStreamGetSize(const TpGeometry* geometry);

// Refused while the geometry module is open.
int32_t TpGeometryRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                                 TwPluginObjectDestructor dtor, TwPluginObjectCopy copy);
int32_t TpGeometryRegisterPluginStream(int32_t pluginId, TwPluginDataChunkRead readCB,
                                       TwPluginDataChunkWrite writeCB, TwPluginDataChunkGetSize getSizeCB);
// Stream registration that takes all three callbacks or refuses (error {2,
// missing argument}); shared by the geometry and world forms.
int32_t _tpRegisterPluginStreamComplete(TwPluginRegistry* registry, int32_t pluginId, TwPluginDataChunkRead readCB,
                                        TwPluginDataChunkWrite writeCB, TwPluginDataChunkGetSize getSizeCB);

// Engine module 0x503: the geometry free list.
void*   _tpGeometryOpen(void* instance, int32_t offset, int32_t size);
void*   _tpGeometryClose(void* instance, int32_t offset, int32_t size);
int32_t _tpGeometryPluginAttach();
