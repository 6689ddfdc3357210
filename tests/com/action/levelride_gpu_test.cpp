// Rides through the game folder's ride level inside the application on the
// render driver, ticked on a controlled clock and driven by a key script
// (up held: the rider pedals along +x): the door across the way is pushed
// along and turns over, and the level's first goal is announced on the HUD
// and its tagged floor marked in the set's colour at the blink's level.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Pc/qpad.h"
#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/game.h"
#include "com/action/gamegoal.h"
#include "com/action/overlay.h"
#include "com/action/prop.h"
#include "com/action/rider.h"
#include "com/menu/frontend.h"
#include "com/qge/LmIF/lmapp.h"
#include "pacing/vslpacing.h"
#include "platform/vsltime.h"
#include "support/levelgpu.h"
#include "support/gamefolder.h"
#include "support/modlwriter.h"
#include "support/tempdir.h"

namespace {
// The level's keys: up the stick's up, which pedals.
const uint8_t kKeys[] = {0xC8, 6, 0xFF};

// A shot's pixels, 0xRRGGBB, rows top first.
struct Shot {
    int                   width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t              at(int x, int y) const { return rgb[size_t(y * width + x)]; }
    template <class F> int count(int x0, int y0, int x1, int y1, F f) const
    {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += f(at(x, y)) ? 1 : 0;
        return n;
    }
};
int  channel(uint32_t c, int shift) { return int(c >> shift & 0xFF); }
bool near(uint32_t a, uint32_t b)
{
    for (int shift : {16, 8, 0})
        if (std::abs(channel(a, shift) - channel(b, shift)) > 1)
            return false;
    return true;
}
bool white(uint32_t c) { return c == 0xFFFFFF; }
bool green(uint32_t c) { return channel(c, 8) > channel(c, 16) + 24 && channel(c, 8) > channel(c, 0) + 24; }

// The 3-D view below the HUD's message lines and above its bottom row.
constexpr int kViewTop = 120, kViewBottom = 380;

class LevelRideGpu : public LevelGpuTest {
protected:
    // The application up to its first menu frame, then the ride level for
    // one player past its mode intro and goal list, in play; up is pressed
    // once the level runs and held.
    void start()
    {
        ASSERT_NO_FATAL_FAILURE(setKeys("f60:up*600"));
        // a plain grey floor texture and a rider and bike too small to hide the way
        GameFolderParts parts;
        parts.ground.assign(16, 0x808080);
        ModlSpec small;
        small.name  = "Thing";
        small.lods  = {{0.0f, modlClump({{0x1234u, -1}}, "", 0.05f)}};
        parts.actors = modlBody(small);
        ASSERT_NO_FATAL_FAILURE(openLevel(
            1, parts, [] { levelGpuMapKeys(kKeys); }, GameFolder::kRideLevel));
        ASSERT_EQ(gGameMode, 0) << "a career run, which has goals";
        ASSERT_EQ(gGameSubMode, 0);
        // what confirming the mode intro, then the goal list, does
        gameBigGameFunction(3);
        ovlSetScreen(0);
        gameBigGameFunction(4);
        ASSERT_EQ(gActionMode, kActionPlay);
        ASSERT_LT(vslPacingShownFrames(), 60u) << "the keys come after the start";
    }
    // One tick with its frame shot.
    Shot shoot()
    {
        const uint32_t frame = LevelGpuTest::shoot();
        Shot           s;
        s.rgb = levelGpuShotRgb(f_.shots, frame, &s.width, &s.height);
        if (s.rgb.empty())
            ADD_FAILURE() << "no shot of frame " << frame;
        return s;
    }
    const RiderRec& rider() const { return gPlayerRecsGroup[0]; }
};

TEST_F(LevelRideGpu, ARideIntoTheDoorPushesItAlongAndTurnsItOver)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const PropRecord& door = gPropRecordsGroup.props[0];  // the level's slot 0: a pushable of the door's type
    ASSERT_EQ(door.state, kPropIdle) << "bound to the placed door";
    EXPECT_EQ(door.position.x, GameFolder::kDoorX);
    const QMatrix upright = door.orientation;

    // ahead of the rider the door stands across the view, white
    ASSERT_TRUE(tickUntil([&] { return rider().position.x >= GameFolder::kDoorX - 250; }));
    const Shot before = shoot();
    ASSERT_FALSE(HasFailure());
    const int standing = before.count(0, kViewTop, 640, kViewBottom, white);
    EXPECT_GT(standing, 20000);
    EXPECT_EQ(door.state, kPropIdle);

    // the bike meets it and passes: it is set off by the rider
    ASSERT_TRUE(tickUntil([&] { return door.state == kPropMoving; }, 30)) << "at x " << rider().position.x;
    EXPECT_EQ(door.player, 0);
    EXPECT_LT(rider().position.x, GameFolder::kDoorX);
    EXPECT_GT(rider().speed, 20.0f) << "not stopped by it";

    // a few ticks on it is still ahead, turning over and away
    for (int i = 0; i < 4; i++)
        ASSERT_NO_FATAL_FAILURE(tick());
    const Shot turning = shoot();
    const int  left    = turning.count(0, kViewTop, 640, kViewBottom, white);
    EXPECT_GT(left, 300) << "still in view";
    EXPECT_LT(left, standing / 2) << "no longer facing the camera";
    EXPECT_GT(door.position.x, GameFolder::kDoorX + 100);

    // it comes to rest well along the way, turned; the rider rides on past it
    ASSERT_TRUE(tickUntil([&] { return door.state == kPropIdle; }, 30));
    EXPECT_GT(door.position.x, GameFolder::kDoorX + 300);
    EXPECT_NE(std::memcmp(&door.orientation, &upright, sizeof upright), 0);
    EXPECT_TRUE(tickUntil([&] { return rider().position.x > door.position.x + 100; }, 30));
}

TEST_F(LevelRideGpu, RidingIntoTheGoalAreaShowsTheGoalAndMarksItsFloorBlinking)
{
    ASSERT_NO_FATAL_FAILURE(start());
    OvlMessageData message{};
    // the message lines: "t8365" to "t8367" (level 1, goal 0), 29 apart from y 40
    const auto lines = [](const Shot& s, int i) { return s.count(290, 38 + 29 * i, 350, 52 + 29 * i, green); };
    // the floor's marked pixels at blink level k: the floor plus set 0's
    // colour 0x40D060 scaled by k / 256, added
    const auto marked = [](const Shot& s, uint32_t floor, int k) {
        uint32_t want = 0;
        for (int shift : {16, 8, 0})
            want |= uint32_t(channel(floor, shift) + ((channel(0x40D060, shift) * k) >> 8)) << shift;
        return s.count(0, kViewTop, 640, kViewBottom, [&](uint32_t c) { return near(c, want); });
    };

    // short of the area: nothing shown, nothing marked
    ASSERT_TRUE(tickUntil([&] { return rider().position.x >= GameFolder::kGoalAreaX - 60; }));
    const Shot outside = shoot();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(gameGoalStatus(0, 0, 0), 0);
    ovlSetElementB(kOvlGoal, &message);
    EXPECT_EQ(message.id, 255);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(lines(outside, i), 0) << i;
    // the floor: the commonest colour of the view
    std::map<uint32_t, int> colours;
    for (int y = kViewTop; y < kViewBottom; y++)
        for (int x = 0; x < 640; x++)
            colours[outside.at(x, y)]++;
    uint32_t floor = 0;
    for (const auto& [c, n] : colours)
        if (n > colours[floor])
            floor = c;
    for (int k = 16; k <= 248; k += 8)
        EXPECT_LT(marked(outside, floor, k), 50) << k;

    // inside: announced at once, goal 0 of set 0 in the message element
    ASSERT_TRUE(tickUntil([] { return gameGoalStatus(0, 0, 0) == 2; }, 5)) << "at x " << rider().position.x;
    EXPECT_GE(rider().position.x, GameFolder::kGoalAreaX);
    ovlSetElementB(kOvlGoal, &message);
    EXPECT_EQ(message.id, 0);

    // 17 frames on, the message is up, and the tagged floor ahead shows the
    // frame's blink level: the counter restarted with the announcement
    for (int i = 0; i < 16; i++)
        ASSERT_NO_FATAL_FAILURE(tick());
    const Shot inside = shoot();
    ASSERT_FALSE(HasFailure());
    const uint32_t n = gGameBlink - 1;  // as the frame drew
    EXPECT_EQ(n, 17u);
    const int k = n % 32 < 29 ? int(8 * (31 - n % 32)) : 16;
    for (int i = 0; i < 3; i++)
        EXPECT_GT(lines(inside, i), 40) << i;
    const int at = marked(inside, floor, k);
    EXPECT_GT(at, 3000) << std::hex << floor << std::dec << " k " << k;
    EXPECT_LT(marked(inside, floor, k - 8), at / 20) << "not the level of the frame before";
    EXPECT_LT(marked(inside, floor, k + 8), at / 20) << "nor of the frame after";
    EXPECT_EQ(gameGoalStatus(0, 0, 0), 2) << "still announced: no trick";
}
}  // namespace
