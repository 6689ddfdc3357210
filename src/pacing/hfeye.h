#pragma once
// The eye velocity of the followed player's chase camera, all the presenter
// reads of the chase camera's records. Until the chase camera is built there
// is none to follow: a stand-in that stays zero (tests set it).
#include "Qge/QgeMods/qmath.h"

inline QVec3 gHfEyeVelocity;

inline QVec3 hfEyeVelocity() { return gHfEyeVelocity; }
