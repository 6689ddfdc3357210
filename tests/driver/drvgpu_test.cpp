/*
 * Checks the GPU driver from start to screenshot: creating targets, clearing and presenting them
 * and saving what was drawn, with a real device and with the null one. A test that starts the
 * driver first loads a config text, creates a window and sets up video, in that order, and calls
 * drvGpuStop at the end. Results are read back through saved BMP files, the shown-frame counter,
 * the captured log and the FPU control words.
 */
#include "driver/drvgpu.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "driver/drvfpu.h"
#include "driver/drvpresent.h"
#include "platform/vslconfig.h"
#include "platform/vslwindow.h"
#include "support/drvstart.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {
LRESULT quietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return vslStandDefWindowProcA(window, message, wParam, lParam);
}

// The tests cast this to TwRGBA, so its four bytes must keep the order r, g, b, a.
struct Colour { uint8_t r, g, b, a; };

// The GPU tests run on this machine's Vulkan: Mesa's software driver under Xvfb.
class DrvGpu : public ::testing::Test {
protected:
    // googletest calls TearDown even after a fatal failure here, so drvGpuStop may run with
    // nothing started.
    void SetUp() override
    {
        drvTestPinGpuDriver();
        vslConfigLoadText("", "test.ini");
        window = vslWindowCreate("Test", 320, 240, quietProc, 0);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(drvGpuInitVideo(), 1);
        ASSERT_EQ(drvGpuStart(window), 1) << log.text();
    }
    void TearDown() override { drvGpuStop(); }

    // Built before SetUp runs, so it also holds the lines that drvGpuStart logs.
    LogCapture log;
    HWND       window = nullptr;
};

SDL_Color pixelAt(SDL_Surface* surface, int x, int y)
{
    SDL_Color c = {};
    SDL_ReadSurfacePixel(surface, x, y, &c.r, &c.g, &c.b, &c.a);
    return c;
}
}  // namespace

TEST_F(DrvGpu, ClearedTargetPresentsAndShootsItsColour)
{
    TempDir dir;
    // SetUp has already started the device, so the test relies on the driver reading this variable
    // after its start.
    EnvVar  shot("VSL_SHOT", dir.file("shot%d.bmp").c_str());
    EnvVar  frames("VSL_SHOT_FRAME", nullptr);
    EXPECT_TRUE(log.has("driver: SDL 3.")) << log.text();

    SDL_GPUTexture* colour = drvGpuCreateTarget(64, 48, 0);
    SDL_GPUTexture* depth  = drvGpuCreateTarget(64, 48, -1);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(depth, nullptr);
    // An alpha far from 255 gives the opaque check at the end of the test its meaning.
    const Colour want = {200, 100, 50, 7};
    EXPECT_EQ(drvGpuClear(colour, depth, (const TwRGBA*)&want, kDrvClearColour | kDrvClearDepth), 1);
    EXPECT_EQ(drvGpuPresent(colour, 0, 0, 64, 48), 1) << log.text();
    EXPECT_EQ(drvGpuShownFrames(), 1u);
    EXPECT_EQ(drvGpuPresent(colour, 0, 0, 64, 48), 1);  // only the first frame is shot

    SDL_Surface* image = SDL_LoadBMP(dir.file("shot1.bmp").c_str());
    ASSERT_NE(image, nullptr) << log.text();
    // The shot has the size of the presented area, not of the 320x240 window.
    EXPECT_EQ(image->w, 64);
    EXPECT_EQ(image->h, 48);
    for (int xy : {0, 20, 47}) {
        const SDL_Color c = pixelAt(image, xy, xy);
        EXPECT_EQ(c.r, 200);
        EXPECT_EQ(c.g, 100);
        EXPECT_EQ(c.b, 50);
    }
    SDL_DestroySurface(image);
    EXPECT_EQ(readFile(dir.file("shot2.bmp")), "");
    EXPECT_TRUE(log.has("driver: saved " + dir.file("shot1.bmp") + " (64x48)"));

    // An independent reader agrees.
    const std::string cmd = "convert " + dir.file("shot1.bmp") + " -format '%[pixel:p{10,10}]' info: 2>/dev/null";
    // If convert cannot run, the shell's message is discarded and n stays 0, so the test fails
    // instead of skipping this check.
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char text[128] = {};
    const size_t n = fread(text, 1, sizeof(text) - 1, pipe);
    pclose(pipe);
    EXPECT_GT(n, 0u);
    EXPECT_EQ(std::string(text), "srgba(200,100,50,1)");  // the clear is opaque

    drvGpuReleaseTexture(colour);
    drvGpuReleaseTexture(depth);
}

TEST_F(DrvGpu, ClearKeepsWhatItIsNotAskedToClear)
{
    TempDir dir;
    SDL_GPUTexture* colour = drvGpuCreateTarget(16, 16, 0);
    ASSERT_NE(colour, nullptr);
    const Colour red = {255, 0, 0, 255}, blue = {0, 0, 255, 255}, green = {0, 255, 0, 255};
    // Each call saves a new shot and samples it, so a check sees the target as it is at that
    // moment. A failed load leaves zeros, and SDL_DestroySurface accepts null.
    auto centre = [&](const char* name) {
        EXPECT_EQ(drvGpuSaveShot(colour, 16, 16, dir.file(name).c_str()), 1);
        SDL_Surface* image = SDL_LoadBMP(dir.file(name).c_str());
        SDL_Color    c     = {};
        if (image)
            c = pixelAt(image, 5, 5);
        SDL_DestroySurface(image);
        return c;
    };
    EXPECT_EQ(drvGpuClear(colour, nullptr, (const TwRGBA*)&red, kDrvClearColour), 1);
    // Blue is passed twice without the colour flag. Both calls must report success and change
    // nothing, which shows as red still being there in a.bmp.
    EXPECT_EQ(drvGpuClear(colour, nullptr, (const TwRGBA*)&blue, 0), 1);
    EXPECT_EQ(drvGpuClear(colour, nullptr, (const TwRGBA*)&blue, kDrvClearDepth), 1);  // no depth target
    SDL_Color c = centre("a.bmp");
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.b, 0);
    // without a depth target the colour part of a full clear still happens
    EXPECT_EQ(drvGpuClear(colour, nullptr, (const TwRGBA*)&green, kDrvClearColour | kDrvClearDepth), 1);
    c = centre("b.bmp");
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.g, 255);
    drvGpuReleaseTexture(colour);
}

namespace {
int gScrambles;
// What a GPU driver that changes the control words inside a call would do.
void scramble()
{
    gScrambles++;
    drvFpuSetX87(uint16_t((drvFpuX87() & 0xF0FF) | 0x0C00));  // single precision, toward zero
    // Both rounding bits are set whatever they were before. 0x8040 joins flush-to-zero for results
    // (0x8000) with denormals-are-zero for inputs (0x0040).
    drvFpuSetMxcsr(drvFpuMxcsr() | 0x6000u | 0x8040u);         // toward zero, flush to zero
}
}  // namespace

// Mesa leaves the control words alone, so a hook inside every bracket changes
// them; each step must give back the carried code's words, and reach the hook.
TEST(DrvGpuStart, CallsGiveBackTheControlWordsTheDriverChanged)
{
    drvTestPinGpuDriver();
    vslConfigLoadText("[video]\nvsync = 0\n", "test.ini");
    LogCapture log;
    HWND       window = vslWindowCreate("Test", 320, 240, quietProc, 0);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(drvGpuInitVideo(), 1);
    TempDir           dir;
    const DrvFpuState outside = drvFpuSave();
    const uint16_t    x87     = uint16_t((outside.x87 & 0xF0FF) | 0x0400);  // single precision, round down
    const uint32_t    sse     = drvFpuMxcsrFor(outside.mxcsr, x87);
    drvFpuSetX87(x87);
    drvFpuSetMxcsr(sse);
    // From here a bracketed call runs scramble, so words that are right afterwards were restored
    // and not merely left untouched.
    drvFpuSetBracketHook(scramble);
    SDL_GPUTexture* colour = nullptr;
    const Colour    grey   = {128, 128, 128, 255};
    struct Step {
        const char*           what;
        std::function<void()> run;
    };
    // The order matters: the target step needs the started device and fills colour, which the last
    // three steps use.
    const Step steps[] = {
        {"start", [&] { ASSERT_EQ(drvGpuStart(window), 1) << log.text(); }},
        {"target", [&] { ASSERT_NE(colour = drvGpuCreateTarget(8, 8, 0), nullptr); }},
        {"clear", [&] { EXPECT_EQ(drvGpuClear(colour, nullptr, (const TwRGBA*)&grey, kDrvClearColour), 1); }},
        {"present", [&] { EXPECT_EQ(drvGpuPresent(colour, 0, 0, 8, 8), 1); }},
        {"shot", [&] { EXPECT_EQ(drvGpuSaveShot(colour, 8, 8, dir.file("s.bmp").c_str()), 1); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Without this count a step that never reached a bracket would pass, because its words
        // would be unchanged.
        const int calls = gScrambles;
        step.run();
        EXPECT_GT(gScrambles, calls);
        EXPECT_EQ(drvFpuX87(), x87);
        EXPECT_EQ(drvFpuMxcsr() & 0xFFC0, sse & 0xFFC0);  // the sticky flags may change
        // A fatal assertion in a lambda leaves only that lambda, so the loop itself has to stop
        // before later steps use a missing device or target.
        if (HasFatalFailure())
            break;
    }
    // Removed before the words are restored, so the clean-up runs without scrambling and the hook
    // does not reach later tests.
    drvFpuSetBracketHook(nullptr);
    drvFpuRestore(outside);
    drvGpuReleaseTexture(colour);
    drvGpuStop();
}

TEST(DrvGpuStart, RefusesAForeignWindowHandle)
{
    LogCapture log;
    int        notAWindow = 0;
    EXPECT_EQ(drvGpuStart((HWND)&notAWindow), 0);
    EXPECT_TRUE(log.has("is not the game's SDL window"));
    EXPECT_EQ(drvGpuDevice(), nullptr);
}

TEST(DrvGpuStart, VsyncOffPicksAnUnpacedPresentMode)
{
    drvTestPinGpuDriver();
    vslConfigLoadText("[video]\nvsync = 0\n", "test.ini");
    LogCapture log;
    HWND       window = vslWindowCreate("Test", 320, 240, quietProc, 0);
    ASSERT_EQ(drvGpuInitVideo(), 1);
    ASSERT_EQ(drvGpuStart(window), 1);
    // Which line appears depends on the present modes the device offers: immediate, mailbox, or
    // neither, in which case vsync is kept.
    EXPECT_TRUE(log.has("driver: vsync off (immediate)") || log.has("driver: vsync off (mailbox)") ||
                log.has("keeping vsync"))
        << log.text();
    drvGpuStop();
    EXPECT_EQ(drvGpuDevice(), nullptr);
}

// A file without the key keeps the paced present mode: nothing about vsync is said.
TEST(DrvGpuStart, VsyncStaysOnByDefault)
{
    drvTestPinGpuDriver();
    vslConfigLoadText("[video]\nwidth = 320\n", "test.ini");
    LogCapture log;
    HWND       window = vslWindowCreate("Test", 320, 240, quietProc, 0);
    ASSERT_EQ(drvGpuInitVideo(), 1);
    ASSERT_EQ(drvGpuStart(window), 1);
    EXPECT_FALSE(log.has("vsync")) << log.text();
    drvGpuStop();
}

TEST(DrvGpuNull, DropsDrawsCountsPresentsAndShootsNothing)
{
    EnvVar gpu("VSL_GPU", "null");
    TempDir dir;
    EnvVar  shot("VSL_SHOT", dir.file("shot%d.bmp").c_str());
    vslConfigLoadText("", "test.ini");
    LogCapture log;
    HWND       window = vslWindowCreate("Test", 320, 240, quietProc, 0);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(drvGpuInitVideo(), 1);
    ASSERT_EQ(drvGpuStart(window), 1);
    EXPECT_TRUE(log.has("driver: null GPU: no device; draws dropped, presents counted, no screenshots"));
    EXPECT_EQ(drvGpuDevice(), nullptr);
    SDL_GPUTexture* colour = drvGpuCreateTarget(64, 48, 0);
    // There is no device to make a texture, so the driver returns a marker that it can recognise
    // later. A zero width is still refused with null.
    EXPECT_EQ(drvGpuIsNullTarget(colour), 1);
    EXPECT_EQ(drvGpuCreateTarget(0, 48, 0), nullptr);
    const Colour red = {255, 0, 0, 255};
    EXPECT_EQ(drvGpuClear(colour, nullptr, (const TwRGBA*)&red, kDrvClearColour), 1);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(drvGpuPresent(colour, 0, 0, 64, 48), 1);
    EXPECT_EQ(drvGpuShownFrames(), 3u);
    EXPECT_EQ(readFile(dir.file("shot1.bmp")), "");
    // The message names the file that frame 1 would have had, with %d already filled in.
    EXPECT_TRUE(log.has("driver: null GPU: no screenshots (" + dir.file("shot1.bmp") + ")"));
    drvGpuStop();
}
