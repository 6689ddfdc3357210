#include "tessel/im/twd3d.h"

// The back end's state that the driver's camera and system standards keep.
TwCamera* twD3DCurrentCamera;
int32_t   twD3DRasterExtOffset;
int32_t   twD3DCameraExtOffset;
TwDevice* twD3DEngineDevice;
int32_t   twCameraFpuSet;
