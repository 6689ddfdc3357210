#include "tessel/world/tpcollprim.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/worldengine.h"

namespace {

class TpCollPrimTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(worldEngineStart(dev)); }  // the fast square roots' tables
    FakeDevice dev;
};

struct Tri {
    TwV3d v0, v1, v2;
};

// In the plane x = 2, facing -x: only lines running towards +x hit it.
const Tri kWall = {{2, 2, 2}, {2, 2, 10}, {2, 10, 2}};

TEST_F(TpCollPrimTest, LineTriangleCullsAndGivesTheFraction)
{
    struct Case {
        const char* what;
        TwV3d       p, q;
        bool        hit;
        float       distance;
    };
    const Case cases[] = {
        {"through the middle", {0, 4, 4}, {4, 4, 4}, true, 0.5f},
        {"from behind", {4, 4, 4}, {0, 4, 4}, false, 0},
        {"beside it", {0, 9, 9}, {4, 9, 9}, false, 0},
        {"stops short", {0, 4, 4}, {1, 4, 4}, false, 0},
        {"starts past it", {3, 4, 4}, {5, 4, 4}, false, 0},
        {"parallel", {0, 4, 4}, {0, 8, 4}, false, 0},
        {"on its first vertex", {0, 2, 2}, {4, 2, 2}, true, 0.5f},
        {"through its second vertex", {0, 2, 10}, {4, 2, 10}, true, 0.5f},
        {"through its long edge", {0, 6, 6}, {4, 6, 6}, true, 0.5f},
        {"starting on it", {2, 4, 4}, {4, 4, 4}, true, 0.0f},
        {"ending on it", {0, 4, 4}, {2, 4, 4}, true, 1.0f},
        // passes a hair inside the long edge: single precision loses it
        {"by the long edge", {0.6667299270629883f, 5.59737491607666f, 7.418580532073975f},
         {5.680498123168945f, 3.6778454780578613f, 5.517604827880859f}, true, 0.26592177152633667f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TpCollLine line;
        tpCollLineSetup(&line, &c.p, &c.q);
        float d = -1.0f;
        EXPECT_EQ(tpCollLineTriangleImpl(&line, &kWall.v0, &kWall.v1, &kWall.v2, &d), c.hit);
        if (c.hit) {
            EXPECT_EQ(d, c.distance);
        }
    }
    // the facing test's threshold: a small triangle passes it, a tiny one does not
    struct Small {
        float edge, at;
        bool  hit;
    };
    for (const Small k : {Small{0.01f, 0.002f, true}, Small{0.0001f, 0.00002f, false}}) {
        const TwV3d v0 = {2, 2, 2}, v1 = {2, 2, 2 + k.edge}, v2 = {2, 2 + k.edge, 2};
        const TwV3d p = {0, 2 + k.at, 2 + k.at}, q = {4, 2 + k.at, 2 + k.at};
        TpCollLine  line;
        tpCollLineSetup(&line, &p, &q);
        float d = -1.0f;
        EXPECT_EQ(tpCollLineTriangleImpl(&line, &v0, &v1, &v2, &d), k.hit) << k.edge;
    }
}

TEST_F(TpCollPrimTest, TriangleNormals)
{
    TwV3d n;
    ASSERT_TRUE(tpCollTriangleNormal(&kWall.v0, &kWall.v1, &kWall.v2, &n));
    EXPECT_NEAR(n.x, -1.0f, 1e-3f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, 0.0f);
    const TwV3d a = {1, 1, 1}, b = {2, 2, 2}, c = {4, 4, 4};
    EXPECT_FALSE(tpCollTriangleNormal(&a, &b, &c, &n));
    // in the plane y = 5, its normal along +y
    const TwV3d f0 = {0, 5, 0}, f1 = {0, 5, 1}, f2 = {1, 5, 0};
    ASSERT_TRUE(tpCollTriangleNormal(&f0, &f1, &f2, &n));
    EXPECT_NEAR(n.y, 1.0f, 1e-3f);
}

// In the plane z = 10 over x, y >= 0, x + y <= 10, facing +z.
const Tri kFloor = {{0, 0, 10}, {10, 0, 10}, {0, 10, 10}};

TEST_F(TpCollPrimTest, SphereTriangle)
{
    struct Case {
        const char* what;
        TwV3d       centre;
        float       radius;
        bool        hit;
        float       distance;  // the centre's height along the normal
    };
    const Case cases[] = {
        {"touching from above", {2, 2, 11}, 1, true, 1},
        {"touching from below", {2, 2, 9}, 1, false, 0},  // every coordinate - r is 0: not negative
        {"crossing the plane", {2, 2, 10.5f}, 1, true, 0.5f},
        {"too high", {2, 2, 11.5f}, 1, false, 0},
        {"over a vertex", {10.5f, 0.3f, 10.2f}, 1, true, 0.2f},
        {"beside a short edge", {-0.5f, 2, 10.2f}, 1, true, 0.2f},
        {"near the long edge", {5.6f, 5.6f, 10.2f}, 1, true, 0.2f},
        {"past the long edge", {6, 6, 10.2f}, 1, false, 0},
        {"past a corner", {11, -0.9f, 10.2f}, 1, false, 0},
        {"all to one side", {-2, 5, 10}, 1, false, 0},
        // the first or the last vertex exactly on the sphere, the rest falling away
        {"first vertex on its surface", {-0.75f, -1, 10}, 1.25f, true, 0},
        {"last vertex on its surface", {-0.75f, 11, 10}, 1.25f, true, 0},
        // near the plane and inside every axis band, but beyond one edge's line
        {"beyond the first edge", {5, -0.8f, 10.8f}, 1, false, 0},
        {"beyond the last edge", {-0.8f, 5, 10.8f}, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TwSphere s = {c.centre, c.radius};
        TwV3d          n = {};
        float          d = -99.0f;
        EXPECT_EQ(_tpCollSphereTriangleIntersect(&s, &kFloor.v0, &kFloor.v1, &kFloor.v2, &n, &d), c.hit);
        if (!c.hit) continue;
        EXPECT_NEAR(d, c.distance, 1e-3f);
        EXPECT_NEAR(n.z, 1.0f, 1e-3f);
    }
    // a degenerate triangle has no plane to meet, even with a vertex inside
    const TwV3d    l0 = {2, 2, 10}, l1 = {3, 3, 10}, l2 = {4, 4, 10};
    const TwSphere s  = {{2, 2, 10.5f}, 1};
    TwV3d          n  = {};
    float          d  = 0;
    EXPECT_FALSE(_tpCollSphereTriangleIntersect(&s, &l0, &l1, &l2, &n, &d));
}

TEST_F(TpCollPrimTest, SeparatingAxesAndEdges)
{
    EXPECT_TRUE(tpCollAxisSeparates(-3, -2, -5, 1));   // wholly below
    EXPECT_FALSE(tpCollAxisSeparates(-3, -1, -5, 1));  // -1 + 1 is +0
    EXPECT_TRUE(tpCollAxisSeparates(2, 1, 3, 1));      // wholly above, 1 - 1 not negative
    EXPECT_FALSE(tpCollAxisSeparates(2, 0.5f, 3, 1));
    EXPECT_FALSE(tpCollAxisSeparates(2, 3, 0.5f, 1));
    EXPECT_FALSE(tpCollAxisSeparates(-0.5f, -3, -5, 1));  // the first one's sphere reaches above 0
    // edge along x at distance 2, the third vertex further out: separates
    const TwV3d a = {-5, 2, 0}, b = {5, 2, 0}, far = {0, 6, 0}, near = {0, -6, 0};
    EXPECT_TRUE(tpCollEdgeSeparates(&a, &b, &far, 1));
    EXPECT_FALSE(tpCollEdgeSeparates(&a, &b, &near, 1));
    EXPECT_FALSE(tpCollEdgeSeparates(&a, &b, &far, 2.5f));
    EXPECT_FALSE(tpCollEdgeSeparates(&a, &b, &far, 2));  // the edge's line touches the sphere
    const TwV3d alongside = {3, 2, 0};                    // the third vertex on the edge's line
    EXPECT_FALSE(tpCollEdgeSeparates(&a, &b, &alongside, 1));
}

TEST_F(TpCollPrimTest, TriangleBox)
{
    const TwBBox bounds = {{12, 12, 12}, {10, 10, 10}};
    TpCollBox    box;
    tpCollBoxSetup(&box, &bounds);
    struct Case {
        const char* what;
        Tri         t;
        bool        hit;
    };
    const Case cases[] = {
        {"a vertex inside", {{11, 11, 11}, {20, 20, 20}, {20, 0, 20}}, true},
        {"wholly beyond one face", {{13, 0, 0}, {14, 0, 0}, {13, 20, 20}}, false},
        {"an edge through it", {{0, 11, 11}, {20, 11, 11}, {20, 30, 30}}, true},
        {"its plane through it", {{0, 0, 11}, {40, 0, 11}, {0, 40, 11}}, true},
        {"cut off by an edge bevel", {{25.5f, 0, 11}, {0, 25.5f, 11}, {12.75f, 12.75f, 30}}, false},
        {"cut off by an x-z edge bevel", {{25.5f, 11, 0}, {0, 11, 25.5f}, {12.75f, 30, 12.75f}}, false},
        {"a plane that misses", {{0, 0, 14}, {40, 0, 14}, {0, 40, 14}}, false},
        {"a vertex on the low x face", {{10, 11, 11}, {0, 11, 11}, {0, 11, 12}}, true},
        {"a vertex on the high z face", {{11, 11, 12}, {11, 11, 20}, {11, 12, 20}}, true},
        // no face or bevel separates it, its plane holds the centre and the
        // sign codes look at x alone: a hit, although the triangle passes
        // beside the box (in cube space it lies where x + 2y >= 1.6)
        {"beside it, by the x-only sign codes", {{3, 16.6f, 11}, {21, 7.6f, 11}, {21, 17, 11}}, true},
        {"beside it, off the centre's plane", {{3, 16.6f, 11.5f}, {21, 7.6f, 11.5f}, {21, 17, 11.5f}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(_tpCollTriangleBoxIntersect(&box, &c.t.v0, &c.t.v1, &c.t.v2), c.hit);
    }
}

// Each edge plane and corner plane of the cube owns one bit; a point exactly
// on a plane is not beyond it.
TEST_F(TpCollPrimTest, BevelPlanesOwnOneBitEach)
{
    const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int k = 0; k < 3; ++k)
        for (int sign = 0; sign < 4; ++sign) {
            float      q[3] = {0, 0, 0};
            const int  i = pairs[k][0], j = pairs[k][1];
            q[i]             = sign & 2 ? -0.6f : 0.6f;
            q[j]             = sign & 1 ? -0.6f : 0.6f;
            const TwV3d p    = {q[0], q[1], q[2]};
            EXPECT_EQ(_tpCollBevel2d(&p), 1u << (4 * k + sign)) << k << " " << sign;
            const TwV3d on = {q[0] / 1.2f, q[1] / 1.2f, q[2] / 1.2f};  // on the plane: |p_i| + |p_j| = 1
            EXPECT_EQ(_tpCollBevel2d(&on), 0u) << k << " " << sign;
        }
    for (int corner = 0; corner < 8; ++corner) {
        const float x = corner & 4 ? -0.6f : 0.6f, y = corner & 2 ? -0.6f : 0.6f, z = corner & 1 ? -0.6f : 0.6f;
        const TwV3d p = {x, y, z}, on = {x / 1.2f, y / 1.2f, z / 1.2f};
        EXPECT_EQ(_tpCollBevel3d(&p), 1u << corner) << corner;
        EXPECT_EQ(_tpCollBevel3d(&on), 0u) << corner;
    }
}

TEST_F(TpCollPrimTest, CubeSpaceHelpers)
{
    const TwV3d corner = {0.6f, 0.6f, 0.6f}, centre = {0, 0, 0};
    EXPECT_EQ(_tpCollBevel2d(&corner), 0x111u);
    EXPECT_EQ(_tpCollBevel3d(&corner), 0x01u);
    EXPECT_EQ(_tpCollBevel2d(&centre), 0u);
    // from outside +x through the +x face inside the others
    const TwV3d p1 = {1, 0.1f, 0.1f}, p2 = {0, 0.1f, 0.1f}, p3 = {0, 1.1f, 0.1f};
    EXPECT_TRUE(_tpCollCheckLine(&p1, &p2, 0x01));
    EXPECT_FALSE(_tpCollCheckLine(&p1, &p3, 0x01 | 0x04));  // crosses both faces outside the other
    EXPECT_TRUE(_tpCollCheckPoint(&p1, &p2, 0.5, 0x3E));
    const TwV3d onFace = {0.5f, 0.5f, -0.45f};  // on two faces, inside the third band
    EXPECT_TRUE(_tpCollCheckPoint(&onFace, &onFace, 0.0, 0x3F));
    // through the -y face at x = 0.5
    const TwV3d low = {0.1f, -1, 0.1f}, high = {0.9f, 0, 0.1f};
    EXPECT_TRUE(_tpCollCheckLine(&low, &high, 0x08));
    // crossings computed a hair beyond their own face: that face is not asked about
    const TwV3d x1 = {1.3601994514465332f, 0, 0}, x2 = {-1.844819188117981f, 0, 0};
    EXPECT_TRUE(_tpCollCheckLine(&x1, &x2, 0x01));
    const TwV3d z1 = {0, 0, -1.2664742469787598f}, z2 = {0, 0, 1.1226938962936401f};
    EXPECT_TRUE(_tpCollCheckLine(&z1, &z2, 0x20));
    const TwV3d a = {0, 0, 0}, b = {2, 0, 0}, c = {0, 2, 0}, out = {3, 3, 0};
    EXPECT_TRUE(_tpCollPointOutsideTriangle(&out, &a, &b, &c));  // outside its box
    // in the plane x = 0 the edge crosses have only x components
    const TwV3d t0 = {0, 0, 0}, t1 = {0, 1, 0}, t2 = {0, 0, 1};
    struct Case {
        TwV3d p;
        bool  outside;
    };
    for (const Case k : {Case{{0, 0.3f, 0.3f}, false}, Case{{0, 0.3f, 5.0e-4f}, false},  // 5e-4 from an edge: in
                         Case{{0, 0.6f, 0.6f}, true}}) {
        EXPECT_EQ(_tpCollPointOutsideTriangle(&k.p, &t0, &t1, &t2), k.outside) << k.p.y << " " << k.p.z;
    }
}

}  // namespace
