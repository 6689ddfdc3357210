/*
 * Checks, often to the exact bit, how immediate-mode 3D vertices become Direct3D draws. Opening a
 * block transforms the vertices into camera-space entries with clip codes and into screen entries;
 * the render calls then cull, clip and index them, and closing the block gives its level back. A
 * typical test opens a block through the fixture, reads the global buffers and the current level
 * directly, and closes the block before the scene is restarted. Where the output matters, a
 * recorder captures the draw calls. The value -7 marks memory that must stay unwritten.
 */
#include "tessel/im/twd3dim3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/bits.h"
#include "support/im3dscene.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/im/twrenderstate.h"

namespace {
// Render state values travel as pointers, so a plain number has to be cast before it is passed.
void* word(uintptr_t v) { return reinterpret_cast<void*>(v); }

// Gives each test a started scene with the perspective camera. A fatal failure in SetUp keeps the
// test body from running, so the bodies may use the camera and engine without checking them.
class Im3D : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(s.start(twPerspective)); }
    // Runs also when a test stops early on a failed ASSERT, so tests may leave the recorder
    // installed at their end.
    void TearDown() override { D3DRecorder::uninstall(); }

    // Opens a block with no matrix of its own, so only the camera's view applies. A non-null
    // result means a level was pushed, and the test owes one TwIm3DEnd for it.
    TwIm3DVertex* transform(std::vector<TwIm3DVertex>& v, uint32_t flags = 0)
    {
        return TwIm3DTransform(v.data(), int32_t(v.size()), nullptr, flags);
    }
    // The indices of the one indexed draw made since the recorder was cleared.
    std::vector<uint16_t> drawnIndices(uint32_t type = 4)
    {
        const std::vector<D3DCall> d = rec.draws();
        // With no draw, several draws or the wrong primitive type, the answer is the single index
        // 0xFFFF. None of the expected lists or sizes match that, so the caller's comparison fails
        // without a separate check. Type 4 is Direct3D's triangle list and 2 its line list.
        if (d.size() != 1 || d[0].kind != 'i' || d[0].a != type)
            return {0xFFFF};
        return d[0].indices;
    }

    Im3DScene   s;
    D3DRecorder rec;
};

// The fog factor sits in the top byte of the specular colour and runs against the index: index 0
// gives 0xFF000000, no fog, index 127 gives 0x80000000, and index 255 gives 0, full fog. The lower
// three bytes must be zero.
uint32_t fogWord(int index) { return uint32_t(255 - index) << 24; }

TwError lastError()
{
    TwError e;
    // The error is copied out on return, so no pointer to the local escapes.
    return *TwErrorGet(&e);
}
}  // namespace

// Puts vertices inside, on and beyond each clip plane into a single block, so one transform yields
// all the codes as well as their combination over the block.
TEST_F(Im3D, ClipCodesScreenVerticesAndFogOfThePerspectiveCamera)
{
    struct Case {
        float    x, y, z;
        uint8_t  code;
        uint32_t sx, sy, rhw;  // bits, when inside
        int      fog;
    };
    // Code bits: 0x01 for x below 0, 0x02 for x beyond z, 0x04 for y below 0, 0x08 for y beyond z,
    // 0x10 before the near plane at 1, 0x20 past the far plane at 10. Negative zero already counts
    // as below 0, while a vertex exactly on the near or far plane is inside. Screen x is x/z · 640
    // and y is y/z · 480, so (1, 1, 4) lands on (160, 120).
    const Case cases[] = {
        {0.5f, 0.5f, 2.0f, 0x00, 0x43200000, 0x42f00000, 0x3f000000, 0},  // (160, 120), rhw 0.5
        {-0.0f, 0.5f, 2.0f, 0x01, 0, 0, 0, 0},
        {3.0f, 0.5f, 2.0f, 0x02, 0, 0, 0, 0},
        {0.5f, -0.0f, 2.0f, 0x04, 0, 0, 0, 0},
        {0.5f, 2.5f, 2.0f, 0x08, 0, 0, 0, 0},
        {0.5f, 0.5f, 0.5f, 0x10, 0, 0, 0, 0},
        {0.5f, 0.5f, 11.0f, 0x20, 0, 0, 0, 0},
        {0.5f, 0.5f, 1.0f, 0x00, 0x43a00000, 0x43700000, 0x3f800000, 0},  // on the near plane: (320, 240)
        {-1.0f, -1.0f, -5.0f, 0x1F, 0, 0, 0, 0},  // behind the eye: left of x = 0 and right of x = z alike
        // fog from the fog plane 5 to the far plane 10: 255 · 2.5 / 5 rounded down
        // (nearest rounding: x 0x42aaaaab, index 128; x 0x42800000 at depth 10)
        {1.0f, 1.0f, 7.5f, 0x00, 0x42aaaaaa, 0x427fffff, 0x3e088888, 127},
        {1.0f, 1.0f, 4.0f, 0x00, 0x43200000, 0x42f00000, 0x3e800000, 0},
        {1.0f, 1.0f, 10.0f, 0x00, 0x427fffff, 0x423fffff, 0x3dcccccc, 255},
    };
    std::vector<TwIm3DVertex> v;
    for (const Case& c : cases)
        v.push_back(im3DVertex(c.x, c.y, c.z));
    ASSERT_NE(transform(v), nullptr);
    for (size_t i = 0; i < v.size(); i++) {
        const Case& c = cases[i];
        EXPECT_EQ(twD3DCamBase[i].clip, c.code) << i;
        // Screen values are compared for inside vertices only; the transform does not fill the
        // screen entry of a clipped one.
        if (c.code)
            continue;
        const TwIm2DVertex& t = twD3DTLBase[i];
        EXPECT_EQ(bitsOf(t.x), c.sx) << i << " x " << t.x;
        EXPECT_EQ(bitsOf(t.y), c.sy) << i << " y " << t.y;
        EXPECT_EQ(bitsOf(t.rhw), c.rhw) << i << " rhw " << t.rhw;
        EXPECT_EQ(t.specular, fogWord(c.fog)) << i;
    }
    // The cases set each of the six bits at least once, so OR gives 0x3F. A single inside vertex
    // is enough to bring AND down to 0, which keeps the block from being rejected as a whole.
    EXPECT_EQ(twD3DIm3DLevel->orClip, 0x3Fu);
    EXPECT_EQ(twD3DIm3DLevel->andClip, 0u);
    EXPECT_EQ(TwIm3DEnd(), 1);
}

// Values where nearest rounding, double precision or another summing order
// give other bits.
TEST_F(Im3D, TransformSumsInOrderAndRoundsDown)
{
    // Writes an uneven view matrix straight into the camera. Each output is right·px + up·py +
    // at·pz + pos; for the first vertex x is -0.4096 + 0.6319 - 0.4818 + 0.8712, about 0.6116. The
    // odd factors make every step round, so a changed order of sums shows in the last bits.
    TwMatrix& m = s.camera->viewMatrix;
    m.right     = {-0.3151097893714905f, 1.0757867097854614f, -0.6133978962898254f};
    m.up        = {0.9027262926101685f, 1.199280023574829f, 0.5276615619659424f};
    m.at        = {-0.16613683104515076f, -0.7349762320518494f, 0.7655917406082153f};
    m.pos       = {0.8711734414100647f, 0.7301979064941406f, 0.6121100187301636f};
    // The first vertex belongs to the uneven matrix; the second is checked further down, under the
    // identity view.
    std::vector<TwIm3DVertex> v = {im3DVertex(1.3f, 0.7f, 2.9f), im3DVertex(0.3f, 0.7f, 3.0f)};
    ASSERT_NE(transform(v), nullptr);
    EXPECT_EQ(bitsOf(twD3DCamBase[0].x), 0x3f1c9496u);
    EXPECT_EQ(bitsOf(twD3DCamBase[0].y), 0x3f56378cu);
    EXPECT_EQ(bitsOf(twD3DCamBase[0].z), 0x4019df97u);
    EXPECT_EQ(bitsOf(twD3DZScale), 0xbf8e2df7u);
    EXPECT_EQ(bitsOf(twD3DZShift), 0x3f8e313eu);
    const TwIm2DVertex& t = twD3DTLBase[0];
    EXPECT_EQ(bitsOf(t.rhw), 0x3ed4f44cu);
    EXPECT_EQ(bitsOf(t.x), 0x4322d096u);
    EXPECT_EQ(bitsOf(t.y), 0x43270f45u);
    EXPECT_EQ(bitsOf(t.z), 0x3f261cbdu);  // nearest: ...be
    TwIm3DEnd();

    // z is right.z·px + up.z·py first, then at.z·pz: the other grouping gives ...d7
    m.right = {1, 0, 0.609341204f}, m.up = {0, 1, 0.874436438f}, m.at = {0, 0, 0.759723126f};
    m.pos = {0, 0, 3.28515052f};
    std::vector<TwIm3DVertex> w = {im3DVertex(0.200954347f, 0.637078523f, 2.37949466f)};
    ASSERT_NE(transform(w), nullptr);
    EXPECT_EQ(bitsOf(twD3DCamBase[0].z), 0x40b8b7d8u);
    TwIm3DEnd();

    // identity view: (0.3, 0.7) at depth 3 lands a hair left of and above (64, 112)
    s.restart();
    ASSERT_NE(transform(v), nullptr);
    EXPECT_EQ(bitsOf(twD3DTLBase[1].rhw), 0x3eaaaaaau);
    EXPECT_EQ(bitsOf(twD3DTLBase[1].x), 0x427fffffu);
    EXPECT_EQ(bitsOf(twD3DTLBase[1].y), 0x42dffffeu);
    TwIm3DEnd();
}

// A parallel view volume does not widen with depth, so x and y are held against 1 rather than z,
// and no division by z takes place.
TEST_F(Im3D, TheParallelCameraClipsAtOneAndKeepsDepthLinear)
{
    ASSERT_TRUE(s.start(twParallel));
    std::vector<TwIm3DVertex> v = {im3DVertex(0.25f, 0.5f, 2.0f), im3DVertex(1.5f, 0.5f, 2.0f),
                                   im3DVertex(0.5f, 1.5f, 2.0f), im3DVertex(2.0f, 0.5f, 3.0f)};
    ASSERT_NE(transform(v), nullptr);
    EXPECT_EQ(twD3DCamBase[0].clip, 0);
    EXPECT_EQ(twD3DCamBase[1].clip, 0x02);
    EXPECT_EQ(twD3DCamBase[2].clip, 0x08);
    EXPECT_EQ(twD3DCamBase[3].clip, 0x02);  // x > 1 even though x < z
    // Without the division x is 0.25 · 640 = 160 and y is 0.5 · 480 = 240, whatever the depth.
    EXPECT_EQ(twD3DTLBase[0].x, 160.0f);
    EXPECT_EQ(twD3DTLBase[0].y, 240.0f);
    EXPECT_EQ(twD3DTLBase[0].rhw, 1.0f);
    EXPECT_EQ(twD3DTLBase[0].z, s.camera->zScale * 2.0f + s.camera->zShift);
    TwIm3DEnd();
}

// The index is (z - start) · scale and has to end up in 0 to 255 even when the scale is infinite,
// negative or not a number.
TEST_F(Im3D, FogIndicesStayInsideTheTable)
{
    struct Case {
        float start, end, scale;
        float z;
        int   fog;
    };
    // Traced: 7.5 · 51 = 382.5 is held at 255, and (7 - 5) · -51 = -102 is held at 0. A NaN
    // product also gives 0. Reaching the end gives 255 outright, so rounding cannot leave 254
    // there, but the start is tested before the end, which decides the last case.
    const Case cases[] = {
        {0.0f, 10.0f, 51.0f, 7.5f, 255},                  // fog type 2 or 3: start 0, scale of the fog plane
        {0.0f, 10.0f, INFINITY, 7.0f, 255},               // and a fog plane at the far plane
        {5.0f, 10.0f, NAN, 7.0f, 0},
        {5.0f, 10.0f, -51.0f, 7.0f, 0},                   // fog plane past the far plane
        {3.0f, 10.0f, 255.0f / 7.0f, 10.0f, 255},         // at the far plane: 7 · scale is a hair below 255
        {10.0f, 10.0f, INFINITY, 10.0f, 0},               // fog plane at the far plane: the start wins
    };
    for (const Case& c : cases) {
        s.restart();
        // These must be set after the restart, since the camera update computes the fog values
        // itself and would overwrite them.
        twD3DFogStart = c.start, twD3DFogEnd = c.end, twD3DFogScale = c.scale;
        std::vector<TwIm3DVertex> v = {im3DVertex(0.5f, 0.5f, c.z)};
        ASSERT_NE(transform(v), nullptr);
        EXPECT_EQ(twD3DTLBase[0].specular, fogWord(c.fog)) << c.start << " " << c.scale;
        TwIm3DEnd();
    }

    // through the camera: fog type 2 starts the fog at 0
    ASSERT_EQ(TwRenderStateSet(twRsFogType, word(2)), 1);
    ASSERT_TRUE(s.restart());
    EXPECT_EQ(twD3DFogStart, 0.0f);
    EXPECT_EQ(twD3DFogScale, 51.0f);
    std::vector<TwIm3DVertex> v = {im3DVertex(0.5f, 0.5f, 7.5f)};
    ASSERT_NE(transform(v), nullptr);
    EXPECT_EQ(twD3DTLBase[0].specular, fogWord(255));
    TwIm3DEnd();
}

TEST_F(Im3D, ColoursAndTextureCoordinates)
{
    std::vector<TwIm3DVertex> v = {im3DVertex(0.5f, 0.5f, 2.0f, 0x80102030u, 0.25f, 0.75f),
                                   im3DVertex(-1.0f, 0.5f, 2.0f, 0x01020304u, 0.5f, 0.125f)};
    // This first pass only makes the buffers big enough. The second has the same count and need
    // not grow them, so the mark planted in between survives unless the transform writes over it.
    ASSERT_NE(transform(v), nullptr);
    TwIm3DEnd();
    twD3DTLBuffer[1].u = -7.0f;
    s.restart();
    ASSERT_NE(transform(v, twIm3DVertexUV), nullptr);
    EXPECT_EQ(twD3DTLBase[0].diffuse, 0x80102030u);
    EXPECT_EQ(twD3DTLBase[1].diffuse, 0x01020304u);  // also outside: the clipper blends from it
    EXPECT_EQ(twD3DTLBase[0].u, 0.25f);
    EXPECT_EQ(twD3DTLBase[0].v, 0.75f);
    EXPECT_EQ(twD3DCamBase[1].u, 0.5f);
    EXPECT_EQ(twD3DCamBase[1].v, 0.125f);
    EXPECT_EQ(twD3DTLBase[1].u, -7.0f);  // a clipped vertex's screen entry is the clipper's to fill
    TwIm3DEnd();

    // the copy is the input's 8 bytes and no more: the next camera-space entry keeps its x
    TwMatrix shift = {};
    // Moves x by 0.1 so that the transformed x of the second vertex differs from its raw input x
    // of -1. With an identity matrix the two would be equal, and a copy running on into the next
    // entry would go unnoticed.
    shift.right = {1, 0, 0}, shift.up = {0, 1, 0}, shift.at = {0, 0, 1}, shift.pos = {0.1f, 0, 0};
    s.restart();
    ASSERT_NE(TwIm3DTransform(v.data(), 2, &shift, 0), nullptr);
    const float x = twD3DCamBase[1].x;
    TwIm3DEnd();
    s.restart();
    ASSERT_NE(TwIm3DTransform(v.data(), 2, &shift, twIm3DVertexUV), nullptr);
    // Confirms that the shift really separates the two values; without it the next check would
    // prove nothing.
    EXPECT_NE(x, -1.0f);
    EXPECT_EQ(twD3DCamBase[1].x, x);
    EXPECT_EQ(twD3DCamBase[1].v, 0.125f);
    TwIm3DEnd();

    // without flag bit 0 nothing is copied
    for (uint32_t flags : {0u, 2u}) {
        // Marks one entry in each buffer: vertex 0 is inside and would get its coordinates in the
        // screen entry, vertex 1 is outside and would get them in the camera-space entry.
        twD3DTLBase[0].u = twD3DCamBase[1].u = -7.0f;
        s.restart();
        ASSERT_NE(transform(v, flags), nullptr);
        EXPECT_EQ(twD3DTLBase[0].u, -7.0f) << flags;
        EXPECT_EQ(twD3DCamBase[1].u, -7.0f) << flags;
        TwIm3DEnd();
    }
}

// Sends each primitive type through its walker and compares the indices that reach the device,
// with culling, clipping and rejection each taking their turn.
TEST_F(Im3D, WalkersCullBackFacesAndIndexStripsAndFans)
{
    // screen (x/z·640, y/z·480) at depth 2
    auto at = [](float x, float y, uint32_t c = 0xFFFFFFFFu) { return im3DVertex(x, y, 2.0f, c); };
    struct Case {
        const char*               what;
        int32_t                   type;
        std::vector<TwIm3DVertex> v;
        std::vector<uint16_t>     drawn;  // triangle indices; lines for types 1 and 2
    };
    // The triangle (0.1, 0.1), (0.1, 0.4), (0.4, 0.4) faces the camera; swapping its last two
    // corners turns it away. Every second strip triangle therefore comes out with two indices
    // swapped, 1 3 2 instead of 1 2 3, or it would be culled. The line list has five vertices, and
    // the odd last one is dropped. In the last case the block owns 0 to 2, so the two corners made
    // by the clipper are numbered 3 and 4.
    const Case cases[] = {
        {"list, second wound the other way", twPrimTypeTriList,
         {at(0.1f, 0.1f), at(0.1f, 0.4f), at(0.4f, 0.4f), at(0.1f, 0.1f), at(0.4f, 0.4f), at(0.1f, 0.4f)},
         {0, 1, 2}},
        {"strip of four", twPrimTypeTriStrip, {at(0.1f, 0.1f), at(0.1f, 0.4f), at(0.4f, 0.1f), at(0.4f, 0.4f)},
         {0, 1, 2, 1, 3, 2}},
        {"fan of five", twPrimTypeTriFan,
         {at(0.3f, 0.3f), at(0.1f, 0.1f), at(0.1f, 0.5f), at(0.5f, 0.5f), at(0.5f, 0.1f)},
         {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        {"degenerate triangle", twPrimTypeTriList, {at(0.1f, 0.1f), at(0.1f, 0.1f), at(0.3f, 0.3f)}, {}},
        {"line list", twPrimTypeLineList,
         {at(0.1f, 0.1f), at(0.2f, 0.2f), at(0.3f, 0.3f), at(0.4f, 0.2f), at(0.2f, 0.4f)}, {0, 1, 2, 3}},
        {"polyline", twPrimTypePolyLine, {at(0.1f, 0.1f), at(0.2f, 0.2f), at(0.3f, 0.3f)}, {0, 1, 1, 2}},
        {"all left of the screen", twPrimTypeTriList, {at(-0.1f, 0.1f), at(-0.1f, 0.4f), at(-0.4f, 0.4f)}, {}},
        // culled before the clipper sees it
        {"back-facing, one vertex past the left edge", twPrimTypeTriList,
         {at(-0.1f, 0.1f), at(0.4f, 0.4f), at(0.1f, 0.4f)}, {}},
        // two vertices past one edge, the third inside: clipped, not rejected
        {"two vertices past the left edge", twPrimTypeTriList,
         {at(-0.1f, 0.1f), at(-0.1f, 0.4f), at(0.4f, 0.4f)}, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        s.restart();
        std::vector<TwIm3DVertex> v = c.v;
        ASSERT_NE(transform(v), nullptr) << c.what;
        // Installed and cleared after the transform, so that only calls made by the draw itself
        // are counted.
        rec.install();
        rec.clear();
        EXPECT_EQ(TwIm3DRenderPrimitive(c.type), 1) << c.what;
        if (c.drawn.empty())
            EXPECT_TRUE(rec.draws().empty()) << c.what;
        else
            EXPECT_EQ(drawnIndices(c.type <= 2 ? 2 : 4), c.drawn) << c.what;
        D3DRecorder::uninstall();
        TwIm3DEnd();
    }

    // unknown types draw nothing; a vertex number outside the block fails the draw
    s.restart();
    std::vector<TwIm3DVertex> v = cases[0].v;
    ASSERT_NE(transform(v), nullptr);
    rec.install();
    rec.clear();
    EXPECT_EQ(TwIm3DRenderPrimitive(6), 1);
    // The block holds six vertices, numbered 0 to 5. Index 60000 is far outside, and the 6 in the
    // line call below is the first number past the end.
    uint16_t far[3] = {0, 1, 60000};
    EXPECT_EQ(TwIm3DRenderIndexedPrimitive(twPrimTypeTriList, far, 3), 0);
    EXPECT_EQ(TwIm3DRenderLine(0, 6), 0);
    EXPECT_TRUE(rec.draws().empty());
    // A valid line still draws after the refused calls, and as the only draw it shows that they
    // left no indices behind in the list.
    EXPECT_EQ(TwIm3DRenderLine(0, 1), 1);
    EXPECT_EQ(drawnIndices(2), (std::vector<uint16_t>{0, 1}));
    TwIm3DEnd();
}

TEST_F(Im3D, VertexNumbersStayWithinSixteenBits)
{
    auto at = [](float x, float y) { return im3DVertex(x, y, 2.0f); };
    // more vertices than 16-bit indices can name: refused, nothing left pushed
    lastError();
    std::vector<TwIm3DVertex> many(70002, at(0.2f, 0.2f));
    EXPECT_EQ(transform(many), nullptr);
    EXPECT_EQ(lastError().errorCode, int32_t(0x80000006u));
    EXPECT_EQ(twD3DIm3DDepth, 0);

    // exactly as many as they can: the last triangle is drawn from its own vertices
    many.resize(65536);
    many[65533] = at(0.1f, 0.1f), many[65534] = at(0.1f, 0.4f), many[65535] = at(0.4f, 0.4f);
    ASSERT_NE(transform(many), nullptr);
    rec.install();
    rec.clear();
    uint16_t last[3] = {65533, 65534, 65535};
    EXPECT_EQ(TwIm3DRenderIndexedPrimitive(twPrimTypeTriList, last, 3), 1);
    EXPECT_EQ(drawnIndices(), (std::vector<uint16_t>{65533, 65534, 65535}));
    TwIm3DEnd();

    // the clipper's vertices follow a large block's: the batch is drawn before
    // their numbers would pass 16 bits, and no index wraps onto the block's start
    std::vector<TwIm3DVertex> big(65500, at(0.2f, 0.2f));
    big[0] = at(-0.1f, 0.1f), big[1] = at(0.1f, 0.4f), big[2] = at(0.4f, 0.4f);  // across the left edge
    ASSERT_NE(transform(big), nullptr);
    std::vector<uint16_t> again;
    // Vertex 0 is the only corner outside, so each triangle is cut to a quad: two new vertices and
    // two triangles. Thirty of them need 60 new vertices, and 65500 + 60 = 65560 is over 65536, so
    // a single draw cannot hold them all.
    for (int k = 0; k < 30; k++)
        again.insert(again.end(), {0, 1, 2});
    rec.clear();
    EXPECT_EQ(TwIm3DRenderIndexedPrimitive(twPrimTypeTriList, again.data(), int32_t(again.size())), 1);
    const std::vector<D3DCall> draws = rec.draws();
    EXPECT_GT(draws.size(), 1u);
    size_t triangles = 0;
    for (const D3DCall& d : draws) {
        triangles += d.indices.size() / 3;
        for (uint16_t i : d.indices) {
            ASSERT_LT(i, d.vertices.size());
            EXPECT_NE(i, 0) << "vertex 0 lies past the edge; only its clipped copies are drawn";
            // Cut corners lie on the left edge near x = 0, while the uncut vertex 0 would project
            // to -0.1 / 2 · 640 = -32.
            EXPECT_GT(d.vertices[i].x, -1.0f) << i;
        }
    }
    // 30 triangles times two pieces: splitting the batch neither loses nor repeats a triangle.
    EXPECT_EQ(triangles, 60u);
    TwIm3DEnd();
}

// When the codes of all vertices share a bit, the block cannot be visible. The transform still
// succeeds and the block must still be closed, but the render calls report success without
// drawing.
TEST_F(Im3D, ABlockBeyondOnePlaneDrawsNothing)
{
    struct Case {
        TwIm3DVertex a, b;
        uint32_t     andClip;
    };
    // In the second case the codes are 0x01 and 0x09, the latter because y 3.5 also exceeds z 3.
    // Only the shared bit 0x01 remains in the AND.
    const Case cases[] = {
        {im3DVertex(0.5f, 0.5f, 11.0f, 0xFFFFFFFFu, 0.5f), im3DVertex(0.6f, 0.5f, 12.0f, 0xFFFFFFFFu, 0.5f), 0x20},
        {im3DVertex(-0.5f, 0.5f, 2.0f, 0xFFFFFFFFu, 0.5f), im3DVertex(-0.6f, 3.5f, 3.0f, 0xFFFFFFFFu, 0.5f), 0x01},
    };
    for (const Case& c : cases) {
        s.restart();
        std::vector<TwIm3DVertex> v = {c.a, c.b};
        ASSERT_NE(transform(v), nullptr);
        TwIm3DEnd();
        // Planted once the first pass has allocated the buffers. The second transform does ask for
        // texture coordinates, so the mark survives only if the copy is skipped for a rejected
        // block.
        twD3DCamBuffer[0].u = -7.0f;
        ASSERT_NE(transform(v, twIm3DVertexUV), nullptr);
        EXPECT_EQ(twD3DIm3DLevel->andClip, c.andClip);
        EXPECT_EQ(twD3DCamBase[0].u, -7.0f) << c.andClip << ": no texture coordinates either";
        rec.install();
        rec.clear();
        EXPECT_EQ(TwIm3DRenderLine(0, 1), 1);
        EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypePolyLine), 1);
        EXPECT_TRUE(rec.draws().empty());
        D3DRecorder::uninstall();
        EXPECT_EQ(TwIm3DEnd(), 1);
        // No block is open any more, so a further end is refused.
        EXPECT_EQ(TwIm3DEnd(), 0);
    }
}

// Blocks stack in the shared vertex buffers, each starting behind those around it: 3 vertices,
// then 2, then 4 give the bases 0, 3 and 5. The buffers grow while the outer block is open, and
// its vertices have to survive that too.
TEST_F(Im3D, NestedBlocksKeepTheVerticesOfTheBlocksAroundThem)
{
    std::vector<TwIm3DVertex> outer = {im3DVertex(0.1f, 0.1f, 2.0f), im3DVertex(0.1f, 0.4f, 2.0f),
                                       im3DVertex(0.4f, 0.4f, 2.0f)};
    std::vector<TwIm3DVertex> mid(2, im3DVertex(0.3f, 0.2f, 3.0f)), inner(4, im3DVertex(0.9f, 0.9f, 9.0f));
    ASSERT_NE(transform(outer), nullptr);
    ASSERT_NE(transform(mid), nullptr);
    ASSERT_NE(transform(inner), nullptr);
    EXPECT_EQ(twD3DIm3DDepth, 3);
    EXPECT_EQ(twD3DIm3DLevels[1].base, 3);
    EXPECT_EQ(twD3DIm3DLevels[2].base, 5);  // past both blocks around it
    EXPECT_EQ(TwIm3DEnd(), 1);
    EXPECT_EQ(TwIm3DEnd(), 1);
    rec.install();
    rec.clear();
    // With both inner blocks closed, the draw must use the outer block again. Its third vertex
    // (0.4, 0.4, 2) stands at 0.2 · 640 = 128 and 0.2 · 480 = 96; the inner blocks' vertices would
    // give other positions.
    EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1);
    const std::vector<D3DCall> d = rec.draws();
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(d[0].vertices.size(), 3u);
    EXPECT_EQ(d[0].vertices[2].x, 128.0f);
    EXPECT_EQ(d[0].vertices[2].y, 96.0f);
    EXPECT_EQ(d[0].vertices[2].rhw, 0.5f);
    EXPECT_EQ(TwIm3DEnd(), 1);

    // ten levels at most; a refused push leaves nothing behind
    std::vector<TwIm3DVertex> one = {im3DVertex(0.5f, 0.5f, 2.0f)};
    for (int i = 0; i < 10; i++)
        ASSERT_NE(transform(one), nullptr) << i;
    EXPECT_EQ(transform(one), nullptr);
    EXPECT_EQ(twD3DIm3DDepth, 10);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(TwIm3DEnd(), 1);
    EXPECT_EQ(TwIm3DEnd(), 0);
}

namespace {
int   gFailAfter = -1;  // allocations that still succeed; -1 every one
void* (*gRealMalloc)(size_t);
void* (*gRealRealloc)(void*, size_t);
// Decides whether an allocation may succeed. A positive count is used up by each success and then
// stays at 0, so after the first failure all later ones fail too.
bool  allow()
{
    if (gFailAfter < 0)
        return true;
    if (gFailAfter == 0)
        return false;
    --gFailAfter;
    return true;
}
// Successful calls hand out memory from the engine's real allocator, so it can be released in the
// usual way after the hooks are gone.
void* failingMalloc(size_t n) { return allow() ? gRealMalloc(n) : nullptr; }
void* failingRealloc(void* p, size_t n) { return allow() ? gRealRealloc(p, n) : nullptr; }

// Replaces the engine's allocation functions for the length of a scope. Only one may exist at a
// time: a second would save the failing functions as the real ones, and they would then call
// themselves. The engine must also stay the same until the destructor has put the functions back.
struct FailingMemory {
    FailingMemory(int after)
    {
        gFailAfter   = after;
        gRealMalloc  = TwEngineInstance->memoryFuncs.twmalloc;
        gRealRealloc = TwEngineInstance->memoryFuncs.twrealloc;
        TwEngineInstance->memoryFuncs.twmalloc  = failingMalloc;
        TwEngineInstance->memoryFuncs.twrealloc = failingRealloc;
    }
    ~FailingMemory()
    {
        gFailAfter = -1;
        TwEngineInstance->memoryFuncs.twmalloc  = gRealMalloc;
        TwEngineInstance->memoryFuncs.twrealloc = gRealRealloc;
    }
};
}  // namespace

// Refuses memory at each point where the path has to grow something, then repeats the call with
// memory available to show that the failure left a usable state.
TEST_F(Im3D, BuffersAndListsThatCannotGrowFailTheDrawInsteadOfOverrunning)
{
    lastError();
    std::vector<TwIm3DVertex> v;
    // Each group of three is a tiny front-facing triangle, (0.1, 0.1), (0.1, 0.101), (0.101,
    // 0.101), wholly on screen. That makes 100 triangles that are neither culled nor clipped.
    for (int i = 0; i < 300; i++)
        v.push_back(im3DVertex(0.1f + 0.001f * float(i % 3 == 2), 0.1f + 0.001f * float(i % 3 != 0), 2.0f));
    {
        FailingMemory none(0);
        EXPECT_EQ(transform(v), nullptr);
        EXPECT_EQ(twD3DIm3DDepth, 0);
        EXPECT_EQ(lastError().errorCode, int32_t(0x80000002u));
    }
    {
        // one buffer obtained, the other not: the size stays
        FailingMemory one(1);
        EXPECT_EQ(transform(v), nullptr);
        // The size may only rise when both buffers have grown. If it rose after the first, a later
        // block would write past the end of the second.
        EXPECT_EQ(twD3DBufferSize, 0);
    }

    // three vertices leave no room for the clipper's
    std::vector<TwIm3DVertex> cut = {im3DVertex(0.5f, 0.5f, 0.5f), im3DVertex(0.9f, 0.9f, 2.0f),
                                     im3DVertex(0.5f, 0.9f, 2.0f)};
    // A block of three gets 3 + 3 / 4 = 3 entries in whole numbers. Its first vertex lies before
    // the near plane, so drawing needs the clipper and has to ask for more.
    ASSERT_NE(transform(cut), nullptr);
    EXPECT_EQ(twD3DBufferSize, 3);
    rec.install();
    rec.clear();
    {
        FailingMemory none(0);
        EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 0);
    }
    EXPECT_TRUE(rec.draws().empty());
    EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1);
    // The repeated draw numbers the clipper's vertices 3 and 4, as if the failed attempt had not
    // happened. The remaining quad 2, 3, 4, 1 is written as a fan around vertex 2.
    EXPECT_EQ(drawnIndices(), (std::vector<uint16_t>{2, 3, 4, 2, 4, 1}));
    TwIm3DEnd();

    // 100 triangles need the triangle list past the 66 entries ten gave it
    ASSERT_NE(transform(v), nullptr);
    std::vector<uint16_t> first(30);
    for (uint16_t i = 0; i < 30; i++)
        first[i] = i;
    EXPECT_EQ(TwIm3DRenderIndexedPrimitive(twPrimTypeTriList, first.data(), 30), 1);
    EXPECT_EQ(twD3DTriIndices.capacity, 66u);
    rec.clear();
    {
        FailingMemory none(0);
        EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 0);
    }
    // The 21 triangles already listed when growth was refused are still drawn, although the call
    // reports failure. The repeated call below starts over and draws all 100.
    EXPECT_EQ(drawnIndices().size(), 63u);
    rec.clear();
    EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1);
    EXPECT_EQ(drawnIndices().size(), 300u);
    TwIm3DEnd();
}

// A camera update also picks the cull and clip functions for the projection, so these pointers are
// only right for the camera updated last.
TEST_F(Im3D, EveryCameraUpdateStartsWithZTestAndWriteOn)
{
    ASSERT_EQ(TwRenderStateSet(twRsZTestEnable, word(0)), 1);
    ASSERT_EQ(TwRenderStateSet(twRsZWriteEnable, word(0)), 1);
    ASSERT_TRUE(s.restart());
    EXPECT_EQ(twD3DStateGroup.zEnable, 1);
    EXPECT_EQ(twD3DStateGroup.zWrite, 1);
    EXPECT_EQ(twD3DClipTri, twD3DClipTriPersp);
    EXPECT_EQ(twD3DClipTriCull, twD3DClipTriCullPersp);
    ASSERT_TRUE(s.start(twParallel));
    EXPECT_EQ(twD3DClipLine, twD3DClipLineParallel);
    // The parallel camera uses one cull test for whole and for clipped triangles; perspective has
    // a separate one for triangles that still have to be clipped.
    EXPECT_EQ(twD3DClipTriCull, twD3DTriCullParallel);
    EXPECT_EQ(twD3DTriCull, twD3DTriCullParallel);
}

// Calls the cull functions directly; 1 means culled. Zero area and sums that round to either zero
// are where the sign tests differ.
TEST_F(Im3D, CullTestsOnTheirExactSigns)
{
    std::vector<TwIm3DVertex> v = {im3DVertex(0.1f, 0.1f, 2.0f), im3DVertex(0.1f, 0.4f, 2.0f),
                                   im3DVertex(0.4f, 0.4f, 2.0f), im3DVertex(0.1f, 0.1f, 2.0f),
                                   im3DVertex(0.1f, 0.1f, 2.0f), im3DVertex(0.2f, 0.1f, 2.0f),
                                   im3DVertex(0.3f, 0.1f, 2.0f)};
    // Vertices 0, 3 and 4 coincide, which gives the zero-area triangle 0 1 3. Vertices 4 to 6 lie
    // on one horizontal line for the signed-zero case.
    ASSERT_NE(transform(v), nullptr);
    EXPECT_EQ(twD3DTriCullPersp(0, 1, 2), 0);
    EXPECT_EQ(twD3DTriCullPersp(0, 2, 1), 1);
    EXPECT_EQ(twD3DTriCullPersp(0, 1, 3), 1);  // zero area
    EXPECT_EQ(twD3DClipTriCullPersp(0, 1, 2), 0);
    EXPECT_EQ(twD3DClipTriCullPersp(0, 2, 1), 1);
    EXPECT_EQ(twD3DClipTriCullPersp(0, 1, 3), 1);
    EXPECT_EQ(twD3DTriCullParallel(0, 1, 2), 0);
    EXPECT_EQ(twD3DTriCullParallel(0, 2, 1), 1);
    // k is +0.0 (rounding down, x − x is −0.0): not positive, but without its sign bit
    EXPECT_EQ(twD3DTriCullPersp(4, 5, 6), 1);
    EXPECT_EQ(twD3DTriCullParallel(4, 5, 6), 0);
    TwIm3DEnd();

    // a plane through the eye: d summed z-term first is 2^-26, x-term first −0.0
    std::vector<TwIm3DVertex> eye = {im3DVertex(-0.602404357f, 0.327064186f, 1.86935091f),
                                     im3DVertex(-0.670623601f, 0.0742143988f, 1.27816903f),
                                     im3DVertex(0.133546277f, -0.144978494f, -0.615133226f)};
    s.restart();
    ASSERT_NE(transform(eye), nullptr);
    // The triangle is kept because d comes out just above zero; this fixes the order in which its
    // terms are added.
    EXPECT_EQ(twD3DClipTriCullPersp(0, 1, 2), 0);
    TwIm3DEnd();
}

TEST_F(Im3D, TheBlockMatrixAppliesBeforeTheView)
{
    s.camera->viewMatrix.pos = {0, 0, 1};
    TwMatrix m               = {};
    m.right                  = {2, 0, 0};
    m.up                     = {0, 2, 0};
    m.at                     = {0, 0, 2};
    std::vector<TwIm3DVertex> v = {im3DVertex(0.25f, 0.25f, 0.5f)};
    ASSERT_NE(TwIm3DTransform(v.data(), 1, &m, 0), nullptr);
    // The block matrix doubles the vertex to (0.5, 0.5, 1), and the view then adds 1 to z, giving
    // 2.
    EXPECT_EQ(twD3DCamBase[0].z, 2.0f);  // the view first would give 3
    EXPECT_EQ(twD3DTLBase[0].x, 160.0f);
    EXPECT_EQ(twD3DTLBase[0].y, 120.0f);
    TwIm3DEnd();
}

// A refused growth must leave the old memory, its size and its capacity in place, since later
// calls go on using them.
TEST_F(Im3D, MarksAndIndexListsThatCannotGrowKeepWhatTheyHad)
{
    ASSERT_EQ(twD3DVertexBitsAlloc(100), 1);
    EXPECT_EQ(twD3DVertexBitsSize, 100);
    // The 16 bytes are four 32-bit words, so this is the last one. A repeated request for the same
    // count has to clear all of them, or marks from an earlier draw would carry over.
    twD3DVertexBits[3] = 0xFFFFFFFFu;  // (100 + 31) / 8 = 16 bytes
    ASSERT_EQ(twD3DVertexBitsAlloc(100), 1);
    EXPECT_EQ(twD3DVertexBits[3], 0u);
    ASSERT_EQ(twD3DIndexListResize(&twD3DTriIndices, 10), 1);
    {
        FailingMemory none(0);
        EXPECT_EQ(twD3DVertexBitsAlloc(1000), 0);
        EXPECT_EQ(twD3DIndexListResize(&twD3DTriIndices, 1000), 0);
        // A request below the capacity succeeds without touching the allocator, and the list does
        // not shrink to it.
        EXPECT_EQ(twD3DIndexListResize(&twD3DTriIndices, 8), 1);  // room enough already
    }
    EXPECT_EQ(twD3DVertexBitsSize, 100);
    EXPECT_NE(twD3DVertexBits, nullptr);
    EXPECT_EQ(twD3DTriIndices.capacity, 10u);
}

// The level pointer follows the depth: it stays on the tenth level when an eleventh is refused and
// becomes null once the last level is closed.
TEST_F(Im3D, TheDeviceLevelsRefuseAnEleventhAndNone)
{
    TwRenderPipeline p = {};
    EXPECT_EQ(twD3DIm3DBegin(nullptr), 0);
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(twD3DIm3DBegin(&p), 1) << i;
    EXPECT_EQ(twD3DIm3DBegin(&p), 0);
    EXPECT_EQ(twD3DIm3DDepth, 10);
    EXPECT_EQ(twD3DIm3DLevel, &twD3DIm3DLevels[9]);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(twD3DIm3DEnd(), 1);
    EXPECT_EQ(twD3DIm3DEnd(), 0);
    EXPECT_EQ(twD3DIm3DLevel, nullptr);
}

TEST_F(Im3D, TheShadingStateChoosesGouraudAtTwo)
{
    // Turns the flag on, off, off and on again. Ending with it on matters for the check below,
    // where a different state with the value 1 must not switch it off.
    for (intptr_t value : {2, 1, 3, 2}) {
        EXPECT_EQ(twD3DIm3DRenderState(twRsShadeMode, word(uintptr_t(value))), 1);
        EXPECT_EQ(twIm3DGouraud, value == 2) << value;
    }
    EXPECT_EQ(twD3DIm3DRenderState(twRsShadeMode + 1, word(1)), 1);
    EXPECT_EQ(twIm3DGouraud, 1);
}

// A block takes its count and a quarter; the clipper is given 20 vertices'
// room past the used ones, growing to 50 past them when that is short.
TEST_F(Im3D, BuffersGrowByAQuarterAndTheClipperByFifty)
{
    auto at = [](float x, float y, float z = 2.0f) { return im3DVertex(x, y, z); };
    rec.install();
    // primitives wholly past one plane never reach the clipper, nor its room
    std::vector<TwIm3DVertex> w = {at(-0.1f, 0.1f), at(-0.2f, 0.4f), at(-0.3f, 0.2f), at(0.1f, 0.1f)};
    ASSERT_NE(transform(w), nullptr);
    EXPECT_EQ(twD3DBufferSize, 5);
    EXPECT_EQ(TwIm3DRenderLine(0, 1), 1);
    EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1);
    EXPECT_EQ(twD3DBufferSize, 5);
    EXPECT_TRUE(rec.draws().empty());
    TwIm3DEnd();

    std::vector<TwIm3DVertex> v(80, at(0.2f, 0.2f));
    v[0] = at(0.5f, 0.5f, 0.5f), v[1] = at(0.9f, 0.9f), v[2] = at(0.5f, 0.9f);  // one corner before the near plane
    ASSERT_NE(transform(v), nullptr);
    EXPECT_EQ(twD3DBufferSize, 100);
    std::vector<uint16_t> one = {0, 1, 2}, two = {0, 1, 2, 0, 1, 2};
    ASSERT_EQ(TwIm3DRenderIndexedPrimitive(twPrimTypeTriList, one.data(), 3), 1);
    // Cutting off the one corner before the near plane adds two vertices to the 80.
    EXPECT_EQ(twD3DIm3DLevel->usedCount, 82);
    EXPECT_EQ(twD3DBufferSize, 100) << "80 used and 20 more fit";
    ASSERT_EQ(TwIm3DRenderIndexedPrimitive(twPrimTypeTriList, two.data(), 6), 1);
    // With 82 used, 82 + 20 = 102 no longer fits into 100, so the buffers grow to 82 + 50 = 132.
    EXPECT_EQ(twD3DBufferSize, 82 + 50);
    TwIm3DEnd();
}

TEST_F(Im3D, TheLineListGrowsBy64WhenFourEntriesAreShort)
{
    // 33 points make 32 lines and 64 indices, just enough for the last line to trigger the second
    // growth.
    std::vector<TwIm3DVertex> v(33, im3DVertex(0.2f, 0.2f, 2.0f));
    ASSERT_NE(transform(v), nullptr);
    rec.install();
    rec.clear();
    EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypePolyLine), 1);
    EXPECT_EQ(drawnIndices(2).size(), 64u);
    // 64 after the first line; at 60 entries still room for four; at 62 grown to 62 + 64
    EXPECT_EQ(twD3DLineIndices.capacity, 126u);
    TwIm3DEnd();
}

TEST_F(Im3D, ClippedVerticesStartANewBatchOnlyPastSixteenBits)
{
    auto at = [](float x, float y) { return im3DVertex(x, y, 2.0f); };
    // 65516 + 20 reaches 65536 exactly: the clipper's vertices still fit
    std::vector<TwIm3DVertex> v(65516, at(0.2f, 0.2f));
    v[0] = at(-0.1f, 0.1f), v[1] = at(0.1f, 0.4f), v[2] = at(0.4f, 0.4f);
    v[3] = at(0.1f, 0.1f), v[4] = at(0.1f, 0.4f), v[5] = at(0.4f, 0.4f);
    ASSERT_NE(transform(v), nullptr);
    rec.install();
    rec.clear();
    // A whole triangle goes into the batch first. If the clipper then drew the batch too early,
    // there would be two draws instead of one.
    uint16_t tris[6] = {3, 4, 5, 0, 1, 2};
    EXPECT_EQ(TwIm3DRenderIndexedPrimitive(twPrimTypeTriList, tris, 6), 1);
    const std::vector<D3DCall> d = rec.draws();
    ASSERT_EQ(d.size(), 1u);
    // Three indices from the whole triangle and six from the cut one, which becomes a quad of two
    // triangles.
    EXPECT_EQ(d[0].indices.size(), 9u);
    TwIm3DEnd();
}
