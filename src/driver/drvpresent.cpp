/*
 * Shows frames on screen and keeps the running count that screenshots and the frame limit follow.
 * A camera present is counted only once it has succeeded and while counting is not switched off; a
 * movie present is never counted. A frame with nothing to show is counted with a null texture, so
 * it can reach the frame limit but takes no screenshot.
 */
#include "driver/drvpresent.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/drvgpu.h"
#include "platform/vsllog.h"
#include "platform/vslmain.h"

namespace {
uint32_t gShownFrames;
bool     gUncounted;

// VSL_SHOT_FRAME: decimal frame numbers, each followed by at most one comma.
bool shotWanted(const char* frames, uint32_t frame)
{
    if (!frames)
        return frame == 1;
    const char* p = frames;
    while (*p) {
        if (*p < '0' || *p > '9')
            return false;
        uint64_t n = 0;
        while (*p >= '0' && *p <= '9') {
            // Growth stops once n reaches 2^32: 4294967297 keeps its value and matches no 32-bit
            // frame, and a longer number cannot wrap round to a small one.
            if (n < 0x100000000ull)
                n = n * 10 + uint64_t(*p - '0');
            p++;
        }
        if (n == frame)
            return true;
        if (*p == ',')
            p++;
    }
    return false;
}

void shotPath(char* out, size_t cap, const char* pattern, uint32_t frame)
{
    // The pattern is copied as text, never used as a format, and only its first %d is replaced:
    // "a%d.png" at frame 12 gives "a12.png".
    const char* mark = std::strstr(pattern, "%d");
    if (!mark) {
        std::snprintf(out, cap, "%s", pattern);
        return;
    }
    std::snprintf(out, cap, "%.*s%d%s", int(mark - pattern), pattern, int(frame), mark + 2);
}

// Reads the variables on every frame, so a test can change them between frames.
void countFrame(SDL_GPUTexture* texture, int32_t width, int32_t height)
{
    const char* shot   = getenv("VSL_SHOT");
    const char* frames = getenv("VSL_SHOT_FRAME");
    const char* quit   = getenv("VSL_QUIT_FRAMES");
    gShownFrames++;
    if (shot && shot[0] && texture && shotWanted(frames, gShownFrames)) {
        char path[1024];
        shotPath(path, sizeof(path), shot, gShownFrames);
        drvGpuSaveShot(texture, width, height, path);
    }
    // Checked after the screenshot, so the last frame is still saved. Text without a leading
    // number reads as 0 and quits at the first counted frame.
    if (quit && quit[0] && (int64_t)gShownFrames >= strtoll(quit, nullptr, 10)) {
        vslLog("driver: VSL_QUIT_FRAMES reached after %d frames\n", (int)gShownFrames);
        vslPlatformShutdown();
        vslExitProcess(0);
    }
}
}  // namespace

int drvGpuPresent(SDL_GPUTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!drvGpuPresentTarget(texture, x, y, width, height))
        return 0;
    if (gUncounted)
        return 1;
    countFrame(texture, width, height);
    return 1;
}

int drvGpuPresentMovie(SDL_GPUTexture* texture, int32_t width, int32_t height, const char* path)
{
    if (!drvGpuPresentTarget(texture, 0, 0, width, height))
        return 0;
    if (path)
        drvGpuSaveShot(texture, width, height, path);
    return 1;
}

void drvPresentCount()
{
    if (!gUncounted)
        countFrame(nullptr, 0, 0);
}

uint32_t drvGpuShownFrames() { return gShownFrames; }
void     drvGpuSetUncounted(int flag) { gUncounted = flag != 0; }
