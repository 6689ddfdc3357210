#include "com/menu/select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "com/action/comdata.h"
#include "com/action/savefile.h"
#include "com/menu/frontend.h"
#include "com/menu/mainmenu.h"
#include "com/menu/menuhelp.h"
#include "support/guimode.h"
#include "support/menuart.h"
#include "support/menusound.h"

#include "com/menu/menutables.inc"

namespace {
// The selection screen on the game folder's art, every rider's counts set.
class Select : public ::testing::Test {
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

    GuiTestMode  gui;
    MenuSoundLog sounds;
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

TEST_F(Select, FiveBikesUnlockedReachTheFifth)
{
    open();
    accept();
    ASSERT_EQ(gSelStage, kSelBike);
    for (int i = 0; i < 4; i++)
        move(kGuiMsgRight);
    EXPECT_EQ(gSelBike[0], 4);
    sounds.events.clear();
    move(kGuiMsgRight);
    EXPECT_EQ(gSelBike[0], 4) << "none past the fifth";
    EXPECT_EQ(sounds.menu(), (std::vector<int>{kMenuSoundRefuse}));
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
// stage opens that stage's items and one typed too early does nothing.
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
    type(kMenuTable_cheatPatterns[1]);  // the first again, the second player's: on to the twelfth rider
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
// "#b" starts the left part in style 0, "#y" the right part in style 1, drawn
// right after the left one; both on the caption's first line.
TEST_F(Select, CaptionMarksSplitALineIntoItsTwoParts)
{
    ASSERT_TRUE(menuTestLanguages(gui, {{400, "#bAB#yCD"}}));
    open();
    std::vector<PrimCall> calls;
    for (int i = 0; i < 40 && !gSelCaption.filled; ++i)
        calls = gui.frame();
    ASSERT_TRUE(gSelCaption.filled);
    calls = gui.frame();
    GuiElement* box = guiFindById(menuId(kSelScreen, 0x17));
    ASSERT_NE(box, nullptr);
    const int32_t left = qprimTextWidth(box->font, "AB");
    std::vector<std::pair<float, uint32_t>> glyphs;  // x, material
    for (const PrimCall& c : calls) {
        if (c.kind != 1)
            continue;
        float x = 1e9f, y = 1e9f;
        for (const QtwPrimVertex& v : c.v)
            x = std::min(x, guiScreenX(v)), y = std::min(y, guiScreenY(v));
        if (y >= 207.5f && y < 216.0f && x >= 120.0f && x < 200.0f)
            glyphs.push_back({x, c.material});
    }
    std::sort(glyphs.begin(), glyphs.end());
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_NEAR(glyphs[0].first, 130.0f, 0.01f);
    EXPECT_NEAR(glyphs[2].first, 130.0f + float(left), 0.01f) << "the right part after the left";
    EXPECT_EQ(glyphs[0].second, glyphs[1].second);
    EXPECT_EQ(glyphs[2].second, glyphs[3].second);
    EXPECT_NE(glyphs[0].second, glyphs[2].second) << "the two parts in their own styles";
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
