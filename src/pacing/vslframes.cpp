/*
 * Returns the driver's shown-frame count unless a replacement counter has been set.
 */
#include "driver/drvpresent.h"
#include "pacing/vslpacing.h"

namespace {
uint32_t (*gFrames)();
}  // namespace

uint32_t vslPacingShownFrames() { return gFrames ? gFrames() : drvGpuShownFrames(); }

void vslPacingSetFrameSource(uint32_t (*frames)()) { gFrames = frames; }
