#pragma once
// Mesh headers: a geometry's or a world sector's triangles regrouped into one
// index list per material, built from triangles or read from chunk 0x50E.
#include <cstdint>

#include "tessel/core/twplugin.h"

struct TwStream;
struct TpMaterial;
struct TpMaterialList;

constexpr uint32_t kTpMeshTriStrip = 0x01;  // header flag; only from a stream
constexpr int32_t  kTpMeshPluginId = 0x50E;

struct TpMesh {
    uint16_t*   indices;  // into the header's index array
    uint32_t    numIndices;
    TpMaterial* material;  // not a counted reference
};

// One allocation: this head, the mesh records, then all meshes' indices.
struct TpMeshHeader {
    uint32_t flags;
    uint16_t numMeshes;
    uint16_t serialNum;
    uint32_t totalIndicesInMesh;
    uint32_t firstMeshOffset;  // always 0
};
static_assert(sizeof(TpMeshHeader) == 16);

inline TpMesh* tpMeshHeaderMeshes(TpMeshHeader* header) { return reinterpret_cast<TpMesh*>(header + 1); }
inline const TpMesh* tpMeshHeaderMeshes(const TpMeshHeader* header)
{
    return reinterpret_cast<const TpMesh*>(header + 1);
}

// What a build with no triangles yields; shared and never freed.
extern TpMeshHeader tpMeshEmptyHeader;

struct TpBuildMeshTriangle {
    uint16_t    vertIndex[3];
    TpMaterial* material;
};

struct TpBuildMesh {
    uint32_t             triangleBufferSize;
    uint32_t             numTriangles;
    TpBuildMeshTriangle* meshTriangles;
};

TpBuildMesh* TpBuildMeshCreate(uint32_t capacity);
TpBuildMesh* _tpBuildMeshAddTriangle(TpBuildMesh* buildMesh, TpMaterial* material, int32_t first, int32_t second,
                                     int32_t third);
int32_t      TpBuildMeshDestroy(TpBuildMesh* buildMesh);

// Consumes the build mesh on success; on failure it stays the caller's.
// Asking for strips (bit 0x01) ends the program: no strip builder is carried.
TpMeshHeader* _tpMeshGenerate(TpBuildMesh* buildMesh, uint32_t stripFlag);
int32_t       _tpMeshHeaderDestroy(TpMeshHeader* header);
TpMeshHeader* _tpMeshHeaderForAllMeshes(TpMeshHeader* header,
                                        TpMesh* (*fn)(TpMesh* mesh, TpMeshHeader* header, void* data), void* data);

// The mesh chunk body; materials by index in the owner's list.
TpMeshHeader*       _tpMeshRead(TwStream* stream, const void* owner, const TpMaterialList* materialList);
const TpMeshHeader* _tpMeshWrite(const TpMeshHeader* header, const void* owner, TwStream* stream,
                                 const TpMaterialList* materialList);
int32_t             _tpMeshSize(const TpMeshHeader* header);

// Adds the mesh plugin (0x50E, no data) to geometries with its stream
// callbacks; the world objects' extension registration calls it.
int32_t _tpMeshGeometryPluginAttach();

// Engine module 0x502: the header serial counter.
void*   _tpMeshOpen(void* instance, int32_t offset, int32_t size);
void*   _tpMeshClose(void* instance, int32_t offset, int32_t size);
int32_t _tpMeshPluginAttach();
