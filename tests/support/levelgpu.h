#pragma once
// The application on the render driver in the synthetic game folder, ticked
// as the main loop ticks it on a clock of its own and driven by key scripts:
// the fixture of the tests that play a level in-process on the window.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/enginegpu.h"
#include "support/gamefolder.h"
#include "support/tempdir.h"

struct SDL_Surface;

// The colour of a frame's shot ("frame<n>.bmp" in `shots`) at a pixel,
// 0xRRGGBB; ~0 when there is no shot.
uint32_t levelGpuShotPixel(const TempDir& shots, uint32_t frame, int x, int y);
// A frame's shot as RGBA32, null when there is none; the caller destroys it.
SDL_Surface* levelGpuShot(const TempDir& shots, uint32_t frame);
// A frame's shot as 0xRRGGBB pixels, row by row, its size in *width and
// *height; empty when there is none.
std::vector<uint32_t> levelGpuShotRgb(const TempDir& shots, uint32_t frame, int* width, int* height);

// From the next level tick on, pad 0's keys are the map's (key code and
// button bit pairs, 0xFF after the last), in place of the configured ones.
void levelGpuMapKeys(const uint8_t* map);

class LevelGpuTest : public ::testing::Test {
protected:
    // The clock moves on by 1 ms at every reading on the test's thread; the
    // key script starts empty.
    void SetUp() override;
    void TearDown() override;
    // The application up to its first menu frame, then a level asked for with
    // the players (0: the attract demo). `opened` runs once the engine is up,
    // before the first frame; `level`, when not negative, is the level chosen.
    void openLevel(int32_t players, const GameFolderParts& parts = {}, const std::function<void()>& opened = {},
                   int32_t level = -1);
    // A key script in place of the one before, its frames counted as shown.
    void setKeys(const std::string& script);
    void tick();
    // Ticks while in a level until the shown frame count reaches `frame`.
    void tickTo(uint32_t frame);
    // Ticks until the condition holds, at most n; false when it never did.
    template <class F> bool tickUntil(F done, int n = 400)
    {
        for (int i = 0; i < n && !done(); i++) {
            tick();
            if (HasFatalFailure())
                return false;
        }
        return done();
    }
    // The next shown frame, kept as a shot; its number.
    uint32_t shoot();
    uint32_t shotPixel(uint32_t frame, int x, int y) const { return levelGpuShotPixel(f_.shots, frame, x, y); }
    static bool inLevel();

    EngineGpuFolders        f_;
    std::unique_ptr<EnvVar> keys_;
};
