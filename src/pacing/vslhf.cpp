/*
 * Runs the game's simulation ticks and, inside a level, draws extra interpolated pictures in the
 * time between them. Each call of vslHfStep does at most one thing: a tick when the limiter says
 * one is due, otherwise an extra draw or a sleep towards the next event. A tick takes the
 * interpolated values back out, advances the simulation, captures the result and draws it; extra
 * draws then blend from those captures. Both paths share gHf, where the tick leaves the captured
 * slots, flush words and statistics, so vslHfInstall has to set up its schedule before stepping
 * begins.
 */
#include "pacing/vslpacing.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Qge/Com/QglTw/qrollershadow.h"
#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwcol.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "com/qge/LmIF/lmapp.h"
#include "com/qge/LmIF/lmiffx.h"
#include "com/qge/LmIF/lmifot.h"
#include "driver/drvpresent.h"
#include "pacing/hfguard.h"
#include "pacing/hfstate.h"
#include "platform/vslconfig.h"
#include "platform/vsllog.h"
#include "platform/vslmain.h"
#include "platform/vsltime.h"
#include "platform/vslwindow.h"
#include "tessel/camera/twcamera.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/raster/twraster.h"

HfState gHf;

namespace {
constexpr uint64_t kMs            = 1000000;
constexpr uint64_t kMarginNs      = 1500000;
constexpr uint32_t kMaxRate       = 1000;
constexpr uint32_t kSummaryTicks  = 900;
constexpr uint32_t kCameraDrawn   = 4;  // camera record flag: cleared and drawn each frame
constexpr size_t   kLineFull      = 480;

void delayNs(uint64_t ns) { SDL_DelayNS(ns); }
void (*gSleep)(uint64_t ns) = delayNs;

bool inLevel() { return gQsystemMode == kQsystemAction && gQtwFrameLimit == 30.0f && gQtwPvsEnabled == 0; }

uint64_t stepNs() { return uint64_t(hfLimiterStepMs(gQtwFrameLimit, gRateC)) * kMs; }

int tickDue(uint64_t nowNs) { return hfLimiterTick(vslTimeMsAt(nowNs), &gLastTick, gQtwFrameLimit, gRateB, gRateC); }

double toMs(uint64_t ns) { return double(ns) / 1e6; }

void raise(double* maximum, double v)
{
    if (v > *maximum)
        *maximum = v;
}

bool flagSet(const char* value) { return value && value[0] && value[0] != '0'; }

// Whole refresh rate of the window's display, rounded to nearest: 59.94 becomes 60.44 and is cut
// to 60. Without a window, display, mode or positive rate it falls back to 60.
uint32_t displayRate()
{
    SDL_Window* window = vslWindowSdl(vslWinMainGlobals.window);
    const SDL_DisplayID display = window ? SDL_GetDisplayForWindow(window) : 0;
    const SDL_DisplayMode* mode = display ? SDL_GetCurrentDisplayMode(display) : nullptr;
    if (!mode || !(mode->refresh_rate > 0.0f))
        return 60;
    const double rate = double(mode->refresh_rate) + 0.5;
    return rate >= double(kMaxRate) ? kMaxRate : uint32_t(rate);
}

// An extra draw repeats the tick's picture: the camera-shake step would
// advance its script, and the shadow's collision queries and the query stamp
// they move belong to the simulation's state (the next tick's world queries
// test objects against that stamp).
int walkList(int32_t list)
{
    for (QtwUpdateNode* node = reinterpret_cast<QtwUpdateNode*>(gQtwUpdateLists[list].first); node;) {
        // Fetched before the callback runs, so the walk survives a callback that unlinks its own
        // node.
        QtwUpdateNode* next = node->next;
        if (node->callback == lmifpsxUpdate) {
            node = next;
            continue;
        }
        int32_t ok;
        if (node->callback == qrollerUpdateShadow) {
            QtwColState    col;
            const uint16_t stamp = TwEngineInstance->queryStamp;
            qtwcolSaveState(&col);
            ok = qrollerRecastShadow(node->data);
            qtwcolRestoreState(&col);
            TwEngineInstance->queryStamp = stamp;
        } else {
            ok = node->callback(node->data);
        }
        if (!ok)
            return 0;
        node = next;
    }
    return 1;
}

bool errorPending()
{
    TwError error;
    TwErrorGet(&error);
    return error.errorCode != kTwErrNone;
}

// The tick's draw again, without counting it as a shown frame. 0 when it
// ended without showing.
int drawExtraFrame()
{
    if (!gQtwRaster)
        return 1;
    if (gQtwClearOn)
        for (QtwCamera* c = qtwCameraFirst(); c; c = qtwCameraNext(c))
            if (c->flags & kCameraDrawn)
                TwCameraClear(c->camera, &gQtwClearColor, twCameraClearImage | twCameraClearZ);
    // These are the values tick saved between the simulation and its own draw, so each extra draw
    // starts with the same pending words.
    gLmifFlushPending  = gHf.flushWords[0];
    gLmifFlushPending2 = gHf.flushWords[1];
    walkList(0);
    for (QtwCamera* c = qtwCameraFirst(); c; c = qtwCameraNext(c)) {
        if (!(c->flags & kCameraDrawn))
            continue;
        TwError error;
        TwErrorGet(&error);
        if (!qtwCameraBegin(c))
            continue;
        walkList(1);
        if (!qtwWorldRender())
            return 0;
        qtwResetRenderState();
        walkList(2);
        qtwResetRenderState();
        walkList(5);
        if (!qtwCameraEnd() || errorPending())
            return 0;
    }
    walkList(3);
    // Key scripts and recordings are timed by the shown-frame count, so an extra picture must
    // leave it alone; the flag covers this one show and is cleared straight after.
    drvGpuSetUncounted(1);
    TwRasterShowRaster(gQtwRaster, vslWinMainGlobals.window, 1);
    drvGpuSetUncounted(0);
    return 1;
}

void extraDraw(uint64_t t0)
{
    HfState& hf = gHf;
    // The last argument marks an extra draw; tick passes 0 for its own. Nothing here undoes the
    // applied state: the next tick does, through hfRestore.
    hfApply(&hf, hfAlpha(t0, hf.slots[hf.current].time, stepNs()), 1);
    if (hf.guard)
        vslHfGuardExtraBefore();
    drawExtraFrame();
    if (hf.guard)
        vslHfGuardExtraAfter();
    const uint64_t t1 = vslTimeNs();
    hfSchedDrawn(&hf.schedule, t0, t1);
    if (t1 > hf.dueNs) {
        hf.stats.extraPastDue++;
        raise(&hf.stats.maxExtraOvershootMs, toMs(t1 - hf.dueNs));
    }
    hf.extraSinceTick++;
    hf.stats.draws++;
    hf.stats.extraDraws++;
}

void sleepTowards(uint64_t wake, uint64_t now)
{
    HfState&       hf    = gHf;
    const uint64_t sleep = hfSleepNs(wake, hf.dueNs, now);
    if (!sleep)
        return;
    gSleep(sleep);
    const uint64_t woke = vslTimeNs();
    if (woke > hf.dueNs) {
        hf.stats.sleepsPastDue++;
        raise(&hf.stats.maxSleepOvershootMs, toMs(woke - hf.dueNs));
    }
}

void appendf(char* line, size_t size, const char* format, double bound, uint32_t count)
{
    const size_t n = strlen(line);
    // Below 480 used characters at least 33 of the 512 bytes remain, which holds the longest
    // entry, so none is cut in the middle.
    if (n < kLineFull)
        snprintf(line + n, size - n, format, bound, count);
}

void logMoves(const char* what, const uint32_t* buckets)
{
    char line[512] = "";
    // Bounds double from one sixteenth: bucket 0 ends at 0.0625, bucket 4 at 1. The last bucket
    // has no upper bound and is printed as "more" below; empty buckets are left out.
    for (int k = 0; k < kHfMoveBuckets - 1; k++)
        if (buckets[k])
            appendf(line, sizeof line, " <%g:%u", double(1u << k) / 16.0, buckets[k]);
    if (buckets[kHfMoveBuckets - 1] && strlen(line) < kLineFull) {
        const size_t n = strlen(line);
        snprintf(line + n, sizeof line - n, " more:%u", buckets[kHfMoveBuckets - 1]);
    }
    vslLog("hf:   %s per tick:%s\n", what, line);
}

void logTurns(const char* what, const uint32_t* buckets)
{
    static const double kBounds[kHfTurnBuckets] = {1, 2, 5, 10, 20, 30, 45, 60, 90, 181};
    char                line[512]               = "";
    for (int k = 0; k < kHfTurnBuckets; k++)
        if (buckets[k])
            appendf(line, sizeof line, " <%g:%u", kBounds[k], buckets[k]);
    vslLog("hf:   %s per tick:%s\n", what, line);
}

void logSummary()
{
    const HfStats& s = gHf.stats;
    const uint32_t* d = s.drawsPerTick;
    vslLog("hf: %u level ticks, %u draws (%u extra; worst %.2f ms), late ticks %u (max %.2f ms), overflow %u\n",
           s.levelTicks, s.draws, s.extraDraws, toMs(s.worstTickDraw), s.lateTicks, s.maxLateMs, s.overflow);
    vslLog("hf:   extra draws past the tick's due time %u (max %.2f ms), sleeps past it %u (max %.2f ms)\n",
           s.extraPastDue, s.maxExtraOvershootMs, s.sleepsPastDue, s.maxSleepOvershootMs);
    vslLog("hf:   draws per tick 1:%u 2:%u 3:%u 4:%u 5:%u 6:%u 7:%u 8:%u 9+:%u\n", d[0], d[1], d[2], d[3], d[4],
           d[5], d[6], d[7], d[8]);
    const uint32_t* o = s.objectSnaps;
    const uint32_t* c = s.cameraSnaps;
    vslLog("hf:   object snaps: new %u jump %u turn %u global %u; camera: none %u new %u jump %u turn %u cut %u "
           "global %u\n",
           o[kHfSnapNew], o[kHfSnapJump], o[kHfSnapTurn], o[kHfSnapGlobal], c[kHfSnapNone], c[kHfSnapNew],
           c[kHfSnapJump], c[kHfSnapTurn], c[kHfSnapCut], c[kHfSnapGlobal]);
    vslLog("hf:   interpolated maxima per tick: object move %.4f turn %.2f (parts %.2f; %u part turns skipped), "
           "camera move %.4f turn %.2f\n",
           s.maxObjectMove, s.maxObjectTurn, s.maxPartTurn, s.partTurnsSkipped, s.maxCameraMove, s.maxCameraTurn);
    vslLog("hf:   particles: %u matched, %u spawned, %u jumps (at most %u live), %u drawn faded; shake: %u extra "
           "draws; fov: %u ticks changed (%u snapped, largest ratio %.4f), %u extra draws\n",
           s.particlesMatched, s.particlesSpawned, s.particleJumps, s.maxLiveParticles, s.particlesFaded,
           s.shakeDraws, s.fovChanges, s.fovSnapped, s.fovLargestRatio, s.fovDraws);
    logMoves("object move", s.objectMoves);
    logTurns("object turn", s.objectTurns);
    logMoves("camera move", s.cameraMoves);
    logTurns("camera turn", s.cameraTurns);
    if (gHf.guard)
        vslLog("hf:   guard: %u restores checked, %u differ from the capture\n", s.restoresChecked, s.restoresDiffer);
}

bool summaryDue()
{
    if (gHf.stats.levelTicks % kSummaryTicks == 0)
        return true;
    const char* quit = getenv("VSL_QUIT_FRAMES");
    // The added 1 counts the picture this tick has yet to draw: with a limit of 100 the summary is
    // due once 99 are shown.
    return quit && quit[0] && int64_t(vslPacingShownFrames()) + 1 >= strtoll(quit, nullptr, 10);
}

// One simulation tick with its own draw; 0 when the engine's tick failed.
int tick(uint64_t start)
{
    HfState& hf = gHf;
    if (hf.interpolating) {
        // Settles the previous tick's count, its extra draws plus its own. One draw lands in entry
        // 0, and nine or more share entry 8, so 12 draws also go there.
        const uint32_t draws = hf.extraSinceTick + 1;
        hf.stats.drawsPerTick[(draws < 9 ? draws : 9) - 1]++;
        // Only a start more than 1 ms past the due time counts as late; a dueNs of 0 means no due
        // time was worked out since the last tick.
        if (hf.dueNs && start > hf.dueNs + kMs) {
            hf.stats.lateTicks++;
            raise(&hf.stats.maxLateMs, toMs(start - hf.dueNs));
        }
    }
    hf.extraSinceTick = 0;
    hf.dueNs          = 0;
    // The last draw may have left interpolated values in the objects. They have to go back to the
    // captured ones before qtwOnIdle, or the simulation would advance from a blended picture.
    if (hf.applied) {
        hfRestore(&hf);
        if (hf.guard)
            hfGuardCheckRestore(&hf);
    }
    if (!qtwOnIdle())
        return 0;
    if (!inLevel()) {
        hf.interpolating  = 0;
        // Both captures are dropped outside a level, so a later level does not blend from the
        // state of an earlier one.
        hf.slots[0].valid = hf.slots[1].valid = 0;
    } else {
        hf.interpolating = 1;
        // Everything saved from here on has to be taken after the simulation and before hfApply
        // and qtwDrawFrame below, which may change it.
        hf.dirtyCount    = hfSaveDirty(hf.dirty, kHfSavedDirty);
        hf.flushWords[0] = gLmifFlushPending;
        hf.flushWords[1] = gLmifFlushPending2;
        hfCapture(&hf, start, stepNs());
        if (hf.log && (!hf.farLogged || gFxQuality != hf.far)) {
            hf.farLogged = 1;
            hf.far       = gFxQuality;
            vslLog("hf: tick %u far clip (lmiffxAdaptQuality) %.4f\n", hf.stats.levelTicks, double(gFxQuality));
        }
        hf.stats.levelTicks++;
        if (hf.guard) {
            hfGuardCaptureHashes(&hf, hf.captureHashes);
            vslHfGuardInterpTick();
        }
        if (hf.log && summaryDue())
            logSummary();
    }
    const uint64_t t0 = vslTimeNs();
    // Cleared each tick, so a tick without a captured camera leaves shake.camera null and the
    // comparison after the draw is skipped.
    hf.shake          = HfShake{};
    if (hf.interpolating) {
        hfApply(&hf, hfAlpha(t0, start, stepNs()), 0);
        const HfCameraEntry& c = hf.slots[hf.current].camera;
        if (c.object) {
            hf.shake.camera = static_cast<QtwCamera*>(c.object->implementation)->camera;
            hf.shake.before = hf.shake.camera->viewOffset;
        }
    }
    qtwDrawFrame();
    if (hf.shake.camera) {
        hf.shake.after    = hf.shake.camera->viewOffset;
        // A view offset that changed during the draw means the draw itself moved the camera; the
        // comparison is bytewise, so any changed bit counts.
        hf.shake.animated = std::memcmp(&hf.shake.before, &hf.shake.after, sizeof hf.shake.after) != 0;
    }
    if (hf.interpolating) {
        const uint64_t t1 = vslTimeNs();
        hfSchedDrawn(&hf.schedule, t0, t1);
        hf.stats.draws++;
        if (t1 > t0 && t1 - t0 > hf.stats.worstTickDraw)
            hf.stats.worstTickDraw = t1 - t0;
    }
    return 1;
}
}  // namespace

int vslHfInstall(int guardLevel)
{
    HfState& hf           = gHf;
    const char* alpha     = getenv("VSL_HF_ALPHA");
    const char* log       = getenv("VSL_HF_LOG");
    const int32_t maxFps  = vslConfigInt("video.max_fps", 0);
    hf.enabled            = vslConfigOption("video.interpolate", 1, 0) == 1;
    if (!hf.enabled) {
        vslLog("hf: off\n");
        return 0;
    }
    hf.log         = flagSet(log);
    hf.guard       = guardLevel;
    hf.forcedAlpha = alpha && alpha[0] ? strtod(alpha, nullptr) : -1.0;
    // A positive video.max_fps replaces the display's rate; either way the result is held to 1000,
    // so 2400 becomes 1000.
    hf.rate        = maxFps > 0 ? uint32_t(maxFps) : displayRate();
    if (hf.rate > kMaxRate)
        hf.rate = kMaxRate;
    hfSchedInit(&hf.schedule, hf.rate, kMarginNs);
    vslLog("hf: interpolate on, %u draws per second at most (max_fps %d), vsync %d%s%s\n", hf.rate, maxFps,
           vslConfigInt("video.vsync", 1), hf.forcedAlpha >= 0.0 ? ", alpha forced" : "",
           hf.guard ? ", guard" : "");
    return 1;
}

int vslHfStep()
{
    HfState& hf = gHf;
    // interpolating is set only by tick, so the first tick in a level also comes this way. No
    // sleep happens here: a call with no tick due returns at once.
    if (!hf.interpolating || !inLevel()) {
        const uint64_t now = vslTimeNs();
        return tickDue(now) ? tick(now) : 1;
    }
    const uint64_t now   = vslTimeNs();
    const uint32_t nowMs = vslTimeMsAt(now);
    if (tickDue(now))
        return tick(now);
    hf.dueNs = hfTickDueNs(now, nowMs, gLastTick, hfLimiterStepMs(gQtwFrameLimit, gRateC));
    // hfSchedNext can move wake through the pointer; without a valid capture there is nothing to
    // blend, and the wait runs to the tick's due time.
    uint64_t wake = hf.dueNs;
    if (hf.slots[hf.current].valid) {
        if (hfSchedNext(&hf.schedule, now, hf.dueNs, &wake)) {
            // Returns right after the draw, so the next call asks the limiter first and a tick
            // that came due meanwhile goes ahead of another extra draw.
            extraDraw(now);
            return 1;
        }
    }
    sleepTowards(wake, now);
    return 1;
}

void vslHfSetSleep(void (*sleep)(uint64_t ns)) { gSleep = sleep ? sleep : delayNs; }

// The schedule, rate and forced alpha go to zero too, so vslHfInstall has to run again; a sleep
// set by vslHfSetSleep stays.
void vslHfReset() { std::memset(&gHf, 0, sizeof gHf); }
