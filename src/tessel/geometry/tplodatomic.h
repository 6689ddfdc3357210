#pragma once
// Level-of-detail atomics (plugin 0x112): up to ten geometries an atomic
// switches between as it is rendered, by its distance along the viewing axis
// of the camera being drawn.
#include <cstdint>

#include "tessel/geometry/tpclump.h"

struct TwCamera;
struct TpGeometry;

constexpr int32_t kTpLodLevels = 10;

struct TpLodAtomicData;
using TpLodAtomicSelector = int32_t (*)(TpAtomic* atomic, TpLodAtomicData* data);

struct TpLodAtomicData {
    int32_t                hooked;
    TpAtomicCallBackRender savedRender;
    TpLodAtomicSelector    selector;
    float                  range;   // read and written, never used
    float                  factor;  // multiplies the view-axis distance
    int32_t                current;  // -1 for none
    TpGeometry*            geometries[kTpLodLevels];  // a reference each
};

int32_t TpLODAtomicPluginAttach();
void    TpLODAtomicSetCamera(TwCamera* camera);

TpLodAtomicData* tpLodAtomicData(const TpAtomic* atomic);  // null without data or the plugin
int32_t          tpLodAtomicSelectLevel(TpAtomic* atomic, TpLodAtomicData* data);
TpAtomic*        tpLodAtomicRender(TpAtomic* atomic);
