#include "tessel/core/twerror.h"

#include "tessel/core/twengine.h"

namespace {
// Kept outside the engine block so that errors raised before the module opens
// (a refused device request at open, a late plugin) are recorded too.
TwError gPending = {0, kTwErrNone};

void* errorOpen(void* instance, int32_t, int32_t) { return instance; }
void* errorClose(void* instance, int32_t, int32_t) { return instance; }
}  // namespace

void TwErrorSet(const TwError* error)
{
    if (gPending.errorCode != kTwErrNone) return;
    gPending.errorCode = error->errorCode;
    gPending.pluginId  = error->errorCode < 0 ? 0 : error->pluginId;
}

TwError* TwErrorGet(TwError* out)
{
    *out     = gPending;
    gPending = {0, kTwErrNone};
    return out;
}

int32_t _twerror(int32_t code, ...) { return code; }

void _twErrorRecord(int32_t pluginId, int32_t code)
{
    const TwError e = {pluginId, code};
    TwErrorSet(&e);
}

int32_t _twErrorPluginAttach() { return TwEngineRegisterPlugin(0, 0x40F, errorOpen, errorClose); }
