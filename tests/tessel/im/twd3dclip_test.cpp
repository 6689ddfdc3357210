#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bits.h"
#include "support/im3dscene.h"
#include "tessel/im/twd3dim3d.h"
#include "tessel/im/twrenderstate.h"

namespace {
void* word(uintptr_t v) { return reinterpret_cast<void*>(v); }

// A 640 x 480 sub-raster at (16, 8): screen edges at x 16 and 656, y 8 and 488.
class Clip : public ::testing::Test {
protected:
    void TearDown() override { D3DRecorder::uninstall(); }
    void start(uint32_t projection)
    {
        ASSERT_TRUE(s.start(projection, 640, 480, 16, 8));
        rec.install();
    }
    void block(std::vector<TwIm3DVertex> v)
    {
        verts = v;
        ASSERT_NE(TwIm3DTransform(verts.data(), int32_t(verts.size()), nullptr, 0), nullptr);
        rec.clear();
    }
    std::vector<uint16_t> drawn(uint32_t type)
    {
        const std::vector<D3DCall> d = rec.draws();
        if (d.size() != 1 || d[0].kind != 'i' || d[0].a != type)
            return {0xFFFF};
        return d[0].indices;
    }

    Im3DScene                 s;
    D3DRecorder               rec;
    std::vector<TwIm3DVertex> verts;
};

constexpr uint32_t kA = 0xFF0000FFu, kB = 0xFFFF0000u, kC = 0xFF00FF00u;

struct NewVertex {
    uint8_t  code;
    uint32_t x, y, z, rhw;  // screen vertex bits
    uint32_t diffuse;
};

void expectVertex(int32_t v, const NewVertex& want, const char* what)
{
    const TwIm2DVertex& t = twD3DTLBase[v];
    EXPECT_EQ(twD3DCamBase[v].clip, want.code) << what << " " << v;
    EXPECT_EQ(bitsOf(t.x), want.x) << what << " " << v << " x " << t.x;
    EXPECT_EQ(bitsOf(t.y), want.y) << what << " " << v << " y " << t.y;
    EXPECT_EQ(bitsOf(t.z), want.z) << what << " " << v << " z " << t.z;
    EXPECT_EQ(bitsOf(t.rhw), want.rhw) << what << " " << v << " rhw " << t.rhw;
    EXPECT_EQ(t.diffuse, want.diffuse) << what << " " << v << std::hex << " " << t.diffuse;
}
}  // namespace

// Vertex 0 outside one plane, 1 and 2 inside at (0.4, 0.7, 2) and (0.7, 0.7, 2)
// (swapped where the triangle would face away). New vertices on a plane land
// on the screen's or the depth range's edge; 3 is cut from the edge to 2, 4
// from the edge to 1, and the line from 1 to 0 ends at the same point as 4.
TEST_F(Clip, TrianglesAndLinesCrossingEachPlaneInBothProjections)
{
    struct Case {
        int         parallel;
        const char* plane;
        float       out[3];
        int         swap;
        NewVertex   v3, v4;
    };
    const Case cases[] = {
        {0, "near", {0.4f, 0.4f, 0.5f}, 1, {0x10, 0x43880000, 0x4377ffff, 0x00000000, 0x3f800000, 0xff5300ab}, {0x10, 0x43a7ffff, 0x4377ffff, 0x00000000, 0x3f800000, 0xff0053ab}},
        {0, "far", {0.4f, 0.4f, 12.0f}, 0, {0x20, 0x4235c28e, 0x41f0a3d5, 0x3f7ff972, 0x3dcccccc, 0xff0031cd}, {0x20, 0x42266665, 0x41f0a3d5, 0x3f7ff972, 0x3dcccccc, 0xff3100cd}},
        {0, "top", {0.4f, -0.4f, 2.0f}, 0, {0x04, 0x4332e8ba, 0x41000000, 0x3f0e3485, 0x3f000000, 0xff005ba3}, {0x04, 0x43100000, 0x41000000, 0x3f0e3485, 0x3f000000, 0xff5b00a3}},
        {0, "bottom", {0.4f, 2.5f, 2.0f}, 1, {0x08, 0x43100000, 0x43f40000, 0x3f0e3485, 0x3f000000, 0xff4500b9}, {0x08, 0x432aaaaa, 0x43f40000, 0x3f0e3485, 0x3f000000, 0xff0045b9}},
        {0, "left", {-0.4f, 0.4f, 2.0f}, 0, {0x01, 0x41800000, 0x43022e8b, 0x3f0e3485, 0x3f000000, 0xff005ba3}, {0x01, 0x41800000, 0x430bffff, 0x3f0e3485, 0x3f000000, 0xff7e0080}},
        {0, "right", {2.5f, 0.4f, 2.0f}, 0, {0x02, 0x44240000, 0x42f7ffff, 0x3f0e3485, 0x3f000000, 0xff0045b9}, {0x02, 0x44240000, 0x42f24924, 0x3f0e3485, 0x3f000000, 0xff3b00c3}},
        {1, "near", {0.4f, 0.4f, 0.5f}, 0, {0x10, 0x43a7ffff, 0x4377ffff, 0x00000000, 0x3f800000, 0xff0053ab}, {0x10, 0x43880000, 0x4377ffff, 0x00000000, 0x3f800000, 0xff5300ab}},
        {1, "far", {0.4f, 0.4f, 12.0f}, 0, {0x20, 0x439b3332, 0x4364cccc, 0x3f7ff972, 0x3f800000, 0xff0031cd}, {0x20, 0x43880000, 0x4364cccc, 0x3f7ff972, 0x3f800000, 0xff3100cd}},
        {1, "top", {0.4f, -0.4f, 2.0f}, 0, {0x04, 0x43aae8ba, 0x41000000, 0x3de3b12a, 0x3f800000, 0xff005ba3}, {0x04, 0x43880000, 0x41000000, 0x3de3b12a, 0x3f800000, 0xff5b00a3}},
        {1, "bottom", {0.4f, 1.5f, 2.0f}, 1, {0x08, 0x43880000, 0x43f40000, 0x3de3b12a, 0x3f800000, 0xff9e0060}, {0x08, 0x43c3ffff, 0x43f40000, 0x3de3b12a, 0x3f800000, 0xff009e60}},
        {1, "left", {-0.4f, 0.4f, 2.0f}, 0, {0x01, 0x41800000, 0x437c5d17, 0x3de3b12a, 0x3f800000, 0xff005ba3}, {0x01, 0x41800000, 0x4387ffff, 0x3de3b12a, 0x3f800000, 0xff7e0080}},
        {1, "right", {1.5f, 0.4f, 2.0f}, 0, {0x02, 0x44240000, 0x4390ffff, 0x3de3b12a, 0x3f800000, 0xff009e60}, {0x02, 0x44240000, 0x4384ba2e, 0x3de3b12a, 0x3f800000, 0xff72008c}},
    };
    for (const Case& c : cases) {
        start(c.parallel ? twParallel : twPerspective);
        const TwIm3DVertex b = im3DVertex(0.4f, 0.7f, 2.0f, kB), cc = im3DVertex(0.7f, 0.7f, 2.0f, kC);
        block({im3DVertex(c.out[0], c.out[1], c.out[2], kA), c.swap ? cc : b, c.swap ? b : cc});
        EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1) << c.plane;
        EXPECT_EQ(drawn(4), (std::vector<uint16_t>{2, 3, 4, 2, 4, 1})) << c.parallel << c.plane;
        expectVertex(3, c.v3, c.plane);
        expectVertex(4, c.v4, c.plane);
        // the coordinate the plane fixes, in camera space
        for (int v : {3, 4}) {
            const TwD3DCamVertex& n   = twD3DCamBase[v];
            const float           fix[6] = {n.z, n.z, n.y, n.y, n.x, n.x};
            const float           want[6] = {1.0f, 10.0f, 0.0f, c.parallel ? 1.0f : n.z, 0.0f, c.parallel ? 1.0f : n.z};
            const int             k = int(std::string("nftblr").find(c.plane[0]));
            EXPECT_EQ(fix[k], want[k]) << c.parallel << c.plane << " " << v;
        }

        rec.clear();
        EXPECT_EQ(TwIm3DRenderLine(1, 0), 1);
        EXPECT_EQ(drawn(2), (std::vector<uint16_t>{3, 1})) << c.parallel << c.plane;
        expectVertex(3, c.v4, c.plane);
        TwIm3DEnd();
    }
}

TEST_F(Clip, FlatShadingKeepsTheFirstVertexColour)
{
    start(twPerspective);
    ASSERT_EQ(TwRenderStateSet(twRsShadeMode, word(1)), 1);
    // the first vertex behind the near plane: the fan turns to start at the
    // first new vertex, which takes its colour
    block({im3DVertex(0.4f, 0.4f, 0.5f, kA), im3DVertex(0.7f, 0.7f, 2.0f, kC), im3DVertex(0.4f, 0.7f, 2.0f, kB)});
    EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1);
    EXPECT_EQ(drawn(4), (std::vector<uint16_t>{3, 4, 1, 3, 1, 2}));
    EXPECT_EQ(twD3DTLBase[3].diffuse, kA);
    EXPECT_EQ(twD3DTLBase[4].diffuse, 0xff0053abu);  // blended as with Gouraud shading

    // lines: the cut-away first vertex's colour goes to the vertex that replaced it
    rec.clear();
    EXPECT_EQ(TwIm3DRenderLine(0, 1), 1);
    EXPECT_EQ(drawn(2), (std::vector<uint16_t>{3, 1}));
    EXPECT_EQ(twD3DTLBase[3].diffuse, kA);
    rec.clear();
    EXPECT_EQ(TwIm3DRenderLine(1, 0), 1);
    EXPECT_EQ(drawn(2), (std::vector<uint16_t>{1, 3}));
    TwIm3DEnd();

    // both ends cut away: the vertex nearest the first end takes its colour
    block({im3DVertex(-0.5f, 0.4f, 2.0f, kA), im3DVertex(2.5f, 0.4f, 2.0f, kB)});
    EXPECT_EQ(TwIm3DRenderLine(0, 1), 1);
    EXPECT_EQ(drawn(2), (std::vector<uint16_t>{2, 3}));
    EXPECT_EQ(twD3DCamBase[2].x, 0.0f);
    EXPECT_EQ(twD3DTLBase[2].diffuse, kA);
    EXPECT_NE(twD3DTLBase[3].diffuse, kA);
    TwIm3DEnd();

    // with the first vertex kept, the fan starts at it
    rec.clear();
    block({im3DVertex(0.4f, 0.7f, 2.0f, kB), im3DVertex(0.4f, 0.4f, 0.5f, kA), im3DVertex(0.7f, 0.7f, 2.0f, kC)});
    EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1);
    const std::vector<uint16_t> d = drawn(4);
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[3], 0);
    TwIm3DEnd();
}

TEST_F(Clip, ATriangleCrossingTheNearAndLeftPlanesLandsOnTheirEdges)
{
    start(twPerspective);
    block({im3DVertex(-0.3f, 0.3f, 0.5f, kA), im3DVertex(0.7f, 0.7f, 2.0f, kC), im3DVertex(0.4f, 0.7f, 2.0f, kB)});
    EXPECT_EQ(twD3DCamBase[0].clip, 0x11);
    EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1);
    const std::vector<uint16_t> d = drawn(4);
    ASSERT_GE(d.size(), 6u);
    int onLeft = 0, onNear = 0;
    for (uint16_t v : d) {
        ASSERT_LT(v, twD3DIm3DLevel->usedCount);
        ASSERT_NE(v, 0);  // cut away
        const TwD3DCamVertex& c = twD3DCamBase[v];
        if (v < 3)
            continue;
        if (c.x == 0.0f) {
            EXPECT_EQ(twD3DTLBase[v].x, 16.0f) << v;
            onLeft++;
        }
        if ((c.clip & kTwClipAll) == kTwClipNear) {
            EXPECT_EQ(c.z, 1.0f);
            EXPECT_EQ(twD3DTLBase[v].z, 0.0f) << v;
            onNear++;
        } else if (c.z > 1.0f) {
            EXPECT_GT(twD3DTLBase[v].z, 0.0f) << v << " code " << int(c.clip);  // off the near plane
        }
    }
    EXPECT_GT(onLeft, 0);
    EXPECT_GT(onNear, 0);
    TwIm3DEnd();
}

TEST_F(Clip, PrimitivesThatLoseTheirAreaDrawNothing)
{
    start(twPerspective);
    // outside the top left corner without sharing one plane
    for (int order = 0; order < 2; order++) {
        std::vector<TwIm3DVertex> v = {im3DVertex(-0.5f, 0.1f, 2.0f), im3DVertex(0.1f, -0.5f, 2.0f),
                                       im3DVertex(-0.5f, -0.5f, 2.0f)};
        if (order)
            std::swap(v[1], v[2]);
        block(v);
        EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1);
        EXPECT_TRUE(rec.draws().empty()) << order;
        // a line past the corner
        EXPECT_EQ(TwIm3DRenderLine(0, 1), 1);
        EXPECT_TRUE(rec.draws().empty()) << order;
        TwIm3DEnd();
    }
}

// w = the whole part of t · 255, and 0 below 1; bytes blend by floor((I − O) · w / 256)
TEST_F(Clip, ColoursBlendPerByteByTheWholePartOfT)
{
    struct Case {
        float    outX;  // t = outX / (outX − 0.5) on the left plane
        uint32_t want;
    };
    const Case cases[] = {
        {-0.5f, 0xFF007E80u},           // t 0.5, w 127: green 126, blue 255 − 128
        {-0.0019685044f, 0xFF0000FEu},  // t · 255 exactly 1: w 1, blue 255 − 1
    };
    start(twPerspective);
    for (const Case& c : cases) {
        block({im3DVertex(c.outX, 0.4f, 2.0f, kA), im3DVertex(0.5f, 0.7f, 2.0f, kC), im3DVertex(0.7f, 0.7f, 2.0f, kB)});
        EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1);
        ASSERT_EQ(drawn(4).size(), 6u) << c.outX;
        EXPECT_EQ(twD3DTLBase[4].diffuse, c.want) << c.outX << std::hex << " " << twD3DTLBase[4].diffuse;
        TwIm3DEnd();
    }
}

TEST_F(Clip, NewVerticesCarryTheirTextureCoordinatesAndFog)
{
    start(twPerspective);
    // fog from 3 to the far plane: a vertex cut on the far plane takes (10 − 3) · scale's whole part
    twD3DFogStart = 3.0f, twD3DFogScale = 255.0f / 7.0f;
    verts = {im3DVertex(0.4f, 0.4f, 12.0f, kA, 0.0f, 1.0f), im3DVertex(0.4f, 0.7f, 2.0f, kB, 1.0f, 0.0f),
             im3DVertex(0.7f, 0.7f, 2.0f, kC, 1.0f, 0.0f)};
    ASSERT_NE(TwIm3DTransform(verts.data(), 3, nullptr, twIm3DVertexUV), nullptr);
    rec.clear();
    EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1);
    ASSERT_EQ(drawn(4).size(), 6u);
    for (int v : {3, 4}) {
        const TwD3DCamVertex& c = twD3DCamBase[v];
        EXPECT_GT(c.u, 0.0f) << v;
        EXPECT_LT(c.u, 1.0f) << v;
        EXPECT_EQ(twD3DTLBase[v].u, c.u) << v;
        EXPECT_EQ(twD3DTLBase[v].v, c.v) << v;
        EXPECT_EQ(twD3DTLBase[v].specular, twD3DFogAlphaTable[254]) << v;
    }
    TwIm3DEnd();
}

// A corner past the top and the left: the left plane's vertex cut from the
// top plane's keeps its y; those on x = z or y = z are inside.
TEST_F(Clip, VerticesCutFromOtherCutsKeepTheirOwnPlaces)
{
    start(twPerspective);
    block({im3DVertex(-0.2f, -0.3f, 2.0f, kA), im3DVertex(0.4f, 0.7f, 2.0f, kB), im3DVertex(0.7f, 0.7f, 2.0f, kC)});
    EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1);
    const std::vector<uint16_t> d = drawn(4);
    ASSERT_GE(d.size(), 6u);
    int inside = 0;
    for (uint16_t v : d) {
        const TwD3DCamVertex& c = twD3DCamBase[v];
        if (v < 3 || (c.x == 0.0f && c.y == 0.0f))
            continue;
        if (c.x == 0.0f) {
            EXPECT_EQ(twD3DTLBase[v].x, 16.0f) << v;
        }
        if (c.y > 0.0f) {
            EXPECT_GT(twD3DTLBase[v].y, 8.0f) << v << " code " << int(c.clip);
            inside++;
        }
    }
    EXPECT_GT(inside, 0);
    TwIm3DEnd();

    struct Edge {
        float out[3], in[3];
    };
    const Edge edges[] = {
        {{1.0f, 0.4f, 0.5f}, {1.0f, 0.7f, 2.0f}},  // cut on the near plane at x = z = 1
        {{0.4f, 1.0f, 0.5f}, {0.7f, 1.0f, 2.0f}},  // at y = z = 1
    };
    for (const Edge& e : edges) {
        block({im3DVertex(e.out[0], e.out[1], e.out[2], kA), im3DVertex(e.in[0], e.in[1], e.in[2], kC),
               im3DVertex(0.4f, 0.7f, 2.0f, kB)});
        EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1);
        EXPECT_EQ(twD3DIm3DLevel->usedCount, 5) << e.out[0];
        TwIm3DEnd();
    }
}

TEST_F(Clip, TheNearPlaneCutsBeforeTheFar)
{
    start(twPerspective);
    block({im3DVertex(0.4f, 0.4f, 0.5f, kA), im3DVertex(0.7f, 0.7f, 12.0f, kC), im3DVertex(0.4f, 0.7f, 2.0f, kB)});
    EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1);
    const std::vector<uint16_t> d = drawn(4);
    ASSERT_EQ(d.size(), 9u);
    // near's two vertices come first
    EXPECT_EQ(twD3DCamBase[3].z, 1.0f);
    EXPECT_EQ(twD3DCamBase[4].z, 1.0f);
    EXPECT_EQ(twD3DCamBase[5].z, 10.0f);
    EXPECT_EQ(twD3DCamBase[6].z, 10.0f);
    TwIm3DEnd();
}

// Whatever planes the cuts cross on the way, what is drawn lies on the screen.
TEST_F(Clip, EveryDrawnVertexLiesOnTheScreen)
{
    struct Case {
        const char* what;
        int         parallel;
        float       v[3][3];  // front-facing
    };
    const Case cases[] = {
        {"near cut above the top", 0, {{0.4f, -0.6f, 0.5f}, {0.4f, 0.7f, 2.0f}, {0.7f, 0.7f, 2.0f}}},
        {"far cut right of x = 1", 1, {{1.5f, 0.4f, 12.0f}, {0.4f, 0.7f, 2.0f}, {0.7f, 0.7f, 2.0f}}},
        {"top cut right of x = 1", 1, {{1.5f, -0.4f, 2.0f}, {0.4f, 0.7f, 2.0f}, {0.7f, 0.7f, 2.0f}}},
        {"near cut at x = -0", 0, {{-0.0f, 0.4f, 0.5f}, {0.7f, 0.7f, 2.0f}, {-0.0f, 0.7f, 2.0f}}},
        {"near cut at y = -0", 0, {{0.4f, -0.0f, 0.5f}, {0.7f, -0.0f, 2.0f}, {0.4f, 0.7f, 2.0f}}},
    };
    for (const Case& c : cases) {
        start(c.parallel ? twParallel : twPerspective);
        std::vector<TwIm3DVertex> v;
        for (const float* p : c.v)
            v.push_back(im3DVertex(p[0], p[1], p[2], kA));
        block(v);
        EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1);
        const std::vector<D3DCall> d = rec.draws();
        ASSERT_EQ(d.size(), 1u) << c.what;
        EXPECT_GE(d[0].indices.size(), 6u) << c.what;
        for (uint16_t i : d[0].indices) {
            const TwIm2DVertex& t = twD3DTLBase[i];
            EXPECT_TRUE(t.x >= 16.0f && t.x <= 656.0f) << c.what << " " << i << " x " << t.x;
            EXPECT_TRUE(t.y >= 8.0f && t.y <= 488.0f) << c.what << " " << i << " y " << t.y;
        }
        TwIm3DEnd();
    }
}

// The codes are gathered again after each stage: a plane only the cut-away
// corner crossed is not passed again (a pass turns the ring and the fan with it).
TEST_F(Clip, APlaneLeftBehindIsNotPassed)
{
    start(twPerspective);
    block({im3DVertex(0.4f, -0.1f, 0.5f, kA), im3DVertex(0.4f, 0.7f, 2.0f, kB), im3DVertex(0.7f, 0.7f, 2.0f, kC)});
    EXPECT_EQ(twD3DCamBase[0].clip, 0x14);
    EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1);
    EXPECT_EQ(drawn(4), (std::vector<uint16_t>{2, 3, 4, 2, 4, 1}));
    TwIm3DEnd();
}
