/*
 * Checks that a camera update runs from begin through clear and end to a shown raster, and that
 * begin and end set and restore the x87 and SSE control words around it. The tests start the
 * engine, build a small scene, then use either the TwCamera calls or the drvCamera functions
 * directly. The current camera, control words and fog values are global state, read back between
 * steps. The start must come before makeScene, and VSL_GPU must be set before the start.
 */
#include "driver/drvcamera.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "driver/drvfpu.h"
#include "driver/drvgpu.h"
#include "driver/drvpresent.h"
#include "driver/drvraster.h"
#include "tessel/im/twd3d.h"
#include "support/drvstart.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "tessel/camera/twcamera.h"
#include "tessel/maths/twframe.h"
#include "tessel/maths/twmatrix.h"
#include "tessel/raster/twraster.h"

namespace {
struct Scene {
    TwCamera* camera;
    TwRaster* frame;
    TwRaster* z;
};

// The frame type is a parameter so that a test can attach a raster that begin has to refuse.
Scene makeScene(int32_t width, int32_t height, int32_t frameType)
{
    Scene s  = {};
    s.camera = TwCameraCreate();
    s.frame  = TwRasterCreate(width, height, 0, frameType);
    s.z      = TwRasterCreate(width, height, 0, kTwRasterTypeZBuffer);
    if (!s.camera || !s.frame || !s.z)
        return s;
    TwCameraSetFrame(s.camera, TwFrameCreate());
    TwCameraSetRaster(s.camera, s.frame);
    TwCameraSetZRaster(s.camera, s.z);
    return s;
}

// An unreadable file gives all zeros, so a missing shot fails the colour checks instead of
// crashing.
SDL_Color pixelAt(const std::string& path, int x, int y)
{
    SDL_Color    c     = {};
    SDL_Surface* image = SDL_LoadBMP(path.c_str());
    if (!image)
        return c;
    SDL_ReadSurfacePixel(image, x, y, &c.r, &c.g, &c.b, &c.a);
    SDL_DestroySurface(image);
    return c;
}

// Clears x87 bits 8 to 11, which hold precision and rounding, then sets rounding down with single
// precision: 0x037F becomes 0x047F.
constexpr uint16_t cameraWord(uint16_t old) { return uint16_t((old & 0xF0FF) | 0x0400); }
}  // namespace

TEST(DrvCamera, ClearedCameraIsPresentedAndShot)
{
    TempDir    dir;
    EnvVar     shot("VSL_SHOT", dir.file("frame%d.bmp").c_str());
    LogCapture log;
    ASSERT_NE(drvTestStartTessel(400, 300, 32), nullptr) << log.text();
    Scene s = makeScene(160, 120, kTwRasterTypeCamera);
    ASSERT_NE(s.camera, nullptr);
    ASSERT_NE(TwCameraBeginUpdate(s.camera), nullptr) << log.text();
    EXPECT_EQ(drvCameraCurrent(), s.camera);
    const TwRGBA colour = {30, 160, 220, 255};
    ASSERT_NE(TwCameraClear(s.camera, &colour, twCameraClearImage | twCameraClearZ), nullptr);
    EXPECT_EQ(std::memcmp(drvCameraExt(s.camera)->clearColour, &colour, 4), 0);
    ASSERT_NE(TwCameraEndUpdate(s.camera), nullptr);
    EXPECT_EQ(drvCameraUpdating(), 0);
    ASSERT_NE(TwRasterShowRaster(s.frame, nullptr, 0), nullptr) << log.text();
    EXPECT_EQ(drvGpuShownFrames(), 1u);

    // 119 is the last of the 120 rows, so the samples reach from the top edge to the bottom one.
    for (int xy : {0, 60, 119}) {
        const SDL_Color c = pixelAt(dir.file("frame1.bmp"), xy, xy);
        EXPECT_EQ(c.r, 30);
        EXPECT_EQ(c.g, 160);
        EXPECT_EQ(c.b, 220);
    }
    TwRasterDestroy(s.z);
    TwRasterDestroy(s.frame);
    TwCameraDestroy(s.camera);
}

TEST(DrvCamera, NullGpuDropsDrawsCountsPresentsWritesNoShot)
{
    EnvVar     gpu("VSL_GPU", "null");
    TempDir    dir;
    EnvVar     shot("VSL_SHOT", dir.file("frame%d.bmp").c_str());
    LogCapture log;
    ASSERT_NE(drvTestStartTessel(400, 300, 16), nullptr) << log.text();
    Scene s = makeScene(160, 120, kTwRasterTypeCamera);
    ASSERT_NE(s.camera, nullptr);
    const TwRGBA colour = {30, 160, 220, 255};
    for (int i = 0; i < 3; i++) {
        ASSERT_NE(TwCameraBeginUpdate(s.camera), nullptr);
        ASSERT_NE(TwCameraClear(s.camera, &colour, twCameraClearImage), nullptr);
        ASSERT_NE(TwCameraEndUpdate(s.camera), nullptr);
        ASSERT_NE(TwRasterShowRaster(s.frame, nullptr, 0), nullptr);
    }
    EXPECT_EQ(drvGpuShownFrames(), 3u);
    EXPECT_TRUE(readFile(dir.file("frame1.bmp")).empty());
    EXPECT_TRUE(log.has("driver: null GPU: no screenshots"));
}

TEST(DrvCamera, NestedBeginsSetTheControlWordsOnce)
{
    EnvVar gpu("VSL_GPU", "null");
    ASSERT_NE(drvTestStartTessel(320, 240, 16), nullptr);
    Scene s = makeScene(64, 64, kTwRasterTypeCamera);
    ASSERT_NE(s.camera, nullptr);
    const DrvFpuState before = drvFpuSave();
    ASSERT_EQ(drvCameraBeginUpdate(nullptr, s.camera, 0), 1);
    EXPECT_EQ(drvFpuX87(), cameraWord(before.x87));
    EXPECT_EQ((drvFpuMxcsr() >> 13) & 3u, 1u);  // SSE rounds down too
    EXPECT_EQ(twMatrixGetMultiplyFunc(), twMatrixMultiplyX87);

    // an inner begin keeps the word and the one saved at the first begin
    drvFpuSetX87(uint16_t(cameraWord(before.x87) | 0x0800));  // rounding up now
    // The changed rounding bits survive this begin, so it did not set the word again. Had it saved
    // the word again, the end would restore the changed one instead of the caller's.
    ASSERT_EQ(drvCameraBeginUpdate(nullptr, s.camera, 0), 1);
    EXPECT_EQ(drvFpuX87(), uint16_t(cameraWord(before.x87) | 0x0800));
    // One end undoes both begins: they are not counted, and the first end restores the words and
    // clears twCameraFpuSet.
    ASSERT_EQ(drvCameraEndUpdate(nullptr, s.camera, 0), 1);
    EXPECT_EQ(drvFpuX87(), before.x87);
    // The mask drops the six low MXCSR bits, the sticky exception flags, which SSE arithmetic may
    // raise at any time.
    EXPECT_EQ(drvFpuMxcsr() & 0xFFC0, before.mxcsr & 0xFFC0);
    EXPECT_EQ(twCameraFpuSet, 0);
    ASSERT_EQ(drvCameraEndUpdate(nullptr, s.camera, 0), 1);  // nothing left to restore
    EXPECT_EQ(drvFpuX87(), before.x87);
    EXPECT_EQ(drvCameraCurrent(), nullptr);
}

// A begin that returns 0 has to leave no global effect behind. The caller makes no matching end,
// so a changed rounding mode or a current camera would otherwise stay in force.
TEST(DrvCamera, FailedBeginLeavesNoRoundingMode)
{
    EnvVar gpu("VSL_GPU", "null");
    ASSERT_NE(drvTestStartTessel(320, 240, 16), nullptr);
    Scene s = makeScene(64, 64, kTwRasterTypeTexture);  // a texture is no render target
    ASSERT_NE(s.camera, nullptr);
    const DrvFpuState before = drvFpuSave();
    EXPECT_EQ(drvCameraBeginUpdate(nullptr, s.camera, 0), 0);
    EXPECT_EQ(drvFpuX87(), before.x87);
    EXPECT_EQ(drvFpuMxcsr() & 0xFFC0, before.mxcsr & 0xFFC0);
    EXPECT_EQ(twCameraFpuSet, 0);
    EXPECT_EQ(drvCameraCurrent(), nullptr);
    EXPECT_EQ(twD3DCurrentCamera, nullptr);
    EXPECT_EQ(twD3DContext, nullptr);
}

TEST(DrvCamera, FogAndRenderOrder)
{
    EnvVar gpu("VSL_GPU", "null");
    ASSERT_NE(drvTestStartTessel(320, 240, 16), nullptr);
    Scene s = makeScene(64, 64, kTwRasterTypeCamera);
    ASSERT_NE(s.camera, nullptr);
    TwCameraSetFarClipPlane(s.camera, 100.0f);
    TwCameraSetFogDistance(s.camera, 20.0f);
    twD3DFogRange = 1.0f;
    ASSERT_EQ(drvCameraBeginUpdate(nullptr, s.camera, 0), 1);
    EXPECT_EQ(twD3DFogStart, 20.0f);
    EXPECT_EQ(twD3DFogEnd, 100.0f);
    // The span is 100 - 20 = 80. The exact comparison holds only because the scale is worked out
    // under the camera's rounding; round to nearest gives the next float up.
    EXPECT_EQ(twD3DFogScale, 0.012499999f);  // 1/80 rounded down
    EXPECT_EQ(twD3DCurrentCamera, s.camera);
    EXPECT_EQ(twD3DContext, drvCameraExt(s.camera));
    drvCameraEndUpdate(nullptr, s.camera, 0);
    // With these two fog types the start is 0 although the fog distance is still 20. The type is
    // set before begin, which works out the fog values.
    for (int32_t type : {2, 3}) {
        twD3DStateGroup.fogType = type;
        drvCameraBeginUpdate(nullptr, s.camera, 0);
        EXPECT_EQ(twD3DFogStart, 0.0f) << type;
        drvCameraEndUpdate(nullptr, s.camera, 0);
    }

    // 5 selects order 2 and 0 selects order 1, so the argument acts as a switch and is not stored
    // as the order.
    EXPECT_EQ(drvHintRenderFront2Back(nullptr, nullptr, 5), 1);
    EXPECT_EQ(twD3DRenderOrder, 2);
    drvHintRenderFront2Back(nullptr, nullptr, 0);
    EXPECT_EQ(twD3DRenderOrder, 1);
}
