#pragma once
// The level roller: the engine layer's level loader interface.
#include "com/qge/LmIF/lmifqres.h"

// The overlay material slots, filled per level by the resource layer.
extern OverlayMaterialRec gQrollerModels[kQresOverlaySlots];
