#pragma once
#include <cstdint>

#include "Pc/qge/sound/winchan.h"
#include "platform/vslpatch.h"

// The "smooth" patch set: the channel manager's mixer with the sample read
// interpolated (0 nearest, 1 linear, 2 Catmull-Rom cubic).
const JumpPatch* vslSmoothJumps(uint32_t* count);
void             vslSmoothMix(int16_t* destination, uint32_t bytes);
void             vslSmoothMixMode(int16_t* destination, uint32_t bytes, int mode);
double           smoothValue(const WinchanChannel* channel, int side, int mode);
int64_t          vslSmoothNeighbour(const WinchanChannel* channel, int64_t frame);
