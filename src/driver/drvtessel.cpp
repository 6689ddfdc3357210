#include "driver/drvtessel.h"

#define VSL_LEAST __attribute__((weak))

VSL_LEAST TwD3DStateGroup    twD3DStateGroup;
VSL_LEAST D3DDEVICEDESC7*    twD3DCaps;
VSL_LEAST int32_t            twD3DAlphaTestCaps;
VSL_LEAST void*              twD3DContext;
VSL_LEAST TwCamera*          twD3DCurrentCamera;
VSL_LEAST int32_t            twD3DRasterExtOffset;
VSL_LEAST int32_t            twD3DCameraExtOffset;
VSL_LEAST TwDevice*          twD3DEngineDevice;
VSL_LEAST TwMemoryFunctions* twD3DMemory;
VSL_LEAST int32_t            twD3DRenderOrder;
VSL_LEAST float              twD3DFogStart, twD3DFogEnd, twD3DFogScale;
VSL_LEAST float              twD3DFogRange = 1.0f;
VSL_LEAST int32_t            twCameraFpuSet;

// No state translation yet: every state is refused, as with no camera.
VSL_LEAST int32_t twD3DRenderStateSet(int32_t, void*) { return 0; }
VSL_LEAST int32_t twD3DRenderStateGet(int32_t, void*) { return 0; }
VSL_LEAST int32_t twD3DIm2DOpen() { return 1; }
VSL_LEAST void    twD3DDeferFlush() {}
VSL_LEAST int32_t twD3DIm3DTransform(void*, void*) { return 1; }
VSL_LEAST void*   twD3DIm3DOpen(void* instance, int32_t, int32_t) { return instance; }
VSL_LEAST void*   twD3DIm3DClose(void* instance, int32_t, int32_t) { return instance; }
