#include "Qge/Com/QglTw/qrollershadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Qge/Com/QglTw/qtwcol.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwprim.h"
#include "Qge/QgeMods/qobj.h"
#include "support/qtwengine.h"
#include "support/recordingd3d.h"

namespace {
// A flat floor at engine y = kFloor (below: y grows downwards) with a hole
// around one point, standing in for the world's line query.
constexpr float kFloor = 10.0f;
QVec3           gHole  = {1e9f, 0, 0};
int32_t         gLines;

int floorLine(QVec3* a, QVec3* b, uint32_t flags, TpClump* const*, QtwColHit* out)
{
    gLines++;
    EXPECT_EQ(flags, kQtwColWorld);
    if (!(a->y < kFloor && b->y >= kFloor))
        return 0;
    const float t = (kFloor - a->y) / (b->y - a->y);
    *out          = QtwColHit{};
    out->point    = QVec3{a->x + (b->x - a->x) * t, kFloor, a->z + (b->z - a->z) * t};
    out->normal   = QVec3{0, -1, 0};
    out->distance = t;
    if (std::fabs(out->point.x - gHole.x) < 0.05f && std::fabs(out->point.z - gHole.z) < 0.05f)
        return 0;
    return 1;
}

class QrollerShadowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engine.start());
        saved                            = gQglCollisionInterface;
        gQglCollisionInterface.queryLine = floorLine;
        object = qobjAlloc();
        ASSERT_NE(object, nullptr);
        qobjInit(object, 0);
        const QVec3 at = {0, 0, 0};
        qobjSetPosition(object, &at);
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
    record.offsets[0] = QVec3{0, kFloor - 3000.0f, 0};
    ASSERT_EQ(qrollerUpdateShadow(&record), 1);
    EXPECT_EQ(gQtwShadowVertices[0][0].r, 0) << "at least 0";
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
        gQtwShadowReady = 1;
        ASSERT_EQ(qrollerShadowDraw(nullptr), 1);
        EXPECT_EQ(rec.draws().size(), c.quads) << c.what;
        if (c.i >= 0)
            gQtwShadowMiss[c.i][c.j] = 0;
    }
    rec.clear();
    ASSERT_EQ(qrollerShadowDraw(nullptr), 1);
    EXPECT_TRUE(rec.draws().empty()) << "nothing without a new cast";
}
