#pragma once
// The presenter's one record: settings, the draw scheduler, two captures and
// the statistics.
#include <cstdint>

#include "pacing/hfcapture.h"
#include "pacing/hfinterp.h"
#include "pacing/hfsched.h"

struct TwCamera;
struct TwFrame;

struct HfStats {
    uint32_t levelTicks;
    uint32_t draws, extraDraws;
    uint64_t worstTickDraw;  // ns
    uint32_t lateTicks;
    double   maxLateMs;
    uint32_t extraPastDue, sleepsPastDue;
    double   maxExtraOvershootMs, maxSleepOvershootMs;
    uint32_t drawsPerTick[9];  // 1 to 8, then 9 or more
    uint32_t restoresChecked, restoresDiffer;
    uint32_t overflow;  // objects, particle captures that did not fit
    uint32_t objectSnaps[6];  // by snap code
    uint32_t cameraSnaps[6];
    double   maxObjectMove, maxObjectTurn, maxPartTurn, maxCameraMove, maxCameraTurn;
    uint32_t partTurnsSkipped;
    uint32_t particlesMatched, particlesSpawned, particleJumps, maxLiveParticles, particlesFaded;
    uint32_t shakeDraws;
    uint32_t fovChanges, fovSnapped, fovDraws;
    double   fovLargestRatio;
    uint32_t objectMoves[kHfMoveBuckets], objectTurns[kHfTurnBuckets];
    uint32_t cameraMoves[kHfMoveBuckets], cameraTurns[kHfTurnBuckets];
    uint32_t snapLines;
};

// The view offset of the application camera before and after the tick's own
// draw, which moves it while the camera shakes.
struct HfShake {
    TwCamera* camera;
    TwV2d     before;
    TwV2d     after;
    uint32_t  animated;
};

struct HfState {
    uint32_t       enabled;
    uint32_t       log;
    int32_t        guard;
    double         forcedAlpha;  // -1 when not forced
    uint32_t       rate;         // extra draws per second at most
    HfDrawSchedule schedule;
    HfCapture      slots[2];
    int32_t        current;  // the newest capture
    uint32_t       interpolating;
    uint32_t       applied;
    HfShake        shake;
    uint32_t       flushWords[2];  // the tick's 2-D frame words, repeated by extra draws
    uint32_t       windowChanged;
    uint32_t       offsetChanged;
    uint64_t       dueNs;  // of the next tick, 0 unknown
    uint32_t       extraSinceTick;
    uint32_t       farLogged;
    float          far;  // the far distance last logged
    TwFrame*       dirty[kHfSavedDirty];
    int32_t        dirtyCount;
    uint64_t       captureHashes[9];  // the guard's, of the newest capture's live records
    HfStats        stats;
};

extern HfState gHf;
