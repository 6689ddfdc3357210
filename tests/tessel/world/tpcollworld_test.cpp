#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "support/chunkwriter.h"
#include "support/intersections.h"
#include "support/worldengine.h"
#include "tessel/core/twerror.h"
#include "tessel/world/tpcollision.h"
#include "tessel/world/tpworld.h"
#include "tessel/world/tpworldobj.h"

namespace {

TwError takeError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

using Poly = std::array<uint8_t, 3>;

ChunkWorldNode sector(const std::vector<TwV3d>& verts, const std::vector<Poly>& polys, TwV3d inf, TwV3d sup)
{
    ChunkWorldNode n;
    ChunkSector&   s = n.sector;
    s.inf[0] = inf.x, s.inf[1] = inf.y, s.inf[2] = inf.z;
    s.sup[0] = sup.x, s.sup[1] = sup.y, s.sup[2] = sup.z;
    for (const TwV3d& v : verts) s.vertices.insert(s.vertices.end(), {v.x, v.y, v.z});
    for (const Poly& p : polys) s.polygons.insert(s.polygons.end(), {0, p[0], p[1], p[2]});
    return n;
}

// Collision-tree nodes {index, byte 0, vertex, first polygon}.
struct TreeNode {
    int32_t index;
    uint8_t b0, vertex, first;
};
void setTree(ChunkWorldNode& n, const std::vector<TreeNode>& nodes)
{
    std::string t(384, '\0');
    int32_t     largest = 1;
    for (const TreeNode& e : nodes) {
        t[size_t(3 * e.index)]     = char(e.b0);
        t[size_t(3 * e.index + 1)] = char(e.vertex);
        t[size_t(3 * e.index + 2)] = char(e.first);
        largest                    = std::max(largest, e.index);
    }
    n.sector.collision     = t;
    n.sector.collisionSize = uint32_t(3 * largest + 3 + 3) & ~3u;
}
constexpr uint8_t inner(int32_t axis, int32_t polys = 0) { return uint8_t(0x80 | axis << 5 | polys); }

ChunkWorldNode split(int32_t axis, float value, float left, float right, ChunkWorldNode l, ChunkWorldNode r)
{
    ChunkWorldNode n;
    n.atomic   = false;
    n.axis     = 4 * axis;
    n.value    = value;
    n.left     = left;
    n.right    = right;
    n.children = {l, r};
    return n;
}

TpWorld* readWorld(const ChunkWorldNode& root)
{
    ChunkWorld w;
    w.materials.entries   = {-1};
    w.materials.materials = {ChunkMaterial{}};
    w.root                = root;
    return worldRead(chunkWorld(w));
}

// Two walls at x = c: polygon 0 faces -x, polygon 1 faces +x.
ChunkWorldNode walls(float c, float x0, float x1)
{
    return sector({{c, 0, 0}, {c, 0, 20}, {c, 20, 0}}, {{0, 1, 2}, {0, 2, 1}}, {x0, 0, 0}, {x1, 20, 20});
}

// Sectors L (x < 10) and R (x >= 10) with walls at x = 5 and x = 15.
TpWorld* twoSectors() { return readWorld(split(0, 10, 10, 10, walls(5, 0, 10), walls(15, 10, 20))); }

std::vector<TpWorldSector*> sectorsOf(TpWorld* w)
{
    std::vector<TpWorldSector*> out;
    TpWorldForAllWorldSectors(
        w,
        [](TpWorldSector* s, void* d) {
            static_cast<std::vector<TpWorldSector*>*>(d)->push_back(s);
            return s;
        },
        &out);
    return out;
}

int32_t listLength(const TwLinkList* list)
{
    int32_t n = 0;
    for (const TwLLLink* l = list->link.next; l != &list->link; l = l->next) n++;
    return n;
}

struct Hit {
    TpWorldSector* sector;
    int32_t        index;
    float          distance;
    TwV3d          normal;
};
struct Hits {
    std::vector<Hit> list;
    size_t           stopAfter = 1000;
};
TpCollTriangle* collect(TpIntersection*, TpWorldSector* s, TpCollTriangle* t, float d, void* data)
{
    Hits* h = static_cast<Hits*>(data);
    h->list.push_back({s, t->index, d, t->normal});
    if (t->vertices[0]->x != t->point.x) ADD_FAILURE() << "the point is the first vertex";
    return h->list.size() >= h->stopAfter ? nullptr : t;
}

Hits query(TpWorld* w, TpIntersection is, size_t stopAfter = 1000)
{
    Hits h;
    h.stopAfter = stopAfter;
    EXPECT_EQ(twWorldIntersectTriangles(w, &is, collect, &h), w);
    return h;
}

constexpr auto& line = intersectLine;
constexpr auto& sphere = intersectSphere;
constexpr auto& box = intersectBox;

class TpCollWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(worldEngineStart(dev));
        takeError();
    }
    FakeDevice dev;
};

TEST_F(TpCollWorldTest, LinesReportTheStartsSectorFirstAndOnlyFacingTriangles)
{
    TpWorld* w = twoSectors();
    ASSERT_NE(w, nullptr);
    const std::vector<TpWorldSector*> s = sectorsOf(w);

    Hits h = query(w, line({1, 2, 2}, {19, 2, 2}));
    ASSERT_EQ(h.list.size(), 2u);
    EXPECT_EQ(h.list[0].sector, s[0]);
    EXPECT_EQ(h.list[0].index, 0);
    EXPECT_EQ(h.list[0].distance, 4.0f / 18.0f);
    EXPECT_NEAR(h.list[0].normal.x, -1.0f, 1e-3f);
    EXPECT_EQ(h.list[1].sector, s[1]);
    EXPECT_EQ(h.list[1].distance, 14.0f / 18.0f);

    h = query(w, line({19, 2, 2}, {1, 2, 2}));
    ASSERT_EQ(h.list.size(), 2u);
    EXPECT_EQ(h.list[0].sector, s[1]);
    EXPECT_EQ(h.list[0].index, 1);
    EXPECT_NEAR(h.list[0].normal.x, 1.0f, 1e-3f) << "the hit's own normal, not the miss's tested before it";
    EXPECT_EQ(h.list[1].sector, s[0]);

    EXPECT_EQ(query(w, line({1, 2, 2}, {19, 2, 2}), 1).list.size(), 1u);  // a null result ends the query
    EXPECT_TRUE(query(w, line({1, 15, 15}, {19, 15, 15})).list.empty());
    vslTpWorldDestroy(w);
}

// The two edges' cross product is zero in single precision (48 x 16.0000057
// and 16 x 48.0000153 round to one float) but not in double, where the line
// test hits the first corner: the triangle counts as degenerate and is
// skipped; the sound triangle beside it is hit.
TEST_F(TpCollWorldTest, ATriangleWithoutANormalIsSkippedThoughTheLineMeetsIt)
{
    const float    e = 16.0000057220459f, c = 48.00001525878906f;
    TpWorld* w = readWorld(sector({{0, 0, 5}, {48, 16, 5}, {c, e, 5}, {60, 0, 5}, {60, 10, 5}, {70, 0, 5}},
                                  {{0, 1, 2}, {3, 5, 4}}, {0, 0, 0}, {80, 20, 20}));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(query(w, line({0, 0, 10}, {0, 0, 0})).list.empty());
    const Hits h = query(w, line({61, 1, 10}, {61, 1, 0}));
    ASSERT_EQ(h.list.size(), 1u);
    EXPECT_EQ(h.list[0].index, 1);
    EXPECT_EQ(h.list[0].distance, 0.5f);
    EXPECT_NEAR(h.list[0].normal.z, 1.0f, 1e-3f);
    vslTpWorldDestroy(w);
}

// Three walls facing -x in one sector, all on the line: every hit in polygon
// order, and a null result ends the query at once, also between two
// polygons tested together.
TEST_F(TpCollWorldTest, ASectorsHitsComeInPolygonOrderUntilTheCallbackStops)
{
    std::vector<TwV3d> verts;
    for (float x : {3.0f, 5.0f, 7.0f}) verts.insert(verts.end(), {{x, 0, 0}, {x, 0, 20}, {x, 20, 0}});
    TpWorld* w = readWorld(sector(verts, {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}, {0, 0, 0}, {10, 20, 20}));
    ASSERT_NE(w, nullptr);
    for (size_t stop = 1; stop <= 3; stop++) {
        const Hits h = query(w, line({1, 2, 2}, {9, 2, 2}), stop);
        ASSERT_EQ(h.list.size(), stop);
        for (size_t k = 0; k < stop; k++) {
            EXPECT_EQ(h.list[k].index, int32_t(k));
            EXPECT_EQ(h.list[k].distance, 0.25f * float(k + 1));
        }
    }
    vslTpWorldDestroy(w);
}

// The first line crosses x = 10 at y = 5 exactly in double precision; in
// single precision the crossing lands below 5, and the walk would never
// reach what lies at y >= 5.
const TwV3d kP = {6.794070720672607f, 6.80045747756958f, 5}, kQ = {18.69918441772461f, 0.1145167350769043f, 5};

// A wall facing -x at x = 7.5, which the whole line crosses.
const std::vector<TwV3d> kWallVerts = {{7.5f, 0, 0}, {7.5f, 0, 20}, {7.5f, 20, 0}, {10, 5, 0}};

TEST_F(TpCollWorldTest, TheLineWalkSplitsSegmentsInDoublePrecision)
{
    // BSP: x at 10, then y at 5; the wall is kept in the sector above y = 5
    const ChunkWorldNode empty = sector({}, {}, {0, 0, 0}, {10, 20, 20});
    ChunkWorldNode       above = sector(kWallVerts, {{0, 1, 2}}, {10, 5, 0}, {20, 20, 20});
    TpWorld*             w     = readWorld(split(0, 10, 10, 10, empty, split(1, 5, 5, 5, empty, above)));
    ASSERT_NE(w, nullptr);
    Hits h = query(w, line(kP, kQ));
    ASSERT_EQ(h.list.size(), 1u);
    EXPECT_EQ(h.list[0].sector, sectorsOf(w)[2]);
    vslTpWorldDestroy(w);

    // one sector whose tree splits on x at 10, then on y at 5 (vertex 3);
    // the wall is listed in node 7
    ChunkWorldNode one = sector(kWallVerts, {{0, 1, 2}}, {0, 0, 0}, {20, 20, 20});
    setTree(one, {{1, inner(0), 3, 0}, {2, 0, 0, 0}, {3, inner(1), 3, 0}, {6, 0, 0, 0}, {7, 1, 0, 0}});
    w = readWorld(one);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(query(w, line(kP, kQ)).list.size(), 1u);
    vslTpWorldDestroy(w);
}

TEST_F(TpCollWorldTest, OverlappingPlanesPutTheLinesDirectionFirst)
{
    // left reaches up to x 12, right down to 8; a start at 10 is in both
    TpWorld* w = readWorld(split(0, 10, 12, 8, walls(5, 0, 12), walls(15, 8, 20)));
    ASSERT_NE(w, nullptr);
    const std::vector<TpWorldSector*> s = sectorsOf(w);
    struct Case {
        TwV3d                       p, q;
        std::vector<TpWorldSector*> want;
    };
    const Case cases[] = {
        {{10, 2, 2}, {19, 2, 2}, {s[0], s[1]}},
        {{10, 2, 2}, {1, 2, 2}, {s[1], s[0]}},
        {{9, 2, 2}, {11, 2, 2}, {s[0], s[1]}},
        {{1, 2, 2}, {7, 2, 2}, {s[0]}},
        {{13, 2, 2}, {19, 2, 2}, {s[1]}},
    };
    for (const Case& c : cases) {
        std::vector<TpWorldSector*> seen;
        TpIntersection              is = line(c.p, c.q);
        _tpWorldForAllSectorsIntersecting(
            w, &is,
            [](TpIntersection*, TpWorldSector* sec, void* d) {
                static_cast<std::vector<TpWorldSector*>*>(d)->push_back(sec);
                return sec;
            },
            &seen);
        EXPECT_EQ(seen, c.want) << c.p.x << " to " << c.q.x;
    }
    vslTpWorldDestroy(w);
}

TEST_F(TpCollWorldTest, SpheresAndBoxes)
{
    TpWorld* w = twoSectors();
    ASSERT_NE(w, nullptr);
    const std::vector<TpWorldSector*> s = sectorsOf(w);

    Hits h = query(w, sphere({5.5f, 2, 2}, 1));
    ASSERT_EQ(h.list.size(), 2u);
    EXPECT_EQ(h.list[0].sector, s[0]);
    EXPECT_NEAR(h.list[0].distance, -0.5f, 1e-3f);  // behind polygon 0, in front of 1
    EXPECT_NEAR(h.list[1].distance, 0.5f, 1e-3f);
    EXPECT_NEAR(query(w, sphere({5.25f, 2, 2}, 0.5f)).list[1].distance, 0.5f, 1e-3f);  // over the radius
    EXPECT_TRUE(query(w, sphere({10, 2, 2}, 1)).list.empty());

    h = query(w, box({4, 1, 1}, {6, 3, 3}));
    ASSERT_EQ(h.list.size(), 2u);
    EXPECT_EQ(h.list[0].distance, 0.0f);
    h = query(w, box({4, 1, 1}, {20, 3, 3}));
    ASSERT_EQ(h.list.size(), 4u);
    EXPECT_EQ(h.list[3].sector, s[1]);

    // below the positive octant: an error, no callbacks
    EXPECT_TRUE(query(w, sphere({0.5f, 2, 2}, 1)).list.empty());
    TwError e = takeError();
    EXPECT_EQ(e.pluginId, kTwIdWorld);
    EXPECT_EQ(e.errorCode, 0);
    EXPECT_TRUE(query(w, box({-1, 1, 1}, {6, 3, 3})).list.empty());
    EXPECT_EQ(takeError().errorCode, 0);
    vslTpWorldDestroy(w);
}

// An atomic query on triangles looks in every sector the atomic is tied to.
TEST_F(TpCollWorldTest, AnAtomicsTrianglesComeFromEachOfItsSectors)
{
    TpWorld* w = twoSectors();
    ASSERT_NE(w, nullptr);
    TpClump* c = worldClumpAt({10, 8, 8}, 5.5f);
    TpWorldAddClump(w, c);
    twFrameSyncDirtyList();
    TpIntersection is{};
    is.type     = kTpIntersectAtomic;
    is.t.atomic = worldFirstAtomic(c);
    const Hits h = query(w, is);
    const std::vector<TpWorldSector*> s = sectorsOf(w);
    ASSERT_EQ(h.list.size(), 4u);
    EXPECT_EQ(std::count_if(h.list.begin(), h.list.end(), [&](const Hit& k) { return k.sector == s[1]; }), 2);
    TpWorldRemoveClump(w, c);
    TpClumpDestroy(c);
    vslTpWorldDestroy(w);
}

// The world's line test runs two polygons at a time: the same limits as the
// single test, on a wall at x = 5 (polygon 0 faces -x) and on small and tiny
// copies of it.
TEST_F(TpCollWorldTest, PairedLineTestsKeepTheLimits)
{
    struct Case {
        const char* what;
        float       edge;  // the wall's size
        TwV3d       p, q;
        bool        hit;
        float       distance;
    };
    const Case cases[] = {
        {"through its second vertex", 20, {1, 0, 20}, {9, 0, 20}, true, 0.5f},
        {"through its long edge", 20, {1, 10, 10}, {9, 10, 10}, true, 0.5f},
        {"starting on it", 20, {5, 4, 4}, {9, 4, 4}, true, 0.0f},
        {"ending on it", 20, {1, 4, 4}, {5, 4, 4}, true, 1.0f},
        {"a small wall", 0.01f, {1, 5.002f, 5.002f}, {9, 5.002f, 5.002f}, true, 0.5f},
        {"a tiny wall", 0.0001f, {1, 5.00002f, 5.00002f}, {9, 5.00002f, 5.00002f}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const float              o = c.edge == 20 ? 0.0f : 5.0f;
        const std::vector<TwV3d> v = {{5, o, o}, {5, o, o + c.edge}, {5, o + c.edge, o}};
        TpWorld*                 w = readWorld(sector(v, {{0, 1, 2}, {0, 2, 1}}, {0, 0, 0}, {10, 20, 20}));
        ASSERT_NE(w, nullptr);
        const Hits h = query(w, line(c.p, c.q));
        ASSERT_EQ(h.list.size(), c.hit ? 1u : 0u);
        if (c.hit) {
            EXPECT_EQ(h.list[0].index, 0);
            EXPECT_EQ(h.list[0].distance, c.distance);
        }
        vslTpWorldDestroy(w);
    }
}

TEST_F(TpCollWorldTest, BoxWalksFollowTheCollisionTree)
{
    // walls at x = 5 (polygons 0, 1) and x = 15 (2, 3); the tree splits on x
    // at vertex 6 (x = 10)
    const std::vector<TwV3d> verts = {{5, 0, 0}, {5, 0, 20}, {5, 20, 0}, {15, 0, 0}, {15, 0, 20}, {15, 20, 0}, {10, 0, 0}};
    const std::vector<Poly>  polys = {{0, 1, 2}, {0, 2, 1}, {3, 4, 5}, {3, 5, 4}};
    struct Case {
        const char*           what;
        std::vector<TreeNode> tree;
        TwV3d                 inf, sup;
        std::vector<int32_t>  want;
    };
    const Case cases[] = {
        {"left only", {{1, inner(0), 6, 0}, {2, 2, 0, 0}, {3, 2, 0, 2}}, {4, 1, 1}, {6, 3, 3}, {0, 1}},
        {"both sides", {{1, inner(0), 6, 0}, {2, 2, 0, 0}, {3, 2, 0, 2}}, {4, 1, 1}, {20, 3, 3}, {0, 1, 2, 3}},
        {"right only", {{1, inner(0), 6, 0}, {2, 2, 0, 0}, {3, 2, 0, 2}}, {14, 1, 1}, {16, 3, 3}, {2, 3}},
        // the tree is believed: a polygon listed on the wrong side is never tested
        {"listed on the other side", {{1, inner(0), 6, 0}, {2, 2, 0, 2}, {3, 2, 0, 0}}, {4, 1, 1}, {6, 3, 3}, {}},
        // an inner node's own polygons are tested on the way down
        {"at the inner node", {{1, inner(0, 2), 6, 0}, {2, 0, 0, 0}, {3, 2, 0, 2}}, {4, 1, 1}, {6, 3, 3}, {0, 1}},
        // split on y at vertex 2 (y = 20): a low box keeps to the left child
        {"split on y", {{1, inner(1), 2, 0}, {2, 2, 0, 0}, {3, 2, 0, 2}}, {4, 1, 1}, {20, 3, 3}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChunkWorldNode n = sector(verts, polys, {0, 0, 0}, {20, 20, 20});
        setTree(n, c.tree);
        TpWorld* w = readWorld(n);
        ASSERT_NE(w, nullptr);
        std::vector<int32_t> got;
        for (const Hit& h : query(w, box(c.inf, c.sup)).list) got.push_back(h.index);
        EXPECT_EQ(got, c.want);
        vslTpWorldDestroy(w);
    }
    // an inner node holds up to 31 polygons of its own
    ChunkWorldNode n = sector(verts, std::vector<Poly>(16, Poly{0, 1, 2}), {0, 0, 0}, {20, 20, 20});
    setTree(n, {{1, inner(0, 16), 6, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}});
    TpWorld* w = readWorld(n);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(query(w, box({4, 1, 1}, {6, 3, 3})).list.size(), 16u);
    vslTpWorldDestroy(w);
}

TEST_F(TpCollWorldTest, UnservedTypes)
{
    TpWorld*       w  = twoSectors();
    TpIntersection is = {};
    is.type           = kTpIntersectPoint;
    Hits h;
    EXPECT_EQ(twWorldIntersectTriangles(w, &is, collect, &h), nullptr);
    EXPECT_EQ(takeError().errorCode, 1);
    is.type = 9;
    EXPECT_EQ(twWorldIntersectObjects(w, &is, [](TpIntersection*, TpWorldSector*, TpAtomic* a, float, void*) { return a; },
                                      nullptr),
              nullptr);
    EXPECT_EQ(takeError().errorCode, 1);
    EXPECT_EQ(_tpWorldForAllSectorsIntersecting(w, &is, [](TpIntersection*, TpWorldSector* s, void*) { return s; },
                                                nullptr),
              nullptr);
    EXPECT_EQ(takeError().errorCode, 1);
    const uint16_t before = TwEngineInstance->queryStamp;
    query(w, line({1, 2, 2}, {19, 2, 2}));
    EXPECT_EQ(TwEngineInstance->queryStamp, uint16_t(before + 1));  // every world query moves the stamp
    vslTpWorldDestroy(w);
}

struct AtomicHits {
    std::vector<TpAtomic*> found;
    TpWorld*               world  = nullptr;
    bool                   removeFirst = false;  // the first hit's clump leaves the world at once
};
TpAtomic* collectAtomic(TpIntersection*, TpWorldSector*, TpAtomic* a, float, void* data)
{
    AtomicHits* h = static_cast<AtomicHits*>(data);
    h->found.push_back(a);
    if (h->removeFirst) {
        TpWorldRemoveClump(h->world, TpAtomicGetClump(a));
        h->removeFirst = false;
    }
    return a;
}

// Sectors x < 10 and x >= 10 of a 20-unit cube; every shape below reaches both.
struct ObjectCase {
    const char*    name;
    TpIntersection is;
};
std::vector<ObjectCase> acrossTheSplit()
{
    TpIntersection point{};
    point.type    = kTpIntersectPoint;
    point.t.point = {10.5f, 10, 10.5f};
    return {{"line", line({2, 10, 10}, {18, 10, 10})},
            {"point", point},
            {"sphere", sphere({10, 10, 10}, 5)},
            {"box", box({5, 5, 5}, {15, 15, 15})}};
}

TEST_F(TpCollWorldTest, AnAtomicTiedToTwoSectorsIsTestedOnce)
{
    TpWorld* w = worldOfSlabs({10}, 20);
    ASSERT_NE(w, nullptr);
    TpClump* a = worldClumpAt({10, 10, 10}, 1);
    TpClump* b = worldClumpAt({10, 10, 11}, 1);
    TpWorldAddClump(w, a);
    TpWorldAddClump(w, b);
    twFrameSyncDirtyList();
    TpAtomic* aa = worldFirstAtomic(a);
    TpAtomic* ba = worldFirstAtomic(b);
    for (const TpWorldSector* s : worldSectors(w)) ASSERT_EQ(listLength(&s->collAtomicsInWorldSector), 2);

    for (ObjectCase c : acrossTheSplit()) {
        AtomicHits h;
        EXPECT_EQ(twWorldIntersectObjects(w, &c.is, collectAtomic, &h), w) << c.name;
        std::sort(h.found.begin(), h.found.end());
        std::vector<TpAtomic*> want = {aa, ba};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(h.found, want) << c.name;
    }

    // an atomic query finds the others once and never itself
    TpIntersection self{};
    self.type     = kTpIntersectAtomic;
    self.t.atomic = aa;
    AtomicHits h;
    EXPECT_EQ(twWorldIntersectObjects(w, &self, collectAtomic, &h), w);
    EXPECT_EQ(h.found, std::vector<TpAtomic*>{ba});

    // a callback that takes the atomic it was handed out of the world keeps the walk going
    TpIntersection s = sphere({10, 10, 10}, 5);
    AtomicHits     r;
    r.world       = w;
    r.removeFirst = true;
    EXPECT_EQ(twWorldIntersectObjects(w, &s, collectAtomic, &r), w);
    EXPECT_EQ(r.found.size(), 2u);
    for (const TpWorldSector* sec : worldSectors(w)) EXPECT_EQ(listLength(&sec->collAtomicsInWorldSector), 1);

    for (TpClump* c : {a, b}) {
        TpWorldRemoveClump(w, c);
        TpClumpDestroy(c);
    }
    vslTpWorldDestroy(w);
}

struct Found {
    std::vector<float> distances;
    bool               stop = false;
};
TpAtomic* collectDistance(TpIntersection*, TpWorldSector*, TpAtomic* a, float d, void* data)
{
    Found* f = static_cast<Found*>(data);
    f->distances.push_back(d);
    return f->stop ? nullptr : a;
}

// One atomic with a sphere of radius 1 at (5, 5, 5): each shape at, inside
// and just past the limits of its test.
TEST_F(TpCollWorldTest, AtomicTestsAtTheirLimits)
{
    TpWorld* w = worldOfSlabs({10}, 20);
    ASSERT_NE(w, nullptr);
    TpClump* c = worldClumpAt({5, 5, 5}, 1);
    TpWorldAddClump(w, c);
    twFrameSyncDirtyList();
    TpIntersection atPoint{}, onPoint{};
    atPoint.type = onPoint.type = kTpIntersectPoint;
    atPoint.t.point             = {5, 5, 5.5f};
    onPoint.t.point             = {5, 5, 6};
    struct Case {
        const char*    what;
        TpIntersection is;
        bool           hit;
        float          distance;
    };
    const Case cases[] = {
        {"sphere inside", sphere({5, 5, 6.5f}, 1), true, 0.75f},  // sqrt(2.25 / 4)
        {"sphere touching", sphere({5, 5, 7}, 1), false, 0},
        {"point inside", atPoint, true, 0.5f},
        {"point on the surface", onPoint, false, 0},
        {"box around it", box({0, 0, 0}, {10, 10, 10}), true, 0},
        {"box touching from above on x", box({6, 0, 0}, {8, 10, 10}), false, 0},
        {"box touching from below on x", box({0, 0, 0}, {4, 10, 10}), false, 0},
        {"box touching from above on z", box({0, 0, 6}, {10, 10, 8}), false, 0},
        {"line through it", line({5, 5, 0}, {5, 5, 10}), true, 0.5f},
        {"line tangent to it", line({6, 5, 0}, {6, 5, 10}), true, 0.5f},
        {"line ending at its foot", line({5, 5, 0}, {5, 5, 5}), true, 1.0f},
        {"line from its surface along it", line({5, 6, 5}, {15, 6, 5}), false, 0},
        {"line from its surface away", line({5, 6, 5}, {5, 16, 5}), false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Found          f;
        TpIntersection is = k.is;
        EXPECT_EQ(twWorldIntersectObjects(w, &is, collectDistance, &f), w);
        ASSERT_EQ(f.distances.size(), k.hit ? 1u : 0u);
        if (k.hit) {
            EXPECT_NEAR(f.distances[0], k.distance, 2e-3f);
        }
    }
    // spheres and boxes below the octant find nothing and say so
    for (TpIntersection is : {sphere({0.5f, 5, 5}, 1), box({-1, 0, 0}, {10, 10, 10})}) {
        Found f;
        takeError();
        EXPECT_EQ(twWorldIntersectObjects(w, &is, collectDistance, &f), w);
        EXPECT_TRUE(f.distances.empty());
        EXPECT_EQ(takeError().errorCode, 0);
    }
    // a null answer ends the query
    TpClump* d = worldClumpAt({5, 5, 6}, 1);
    TpWorldAddClump(w, d);
    twFrameSyncDirtyList();
    Found all, first;
    first.stop        = true;
    TpIntersection is = sphere({5, 5, 5.5f}, 2);
    twWorldIntersectObjects(w, &is, collectDistance, &all);
    twWorldIntersectObjects(w, &is, collectDistance, &first);
    EXPECT_EQ(all.distances.size(), 2u);
    EXPECT_EQ(first.distances.size(), 1u);
    for (TpClump* k : {c, d}) {
        TpWorldRemoveClump(w, k);
        TpClumpDestroy(k);
    }
    vslTpWorldDestroy(w);
}

TEST_F(TpCollWorldTest, AnAtomicWithoutCollisionFlag0x01IsNotFound)
{
    TpWorld* w = worldOfSlabs({10}, 20);
    ASSERT_NE(w, nullptr);
    TpClump* ghost   = worldClumpAt({10, 10, 10}, 1, kTpAtomicRender);
    TpClump* cleared = worldClumpAt({10, 10, 11}, 1);
    TpClump* probe   = worldClumpAt({10, 10, 9}, 3, kTpAtomicRender);
    for (TpClump* c : {ghost, cleared, probe}) TpWorldAddClump(w, c);
    twFrameSyncDirtyList();
    worldFirstAtomic(cleared)->object.object.flags = kTpAtomicRender;  // after it was tied for collision

    std::vector<ObjectCase> cases = acrossTheSplit();
    TpIntersection          atomic{};
    atomic.type     = kTpIntersectAtomic;
    atomic.t.atomic = worldFirstAtomic(probe);  // the query atomic needs no flag of its own
    cases.push_back({"atomic", atomic});
    for (ObjectCase c : cases) {
        AtomicHits h;
        EXPECT_EQ(twWorldIntersectObjects(w, &c.is, collectAtomic, &h), w) << c.name;
        EXPECT_TRUE(h.found.empty()) << c.name;
    }
    // with the flag back it is found again
    worldFirstAtomic(cleared)->object.object.flags = kTpAtomicCollisionTest | kTpAtomicRender;
    AtomicHits h;
    EXPECT_EQ(twWorldIntersectObjects(w, &atomic, collectAtomic, &h), w);
    EXPECT_EQ(h.found, std::vector<TpAtomic*>{worldFirstAtomic(cleared)});

    for (TpClump* c : {ghost, cleared, probe}) {
        TpWorldRemoveClump(w, c);
        TpClumpDestroy(c);
    }
    vslTpWorldDestroy(w);
}

}  // namespace
