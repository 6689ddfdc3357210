// Models loaded from their files, drawn on the GPU through a camera placed in
// the world: a textured model tinted through its render callback, a billboard
// that turns an edge-on quad to face the camera and adds its colour to what is
// behind it, the sky drawn around the camera over what is already drawn, and
// the lines of a model's frames.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwmdlgeom.h"
#include "Qge/Com/QglTw/qtwmdlload.h"
#include "Qge/Com/QglTw/qtwmdlrender.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qstring.h"
#include "driver/drvgpu.h"
#include "support/drvstart.h"
#include "support/gpushot.h"
#include "support/logcapture.h"
#include "support/modlwriter.h"
#include "support/pngwriter.h"
#include "support/qtwmdlengine.h"
#include "support/tempdir.h"
#include "tessel/anim/tpanim.h"
#include "tessel/anim/tpskin.h"
#include "tessel/core/twengine.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/im/twrenderstate.h"
#include "tessel/world/tpworld.h"

namespace {
constexpr int kSize = 64;

bool attachModels()
{
    return TpWorldPluginAttach() && TpAnimPluginAttach() && TpBonePluginAttach() && qtwMatRegisterPlugin() &&
           qtwMdlRegisterPlugin();
}

// A white RGBA texture of half alpha: a glow whose alpha turns blending on.
std::string glowPng()
{
    PngPixels px;
    px.width     = 2;
    px.height    = 2;
    px.colorType = 6;
    for (int i = 0; i < 4; i++)
        px.samples.insert(px.samples.end(), {255, 255, 255, 128});
    return pngFile(px);
}

// A quad of the given half size in its z = 0 plane, at an engine position.
QtwModel* quadModel(std::string& bytes, uint32_t flags, const std::string& material, float half,
                    const QVec3& at, const QQuat& rotation, const char* texture = "Tex")
{
    ModlSpec s;
    s.name      = "Quad";
    s.flags     = flags;
    s.materials = {material};
    s.lods      = {{0.0f, modlClump({{0x10, -1}}, texture, half)}};
    bytes       = modlFile(s);
    QtwModel* m = qtwModelLoadFromBuffer(bytes.data(), uint32_t(bytes.size()));
    if (!m)
        return nullptr;
    qtwModelSetPosition(m, &at);
    qtwModelSetRotation(m, &rotation);
    qtwModelUpdate(m);
    return m;
}

std::string whiteMaterial() { return modlMaterial("Tex", 2, 2, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}); }

// Where a camera-relative point lands across the shot with the default view
// window of 1: the library's right vector points to the screen's left.
float screenOf(float offset, float depth) { return kSize * (0.5f - 0.5f * offset / depth); }

uint32_t pixelAt(SDL_Surface* shot, int x, int y)
{
    const uint8_t* p = static_cast<const uint8_t*>(shot->pixels) + y * shot->pitch + x * 4;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

bool near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3)
            return false;
    return true;
}

constexpr uint32_t kBlue = 0x0000FF;

// Every pixel whose centre lies inside the rectangle has the inside colour,
// every other one the clear colour; centres within a quarter pixel of an edge
// are left out. Returns the first mismatch, empty when none.
std::string checkRect(SDL_Surface* shot, float x0, float y0, float x1, float y1, uint32_t inside)
{
    int shown = 0;
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const float cx = x + 0.5f, cy = y + 0.5f, m = 0.25f;
            const bool  in  = cx > x0 + m && cx < x1 - m && cy > y0 + m && cy < y1 - m;
            const bool  out = cx < x0 - m || cx > x1 + m || cy < y0 - m || cy > y1 + m;
            if (!in && !out)
                continue;
            const uint32_t want = in ? inside : kBlue, got = pixelAt(shot, x, y);
            if (!near(got, want)) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel %d,%d is %06x, not %06x", x, y, got, want);
                return text;
            }
            shown++;
        }
    return shown ? std::string() : "no pixel checked";
}

}  // namespace

static void startModels(LogCapture& log)
{
    ASSERT_NE(drvTestStartTessel(320, 240, 32, attachModels), nullptr) << log.text();
    const TwMemoryFunctions* mem = TwOsGetMemoryInterface();
    gTwMalloc                    = mem->twmalloc;
    gTwFree                      = mem->twfree;
    gTwRealloc                   = mem->twrealloc;
    qmemInitialize();
    gQtwParamFlags      = 1;
    gQtwWorldScale      = 1.0f;
    gQtwWorldScaleRecip = 1.0f;
    gQtwInitialized     = 1;
    ASSERT_TRUE(qmathInitialize() && qfileInitialize() && qstringInit() && qiffInitialize() &&
                qtwTextureSystemInitialize() &&
                qtwmatInitialize() && qtwNodePoolCreate() && qtwModelSystemInitialize());
}

namespace {
void finish(QtwModel* model)
{
    qtwModelDestroy(model);
    EXPECT_EQ(qtwModelsInUse(), 0u);
    if (drvGpuDevice())
        SDL_WaitForGPUIdle(drvGpuDevice());
}

TwMatrix* cameraMatrix(TwCamera* camera) { return TwFrameGetMatrix(TwCameraGetFrame(camera)); }

// A quad of half size 1 three units ahead covers a third of the view across.
const float kLo = screenOf(1.0f, 3.0f), kHi = screenOf(-1.0f, 3.0f);

}  // namespace

TEST(QtwModelGpu, ATintedModelDrawsWhereItShould)
{
    LogCapture log;
    TempDir    dir;
    ASSERT_NO_FATAL_FAILURE(startModels(log));

    std::string bytes;
    QtwModel*   tinted = quadModel(bytes, kQtwDefNotInWorld, whiteMaterial(), 1.0f, QVec3{0, 0, -3}, QQuat{0, 0, 0, 1});
    ASSERT_NE(tinted, nullptr) << log.text();
    qtwModelSetDrawColor(tinted, 0xFF00FF00u);  // green

    TwRaster* frame  = nullptr;
    TwCamera* camera = gpuTestCamera(kSize, kSize, &frame);
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(gpuTestBeginClearedWorld(camera)) << log.text();
    TwRenderStateSet(twRsFogEnable, reinterpret_cast<void*>(0));
    TpClumpRender(tinted->clump);
    ASSERT_NE(TwCameraEndUpdate(camera), nullptr);
    SDL_Surface* shot = gpuTestShot(frame, kSize, kSize, dir.file("tinted.bmp"));
    ASSERT_NE(shot, nullptr) << log.text();
    EXPECT_EQ(checkRect(shot, kLo, kLo, kHi, kHi, 0x00FF00), "") << "the white texture modulated by the tint";
    SDL_DestroySurface(shot);
    uint32_t white;
    std::memcpy(&white, &TpGeometryGetMaterial(tinted->definition->firstGeometry, 0)->color, 4);
    EXPECT_EQ(white, 0xFFFFFFFFu) << "white again after the draw";
    finish(tinted);
}

TEST(QtwModelGpu, ABillboardTurnsToFaceTheCamera)
{
    LogCapture log;
    TempDir    dir;
    ASSERT_NO_FATAL_FAILURE(startModels(log));
    TwRaster* frame  = nullptr;
    TwCamera* camera = gpuTestCamera(kSize, kSize, &frame);
    ASSERT_NE(camera, nullptr);
    std::string bytes;
    QtwModel*   billboard = quadModel(bytes, kQtwDefNotInWorld, modlMaterialImage("Tex", "TPNG", glowPng()), 1.0f,
                                      QVec3{0, 0, -3}, QQuat{0, 0, 0, 1});
    ASSERT_NE(billboard, nullptr) << log.text();
    billboard->tint = 0xFF0000FFu;  // red
    qtwModelSetRenderCallback(billboard, qtwModelRenderBillboard);

    // headings in three quarters of the turn: the billboard has to follow each
    for (const float yaw : {30.0f, 150.0f, 250.0f}) {
        SCOPED_TRACE(yaw);
        const TwV3d yAxis = {0, 1, 0};
        TwMatrixRotate(cameraMatrix(camera), &yAxis, yaw, twCombineReplace);
        TwFrameUpdateObjects(TwCameraGetFrame(camera));
        const TwV3d look = TwFrameGetLTM(TwCameraGetFrame(camera))->at;

        // three units ahead, turned edge-on to the camera (engine y and z point the other way)
        const float half = 0.5f * 0.017453292f * (90.0f - yaw);
        const QVec3 at   = {3 * look.x, -3 * look.y, -3 * look.z};
        const QQuat turn = {0, std::sin(half), 0, std::cos(half)};
        qtwModelSetPosition(billboard, &at);
        qtwModelSetRotation(billboard, &turn);
        qtwModelUpdate(billboard);
        const TwV3d facing = TwFrameGetLTM(TpAtomicGetFrame(billboard->definition->firstAtomic))->at;
        ASSERT_NEAR(facing.x * look.x + facing.y * look.y + facing.z * look.z, 0.0f, 1e-5f) << "edge-on before";

        ASSERT_TRUE(gpuTestBeginClearedWorld(camera)) << log.text();
        qtwResetRenderState();
        TpClumpRender(billboard->clump);
        EXPECT_EQ(gQtwRenderFlags, kQtwRenderReset) << "the word popped after the draw";
        ASSERT_NE(TwCameraEndUpdate(camera), nullptr);
        SDL_Surface* shot = gpuTestShot(frame, kSize, kSize, dir.file("billboard.bmp"));
        ASSERT_NE(shot, nullptr) << log.text();
        // source one and destination one: the red adds to the blue behind it
        EXPECT_EQ(checkRect(shot, kLo, kLo, kHi, kHi, 0xFF00FF), "") << "facing the camera, added to the blue";
        SDL_DestroySurface(shot);
    }
    finish(billboard);
}

// The sky: a red quad of half size 5, eight units ahead of its frame, drawn
// from update list 1 around a camera away from the origin; it is lowered by 2
// and drawn over what is already there. Im3D clips with the far plane the
// camera had at its begin, so the sky's own far clip leaves no trace on screen:
// the camera's comes back afterwards.
TEST(QtwModelGpu, TheSkyDrawsAroundTheCameraOverWhatIsThere)
{
    LogCapture log;
    TempDir    dir;
    ASSERT_NO_FATAL_FAILURE(startModels(log));
    TwRaster* frame  = nullptr;
    TwCamera* camera = gpuTestCamera(kSize, kSize, &frame);
    ASSERT_NE(camera, nullptr);
    const TwV3d eye = {5, 1, -4};
    TwMatrixTranslate(cameraMatrix(camera), &eye, twCombineReplace);
    TwFrameUpdateObjects(TwCameraGetFrame(camera));

    std::string skyBytes, nearBytes;
    const std::string red = modlMaterial("Sky", 2, 2, {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000});
    QtwModel* sky = quadModel(skyBytes, 0x01 | kQtwDefCustomRender | kQtwDefNotInWorld, red, 5.0f, QVec3{0, 0, 0},
                              QQuat{0, 0, 0, 1}, "Sky");
    ASSERT_NE(sky, nullptr) << log.text();
    ASSERT_EQ(qtwModelRenderRegistered(), sky);
    ASSERT_EQ(qtwModelLockGeometry(sky, 1), 1);
    for (uint32_t i = 1; i <= 4; i = qtwModelNextIndex(i)) {
        QVec3 v;
        qtwModelGetVertex(sky, i, &v);
        v.z = -8.0f;  // eight units ahead in the library's space
        qtwModelSetVertex(sky, i, &v);
    }
    ASSERT_EQ(qtwModelUnlockGeometry(sky), 1);
    // something nearer in the middle, drawn first: the sky ignores the z buffer
    QtwModel* nearer = quadModel(nearBytes, kQtwDefNotInWorld, whiteMaterial(), 1.0f,
                                 QVec3{eye.x, -eye.y, -eye.z - 3.0f}, QQuat{0, 0, 0, 1});
    ASSERT_NE(nearer, nullptr) << log.text();
    qtwModelSetDrawColor(nearer, 0xFF00FF00u);

    ASSERT_TRUE(gpuTestBeginClearedWorld(camera)) << log.text();
    qtwResetRenderState();
    TpClumpRender(nearer->clump);
    qtwRunUpdateList(1);
    EXPECT_EQ(TwCameraGetFarClipPlane(camera), 10.0f) << "the far clip given back";
    int32_t zTest = 0;
    TwRenderStateGet(twRsZTestEnable, &zTest);
    EXPECT_EQ(zTest, 1) << "z test on again after the sky";
    ASSERT_NE(TwCameraEndUpdate(camera), nullptr);
    SDL_Surface* shot = gpuTestShot(frame, kSize, kSize, dir.file("sky.bmp"));
    ASSERT_NE(shot, nullptr) << log.text();
    EXPECT_EQ(checkRect(shot, screenOf(5.0f, 8.0f), screenOf(5.0f - 2.0f, 8.0f), screenOf(-5.0f, 8.0f),
                        screenOf(-5.0f - 2.0f, 8.0f), 0xFF0000),
              "");
    SDL_DestroySurface(shot);
    qtwModelDestroy(nearer);
    EXPECT_EQ(qtwModelRenderRegistered(), sky);
    finish(sky);
    EXPECT_EQ(qtwModelRenderRegistered(), nullptr);
}

// A chain of frames: the root at the model's place, a child one unit along
// x and a grandchild one more along x and one up, joined by red lines.
TEST(QtwModelGpu, AModelsFramesDrawAsLinesFromParentToChild)
{
    LogCapture log;
    TempDir    dir;
    ASSERT_NO_FATAL_FAILURE(startModels(log));
    ModlSpec s;
    s.name      = "Chain";
    s.flags     = kQtwDefNotInWorld;
    s.materials = {whiteMaterial()};
    s.lods      = {{0.0f, modlClump({{0x10, -1}, {0x11, 0, 1, 0, 0}, {0x12, 1, 1, 1, 0}}, "Tex")}};
    const std::string bytes = modlFile(s);
    QtwModel*         chain = qtwModelLoadFromBuffer(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(chain, nullptr) << log.text();
    const QVec3 at = {0, 0, -3};
    qtwModelSetPosition(chain, &at);
    qtwModelUpdate(chain);

    TwRaster* frame  = nullptr;
    TwCamera* camera = gpuTestCamera(kSize, kSize, &frame);
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(gpuTestBeginClearedWorld(camera)) << log.text();
    qtwResetRenderState();
    qtwModelDrawFrames(chain);
    ASSERT_NE(TwCameraEndUpdate(camera), nullptr);
    SDL_Surface* shot = gpuTestShot(frame, kSize, kSize, dir.file("frames.bmp"));
    ASSERT_NE(shot, nullptr) << log.text();

    struct Point {
        float x, y;
    };
    const Point joints[3] = {{screenOf(0, 3), screenOf(0, 3)},
                             {screenOf(1, 3), screenOf(0, 3)},
                             {screenOf(2, 3), screenOf(1, 3)}};
    auto distance = [&](float px, float py) {
        float best = 1e9f;
        for (int i = 0; i < 2; i++) {
            const Point a = joints[i], b = joints[i + 1];
            const float dx = b.x - a.x, dy = b.y - a.y;
            const float t  = std::clamp(((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
            best           = std::min(best, std::hypot(px - (a.x + t * dx), py - (a.y + t * dy)));
        }
        return best;
    };
    // red only along the lines, blue everywhere else
    std::string stray;
    for (int y = 0; y < kSize && stray.empty(); y++)
        for (int x = 0; x < kSize && stray.empty(); x++) {
            const uint32_t p  = pixelAt(shot, x, y);
            const bool     ok = near(p, 0xFF0000) ? distance(x + 0.5f, y + 0.5f) < 1.0f : near(p, kBlue);
            char           text[64];
            std::snprintf(text, sizeof text, "pixel %d,%d is %06x", x, y, p);
            if (!ok)
                stray = text;
        }
    EXPECT_EQ(stray, "");
    // and every stretch of both lines lit
    auto litNear = [&](float px, float py) {
        for (int y = int(py) - 1; y <= int(py) + 1; y++)
            for (int x = int(px) - 1; x <= int(px) + 1; x++)
                if (std::hypot(x + 0.5f - px, y + 0.5f - py) <= 1.2f && near(pixelAt(shot, x, y), 0xFF0000))
                    return true;
        return false;
    };
    for (int i = 0; i < 2; i++)
        for (float t = 0.1f; t < 0.95f; t += 0.1f) {
            const float px = joints[i].x + t * (joints[i + 1].x - joints[i].x);
            const float py = joints[i].y + t * (joints[i + 1].y - joints[i].y);
            EXPECT_TRUE(litNear(px, py)) << "line " << i << " dark at " << px << "," << py;
        }
    SDL_DestroySurface(shot);
    finish(chain);
}
