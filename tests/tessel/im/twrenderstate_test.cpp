/*
 * Sets render states on a live scene and checks three things: the calls that reach the device, the
 * cached state group, and the value read back. The fixture starts the scene before it installs a
 * recorder, so the recorded calls come from the test itself. Several tests edit the driver's
 * capability bits in place to reach the fallbacks and refusals. Fog types and tables are checked
 * in Tessel's own fog table, since they send nothing to the device.
 */
#include "tessel/im/twrenderstate.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/recordingd3d.h"
#include "tessel/camera/twcamera.h"
#include "tessel/core/twerror.h"
#include "tessel/raster/twraster.h"

namespace {
// States are passed as void pointers, so a plain number has to travel in the pointer's own bits.
void* word(uintptr_t v) { return reinterpret_cast<void*>(v); }

// Fits states that read back as a 32-bit integer; the raster and the fog table are pointers and
// are read into variables of their own. The odd starting value would show up if a read reported
// success without writing, and -1 stands for a refused read.
int32_t get(int32_t state)
{
    int32_t v = -12345;
    return TwRenderStateGet(state, &v) ? v : -1;
}

struct Sent {
    char     kind;
    uint32_t state, value;
};

class RenderState : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scene must be up before the recorder goes in, and a failed start ends the set-up
        // here.
        ASSERT_TRUE(scene.start());
        rec.install();
    }
    void TearDown() override { D3DRecorder::uninstall(); }

    // The device calls made since the last look, as (kind, state, value).
    std::vector<Sent> sent()
    {
        // Copies the calls and then empties the recorder, so two looks in a row never report the
        // same call twice. The texture pointer is not carried over; a test that needs it reads
        // rec.calls directly.
        std::vector<Sent> out;
        for (const D3DCall& c : rec.calls)
            out.push_back({c.kind, c.a, c.b});
        rec.clear();
        return out;
    }

    D3DScene    scene;
    D3DRecorder rec;
};
}  // namespace

TEST_F(RenderState, StatesTranslateToDeviceCallsAndReadBack)
{
    struct Case {
        int32_t  state;
        uint32_t value;
        char     kind;
        uint32_t d3dState, d3dValue;
        int32_t  readBack;
    };
    // The order of the rows matters, because a value equal to the cached one sends nothing and the
    // loop wants exactly one call per row. Z write is therefore turned off before 7 turns it on
    // again, which also shows that a non-zero flag is stored as 1. Source blend 6 becomes 1, while
    // destination blend 6 goes through unchanged.
    const Case cases[] = {
        {twRsTextureAddress, 2, 's', 12, 2, 2},     {twRsTextureAddress, 3, 's', 12, 3, 3},
        {twRsZTestEnable, 0, 'r', 7, 0, 0},         {twRsZWriteEnable, 0, 'r', 14, 0, 0},
        {twRsZWriteEnable, 7, 'r', 14, 1, 1},
        {twRsShadeMode, 1, 'r', 9, 1, 1},           {twRsShadeMode, 0, 'r', 9, 2, 2},
        {twRsSrcBlend, 2, 'r', 19, 2, 2},           {twRsSrcBlend, 6, 'r', 19, 1, 1},
        {twRsDestBlend, 5, 'r', 20, 5, 5},          {twRsDestBlend, 6, 'r', 20, 6, 6},
        {twRsFogEnable, 9, 'r', 28, 1, 1},          {twRsFogColour, 0x112233, 'r', 34, 0x112233, 0x112233},
        {twRsTexturePerspective, 0, 'r', 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " value " << c.value);
        ASSERT_EQ(TwRenderStateSet(c.state, word(c.value)), 1);
        const std::vector<Sent> s = sent();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].kind, c.kind);
        EXPECT_EQ(s[0].state, c.d3dState);
        EXPECT_EQ(s[0].value, c.d3dValue);
        EXPECT_EQ(get(c.state), c.readBack);
        // the same value again reaches the device no more
        ASSERT_EQ(TwRenderStateSet(c.state, word(c.value)), 1);
        EXPECT_TRUE(sent().empty());
    }
}

TEST_F(RenderState, FilterCascadeOnTheDriversCapsAndRicherCaps)
{
    // the driver has nearest and linear only: everything but 1 is linear and reads back 2
    for (uint32_t v = 1; v <= 6; v++) {
        ASSERT_EQ(TwRenderStateSet(twRsTextureFilter, word(v)), 1);
        EXPECT_EQ(get(twRsTextureFilter), v == 1 ? 1 : 2) << v;
    }
    struct Case {
        uint32_t caps, value;
        int32_t  mag, mip;
    };
    // Richer filters fall back to what the bits allow: 6 gives mag 2 and mip 3 with 0x3F, but mag
    // 1 and mip 3 with 0x17.
    const Case cases[] = {
        {0x3F, 6, 2, 3}, {0x1F, 6, 2, 2}, {0x17, 6, 1, 3}, {0x17, 4, 1, 3},
        {0x07, 5, 1, 2}, {0x03, 5, 2, 1}, {0x01, 2, 1, 1}, {0x07, 3, 1, 2},
    };
    for (const Case& c : cases) {
        twD3DCaps->dpcTriCaps.dwTextureFilterCaps = c.caps;
        ASSERT_EQ(TwRenderStateSet(twRsTextureFilter, word(c.value)), 1);
        EXPECT_EQ(twD3DStateGroup.magFilter, c.mag) << c.caps << " " << c.value;
        EXPECT_EQ(twD3DStateGroup.minFilter, c.mag);
        EXPECT_EQ(twD3DStateGroup.mipFilter, c.mip) << c.caps << " " << c.value;
        // The value read back is rebuilt from the filters in force, not from the request. Mag 2
        // with mip 3 gives 2 + 6 - 2 = 6, and mag 1 with mip 3 gives 5, even where 6 or 4 was
        // asked for.
        EXPECT_EQ(get(twRsTextureFilter), c.mag + 2 * c.mip - 2);
    }
}

TEST_F(RenderState, RefusalsLeaveTheCacheAndDeviceAlone)
{
    // A copy of the whole group, compared byte for byte after the refusals, so a state that was
    // cached before being refused would show.
    const TwD3DStateGroup before = twD3DStateGroup;
    EXPECT_EQ(TwRenderStateSet(twRsTextureAddress, word(4)), 0);  // border: no cap
    EXPECT_EQ(TwRenderStateSet(twRsTextureAddress, word(5)), 0);
    EXPECT_EQ(TwRenderStateSet(twRsTextureFilter, word(7)), 0);
    EXPECT_EQ(TwRenderStateSet(twRsSrcBlend, word(12)), 0);
    EXPECT_EQ(TwRenderStateSet(twRsBorderColour, word(0xFF)), 0);  // no border cap
    EXPECT_EQ(TwRenderStateSet(twRsFogType, word(4)), 0);
    EXPECT_EQ(TwRenderStateSet(twRsFogDensity, word(1)), 0);
    EXPECT_EQ(TwRenderStateSet(18, word(1)), 0);
    EXPECT_EQ(TwRenderStateSet(0, word(1)), 0);
    EXPECT_EQ(get(18), -1);
    twD3DCaps->dpcTriCaps.dwShadeCaps &= ~0x8u;  // no Gouraud colour
    EXPECT_EQ(TwRenderStateSet(twRsShadeMode, word(2)), 0);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(std::memcmp(&before, &twD3DStateGroup, sizeof before), 0);

    // a camera but no device context (outside its update): refused, no error
    void* context = twD3DContext;
    twD3DContext  = nullptr;
    EXPECT_EQ(TwRenderStateSet(twRsZWriteEnable, word(0)), 0);
    // Put back before the scene's camera update is ended further down.
    twD3DContext = context;
    EXPECT_TRUE(sent().empty());

    // no camera at all: error 20
    ASSERT_NE(TwCameraEndUpdate(scene.camera), nullptr);
    TwError e;
    // Takes any earlier error first, so that the code checked below belongs to the refused call.
    TwErrorGet(&e);
    EXPECT_EQ(TwRenderStateSet(twRsZWriteEnable, word(0)), 0);
    ASSERT_NE(TwErrorGet(&e), nullptr);
    EXPECT_EQ(e.errorCode, 20);
}

TEST_F(RenderState, AlphaFollowsVertexAlphaAndTheTexturesFormat)
{
    TwRaster* withAlpha = TwRasterCreate(8, 8, 32, kTwRasterTypeTexture | 0x500);
    TwRaster* opaque    = TwRasterCreate(8, 8, 16, kTwRasterTypeTexture | 0x200);
    ASSERT_NE(withAlpha, nullptr);
    ASSERT_NE(opaque, nullptr);

    // The texture's alpha alone switches blending and alpha test on and selects alphaOp 2; vertex
    // alpha has not been set yet.
    ASSERT_EQ(TwRenderStateSet(twRsTextureRaster, withAlpha), 1);
    EXPECT_EQ(rec.count('t', 0), 1);
    EXPECT_EQ(rec.calls[0].texture, withAlpha);
    EXPECT_EQ(twD3DStateGroup.alphaBlend, 1);
    EXPECT_EQ(twD3DStateGroup.alphaTest, 1);
    EXPECT_EQ(twD3DStateGroup.colourOp, 4);
    EXPECT_EQ(twD3DStateGroup.alphaOp, 2);
    EXPECT_EQ(get(twRsVertexAlpha), 1);  // the texture's alpha counts
    TwRaster* got = nullptr;
    ASSERT_EQ(TwRenderStateGet(twRsTextureRaster, &got), 1);
    EXPECT_EQ(got, withAlpha);

    // With both sources of alpha alphaOp becomes 4. Changing to the opaque raster leaves vertex
    // alpha alone, which gives 3 and keeps blending on.
    ASSERT_EQ(TwRenderStateSet(twRsVertexAlpha, word(1)), 1);
    EXPECT_EQ(twD3DStateGroup.alphaOp, 4);
    ASSERT_EQ(TwRenderStateSet(twRsTextureRaster, opaque), 1);
    EXPECT_EQ(twD3DStateGroup.alphaOp, 3);
    EXPECT_EQ(twD3DStateGroup.alphaBlend, 1);
    ASSERT_EQ(TwRenderStateSet(twRsVertexAlpha, word(0)), 1);
    EXPECT_EQ(twD3DStateGroup.alphaBlend, 0);
    EXPECT_EQ(twD3DStateGroup.alphaTest, 0);
    EXPECT_EQ(twD3DStateGroup.alphaOp, 3);  // neither: left as it was
    // Taking the texture away moves colourOp from 4 to 3, and with no alpha from either source the
    // vertex alpha state reads 0.
    ASSERT_EQ(TwRenderStateSet(twRsTextureRaster, nullptr), 1);
    EXPECT_EQ(twD3DStateGroup.colourOp, 3);
    EXPECT_EQ(get(twRsVertexAlpha), 0);

    // without alpha-blending caps the flag is refused yet remembered for the next texture
    twD3DCaps->dpcTriCaps.dwShadeCaps &= ~0x5000u;
    // Drops the calls recorded so far, so the counts of state 27 below start from zero.
    rec.clear();
    EXPECT_EQ(TwRenderStateSet(twRsVertexAlpha, word(1)), 0);
    EXPECT_EQ(rec.count('r', 27), 0);
    // The refused flag takes effect at this texture change: blending goes on and state 27 is sent
    // once, although the raster has no alpha.
    ASSERT_EQ(TwRenderStateSet(twRsTextureRaster, opaque), 1);
    EXPECT_EQ(twD3DStateGroup.alphaBlend, 1);
    EXPECT_EQ(rec.count('r', 27), 1);
    TwRasterDestroy(withAlpha);
    TwRasterDestroy(opaque);
}

TEST_F(RenderState, FogTypesAndTablesFillTheFogWords)
{
    ASSERT_EQ(TwRenderStateSet(twRsFogType, word(1)), 1);
    EXPECT_EQ(get(twRsFogType), 1);
    // Type 1 falls in a straight line, with the value in the top byte: entry 0 holds 255 and entry
    // 10 holds 245.
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(twD3DFogAlphaTable[i], uint32_t(255 - i) << 24) << i;
    for (uint32_t type : {2u, 3u}) {
        ASSERT_EQ(TwRenderStateSet(twRsFogType, word(type)), 1);
        for (int i = 0; i < 256; i++)
            ASSERT_EQ(twD3DFogAlphaTable[i], 0xFF000000u) << i;
    }
    uint8_t table[256];
    for (int i = 0; i < 256; i++)
        table[i] = uint8_t(255 - i);
    // A table of one's own resets the fog type to 0. The device words hold the inverse of its
    // bytes: table[0] is 255 and gives 0, table[255] is 0 and gives 0xFF000000.
    ASSERT_EQ(TwRenderStateSet(twRsFogTable, table), 1);
    EXPECT_EQ(get(twRsFogType), 0);
    EXPECT_EQ(twD3DFogAlphaTable[0], 0u);
    EXPECT_EQ(twD3DFogAlphaTable[255], 0xFF000000u);
    const uint8_t* cached = nullptr;
    ASSERT_EQ(TwRenderStateGet(twRsFogTable, &cached), 1);
    // Reading the table returns the bytes as they were given, 255 - 10 = 245, and not the inverted
    // words.
    EXPECT_EQ(cached[10], 245);
    EXPECT_EQ(get(twRsFogDensity), 0);
    EXPECT_TRUE(sent().empty());  // fog tables are Tessel's own
}
