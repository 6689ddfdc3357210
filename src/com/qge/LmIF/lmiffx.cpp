#include "com/qge/LmIF/lmiffx.h"

#include "platform/vslpatch.h"

float gFxQuality = 200.0f;

namespace {
float gAppliedFar = 200.0f;  // stands for the game camera's far clip until the camera exists
}

// The adaptation to the frame rate comes with the effects layer; the "draw
// distance" patch set replaces this entry.
VSL_PATCHABLE void lmiffxAdaptQuality(float) { lmiffxSetQuality(gFxQuality); }

void lmiffxSetQuality(float distance) { gAppliedFar = distance; }
