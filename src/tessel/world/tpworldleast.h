#pragma once
// What lights, the atomic lighting stage and sector instancing reach of worlds
// until the world library lands: the tie records, the two light walks and the
// data a sector is instanced from. The least forms behind them walk a least
// world that keeps only its global lights and a least sector that keeps only
// its light ties; the world library replaces this file.
#include <cstdint>

#include "tessel/core/twlist.h"
#include "tessel/core/twresources.h"
#include "tessel/geometry/tplight.h"
#include "tessel/maths/twvector.h"

struct TpAtomic;
struct TpMeshHeader;
struct TpWorldSector;
struct TwRGBA;
struct TwTexCoords;

// An atomic's tie to a sector, in the sector's list and the atomic's.
struct TpTie {
    TwLLLink       lWorldSector;
    TpAtomic*      atomic;
    TwLLLink       lAtomic;
    TpWorldSector* worldSector;
};

// A light's tie to a sector it reaches.
struct TpLightTie {
    TwLLLink       lWorldSector;
    TpLight*       light;
    TwLLLink       lLight;
    TpWorldSector* worldSector;
};

// fn on each global light of the engine's current world until it returns null; TRUE.
int32_t        TpWorldForAllDirectionalLights(TpLightCallBack fn, void* data);
// fn on the light of each of the sector's light ties until it returns null.
TpWorldSector* TpWorldSectorForAllLights(TpWorldSector* sector, TpLightCallBack fn, void* data);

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

// The least world and sector the least forms walk.
struct TpWorldLeast {
    TwLinkList globalLights;  // lights linked at their world link
};
struct TpWorldSectorLeast {
    TwLinkList lightTies;  // TpLightTie linked at lWorldSector
};
