/*
 * Registers an engine plugin with two counters as its globals; its callbacks count their own
 * calls, starting from the zeros TwEngineOpen writes behind TwGlobals.
 */
#include "tessel/core/twcoreplugins.h"
#include "tessel/core/twengine.h"

namespace {
struct ColourGlobals {
    int32_t opens;
    int32_t closes;
};
void* colourOpen(void* instance, int32_t offset, int32_t)
{
    ++TW_ENGINE_GLOBAL(ColourGlobals, offset)->opens;
    return instance;
}
void* colourClose(void* instance, int32_t offset, int32_t)
{
    ++TW_ENGINE_GLOBAL(ColourGlobals, offset)->closes;
    return instance;
}
}  // namespace

int32_t _twColourPluginAttach()
{
    return TwEngineRegisterPlugin(sizeof(ColourGlobals), 0x40D, colourOpen, colourClose);
}
