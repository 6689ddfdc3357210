#include "driver/drvbatch.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

#include "driver/drvfpu.h"
#include "driver/drvgpu.h"
#include "driver/drvpresent.h"
#include "driver/drvraster.h"
#include "driver/drvtexture.h"
#include "support/drvstart.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "tessel/camera/twcamera.h"
#include "tessel/im/twd3d.h"
#include "tessel/im/twim2d.h"
#include "tessel/im/twrenderstate.h"
#include "tessel/maths/twframe.h"
#include "tessel/raster/twraster.h"

namespace {
constexpr int kSize = 64;

struct Rgb {
    int r, g, b;
};

// A camera on the GPU inside its update, its target cleared to a known colour.
class DrvBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(drvTestStartTessel(320, 240, 32), nullptr) << log.text();
        camera = TwCameraCreate();
        frame  = TwRasterCreate(kSize, kSize, 0, kTwRasterTypeCamera);
        z      = TwRasterCreate(kSize, kSize, 0, kTwRasterTypeZBuffer);
        ASSERT_TRUE(camera && frame && z);
        TwCameraSetFrame(camera, TwFrameCreate());
        TwCameraSetRaster(camera, frame);
        TwCameraSetZRaster(camera, z);
        ASSERT_NE(TwCameraBeginUpdate(camera), nullptr) << log.text();
        const TwRGBA clear = {0, 0, 255, 255};
        ASSERT_NE(TwCameraClear(camera, &clear, twCameraClearImage | twCameraClearZ), nullptr);
        // plain untextured, unblended, unfogged drawing
        rs(7, 0), rs(15, 0), rs(27, 0), rs(28, 0), rs(29, 0), rs(22, 1);
        tss(1, 3), tss(4, 3), tss(16, 1), tss(17, 1);
        twD3DDevSetTexture(0, nullptr);
    }

    static void rs(uint32_t s, uint32_t v) { twD3DDevSetRenderState(s, v); }
    static void tss(uint32_t s, uint32_t v) { twD3DDevSetTextureStageState(0, s, v); }

    // An 8x8 quad at (x, y) as a fan.
    static void quad(float x, float y, uint32_t diffuse, uint32_t specular = 0xFF000000u, float u0 = 0,
                     float v0 = 0, float u1 = 1, float v1 = 1)
    {
        TwIm2DVertex v[4] = {{x, y, 0.5f, 1, diffuse, specular, u0, v0},
                             {x + 8, y, 0.5f, 1, diffuse, specular, u1, v0},
                             {x + 8, y + 8, 0.5f, 1, diffuse, specular, u1, v1},
                             {x, y + 8, 0.5f, 1, diffuse, specular, u0, v1}};
        twD3DDevDrawPrimitive(6, 0x1C4, v, 4, 5);
    }

    // Ends the update and reads the target back.
    void finish()
    {
        ASSERT_NE(TwCameraEndUpdate(camera), nullptr);
        const std::string path = dir.file("shot.bmp");
        ASSERT_EQ(drvGpuSaveShot(drvRasterTexture(frame), kSize, kSize, path.c_str()), 1) << log.text();
        SDL_Surface* s = SDL_LoadBMP(path.c_str());
        ASSERT_NE(s, nullptr);
        shot = SDL_ConvertSurface(s, SDL_PIXELFORMAT_RGBA32);
        SDL_DestroySurface(s);
    }

    Rgb at(int x, int y) const
    {
        Rgb            c   = {};
        const uint8_t* row = static_cast<const uint8_t*>(shot->pixels) + y * shot->pitch + x * 4;
        c.r = row[0], c.g = row[1], c.b = row[2];
        return c;
    }

    void expectNear(int x, int y, Rgb want) const
    {
        const Rgb got = at(x, y);
        EXPECT_NEAR(got.r, want.r, 1) << x << "," << y;
        EXPECT_NEAR(got.g, want.g, 1) << x << "," << y;
        EXPECT_NEAR(got.b, want.b, 1) << x << "," << y;
    }

    TwRaster* texture(int w, int h, const std::vector<uint32_t>& bgra)
    {
        TwRaster* t = TwRasterCreate(w, h, 32, kTwRasterTypeTexture | 0x500);
        EXPECT_NE(t, nullptr);
        uint8_t* p = TwRasterLock(t, 0, 1);
        EXPECT_NE(p, nullptr);
        for (int y = 0; y < h; y++)
            std::memcpy(p + y * TwRasterGetStride(t), &bgra[size_t(y * w)], size_t(w) * 4);
        TwRasterUnlock(t);
        return t;
    }

    void TearDown() override
    {
        // the process must not end under the GPU's feet
        if (drvGpuDevice())
            SDL_WaitForGPUIdle(drvGpuDevice());
        if (shot)
            SDL_DestroySurface(shot);
    }

    LogCapture   log;
    TempDir      dir;
    TwCamera*    camera = nullptr;
    TwRaster*    frame  = nullptr;
    TwRaster*    z      = nullptr;
    SDL_Surface* shot   = nullptr;
};

int mix(int top, int a, int under) { return (top * a + under * (255 - a) + 127) / 255; }
}  // namespace

TEST_F(DrvBatch, VertexColourSpecularFogAlphaTestAndBlendFollowTheirFormulas)
{
    quad(0, 0, 0xFFC86432u);  // select diffuse: (200, 100, 50)
    rs(29, 1);
    quad(8, 0, 0xFFC86432u, 0xFF646464u);  // + specular (100, 100, 100), saturating
    quad(40, 0, 0xFF000000u, 0xFF204080u);  // specular stored B, G, R as the diffuse is
    rs(29, 0);
    rs(28, 1), rs(34, 0x0000FF00u);  // fog colour green
    quad(16, 0, 0xFFC86432u, 0x00000000u);  // fog factor 0: the fog colour
    quad(24, 0, 0xFFC86432u, 0xFF000000u);  // fog factor 255: no fog
    quad(32, 0, 0xFFC86432u, 0x80000000u);  // half way
    rs(28, 0);
    rs(15, 1), rs(24, 128), rs(25, 5);  // alpha greater than 128
    quad(0, 8, 0x80FF0000u);
    quad(8, 8, 0x81FF0000u);
    rs(15, 0);
    rs(27, 1), rs(19, 5), rs(20, 6);  // source alpha over
    quad(16, 8, 0x80FF0000u);
    rs(19, 2), rs(20, 2);  // additive
    quad(24, 8, 0xFF00FF00u);
    rs(19, 9), rs(20, 1);  // modulate by the destination
    quad(32, 8, 0xFF808080u);
    rs(27, 0);
    ASSERT_NO_FATAL_FAILURE(finish());

    expectNear(4, 4, {200, 100, 50});
    expectNear(12, 4, {255, 200, 150});
    expectNear(44, 4, {0x20, 0x40, 0x80});
    expectNear(20, 4, {0, 255, 0});
    expectNear(28, 4, {200, 100, 50});
    const int f = 0x80;
    expectNear(36, 4, {mix(200, f, 0), mix(100, f, 255), mix(50, f, 0)});
    expectNear(4, 12, {0, 0, 255});  // 128 is not greater than 128: discarded
    expectNear(12, 12, {255, 0, 0});
    expectNear(20, 12, {mix(255, 128, 0), 0, mix(0, 128, 255)});
    expectNear(28, 12, {0, 255, 255});
    expectNear(36, 12, {0, 0, 128});
    expectNear(60, 60, {0, 0, 255});  // untouched
}

// Depth test, depth write and compare function, culling by winding, and line
// primitives, each seen in the picture.
TEST_F(DrvBatch, DepthCullingAndLinesFollowTheirStates)
{
    struct DepthCase {
        uint32_t zEnable, zWrite, zFunc;
        Rgb      want;  // red at z 0.25 first, then green at z 0.75 over it
    };
    const DepthCase depth[] = {
        {1, 1, 4, {255, 0, 0}},  {1, 0, 4, {0, 255, 0}}, {0, 1, 4, {0, 255, 0}}, {1, 1, 8, {0, 255, 0}},
        {1, 1, 1, {0, 0, 255}},  {1, 1, 9, {255, 0, 0}}, {1, 1, 0, {255, 0, 0}}, {1, 1, 2, {255, 0, 0}},
        {1, 1, 5, {0, 0, 255}},
    };
    auto quadAt = [](float x, float y, float z, uint32_t colour, bool clockwise) {
        TwIm2DVertex v[4] = {{x, y, z, 1, colour, 0xFF000000u, 0, 0},
                             {x + 8, y, z, 1, colour, 0xFF000000u, 0, 0},
                             {x + 8, y + 8, z, 1, colour, 0xFF000000u, 0, 0},
                             {x, y + 8, z, 1, colour, 0xFF000000u, 0, 0}};
        if (!clockwise)
            std::swap(v[1], v[3]);
        twD3DDevDrawPrimitive(6, 0x1C4, v, 4, 5);
    };
    for (size_t i = 0; i < std::size(depth); i++) {
        const DepthCase& c = depth[i];
        rs(7, c.zEnable), rs(14, c.zWrite), rs(23, c.zFunc);
        quadAt(float(i % 8) * 8, float(i / 8) * 8, 0.25f, 0xFFFF0000u, true);
        quadAt(float(i % 8) * 8, float(i / 8) * 8, 0.75f, 0xFF00FF00u, true);
    }
    rs(7, 0), rs(14, 0), rs(23, 4);
    struct CullCase {
        uint32_t cull;
        bool     clockwise, drawn;
    };
    const CullCase cull[] = {{1, true, true},  {1, false, true}, {2, true, false},
                             {2, false, true}, {3, true, true},  {3, false, false}};
    for (size_t i = 0; i < std::size(cull); i++) {
        rs(22, cull[i].cull);
        quadAt(float(i) * 8, 24, 0.5f, 0xFFFFFFFFu, cull[i].clockwise);
    }
    rs(22, 1);
    TwIm2DVertex line[2] = {{2, 40, 0.5f, 1, 0xFFFFFF00u, 0xFF000000u, 0, 0},
                            {30, 40, 0.5f, 1, 0xFFFFFF00u, 0xFF000000u, 0, 0}};
    twD3DDevDrawPrimitive(2, 0x1C4, line, 2, 5);
    ASSERT_NO_FATAL_FAILURE(finish());
    for (size_t i = 0; i < std::size(depth); i++) {
        SCOPED_TRACE(i);
        expectNear(int(i % 8) * 8 + 4, int(i / 8) * 8 + 4, depth[i].want);
    }
    for (size_t i = 0; i < std::size(cull); i++) {
        SCOPED_TRACE(i);
        expectNear(int(i) * 8 + 4, 28, cull[i].drawn ? Rgb{255, 255, 255} : Rgb{0, 0, 255});
    }
    expectNear(16, 40, {255, 255, 0});
    expectNear(16, 42, {0, 0, 255});
}

// Each blend factor as the source factor over a zero destination factor (and
// a few as the destination factor), and each texture address mode.
TEST_F(DrvBatch, BlendFactorsAndAddressModesFollowTheirTables)
{
    const Rgb s = {200, 100, 50};  // alpha 0x80, over the blue clear (alpha 255)
    auto      f = [](int a, int b) { return (a * b + 127) / 255; };
    struct BlendCase {
        uint32_t src, dst;
        Rgb      want;
    };
    const BlendCase blend[] = {
        {1, 1, {0, 0, 0}},
        {2, 1, s},
        {3, 1, {f(200, 200), f(100, 100), f(50, 50)}},
        {4, 1, {f(200, 55), f(100, 155), f(50, 205)}},
        {5, 1, {f(200, 128), f(100, 128), f(50, 128)}},
        {6, 1, {f(200, 127), f(100, 127), f(50, 127)}},
        {7, 1, s},
        {8, 1, {0, 0, 0}},
        {9, 1, {0, 0, 50}},
        {10, 1, {200, 100, 0}},
        {11, 1, {0, 0, 0}},
        {0, 1, s},
        {12, 1, s},
        {1, 3, {0, 0, f(255, 50)}},
        {1, 4, {0, 0, f(255, 205)}},
        {1, 9, {0, 0, 255}},
        {1, 10, {0, 0, 0}},
        {1, 8, {0, 0, 0}},
    };
    rs(27, 1);
    for (size_t i = 0; i < std::size(blend); i++) {
        rs(19, blend[i].src), rs(20, blend[i].dst);
        quad(float(i % 8) * 8, float(i / 8) * 8, 0x80C86432u);
    }
    rs(27, 0);
    TwRaster* pair = texture(2, 1, {0xFFFF0000u, 0xFF00FF00u});
    twD3DDevSetTexture(0, pair);
    tss(1, 2);
    struct AddressCase {
        uint32_t address;
        Rgb      at5, at7;  // u near 1.25 and 1.75
    };
    const Rgb red = {255, 0, 0}, green = {0, 255, 0};
    const AddressCase address[] = {{1, red, green},   {2, green, red},   {3, green, green},
                                   {4, green, green}, {0, red, green},   {5, red, green}};
    for (size_t i = 0; i < std::size(address); i++) {
        tss(12, address[i].address);
        quad(float(i) * 8, 32, 0xFFFFFFFFu, 0xFF000000u, 0, 0, 2, 1);
    }
    ASSERT_NO_FATAL_FAILURE(finish());
    for (size_t i = 0; i < std::size(blend); i++) {
        SCOPED_TRACE(testing::Message() << blend[i].src << " " << blend[i].dst);
        expectNear(int(i % 8) * 8 + 4, int(i / 8) * 8 + 4, blend[i].want);
    }
    for (size_t i = 0; i < std::size(address); i++) {
        SCOPED_TRACE(address[i].address);
        expectNear(int(i) * 8 + 5, 36, address[i].at5);
        expectNear(int(i) * 8 + 7, 36, address[i].at7);
    }
    TwRasterDestroy(pair);
}

// The alpha test compares 8-bit values, the fragment's alpha rounded to the
// nearest; depth is z whatever the vertex's rhw.
TEST_F(DrvBatch, AlphaTestComparesEightBitValuesAndDepthIgnoresRhw)
{
    struct AlphaCase {
        uint32_t func;
        bool     pass[3];  // alpha 127, 128, 129 against the reference 128
    };
    const AlphaCase alpha[] = {
        {1, {false, false, false}}, {2, {true, false, false}}, {3, {false, true, false}},
        {4, {true, true, false}},   {5, {false, false, true}}, {6, {true, false, true}},
        {7, {false, true, true}},   {8, {true, true, true}},   {0, {true, true, true}},
    };
    rs(15, 1), rs(24, 128);
    for (size_t i = 0; i < std::size(alpha); i++) {
        rs(25, alpha[i].func);
        for (uint32_t k = 0; k < 3; k++)
            quad(float((i * 3 + k) % 8) * 8, float((i * 3 + k) / 8) * 8, ((127u + k) << 24) | 0x00FF0000u);
    }
    // a modulated alpha of 200 x 200 / 255 = 156.86 is 157, not 156
    TwRaster* half = texture(1, 1, {0xC8FFFFFFu});
    twD3DDevSetTexture(0, half);
    tss(4, 4);
    rs(25, 3);
    rs(24, 157);
    quad(0, 48, 0xC8FF0000u);
    rs(24, 156);
    quad(8, 48, 0xC8FF0000u);
    // 180 x 182 / 255 = 128.47 is 128
    TwRaster* other = texture(1, 1, {0xB4FFFFFFu});
    twD3DDevSetTexture(0, other);
    rs(24, 128);
    quad(32, 48, 0xB6FF0000u);
    rs(15, 0);
    twD3DDevSetTexture(0, nullptr);
    tss(4, 3);
    // red at z 0.25 with rhw 0.5, then green at z 0.2: green is nearer and covers it
    rs(7, 1), rs(14, 1), rs(23, 4);
    for (auto [z, rhw, colour] : {std::tuple{0.25f, 0.5f, 0xFFFF0000u}, std::tuple{0.2f, 1.0f, 0xFF00FF00u}}) {
        TwIm2DVertex v[4] = {{16, 48, z, rhw, colour, 0xFF000000u, 0, 0}, {24, 48, z, rhw, colour, 0xFF000000u, 0, 0},
                             {24, 56, z, rhw, colour, 0xFF000000u, 0, 0}, {16, 56, z, rhw, colour, 0xFF000000u, 0, 0}};
        twD3DDevDrawPrimitive(6, 0x1C4, v, 4, 5);
    }
    rs(7, 0), rs(14, 0);
    ASSERT_NO_FATAL_FAILURE(finish());
    for (size_t i = 0; i < std::size(alpha); i++)
        for (uint32_t k = 0; k < 3; k++) {
            SCOPED_TRACE(testing::Message() << alpha[i].func << " alpha " << 127 + k);
            const size_t at = i * 3 + k;
            expectNear(int(at % 8) * 8 + 4, int(at / 8) * 8 + 4, alpha[i].pass[k] ? Rgb{255, 0, 0} : Rgb{0, 0, 255});
        }
    expectNear(4, 52, {255, 0, 0});
    expectNear(12, 52, {0, 0, 255});
    expectNear(20, 52, {0, 255, 0});
    expectNear(36, 52, {255, 0, 0});
    TwRasterDestroy(half);
    TwRasterDestroy(other);
}

TEST_F(DrvBatch, TexturedQuadSamplesTexelsAndBlurHalvesBrightness)
{
    TwRaster* checker = texture(2, 2, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu});
    twD3DDevSetTexture(0, checker);
    tss(1, 4), tss(4, 4);
    quad(0, 0, 0xFFFFFFFFu);
    quad(8, 0, 0xFF808080u);  // modulated by half grey
    std::vector<uint32_t> flat(64, 0xFFC86428u);
    TwRaster*             uniform = texture(8, 8, flat);
    twD3DDevSetTexture(0, uniform);
    drvDrawSetUiMode(3);
    quad(16, 0, 0xFFFFFFFFu);
    drvDrawSetUiMode(0);
    ASSERT_NO_FATAL_FAILURE(finish());
    expectNear(2, 2, {255, 0, 0});
    expectNear(6, 2, {0, 255, 0});
    expectNear(2, 6, {0, 0, 255});
    expectNear(6, 6, {255, 255, 255});
    expectNear(10, 2, {128, 0, 0});
    expectNear(20, 4, {100, 50, 20});
    TwRasterDestroy(checker);
    TwRasterDestroy(uniform);
}

namespace {
int gScrambles;
// What a GPU driver that changes the control words inside a call would do.
void scramble()
{
    gScrambles++;
    drvFpuSetX87(uint16_t((drvFpuX87() & 0xF0FF) | 0x0C00));  // single precision, toward zero
    drvFpuSetMxcsr(drvFpuMxcsr() | 0x6000u | 0x8040u);         // toward zero, flush to zero
}
}  // namespace

// A flush creates the texture, pipeline, sampler and buffers and submits, each
// bracketed: the words in force inside the camera update come back every time.
TEST_F(DrvBatch, FlushGivesBackTheControlWordsTheDriverChanged)
{
    TwRaster* red = texture(2, 2, std::vector<uint32_t>(4, 0xFFFF0000u));
    twD3DDevSetTexture(0, red);
    tss(1, 2), tss(4, 2);
    quad(0, 0, 0xFFFFFFFFu);
    gScrambles = 0;
    drvFpuSetBracketHook(scramble);
    const DrvFpuState before = drvFpuSave();
    drvDrawFlush();
    const DrvFpuState after = drvFpuSave();
    drvFpuSetBracketHook(nullptr);
    EXPECT_GE(gScrambles, 6);  // texture, its upload buffer, pipeline, sampler, buffers, commands, submit
    EXPECT_EQ(after.x87, before.x87);
    EXPECT_EQ(after.mxcsr & 0xFFC0, before.mxcsr & 0xFFC0);  // the sticky flags may change
    ASSERT_NO_FATAL_FAILURE(finish());
    expectNear(2, 2, {255, 0, 0});
    TwRasterDestroy(red);
}

TEST_F(DrvBatch, PixelsWrittenAfterADrawDoNotReachThatDraw)
{
    TwRaster* t = texture(1, 1, {0xFFFF0000u});
    twD3DDevSetTexture(0, t);
    tss(1, 2);
    quad(0, 0, 0xFFFFFFFFu);
    const uint32_t uploads = drvTextureUploads();
    uint8_t*       p       = TwRasterLock(t, 0, 1);
    ASSERT_NE(p, nullptr);
    uint32_t records = 0;
    drvDrawRecords(&records);
    EXPECT_EQ(records, 0u);  // the red draw went first
    EXPECT_EQ(drvTextureUploads(), uploads + 1);
    const uint32_t green = 0xFF00FF00u;
    std::memcpy(p, &green, 4);
    TwRasterUnlock(t);
    quad(8, 0, 0xFFFFFFFFu);
    ASSERT_NO_FATAL_FAILURE(finish());
    expectNear(4, 4, {255, 0, 0});
    expectNear(12, 4, {0, 255, 0});
    // a read lock uploads nothing again
    const uint32_t after = drvTextureUploads();
    TwRasterLock(t, 0, 2);
    TwRasterUnlock(t);
    ASSERT_NE(TwCameraBeginUpdate(camera), nullptr);
    quad(0, 0, 0xFFFFFFFFu);
    ASSERT_NE(TwCameraEndUpdate(camera), nullptr);
    EXPECT_EQ(drvTextureUploads(), after);
    TwRasterDestroy(t);
}

TEST_F(DrvBatch, DrawsBecomeIndexListsAndRecords)
{
    std::vector<TwIm2DVertex> v(8, TwIm2DVertex{1, 1, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u, 0, 0});
    struct Case {
        uint32_t              type, n;
        std::vector<uint16_t> want;
    };
    const Case cases[] = {
        {5, 5, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {6, 5, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        {4, 7, {0, 1, 2, 3, 4, 5}},
        {3, 3, {0, 1, 1, 2}},
        {3, 1, {}},
        {1, 4, {}},
    };
    for (const Case& c : cases) {
        drvDrawFlush();
        twD3DDevDrawPrimitive(c.type, 0x1C4, v.data(), c.n, 5);
        uint32_t        ni = 0, nr = 0;
        const uint16_t* indices = drvDrawIndices(&ni);
        drvDrawRecords(&nr);
        EXPECT_EQ(std::vector<uint16_t>(indices, indices + ni), c.want) << c.type << " " << c.n;
        EXPECT_EQ(nr, c.want.empty() ? 0u : 1u);
    }
    // given indices are checked against the vertices; a draw naming fewer
    // indices than vertices takes only those it uses, in order of first use;
    // a draw in the last record's states, unchanged since, extends it, its
    // indices moved past the record's vertices
    drvDrawFlush();
    uint16_t strip[] = {7, 6, 5, 4};
    twD3DDevDrawIndexedPrimitive(5, 0x1C4, v.data(), 8, strip, 4, 5);
    uint16_t bad[] = {0, 1, 8};
    twD3DDevDrawIndexedPrimitive(4, 0x1C4, v.data(), 8, bad, 3, 5);
    rs(29, 0);  // set to what it was: no change
    uint16_t list[] = {3, 0, 1, 2, 3, 0, 4, 5, 6, 7, 0, 6};
    twD3DDevDrawIndexedPrimitive(4, 0x1C4, v.data(), 8, list, 12, 5);
    rs(29, 1);
    uint16_t again[] = {6, 2, 6};
    twD3DDevDrawIndexedPrimitive(4, 0x1C4, v.data(), 8, again, 3, 5);
    twD3DDevDrawPrimitive(3, 0x1C4, v.data(), 2, 5);  // lines: another pipeline
    rs(29, 0);
    uint32_t        ni = 0, nr = 0;
    const uint16_t* indices = drvDrawIndices(&ni);
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + ni),
              (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 7, 4, 5, 6, 7, 4, 8, 9, 10, 11, 4, 10, 0, 1, 0, 0, 1}));
    const DrvDrawRecord* r = drvDrawRecords(&nr);
    ASSERT_EQ(nr, 3u);
    EXPECT_EQ(r[0].vertexOffset, 0u);
    EXPECT_EQ(r[0].indexCount, 18u);    // the strip's and the list's
    EXPECT_EQ(r[1].vertexOffset, 12u);  // past the strip's four vertices and the list's eight
    EXPECT_EQ(r[2].vertexOffset, 14u);
    EXPECT_EQ(r[2].firstIndex, 21u);
    // one triangle or line at a time from a larger array, as depth-sorted
    // pieces come, repeated indices and all
    drvDrawFlush();
    const uint16_t pieces[][3] = {{5, 2, 5}, {7, 7, 1}, {3, 4, 4}, {6, 6}, {0, 2}};
    for (int k = 0; k < 5; k++)
        twD3DDevDrawIndexedPrimitive(k < 3 ? 4 : 2, 0x1C4, v.data(), 8, const_cast<uint16_t*>(pieces[k]), k < 3 ? 3 : 2,
                                     5);
    indices = drvDrawIndices(&ni);
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + ni),
              (std::vector<uint16_t>{0, 1, 0, 2, 2, 3, 4, 5, 5, 0, 0, 1, 2}));
    r = drvDrawRecords(&nr);
    ASSERT_EQ(nr, 2u);
    EXPECT_EQ(r[0].indexCount, 9u);
    EXPECT_EQ(r[1].vertexOffset, 6u);
    EXPECT_EQ(r[1].indexCount, 4u);

    // size limits
    std::vector<TwIm2DVertex> many(65537, v[0]);
    drvDrawFlush();
    twD3DDevDrawPrimitive(4, 0x1C4, many.data(), 65537, 5);
    drvDrawRecords(&nr);
    EXPECT_EQ(nr, 0u);
    twD3DDevDrawPrimitive(4, 0x1C4, many.data(), 65536, 5);
    drvDrawRecords(&nr);
    EXPECT_EQ(nr, 1u);
    // one triangle of 65,537 vertices, also where it would extend the last record
    drvDrawFlush();
    uint16_t piece[3] = {0, 1, 2};
    twD3DDevDrawIndexedPrimitive(4, 0x1C4, v.data(), 8, piece, 3, 5);
    twD3DDevDrawIndexedPrimitive(4, 0x1C4, many.data(), 65537, piece, 3, 5);
    drvDrawIndices(&ni);
    EXPECT_EQ(ni, 3u);
    twD3DDevDrawIndexedPrimitive(4, 0x1C4, many.data(), 65536, piece, 3, 5);
    drvDrawIndices(&ni);
    EXPECT_EQ(ni, 6u);
    drvDrawFlush();
    twD3DDevDrawPrimitive(4, 0x1C4, many.data(), 65536, 5);
    // the batch holds at most 2 MiB of vertices and indices, unless one draw
    // alone is more: the next draw goes to a batch of its own
    twD3DDevDrawPrimitive(4, 0x1C4, v.data(), 3, 5);
    EXPECT_EQ(drvDrawGpuDraws(), 1u);
    r = drvDrawRecords(&nr);
    ASSERT_EQ(nr, 1u);
    EXPECT_EQ(r[0].vertexOffset, 0u);
    drvDrawFlush();
}

// A depth-sorted frame's pieces fill the batch up to the bound a general
// draw would stop at: (vertices + 3) * 32 + (indices + 9) * 2 + 2 bytes.
TEST_F(DrvBatch, OneTrianglePiecesFillTheBatchToItsBound)
{
    std::vector<TwIm2DVertex> v(8, TwIm2DVertex{1, 1, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u, 0, 0});
    drvDrawFlush();
    twD3DDevDrawPrimitive(4, 0x1C4, v.data(), 3, 5);  // the record the pieces extend
    uint16_t piece[3] = {0, 1, 2};
    // each triangle takes 3 vertices and 3 indices; the 20561st would pass 2 MiB
    const uint32_t fit = 20560;
    for (uint32_t k = 1; k < fit; k++) {
        piece[0] = uint16_t(k % 8), piece[1] = uint16_t((k + 1) % 8), piece[2] = uint16_t((k + 3) % 8);
        twD3DDevDrawIndexedPrimitive(4, 0x1C4, v.data(), 8, piece, 3, 5);
        if (k == 1000)
            rs(29, 0);  // set to what it was: the pieces still extend the record
    }
    uint32_t nr = 0, ni = 0;
    const DrvDrawRecord* r = drvDrawRecords(&nr);
    ASSERT_EQ(nr, 1u);
    EXPECT_EQ(r[0].indexCount, fit * 3);
    const uint16_t* indices = drvDrawIndices(&ni);
    EXPECT_EQ(indices[ni - 3], (fit - 1) * 3);
    EXPECT_EQ(indices[ni - 1], (fit - 1) * 3 + 2);
    const uint32_t drawsBefore = drvDrawGpuDraws();
    twD3DDevDrawIndexedPrimitive(4, 0x1C4, v.data(), 8, piece, 3, 5);
    EXPECT_EQ(drvDrawGpuDraws(), 1u) << "was " << drawsBefore;  // the full batch went to the GPU first
    r = drvDrawRecords(&nr);
    ASSERT_EQ(nr, 1u);
    EXPECT_EQ(r[0].indexCount, 3u);
    indices = drvDrawIndices(&ni);
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + ni), (std::vector<uint16_t>{0, 1, 2}));
    // a state changed, and changed back, starts another record
    rs(29, 1), rs(29, 0);
    twD3DDevDrawIndexedPrimitive(4, 0x1C4, v.data(), 8, piece, 3, 5);
    drvDrawRecords(&nr);
    EXPECT_EQ(nr, 2u);
    drvDrawFlush();
}

TEST_F(DrvBatch, RecordsCarryTheStatesInForce)
{
    TwRaster* t = texture(1, 1, {0xFFFFFFFFu});
    std::vector<TwIm2DVertex> v = {{0, 0, 0, 1, 0, 0, 0.25f, 0.5f}, {8, 0, 0, 1, 0, 0, 0.75f, 0.5f},
                                   {0, 8, 0, 1, 0, 0, 0.25f, 1.0f}};
    struct Case {
        bool     textured;
        uint32_t mag, ui, alphaTest, alphaFunc, fogColour;
        bool     linear, interface;
        int32_t  mode, compare;
        float    fog[4];
    };
    const Case cases[] = {
        {true, 2, 2, 1, 5, 0, true, false, 0, 5, {0, 0, 0, 1}},                     // linear: normal shader
        {true, 1, 3, 1, 5, 0, true, true, 3, 8, {0, 0, 0, 0.5f}},                   // blur: no test
        {false, 1, 2, 1, 5, 0, false, false, 0, 5, {0, 0, 0, 1}},                   // no texture: no mode
        {true, 1, 2, 0, 2, 0x00FF8040u, true, true, 2, 8, {1, 128 / 255.0f, 64 / 255.0f, 1}},
    };
    rs(27, 1);
    for (const Case& c : cases) {
        twD3DDevSetTexture(0, c.textured ? t : nullptr);
        tss(16, c.mag);
        drvDrawSetUiMode(int32_t(c.ui));
        rs(15, c.alphaTest), rs(25, c.alphaFunc), rs(34, c.fogColour);
        twD3DDevDrawPrimitive(4, 0x1C4, v.data(), 3, 5);
        uint32_t             n = 0;
        const DrvDrawRecord* r = drvDrawRecords(&n);
        ASSERT_GE(n, 1u);
        const DrvDrawRecord& last = r[n - 1];
        EXPECT_EQ(last.linear, c.linear);
        EXPECT_EQ(((last.key2 >> 8) & 1) != 0, c.interface);
        EXPECT_EQ(last.uniforms.params[3], float(c.mode));
        EXPECT_EQ(last.uniforms.ops[3], c.compare);
        EXPECT_EQ(((last.key >> 8) & 1) != 0, c.mode != 3);  // blending off for blur
        for (int k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(last.uniforms.fogColor[k], c.fog[k]);
        if (c.mode == 2) {
            EXPECT_EQ(last.uniforms.uvBox[0], 0.25f);
            EXPECT_EQ(last.uniforms.uvBox[1], 0.5f);
            EXPECT_EQ(last.uniforms.uvBox[2], 0.75f);
            EXPECT_EQ(last.uniforms.uvBox[3], 1.0f);
        }
    }
    drvDrawSetUiMode(0);
    drvDrawFlush();
    TwRasterDestroy(t);
}

// Each draw's pipeline keys, sampler and fragment uniforms come from the
// render and stage states in force, every state read from its own number.
TEST_F(DrvBatch, RecordsKeyTheirPipelinesByTheStatesRead)
{
    TwRaster* t = texture(1, 1, {0xFFFFFFFFu});
    std::vector<TwIm2DVertex> v(3, TwIm2DVertex{0, 0, 0, 1, 0xFFFFFFFFu, 0xFF000000u, 0, 0});
    struct State {
        uint32_t number, value;
        bool     stage = false;
    };
    struct Case {
        uint32_t           type;
        std::vector<State> states;
        uint64_t           key;
        int32_t            ops[4];
        float              params[3];  // alpha reference, fog, specular
        bool               linear;
    };
    // every state is set to a value of its own in each case, so that reading a
    // neighbour's number shows
    const Case cases[] = {
        {4,
         {{7, 1}, {8, 0}, {13, 0}, {14, 0}, {15, 1}, {16, 0}, {19, 0x105}, {20, 0x206}, {21, 0}, {22, 1}, {23, 0x304},
          {24, 0x180}, {25, 6}, {26, 0}, {27, 1}, {28, 1}, {29, 0}, {30, 0}, {34, 0xAA817F41u}, {35, 0},
          {1, 7, true}, {2, 0, true}, {4, 9, true}, {5, 0, true}, {12, 3, true}, {13, 0, true}, {16, 1, true},
          {17, 2, true}, {18, 0, true}},
         0x0104000106050100ull, {7, 9, 1, 6}, {128 / 255.0f, 1, 0}, true},
        {2,
         {{7, 0}, {8, 1}, {13, 1}, {14, 1}, {15, 0}, {16, 1}, {19, 2}, {20, 9}, {21, 1}, {22, 3}, {23, 7},
          {24, 0x7F}, {25, 2}, {26, 1}, {27, 0}, {28, 0}, {29, 1}, {30, 1}, {34, 0}, {35, 1},
          {1, 3, true}, {2, 1, true}, {4, 2, true}, {5, 1, true}, {12, 1, true}, {13, 1, true}, {16, 2, true},
          {17, 1, true}, {18, 2, true}},
         0x0307010009020001ull, {3, 2, 1, 8}, {127 / 255.0f, 0, 1}, true},
        {3,
         {{7, 1}, {14, 1}, {15, 1}, {16, 0}, {19, 1}, {20, 1}, {22, 2}, {23, 1}, {24, 0}, {25, 3}, {27, 0}, {28, 0},
          {29, 0}, {30, 0}, {1, 2, true}, {4, 5, true}, {16, 1, true}, {17, 1, true}, {18, 2, true}},
         0x0201010101010001ull, {2, 5, 1, 3}, {0, 0, 0}, false},
    };
    twD3DDevSetTexture(0, t);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        for (const State& st : c.states)
            st.stage ? tss(st.number, st.value) : rs(st.number, st.value);
        twD3DDevDrawPrimitive(c.type, 0x1C4, v.data(), 3, 5);
        uint32_t             n = 0;
        const DrvDrawRecord* r = drvDrawRecords(&n);
        ASSERT_GE(n, 1u);
        const DrvDrawRecord& last = r[n - 1];
        EXPECT_EQ(last.key, c.key) << std::hex << last.key;
        EXPECT_EQ(last.key2, 1u) << "a depth target, the normal shader";
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(last.uniforms.ops[k], c.ops[k]) << k;
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(last.uniforms.params[k], c.params[k]) << k;
        EXPECT_EQ(last.linear, c.linear);
        if (c.type == 4) {  // fog colour 0x817F41 in the low three bytes, alpha ignored
            EXPECT_FLOAT_EQ(last.uniforms.fogColor[0], 0x81 / 255.0f);
            EXPECT_FLOAT_EQ(last.uniforms.fogColor[1], 0x7F / 255.0f);
            EXPECT_FLOAT_EQ(last.uniforms.fogColor[2], 0x41 / 255.0f);
        }
    }
    drvDrawFlush();
    TwRasterDestroy(t);
}

// A bar is opaque black whatever the states in force, which come back after it;
// states out of range are ignored.
TEST_F(DrvBatch, FillRectIsOpaqueBlackAndLeavesTheStates)
{
    TwRaster* white = texture(1, 1, {0xFFFFFFFFu});
    twD3DDevSetTexture(0, white);
    struct StateCase {
        uint32_t number, value;
    };
    // each would hide the bar or colour it
    const StateCase hostile[] = {{7, 1},  {14, 1}, {23, 1}, {15, 1}, {25, 1}, {27, 1}, {19, 1},
                                 {20, 2}, {28, 1}, {34, 0x00FF0000u}, {29, 1}, {22, 2}};
    for (const StateCase& c : hostile)
        rs(c.number, c.value);
    tss(1, 2), tss(4, 2);
    drvDrawFillRect(8, 8, 24, 24);
    for (const StateCase& c : hostile)
        EXPECT_EQ(drvDrawRenderState(c.number), c.value) << c.number;
    EXPECT_EQ(drvDrawStageState(1), 2u);
    EXPECT_EQ(drvDrawStageState(4), 2u);
    EXPECT_EQ(drvDrawBoundTexture(), white);
    // the bar's record: untextured, no test, no blend, the vertex colour
    uint32_t             n = 0;
    const DrvDrawRecord* r = drvDrawRecords(&n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(r[0].raster, nullptr);
    EXPECT_EQ(r[0].key, 0x0101000002010000ull) << std::hex << r[0].key;
    EXPECT_EQ(r[0].indexCount, 6u);
    const int32_t ops[4] = {3, 3, 0, 8};
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(r[0].uniforms.ops[k], ops[k]) << k;
    EXPECT_EQ(r[0].uniforms.params[1], 0.0f);
    EXPECT_EQ(r[0].uniforms.params[2], 0.0f);

    const uint32_t before[2] = {drvDrawStageState(0), drvDrawRenderState(255)};
    twD3DDevSetRenderState(256, 0x77);
    twD3DDevSetTextureStageState(0, 32, 0x77);
    twD3DDevSetTextureStageState(1, 1, 0x77);
    EXPECT_EQ(drvDrawStageState(0), before[0]);
    EXPECT_EQ(drvDrawRenderState(255), before[1]);
    EXPECT_EQ(drvDrawStageState(1), 2u);
    for (const StateCase& c : hostile)
        rs(c.number, 0);
    rs(22, 1);
    ASSERT_NO_FATAL_FAILURE(finish());
    expectNear(16, 16, {0, 0, 0});
    expectNear(8, 8, {0, 0, 0});
    expectNear(23, 23, {0, 0, 0});
    expectNear(26, 16, {0, 0, 255});
    TwRasterDestroy(white);
}

TEST_F(DrvBatch, PipelinesPastTheCacheLiveOnlyForTheirFlush)
{
    std::vector<TwIm2DVertex> v(3, TwIm2DVertex{0, 0, 0, 1, 0xFF000000u, 0xFF000000u, 0, 0});
    for (uint32_t src = 1; src <= 11; src++)
        for (uint32_t dst = 1; dst <= 7; dst++) {
            rs(19, src), rs(20, dst);
            twD3DDevDrawPrimitive(4, 0x1C4, v.data(), 3, 5);
        }
    EXPECT_EQ(drvDrawPipelinesCached(), 64u);
    uint32_t             n = 0;
    const DrvDrawRecord* r = drvDrawRecords(&n);
    ASSERT_EQ(n, 77u);
    int transient = 0;
    for (uint32_t i = 0; i < n; i++)
        transient += r[i].transient;
    EXPECT_EQ(transient, 13);
    drvDrawFlush();  // releases them; the leak checker sees the rest at the device's stop
    EXPECT_FALSE(log.has("failed")) << log.text();
}

TEST_F(DrvBatch, DestroyingATextureInUseFlushesFirst)
{
    TwRaster* t   = texture(4, 4, std::vector<uint32_t>(16, 0xFF00FF00u));
    TwRaster* sub = TwRasterCreate(0, 0, 0, kTwRasterTypeTexture | kTwRasterDontAllocate);
    const TwRect rect = {0, 0, 2, 2};
    ASSERT_NE(TwRasterSubRaster(sub, t, &rect), nullptr);
    twD3DDevSetTexture(0, sub);
    tss(1, 2);
    quad(0, 0, 0xFFFFFFFFu);
    uint32_t n = 0;
    TwRasterDestroy(t);  // the pending draw reaches the top through the sub-raster
    drvDrawRecords(&n);
    EXPECT_EQ(n, 0u);
    TwRasterDestroy(sub);
    ASSERT_NO_FATAL_FAILURE(finish());
    expectNear(4, 4, {0, 255, 0});
}

// A deferred primitive keeps its texture by pointer; the raster made next in the
// destroyed one's free-list entry must not be drawn in its place.
TEST_F(DrvBatch, DestroyingATextureADeferredPrimitiveUsesDrawsItFirst)
{
    TwRaster* red = texture(1, 1, {0xFFFF0000u});
    ASSERT_EQ(TwRenderStateSet(twRsIm2DDefer, reinterpret_cast<void*>(1)), 1);
    ASSERT_EQ(TwRenderStateSet(twRsZTestEnable, reinterpret_cast<void*>(1)), 1);
    TwRenderStateSet(twRsVertexAlpha, reinterpret_cast<void*>(1));
    TwRenderStateSet(twRsTextureRaster, nullptr);  // the fixture set the device behind the cache's back
    ASSERT_EQ(TwRenderStateSet(twRsTextureRaster, red), 1);
    TwIm2DVertex v[6] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u, 0, 0},
                         {8, 0, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u, 1, 0},
                         {8, 8, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u, 1, 1},
                         {0, 0, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u, 0, 0},
                         {8, 8, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u, 1, 1},
                         {0, 8, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u, 0, 1}};
    ASSERT_EQ(TwIm2DRenderPrimitive(twPrimTypeTriList, v, 6), 1);
    ASSERT_GT(twD3DDefer->count, 0u);  // waiting for the flush

    TwRasterDestroy(red);
    EXPECT_EQ(twD3DDefer->count, 0u);
    TwRaster* green = texture(1, 1, {0xFF00FF00u});
    EXPECT_EQ(green, red);  // the same entry, so a kept pointer would now name it
    ASSERT_NO_FATAL_FAILURE(finish());
    TwRenderStateSet(twRsIm2DDefer, nullptr);
    TwRenderStateSet(twRsTextureRaster, nullptr);
    expectNear(4, 4, {255, 0, 0});
    TwRasterDestroy(green);
}

TEST(DrvBatchDump, VertexDumpWritesTheChosenFrameThenCloses)
{
    EnvVar  gpu("VSL_GPU", "null");
    TempDir dir;
    const std::string path = dir.file("dump.txt");
    EnvVar  dump("VSL_VTX_DUMP", (path + ",0").c_str());
    ASSERT_NE(drvTestStartTessel(320, 240, 32), nullptr);
    twD3DDevSetRenderState(28, 1);
    TwIm2DVertex v[3] = {{1.5f, 2, 0.25f, 1, 0x80FF0000u, 0xFF000000u, 0.5f, 1},
                         {3, 4, 0.5f, 1, 0, 0, 0, 0},
                         {5, 6, 0.75f, 1, 0, 0, 0, 0}};
    uint16_t     indices[] = {2, 1, 0};
    twD3DDevDrawIndexedPrimitive(4, 0x1C4, v, 3, indices, 3, 5);
    drvPresentCount();
    twD3DDevDrawPrimitive(4, 0x1C4, v, 3, 5);  // frame 1: the dump ends
    twD3DDevDrawPrimitive(4, 0x1C4, v, 3, 5);
    const std::string text = readFile(path);
    EXPECT_NE(text.find("draw 0 type 4 nv 3 ni 3 tex 0 ui 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" fog 1 spec 0 fogc 00000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" v 3fc00000 40000000 3e800000 3f800000 c 80ff0000 s ff000000 uv 3f000000 3f800000  "
                        "(1.5 2 0.25 1 0.5 1)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" i 2 1 0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("draw 1"), std::string::npos) << text;
}

// The chosen frame's lines name each state by its own number.
TEST(DrvBatchDump, VertexDumpShowsTheStatesOfTheChosenFrame)
{
    EnvVar  gpu("VSL_GPU", "null");
    TempDir dir;
    const std::string path = dir.file("dump.txt");
    EnvVar  dump("VSL_VTX_DUMP", (path + ",12").c_str());
    ASSERT_NE(drvTestStartTessel(320, 240, 32), nullptr);
    const uint32_t states[] = {7, 14, 15, 19, 20, 22, 23, 24, 25, 27, 28, 29, 34};
    for (uint32_t i = 0; i < 40; i++)
        twD3DDevSetRenderState(i, 0xA0 + i);
    for (uint32_t i = 0; i < 20; i++)
        twD3DDevSetTextureStageState(0, i, 0xC0 + i);
    TwIm2DVertex v[3] = {};
    for (uint32_t shown = drvGpuShownFrames(); shown < 12; shown++)
        drvPresentCount();
    twD3DDevDrawPrimitive(4, 0x1C4, v, 3, 5);
    drvPresentCount();
    twD3DDevDrawPrimitive(4, 0x1C4, v, 3, 5);  // past the frame: the file is closed
    std::string rs = " rs";
    const char* names[] = {"z", "zw", "at", "src", "dst", "cull", "zf", "aref", "af", "ab", "fog", "spec", "fogc"};
    char        item[32];
    for (size_t i = 0; i < std::size(states); i++) {
        snprintf(item, sizeof item, i + 1 < std::size(states) ? " %s %x" : " %s %08x", names[i], 0xA0 + states[i]);
        rs += item;
    }
    const std::string text = readFile(path);
    EXPECT_NE(text.find("draw 0 type 4 nv 3 ni 0 tex 0 ui 0\n" + rs + "\n tss cop c1 aop c4 addr cc mag d0 min d1\n"),
              std::string::npos)
        << rs << "\n" << text;
}

TEST(DrvBatchDump, VertexDumpOfEveryFrameWritesOneLineADraw)
{
    EnvVar  gpu("VSL_GPU", "null");
    TempDir dir;
    const std::string path = dir.file("dump.txt");
    EnvVar  dump("VSL_VTX_DUMP", (path + ",*").c_str());
    ASSERT_NE(drvTestStartTessel(320, 240, 32), nullptr);
    twD3DDevSetRenderState(28, 1);
    TwIm2DVertex v[4] = {};
    uint16_t     indices[] = {0, 1, 2};
    const int    shown     = int(drvGpuShownFrames());
    twD3DDevDrawIndexedPrimitive(4, 0x1C4, v, 4, indices, 3, 5);
    drvPresentCount();
    twD3DDevDrawPrimitive(5, 0x1C4, v, 4, 5);
    fflush(nullptr);
    const std::string want = "f" + std::to_string(shown) + " 4 4 3 fog 1\nf" + std::to_string(shown + 1) + " 5 4 0 fog 1\n";
    EXPECT_NE(readFile(path).find(want), std::string::npos) << readFile(path);
}

// The path before the last comma must be shorter than 1,024 characters;
// one that long leaves the dump off without a word.
TEST(DrvBatchDump, VertexDumpPathsOf1024CharactersAreRefused)
{
    EnvVar gpu("VSL_GPU", "null");
    for (const size_t length : {size_t(1023), size_t(1024)}) {
        // a folder that does not exist: a path taken is said to fail
        const std::string path = "/nonexistent-" + std::string(length - 13, 'p');
        EXPECT_EXIT(
            {
                EnvVar     dump("VSL_VTX_DUMP", (path + ",0").c_str());
                LogCapture log;
                if (!drvTestStartTessel(320, 240, 32))
                    exit(2);
                TwIm2DVertex v[3] = {};
                twD3DDevDrawPrimitive(4, 0x1C4, v, 3, 5);
                exit(log.has("driver: VSL_VTX_DUMP: cannot open /nonexistent-") ? 1 : 0);
            },
            ::testing::ExitedWithCode(length < 1024 ? 1 : 0), "")
            << length;
    }
}

TEST_F(DrvBatch, SmoothInterfaceDrawsStayInsideTheirUvBox)
{
    TwRaster* strip = texture(4, 1, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu});
    twD3DDevSetTexture(0, strip);
    tss(1, 2);
    // a box narrower than one texel: every fragment reads the box's centre, texel 1;
    // the next quad in the same states keeps its own box, texel 3; smooth and sharp alike
    for (int32_t mode : {1, 2}) {
        drvDrawSetUiMode(mode);
        const float y = float(mode - 1) * 16;
        quad(0, y, 0xFFFFFFFFu, 0xFF000000u, 0.37f, 0.0f, 0.38f, 1.0f);
        quad(8, y, 0xFFFFFFFFu, 0xFF000000u, 0.87f, 0.0f, 0.88f, 1.0f);
    }
    // across the whole strip the texels follow u: red at the left, white at the right
    drvDrawSetUiMode(1);
    quad(32, 32, 0xFFFFFFFFu, 0xFF000000u, 0.0f, 0.0f, 1.0f, 1.0f);
    drvDrawSetUiMode(0);
    ASSERT_NO_FATAL_FAILURE(finish());
    for (int y : {0, 16})
        for (int xy : {0, 3, 7}) {
            expectNear(xy, y + xy, {0, 255, 0});
            expectNear(8 + xy, y + xy, {255, 255, 255});
        }
    expectNear(32, 36, {255, 0, 0});
    expectNear(39, 36, {255, 255, 255});
    TwRasterDestroy(strip);
}

// Sharp sampling keeps each texel's own colour across its magnified block and
// blends only across the seam; smooth sampling blends all the way; blur is a
// weighted mean of samples 4 texels apart.
TEST_F(DrvBatch, InterfaceModesSampleSharpSmoothAndBlurred)
{
    TwRaster* pair = texture(2, 1, {0xFFFF0000u, 0xFF00FF00u});
    twD3DDevSetTexture(0, pair);
    tss(1, 2);
    TwIm2DVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u, 0, 0},
                         {16, 0, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u, 1, 0},
                         {16, 8, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u, 1, 1},
                         {0, 8, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u, 0, 1}};
    for (int32_t mode : {2, 1}) {
        drvDrawSetUiMode(mode);
        twD3DDevDrawPrimitive(6, 0x1C4, v, 4, 5);
        for (TwIm2DVertex& p : v)
            p.y += 8;
    }
    // blur at texel column 8 of a blue texture with red columns 8 and 12: the
    // samples 4 texels apart weigh 3 and 2 of 9 on the red ones, so the mean is
    // 5/9 red and 4/9 blue; dimmed by half
    std::vector<uint32_t> stripes(16 * 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            stripes[size_t(y * 16 + x)] = (x == 8 || x == 12) ? 0xFFFF0000u : 0xFF0000FFu;
    TwRaster* striped = texture(16, 16, stripes);
    twD3DDevSetTexture(0, striped);
    drvDrawSetUiMode(3);
    tss(16, 1), tss(17, 1);
    // one texel per pixel, the pixel centres on the red columns' centres
    quad(0, 24, 0xFFFFFFFFu, 0xFF000000u, 8.5f / 16, 0.5f / 16, 16.5f / 16, 8.5f / 16);
    drvDrawSetUiMode(0);
    ASSERT_NO_FATAL_FAILURE(finish());
    for (int x : {1, 3, 5, 6})
        expectNear(x, 4, {255, 0, 0});
    for (int x : {9, 10, 12, 14})
        expectNear(x, 4, {0, 255, 0});
    const Rgb smooth = at(5, 12);
    EXPECT_GT(smooth.g, 20) << "smooth sampling blends towards the next texel";
    expectNear(0, 28, {(255 * 5 / 9 + 1) / 2, 0, (255 * 4 / 9 + 1) / 2});
    TwRasterDestroy(pair);
    TwRasterDestroy(striped);
}

TEST_F(DrvBatch, VerticesLandOnDirect3DPixelCentresWhateverTheirRhw)
{
    const float rhws[] = {1.0f, 0.5f, 0.0f, -1.0f};
    for (int k = 0; k < 4; k++) {
        const float  x = float(10 + 4 * k), y = 10, rhw = rhws[k];
        TwIm2DVertex v[4] = {{x, y, 0.5f, rhw, 0xFFFFFFFFu, 0, 0, 0},
                             {x + 1, y, 0.5f, rhw, 0xFFFFFFFFu, 0, 0, 0},
                             {x + 1, y + 1, 0.5f, rhw, 0xFFFFFFFFu, 0, 0, 0},
                             {x, y + 1, 0.5f, rhw, 0xFFFFFFFFu, 0, 0, 0}};
        twD3DDevDrawPrimitive(6, 0x1C4, v, 4, 5);
    }
    ASSERT_NO_FATAL_FAILURE(finish());
    for (int k = 0; k < 4; k++) {
        const int x = 10 + 4 * k;
        SCOPED_TRACE(k);
        expectNear(x, 10, {255, 255, 255});  // a one-pixel quad covers exactly its pixel
        for (const int* d : {(const int[]){-1, 0}, (const int[]){1, 0}, (const int[]){0, -1}, (const int[]){0, 1}})
            expectNear(x + d[0], 10 + d[1], {0, 0, 255});
    }
}

// Consecutive draws with the same states reach the GPU as one draw, and give
// the pixels the same triangles give drawn in one call: overlapping
// translucent quads, so any change of order or of blending shows.
TEST_F(DrvBatch, DrawsMergedAcrossCallsGiveTheirOwnPixels)
{
    TwRaster* t = texture(2, 1, {0xFFFF8040u, 0xFF40FF80u});
    rs(27, 1), rs(19, 5), rs(20, 6);
    std::vector<TwIm2DVertex> all;
    // One call for all; a call per quad; or, as depth-sorted pieces are
    // drawn, a call per triangle naming three of all the vertices, each after
    // a degenerate one that repeats an index.
    enum Calls { kOne, kPerQuad, kPieces };
    auto draw = [&](Calls calls, bool textureBreak) {
        all.clear();
        for (int i = 0; i < 40; i++) {
            const float    x = float(i % 9) * 5, y = float(i / 9) * 9;
            const uint32_t c = 0x60000000u | uint32_t(i * 6) << 16 | uint32_t(255 - i * 6) << 8 | uint32_t(i * 3);
            const TwIm2DVertex q[6] = {{x, y, 0.5f, 1, c, 0, 0, 0},          {x + 14, y, 0.5f, 1, c, 0, 1, 0},
                                       {x + 14, y + 14, 0.5f, 1, c, 0, 1, 1}, {x, y, 0.5f, 1, c, 0, 0, 0},
                                       {x + 14, y + 14, 0.5f, 1, c, 0, 1, 1}, {x, y + 14, 0.5f, 1, c, 0, 0, 1}};
            if (textureBreak && i == 20) twD3DDevSetTexture(0, t), tss(1, 4);
            if (calls == kPerQuad)
                twD3DDevDrawPrimitive(4, 0x1C4, const_cast<TwIm2DVertex*>(q), 6, 5);
            else
                all.insert(all.end(), q, q + 6);
        }
        if (calls == kOne) twD3DDevDrawPrimitive(4, 0x1C4, all.data(), uint32_t(all.size()), 5);
        for (uint16_t k = 0; calls == kPieces && k < all.size(); k += 3) {
            uint16_t degenerate[] = {uint16_t(k + 1), uint16_t(k + 1), k}, piece[] = {k, uint16_t(k + 1), uint16_t(k + 2)};
            twD3DDevDrawIndexedPrimitive(4, 0x1C4, all.data(), uint32_t(all.size()), degenerate, 3, 5);
            twD3DDevDrawIndexedPrimitive(4, 0x1C4, all.data(), uint32_t(all.size()), piece, 3, 5);
        }
    };
    draw(kOne, false);
    ASSERT_NO_FATAL_FAILURE(finish());
    EXPECT_EQ(drvDrawGpuDraws(), 1u);
    std::vector<Rgb> once;
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) once.push_back(at(x, y));

    const TwRGBA clear = {0, 0, 255, 255};
    for (Calls calls : {kPerQuad, kPieces})
        for (bool textureBreak : {false, true}) {
            if (calls == kPieces && textureBreak) continue;
            SCOPED_TRACE(calls);
            SDL_DestroySurface(shot);
            shot = nullptr;
            twD3DDevSetTexture(0, nullptr), tss(1, 3);
            ASSERT_NE(TwCameraBeginUpdate(camera), nullptr);
            ASSERT_NE(TwCameraClear(camera, &clear, twCameraClearImage | twCameraClearZ), nullptr);
            draw(calls, textureBreak);
            uint32_t records = 0, indexCount = 0;
            drvDrawRecords(&records);
            drvDrawIndices(&indexCount);
            EXPECT_EQ(records, textureBreak ? 2u : 1u);  // the calls extend the record of the first
            EXPECT_EQ(indexCount, calls == kPieces ? 480u : 240u);  // the degenerate pieces too
            ASSERT_NO_FATAL_FAILURE(finish());
            if (textureBreak) {
                EXPECT_EQ(drvDrawGpuDraws(), 2u);
                continue;
            }
            EXPECT_EQ(drvDrawGpuDraws(), 1u);
            int differ = 0;
            for (int y = 0; y < kSize; y++)
                for (int x = 0; x < kSize; x++) {
                    const Rgb a = once[size_t(y * kSize + x)], b = at(x, y);
                    differ += a.r != b.r || a.g != b.g || a.b != b.b;
                }
            EXPECT_EQ(differ, 0);
        }
    TwRasterDestroy(t);
}
