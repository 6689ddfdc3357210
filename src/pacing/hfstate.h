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
    uint32_t       windowChanged;
    uint32_t       offsetChanged;
    TwFrame*       dirty[kHfSavedDirty];
    int32_t        dirtyCount;
    HfStats        stats;
};

extern HfState gHf;
