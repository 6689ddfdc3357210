/*
 * Runs triangle queries against a single atomic and checks which triangles come back, at what
 * distance and in whose space. The fixture starts the engine and reads the geometry of walls();
 * the tests place it with atomicAt(), query it and examine what a callback stored through its data
 * pointer. A callback steers the query by its answer: the triangle to go on, null to stop. Atomics
 * are destroyed before the geometry they share, and each frame after its atomic.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/chunkwriter.h"
#include "support/geomengine.h"
#include "support/intersections.h"
#include "support/worldengine.h"
#include "tessel/core/twerror.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/maths/twframe.h"
#include "tessel/world/tpcollision.h"

namespace {

// SetUp() discards the result: it is called there so that an error left by start-up is not
// mistaken for one raised by a test.
TwError takeError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

// Two triangles in the local plane x = k: 0 faces -x, 1 faces +x; morph
// target 1 is target 0 moved to x = 2. Local spheres of radius 1 at the origin.
ChunkGeometry walls()
{
    ChunkGeometry g;
    g.vertices  = 3;
    // The same three vertices in opposite winding. The line test culls by facing, so a line along
    // x meets just one of the two, while a sphere can meet both.
    g.triangles = {{0, 1, 2, 0}, {0, 2, 1, 0}};
    for (float k : {0.0f, 2.0f}) {
        ChunkMorphTarget mt;
        mt.sphere[3] = 1;
        mt.positions = {k, -1, -1, k, -1, 3, k, 3, -1};
        g.morphTargets.push_back(mt);
    }
    g.materials = {{-1}, {ChunkMaterial{}}};
    return g;
}

// An atomic at (100, 50, 50) with the given scale on each axis.
TpAtomic* atomicAt(TpGeometry* g, TwV3d scale, TwV3d at = {100, 50, 50})
{
    TwFrame*  f = TwFrameCreate();
    TwMatrix* m = TwFrameGetMatrix(f);
    m->right    = {scale.x, 0, 0};
    m->up       = {0, scale.y, 0};
    m->at       = {0, 0, scale.z};
    m->pos      = at;
    m->flags    = 0;
    // The matrix was written in place, so the frame has to be told before anything relies on its
    // placement.
    TwFrameUpdateObjects(f);
    TpAtomic* a = TpAtomicCreate();
    TpAtomicSetFrame(a, f);
    TpAtomicSetGeometry(a, g, 0);
    return a;
}

void destroyAtomic(TpAtomic* a)
{
    // Fetched first, since a destroyed atomic can no longer be asked for its frame. The geometry
    // is left to whoever read it.
    TwFrame* f = TpAtomicGetFrame(a);
    TpAtomicDestroy(a);
    TwFrameDestroy(f);
}

struct Hit {
    int32_t index;
    float   distance;
    TwV3d   v0;
    bool    ownVertices;  // the geometry's, not interpolated ones
    TwV3d   v1;
};
struct Hits {
    // Must be set before the query runs: collect() dereferences it and expects two morph targets
    // of three vertices each.
    const TpGeometry* g;
    std::vector<Hit>  list;
};
TpCollTriangle* collect(TpIntersection*, TpCollTriangle* t, float d, void* data)
{
    Hits*        h   = static_cast<Hits*>(data);
    const TwV3d* own = h->g->morphTarget[0].verts;
    const TwV3d* own1 = h->g->morphTarget[1].verts;
    // Tests whether the first vertex points into the array of either morph target, 3 being the
    // vertex count of walls(). Blended vertices are stored elsewhere and fall in neither range.
    const bool   mine = (t->vertices[0] >= own && t->vertices[0] < own + 3) || (t->vertices[0] >= own1 && t->vertices[0] < own1 + 3);
    h->list.push_back({t->index, d, *t->vertices[0], mine, *t->vertices[1]});
    return t;
}

// Expects the atomic back whether or not anything was hit. A refused query answers null, so tests
// of refusals call twObjectIntersectTriangles() directly.
Hits query(TpAtomic* a, TpIntersection is)
{
    Hits h{a->geometry, {}};
    EXPECT_EQ(twObjectIntersectTriangles(a, &is, collect, &h), a);
    return h;
}

constexpr auto& line = intersectLine;
constexpr auto& sphere = intersectSphere;

class TpCollAtomicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(worldEngineStart(dev));
        g = geomReadGeometry(walls());
        ASSERT_NE(g, nullptr);
        takeError();
    }
    void TearDown() override { TpGeometryDestroy(g); }
    FakeDevice  dev;
    TpGeometry* g = nullptr;
};

TEST_F(TpCollAtomicTest, LinesInTheAtomicsSpaceThroughItsMorphTargets)
{
    TpAtomic* a = atomicAt(g, {1, 1, 1});
    struct Case {
        const char* what;
        int16_t     start, end;
        float       position;
        float       distance;
        bool        own;
        float       recip = 1.0f;
    };
    // The line runs from -5 to 5 in local x, so a wall at x = k is met at (k + 5) / 10: 0.5 for
    // target 0, 0.7 for target 1 and 0.6 for the blend at x = 1. The blend factor is position
    // times recipTime, so 1.0 with 0.5 is half-way too.
    const Case cases[] = {
        {"target 0", 0, 0, 0, 0.5f, true},
        {"target 1", 1, 1, 0, 0.7f, true},
        {"half-way", 0, 1, 0.5f, 0.6f, false},
        {"half-way by the reciprocal time", 0, 1, 1.0f, 0.6f, false, 0.5f},
        {"out of range: target 0", 0, 5, 0.5f, 0.5f, true},
        {"start out of range", 1, 5, 0.5f, 0.5f, true},
        {"start just past the last", 2, 0, 0.5f, 0.5f, true},
        {"end just past the last", 1, 2, 0.5f, 0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One index out of range discards both: start 1 with end 5 gives 0.5, the distance of
        // target 0, not the 0.7 of the valid start.
        a->interpolator.startMorphTarget = c.start;
        a->interpolator.endMorphTarget   = c.end;
        a->interpolator.position         = c.position;
        a->interpolator.recipTime        = c.recip;
        Hits h = query(a, line({95, 50, 50}, {105, 50, 50}));
        ASSERT_EQ(h.list.size(), 1u);  // only the triangle facing the line
        EXPECT_EQ(h.list[0].index, 0);
        EXPECT_FLOAT_EQ(h.list[0].distance, c.distance);
        EXPECT_EQ(h.list[0].ownVertices, c.own);
        // Turns the distance back into the wall's local x: 0.7 gives 2 and 0.6 gives 1. World
        // coordinates would be near 100.
        EXPECT_FLOAT_EQ(h.list[0].v0.x, (c.distance - 0.5f) * 10);  // local space
        EXPECT_EQ(h.list[0].v1.y, -1.0f);  // the targets differ in x alone
        EXPECT_EQ(h.list[0].v1.z, 3.0f);
    }
    destroyAtomic(a);
}

TEST_F(TpCollAtomicTest, SpheresTakeTheRadiusOfTheInverseAtVector)
{
    struct Case {
        const char*          what;
        TwV3d                scale;
        float                x;
        std::vector<float>   distances;
        float                radius = 1;
    };
    // The distance is the centre's local height over the wall divided by the local radius. Scaled
    // by 2, x = 100.8 is 0.4 away locally and the radius is 0.5, giving 0.8; x = 101.5 is 0.75
    // away and misses. The sign is negative for triangle 0, which faces away from the centre.
    const Case cases[] = {
        {"radius 2", {1, 1, 1}, 100.5f, {-0.25f, 0.25f}, 2},  // distances in radii
        {"unscaled", {1, 1, 1}, 100.5f, {-0.5f, 0.5f}},
        {"scaled by 2", {2, 2, 2}, 100.8f, {-0.8f, 0.8f}},
        {"too far when scaled", {2, 2, 2}, 101.5f, {}},
        // stretched along z only: the local radius shrinks by 4 on every axis
        {"stretched along z", {1, 1, 4}, 100.5f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TpAtomic* a = atomicAt(g, c.scale);
        Hits      h = query(a, sphere({c.x, 50, 50}, c.radius));
        // Has to be an ASSERT: the loop below indexes both lists by the same counter.
        ASSERT_EQ(h.list.size(), c.distances.size());
        for (size_t i = 0; i < h.list.size(); ++i) EXPECT_NEAR(h.list[i].distance, c.distances[i], 2e-3f);
        destroyAtomic(a);
    }
}

TpCollTriangle* firstOnly(TpIntersection*, TpCollTriangle* t, float, void* data)
{
    static_cast<std::vector<TpCollTriangle>*>(data)->push_back(*t);
    return nullptr;
}

TpCollTriangle* keep(TpIntersection*, TpCollTriangle* t, float, void* data)
{
    // The copy is shallow: its vertex pointers still lead to where the query found the vertices,
    // and the test follows them after the query has returned.
    static_cast<std::vector<TpCollTriangle>*>(data)->push_back(*t);
    return t;
}

// Each hit names its triangle, its first vertex and its plane's normal; a
// null answer ends the query; a null atomic is refused.
TEST_F(TpCollAtomicTest, HitsNameTheirTrianglesAndANullAnswerStops)
{
    TpAtomic* a = atomicAt(g, {1, 1, 1});
    std::vector<TpCollTriangle> seen;
    TpIntersection              ball = sphere({100.5f, 50, 50}, 1);
    ASSERT_EQ(twObjectIntersectTriangles(a, &ball, keep, &seen), a);
    ASSERT_EQ(seen.size(), 2u);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(seen[size_t(i)].index, i);
        EXPECT_EQ(seen[size_t(i)].point.x, seen[size_t(i)].vertices[0]->x);
        EXPECT_EQ(seen[size_t(i)].point.z, seen[size_t(i)].vertices[0]->z);
    }
    // Stopping still returns the atomic, not null. The ball would meet both triangles, so one
    // entry proves the stop; the line meets one in any case, which is why the pair of walls
    // further down is needed.
    for (TpIntersection is : {ball, line({95, 50, 50}, {105, 50, 50})}) {
        seen.clear();
        EXPECT_EQ(twObjectIntersectTriangles(a, &is, firstOnly, &seen), a);
        EXPECT_EQ(seen.size(), 1u) << is.type;
    }
    seen.clear();
    TpIntersection ray = line({95, 50, 50}, {105, 50, 50});
    twObjectIntersectTriangles(a, &ray, keep, &seen);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NEAR(seen[0].normal.x, -1.0f, 1e-3f);
    // two walls one behind the other, both facing the line: the first answer ends it
    ChunkGeometry two;
    two.vertices  = 6;
    two.triangles = {{0, 1, 2, 0}, {3, 4, 5, 0}};
    ChunkMorphTarget mt;
    mt.sphere[3]  = 2;
    mt.positions  = {0, -1, -1, 0, -1, 3, 0, 3, -1, 1, -1, -1, 1, -1, 3, 1, 3, -1};
    // With a single morph target this geometry must not be queried through collect(), which reads
    // a second one.
    two.morphTargets = {mt};
    two.materials    = {{-1}, {ChunkMaterial{}}};
    TpGeometry* pair = geomReadGeometry(two);
    ASSERT_NE(pair, nullptr);
    TpAtomic* b = atomicAt(pair, {1, 1, 1});
    for (bool all : {true, false}) {
        seen.clear();
        // The walls stand at local x = 0 and x = 1 and both face the ray, so going on yields two
        // hits.
        twObjectIntersectTriangles(b, &ray, all ? keep : firstOnly, &seen);
        EXPECT_EQ(seen.size(), all ? 2u : 1u) << all;
    }
    destroyAtomic(b);
    TpGeometryDestroy(pair);
    EXPECT_EQ(twObjectIntersectTriangles(nullptr, &ray, keep, &seen), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrMissingArg);
    destroyAtomic(a);
}

// Without a frame the atomic's space is the world's; under a parent the
// whole placement counts.
TEST_F(TpCollAtomicTest, TheAtomicsSpaceIsItsFramesLTM)
{
    TpAtomic* bare = TpAtomicCreate();
    TpAtomicSetGeometry(bare, g, 0);
    Hits h = query(bare, line({-5, 0, 0}, {5, 0, 0}));
    ASSERT_EQ(h.list.size(), 1u);
    EXPECT_FLOAT_EQ(h.list[0].distance, 0.5f);
    // The triangle's long edge is y + z = 2, and this line passes at 3.5.
    EXPECT_TRUE(query(bare, line({-5, 1, 2.5f}, {5, 1, 2.5f})).list.empty());  // beside the triangle in z
    // Destroyed directly, because destroyAtomic() would go on to destroy a frame that this atomic
    // does not have.
    TpAtomicDestroy(bare);

    TpAtomic* a      = atomicAt(g, {1, 1, 1}, {10, 0, 0});
    TwFrame*  parent = TwFrameCreate();
    const TwV3d up   = {0, 40, 0};
    TwFrameTranslate(parent, &up, twCombineReplace);
    TwFrameAddChild(parent, TpAtomicGetFrame(a));
    // The wall spans y from -1 to 3 in local space, so a line at y = 40 meets it only if the
    // parent's translation is included.
    h = query(a, line({5, 40, 0}, {15, 40, 0}));
    ASSERT_EQ(h.list.size(), 1u);
    EXPECT_FLOAT_EQ(h.list[0].distance, 0.5f);
    // Detached first, so that the parent and the atomic's own frame can be destroyed separately.
    TwFrameRemoveChild(TpAtomicGetFrame(a));
    TwFrameDestroy(parent);
    destroyAtomic(a);
}

TEST_F(TpCollAtomicTest, AnAtomicQueryUsesTheQueryAtomicsWorldSphere)
{
    TpAtomic*      a  = atomicAt(g, {1, 1, 1});
    // Half a unit from the wall with a sphere of radius 1, so both triangles are reached. The
    // query atomic's triangles play no part.
    TpAtomic*      q  = atomicAt(g, {1, 1, 1}, {100.5f, 50, 50});
    TpIntersection is = {};
    is.type           = kTpIntersectAtomic;
    is.t.atomic       = q;
    EXPECT_EQ(query(a, is).list.size(), 2u);
    const TwV3d away = {200, 50, 50};  // the query atomic moved off: its sphere reaches nothing
    // Replaces the placement instead of adding to it: the atomic ends at x = 200, and its sphere
    // has to follow the frame for the next query to find nothing.
    TwFrameTranslate(TpAtomicGetFrame(q), &away, twCombineReplace);
    EXPECT_EQ(query(a, is).list.size(), 0u);
    // Boxes are not served for a single atomic: the answer is null with error code 1.
    is.type = kTpIntersectBox;
    Hits h{g, {}};
    EXPECT_EQ(twObjectIntersectTriangles(a, &is, collect, &h), nullptr);
    EXPECT_EQ(takeError().errorCode, 1);
    destroyAtomic(q);
    destroyAtomic(a);
}

}  // namespace
