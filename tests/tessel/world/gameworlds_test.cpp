// The synthetic courses' worlds of many sectors, read by the library as the
// engine reads them: their trees, their visibility rows, and collision over
// the cut-up world finding what the one sector it was cut from finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "support/chunkwriter.h"
#include "support/gamelevels.h"
#include "support/gameworlds.h"
#include "support/intersections.h"
#include "support/splitmix.h"
#include "support/worldengine.h"
#include "tessel/core/twerror.h"
#include "tessel/world/tpcollision.h"
#include "tessel/world/tppvs.h"
#include "tessel/world/tpworld.h"

namespace {

// Returns the bytes of the level's part of type 4, or an empty string when it has none. The stem
// is set before the parts are built because it is passed to their builder, and callers hand it to
// gameWorldHasPvs: level 1 gives ride, level 4 gives course04.
std::string courseWorld(int level, std::string* stem)
{
    char name[16];
    std::snprintf(name, sizeof name, "course%02d", level);
    *stem = level == 1 ? "ride" : name;
    for (const GameLevelPart& p : level == 1 ? gameRideLevel(*stem, "") : gameLevel(level, *stem, ""))
        if (p.type == 4) return p.bytes;
    return {};
}

class GameWorlds : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The visibility plugin is attached while the engine starts, before a world is read, so
        // that worlds read afterwards carry their visibility data.
        ASSERT_TRUE(worldEngineStartWith(dev, TpPVSPluginAttach));
        TwError e;
        TwErrorGet(&e);
    }
    FakeDevice dev;
};

// Checks each course twice: gameWorldShape counts straight from the bytes, then the library reads
// the same bytes and must arrive at the same sectors, trees and visibility.
TEST_F(GameWorlds, EveryCourseReadsAsSectorsUnderPlanesOnEveryAxis)
{
    int withPvs = 0;
    for (int level = 0; level < 12; level++) {
        std::string       stem;
        const std::string bytes = courseWorld(level, &stem);
        const GameWorldShape s   = gameWorldShape(bytes);
        SCOPED_TRACE(stem);
        ASSERT_TRUE(s.ok);
        EXPECT_GE(s.depth, 4);
        for (int a = 0; a < 3; a++) EXPECT_GT(s.axes[a], 0) << "axis " << a;
        // Polygons number their corners in 8 bits, so 256 vertices is the most a sector can
        // address.
        EXPECT_LE(s.maxVertices, 256);
        EXPECT_GT(s.withTrees, s.sectors / 2);
        const bool pvs = gameWorldHasPvs(stem);
        withPvs += pvs;
        EXPECT_EQ(s.worldPvs, pvs);
        // Rows come for the whole world or not at all.
        EXPECT_EQ(s.withPvs, pvs ? s.sectors : 0);

        TpWorld* w = worldReadFile(bytes);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(int(worldSectors(w).size()), s.sectors);
        EXPECT_EQ(TpPVSQuery(w) != 0, pvs);
        int trees = 0;
        for (TpWorldSector* sec : worldSectors(w)) trees += sec->collisionTree != nullptr;
        EXPECT_EQ(trees, s.withTrees);
        vslTpWorldDestroy(w);
    }
    EXPECT_GT(withPvs, 0);
    EXPECT_LT(withPvs, 12) << "a real folder may leave some worlds without";
}

// A course's visibility rows, read back through the library's filter: from a
// view point, the sectors drawn are those whose boxes lie within sight of
// the view sector's.
std::vector<TpWorldSector*> gDrawn;
// The world's own render callback, reached through the visibility filter: a sector that the filter
// holds back does not get here.
TpWorldSector* recordDrawn(TpWorldSector* s)
{
    gDrawn.push_back(s);
    return s;
}

// The gap between two sectors' vertices' boxes.
float vertexGap(const TpWorldSector* a, const TpWorldSector* b)
{
    float lo[2][3], hi[2][3];
    for (int k = 0; k < 2; k++) {
        const TpWorldSector* s = k ? b : a;
        for (int c = 0; c < 3; c++) {
            // Starts inside out, so the first vertex sets both ends. A sector without vertices
            // keeps this box and looks immensely far from everything, which is why the test looks
            // for sectors without polygons before asking for a gap.
            lo[k][c] = 1e30f, hi[k][c] = -1e30f;
            for (int i = 0; i < s->numVertices; i++) {
                const float v = (&s->vertices[i].x)[c];
                lo[k][c] = std::min(lo[k][c], v), hi[k][c] = std::max(hi[k][c], v);
            }
        }
    }
    float g = 0;
    // Takes the widest gap along one axis, not the straight-line distance: gaps of 3 and 4 on two
    // axes give 4, not 5. Boxes that overlap or touch give 0.
    for (int c = 0; c < 3; c++) g = std::max({g, lo[0][c] - hi[1][c], lo[1][c] - hi[0][c]});
    return g;
}

TEST_F(GameWorlds, AViewPointDrawsTheSectorsItsRowNames)
{
    std::string       stem;
    const std::string bytes = courseWorld(2, &stem);
    ASSERT_TRUE(gameWorldHasPvs(stem));
    TpWorld* w = worldReadFile(bytes);
    ASSERT_NE(w, nullptr);
    const std::vector<TpWorldSector*> all = worldSectors(w);
    // The recorder goes in before the hook, because the hook puts its filter in front of the
    // callback already there and passes visible sectors on to it.
    TpWorldSetRenderCallBack(w, recordDrawn);
    ASSERT_EQ(TpPVSHook(w), w);
    int hidden = 0;
    const float views[][3] = {{0, -150, 0}, {20000, -150, 20000}, {-25000, -150, 3000}};
    for (const auto& v : views) {
        float p[3];
        gameWorldCoursePoint(v[0], v[1], v[2], p);
        const int cell = gameWorldCellAt(bytes, p);
        ASSERT_GE(cell, 0);
        const TwV3d at = {p[0], p[1], p[2]};
        TpPVSSetViewPosition(w, &at);
        // the view sector: the first sector the point reaches; its own
        // cell's among them (the only one unless the point lies where two
        // sides' triangles overlap)
        const std::vector<int> reached = gameWorldReachedAt(bytes, p);
        ASSERT_FALSE(reached.empty());
        EXPECT_NE(std::find(reached.begin(), reached.end(), cell), reached.end());
        const TpWorldSector* view = tpPVSWorldData(w)->viewSector;
        ASSERT_NE(view, nullptr);
        // This relies on gameWorldReachedAt numbering the sectors in the order worldSectors lists
        // them.
        EXPECT_EQ(view, all[size_t(reached.front())]) << v[0] << ", " << v[2];
        gDrawn.clear();
        for (TpWorldSector* s : all) w->renderCallBack(s);
        // Built in the same order as the calls above, so the two lists compare directly. Sectors
        // without polygons are expected to be drawn whatever their distance.
        std::vector<TpWorldSector*> expected;
        for (TpWorldSector* s : all)
            if (!s->numPolygons || vertexGap(s, view) <= kGameWorldSight) expected.push_back(s);
        EXPECT_EQ(gDrawn, expected) << v[0] << ", " << v[2];
        hidden += int(all.size() - gDrawn.size());
    }
    EXPECT_GT(hidden, 0) << "some sector lies out of sight";
    int32_t considered = 0, visible = 0;
    TpPVSStatisticsGet(w, &considered, &visible);
    EXPECT_GT(considered, visible);
    TpPVSUnhook(w);
    vslTpWorldDestroy(w);
}

// What the engine's visibility save writes of a course comes back the same:
// its tree, its sectors' arrays and trees, its rows.
TEST_F(GameWorlds, ACourseWrittenBackReadsTheSame)
{
    std::string       stem;
    const std::string bytes = courseWorld(4, &stem);
    TpWorld*          w     = worldReadFile(bytes);
    ASSERT_NE(w, nullptr);
    const std::string written = worldWrite(w);
    ASSERT_FALSE(written.empty());
    const GameWorldShape a = gameWorldShape(bytes), b = gameWorldShape(written);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.planes, a.planes);
    EXPECT_EQ(b.sectors, a.sectors);
    EXPECT_EQ(b.withTrees, a.withTrees);
    EXPECT_EQ(b.withPvs, a.withPvs);
    EXPECT_TRUE(b.worldPvs);
    TpWorld* back = worldReadFile(written);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(TpPVSQuery(back));
    const std::vector<TpWorldSector*> s0 = worldSectors(w), s1 = worldSectors(back);
    ASSERT_EQ(s0.size(), s1.size());
    const TpPVSWorldData* r0 = tpPVSWorldData(w);
    for (size_t i = 0; i < s0.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(s1[i]->numVertices, s0[i]->numVertices);
        ASSERT_EQ(s1[i]->numPolygons, s0[i]->numPolygons);
        EXPECT_EQ(s1[i]->matListWindowBase, s0[i]->matListWindowBase);
        EXPECT_EQ(std::memcmp(s1[i]->vertices, s0[i]->vertices, 12 * size_t(s0[i]->numVertices)), 0);
        EXPECT_EQ(std::memcmp(s1[i]->polygons, s0[i]->polygons, 4 * size_t(s0[i]->numPolygons)), 0);
        ASSERT_EQ(s1[i]->collisionTree != nullptr, s0[i]->collisionTree != nullptr);
        if (s0[i]->collisionTree) {
            const size_t tree = size_t(tpCollisionTreeSize(s0[i]->collisionTree));
            EXPECT_EQ(std::memcmp(s1[i]->collisionTree, s0[i]->collisionTree, tree), 0);
        }
        // Row i belongs to sector i, and the first world's row size serves for both sides.
        EXPECT_EQ(std::memcmp(r0->visibility + i * size_t(r0->sectorDataSize),
                              tpPVSWorldData(back)->visibility + i * size_t(r0->sectorDataSize), size_t(r0->sectorDataSize)),
                  0);
    }
    // Writing again must give identical bytes. The comparison is with the first writing, not with
    // the course's own bytes, which the test does not ask the library to reproduce.
    EXPECT_EQ(worldWrite(back), written);
    vslTpWorldDestroy(back);
    vslTpWorldDestroy(w);
}

// A rough terrain with walls in one sector, and the same cut up: every line,
// sphere and box finds the same triangles in both.
ChunkWorld terrain(SplitMix& rng)
{
    ChunkWorld w;
    w.flags = 0x40000000;
    w.materials.entries = {-1, -1, -1};
    w.materials.materials.assign(3, ChunkMaterial{});
    ChunkSector& s = w.root.sector;
    s.sup[0] = s.sup[1] = s.sup[2] = 100;
    // A 15 by 15 grid keeps the highest index at 224, within the 8 bits a polygon has for it.
    constexpr int n = 15;  // 225 vertices, 392 triangles
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            // Heights run from 40 to just under 60, with 15 more on every fifth diagonal, which
            // makes the walls. The random source is the caller's, so another draw here would shift
            // the probes the caller makes afterwards.
            const float h = 40 + float(rng.next() % 2000) / 100.0f + ((i + j) % 5 == 0 ? 15.0f : 0.0f);
            s.vertices.insert(s.vertices.end(), {5 + 6.4f * float(i), h, 5 + 6.4f * float(j)});
        }
    for (int j = 0; j + 1 < n; j++)
        for (int i = 0; i + 1 < n; i++) {
            // The grid cell's corners in order round it: for i = 2, j = 1 they are 17, 18, 33 and
            // 32. The two triangles share the diagonal from a to c.
            const uint8_t a = uint8_t(j * n + i), b = uint8_t(a + 1), c = uint8_t(a + n + 1), d = uint8_t(a + n);
            const uint8_t m = uint8_t((i / 3 + j) % 3);
            s.polygons.insert(s.polygons.end(), {m, a, b, c, m, a, c, d});
        }
    return w;
}

using HitKey = std::tuple<float, float, float, float, float, float, float, float, float, float>;
// A hit is known by its nine corner coordinates and its distance, not by sector or polygon number,
// since those change once the world is cut. As a list rather than a set, it also shows a triangle
// reported twice.
struct Found {
    std::vector<HitKey> hits;
};
TpCollTriangle* found(TpIntersection*, TpWorldSector*, TpCollTriangle* t, float d, void* data)
{
    const TwV3d* v[3] = {t->vertices[0], t->vertices[1], t->vertices[2]};
    static_cast<Found*>(data)->hits.push_back(
        {v[0]->x, v[0]->y, v[0]->z, v[1]->x, v[1]->y, v[1]->z, v[2]->x, v[2]->y, v[2]->z, d});
    return t;
}
// Sorted because a cut-up world can visit its triangles in another order. The intersection is
// taken by value, so the library works on this call's own copy.
std::vector<HitKey> hitsOf(TpWorld* w, TpIntersection is)
{
    Found f;
    twWorldIntersectTriangles(w, &is, found, &f);
    std::sort(f.hits.begin(), f.hits.end());
    return f.hits;
}

TEST_F(GameWorlds, CutUpCollisionFindsWhatTheOneSectorFinds)
{
    SplitMix         rng{7};
    const ChunkWorld one = terrain(rng);
    const std::string cut = gameWorldChunk(one, false);
    const GameWorldShape shape = gameWorldShape(cut);
    ASSERT_TRUE(shape.ok);
    // Without this the comparison could pass on a world that was hardly cut.
    ASSERT_GE(shape.sectors, 8);
    ASSERT_EQ(shape.withTrees, shape.sectors);
    TpWorld* a = worldRead(chunkWorld(one));
    TpWorld* b = worldRead(cut);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Gives 2 to 97.99, a little beyond the terrain's 5 to 94.6 on both sides, so some probes
    // reach past its edge.
    auto coord = [&] { return 2 + float(rng.next() % 9600) / 100.0f; };
    int  lineHits = 0, sphereHits = 0, boxHits = 0;
    for (int i = 0; i < 400; i++) {
        // up through the terrain's faces (they face down), half of them slanted far across the planes
        const TwV3d p = {coord(), 5, coord()}, q = {i % 2 ? coord() : p.x, 95, i % 2 ? coord() : p.z};
        const std::vector<HitKey> h = hitsOf(a, intersectLine(p, q));
        EXPECT_EQ(hitsOf(b, intersectLine(p, q)), h) << p.x << " " << p.z << " to " << q.x << " " << q.z;
        lineHits += int(h.size());
        const TwV3d c = {coord(), 40 + float(rng.next() % 3500) / 100.0f, coord()};
        const float r = 0.5f + float(rng.next() % 800) / 100.0f;
        const std::vector<HitKey> sh = hitsOf(a, intersectSphere(c, r));
        EXPECT_EQ(hitsOf(b, intersectSphere(c, r)), sh) << c.x << " " << c.y << " " << c.z << " r " << r;
        sphereHits += int(sh.size());
        // Lopsided about the centre: with r = 2 it reaches 2 below and 4 above, and in z 2 back
        // and 1 forward.
        const TwV3d inf = {c.x - r, c.y - r, c.z - r}, sup = {c.x + r, c.y + 2 * r, c.z + r / 2};
        const std::vector<HitKey> bh = hitsOf(a, intersectBox(inf, sup));
        EXPECT_EQ(hitsOf(b, intersectBox(inf, sup)), bh);
        boxHits += int(bh.size());
    }
    // Two empty lists are equal as well, so these lower bounds make sure the probes really hit
    // something.
    EXPECT_GT(lineHits, 300);
    EXPECT_GT(sphereHits, 100);
    EXPECT_GT(boxHits, 100);
    vslTpWorldDestroy(a);
    vslTpWorldDestroy(b);
}

// More corners than a face's 8-bit numbers reach, the faces given with
// their whole numbers as the course writer gives them: every face comes
// through whole, each sector's numbers within its own 256.
TEST_F(GameWorlds, FacesPastTheFirst256CornersKeepTheirOwnCorners)
{
    ChunkWorld w;
    w.flags             = 0x40000000;
    w.materials.entries = {-1};
    w.materials.materials.assign(1, ChunkMaterial{});
    ChunkSector& s = w.root.sector;
    s.sup[0] = s.sup[1] = s.sup[2] = 100;
    using Corner = std::tuple<float, float, float>;
    std::vector<std::vector<Corner>> expected;
    std::vector<uint32_t>            whole;
    // Four corners to a quad and none shared, so from q = 64 on the numbers no longer fit in 8
    // bits. Quad 70 starts at 280; cut to a byte that would be 24, a corner of quad 6.
    for (int q = 0; q < 90; q++) {  // 360 corners
        const float x = 2 + float(q % 10) * 9, z = 2 + float(q / 10) * 9, y = 10 + float(q % 7);
        const uint32_t n = uint32_t(s.vertices.size() / 3);
        s.vertices.insert(s.vertices.end(), {x, y, z, x + 8, y, z, x + 8, y, z + 8, x, y, z + 8});
        // The faces go into whole as a material followed by three corners, and the sector's own
        // 8-bit polygon list stays empty.
        whole.insert(whole.end(), {0, n, n + 1, n + 2, 0, n, n + 2, n + 3});
        expected.push_back({{x, y, z}, {x + 8, y, z}, {x + 8, y, z + 8}});
        expected.push_back({{x, y, z}, {x + 8, y, z + 8}, {x, y, z + 8}});
    }
    TpWorld* cut = worldRead(gameWorldChunk(w, whole, false));
    ASSERT_NE(cut, nullptr);
    std::vector<std::vector<Corner>> faces;
    for (TpWorldSector* sec : worldSectors(cut)) {
        EXPECT_LE(sec->numVertices, 256);
        for (int i = 0; i < sec->numPolygons; i++) {
            // Corners keep the polygon's order. The sort below reorders faces and not corners, so
            // a face turned round or started at another corner would fail.
            std::vector<Corner> f;
            for (uint8_t v : sec->polygons[i].vertIndex)
                f.push_back({sec->vertices[v].x, sec->vertices[v].y, sec->vertices[v].z});
            faces.push_back(f);
        }
    }
    std::sort(faces.begin(), faces.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(faces, expected);
    vslTpWorldDestroy(cut);
}

TEST(GameWorldCells, APointsCellIsTheSideOfEverySplitItLiesOn)
{
    SplitMix         rng{3};
    const std::string cut = gameWorldChunk(terrain(rng), false);
    const GameWorldShape shape = gameWorldShape(cut);
    std::vector<int> seen(size_t(shape.sectors), 0);
    for (int j = 0; j < 40; j++)
        for (int i = 0; i < 40; i++) {
            const float p[3] = {1.25f + 2.5f * float(i), 50, 1.25f + 2.5f * float(j)};
            const int   cell = gameWorldCellAt(cut, p);
            ASSERT_GE(cell, 0);
            ASSERT_LT(cell, shape.sectors);
            seen[size_t(cell)]++;
        }
    // The points share the height 50, so cells wholly above or below it are missed. Reaching more
    // than a third is enough to show that the points are spread over different sides of the
    // splits.
    EXPECT_GT(std::count_if(seen.begin(), seen.end(), [](int n) { return n > 0; }), shape.sectors / 3);
    const float one[3] = {1, 1, 1};
    EXPECT_EQ(gameWorldCellAt("not a world", one), -1);
}

}  // namespace
