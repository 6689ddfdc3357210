// One whole frame of the engine on the render driver: a level opened from the
// game folder's scene database, its lit floor, a model standing on it and the
// sky behind, each checked at chosen pixels against the arithmetic of the
// lighting, the texture and the view.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qobjlight.h"
#include "Qge/QgeMods/qscene.h"
#include "support/chunkwriter.h"
#include "support/enginegpu.h"
#include "support/gamefolder.h"
#include "support/modlwriter.h"
#include "support/tempdir.h"

namespace {
constexpr float    kDiffuse     = 0.64f;  // the world's diffuse coefficient
const uint8_t      kLight[4]    = {200, 120, 60, 255};
constexpr uint32_t kModelColour = 0x00FF00;  // channels a 16-bit texture keeps exactly
constexpr float    kModelHalf   = 2.0f;

// The "ground" texture's first row: white, magenta (the colour key: see-through), cyan.
const std::vector<uint32_t> kGround = {0xFFFFFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Library coordinates of the world: it lies in the positive octant (where
// the world ties models to its sectors) about its centre.
const float kCentre[3] = {64, 10, 66};
QVec3       engineAt(float x, float y, float z) { return {x - kCentre[0], -(y - kCentre[1]), -(z - kCentre[2])}; }

// A floor over the library's y = 10, lit from above through its packed
// normals, in three strips along x, each mapped wholly onto the middle of one
// texel so that filtering plays no part: x < 52 cyan, 52 to 60 magenta, from
// 60 white. Both windings, so that no culling hides it.
std::string floorWorld()
{
    ChunkWorld w;
    for (int k = 0; k < 3; k++)
        w.origin[k] = -kCentre[k];  // stored negated
    w.surface[0] = 1.0f, w.surface[1] = 1.0f, w.surface[2] = kDiffuse;
    w.flags = 0x40000000 | 0x04 | 0x10;
    gameFolderWorldMaterials(w);
    ChunkSector& s = w.root.sector;
    s.sup[0] = 120, s.sup[1] = 30, s.sup[2] = 120;
    const float edges[4] = {0, 52, 60, 120};
    const float texel[3] = {2, 1, 0};
    for (int strip = 0; strip < 3; strip++) {
        const float   x0 = edges[strip], x1 = edges[strip + 1];
        const uint8_t q  = uint8_t(4 * strip);
        s.vertices.insert(s.vertices.end(), {x0, 10, 0, x1, 10, 0, x1, 10, 120, x0, 10, 120});
        for (int v = 0; v < 4; v++) {
            s.normals.insert(s.normals.end(), {0, 127, 0, 0});
            s.uv.insert(s.uv.end(), {(texel[strip] + 0.5f) / 4, 0.125f});
        }
        const uint8_t a = q, b = uint8_t(q + 1), c = uint8_t(q + 2), d = uint8_t(q + 3);
        s.polygons.insert(s.polygons.end(), {0, a, b, c, 0, a, c, d, 0, a, c, b, 0, a, d, c});
    }
    return chunkWorld(w);
}

// The rider: one pre-lit white square of a plain texture, one-sided, its
// front seen from the library's -z.
std::string riderModel()
{
    ModlSpec m;
    m.name      = "Square";
    m.materials = {modlMaterial("Paint", 2, 2, {kModelColour, kModelColour, kModelColour, kModelColour})};
    m.lods      = {{0.0f, modlClump({{0x1234u, -1}}, "Paint", kModelHalf)}};
    return modlBody(m);
}

// The directional lighting of the floor as the sector lighting stage computes
// it: single precision, rounded toward negative infinity inside the camera
// update; the light's colour converted outside it, to nearest. (Rounded to
// nearest throughout, red would come out 127.)
struct Lit {
    int r, g, b;
};
Lit litFloor()
{
    volatile float c[3];
    for (int k = 0; k < 3; k++)
        c[k] = float(kLight[k]) * 0.003921568859368563f;
    const int old = fegetround();
    fesetround(FE_DOWNWARD);
    volatile float n = 127 * 0.0078125f, d = 1.0f, zero = 0.0f, full = 255.0f, diffuse = kDiffuse;
    volatile float dot = (n * d + zero * zero) + zero * zero;  // the normal straight up, the light straight down
    volatile float k   = diffuse * full;
    volatile float l   = dot * k;
    volatile float acc[3];
    acc[0] = zero + c[0] * l;
    acc[1] = zero + c[1] * l;
    acc[2] = zero + l * c[2];
    Lit out = {int(std::floor(acc[0])), int(std::floor(acc[1])), int(std::floor(acc[2]))};
    fesetround(old);
    return out;
}

struct Shot {
    SDL_Surface* img;
    const uint8_t* at(float x, float y) const
    {
        static const uint8_t none[4] = {};
        if (!(x >= 0 && x < float(img->w) && y >= 0 && y < float(img->h)))
            return none;  // the point's own check reports it
        return static_cast<const uint8_t*>(img->pixels) + int(y) * img->pitch + int(x) * 4;
    }
};

std::string rgb(const uint8_t* p)
{
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

void expectColour(const uint8_t* p, int r, int g, int b, int tolerance, const char* what)
{
    EXPECT_NEAR(p[0], r, tolerance) << what << ": " << rgb(p);
    EXPECT_NEAR(p[1], g, tolerance) << what << ": " << rgb(p);
    EXPECT_NEAR(p[2], b, tolerance) << what << ": " << rgb(p);
}
}  // namespace

TEST(QtwAppGpu, ASceneFrameShowsTheSkyTheLitFloorAndTheModel)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (the test runner starts Xvfb)";
    EngineGpuFolders folders;
    GameFolderParts parts;
    parts.world = floorWorld();
    parts.model  = riderModel();
    parts.ground = kGround;
    ASSERT_NO_FATAL_FAILURE(engineGpuOpen(folders.game, parts));
    ASSERT_EQ(qsceneOpen(GameFolder::kScene), 1);
    uint32_t sky = 0xDDAE7F;  // a level's background (red in the low byte), in place of the menus' black
    ASSERT_EQ(qtwSetParameter(4, nullptr, &sky), 1);

    QObj* rider = qsceneFindModel(0, GameFolder::kModel);
    ASSERT_NE(rider, nullptr);
    const QVec3 riderAt = engineAt(68, 13, 34);
    const QQuat turned  = {0, 1, 0, 0};  // half a turn about y: its front, not its culled back, to the camera
    qobjSetPosition(rider, &riderAt);
    qobjSetRotation(rider, &turned);
    ASSERT_EQ(qobjUpdateAll(nullptr), 1);  // the object pass of a tick

    QObj* sun = qsceneAddLight(0, 0, kLight);  // the scene's sun, as the game adds it
    ASSERT_NE(sun, nullptr);
    const QVec3 down = {0, 1, 0};  // engine y grows downwards
    qobjLightSetDirection(sun, &down);

    QtwCamera* camera = qtwCameraFirst();
    if (!camera) {
        ASSERT_EQ(qtwCameraInitialize(), 1);
        camera = qtwCameraCreate(0, nullptr);
    }
    ASSERT_NE(camera, nullptr);
    qtwCameraSetFov(camera, 10012);
    // 20 degrees down from looking along engine +z, six units above the floor
    const double pitch = 20 * 3.14159265358979323846 / 180;
    QMatrix      view  = {};
    view.m[0][0]       = 1;
    view.m[1][1] = float(std::cos(pitch)), view.m[1][2] = float(std::sin(pitch));
    view.m[2][1] = -float(std::sin(pitch)), view.m[2][2] = float(std::cos(pitch));
    const QVec3 eye = engineAt(64, 16, 46);
    qtwCameraSetView(camera, &view, &eye);
    ASSERT_EQ(qtwDrawFrame(), 1);

    Shot shot{engineGpuLastShot(folders.shots)};
    ASSERT_NE(shot.img, nullptr) << "no screenshot";
    auto pixel = [&](const QVec3& p) {
        float x = 0, y = 0;
        EXPECT_TRUE(engineGpuPixel(view, eye, p, &x, &y));
        EXPECT_TRUE(x >= 0 && x < 640 && y >= 0 && y < 480) << x << "," << y;
        return std::pair<float, float>{x, y};
    };

    // the sky: above the floor's far edge, the engine's clear colour
    const auto farEdge = pixel(engineAt(64, 10, 0));
    ASSERT_GT(farEdge.second, 40.0f);
    expectColour(shot.at(320, 20), 0x7F, 0xAE, 0xDD, 1, "sky");

    // the floor: each texel times the light, the colour key showing the sky
    const Lit  l     = litFloor();
    const auto white = pixel(engineAt(63, 10, 40));
    const auto key   = pixel(engineAt(56, 10, 30));
    const auto cyan  = pixel(engineAt(50, 10, 16));
    expectColour(shot.at(white.first, white.second), l.r, l.g, l.b, 0, "floor on white");
    expectColour(shot.at(cyan.first, cyan.second), 0, l.g, l.b, 0, "floor on cyan");
    expectColour(shot.at(key.first, key.second), 0x7F, 0xAE, 0xDD, 1, "floor on the colour key");

    // the model: its corners through the view; inside its square its texture,
    // just outside it the floor or the sky it stands against
    float                   cx = 0, cy = 0;
    std::pair<float, float> corners[4];
    const float             sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; i++) {
        corners[i] = pixel({riderAt.x + sx[i] * kModelHalf, riderAt.y + sy[i] * kModelHalf, riderAt.z});
        cx += corners[i].first / 4;
        cy += corners[i].second / 4;
    }
    ASSERT_GT(corners[1].first - corners[0].first, 40.0f) << "big enough to tell its edges";
    const int r = kModelColour >> 16, g = (kModelColour >> 8) & 0xFF, b = kModelColour & 0xFF;
    expectColour(shot.at(cx, cy), r, g, b, 0, "model centre");
    for (int i = 0; i < 4; i++) {
        const auto& c = corners[i];
        const auto& n = corners[(i + 1) % 4];
        expectColour(shot.at(cx + 0.9f * (c.first - cx), cy + 0.9f * (c.second - cy)), r, g, b, 0, "inside a corner");
        const float    mx = (c.first + n.first) / 2, my = (c.second + n.second) / 2;
        const uint8_t* p  = shot.at(cx + 1.1f * (mx - cx), cy + 1.1f * (my - cy));
        const bool     sky = std::abs(p[0] - 0x7F) <= 1 && std::abs(p[1] - 0xAE) <= 1 && std::abs(p[2] - 0xDD) <= 1;
        const bool     floor = p[0] == l.r && p[1] == l.g && p[2] == l.b;
        EXPECT_TRUE(sky || floor) << "outside edge " << i << ": " << rgb(p);
    }
    SDL_DestroySurface(shot.img);
}
