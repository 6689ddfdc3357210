#include "driver/drvpresent.h"

#include <cstdlib>

#include "platform/vsllog.h"
#include "platform/vslmain.h"

namespace {
uint32_t gShownFrames;
}  // namespace

void drvPresentCount()
{
    // Read on every present, so a test can change it between frames.
    const char* quit = getenv("VSL_QUIT_FRAMES");
    gShownFrames++;
    if (quit && quit[0] && (int64_t)gShownFrames >= strtoll(quit, nullptr, 10)) {
        vslLog("driver: VSL_QUIT_FRAMES reached after %d frames\n", (int)gShownFrames);
        vslPlatformShutdown();
        vslExitProcess(0);
    }
}

uint32_t drvGpuShownFrames() { return gShownFrames; }
