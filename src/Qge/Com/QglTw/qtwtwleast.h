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
int32_t TpClumpRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                              TwPluginObjectDestructor dtor, TwPluginObjectCopy copy);
