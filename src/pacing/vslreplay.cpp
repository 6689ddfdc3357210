#include "pacing/vslpacing.h"

// Input record and replay are not built yet: always mode 0.
int  vslReplayMode() { return 0; }
void vslReplayStart(PadInfo*) {}
void vslReplayDeviceState(int, int32_t*, void*, uint32_t) {}
void vslReplayClose() {}
