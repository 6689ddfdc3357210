#pragma once

// The camera's far distance, 60 to 200 (200 at start).
extern float gFxQuality;

void lmiffxAdaptQuality(float elapsed);  // once a frame; the argument is not used
void lmiffxSetQuality(float distance);
