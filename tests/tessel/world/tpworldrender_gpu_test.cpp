// A world drawn on the GPU: a textured floor split over two sectors, lit only
// by the world's ambient light, and an atomic tied to both sectors in front
// of it.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "driver/drvgpu.h"
#include "support/chunkwriter.h"
#include "support/clumpengine.h"
#include "support/drvstart.h"
#include "support/gpushot.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/worldengine.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/im/twrenderstate.h"
#include "tessel/raster/twtexture.h"
#include "tessel/world/tpworldobj.h"

namespace {
// The image is square. By the ranges checked below, one unit sideways per unit of depth spans 32
// pixels: the floor reaches 4 to each side at depth 8, so 16 pixels from the centre at 32.
constexpr int kSize = 64;

// Half of the floor at z = 8, from x0 to x1 and y 6 to 14, with u running
// from 0 at x = 6 to 1 at x = 14; pre-lit black, both windings.
ChunkWorldNode floorHalf(float x0, float x1, float boxInf, float boxSup)
{
    ChunkWorldNode n;
    ChunkSector&   s = n.sector;
    // The two boxes meet at x = 10, the plane on which floorWorld splits its root.
    s.inf[0] = boxInf, s.sup[0] = boxSup;
    s.sup[1] = s.sup[2] = 20;
    s.vertices = {x0, 6, 8, x1, 6, 8, x1, 14, 8, x0, 14, 8};
    // The half from 6 to 10 gets u from 0 to 0.5 and the half from 10 to 14 gets 0.5 to 1, so the
    // texture runs on across the split, one colour to each half.
    const float u0 = (x0 - 6) / 8, u1 = (x1 - 6) / 8;
    s.uv       = {u0, 0, u1, 0, u1, 1, u0, 1};
    s.prelit   = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    // Each group of four is a material index and three corners. The last two triangles repeat the
    // first two with the corners reversed, so the floor shows from either side.
    s.polygons = {0, 0, 1, 2, 0, 0, 2, 3, 0, 0, 2, 1, 0, 0, 3, 2};
    return n;
}

std::string floorWorld()
{
    ChunkWorld w;
    w.flags      = 0x40000000 | kTpWorldTextured | kTpWorldPrelit;
    w.surface[0] = 1.0f;  // ambient
    w.materials  = {{-1}, {ChunkMaterial{}}};
    w.root.atomic   = false;
    // The split value and both sides' bounds are all 10, so the halves neither overlap nor leave a
    // gap.
    w.root.value    = 10;
    w.root.left     = 10;
    w.root.right    = 10;
    w.root.children = {floorHalf(6, 10, 0, 10), floorHalf(10, 14, 10, 20)};
    return chunkWorld(w);
}

// A yellow square of side 1 at z = 4, from x and y 10 to 11.
std::string yellowSquare()
{
    ChunkGeometry g;
    g.format    = kTpGeometryPrelit;
    g.vertices  = 4;
    g.prelit    = {255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255};
    g.triangles = {{0, 1, 2, -1}, {0, 2, 3, -1}, {0, 2, 1, -1}, {0, 3, 2, -1}};
    ChunkMorphTarget mt;
    // The radius must cover the corners, which lie about 0.71 from the centre. With the centre at
    // x = 10.5 the sphere runs from 9.7 to 11.3, across the split at 10, which is what ties the
    // atomic to both sectors.
    mt.sphere[3]   = 0.8f;
    mt.positions   = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    g.morphTargets = {mt};
    ChunkClump c;
    c.frames = {ChunkFrame{{1, 0, 0, 0, 1, 0, 0, 0, 1, 10.5f, 10.5f, 4}, -1, 0, {}}};
    ChunkAtomic a;
    a.geometry = g;
    c.atomics  = {a};
    return ChunkWriter().clump(c).data();
}

// Red where u < 0.5, green beyond.
TwTexture* halvesTexture()
{
    TwRaster* r = TwRasterCreate(8, 8, 32, kTwRasterTypeTexture | 0x500);
    uint8_t*  p = r ? TwRasterLock(r, 0, 1) : nullptr;
    if (!p) return nullptr;
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            // Written as a little-endian word, the bytes land as blue, green, red, alpha.
            // 0xFFFF0000 becomes 00 00 FF FF, which is opaque red.
            const uint32_t bgra = x < 4 ? 0xFFFF0000u : 0xFF00FF00u;
            // Rows are found by the raster's own stride, which may be more than the 32 bytes that
            // 8 pixels take.
            std::memcpy(p + y * TwRasterGetStride(r) + x * 4, &bgra, 4);
        }
    TwRasterUnlock(r);
    return TwTextureCreate(r);
}
}  // namespace

TEST(TpWorldRenderGpu, ATexturedFloorAndAnAtomicAreDrawnThroughTheWorld)
{
    LogCapture log;
    TempDir    dir;
    ASSERT_NE(drvTestStartTessel(320, 240, 32, [] { return TpWorldPluginAttach() != 0; }), nullptr) << log.text();
    TpWorld* world = worldRead(floorWorld());
    ASSERT_NE(world, nullptr);
    TwTexture* texture = halvesTexture();
    ASSERT_NE(texture, nullptr);
    // Every polygon of both halves names material 0, so this one call textures the whole floor.
    TpMaterialSetTexture(TpWorldGetMaterial(world, 0), texture);
    TpLight*         sky   = TpLightCreate(kTpLightAmbient);
    const TwRGBAReal white = {1, 1, 1, 1};
    TpLightSetColor(sky, &white);
    ASSERT_EQ(TpWorldAddLight(world, sky), world);
    TpClump* clump = clumpRead(yellowSquare());
    ASSERT_NE(clump, nullptr);
    ASSERT_EQ(TpWorldAddClump(world, clump), world);

    TwRaster* frame  = nullptr;
    TwCamera* camera = gpuTestCamera(kSize, kSize, &frame);
    ASSERT_NE(camera, nullptr);
    // The eye stands on the split plane, so each sector fills its own side of the image.
    const TwV3d eye = {10, 10, 0};
    TwFrameTranslate(TwCameraGetFrame(camera), &eye, twCombineReplace);
    ASSERT_EQ(TpWorldAddCamera(world, camera), world);
    ASSERT_NE(TwCameraBeginUpdate(camera), nullptr) << log.text();
    EXPECT_EQ(tpWorldCameraData(camera)->position, 2);
    const TwRGBA clear = {0, 0, 255, 255};
    // Depth is cleared as well as colour, since the square at z = 4 has to cover the floor at z =
    // 8 by depth whatever the drawing order.
    ASSERT_NE(TwCameraClear(camera, &clear, twCameraClearImage | twCameraClearZ), nullptr);
    TwRenderStateSet(twRsFogEnable, reinterpret_cast<void*>(0));
    EXPECT_EQ(TpWorldRender(world), world);
    ASSERT_NE(TwCameraEndUpdate(camera), nullptr);
    TpWorldRemoveCamera(world, camera);

    const std::string path = dir.file("shot.bmp");
    SDL_Surface*      shot = gpuTestShot(frame, kSize, kSize, path);
    ASSERT_NE(shot, nullptr) << log.text();
    auto at = [&](int x, int y) { return static_cast<const uint8_t*>(shot->pixels) + y * shot->pitch + x * 4; };
    int yellow = 0, green = 0, red = 0, blue = 0;
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const uint8_t* px = at(x, y);
            // the floor covers 16 to 48 both ways, mirrored: u < 0.5 on the right
            if (x >= 26 && x < 31 && y >= 26 && y < 31) {
                EXPECT_TRUE(px[0] > 200 && px[1] > 200 && px[2] < 50) << "yellow at " << x << "," << y;
                yellow++;
            } else if (x >= 18 && x < 30 && y >= 34 && y < 46) {
                EXPECT_TRUE(px[0] < 50 && px[1] > 200 && px[2] < 50) << "green at " << x << "," << y;
                green++;
            } else if (x >= 35 && x < 45 && y >= 18 && y < 46) {
                EXPECT_TRUE(px[0] > 200 && px[1] < 50 && px[2] < 50) << "red at " << x << "," << y;
                red++;
            } else if (x < 14 || x >= 50 || y < 14 || y >= 50) {
                EXPECT_TRUE(px[0] < 50 && px[2] > 200) << "blue at " << x << "," << y;
                blue++;
            }
        }
    // These totals follow from the loop ranges and not from the picture: 5 by 5 is 25, 12 by 12 is
    // 144, 10 by 28 is 280, and the border holds 4096 - 1296 = 2800. They show that each colour
    // check really ran.
    EXPECT_EQ(yellow, 25);
    EXPECT_GT(green, 100);
    EXPECT_GT(red, 200);
    EXPECT_GT(blue, 1500);
    SDL_DestroySurface(shot);
    TpWorldRemoveClump(world, clump);
    TpClumpDestroy(clump);
    TpWorldRemoveLight(world, sky);
    TpLightDestroy(sky);
    vslTpWorldDestroy(world);
    if (drvGpuDevice()) SDL_WaitForGPUIdle(drvGpuDevice());
}
