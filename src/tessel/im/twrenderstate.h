#pragma once
// Tessel's render states and their translation into the Direct3D 7-style
// device calls, through a cache of the last values sent.
#include <cstdint>

#include "tessel/im/twd3d.h"

struct TwRaster;
struct TwIm2DVertex;

enum TwRenderState : int32_t {
    twRsTextureRaster     = 1,
    twRsTextureAddress    = 2,
    twRsTexturePerspective = 3,
    twRsZTestEnable       = 4,
    twRsShadeMode         = 5,
    twRsZWriteEnable      = 6,
    twRsTextureFilter     = 7,
    twRsSrcBlend          = 8,
    twRsDestBlend         = 9,
    twRsVertexAlpha       = 10,
    twRsBorderColour      = 11,
    twRsFogEnable         = 12,
    twRsFogColour         = 13,
    twRsFogType           = 14,
    twRsFogDensity        = 15,
    twRsFogTable          = 16,
    twRsIm2DDefer         = 17,
};

// The five device calls the back end drives; the driver's by default.
struct TwD3DDeviceCalls {
    int32_t (*setRenderState)(uint32_t state, uint32_t value);
    int32_t (*setTextureStageState)(uint32_t stage, uint32_t state, uint32_t value);
    int32_t (*setTexture)(uint32_t stage, TwRaster* raster);
    int32_t (*drawPrimitive)(uint32_t type, uint32_t format, TwIm2DVertex* vertices, uint32_t count,
                             uint32_t flags);
    int32_t (*drawIndexedPrimitive)(uint32_t type, uint32_t format, TwIm2DVertex* vertices, uint32_t count,
                                    uint16_t* indices, uint32_t indexCount, uint32_t flags);
};
extern TwD3DDeviceCalls twD3DDev;
// Test seam: replaces the device calls (null: the driver's again).
void twD3DSetDeviceCalls(const TwD3DDeviceCalls* calls);

extern uint32_t twD3DFogAlphaTable[256];
extern uint8_t  twD3DFogTables[3][256];  // types 1 to 3

int32_t TwRenderStateSet(int32_t state, void* value);
int32_t TwRenderStateGet(int32_t state, void* value);

int32_t   twD3DSetRenderState(int32_t state, void* value);
// The (mag and min, mip) pair the filter caps allow for a Tessel filter value
// 1..6; the device start takes value 6's.
void      twD3DChooseFilter(int32_t value, int32_t* mag, int32_t* mip);
int32_t   twD3DSetTextureRaster(TwRaster* raster);
void      updateAlpha();
int32_t   twD3DSetSrcBlend(int32_t value);
int32_t   twD3DSetDestBlend(int32_t value);
void      twD3DFogTableSelect(int32_t type);
int32_t   twD3DSetFogType(int32_t type);
int32_t   twD3DSetFogTable(const uint8_t* table);
TwRaster* twD3DRasterHandle(TwRaster* raster);

// Sent only when it differs from the cached value; the cache takes it.
void twD3DSendRs(int32_t& cached, uint32_t state, int32_t value);
void twD3DSendTss(int32_t& cached, uint32_t state, int32_t value);
