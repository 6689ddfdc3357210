#pragma once
// The level roller: the engine layer's level loader interface.
#include "com/qge/LmIF/lmifqres.h"

struct QList;
struct QmemFreeList;

// The overlay material slots, filled per level by the resource layer.
extern OverlayMaterialRec gQrollerModels[kQresOverlaySlots];

// The level's collision records: tagged-face records (A) and edge records (B),
// made once by the roller and emptied at every level teardown; and the prop
// edges the collision queries read.
extern QmemFreeList* gQresListA;
extern QmemFreeList* gQresListB;
extern QList*        gQrollerEdgesGroup;
