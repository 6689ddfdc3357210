// The game rules' values at their edges: when a landing's combo sounds, and
// the tie a new game starts with.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Qge/QgeMods/qmem.h"
#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/game.h"
#include "com/action/overlay.h"
#include "com/action/physride.h"
#include "com/action/replay.h"
#include "com/action/rider.h"
#include "com/qge/vsl/vslsound.h"

using namespace physride;

namespace {
struct Sound {
    int     event;
    int32_t a, b;
};
std::vector<Sound> gSounds;

void hudSet(int32_t, const void*) {}
void hudGet(int32_t, void*) {}
void openScreen(int32_t) {}
int  sound(int event, intptr_t a, int32_t b, int32_t, int32_t)
{
    gSounds.push_back({event, int32_t(a), b});
    return 0;
}

class GameEdges : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startFloorLevel(engine));
        ASSERT_EQ(qmemStaticInit(1u << 20), 1);
        replayInit();
        gGameHudSet     = hudSet;
        gGameHudGet     = hudGet;
        gGameSound      = sound;
        gGameOpenScreen = openScreen;
        gActionMode     = 0;
        gSounds.clear();
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
        placeBike(0, 0, 0);
        gPlayerRecsGroup[0].limbTrick = -1;
        gPlayerRecsGroup[1]           = gPlayerRecsGroup[0];
        gPlayerRecsGroup[1].player    = 1;
    }
    void TearDown() override
    {
        gameShutdown();
        gGameHudSet     = ovlSetElementA;
        gGameHudGet     = ovlSetElementB;
        gGameSound      = vslSoundPlayAt;
        gGameOpenScreen = ovlSetScreen;
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
    }
    QtwTestEngine engine;
};

// A landing sounds the combo (event 5003, its second argument 1) when it is
// worth more than 4000 or holds 3 entries or more: the first argument grows
// by one for each 2000 over 4000, to 5 at most, the excess taken as 16 bits.
TEST_F(GameEdges, ALandingSoundsTheComboFromFourThousandOrThreeEntries)
{
    gGameMode = 1;
    struct Case {
        uint8_t  entries;
        uint32_t score;
        int32_t  level;  // -99: no sound
    };
    const Case cases[] = {{2, 4000, -99}, {3, 4000, 0},  {2, 4001, 0},  {1, 5999, 0},
                          {1, 6000, 1},   {1, 13999, 4}, {1, 14000, 5}, {6, 20000, 5}, {1, 40000, -14}};
    for (const Case& c : cases) {
        RiderRec* r   = &gPlayerRecsGroup[0];
        r->trickKind  = 255;
        r->comboState = 1;
        r->comboCount = c.entries;
        r->comboScore = c.score;
        riderSetStateLevel(r, 0, kRiderModeRoll);
        gSounds.clear();
        gameUpdateCombo(0);
        ASSERT_EQ(r->comboState, 3) << "landed";
        const Sound* heard = nullptr;
        for (const Sound& s : gSounds)
            if (s.event == 5003)
                heard = &s;
        if (c.level == -99) {
            EXPECT_EQ(heard, nullptr) << int(c.entries) << " " << c.score;
        } else {
            ASSERT_NE(heard, nullptr) << int(c.entries) << " " << c.score;
            EXPECT_EQ(heard->a, c.level) << c.score;
            EXPECT_EQ(heard->b, 1);
        }
        r->comboState = 0;
        r->comboCount = 0;
    }
}

// Every game but mode 0's starts as a tie, so that its end without a winner
// names none.
TEST_F(GameEdges, EveryModeButTheFirstStartsTied)
{
    for (uint8_t mode : {0, 1, 2, 3}) {
        gPlayerCount     = 1;
        gSelLevelSetting = 0;
        gameInit();
        gameSetSubMode(0);
        gameStartMode(mode);
        EXPECT_EQ(bool(gGameOptions & kGameOptTie), mode != 0) << int(mode);
        gameShutdown();
    }
}
}  // namespace
