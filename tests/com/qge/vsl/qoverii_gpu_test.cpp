// HUD items on the GPU: items added through the HUD list, flushed into the
// order table and drawn by the packet drawer show at their places in the
// window's scale, hidden ones do not, and a removed one goes at the next flush.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "com/qge/LmIF/lmifot.h"
#include "com/qge/vsl/qoverii.h"
#include "driver/drvgpu.h"
#include "support/drvstart.h"
#include "support/gpushot.h"
#include "support/hudpackets.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "tessel/im/twrenderstate.h"

namespace {
constexpr int    kW = 800, kH = 600;  // the 640 x 480 layout scaled by 1.25
constexpr double kScale = 1.25;

struct Rgb {
    int r, g, b;
};
constexpr Rgb kBlue = {0, 0, 255}, kRed = {255, 0, 0};

class QoverGpu : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(drvTestStartTessel(kW, kH, 32), nullptr) << log.text();
        camera = gpuTestCamera(kW, kH, &frame);
        ASSERT_NE(camera, nullptr);
        std::memset(gQoverPool0, 0, sizeof gQoverPool0);
        std::memset(gQoverPool1, 0, sizeof gQoverPool1);
        gQoverDirtyCount = gQoverFreeCount = 0;
        gQoverLayerGroup.layer             = 0;
        qoverInit();
        gStripScale0 = float(kW);
        gLmifScreenH = float(kH);
    }
    void TearDown() override
    {
        if (shot)
            SDL_DestroySurface(shot);
        if (drvGpuDevice())
            SDL_WaitForGPUIdle(drvGpuDevice());
    }
    // Flushes the HUD list into a fresh order table, draws it and takes the shot.
    void drawFrame(int n)
    {
        qoverFlush();
        ASSERT_TRUE(gpuTestBeginCleared(camera)) << log.text();
        TwRenderStateSet(twRsTextureRaster, nullptr);
        TwRenderStateSet(twRsFogEnable, reinterpret_cast<void*>(0));
        TwRenderStateSet(twRsVertexAlpha, reinterpret_cast<void*>(0));
        TwRenderStateSet(twRsZTestEnable, reinterpret_cast<void*>(0));
        {
            HudGpuSlots gpu;
            lmifDrawList(&gQoverOt[kLmifOtEntries - 1]);
        }
        ASSERT_NE(TwCameraEndUpdate(camera), nullptr);
        if (shot)
            SDL_DestroySurface(shot);
        shot = gpuTestShot(frame, kW, kH, dir.file("shot" + std::to_string(n) + ".bmp"));
        ASSERT_NE(shot, nullptr) << log.text();
    }
    // The pixel at a point of the 640 x 480 layout.
    const uint8_t* at(double x, double y) const
    {
        const int px = int(x * kScale), py = int(y * kScale);
        return static_cast<const uint8_t*>(shot->pixels) + py * shot->pitch + px * 4;
    }
    void expectAt(double x, double y, Rgb want) const
    {
        const uint8_t* p = at(x, y);
        EXPECT_NEAR(p[0], want.r, 2) << x << "," << y;
        EXPECT_NEAR(p[1], want.g, 2) << x << "," << y;
        EXPECT_NEAR(p[2], want.b, 2) << x << "," << y;
    }

    LogCapture   log;
    TempDir      dir;
    TwCamera*    camera = nullptr;
    TwRaster*    frame  = nullptr;
    SDL_Surface* shot   = nullptr;
};

TEST_F(QoverGpu, ItemsShowAtTheirPlacesUntilRemoved)
{
    lmifBegin();
    const QoverHandle rect   = qoverAddRect(0, 100, 120, 80, 60, 0xFF0000);
    const QoverHandle ramp   = qoverAddGradient(0, 400, 200, 100, 160, 0x00FF00, 0xFFFF00);
    const QoverHandle hidden = qoverAddRect(0, 300, 40, 40, 40, 0xFFFFFF);
    ASSERT_NE(rect, kQoverNone);
    ASSERT_NE(ramp, kQoverNone);
    qoverShow(hidden, 0);
    ASSERT_NO_FATAL_FAILURE(drawFrame(1));

    // the rectangle from (100, 120) to (180, 180), a layout unit inside and outside each edge
    expectAt(140, 150, kRed);
    expectAt(101.6, 121.6, kRed);
    expectAt(178.4, 178.4, kRed);
    expectAt(98.4, 150, kBlue);
    expectAt(181.6, 150, kBlue);
    expectAt(140, 118.4, kBlue);
    expectAt(140, 181.6, kBlue);
    // green at the top of the ramp, yellow at its foot, half way between in the middle
    const uint8_t* top    = at(450, 202);
    const uint8_t* middle = at(450, 280);
    const uint8_t* foot   = at(450, 358);
    EXPECT_LT(top[0], 16);
    EXPECT_GT(top[1], 250);
    EXPECT_GT(foot[0], 240);
    EXPECT_GT(foot[1], 250);
    EXPECT_NEAR(middle[0], 128, 8);
    EXPECT_LT(top[2], 4);
    expectAt(320, 60, kBlue);  // hidden

    // Next frame: the rectangle removed, the ramp carried into the other buffer.
    lmifBegin();
    qoverRemove(rect);
    ASSERT_NO_FATAL_FAILURE(drawFrame(2));
    expectAt(140, 150, kBlue);
    EXPECT_GT(at(450, 358)[0], 240);
    EXPECT_GT(at(450, 202)[1], 250);

    // And back in the first buffer a frame later, still gone and still there.
    lmifBegin();
    qoverShow(hidden, 1);
    ASSERT_NO_FATAL_FAILURE(drawFrame(3));
    expectAt(140, 150, kBlue);
    EXPECT_GT(at(450, 358)[0], 240);
    expectAt(320, 60, {255, 255, 255});
}
}  // namespace
