// Random text as the settings file: parsed as the loader parses it, every
// known key looked up as text, integer and option, then the values put to the
// uses the program makes of them: the window's size, the display mode, the
// wide-screen view and present rectangle, and the camera with its rasters at
// the window's size, on the render driver without a GPU.
#include <SDL3/SDL.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver/drvsystem.h"
#include "driver/drvwide.h"
#include "platform/vslconfig.h"
#include "platform/vslmain.h"
#include "platform/vslwindow.h"
#include "support/drvstart.h"
#include "support/logcapture.h"
#include "tessel/camera/twcamera.h"
#include "tessel/raster/twraster.h"

namespace {
const char* const kKeys[] = {
    "general.vanilla",     "general.game_dir",  "input.dpad_steering", "input.stick_8way", "audio.smooth_resample",
    "audio.music_dir",     "audio.mute",        "video.width",         "video.height",     "video.depth",
    "video.fullscreen",    "ui.confirm_quit",   "video.widescreen",    "video.aspect",     "video.fov_scale",
    "video.max_hfov",      "video.hud",         "video.hud_aspect",    "video.menus",      "video.movies",
    "video.scale_filter",  "video.ui_filter",   "video.interpolate",   "video.max_fps",    "video.vsync",
    "video.backend",       "video.full_draw_distance", "unknown.key"};

void start()
{
    static bool started;
    if (started)
        return;
    started = true;
    setenv("VSL_GPU", "null", 1);
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    if (!drvTestStartTessel(64, 48, 32))
        std::abort();
}

// What the program makes of the settings once they are read.
void use()
{
    int32_t w = 0, h = 0;
    vslVideoSize(&w, &h, 640, 480);
    if (w < 1 || h < 1)
        std::abort();
    drvBuildModeList();
    vslStandDialogBoxParamA(nullptr, nullptr, nullptr, nullptr, 0);

    const WideConfig* c = drvWideConfig();
    float             x = 0.5f, y = 0.375f;
    drvWideViewWindow(c, w, h, &x, &y);
    const DrvPresentRect r = drvWidePresentRect(c->scaleFilter, 640, 480, w, h);
    if (r.width < 0 || r.height < 0 || r.width > w || r.height > h)
        std::abort();

    // a window and a camera of every size the settings can give
    HWND window = vslWindowCreate("fuzz", w, h, nullptr, 1);
    if (!window)
        std::abort();
    vslWindowDestroy(window);
    TwRaster* raster = TwRasterCreate(w, h, 0, kTwRasterTypeCamera);
    TwRaster* z      = TwRasterCreate(w, h, 0, kTwRasterTypeZBuffer);
    TwCamera* camera = TwCameraCreate();
    if (!raster || !z || !camera)
        std::abort();
    TwCameraSetRaster(camera, raster);
    TwCameraSetZRaster(camera, z);
    TwCameraSetRaster(camera, nullptr);
    TwCameraSetZRaster(camera, nullptr);
    TwCameraDestroy(camera);
    TwRasterDestroy(z);
    TwRasterDestroy(raster);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LogCapture* quiet = new LogCapture;
    start();
    quiet->clear();
    if (size > (1u << 16))
        return 0;
    // the loader hands over the file's bytes whole, zero bytes and all
    vslConfigLoadBytes(reinterpret_cast<const char*>(data), size, "fuzz.ini");
    for (const char* key : kKeys) {
        if (const char* value = vslConfigString(key))
            if (std::strlen(value) > 511)
                std::abort();
        vslConfigInt(key, 7);
        vslConfigOption(key, 1, 0);
    }
    use();
    return 0;
}
