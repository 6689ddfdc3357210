#pragma once
// Tessel's D3D-style back end as the driver reaches it: the render-state
// cache, the Im2D and Im3D back ends, and the state the camera and system
// standards keep for it.
#include <cstdint>

#include "compat/vslwin32.h"
#include "tessel/core/twengine.h"

struct TwCamera;
struct TwRaster;

// The render-state cache, in the state layer's field order.
struct TwD3DStateGroup {
    int32_t   vertexAlpha;
    int32_t   textureAlpha;
    int32_t   perspective;
    int32_t   zEnable;
    int32_t   zWrite;
    int32_t   shadeMode;
    int32_t   srcBlend;
    int32_t   destBlend;
    int32_t   fogEnable;
    uint32_t  fogColour;
    int32_t   alphaBlend;
    int32_t   colourKey;
    int32_t   alphaTest;
    int32_t   addressing;
    uint32_t  borderColour;
    int32_t   magFilter;
    int32_t   minFilter;
    int32_t   mipFilter;
    int32_t   colourOp;
    int32_t   alphaOp;
    TwRaster* textureRaster;
    int32_t   fogType;
    int32_t   fogDensity;
    uint8_t   fogTable[256];
    int32_t   im2DDefer;
};

extern TwD3DStateGroup twD3DStateGroup;
extern D3DDEVICEDESC7* twD3DCaps;
extern int32_t         twD3DAlphaTestCaps;
extern void*           twD3DContext;
extern TwCamera*       twD3DCurrentCamera;
extern int32_t         twD3DRasterExtOffset;
extern int32_t         twD3DCameraExtOffset;
extern TwDevice*       twD3DEngineDevice;
extern TwMemoryFunctions* twD3DMemory;
extern int32_t         twD3DRenderOrder;
extern float           twD3DFogStart, twD3DFogEnd, twD3DFogScale, twD3DFogRange;
extern int32_t         twCameraFpuSet;

int32_t twD3DRenderStateSet(int32_t state, void* value);
int32_t twD3DRenderStateGet(int32_t state, void* value);
int32_t twD3DIm2DOpen();
void    twD3DDeferFlush();
// Flushes the deferral when one of its primitives samples this raster or a sub-raster of it.
void    twD3DDeferForgetRaster(TwRaster* raster);
void    twD3DIm3DTransform(void* record);  // slot 1 of every pipeline
void*   twD3DIm3DOpen(void* instance, int32_t offset, int32_t size);
void*   twD3DIm3DClose(void* instance, int32_t offset, int32_t size);
