#pragma once
// The widescreen funnel on Tessel's Im2D primitive slot: every 2D draw of the
// game is classified, moved into the 4:3 area (or a HUD side) and clipped to it.
#include <cstdint>

struct TwIm2DVertex;
struct WideConfig;

enum : int32_t { kDrvWideOther = 0, kDrvWideFlatFull = 1, kDrvWidePictureFull = 2 };
enum : uint8_t { kDrvHudNone = 0, kDrvHudLeft = 1, kDrvHudCentre = 2, kDrvHudRight = 3 };

// The anchor of the packet wideDrawList is drawing; 0 outside it.
extern uint8_t gHudAnchor;

void    drvWideInstall2D();
// Where the funnel put the draws since the last take, along the moved axis:
// by HUD anchor (index 0 the unanchored ones) after their clip, and the
// full-screen pictures before theirs; cleared by the take.
struct DrvWideExtent {
    int32_t draws;
    int32_t axis;
    double  lo, hi;
};
constexpr int32_t kDrvWideExtentPicture = 4;
constexpr int32_t kDrvWideExtents       = 5;
void drvWideTakeExtents(DrvWideExtent* all);
int32_t wideIm2DPrimitive(int32_t type, TwIm2DVertex* vertices, int32_t count);

// 1 untextured, 2 textured when the element spans the full width; else 0.
int32_t drvWideClassify(const TwIm2DVertex* vertices, int32_t count, int32_t width, int textured);
int32_t drvWideMoves(int32_t elementClass, const WideConfig* config);
// Opaque black over the margins outside the 4:3 area.
void    drvWideBars(int32_t width, int32_t height);

// Where the moved vertices may lie: [lo, hi] on x (axis 0) or y (axis 1).
struct DrvWideBounds {
    int32_t axis;
    double  lo, hi;
};
DrvWideBounds drvWideMap2D(TwIm2DVertex* vertices, int32_t count, int32_t width, int32_t height);
DrvWideBounds drvWideMapHud(TwIm2DVertex* vertices, int32_t count, int32_t width, int32_t height, int32_t anchor,
                            int32_t hudAspect);
int32_t       drvWideOutside(const TwIm2DVertex* vertices, int32_t count, DrvWideBounds bounds);

// Clipping to the bounds; each returns the vertices written to out.
int32_t drvWideClipLines(const TwIm2DVertex* in, int32_t count, DrvWideBounds bounds, TwIm2DVertex* out);
// Vertices one bound's clip can give a polygon of count vertices, convex or not.
int32_t drvWideClipCapacity(int32_t count);
// temp holds drvWideClipCapacity(count), out drvWideClipCapacity of that.
int32_t drvWideClipFan(const TwIm2DVertex* in, int32_t count, DrvWideBounds bounds, TwIm2DVertex* temp,
                       TwIm2DVertex* out);
