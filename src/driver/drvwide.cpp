#include "driver/drvwide.h"

#include "com/qge/LmIF/lmifot.h"
#include "platform/vslconfig.h"
#include "platform/vsllog.h"
#include "platform/vslslot32.h"

namespace {
JumpPatch gJumps[1];

int widescreenOn() { return vslConfigOption("video.widescreen", 1, 0) != 0; }
}  // namespace

DrvPresentRect drvWidePresentRect(int32_t mode, int32_t sourceWidth, int32_t sourceHeight, int32_t windowWidth,
                                  int32_t windowHeight)
{
    if (sourceWidth < 1 || sourceHeight < 1 || windowWidth < 1 || windowHeight < 1)
        return {0, 0, windowWidth > 0 ? windowWidth : 0, windowHeight > 0 ? windowHeight : 0, mode == 1};
    if (mode == 2) {
        const int32_t mx = windowWidth / sourceWidth, my = windowHeight / sourceHeight;
        const int32_t m  = mx < my ? mx : my;
        if (m >= 1) {
            const int32_t w = sourceWidth * m, h = sourceHeight * m;
            return {(windowWidth - w) >> 1, (windowHeight - h) >> 1, w, h, 1};
        }
    }
    const double sx = double(windowWidth) / sourceWidth, sy = double(windowHeight) / sourceHeight;
    const double s  = sx < sy ? sx : sy;
    const int32_t w = int32_t(s * sourceWidth + 0.5), h = int32_t(s * sourceHeight + 0.5);
    return {(windowWidth - w) >> 1, (windowHeight - h) >> 1, w, h, mode == 1};
}

// The HUD re-layout joins the Im2D slot with the widescreen settings.
void drvWideInstall2D() {}

// The camera's field-of-view hook joins once the engine's camera slots exist.
void drvWideInstall()
{
    if (!widescreenOn())
        vslLog("wide: 0 slots (widescreen off)\n");
}

const JumpPatch* drvWideJumps(uint32_t* count)
{
    gJumps[0] = { (void*)&lmifDrawList, (void*)&wideDrawList };
    *count    = (widescreenOn() && vslConfigOption("video.hud", 1, 0) == 1) ? 1 : 0;
    return gJumps;
}

// The same walk as lmifDrawList; the HUD anchors come with the 2D funnel.
void wideDrawList(uint32_t* head)
{
    uint32_t link = *head;
    while ((link & kVslPacketEnd) != kVslPacketEnd) {
        uint32_t* packet = (uint32_t*)vslPacketAt(link);
        if (*packet >= 0x10000000u)
            lmifDrawPrimitive((LmifPacket*)packet);
        link = *packet;
    }
}

void drvWideMovieRect(int32_t* rect, int32_t w, int32_t h)
{
    if (!widescreenOn() || vslConfigInt("video.movies", 0) == 1 || w < 1 || h < 1 ||
        int64_t(w) * 3 == int64_t(h) * 4)
        return;
    const bool   wide = int64_t(w) * 3 > int64_t(h) * 4;
    const double full = wide ? double(w) : double(h);
    const double area = wide ? 4.0 * h / 3.0 : 3.0 * w / 4.0;
    const int    at   = wide ? 0 : 1;  // x and width, or y and height
    const double a0   = (full - area) / 2 + rect[at] * area / full;
    const double a1   = (full - area) / 2 + (rect[at] + rect[at + 2]) * area / full;
    const int32_t lo  = int32_t(a0 + 0.5), hi = int32_t(a1 + 0.5);
    rect[at]          = lo;
    rect[at + 2]      = hi - lo;
}
