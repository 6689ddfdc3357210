#include "Qge/Com/QglTw/qtwtwleast.h"

#define VSL_LEAST __attribute__((weak))

// No plugin data yet: an offset of 0 that the constructor leaves alone.
VSL_LEAST int32_t TpClumpRegisterPlugin(int32_t, int32_t, TwPluginObjectConstructor, TwPluginObjectDestructor,
                                        TwPluginObjectCopy)
{
    return 0;
}
