#include "platform/vslmain.h"

#include <SDL3/SDL.h>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Qge/Com/QglTw/qtwapp.h"
#include "pacing/hfsched.h"
#include "pacing/vslpacing.h"
#include "platform/vslconfig.h"
#include "platform/vslcstr.h"
#include "platform/vslgamedir.h"
#include "platform/vslinputcheck.h"
#include "platform/vslloader.h"
#include "platform/vsllog.h"
#include "platform/vsltime.h"
#include "platform/vsltimer.h"
#include "platform/vsltrap.h"
#include "platform/vslwindow.h"
#include "sound/vslsound.h"

extern "C" char __executable_start;  // the image base, from the linker

VslWinMainGlobals vslWinMainGlobals;
int32_t           gNoMovies;

namespace {
constexpr int kLineSize = 1024;

int  gHeadless = -1;
char gCommandLine[kLineSize];

// Appends one character unless the line is full (1023 characters and its end).
bool append(size_t* len, char c)
{
    if (*len + 1 >= kLineSize)
        return false;
    gCommandLine[(*len)++] = c;
    gCommandLine[*len]     = 0;
    return true;
}

bool appendArgument(size_t* len, const char* arg, bool first)
{
    bool quote = !arg[0] || strpbrk(arg, " \t");
    if (!first && !append(len, ' '))
        return false;
    if (quote && !append(len, '"'))
        return false;
    for (const char* p = arg; *p; p++)
        if (!append(len, *p))
            return false;
    return !quote || append(len, '"');
}

int32_t decimal(const char* p)
{
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        if ((v = v * 10 + (*p - '0')) > INT32_MAX)
            return INT32_MAX;
    return (int32_t)v;
}

// The numbers after "-r": each ended by a '.' or a ' ', which becomes the line's end.
void readSizeOption(size_t from)
{
    int32_t* fields[3] = {&vslWinMainGlobals.cmdWidth, &vslWinMainGlobals.cmdHeight, &vslWinMainGlobals.cmdDepth};
    size_t   p         = from;
    for (int n = 0; n < 3; n++) {
        size_t q = p;
        while (gCommandLine[q] && gCommandLine[q] != '.' && gCommandLine[q] != ' ')
            q++;
        int32_t value = decimal(gCommandLine + p);
        if (!gCommandLine[q]) {
            if (n == 2)
                *fields[n] = value;
            return;
        }
        gCommandLine[q] = 0;
        *fields[n]      = value;
        p               = q + 1;
    }
}

[[noreturn]] void shutdownAndExit(int code = -1)
{
    vslReplayClose();
    vslPlatformShutdown();
    vslExitProcess(code);
}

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
        // a variable set but empty names no driver; SDL would let it win over a
        // hint of normal priority and then try every driver
        if (!envSet("SDL_VIDEODRIVER") && !envSet("SDL_VIDEO_DRIVER"))
            SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
        if (!envSet("SDL_AUDIODRIVER") && !envSet("SDL_AUDIO_DRIVER"))
            SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
        vslLog("platform: null GPU (headless): no GPU device, video driver %s, audio driver %s\n",
               hintOrEnv(SDL_HINT_VIDEO_DRIVER), hintOrEnv(SDL_HINT_AUDIO_DRIVER));
    }
    return gHeadless;
}

void vslVideoSize(int32_t* width, int32_t* height, int32_t vanillaWidth, int32_t vanillaHeight)
{
    // 0 is the screen's size; the camera and its rasters are made at this size
    *width  = vslConfigOptionIn("video.width", 0, vanillaWidth, 0, kVslVideoSizeMax);
    *height = vslConfigOptionIn("video.height", 0, vanillaHeight, 0, kVslVideoSizeMax);
    if (*width && *height)
        return;
    // one hold on SDL's video, however often this is asked: SDL counts holds
    // in 8 bits, and a hold a call wraps the count and restarts the video
    // under the window
    static bool            videoHeld;
    const SDL_DisplayMode* mode = nullptr;
    if (videoHeld || SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        videoHeld = true;
        mode      = SDL_GetDesktopDisplayMode(SDL_GetPrimaryDisplay());
    }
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

void vslPlatformShutdown()
{
    vslTimerShutdown();
    vslSoundShutdown();
    vslCheckSummary();
}

char* vslCommandLine(int argc, char** argv)
{
    size_t starts[kLineSize];
    int    count = 0;
    size_t len   = 0;
    gCommandLine[0] = 0;
    for (int i = 1; i < argc; i++) {
        size_t start = len + (i > 1 ? 1 : 0);
        if (start < kLineSize - 1)
            starts[count++] = start;
        if (!appendArgument(&len, argv[i], i == 1))
            break;
    }
    // Only an argument that begins with "-r" is the option, so a scene named
    // "sub-ramp.txt" is handed on whole.
    for (int i = 0; i < count; i++) {
        size_t s = starts[i];
        if (s >= strlen(gCommandLine))
            break;
        if (gCommandLine[s] == '-' && gCommandLine[s + 1] == 'r' && gCommandLine[s + 2])
            readSizeOption(s + 2);
    }
    return gCommandLine;
}

int vslFrameDue() { return hfLimiterTick(vslTimeGetTime(), &gLastTick, gQtwFrameLimit, gRateB, gRateC); }

void vslMainLoop(int interpolate, int guard)
{
    MSG msg;
    for (;;) {
        if (vslStandPeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                return;
            vslStandTranslateMessage(&msg);
            vslStandDispatchMessageA(&msg);
        } else if (interpolate) {
            if (!vslHfStep())
                return;
        } else if (vslFrameDue()) {
            if (guard) {
                if (!vslHfGuardFrame())
                    return;
            } else {
                if (!qtwOnIdle())
                    return;
                qtwDrawFrame();
            }
        }
        if (vslWinMainGlobals.quit)
            return;
    }
}

int vslMain(int argc, char** argv)
{
    // The pump drops SDL's quit event, so SDL must not swallow SIGINT and
    // SIGTERM either: they keep their default action and end the process.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    vslLogOpen();
    vslPlatformInit();
    if (vslGameDirPrepare() != 0)
        return kVslExitStartFailed;
    vslGpuNull();
    if (vslLoaderInit() != 0)
        return kVslExitStartFailed;
    vslTrapInstall();

    VslWinMainGlobals& g = vslWinMainGlobals;
    g        = VslWinMainGlobals{};
    g.title  = "Open Vastrel";
    g.width  = 640;
    g.height = 480;
    if (getenv("VSL_NO_MOVIES"))
        gNoMovies = 1;
    int background = vslKeysInstall() ? 1 : (vslReplayMode() == 2 ? 1 : 0);
    char* line = vslCommandLine(argc, argv);
    if (!(g.cmdWidth && g.cmdHeight && g.cmdDepth) && vslConfigInt("video.fullscreen", 1) == 0)
        vslVideoSize(&g.width, &g.height, 640, 480);

    HWND window = vslWindowCreate(g.title, g.width, g.height, qtwMainWndProc, background);
    if (!window)
        return kVslExitStartFailed;
    g.window   = window;
    g.instance = (HINSTANCE)&__executable_start;
    vslWindowSetInstance(g.instance);
    if (!qtwAttachPlugins(window)) {
        vslLog("engine: start failed in qtwAttachPlugins\n");
        vslWindowDestroy(window);
        return kVslExitStartFailed;
    }
    if (g.fullscreen)
        vslWindowSetFullscreen(window);
    vslWindowShow(window);
    if (!qtwInitApp(line)) {
        // the engine's reasons went to its debug print: the user must see them
        vslDebugErrorsReport();
        const char* step = qtwInitAppFailedStep();
        char        data[2 * kVslDataNameMax + 40];
        const char* gap = vslTrapDataDescribe(data, sizeof data) ? " " : "";
        if (step && strcmp(step, "qsceneInitialize") == 0)
            vslLog("engine: start failed in %s%s%s (scene database \"%s\")\n", step, gap, data,
                   gQtwArgument ? gQtwArgument : "Scene.Txt");
        else
            vslLog("engine: start failed in %s%s%s\n", step ? step : "qtwInitApp", gap, data);
        // bad or missing data, as a fatal error ends: not the normal quit's code
        shutdownAndExit(3);
    }

    int guard       = vslHfGuardInstall();
    int interpolate = vslHfInstall(guard);
    if (!g.quit)
        vslMainLoop(interpolate, guard);
    shutdownAndExit();
}
