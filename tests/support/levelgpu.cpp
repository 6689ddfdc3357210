/*
 * Runs the application inside the test process, one idle step and one drawn frame per tick, and
 * reads back frames saved as bitmaps. Time comes from a counter and keys from a script in an
 * environment variable; SetUp installs both before openLevel goes through the menu into a level.
 */
#include "support/levelgpu.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <thread>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Pc/qpad.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/menu/frontend.h"
#include "com/qge/LmIF/lmapp.h"
#include "pacing/vslpacing.h"
#include "platform/vsltime.h"

namespace {
std::atomic<uint64_t> gNow;
std::thread::id       gTestThread;
// Other threads read the counter without moving it, so how often they ask cannot shift the time
// the test's thread sees. It is not reset between tests of one process.
uint64_t              clockMs() { return std::this_thread::get_id() == gTestThread ? gNow++ : uint64_t(gNow); }

const uint8_t* gKeyMap;

int32_t mapKeys(void*)
{
    // The map is applied again at every call inside a level, so a pad that gets its device late
    // still receives it.
    if (gQsystemMode != kQsystemAction)
        return 1;
    if (ContrlerPad* pad = contrlerGet(0); pad && pad->device)
        qpadSetKeyMap(pad->device, gKeyMap);
    return 1;
}
}  // namespace

void levelGpuMapKeys(const uint8_t* map)
{
    // Only the pointer is kept, so the map must outlive the ticks that use it.
    gKeyMap = map;
    qtwRegisterUpdateFunction(7, mapKeys, nullptr, 1);
}

SDL_Surface* levelGpuShot(const TempDir& shots, uint32_t frame)
{
    SDL_Surface* bmp = SDL_LoadBMP(shots.file("frame" + std::to_string(frame) + ".bmp").c_str());
    if (!bmp)
        return nullptr;
    SDL_Surface* rgba = SDL_ConvertSurface(bmp, SDL_PIXELFORMAT_RGBA32);
    SDL_DestroySurface(bmp);
    return rgba;
}

std::vector<uint32_t> levelGpuShotRgb(const TempDir& shots, uint32_t frame, int* width, int* height)
{
    std::vector<uint32_t> rgb;
    SDL_Surface*          rgba = levelGpuShot(shots, frame);
    if (!rgba)
        return rgb;
    *width  = rgba->w;
    *height = rgba->h;
    for (int y = 0; y < rgba->h; y++) {
        const uint8_t* p = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch;
        for (int x = 0; x < rgba->w; x++, p += 4)
            rgb.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
    }
    SDL_DestroySurface(rgba);
    return rgb;
}

// A colour fills the low 24 bits only, so ~0 cannot be mistaken for one.
uint32_t levelGpuShotPixel(const TempDir& shots, uint32_t frame, int x, int y)
{
    SDL_Surface* rgba = levelGpuShot(shots, frame);
    if (!rgba)
        return ~0u;
    const uint8_t* p = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
    const uint32_t c = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    SDL_DestroySurface(rgba);
    return c;
}

void LevelGpuTest::SetUp()
{
    gTestThread = std::this_thread::get_id();
    vslTimeSetSource(clockMs, 1000);
    ASSERT_NO_FATAL_FAILURE(setKeys(""));
}

void LevelGpuTest::TearDown() { vslTimeSetSource(nullptr, 0); }

void LevelGpuTest::openLevel(int32_t players, const GameFolderParts& parts, const std::function<void()>& opened,
                             int32_t level)
{
    ASSERT_NO_FATAL_FAILURE(engineGpuOpen(f_.game, parts, false));
    if (opened)
        opened();
    // The players and the level are written after this first tick and before the exit request,
    // which the second tick acts on.
    ASSERT_NO_FATAL_FAILURE(tick());
    gPlayerCount = players;
    if (level >= 0)
        gSelLevelSetting = level;
    vslMenuRequestExit(0);
    ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_TRUE(inLevel());
}

void LevelGpuTest::setKeys(const std::string& script)
{
    // A single reset would build the new variable before destroying the old one, whose destructor
    // would then undo the new value.
    keys_.reset();  // the old value put back first, then the new one set
    keys_.reset(new EnvVar("VSL_KEYS", script.c_str()));
    ASSERT_EQ(vslKeysInstall(), 1);
}

void LevelGpuTest::tick()
{
    ASSERT_EQ(qtwOnIdle(), 1);
    qtwDrawFrame();
}

void LevelGpuTest::tickTo(uint32_t frame)
{
    // A level that ends early stops the loop too, so the count may still be short of the frame
    // asked for.
    while (inLevel() && vslPacingShownFrames() < frame)
        ASSERT_NO_FATAL_FAILURE(tick());
}

uint32_t LevelGpuTest::shoot()
{
    const uint32_t n = vslPacingShownFrames() + 1;
    // The variable lasts for this one tick: with 41 frames shown it names frame 42.
    EnvVar         frame("VSL_SHOT_FRAME", std::to_string(n).c_str());
    tick();
    return n;
}

bool LevelGpuTest::inLevel() { return gQsystemMode == kQsystemAction; }
