/*
 * Moves the game's 2D draws into a 4:3 box when the window has another shape. Once installed in
 * the engine's primitive slot, wideIm2DPrimitive classifies a draw by its horizontal span, maps a
 * copy of its vertices into the box, clips what sticks out and hands the result to the function it
 * replaced. gHudAnchor, set from outside before a draw, picks the side the box sits on. The
 * extents noted on the way gather across draws until drvWideTakeExtents copies and clears them.
 */
#include "driver/drvwide2d.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Qge/Com/QglTw/qtwapp.h"
#include "driver/drvbatch.h"
#include "driver/drvcamera.h"
#include "driver/drvwide.h"
#include "platform/vsllog.h"
#include "tessel/camera/twcamera.h"
#include "tessel/core/twengine.h"
#include "tessel/im/twd3d.h"
#include "tessel/im/twim2d.h"
#include "tessel/raster/twraster.h"

uint8_t gHudAnchor;

namespace {
TwIm2DRenderPrimitiveFunc gWrapped;

// Scratch for the moved copy and the clipper's two polygons, kept across draws.
struct Scratch {
    TwIm2DVertex* copy;
    TwIm2DVertex* temp;
    TwIm2DVertex* out;
    int32_t       copyCap, tempCap, outCap;
};
Scratch gScratch;
DrvWideExtent gExtents[kDrvWideExtents];

// The first vertex of the first draw seeds both ends, since a cleared record holds 0, which would
// otherwise count as a position. The callers pass at least one vertex.
void noteExtent(int32_t slot, const TwIm2DVertex* v, int32_t n, int32_t axis)
{
    DrvWideExtent& e = gExtents[slot];
    for (int32_t i = 0; i < n; i++) {
        const double p = axis ? v[i].y : v[i].x;
        if (e.draws == 0 && i == 0)
            e.lo = e.hi = p;
        e.lo = p < e.lo ? p : e.lo;
        e.hi = p > e.hi ? p : e.hi;
    }
    e.axis = axis;
    e.draws++;
}

constexpr int32_t kMaxVertices = 1 << 24;

// When realloc fails the old block survives and neither array nor cap is written, so the pair
// still matches.
bool growOne(TwIm2DVertex** array, int32_t* cap, int32_t need)
{
    if (*cap >= need)
        return true;
    void* grown = realloc(*array, size_t(need) * sizeof(TwIm2DVertex));
    if (!grown)
        return false;
    *array = static_cast<TwIm2DVertex*>(grown);
    *cap   = need;
    return true;
}

// A fan's clip against two bounds can give more than count + 2 vertices when
// the fan is not convex: the arrays take what the clipper can write.
bool growScratch(int32_t count)
{
    if (count > kMaxVertices)
        return false;
    const int32_t temp = drvWideClipCapacity(count);
    return growOne(&gScratch.copy, &gScratch.copyCap, count) && growOne(&gScratch.temp, &gScratch.tempCap, temp) &&
           growOne(&gScratch.out, &gScratch.outCap, drvWideClipCapacity(temp));
}

// The mode covers this one draw and returns to 0, so it does not leak into later ones.
int32_t drawWith(int32_t mode, int32_t type, TwIm2DVertex* vertices, int32_t count)
{
    drvDrawSetUiMode(mode);
    const int32_t result = gWrapped ? gWrapped(type, vertices, count) : 0;
    drvDrawSetUiMode(0);
    return result;
}

double coord(const TwIm2DVertex& v, int32_t axis) { return axis ? v.y : v.x; }

float lerp(float a, float b, double t) { return float(double(a) + (double(b) - double(a)) * t); }

uint32_t lerpColour(uint32_t a, uint32_t b, double t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        double       c  = std::floor(ca + (cb - ca) * t + 0.5);
        c               = c < 0 ? 0 : c > 255 ? 255 : c;
        out |= uint32_t(c) << shift;
    }
    return out;
}

// Where the edge a-b crosses the bound.
TwIm2DVertex cut(const TwIm2DVertex& a, const TwIm2DVertex& b, int32_t axis, double bound)
{
    const double pa = coord(a, axis), pb = coord(b, axis);
    // Callers cut only edges whose ends lie on different sides of the bound, so pb - pa is not
    // zero. From 200 to 300 with the bound at 240, t is 0.4.
    const double t  = (bound - pa) / (pb - pa);
    TwIm2DVertex r;
    if (axis == 0) {
        r.x = float(bound);
        r.y = lerp(a.y, b.y, t);
    } else {
        r.x = lerp(a.x, b.x, t);
        r.y = float(bound);
    }
    r.z        = lerp(a.z, b.z, t);
    r.rhw      = lerp(a.rhw, b.rhw, t);
    r.diffuse  = lerpColour(a.diffuse, b.diffuse, t);
    r.specular = lerpColour(a.specular, b.specular, t);
    r.u        = lerp(a.u, b.u, t);
    r.v        = lerp(a.v, b.v, t);
    return r;
}

// One Sutherland-Hodgman pass: keeps the side where (coord - bound) * side >= 0.
int32_t clipPass(const TwIm2DVertex* in, int32_t n, int32_t axis, double bound, double side, TwIm2DVertex* out,
                 int32_t cap)
{
    // The edge from the last vertex back to the first closes the polygon, and points on the bound
    // are kept. With the low bound at 240, a quad with x 200, 300, 300, 200 becomes 240, 300, 300,
    // 240.
    int32_t m = 0;
    for (int32_t i = 0; i < n; i++) {
        const TwIm2DVertex& p   = in[i];
        const TwIm2DVertex& q   = in[(i + 1) % n];
        const bool          pIn = (coord(p, axis) - bound) * side >= 0;
        const bool          qIn = (coord(q, axis) - bound) * side >= 0;
        if (pIn && m < cap)
            out[m++] = p;
        if (pIn != qIn && m < cap)
            out[m++] = cut(p, q, axis, bound);
    }
    return m;
}
}  // namespace

// The engine device must exist by now. A second call finds wideIm2DPrimitive in the slot and does
// nothing; wrapping it again would make the funnel call itself without end.
void drvWideInstall2D()
{
    const WideConfig* c      = drvWideConfig();
    TwDevice*         device = twD3DEngineDevice;
    if ((!c->widescreen && !c->uiFilter) || !device || device->im2DRenderPrimitive == wideIm2DPrimitive)
        return;
    gWrapped                     = device->im2DRenderPrimitive;
    device->im2DRenderPrimitive = wideIm2DPrimitive;
    vslLog("wide: Im2D funnel wrapped (fpIm2DRenderPrimitive); ui_filter %d\n", c->uiFilter);
}

void drvWideTakeExtents(DrvWideExtent* all)
{
    std::memcpy(all, gExtents, sizeof gExtents);
    std::memset(gExtents, 0, sizeof gExtents);
}

int32_t drvWideClassify(const TwIm2DVertex* v, int32_t count, int32_t width, int textured)
{
    if (count <= 0)
        return kDrvWideOther;
    float lo = v[0].x, hi = v[0].x;
    for (int32_t i = 1; i < count; i++) {
        lo = v[i].x < lo ? v[i].x : lo;
        hi = v[i].x > hi ? v[i].x : hi;
    }
    // The slack is two units of a 640-wide layout. At 1920 it is 6, so the span must run from 6 or
    // less to 1914 or more; height plays no part.
    const double edge = 2.0 * width / 640.0;
    if (lo > edge || hi < width - edge)
        return kDrvWideOther;
    return textured ? kDrvWidePictureFull : kDrvWideFlatFull;
}

// Flat full-width elements stay stretched so that they still cover the margins; pictures stay only
// with menus 1, the rest only with hud 2.
int32_t drvWideMoves(int32_t elementClass, const WideConfig* c)
{
    if (elementClass == kDrvWideFlatFull)
        return 0;
    if (elementClass == kDrvWidePictureFull)
        return c->menus != 1;
    return c->hud != 2;
}

void drvWideBars(int32_t w, int32_t h)
{
    if (drvWideIs43(w, h))
        return;
    const DrvWideArea a = drvWideArea(w, h);
    if (a.axis == 0) {
        drvDrawFillRect(0, 0, float(a.start), float(h));
        drvDrawFillRect(float(a.start + a.size), 0, float(w), float(h));
    } else {
        drvDrawFillRect(0, 0, float(w), float(a.start));
        drvDrawFillRect(0, float(a.start + a.size), float(w), float(h));
    }
}

// Scales the whole window onto the band in place, along the band's axis only. With a band of 1440
// starting at 240 in a 1920 window, x 0 goes to 240 and 1920 to 1680.
DrvWideBounds drvWideMap2D(TwIm2DVertex* v, int32_t count, int32_t w, int32_t h)
{
    const DrvWideArea a    = drvWideArea(w, h);
    const double      full = a.axis == 0 ? double(w) : double(h);
    for (int32_t i = 0; i < count; i++) {
        float& p = a.axis == 0 ? v[i].x : v[i].y;
        p        = float(p * a.size / full + a.start);
    }
    return {a.axis, a.start, a.start + a.size};
}

DrvWideBounds drvWideMapHud(TwIm2DVertex* v, int32_t count, int32_t w, int32_t h, int32_t anchor,
                            int32_t hudAspect)
{
    const bool wide = int64_t(h) * 4 < int64_t(w) * 3;
    if ((anchor != kDrvHudLeft && anchor != kDrvHudRight) || !wide)
        return drvWideMap2D(v, count, w, h);
    // At 1920x1080 the box is 1440 wide. With hudAspect 160 the area is 1728 and t is 96, so the
    // box starts at 96 on the left or 384 on the right; with 0 it starts at 0 or 480. Clamping the
    // area between box and window keeps the box inside both.
    const double box  = 4.0 * h / 3.0;
    double       area = hudAspect > 0 ? double(h) * hudAspect / 100.0 : double(w);
    area              = area < box ? box : area > w ? double(w) : area;
    const int32_t t   = (w - int32_t(std::floor(area + 0.5))) / 2;
    const double  u   = anchor == kDrvHudLeft ? double(t) : w - t - box;
    for (int32_t i = 0; i < count; i++)
        v[i].x = float(v[i].x * box / w + u);
    return {0, u, u + box};
}

int32_t drvWideOutside(const TwIm2DVertex* v, int32_t count, DrvWideBounds b)
{
    for (int32_t i = 0; i < count; i++) {
        const double p = coord(v[i], b.axis);
        if (p < b.lo || p > b.hi)
            return 1;
    }
    return 0;
}

int32_t drvWideClipLines(const TwIm2DVertex* in, int32_t count, DrvWideBounds b, TwIm2DVertex* out)
{
    int32_t n = 0;
    for (int32_t i = 0; i + 1 < count; i += 2) {
        const TwIm2DVertex &a = in[i], &c = in[i + 1];
        const double        pa = coord(a, b.axis), pc = coord(c, b.axis);
        if ((pa < b.lo && pc < b.lo) || (pa > b.hi && pc > b.hi))
            continue;
        // Both ends are cut from the original a and c, so a line from 100 to 1800 in 240..1680
        // becomes 240 to 1680. Having skipped lines wholly beyond one bound, cut does not divide
        // by zero.
        out[n]     = pa < b.lo ? cut(a, c, b.axis, b.lo) : pa > b.hi ? cut(a, c, b.axis, b.hi) : a;
        out[n + 1] = pc < b.lo ? cut(a, c, b.axis, b.lo) : pc > b.hi ? cut(a, c, b.axis, b.hi) : c;
        n += 2;
    }
    return n;
}

// Each crossing edge leaving the kept side adds one vertex, and at most every
// other edge can: n + n / 2 (a convex polygon gains at most one).
int32_t drvWideClipCapacity(int32_t count) { return count + count / 2 + 2; }

int32_t drvWideClipFan(const TwIm2DVertex* in, int32_t count, DrvWideBounds b, TwIm2DVertex* temp,
                       TwIm2DVertex* out)
{
    // These capacities must match what growScratch reserved: 4 vertices need 8 in temp and 14 in
    // out.
    const int32_t tempCap = drvWideClipCapacity(count);
    const int32_t m       = clipPass(in, count, b.axis, b.lo, 1.0, temp, tempCap);
    if (m < 3)
        return 0;
    const int32_t n = clipPass(temp, m, b.axis, b.hi, -1.0, out, drvWideClipCapacity(tempCap));
    return n < 3 ? 0 : n;
}

int32_t wideIm2DPrimitive(int32_t type, TwIm2DVertex* v, int32_t count)
{
    TwCamera* camera = drvCameraCurrent();
    TwRaster* frame  = camera ? TwCameraGetRaster(camera) : nullptr;
    const int64_t w = gQtwScreenW, h = gQtwScreenH;
    // Outside a camera update, or on a raster of another size, the draw keeps its coordinates and
    // the interface filter is not set for it.
    if (!v || count <= 0 || !drvCameraUpdating() || !frame || TwRasterGetWidth(frame) != w ||
        TwRasterGetHeight(frame) != h)
        return gWrapped ? gWrapped(type, v, count) : 0;
    const WideConfig* c = drvWideConfig();
    const int32_t     m = c->uiFilter;
    const int32_t     W = int32_t(w), H = int32_t(h);
    if (!c->widescreen || drvWideIs43(W, H))
        return drawWith(m, type, v, count);

    const int32_t kind = drvWideClassify(v, count, W, twD3DStateGroup.textureRaster != nullptr);
    // If the scratch arrays cannot grow, the draw goes out unmoved instead of being dropped.
    if (!drvWideMoves(kind, c) || !growScratch(count))
        return drawWith(m, type, v, count);
    // The order layers the picture: bars first, then the optional blurred copy, and the moved
    // picture last on top.
    if (kind == kDrvWidePictureFull)
        drvWideBars(W, H);
    if (kind == kDrvWidePictureFull && c->menus == 2)
        drawWith(3, type, v, count);  // stretched and blurred over the bars

    TwIm2DVertex* moved = gScratch.copy;
    std::memcpy(moved, v, size_t(count) * sizeof *v);
    const DrvWideBounds b = gHudAnchor ? drvWideMapHud(moved, count, W, H, gHudAnchor, c->hudAspect)
                                       : drvWideMap2D(moved, count, W, H);
    if (kind == kDrvWidePictureFull)
        noteExtent(kDrvWideExtentPicture, moved, count, b.axis);
    int32_t n = count;
    if (drvWideOutside(moved, count, b)) {
        if (type == twPrimTypeLineList) {
            n     = drvWideClipLines(moved, count, b, gScratch.out);
            moved = gScratch.out;
        } else if (type == twPrimTypeTriFan) {
            n     = drvWideClipFan(moved, count, b, gScratch.temp, gScratch.out);
            moved = gScratch.out;
        }
        // The whole draw fell outside the box, so 1 is returned without calling the wrapped
        // function.
        if (n == 0)
            return 1;
    }
    // A full-screen picture is noted twice, before the clip in its own slot and here under its
    // anchor. An anchor of 4 or more goes to slot 0, which keeps it out of the picture slot and
    // inside the array.
    noteExtent(gHudAnchor < 4 ? gHudAnchor : 0, moved, n, b.axis);
    return drawWith(m, type, moved, n);
}
