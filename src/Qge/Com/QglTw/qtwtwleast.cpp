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

VSL_LEAST int32_t  TpPVSQuery(const TpWorld*) { return 0; }
VSL_LEAST TpWorld* TpPVSUnload(TpWorld* world) { return world; }
