// The engine's primitives on the GPU: a 2-D quad clipped to a rectangle and a
// world-space triangle, checked pixel by pixel.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwprim.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "driver/drvgpu.h"
#include "platform/vslconfig.h"
#include "platform/vslmain.h"
#include "platform/vslwindow.h"
#include "support/drvstart.h"
#include "support/enginegpu.h"
#include "support/gamefolder.h"
#include "support/gpushot.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "tessel/camera/twcamera.h"

namespace {
constexpr int kSize = 64;

QtwPrimVertex vertex(float x, float y, float z, uint8_t r, uint8_t g, uint8_t b)
{
    return QtwPrimVertex{x, y, z, 0, 0, 0, r, g, b, 255};
}

// Drawn in update list 2 of the engine's own frame: a red 2-D quad across
// the camera's clip rectangle and a green triangle in camera space.
int32_t drawInFrame(void*)
{
    QtwPrimVertex q[4] = {vertex(200, 20, 0, 255, 0, 0), vertex(440, 20, 0, 255, 0, 0),
                          vertex(440, 100, 0, 255, 0, 0), vertex(200, 100, 0, 255, 0, 0)};
    const QtwPrimQuad quad = {0, {&q[0], &q[1], &q[2], &q[3]}};
    qtwprimDrawQuads(kQtwPrim2D | 1, &quad, 1, nullptr);
    // five units ahead of the camera, whichever way it looks; both windings
    QtwPrimVertex         t[3]    = {vertex(-1, -1, 5, 0, 255, 0), vertex(1, -1, 5, 0, 255, 0),
                                     vertex(0, 1, 5, 0, 255, 0)};
    const QtwPrimTriangle tri[2] = {{0, {&t[0], &t[1], &t[2]}}, {0, {&t[0], &t[2], &t[1]}}};
    qtwprimDrawTriangles(kQtwPrimCamera | 1, tri, 2, nullptr);
    return 1;
}
}  // namespace

TEST(QtwPrimGpu, AClippedQuadAndAWorldTriangleShow)
{
    LogCapture log;
    TempDir    dir;
    TwRaster* frame  = nullptr;
    TwCamera* camera = gpuTestStartCleared(kSize, &frame);
    ASSERT_NE(camera, nullptr) << log.text();
    gQtwWorldScale      = 1.0f;
    gQtwWorldScaleRecip = 1.0f;
    gQtwWorldCenter     = TwV3d{0, 0, 0};
    ASSERT_EQ(qtwPrimSystemInitialize(), 1);
    qtwResetRenderState();

    // red from x 8 to 56, cut at x 32
    QtwPrimVertex  q[4] = {vertex(8, 8, 0, 255, 0, 0), vertex(56, 8, 0, 255, 0, 0), vertex(56, 40, 0, 255, 0, 0),
                           vertex(8, 40, 0, 255, 0, 0)};
    QtwPrimVertex* qp[4] = {&q[0], &q[1], &q[2], &q[3]};
    const float    rect[4] = {0, 0, 32, 64};
    EXPECT_EQ(qtwprimClipPoly(kQtwPrim2D | 1, 0, qp, 4, nullptr, rect), 4);

    // green, 2 units ahead: engine (x, y, z) is the camera's (x, -y, -z)
    QtwPrimVertex         t[3] = {vertex(1.2f, -0.2f, -2, 0, 255, 0), vertex(1.8f, -1.2f, -2, 0, 255, 0),
                                  vertex(1.8f, -0.2f, -2, 0, 255, 0)};
    const QtwPrimTriangle tri  = {0, {&t[0], &t[1], &t[2]}};
    EXPECT_EQ(qtwprimDrawTriangles(1, &tri, 1, nullptr), 1);
    ASSERT_NE(TwCameraEndUpdate(camera), nullptr);

    SDL_Surface* shot = gpuTestShot(frame, kSize, kSize, dir.file("shot.bmp"));
    ASSERT_NE(shot, nullptr) << log.text();
    auto at = [&](int x, int y) {
        const uint8_t* p = static_cast<const uint8_t*>(shot->pixels) + y * shot->pitch + x * 4;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    struct Probe {
        int      x, y;
        uint32_t rgb;
        const char* what;
    };
    const Probe probes[] = {
        {10, 10, 0xFF0000, "quad inside the rectangle"},
        {30, 38, 0xFF0000, "quad by the cut"},
        {34, 36, 0x0000FF, "quad beyond the cut"},
        {45, 34, 0x0000FF, "quad far beyond the cut, below the triangle"},
        {4, 4, 0x0000FF, "clear"},
        {55, 10, 0x00FF00, "triangle (screen 38..58 x 6..38)"},
        {40, 34, 0x0000FF, "beside the triangle's long edge"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(at(p.x, p.y), p.rgb) << p.what << " at " << p.x << "," << p.y;
    // the cut is at x = 32 exactly: the last lit column is 31
    for (int y = 10; y < 38; y++) {
        EXPECT_EQ(at(31, y), 0xFF0000u) << y;
        EXPECT_EQ(at(32, y), 0x0000FFu) << y;
    }
    SDL_DestroySurface(shot);
    qtwPrimSystemShutdown();
    if (drvGpuDevice())
        SDL_WaitForGPUIdle(drvGpuDevice());
}

// The engine's frame on the render driver: the quad is cut by the camera's
// clip rectangle, the camera-space triangle sits in the middle of the view.
TEST(QtwPrimGpu, TheEnginesCameraClipsQuadsAndPlacesCameraSpaceTriangles)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (the test runner starts Xvfb)";
    EngineGpuFolders folders;
    ASSERT_NO_FATAL_FAILURE(engineGpuOpen(folders.game));
    QtwCamera* camera = qtwCameraFirst();
    if (!camera) {
        ASSERT_EQ(qtwCameraInitialize(), 1);
        camera = qtwCameraCreate(0, nullptr);
    }
    ASSERT_NE(camera, nullptr);
    QMatrix rotation;
    qmatrixIdentity(&rotation);
    const QVec3 eye = {3, -2, 40};  // anywhere: camera space follows it
    qtwCameraSetView(camera, &rotation, &eye);
    const float clip[4] = {0, 0, 320, 480};
    qtwCameraSetViewport(camera, 0, clip);
    ASSERT_NE(qtwRegisterUpdateFunction(2, drawInFrame, nullptr, 1), nullptr);
    ASSERT_EQ(qtwDrawFrame(), 1);

    SDL_Surface* img = engineGpuLastShot(folders.shots);
    ASSERT_NE(img, nullptr) << "no screenshot";
    auto at = [&](int x, int y) {
        const uint8_t* p = static_cast<const uint8_t*>(img->pixels) + y * img->pitch + x * 4;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(at(210, 60), 0xFF0000u) << "the quad inside the clip rectangle";
    EXPECT_EQ(at(318, 60), 0xFF0000u);
    EXPECT_NE(at(322, 60), 0xFF0000u) << "cut at x = 320";
    EXPECT_NE(at(430, 60), 0xFF0000u);
    EXPECT_EQ(at(320, 240), 0x00FF00u) << "the camera-space triangle in the middle";
    EXPECT_NE(at(320, 440), 0x00FF00u);
    SDL_DestroySurface(img);
}
