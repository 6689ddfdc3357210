// World collision: walks of the BSP down to the atomic sectors a shape
// reaches, then of each sector's collision tree over its polygons or of the
// atomics tied to it for collision. World coordinates are never negative, so
// the BSP walks compare float bit patterns as signed integers.
#include <emmintrin.h>

#include <bit>
#include <cmath>

#include "tessel/core/twerror.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/world/tpcollision.h"
#include "tessel/world/tpcollprim.h"
#include "tessel/world/tpworld.h"
#include "tessel/world/tpworldobj.h"

namespace {
// Each inner level leaves at most one sibling pending, so a walk needs no more slots than there
// are inner levels above the current node.
constexpr int32_t kTreeStackDepth = 16;

// Keeps the query's direction: p is the end nearer the line's start. The splits below preserve
// that, and the near-first order of the walks rests on it.
struct Segment {
    TwV3d p, q;
};

int32_t bits(float f) { return std::bit_cast<int32_t>(f); }
float   comp(const TwV3d& v, int32_t axis) { return (&v.x)[axis]; }
bool    negative(float f) { return bits(f) < 0; }

// The point where the segment crosses value on an axis, in double precision.
TwV3d crossing(const Segment& s, int32_t axis, float value)
{
    // The ends must differ on this axis or the division is by zero; callers split only when the
    // ends fall on different sides of the value.
    const double pa = comp(s.p, axis), qa = comp(s.q, axis);
    const double t  = (double(value) - pa) / (qa - pa);
    return {float(s.p.x + t * (double(s.q.x) - s.p.x)), float(s.p.y + t * (double(s.q.y) - s.p.y)),
            float(s.p.z + t * (double(s.q.z) - s.p.z))};
}

// -0.0 counts as negative too: its bit pattern is the lowest signed integer and would compare
// below every other value.
bool anyNegative(const TwV3d& v) { return negative(v.x) || negative(v.y) || negative(v.z); }

// A corner of the sphere's bounding box: side -1 the lower, +1 the upper.
TwV3d sphereCorner(const TwSphere& sphere, float side)
{
    const float r = side * sphere.radius;
    return {sphere.center.x + r, sphere.center.y + r, sphere.center.z + r};
}

// Atomic sectors whose region a box [inf, sup] reaches, left first; false
// when fn ended the walk.
template <typename Fn>
bool forSectorsInBox(void* root, const TwV3d& inf, const TwV3d& sup, Fn fn)
{
    void*   stack[kTpBspStackDepth];
    int32_t top  = 0;
    void*   node = root;
    while (node) {
        if (tpSectorIsAtomic(node)) {
            if (!fn(static_cast<TpWorldSector*>(node))) return false;
            node = top ? stack[--top] : nullptr;
            continue;
        }
        const TpBspNode* plane = static_cast<const TpBspNode*>(node);
        const int32_t    a     = plane->type / 4;
        // The left side reaches up to leftValue and the right side starts at rightValue, and the
        // walk lets the two overlap or leave a gap. With leftValue 12 and rightValue 8, a box from
        // 9 to 11 enters both; with 8 and 12 it enters neither, and the walk falls back to the
        // stack. The comparisons are strict, so a box that only touches a limit does not enter
        // that side.
        const bool       right = bits(plane->rightValue) < bits(comp(sup, a));
        if (bits(comp(inf, a)) < bits(plane->leftValue)) {
            if (right && top < kTpBspStackDepth) stack[top++] = plane->rightSubTree;
            node = plane->leftSubTree;
        } else if (right) {
            node = plane->rightSubTree;
        } else {
            node = top ? stack[--top] : nullptr;
        }
    }
    return true;
}

// Atomic sectors a segment passes through, each with the part of the segment
// inside its region; the part holding the start comes first.
template <typename Fn>
bool forSectorsOnLine(void* root, const Segment& whole, Fn fn)
{
    struct Pending {
        void*   node;
        Segment seg;
    };
    Pending stack[kTpBspStackDepth];
    int32_t top  = 0;
    void*   node = root;
    Segment seg  = whole;
    while (node) {
        if (tpSectorIsAtomic(node)) {
            if (!fn(static_cast<TpWorldSector*>(node), seg)) return false;
            if (!top) break;
            --top;
            node = stack[top].node;
            seg  = stack[top].seg;
            continue;
        }
        const TpBspNode* plane = static_cast<const TpBspNode*>(node);
        const int32_t    a     = plane->type / 4;
        const int32_t    p = bits(comp(seg.p, a)), q = bits(comp(seg.q, a));
        const int32_t    left = bits(plane->leftValue), right = bits(plane->rightValue);
        if (p < right && q < right) {
            node = plane->leftSubTree;
            continue;
        }
        if (p > left && q > left) {
            node = plane->rightSubTree;
            continue;
        }
        // At least one end is now within the left side's limit and at least one within the right
        // side's, so each side gets the segment clipped to its own limit. With leftValue 12 and
        // rightValue 8, a segment from 4 to 16 becomes 4 to 12 on the left and 8 to 16 on the
        // right; both parts cover the overlap.
        Segment below = seg, above = seg;
        if (p > left)
            below.p = crossing(seg, a, plane->leftValue);
        else if (q > left)
            below.q = crossing(seg, a, plane->leftValue);
        if (p < right)
            above.p = crossing(seg, a, plane->rightValue);
        else if (q < right)
            above.q = crossing(seg, a, plane->rightValue);
        // A start inside both sides leaves the choice to the direction of travel: with leftValue
        // 12 and rightValue 8, a segment from 9 to 13 has p < q, so the left part is walked first.
        const bool pBelow = p <= left, pAbove = p >= right;
        const bool leftFirst = pBelow && pAbove ? p < q : pBelow;
        if (top < kTpBspStackDepth)
            stack[top++] = leftFirst ? Pending{plane->rightSubTree, above} : Pending{plane->leftSubTree, below};
        node = leftFirst ? plane->leftSubTree : plane->rightSubTree;
        seg  = leftFirst ? below : above;
    }
    return true;
}

// A collision-tree node; inner nodes split on a sector vertex's coordinate.
struct TreeNode {
    bool    inner;
    int32_t axis;
    float   split;
    int32_t first, count;
};

// Nodes take three bytes and are numbered from 1, with children 2e and 2e + 1. Byte 0 holds the
// inner flag, the axis and a five-bit count, or just the count for a leaf. Byte 1 names the vertex
// that gives the split, and byte 2 is the first polygon. A byte 0 of 0xA3 is an inner node on axis
// 1 with three polygons. On a false result the split is not set, but inner is true, so the walks
// can tell the node from a leaf.
bool readNode(const TpWorldSector* s, int32_t index, TreeNode* n)
{
    const uint8_t* b = s->collisionTree + 3 * index;
    n->inner         = (b[0] & 0x80) != 0;
    n->first         = b[2];
    n->count         = n->inner ? b[0] & 0x1F : b[0];
    if (!n->inner) return true;
    n->axis = (b[0] >> 5) & 3;
    if (n->axis > 2 || b[1] >= s->numVertices) return false;  // a tree the sector cannot answer
    n->split = comp(s->vertices[b[1]], n->axis);
    return true;
}

template <typename Fn>
bool forPolygons(const TpWorldSector* s, int32_t first, int32_t count, Fn fn)
{
    for (int32_t i = first; i < first + count && i < s->numPolygons; ++i)
        if (!fn(i)) return false;
    return true;
}

// The sector's polygons a box [inf, sup] may touch; every polygon when the
// sector has no collision tree.
template <typename Fn>
bool forTreePolygonsInBox(const TpWorldSector* s, const TwV3d& inf, const TwV3d& sup, Fn fn)
{
    if (!s->collisionTree) return forPolygons(s, 0, s->numPolygons, fn);
    int32_t stack[kTreeStackDepth];
    int32_t top = 0, e = 1;
    for (;;) {
        TreeNode n;
        // A node that readNode refuses is passed over together with its subtree, and the walk goes
        // on with the pending nodes.
        if (readNode(s, e, &n) && n.inner) {
            const bool below = comp(inf, n.axis) - n.split < 0.0f;
            const bool above = n.split - comp(sup, n.axis) < 0.0f;
            int32_t    next  = 0;
            if (below) {
                next = 2 * e;
                if (above && top < kTreeStackDepth) stack[top++] = 2 * e + 1;
            } else if (above) {
                next = 2 * e + 1;
            } else if (top + 1 < kTreeStackDepth) {
                // a flat box lying on the split touches both sides
                next         = 2 * e;
                stack[top++] = 2 * e + 1;
            }
            // Inner nodes carry polygons of their own, which are tested whichever child the box
            // enters, and before that child.
            if (!forPolygons(s, n.first, n.count, fn)) return false;
            if (next) {
                e = next;
                continue;
            }
        } else if (!n.inner && !forPolygons(s, n.first, n.count, fn)) {
            return false;
        }
        if (!top) return true;
        e = stack[--top];
    }
}

// The sector's polygons along a segment, split at the tree's planes, as
// runs fn(first, count).
template <typename Fn>
bool forTreePolygonsOnLine(const TpWorldSector* s, const Segment& whole, Fn fn)
{
    if (!s->collisionTree) return fn(0, int32_t(s->numPolygons));
    struct Pending {
        int32_t node;
        Segment seg;
    };
    Pending stack[kTreeStackDepth];
    int32_t top = 0, e = 1;
    Segment seg = whole;
    for (;;) {
        TreeNode n;
        const bool valid = readNode(s, e, &n);
        if (valid && !fn(n.first, n.count)) return false;
        if (valid && n.inner) {
            const float ds = comp(seg.p, n.axis) - n.split, de = comp(seg.q, n.axis) - n.split;
            // A start exactly on the split gives +0 and belongs to the upper child. The ^ 1 below
            // turns a child into its sibling: node 3 has children 6 and 7, and 7 ^ 1 is 6.
            const int32_t near = negative(ds) ? 2 * e : 2 * e + 1;
            if (negative(ds) != negative(de) && top < kTreeStackDepth) {
                const TwV3d x  = crossing(seg, n.axis, n.split);
                stack[top++]   = {near ^ 1, {x, seg.q}};
                // Only the near part goes on. The far part, from x to the old end, must be on the
                // stack before this line overwrites that end.
                seg.q          = x;
            }
            e = near;
            continue;
        }
        if (!top) return true;
        --top;
        e   = stack[top].node;
        seg = stack[top].seg;
    }
}

// The sector's ties for collision; a marker tie after the current one keeps
// the place while callbacks add or remove atomics.
template <typename Fn>
bool forCollisionAtomics(TpWorldSector* s, Fn fn)
{
    TwLinkList* list = &s->collAtomicsInWorldSector;
    // Zeroed, so its atomic is null: a query started from a callback that meets this marker in the
    // list passes over it in sectorAtomics.
    TpTie       marker{};
    for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list);) {
        TwLLLink* m = &marker.lWorldSector;
        // The callback may unlink the current tie, so the way forward is held by the marker and
        // not by l or a saved next pointer, either of which could go stale.
        m->prev       = l;
        m->next       = l->next;
        l->next->prev = m;
        l->next       = m;
        const bool go = fn(TW_LLLINK_DATA(l, TpTie, lWorldSector)->atomic);
        // The next tie is read while the marker is still linked. The marker then leaves the list
        // before any return, because it lives in this stack frame.
        l             = m->next;
        twLLLinkRemove(m);
        if (!go) return false;
    }
    return true;
}

// The sectors an atomic is tied to.
template <typename Fn>
bool forAtomicSectors(TpAtomic* atomic, Fn fn)
{
    TwLinkList* list = &atomic->llWorldSectorsInAtomic;
    for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list);) {
        TwLLLink*      next   = l->next;
        TpWorldSector* sector = TW_LLLINK_DATA(l, TpTie, lAtomic)->worldSector;
        if (sector && !fn(sector)) return false;
        l = next;
    }
    return true;
}

struct Polygon {
    TwV3d* v[3];
};
Polygon polygonAt(const TpWorldSector* s, int32_t index)
{
    const TpWorldPolygon& p = s->polygons[index];
    return {{&s->vertices[p.vertIndex[0]], &s->vertices[p.vertIndex[1]], &s->vertices[p.vertIndex[2]]}};
}

void fillTriangle(TpCollTriangle* tri, const Polygon& p, int32_t index)
{
    tri->point       = *p.v[0];
    tri->index       = index;
    tri->vertices[0] = p.v[0];
    tri->vertices[1] = p.v[1];
    tri->vertices[2] = p.v[2];
}

// The line test on a run of polygons, two at a time: each lane does the
// scalar test's operations in its order, so its values are the scalar test's
// bits, and the masks keep the scalar test's outcomes, NaNs included (a
// compare that is false does not reject). Hits go to fn(index, distance) in
// polygon order; false when fn ended the walk.
template <typename Fn>
bool forLineHits(const TpWorldSector* s, int32_t first, int32_t count, const TpCollLine& line, Fn fn)
{
    const int32_t end = first + count < s->numPolygons ? first + count : s->numPolygons;
    const __m128d d0 = _mm_set1_pd(line.d[0]), d1 = _mm_set1_pd(line.d[1]), d2 = _mm_set1_pd(line.d[2]);
    const __m128d p0 = _mm_set1_pd(line.p[0]), p1 = _mm_set1_pd(line.p[1]), p2 = _mm_set1_pd(line.p[2]);
    const __m128d length = _mm_set1_pd(line.length), eps = _mm_set1_pd(1.0e-6), zero = _mm_setzero_pd();
    int32_t       i      = first;
    for (; i + 1 < end; i += 2) {
        const Polygon a = polygonAt(s, i), b = polygonAt(s, i + 1);
        // _mm_set_pd takes the high lane first, so polygon i sits in the low lane and shows up as
        // bit 0 of the masks.
        const auto    pair = [&](int32_t k, int32_t axis) {
            return _mm_set_pd(double(comp(*b.v[k], axis)), double(comp(*a.v[k], axis)));
        };
        const __m128d v0x = pair(0, 0), v0y = pair(0, 1), v0z = pair(0, 2);
        const __m128d e1x = _mm_sub_pd(pair(1, 0), v0x), e1y = _mm_sub_pd(pair(1, 1), v0y),
                      e1z = _mm_sub_pd(pair(1, 2), v0z);
        const __m128d e2x = _mm_sub_pd(pair(2, 0), v0x), e2y = _mm_sub_pd(pair(2, 1), v0y),
                      e2z = _mm_sub_pd(pair(2, 2), v0z);
        const __m128d pv0 = _mm_sub_pd(_mm_mul_pd(d1, e2z), _mm_mul_pd(d2, e2y));
        const __m128d pv1 = _mm_sub_pd(_mm_mul_pd(d2, e2x), _mm_mul_pd(d0, e2z));
        const __m128d pv2 = _mm_sub_pd(_mm_mul_pd(d0, e2y), _mm_mul_pd(d1, e2x));
        const __m128d det =
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(e1x, pv0), _mm_mul_pd(e1y, pv1)), _mm_mul_pd(e1z, pv2));
        const __m128d tx = _mm_sub_pd(p0, v0x), ty = _mm_sub_pd(p1, v0y), tz = _mm_sub_pd(p2, v0z);
        const __m128d u  = _mm_add_pd(_mm_add_pd(_mm_mul_pd(tx, pv0), _mm_mul_pd(ty, pv1)), _mm_mul_pd(tz, pv2));
        // cmpgt is false for NaN and so rejects it, as !(det > 1.0e-6) does. cmpnlt and cmpngt are
        // true for NaN and let it through, as u < 0.0 || u > det does. Using cmpge or cmple
        // instead would reject NaNs that the scalar test keeps.
        __m128d       m  = _mm_and_pd(_mm_cmpgt_pd(det, eps), _mm_and_pd(_mm_cmpnlt_pd(u, zero), _mm_cmpngt_pd(u, det)));
        if (!_mm_movemask_pd(m)) continue;  // nearly every pair ends here
        const __m128d q0 = _mm_sub_pd(_mm_mul_pd(ty, e1z), _mm_mul_pd(tz, e1y));
        const __m128d q1 = _mm_sub_pd(_mm_mul_pd(tz, e1x), _mm_mul_pd(tx, e1z));
        const __m128d q2 = _mm_sub_pd(_mm_mul_pd(tx, e1y), _mm_mul_pd(ty, e1x));
        const __m128d v  = _mm_add_pd(_mm_add_pd(_mm_mul_pd(d0, q0), _mm_mul_pd(d1, q1)), _mm_mul_pd(d2, q2));
        m = _mm_and_pd(m, _mm_and_pd(_mm_cmpnlt_pd(v, zero), _mm_cmpngt_pd(_mm_add_pd(u, v), det)));
        const __m128d t    = _mm_add_pd(_mm_add_pd(_mm_mul_pd(e2x, q0), _mm_mul_pd(e2y, q1)), _mm_mul_pd(e2z, q2));
        const __m128d span = _mm_mul_pd(det, length);
        // t still carries the factor det, so it is compared with det times the length. With det 2,
        // length 10 and t 5, span is 20 and the hit is reported at 0.25 of the line.
        m = _mm_and_pd(m, _mm_and_pd(_mm_cmpnlt_pd(t, zero), _mm_cmpngt_pd(t, span)));
        const int hits = _mm_movemask_pd(m);
        if (!hits) continue;
        alignas(16) double ts[2], spans[2];
        _mm_store_pd(ts, t);
        _mm_store_pd(spans, span);
        for (int k = 0; k < 2; ++k)
            if ((hits >> k & 1) && !fn(i + k, float(ts[k] / spans[k]))) return false;
    }
    if (i < end) {
        const Polygon p = polygonAt(s, i);
        float         d = 0.0f;
        if (tpCollLineTriangleImpl(&line, p.v[0], p.v[1], p.v[2], &d) && !fn(i, d)) return false;
    }
    return true;
}

// Atomic tests on world bounding spheres.

bool sphereHit(const TwSphere& query, const TwSphere& a, float* distance)
{
    const TwV3d d  = {a.center.x - query.center.x, a.center.y - query.center.y, a.center.z - query.center.z};
    const float dd = d.x * d.x + d.y * d.y + d.z * d.z;
    const float rr = (query.radius + a.radius) * (query.radius + a.radius);
    // Spheres that only touch do not hit, and two zero radii fail here as well, so the division
    // below does not see rr = 0. The distance runs from 0 at equal centres towards 1 at contact:
    // radii 2 and 3 with centres 4 apart give the root of 16 / 25, about 0.8.
    if (!(dd < rr)) return false;
    *distance = _twFastSqrt(std::bit_cast<uint32_t>(dd / rr));
    return true;
}

// Checks the sphere's reach on each axis separately, which amounts to testing its bounding box:
// near a corner of the query box an atomic can pass although its sphere stops short of the corner.
bool boxHit(const TwBBox& box, const TwSphere& a)
{
    for (int32_t i = 0; i < 3; ++i) {
        const float c = comp(a.center, i);
        if (!(c - a.radius < comp(box.sup, i) && c + a.radius > comp(box.inf, i))) return false;
    }
    return true;
}

// The whole query line: the atomic is hit when its sphere holds the start or
// the point of the segment nearest its centre.
struct FloatLine {
    TwV3d p, d;
    float length;
};
// Works in float throughout, unlike TpCollLine. A line of zero length gets a NaN direction, which
// leaves lineHit only its test for a start inside the sphere.
FloatLine floatLine(const TpLine& l)
{
    const TwV3d delta = {l.end.x - l.start.x, l.end.y - l.start.y, l.end.z - l.start.z};
    FloatLine   f;
    f.p      = l.start;
    f.length = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
    f.d      = {delta.x / f.length, delta.y / f.length, delta.z / f.length};
    return f;
}

// e is how far along the line the centre projects, and bb - e * e is the squared gap between
// centre and line. From the origin along x with length 10, a sphere at (4, 1, 0) with radius 2
// gives e = 4, bb = 17 and a squared gap of 1, within 4, so it hits at 0.4. The distance is
// written on misses too, and it is negative when the start is inside a sphere whose centre lies
// behind it.
bool lineHit(const FloatLine& l, const TwSphere& a, float* distance)
{
    const TwV3d b  = {a.center.x - l.p.x, a.center.y - l.p.y, a.center.z - l.p.z};
    const float e  = l.d.x * b.x + l.d.y * b.y + l.d.z * b.z;
    const float bb = b.x * b.x + b.y * b.y + b.z * b.z;
    const float rr = a.radius * a.radius;
    *distance      = e / l.length;
    if (rr > bb) return true;
    return e > 0.0f && e / l.length <= 1.0f && rr - (bb - e * e) >= 0.0f;
}

// One query over the atomics of a sector: stamps keep an atomic tied to
// several sectors to one test.
template <typename Test>
bool sectorAtomics(TpIntersection* is, TpWorldSector* s, TpAtomic* excluded, Test test,
                   TpIntersectionCallBackAtomic fn, void* data)
{
    // The query has already raised the engine's stamp, so an atomic carrying this value was
    // handled in an earlier sector of the same query.
    const uint16_t stamp = TwEngineInstance->queryStamp;
    return forCollisionAtomics(s, [&](TpAtomic* atomic) {
        // The excluded atomic is the query atomic itself, which would otherwise hit its own
        // sphere.
        if (!atomic || atomic == excluded || atomic->queryStamp == stamp) return true;
        // the list holds what had the flag when it was tied; the flag may have gone since
        if (!(atomic->object.object.flags & kTpAtomicCollisionTest)) return true;
        // Marked before the test, so a miss is not repeated from another sector either. That holds
        // because the test uses the whole query shape and not the part inside this sector.
        atomic->queryStamp = stamp;
        float distance     = 0.0f;
        if (!test(*TpAtomicGetWorldBoundingSphere(atomic), &distance)) return true;
        return fn(is, s, atomic, distance, data) != nullptr;
    });
}

bool callable(TpWorld* world, const TpIntersection* is, const void* fn)
{
    if (!tpWorldCallable(world)) return false;
    if (!is || !fn) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return false;
    }
    return true;
}

void badType() { _twErrorRecord(kTwIdWorld, kTwErrBadType); }
// Only records the error. Its callers still return the world, so the return value does not tell a
// refused shape from a query without hits.
void negativeShape() { _twErrorRecord(kTwIdWorld, kTwErrStreamAccess); }

// The sphere-triangle test over the polygons a sphere's box reaches in one sector.
bool sphereTriangles(TpIntersection* is, TpWorldSector* s, const TwSphere& sphere,
                     TpIntersectionCallBackWorldTriangle fn, void* data)
{
    const float    r   = sphere.radius;
    const TwV3d    inf = {sphere.center.x - r, sphere.center.y - r, sphere.center.z - r};
    const TwV3d    sup = {sphere.center.x + r, sphere.center.y + r, sphere.center.z + r};
    // One triangle record serves the whole sector. Misses may overwrite its normal, but a hit
    // writes the normal and vertices again before the callback sees them.
    TpCollTriangle tri{};
    return forTreePolygonsInBox(s, inf, sup, [&](int32_t index) {
        const Polygon p = polygonAt(s, index);
        float         d = 0.0f;
        if (!_tpCollSphereTriangleIntersect(&sphere, p.v[0], p.v[1], p.v[2], &tri.normal, &d)) return true;
        fillTriangle(&tri, p, index);
        // The test keeps |d| within r, so the callback gets a value from -1 to 1: with radius 4, a
        // centre 1 above the plane gives 0.25 and one 1 below it gives -0.25.
        return fn(is, s, &tri, d / r, data) != nullptr;
    });
}
}  // namespace

TpWorld* twWorldIntersectTriangles(TpWorld* world, TpIntersection* is, TpIntersectionCallBackWorldTriangle fn,
                                   void* data)
{
    if (!callable(world, is, reinterpret_cast<const void*>(fn))) return nullptr;
    TwEngineInstance->queryStamp++;
    switch (is->type) {
    case kTpIntersectLine: {
        TpCollLine line;
        // Built from the whole line and not from the clipped segments: those only choose which
        // polygons to test, and the reported distance stays a fraction of the full query.
        tpCollLineSetup(&line, &is->t.line.start, &is->t.line.end);
        TpCollTriangle tri{};
        forSectorsOnLine(world->rootSector, {is->t.line.start, is->t.line.end},
                         [&](TpWorldSector* s, const Segment& seg) {
                             return forTreePolygonsOnLine(s, seg, [&](int32_t first, int32_t count) {
                                 // only a hit reports a normal: the miss test goes first
                                 return forLineHits(s, first, count, line, [&](int32_t index, float d) {
                                     const Polygon p = polygonAt(s, index);
                                     if (!tpCollTriangleNormal(p.v[0], p.v[1], p.v[2], &tri.normal)) return true;
                                     fillTriangle(&tri, p, index);
                                     return fn(is, s, &tri, d, data) != nullptr;
                                 });
                             });
                         });
        return world;
    }
    case kTpIntersectSphere: {
        const TwSphere& sphere = is->t.sphere;
        const TwV3d     inf    = sphereCorner(sphere, -1.0f);
        const TwV3d     sup    = sphereCorner(sphere, 1.0f);
        // Checking the lower corner is enough, since with a radius of zero or more the upper one
        // is no smaller. A negative coordinate would upset the bit-pattern comparisons of the
        // walk.
        if (anyNegative(inf)) {
            negativeShape();
            return world;
        }
        forSectorsInBox(world->rootSector, inf, sup,
                        [&](TpWorldSector* s) { return sphereTriangles(is, s, sphere, fn, data); });
        return world;
    }
    case kTpIntersectBox: {
        const TwBBox& bounds = is->t.box;
        if (anyNegative(bounds.inf)) {
            negativeShape();
            return world;
        }
        TpCollBox box;
        tpCollBoxSetup(&box, &bounds);
        TpCollTriangle tri{};
        forSectorsInBox(world->rootSector, bounds.inf, bounds.sup, [&](TpWorldSector* s) {
            return forTreePolygonsInBox(s, bounds.inf, bounds.sup, [&](int32_t index) {
                const Polygon p = polygonAt(s, index);
                if (!_tpCollTriangleBoxIntersect(&box, p.v[0], p.v[1], p.v[2])) return true;
                fillTriangle(&tri, p, index);
                return fn(is, s, &tri, 0.0f, data) != nullptr;
            });
        });
        return world;
    }
    case kTpIntersectAtomic: {
        TpAtomic* atomic = is->t.atomic;
        if (!atomic) break;
        const TwSphere sphere = *TpAtomicGetWorldBoundingSphere(atomic);
        // No BSP walk here: the sectors are the ones the atomic is tied to, so the result follows
        // its ties and not a fresh search by position.
        forAtomicSectors(atomic, [&](TpWorldSector* s) { return sphereTriangles(is, s, sphere, fn, data); });
        return world;
    }
    default:
        break;
    }
    // Reached by unknown types, by a null atomic and by point queries, which have no triangle test
    // here.
    badType();
    return nullptr;
}

TpWorld* twWorldIntersectObjects(TpWorld* world, TpIntersection* is, TpIntersectionCallBackAtomic fn, void* data)
{
    if (!callable(world, is, reinterpret_cast<const void*>(fn))) return nullptr;
    // A new stamp value makes the atomics marked by the previous query count as unseen.
    TwEngineInstance->queryStamp++;
    switch (is->type) {
    case kTpIntersectLine: {
        const FloatLine line = floatLine(is->t.line);
        // The clipped segment is ignored: it only leads the walk to the sectors, and each atomic
        // is tested against the whole line.
        forSectorsOnLine(world->rootSector, {is->t.line.start, is->t.line.end},
                         [&](TpWorldSector* s, const Segment&) {
                             return sectorAtomics(
                                 is, s, nullptr,
                                 [&](const TwSphere& a, float* d) { return lineHit(line, a, d); }, fn, data);
                         });
        return world;
    }
    case kTpIntersectPoint: {
        // A sphere of radius 0 lets points share sphereHit, so the reported distance is the gap
        // between the point and the atomic's centre divided by the atomic's radius.
        const TwSphere point = {is->t.point, 0.0f};
        forSectorsInBox(world->rootSector, point.center, point.center, [&](TpWorldSector* s) {
            return sectorAtomics(
                is, s, nullptr, [&](const TwSphere& a, float* d) { return sphereHit(point, a, d); }, fn, data);
        });
        return world;
    }
    case kTpIntersectSphere: {
        const TwSphere& sphere = is->t.sphere;
        const TwV3d     inf    = sphereCorner(sphere, -1.0f);
        const TwV3d     sup    = sphereCorner(sphere, 1.0f);
        if (anyNegative(inf)) {
            negativeShape();
            return world;
        }
        forSectorsInBox(world->rootSector, inf, sup, [&](TpWorldSector* s) {
            return sectorAtomics(
                is, s, nullptr, [&](const TwSphere& a, float* d) { return sphereHit(sphere, a, d); }, fn, data);
        });
        return world;
    }
    case kTpIntersectBox: {
        const TwBBox& box = is->t.box;
        if (anyNegative(box.inf)) {
            negativeShape();
            return world;
        }
        forSectorsInBox(world->rootSector, box.inf, box.sup, [&](TpWorldSector* s) {
            return sectorAtomics(
                is, s, nullptr,
                [&](const TwSphere& a, float* d) {
                    *d = 0.0f;
                    return boxHit(box, a);
                },
                fn, data);
        });
        return world;
    }
    case kTpIntersectAtomic: {
        TpAtomic* atomic = is->t.atomic;
        if (!atomic) break;
        const TwSphere sphere = *TpAtomicGetWorldBoundingSphere(atomic);
        forAtomicSectors(atomic, [&](TpWorldSector* s) {
            return sectorAtomics(
                is, s, atomic, [&](const TwSphere& a, float* d) { return sphereHit(sphere, a, d); }, fn, data);
        });
        return world;
    }
    default:
        break;
    }
    badType();
    return nullptr;
}

TpWorld* _tpWorldForAllSectorsIntersecting(TpWorld* world, TpIntersection* is, TpIntersectionCallBackWorldSector fn,
                                           void* data)
{
    if (!callable(world, is, reinterpret_cast<const void*>(fn))) return nullptr;
    // Turns a null callback result into the false that stops a walk. No stamp is raised in this
    // query, since it reports sectors and tests no atomics.
    const auto visit = [&](TpWorldSector* s) { return fn(is, s, data) != nullptr; };
    switch (is->type) {
    case kTpIntersectPoint:
        forSectorsInBox(world->rootSector, is->t.point, is->t.point, visit);
        return world;
    case kTpIntersectAtomic:
        if (!is->t.atomic) break;
        forAtomicSectors(is->t.atomic, visit);
        return world;
    case kTpIntersectLine:  // tpWorldForAllSectorsIntersectingLine
        forSectorsOnLine(world->rootSector, {is->t.line.start, is->t.line.end},
                         [&](TpWorldSector* s, const Segment&) { return visit(s); });
        return world;
    case kTpIntersectSphere: {  // tpWorldForAllSectorsIntersectingSphere
        const TwSphere& sphere = is->t.sphere;
        const TwV3d     inf    = sphereCorner(sphere, -1.0f);
        const TwV3d     sup    = sphereCorner(sphere, 1.0f);
        forSectorsInBox(world->rootSector, inf, sup, visit);
        return world;
    }
    default:
        break;
    }
    // Boxes end here too, since this query has no case for them.
    badType();
    return nullptr;
}
