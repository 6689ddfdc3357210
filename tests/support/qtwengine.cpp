/*
 * Starts the whole engine on a fake device inside a temporary game folder. start() first runs
 * attach(), which sets the hooks and window globals and attaches the plugins; it then writes the
 * folder, changes into it and runs the application's start-up. The device callbacks get no context
 * argument, so they reach the engine through gEngine, which the latest attach() sets.
 */
#include "support/qtwengine.h"

#include "Qge/Com/QglTw/qtwparam.h"
#include "com/qge/LmIF/lmapp.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Qge/Com/QglTw/qtwapp.h"
#include "platform/vslmain.h"
#include "support/gamefolder.h"
#include "tessel/raster/twimage.h"
#include "tessel/raster/twraster.h"

namespace {
QtwTestEngine* gEngine;

int32_t recordState(int32_t state, void* value)
{
    // The value travels in the pointer argument itself, so it is narrowed to 32 bits and not
    // dereferenced.
    gEngine->states.emplace_back(state, uint32_t(reinterpret_cast<uintptr_t>(value)));
    return 1;
}

// Splits the low byte of the flags: 0x85 gives type 5 and flags 0x80. Returning -1 leaves the
// standard's stored answer in force.
int32_t createRaster(const StandardCall& c)
{
    TwRaster* r = static_cast<TwRaster*>(c.in);
    r->type     = uint8_t(c.n & 7);
    r->flags    = uint8_t(c.n & 0xF8);
    return -1;
}

// The device keeps every image's size, as this system's device does up to 2048.
int32_t keepSize(const StandardCall& c)
{
    TwRaster*      r   = static_cast<TwRaster*>(c.out);
    const TwImage* img = static_cast<const TwImage*>(c.in);
    r->width           = img->width;
    r->height          = img->height;
    return -1;
}

char gWindow;
}  // namespace

bool QtwTestEngine::attach()
{
    gEngine                    = this;
    standards.hook[kTwStdRasterCreate] = createRaster;
    // A hook the test set before starting is kept; the raster creation hook above is replaced
    // regardless.
    if (!standards.hook[kTwStdImageFindRasterFormat])
        standards.hook[kTwStdImageFindRasterFormat] = keepSize;
    recordingStandardsInstall(device, &standards);
    device.block.renderStateSet = recordState;
    fakeDeviceInstall(&device);
    vslWinMainGlobals          = VslWinMainGlobals{};
    vslWinMainGlobals.window   = &gWindow;
    vslWinMainGlobals.width    = 640;
    vslWinMainGlobals.height   = 480;
    vslWinMainGlobals.cmdWidth = 640;  // the "-r" option: no device dialog
    vslWinMainGlobals.cmdHeight = 480;
    vslWinMainGlobals.cmdDepth  = cmdDepth;
    return qtwAttachPlugins(vslWinMainGlobals.window) == 1;
}

void QtwTestEngine::keepForProcess()
{
    // The working folder is given back before the game folder passes to the static pointer, which
    // outlives the engine. A second call deletes the folder kept before.
    cwd.reset();
    static TempDir* kept = nullptr;
    delete kept;
    kept = game.release();
    std::atexit([] {
        delete kept;
        kept = nullptr;
    });
}

bool QtwTestEngine::start(const char* commandLine)
{
    if (!attach())
        return false;
    game = std::make_unique<TempDir>();
    cwd  = std::make_unique<CwdGuard>();
    gameFolderWrite(game->path());
    if (!database.empty())
        game->write("Scene.Txt", database);
    // a database under the name the command line gives, cut as the engine cuts it
    std::string first = commandLine;
    // Leading spaces go first, then everything from the next space: "  A.Txt -r" gives "A.Txt". A
    // line of spaces alone becomes empty, and no extra database is written.
    first.erase(0, first.find_first_not_of(' ') == std::string::npos ? first.size() : first.find_first_not_of(' '));
    first = first.substr(0, first.find(' ')).substr(0, 135);
    if (!first.empty() && first != "Scene.Txt")
        game->write(first, gameFolderMinimalDatabase());
    if (chdir(game->path().c_str()) != 0)
        return false;
    // The start-up gets a writable copy that stays valid after this returns, cut to 511
    // characters.
    static char line[512];
    snprintf(line, sizeof line, "%s", commandLine);
    if (qtwInitApp(line) != 1)
        return false;
    if (bare)
        qtwTestEngineBare();
    return true;
}

void qtwTestEngineBare()
{
    // The application starts the engine at world scale 100; the engine's tests measure at 1.
    float one = 1.0f;
    qtwSetParameter(1, &one, nullptr);
    gLmFirstFrame = -1;  // the engine's bare ticks: no legal pictures, no menus
    gQsystemMode  = kQsystemStarting;
}
