#pragma once
#include <cstdint>

#include "platform/vslpatch.h"

void             drvWideInstall();
const JumpPatch* drvWideJumps(uint32_t* count);
void             wideDrawList(uint32_t* head);
