/*
 * Adapts the picture to screens that are not 4:3, as the video settings ask. drvWideInstall puts
 * wideSetFov in front of the camera's field-of-view function, and each call then reshapes the
 * camera's view window. The other functions work out rectangles for presenting, for the 4:3 area
 * and for movies, and name the jump that replaces the interface draw list. Settings come through
 * drvWideConfig, which caches them until the configuration's generation changes.
 */
#include "driver/drvwide.h"

#include <cmath>

#include "Qge/Com/QglTw/qtwcamera.h"
#include "com/qge/LmIF/lmifot.h"
#include "platform/vslconfig.h"
#include "platform/vsllog.h"
#include "tessel/camera/twcamera.h"

namespace {
JumpPatch  gJumps[1];
WideConfig gConfig;
bool       gHaveConfig;
uint32_t   gConfigGeneration;

// The function found in the camera interface at install time; wideSetFov calls it before making
// its own change.
void (*gKeptSetFov)(QtwCamera* record, uint16_t angle);

constexpr double kPi = 3.14159265358979323846;

WideConfig readConfig()
{
    // Each value outside what a setting names is taken as its words say:
    // aspect and max_hfov then change nothing, hud and menus act as 0 (no
    // 1 or 2 is in them), movies other than 0 are stretched.
    WideConfig c;
    c.widescreen = vslConfigOption("video.widescreen", 1, 0);
    c.aspect     = vslConfigInt("video.aspect", 1);
    c.fovScale   = vslConfigInt("video.fov_scale", 100);
    if (c.fovScale < 10 || c.fovScale > 400) {
        vslLog("wide: fov_scale %d out of range (10..400), using 100\n", c.fovScale);
        c.fovScale = 100;
    }
    c.maxHfov   = vslConfigInt("video.max_hfov", 0);
    c.hud       = vslConfigOption("video.hud", 1, 0);
    c.hudAspect = vslConfigInt("video.hud_aspect", 178);
    if (c.hudAspect < 0) {
        vslLog("wide: hud_aspect %d out of range (0, or the aspect * 100), using 178\n", c.hudAspect);
        c.hudAspect = 178;
    }
    c.menus       = vslConfigOption("video.menus", 2, 0);
    c.movies      = vslConfigInt("video.movies", 0);
    c.scaleFilter = vslConfigInt("video.scale_filter", 0);
    // a mode outside these would reach the interface shader as no mode it
    // knows; below 0 is said and mended as above 2 is
    c.uiFilter = vslConfigOption("video.ui_filter", 2, 0);
    if (c.uiFilter < 0 || c.uiFilter > 2) {
        vslLog("wide: ui_filter %d out of range (0..2), using 0\n", c.uiFilter);
        c.uiFilter = 0;
    }
    return c;
}
}  // namespace

const WideConfig* drvWideConfig()
{
    // Callers get a pointer to the shared copy, so a later call can change the values under a
    // pointer that is still held.
    const uint32_t generation = vslConfigGeneration();
    if (!gHaveConfig || generation != gConfigGeneration) {
        gConfig           = readConfig();
        gHaveConfig       = true;
        gConfigGeneration = generation;
    }
    return &gConfig;
}

// Compared by cross-multiplying in 64 bits, which is exact and cannot overflow: 640 * 3 = 480 * 4
// holds, while 1280x1024 gives 3840 against 4096.
int32_t drvWideIs43(int32_t w, int32_t h) { return int64_t(w) * 3 == int64_t(h) * 4; }

// The largest centred 4:3 area, given along the one axis that has bars. 1920x1080 gives axis 0,
// start 240 and size 1440; 1280x1024 gives axis 1, start 32 and size 960. An exact 4:3 size gives
// start 0 and the full width.
DrvWideArea drvWideArea(int32_t w, int32_t h)
{
    if (int64_t(h) * 4 > int64_t(w) * 3) {
        const double size = 3.0 * w / 4.0;
        return {1, (h - size) / 2, size};
    }
    const double size = 4.0 * h / 3.0;
    return {0, (w - size) / 2, size};
}

DrvPresentRect drvWidePresentRect(int32_t mode, int32_t sourceWidth, int32_t sourceHeight, int32_t windowWidth,
                                  int32_t windowHeight)
{
    // Guards the divisions below. The whole window is used, with a negative size taken as 0.
    if (sourceWidth < 1 || sourceHeight < 1 || windowWidth < 1 || windowHeight < 1)
        return {0, 0, windowWidth > 0 ? windowWidth : 0, windowHeight > 0 ? windowHeight : 0, mode == 1};
    // Mode 2 takes the largest whole multiple that fits: 640x480 in 1920x1080 allows 3 across and
    // 2 down, so it becomes 1280x960 at 320, 60. A window smaller than the source allows none and
    // falls through to the fractional fit.
    if (mode == 2) {
        const int32_t mx = windowWidth / sourceWidth, my = windowHeight / sourceHeight;
        const int32_t m  = mx < my ? mx : my;
        if (m >= 1) {
            const int32_t w = sourceWidth * m, h = sourceHeight * m;
            return {(windowWidth - w) >> 1, (windowHeight - h) >> 1, w, h, 1};
        }
    }
    const double sx = double(windowWidth) / sourceWidth, sy = double(windowHeight) / sourceHeight;
    // The smaller scale keeps the whole picture visible: for 640x480 in 1920x1080, 2.25 wins over
    // 3 and gives 1440x1080 at 240, 0.
    const double s  = sx < sy ? sx : sy;
    const int32_t w = int32_t(s * sourceWidth + 0.5), h = int32_t(s * sourceHeight + 0.5);
    return {(windowWidth - w) >> 1, (windowHeight - h) >> 1, w, h, mode == 1};
}

int drvWideViewWindow(const WideConfig* c, int32_t w, int32_t h, float* px, float* py)
{
    if (w <= 0 || h <= 0)
        return 0;
    double     x = *px, y = *py;
    bool       changed = false;
    const bool is43    = drvWideIs43(w, h);
    // Aspect 1 never narrows the view. On a wide screen the height is kept and x grows: y = 0.75
    // at 1920x1080 gives x = 1.333. On a tall one the width is kept and y grows.
    if (c->aspect == 1 && !is43) {
        if (int64_t(h) * 4 < int64_t(w) * 3)
            x = y * w / h;
        else
            y = x * h / w;
        changed = true;
    } else if (c->aspect == 2 && !is43) {
        // Aspect 2 keeps the width and fits the height to it: x = 1 at 1920x1080 gives y = 0.5625,
        // which cuts off top and bottom on a wide screen.
        y       = x * h / w;
        changed = true;
    }
    // The scale multiplies the view window, not the angle, so 200 doubles the tangent of the half
    // angle.
    if (c->fovScale > 0 && c->fovScale != 100) {
        x *= c->fovScale / 100.0;
        y *= c->fovScale / 100.0;
        changed = true;
    }
    // Applied last, so it also limits what the aspect and scale steps produced. Dividing by 360
    // gives half the angle in radians, as x is a half-width: a limit of 90 gives t = 1, and 1.333
    // by 0.75 shrinks to 1 by 0.5625 with its proportions kept.
    if (c->maxHfov > 0 && c->maxHfov < 180) {
        const double t = std::tan(c->maxHfov * kPi / 360.0);
        if (t < x) {
            y       = y * t / x;
            x       = t;
            changed = true;
        }
    }
    if (!changed)
        return 0;
    *px = float(x);
    *py = float(y);
    return 1;
}

void wideSetFov(QtwCamera* record, uint16_t angle)
{
    // Runs first, so that the view window read below is the one it leaves behind.
    if (gKeptSetFov)
        gKeptSetFov(record, angle);
    if (angle == 0 || !record || !record->camera)
        return;
    // A copy, so the camera sees the new values only through TwCameraSetViewWindow.
    TwV2d window = *TwCameraGetViewWindow(record->camera);
    if (drvWideViewWindow(drvWideConfig(), record->width, record->height, &window.x, &window.y))
        TwCameraSetViewWindow(record->camera, &window);
}

void drvWideInstall()
{
    const WideConfig* c = drvWideConfig();
    if (!c->widescreen) {
        vslLog("wide: 0 slots (widescreen off)\n");
        return;
    }
    // a second install must not keep the hook as the function it calls
    if (gQglCameraInterface.setFov != wideSetFov) {
        gKeptSetFov                = gQglCameraInterface.setFov;
        gQglCameraInterface.setFov = wideSetFov;
    }
    vslLog("wide: 1 slot (camera fov 0x561d98); aspect %d, fov_scale %d, max_hfov %d, hud %d, hud_aspect %d, "
           "menus %d, movies %d; the 2D funnel at the device start\n",
           c->aspect, c->fovScale, c->maxHfov, c->hud, c->hudAspect, c->menus, c->movies);
}

const JumpPatch* drvWideJumps(uint32_t* count)
{
    const WideConfig* c = drvWideConfig();
    // The entry is filled in even when it does not apply, so the caller must go by the count,
    // which is 1 only with widescreen on and hud at 1.
    gJumps[0]           = {(void*)&lmifDrawList, (void*)&wideDrawList};
    *count              = (c->widescreen && c->hud == 1) ? 1 : 0;
    return gJumps;
}

void drvWideMovieRect(int32_t* rect, int32_t w, int32_t h)
{
    const WideConfig* c = drvWideConfig();
    if (!c->widescreen || c->movies != 0 || w < 1 || h < 1 || drvWideIs43(w, h))
        return;
    const DrvWideArea area = drvWideArea(w, h);
    // The rectangle is x, y, width, height, so the axis number picks the position and the entry
    // two further on is its size.
    const int         at   = area.axis;  // x and width, or y and height
    const double      full = at == 0 ? double(w) : double(h);
    const double      a0   = area.start + rect[at] * area.size / full;
    const double      a1   = area.start + (rect[at] + rect[at + 2]) * area.size / full;
    // a strip that rounds to no pixel of the band is left empty: nothing drawn
    const int32_t     lo = int32_t(std::floor(a0 + 0.5)), hi = int32_t(std::floor(a1 + 0.5));
    rect[at]     = lo;
    rect[at + 2] = hi - lo;
}
