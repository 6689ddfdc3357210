#include "platform/vslmain.h"

#include <SDL3/SDL.h>
#include <cstdlib>

#include "platform/vslconfig.h"
#include "platform/vslcstr.h"
#include "platform/vslgamedir.h"
#include "platform/vsllog.h"
#include "platform/vsltime.h"

namespace {
int gHeadless = -1;

bool envSet(const char* name)
{
    const char* v = getenv(name);
    return v && v[0];
}

const char* hintOrEnv(const char* hint)
{
    const char* v = SDL_GetHint(hint);
    return v ? v : "(env)";
}
}  // namespace

int vslGpuNull()
{
    if (gHeadless >= 0)
        return gHeadless;
    const char* value = getenv("VSL_GPU");
    if (!value || !value[0])
        value = vslConfigString("video.backend");
    gHeadless = (value && vslAsciiStricmp(value, "null") == 0) ? 1 : 0;
    if (gHeadless) {
        if (!envSet("SDL_VIDEODRIVER") && !envSet("SDL_VIDEO_DRIVER"))
            SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
        if (!envSet("SDL_AUDIODRIVER") && !envSet("SDL_AUDIO_DRIVER"))
            SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
        vslLog("platform: null GPU (headless): no GPU device, video driver %s, audio driver %s\n",
               hintOrEnv(SDL_HINT_VIDEO_DRIVER), hintOrEnv(SDL_HINT_AUDIO_DRIVER));
    }
    return gHeadless;
}

void vslVideoSize(int32_t* width, int32_t* height, int32_t vanillaWidth, int32_t vanillaHeight)
{
    *width  = vslConfigOption("video.width", 0, vanillaWidth);
    *height = vslConfigOption("video.height", 0, vanillaHeight);
    if (*width && *height)
        return;
    const SDL_DisplayMode* mode = nullptr;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO))
        mode = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay());
    if (!mode) {
        vslLog("window: no desktop size (%s), using %dx%d\n", SDL_GetError(), vanillaWidth, vanillaHeight);
        if (!*width)
            *width = vanillaWidth;
        if (!*height)
            *height = vanillaHeight;
        return;
    }
    if (!*width)
        *width = mode->w;
    if (!*height)
        *height = mode->h;
}

int vslMain(int, char**)
{
    vslLogOpen();
    vslPlatformInit();
    if (vslGameDirPrepare() != 0)
        return 1;
    vslGpuNull();
    return 0;
}
