#include "driver/drvwide2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "driver/drvbatch.h"
#include "driver/drvwide.h"
#include "platform/vslconfig.h"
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
TwIm2DVertex vtx(float x, float y, uint32_t diffuse = 0xFF808080u, float u = 0, float v = 0)
{
    return {x, y, 0.5f, 1.0f, diffuse, 0xFF000000u, u, v};
}

std::vector<float> xs(const std::vector<TwIm2DVertex>& v)
{
    std::vector<float> out;
    for (const TwIm2DVertex& p : v)
        out.push_back(p.x);
    return out;
}

// A polygon clipped to lo <= x <= hi in double precision, the reference for the fan clip.
std::vector<TwIm2DVertex> referenceClip(std::vector<TwIm2DVertex> poly, double lo, double hi)
{
    for (int pass = 0; pass < 2; pass++) {
        const double bound = pass ? hi : lo;
        auto inside = [&](const TwIm2DVertex& p) { return pass ? p.x <= bound : p.x >= bound; };
        std::vector<TwIm2DVertex> out;
        for (size_t i = 0; i < poly.size(); i++) {
            const TwIm2DVertex &p = poly[i], &q = poly[(i + 1) % poly.size()];
            if (inside(p))
                out.push_back(p);
            if (inside(p) != inside(q)) {
                const double t = (bound - p.x) / (double(q.x) - p.x);
                out.push_back(vtx(float(bound), float(p.y + (double(q.y) - p.y) * t)));
            }
        }
        poly = out;
    }
    return poly;
}
}  // namespace

TEST(DrvWide2D, ElementsSpanningTheWidthAreFadesOrPictures)
{
    struct Case { float x0, x1; int textured; int32_t want; };
    const Case kCases[] = {
        {6, 1914, 0, kDrvWideFlatFull},  // within 2 x 1920 / 640 = 6 of both edges
        {6, 1914, 1, kDrvWidePictureFull},
        {-50, 2000, 1, kDrvWidePictureFull},
        {6.5f, 1914, 1, kDrvWideOther},
        {6.004f, 1914, 1, kDrvWideOther},  // just past the edge
        {0, 1913.5f, 0, kDrvWideOther},
        {100, 300, 1, kDrvWideOther},
    };
    for (const Case& c : kCases) {
        const TwIm2DVertex v[3] = {vtx(c.x0, 0), vtx((c.x0 + c.x1) / 2, 50), vtx(c.x1, 10)};
        EXPECT_EQ(drvWideClassify(v, 3, 1920, c.textured), c.want) << c.x0 << ".." << c.x1;
    }
    WideConfig config = {};
    config.menus      = 2;
    config.hud        = 1;
    EXPECT_EQ(drvWideMoves(kDrvWideFlatFull, &config), 0);
    EXPECT_EQ(drvWideMoves(kDrvWidePictureFull, &config), 1);
    EXPECT_EQ(drvWideMoves(kDrvWideOther, &config), 1);
    config.menus = 1;
    config.hud   = 2;
    EXPECT_EQ(drvWideMoves(kDrvWidePictureFull, &config), 0);
    EXPECT_EQ(drvWideMoves(kDrvWideOther, &config), 0);
}

TEST(DrvWide2D, MappingIntoTheFourByThreeAreaAndTheHudSides)
{
    struct Case {
        int32_t w, h, anchor, hudAspect;
        float   in;  // x, or y on a tall screen
        float   want;
        double  lo, hi;
    };
    const Case kCases[] = {
        // 16:9 with hud_aspect 178: the HUD area clamps to the window, t = 0
        {1920, 1080, kDrvHudLeft, 178, 60, 45, 0, 1440},
        {1920, 1080, kDrvHudCentre, 178, 60, 285, 240, 1680},
        {1920, 1080, kDrvHudRight, 178, 60, 525, 480, 1920},
        {1920, 1080, kDrvHudNone, 178, 60, 285, 240, 1680},
        // 21:9: A = 1922.4 rounds to 1922, t = (2560 - 1922) / 2 = 319
        {2560, 1080, kDrvHudLeft, 178, 60, 60.0f * 1440 / 2560 + 319, 319, 1759},
        {2560, 1080, kDrvHudRight, 178, 60, 60.0f * 1440 / 2560 + 801, 801, 2241},
        {2560, 1080, kDrvHudCentre, 178, 60, 60.0f * 1440 / 2560 + 560, 560, 2000},
        {2560, 1080, kDrvHudLeft, 0, 60, 60.0f * 1440 / 2560, 0, 1440},              // the whole window
        {2560, 1080, kDrvHudRight, 100, 60, 60.0f * 1440 / 2560 + 560, 560, 2000},   // at least 4:3 wide
        // a tall screen: the 4:3 band on y, whatever the anchor
        {1080, 1920, kDrvHudLeft, 178, 100, 100.0f * 810 / 1920 + 555, 555, 1365},
        // 3:2 is wide: the sides to the window's edges; 5:4 is tall
        {1200, 800, kDrvHudLeft, 178, 60, float(60 * (3200.0 / 3) / 1200), 0, 3200.0 / 3},
        {1200, 800, kDrvHudRight, 178, 60, float(60 * (3200.0 / 3) / 1200 + (1200 - 3200.0 / 3)), 1200 - 3200.0 / 3,
         1200},
        {1000, 800, kDrvHudLeft, 178, 100, 100.0f * 750 / 800 + 25, 25, 775},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " anchor " << c.anchor << " aspect " << c.hudAspect);
        TwIm2DVertex  v = vtx(c.in, c.in);
        DrvWideBounds b = drvWideMapHud(&v, 1, c.w, c.h, c.anchor, c.hudAspect);
        const bool    tall = c.h * 4 > c.w * 3;
        EXPECT_EQ(b.axis, tall ? 1 : 0);
        EXPECT_FLOAT_EQ(tall ? v.y : v.x, c.want);
        EXPECT_FLOAT_EQ(tall ? v.x : v.y, c.in);  // the other axis stays
        EXPECT_DOUBLE_EQ(b.lo, c.lo);
        EXPECT_DOUBLE_EQ(b.hi, c.hi);
    }
}

TEST(DrvWide2D, LinesAreDroppedOrCutAtTheBounds)
{
    const DrvWideBounds b = {0, 100, 200};
    const std::vector<TwIm2DVertex> in = {
        vtx(10, 0), vtx(90, 10),                               // both below: dropped
        vtx(50, 0, 0xFF000000u), vtx(150, 100, 0xFF0000FFu),   // one end below
        vtx(120, 5), vtx(180, 6),                              // inside: kept
        vtx(0, 0, 0x00FF0000u), vtx(300, 300, 0xFF00FF00u),    // across both bounds
        vtx(210, 0), vtx(400, 0),                              // both above: dropped
        vtx(7, 7),                                             // no partner
    };
    std::vector<TwIm2DVertex> out(in.size());
    ASSERT_EQ(drvWideClipLines(in.data(), int32_t(in.size()), b, out.data()), 6);
    out.resize(6);
    EXPECT_EQ(xs(out), (std::vector<float>{100, 150, 120, 180, 100, 200}));
    EXPECT_FLOAT_EQ(out[0].y, 50);
    // half way from blue 0 to 255: 127.5 rounds to 128
    EXPECT_EQ(out[0].diffuse, 0xFF000080u);
    EXPECT_FLOAT_EQ(out[4].y, 100);
    EXPECT_FLOAT_EQ(out[5].y, 200);
    // a third and two thirds of the way, each byte on its own
    EXPECT_EQ(out[4].diffuse, 0x55AA5500u);
    EXPECT_EQ(out[5].diffuse, 0xAA55AA00u);

    // a vertex without a partner is left out even when one follows in memory
    EXPECT_EQ(drvWideClipLines(in.data(), 3, b, out.data()), 0);
    // just under a half rounds down: 5 x 100 / 1001 = 0.4995
    const TwIm2DVertex nearHalf[2] = {vtx(0, 0, 0xFF000000u), vtx(1001, 0, 0xFF000005u)};
    ASSERT_EQ(drvWideClipLines(nearHalf, 2, {0, 100, 2000}, out.data()), 2);
    EXPECT_EQ(out[0].diffuse, 0xFF000000u);
}

TEST(DrvWide2D, FansAreClippedAsPolygonsConvexOrNot)
{
    const DrvWideBounds b = {0, 100, 200};
    // a quad sticking out on the left
    const std::vector<TwIm2DVertex> quad = {vtx(50, 0), vtx(150, 0), vtx(150, 100), vtx(50, 100)};
    std::vector<TwIm2DVertex> temp(64), out(64);
    ASSERT_EQ(drvWideClipFan(quad.data(), 4, b, temp.data(), out.data()), 4);
    EXPECT_EQ(xs({out.begin(), out.begin() + 4}), (std::vector<float>{100, 150, 150, 100}));
    // a triangle is the smallest fan that is kept
    const std::vector<TwIm2DVertex> tri = {vtx(110, 0), vtx(190, 0), vtx(150, 50)};
    EXPECT_EQ(drvWideClipFan(tri.data(), 3, b, temp.data(), out.data()), 3);

    // A comb around a point inside: every tooth crossing the lower bound adds a
    // vertex, more than count + 2 in all.
    std::vector<TwIm2DVertex> comb = {vtx(190, 50)};
    for (int i = 0; i < 12; i++)
        comb.push_back(vtx(i % 2 ? 120.0f : 20.0f, float(i * 10)));
    const int32_t n   = int32_t(comb.size());
    const auto    ref = referenceClip(comb, b.lo, b.hi);
    ASSERT_GT(ref.size(), size_t(n + 2));
    temp.assign(size_t(drvWideClipCapacity(n)), {});
    out.assign(size_t(drvWideClipCapacity(drvWideClipCapacity(n))), {});
    ASSERT_EQ(drvWideClipFan(comb.data(), n, b, temp.data(), out.data()), int32_t(ref.size()));
    for (size_t i = 0; i < ref.size(); i++) {
        EXPECT_FLOAT_EQ(out[i].x, ref[i].x) << i;
        EXPECT_FLOAT_EQ(out[i].y, ref[i].y) << i;
    }

    // wholly outside, or a sliver left with fewer than three vertices
    const std::vector<TwIm2DVertex> left = {vtx(0, 0), vtx(50, 0), vtx(50, 50)};
    EXPECT_EQ(drvWideClipFan(left.data(), 3, b, temp.data(), out.data()), 0);
}

namespace {
struct Drawn {
    int32_t                   type;
    std::vector<TwIm2DVertex> vertices;
    int32_t                   uiMode;
};
std::vector<Drawn> gDrawn;

int32_t recordPrimitive(int32_t type, TwIm2DVertex* v, int32_t count)
{
    gDrawn.push_back({type, std::vector<TwIm2DVertex>(v, v + count), drvDrawUiMode()});
    return 7;
}

// The funnel over a recording slot, on a null GPU, inside a camera update of a
// screen-sized frame raster.
class DrvWideFunnel : public ::testing::Test {
protected:
    void start(int32_t w, int32_t h, const char* ini = "", int32_t rasterW = 0)
    {
        ASSERT_NE(drvTestStartTessel(320, 240, 32), nullptr) << log.text();
        vslConfigLoadText(ini, "test.ini");
        twD3DEngineDevice->im2DRenderPrimitive = recordPrimitive;
        drvWideInstall2D();
        ASSERT_EQ(twD3DEngineDevice->im2DRenderPrimitive, wideIm2DPrimitive);
        gQtwScreenW = uint32_t(w);
        gQtwScreenH = uint32_t(h);
        camera      = TwCameraCreate();
        TwRaster* frame = TwRasterCreate(rasterW ? rasterW : w, h, 0, kTwRasterTypeCamera);
        ASSERT_TRUE(camera && frame);
        TwCameraSetFrame(camera, TwFrameCreate());
        TwCameraSetRaster(camera, frame);
        ASSERT_NE(TwCameraBeginUpdate(camera), nullptr);
        texture = TwRasterCreate(4, 4, 32, kTwRasterTypeTexture);
        gDrawn.clear();
    }
    static void textured(TwRaster* raster) { TwRenderStateSet(twRsTextureRaster, raster); }
    int32_t draw(int32_t type, std::vector<TwIm2DVertex> v)
    {
        return TwIm2DRenderPrimitive(type, v.data(), int32_t(v.size()));
    }
    static std::vector<TwIm2DVertex> rect(float x0, float y0, float x1, float y1)
    {
        return {vtx(x0, y0), vtx(x1, y0), vtx(x1, y1), vtx(x0, y1)};
    }
    // a full-screen menu picture, then an untextured HUD box at x 60..100
    void menuThenHud()
    {
        textured(texture);
        draw(twPrimTypeTriFan, rect(0, 0, 1920, 1080));
        textured(nullptr);
        draw(twPrimTypeTriFan, rect(60, 0, 100, 50));
    }

    EnvVar     gpu{"VSL_GPU", "null"};
    LogCapture log;
    TwCamera*  camera  = nullptr;
    TwRaster*  texture = nullptr;
};
}  // namespace

TEST_F(DrvWideFunnel, OnlyScreenSizedCameraDrawsAreTouched)
{
    ASSERT_NO_FATAL_FAILURE(start(1920, 1080, "", 1024));
    EXPECT_EQ(draw(twPrimTypeTriFan, rect(60, 0, 100, 50)), 7);
    ASSERT_EQ(gDrawn.size(), 1u);
    EXPECT_EQ(xs(gDrawn[0].vertices), (std::vector<float>{60, 100, 100, 60}));
    EXPECT_EQ(gDrawn[0].uiMode, 0);
    EXPECT_TRUE(log.has("wide: Im2D funnel wrapped (fpIm2DRenderPrimitive); ui_filter 2\n")) << log.text();
}

TEST_F(DrvWideFunnel, FourByThreeScreensTakeOnlyTheInterfaceFilter)
{
    ASSERT_NO_FATAL_FAILURE(start(1024, 768));
    EXPECT_EQ(draw(twPrimTypeTriFan, rect(-60, 0, 100, 50)), 7);
    ASSERT_EQ(gDrawn.size(), 1u);
    EXPECT_EQ(xs(gDrawn[0].vertices), (std::vector<float>{-60, 100, 100, -60}));
    EXPECT_EQ(gDrawn[0].uiMode, 2);
    EXPECT_EQ(drvDrawUiMode(), 0);
}

TEST_F(DrvWideFunnel, PicturesAreBlurredBesideAndMovedIntoTheMiddle)
{
    ASSERT_NO_FATAL_FAILURE(start(1920, 1080));
    textured(texture);
    EXPECT_EQ(draw(twPrimTypeTriFan, rect(0, 0, 1920, 1080)), 7);
    ASSERT_EQ(gDrawn.size(), 2u);
    EXPECT_EQ(gDrawn[0].uiMode, 3);  // stretched and blurred first
    EXPECT_EQ(xs(gDrawn[0].vertices), (std::vector<float>{0, 1920, 1920, 0}));
    EXPECT_EQ(gDrawn[1].uiMode, 2);
    EXPECT_EQ(xs(gDrawn[1].vertices), (std::vector<float>{240, 1680, 1680, 240}));

    gDrawn.clear();  // a full-screen fade is never moved
    textured(nullptr);
    EXPECT_EQ(draw(twPrimTypeTriFan, rect(0, 0, 1920, 1080)), 7);
    ASSERT_EQ(gDrawn.size(), 1u);
    EXPECT_EQ(xs(gDrawn[0].vertices), (std::vector<float>{0, 1920, 1920, 0}));
}

TEST_F(DrvWideFunnel, StretchedMenusAndHudStayWhereTheyAre)
{
    ASSERT_NO_FATAL_FAILURE(start(1920, 1080, "[video]\nmenus = 1\nhud = 2\nui_filter = 1\n"));
    menuThenHud();
    ASSERT_EQ(gDrawn.size(), 2u);
    EXPECT_EQ(xs(gDrawn[0].vertices), (std::vector<float>{0, 1920, 1920, 0}));
    EXPECT_EQ(xs(gDrawn[1].vertices), (std::vector<float>{60, 100, 100, 60}));
    EXPECT_EQ(gDrawn[1].uiMode, 1);
}

// Values outside the settings' lists: menus and hud 3 as 0 (bars, moved, no
// blur; the HUD in the middle), ui_filter 3 said and taken as 0.
TEST_F(DrvWideFunnel, MenusAndHudOutsideTheirListsActAsZero)
{
    ASSERT_NO_FATAL_FAILURE(start(1920, 1080, "[video]\nmenus = 3\nhud = 3\nui_filter = 3\n"));
    EXPECT_TRUE(log.has("wide: ui_filter 3 out of range (0..2), using 0\n")) << log.text();
    menuThenHud();
    ASSERT_EQ(gDrawn.size(), 2u);
    EXPECT_EQ(xs(gDrawn[0].vertices), (std::vector<float>{240, 1680, 1680, 240}));
    EXPECT_EQ(gDrawn[0].uiMode, 0);
    EXPECT_EQ(xs(gDrawn[1].vertices), (std::vector<float>{285, 315, 315, 285}));
}

TEST_F(DrvWideFunnel, HudElementsAreMovedThenClipped)
{
    ASSERT_NO_FATAL_FAILURE(start(1920, 1080));
    // a line list wholly left of the screen is dropped
    EXPECT_EQ(draw(twPrimTypeLineList, {vtx(-400, 0), vtx(-330, 10)}), 1);
    EXPECT_TRUE(gDrawn.empty());
    // a fan reaching left of the screen is cut at the 4:3 area
    EXPECT_EQ(draw(twPrimTypeTriFan, rect(-80, 0, 80, 40)), 7);
    ASSERT_EQ(gDrawn.size(), 1u);
    EXPECT_EQ(xs(gDrawn[0].vertices), (std::vector<float>{240, 300, 300, 240}));
    EXPECT_EQ(gDrawn[0].type, twPrimTypeTriFan);
    // anchored right: the right side of the HUD area
    gDrawn.clear();
    gHudAnchor = kDrvHudRight;
    draw(twPrimTypeTriFan, rect(1800, 0, 2000, 40));
    gHudAnchor = 0;
    ASSERT_EQ(gDrawn.size(), 1u);
    EXPECT_EQ(xs(gDrawn[0].vertices), (std::vector<float>{1830, 1920, 1920, 1830}));
    // a non-convex fan cut into more vertices than it had, on the left side of the HUD
    gDrawn.clear();
    std::vector<TwIm2DVertex> comb = {vtx(500, 50)};
    for (int i = 0; i < 16; i++)
        comb.push_back(vtx(i % 2 ? 200.0f : -600.0f, float(i * 10)));
    gHudAnchor = kDrvHudLeft;
    draw(twPrimTypeTriFan, comb);
    gHudAnchor = 0;
    ASSERT_EQ(gDrawn.size(), 1u);
    EXPECT_EQ(gDrawn[0].vertices.size(), comb.size() + 8);
    for (const TwIm2DVertex& p : gDrawn[0].vertices)
        EXPECT_GE(p.x, 0.0f);
}
