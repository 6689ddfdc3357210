/*
 * Checks the debug-text charset without a graphics device: fake driver callbacks copy what the
 * library hands them into globals, and the tests compare those copies with expected numbers. The
 * fixture installs the callbacks, starts the engine, creates a charset and gives the engine a
 * current camera with a 640 x 480 frame raster. One test follows the glyph image and its palette
 * from creation to upload; the other follows a printed string to its clipped vertices, indices and
 * render states.
 */
#include "tessel/im/ttcharset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "support/fakedevice.h"
#include "tessel/camera/twcamera.h"
#include "tessel/core/twerror.h"
#include "tessel/im/twim2d.h"
#include "tessel/im/twrenderstate.h"
#include "tessel/raster/twimage.h"
#include "tessel/raster/twraster.h"

namespace {

TwError takeError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

// Nothing clears these between tests, so the first draw count expected in the printing test holds
// only while no earlier test in the process prints.
std::map<int32_t, intptr_t>  gStates;
std::vector<int32_t>         gStateOrder;
std::vector<TwIm2DVertex>    gVertices;
std::vector<uint16_t>        gIndices;
int                          gDraws;
std::vector<uint8_t>         gImagePixels;
std::vector<uint8_t>         gImagePalette;

int32_t stateSet(int32_t state, void* value)
{
    gStates[state] = reinterpret_cast<intptr_t>(value);
    gStateOrder.push_back(state);
    return 1;
}
// A state never set reads as 0, because the map's operator[] inserts a zero entry.
int32_t stateGet(int32_t state, void* value)
{
    *static_cast<int32_t*>(value) = static_cast<int32_t>(gStates[state]);
    return 1;
}
// Copies the arrays during the call and replaces the previous ones, so the tests see just the
// latest draw, while gDraws keeps adding up.
int32_t drawIndexed(int32_t type, TwIm2DVertex* v, int32_t count, uint16_t* idx, int32_t n)
{
    EXPECT_EQ(type, twPrimTypeTriList);
    gDraws++;
    gVertices.assign(v, v + count);
    gIndices.assign(idx, idx + n);
    return 1;
}
int32_t rasterCreate(void*, void* in, int32_t flags)
{
    static_cast<TwRaster*>(in)->type = static_cast<uint8_t>(flags & 0xFF);
    return 1;
}
int32_t yes(void*, void*, int32_t) { return 1; }
// Keeps one byte per pixel and 8 palette bytes, which are two four-byte colours: entry 0 for clear
// bits, entry 1 for set bits.
int32_t setImage(void*, void* in, int32_t)
{
    const TwImage* image = static_cast<const TwImage*>(in);
    gImagePixels.assign(image->pixels, image->pixels + image->stride * image->height);
    gImagePalette.assign(image->palette, image->palette + 8);
    return 1;
}

class TtCharsetTest : public ::testing::Test {
protected:
    // The callbacks go in before the engine starts, and the charset is created after it, since
    // creation already needs the raster callbacks. Both depth states begin at 1 so that a print
    // that left them changed would show.
    void SetUp() override
    {
        dev.standards[kTwStdRasterCreate]   = rasterCreate;
        dev.standards[kTwStdRasterDestroy]  = yes;
        dev.standards[kTwStdRasterSetImage] = setImage;
        dev.block.renderStateSet             = stateSet;
        dev.block.renderStateGet             = stateGet;
        dev.block.im2DRenderIndexedPrimitive = drawIndexed;
        ASSERT_TRUE(fakeEngineStart(dev));
        takeError();
        charset = TtCharsetCreate(&white, &clear);
        ASSERT_NE(charset, nullptr);
        frame                       = TwRasterCreate(640, 480, 32, kTwRasterTypeCamera);
        camera.frameBuffer          = frame;
        TwEngineInstance->curCamera = &camera;
        gStates[twRsZTestEnable]    = 1;
        gStates[twRsZWriteEnable]   = 1;
    }
    // The camera is a member of the fixture, so the engine must drop its pointer before the
    // fixture dies.
    void TearDown() override { TwEngineInstance->curCamera = nullptr; }
    FakeDevice dev;
    TwRGBA     white{255, 255, 255, 255}, clear{0, 0, 0, 0};
    TwRaster*  charset = nullptr;
    TwRaster*  frame   = nullptr;
    TwCamera   camera{};
};

struct Quad {
    float l, t, r, b, u0, v0, u1, v1;
};

// Each glyph takes four vertices, with 0 and 2 at opposite corners. Multiplying by 128 turns
// texture coordinates back into texels.
Quad quad(int k)
{
    const TwIm2DVertex* v = &gVertices[k * 4];
    return {v[0].x, v[0].y, v[2].x, v[2].y, v[0].u * 128, v[0].v * 128, v[2].u * 128, v[2].v * 128};
}

}  // namespace

TEST_F(TtCharsetTest, DrawsGlyphsIntoTheGridInTwoColours)
{
    EXPECT_EQ(charset->width, 128);
    EXPECT_EQ(charset->type, kTwRasterTypeTexture);
    TtCharsetDesc d{};
    ASSERT_EQ(TtCharsetGetDesc(charset, &d), charset);
    EXPECT_EQ(d.width, 8);
    EXPECT_EQ(d.height, 14);
    EXPECT_EQ(d.count, 91);
    EXPECT_EQ(d.tileWidth, 16);
    EXPECT_EQ(d.tileHeight, 6);
    ASSERT_EQ(gImagePalette.size(), 8u);
    EXPECT_EQ(gImagePalette[3], 0);
    EXPECT_EQ(gImagePalette[4], 255);
    // Glyph 33 ('A') at column 1, row 2: its pixels are bit k of its row bytes.
    const int stride = 128;
    // Glyph 33 is 2 * 16 + 1, so its cell starts at texel x 8 and y 2 * 14 = 28. Bit 0 of a row
    // byte is the leftmost pixel.
    for (int r = 0; r < 14; r++)
        for (int k = 0; k < 8; k++)
            EXPECT_EQ(gImagePixels[(28 + r) * stride + 8 + k], (ttCharsetGlyphs[33 * 14 + r] >> k) & 1);
    // The space is empty, and so is the area past the last glyph; 'A' is not.
    int space = 0, tail = 0, a = 0;
    for (int r = 0; r < 14; r++) space += ttCharsetGlyphs[r], a += ttCharsetGlyphs[33 * 14 + r];
    for (size_t i = 84 * stride; i < gImagePixels.size(); i++) tail += gImagePixels[i] * ((i % stride) >= 88 || i >= 98 * stride);
    EXPECT_EQ(space, 0);
    EXPECT_EQ(tail, 0);
    EXPECT_GT(a, 0);
    EXPECT_EQ(TtCharsetSetColors(charset, nullptr, &clear), nullptr);
    EXPECT_EQ(takeError().errorCode, int32_t(0x80000001u));
}

TEST_F(TtCharsetTest, PrintsClippedQuadsAndRestoresOnlyTheDepthStates)
{
    TtCharsetPrint(charset, "A", 0, 0);
    ASSERT_EQ(gDraws, 1);
    ASSERT_EQ(gVertices.size(), 4u);
    Quad q = quad(0);
    // Screen corners sit half a pixel in from the pen position, while the texels stay whole: 8 to
    // 16 across and 28 to 42 down for 'A'.
    EXPECT_FLOAT_EQ(q.l, 0.5f);
    EXPECT_FLOAT_EQ(q.t, 0.5f);
    EXPECT_FLOAT_EQ(q.r, 8.5f);
    EXPECT_FLOAT_EQ(q.b, 14.5f);
    EXPECT_FLOAT_EQ(q.u0, 8);
    EXPECT_FLOAT_EQ(q.v0, 28);
    EXPECT_FLOAT_EQ(q.u1, 16);
    EXPECT_FLOAT_EQ(q.v1, 42);
    EXPECT_EQ(gVertices[0].diffuse, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(gVertices[1].z, 1.0f);
    EXPECT_EQ(gIndices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(gStates[twRsZTestEnable], 1);
    EXPECT_EQ(gStates[twRsZWriteEnable], 1);
    EXPECT_EQ(gStates[twRsTextureFilter], 1);
    EXPECT_EQ(gStates[twRsSrcBlend], 5);
    EXPECT_EQ(gStates[twRsDestBlend], 6);
    EXPECT_EQ(gStates[twRsTextureRaster], reinterpret_cast<intptr_t>(charset));

    // Off the left edge: the texels move right. Off the raster: skipped, but the pen moves.
    TtCharsetPrint(charset, "AAAA", -4, 470);
    // The first glyph would span x -4 to 4, so four texels go and u0 is 8 + 4 = 12. At the bottom,
    // 470.5 to 479.5 leaves 9 of the 14 rows. The second glyph starts at -4 + 8 = 4.
    ASSERT_EQ(gVertices.size(), 16u);
    q = quad(0);
    EXPECT_FLOAT_EQ(q.l, 0.5f);
    EXPECT_FLOAT_EQ(q.u0, 12);
    EXPECT_FLOAT_EQ(q.b, 479.5f);
    EXPECT_FLOAT_EQ(q.v1, 28 + 9);
    EXPECT_FLOAT_EQ(quad(1).l, 4.5f);
    TtCharsetPrint(charset, "ABCDEFGH", -40, 0);
    // 'A' to 'E' fill x -40 to 0 and give no quads, which leaves 'F', 'G' and 'H' with four
    // vertices each.
    ASSERT_EQ(gVertices.size(), 12u);
    EXPECT_FLOAT_EQ(quad(0).l, 0.5f);  // 'F' at x = 0
    EXPECT_FLOAT_EQ(quad(0).u0, (('F' - 32) % 16) * 8);
    const int before = gDraws;
    TtCharsetPrint(charset, "far", 700, 0);
    TtCharsetPrint(charset, "", 0, 0);
    // With no visible quad the driver is not called at all, whether the text is off the raster or
    // empty.
    EXPECT_EQ(gDraws, before);

    EXPECT_EQ(TtCharsetPrint(nullptr, "A", 0, 0), nullptr);
    EXPECT_EQ(takeError().errorCode, int32_t(0x80000001u));
    EXPECT_EQ(TtCharsetDestroy(nullptr), 0);
    EXPECT_EQ(TtCharsetDestroy(charset), 1);
}
