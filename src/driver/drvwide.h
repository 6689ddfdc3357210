#pragma once
#include <cstdint>

#include "platform/vslpatch.h"

struct DrvPresentRect {
    int32_t x, y, width, height;
    int32_t nearest;  // 1: nearest filtering, 0: linear
};

// Where a source picture lands in the window: scale_filter 0 fits with linear
// filtering, 1 fits with nearest, 2 takes whole multiples when the window allows.
DrvPresentRect drvWidePresentRect(int32_t mode, int32_t sourceWidth, int32_t sourceHeight, int32_t windowWidth,
                                  int32_t windowHeight);

void             drvWideInstall();
void             drvWideInstall2D();  // the funnel on the Im2D primitive slot
const JumpPatch* drvWideJumps(uint32_t* count);
void             wideDrawList(uint32_t* head);

// A movie's destination {x, y, width, height} on a width x height target, moved
// into the 4:3 area unless movies are stretched or widescreen is off.
void drvWideMovieRect(int32_t* rect, int32_t targetWidth, int32_t targetHeight);
