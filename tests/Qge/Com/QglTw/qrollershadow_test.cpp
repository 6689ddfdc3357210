/*
 * Checks the rider's shadow in two halves, the cast that lays a 6 x 6 grid of points on the ground
 * and the draw that turns the grid into quads. The halves meet only in globals: a cast fills the
 * vertices and the miss marks and raises gQtwShadowReady, and a draw uses them and lowers the flag
 * again. One fixture swaps the collision interface's line query for a flat floor, one casts
 * through the real query on a small world, and one skips the cast, writes the globals by hand and
 * counts draws on a recording device.
 */
#include "Qge/Com/QglTw/qrollershadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Qge/Com/QglTw/qtwcol.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwprim.h"
#include "Qge/QgeMods/qobj.h"
#include "tessel/core/twengine.h"
#include "support/colworld.h"
#include "support/qtwengine.h"
#include "support/recordingd3d.h"

namespace {
// A flat floor at engine y = kFloor (below: y grows downwards) with a hole
// around one point, standing in for the world's line query.
constexpr float kFloor = 10.0f;
// Only x and z are compared; the far x keeps the hole clear of the grid until a test moves it.
QVec3           gHole  = {1e9f, 0, 0};
int32_t         gLines;

int floorLine(QVec3* a, QVec3* b, uint32_t flags, TpClump* const*, QtwColHit* out)
{
    gLines++;
    EXPECT_EQ(flags, kQtwColWorld);
    // Only a line going down through the floor counts, y growing downwards. This also rules out
    // a->y == b->y, so the division below never has a zero divisor.
    if (!(a->y < kFloor && b->y >= kFloor))
        return 0;
    // The fraction of the way from a to b: from y = -500 to y = 20 it would be 510 / 520.
    const float t = (kFloor - a->y) / (b->y - a->y);
    *out          = QtwColHit{};
    out->point    = QVec3{a->x + (b->x - a->x) * t, kFloor, a->z + (b->z - a->z) * t};
    out->normal   = QVec3{0, -1, 0};
    out->distance = t;
    // The tolerance is far below the grid's spacing of about 2.04 / 5 = 0.41, so the hole takes
    // out a single point. The hit is already filled in by then, so the return value alone tells a
    // miss.
    if (std::fabs(out->point.x - gHole.x) < 0.05f && std::fabs(out->point.z - gHole.z) < 0.05f)
        return 0;
    return 1;
}

class QrollerShadowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.start());
        // Kept before the query is replaced, since the interface is global and TearDown has to put
        // it back.
        saved                            = gQglCollisionInterface;
        gQglCollisionInterface.queryLine = floorLine;
        object = qobjAlloc();
        ASSERT_NE(object, nullptr);
        qobjInit(object, 0);
        const QVec3 at = {0, 0, 0};
        qobjSetPosition(object, &at);
        // The first offset places the light relative to the caster, here 500 above it and so 510
        // above the floor.
        record = QrollerShadowRecord{2, {object, nullptr}, {{0, -500, 0}, {0, -5, 0}}};
    }
    void TearDown() override
    {
        qobjFree(object);
        gQglCollisionInterface = saved;
    }

    QtwTestEngine         engine;
    QglCollisionInterface saved;
    QObj*                 object = nullptr;
    QrollerShadowRecord   record;
};
}  // namespace

TEST_F(QrollerShadowTest, TheGridLandsOnTheFloorBelowTheLight)
{
    ASSERT_EQ(qrollerUpdateShadow(&record), 1);
    EXPECT_EQ(gLines, 36);
    EXPECT_EQ(gQtwShadowReady, 1u);
    float minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f;
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++) {
            ASSERT_EQ(gQtwShadowMiss[i][j], 0) << i << "," << j;
            const QtwPrimVertex& v = gQtwShadowVertices[i][j];
            EXPECT_FLOAT_EQ(v.y, kFloor - 0.1f) << "lifted off the floor along its normal";
            // 510 units below the light over 500 to the grid: the grid's 2 units, a little wider
            minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
            minZ = std::min(minZ, v.z), maxZ = std::max(maxZ, v.z);
            // u runs from 0 to 1 with i, while v runs the other way, from 1 at j = 0 to 0 at j =
            // 5.
            EXPECT_EQ(v.u, 0.2f * float(i));
            EXPECT_EQ(v.v, 0.2f * float(5 - j));
            // (-500 - 10 + 1450) x 0.001 x 128 = 120.32
            EXPECT_EQ(v.r, 120);
            EXPECT_EQ(v.a, 120);
        }
    EXPECT_NEAR(maxX - minX, 2.0f * 510 / 500, 0.01f);
    EXPECT_NEAR(maxZ - minZ, 2.0f * 510 / 500, 0.01f);
}

TEST_F(QrollerShadowTest, AMissedPointIsMarkedAndTheDrawIsOnce)
{
    ASSERT_EQ(qrollerUpdateShadow(&record), 1);
    // The lift off the floor moves a point in y alone, so x and z are still where the line landed,
    // and a second cast from the same place meets the hole at [2][3].
    gHole = QVec3{gQtwShadowVertices[2][3].x, 0, gQtwShadowVertices[2][3].z};
    ASSERT_EQ(qrollerUpdateShadow(&record), 1);
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++)
            EXPECT_EQ(gQtwShadowMiss[i][j], i == 2 && j == 3) << i << "," << j;
    ASSERT_EQ(qrollerShadowDraw(nullptr), 1);
    EXPECT_EQ(gQtwShadowReady, 0u) << "drawn once";
}

TEST_F(QrollerShadowTest, AGroundPointAHundredUnitsBelowTheLightIsShaded172)
{
    record.offsets[0] = QVec3{0, kFloor - 100.0f, 0};
    ASSERT_EQ(qrollerUpdateShadow(&record), 1);
    EXPECT_EQ(gQtwShadowVertices[0][0].r, 172);  // (-100 + 1450) x 0.001 x 128 = 172.8
    // (-3000 + 1450) x 0.001 x 128 = -198.4, which must stop at 0 and not wrap round in a byte.
    record.offsets[0] = QVec3{0, kFloor - 3000.0f, 0};
    ASSERT_EQ(qrollerUpdateShadow(&record), 1);
    EXPECT_EQ(gQtwShadowVertices[0][0].r, 0) << "at least 0";
}

namespace {
// The cast over a floor of a world of its own (engine y = 0, both windings),
// through the engine's own line query.
class QrollerRecastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const float h = 30.0f;
        // Two triangles make the square, each given in both windings.
        ASSERT_TRUE(colWorldStart(engine, {{{{-h, 0, -h}, {h, 0, -h}, {-h, 0, h}}}, {{{-h, 0, -h}, {-h, 0, h}, {h, 0, -h}}},
                                           {{{h, 0, h}, {-h, 0, h}, {h, 0, -h}}}, {{{h, 0, h}, {h, 0, -h}, {-h, 0, h}}}},
                                  40.0f));
        object = qobjAlloc();
        ASSERT_NE(object, nullptr);
        qobjInit(object, 0);
        const QVec3 at = {0, -1, 0};
        qobjSetPosition(object, &at);
        record = QrollerShadowRecord{2, {object, nullptr}, {{0.5f, -30.0f, 0.25f}, {}}};
    }
    void TearDown() override { qobjFree(object); }

    QtwTestEngine       engine;
    QObj*               object = nullptr;
    QrollerShadowRecord record;
};
}  // namespace

// A draw between two ticks casting from where the last cast did gets that
// cast's points back, with the collision module's record and the query
// stamp as the lines leave them, whatever the frame did to them since; once
// the rider moved, it casts anew.
TEST_F(QrollerRecastTest, TheSamePlaceGivesTheLastCastBackAndAnotherCastsAnew)
{
    const uint16_t before = TwEngineInstance->queryStamp;
    ASSERT_EQ(qrollerUpdateShadow(&record), 1);
    // Taken modulo 65536, so the count holds even if the stamp wraps during the cast.
    const uint16_t queries = uint16_t(TwEngineInstance->queryStamp - before);
    EXPECT_EQ(queries, 36) << "one world query a line";
    uint8_t       miss[6][6];
    QtwPrimVertex vertices[6][6];
    std::memcpy(miss, gQtwShadowMiss, sizeof miss);
    std::memcpy(vertices, gQtwShadowVertices, sizeof vertices);
    EXPECT_EQ(miss[0][0] + miss[5][5], 0) << "the floor is under the grid";
    QtwColState cast;
    // Saved before any other query can overwrite the last line's record.
    qtwcolSaveState(&cast);

    // the frame's own query, and what a draw did to the points
    QVec3     a = {5, -5, 5}, b = {5, 5, 5};
    QtwColHit hit;
    // A hit well away from the grid replaces the module's record, so the checks below pass only if
    // the recast puts the cast's own back.
    ASSERT_EQ(qtwcolQueryLine(&a, &b, kQtwColWorld | kQtwColVisible, nullptr, &hit), 1);
    std::memset(gQtwShadowVertices, 0, sizeof gQtwShadowVertices);
    gQtwShadowMiss[2][2] = 1;
    gQtwShadowReady      = 0;
    const uint16_t now   = TwEngineInstance->queryStamp;

    ASSERT_EQ(qrollerRecastShadow(&record), 1);
    EXPECT_EQ(gQtwShadowReady, 1u);
    EXPECT_EQ(std::memcmp(gQtwShadowMiss, miss, sizeof miss), 0);
    EXPECT_EQ(std::memcmp(gQtwShadowVertices, vertices, sizeof vertices), 0);
    // The stamp moves on by 36 even when the points are given back, just as if the lines had been
    // cast.
    EXPECT_EQ(TwEngineInstance->queryStamp, uint16_t(now + queries));
    QtwColState again;
    qtwcolSaveState(&again);
    EXPECT_EQ(again.nearest.found, 1u);
    EXPECT_EQ(again.nearest.best, cast.nearest.best) << "the last line's hit";
    EXPECT_EQ(again.nearest.index, cast.nearest.index);
    EXPECT_EQ(again.nearest.sector, cast.nearest.sector);
    EXPECT_EQ(again.flags, cast.flags);

    const QVec3 moved = {2, -1, 0};
    qobjSetPosition(object, &moved);
    ASSERT_EQ(qrollerRecastShadow(&record), 1);
    // Another 36 for the new cast, 72 since the stamp was read.
    EXPECT_EQ(TwEngineInstance->queryStamp, uint16_t(now + 2 * queries));
    // The light hangs on the caster, so the whole grid moves along by the same 2 units.
    EXPECT_NEAR(gQtwShadowVertices[0][0].x - vertices[0][0].x, 2.0f, 0.1f) << "cast from the new place";
}

namespace {
// The draw alone, on a recording device: the cast's points laid out by hand
// in front of the camera, each quad one draw.
class QrollerShadowDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scene.start());
        qtwParametersClear();
        gQtwWorldScale      = 1.0f;
        gQtwWorldScaleRecip = 1.0f;
        ASSERT_EQ(qtwPrimSystemInitialize(), 1);
        rec.install();
        for (int i = 0; i < 6; i++)
            for (int j = 0; j < 6; j++) {
                // Points from -1 to 1 in steps of 0.4, all at one depth.
                gQtwShadowVertices[i][j] = QtwPrimVertex{-1.0f + 0.4f * float(i), -1.0f + 0.4f * float(j), -5.0f, 0,
                                                         0, 0, 128, 128, 128, 128};
                gQtwShadowMiss[i][j]     = 0;
            }
    }
    void TearDown() override
    {
        D3DRecorder::uninstall();
        qtwPrimSystemShutdown();
    }
    D3DScene    scene;
    D3DRecorder rec;
};

// Six points a side make 5 x 5 = 25 cells. Point (i, j) is a corner of cells i-1 and i by j-1 and
// j, as far as those lie within 0 to 4: (0, 3) touches only (0, 2) and (0, 3), leaving 23.
struct MissCase {
    int         i, j;  // the missed point, -1 for none
    size_t      quads;
    const char* what;
};
const MissCase kMisses[] = {
    {-1, -1, 25, "every point hit"},
    {2, 3, 21, "an inner point takes its four cells"},
    {0, 0, 24, "a corner point one"},
    {0, 3, 23, "an edge point two"},
};
}  // namespace

TEST_F(QrollerShadowDrawTest, OnlyCellsWithAllFourCornersHitAreDrawn)
{
    for (const MissCase& c : kMisses) {
        if (c.i >= 0)
            gQtwShadowMiss[c.i][c.j] = 1;
        rec.clear();
        // Raised anew for each case, because the draw before it lowered the flag.
        gQtwShadowReady = 1;
        ASSERT_EQ(qrollerShadowDraw(nullptr), 1);
        EXPECT_EQ(rec.draws().size(), c.quads) << c.what;
        if (c.i >= 0)
            gQtwShadowMiss[c.i][c.j] = 0;
    }
    rec.clear();
    // The loop's last draw left the flag down; the call still returns 1.
    ASSERT_EQ(qrollerShadowDraw(nullptr), 1);
    EXPECT_TRUE(rec.draws().empty()) << "nothing without a new cast";
}
