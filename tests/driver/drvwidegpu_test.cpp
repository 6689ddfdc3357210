// The widescreen re-layout on the GPU, in a 16:9, a 21:9 and a tall window:
// the field of view, the bars and blurred sides beside full-screen pictures,
// and HUD packets at their anchors, read back at chosen pixels.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/QgeMods/qmath.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/vsl/qoverii.h"
#include "driver/drvgpu.h"
#include "driver/drvraster.h"
#include "driver/drvwide.h"
#include "driver/drvwidehud.h"
#include "platform/vslconfig.h"
#include "support/drvstart.h"
#include "support/hudpackets.h"
#include "support/im3dscene.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "tessel/camera/twcamera.h"
#include "tessel/im/twim2d.h"
#include "tessel/im/twim3d.h"
#include "tessel/im/twrenderstate.h"
#include "tessel/maths/twframe.h"
#include "tessel/raster/twraster.h"

namespace {
struct Rgb {
    int r, g, b;
};
// Blue is what begin() clears to, so blue at a pixel means that nothing was drawn there, while
// black has to come from the bars.
constexpr Rgb kBlue = {0, 0, 255}, kBlack = {0, 0, 0};

// The name becomes part of the test's name through shapeName, so it must be unique and hold only
// letters and digits.
struct Shape {
    const char* name;
    int32_t     w, h;
};
// The 4:3 bands are 480 wide from x = 80, 480 wide from x = 180, and 270 high from y = 185.
const Shape kShapes[] = {{"Wide16x9", 640, 360}, {"Wide21x9", 840, 360}, {"Tall", 360, 640}};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Shape.
void        PrintTo(const Shape& s, std::ostream* out) { *out << s.w << "x" << s.h; }

// A screen-sized camera inside its update, cleared to blue, in a window of that shape.
class DrvWideScreen : public ::testing::TestWithParam<Shape> {
protected:
    // A fatal failure here skips the test's body but not TearDown, which therefore has to cope
    // with a fixture only partly set up.
    void SetUp() override
    {
        w = GetParam().w, h = GetParam().h;
        ASSERT_NE(drvTestStartTessel(w, h, 32), nullptr) << log.text();
        // The list walker goes by these globals, so they must agree with the size of the rasters
        // below.
        gQtwScreenW = uint32_t(w);
        gQtwScreenH = uint32_t(h);
        camera      = TwCameraCreate();
        frame       = TwRasterCreate(w, h, 0, kTwRasterTypeCamera);
        z           = TwRasterCreate(w, h, 0, kTwRasterTypeZBuffer);
        ASSERT_TRUE(camera && frame && z);
        TwCameraSetFrame(camera, TwFrameCreate());
        TwCameraSetRaster(camera, frame);
        TwCameraSetZRaster(camera, z);
        // The planes at 1 and 10 enclose the square that the view test draws at distance 4.
        TwCameraSetNearClipPlane(camera, 1.0f);
        TwCameraSetFarClipPlane(camera, 10.0f);
    }
    // Opens the camera's update, which finish() closes. Its assertions return only from this
    // function, so tests wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    void begin()
    {
        ASSERT_NE(TwCameraBeginUpdate(camera), nullptr) << log.text();
        const TwRGBA clear = {0, 0, 255, 255};
        ASSERT_NE(TwCameraClear(camera, &clear, twCameraClearImage | twCameraClearZ), nullptr);
        TwRenderStateSet(twRsTextureRaster, nullptr);
        TwRenderStateSet(twRsFogEnable, reinterpret_cast<void*>(0));
        TwRenderStateSet(twRsVertexAlpha, reinterpret_cast<void*>(0));
        // Without the depth test, what is drawn later covers what was drawn earlier, whatever its
        // z.
        TwRenderStateSet(twRsZTestEnable, reinterpret_cast<void*>(0));
    }
    // Ends the update before the frame's texture is saved, then loads the saved file into shot,
    // which expectAt reads. It has to run before any pixel is checked.
    void finish()
    {
        ASSERT_NE(TwCameraEndUpdate(camera), nullptr);
        const std::string path = dir.file("shot.bmp");
        ASSERT_EQ(drvGpuSaveShot(drvRasterTexture(frame), w, h, path.c_str()), 1) << log.text();
        SDL_Surface* s = SDL_LoadBMP(path.c_str());
        ASSERT_NE(s, nullptr);
        // Fixes the byte order to red, green, blue, alpha, whatever format the bitmap was loaded
        // in; expectAt indexes the bytes on that basis.
        shot = SDL_ConvertSurface(s, SDL_PIXELFORMAT_RGBA32);
        SDL_DestroySurface(s);
    }
    void TearDown() override
    {
        if (drvGpuDevice())
            SDL_WaitForGPUIdle(drvGpuDevice());
        // Null when the test stopped before finish() had loaded a picture.
        if (shot)
            SDL_DestroySurface(shot);
    }
    void expectAt(double x, double y, Rgb want) const
    {
        // Truncation picks the pixel that contains the point. Rows are stepped by the surface's
        // pitch, which may be more than w * 4.
        const int      px = int(x), py = int(y);
        const uint8_t* p  = static_cast<const uint8_t*>(shot->pixels) + py * shot->pitch + px * 4;
        EXPECT_NEAR(p[0], want.r, 2) << px << "," << py;
        EXPECT_NEAR(p[1], want.g, 2) << px << "," << py;
        EXPECT_NEAR(p[2], want.b, 2) << px << "," << py;
    }
    // A point at a along the picture's cross axis (x on a wide screen, y on a tall one).
    void expectOnAxis(double a, Rgb want) const
    {
        // Tall means h / w above 3 / 4, compared in whole numbers: 360x640 gives 2560 > 1080,
        // 640x360 gives 1440 against 1920. The tests below use the same condition.
        if (h * 4 > w * 3)
            expectAt(w / 2.0, a, want);
        else
            expectAt(a, h / 2.0, want);
    }

    LogCapture   log;
    TempDir      dir;
    int32_t      w = 0, h = 0;
    TwCamera*    camera = nullptr;
    TwRaster*    frame  = nullptr;
    TwRaster*    z      = nullptr;
    SDL_Surface* shot   = nullptr;
};

std::string shapeName(const ::testing::TestParamInfo<Shape>& info) { return info.param.name; }

// Makes an 8x8 texture of a single colour, so that scaling and blurring inside it cannot alter
// what is read back. The caller destroys it.
TwRaster* uniformTexture(uint32_t bgra)
{
    TwRaster* t = TwRasterCreate(8, 8, 32, kTwRasterTypeTexture | 0x500);
    // The pointer is used only between lock and unlock, and rows are placed by the raster's
    // stride, which need not be 8 * 4.
    uint8_t*  p = TwRasterLock(t, 0, 1);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            std::memcpy(p + y * TwRasterGetStride(t) + x * 4, &bgra, 4);
    TwRasterUnlock(t);
    return t;
}

// Draws a textured quad over the whole window, corner to corner. The quad itself knows nothing of
// 4:3; fitting it into the band is left to the module under test.
void fullScreenPicture(TwRaster* texture, int32_t w, int32_t h)
{
    TwRenderStateSet(twRsTextureRaster, texture);
    const float  fw = float(w), fh = float(h);
    TwIm2DVertex v[4] = {{0, 0, 0, 1, 0xFFFFFFFFu, 0xFF000000u, 0, 0},
                         {fw, 0, 0, 1, 0xFFFFFFFFu, 0xFF000000u, 1, 0},
                         {fw, fh, 0, 1, 0xFFFFFFFFu, 0xFF000000u, 1, 1},
                         {0, fh, 0, 1, 0xFFFFFFFFu, 0xFF000000u, 0, 1}};
    TwIm2DRenderPrimitive(twPrimTypeTriFan, v, 4);
    // Unbinds the texture, so that the render state no longer refers to it when the caller
    // destroys it.
    TwRenderStateSet(twRsTextureRaster, nullptr);
}
}  // namespace

TEST_P(DrvWideScreen, PicturesKeepFourByThreeBetweenBlackBars)
{
    vslConfigLoadText("[video]\nmenus = 0\n", "test.ini");
    TwRaster* picture = uniformTexture(0xFFC86428u);  // (200, 100, 40)
    ASSERT_NO_FATAL_FAILURE(begin());
    fullScreenPicture(picture, w, h);
    ASSERT_NO_FATAL_FAILURE(finish());
    const DrvWideArea a = drvWideArea(w, h);
    const Rgb         pic = {200, 100, 40};
    // In 640x360 the samples are x = 40 and 78 for the bar, 82, 320 and 558 for the picture and
    // 562 for the other bar. Staying two pixels off each edge avoids depending on how the edge is
    // rounded.
    expectOnAxis(a.start / 2, kBlack);
    expectOnAxis(a.start - 2, kBlack);
    expectOnAxis(a.start + 2, pic);
    expectOnAxis(a.start + a.size / 2, pic);
    expectOnAxis(a.start + a.size - 2, pic);
    expectOnAxis(a.start + a.size + 2, kBlack);
    TwRasterDestroy(picture);
}

TEST_P(DrvWideScreen, PicturesHaveBlurredHalfBrightSides)
{
    vslConfigLoadText("", "test.ini");  // menus = 2
    TwRaster* picture = uniformTexture(0xFFC86428u);
    ASSERT_NO_FATAL_FAILURE(begin());
    fullScreenPicture(picture, w, h);
    ASSERT_NO_FATAL_FAILURE(finish());
    const DrvWideArea a    = drvWideArea(w, h);
    // Half of (200, 100, 40). As the picture has one colour, the blur leaves it alone and only the
    // dimming shows.
    const Rgb         half = {100, 50, 20};
    expectOnAxis(1, half);
    expectOnAxis(a.start - 2, half);
    expectOnAxis(a.start + 2, {200, 100, 40});
    expectOnAxis(a.start + a.size + 2, half);
    TwRasterDestroy(picture);
}

namespace {
// The HUD test's rectangle at the left, in the layout.
struct LayoutBox {
    int16_t x0, y0, x1, y1;
};
constexpr LayoutBox kLeft = {20, 40, 60, 80};
}  // namespace

TEST_P(DrvWideScreen, HudPacketsLandAtTheirAnchors)
{
    vslConfigLoadText("", "test.ini");  // hud 1, hud_aspect 178
    QoverItem* rect = gQoverPool0 + 5;
    hudItem(rect, kQoverRect, kLeft.x0, kLeft.y0, kLeft.x1, kLeft.y1, 0xFF0000);
    QoverItem* text = gQoverPool1 + kQoverPool1Items + 20;  // the second frame buffer
    // The low part of the handle, 21, is the index of text[1] within its frame buffer, so the two
    // glyphs form one text from 560 to 600 and share the right-hand anchor.
    hudItem(&text[0], kQoverGlyph, 560, 40, 580, 80, 0x00FF00, 0x1000 | 21);
    hudItem(&text[1], kQoverGlyph, 580, 40, 600, 80, 0x00FF00);
    uint8_t* run = gLmifPrim3DBufferGroup;
    // Taken alone, 300..319 would be anchored left and 320..340 right; as one run they span
    // 300..340 and are centred. The second packet must lie exactly 156 bytes after the first to
    // count as its neighbour.
    hudFt4(run, 300, 200, 319, 240, 0xFFFF00);  // touching: one line of text
    hudFt4(run + 156, 320, 200, 340, 240, 0xFFFF00);
    void* order[] = {rect, &text[0], &text[1], run, run + 156};
    for (int i = 0; i < 5; i++)
        hudLink(order[i], i + 1 < 5 ? order[i + 1] : nullptr);
    uint32_t head = hudHead(order[0]);

    // The drawer belongs to the module, not to the fixture, so it is set for this list and cleared
    // again after it.
    drvWideSetPacketDrawer(hudDrawFlat);
    ASSERT_NO_FATAL_FAILURE(begin());
    wideDrawList(&head);
    ASSERT_NO_FATAL_FAILURE(finish());
    drvWideSetPacketDrawer(nullptr);

    // Where each box lands: layout x scaled to the window, then into the 4:3
    // box against its side of the HUD area (or the middle), or on a tall
    // window the 4:3 band on y.
    const double sx = w / 640.0, sy = h / 480.0;
    // Works out the expected place independently of the module. In 840x360 the point (40, 60) on
    // side 1 scales to (52.5, 45); the box is 480 wide and the HUD area 641, so t = 99 and x =
    // 52.5 x 480 / 840 + 99 = 129. In 360x640 only y moves: 80 x 270 / 640 + 185 = 218.75.
    auto         mapped = [&](double lx, double ly, int side, double* x, double* y) {
        *x = lx * sx;
        *y = ly * sy;
        if (h * 4 > w * 3) {
            *y = *y * (0.75 * w) / h + (h - 0.75 * w) / 2;
            return;
        }
        const double box = 4.0 * h / 3.0;
        double       area = h * 1.78;
        // The area is never narrower than the 4:3 box nor wider than the window: in 640x360, 640.8
        // is cut to 640 and t is 0.
        area               = area < box ? box : area > w ? w : area;
        const int    t     = (w - int(area + 0.5)) / 2;
        const double u     = side == 1 ? t : side == 3 ? w - t - box : (w - box) / 2;
        *x                 = *x * box / w + u;
    };
    double x, y;
    mapped(40, 60, 1, &x, &y);
    expectAt(x, y, {255, 0, 0});
    mapped(590, 60, 3, &x, &y);
    expectAt(x, y, {0, 255, 0});
    mapped(330, 220, 2, &x, &y);
    expectAt(x, y, {255, 255, 0});
    // nothing where they would be unmoved
    if (h * 4 > w * 3)
        expectAt(kLeft.x0 * sx + 4, kLeft.y0 * sy + 4, kBlue);
    else
        expectAt(kLeft.x1 * sx - 2, (kLeft.y0 + kLeft.y1) / 2.0 * sy, kBlue);
}

TEST_P(DrvWideScreen, TheViewWidensWithTheWindow)
{
    vslConfigLoadText("", "test.ini");
    drvWideInstall();
    qmathInitTables();
    QtwCamera record = {};
    // The record borrows the fixture's camera, so the view window set through the hook is the one
    // the square is drawn with.
    record.camera    = camera;
    record.width     = w;
    record.height    = h;
    gQglCameraInterface.setFov(&record, 0x2000);  // the engine's window (0.5, 0.375)
    // on a wide window x = 0.375 w / h; on a tall one y = 0.5 h / w
    const bool   tall = h * 4 > w * 3;
    const double vx = tall ? 0.5 : 0.375 * w / h, vy = tall ? 0.5 * h / w : 0.375;

    ASSERT_NO_FATAL_FAILURE(begin());
    // a white square 2 x 2 at distance 4, both windings so that no culling hides it
    const float  c[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const int    order[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    std::vector<TwIm3DVertex> v;
    for (int i : order)
        v.push_back(im3DVertex(c[i][0], c[i][1], 4.0f, 0xFFFFFFFFu));
    // No matrix is passed, so the vertices are used as they are given. The square is centred on
    // the view axis, so mirroring would not move its edges.
    ASSERT_NE(TwIm3DTransform(v.data(), int32_t(v.size()), nullptr, 0), nullptr);
    EXPECT_EQ(TwIm3DRenderPrimitive(twPrimTypeTriList), 1);
    EXPECT_EQ(TwIm3DEnd(), 1);
    ASSERT_NO_FATAL_FAILURE(finish());

    // its edges at 1/4 of the way to the view window's edges
    const double left = w * (0.5 - 0.125 / vx), right = w * (0.5 + 0.125 / vx);
    const double top = h * (0.5 - 0.125 / vy), bottom = h * (0.5 + 0.125 / vy);
    const Rgb    white = {255, 255, 255};
    expectAt(left + 2, h / 2.0, white);
    expectAt(left - 2, h / 2.0, kBlue);
    expectAt(right - 2, h / 2.0, white);
    expectAt(right + 2, h / 2.0, kBlue);
    expectAt(w / 2.0, top + 2, white);
    expectAt(w / 2.0, top - 2, kBlue);
    expectAt(w / 2.0, bottom - 2, white);
    expectAt(w / 2.0, bottom + 2, kBlue);
}

INSTANTIATE_TEST_SUITE_P(Shapes, DrvWideScreen, ::testing::ValuesIn(kShapes), shapeName);
