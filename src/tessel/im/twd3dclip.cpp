// The clipper: cuts a line or triangle against the planes its vertices
// violate, appending the new vertices after the level's used ones, and emits
// what is left as indexed lines or a fan.
#include <cmath>

#include "tessel/im/twd3d.h"
#include "tessel/im/twd3dim3d.h"
#include "tessel/im/twrenderstate.h"

namespace {
using Interp = void (*)(TwD3DCamVertex* n, const TwD3DCamVertex* o, const TwD3DCamVertex* i, TwIm2DVertex* nt,
                        const TwIm2DVertex* ot, const TwIm2DVertex* it);

// The crossing functions of one projection. kPerspPlanes and kParallelPlanes fill it by position,
// so the members and both tables must keep the same order. parallel tells fillRingTL whether to
// divide by z.
struct PlaneSet {
    Interp  nearPlane, farPlane, top, bottom, left, right;
    int32_t parallel;
};

// Has to be a power of two, because positions are wrapped by masking with kRingSize - 1. Cutting a
// convex polygon by one plane adds at most one vertex to it, so a triangle has at most nine after
// six planes.
constexpr int32_t kRingSize = 16;

// Holds the vertex numbers of the shape being cut. A pass reads from start up to end, writes its
// result behind end and then makes that result the new contents. Positions only grow, and the mask
// folds them: position 17 uses slot 1.
struct Ring {
    int32_t v[kRingSize];
    int32_t start, end;  // positions, taken modulo 16
    int32_t at(int32_t position) const { return v[position & (kRingSize - 1)]; }
    void    put(int32_t position, int32_t vertex) { v[position & (kRingSize - 1)] = vertex; }
    int32_t count() const { return end - start; }
};

// Per byte: O + floor((I − O) · w / 256), w the integer part of t · 255 modulo 256.
uint32_t blend(uint32_t o, uint32_t i, float t)
{
    // The weight stops at 255 while the shift divides by 256, and the shift rounds down. With t =
    // 1, a byte going from 0 to 255 gives 65025 >> 8 = 254, and one going from 255 to 0 gives 255
    // - 255 = 0. The result stays between the two inputs, so no byte spills into its neighbour.
    const float f = t * 255.0f;
    const int32_t w = f < 1.0f ? 0 : int32_t(twD3DRound(f) & 0xFF);
    uint32_t      out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int32_t ob = int32_t((o >> shift) & 0xFF), ib = int32_t((i >> shift) & 0xFF);
        out |= uint32_t(ob + (((ib - ob) * w) >> 8)) << shift;
    }
    return out;
}

float lerp(float o, float i, float t) { return o + (i - o) * t; }

void common(TwD3DCamVertex* n, const TwD3DCamVertex* o, const TwD3DCamVertex* i, TwIm2DVertex* nt,
            const TwIm2DVertex* ot, const TwIm2DVertex* it, float t)
{
    n->u        = lerp(o->u, i->u, t);
    n->v        = lerp(o->v, i->v, t);
    nt->diffuse = blend(ot->diffuse, it->diffuse, t);
}

uint8_t xBits(float x, float edge)
{
    // Testing the sign bit makes -0.0 count as outside, as clipCode does in the transform. The far
    // edge is inclusive: x equal to edge gets no bit.
    if (std::signbit(x))
        return kTwClipLeft;
    return x > edge ? kTwClipRight : 0;
}

uint8_t yBits(float y, float edge)
{
    if (std::signbit(y))
        return kTwClipTop;
    return y > edge ? kTwClipBottom : 0;
}

// Near and far, both projections: z fixed on the plane.
void interpZ(TwD3DCamVertex* n, const TwD3DCamVertex* o, const TwD3DCamVertex* i, TwIm2DVertex* nt,
             const TwIm2DVertex* ot, const TwIm2DVertex* it, float plane, uint8_t bit, bool parallel)
{
    // t runs from the outside vertex to the inside one. They lie on different sides of the plane,
    // so the divisor is not zero. With the plane at 1, o->z = 0.5 and i->z = 3, t is 0.2; an x
    // going from 0 to 10 becomes 2, which is past the edge of 1 and earns the right bit.
    const float t = (plane - o->z) / (i->z - o->z);
    n->x          = lerp(o->x, i->x, t);
    n->y          = lerp(o->y, i->y, t);
    // Assigned, not interpolated, so rounding cannot move the vertex off the plane.
    n->z          = plane;
    const float edge = parallel ? 1.0f : plane;
    // The side bits are computed for the new position, since O's describe another point and the
    // later stages cut by them. The plane's own bit stays set to mark a clipper vertex for
    // fillRingTL; that plane's pass is over, so it does not get the vertex cut again.
    n->clip          = uint8_t(bit | yBits(n->y, edge) | xBits(n->x, edge));
    common(n, o, i, nt, ot, it, t);
}

// Top and bottom: y fixed; the x bits are computed, the depth bits are O's.
void interpY(TwD3DCamVertex* n, const TwD3DCamVertex* o, const TwD3DCamVertex* i, TwIm2DVertex* nt,
             const TwIm2DVertex* ot, const TwIm2DVertex* it, float t, bool onZ, float y, uint8_t bit,
             bool parallel)
{
    n->x    = lerp(o->x, i->x, t);
    n->z    = lerp(o->z, i->z, t);
    // The perspective bottom plane is y = z, so y copies the new z and the two match exactly.
    n->y    = onZ ? n->z : y;
    // The left and right stage still has to run, so the x bits must fit the new position.
    n->clip = uint8_t(bit | (o->clip & 0xF0) | xBits(n->x, parallel ? 1.0f : n->z));
    common(n, o, i, nt, ot, it, t);
}

// Left and right: x fixed; everything else of O's code is kept.
void interpX(TwD3DCamVertex* n, const TwD3DCamVertex* o, const TwD3DCamVertex* i, TwIm2DVertex* nt,
             const TwIm2DVertex* ot, const TwIm2DVertex* it, float t, bool onZ, float x, uint8_t bit)
{
    n->y    = lerp(o->y, i->y, t);
    n->z    = lerp(o->z, i->z, t);
    n->x    = onZ ? n->z : x;
    // This is the last stage, so no other bits need recomputing. A top bit kept from O does not
    // mean the new vertex lies on the top edge; the masks in fillRingTL allow for that.
    n->clip = uint8_t(bit | (o->clip & ~(kTwClipLeft | kTwClipRight)));
    common(n, o, i, nt, ot, it, t);
}

#define TW_INTERP_ARGS                                                                                       \
    TwD3DCamVertex *n, const TwD3DCamVertex *o, const TwD3DCamVertex *i, TwIm2DVertex *nt,                   \
        const TwIm2DVertex *ot, const TwIm2DVertex *it
#define TW_INTERP_PASS n, o, i, nt, ot, it

void twD3DInterpNearPersp(TW_INTERP_ARGS) { interpZ(TW_INTERP_PASS, twD3DNearZ, kTwClipNear, false); }
void twD3DInterpFarPersp(TW_INTERP_ARGS) { interpZ(TW_INTERP_PASS, twD3DFarZ, kTwClipFar, false); }
void twD3DInterpNearParallel(TW_INTERP_ARGS) { interpZ(TW_INTERP_PASS, twD3DNearZ, kTwClipNear, true); }
void twD3DInterpFarParallel(TW_INTERP_ARGS) { interpZ(TW_INTERP_PASS, twD3DFarZ, kTwClipFar, true); }

void twD3DInterpTopPersp(TW_INTERP_ARGS)
{
    interpY(TW_INTERP_PASS, o->y / (o->y - i->y), false, 0.0f, kTwClipTop, false);
}
void twD3DInterpTopParallel(TW_INTERP_ARGS)
{
    interpY(TW_INTERP_PASS, o->y / (o->y - i->y), false, 0.0f, kTwClipTop, true);
}
void twD3DInterpBottomPersp(TW_INTERP_ARGS)
{
    const float od = o->y - o->z;
    interpY(TW_INTERP_PASS, od / (od - (i->y - i->z)), true, 0.0f, kTwClipBottom, false);
}
void twD3DInterpBottomParallel(TW_INTERP_ARGS)
{
    interpY(TW_INTERP_PASS, (1.0f - o->y) / (i->y - o->y), false, 1.0f, kTwClipBottom, true);
}
void twD3DInterpLeftPersp(TW_INTERP_ARGS) { interpX(TW_INTERP_PASS, o->x / (o->x - i->x), false, 0.0f, kTwClipLeft); }
void twD3DInterpLeftParallel(TW_INTERP_ARGS)
{
    interpX(TW_INTERP_PASS, o->x / (o->x - i->x), false, 0.0f, kTwClipLeft);
}
void twD3DInterpRightPersp(TW_INTERP_ARGS)
{
    const float od = o->x - o->z;
    interpX(TW_INTERP_PASS, od / (od - (i->x - i->z)), true, 0.0f, kTwClipRight);
}
void twD3DInterpRightParallel(TW_INTERP_ARGS)
{
    interpX(TW_INTERP_PASS, (1.0f - o->x) / (i->x - o->x), false, 1.0f, kTwClipRight);
}

const PlaneSet kPerspPlanes    = {twD3DInterpNearPersp, twD3DInterpFarPersp,  twD3DInterpTopPersp,
                                  twD3DInterpBottomPersp, twD3DInterpLeftPersp, twD3DInterpRightPersp, 0};
const PlaneSet kParallelPlanes = {twD3DInterpNearParallel,   twD3DInterpFarParallel,
                                  twD3DInterpTopParallel,    twD3DInterpBottomParallel,
                                  twD3DInterpLeftParallel,   twD3DInterpRightParallel, 1};

uint8_t codeOf(int32_t v) { return twD3DCamBase[v].clip; }

// A new vertex number past the used ones; -1 when the room the caller made is
// gone (only codes gone wrong through rounding get there).
int32_t newVertex(int32_t outside, int32_t inside, Interp interp)
{
    // Vertex numbers count from the level's base, while twD3DBufferSize counts from the start of
    // the buffers, so base is added for the test. The buffers are not grown here; roomToClip does
    // that before clipping starts.
    TwD3DIm3DLevel& l = *twD3DIm3DLevel;
    if (int64_t(l.base) + l.usedCount >= twD3DBufferSize)
        return -1;
    const int32_t n = l.usedCount++;
    // The outside vertex is passed first whichever way the edge is walked, so two triangles
    // sharing an edge compute the same crossing and leave no gap.
    interp(&twD3DCamBase[n], &twD3DCamBase[outside], &twD3DCamBase[inside], &twD3DTLBase[n], &twD3DTLBase[outside],
           &twD3DTLBase[inside]);
    return n;
}

// One plane over the polygon, from the closing edge on; -1 on a failure.
int32_t twD3DClipPolyPlane(Ring* ring, uint8_t bit, Interp interp)
{
    const int32_t n    = ring->count();
    int32_t       w    = ring->end;
    int32_t       prev = ring->at(ring->end - 1);
    for (int32_t k = 0; k < n; k++) {
        const int32_t cur     = ring->at(ring->start + k);
        const bool    prevOut = codeOf(prev) & bit, curOut = codeOf(cur) & bit;
        // the output may reuse only the slots of inputs already read
        if (w + 1 - ring->start - kRingSize > k)
            return -1;
        // Each step handles the edge from prev to cur: it emits prev if inside, then the crossing
        // if there is one. For a, b, c with only b outside, the result is c, a, the crossing of
        // ab, the crossing of bc. The output starts with the old last vertex, which clipTri undoes
        // for flat shading.
        if (!prevOut)
            ring->put(w++, prev);
        if (prevOut != curOut) {
            const int32_t v = prevOut ? newVertex(prev, cur, interp) : newVertex(cur, prev, interp);
            if (v < 0)
                return -1;
            ring->put(w++, v);
        }
        prev = cur;
    }
    ring->start = ring->end;
    ring->end   = w;
    return ring->count();
}

// Two vertices: the second if inside, the crossing, the first if inside.
int32_t twD3DClipLinePlane(Ring* ring, uint8_t bit, Interp interp)
{
    const int32_t a = ring->at(ring->start), b = ring->at(ring->start + 1);
    const bool    aOut = codeOf(a) & bit, bOut = codeOf(b) & bit;
    int32_t       w    = ring->end;
    // The ends come out in reverse order: with only b outside the result is the crossing, then a.
    // The final order so depends on how many planes cut the line, and clipLine checks where a
    // ended up.
    if (!bOut)
        ring->put(w++, b);
    if (aOut != bOut) {
        const int32_t v = aOut ? newVertex(a, b, interp) : newVertex(b, a, interp);
        if (v < 0)
            return -1;
        ring->put(w++, v);
    }
    if (!aOut)
        ring->put(w++, a);
    ring->start = ring->end;
    ring->end   = w;
    return ring->count();
}

uint8_t ringCodes(const Ring& ring)
{
    uint8_t o = 0;
    for (int32_t p = ring.start; p < ring.end; p++)
        o |= codeOf(ring.at(p));
    return o;
}

// Uses the same start, end and scale as transformFog, so cut vertices are fogged like the
// transformed ones.
int32_t fogIndex(float z)
{
    if (z < twD3DFogStart)
        return 0;
    if (z > twD3DFogEnd)
        return 255;
    return twD3DFogClamp((z - twD3DFogStart) * twD3DFogScale);
}

// Screen data of the clipper's vertices; those on a plane land exactly on the
// screen or depth edge.
void fillRingTL(const Ring& ring, int32_t parallel)
{
    for (int32_t p = ring.start; p < ring.end; p++) {
        const int32_t         v = ring.at(p);
        const TwD3DCamVertex& c = twD3DCamBase[v];
        // Vertices with code 0 are the caller's own, already projected by twD3DIm3DTransform. The
        // caller's vertices with a bit set have been cut away by now.
        if (!(c.clip & kTwClipAll))
            continue;
        TwIm2DVertex& s     = twD3DTLBase[v];
        // Used only in perspective, where the near pass has already removed smaller z values. A
        // parallel camera leaves q unused.
        const float   q     = 1.0f / c.z;
        const float   depth = parallel ? c.z : q;
        s.rhw               = parallel ? 1.0f : q;
        s.specular          = twD3DFogAlphaTable[fogIndex(c.z)];
        // Each mask also covers the bits of the later stages, so only the plane that made the
        // vertex last sets an exact edge. A vertex with left and top bits gets the exact left x,
        // but 0x0F matches neither y case and y is projected, as the top bit may only be inherited
        // from O.
        switch (c.clip & 0x03) {
        case kTwClipLeft: s.x = twD3DXOffset; break;
        case kTwClipRight: s.x = twD3DXOffset + twD3DXScale; break;
        default: s.x = (parallel ? c.x : c.x * q) * twD3DXScale + twD3DXOffset; break;
        }
        switch (c.clip & 0x0F) {
        case kTwClipTop: s.y = twD3DYOffset; break;
        case kTwClipBottom: s.y = twD3DYOffset + twD3DYScale; break;
        default: s.y = (parallel ? c.y : c.y * q) * twD3DYScale + twD3DYOffset; break;
        }
        switch (c.clip & kTwClipAll) {
        case kTwClipNear: s.z = twD3DNearScreenZ; break;
        case kTwClipFar: s.z = twD3DFarScreenZ; break;
        default: s.z = twD3DZScale * depth + twD3DZShift; break;
        }
        s.u = c.u;
        s.v = c.v;
    }
}

enum Outcome { kGone, kFailed, kKept };

// The three plane stages; kGone when fewer than `least` vertices are left.
Outcome clipStages(Ring* ring, uint8_t o, const PlaneSet& planes, int32_t least,
                   int32_t (*pass)(Ring*, uint8_t, Interp))
{
    struct Stage {
        uint8_t bits;
        uint8_t first, second;
        Interp  a, b;
    };
    // The order matters. The depth pass recomputes the x and y bits, the y pass recomputes the x
    // bits, and the x pass recomputes none. Depth also comes first because the perspective side
    // planes are compared with z.
    const Stage stages[3] = {
        {kTwClipNear | kTwClipFar, kTwClipNear, kTwClipFar, planes.nearPlane, planes.farPlane},
        {kTwClipTop | kTwClipBottom, kTwClipTop, kTwClipBottom, planes.top, planes.bottom},
        {kTwClipLeft | kTwClipRight, kTwClipLeft, kTwClipRight, planes.left, planes.right},
    };
    for (const Stage& s : stages) {
        if (!(o & s.bits))
            continue;
        for (int side = 0; side < 2; side++) {
            const uint8_t bit = side ? s.second : s.first;
            if (!(o & bit))
                continue;
            const int32_t n = pass(ring, bit, side ? s.b : s.a);
            if (n < 0)
                return kFailed;
            if (n < least)
                return kGone;
        }
        // New vertices carry new codes and cut ones are gone, so a later stage may no longer be
        // needed.
        o = ringCodes(*ring);
    }
    return kKept;
}

int32_t clipTri(int32_t a, int32_t b, int32_t c, const PlaneSet& planes)
{
    Ring ring  = {{a, b, c}, 0, 3};
    const Outcome r = clipStages(&ring, uint8_t(codeOf(a) | codeOf(b) | codeOf(c)), planes, 3, twD3DClipPolyPlane);
    // A shape cut away entirely counts as success with nothing to draw; only kFailed returns 0.
    if (r != kKept)
        return r == kGone;
    fillRingTL(ring, planes.parallel);
    if (!twIm3DGouraud) {
        // flat shading takes the first vertex's colour: start the fan at a, or
        // at a vertex of the clipper's that takes a's colour
        const int32_t created = twD3DIm3DLevel->vertexCount;
        // With only b cut the ring is c, a, ab, bc, and one turn brings a to the front. With only
        // a cut it is c, ac, ab, b, and the turn stops at ac, which then takes a's colour.
        for (int32_t turns = 0; ring.at(ring.start) != a && ring.at(ring.start) < created && turns < kRingSize;
             turns++) {
            ring.put(ring.end++, ring.at(ring.start));
            ring.start++;
        }
        if (ring.at(ring.start) != a)
            twD3DTLBase[ring.at(ring.start)].diffuse = twD3DTLBase[a].diffuse;
    }
    int32_t ok = 1;
    // A ring of n vertices gives n - 2 triangles, each naming the start vertex first, as flat
    // shading needs.
    for (int32_t k = ring.start + 1; k <= ring.end - 2; k++)
        ok &= twD3DIndexTri(ring.at(ring.start), ring.at(k), ring.at(k + 1));
    return ok;
}

int32_t clipLine(int32_t a, int32_t b, const PlaneSet& planes)
{
    Ring          ring = {{a, b}, 0, 2};
    const Outcome r    = clipStages(&ring, uint8_t(codeOf(a) | codeOf(b)), planes, 2, twD3DClipLinePlane);
    if (r != kKept)
        return r == kGone;
    fillRingTL(ring, planes.parallel);
    const int32_t first = ring.at(ring.start), second = ring.at(ring.start + 1);
    // Flat shading colours a line by its first vertex, so a must be named first, or its colour
    // moved to the vertex that is. Gouraud lines can go out in either order.
    if (twIm3DGouraud || first == a)
        return twD3DIndexLine(first, second);
    if (second == a)
        return twD3DIndexLine(a, first);
    // a was cut away: its colour goes to the vertex that replaced it
    if (first == b) {
        twD3DTLBase[second].diffuse = twD3DTLBase[a].diffuse;
        return twD3DIndexLine(second, b);
    }
    twD3DTLBase[first].diffuse = twD3DTLBase[a].diffuse;
    return twD3DIndexLine(first, second);
}
}  // namespace

int32_t twD3DClipTriPersp(int32_t a, int32_t b, int32_t c) { return clipTri(a, b, c, kPerspPlanes); }
int32_t twD3DClipTriParallel(int32_t a, int32_t b, int32_t c) { return clipTri(a, b, c, kParallelPlanes); }
int32_t twD3DClipLinePersp(int32_t a, int32_t b) { return clipLine(a, b, kPerspPlanes); }
int32_t twD3DClipLineParallel(int32_t a, int32_t b) { return clipLine(a, b, kParallelPlanes); }
