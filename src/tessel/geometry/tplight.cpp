/*
 * Creates, changes and destroys lights, and runs the engine module that owns their storage. A
 * light is one entry of a free list whose pointer sits in engine memory at tpLightOffset. Plugin
 * data shares that entry, so plugins are registered before _tpLightOpen and lights are created
 * after it. The setters write their field and advance changeCounter, so that code holding an
 * earlier count can notice the change. _tpLightClose destroys the lights still in use before it
 * drops the list.
 */
#include "tessel/geometry/tplight.h"

#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"
#include "tessel/im/twim3d.h"

TwPluginRegistry tpLightRegistry = twPluginRegistryFor(sizeof(TpLight));
int32_t          tpLightOffset   = -1;
int32_t          tpLightModuleCount;

namespace {
TwFreeList*& lightFreeList() { return *TW_ENGINE_GLOBAL(TwFreeList*, tpLightOffset); }

// The count has eight bits and wraps from 255 to 0, so it can be compared for difference but not
// for order.
inline void bump(TpLight* l) { l->changeCounter = uint8_t(l->changeCounter + 1); }

bool knownType(int32_t type)
{
    switch (type) {
    case kTpLightDirectional:
    case kTpLightAmbient:
    case kTpLightPoint:
    case kTpLightSpot:
    case kTpLightSoftSpot:
        return true;
    default:
        return false;
    }
}

// Equal, or unordered.
bool sameOrUnordered(float a, float b) { return !(a < b) && !(a > b); }

// The x87's own tangent in the precision and rounding of the control word in force.
long double x87Tangent(long double x)
{
    long double t;
    // fptan replaces x by its tangent and then pushes 1.0; the fstp drops that 1.0, leaving the
    // tangent on top of the stack where the "=t" output expects it.
    __asm__("fptan\n\tfstp %%st(0)" : "=t"(t) : "0"(x));
    return t;
}
}  // namespace

TwObjectHasFrame* tpLightSyncCallback(TwObjectHasFrame* light) { return light; }

TpLight* TpLightCreate(int32_t type)
{
    if (tpLightModuleCount <= 0) {
        _twErrorRecord(kTwIdCore, kTwErrNotOpen);
        return nullptr;
    }
    // a light without a lighting function would be called through null when applied
    if (!knownType(type)) {
        _twErrorRecord(kTwIdCore, kTwErrBadValue);
        return nullptr;
    }
    TpLight* l = static_cast<TpLight*>(TwFreeListAlloc(lightFreeList()));
    if (!l)
        return nullptr;
    twLinkListInit(&l->lightTies);
    l->inWorld         = {nullptr, nullptr};
    l->object.object   = {kTwObjLight, uint8_t(type), kTpLightAtomics | kTpLightWorld, kTpLightGrey, nullptr};
    l->object.lFrame   = {&l->object.lFrame, &l->object.lFrame};
    l->object.sync     = tpLightSyncCallback;
    l->radius          = 0.0f;
    l->color           = {1.0f, 1.0f, 1.0f, 1.0f};
    l->cone            = 0.0f;
    // One behind the engine's stamp, so a new light does not look already applied; with a stamp of
    // 0 the cast wraps this to 65535.
    l->lightFrame      = uint16_t(TwEngineInstance->lightFrame - 1);
    l->changeCounter   = 1;
    l->lightFunc       = nullptr;
    tpWorldExtLightInit(l);
    if (!_twPluginRegistryInitObject(&tpLightRegistry, l)) {
        TwFreeListFree(lightFreeList(), l);
        return nullptr;
    }
    return l;
}

// Plugin destructors run first, while the light still has its frame and fields; the entry goes
// back last because the steps before it use it.
int32_t TpLightDestroy(TpLight* l)
{
    _twPluginRegistryDeInitObject(&tpLightRegistry, l);
    _twObjectHasFrameReleaseFrame(l);
    l->object.object.parent = nullptr;
    TwFreeListFree(lightFreeList(), l);
    return 1;
}

TpLight* TpLightSetRadius(TpLight* l, float radius)
{
    l->radius = radius;
    if (TwFrame* f = TpLightGetFrame(l))
        TwFrameUpdateObjects(f);  // its reach changed: the world ties it again
    bump(l);
    return l;
}

const TwRGBAReal* TpLightGetColor(const TpLight* l) { return &l->color; }

TpLight* TpLightSetColor(TpLight* l, const TwRGBAReal* c)
{
    l->color = *c;
    // Red is compared with both others, which settles green against blue for ordinary numbers. A
    // NaN counts as equal, so a NaN red makes the colour grey whatever the other two are.
    const bool grey = sameOrUnordered(c->red, c->green) && sameOrUnordered(c->red, c->blue);
    l->object.object.privateFlags = grey ? kTpLightGrey : 0;
    bump(l);
    return l;
}

TpLight* TpLightSetConeAngle(TpLight* l, float angle)
{
    l->cone = float(x87Tangent(angle));
    bump(l);
    return l;
}

TpLight* TpLightSetFrame(TpLight* l, TwFrame* frame)
{
    _twObjectHasFrameSetFrame(l, frame);
    bump(l);
    return l;
}

TwFrame* TpLightGetFrame(const TpLight* l) { return static_cast<TwFrame*>(l->object.object.parent); }
int32_t  TpLightGetType(const TpLight* l) { return l->object.object.subType; }
int32_t  TpLightGetFlags(const TpLight* l) { return l->object.object.flags; }

TpLight* TpLightSetFlags(TpLight* l, int32_t flags)
{
    // Only the low eight bits are kept: 0x103 is stored as 0x03.
    l->object.object.flags = uint8_t(flags);
    bump(l);
    return l;
}

int32_t TpLightRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                              TwPluginObjectDestructor dtor, TwPluginObjectCopy copy)
{
    if (tpLightModuleCount > 0) {  // the free list's entries are sized at open
        _twErrorRecord(kTwIdCore, kTwErrPluginLate);
        return -1;
    }
    return _twPluginRegistryAddPlugin(&tpLightRegistry, size, pluginId, ctor, dtor, copy);
}

void tpLightFreeListDestroyCB(void* light, void*) { TpLightDestroy(static_cast<TpLight*>(light)); }

void* _tpLightOpen(void* instance, int32_t offset, int32_t)
{
    tpLightOffset   = offset;
    // tpLightOffset must be set before this line, because lightFreeList() finds the pointer
    // through it.
    lightFreeList() = TwFreeListCreate(tpLightRegistry.sizeOfStruct, 20, 0);
    if (!lightFreeList())
        return nullptr;
    ++tpLightModuleCount;
    return instance;
}

void* _tpLightClose(void* instance, int32_t, int32_t)
{
    if (lightFreeList()) {
        // Going through TpLightDestroy lets plugin destructors run and frames be released while
        // the entries still exist.
        TwFreeListForAllUsed(lightFreeList(), tpLightFreeListDestroyCB, nullptr);
        TwFreeListDestroy(lightFreeList());
    }
    lightFreeList() = nullptr;
    --tpLightModuleCount;
    return instance;
}

int32_t _tpLightPluginAttach()
{
    return TwEngineRegisterPlugin(int32_t(sizeof(TwFreeList*)), 0x505, _tpLightOpen, _tpLightClose);
}
