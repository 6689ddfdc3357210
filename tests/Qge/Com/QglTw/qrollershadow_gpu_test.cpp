// The rider's shadow in the engine's frame on the render driver: cast by the
// world's line queries onto a flat wall ahead of the camera, it darkens the
// picture around the caster; cast on a floor from above through the shadow
// map, it darkens what lies under it by the map times the shade and leaves
// the rest alone.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "Qge/Com/QglTw/qrollershadow.h"
#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qscene.h"
#include "platform/vslconfig.h"
#include "platform/vslmain.h"
#include "platform/vslwindow.h"
#include "support/bmpwriter.h"
#include "support/chunkwriter.h"
#include "support/drvstart.h"
#include "support/enginegpu.h"
#include "support/gamefolder.h"
#include "support/scenewriter.h"
#include "support/tempdir.h"

namespace {
// A wall across engine z = 10 (Tessel z = 10 about the origin (20, 20, 20)),
// in both windings.
std::string wallWorld()
{
    ChunkWorld w;
    w.origin[0] = w.origin[1] = w.origin[2] = -20;
    w.materials.entries   = {-1};
    w.materials.materials = {ChunkMaterial{}};
    ChunkSector& s = w.root.sector;
    s.sup[0] = s.sup[1] = s.sup[2] = 40;
    s.vertices = {0, 0, 10, 40, 0, 10, 40, 40, 10, 0, 40, 10};
    s.polygons = {0, 0, 1, 2, 0, 0, 2, 3, 0, 0, 2, 1, 0, 0, 3, 2};
    // baked light grey, so that a shadow has something to darken
    w.flags  = 0x40000000 | 0x08;
    s.prelit = {200, 200, 200, 255, 200, 200, 200, 255, 200, 200, 200, 255, 200, 200, 200, 255};
    return chunkWorld(w);
}

// A floor across engine y = 0 (library y = 0, centre at the origin), baked
// in one colour and untextured, in both windings.
const uint8_t kFloor[3] = {200, 160, 120};
std::string floorWorld()
{
    ChunkWorld w;
    w.materials.entries   = {-1};
    w.materials.materials = {ChunkMaterial{}};
    w.flags               = 0x40000000 | 0x08;
    ChunkSector& s        = w.root.sector;
    s.inf[0] = s.inf[2] = -40, s.inf[1] = -1;
    s.sup[0] = s.sup[2] = 40, s.sup[1] = 10;
    s.vertices = {-40, 0, -40, 40, 0, -40, 40, 0, 40, -40, 0, 40};
    s.polygons = {0, 0, 1, 2, 0, 0, 2, 3, 0, 0, 2, 1, 0, 0, 3, 2};
    for (int v = 0; v < 4; v++)
        s.prelit.insert(s.prelit.end(), {kFloor[0], kFloor[1], kFloor[2], 255});
    return chunkWorld(w);
}

// The shadow map: one colour, so that where a texel lands plays no part, of
// channels that any 16-bit texture keeps exactly; its blue darkens nothing.
const uint8_t kMap[3] = {255, 255, 0};
std::string shadowMap()
{
    BmpSpec bmp;
    bmp.width = bmp.height = 8;
    bmp.data = bmpRows(8, 8, 24, [](int, int) { return uint32_t(kMap[0] << 16 | kMap[1] << 8 | kMap[2]); });
    return bmpFile(bmp);
}

QrollerShadowRecord gRecord;
int32_t             castShadow(void*) { return qrollerUpdateShadow(&gRecord); }
}  // namespace

TEST(QrollerShadowGpu, AShadowDarkensTheWallAroundTheCaster)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (the test runner starts Xvfb)";
    EngineGpuFolders folders;
    GameFolderParts  none;
    none.shadowMap = "";  // no shadow texture
    ASSERT_NO_FATAL_FAILURE(engineGpuOpen(folders.game, none));

    const std::string bsp = wallWorld();
    folders.game.write("wall/w.bsp", bsp);
    const std::string scene  = sceneFile({scfiRecord(1, 0, ""), scfiRecord(4, uint32_t(bsp.size()), "w.bsp")});
    const std::string prefix = folders.game.path() + "/wall/";
    ASSERT_EQ(qtwworldLoad(scene.data(), prefix.c_str()), 1);

    QtwCamera* camera = qtwCameraFirst();
    if (!camera) {
        ASSERT_EQ(qtwCameraInitialize(), 1);
        camera = qtwCameraCreate(0, nullptr);
    }
    ASSERT_NE(camera, nullptr);
    QMatrix rotation;
    qmatrixIdentity(&rotation);  // looking along engine +z, at the wall
    const QVec3 eye = {0, 0, -30};
    qtwCameraSetView(camera, &rotation, &eye);

    QObj*       caster = qobjAlloc();
    ASSERT_NE(caster, nullptr);
    qobjInit(caster, 0);
    const QVec3 at     = {0, 0, 0};
    qobjSetPosition(caster, &at);
    gRecord = QrollerShadowRecord{2, {caster, nullptr}, {{0, 0, -500}, {0, 0, -5}}};
    ASSERT_NE(qtwRegisterUpdateFunction(5, castShadow, nullptr, 1), nullptr);
    ASSERT_EQ(castShadow(nullptr), 1);  // this tick's cast, drawn by the frame
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++)
            ASSERT_EQ(gQtwShadowMiss[i][j], 0) << i << "," << j;
    ASSERT_EQ(qtwDrawFrame(), 1);

    SDL_Surface* img = engineGpuLastShot(folders.shots);
    ASSERT_NE(img, nullptr) << "no screenshot";
    auto px = [&](int x, int y) { return static_cast<const uint8_t*>(img->pixels) + y * img->pitch + x * 4; };
    const uint8_t* centre = px(320, 240);
    const uint8_t* away   = px(320, 60);
    ASSERT_GT(away[0], 100) << "the wall is drawn";
    for (int k = 0; k < 3; k++) {
        // the map-less shadow multiplies by 1 - 185 / 255
        EXPECT_LT(centre[k], away[k] / 2) << "channel " << k;
        EXPECT_NEAR(centre[k], away[k] * (255 - 185) / 255, 3) << "channel " << k;
    }
    SDL_DestroySurface(img);
}

TEST(QrollerShadowGpu, AShadowOnTheFloorDarkensItByTheMapAndTheShade)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (the test runner starts Xvfb)";
    EngineGpuFolders folders;
    GameFolderParts parts;
    parts.shadowMap = shadowMap();  // read when the cameras start
    parts.world = floorWorld();
    ASSERT_NO_FATAL_FAILURE(engineGpuOpen(folders.game, parts));
    ASSERT_EQ(qsceneOpen(GameFolder::kScene), 1);

    QtwCamera* camera = qtwCameraFirst();
    if (!camera) {
        ASSERT_EQ(qtwCameraInitialize(), 1);
        camera = qtwCameraCreate(0, nullptr);
    }
    ASSERT_NE(camera, nullptr);
    qtwCameraSetFov(camera, 10012);
    // six units up, looking along engine +z and down at the caster's foot
    const QVec3  foot  = {5, 0, 8};
    const QVec3  eye   = {5, -6, 0};
    const double pitch = std::atan2(6.0, 8.0);
    QMatrix      view  = {};
    view.m[0][0]       = 1;
    view.m[1][1] = float(std::cos(pitch)), view.m[1][2] = float(std::sin(pitch));
    view.m[2][1] = -float(std::sin(pitch)), view.m[2][2] = float(std::cos(pitch));
    qtwCameraSetView(camera, &view, &eye);

    // a caster one unit up with its light straight above, 100 further up:
    // the grid of two units across falls on the floor about its foot
    QObj*       caster = qobjAlloc();
    ASSERT_NE(caster, nullptr);
    qobjInit(caster, 0);
    const QVec3 at     = {foot.x, -1, foot.z};
    qobjSetPosition(caster, &at);
    gRecord = QrollerShadowRecord{2, {caster, nullptr}, {{0, -100, 0}, {0, 0, 0}}};
    ASSERT_EQ(castShadow(nullptr), 1);
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++)
            ASSERT_EQ(gQtwShadowMiss[i][j], 0) << i << "," << j;
    ASSERT_EQ(qtwDrawFrame(), 1);

    SDL_Surface* img = engineGpuLastShot(folders.shots);
    ASSERT_NE(img, nullptr) << "no screenshot";
    auto px = [&](float dx, float dz) {
        static const uint8_t none[4] = {};
        float                x = 0, y = 0;
        const bool seen = engineGpuPixel(view, eye, {foot.x + dx, 0, foot.z + dz}, &x, &y) && x >= 0 && x < 640 &&
                          y >= 0 && y < 480;
        EXPECT_TRUE(seen) << "ground point " << dx << "," << dz << " at " << x << "," << y;
        return seen ? static_cast<const uint8_t*>(img->pixels) + int(y) * img->pitch + int(x) * 4 : none;
    };
    // the shade of a ground point 101 below the light, truncated to a byte
    const float   lightY = -101.0f;
    const uint8_t shade  = uint8_t((lightY - 0.0f + 1450.0f) * 0.001f * 128.0f);
    ASSERT_EQ(shade, 172);
    // under it: the floor times one less the map times the shade
    const float under[][2] = {{0, 0}, {0.5f, 0}, {-0.5f, 0}, {0, 0.5f}, {0, -0.5f}};
    const float away[][2]  = {{2.5f, 0}, {-2.5f, 0}, {0, 2.5f}, {0, -2.5f}};
    for (const auto& d : under) {
        const uint8_t* p = px(d[0], d[1]);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(p[k], std::lround(kFloor[k] * (1.0 - shade * kMap[k] / (255.0 * 255.0))), 1)
                << "under, at " << d[0] << "," << d[1] << " channel " << k;
    }
    for (const auto& d : away) {
        const uint8_t* p = px(d[0], d[1]);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(p[k], kFloor[k]) << "away, at " << d[0] << "," << d[1] << " channel " << k;
    }
    SDL_DestroySurface(img);
}
