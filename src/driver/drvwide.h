#pragma once
#include <cstdint>

#include "platform/vslpatch.h"

struct QtwCamera;

// The widescreen settings, read once (and again when the settings table reloads).
struct WideConfig {
    int32_t widescreen;   // non-zero: widescreen handling on
    int32_t aspect;       // 1 widen (taller on a tall window), 2 derive the vertical, else none
    int32_t fovScale;     // percent, 10..400
    int32_t maxHfov;      // degrees, 1..179; otherwise no limit
    int32_t hud;          // 1 at the HUD area's sides, 2 stretched, else in the 4:3 middle
    int32_t hudAspect;    // HUD area width as aspect x 100; 0 the whole window
    int32_t menus;        // full-screen pictures: 1 stretched, 2 blurred sides, else bars
    int32_t movies;       // 0 kept 4:3, else stretched
    int32_t scaleFilter;  // present scaling
    int32_t uiFilter;     // interface filter of 2D draws, 0..2
};
const WideConfig* drvWideConfig();

struct DrvPresentRect {
    int32_t x, y, width, height;
    int32_t nearest;  // 1: nearest filtering, 0: linear
};

// Where a source picture lands in the window: scale_filter 0 fits with linear
// filtering, 1 fits with nearest, 2 takes whole multiples when the window allows.
DrvPresentRect drvWidePresentRect(int32_t mode, int32_t sourceWidth, int32_t sourceHeight, int32_t windowWidth,
                                  int32_t windowHeight);

void             drvWideInstall();    // the field-of-view hook on the engine's camera slots
const JumpPatch* drvWideJumps(uint32_t* count);
void             wideDrawList(uint32_t* head);

// The engine's set-field-of-view, then the view window widened for the record's shape.
void wideSetFov(QtwCamera* record, uint16_t angle);
// A view window (x, y) for a width x height camera: 1 and the new window when it changes.
int  drvWideViewWindow(const WideConfig* config, int32_t width, int32_t height, float* x, float* y);

// Window shape: 4:3 exactly by integer products.
int32_t drvWideIs43(int32_t width, int32_t height);
// The centred 4:3 band: on a wide target along x, on a tall one along y.
struct DrvWideArea {
    int32_t axis;   // 0 x, 1 y
    double  start;  // where the band begins on that axis
    double  size;   // its extent
};
DrvWideArea drvWideArea(int32_t width, int32_t height);

// A movie's destination {x, y, width, height} on a width x height target, moved
// into the 4:3 area unless movies are stretched or widescreen is off.
void drvWideMovieRect(int32_t* rect, int32_t targetWidth, int32_t targetHeight);
