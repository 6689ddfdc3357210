// Least form of the sector pipeline's lighting stage until world rendering
// lands: weak, so that its definition replaces the line here.
#include "tessel/im/twim3d.h"

#define VSL_LEAST __attribute__((weak))

VSL_LEAST void  tpWorldLightObject(void*, void*) {}
