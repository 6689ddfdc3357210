#include "sound/vslsmooth.h"

#include <cstring>

#include "platform/vslconfig.h"
#include "platform/vsllog.h"
#include "sound/winchan.h"

namespace {
JumpPatch gJumps[1];
int       gMode;  // 0 nearest, 1 linear, 2 cubic
}  // namespace

const JumpPatch* vslSmoothJumps(uint32_t* count)
{
    int q = vslConfigOption("audio.smooth_resample", 2, 0);
    if (q > 2) {
        vslLog("audio: smooth_resample = %d is out of range, using 2 (cubic)\n", q);
        q = 2;
    }
    if (q < 0)
        q = 0;
    gMode     = q;
    gJumps[0] = { (void*)&winchanMix, (void*)&vslSmoothMix };
    *count    = q ? 1 : 0;
    return gJumps;
}

// The resampling mixer comes with the channel manager: silence until then.
void vslSmoothMix(int16_t* destination, uint32_t bytes)
{
    (void)gMode;
    memset(destination, 0, bytes);
}
