#pragma once
// Least form of the application object's listener transform for 3-D sound,
// until the application camera exists: the listener stands at the world
// origin with the world's axes. Weak, so the application object's own
// definition replaces it.
#include "Qge/QgeMods/qmath.h"

void qsystemToListener(const QVec3* in, QVec3* out);
