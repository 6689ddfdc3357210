#pragma once
// Potentially visible sets (plugin 0x106): for every atomic sector and every
// cell of it, a row of bits naming the sectors visible from there. The view
// position picks one row; while hooked, the world's render callback draws
// only the sectors whose bit is set.
#include <cstdint>

#include "tessel/maths/twvector.h"
#include "tessel/world/tpworld.h"

struct TwRaster;
struct TwCamera;
struct TwImage;

constexpr int32_t kTpPVSPluginId = 0x106;

using TpPVSProgressCallBack = int32_t (*)(int32_t message, float percent);
// The per-sector sampler PVS generation would call; this build has no sampling pass.
using TpPVSSampleCallBack = void* (*)(void* data);

struct TpPVSWorldData {
    int32_t                     sectorCount;
    int32_t                     bytesPerRow;
    int32_t                     sectorDataSize;
    int32_t                     cellLevels;
    int32_t                     cellsPerSector;
    uint8_t*                    visibility;  // every sector's block; null: no PVS
    TpWorldSector*              viewSector;
    const uint8_t*              viewRow;
    uint8_t*                    rowBuffer;  // creation only
    TpWorldSectorCallBackRender savedRender;
    int32_t                     hooked;
    TpPVSProgressCallBack       progress;
    uint8_t*                    cursor;  // next free block while preparing or loading
    int32_t                     largestVertices;
    void*                       work[2];  // 36 and 6 bytes a vertex, creation only
    int32_t                     considered;
    int32_t                     visible;
};

int32_t  TpPVSPluginAttach();
int32_t  TpPVSQuery(const TpWorld* world);
TpWorld* TpPVSHook(TpWorld* world);
TpWorld* TpPVSUnhook(TpWorld* world);
TpWorld* TpPVSSetViewPosition(TpWorld* world, const TwV3d* position);
// Hands out and clears the polygon counts of the sectors the filter tested.
TpWorld* TpPVSStatisticsGet(TpWorld* world, int32_t* considered, int32_t* visible);
TpWorld* TpPVSSetProgressCallBack(TpWorld* world, TpPVSProgressCallBack fn);
TpWorld* TpPVSUnload(TpWorld* world);
// Prepares rows in which every sector sees itself; with a sampler it goes on to
// the sampling pass, which this build does not have: that ends the program.
TpWorld* TpPVSCreate(TpWorld* world, TwRaster* raster, TwRaster* zRaster, float farDistance, int32_t cellLevels,
                     TpPVSSampleCallBack sampleFn, void* data);
int32_t  tpPVSCountSectors(TpWorld* world);

// The record behind a world and the block behind a sector (null when none).
TpPVSWorldData* tpPVSWorldData(const TpWorld* world);
const uint8_t*  tpPVSSectorBlock(const TpWorldSector* sector);
// The filter TpPVSHook installs.
TpWorldSector* pvsRenderSector(TpWorldSector* sector);
