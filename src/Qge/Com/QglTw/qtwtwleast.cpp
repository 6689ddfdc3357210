#include "Qge/Com/QglTw/qtwtwleast.h"

#define VSL_LEAST __attribute__((weak))

VSL_LEAST int32_t TpPVSPluginAttach() { return 1; }

// No plugin data yet: an offset of 0 that the constructor leaves alone.
VSL_LEAST int32_t TpClumpRegisterPlugin(int32_t, int32_t, TwPluginObjectConstructor, TwPluginObjectDestructor,
                                        TwPluginObjectCopy)
{
    return 0;
}

VSL_LEAST TpWorld* TpPVSHook(TpWorld* world) { return world; }
VSL_LEAST TpWorld* TpPVSUnhook(TpWorld* world) { return world; }
VSL_LEAST TpWorld* TpPVSSetViewPosition(TpWorld* world, const TwV3d*) { return world; }
VSL_LEAST TpWorld* TpPVSStatisticsGet(TpWorld* world, int32_t* visible, int32_t* total)
{
    *visible = 0;
    *total   = 0;
    return world;
}

// Which world each clump is in, until the world keeps that on the clump.
namespace {
struct ClumpInWorld {
    const TpClump* clump;
    TpWorld*       world;
};
constexpr int kClumpsInWorlds = 4096;
ClumpInWorld  gClumpsInWorlds[kClumpsInWorlds];

ClumpInWorld* findClump(const TpClump* clump)
{
    for (ClumpInWorld& c : gClumpsInWorlds)
        if (c.clump == clump)
            return &c;
    return nullptr;
}
}  // namespace

VSL_LEAST TpWorld* TpWorldAddClump(TpWorld* world, TpClump* clump)
{
    if (!world || !clump || findClump(clump))
        return nullptr;
    ClumpInWorld* slot = findClump(nullptr);
    if (!slot)
        return nullptr;
    *slot = {clump, world};
    return world;
}

VSL_LEAST TpWorld* TpWorldRemoveClump(TpWorld* world, TpClump* clump)
{
    ClumpInWorld* c = clump ? findClump(clump) : nullptr;
    if (!c)
        return nullptr;
    *c = {};
    return world;
}

VSL_LEAST TpWorld* TpClumpGetWorld(const TpClump* clump)
{
    const ClumpInWorld* c = clump ? findClump(clump) : nullptr;
    return c ? c->world : nullptr;
}
