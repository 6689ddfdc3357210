#include "Qge/Pc/qpad.h"

// DirectInput devices are read when the pad module lands; until then no pad
// exists and polling and activation have nothing to do.
QpadDevice* gQpadPlayers[2];

void qpadPoll() {}
void qtwOnActivate() {}
void qtwOnDeactivate() {}
