#include "pacing/vslpacing.h"

// The per-tick simulation hash is not built yet.
void vslSimHashInstall() {}
