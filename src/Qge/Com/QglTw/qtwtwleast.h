#pragma once
// Graphics-library entry points the engine needs whose modules have not
// landed in the library yet. Their least forms are weak, so the library's own
// definitions replace them.
#include <cstdint>

#include "tessel/core/twplugin.h"
#include "tessel/maths/twvector.h"

struct TpWorld;

int32_t TpAnimPluginAttach();
int32_t TpBonePluginAttach();
int32_t TpLODAtomicPluginAttach();
int32_t TpPVSPluginAttach();
int32_t TpClumpRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                              TwPluginObjectDestructor dtor, TwPluginObjectCopy copy);
TpWorld* TpPVSHook(TpWorld* world);
TpWorld* TpPVSUnhook(TpWorld* world);
TpWorld* TpPVSSetViewPosition(TpWorld* world, const TwV3d* position);
TpWorld* TpPVSStatisticsGet(TpWorld* world, int32_t* visible, int32_t* total);

struct TpClump;
TpWorld* TpWorldAddClump(TpWorld* world, TpClump* clump);     // null when already in a world
TpWorld* TpWorldRemoveClump(TpWorld* world, TpClump* clump);  // null when in none
TpWorld* TpClumpGetWorld(const TpClump* clump);
