// A clump read from a stream, drawn through the atomic pipeline on the GPU:
// its pre-lit quad covers the pixels its frame puts it on.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "driver/drvgpu.h"
#include "driver/drvraster.h"
#include "support/chunkwriter.h"
#include "support/clumpengine.h"
#include "support/drvstart.h"
#include "support/gpushot.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "tessel/camera/twcamera.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/im/twrenderstate.h"
#include "tessel/maths/twframe.h"
#include "tessel/raster/twraster.h"

namespace {
constexpr int kSize = 64;

// A red quad under a child frame that moves it 0.5 right: on screen x 0.5 to
// 1.0 and y 0.25 to 0.75 of the raster at depth 2.
std::string redQuadClump()
{
    ChunkGeometry g;
    g.format    = kTpGeometryPrelit;
    g.vertices  = 4;
    g.prelit    = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    g.triangles = {{0, 1, 2, -1}, {0, 2, 3, -1}};
    ChunkMorphTarget mt;
    mt.positions   = {0.5f, 0.5f, 0, 0.5f, 1.5f, 0, 1.5f, 1.5f, 0, 1.5f, 0.5f, 0};
    g.morphTargets = {mt};
    ChunkClump c;
    c.frames = {ChunkFrame{{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 2}, -1, 0, {}},
                ChunkFrame{{1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0, 0}, 0, 0, {}}};
    ChunkAtomic a;
    a.frame    = 1;
    a.geometry = g;
    c.atomics  = {a};
    return ChunkWriter().clump(c).data();
}
}  // namespace

TEST(TwD3DMeshGpu, AStreamedClumpIsDrawnWhereItsFramesPutIt)
{
    LogCapture log;
    TempDir    dir;
    ASSERT_NE(drvTestStartTessel(320, 240, 32, clumpEngineAttach), nullptr) << log.text();
    TpClump* clump = clumpRead(redQuadClump());
    ASSERT_NE(clump, nullptr);
    TwRaster* frame  = nullptr;
    TwCamera* camera = gpuTestCamera(kSize, kSize, &frame);
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(gpuTestBeginCleared(camera)) << log.text();
    TwRenderStateSet(twRsFogEnable, reinterpret_cast<void*>(0));
    EXPECT_EQ(TpClumpRender(clump), clump);
    ASSERT_NE(TwCameraEndUpdate(camera), nullptr);

    const std::string path = dir.file("shot.bmp");
    SDL_Surface*      shot = gpuTestShot(frame, kSize, kSize, path);
    ASSERT_NE(shot, nullptr) << log.text();
    int red = 0, blue = 0;
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const uint8_t* px     = static_cast<const uint8_t*>(shot->pixels) + y * shot->pitch + x * 4;
            const bool     inside = x >= 34 && x < 62 && y >= 18 && y < 46;
            const bool     away   = x < 30 || y < 14 || y >= 50;
            if (inside) {
                EXPECT_TRUE(px[0] > 200 && px[1] < 50 && px[2] < 50) << x << "," << y;
                red++;
            } else if (away) {
                EXPECT_TRUE(px[0] < 50 && px[2] > 200) << x << "," << y;
                blue++;
            }
        }
    EXPECT_GT(red, 700);
    EXPECT_GT(blue, 1500);
    SDL_DestroySurface(shot);
    TpClumpDestroy(clump);
    if (drvGpuDevice())
        SDL_WaitForGPUIdle(drvGpuDevice());
}
