/*
 * Tests the drawing of movie frames: DIBs handed to vslStandDrawDibDraw land on the movie target,
 * fitted by drvWideMovieRect into a 4:3 band, and the result is read back from BMP shots. The
 * DrvMovie fixture starts the GPU side on a small window and sets a one-entry mode list, whose
 * size is the target's size. A shot is asked for through two environment variables, a file pattern
 * and a list of draw numbers, set before the draw. TestDib colours pixels by position, so a
 * checked pixel tells which source pixel arrived there.
 */
#include "driver/drvmovie.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/drvgpu.h"
#include "driver/drvpresent.h"
#include "driver/drvsystem.h"
#include "driver/drvwide.h"
#include "platform/vslconfig.h"
#include "platform/vslwindow.h"
#include "support/drvstart.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {
HDC const kDc = HDC(kDrvMovieDc);

LRESULT quietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return vslStandDefWindowProcA(window, message, wParam, lParam);
}

// A 24-bit bottom-up DIB whose header is `headerSize` bytes; picture pixel (x, y)
// is red 10x, green 20y, blue 200.
struct TestDib {
    std::vector<uint8_t> bytes;
    // Points into bytes, so it holds only while the vector keeps its storage. Tests use it to
    // alter header fields after construction.
    BITMAPINFOHEADER*    header() { return (BITMAPINFOHEADER*)bytes.data(); }
    // `bits` goes into the header only; the buffer is laid out for 24 whatever it says. A negative
    // height, the mark of a top-down DIB, gets storage for its rows but no picture, since the loop
    // over y does not run. headerSize must be at least the 40 bytes copied in.
    TestDib(int32_t w, int32_t h, uint32_t headerSize = 40, int16_t bits = 24)
    {
        // Rows are padded to 4 bytes: 13 pixels take 39 bytes, and (39 + 3) & ~3 gives 40.
        const int32_t stride = (w * 3 + 3) & ~3;
        bytes.assign(headerSize + size_t(stride) * size_t(h > 0 ? h : -h), 0x77);
        BITMAPINFOHEADER hd = {};
        hd.biSize           = headerSize;
        hd.biWidth          = w;
        hd.biHeight         = h;
        hd.biPlanes         = 1;
        hd.biBitCount       = uint16_t(bits);
        std::memcpy(bytes.data(), &hd, sizeof hd);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) {
                // Picture row 0 is the top one, which a bottom-up DIB stores last, so row y goes
                // to h - 1 - y. The bytes are in blue, green, red order.
                uint8_t* p = &bytes[headerSize + size_t(h - 1 - y) * stride + size_t(x) * 3];
                p[0]       = 200;
                p[1]       = uint8_t(20 * y);
                p[2]       = uint8_t(10 * x);
            }
    }
};

// Replaces the mode list by one 32-bit entry and makes it current, without opening the driver on a
// display.
void setMode(int32_t width, int32_t height, int32_t fullscreen)
{
    drvState.modeCount   = 1;
    drvState.modes[0]    = {width, height, 32, fullscreen};
    drvState.currentMode = 0;
}

class DrvMovie : public ::testing::Test {
protected:
    // Loading empty settings drops what an earlier test configured, such as a movies or widescreen
    // value that would move the picture. The window has to exist before the GPU can start on it.
    void SetUp() override
    {
        drvTestPinGpuDriver();
        vslConfigLoadText("", "test.ini");
        window = vslWindowCreate("Movie", 160, 120, quietProc, 0);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(drvGpuInitVideo() && drvGpuStart(window));
        setMode(160, 120, 0);
    }
    // googletest runs this even when an assertion in SetUp failed. Setting the current mode to -1
    // keeps the entry made by setMode from staying in force.
    void TearDown() override
    {
        drvGpuStop();
        drvState.currentMode = -1;
    }
    HWND window = nullptr;
};

// Packs the channels as 0xRRGGBB, the form want() gives, whatever pixel format the BMP was loaded
// as.
uint32_t pixelAt(SDL_Surface* s, int x, int y)
{
    uint8_t r = 0, g = 0, b = 0, a = 0;
    SDL_ReadSurfacePixel(s, x, y, &r, &g, &b, &a);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}
// The colour TestDib puts at picture position (x, y). It is not cut to 8 bits, so it fits only
// positions where 10x and 20y stay below 256.
uint32_t want(int x, int y) { return uint32_t(10 * x) << 16 | uint32_t(20 * y) << 8 | 200; }

// With no current mode the client rectangle falls back to 640x480; otherwise it runs from (0, 0)
// to the mode's size, and a null rectangle returns 0. ReleaseDC turns down a handle other than the
// movie's, and each DrawDibOpen hands out the next number.
TEST(DrvMovieGdi, DeviceContextAndClientRectangle)
{
    EXPECT_EQ(vslStandGetDC(nullptr), kDc);
    EXPECT_EQ(vslStandReleaseDC(nullptr, kDc), 1);
    EXPECT_EQ(vslStandReleaseDC(nullptr, HDC(1)), 0);
    drvState.currentMode = -1;
    RECT r;
    ASSERT_EQ(vslStandGetClientRect(nullptr, &r), 1);
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 480);
    setMode(1024, 768, 1);
    vslStandGetClientRect(nullptr, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 1024);
    EXPECT_EQ(r.bottom, 768);
    EXPECT_EQ(vslStandGetClientRect(nullptr, nullptr), 0);
    const HANDLE a = vslStandDrawDibOpen(), b = vslStandDrawDibOpen();
    EXPECT_EQ(uintptr_t(b), uintptr_t(a) + 1);
    EXPECT_EQ(vslStandDrawDibClose(a), 1);
}

// On 1920x1080 the band is 1440 wide and starts at 240, so x becomes 240 + 0.75x. The strip from 2
// to 3 gives 241.5 and 242.25, both rounded to 242, hence width 0; the one from 1 to 2 gives 241
// to 242, width 1. A target width of 0 leaves the rectangle as it was.
TEST(DrvMovieWide, MoviesKeepFourByThreeUnlessStretched)
{
    // w and h are the target's size; in and out are x, y, width and height.
    struct Case { const char* ini; int32_t w, h; int32_t in[4], out[4]; };
    const Case kCases[] = {
        {"", 1920, 1080, {0, 0, 1920, 1080}, {240, 0, 1440, 1080}},
        {"[video]\nmovies = 1\n", 1920, 1080, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        {"[video]\nmovies = 2\n", 1920, 1080, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},  // only 0 moves them
        {"[video]\nmovies = -1\n", 1920, 1080, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        {"[video]\nwidescreen = 2\n", 1920, 1080, {0, 0, 1920, 1080}, {240, 0, 1440, 1080}},
        {"[video]\nwidescreen = 0\n", 1920, 1080, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        {"", 1920, 1080, {960, 100, 960, 540}, {960, 100, 720, 540}},
        {"", 600, 1000, {0, 0, 600, 1000}, {0, 275, 600, 450}},  // a tall target: the same on y
        // the corners are rounded, not the size: a thin strip may round to none
        {"", 600, 1000, {0, 999, 600, 1}, {0, 725, 600, 0}},
        {"", 1920, 1080, {2, 0, 1, 1080}, {242, 0, 0, 1080}},
        {"", 1920, 1080, {1, 0, 1, 1080}, {241, 0, 1, 1080}},
        // corners just under a half round down: 169.4995
        {"", 718, 394, {0, 0, 100, 394}, {96, 0, 73, 394}},
        {"", 718, 394, {100, 0, 50, 394}, {169, 0, 37, 394}},
        {"", 640, 480, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"", 0, 480, {10, 20, 30, 40}, {10, 20, 30, 40}},
    };
    for (const Case& c : kCases) {
        vslConfigLoadText(c.ini, "test.ini");
        int32_t r[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        drvWideMovieRect(r, c.w, c.h);
        EXPECT_EQ(std::vector<int32_t>(r, r + 4), std::vector<int32_t>(c.out, c.out + 4)) << c.w << "x" << c.h << " " << c.ini;
    }
}

TEST_F(DrvMovie, OddWidthFramesShowAndAreShot)
{
    TempDir        dir;
    EnvVar         shot("VSL_MOVIE_SHOT", dir.file("movie%d.bmp").c_str());
    EnvVar         frames("VSL_MOVIE_SHOT_FRAME", "2");
    LogCapture     log;
    TestDib        dib(13, 7, 44);  // a longer header: the pixels follow its own size
    const uint32_t shown = drvGpuShownFrames();
    // A target size of -1 takes the size of the source part: here the whole 13 x 7 frame, in the
    // next draw 4 x 3.
    ASSERT_EQ(vslStandDrawDibDraw(nullptr, kDc, 0, 0, -1, -1, dib.header(), nullptr, 0, 0, -1, -1, 0), 1);
    // a part of the frame elsewhere: ySrc counts from the bottom of the DIB
    ASSERT_EQ(vslStandDrawDibDraw(nullptr, kDc, 20, 30, -1, -1, dib.header(), nullptr, 1, 2, 4, 3, 0), 1);
    EXPECT_EQ(drvMovieDraws(), 2u);
    EXPECT_EQ(drvGpuShownFrames(), shown) << "movie frames are not shown frames";
    EXPECT_TRUE(readFile(dir.file("movie1.bmp")).empty());
    const std::string path = dir.file("movie2.bmp");
    EXPECT_TRUE(log.has("movie: draw 2: frame -1 of \"?\" into (20, 30, 4 x 3) of 160 x 120 -> " + path + "\n"))
        << log.text();
    SDL_Surface* s = SDL_LoadBMP(path.c_str());
    ASSERT_NE(s, nullptr) << SDL_GetError();
    EXPECT_EQ(s->w, 160);
    // The second shot still holds the first frame, because a draw does not clear the target.
    for (int y : {0, 3, 6})
        for (int x : {0, 7, 12})
            EXPECT_EQ(pixelAt(s, x, y), want(x, y)) << x << "," << y;
    EXPECT_EQ(pixelAt(s, 13, 0), 0u) << "the target starts black";
    // Source rows 2 to 4 from the bottom of 7 start at picture row 7 - 2 - 3 = 2. So (20, 30)
    // shows (1, 2), and the far corner (23, 32) shows (4, 4).
    EXPECT_EQ(pixelAt(s, 20, 30), want(1, 2));
    EXPECT_EQ(pixelAt(s, 23, 32), want(4, 4));
    SDL_DestroySurface(s);
}

// On a wide target a column of the picture is a 0.75-pixel strip of the 4:3
// band: where its corners round to one pixel it is drawn, else nothing is.
TEST_F(DrvMovie, AStripRoundedToNothingDrawsNothing)
{
    TempDir dir;
    EnvVar  shot("VSL_MOVIE_SHOT", dir.file("strip%d.bmp").c_str());
    EnvVar  frames("VSL_MOVIE_SHOT_FRAME", "1,2");
    setMode(320, 180, 1);  // the band: x 40 to 280
    TestDib dib(8, 8);
    // Here x becomes 40 + 0.75x. Columns 2 to 3 give 41.5 and 42.25, both 42, so nothing is drawn;
    // the next draw's 1 to 2 give 41 and 42, which is pixel column 41.
    ASSERT_EQ(vslStandDrawDibDraw(nullptr, kDc, 2, 0, 1, 8, dib.header(), nullptr, 0, 0, 1, 8, 0), 1);
    ASSERT_EQ(vslStandDrawDibDraw(nullptr, kDc, 1, 0, 1, 8, dib.header(), nullptr, 0, 0, 1, 8, 0), 1);
    // The empty draw still counts and still yields a shot, which is how its black columns can be
    // checked.
    EXPECT_EQ(drvMovieDraws(), 2u);
    for (int draw : {1, 2}) {
        SDL_Surface* s = SDL_LoadBMP(dir.file("strip" + std::to_string(draw) + ".bmp").c_str());
        ASSERT_NE(s, nullptr) << SDL_GetError();
        ASSERT_EQ(s->w, 320);
        for (int y : {0, 7})
            for (int x : {40, 41, 42, 43})
                EXPECT_EQ(pixelAt(s, x, y), draw == 2 && x == 41 ? want(0, y) : 0u) << draw << ": " << x << "," << y;
        SDL_DestroySurface(s);
    }
}

// A shot path alone is not enough: the draw succeeds and no file is written.
TEST_F(DrvMovie, WithoutAFrameListNoShotIsTaken)
{
    TempDir dir;
    EnvVar  shot("VSL_MOVIE_SHOT", dir.file("m.bmp").c_str());
    EnvVar  frames("VSL_MOVIE_SHOT_FRAME", nullptr);
    TestDib dib(8, 8);
    ASSERT_EQ(vslStandDrawDibDraw(nullptr, kDc, 0, 0, 16, 16, dib.header(), nullptr, 0, 0, -1, -1, 0), 1);
    EXPECT_TRUE(readFile(dir.file("m.bmp")).empty());
}

TEST_F(DrvMovie, RefusesWhatItCannotDrawWithOneMessage)
{
    LogCapture log;
    TestDib    wide32(8, 8, 40, 32), topDown(8, -8), good(8, 8), cut(8, 8), longest(8, 8, 124), longer(8, 8, 125);
    // Eight pixels of 3 bytes need no padding, so the rows take 24 * 8 = 192 bytes. The other DIBs
    // leave this field 0, which is accepted.
    cut.header()->biSizeImage = 24 * 8 - 1;  // one byte short of its rows
    struct Case { HDC dc; BITMAPINFOHEADER* h; int x, y, w, hh, sx, sy, sw, sh; };
    // The 32-bit DIB has to come first: only the first refusal is logged, and the checks below
    // look for its depth in that message. At the edges, 155 + 8 passes the target's 160, and 2 + 7
    // passes the frame's 8.
    const Case kCases[] = {
        {kDc, wide32.header(), 0, 0, -1, -1, 0, 0, -1, -1},
        {kDc, topDown.header(), 0, 0, -1, -1, 0, 0, -1, -1},
        {kDc, cut.header(), 0, 0, -1, -1, 0, 0, -1, -1},
        {kDc, nullptr, 0, 0, -1, -1, 0, 0, -1, -1},
        {HDC(1), good.header(), 0, 0, -1, -1, 0, 0, -1, -1},
        {kDc, good.header(), 155, 0, -1, -1, 0, 0, -1, -1},  // past the target's right edge
        {kDc, good.header(), 0, 0, -1, -1, 2, 0, 7, -1},      // past the frame's right edge
        {kDc, good.header(), 0, 0, -1, -1, 0, 2, -1, 7},      // past its top
        {kDc, good.header(), -1, 0, -1, -1, 0, 0, -1, -1},
        {kDc, good.header(), 0, 0, 8, 8, 0, 0x7FFFFFFF, 8, 0x7FFFFFFF},  // its y wraps in 32 bits to row 10
        {kDc, good.header(), 0, 0, 8, 8, 0, 0x7FFFFFFF, 8, -1},
        {kDc, longer.header(), 0, 0, -1, -1, 0, 0, -1, -1},  // no header is that long: where are the pixels?
    };
    for (const Case& c : kCases)
        EXPECT_EQ(vslStandDrawDibDraw(nullptr, c.dc, c.x, c.y, c.w, c.hh, c.h, nullptr, c.sx, c.sy, c.sw, c.sh, 0), 0);
    EXPECT_TRUE(log.has("movie: DrawDibDraw: unsupported call (DC 0xbad0dc1, device ")) << log.text();
    EXPECT_TRUE(log.has(", 32 bits, compression 0)\n"));
    EXPECT_EQ(log.text().find("movie: "), log.text().rfind("movie: ")) << "one message for the process";
    EXPECT_EQ(drvMovieDraws(), 0u);
    // The refusals leave nothing behind: the same DIB draws once its arguments fit. A header of
    // 124 bytes is accepted where 125 was not.
    EXPECT_EQ(vslStandDrawDibDraw(nullptr, kDc, 0, 0, -1, -1, good.header(), nullptr, 0, 0, -1, -1, 0), 1);
    EXPECT_EQ(vslStandDrawDibDraw(nullptr, kDc, 0, 0, -1, -1, longest.header(), nullptr, 0, 0, -1, -1, 0), 1);
    // with the bits apart, the header's own size does not place them
    good.header()->biSize = 0xFFFFFFFF;
    EXPECT_EQ(vslStandDrawDibDraw(nullptr, kDc, 0, 0, -1, -1, good.header(), good.bytes.data() + 40, 0, 0, -1, -1, 0), 1);
}
}  // namespace
