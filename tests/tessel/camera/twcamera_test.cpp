/*
 * Checks the camera's derived data and its traffic with the device. Setters store values and may
 * recompute the depth range at once, while corners, planes, bounding box and view matrix are
 * rebuilt when the camera's dirty frame is synced. The tests therefore set values, mark the frame
 * where the setter does not, call twFrameSyncDirtyList and then compare against geometry worked
 * out by hand. Device calls go to a recorder, which shows their order and arguments and can be
 * told to refuse.
 */
#include "tessel/camera/twcamera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fakedevice.h"
#include "support/recordingstandards.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"

namespace {
// Splits the creation argument: the low three bits are the type, the upper five the flags. For
// example 0x80 | 2 gives type 2 and flags 0x80, which the sub-raster test relies on.
int32_t createRaster(const StandardCall& c) {
    TwRaster* r = static_cast<TwRaster*>(c.in);
    r->type = uint8_t(c.n & 7);
    r->flags = uint8_t(c.n & 0xF8);
    return -1;
}

// Gives each test a started engine on a fake device whose standard functions are recorded. The
// hook and the recorder are installed before the start, because the engine fetches the device's
// standard functions while it opens.
class TwCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        std_.hook[kTwStdRasterCreate] = createRaster;
        recordingStandardsInstall(device_, &std_);
        ASSERT_TRUE(fakeEngineStart(device_));
    }

    // A camera on an identity frame, window (1, 1), near 1, far 2, synced.
    TwCamera* nearOneFarTwo(uint32_t projection = twPerspective) {
        // Near and far are set before the sync because their setters do not mark the frame. Set
        // afterwards, they would leave the planes at the old distances until the frame is marked
        // again.
        TwCamera* c = TwCameraCreate();
        TwFrame*  f = TwFrameCreate();
        TwCameraSetProjection(c, projection);
        TwCameraSetNearClipPlane(c, 1.0f);
        TwCameraSetFarClipPlane(c, 2.0f);
        TwCameraSetFrame(c, f);
        twFrameSyncDirtyList();
        return c;
    }

    FakeDevice         device_;
    RecordingStandards std_;
};

// Taking the error also clears it, so a later call reports only what happened since.
TwError takeError() {
    TwError e;
    TwErrorGet(&e);
    return e;
}

// A tolerance of 0 asks for exact equality, which callers use where no rounding is expected.
void expectV3d(const TwV3d& v, float x, float y, float z, float tol = 1e-6f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

TEST_F(TwCameraTest, NewCameraDefaultsAndDepthRange) {
    TwCamera* c = TwCameraCreate();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->object.object.type, kTwObjCamera);
    EXPECT_EQ(TwCameraGetNearClipPlane(c), 0.05f);
    EXPECT_EQ(TwCameraGetFarClipPlane(c), 10.0f);
    EXPECT_EQ(c->fogPlane, 5.0f);
    EXPECT_EQ(TwCameraGetViewWindow(c)->x, 1.0f);
    EXPECT_EQ(c->recipViewWindow.y, 1.0f);
    EXPECT_EQ(c->projectionType, uint32_t(twPerspective));
    EXPECT_EQ(TwCameraGetFrame(c), nullptr);
    EXPECT_EQ(TwCameraGetRaster(c), nullptr);
    EXPECT_EQ(TwCameraGetZRaster(c), nullptr);
    EXPECT_EQ(c->counter, 0);
    // Screen z = shift + scale / z, a hair inside the device's 0 to 0.9999.
    EXPECT_NEAR(c->zShift + c->zScale * 20.0f, 0.0001f, 1e-6f);
    EXPECT_NEAR(c->zShift + c->zScale * 0.1f, 0.9998f, 1e-6f);
    // Repeats the computation in double from the float constants and rounds only at the end, so
    // the two results can be compared exactly. Here farZ is about 0.9998 and nearZ about 0.0001;
    // over 1/10 - 1/0.05 = -19.9 that gives a scale of about -0.0502.
    const double eps = double(0.0001f), zf = double(0.9999f);
    double       farZ = -zf * eps + zf, nearZ = farZ * eps;
    double       scale = (farZ - nearZ) / (1.0 / double(10.0f) - 1.0 / double(0.05f));
    EXPECT_EQ(c->zScale, float(scale));
    EXPECT_EQ(c->zShift, float(farZ - 1.0 / double(10.0f) * scale));

    TwCameraSetProjection(c, twParallel);  // z itself, not 1/z
    EXPECT_NEAR(c->zShift + c->zScale * 0.05f, 0.0001f, 1e-6f);
    EXPECT_NEAR(c->zShift + c->zScale * 10.0f, 0.9998f, 1e-6f);
    EXPECT_EQ(TwCameraDestroy(c), 1);
}

TEST_F(TwCameraTest, OnlyTwoProjections) {
    TwCamera* c = TwCameraCreate();
    for (uint32_t bad : {0u, 3u}) {
        EXPECT_EQ(TwCameraSetProjection(c, bad), nullptr);
        TwError e = takeError();
        EXPECT_EQ(e.pluginId, 0);
        EXPECT_EQ(e.errorCode, int32_t(0x80000006u));
        EXPECT_EQ(c->projectionType, uint32_t(twPerspective));
    }
    EXPECT_EQ(TwCameraSetProjection(c, twParallel), c);
    EXPECT_EQ(TwCameraSetProjection(c, twPerspective), c);
    // Only the two accepted calls count; the two refused ones left the counter at its initial 0.
    EXPECT_EQ(c->counter, 2);
}

TEST_F(TwCameraTest, PerspectiveFrustumOfNearOneFarTwo) {
    TwCamera* c = nearOneFarTwo();
    const TwV3d* k = c->frustumCorners;
    // Corner order by sign of right and up: (+, +), (-, +), (-, -), (+, -), first for near and
    // then for far. The window reaches 1 to each side at distance 1, so the far corners at
    // distance 2 are twice as wide.
    const float  sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        expectV3d(k[i], sx[i], sy[i], 1);
        expectV3d(k[i + 4], 2 * sx[i], 2 * sy[i], 2);
    }
    // Normals point out of the frustum, and a point p on a plane satisfies normal · p = distance.
    // The far plane z = 2 is thus (0, 0, 1) with 2, and the near plane z = 1 is (0, 0, -1) with
    // -1.
    const TwFrustumPlane* p = c->frustumPlanes;
    expectV3d(p[0].plane.normal, 0, 0, 1, 0);
    EXPECT_EQ(p[0].plane.distance, 2.0f);
    expectV3d(p[1].plane.normal, 0, 0, -1, 0);
    EXPECT_EQ(p[1].plane.distance, -1.0f);
    const float r = 1.0f / std::sqrt(2.0f), tol = 2e-3f;  // the fast inverse square root's precision
    expectV3d(p[2].plane.normal, -r, 0, -r, tol);          // −R side
    expectV3d(p[3].plane.normal, 0, r, -r, tol);           // +U
    expectV3d(p[4].plane.normal, r, 0, -r, tol);           // +R
    expectV3d(p[5].plane.normal, 0, -r, -r, tol);          // −U
    for (int i = 2; i < 6; ++i) EXPECT_NEAR(p[i].plane.distance, 0.0f, 1e-6f) << i;  // through the eye

    // Closest flags: 1 for a clear sign bit, so −0.0 gives 0.
    EXPECT_EQ(p[0].closestX + p[0].closestY + p[0].closestZ, 3);
    EXPECT_EQ(std::signbit(p[1].plane.normal.x), true);
    // The near normal has the signs of the far one reversed, so its zeros are negative zeros and
    // all three flags are clear.
    EXPECT_EQ(p[1].closestX + p[1].closestY + p[1].closestZ, 0);
    EXPECT_EQ(p[4].closestX, 1);
    EXPECT_EQ(p[4].closestZ, 0);
    EXPECT_EQ(p[3].closestY, 1);
    // The sign of the zero component is not fixed for a side plane, so the expected flag is taken
    // from the normal itself.
    EXPECT_EQ(p[3].closestX, std::signbit(p[3].plane.normal.x) ? 0 : 1);

    // The box encloses all eight corners: the far ones give -2 to 2 in x and y, and the two clip
    // planes give 1 to 2 in z.
    expectV3d(c->frustumBoundBox.inf, -2, -2, 1, 0);
    expectV3d(c->frustumBoundBox.sup, 2, 2, 2, 0);
}

TEST_F(TwCameraTest, ViewMatrixPutsTheWindowOnTheUnitSquare) {
    TwCamera* c = nearOneFarTwo();
    TwFrame*  f = TwCameraGetFrame(c);
    const TwV3d move = {3.0f, -1.0f, 2.0f}, axis = {0.0f, 1.0f, 0.0f};
    TwFrameTranslate(f, &move, twCombineReplace);
    // Pre-concatenation turns the axes and leaves the position from the translation in place. The
    // matrix is edited directly, so TwFrameUpdateObjects has to mark the frame before the sync.
    TwMatrixRotate(TwFrameGetMatrix(f), &axis, 30.0f, twCombinePreConcat);
    TwFrameUpdateObjects(f);
    const TwV2d window = {0.5f, 0.25f};
    TwCameraSetViewWindow(c, &window);
    twFrameSyncDirtyList();
    EXPECT_EQ(c->viewMatrix.flags, 0u);

    const TwMatrix* ltm = TwFrameGetLTM(f);
    struct Case { float r, u, d, x, y; };  // world point P + d·(A + r·vx·R + u·vy·U)
    // Screen x is (1 - r) / 2 and y is (1 - u) / 2: the centre gives (0.5, 0.5), r = u = 1 gives
    // (0, 0) and r = u = -1 gives (1, 1). Screen x therefore runs against the right axis.
    const Case kCases[] = {{0, 0, 1.5f, 0.5f, 0.5f}, {1, 1, 1, 0, 0}, {-1, -1, 2, 1, 1}, {1, -1, 1.2f, 0, 1}};
    for (const Case& k : kCases) {
        TwV3d p;
        // Steps over x, y and z as three consecutive floats, taking the vector's first member as
        // the start.
        for (int i = 0; i < 3; ++i) {
            (&p.x)[i] = (&ltm->pos.x)[i] + k.d * ((&ltm->at.x)[i] + k.r * window.x * (&ltm->right.x)[i] +
                                                  k.u * window.y * (&ltm->up.x)[i]);
        }
        TwV3d s;
        TwV3dTransformPoints(&s, &p, 1, &c->viewMatrix);
        // The transform leaves the distance along the view axis in z; x and y become screen
        // positions after division by it.
        EXPECT_NEAR(s.z, k.d, 1e-4f);
        EXPECT_NEAR(s.x / s.z, k.x, 1e-4f) << k.r << " " << k.u;
        EXPECT_NEAR(s.y / s.z, k.y, 1e-4f) << k.r << " " << k.u;
    }
}

// A perspective view offset moves the eye to P + o, o = -ox·R + oy·U, while the
// window at distance 1 stays centred on the view axis.
TEST_F(TwCameraTest, PerspectiveOffsetMovesTheEye) {
    TwCamera* c = nearOneFarTwo();
    TwFrame*  f = TwCameraGetFrame(c);
    const TwV3d move = {3.0f, -1.0f, 2.0f}, axis = {0.0f, 1.0f, 0.0f};
    TwFrameTranslate(f, &move, twCombineReplace);
    TwMatrixRotate(TwFrameGetMatrix(f), &axis, 30.0f, twCombinePreConcat);
    TwFrameUpdateObjects(f);
    const TwV2d window = {0.5f, 0.25f}, offset = {0.3f, -0.2f};
    TwCameraSetViewWindow(c, &window);
    TwCameraSetViewOffset(c, &offset);
    twFrameSyncDirtyList();

    const TwMatrix* ltm = TwFrameGetLTM(f);
    auto at = [&](const TwV3d& v, int i) { return (&v.x)[i]; };
    struct Case { float r, u, d, x, y; };  // world point P + o + d·(A + r·vx·R + u·vy·U − o)
    const Case kCases[] = {{0, 0, 1.5f, 0.5f, 0.5f}, {1, 1, 1, 0, 0}, {-1, -1, 2, 1, 1}, {1, -1, 1.2f, 0, 1}};
    for (const Case& k : kCases) {
        TwV3d p;
        for (int i = 0; i < 3; ++i) {
            const float o = -offset.x * at(ltm->right, i) + offset.y * at(ltm->up, i);
            // At d = 1 the offset cancels, P + o + (w - o) = P + w, so the window keeps its place
            // whatever the offset. At other distances the point slides along the ray from the
            // displaced eye, so the expected screen values equal those without an offset.
            const float w = at(ltm->at, i) + k.r * window.x * at(ltm->right, i) + k.u * window.y * at(ltm->up, i);
            (&p.x)[i] = at(ltm->pos, i) + o + k.d * (w - o);
        }
        TwV3d s;
        TwV3dTransformPoints(&s, &p, 1, &c->viewMatrix);
        EXPECT_NEAR(s.x / s.z, k.x, 1e-4f) << k.r << " " << k.u;
        EXPECT_NEAR(s.y / s.z, k.y, 1e-4f) << k.r << " " << k.u;
    }
    // Corners at near and far along the same rays; the side planes meet at the eye.
    const float sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
    TwV3d       eye;
    for (int i = 0; i < 3; ++i)
        (&eye.x)[i] = at(ltm->pos, i) - offset.x * at(ltm->right, i) + offset.y * at(ltm->up, i);
    for (int c4 = 0; c4 < 8; ++c4) {
        // The first four corners lie at the near distance 1 and the last four at the far distance
        // 2; the index modulo 4 picks the window corner.
        const float d = c4 < 4 ? 1.0f : 2.0f;
        for (int i = 0; i < 3; ++i) {
            const float w = at(ltm->at, i) + sx[c4 % 4] * window.x * at(ltm->right, i) +
                            sy[c4 % 4] * window.y * at(ltm->up, i);
            EXPECT_NEAR(at(c->frustumCorners[c4], i), at(eye, i) + d * (w - (at(eye, i) - at(ltm->pos, i))), 1e-5f)
                << c4 << " " << i;
        }
    }
    // Planes 0 and 1 are far and near and do not pass through the eye, so the loop starts at 2.
    for (int i = 2; i < 6; ++i) {
        const TwPlane& pl = c->frustumPlanes[i].plane;
        EXPECT_NEAR(pl.normal.x * eye.x + pl.normal.y * eye.y + pl.normal.z * eye.z, pl.distance, 1e-4f) << i;
    }
}

TEST_F(TwCameraTest, ParallelFrustumAndView) {
    TwCamera*   c = nearOneFarTwo(twParallel);
    const TwV2d offset = {0.3f, 0.3f};
    // The offset setter marks the frame, so the sync below rebuilds the frustum with the offset in
    // place.
    TwCameraSetViewOffset(c, &offset);  // no part in the parallel corners
    twFrameSyncDirtyList();
    const TwV3d* k = c->frustumCorners;
    expectV3d(k[0], 1, 1, 1, 0);
    expectV3d(k[2], -1, -1, 1, 0);
    expectV3d(k[7], 1, -1, 2, 0);
    // Each row is a normal and its distance, in the order far, near, -R, +U, +R, -U. The sides of
    // a parallel frustum do not spread, so all four lie at distance 1.
    const float want[6][4] = {{0, 0, 1, 2}, {0, 0, -1, -1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}, {0, -1, 0, 1}};
    for (int i = 0; i < 6; ++i) {
        expectV3d(c->frustumPlanes[i].plane.normal, want[i][0], want[i][1], want[i][2], 0);
        EXPECT_EQ(c->frustumPlanes[i].plane.distance, want[i][3]) << i;
    }
    // The +R edge maps to screen x 0, sheared by the offset beyond distance 1.
    TwV3d p = {1.0f, 1.0f, 1.5f}, s;
    TwV3dTransformPoints(&s, &p, 1, &c->viewMatrix);
    // No division by z in a parallel view. The shear is zero at distance 1 and reaches 0.5 * 0.3 *
    // 0.5 = 0.075 at 1.5.
    EXPECT_NEAR(s.x, 0.5f * 0.3f * (1.5f - 1.0f), 1e-6f);
    EXPECT_NEAR(s.z, 1.5f, 1e-6f);
}

TEST_F(TwCameraTest, FarPlaneChangesDepthAtOnceAndPlanesAtTheNextSync) {
    TwCamera* c = nearOneFarTwo();
    float     scale = c->zScale;
    // The setter renews the depth scale itself but does not mark the frame, so the first sync has
    // nothing to do and the far plane stays at 2. Once the frame is marked, the next sync moves it
    // to 4.
    TwCameraSetFarClipPlane(c, 4.0f);
    EXPECT_NE(c->zScale, scale);
    EXPECT_EQ(c->frustumPlanes[0].plane.distance, 2.0f);
    twFrameSyncDirtyList();
    EXPECT_EQ(c->frustumPlanes[0].plane.distance, 2.0f);
    TwFrameUpdateObjects(TwCameraGetFrame(c));
    twFrameSyncDirtyList();
    EXPECT_EQ(c->frustumPlanes[0].plane.distance, 4.0f);
}

TEST_F(TwCameraTest, SphereTestOnTheBoundaries) {
    TwCamera* c = nearOneFarTwo(twParallel);  // planes x = ±1, y = ±1, z = 1, z = 2
    struct Case { TwSphere s; int32_t want; };
    // The result is 2 for inside, 1 for crossing and 0 for outside, judged by the signed distance
    // d of the centre from a plane. At x = 0.9 with radius 0.2, d to the plane x = 1 is -0.1,
    // which is between -0.2 and 0.2, so the sphere crosses.
    const Case kCases[] = {
        {{{0, 0, 1.5f}, 0.25f}, 2},
        {{{0, 0, 3.0f}, 0.5f}, 0},
        {{{0, 0, 2.5f}, 0.5f}, 1},  // d = radius: touching from outside crosses
        {{{0, 0, 1.5f}, 0.5f}, 2},  // d = −radius on both z planes: inside
        {{{0.9f, 0, 1.5f}, 0.2f}, 1},
        {{{-1.5f, 0, 1.5f}, 0.25f}, 0},
    };
    for (const Case& k : kCases) {
        EXPECT_EQ(TwCameraFrustumTestSphere(c, &k.s), k.want)
            << k.s.center.x << " " << k.s.center.z << " r " << k.s.radius;
    }
}

TEST_F(TwCameraTest, BeginClearEndReachTheDeviceInOrder) {
    TwCamera* c = nearOneFarTwo();
    TwRaster* fb = TwRasterCreate(640, 480, 32, 2);
    TwRaster* zb = TwRasterCreate(640, 480, 32, 1);
    TwCameraSetRaster(c, fb);
    TwCameraSetZRaster(c, zb);
    const TwV3d move = {0.0f, 0.0f, 7.0f};
    TwFrameTranslate(TwCameraGetFrame(c), &move, twCombineReplace);
    // Drops the calls made while setting up, so that the count below covers only begin, clear and
    // end.
    std_.calls.clear();

    ASSERT_EQ(TwCameraBeginUpdate(c), c);
    EXPECT_EQ(TwCameraGetCurrentCamera(), c);
    // The move to z = 7 was never synced by the test; the far plane at 7 + 2 = 9 shows that begin
    // did it.
    EXPECT_EQ(c->frustumPlanes[0].plane.distance, 9.0f);  // dirty frames synced first
    const TwRGBA colour = {1, 2, 3, 4};
    EXPECT_EQ(TwCameraClear(c, &colour, twCameraClearImage | twCameraClearZ), c);
    ASSERT_EQ(TwCameraEndUpdate(c), c);
    EXPECT_EQ(TwCameraGetCurrentCamera(), nullptr);

    ASSERT_EQ(std_.calls.size(), 3u);
    EXPECT_EQ(std_.calls[0].index, kTwStdCameraBeginUpdate);
    EXPECT_EQ(std_.calls[0].out, nullptr);
    EXPECT_EQ(std_.calls[0].in, c);
    EXPECT_EQ(std_.calls[1].index, kTwStdCameraClear);
    EXPECT_EQ(std_.calls[1].out, c);
    EXPECT_EQ(std_.calls[1].in, &colour);
    EXPECT_EQ(std_.calls[1].n, 3);
    EXPECT_EQ(std_.calls[2].index, kTwStdCameraEndUpdate);
    EXPECT_EQ(std_.calls[2].in, c);

    // Device refusals: begin keeps the camera current, end keeps it too.
    std_.answer[kTwStdCameraBeginUpdate] = 0;
    EXPECT_EQ(TwCameraBeginUpdate(c), nullptr);
    EXPECT_EQ(TwCameraGetCurrentCamera(), c);
    std_.answer[kTwStdCameraEndUpdate] = 0;
    EXPECT_EQ(TwCameraEndUpdate(c), nullptr);
    EXPECT_EQ(TwCameraGetCurrentCamera(), c);
    std_.answer[kTwStdCameraClear] = 0;
    EXPECT_EQ(TwCameraClear(c, &colour, 1), nullptr);
    // A refusal by the device comes back as a null result without a library error.
    EXPECT_EQ(takeError().errorCode, kTwErrNone);
}

TEST_F(TwCameraTest, BeginRefusesBadCamerasBeforeTheDevice) {
    EXPECT_EQ(TwCameraBeginUpdate(nullptr), nullptr);
    EXPECT_EQ(takeError().errorCode, 20);
    EXPECT_EQ(TwCameraEndUpdate(nullptr), nullptr);
    EXPECT_EQ(takeError().errorCode, 20);

    TwCamera* c = nearOneFarTwo();
    // The camera has a frame but no raster yet, which is an error of its own.
    EXPECT_EQ(TwCameraBeginUpdate(c), nullptr);
    EXPECT_EQ(takeError().errorCode, 22);

    TwRaster* screen = TwRasterCreate(640, 400, 32, 2);
    TwRaster* depth = TwRasterCreate(640, 480, 32, 1);
    TwRaster* window = TwRasterCreate(0, 0, 32, 0x80 | 2);
    TwRect    rect = {0, 0, 640, 400};
    TwRasterSubRaster(window, screen, &rect);
    // The window is a sub-raster of the 640x400 screen, so its parent's size is set against the
    // 640x480 depth raster. The heights differ, and the call is refused before the device hears of
    // it.
    TwCameraSetRaster(c, window);
    TwCameraSetZRaster(c, depth);  // parents 640x400 and 640x480
    EXPECT_EQ(TwCameraBeginUpdate(c), nullptr);
    EXPECT_EQ(takeError().errorCode, 23);
    EXPECT_EQ(TwCameraGetCurrentCamera(), nullptr);
    EXPECT_TRUE(std_.callsTo(kTwStdCameraBeginUpdate).empty());

    TwRaster* depth2 = TwRasterCreate(640, 400, 32, 1);
    TwCameraSetZRaster(c, depth2);  // the frame buffer's parent decides, not its own size
    EXPECT_EQ(TwCameraBeginUpdate(c), c);
}

TEST_F(TwCameraTest, SettersMarkTheFrameOrNot) {
    TwCamera* c = nearOneFarTwo();
    TwFrame*  f = TwCameraGetFrame(c);
    const TwV2d w = {2.0f, 4.0f};
    TwCameraSetViewWindow(c, &w);
    EXPECT_EQ(c->recipViewWindow.x, 0.5f);
    EXPECT_EQ(c->recipViewWindow.y, 0.25f);
    EXPECT_EQ(TwFrameDirty(f), 1);
    twFrameSyncDirtyList();
    // Near plane and fog distance leave the frame unmarked, unlike the view window above and the
    // view offset below.
    TwCameraSetNearClipPlane(c, 0.5f);
    TwCameraSetFogDistance(c, 3.0f);
    EXPECT_EQ(TwFrameDirty(f), 0);
    TwCameraSetViewOffset(c, &w);
    EXPECT_EQ(TwFrameDirty(f), 1);
    // The camera is destroyed while its frame is still dirty. It has to unlink itself, or the sync
    // that follows would reach a freed camera through the frame's object list.
    TwCameraDestroy(c);
    twFrameSyncDirtyList();  // the camera left its frame's list
    EXPECT_TRUE(twLinkListEmpty(&f->objectList));
}
}  // namespace
