#pragma once
// Lights (ambient, directional, point, spot, soft spot) on frames, their module
// 0x505, and the atomic lighting stage that applies a world's lights.
#include <cstddef>
#include <cstdint>

#include "tessel/core/twlist.h"
#include "tessel/core/twplugin.h"
#include "tessel/maths/twframe.h"

struct TwMatrix;
struct TwFreeList;
struct TpLight;
struct TpSurfaceProperties;

struct TwRGBAReal {
    float red, green, blue, alpha;
};
static_assert(sizeof(TwRGBAReal) == 16);

enum TpLightType : uint8_t {
    kTpLightDirectional = 1,
    kTpLightAmbient     = 2,
    kTpLightPoint       = 0x80,
    kTpLightSpot        = 0x81,
    kTpLightSoftSpot    = 0x82,
};

enum : uint8_t {
    kTpLightAtomics = 0x01,  // lights atomics
    kTpLightWorld   = 0x02,  // lights world sectors
};

enum : uint8_t { kTpLightGrey = 0x01 };  // private flag: red, green and blue are equal

// Adds one light to an instance record's colour accumulators; the matrix (null
// for world sectors) takes the light into the object's space, scale with it.
using TpLightApplyFunc = void (*)(void* record, TpLight* light, const TwMatrix* inverse, float scale,
                                  const TpSurfaceProperties* surface);
using TpLightCallBack = TpLight* (*)(TpLight* light, void* data);

struct TpLight {
    TwObjectHasFrame object;  // type 3; sub-type: the light type
    TpLightApplyFunc lightFunc;
    float            radius;
    TwRGBAReal       color;
    float            cone;  // tan(cone angle)
    TwLinkList       lightTies;  // the world's ties to its sectors
    TwLLLink         inWorld;    // in the world's global or local light list
    uint16_t         lightFrame;  // the engine's light stamp when last applied
    uint8_t          changeCounter;
    // the light plugins' data follow
};

extern TwPluginRegistry tpLightRegistry;
extern int32_t          tpLightOffset;
extern int32_t          tpLightModuleCount;

// Null for a type other than the five.
TpLight*          TpLightCreate(int32_t type);
int32_t           TpLightDestroy(TpLight* light);
TpLight*          TpLightSetRadius(TpLight* light, float radius);
const TwRGBAReal* TpLightGetColor(const TpLight* light);
TpLight*          TpLightSetColor(TpLight* light, const TwRGBAReal* color);
TpLight*          TpLightSetConeAngle(TpLight* light, float angle);  // radians
TpLight*          TpLightSetFrame(TpLight* light, TwFrame* frame);
TwFrame*          TpLightGetFrame(const TpLight* light);
int32_t           TpLightGetType(const TpLight* light);
int32_t           TpLightGetFlags(const TpLight* light);
TpLight*          TpLightSetFlags(TpLight* light, int32_t flags);
TwObjectHasFrame* tpLightSyncCallback(TwObjectHasFrame* light);

int32_t TpLightRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                              TwPluginObjectDestructor dtor, TwPluginObjectCopy copy);

void tpLightFreeListDestroyCB(void* light, void* data);

// What the atomic lighting stage hands its visitors.
struct TpLightStageContext {
    void*                      record;
    TpLightApplyFunc           applier;
    const TpSurfaceProperties* surface;
    const TwMatrix*            inverse;
    float                      scale;
};

TpLight* tpLightVisitEnabled(TpLight* light, void* context);
TpLight* tpLightVisitOnce(TpLight* light, void* context);

// Engine module 0x505: the light free list.
void*   _tpLightOpen(void* instance, int32_t offset, int32_t size);
void*   _tpLightClose(void* instance, int32_t offset, int32_t size);
int32_t _tpLightPluginAttach();
