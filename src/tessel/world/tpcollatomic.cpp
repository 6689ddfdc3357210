// Atomic collision: a line or sphere against the triangles of one atomic's
// geometry, in the atomic's own space, morphed as its interpolator stands.
#include <cstring>

#include "tessel/core/twerror.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/maths/twframe.h"
#include "tessel/world/tpcollision.h"
#include "tessel/world/tpcollprim.h"

namespace {
// Where the triangles' vertices come from: one target, or two to blend.
struct MorphSource {
    // Both arrays belong to the geometry's morph targets and are only borrowed for the walk.
    const TwV3d* from;
    const TwV3d* to;  // null: no blending
    float        t;
};

MorphSource morphSource(const TpAtomic* atomic, const TpGeometry* g)
{
    const TpInterpolator& in = atomic->interpolator;
    const int32_t         s = in.startMorphTarget, e = in.endMorphTarget;
    // An interpolator that points outside the geometry's targets falls back to target 0 without
    // blending.
    if (s < 0 || e < 0 || s >= g->numMorphTargets || e >= g->numMorphTargets) return {g->morphTarget[0].verts, nullptr, 0};
    if (s == e) return {tpMorphTargetSource(g, s).verts, nullptr, 0};
    // The blend factor is the position as a fraction of the interpolation time: position 0.25 with
    // recipTime 2 gives 0.5, halfway between the two.
    return {tpMorphTargetSource(g, s).verts, tpMorphTargetSource(g, e).verts, in.position * in.recipTime};
}

void tpCollMorphTriangle(TwV3d* out, const MorphSource& m, const TpTriangle& tri)
{
    for (int32_t k = 0; k < 3; ++k) {
        const TwV3d& a = m.from[tri.vertIndex[k]];
        const TwV3d& b = m.to[tri.vertIndex[k]];
        out[k]         = {(b.x - a.x) * m.t + a.x, (b.y - a.y) * m.t + a.y, (b.z - a.z) * m.t + a.z};
    }
}

// The world-to-local matrix of an atomic; identity without a frame.
void inverseLTM(TpAtomic* atomic, TwMatrix* inv)
{
    TwFrame* frame = TpAtomicGetFrame(atomic);
    if (frame) {
        TwMatrixInvert(inv, TwFrameGetLTM(frame));
        return;
    }
    // Everything else must be zero, the translation included, for the three ones to make an
    // identity.
    std::memset(inv, 0, sizeof(*inv));
    inv->right.x = inv->up.y = inv->at.z = 1.0f;
}

// Every triangle in order; fn(triangle record) false ends the walk.
template <typename Fn>
void forTriangles(const TpAtomic* atomic, const TpGeometry* g, Fn fn)
{
    if (!g || g->numMorphTargets <= 0 || !g->morphTarget || !g->triangles) return;
    const MorphSource m = morphSource(atomic, g);
    if (!m.from) return;
    // One buffer and one record serve all triangles, so a callback must copy what it wants to keep
    // after it returns.
    TwV3d          blended[3];
    TpCollTriangle tri{};
    for (int32_t i = 0; i < g->numTriangles; ++i) {
        const TpTriangle& t = g->triangles[i];
        if (m.to) {
            tpCollMorphTriangle(blended, m, t);
            for (int32_t k = 0; k < 3; ++k) tri.vertices[k] = &blended[k];
        } else {
            for (int32_t k = 0; k < 3; ++k) tri.vertices[k] = const_cast<TwV3d*>(&m.from[t.vertIndex[k]]);
        }
        tri.point = *tri.vertices[0];
        tri.index = i;
        if (!fn(&tri)) return;
    }
}

// The line is moved into the atomic's space once, which spares transforming every triangle.
void _tpCollAtomicTrianglesLine(TpAtomic* atomic, TpIntersection* is, TpIntersectionCallBackGeometryTriangle fn,
                                void* data)
{
    TwMatrix inv;
    inverseLTM(atomic, &inv);
    TwV3d ends[2] = {is->t.line.start, is->t.line.end};
    TwV3dTransformPoints(ends, ends, 2, &inv);
    TpCollLine line;
    tpCollLineSetup(&line, &ends[0], &ends[1]);
    forTriangles(atomic, atomic->geometry, [&](TpCollTriangle* tri) {
        TwV3d** v = tri->vertices;
        float   d = 0.0f;
        if (!tpCollLineTriangleImpl(&line, v[0], v[1], v[2], &d)) return true;
        // A triangle for which no normal can be made is skipped, and the walk goes on.
        if (!tpCollTriangleNormal(v[0], v[1], v[2], &tri->normal)) return true;
        // A null answer from the callback ends the walk.
        return fn(is, tri, d, data) != nullptr;
    });
}

void _tpCollAtomicTrianglesSphere(TpAtomic* atomic, TpIntersection* is, const TwSphere& world,
                                  TpIntersectionCallBackGeometryTriangle fn, void* data)
{
    TwMatrix inv;
    inverseLTM(atomic, &inv);
    TwSphere local;
    TwV3dTransformPoints(&local.center, &world.center, 1, &inv);
    // The length of the inverse's at axis serves as the scale for all directions, which is exact
    // when the atomic is scaled uniformly. An atomic at twice its size gives 0.5, so a world
    // radius of 4 becomes 2 locally.
    const float atLength = TwV3dLength(&inv.at);
    local.radius         = world.radius * atLength;
    forTriangles(atomic, atomic->geometry, [&](TpCollTriangle* tri) {
        TwV3d** v = tri->vertices;
        float   d = 0.0f;
        if (!_tpCollSphereTriangleIntersect(&local, v[0], v[1], v[2], &tri->normal, &d)) return true;
        // Turns the local distance into a fraction of the world radius: 1 / 0.5 / 4 = 0.5 with the
        // numbers above.
        return fn(is, tri, d / atLength / world.radius, data) != nullptr;
    });
}
}  // namespace

// Returns the atomic whenever the test could run, even with no hit or after the callback stopped
// it. Null means a missing argument or an unsupported type.
TpAtomic* twObjectIntersectTriangles(TpAtomic* atomic, TpIntersection* is, TpIntersectionCallBackGeometryTriangle fn,
                                     void* data)
{
    if (!atomic || !is || !fn) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return nullptr;
    }
    switch (is->type) {
    case kTpIntersectLine:
        _tpCollAtomicTrianglesLine(atomic, is, fn, data);
        return atomic;
    case kTpIntersectSphere:
        _tpCollAtomicTrianglesSphere(atomic, is, is->t.sphere, fn, data);
        return atomic;
    case kTpIntersectAtomic:
        // An atomic intersection without an atomic is reported as a bad type.
        if (!is->t.atomic) break;
        // The other atomic is tested as its world bounding sphere, not by its triangles.
        _tpCollAtomicTrianglesSphere(atomic, is, *TpAtomicGetWorldBoundingSphere(is->t.atomic), fn, data);
        return atomic;
    default:
        break;
    }
    _twErrorRecord(kTwIdWorld, kTwErrBadType);
    return nullptr;
}
