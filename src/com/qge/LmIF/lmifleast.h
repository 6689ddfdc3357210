#pragma once
// Least forms of the application object's services, until the application
// object exists: the listener transform for 3-D sound (the listener stands at
// the world origin with the world's axes) and the menus' end-of-frame hook
// (nothing to do). Weak, so the application object's own definitions
// replace them.
#include "Qge/QgeMods/qmath.h"

void qsystemToListener(const QVec3* in, QVec3* out);
void qsystemEndFrame();
