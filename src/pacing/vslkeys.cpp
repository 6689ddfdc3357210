#include "pacing/vslpacing.h"

// Scripted keys are not built yet: no script is ever active.
int vslKeysInstall() { return 0; }
int vslKeysScripted() { return 0; }
int vslKeysFillState(uint8_t*, int) { return 0; }
