#include "support/qtwengine.h"

#include <cstdio>

#include "Qge/Com/QglTw/qtwapp.h"
#include "platform/vslmain.h"
#include "tessel/raster/twraster.h"

namespace {
QtwTestEngine* gEngine;

int32_t recordState(int32_t state, void* value)
{
    gEngine->states.emplace_back(state, uint32_t(reinterpret_cast<uintptr_t>(value)));
    return 1;
}

int32_t createRaster(const StandardCall& c)
{
    TwRaster* r = static_cast<TwRaster*>(c.in);
    r->type     = uint8_t(c.n & 7);
    r->flags    = uint8_t(c.n & 0xF8);
    return -1;
}

char gWindow;
}  // namespace

bool QtwTestEngine::attach()
{
    gEngine                    = this;
    standards.hook[kTwStdRasterCreate] = createRaster;
    recordingStandardsInstall(device, &standards);
    device.block.renderStateSet = recordState;
    fakeDeviceInstall(&device);
    vslWinMainGlobals          = VslWinMainGlobals{};
    vslWinMainGlobals.window   = &gWindow;
    vslWinMainGlobals.width    = 640;
    vslWinMainGlobals.height   = 480;
    vslWinMainGlobals.cmdWidth = 640;  // the "-r" option: no device dialog
    vslWinMainGlobals.cmdHeight = 480;
    vslWinMainGlobals.cmdDepth  = 32;
    return qtwAttachPlugins(vslWinMainGlobals.window) == 1;
}

bool QtwTestEngine::start(const char* commandLine)
{
    if (!attach())
        return false;
    static char line[512];
    snprintf(line, sizeof line, "%s", commandLine);
    return qtwInitApp(line) == 1;
}
