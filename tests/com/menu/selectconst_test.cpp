// The selection's pause after a stage change, counted in ticks.
#include <gtest/gtest.h>

#include <cstring>

#include "com/action/comdata.h"
#include "com/action/savefile.h"
#include "com/menu/frontend.h"
#include "com/menu/menuhelp.h"
#include "com/menu/select.h"
#include "com/qge/qprim.h"
#include "support/guimode.h"
#include "support/menuart.h"
#include "support/menusound.h"

namespace {
class SelectTicks : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto art = menuArtEntries();
        ASSERT_TRUE(gui.start(GuiArt(art.begin(), art.end())));
        ASSERT_TRUE(menuTestLanguages(gui));
        std::memset(&vslSaveOptions, 0, sizeof vslSaveOptions);
        std::memset(vslSaveProfiles, 0, sizeof vslSaveProfiles);
        vslSaveOptions.ridersUnlocked = 12;
        for (RiderCareerRec& r : vslSaveOptions.riders)
            r.bikes = 5, r.looks = 5, r.levels = 12;
        gExitFlag = gExitCode = 0;
        gPlayerCount = 1, gGameModeSel = 0, gSelResume = 0;
    }
    GuiTestMode  gui;
    MenuSoundLog sounds;
};

// After a stage changes, accept is taken from the third tick on: the two
// ticks after the change let the stage's art settle.
TEST_F(SelectTicks, AcceptIsTakenFromTheThirdTickAfterAStageChange)
{
    selScreenOpen();
    for (int i = 0; i < 400 && !(gSelStage == kSelRider && !gSelPending && gSelTickGroup > gSelReadyTick + 1 &&
                                 (!gFrontendStep || gFrontendStep == selBikeIdle));
         i++)
        gui.frame();
    ASSERT_EQ(gSelStage, kSelRider);
    guiBroadcast(kGuiMsgAccept, nullptr, 0, 0);
    ASSERT_EQ(gSelPending, 1);
    for (int i = 0; i < 20 && gSelStage == kSelRider; i++)
        gui.frame();
    ASSERT_EQ(gSelStage, kSelBike);
    const uint32_t changed = gSelTickGroup;
    int            after   = 0;
    for (; after < 10; after++) {
        guiBroadcast(kGuiMsgAccept, nullptr, 0, 0);
        if (gSelPending)
            break;
        gui.frame();
    }
    EXPECT_EQ(after, 3) << "ticks after the change";
    EXPECT_EQ(gSelTickGroup, changed + 3);
}

// A stage opens once the tick has passed the ready tick, two after the
// change: its art group is gone from the closing to the opening.
TEST_F(SelectTicks, AStageOpensOnTheThirdTickAfterItsChange)
{
    selScreenOpen();
    for (int i = 0; i < 400 && !(gSelStage == kSelRider && gSelTickGroup > gSelReadyTick + 1 && !gFrontendStep);
         i++)
        gui.frame();
    ASSERT_EQ(gSelStage, kSelRider);
    ASSERT_NE(gQprimGroups[3], nullptr);
    guiBroadcast(kGuiMsgAccept, nullptr, 0, 0);
    for (int i = 0; i < 20 && gSelStage == kSelRider; i++)
        gui.frame();
    ASSERT_EQ(gSelStage, kSelBike);
    const uint32_t changed = gSelTickGroup;
    EXPECT_EQ(gQprimGroups[3], nullptr) << "the riders' art is closed";
    while (gFrontendStep == selBikeOpen && gSelTickGroup < changed + 10) {
        gui.frame();
        if (gFrontendStep == selBikeOpen) {
            EXPECT_EQ(gQprimGroups[3], nullptr);
        }
    }
    EXPECT_EQ(gSelTickGroup, changed + 3);
    EXPECT_NE(gQprimGroups[3], nullptr) << "the bikes' art";
}
}  // namespace
