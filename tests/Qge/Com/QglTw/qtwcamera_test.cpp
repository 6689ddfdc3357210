/*
 * Checks the engine's camera, which wraps a camera of the library and keeps its own copy of angle,
 * clip distances, rectangle and view. The tests set a value through the engine's functions and
 * then read it in both places, because the two must agree. Setting up comes first; begin then ties
 * the camera to the current world and hands over the fog, and end undoes both. The raster size,
 * world scale and world centre are globals shared by all cameras.
 */
#include "Qge/Com/QglTw/qtwcamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "support/qtwengine.h"
#include "tessel/core/twengine.h"
#include "tessel/maths/twframe.h"
#include "tessel/world/tpworldobj.h"

namespace {
using ::testing::ExitedWithCode;

// A fresh engine for each test. Its start leaves one camera behind, which some tests take with
// qtwCameraFirst while others create their own.
class QtwCameraTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine_.start()); }
    QtwTestEngine engine_;
};

TEST_F(QtwCameraTest, DefaultsAndTheCameraWithoutRasters)
{
    QtwCamera* c = qtwCameraCreate(0, &engine_);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(qtwCameraGetOwner(c), &engine_);
    EXPECT_EQ(c->kind, 1);
    EXPECT_EQ(c->flags, 4u);
    EXPECT_EQ(qtwCameraGetFov(c), 10012);
    EXPECT_EQ(c->nearClip, 0.5f);
    EXPECT_EQ(c->farClip, 75.0f);
    EXPECT_EQ(c->fogMargin, 1.0f);
    EXPECT_EQ(c->width, 640);
    EXPECT_EQ(c->height, 480);
    const TwV2d* vw = TwCameraGetViewWindow(c->camera);
    // Worked out in double and rounded once at the end, since the window is compared exactly.
    const double w  = qmathTan(10012) * 0.5;
    EXPECT_EQ(vw->x, float(w));
    EXPECT_EQ(vw->y, float(0.75 * w));
    EXPECT_NEAR(vw->x, 0.714f, 0.001f);
    EXPECT_NEAR(vw->y, 0.536f, 0.001f);

    // A camera of this sort gets neither rasters nor the defaults that go with them: flag 4, the
    // angle and the clip distances all stay 0.
    QtwCamera* bare = qtwCameraCreate(2, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->flags, 0u);
    EXPECT_EQ(TwCameraGetRaster(bare->camera), nullptr);
    EXPECT_EQ(qtwCameraGetFov(bare), 0);
    EXPECT_EQ(bare->nearClip, 0.0f);
    EXPECT_EQ(bare->farClip, 0.0f);
}

// Zero stands for no change, not for an angle: the stored angle and the window both stay at those
// of 0x2000, where half the tangent is 0.5.
TEST_F(QtwCameraTest, FieldOfViewZeroKeepsTheLastWindow)
{
    QtwCamera* c = qtwCameraCreate(0, nullptr);
    qtwCameraSetFov(c, 0x2000);  // 45 degrees: tan is one
    const TwV2d before = *TwCameraGetViewWindow(c->camera);
    EXPECT_NEAR(before.x, 0.5f, 1e-6f);
    qtwCameraSetFov(c, 0);
    EXPECT_EQ(qtwCameraGetFov(c), 0x2000);
    EXPECT_EQ(TwCameraGetViewWindow(c->camera)->x, before.x);
    EXPECT_EQ(TwCameraGetViewWindow(c->camera)->y, before.y);
}

// The fractions are cut off, not rounded: 100.9 becomes 100 and 320.7 becomes 320. Colour and z
// raster must both follow the rectangle, and the offset is kept as well because the projection
// adds it.
TEST_F(QtwCameraTest, RectangleOffsetsAndProjection)
{
    QtwCamera*  c    = qtwCameraCreate(0, nullptr);
    const float r[4] = {100.9f, 50.2f, 320.7f, 240.0f};  // truncated
    qtwCameraSetRect(c, r);
    EXPECT_EQ(c->width, 320);
    EXPECT_EQ(c->height, 240);
    TwRaster* raster = TwCameraGetRaster(c->camera);
    EXPECT_EQ(TwRasterGetWidth(raster), 320);
    EXPECT_EQ(raster->offsetX, 100);
    EXPECT_EQ(TwRasterGetHeight(TwCameraGetZRaster(c->camera)), 240);
    EXPECT_EQ(c->rasterOffset[0], 100.0f);
    EXPECT_EQ(c->rasterOffset[1], 50.0f);

    const TwV2d* vw = TwCameraGetViewWindow(c->camera);
    struct Case { QVec3 p; int want; };
    // Both clip distances are themselves outside: a point projects when its z lies strictly
    // between 0.5 and 75.
    const Case cases[] = {
        { { 1, 2, 0.5f }, 0 },   // at the near distance
        { { 1, 2, 75.0f }, 0 },  // at the far distance
        { { 1, 2, 0.4f }, 0 },
        { { 1, 2, 4.0f }, 1 },
        { { -3, 0.5f, 74.9f }, 1 },
        { { -2.7f, 2, 1.98f }, 1 },  // a float reciprocal or float products give other bits
        { { -4.4f, 2, 2.72f }, 1 },
    };
    for (const Case& k : cases) {
        float out[2] = { -1, -1 };
        ASSERT_EQ(qtwCameraProject(c, &k.p, out), k.want) << k.p.z;
        if (!k.want) continue;
        // The order of rounding is part of the result: the product is formed in double from one
        // reciprocal, rounded to float, and then the offset is added in float. For the point (1,
        // 2, 4), x is 1 * 320 / 4 + 100 = 180 and y is 2 * 240 / 4 + 50 = 170; the view window
        // then scales these sums to about 128.5 and 91.0.
        float x = float(double(k.p.x) * (320.0 * (1.0 / double(k.p.z)))) + 100.0f;
        float y = float(double(k.p.y) * (240.0 * (1.0 / double(k.p.z)))) + 50.0f;
        EXPECT_EQ(out[0], x * vw->x);
        EXPECT_EQ(out[1], y * vw->y);
    }

    // a rectangle sets the view window of the angle again, whatever was set since
    const TwV2d before = *vw, square = {1.0f, 1.0f};
    TwCameraSetViewWindow(c->camera, &square);
    qtwCameraSetRect(c, r);
    EXPECT_EQ(TwCameraGetViewWindow(c->camera)->x, before.x);
    EXPECT_EQ(TwCameraGetViewWindow(c->camera)->y, before.y);

    const float huge[4] = {1e30f, 0, 64, 64};  // beyond 64 bits: 0
    qtwCameraSetRect(c, huge);
    EXPECT_EQ(c->rasterOffset[0], 0.0f);
}

// The getters return two forms of one view: the engine's matrix with the eye in its fourth row,
// and the library's with its axes and units. Engine y and z run against the library's, so the eye
// is subtracted there and added in x. With scale 2 the centre (10, 20, 30) lies at (20, 40, 60) in
// engine lengths, and the position becomes (12, 17, 26).
TEST_F(QtwCameraTest, ViewTurnsEngineSpaceIntoTheFrame)
{
    gQtwWorldScale   = 2.0f;
    gQtwWorldCenter  = TwV3d{10, 20, 30};
    QtwCamera* c     = qtwCameraCreate(0, nullptr);
    QMatrix    m;
    qmatrixIdentity(&m);
    qmatrixRotateY(&m, &m, 0x1000);
    const QVec3 e = {4, 6, 8};
    qtwCameraSetView(c, &m, &e);

    QMatrix* v = qtwCameraGetViewMatrix(c);
    EXPECT_EQ(v->m[0][2], m.m[0][2]);
    EXPECT_EQ(v->m[3][1], 6.0f);
    const TwMatrix* t = qtwCameraGetWorldMatrix(c);
    EXPECT_EQ(t->right.x, -m.m[0][0]);
    EXPECT_EQ(t->right.y, -m.m[1][0]);
    EXPECT_EQ(t->right.z, m.m[2][0]);
    EXPECT_EQ(t->up.y, m.m[1][1]);
    EXPECT_EQ(t->at.x, m.m[0][2]);
    EXPECT_EQ(t->at.z, -m.m[2][2]);
    EXPECT_EQ(t->pos.x, (20.0f + 4.0f) / 2.0f);  // the centre's engine point plus e, back in Tessel units
    EXPECT_EQ(t->pos.y, (40.0f - 6.0f) / 2.0f);
    EXPECT_EQ(t->pos.z, (60.0f - 8.0f) / 2.0f);
    // The library draws from the camera's frame, so the position has to arrive there too, bit for
    // bit.
    const TwMatrix* frame = TwFrameGetMatrix(TwCameraGetFrame(c->camera));
    EXPECT_EQ(0, std::memcmp(&frame->pos, &t->pos, sizeof t->pos));
}

// The input is a corner and a size, while the stored clip is two corners: 10 + 100 = 110 and 20 +
// 50 = 70. With the second argument 1 the values are fractions of the 640 x 480 camera, so the
// right edge is (0.5 + 0.25) * 640 = 480.
TEST_F(QtwCameraTest, ViewportInPixelsOrFractions)
{
    QtwCamera*  c = qtwCameraCreate(0, nullptr);
    const float px[4] = {10, 20, 100, 50};
    qtwCameraSetViewport(c, 0, px);
    EXPECT_EQ(c->flags & 1, 1u);
    EXPECT_EQ(c->clip[2], 110.0f);
    EXPECT_EQ(c->clip[3], 70.0f);
    const float fr[4] = {0.5f, 0.25f, 0.25f, 0.5f};
    qtwCameraSetViewport(c, 1, fr);
    EXPECT_EQ(c->clip[0], 320.0f);
    EXPECT_EQ(c->clip[1], 120.0f);
    EXPECT_EQ(c->clip[2], 480.0f);
    EXPECT_EQ(c->clip[3], 360.0f);
    // Null clears the flag and puts the clip back to the whole camera, whatever the second
    // argument says.
    qtwCameraSetViewport(c, 1, nullptr);
    EXPECT_EQ(c->flags & 1, 0u);
    EXPECT_EQ(c->clip[0], 0.0f);
    EXPECT_EQ(c->clip[2], 640.0f);
    EXPECT_EQ(c->clip[3], 480.0f);
}

// The camera from the engine's start is enough to make the call fatal. Once the last one is
// destroyed, both shared rasters take the new size, and a camera created afterwards takes it from
// them.
TEST_F(QtwCameraTest, ResolutionChangesOnlyWithoutCameras)
{
    ASSERT_NE(qtwCameraFirst(), nullptr);
    EXPECT_EXIT(qtwCameraSetResolution(800, 600), ExitedWithCode(3), "Can't set screen resoltion if cameras exist");
    while (QtwCamera* c = qtwCameraFirst()) qtwCameraDestroy(c);
    EXPECT_EQ(qtwCameraSetResolution(800, 600), 1);
    EXPECT_EQ(TwRasterGetWidth(gQtwRaster), 800);
    EXPECT_EQ(TwRasterGetHeight(gQtwZRaster), 600);
    QtwCamera* c = qtwCameraCreate(0, nullptr);
    EXPECT_EQ(c->width, 800);
    EXPECT_EQ(TwRasterGetHeight(TwCameraGetRaster(c->camera)), 600);
}

// State 12 switches the fog and state 13 carries its colour. Red and blue change places on the way
// while green and alpha stay where they are. The colours are built from bytes so that the test
// speaks of places in memory and not of the machine's byte order.
TEST_F(QtwCameraTest, BeginHandsTheFogColourRedBlueSwapped)
{
    QtwCamera* c = qtwCameraFirst();
    qtwCameraSetFog(c, 1);
    const uint8_t bytes[4] = {0x10, 0x20, 0x30, 0xAA};  // red, green, blue, alpha
    uint32_t      colour;
    std::memcpy(&colour, bytes, 4);
    qtwCameraSetFogColor(c, colour);
    engine_.states.clear();
    ASSERT_EQ(qtwCameraBegin(c), 1);
    EXPECT_EQ(qtwCameraGetCurrent(), c);
    uint32_t want;
    const uint8_t swapped[4] = {0x30, 0x20, 0x10, 0xAA};
    std::memcpy(&want, swapped, 4);
    auto& s = engine_.states;
    // Searched for rather than compared with the whole list, as begin may hand over other states
    // too.
    EXPECT_NE(std::find(s.begin(), s.end(), std::make_pair(13, want)), s.end());
    EXPECT_NE(std::find(s.begin(), s.end(), std::make_pair(12, 1u)), s.end());
    EXPECT_EQ(qtwCameraEnd(), 1);
    EXPECT_EQ(qtwCameraGetCurrent(), nullptr);
    EXPECT_EQ(qtwCameraEnd(), 0);  // nothing begun
}

// Run twice, with the empty world and with one made here, because begin takes whatever gQtwWorld
// holds at that moment. End must clear both the camera's world and the library's current one.
TEST_F(QtwCameraTest, ACameraIsInTheWorldFromBeginToEnd)
{
    QtwCamera* c = qtwCameraFirst();
    ASSERT_EQ(qtwCameraBegin(c), 1);  // no level: the empty world
    EXPECT_NE(gQtwWorld, nullptr);
    EXPECT_EQ(TwCameraGetWorld(c->camera), gQtwWorld);
    EXPECT_EQ(qtwCameraEnd(), 1);
    EXPECT_EQ(TwCameraGetWorld(c->camera), nullptr);

    TpWorld* const empty = gQtwWorld;
    const TwBBox box = {{10, 10, 10}, {-10, -10, -10}};
    gQtwWorld        = TpWorldCreate(&box);
    ASSERT_NE(gQtwWorld, nullptr);
    const TwV3d inside = {40, 40, 40};  // the world's box runs from 34.6 to 54.6
    // Replaces the frame's earlier position instead of adding to it, so the camera stands at
    // exactly 40, 40, 40.
    TwFrameTranslate(TwCameraGetFrame(c->camera), &inside, twCombineReplace);
    ASSERT_EQ(qtwCameraBegin(c), 1);
    EXPECT_EQ(TwCameraGetWorld(c->camera), gQtwWorld);
    EXPECT_EQ(TwEngineInstance->curWorld, gQtwWorld);
    EXPECT_EQ(tpWorldCameraData(c->camera)->position, 1);  // the frustum was collected at begin
    EXPECT_EQ(qtwCameraEnd(), 1);
    EXPECT_EQ(TwCameraGetWorld(c->camera), nullptr);
    EXPECT_EQ(TwEngineInstance->curWorld, nullptr);
    vslTpWorldDestroy(gQtwWorld);
    // Put back because gQtwWorld would otherwise still point at the world just destroyed.
    gQtwWorld = empty;
}

// Callers reach the functions by slot, so the empty slot has to stay in the table to keep the
// later ones in place. The size check counts it among the fifteen pointers and stops the build
// when a slot is added or dropped.
TEST_F(QtwCameraTest, SlotTablesInTheirOrder)
{
    EXPECT_EQ(gQglCameraInterface.create, qtwCameraCreate);
    EXPECT_EQ(gQglCameraInterface.empty4, nullptr);
    EXPECT_EQ(gQglCameraInterface.setView, qtwCameraSetView);
    EXPECT_EQ(gQglCameraInterface.getOwner, qtwCameraGetOwner);
    EXPECT_EQ(gQglCameraInterface2.setResolution, qtwCameraSetResolution);
    static_assert(sizeof(QglCameraInterface) == 15 * sizeof(void*));
}

}  // namespace

namespace {
// Creating with 1 gives a parallel projection and with 0 a perspective one. The fog plane is not
// set directly but follows as far distance less margin, at first 75 - 1 = 74.
TEST_F(QtwCameraTest, ProjectionClipsAndFogDistance)
{
    QtwCamera* parallel = qtwCameraCreate(1, nullptr);
    EXPECT_EQ(parallel->camera->projectionType, uint32_t(twParallel));
    EXPECT_EQ(parallel->flags, 4u) << "with its rasters";
    QtwCamera* c = qtwCameraCreate(0, nullptr);
    EXPECT_EQ(c->camera->projectionType, uint32_t(twPerspective));
    EXPECT_EQ(c->camera->fogPlane, 74.0f) << "far - margin";

    struct {
        float near, far, margin;  // margin 0: not set
        float wantNear, wantFar, wantFog;
    } const kCases[] = {
        {2.0f, 0.0f, 0.0f, 2.0f, 75.0f, 74.0f},   // near alone
        {0.0f, 40.0f, 0.0f, 2.0f, 40.0f, 39.0f},  // far: the fog follows
        {0.0f, 0.0f, 5.0f, 2.0f, 40.0f, 35.0f},   // margin
        {0.0f, -8.0f, 0.0f, 2.0f, -8.0f, -13.0f}, // negative far is applied
        {-1.0f, 0.0f, 0.0f, -1.0f, -8.0f, -13.0f},
    };
    // The rows work on one camera and build on each other, so their order matters: near stays 2
    // from the first row until the last one sets it. Exactly 0 leaves a distance as it is, while a
    // negative one is taken: far -8 with the margin of 5 puts the fog plane at -13.
    for (const auto& k : kCases) {
        if (k.margin != 0.0f)
            qtwCameraSetFogMargin(c, k.margin);
        else
            qtwCameraSetClip(c, k.near, k.far);
        EXPECT_EQ(TwCameraGetNearClipPlane(c->camera), k.wantNear);
        EXPECT_EQ(c->nearClip, k.wantNear);
        EXPECT_EQ(TwCameraGetFarClipPlane(c->camera), k.wantFar);
        EXPECT_EQ(c->farClip, k.wantFar);
        EXPECT_EQ(c->camera->fogPlane, k.wantFog);
    }
}

// A turn about y leaves several entries zero, where a wrong place or sign would go unseen. Here
// the digits name the place: 21 is row 2, column 0. The library's right, up and at rows come from
// the engine's columns 0, 1 and 2. The numbers form no rotation, so they must also come through
// without being normalised.
TEST_F(QtwCameraTest, EveryEntryOfTheViewFindsItsPlace)
{
    gQtwWorldScale  = 1.0f;
    gQtwWorldCenter = TwV3d{0, 0, 0};
    QtwCamera* c    = qtwCameraCreate(0, nullptr);
    QMatrix    m{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m.m[i][j] = float(10 * i + j + 1);
    const QVec3 e = {1, 2, 3};
    qtwCameraSetView(c, &m, &e);
    const QMatrix* v = qtwCameraGetViewMatrix(c);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(v->m[i][j], m.m[i][j]) << i << j;
    EXPECT_EQ(v->m[3][0], 1.0f);
    EXPECT_EQ(v->m[3][1], 2.0f);
    EXPECT_EQ(v->m[3][2], 3.0f);
    const TwMatrix* t = qtwCameraGetWorldMatrix(c);
    const float     want[3][3] = {{-1, -11, 21}, {-2, 12, 22}, {3, -13, -23}};
    const TwV3d*    rows[3]    = {&t->right, &t->up, &t->at};
    for (int r = 0; r < 3; r++) {
        EXPECT_EQ(rows[r]->x, want[r][0]) << r;
        EXPECT_EQ(rows[r]->y, want[r][1]) << r;
        EXPECT_EQ(rows[r]->z, want[r][2]) << r;
    }
}

// The fog has a switch of its own, apart from the viewport's flag: turning it off leaves flag bit
// 0 set. Begin states the fog even when it is off, so a setting left by an earlier camera cannot
// carry over.
TEST_F(QtwCameraTest, BeginWithoutFogAndEndTurnFogOff)
{
    QtwCamera* c = qtwCameraFirst();
    const float clip[4] = {0, 0, 10, 10};
    qtwCameraSetViewport(c, 0, clip);  // flag bit 0 is not the fog's
    qtwCameraSetFog(c, 2);             // bit 0 clear: off
    EXPECT_EQ(c->flags & 1, 1u);
    engine_.states.clear();
    ASSERT_EQ(qtwCameraBegin(c), 1);
    EXPECT_EQ(engine_.states.back(), (std::pair<int32_t, uint32_t>{12, 0}));
    qtwCameraSetFog(c, 1);
    ASSERT_EQ(qtwCameraEnd(), 1);
    ASSERT_EQ(qtwCameraBegin(c), 1);
    engine_.states.clear();
    ASSERT_EQ(qtwCameraEnd(), 1);
    // End hands over this one state and nothing else, so what is drawn after the camera is free of
    // its fog.
    EXPECT_EQ(engine_.states, (std::vector<std::pair<int32_t, uint32_t>>{{12, 0}}));
}

// Values go through a 64-bit integer and lose their upper half: 2^32 + 512 leaves 512, and 2^40 +
// 2^20 leaves 1048576. Both sums are exact as floats, so no rounding blurs the result.
TEST_F(QtwCameraTest, RectangleValuesKeepTheirLow32BitsBelowTwoToThe63)
{
    QtwCamera*  c    = qtwCameraCreate(0, nullptr);
    const float r[4] = {0, 0, 4294967296.0f + 512.0f, 1099511627776.0f + 1048576.0f};  // 2^32 + 512, 2^40 + 2^20
    qtwCameraSetRect(c, r);
    EXPECT_EQ(c->width, 512);
    EXPECT_EQ(c->height, 1048576);
}
}  // namespace
