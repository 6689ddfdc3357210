// The view state of the cameras: the type, the chase style and the replay
// view each camera shows, and what a change of them sets up.
#include "Qge/QgeMods/qmath.h"
#include "com/action/action.h"
#include "com/action/camera.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmapp.h"

namespace {
// Only the low bit of the number counts, so camera 2 is camera 0 again and no number reaches past
// the second record.
CameraRec* cameraOf(int32_t cam) { return &gCameras[cam & 1]; }
RiderRec*  riderOf(int32_t cam) { return &gPlayerRecsGroup[cam & 1]; }

constexpr uint8_t kNoClamps = kCameraNoMinDistance | kCameraNoWallPush;

bool isFixedSpot(uint8_t view)
{
    return view == 1 || view == 3 || view == 5 || view == 7 || view == 8 || view == 9 || view == 10;
}
}  // namespace

uint8_t comdataGetViewType(int32_t cam) { return cameraOf(cam)->viewType; }
uint8_t comdataGetViewMode(int32_t cam) { return cameraOf(cam)->viewMode; }
uint8_t comdataGetView(int32_t cam) { return cameraOf(cam)->viewIndex; }
uint8_t comdataGetViewPlayer() { return gCameraPlayer; }

void comdataSetViewMode(int32_t cam, uint8_t mode)
{
    CameraRec* c = cameraOf(cam);
    // Setting the mode already in force changes nothing: neither the cut flag nor the tick count
    // is touched.
    if (c->viewMode == mode)
        return;
    c->cut = 0;
    // Leaving the rider's eye undoes what entering it did. This has to read the old mode, so the
    // new one is stored only further down.
    if (c->viewMode == kCameraEyeMode && c->viewType == kCameraChase) {
        c->cut = 1;
        c->flags &= uint8_t(~kNoClamps);
        RiderRec* r = riderOf(cam);
        if (r->flags & kRiderFlagActive)
            cameraShowActors(r, 1);
        qglEnableHorizon();
    }
    if (mode == kCameraEyeMode && c->viewType == kCameraChase) {
        c->cut = 1;
        c->flags |= kNoClamps;
        cameraShowActors(riderOf(cam), 0);
        qglDisableHorizon();
    }
    // The mode is kept even when the camera is not a chase camera; comdataResetView then applies
    // the eye set-up once the type turns to chase.
    c->viewMode = mode;
    if (c->viewType == kCameraChase)
        c->ticks = 0;
}

void comdataResetView(int32_t cam, uint8_t type)
{
    CameraRec*    c   = cameraOf(cam);
    const uint8_t old = c->viewType;
    c->ticks          = 0;
    c->cut            = 0;
    c->flags &= uint8_t(~kNoClamps);
    if (old == kCameraReplay || old == kCameraOrbit || old == kCameraSpot)
        c->cut = 1;
    // The horizon comes back here even if the new type is chase again; the last test of this
    // function then switches it off once more.
    if (old == kCameraChase && c->viewMode == kCameraEyeMode) {
        c->cut = 1;
        qglEnableHorizon();
    }
    if (type == kCameraOrbit || type == kCameraSpot) {
        c->cut = 1;
        c->flags |= kNoClamps;
    }
    if (type == kCameraReplay) {
        c->cut = 1;
        // comdataSetView clears kCameraAutoAdvance at its end, so the flag can be set only after
        // this call.
        comdataSetView(cam, 6);
        c->flags = uint8_t((c->flags | kCameraAutoAdvance) & ~kCameraChangeDue);
    }
    // the rider's eye is at the rider whenever it is chosen, as entering its
    // mode makes it
    if (type == kCameraChase && c->viewMode == kCameraEyeMode) {
        c->cut = 1;
        c->flags |= kNoClamps;
        qglDisableHorizon();
    }
    c->viewType = type;
}

void comdataSetView(int32_t cam, uint8_t view)
{
    CameraRec*      c = cameraOf(cam);
    const RiderRec* r = riderOf(cam);
    c->ticks          = 0;
    c->viewStep       = 0;
    c->cut            = 1;
    if (isFixedSpot(view))
        cameraPlaceSpot(c, r, view);
    const uint8_t s = r->physState;
    if (cameraPlaybackActive() != 1 && view <= 8 &&
        (s == kPhysAir || s == kPhysGrindIn || s == kPhysGrind || s == kPhysStallIn)) {
        // The random number is drawn only when the tests above pass. Half the draws set a fade:
        // with bit 1 clear, rnd & 3 is 0 or 1, so 4 sets kCameraFadeA, 5 the bit above it, and 6
        // or 7 none.
        const uint32_t rnd = qmathRandom();
        if (!(rnd & 2))
            c->flags |= uint8_t(kCameraFadeA << (rnd & 3));
    }
    c->viewIndex = view;
    c->flags &= uint8_t(~(kCameraAutoAdvance | kCameraChangeDue));
}
