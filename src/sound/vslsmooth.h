#pragma once
#include <cstdint>

#include "platform/vslpatch.h"

const JumpPatch* vslSmoothJumps(uint32_t* count);
void             vslSmoothMix(int16_t* destination, uint32_t bytes);
