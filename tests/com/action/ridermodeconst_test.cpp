// Tick counts of the rider mode machine read at their edges.
#include <gtest/gtest.h>

#include <cstring>

#include "com/action/comdata.h"
#include "com/action/phys.h"
#include "com/action/physride.h"
#include "com/action/rider.h"
#include "com/action/ridermode.h"
#include "support/qtwengine.h"

using namespace physride;

namespace {
const uint8_t kMotionBytes[4] = {};

class RiderModeTicks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startFloorLevel(engine));
        for (uint32_t i = 1; i <= kRiderMotionMax; i++)
            gPhysMotionsGroup[i] = kMotionBytes;
        gPhysMotionCount = kRiderMotionMax;
    }
    void TearDown() override { std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup); }
    QtwTestEngine engine;
};

// A landing rolls on on its ninth tick: one to pick the landing's motion, then
// seven counted; a hard landing picks a motion of its own.
TEST_F(RiderModeTicks, ALandingRollsOnAfterSevenCountedTicks)
{
    uint16_t motion[2] = {};
    for (bool hard : {false, true}) {
        RiderRec* r  = placeBike(0, 0, 5.0f);
        r->limbTrick = -1;
        riderSetStateLevel(r, 0, kRiderModeLanding);
        if (hard)
            r->flags |= kPhysFlagHardLanding;
        int ticks = 0;
        while (riderGetStateLevel(r, 0) == kRiderModeLanding && ticks < 20) {
            riderStepMode5(r);
            if (ticks == 0)
                motion[hard] = r->motion;
            ticks++;
        }
        EXPECT_EQ(riderGetStateLevel(r, 0), kRiderModeRoll) << hard;
        EXPECT_EQ(ticks, 9) << hard;
    }
    EXPECT_NE(motion[0], motion[1]);
}
// A rider standing still with the stick centred sets the idle marker after
// more than 900 ticks; any steering starts the count again.
TEST_F(RiderModeTicks, StandingUnsteeredForMoreThanNineHundredTicksMarksTheRider)
{
    RiderRec* r  = placeBike(0, 0, 0.0f);
    r->limbTrick = -1;
    riderSetStateLevel(r, 0, kRiderModeRoll);
    const auto standFor = [&](int ticks, float x) {
        for (int t = 0; t < ticks; t++) {
            r->stickA[0] = x;
            riderUpdateAll();
        }
    };
    standFor(450, 0.0f);
    standFor(1, 0.5f);  // steered once: the count restarts
    standFor(900, 0.0f);
    EXPECT_FALSE(r->flags & kRiderFlagMarker) << "900 ticks";
    standFor(1, 0.0f);
    EXPECT_TRUE(r->flags & kRiderFlagMarker) << "901 ticks";
    EXPECT_EQ(r->brake, 1.0f);
}
}  // namespace
