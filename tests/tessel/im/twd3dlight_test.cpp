#include "tessel/im/twd3dlight.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <vector>

#include "support/clumpengine.h"
#include "tessel/core/twerror.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tplight.h"
#include "tessel/im/twd3dim3d.h"
#include "tessel/maths/twframe.h"
#include "tessel/maths/twmatrix.h"
#include "tessel/maths/twvector.h"

namespace {

struct Vertex {
    float  p[3], n[3];
    TwRGBA c;
};
static_assert(sizeof(Vertex) == 28);

using Rgb = std::array<float, 3>;

// A level of n vertices over an instance record, outside any camera.
struct Lit {
    std::vector<Vertex>         vertices;
    std::vector<TwD3DCamVertex> cam;
    std::vector<TwIm2DVertex>   tl;
    TwD3DIm3DLevel              level = {};
    TwD3DInstance               record = {};

    explicit Lit(std::vector<Vertex> v) : vertices(std::move(v)), cam(vertices.size()), tl(vertices.size())
    {
        twD3DIm3DLevel          = &level;
        twD3DCamBase            = cam.data();
        twD3DTLBase             = tl.data();
        record.data.vertexCount = int32_t(vertices.size());
        record.data.stride      = 28;
        record.data.vertices    = reinterpret_cast<uint8_t*>(vertices.data());
    }
    ~Lit() { twD3DIm3DLevel = nullptr; }
    Rgb acc(size_t i) const { return {cam[i].colour[0], cam[i].colour[1], cam[i].colour[2]}; }
};

Vertex vtx(float x, float y, float z, float nx, float ny, float nz) { return {{x, y, z}, {nx, ny, nz}, {0, 0, 0, 0}}; }

// Light frames: placed at p with the at vector a (right and up need not be orthogonal here).
TwFrame* frameAt(TwV3d p, TwV3d a)
{
    TwFrame*  f = TwFrameCreate();
    TwMatrix* m = TwFrameGetMatrix(f);
    m->pos      = p;
    m->at       = a;
    TwFrameUpdateObjects(f);
    return f;
}

TpLight* lightOf(int32_t type, TwRGBAReal colour, TwFrame* frame = nullptr, float radius = 0)
{
    TpLight* l = TpLightCreate(type);
    TpLightSetColor(l, &colour);
    if (frame) TpLightSetFrame(l, frame);
    TpLightSetRadius(l, radius);
    return l;
}

// The Part's formulas, literally, one operation at a time in single precision.
float vol(float x)
{
    volatile float v = x;
    return v;
}

struct Expect {
    TwRGBAReal c;
    bool       grey;
    float      D;
    // the intensity l as a vector of adds
    Rgb adds(float l) const
    {
        if (grey) return {l, l, l};
        return {vol(c.red) * l, vol(c.green) * l, l * vol(c.blue)};
    }
    float k() const { return grey ? vol(vol(c.red) * vol(D)) * 255.0f : vol(D) * 255.0f; }
};

Rgb pointAdds(const Expect& e, TwV3d P, float R, const Vertex& v)
{
    const float Lx = vol(P.x) - v.p[0], Ly = vol(P.y) - v.p[1], Lz = vol(P.z) - v.p[2];
    const float dot = (vol(v.n[1]) * Ly + vol(v.n[2]) * Lz) + vol(v.n[0]) * Lx;
    if (std::bit_cast<int32_t>(dot) <= 0) return {0, 0, 0};
    const float d2 = Lx * Lx + (Lz * Lz + Ly * Ly);
    if (d2 >= vol(R) * vol(R)) return {0, 0, 0};
    const float att = _twFastInvSqrt(std::bit_cast<uint32_t>(d2)) - 1.0f / vol(R);
    return e.adds((dot * att) * e.k());
}

Rgb spotAdds(const Expect& e, TwV3d P, TwV3d Dir, float R, float cone, bool soft, const Vertex& v)
{
    const float Lx = vol(P.x) - v.p[0], Ly = vol(P.y) - v.p[1], Lz = vol(P.z) - v.p[2];
    const float dot = (vol(v.n[1]) * Ly + vol(v.n[2]) * Lz) + vol(v.n[0]) * Lx;
    if (std::bit_cast<int32_t>(dot) <= 0) return {0, 0, 0};
    const float d2 = Lx * Lx + (Lz * Lz + Ly * Ly);
    if (d2 >= vol(R) * vol(R)) return {0, 0, 0};
    const float q  = _twFastSqrt(std::bit_cast<uint32_t>(d2));
    const float mq = vol(-q);  // kept apart: rounding down, a − b·(−q) is not a + b·q
    const float Ex = Lx - vol(Dir.x) * mq, Ey = Ly - vol(Dir.y) * mq, Ez = Lz - vol(Dir.z) * mq;
    const float e2 = Ex * Ex + (Ey * Ey + Ez * Ez);
    const float c2 = (q * vol(cone)) * (q * vol(cone));
    if (e2 >= c2) return {0, 0, 0};
    float l = (dot * (_twFastInvSqrt(std::bit_cast<uint32_t>(d2)) - 1.0f / vol(R))) * e.k();
    if (soft) l = l * (1.0f - e2 / c2);
    return e.adds(l);
}

// Vertices around the lights with normals of several lengths and directions.
std::vector<Vertex> scatter()
{
    std::vector<Vertex> v;
    for (int i = 0; i < 24; i++) {
        const float t = float(i);
        v.push_back(vtx(0.37f * t - 3.1f, 0.21f * t * t * 0.05f - 1.3f, 0.77f - 0.13f * t, 0.3f + 0.011f * t,
                        0.9f - 0.07f * t, 0.41f));
    }
    return v;
}

class TwD3DLightTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(clumpEngineStart(dev));
        TwError e;
        TwErrorGet(&e);
    }
    void TearDown() override { std::fesetround(FE_TONEAREST); }
    FakeDevice                dev;
    const TpSurfaceProperties surface = {0.7f, 0.0f, 0.9f};
};

TEST_F(TwD3DLightTest, AmbientAddsTheColourTimesTheAmbientCoefficient)
{
    Lit      lit({vtx(0, 0, 0, 0, 0, 1), vtx(5, 5, 5, 0, 0, 0)});
    TpLight* l                     = lightOf(kTpLightAmbient, {1.0f, 0.5f, 0.0f, 1.0f});
    const TpSurfaceProperties one  = {1.0f, 0.0f, 0.0f};
    twD3DApplyLight(&lit.record, l, nullptr, 1.0f, &one);
    EXPECT_EQ(lit.record.data.litFlag, 1);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(lit.acc(i), (Rgb{255.0f, 127.5f, 0.0f}));
        EXPECT_EQ(lit.cam[i].colour[3], 0.0f);
    }
    // grey: one product, the same in every channel
    TpLight* g = lightOf(kTpLightAmbient, {0.3f, 0.3f, 0.3f, 1.0f});
    twD3DLightAmbient(&lit.record, g, nullptr, 1.0f, &surface);
    const float k = vol(vol(0.3f * surface.ambient) * 255.0f);
    EXPECT_EQ(lit.acc(0), (Rgb{255.0f + k, 127.5f + k, k}));
}

TEST_F(TwD3DLightTest, DirectionalLightsTheSideItShinesOn)
{
    // at vector (0, 0, -1): the light shines down onto normals (0, 0, 1)
    TwFrame* f = frameAt({0, 0, 9}, {0, 0, -1});
    Lit      lit({vtx(0, 0, 0, 0, 0, 1), vtx(0, 0, 0, 0, 0, -1), vtx(0, 0, 0, 0.6f, 0, 0.8f),
                  vtx(0, 0, 0, 1, 0, 0)});
    TpLight* l = lightOf(kTpLightDirectional, {0.5f, 0.25f, 1.0f, 1.0f}, f);
    twD3DLightDirectional(&lit.record, l, nullptr, 1.0f, &surface);
    const Expect e = {l->color, false, surface.diffuse};
    EXPECT_EQ(lit.acc(0), e.adds(1.0f * e.k()));
    EXPECT_EQ(lit.acc(0)[0], vol(0.5f * vol(vol(0.9f) * 255.0f)));  // 255 · D · C
    EXPECT_EQ(lit.acc(1), (Rgb{0, 0, 0}));  // from behind
    EXPECT_EQ(lit.acc(2), e.adds(vol(0.8f) * e.k()));
    EXPECT_EQ(lit.acc(3), (Rgb{0, 0, 0}));  // dot 0
    // without a frame nothing
    TpLight* loose = lightOf(kTpLightDirectional, {1, 1, 1, 1});
    Lit      again({vtx(0, 0, 0, 0, 0, 1)});
    twD3DLightDirectional(&again.record, loose, nullptr, 1.0f, &surface);
    EXPECT_EQ(again.acc(0), (Rgb{0, 0, 0}));
}

TEST_F(TwD3DLightTest, PointLightFallsOffLinearlyToItsRadius)
{
    TwFrame* f = frameAt({0, 0, 5}, {0, 0, 1});
    Lit      lit({vtx(0, 0, 0, 0, 0, 1), vtx(0, 0, -5, 0, 0, 1), vtx(0, 0, -6, 0, 0, 1)});
    TpLight* l = lightOf(kTpLightPoint, {1, 1, 1, 1}, f, 10.0f);
    const TpSurfaceProperties plain = {0, 0, 1.0f};
    twD3DLightPoint(&lit.record, l, nullptr, 1.0f, &plain);
    EXPECT_EQ(lit.acc(0), (Rgb{127.5f, 127.5f, 127.5f}));  // half way
    EXPECT_EQ(lit.acc(1), (Rgb{0, 0, 0}));                 // at the radius
    EXPECT_EQ(lit.acc(2), (Rgb{0, 0, 0}));                 // past it
}

// Every light kind over scattered vertices, grey and coloured, to the nearest
// and rounding down as inside a camera update; the inputs are such that double
// precision would give other bits and the two roundings differ.
TEST_F(TwD3DLightTest, ContributionsEqualTheFormulasBitForBit)
{
    const TwV3d P   = {0.9f, 1.7f, 2.3f};
    const TwV3d Dir = {-0.31f, -0.62f, -0.72f};
    TwFrame*    f   = frameAt(P, Dir);
    const float R   = 7.3f;
    const std::vector<Vertex> base = scatter();
    int doubleDiffers = 0, downDiffers = 0, lit = 0;
    std::vector<float> nearest;
    for (int mode : {FE_TONEAREST, FE_DOWNWARD}) {
        std::fesetround(mode);
        int at = 0;
        for (int type : {int(kTpLightPoint), int(kTpLightSpot), int(kTpLightSoftSpot), int(kTpLightDirectional)}) {
            for (TwRGBAReal c : {TwRGBAReal{0.83f, 0.83f, 0.83f, 1}, TwRGBAReal{0.83f, 0.41f, 0.17f, 1}}) {
                TpLight* l = lightOf(type, c, f, R);
                TpLightSetConeAngle(l, 0.61f);
                Lit run(base);
                twD3DApplyLight(&run.record, l, nullptr, 1.0f, &surface);
                const Expect e = {c, (l->object.object.privateFlags & kTpLightGrey) != 0, surface.diffuse};
                for (size_t i = 0; i < base.size(); i++) {
                    Rgb want;
                    if (type == kTpLightPoint)
                        want = pointAdds(e, P, R, base[i]);
                    else if (type == kTpLightDirectional) {
                        const float dx = vol(-Dir.x), dy = vol(-Dir.y), dz = vol(-Dir.z);
                        const float dot = (vol(base[i].n[1]) * dy + vol(base[i].n[2]) * dz) + vol(base[i].n[0]) * dx;
                        want = std::bit_cast<int32_t>(dot) <= 0 ? Rgb{0, 0, 0} : e.adds(dot * e.k());
                    } else
                        want = spotAdds(e, P, Dir, R, l->cone, type == kTpLightSoftSpot, base[i]);
                    EXPECT_EQ(run.acc(i), want) << "type " << type << " vertex " << i << " mode " << mode;
                    lit += want[0] != 0;
                    if (type == kTpLightPoint && mode == FE_TONEAREST) {
                        const Vertex& v  = base[i];
                        const double  Lx = double(P.x) - v.p[0], Ly = double(P.y) - v.p[1], Lz = double(P.z) - v.p[2];
                        const double  dd = Lx * Lx + Ly * Ly + Lz * Lz;
                        const double  dot = v.n[0] * Lx + v.n[1] * Ly + v.n[2] * Lz;
                        const double  wide = dot * (1.0 / std::sqrt(dd) - 1.0 / R) * surface.diffuse * 255.0 * c.red;
                        doubleDiffers += want[0] != 0 && float(wide) != run.acc(i)[0];
                    }
                    if (mode == FE_TONEAREST)
                        nearest.push_back(run.acc(i)[1]);
                    else
                        downDiffers += nearest[size_t(at)] != run.acc(i)[1];
                    ++at;
                }
                TpLightDestroy(l);
            }
        }
    }
    EXPECT_GT(lit, 20);
    EXPECT_GT(doubleDiffers, 0);
    EXPECT_GT(downDiffers, 0);
}

TEST_F(TwD3DLightTest, SpotsLightTheirConeAndSoftSpotsFadeToItsEdge)
{
    // the light at (0, 0, 10) shining down -z with a 45 degree cone
    TwFrame* f = frameAt({0, 0, 10}, {0, 0, -1});
    for (int type : {int(kTpLightSpot), int(kTpLightSoftSpot)}) {
        TpLight* l = lightOf(type, {1, 1, 1, 1}, f, 100.0f);
        Lit      unset({vtx(0, 0, 0, 0, 0, 1)});
        twD3DLightSpot(&unset.record, l, nullptr, 1.0f, &surface);
        EXPECT_EQ(unset.acc(0), (Rgb{0, 0, 0})) << "a cone never set is 0";
        TpLightSetConeAngle(l, 0.7853982f);
        // on the axis, inside the cone, outside it (the test compares the
        // distance from the axis point at the vertex's distance with that
        // distance times the tangent, which lets in up to 60 degrees here)
        Lit lit({vtx(0, 0, 0, 0, 0, 1), vtx(3, 0, 0, 0, 0, 1), vtx(20, 0, 0, 0, 0, 1)});
        twD3DApplyLight(&lit.record, l, nullptr, 1.0f, &surface);
        const Expect e    = {l->color, true, surface.diffuse};
        const float  full = (10.0f * (_twFastInvSqrt(std::bit_cast<uint32_t>(100.0f)) - 0.01f)) * e.k();
        EXPECT_EQ(lit.acc(0)[0], full);  // E = 0: no fading
        EXPECT_GT(lit.acc(1)[0], 0.0f);
        const float hard = spotAdds(e, {0, 0, 10}, {0, 0, -1}, 100, l->cone, false, lit.vertices[1])[0];
        EXPECT_EQ(lit.acc(1)[0], spotAdds(e, {0, 0, 10}, {0, 0, -1}, 100, l->cone, type == kTpLightSoftSpot,
                                           lit.vertices[1])[0]);
        if (type == kTpLightSoftSpot) {
            EXPECT_LT(lit.acc(1)[0], hard);
        }
        EXPECT_EQ(lit.acc(2), (Rgb{0, 0, 0}));
    }
}

TEST_F(TwD3DLightTest, AnObjectMatrixMovesScalesAndTurnsTheLight)
{
    // the object's frame doubles everything: its inverse halves the light's place and reach
    TwMatrix inverse = {};
    inverse.right = {0.5f, 0, 0};
    inverse.up    = {0, 0.5f, 0};
    inverse.at    = {0, 0, 0.5f};
    TwFrame* f    = frameAt({0, 0, 10}, {0, 0, -3});
    TpLight* l    = lightOf(kTpLightPoint, {1, 1, 1, 1}, f, 20.0f);
    Lit      lit({vtx(0, 0, 0, 0, 0, 1), vtx(0, 0, -5.5f, 0, 0, 1)});
    twD3DLightPoint(&lit.record, l, &inverse, 0.5f, &surface);
    const Expect e = {l->color, true, surface.diffuse};
    EXPECT_EQ(lit.acc(0), pointAdds(e, {0, 0, 5}, 10, lit.vertices[0]));
    EXPECT_EQ(lit.acc(1), (Rgb{0, 0, 0}));  // 10.5 away, past the halved radius
    // directions are normalised after the matrix
    TpLight* d = lightOf(kTpLightDirectional, {1, 1, 1, 1}, f);
    Lit      dl({vtx(0, 0, 0, 0, 0, 1)});
    twD3DLightDirectional(&dl.record, d, &inverse, 0.5f, &surface);
    const TwV3d turned = {0, 0, -1.5f};
    TwV3d       unit;
    _twV3dNormalize(&unit, &turned);
    EXPECT_EQ(dl.acc(0), e.adds(-unit.z * e.k()));
}

TEST_F(TwD3DLightTest, AppliesNothingWhenEveryVertexIsOutsideOnePlane)
{
    Lit lit({vtx(0, 0, 0, 0, 0, 1)});
    lit.level.andClip = kTwClipLeft;
    TpLight* l        = lightOf(kTpLightAmbient, {1, 1, 1, 1});
    twD3DApplyLight(&lit.record, l, nullptr, 1.0f, &surface);
    EXPECT_EQ(lit.record.data.litFlag, 0);
    EXPECT_EQ(lit.acc(0), (Rgb{0, 0, 0}));
}

TEST_F(TwD3DLightTest, TheColoursStageClampsLitSumsByTheirBitPatterns)
{
    struct Case {
        float in, out;
    };
    const Case cases[] = {{300.0f, 255.0f}, {-5.0f, 0.0f},   {-0.0f, 0.0f},   {255.0f, 255.0f},
                          {0.0f, 0.0f},     {127.9f, 127.9f}, {NAN, 255.0f}, {-INFINITY, 0.0f},
                          {255.2f, 255.0f}};
    for (const Case& k : cases) EXPECT_EQ(std::bit_cast<uint32_t>(twD3DClampChannel(k.in)), std::bit_cast<uint32_t>(k.out)) << k.in;

    Lit lit({vtx(0, 0, 0, 0, 0, 1), vtx(0, 0, 0, 0, 0, 1)});
    const float a[4] = {300.0f, -7.0f, 127.9f, 128.6f};
    const float b[4] = {254.5f, 3.5f, 0.0f, 300.0f};  // alpha is never clamped
    std::memcpy(lit.cam[0].colour, a, 16);
    std::memcpy(lit.cam[1].colour, b, 16);
    lit.record.data.litFlag = 1;
    std::fesetround(FE_DOWNWARD);
    twD3DLightColors(&lit.record);
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(lit.tl[0].diffuse, 0x80FF007Fu);
    EXPECT_EQ(lit.tl[1].diffuse, uint32_t(300) << 24 | 0xFE0300u);
    // unlit: no clamp; modulated: clamped, but the diffuse words are the mesh renderer's
    std::memcpy(lit.cam[0].colour, b, 16);
    lit.tl[0].diffuse       = 0;
    lit.record.data.litFlag = 0;
    twD3DLightColors(&lit.record);
    EXPECT_EQ(lit.tl[0].diffuse, uint32_t(300) << 24 | 0xFE0400u);  // to the nearest: 254.5 gives 254, 3.5 gives 4
    const float over[4] = {300.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(lit.cam[0].colour, over, 16);
    twD3DLightColors(&lit.record);
    EXPECT_EQ(lit.tl[0].diffuse, uint32_t(300) << 16);  // unlit sums are not clamped
    std::memcpy(lit.cam[0].colour, a, 16);
    lit.tl[0].diffuse             = 0x12345678;
    lit.record.data.litFlag       = 1;
    lit.record.data.geometryFlags = kTpGeometryModulateMaterialColor;
    twD3DLightColors(&lit.record);
    EXPECT_EQ(lit.tl[0].diffuse, 0x12345678u);
    EXPECT_EQ(lit.acc(0), (Rgb{255.0f, 0.0f, 127.9f}));
}


// Inputs where another order of the products, or the distance summed another
// way, gives other bits (all rounding down, as inside a camera update).
TEST_F(TwD3DLightTest, ProductsAndReachesInTheProgramsOrder)
{
    std::fesetround(FE_DOWNWARD);
    const float               c = vol(0.393091768f), A = vol(0.443938374f);
    const TpSurfaceProperties s = {A, 0.0f, A};
    // grey: (C.red · A) · 255, not C.red · (A · 255)
    const float k = vol(vol(c * A) * 255.0f);
    ASSERT_NE(std::bit_cast<uint32_t>(k), std::bit_cast<uint32_t>(vol(c * vol(A * 255.0f))));
    TwFrame* down = frameAt({0, 0, 9}, {0, 0, -1});
    struct Case {
        int32_t type;
        float   blue;
        Rgb     want;
    };
    const Case cases[] = {
        {kTpLightAmbient, c, {k, k, k}},
        {kTpLightDirectional, c, {k, k, k}},
        {kTpLightAmbient, 0.5f, {c * vol(A * 255.0f), c * vol(A * 255.0f), 0.5f * vol(A * 255.0f)}},
        {kTpLightDirectional, 0.5f, {c * vol(A * 255.0f), c * vol(A * 255.0f), vol(A * 255.0f) * 0.5f}},
    };
    for (const Case& t : cases) {
        Lit      lit({vtx(0, 0, 0, 0, 0, 1)});
        TpLight* l = lightOf(t.type, {c, c, t.blue, 1.0f}, down);
        twD3DApplyLight(&lit.record, l, nullptr, 1.0f, &s);
        EXPECT_EQ(lit.acc(0), t.want) << t.type << " " << t.blue;
        EXPECT_EQ(std::bit_cast<uint32_t>(lit.cam[0].colour[3]), 0u) << "alpha gets + 0.0";
    }

    // L.x² + (L.z² + L.y²) is exactly R²: out of reach (the other sum is a hair less)
    TwFrame*     origin = frameAt({0, 0, 0}, {1, 0, 0});
    const Vertex edge   = vtx(1.27608073f, 0.546171427f, 0.453519941f, -1, 0, 0);
    for (int32_t type : {kTpLightPoint, kTpLightSpot}) {
        Lit      lit({edge});
        TpLight* l = lightOf(type, {1, 1, 1, 1}, origin, 1.46026217f);
        TpLightSetConeAngle(l, 1.2f);
        twD3DApplyLight(&lit.record, l, nullptr, 1.0f, &surface);
        EXPECT_EQ(lit.acc(0), (Rgb{0, 0, 0})) << type;
    }
}

// The spot's axis is taken through the object's matrix and normalised: a
// vertex on the turned axis is lit, the cone narrower than 45 degrees.
TEST_F(TwD3DLightTest, ASpotsAxisTurnsWithTheObject)
{
    std::fesetround(FE_DOWNWARD);
    TwMatrix inverse = {};  // x' = 2x, y' = −2z, z' = 2y
    inverse.right    = {2, 0, 0};
    inverse.up       = {0, 0, 2};
    inverse.at       = {0, -2, 0};
    TwFrame* f       = frameAt({0, 0, 9}, {0, 0, -1});  // object space: at (0, −18, 0), axis +y
    for (int32_t type : {kTpLightSpot, kTpLightSoftSpot}) {
        TpLight* l = lightOf(type, {1, 1, 1, 1}, f, 10.0f);
        TpLightSetConeAngle(l, 0.5f);
        Lit lit({vtx(0, -13, 0, 0, -1, 0)});
        twD3DApplyLight(&lit.record, l, &inverse, 2.0f, &surface);
        EXPECT_GT(lit.acc(0)[0], 0.0f) << type;
    }
}

TEST_F(TwD3DLightTest, TheColoursStageSkipsABlockOutsideOnePlane)
{
    Lit lit({vtx(0, 0, 0, 0, 0, 1)});
    lit.level.andClip     = kTwClipLeft;
    lit.cam[0].colour[0]  = 300.0f;
    lit.tl[0].diffuse     = 0x12345678u;
    lit.record.data.litFlag = 1;
    twD3DLightColors(&lit.record);
    EXPECT_EQ(lit.tl[0].diffuse, 0x12345678u);
    EXPECT_EQ(lit.cam[0].colour[0], 300.0f);
}

}  // namespace
