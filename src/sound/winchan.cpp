#include "sound/winchan.h"

#include <cstring>

#include "platform/vslpatch.h"

// No channel plays until the channel manager exists: silence.
VSL_PATCHABLE void winchanMix(int16_t* destination, uint32_t bytes) { memset(destination, 0, bytes); }
