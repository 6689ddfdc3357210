// Least forms of the core modules whose owners have not landed them yet: weak,
// so that a module's own definition replaces its line here. Each registers its
// id without globals, opens and closes doing nothing.
#include "tessel/core/twcoreplugins.h"
#include "tessel/core/twengine.h"

namespace {
void* leastOpen(void* instance, int32_t, int32_t) { return instance; }
void* leastClose(void* instance, int32_t, int32_t) { return instance; }
int32_t leastAttach(int32_t id) { return TwEngineRegisterPlugin(0, id, leastOpen, leastClose); }
}  // namespace

#define VSL_LEAST __attribute__((weak))

VSL_LEAST int32_t _twVectorPluginAttach() { return leastAttach(0x401); }
VSL_LEAST int32_t _twMatrixPluginAttach() { return leastAttach(0x402); }
VSL_LEAST int32_t _twFramePluginAttach() { return leastAttach(0x403); }
VSL_LEAST int32_t _twCameraPluginAttach() { return leastAttach(0x405); }
VSL_LEAST int32_t _twImagePluginAttach() { return leastAttach(0x406); }
VSL_LEAST int32_t _twRasterPluginAttach() { return leastAttach(0x407); }
VSL_LEAST int32_t _twTexturePluginAttach() { return leastAttach(0x408); }
VSL_LEAST int32_t TwImageSetGamma(float) { return 1; }
