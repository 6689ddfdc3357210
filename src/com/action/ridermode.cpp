#include "com/action/ridermode.h"

#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/rider.h"

int8_t riderQuantise(float v)
{
    const float q = v * 127.0f;
    // the pads stay within [-1, 1]; anything else must not reach the conversion
    if (!(q > -127.0f))
        return -127;
    if (!(q < 127.0f))
        return 127;
    return int8_t(q);
}

namespace {
float quantised(float v) { return float(riderQuantise(v)) / 127.0f; }
}  // namespace

void riderReadPads()
{
    for (int32_t p = 0; p < gPlayerCount && p < 2; p++) {
        const ContrlerState& s = contrlerGet(vslSaveProfiles[p].padIndex)->state;
        RiderRec*            r = &gPlayerRecsGroup[p];
        r->held                = s.held;
        r->changed             = s.changed;
        r->stickA[0]           = quantised(s.sticks[0]);
        r->stickA[1]           = quantised(s.sticks[1]);
        r->stickB[0]           = quantised(s.sticks[2]);
        r->stickB[1]           = quantised(s.sticks[3]);
        r->prevStickA[0]       = quantised(s.previous[0]);
        r->prevStickA[1]       = quantised(s.previous[1]);
        r->prevStickB[0]       = quantised(s.previous[2]);
        r->prevStickB[1]       = quantised(s.previous[3]);
    }
}
