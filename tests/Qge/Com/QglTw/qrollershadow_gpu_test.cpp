// The rider's shadow in the engine's frame on the render driver: cast by the
// world's line queries onto a flat wall ahead of the camera, it darkens the
// picture around the caster.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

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
#include "platform/vslconfig.h"
#include "platform/vslmain.h"
#include "platform/vslwindow.h"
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

QrollerShadowRecord gRecord;
int32_t             castShadow(void*) { return qrollerUpdateShadow(&gRecord); }
}  // namespace

TEST(QrollerShadowGpu, AShadowDarkensTheWallAroundTheCaster)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (the test runner starts Xvfb)";
    TempDir dir;
    EnvVar  shotPath("VSL_SHOT", dir.file("frame%d.bmp").c_str());
    TempDir  game;
    CwdGuard cwd;
    ASSERT_NO_FATAL_FAILURE(engineGpuOpen(game));

    const std::string bsp = wallWorld();
    game.write("wall/w.bsp", bsp);
    const std::string scene  = sceneFile({scfiRecord(1, 0, ""), scfiRecord(4, uint32_t(bsp.size()), "w.bsp")});
    const std::string prefix = game.path() + "/wall/";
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

    SDL_Surface* img = engineGpuLastShot(dir);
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
