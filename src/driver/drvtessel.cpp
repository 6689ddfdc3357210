#include "tessel/im/twd3d.h"

// The back end's state that the driver's camera and system standards keep.
TwCamera* twD3DCurrentCamera;
int32_t   twD3DRasterExtOffset;
int32_t   twD3DCameraExtOffset;
TwDevice* twD3DEngineDevice;
float     twD3DFogStart, twD3DFogEnd, twD3DFogScale;
float     twD3DFogRange = 1.0f;
int32_t   twCameraFpuSet;

// Immediate mode 3D is not built yet: weak, so its module replaces these.
#define VSL_LEAST __attribute__((weak))
VSL_LEAST int32_t twD3DIm3DTransform(void*, void*) { return 1; }
VSL_LEAST void*   twD3DIm3DOpen(void* instance, int32_t, int32_t) { return instance; }
VSL_LEAST void*   twD3DIm3DClose(void* instance, int32_t, int32_t) { return instance; }
