#include "Qge/Com/QglTw/qtwcol.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/QgeMods/qstring.h"
#include "support/chunkwriter.h"
#include "support/gamefolder.h"
#include "support/qtwengine.h"
#include "support/scenewriter.h"
#include "support/tempdir.h"
#include "support/geomengine.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/maths/twframe.h"
#include "tessel/world/tpworldobj.h"
#include "support/worldengine.h"
#include "tessel/world/tpworld.h"

namespace {
struct Tri {
    float   v[3][3];  // Tessel space
    uint8_t material;
    uint8_t red[3];  // prelit red of each corner
};

// One sector over the positive octant box 0..40 holding the triangles, the
// two game-folder materials ("ground", "wall") and the origin at (20, 20, 20).
std::string worldOf(const std::vector<Tri>& tris, const std::array<float, 3>& inf = {0, 0, 0})
{
    ChunkWorld w;
    w.origin[0] = w.origin[1] = w.origin[2] = -20;
    w.flags             = 0x40000000 | 0x04 | 0x08;
    gameFolderWorldMaterials(w);
    ChunkSector& s = w.root.sector;
    s.sup[0] = s.sup[1] = s.sup[2] = 40;
    for (int i = 0; i < 3; i++)
        s.inf[i] = inf[i];
    // corners of one position and colour share a vertex
    auto vertex = [&](const float* p, uint8_t red) {
        for (size_t k = 0; k < s.vertices.size() / 3; k++)
            if (s.vertices[3 * k] == p[0] && s.vertices[3 * k + 1] == p[1] && s.vertices[3 * k + 2] == p[2] &&
                s.prelit[4 * k] == red)
                return uint8_t(k);
        s.vertices.insert(s.vertices.end(), {p[0], p[1], p[2]});
        s.uv.insert(s.uv.end(), {0, 0});
        s.prelit.insert(s.prelit.end(), {red, 10, 20, 255});
        return uint8_t(s.vertices.size() / 3 - 1);
    };
    for (const Tri& t : tris) {
        const uint8_t a = vertex(t.v[0], t.red[0]), b = vertex(t.v[1], t.red[1]), c = vertex(t.v[2], t.red[2]);
        s.polygons.insert(s.polygons.end(), {t.material, a, b, c});
    }
    return chunkWorld(w);
}

// A floor at Tessel height y over x, z 0..40, in both windings so that a
// line from either side hits one of them.
std::vector<Tri> floorAt(float y, uint8_t material, uint8_t red = 0)
{
    return {
        {{{0, y, 0}, {40, y, 0}, {0, y, 40}}, material, {red, red, red}},
        {{{0, y, 0}, {0, y, 40}, {40, y, 0}}, material, {red, red, red}},
    };
}

class QtwColTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.start()); }
    // Loads a world of these triangles with the game folder's materials.
    void load(const std::vector<Tri>& tris, const std::array<float, 3>& inf = {0, 0, 0})
    {
        const std::string mat = readFile(engine.game->path() + "/Assets/Levels/level1.mat");
        const std::string bsp = worldOf(tris, inf);
        engine.game->write("col/c.mat", mat);
        engine.game->write("col/c.bsp", bsp);
        const std::string scene =
            sceneFile({scfiRecord(1, uint32_t(mat.size()), "c.mat"), scfiRecord(4, uint32_t(bsp.size()), "c.bsp")});
        const std::string prefix = engine.game->path() + "/col/";
        ASSERT_EQ(qtwworldLoad(scene.data(), prefix.c_str()), 1);
    }
    QtwMaterial* material(int i) { return qtwWorldFindMaterial(qstrHash(GameFolder::kWorldTextures[i])); }

    QtwTestEngine engine;
};

// Engine space is Tessel space about the origin (20, 20, 20) with y and z turned.
QVec3 ep(float x, float y, float z) { return QVec3{x - 20, -(y - 20), -(z - 20)}; }
}  // namespace

TEST_F(QtwColTest, ALineFindsTheNearestTriangle)
{
    std::vector<Tri> tris = floorAt(5, 1);
    for (const Tri& t : floorAt(15, 0))
        tris.push_back(t);
    load(tris);
    // from Tessel height 30 down to 0 through both floors: the one at 15 is first
    QVec3     a = ep(10, 30, 10), b = ep(10, 0, 10);
    QtwColHit hit;
    ASSERT_EQ(qtwcolQueryLine(&a, &b, kQtwColWorld, nullptr, &hit), 1);
    EXPECT_FLOAT_EQ(hit.distance, 0.5f);
    EXPECT_FLOAT_EQ(hit.point.y, ep(10, 15, 10).y);
    EXPECT_EQ(hit.owner, nullptr);
    EXPECT_EQ(hit.material, material(0));
    EXPECT_NEAR(std::abs(hit.normal.y), 1.0f, 1e-4);
    for (int i = 0; i < 3; i++)
        EXPECT_FLOAT_EQ(hit.corners[i][1], ep(0, 15, 0).y);
    // the other way up meets the floor at 5 first
    QVec3 c = ep(10, 0, 10), d = ep(10, 30, 10);
    ASSERT_EQ(qtwcolQueryLine(&c, &d, kQtwColWorld, nullptr, &hit), 1);
    EXPECT_FLOAT_EQ(hit.point.y, ep(10, 5, 10).y);
    EXPECT_EQ(hit.material, material(1));
    // flags without the world bit test no sector triangles
    QVec3 e = ep(10, 30, 10), f = ep(10, 0, 10);
    EXPECT_EQ(qtwcolQueryLine(&e, &f, kQtwColVisible, nullptr, &hit), 0);
}

TEST_F(QtwColTest, OfTwoHitsAtOneDistanceTheLaterWins)
{
    std::vector<Tri> tris = floorAt(15, 0);
    for (const Tri& t : floorAt(15, 1))
        tris.push_back(t);
    load(tris);
    QVec3     a = ep(10, 30, 10), b = ep(10, 0, 10);
    QtwColHit hit;
    ASSERT_EQ(qtwcolQueryLine(&a, &b, kQtwColWorld, nullptr, &hit), 1);
    EXPECT_EQ(hit.material, material(1)) << "the later polygon";
}

TEST_F(QtwColTest, ClippedLinesStayInTheBounds)
{
    load(floorAt(15, 0));
    // the bounds are the sector's box 0..40 about the origin: engine -20..20
    QVec3     a = ep(10, 30, 10), b = ep(10, -500, 10);
    QtwColHit hit;
    ASSERT_EQ(qtwcolQueryLine(&a, &b, kQtwColWorld | kQtwColClipLine, nullptr, &hit), 1);
    EXPECT_NEAR(b.y, gQtwBounds[5], 1e-3) << "the end pulled back to the box";
    EXPECT_NEAR(hit.point.y, ep(10, 15, 10).y, 1e-4);
    QVec3 c = ep(100, 30, 10), d = ep(100, 0, 10);
    EXPECT_EQ(qtwcolQueryLine(&c, &d, kQtwColWorld | kQtwColClipLine, nullptr, &hit), 0) << "wholly outside";
}

// From the middle out through each face in turn of a box whose faces lie at
// different distances: the far end comes back to that face, 0.00001 outside it.
TEST_F(QtwColTest, AClippedLineStopsAtWhicheverFaceItLeavesBy)
{
    load(floorAt(15, 0), {-4, -8, -12});
    ASSERT_NE(gQtwBounds[4], gQtwBounds[5]);
    ASSERT_NE(gQtwBounds[5], gQtwBounds[6]);
    ASSERT_NE(gQtwBounds[4], gQtwBounds[6]);
    for (int axis = 0; axis < 3; axis++) {
        for (float sign : {-1.0f, 1.0f}) {
            QVec3     a = {0, 0, 0}, b = {0, 0, 0};
            float*    end[3] = {&b.x, &b.y, &b.z};
            *end[axis]       = 500 * sign;
            QtwColHit hit;
            qtwcolQueryLine(&a, &b, 0x01 | 0x20, nullptr, &hit);  // the flag words callers pass
            const float face = sign < 0 ? gQtwBounds[axis] - 0.00001f : gQtwBounds[4 + axis] + 0.00001f;
            EXPECT_NEAR(*end[axis], face, 1e-4) << axis << " " << sign;
        }
    }
}

// Engine space turns y and z about x, so the normal is the engine corners' own.
TEST_F(QtwColTest, TheNormalIsTheEngineCornersOwn)
{
    load({{{{0, 10, 0}, {40, 10, 0}, {0, 30, 40}}, 0, {0, 0, 0}}, {{{0, 10, 0}, {0, 30, 40}, {40, 10, 0}}, 0, {0, 0, 0}}});
    QVec3     a = ep(10, 39, 10), b = ep(10, 1, 10);
    QtwColHit hit;
    ASSERT_EQ(qtwcolQueryLine(&a, &b, kQtwColWorld, nullptr, &hit), 1);
    const float* c = hit.corners[0];
    const float  u[3] = {hit.corners[1][0] - c[0], hit.corners[1][1] - c[1], hit.corners[1][2] - c[2]};
    const float  v[3] = {hit.corners[2][0] - c[0], hit.corners[2][1] - c[1], hit.corners[2][2] - c[2]};
    double       n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double len  = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    EXPECT_NEAR(hit.normal.x, n[0] / len, 1e-5);
    EXPECT_NEAR(hit.normal.y, n[1] / len, 1e-5);
    EXPECT_NEAR(hit.normal.z, n[2] / len, 1e-5);
}

TEST_F(QtwColTest, AMaterialIndexBeyondTheWorldsGivesNoMaterial)
{
    load(floorAt(15, 1));
    // a world chunk refuses such an index, so it is put in after the load
    TpWorldSector* sector = worldSectors(gQtwWorld)[0];
    for (int32_t i = 0; i < sector->numPolygons; i++)
        sector->polygons[i].matIndex = 7;
    QVec3     a = ep(10, 30, 10), b = ep(10, 0, 10);
    QtwColHit hit;
    ASSERT_EQ(qtwcolQueryLine(&a, &b, kQtwColWorld, nullptr, &hit), 1);
    EXPECT_EQ(hit.material, nullptr);
}

TEST_F(QtwColTest, TheHitColourInterpolatesThePrelitCorners)
{
    // red 0 at x = 0, 200 at x = 40 across one triangle pair
    std::vector<Tri> tris = {
        {{{0, 15, 0}, {40, 15, 0}, {0, 15, 40}}, 0, {0, 200, 0}},
        {{{0, 15, 0}, {0, 15, 40}, {40, 15, 0}}, 0, {0, 0, 200}},
    };
    load(tris);
    QVec3     a = ep(10, 30, 10), b = ep(10, 0, 10);
    QtwColHit hit;
    ASSERT_EQ(qtwcolQueryLine(&a, &b, kQtwColWorld, nullptr, &hit), 1);
    const uint8_t* c = qtwcolHitColor(&hit);
    EXPECT_NEAR(c[0], 50, 1) << "a quarter of the way across";
    EXPECT_NEAR(c[1], 10, 1);
    EXPECT_NEAR(c[2], 20, 1);
    EXPECT_EQ(c[3], 0);
    QVec3 high = ep(10, 30, 10), higher = ep(10, 25, 10);
    EXPECT_EQ(qtwcolQueryLine(&high, &higher, kQtwColWorld, nullptr, &hit), 0);
    c = qtwcolHitColor(&hit);
    EXPECT_EQ((std::vector<int>{c[0], c[1], c[2], c[3]}), (std::vector<int>{0, 0, 0, 255})) << "nothing kept";
}

// Red grows 5 a unit of x over a triangle whose corners lie at three engine z
// (20, 10, -20): a hit at engine z 15, above the middle corner, still reads
// the plane's red.
TEST_F(QtwColTest, AHitAboveTheMiddleCornerReadsTheUpperEdge)
{
    load({{{{0, 15, 0}, {40, 15, 10}, {0, 15, 40}}, 0, {0, 200, 0}}, {{{0, 15, 0}, {0, 15, 40}, {40, 15, 10}}, 0, {0, 0, 200}}});
    QVec3     a = ep(5, 30, 5), b = ep(5, 0, 5);
    QtwColHit hit;
    ASSERT_EQ(qtwcolQueryLine(&a, &b, kQtwColWorld, nullptr, &hit), 1);
    const uint8_t* c = qtwcolHitColor(&hit);
    EXPECT_NEAR(c[0], 25, 1);
    EXPECT_NEAR(c[1], 10, 1);
}

TEST_F(QtwColTest, SpheresReportEveryTriangleAndGrowTheirBuffer)
{
    // 1030 copies of one triangle through the middle (a sector's polygons
    // index at most 256 vertices, so they share three)
    std::vector<Tri> tris(1030, Tri{{{19, 20, 19}, {21, 20, 19}, {19, 20, 21}}, 0, {0, 0, 0}});
    load(tris);
    QtwColHits hits = {};
    const QVec3 centre = ep(20, 20, 20);
    ASSERT_EQ(qtwcolQuerySphere(&centre, 5.0f, kQtwColWorld, nullptr, &hits), 1);
    EXPECT_EQ(hits.count, 1030u);
    const QVec3 outside = ep(20, 20, 41);
    EXPECT_EQ(qtwcolQuerySphere(&outside, 5.0f, kQtwColWorld, nullptr, &hits), 0) << "centre beyond the bounds";
}

namespace {
// A model whose atomic holds a square at local height 0 (x, z from -3 to 3, in
// both windings) with the world's material 0, placed at a Tessel point.
struct Model {
    TpClump* clump = nullptr;
    int      tag   = 0;  // the model record the clump points to
};
void placeModel(Model* m, TwV3d at, uint8_t flags)
{
    ChunkGeometry g;
    g.vertices  = 4;
    g.triangles = {{0, 1, 2, 0}, {0, 2, 1, 0}, {0, 2, 3, 0}, {0, 3, 2, 0}};
    ChunkMorphTarget mt;
    mt.sphere[3] = 5;
    mt.positions = {-3, 0, -3, 3, 0, -3, 3, 0, 3, -3, 0, 3};
    g.morphTargets.push_back(mt);
    g.materials = {{-1}, {ChunkMaterial{}}};
    TpGeometry* geometry = geomReadGeometry(g);
    ASSERT_NE(geometry, nullptr);
    TpMaterialSetTexture(geometry->matList.materials[0], TpMaterialGetTexture(TpWorldGetMaterial(gQtwWorld, 0)));
    m->clump    = worldClumpAt(at, 5, flags);
    TpAtomic* a = worldFirstAtomic(m->clump);
    TpAtomicSetGeometry(a, geometry, 0);
    TpGeometryDestroy(geometry);
    a->object.object.flags = flags;
    qtwMdlSetUserData(m->clump, reinterpret_cast<QtwModel*>(&m->tag));  // an owner the test can tell apart
    TpWorldAddClump(gQtwWorld, m->clump);
    twFrameSyncDirtyList();
}
}  // namespace

TEST_F(QtwColTest, ModelsAreHitThroughTheirFramesAndFilteredByFlags)
{
    load(floorAt(5, 1));
    Model shown, hidden;
    placeModel(&shown, {10, 15, 10}, 0x05 | kQtwAtomicVisible);
    placeModel(&hidden, {26, 15, 10}, 0x05);
    // from above: the model's square at Tessel height 15 comes before the floor at 5
    QVec3     a = ep(10, 30, 10), b = ep(10, 0, 10);
    QtwColHit hit;
    ASSERT_EQ(qtwcolQueryLine(&a, &b, kQtwColWorld | kQtwColVisible, nullptr, &hit), 1);
    EXPECT_EQ(hit.owner, &shown.tag);
    EXPECT_EQ(hit.material, material(0));
    EXPECT_FLOAT_EQ(hit.distance, 0.5f);
    EXPECT_FLOAT_EQ(hit.point.y, ep(10, 15, 10).y);
    EXPECT_NEAR(std::abs(hit.normal.y), 1.0f, 1e-4);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(hit.corners[i][1], ep(0, 15, 0).y) << "moved by the frame";
        EXPECT_NEAR(std::abs(hit.corners[i][0] - ep(10, 0, 0).x), 3.0f, 1e-4);
    }
    const uint8_t* c = qtwcolHitColor(&hit);
    EXPECT_EQ((std::vector<int>{c[0], c[1], c[2], c[3]}), (std::vector<int>{0, 0, 0, 255})) << "off the world";

    TpClump* const excludeShown[] = {shown.clump, nullptr};
    struct Case {
        const char*     name;
        float           x;  // Tessel x of a line straight down at z = 10
        uint32_t        flags;
        TpClump* const* exclude;
        void*           owner;  // null: the floor; &miss: nothing
    };
    static int miss;
    const Case cases[] = {
        {"visible only skips a model without the flag", 26, 0x01 | 0x02, nullptr, nullptr},
        {"invisible only finds it", 26, 0x01 | 0x04, nullptr, &hidden.tag},
        {"invisible only skips the visible one", 10, 0x01 | 0x04, nullptr, nullptr},
        {"both find either", 26, 0x07, nullptr, &hidden.tag},
        {"the exclusion list", 10, 0x07 | 0x08, excludeShown, nullptr},
        {"a list without its flag", 10, 0x07, excludeShown, &shown.tag},
        {"models alone", 18, 0x06, nullptr, &miss},
    };
    for (const Case& k : cases) {
        QVec3 s = ep(k.x, 30, 10), e = ep(k.x, 0, 10);
        const int got = qtwcolQueryLine(&s, &e, k.flags, k.exclude, &hit);
        if (k.owner == &miss) {
            EXPECT_EQ(got, 0) << k.name;
            continue;
        }
        ASSERT_EQ(got, 1) << k.name;
        EXPECT_EQ(hit.owner, k.owner) << k.name;
    }

    // a sphere over the model reports its triangles and not the floor out of reach
    QtwColHits  hits   = {};
    const QVec3 centre = ep(26, 14, 10);
    ASSERT_EQ(qtwcolQuerySphere(&centre, 2.0f, 0x07, nullptr, &hits), 1);
    int onModel = 0;
    for (uint32_t i = 0; i < hits.count; i++)
        if (hits.hits[i].owner == &hidden.tag) {
            onModel++;
            EXPECT_FLOAT_EQ(hits.hits[i].corners[0][1], ep(0, 15, 0).y);
        }
    EXPECT_EQ(hits.count, 4u);
    EXPECT_EQ(onModel, 4) << "the centre is over the middle: every triangle of the square";
    for (Model* m : {&shown, &hidden}) {
        TpWorldRemoveClump(gQtwWorld, m->clump);
        TpClumpDestroy(m->clump);
    }
}

TEST(QtwColBoxes, SegmentsClipToBoxes)
{
    const float box[8] = {0, 0, 0, 0, 10, 10, 10, 0};
    QVec3       a = {5, 5, 5}, b = {15, 5, 5};
    EXPECT_EQ(qtwBBoxClipSegment(&a, &b, box), 1);
    EXPECT_FLOAT_EQ(b.x, 10.0f);
    EXPECT_EQ(a.x, 5.0f);
    QVec3 c = {20, 5, 5}, d = {30, 5, 5};
    EXPECT_EQ(qtwBBoxClipSegment(&c, &d, box), 0);
    EXPECT_EQ(c.x, 20.0f) << "left unchanged";
    // a box of three different extents, each face inclusive
    const float wide[8] = {-1, -2, -3, 0, 10, 20, 30, 0};
    const struct {
        QVec3 p;
        int   inside;
    } kPoints[] = {{{-1, 0, 0}, 1},   {{10, 0, 0}, 1},   {{0, -2, 0}, 1},  {{0, 20, 0}, 1},   {{0, 0, -3}, 1},
                   {{0, 0, 30}, 1},   {{-1.01f, 0, 0}, 0}, {{10.01f, 0, 0}, 0}, {{0, -2.01f, 0}, 0}, {{0, 20.01f, 0}, 0},
                   {{0, 0, -3.01f}, 0}, {{0, 0, 30.01f}, 0}, {{15, 0, 0}, 0},  {{0, 25, 0}, 0}};
    for (const auto& c : kPoints)
        EXPECT_EQ(qtwBBoxContainsPoint(wide, &c.p), c.inside) << c.p.x << "," << c.p.y << "," << c.p.z;
}
