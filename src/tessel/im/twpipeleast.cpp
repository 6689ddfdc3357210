// Least forms of the lit pipelines' stages whose modules (instancing, meshes,
// lights) have not landed: weak, so that each module's definition replaces its
// line here. An instance stage that gives nothing draws nothing.
#include "tessel/im/twim3d.h"

#define VSL_LEAST __attribute__((weak))

VSL_LEAST void* twD3DAtomicInstance(void*) { return nullptr; }
VSL_LEAST void* twD3DSectorInstance(void*) { return nullptr; }
VSL_LEAST void  twD3DPrelight(void*) {}
VSL_LEAST void  tpWorldLightObject(void*, void*) {}
VSL_LEAST void  twD3DRenderMeshes(void*) {}
