/*
 * Presents a small target repeatedly and checks which frames are counted, which are saved as
 * pictures and when the process ends. Environment variables choose the picture path, the frame
 * numbers and the quitting frame, and startWithTarget() brings up the driver after they are set.
 * The frame count links the cases: ordinary presents advance it, while uncounted and movie
 * presents leave it alone. Picture files are then looked for by number, an empty read standing for
 * a frame that was not saved.
 */
#include "driver/drvpresent.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/drvgpu.h"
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

// Order matters: the GPU driver is pinned and the settings loaded before the window exists, and
// the window must exist before the device starts on it. A null return means some step failed.
SDL_GPUTexture* startWithTarget()
{
    drvTestPinGpuDriver();
    vslConfigLoadText("", "test.ini");
    HWND window = vslWindowCreate("Test", 160, 120, quietProc, 0);
    if (!window || !drvGpuInitVideo() || !drvGpuStart(window))
        return nullptr;
    return drvGpuCreateTarget(16, 16, 0);
}
}  // namespace

TEST(DrvPresent, ShotsFollowTheCountedFrames)
{
    TempDir dir;
    EnvVar  shot("VSL_SHOT", dir.file("shot%d.bmp").c_str());
    EnvVar  frames("VSL_SHOT_FRAME", "3,10");
    SDL_GPUTexture* target = startWithTarget();
    ASSERT_NE(target, nullptr);
    for (int i = 1; i <= 10; i++) {
        // Set on each pass, so the flag is cleared again at i = 6. Both presents of pass 5 go
        // uncounted.
        drvGpuSetUncounted(i == 5);  // an extra frame in between moves no number
        ASSERT_EQ(drvGpuPresent(target, 0, 0, 16, 16), 1);
        if (i == 5) {
            ASSERT_EQ(drvGpuPresent(target, 0, 0, 16, 16), 1);
        }
    }
    drvGpuSetUncounted(0);
    // Passes 1 to 4 and 6 to 10 count, giving 9; the present that follows is number 10 and writes
    // the second picture.
    EXPECT_EQ(drvGpuShownFrames(), 9u);
    ASSERT_EQ(drvGpuPresent(target, 0, 0, 16, 16), 1);
    for (int n = 1; n <= 12; n++)
        EXPECT_EQ(readFile(dir.file("shot" + std::to_string(n) + ".bmp")).empty(), n != 3 && n != 10) << n;
    drvGpuReleaseTexture(target);
    drvGpuStop();
}

TEST(DrvPresent, ShotFrameListStopsWhereNoNumberCanBeRead)
{
    TempDir dir;
    EnvVar  gpuReal("VSL_GPU", nullptr);
    EnvVar  shot("VSL_SHOT", dir.file("s%d-x.bmp").c_str());
    EnvVar  frames("VSL_SHOT_FRAME", "1,,2");  // a second comma ends the list
    SDL_GPUTexture* target = startWithTarget();
    ASSERT_NE(target, nullptr);
    for (int i = 0; i < 3; i++)
        drvGpuPresent(target, 0, 0, 16, 16);
    EXPECT_FALSE(readFile(dir.file("s1-x.bmp")).empty());
    EXPECT_TRUE(readFile(dir.file("s2-x.bmp")).empty());
    {
        // Three frames have been shown, so these are 4 and 5. Frame 4 is saved although the list
        // changed after the start, so the list cannot be fixed at startup.
        EnvVar spaced("VSL_SHOT_FRAME", "4 5");  // a space ends it too
        for (int i = 0; i < 2; i++)
            drvGpuPresent(target, 0, 0, 16, 16);
    }
    EXPECT_FALSE(readFile(dir.file("s4-x.bmp")).empty());
    EXPECT_TRUE(readFile(dir.file("s5-x.bmp")).empty());
    drvGpuReleaseTexture(target);
    drvGpuStop();
}

TEST(DrvPresent, QuitFramesEndsTheProcessWithZero)
{
    for (const char* gpu : {"null", ""}) {
        // The block runs in a child process, since success ends it. Eleven presents and one bare
        // count reach 12. Exit code 9 marks a failed start and 8 a quit that never came, as would
        // happen if "12" were read as hexadecimal 18.
        EXPECT_EXIT(
            {
                EnvVar quit("VSL_QUIT_FRAMES", "12");  // decimal
                EnvVar backend("VSL_GPU", gpu);
                SDL_GPUTexture* target = startWithTarget();
                if (!target)
                    _exit(9);
                for (int i = 0; i < 11; i++)
                    drvGpuPresent(target, 0, 0, 16, 16);
                drvPresentCount();  // a frame without a target counts too
                _exit(8);
            },
            ::testing::ExitedWithCode(0), "")
            << gpu;
    }
}

TEST(DrvPresent, MovieAndExtraFramesAreNotCounted)
{
    TempDir dir;
    EnvVar  shot("VSL_SHOT", dir.file("shot%d.bmp").c_str());
    SDL_GPUTexture* target = startWithTarget();
    ASSERT_NE(target, nullptr);
    // Timing is switched on before the presents whose swapchain wait is checked at the end.
    drvGpuMeasureAcquire();
    ASSERT_EQ(drvGpuPresentMovie(target, 16, 16, dir.file("movie.bmp").c_str()), 1);
    EXPECT_FALSE(readFile(dir.file("movie.bmp")).empty());
    // With no path the movie frame is still presented, only not saved.
    ASSERT_EQ(drvGpuPresentMovie(target, 16, 16, nullptr), 1);
    EXPECT_EQ(drvGpuShownFrames(), 0u);
    EXPECT_TRUE(readFile(dir.file("shot1.bmp")).empty());
    EXPECT_GT(drvGpuAcquireNs(), 0u);  // both presents waited for the swapchain
    drvGpuReleaseTexture(target);
    drvGpuStop();
}
