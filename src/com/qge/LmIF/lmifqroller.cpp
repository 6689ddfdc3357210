#include "com/qge/LmIF/lmifqroller.h"

// The rest of the roller comes with the level loader; its overlay table is
// already filled by the resource layer.
OverlayMaterialRec gQrollerModels[kQresOverlaySlots];
QmemFreeList*      gQresListA;
QmemFreeList*      gQresListB;
QList*             gQrollerEdgesGroup;
