#include "com/menu/select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "com/action/comdata.h"
#include "com/action/savefile.h"
#include "com/menu/frontend.h"
#include "com/menu/mainmenu.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "platform/vslslot32.h"
#include "com/menu/menuhelp.h"
#include "com/qge/vsl/vslsound.h"
#include "support/debugprint.h"
#include "support/guimode.h"
#include "support/logcapture.h"
#include "support/menuart.h"
#include "support/menusound.h"
#include "support/primart.h"

#include "com/menu/menutables.inc"

namespace {
// A clip as the 2-D layer takes it: 512 across 640, sixteen rows up.
std::array<float, 4> clipRect(int x0, int y0, int x1, int y1)
{
    return {std::floor(float(x0) * 1.25f), float(y0 - 16), std::floor(float(x1 - x0) * 1.25f), float(y1 - y0)};
}
bool hasClip(const std::vector<std::array<float, 4>>& clips, const std::array<float, 4>& want)
{
    return std::find(clips.begin(), clips.end(), want) != clips.end();
}

// The selection screen on the game folder's art, every rider's counts set.
class Select : public ::testing::Test {
protected:
    virtual void editArt(GuiArt&) {}
    void SetUp() override
    {
        GuiArt art = menuArtEntries();
        editArt(art);
        ASSERT_TRUE(gui.start(art));
        ASSERT_TRUE(menuTestLanguages(gui));
        std::memset(&vslSaveOptions, 0, sizeof vslSaveOptions);
        std::memset(vslSaveProfiles, 0, sizeof vslSaveProfiles);
        vslSaveOptions.ridersUnlocked = 12;
        for (RiderCareerRec& r : vslSaveOptions.riders)
            r.bikes = 5, r.looks = 5, r.levels = 12;
        gExitFlag = gExitCode = 0;
        gPlayerCount = 1, gGameModeSel = 0, gSelResume = 0;
    }
    void open()
    {
        selScreenOpen();
        settle();
        ASSERT_EQ(gSelStage, kSelRider);
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            gui.frame();
    }
    // Frames until no step runs (or the bike stage's idle one) and input is taken.
    void settle()
    {
        for (int i = 0; i < 400; ++i) {
            gui.frame();
            const bool idle = !gFrontendStep || gFrontendStep == selBikeIdle;
            if (idle && !gSelPending && gSelTickGroup > gSelReadyTick + 1 && gSelStage >= kSelRider)
                return;
            if (gExitFlag)
                return;
        }
        FAIL() << "the screen did not settle";
    }
    int32_t post(uint32_t message)
    {
        const int32_t r = guiBroadcast(message, nullptr, 0, 0);
        return r;
    }
    void move(uint32_t message)
    {
        post(message);
        settle();
    }
    void accept()
    {
        post(kGuiMsgAccept);
        settle();
    }
    std::string name(int slot) { return guiTestText(guiFindById(menuId(kSelScreen, gSelTextIds[slot]))); }
    std::string shownName() { return name(gSelPage); }
    // Sixteen messages no sequence holds, then the pattern.
    void type(const int32_t* pattern)
    {
        for (int k = 0; k < 16; ++k)
            selCheatInput(kGuiMsgShoulder1);
        for (int k = 0; k < 16; ++k)
            selCheatInput(uint32_t(pattern[k] ? pattern[k] : 31));
    }

    // The first pixel of a texture made, R G B A: the last one by default.
    uint32_t fillColour(size_t i = SIZE_MAX)
    {
        if (i == SIZE_MAX)
            i = gui.eng.filled.size() - 1;
        if (i >= gui.eng.filled.size() || gui.eng.filled[i].rgba.size() < 4)
            return 0;
        const auto& c = gui.eng.filled[i].rgba;
        return uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3];
    }
    uint32_t lastFill() { return fillColour(); }
    // A loaded picture's colour as a copy of it shows it; 0 when it is not loaded.
    uint32_t pictureColour(uint16_t picture)
    {
        QPrimAsset* src = qprimLoadAsset(picture);
        if (!src)
            return 0;
        if (!scratch)
            scratch = qprimCreateSpriteSmall(8, 8, 8, 256);
        const size_t before = gui.eng.filled.size();
        qprimReplaceVramPalette(src, scratch, 0, 0);  // its own colours, made anew
        return gui.eng.filled.size() > before ? lastFill() : 0;
    }
    void TearDown() override
    {
        if (scratch)
            qprimFreeSprite(scratch);
    }

    GuiTestMode  gui;
    MenuSoundLog sounds;
    QPrimAsset*  scratch = nullptr;
};

TEST_F(Select, TenRidersWrapRound)
{
    vslSaveOptions.ridersUnlocked = 10;
    open();
    EXPECT_EQ(shownName(), "L0S222");
    move(kGuiMsgLeft);
    EXPECT_EQ(gSelRider[0], 9);
    EXPECT_EQ(shownName(), "L0S231");
    move(kGuiMsgRight);
    EXPECT_EQ(gSelRider[0], 0) << "right on the tenth shows the first again";
    EXPECT_EQ(shownName(), "L0S222");
}

TEST_F(Select, SavedCountsAreKeptInsideTheirTables)
{
    vslSaveOptions.ridersUnlocked = 0;
    vslSaveOptions.riders[0].bikes = 200;
    vslSaveOptions.riders[0].looks = 9;
    vslSaveOptions.riders[0].levels = 99;
    vslSaveProfiles[0].rider = 40, vslSaveProfiles[0].bike = 17, vslSaveProfiles[0].look = 6;
    gSelLevelSetting = 55;
    EXPECT_EQ(selRidersUnlocked(), 1) << "none counts as one";
    EXPECT_EQ(selBikesUnlocked(0), 5);
    EXPECT_EQ(selStylesUnlocked(0), 5);
    EXPECT_EQ(selLevelsUnlocked(0), 12);
    open();
    move(kGuiMsgRight);
    EXPECT_EQ(gSelRider[0], 0) << "one rider wraps onto itself";
    gSelResume = 3;
    selScreenOpen();
    settle();
    EXPECT_EQ(gSelStage, kSelLevel);
    EXPECT_EQ(gSelRider[0], 11);
    EXPECT_EQ(gSelBike[0], 4);
    EXPECT_EQ(gSelStyle[0], 4);
    EXPECT_EQ(gSelLevel, 11);
}

TEST_F(Select, ALockedLevelShowsGreyAndRefuses)
{
    vslSaveOptions.riders[0].levels = 2;
    open();
    accept();
    accept();
    accept();
    ASSERT_EQ(gSelStage, kSelLevel);
    move(kGuiMsgRight);
    const size_t before = gui.eng.filled.size();
    move(kGuiMsgRight);
    EXPECT_EQ(gSelLevel, 2);
    EXPECT_EQ(shownName(), "L0S58");
    // The slot's picture was made anew in grey.
    ASSERT_GT(gui.eng.filled.size(), before);
    const auto& img = gui.eng.filled.back().rgba;
    ASSERT_GE(img.size(), 4u);
    EXPECT_EQ(img[0], img[1]);
    EXPECT_EQ(img[1], img[2]);
    sounds.events.clear();
    post(kGuiMsgAccept);
    frames(5);
    EXPECT_EQ(sounds.menu(), (std::vector<int>{kMenuSoundRefuse}));
    EXPECT_EQ(gSelStage, kSelLevel);
    move(kGuiMsgLeft);
    move(kGuiMsgLeft);
    move(kGuiMsgLeft);
    EXPECT_EQ(gSelLevel, 0) << "no level below the first";
    EXPECT_EQ(sounds.menu().back(), kMenuSoundRefuse);
}

// A right on the last bike, style or level is refused and keeps it.
TEST_F(Select, TheLastBikeStyleAndLevelGoNoFurther)
{
    const auto noFurther = [&](const int32_t& chosen, int32_t last, const char* what) {
        ASSERT_EQ(chosen, last) << what;
        sounds.events.clear();
        move(kGuiMsgRight);
        EXPECT_EQ(chosen, last) << what;
        EXPECT_EQ(sounds.menu(), (std::vector<int>{kMenuSoundRefuse})) << what;
    };
    open();
    accept();
    ASSERT_EQ(gSelStage, kSelBike);
    for (int i = 0; i < 4; i++)
        move(kGuiMsgRight);
    noFurther(gSelBike[0], 4, "five bikes unlocked reach the fifth");
    accept();
    ASSERT_EQ(gSelStage, kSelStyle);
    noFurther(gSelStyle[0], 4, "the fifth style");
    accept();
    ASSERT_EQ(gSelStage, kSelLevel);
    for (int i = 0; i < 11; i++)
        move(kGuiMsgRight);
    noFurther(gSelLevel, 11, "the twelfth level");
}

// An accept straight after a carousel move changes the stage on the third tick after the move.
TEST_F(Select, AStageChangeWaitsTwoTicksAfterAMove)
{
    open();
    post(kGuiMsgRight);
    for (int i = 0; i < 100 && (gSelSlideDir || gFrontendStep); i++)
        gui.frame();
    ASSERT_EQ(gSelRider[0], 1);
    post(kGuiMsgAccept);
    ASSERT_EQ(gSelPending, 1);
    const uint32_t flip = gSelFlipTick;
    for (int i = 0; i < 10 && gSelStage == kSelRider; i++)
        gui.frame();
    ASSERT_EQ(gSelStage, kSelBike);
    EXPECT_EQ(gSelTickGroup, flip + 3);
}

TEST_F(Select, AcceptTwiceChangesTheStageOnce)
{
    open();
    post(kGuiMsgAccept);
    frames(1);
    ASSERT_EQ(gSelStage, kSelBike) << "the change is carried out at once";
    post(kGuiMsgAccept);  // before the ready tick
    settle();
    EXPECT_EQ(gSelStage, kSelBike);
    post(kGuiMsgAccept);
    post(kGuiMsgAccept);
    settle();
    EXPECT_EQ(gSelStage, kSelStyle);
}

// The second pad's moves and its alternate, and 50 and 52-55, are taken and
// forgotten; its accept and start are refused; every other message from 23 to
// 55 goes into the unlock ring; past 55 the screen does not take them.
TEST_F(Select, EachMessageIsTakenForgottenRefusedOrRecordedByItsNumber)
{
    open();
    const std::set<uint32_t> handled = {kGuiMsgUpdateAll, kGuiMsgLeft, kGuiMsgRight, kGuiMsgAccept, kGuiMsgStart,
                                        kGuiMsgBack};
    const std::set<uint32_t> ignored = {43, 44, 45, 46, 48, 50, 52, 53, 54, 55};
    for (uint32_t m = 23; m <= 56; ++m) {
        if (handled.count(m))
            continue;
        std::memset(gCheatRing, 0, sizeof gCheatRing);
        gCheatPos = 0;
        sounds.events.clear();
        const int32_t taken    = post(m);
        const bool    refused  = m == kGuiMsgAccept2 || m == kGuiMsgStart2;
        const bool    recorded = m <= 55 && !ignored.count(m) && !refused;
        EXPECT_EQ(gCheatPos, recorded ? 1 : 0) << m;
        EXPECT_EQ(gCheatRing[0], recorded ? m : 0) << m;
        EXPECT_EQ(sounds.menu(), refused ? std::vector<int>{kMenuSoundRefuse} : std::vector<int>{}) << m;
        if (m <= 55) {
            EXPECT_EQ(taken, 1) << m;
        }
    }
    EXPECT_EQ(gSelStage, kSelRider);
}

// A stage's art lives in slot 3 from its open to its close: going back, the
// stage left closes at the change and the one before opens two ticks later.
TEST_F(Select, GoingBackClosesTheStageLeftBeforeTheOneBeforeOpens)
{
    gSelResume = 3;
    selScreenOpen();
    settle();
    for (int32_t stage = kSelLevel; stage > kSelRider; --stage) {
        ASSERT_EQ(gSelStage, stage);
        ASSERT_NE(gQprimGroups[3], nullptr) << stage;
        post(kGuiMsgBack);
        for (int i = 0; i < 20 && gSelStage == stage; i++)
            gui.frame();
        ASSERT_EQ(gSelStage, stage - 1);
        EXPECT_EQ(gQprimGroups[3], nullptr) << stage << ": closed at the change";
        settle();
        EXPECT_NE(gQprimGroups[3], nullptr) << stage - 1 << ": opened";
    }
}

TEST_F(Select, TheStyleStageOpensAtTheHighestUnlockedStyle)
{
    vslSaveOptions.riders[0].looks  = 3;
    vslSaveOptions.riders[0].bikes  = 2;
    open();
    accept();
    ASSERT_EQ(gSelStage, kSelBike);
    move(kGuiMsgRight);
    move(kGuiMsgRight);
    EXPECT_EQ(gSelBike[0], 2) << "a locked bike can be looked at";
    move(kGuiMsgRight);
    move(kGuiMsgRight);
    EXPECT_EQ(gSelBike[0], 3) << "not past the fourth while fewer are unlocked";
    post(kGuiMsgAccept);
    settle();
    EXPECT_EQ(gSelStage, kSelBike) << "a locked bike is refused";
    move(kGuiMsgLeft);
    move(kGuiMsgLeft);
    accept();
    ASSERT_EQ(gSelStage, kSelStyle);
    EXPECT_EQ(gSelStyle[0], 2);
    move(kGuiMsgLeft);
    EXPECT_EQ(gSelStyle[0], 1);
    accept();
    ASSERT_EQ(gSelStage, kSelLevel);
    post(kGuiMsgBack);
    settle();
    ASSERT_EQ(gSelStage, kSelStyle);
    EXPECT_EQ(gSelStyle[0], 2) << "back again: the highest unlocked style";
    post(kGuiMsgBack);
    settle();
    EXPECT_EQ(gSelStage, kSelBike);
    EXPECT_EQ(gSelBike[0], 1) << "the bike chosen before";
}

TEST_F(Select, ResumingAtTheLevelStageKeepsThePreviousChoices)
{
    vslSaveProfiles[0].rider = 4, vslSaveProfiles[0].bike = 2, vslSaveProfiles[0].look = 1;
    gSelLevelSetting = 7;
    gSelResume       = 3;
    selScreenOpen();
    settle();
    EXPECT_EQ(gSelStage, kSelLevel);
    EXPECT_EQ(gSelResume, 0);
    EXPECT_EQ(gSelLevel, 7);
    EXPECT_EQ(shownName(), "L0S" + std::to_string(kMenuTable_levelNames[0][7]));
    accept();
    EXPECT_EQ(gExitFlag, 1);
    EXPECT_EQ(gExitCode, 0);
    EXPECT_EQ(vslSaveProfiles[0].rider, 4);
    EXPECT_EQ(vslSaveProfiles[0].bike, 2);
    EXPECT_EQ(vslSaveProfiles[0].look, 1);
    EXPECT_EQ(gSelLevelSetting, 7);
}

// The end screens send the player back at the bike, style or level stage;
// without it the choices start from the first of each.
TEST_F(Select, ResumingOpensAtTheStageAsked)
{
    vslSaveProfiles[0].rider = 5, vslSaveProfiles[0].bike = 2;
    vslSaveOptions.riders[5].bikes = 2;
    // a value past the level stage's resumes nothing: the game is not started unchosen
    const std::pair<int32_t, int32_t> cases[] = {
        {1, kSelBike}, {2, kSelStyle}, {3, kSelLevel}, {0, kSelRider}, {4, kSelRider}};
    for (const auto& [resume, stage] : cases) {
        gSelResume = resume;
        selScreenOpen();
        settle();
        EXPECT_EQ(gSelStage, stage) << resume;
        EXPECT_EQ(gSelRider[0], resume ? 5 : 0) << resume;
        if (resume == 1) {
            EXPECT_EQ(gSelBike[0], 1) << "the third bike of two becomes the last unlocked";
        }
    }
}

TEST_F(Select, FourStagesCommitIntoTheProfilesAndStartTheGame)
{
    open();
    move(kGuiMsgRight);
    move(kGuiMsgRight);
    accept();
    move(kGuiMsgRight);
    accept();
    move(kGuiMsgLeft);
    accept();
    move(kGuiMsgRight);
    move(kGuiMsgRight);
    move(kGuiMsgRight);
    accept();
    EXPECT_EQ(gExitFlag, 1);
    EXPECT_EQ(gExitCode, 0);
    EXPECT_EQ(vslSaveProfiles[0].rider, 2);
    EXPECT_EQ(vslSaveProfiles[0].bike, 1);
    EXPECT_EQ(vslSaveProfiles[0].look, 3);
    EXPECT_EQ(gSelLevelSetting, 3);
    EXPECT_EQ(gQprimGroups[2], nullptr) << "the screen's art freed";
    EXPECT_EQ(gQprimGroups[3], nullptr);
}

TEST_F(Select, BackFromTheRiderStageReturnsToTheMainMenu)
{
    gTitleSel = 2;
    open();
    post(kGuiMsgBack);
    for (int i = 0; i < 20; ++i)
        frames(1);
    EXPECT_EQ(gSelStage, kSelLeave);
    EXPECT_EQ(gGuiScreen.hook, mainMenuHook);
    EXPECT_EQ(gTitleSel, 2) << "warm: the selection kept";
}

// The four header bars slide in one after another, tinted, before the first
// stage; the commit slides them out before the game starts.
TEST_F(Select, TheHeaderBarsSlideInTintedAndOutOnTheCommit)
{
    const auto bar = [](int i) { return guiFindById(menuId(kSelScreen, uint16_t(0x1F + i))); };
    selScreenOpen();
    bool staggered = false;
    for (int n = 0; n < 200 && gSelStage < kSelRider; ++n) {
        gui.frame();
        if (bar(0) && bar(3) && bar(0)->spriteDx > 0 && bar(3)->spriteDx == kMenuSlideOut)
            staggered = true;
    }
    ASSERT_EQ(gSelStage, kSelRider);
    EXPECT_TRUE(staggered) << "the last bar waits for those before it";
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(bar(i), nullptr) << i;
        EXPECT_EQ(bar(i)->spriteDx, kMenuSlideIn) << i;
        EXPECT_TRUE(bar(i)->flags & 0x400) << i;
        EXPECT_EQ(bar(i)->tintAmount, 80) << i;
    }
    settle();
    for (int stage = 0; stage < 3; ++stage)
        accept();
    post(kGuiMsgAccept);
    int32_t last = kMenuSlideIn;
    for (int n = 0; n < 200 && !gExitFlag; ++n) {
        if (bar(3))
            last = bar(3)->spriteDx;
        gui.frame();
    }
    EXPECT_EQ(gExitFlag, 1);
    EXPECT_EQ(last, kMenuSlideOut) << "the last bar was out before the screen went";
}

// A sequence unlocks its own stage's item; one whose unlock does not apply
// goes on to the unlocks of the later stages, so a sequence typed in a later
// stage opens that stage's items and one typed too early, or in its own
// stage once its unlock is spent, does nothing.
TEST_F(Select, UnlockSequencesFallThroughToTheLaterStagesUnlocks)
{
    vslSaveOptions.ridersUnlocked   = 10;
    vslSaveOptions.riders[0].bikes  = 1;
    vslSaveOptions.riders[0].levels = 3;
    open();
    sounds.events.clear();
    // the bikes' sequence in the rider stage
    for (int k = 0; k < 16; ++k)
        selCheatInput(uint32_t(kMenuTable_cheatPatterns[4][k]));
    EXPECT_EQ(vslSaveOptions.riders[0].bikes, 1);
    EXPECT_TRUE(sounds.menu().empty());
    EXPECT_EQ(gCheatRing[(gCheatPos + 15) % 16], kMenuTable_cheatPatterns[4][15]) << "still in the ring";
    type(kMenuTable_cheatPatterns[0]);
    EXPECT_EQ(vslSaveOptions.ridersUnlocked, 11);
    EXPECT_EQ(sounds.menu(), (std::vector<int>{kMenuSoundAccept}));
    for (uint16_t m : gCheatRing)
        EXPECT_EQ(m, 0) << "the ring cleared";
    // the first again, the second player's: the rider stage is not later than its own
    type(kMenuTable_cheatPatterns[1]);
    EXPECT_EQ(vslSaveOptions.ridersUnlocked, 11) << "no twelfth rider from the first sequence";
    EXPECT_EQ(sounds.menu().size(), 1u);
    type(kMenuTable_cheatPatterns[2]);
    EXPECT_EQ(vslSaveOptions.ridersUnlocked, 12);
    EXPECT_EQ(sounds.menu().size(), 1u) << "the twelfth rider is raised in silence";
    accept();
    ASSERT_EQ(gSelStage, kSelBike);
    EXPECT_EQ(gSelBikeCount, 1);
    sounds.events.clear();
    type(kMenuTable_cheatPatterns[0]);  // the riders' sequence in the bike stage
    EXPECT_EQ(vslSaveOptions.riders[0].bikes, 5);
    EXPECT_EQ(gSelBikeCount, 5);
    EXPECT_EQ(sounds.menu(), (std::vector<int>{kMenuSoundAccept}));
    type(kMenuTable_cheatPatterns[10]);  // the sixth does nothing
    type(kMenuTable_cheatPatterns[8]);   // the levels' one, too early
    EXPECT_EQ(sounds.menu().size(), 1u);
    EXPECT_EQ(vslSaveOptions.riders[0].levels, 3);
    accept();
    accept();
    ASSERT_EQ(gSelStage, kSelLevel);
    sounds.events.clear();
    type(kMenuTable_cheatPatterns[5]);  // the bikes' sequence, second player's, in the level stage
    EXPECT_EQ(vslSaveOptions.riders[0].levels, 12);
    EXPECT_EQ(gSelLevelCountGroup, 12);
    EXPECT_EQ(sounds.menu(), (std::vector<int>{kMenuSoundAccept}));
}

// Either player's alternative of each of the first five sequences raises its
// own stage's count, typed in that stage, and only while below; the sixth
// does nothing.
TEST_F(Select, EachSequenceInEitherAlternativeUnlocksItsStage)
{
    for (int alt = 0; alt < 2; ++alt) {
        vslSaveOptions.ridersUnlocked = 10;
        RiderCareerRec& rec           = vslSaveOptions.riders[0];
        rec.bikes = 1, rec.looks = 1, rec.levels = 1;
        open();
        type(kMenuTable_cheatPatterns[0 + alt]);
        EXPECT_EQ(vslSaveOptions.ridersUnlocked, 11) << alt;
        type(kMenuTable_cheatPatterns[2 + alt]);
        EXPECT_EQ(vslSaveOptions.ridersUnlocked, 12) << alt;
        const struct {
            int32_t  stage;
            uint8_t* count;
            uint8_t  all;
        } stages[] = {{kSelBike, &rec.bikes, 5}, {kSelStyle, &rec.looks, 5}, {kSelLevel, &rec.levels, 12}};
        for (int i = 0; i < 3; ++i) {
            accept();
            ASSERT_EQ(gSelStage, stages[i].stage);
            type(kMenuTable_cheatPatterns[10 + alt]);  // the sixth: nothing, in any stage
            EXPECT_EQ(*stages[i].count, 1) << alt << " " << i;
            type(kMenuTable_cheatPatterns[4 + 2 * i + alt]);
            EXPECT_EQ(*stages[i].count, stages[i].all) << alt << " " << i;
            sounds.events.clear();
            type(kMenuTable_cheatPatterns[4 + 2 * i + alt]);
            EXPECT_TRUE(sounds.menu().empty()) << alt << " " << i << ": only while below";
        }
    }
}

TEST_F(Select, TheCaptionHoldsThenScrollsAndBikeCaptionsStandStill)
{
    open();
    const SelCaption& c = gSelCaption;
    ASSERT_NE(c.list, nullptr);
    EXPECT_EQ(c.list[0], kMenuTable_riderCaptions[0][0]);
    EXPECT_EQ(c.length, 6);
    // the delay of 180 draws counts from the caption's start: the hold's 16
    // to 20 draws (4 steps on every fifth tick) are counted already
    for (int i = 0; i < 40 && !c.filled; ++i)
        gui.frame();
    ASSERT_TRUE(c.filled);
    EXPECT_GE(c.delay, 160);
    EXPECT_LE(c.delay, 164);
    frames(c.delay);
    EXPECT_EQ(c.offset, 0);
    int more = 0;
    for (; more < 6 && c.offset == 0; ++more)
        gui.frame();
    EXPECT_EQ(c.offset, 1) << "scrolls on the next fifth tick";
    EXPECT_LE(more, 5);
    frames(120);
    EXPECT_GT(c.offset + c.first, 1);
    accept();
    ASSERT_EQ(gSelStage, kSelBike);
    EXPECT_EQ(c.speed, 0);
    EXPECT_EQ(c.offset, 3);
    frames(300);
    EXPECT_EQ(c.offset, 3);
    EXPECT_EQ(c.first, 0);
}
}  // namespace

namespace {
// A caption started at a known tick, drawn once a tick: the hold ends on the
// fourth fifth tick, the scroll waits 180 draws and then moves on the next
// fifth tick, a line at a time every twenty steps.
TEST_F(Select, TheCaptionsHoldAndDelayCountFromItsStart)
{
    open();
    GuiElement* box = guiFindById(menuId(kSelScreen, 0x17));
    ASSERT_NE(box, nullptr);
    static const int32_t kList[] = {400, 401, 402, 403, 404, 405, 406, 0};
    struct Case {
        uint32_t start;
        int      filledAt, scrollAt;
    };
    for (const Case& t : {Case{0, 20, 185}, Case{4, 16, 181}, Case{1, 19, 184}}) {
        gSelTickGroup = t.start;
        selStartCaption(kList, 8);
        const SelCaption& c = gSelCaption;
        int filledAt = 0, scrollAt = 0, nextLineAt = 0, drawnAt = 0;
        std::vector<PrimCall> first;
        for (int k = 1; k <= 400 && !nextLineAt; ++k) {
            gSelTickGroup = t.start + uint32_t(k);
            std::vector<PrimCall> calls = gui.draw([&] { selScreenDraw(kGuiMsgDraw, box, 0, 0); });
            if (!calls.empty() && !drawnAt)
                drawnAt = k, first = calls;
            if (c.filled && !filledAt)
                filledAt = k;
            if (c.offset && !scrollAt)
                scrollAt = k;
            if (c.first == 1 && !nextLineAt)
                nextLineAt = k;
        }
        EXPECT_EQ(drawnAt, t.filledAt) << "start " << t.start << ": nothing drawn while the hold runs";
        EXPECT_EQ(filledAt, t.filledAt) << "start " << t.start;
        EXPECT_EQ(scrollAt, t.scrollAt) << "start " << t.start;
        EXPECT_EQ(nextLineAt, t.scrollAt + 19 * 5) << "start " << t.start << ": the twentieth step takes the next line";
        EXPECT_EQ(c.offset, 0);
        // six lines twenty apart from 208, the sixth coming in under the box's clip
        std::set<int> lines;
        std::vector<std::array<float, 4>> clips;
        for (const PrimCall& call : first) {
            if (call.kind == 3)
                clips.push_back({call.rect[0], call.rect[1], call.rect[2], call.rect[3]});
            if (call.kind != 1)
                continue;
            float y = 1e9f;
            for (const QtwPrimVertex& v : call.v)
                y = std::min(y, guiScreenY(v));
            lines.insert(int(std::lround(y)));
        }
        EXPECT_EQ(lines, (std::set<int>{208, 228, 248, 268, 288, 308})) << "start " << t.start;
        EXPECT_TRUE(hasClip(clips, clipRect(130, 326, 500, 394))) << "start " << t.start;
    }
}

// Every 216,000 ticks the tick starts at 0 again and so does the caption:
// the hold of four fifth ticks, then the delay of 180 draws.
TEST_F(Select, TheTickWrapRestartsTheCaption)
{
    open();
    const SelCaption& c = gSelCaption;
    frames(300);
    ASSERT_TRUE(c.filled);
    ASSERT_GT(c.offset + c.first, 0) << "scrolling before the wrap";
    gSelTickGroup = 216000 - 2;
    gui.frame();
    EXPECT_EQ(gSelTickGroup, 216000u - 1);
    EXPECT_TRUE(c.filled) << "not yet";
    gui.frame();
    EXPECT_EQ(gSelTickGroup, 0u);
    EXPECT_EQ(c.first, 0);
    EXPECT_EQ(c.offset, 0) << "from the top";
    int fifths = gSelTickGroup % 5 == 0, draws = 1;
    while (!c.filled && draws < 40) {
        gui.frame();
        ++draws;
        fifths += gSelTickGroup % 5 == 0;
    }
    EXPECT_TRUE(c.filled);
    EXPECT_EQ(fifths, 4) << "the hold is four fifth ticks again";
    while (c.offset == 0 && draws < 400) {
        gui.frame();
        ++draws;
    }
    EXPECT_EQ(draws, 181) << "the first fifth tick after 180 draws";
    EXPECT_EQ(gSelTickGroup % 5, 0u);
}

// The rider stage shows the riders' pictures, the bike stage the bike and
// then its turntable: on each tick that leaves 2 over five, the next of the
// 32 frames, round and round.
TEST_F(Select, TheRiderPicturesAndTheBikeTurntable)
{
    open();
    move(kGuiMsgRight);
    move(kGuiMsgRight);
    ASSERT_EQ(gSelRider[0], 2);
    // the slot draws a copy of the picture's material: the same texture
    const auto textureOf = [](uint32_t handle) -> const void* {
        const auto* m = handle ? static_cast<const QtwMaterial*>(vslSlot32Get(handle)) : nullptr;
        return m ? m->passes[0] : nullptr;
    };
    GuiElement* pic = guiFindById(menuId(kSelScreen, gSelPicIds[gSelPage]));
    ASSERT_NE(pic, nullptr);
    const void* drawn = nullptr;
    for (const PrimCall& c : gui.draw([&] { selScreenDraw(kGuiMsgDraw, pic, 0, 0); }))
        if (c.kind == 1)
            drawn = textureOf(c.material);
    QPrimAsset* third = qprimLoadAsset(uint16_t(0x40B6 + 2));
    ASSERT_NE(third, nullptr) << "the riders' art is loaded";
    ASSERT_NE(drawn, nullptr);
    uint32_t handle = 0;
    if (const uint8_t* d = qprimAssetData(third))
        std::memcpy(&handle, d + kQprimPictureMat, 4);
    qprimAssetRelease(third);
    EXPECT_EQ(drawn, textureOf(handle)) << "the third rider's picture";
    move(kGuiMsgLeft);
    move(kGuiMsgLeft);
    ASSERT_EQ(gSelRider[0], 0);
    accept();
    ASSERT_EQ(gSelStage, kSelBike);
    ASSERT_EQ(gFrontendStep, selBikeIdle);
    EXPECT_EQ(gSelBike[0], 0) << "the first rider's first bike keeps its own colours";
    std::vector<uint32_t> frame(32);
    for (int f = 0; f < 32; ++f) {
        frame[size_t(f)] = pictureColour(uint16_t(16534 + f));
        ASSERT_NE(frame[size_t(f)], 0u) << f;
    }
    std::vector<int> turns;  // the frame each copy shows
    for (int n = 0; n < 5 * 40; ++n) {
        const size_t before = gui.eng.filled.size();
        gui.frame();
        const bool copied = gui.eng.filled.size() > before;
        ASSERT_EQ(copied, gSelTickGroup % 5 == 2) << "tick " << gSelTickGroup;
        if (copied) {
            const auto at = std::find(frame.begin(), frame.end(), lastFill());
            ASSERT_NE(at, frame.end()) << "a turntable frame";
            turns.push_back(int(at - frame.begin()));
        }
    }
    ASSERT_EQ(turns.size(), 40u);
    for (size_t i = 1; i < turns.size(); ++i)
        EXPECT_EQ(turns[i], (turns[i - 1] + 1) % 32) << i;
}

// A bike is named by its rider (five names a rider), a style by its place;
// those at or past the unlocked count show the locked text.
TEST_F(Select, TheBikeAndStyleNamesAndTheLockedOnes)
{
    vslSaveOptions.riders[3].bikes = 2;
    vslSaveOptions.riders[3].looks = 3;
    open();
    move(kGuiMsgRight);
    move(kGuiMsgRight);
    move(kGuiMsgRight);
    accept();
    ASSERT_EQ(gSelStage, kSelBike);
    EXPECT_EQ(shownName(), "L0S249");
    move(kGuiMsgRight);
    EXPECT_EQ(shownName(), "L0S250");
    move(kGuiMsgRight);
    ASSERT_EQ(gSelBike[0], 2);
    EXPECT_EQ(shownName(), "L0S58") << "the third of two";
    int copies = 0;
    for (int n = 0; n < 5; ++n) {
        const size_t before = gui.eng.filled.size();
        gui.frame();
        if (gui.eng.filled.size() > before) {
            ++copies;
            const auto& c = gui.eng.filled.back().rgba;
            ASSERT_GE(c.size(), 3u);
            EXPECT_TRUE(c[0] && c[0] == c[1] && c[1] == c[2]) << "a locked bike turns in grey";
        }
    }
    EXPECT_EQ(copies, 1) << "one turn in five ticks";
    move(kGuiMsgLeft);
    accept();
    ASSERT_EQ(gSelStage, kSelStyle);
    ASSERT_EQ(gSelStyle[0], 2);
    EXPECT_EQ(shownName(), "L0S" + std::to_string(kMenuTable_styleNames[0][2]));
    move(kGuiMsgRight);
    EXPECT_EQ(shownName(), "L0S58") << "the fourth of three";
    move(kGuiMsgLeft);
    move(kGuiMsgLeft);
    move(kGuiMsgLeft);
    EXPECT_EQ(gSelStyle[0], 0);
    sounds.events.clear();
    move(kGuiMsgLeft);
    EXPECT_EQ(gSelStyle[0], 0) << "none before the first";
    EXPECT_EQ(sounds.menu(), (std::vector<int>{kMenuSoundRefuse}));
}

// Each stage's carousel: the incoming name starts a picture's width away,
// on the side of the move, and slides in at the stage's speed.
TEST_F(Select, EachStagesCarouselSlidesItsOwnWay)
{
    struct Case {
        int32_t stage, speed, distance;
    };
    open();
    for (const Case& t : {Case{kSelRider, 16, 128}, Case{kSelBike, 16, 128}, Case{kSelStyle, 16, 128},
                          Case{kSelLevel, 20, 240}}) {
        while (gSelStage < t.stage)
            accept();
        ASSERT_EQ(gSelStage, t.stage);
        if (t.stage == kSelStyle)
            move(kGuiMsgLeft);  // it opens at the last style
        for (const int d : {1, -1}) {
            post(d > 0 ? kGuiMsgRight : kGuiMsgLeft);
            GuiElement* name = guiFindById(menuId(kSelScreen, gSelTextIds[(gSelPage + 1) % gSelPages]));
            std::vector<int> xs;
            for (int n = 0; n < 40 && gSelSlideDir; ++n) {
                int16_t x = 0, y = 0;
                guiGetPos(name, &x, &y);
                xs.push_back(x);
                gui.frame();
            }
            ASSERT_FALSE(xs.empty()) << t.stage << " " << d;
            EXPECT_EQ(int(xs.size()), t.distance / t.speed) << t.stage << " " << d << ": frames of the slide";
            for (size_t i = 0; i < xs.size(); ++i)
                EXPECT_EQ(xs[i], 150 + d * (t.distance - int(i) * t.speed)) << t.stage << " " << d << " frame " << i;
            int16_t x = 0, y = 0;
            guiGetPos(name, &x, &y);
            EXPECT_EQ(x, 150) << t.stage << " " << d << ": in place";
            settle();
        }
    }
}

// Two players choose in turn: each stage is taken by the first and then the
// second, the header naming whose turn it is (with one, it names no one); back from the second's first
// stage goes to the first's, and both players' choices are written.
TEST_F(Select, TwoPlayersChooseInTurn)
{
    ASSERT_TRUE(menuTestLanguages(gui, {{59, "Player %d"}}));
    const auto header = [] { return guiTestText(guiFindById(menuId(kSelScreen, 0x10))); };
    open();
    EXPECT_EQ(header(), "") << "one player: the header names no one";
    gPlayerCount = 2;
    open();
    EXPECT_EQ(gSelPlayer, 0);
    EXPECT_EQ(header(), "Player 1");
    move(kGuiMsgRight);
    accept();
    ASSERT_EQ(gSelStage, kSelRider) << "the second player's turn";
    EXPECT_EQ(gSelPlayer, 1);
    EXPECT_EQ(header(), "Player 2");
    EXPECT_EQ(gSelRider[1], 0);
    move(kGuiMsgRight);
    move(kGuiMsgRight);
    accept();
    ASSERT_EQ(gSelStage, kSelBike);
    EXPECT_EQ(gSelPlayer, 0);
    EXPECT_EQ(header(), "Player 1");
    post(kGuiMsgBack);
    settle();
    ASSERT_EQ(gSelStage, kSelRider) << "back to the second player's rider";
    EXPECT_EQ(gSelPlayer, 1);
    EXPECT_EQ(gSelRider[1], 2);
    accept();
    ASSERT_EQ(gSelStage, kSelBike);
    accept();
    ASSERT_EQ(gSelPlayer, 1);
    move(kGuiMsgRight);
    accept();
    ASSERT_EQ(gSelStage, kSelStyle);
    ASSERT_EQ(gSelPlayer, 0);
    move(kGuiMsgLeft);
    accept();
    ASSERT_EQ(gSelPlayer, 1);
    accept();
    ASSERT_EQ(gSelStage, kSelLevel);
    EXPECT_EQ(gSelPlayer, 0);
    move(kGuiMsgRight);
    accept();
    EXPECT_EQ(gExitFlag, 1);
    EXPECT_EQ(vslSaveProfiles[0].rider, 1);
    EXPECT_EQ(vslSaveProfiles[0].bike, 0);
    EXPECT_EQ(vslSaveProfiles[0].look, 3);
    EXPECT_EQ(vslSaveProfiles[1].rider, 2);
    EXPECT_EQ(vslSaveProfiles[1].bike, 1);
    EXPECT_EQ(vslSaveProfiles[1].look, 4);
    EXPECT_EQ(gSelLevelSetting, 1);
}

// What one element of the screen draws, its sprite the tests' one (frame k
// is 4(k + 1) x 2(k + 1)): each sprite's top left and frame, each line, each clip.
struct Drawn {
    std::vector<std::array<int, 3>>   sprites;  // x, y, frame
    std::vector<std::array<int, 4>>   lines;
    std::vector<std::array<float, 4>> clips;
};
Drawn drawElement(GuiTestMode& gui, uint16_t n)
{
    GuiElement* e = guiFindById(menuId(kSelScreen, n));
    Drawn       d;
    if (!e)
        return d;
    e->sprite = qprimLoadAsset(kGuiTestSprite);
    for (const PrimCall& c : gui.draw([&] { selScreenDraw(kGuiMsgDraw, e, 0, 0); })) {
        if (c.kind == 3)
            d.clips.push_back({c.rect[0], c.rect[1], c.rect[2], c.rect[3]});
        if (c.kind == 2) {  // from the left end
            std::array<int, 4> l = {int(std::lround(guiScreenX(c.v[0]))), int(std::lround(guiScreenY(c.v[0]))),
                                    int(std::lround(guiScreenX(c.v[1]))), int(std::lround(guiScreenY(c.v[1])))};
            if (l[2] < l[0])
                l = {l[2], l[3], l[0], l[1]};
            d.lines.push_back(l);
        }
        if (c.kind != 1)
            continue;
        float x0 = 1e9f, y0 = 1e9f, y1 = -1e9f;
        for (const QtwPrimVertex& v : c.v)
            x0 = std::min(x0, guiScreenX(v)), y0 = std::min(y0, guiScreenY(v)), y1 = std::max(y1, guiScreenY(v));
        d.sprites.push_back({int(std::lround(x0)), int(std::lround(y0)), int(std::lround(y1 - y0)) / 2 - 1});
    }
    return d;
}

// The quads an element draws: each one's size on screen and its material.
struct Quad {
    int      width, height;
    uint32_t material;
};
std::vector<Quad> drawQuads(GuiTestMode& gui, uint16_t n)
{
    std::vector<Quad> quads;
    GuiElement*       e = guiFindById(menuId(kSelScreen, n));
    if (!e)
        return quads;
    for (const PrimCall& c : gui.draw([&] { selScreenDraw(kGuiMsgDraw, e, 0, 0); })) {
        if (c.kind != 1)
            continue;
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (const QtwPrimVertex& v : c.v) {
            x0 = std::min(x0, guiScreenX(v)), y0 = std::min(y0, guiScreenY(v));
            x1 = std::max(x1, guiScreenX(v)), y1 = std::max(y1, guiScreenY(v));
        }
        quads.push_back({int(std::lround(x1 - x0)), int(std::lround(y1 - y0)), c.material});
    }
    return quads;
}

// The header of the run-time sprite holding a material: width, height and
// bits per pixel; zeros when no run-time sprite holds it.
std::array<int, 3> runtimeSpriteOf(uint32_t material)
{
    for (QPrimAsset* r = gQprimUsed; r; r = r->next) {
        if (!(r->flags & kQprimRuntime))
            continue;
        const uint8_t* d = qprimAssetData(r);
        if (!d)
            continue;
        uint32_t m = 0;
        uint16_t w = 0, h = 0, bits = 0;
        std::memcpy(&m, d + kQprimPictureMat, 4);
        std::memcpy(&w, d + 4, 2), std::memcpy(&h, d + 6, 2), std::memcpy(&bits, d + 16, 2);
        qprimAssetRelease(r);
        if (m == material)
            return {w, h, bits};
    }
    return {0, 0, 0};
}

// The current picture is drawn at the frame's corner (140, 100) from a
// run-time sprite of the stage's size, clipped to the stage's picture size;
// the header's pulsing frame, round one stage's entry, moves 84 pixels a stage.
TEST_F(Select, ThePictureSitsInItsFrameAndTheHeaderFrameFollowsTheStage)
{
    struct Case {
        int32_t stage, width, height, rows;  // the clip's height, the sprite's
    };
    open();
    int headerX = 0;
    for (const Case& t : {Case{kSelRider, 128, 192, 192}, Case{kSelBike, 128, 128, 128},
                          Case{kSelStyle, 128, 192, 192}, Case{kSelLevel, 240, 180, 184}}) {
        while (gSelStage < t.stage)
            accept();
        ASSERT_EQ(gSelStage, t.stage);
        const Drawn pic = drawElement(gui, gSelPicIds[gSelPage]);
        ASSERT_FALSE(pic.sprites.empty()) << t.stage;
        EXPECT_EQ(pic.sprites[0][0], 140) << t.stage;
        // the clip goes 16 rows down, drawing 104: the picture's top row is the clip's
        EXPECT_EQ(pic.sprites[0][1] + 104, 100 + 16) << t.stage;
        EXPECT_TRUE(hasClip(pic.clips, clipRect(140, 100, 140 + t.width, 100 + t.height))) << t.stage;
        const std::vector<Quad> quads = drawQuads(gui, gSelPicIds[gSelPage]);
        ASSERT_EQ(quads.size(), 1u) << t.stage;
        EXPECT_EQ(quads[0].width, t.width) << t.stage;
        EXPECT_EQ(quads[0].height, t.rows) << t.stage;
        const std::array<int, 3> sprite = runtimeSpriteOf(quads[0].material);
        EXPECT_EQ(sprite[0], t.width) << t.stage << ": the slot's own sprite";
        EXPECT_EQ(sprite[1], t.rows) << t.stage;
        EXPECT_TRUE(sprite[2] == 8 || sprite[2] == 4) << t.stage << ": bits " << sprite[2];
        std::vector<PrimCall> calls;
        GuiElement* header = guiFindById(menuId(kSelScreen, 0x16));
        ASSERT_NE(header, nullptr);
        calls = gui.draw([&] { selScreenDraw(kGuiMsgDraw, header, 0, 0); });
        float x = 1e9f, right = -1e9f;
        for (const PrimCall& c : calls)
            for (int k = 0; k < (c.kind == 2 ? 2 : c.kind == 0 ? 3 : c.kind == 1 ? 4 : 0); ++k)
                x = std::min(x, guiScreenX(c.v[k])), right = std::max(right, guiScreenX(c.v[k]));
        ASSERT_LT(x, 1e8f) << t.stage << ": the header frame drawn";
        if (t.stage == kSelRider)
            headerX = int(std::lround(x));
        EXPECT_EQ(int(std::lround(x)) - headerX, 84 * t.stage) << t.stage;
        EXPECT_EQ(int(std::lround(right - x)), 84) << t.stage << ": round one stage's entry";
    }
    move(kGuiMsgRight);
    ASSERT_EQ(gSelPage, 1);
    const Drawn next = drawElement(gui, gSelPicIds[1]);
    ASSERT_FALSE(next.sprites.empty()) << "the other slot's picture";
    EXPECT_EQ(next.sprites[0][0], 140);
}

// Art in which each piece shows whose it is: the common group also holds the
// statistic bars' sprite, and the second rider's style pictures are twice
// the size of every other rider's.
class SelectOwnArt : public Select {
protected:
    static constexpr uint16_t kBars = 0x4050;
    void editArt(GuiArt& art) override
    {
        PrimArtImage big;
        big.frames.push_back({16, 16, 0, 0, std::vector<uint8_t>(256, 1)});
        big.palettes.push_back({0, MenuArt::colourOf(0x4110)});
        for (auto& [id, data] : art) {
            if (id == 0xA009)
                data = menuArtSelectScreen(kBars);
            if (id == 0xE001)
                data = primArtGroup({{kMenuFramePicture, menuArtSolid(MenuArt::kFrame)}, {kBars, guiTestSprite(4)}});
            if (id == 0xE018) {
                std::vector<std::pair<uint32_t, std::string>> styles;
                for (uint16_t p = 0x4110; p < 0x4115; ++p)
                    styles.push_back({p, primArtImage(big)});
                data = primArtGroup(styles);
            }
        }
    }
    // The width of the texture the current carousel picture shows.
    int pictureWidth()
    {
        const std::vector<Quad> q = drawQuads(gui, gSelPicIds[gSelPage]);
        const auto* m = q.size() == 1 && q[0].material ? static_cast<const QtwMaterial*>(vslSlot32Get(q[0].material))
                                                       : nullptr;
        return m && m->passes[0] ? int(m->passes[0]->width) : 0;
    }
};

// Group 0xE001 is the screen's for all its stages, whatever a screen before
// left in slot 2: the bars draw their sprite from it in every stage.
TEST_F(SelectOwnArt, TheCommonGroupServesEveryStage)
{
    ASSERT_EQ(qprimLoadGroup(2, 0xE003), 0);
    open();
    for (int32_t stage = kSelRider; stage <= kSelLevel; ++stage) {
        while (gSelStage < stage)
            accept();
        ASSERT_EQ(gSelStage, stage);
        const uint32_t bars = guiFrameMaterial(qprimLoadAsset(kBars), 0);
        ASSERT_NE(bars, 0u) << stage << ": the common group is loaded";
        const std::vector<Quad> quads = drawQuads(gui, 0x1E);
        ASSERT_FALSE(quads.empty()) << stage;
        for (const Quad& q : quads)
            EXPECT_EQ(q.material, bars) << stage;
    }
}

// Each player's style stage loads that player's rider's own style group, the
// second player's too, though the stage stays open between the two turns.
TEST_F(SelectOwnArt, EachPlayersStyleStageShowsItsRidersOwnStyles)
{
    gPlayerCount = 2;
    open();
    accept();
    move(kGuiMsgRight);
    accept();
    ASSERT_EQ(gSelRider[0], 0);
    ASSERT_EQ(gSelRider[1], 1);
    accept();
    accept();
    ASSERT_EQ(gSelStage, kSelStyle);
    ASSERT_EQ(gSelPlayer, 0);
    EXPECT_EQ(pictureWidth(), 8) << "the first rider's styles";
    accept();
    ASSERT_EQ(gSelStage, kSelStyle);
    ASSERT_EQ(gSelPlayer, 1);
    EXPECT_EQ(pictureWidth(), 16) << "the second rider's";
    post(kGuiMsgBack);
    settle();
    ASSERT_EQ(gSelStage, kSelStyle);
    ASSERT_EQ(gSelPlayer, 0);
    EXPECT_EQ(pictureWidth(), 8) << "back to the first rider's";
}

// Six career levels side by side, 17 apart: above, the level's mark (its
// first byte, at most 2; 3 when a full mark's next byte is 4); 50 below, its own byte
// at 241 on of the record.
TEST_F(Select, TheCareerIconsShowTheRidersRecord)
{
    RiderCareerRec& rec = vslSaveOptions.riders[1];
    const uint8_t   first[6] = {0, 1, 2, 2, 5, 7}, next[6] = {0, 4, 0, 4, 0, 4}, low[6] = {3, 0, 1, 2, 3, 1};
    for (int i = 0; i < 6; ++i) {
        rec.goals[i].spare = first[i], rec.goals[i].set = next[i];
        reinterpret_cast<uint8_t*>(&rec)[241 + i] = low[i];
    }
    open();
    move(kGuiMsgRight);
    ASSERT_EQ(gSelRider[0], 1);
    guiSetPos(guiFindById(menuId(kSelScreen, 0x01)), 200, 100);
    const Drawn d = drawElement(gui, 0x01);
    const int   frameAbove[6] = {0, 1, 2, 3, 2, 3};
    std::vector<std::array<int, 3>> want;
    for (int i = 0; i < 6; ++i) {
        want.push_back({200 + 17 * i, 100, frameAbove[i]});
        want.push_back({200 + 17 * i, 150, low[i]});
    }
    EXPECT_EQ(d.sprites, want);
    move(kGuiMsgLeft);
    EXPECT_NE(drawElement(gui, 0x01).sprites, want) << "the first rider's record";
}

// Four statistic bars 25 apart, each clipped to eight pixels a point from
// 380; in the bike stage the bike's bonus follows each bar that has one.
TEST_F(Select, TheStatisticBarsAndTheBikesBonus)
{
    vslSaveOptions.riders[3].bikes = 5;
    open();
    for (int i = 0; i < 3; ++i)
        move(kGuiMsgRight);
    ASSERT_EQ(gSelRider[0], 3);
    GuiElement* bars = guiFindById(menuId(kSelScreen, 0x1E));
    ASSERT_NE(bars, nullptr);
    guiSetPos(bars, 0, 120);
    const Drawn rider = drawElement(gui, 0x1E);
    const int*  points = kMenuTable_statWidths[3];
    std::vector<std::array<float, 4>> want;
    std::vector<std::array<int, 3>>   sprites;
    for (int k = 0; k < 4; ++k) {
        want.push_back(clipRect(380, 120 + 25 * k, 380 + 8 * points[k], 145 + 25 * k));
        sprites.push_back({380, 120 + 25 * k, 0});
    }
    EXPECT_EQ(rider.clips, want);
    EXPECT_EQ(rider.sprites, sprites);
    accept();
    move(kGuiMsgRight);
    move(kGuiMsgRight);
    move(kGuiMsgRight);
    ASSERT_EQ(gSelBike[0], 3);
    const Drawn bike = drawElement(gui, 0x1E);
    const int*  bonus = kMenuTable_bikeStats[3];
    want.clear(), sprites.clear();
    for (int k = 0; k < 4; ++k) {
        const int right = 380 + 8 * points[k];
        want.push_back(clipRect(380, 120 + 25 * k, right, 145 + 25 * k));
        sprites.push_back({380, 120 + 25 * k, 0});
        if (bonus[k]) {
            want.push_back(clipRect(right, 120 + 25 * k, right + 8 * bonus[k], 145 + 25 * k));
            sprites.push_back({right, 120 + 25 * k, 0});
        }
    }
    EXPECT_EQ(bike.clips, want);
    EXPECT_EQ(bike.sprites, sprites);
    // palette 1 is the bonus's alone: the bars leave every key of the 2-D
    // state as they found it (all cleared but the sprite mode, 3)
    ASSERT_TRUE(bonus[3]) << "a bonus on the last bar";
    GuiElement*            e = guiFindById(menuId(kSelScreen, 0x1E));
    std::vector<uintptr_t> before, after;
    gui.draw([&] {
        for (int32_t key = 5; key <= 24; ++key)
            qprimSet(key, key == 15 ? 3 : 0);
        for (int32_t key = 1; key <= 24; ++key)
            before.push_back(qprimGet(key));
        selScreenDraw(kGuiMsgDraw, e, 0, 0);
        for (int32_t key = 1; key <= 24; ++key)
            after.push_back(qprimGet(key));
    });
    EXPECT_EQ(after, before);
}

// A style's callout lines and trick icons, from its own entry, while it is
// unlocked and the carousel stands.
TEST_F(Select, TheStylesCalloutsAndTrickIcons)
{
    vslSaveOptions.riders[0].looks = 2;
    open();
    accept();
    accept();
    ASSERT_EQ(gSelStage, kSelStyle);
    ASSERT_EQ(gSelStyle[0], 1);
    guiSetPos(guiFindById(menuId(kSelScreen, 0x04)), 200, 200);
    const Drawn second = drawElement(gui, 0x04);
    EXPECT_EQ(second.lines,
              (std::vector<std::array<int, 4>>{{200, 200, 260, 170}, {200, 200, 260, 200}, {200, 200, 260, 230}}));
    // its third icon is past the tests' four frames
    EXPECT_EQ(second.sprites, (std::vector<std::array<int, 3>>{{270, 170, 2}, {270, 194, 3}}));
    move(kGuiMsgLeft);
    const Drawn d = drawElement(gui, 0x04);
    EXPECT_EQ(d.lines, (std::vector<std::array<int, 4>>{{200, 200, 260, 180}, {200, 200, 260, 220}}));
    EXPECT_EQ(d.sprites, (std::vector<std::array<int, 3>>{{270, 170, 0}, {270, 194, 1}}));
    move(kGuiMsgRight);
    move(kGuiMsgRight);
    ASSERT_EQ(gSelStyle[0], 2);
    const Drawn locked = drawElement(gui, 0x04);
    EXPECT_TRUE(locked.lines.empty()) << "the third is locked";
    EXPECT_TRUE(locked.sprites.empty());
}

// "#b" or "#Y" starts the left part in style 0 or 1, "#B" or "#y" the right
// part in style 0 or 1, drawn right after the left one; the box leaves the
// text style as it found it.
TEST_F(Select, CaptionMarksSplitALineIntoItsTwoParts)
{
    ASSERT_TRUE(menuTestLanguages(gui, {{400, "#bAB#yCD"}, {401, "#YEF#BGH"}, {404, "#YIJ"}}));
    open();
    std::vector<PrimCall> calls;
    for (int i = 0; i < 40 && !gSelCaption.filled; ++i)
        calls = gui.frame();
    ASSERT_TRUE(gSelCaption.filled);
    calls = gui.frame();
    GuiElement* box = guiFindById(menuId(kSelScreen, 0x17));
    ASSERT_NE(box, nullptr);
    // each line's glyphs, by x: x and material
    std::vector<std::pair<float, uint32_t>> glyphs[2];
    for (const PrimCall& c : calls) {
        if (c.kind != 1)
            continue;
        float x = 1e9f, y = 1e9f;
        for (const QtwPrimVertex& v : c.v)
            x = std::min(x, guiScreenX(v)), y = std::min(y, guiScreenY(v));
        for (int line = 0; line < 2; ++line)
            if (y >= 207.5f + 20.0f * float(line) && y < 216.0f + 20.0f * float(line) && x >= 120.0f && x < 200.0f)
                glyphs[line].push_back({x, c.material});
    }
    const char* const leftParts[2] = {"AB", "EF"};
    for (int line = 0; line < 2; ++line) {
        std::vector<std::pair<float, uint32_t>>& g = glyphs[line];
        std::sort(g.begin(), g.end());
        ASSERT_EQ(g.size(), 4u) << line;
        EXPECT_NEAR(g[0].first, 130.0f, 0.01f) << line;
        EXPECT_NEAR(g[2].first, 130.0f + float(qprimTextWidth(box->font, leftParts[line])), 0.01f)
            << line << ": the right part after the left";
        EXPECT_EQ(g[0].second, g[1].second) << line;
        EXPECT_EQ(g[2].second, g[3].second) << line;
        EXPECT_NE(g[0].second, g[2].second) << line << ": the two parts in their own styles";
    }
    EXPECT_EQ(glyphs[1][0].second, glyphs[0][2].second) << "#Y: style 1, as #y";
    EXPECT_EQ(glyphs[1][2].second, glyphs[0][0].second) << "#B: style 0, as #b";
    // the last line drawn, the fifth, ends in style 1
    uintptr_t style = 1;
    gui.draw([&] {
        qprimSet(23, 0);
        selScreenDraw(kGuiMsgDraw, box, 0, 0);
        style = qprimGet(23);
    });
    EXPECT_EQ(style, 0u);
}

// Each game type has its own backdrop, and every stage finds its art: the
// folder holds each backdrop only in its own group and picture. A game type
// past the four shows the first one's.
TEST(SelectArt, EachGameTypesBackdropAndEveryStagesGroup)
{
    GuiTestMode gui;
    auto        art = menuArtEntries();
    art.push_back({0xE010, primArtGroup({{5, primArtQuadrants(MenuArt::kBackdrop)}})});
    art.push_back({0xE00F, primArtGroup({{4, primArtQuadrants(MenuArt::kBackdrop)}})});
    art.push_back({0xE006, primArtGroup({{9, primArtQuadrants(MenuArt::kBackdrop)}})});
    ASSERT_TRUE(gui.start(GuiArt(art.begin(), art.end())));
    ASSERT_TRUE(menuTestLanguages(gui));
    for (int32_t type = 0; type <= 4; ++type) {
        std::memset(&vslSaveOptions, 0, sizeof vslSaveOptions);
        vslSaveOptions.ridersUnlocked = 12;
        for (RiderCareerRec& r : vslSaveOptions.riders)
            r.bikes = 5, r.looks = 5, r.levels = 12;
        gPlayerCount = 1, gGameModeSel = type, gSelResume = 0, gExitFlag = 0;
        LogCapture        log;
        DebugPrintCapture print;
        selScreenOpen();
        for (int stage = kSelRider; stage <= kSelLevel; ++stage) {
            for (int i = 0; i < 400 && gSelStage != stage; ++i)
                gui.frame();
            ASSERT_EQ(gSelStage, stage) << type;
            for (int i = 0; i < 400 && !(!gFrontendStep || gFrontendStep == selBikeIdle) ; ++i)
                gui.frame();
            for (int i = 0; i < 5; ++i)
                gui.frame();
            if (stage < kSelLevel)
                guiBroadcast(kGuiMsgAccept, nullptr, 0, 0);
        }
        const std::string said = log.text() + print.text();
        for (const char* fault : {"backdrop", "Failed", "Error"})
            EXPECT_EQ(said.find(fault), std::string::npos) << type << "\n" << said;
    }
}

TEST(StartScreens, PressStartWaitsForStartThenTheWarmMainMenu)
{
    GuiTestMode gui;
    auto        art = menuArtEntries();
    ASSERT_TRUE(gui.start(GuiArt(art.begin(), art.end())));
    ASSERT_TRUE(menuTestLanguages(gui));
    MenuSoundLog sounds;
    gTitleSel = 4;
    pressStartInit();
    for (int i = 0; i < 3; ++i)
        gui.frame();
    GuiElement* text = guiFindById(menuId(kMainMenuScreen, 1));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(guiTestText(text), "L0S35");
    EXPECT_EQ(guiGetTextStyle(text), 1);
    EXPECT_EQ(text->textFlags, 0x2C);
    EXPECT_EQ(text->tintAmount, gGuiPulse / 2 + 127);
    EXPECT_EQ(guiBroadcast(kGuiMsgAccept, nullptr, 0, 0), 0) << "only start";
    EXPECT_EQ(guiBroadcast(kGuiMsgStart, nullptr, 0, 0), 1);
    gui.frame();
    gui.frame();
    gui.frame();
    EXPECT_FALSE(guiIsVisible(text)) << "hidden before the action";
    EXPECT_NE(gGuiScreen.hook, mainMenuHook);
    gui.frame();
    EXPECT_EQ(gGuiScreen.hook, mainMenuHook) << "the fourth frame";
    EXPECT_EQ(gTitleSel, 4) << "warm";
    EXPECT_TRUE(sounds.menu().empty());
}

TEST(StartScreens, AutoloadReadsTheSaveAndBecomesTheMainMenu)
{
    GuiTestMode gui;
    auto        art = menuArtEntries();
    ASSERT_TRUE(gui.start(GuiArt(art.begin(), art.end())));
    ASSERT_TRUE(menuTestLanguages(gui, {{617, "SLOT %d %s %d"}}));
    for (bool saved : {false, true}) {
        MenuSoundLog sounds;
        if (saved) {
            gui.eng.engine.game->write("save/keep", "");
            ASSERT_EQ(saveFileWrite(), kSaveFileOk);
        }
        autoloadScreenInit();
        auto text = [](uint16_t n) { return guiTestText(guiFindById(menuId(kMainMenuScreen, n))); };
        auto until = [&](const std::function<bool()>& done) {
            for (int i = 0; i < 30 && !done(); ++i)
                gui.frame();
            return done();
        };
        EXPECT_TRUE(until([&] { return text(2) == "L0S601"; }));
        EXPECT_TRUE(until([&] { return text(2) != "L0S601"; }));
        if (saved) {
            EXPECT_EQ(text(2), "L0S604");
            EXPECT_EQ(text(3), "L0S605 SLOT 1 %s %d") << "one number, the rest as it is";
            EXPECT_TRUE(until([&] { return !text(4).empty(); }));
            EXPECT_EQ(text(4), "L0S606");
        } else {
            EXPECT_EQ(text(2), "L0S610");
            EXPECT_EQ(text(3), "L0S608");
            for (int i = 0; i < 10; ++i)
                gui.frame();
            EXPECT_EQ(text(4), "") << "nothing read";
        }
        for (int i = 0; i < 120 && gGuiScreen.hook != mainMenuHook; ++i)
            gui.frame();
        EXPECT_EQ(gGuiScreen.hook, mainMenuHook);
        EXPECT_EQ(sounds.menu(), (std::vector<int>{kMenuSoundCold})) << "as a cold start";
    }
}
}  // namespace

namespace {
// The string numbers the screens use themselves, in the language string set.
constexpr uint16_t kFixedStrings[] = {
    25,  26,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  40,  41,  42,  44,  47,  48,  49,  50,  51,  52,
    53,  58,  59,  306, 307, 309, 310, 311, 312, 313, 314, 315, 585, 587, 588, 589, 590, 591, 592, 593, 595, 596,
    600, 601, 602, 603, 604, 605, 606, 608, 609, 610, 611, 612, 613, 614, 615, 616, 617, 618, 619, 620, 621, 622,
    623, 626,
};

bool fixed(int32_t id)
{
    if (id >= 222 && id < 234 + 5 * 12)  // the riders' names, then five bikes' each
        return true;
    for (uint16_t f : kFixedStrings)
        if (id == f)
            return true;
    return false;
}

// Level, style and caption names are this build's numbers: none may be one
// the screens show for something else (the extras name levels from the same table).
TEST(MenuStrings, TheTablesNumbersAreNoneTheScreensUse)
{
    std::vector<int32_t> chosen(std::begin(kMenuTable_levelNames[0]), std::end(kMenuTable_levelNames[0]));
    chosen.insert(chosen.end(), std::begin(kMenuTable_styleNames[0]), std::end(kMenuTable_styleNames[0]));
    for (const auto& row : kMenuTable_riderCaptions)
        chosen.insert(chosen.end(), std::begin(row), std::end(row));
    for (const auto& row : kMenuTable_bikeCaptions)
        chosen.insert(chosen.end(), std::begin(row), std::end(row));
    for (const auto& row : kMenuTable_levelCaptions)
        chosen.insert(chosen.end(), std::begin(row), std::end(row));
    int names = 0;
    for (int32_t id : chosen) {
        if (id == 0)
            continue;  // a caption's end
        ++names;
        EXPECT_FALSE(fixed(id)) << "string " << id;
        EXPECT_LT(id, 4096) << "string " << id << " is past the language set";
    }
    EXPECT_EQ(names, 12 + 5 + 60 + 10 + 12);
}
}  // namespace

namespace {
class SelectEntry : public Select {};

TEST_F(SelectEntry, TheMenusStartOnTheSelectionOnlyAfterAStageResume)
{
    struct ResumeCase {
        uint8_t resume;
        bool    selection;
    };
    for (const ResumeCase& c : {ResumeCase{1, true}, ResumeCase{3, true}, ResumeCase{0, false}, ResumeCase{4, false}}) {
        gSelResume = c.resume;
        gExitFlag = 1, gExitCode = 1;  // a request left from before is cleared
        ASSERT_EQ(frontendInitApp(), 0);
        EXPECT_EQ(gExitFlag, 0);
        EXPECT_EQ(gExitCode, 0);
        EXPECT_EQ(gGuiScreenId, c.selection ? kSelScreen : kMainMenuScreen) << int(c.resume);
        EXPECT_EQ(gVslSoundState, 1) << "the menus' sound state";
        vslMenuShutdown();
        EXPECT_EQ(gVslSoundState, 0);
        ASSERT_EQ(guiModeInit(), 0);
    }
}
}  // namespace
namespace {
TEST(StartScreens, TheAutoloadScreenBlanksItsPanelEveryUpdate)
{
    GuiTestMode gui;
    auto        art = menuArtEntries();
    ASSERT_TRUE(gui.start(GuiArt(art.begin(), art.end())));
    ASSERT_TRUE(menuTestLanguages(gui));
    autoloadScreenInit();
    auto el = [](uint16_t n) { return guiFindById(menuId(kMainMenuScreen, n)); };
    guiSetText(el(5), "OLD");
    guiHide(el(3));
    for (int f = 0; f < 2; f++) {
        int panels = 0;
        for (const PrimCall& c : gui.frame()) {
            if (c.kind != 1 || c.material != 0 || c.v[0].r != 1 || c.v[0].g != 1 || c.v[0].b != 1)
                continue;
            ++panels;
            float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
            for (const QtwPrimVertex& v : c.v) {
                x0 = std::min(x0, guiScreenX(v)), x1 = std::max(x1, guiScreenX(v));
                y0 = std::min(y0, guiScreenY(v)), y1 = std::max(y1, guiScreenY(v));
            }
            EXPECT_EQ(std::vector<float>({x0, y0, x1, y1}), (std::vector<float>{60, 260, 455, 360}));
        }
        EXPECT_EQ(panels, 1) << "frame " << f;  // (60, 260)-(455, 360) in colour 0x010101
    }
    // tick 0: texts 2 and 3 shown, the others cleared; the save is looked for on tick 4
    EXPECT_EQ(guiTestText(el(5)), "");
    EXPECT_TRUE(guiIsVisible(el(3)));
    int frames = 2;
    while (guiTestText(el(2)) == "L0S601" && frames < 30)
        gui.frame(), ++frames;
    EXPECT_EQ(frames, 5);
    // no save: on to tick 8, the main menu on tick 120
    while (gGuiScreen.hook != mainMenuHook && frames < 200)
        gui.frame(), ++frames;
    EXPECT_EQ(frames, 5 + (120 - 8 + 1));
}
}  // namespace
