// The in-game shell inside the application on the render driver, in the
// synthetic game folder, ticked as the main loop ticks it on a controlled
// clock and driven by a key script: the soft reset, the attract demo and the
// viewing of a recorded replay.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Pc/qge/sound/winload.h"
#include "Qge/Pc/qpad.h"
#include "com/action/action.h"
#include "com/action/camera.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/game.h"
#include "com/action/phys.h"
#include "com/action/replay.h"
#include "com/action/rider.h"
#include "com/qge/qsndchan.h"
#include "com/qge/vsl/vslsound.h"
#include "com/action/overlay.h"
#include "com/menu/frontend.h"
#include "com/qge/LmIF/lmapp.h"
#include "pacing/vslpacing.h"
#include "platform/vsltime.h"
#include "Qge/QgeMods/qasset.h"
#include "com/action/ridermode.h"
#include "com/qge/LmIF/lmifqres.h"
#include "com/qge/qmotion.h"
#include "support/demoblob.h"
#include "support/gamemotions.h"
#include "support/levelgpu.h"
#include "support/motionwriter.h"
#include "support/qalwriter.h"
#include "support/qsdwriter.h"

namespace {
// The level's keys: space and Q the soft-reset pair, D the game button 0x80
// (next view, resume), S 0x20 (pause), Enter 0x20000, down and right the
// directions 0x2 and 0x8,
// T and Y the turn buttons 0x100 and 0x200, F 0x40 (free camera), R 0x10
// (restart), X 0x10000 (stop).
const uint8_t kKeys[] = {0x39, 20, 0x10, 21, 0x20, 11, 0x1F, 9, 0x1C, 13, 0xD0, 7, 0xCD, 5,
                         0x14, 14, 0x15, 15, 0x21, 10, 0x13, 8, 0x2D, 12, 0xFF};

// What the start of every action tick saw.
struct Seen {
    uint8_t  mode, step;
    uint16_t hold;
    uint8_t  view;
    uint32_t held;
    uint32_t frame;
};
std::vector<Seen> gSeen;

// The Set calls of the fade, the indicator and the track title (at which
// step tick), on their way to the elements.
std::vector<OvlFadeData> gFades;
uint16_t                 gIndicator = 0xFFFF;
std::vector<int32_t>     gTitles;
std::vector<bool>        gTitleIsTrack;  // the title named the music track playing
void (*gFadeSet)(const void*);
void (*gIndicatorSet)(const void*);
void (*gTitleSet)(const void*);
void recordTitle(const void* data)
{
    const uint8_t id = static_cast<const OvlMessageData*>(data)->id;
    if (id != 255) {
        gTitles.push_back(gActionStepTicks);
        gTitleIsTrack.push_back(id == (gVslNextTrack != 0xFF ? gVslNextTrack : gVslCurrentTrack));
    }
    gTitleSet(data);
}
std::vector<uint8_t> gHints;
void (*gHintSet)(const void*);
void recordHint(const void* data)
{
    gHints.push_back(static_cast<const OvlMessageData*>(data)->id);
    gHintSet(data);
}
void recordFade(const void* data)
{
    gFades.push_back(*static_cast<const OvlFadeData*>(data));
    gFadeSet(data);
}
void recordIndicator(const void* data)
{
    gIndicator = *static_cast<const uint16_t*>(data);
    gIndicatorSet(data);
}

// The shell's sound events on their way to the sound front, with the
// system's mode when sent, the sound state they left and the action tick
// they came in (its index in gSeen). The placed ones (3000-4999: the
// riders', the props' and the camera's) go by unrecorded.
struct Heard {
    int      type;
    intptr_t a;
    uint8_t  system;
    int      state;
    size_t   tick;
};
std::vector<Heard> gHeard;
int hear(int type, intptr_t a, int32_t b, int32_t c, int32_t e)
{
    const int r = vslSoundPlayAt(type, a, b, c, e);
    if (type < 3000 || type >= 5000)
        gHeard.push_back({type, a, uint8_t(gQsystemMode), gVslSoundState, gSeen.size() - 1});
    return r;
}

int32_t watchTick(void*)
{
    if (gQsystemMode != kQsystemAction)
        return 1;
    if (ContrlerPad* pad = contrlerGet(0); pad && pad->device)
        qpadSetKeyMap(pad->device, kKeys);
    gSeen.push_back({gActionMode, gActionViewStep, gActionResetHold, comdataGetView(gCameraPlayer),
                     contrlerGet(0)->state.held, vslPacingShownFrames()});
    return 1;
}

// The HUD elements shown, a bit each.
uint32_t shownElements()
{
    uint32_t m = 0;
    for (int e = 0; e < kOvlElements; e++)
        if (!(gOvlElements[e].flags & kOvlElementHidden))
            m |= 1u << e;
    return m;
}
constexpr uint32_t elements(int first, int last) { return (2u << last) - (1u << first); }

class ActionGpu : public LevelGpuTest {
protected:
    // The application up to its first menu frame, then a level asked for with
    // the players (none: the attract demo).
    void start(const char* script, int32_t players)
    {
        ASSERT_NO_FATAL_FAILURE(setKeys(script));
        ASSERT_NO_FATAL_FAILURE(openLevel(players, {}, [] {
            qtwRegisterUpdateFunction(7, watchTick, nullptr, 1);
            gFadeSet      = std::exchange(gOvlElements[kOvlFade].set, recordFade);
            gIndicatorSet = std::exchange(gOvlElements[kOvlIndicator].set, recordIndicator);
            gTitleSet     = std::exchange(gOvlElements[kOvlTrack].set, recordTitle);
            gHintSet      = std::exchange(gOvlElements[kOvlHint].set, recordHint);
            gPhysSoundPlayAt = hear;
        }));
    }
    void TearDown() override
    {
        gPhysSoundPlayAt = vslSoundPlayAt;
        LevelGpuTest::TearDown();
    }
    // Past the mode intro, a replay of the play recorded up to the frame,
    // then viewed as a chosen replay.
    uint8_t viewRecorded(uint32_t until)
    {
        ovlSetScreen(0);
        EXPECT_EQ(gActionMode, kActionPlay);
        const ReplayParams params = {0, 0, 0};
        const uint8_t      h      = replayCreate(&params);
        EXPECT_NE(h, kReplayNone);
        replaySetMode(h, kReplayRecording);
        tickTo(until);
        replaySetMode(h, kReplayOff);
        gActionPickedReplay = h;
        actionSetMode(kActionPicked);
        return h;
    }
};

TEST_F(ActionGpu, SoftResetTakesSixtyOneHeldTicks)
{
    // The run opens on its mode intro screen, so the buttons are pressed with
    // the controllers in the menus' mode. One of the pair alone for 70 ticks,
    // then both held for 60 ticks, let go, then held on.
    ASSERT_NO_FATAL_FAILURE(start("f40:space*70,f120:space+q*60,f220:space+q*80", 1));
    ASSERT_EQ(gActionMode, kActionOverlay);
    EXPECT_EQ(gActionDemoCount, 0) << "a player's level is no attract demo";
    ASSERT_NO_FATAL_FAILURE(tickTo(115));
    ASSERT_EQ(gQsystemMode, kQsystemAction) << "one button alone is no reset";
    ASSERT_NO_FATAL_FAILURE(tickTo(210));
    ASSERT_EQ(gQsystemMode, kQsystemAction) << "60 held ticks stay in the level";
    uint16_t most = 0;
    for (const Seen& s : gSeen)
        most = std::max(most, s.hold);
    EXPECT_EQ(most, 60);
    EXPECT_EQ(gActionResetHold, 0) << "letting go restarts the count";
    ASSERT_NO_FATAL_FAILURE(tickTo(340));
    EXPECT_EQ(gQsystemMode, kQsystemMenu) << "the 61st returns to the menus";
    const Seen& last = gSeen.back();
    EXPECT_EQ(last.hold, 60) << "the tick that returned began with 60 held";
    EXPECT_EQ(last.frame, 220u + 60u);
}

TEST_F(ActionGpu, AttractDemoPlaysItsBlobAndAKeyEndsItWithAFade)
{
    gActionDemoCount = 1;  // the second entry: rider 1 on level 0, asset 1
    ASSERT_NO_FATAL_FAILURE(start("f150:enter", 0));
    EXPECT_EQ(gActionMode, kActionDemo);
    EXPECT_EQ(gSelLevelSetting, 0);
    EXPECT_TRUE(gPlayerRecsGroup[0].flags & kRiderFlagActive) << "the demo's rider reset to ride";
    EXPECT_FALSE(gPlayerRecsGroup[1].flags & kRiderFlagActive) << "and no other";
    EXPECT_EQ(vslSaveProfiles[0].rider, 1);
    EXPECT_EQ(vslSaveProfiles[0].look, 4) << "the demo's outfit";
    EXPECT_EQ(vslSaveProfiles[0].bike, 0);
    EXPECT_EQ(gActionDemoCount, 2);
    ASSERT_NE(gActionDemoReplay, kReplayNone);
    EXPECT_EQ(replayGetState(gActionDemoReplay), kReplayPlaying);
    EXPECT_EQ(shownElements(), 1u | elements(13, 16)) << "the letterbox, the title, the icon, the physics text";
    EXPECT_EQ(gVslMusicMode, 2);
    ASSERT_EQ(gFades.size(), 1u) << "the fade in";
    EXPECT_EQ(gFades[0].flags, 1);
    EXPECT_EQ(gFades[0].ticks, 30);
    // the blob's buttons reach the rider once the fade in is over
    ASSERT_TRUE(tickUntil([] { return gActionViewStep == kActionPlaying; }));
    ASSERT_TRUE(tickUntil([] { return gPlayerRecsGroup[0].held == 0x80; }, 5));
    ASSERT_TRUE(tickUntil([] { return gPlayerRecsGroup[0].held == 0x84; }, 80));

    // the key: a fade out of 30 ticks, then the menus
    ASSERT_TRUE(tickUntil([] { return gActionViewStep == kActionFadeOut; }, 200));
    const size_t from = gSeen.size();
    ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_EQ(gFades.size(), 2u);
    EXPECT_EQ(gFades[1].flags, 0) << "out";
    EXPECT_EQ(gFades[1].ticks, 30);
    EXPECT_EQ(gFades[1].red & gFades[1].green & gFades[1].blue, 0xFF);
    EXPECT_EQ(gVslMusicMode, 4);
    const size_t heard = gHeard.size();
    ASSERT_TRUE(tickUntil([] { return gQsystemMode == kQsystemMenu; }, 60));
    EXPECT_EQ(gSeen.size() - from, 30u) << "thirty ticks of fade";
    // the level's teardown puts the sound front back to idle, which the
    // menus then take to their own state
    ASSERT_EQ(gHeard.size(), heard + 1) << "the shell's one event after the fade's";
    EXPECT_EQ(gHeard.back().type, 1000);
    EXPECT_EQ(gHeard.back().a, 0);
    EXPECT_EQ(gHeard.back().system, kQsystemMenu) << "sent at the teardown";
    EXPECT_EQ(gHeard.back().state, 0) << "the game's sound torn down to idle";
    EXPECT_EQ(gVslSoundState, 1);
}

TEST_F(ActionGpu, AttractDemoEndsWithItsReplay)
{
    gActionDemoCount = 3;  // the first entry again: asset 8
    ASSERT_NO_FATAL_FAILURE(start("", 0));
    EXPECT_EQ(gSelLevelSetting, 4);
    ASSERT_TRUE(tickUntil([] { return gActionViewStep == kActionPlaying; }));
    const size_t from = gSeen.size();
    ASSERT_TRUE(tickUntil([] { return gActionViewStep == kActionPaused; }, 400));
    EXPECT_EQ(gSeen.size() - from, GameFolder::kDemoTicks) << "the replay played whole";
    ASSERT_TRUE(tickUntil([] { return gQsystemMode == kQsystemMenu; }, 60));
}

TEST_F(ActionGpu, AttractDemoShowsTheTrackAtItsCountsAndEndsAtItsLast)
{
    ASSERT_NO_FATAL_FAILURE(start("", 0));
    gTitles.clear();
    gTitleIsTrack.clear();
    ASSERT_TRUE(tickUntil([] { return gActionViewStep == kActionPlaying; }));
    ASSERT_TRUE(tickUntil([] { return gActionStepTicks == 40; }, 50));
    EXPECT_EQ(gTitles, std::vector<int32_t>{30});
    // the demo's later counts, without playing the ticks before them
    gActionStepTicks = 3440;
    ASSERT_TRUE(tickUntil([] { return gActionStepTicks == 3460; }, 30));
    EXPECT_EQ(gTitles, (std::vector<int32_t>{30, 3450}));
    EXPECT_EQ(gTitleIsTrack, (std::vector<bool>{true, true}));
    ASSERT_EQ(replayGetState(gActionDemoReplay), kReplayPlaying);
    gActionStepTicks  = 3890;
    const size_t from = gSeen.size();
    ASSERT_TRUE(tickUntil([] { return gActionViewStep == kActionPaused; }, 20));
    EXPECT_EQ(gSeen.size() - from, 10u) << "the count of 3900 ends it";
}

TEST_F(ActionGpu, ReplayViewingCyclesViewsAndPauses)
{
    // D: next view at 150 and 160, S: pause at 170, D: resume at 190, F: free
    // camera at 205, X: stop at 215; G at 157, next view on the second pad,
    // which no player of a one-player game holds
    ASSERT_NO_FATAL_FAILURE(start("f150:d,f157:g,f160:d,f170:s,f190:d,f205:f,f215:x", 1));
    static const uint8_t kSecondPad[] = {0x22, 11, 0xFF};
    ASSERT_NE(contrlerGet(1)->device, nullptr);
    qpadSetKeyMap(contrlerGet(1)->device, kSecondPad);
    vslSaveProfiles[1].padIndex = 1;
    const uint8_t h = viewRecorded(100);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(replayGetState(h), kReplayPlaying);
    EXPECT_EQ(comdataGetViewType(0), kCameraReplay);
    EXPECT_EQ(comdataGetView(0), 1);
    ASSERT_NO_FATAL_FAILURE(tickTo(145));
    EXPECT_EQ(gActionViewStep, kActionPlaying);
    ASSERT_NO_FATAL_FAILURE(tickTo(155));
    EXPECT_EQ(comdataGetView(0), 2);
    ASSERT_NO_FATAL_FAILURE(tickTo(165));
    EXPECT_EQ(comdataGetView(0), 3);
    ASSERT_NO_FATAL_FAILURE(tickTo(175));
    EXPECT_EQ(gActionViewStep, kActionPaused);
    // the pause's sound on the first tick in the step
    size_t paused = 0;
    while (paused < gSeen.size() && gSeen[paused].step != kActionPaused)
        paused++;
    std::vector<size_t> pauseSounds;
    for (const Heard& e : gHeard)
        if (e.type == 6000)
            pauseSounds.push_back(e.tick);
    EXPECT_EQ(pauseSounds, std::vector<size_t>{paused}) << "once, on the first tick in the step";
    const uint32_t at = replayGetField08(h);
    ASSERT_NO_FATAL_FAILURE(tickTo(185));
    EXPECT_EQ(replayGetField08(h), at) << "paused: the replay stands";
    ASSERT_NO_FATAL_FAILURE(tickTo(195));
    EXPECT_EQ(gActionViewStep, kActionPlaying);
    EXPECT_EQ(gIndicator, 2) << "the indicator shows playing again";
    ASSERT_NO_FATAL_FAILURE(tickTo(200));
    EXPECT_GT(replayGetField08(h), at);
    ASSERT_NO_FATAL_FAILURE(tickTo(210));
    ASSERT_EQ(gActionViewStep, kActionFreeCam);
    ASSERT_NO_FATAL_FAILURE(tickTo(220));
    EXPECT_EQ(gActionViewStep, kActionFadeOut) << "stopped from the free camera";
    EXPECT_EQ(gIndicator, 4);
    EXPECT_EQ(comdataGetView(0), 3) << "the saved view back";
}
// The run's replay plays behind the screens that show it, from view 8, and
// stops when they close; another screen leaves it recording.
TEST_F(ActionGpu, TheRunsReplayPlaysBehindTheReplayScreens)
{
    ASSERT_NO_FATAL_FAILURE(start("", 1));
    for (const int32_t screen : {9, 10, 25, 1}) {
        ovlSetScreen(0);  // play
        ASSERT_EQ(gActionMode, kActionPlay);
        const uint8_t h = gameGetModeByte();
        ASSERT_LT(h, kReplayMax);
        if (replayGetState(h) != kReplayRecording)
            replaySetMode(h, kReplayRecording);
        for (int i = 0; i < 40; i++)
            ASSERT_NO_FATAL_FAILURE(tick());
        ovlSetScreen(screen);
        ASSERT_EQ(gActionMode, kActionOverlay) << screen;
        const bool behind = screen != 1;
        EXPECT_EQ(replayGetState(h), behind ? kReplayPlaying : kReplayRecording) << screen;
        if (behind) {
            EXPECT_EQ(comdataGetView(replayGetRider(h)), 8) << screen;
            const uint32_t at = replayGetField08(h);
            for (int i = 0; i < 5; i++)
                ASSERT_NO_FATAL_FAILURE(tick());
            EXPECT_EQ(replayGetField08(h), at + 5) << screen << ": it plays on behind the screen";
            // at its end it starts again, from view 8
            comdataSetView(replayGetRider(h), 3);
            for (uint32_t last = 0, n = 0; replayGetField08(h) >= last && n < 60; n++) {
                last = replayGetField08(h);
                ASSERT_NO_FATAL_FAILURE(tick());
            }
            EXPECT_EQ(replayGetState(h), kReplayPlaying) << screen;
            EXPECT_EQ(comdataGetView(replayGetRider(h)), 8) << screen;
        }
        ovlSetScreen(0);
        EXPECT_NE(replayGetState(h), kReplayPlaying) << screen << ": stopped with the screen";
    }
    // the save screen neither starts nor stops it, but plays on what plays
    const uint8_t h = gameGetModeByte();
    ovlSetScreen(11);
    ASSERT_EQ(replayGetState(h), kReplayRecording);
    replaySetMode(h, kReplayPlaying);
    const uint32_t at = replayGetField08(h);
    for (int i = 0; i < 5; i++)
        ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_EQ(replayGetField08(h), at + 5) << "it plays on behind screen 11";
}

// The game's bank's last one-shot, the pause sound of replay viewing, counted
// on its way to the channels.
const QsdVoice* gPauseVoice;
int             gPauseSounds;
int             countPause(const QsdVoice* v, int16_t cents, uint8_t volume, int8_t pan, uint8_t priority)
{
    gPauseSounds += v == gPauseVoice;
    return kQsndWinchanOps.play(v, cents, volume, pan, priority);
}

// Viewed from a replay screen, the run's replay has a HUD of its own and the
// viewing music; the stop fades back to that screen.
TEST_F(ActionGpu, TheRunsReplayViewedFromItsScreenFadesBackToIt)
{
    ASSERT_NO_FATAL_FAILURE(start("f190:s,f200:x", 1));  // a pause, stopped
    ovlSetScreen(0);
    ASSERT_EQ(gActionMode, kActionPlay);
    ASSERT_EQ(gGameMode, 0);
    EXPECT_EQ(shownElements() & elements(1, 12), elements(1, 8) | elements(10, 12)) << "the play HUD";
    const uint8_t h = gameGetModeByte();
    if (replayGetState(h) != kReplayRecording)
        replaySetMode(h, kReplayRecording);
    ASSERT_NO_FATAL_FAILURE(tickTo(120));
    ovlSetScreen(9);
    ASSERT_EQ(gActionMode, kActionOverlay);
    const int32_t music = gVslMusicMode;
    gHints.clear();
    actionSetMode(kActionReplay);  // as the screen's choice does
    EXPECT_EQ(gHints, std::vector<uint8_t>{255}) << "the hint cleared";
    EXPECT_EQ(replayGetState(h), kReplayPlaying);
    EXPECT_EQ(gIndicator, 2);
    EXPECT_EQ(shownElements() & ~(1u | 1u << 13), elements(3, 9) | elements(11, 12) | 1u << 16);
    EXPECT_EQ(gVslMusicMode, 2) << "from " << music;
    const size_t fades = gFades.size();
    ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_EQ(gFades.size(), fades + 1) << "the fade in on the first tick";
    EXPECT_EQ(gFades.back().flags, 1);

    gPauseVoice = nullptr;
    for (uint16_t slot = 0; slot < kWinloadSlots; slot++)
        if (winloadIsLoaded(slot) && winloadGetVoiceCount(slot) == 112)
            gPauseVoice = winloadGetVoice(slot, 111);
    ASSERT_NE(gPauseVoice, nullptr);
    ASSERT_TRUE(tickUntil([] { return gActionViewStep == kActionPaused; }, 120));
    QsndChannelOps ops = kQsndWinchanOps;
    ops.play           = countPause;
    gQsndChannelOps    = &ops;
    gPauseSounds       = 0;
    gTitles.clear();
    ASSERT_TRUE(tickUntil([] { return gActionViewStep == kActionFadeOut; }, 20));
    gQsndChannelOps = &kQsndWinchanOps;
    EXPECT_EQ(gPauseSounds, 1) << "the pause sound on the pause's first tick";
    EXPECT_EQ(gIndicator, 4);
    ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_EQ(gActionMode, kActionReplay);
    EXPECT_EQ(gFades.back().flags, 0) << "out";
    EXPECT_EQ(gVslMusicMode, 4) << "with the fade";
    const size_t from = gSeen.size();
    ASSERT_TRUE(tickUntil([] { return gActionMode != kActionReplay; }, 40));
    EXPECT_EQ(gSeen.size() - from, 29u);
    EXPECT_EQ(gActionMode, kActionOverlay);
    EXPECT_EQ(ovlGetScreenId(), 9) << "the screen it came from";
    EXPECT_EQ(replayGetState(h), kReplayPlaying) << "behind the screen again";
    EXPECT_EQ(shownElements() & (1u | elements(13, 15) | 1u << 9), 0u);
    EXPECT_TRUE(gTitles.empty()) << "the title cleared";

    // viewed again and left at once: the same end of viewing, without a fade
    actionSetMode(kActionReplay);
    ASSERT_EQ(gVslMusicMode, 2);
    ovlSetScreen(0);
    EXPECT_EQ(gActionMode, kActionPlay);
    EXPECT_EQ(gVslMusicMode, 4);

    // in game mode 3 the current player's rider comes back whole, shown
    ovlSetScreen(9);
    actionSetMode(kActionReplay);
    gGameMode = 3;
    ovlSetScreen(0);
    gGameMode = 0;
    EXPECT_TRUE(gPlayerRecsGroup[0].flags & kRiderFlagActive);
}

// Two players start on the choice of the game to play, each on his own rider.
TEST_F(ActionGpu, TwoPlayersStartOnTheGameChoice)
{
    ASSERT_NO_FATAL_FAILURE(openLevel(2, {}, [] {
        vslSaveProfiles[0].rider = 0;
        vslSaveProfiles[1].rider = 1;
    }));
    EXPECT_EQ(gActionMode, kActionOverlay);
    EXPECT_EQ(ovlGetScreenId(), 22);
    EXPECT_EQ(gPlayerRecsGroup[0].rider, 0);
    EXPECT_EQ(gPlayerRecsGroup[1].rider, 1);
}

// Pad 0's device reads as unplugged while this is set (its present bit
// cleared): the poll's hook runs before the controllers look at their devices.
bool gUnplugged;
void unplug()
{
    if (ContrlerPad* pad = contrlerGet(0); gUnplugged && pad && pad->device)
        pad->device->flags &= ~1u;
}

TEST_F(ActionGpu, APadLostInPlayPausesOnceAndComingBackDoesNot)
{
    ASSERT_NO_FATAL_FAILURE(start("f80:x", 1));
    ovlSetScreen(0);  // past the mode intro: play
    ASSERT_EQ(gActionMode, kActionPlay);
    const auto saved = std::exchange(gVslTracePoll, unplug);
    ASSERT_NO_FATAL_FAILURE(tick());
    ASSERT_EQ(gActionMode, kActionPlay) << "plugged in: play goes on";

    gUnplugged = true;
    ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_TRUE(contrlerGet(0)->flags & kContrlerLost);
    EXPECT_EQ(gActionMode, kActionOverlay);
    EXPECT_EQ(ovlGetScreenId(), 1) << "the pause screen";
    EXPECT_EQ(gVslSoundState, 3) << "the game's sound paused";

    // resumed with the pad still gone: no second pause
    ovlSetScreen(0);
    ASSERT_EQ(gActionMode, kActionPlay);
    for (int i = 0; i < 5; i++)
        ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_EQ(gActionMode, kActionPlay);
    // and back again: nothing either
    gUnplugged = false;
    contrlerGet(0)->device->flags |= 1u;
    for (int i = 0; i < 5; i++)
        ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_FALSE(contrlerGet(0)->flags & kContrlerLost);
    EXPECT_EQ(gActionMode, kActionPlay);
    gVslTracePoll = saved;

    // the stop button pauses alike
    ASSERT_EQ(gVslSoundState, 2);
    ASSERT_TRUE(tickUntil([] { return gActionMode != kActionPlay; }, 100));
    EXPECT_EQ(ovlGetScreenId(), 1);
    EXPECT_EQ(gVslSoundState, 3);
}

// Whether pad 0's changed word held a direction, as each poll found it: the
// previous tick's word, after the overlay's repeat.
std::vector<bool> gDownSeen;
void watchRepeat()
{
    if (gActionMode == kActionOverlay)
        gDownSeen.push_back(contrlerGet(0)->state.changed & 0xF);
}
// The ticks after the first report at which the direction was reported again.
std::vector<size_t> repeats()
{
    std::vector<size_t> at;
    for (size_t i = 0; i < gDownSeen.size(); i++)
        if (gDownSeen[i])
            at.push_back(i);
    const size_t first = at.empty() ? 0 : at.front();
    for (size_t& i : at)
        i -= first;
    return at;
}

TEST_F(ActionGpu, MenusRepeatAHeldDirectionAfterTwentyTicksThenEveryFourOrEveryTickWithATurnButton)
{
    // on the mode intro screen: right alone for 36 ticks; down for 30 with Y
    // pressed 5 ticks in (a turn button's press restarts nothing); down and T
    // together for 30
    ASSERT_NO_FATAL_FAILURE(start("f40:right*36,f120:down*30,f125:y*25,f180:down+t*30", 1));
    ASSERT_EQ(gActionMode, kActionOverlay);
    const auto saved = std::exchange(gVslTracePoll, watchRepeat);
    std::vector<size_t> everyTick = {0};
    for (size_t i = 21; i <= 30; i++)  // to the release
        everyTick.push_back(i);
    gDownSeen.clear();
    ASSERT_NO_FATAL_FAILURE(tickTo(100));
    EXPECT_EQ(repeats(), (std::vector<size_t>{0, 21, 25, 29, 33, 36})) << "the press, four repeats, the release";
    for (const uint32_t to : {160u, 220u}) {
        gDownSeen.clear();
        ASSERT_NO_FATAL_FAILURE(tickTo(to));
        ASSERT_EQ(gActionMode, kActionOverlay);
        EXPECT_EQ(repeats(), everyTick) << to;
    }
    gVslTracePoll = saved;
}

TEST_F(ActionGpu, ViewingButtonsFreeTheCameraRestartAndStop)
{
    // D: next view eight times from 340; Q: the HUD at 377; F: free camera at 380, D: back at
    // 390; S: pause at 400, F: free camera at 410, D: back at 420; R: restart
    // at 430; X: stop at 480
    std::string keys;
    for (int f = 340; f < 372; f += 4)
        keys += "f" + std::to_string(f) + ":d,";
    keys += "f377:q,f380:f,f390:d,f400:s,f410:f,f420:d,f430:r,f480:x";
    ASSERT_NO_FATAL_FAILURE(start(keys.c_str(), 1));
    const uint8_t h = viewRecorded(300);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(comdataGetView(0), 1);
    const uint32_t hud = elements(0, 15);
    EXPECT_EQ(shownElements() & hud, 1u << 9 | elements(14, 15)) << "the indicator, the icon, the physics text";
    EXPECT_EQ(gIndicator, 2);
    const size_t fadeFrom = gSeen.size();
    ASSERT_TRUE(tickUntil([] { return gActionViewStep == kActionPlaying; }, 40));
    EXPECT_EQ(gSeen.size() - fadeFrom, 30u) << "the fade in";

    std::vector<uint8_t> views;
    while (vslPacingShownFrames() < 376) {
        ASSERT_NO_FATAL_FAILURE(tick());
        if (views.empty() || views.back() != comdataGetView(0))
            views.push_back(comdataGetView(0));
    }
    EXPECT_EQ(views, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0})) << "after 8 comes 0";
    comdataSetView(0, 5);
    auto shown = [](int32_t e) { return !(gOvlElements[e].flags & kOvlElementHidden); };
    EXPECT_EQ(gActionHudShown, 0);
    ASSERT_NO_FATAL_FAILURE(tickTo(379));
    EXPECT_EQ(gActionHudShown, 1) << "toggled on";
    EXPECT_TRUE(shown(kOvlInput));
    EXPECT_TRUE(shown(kOvlStatus));
    EXPECT_FALSE(shown(kOvlScore)) << "the HUD toggle leaves the score alone";
    EXPECT_EQ(shownElements() & hud, elements(3, 9) | elements(11, 12) | elements(14, 15));

    ASSERT_NO_FATAL_FAILURE(tickTo(385));
    EXPECT_EQ(gActionViewStep, kActionFreeCam);
    EXPECT_EQ(comdataGetView(0), 0);
    EXPECT_EQ(gIndicator, 3);
    ASSERT_NO_FATAL_FAILURE(tickTo(395));
    EXPECT_EQ(gActionViewStep, kActionPlaying);
    EXPECT_EQ(comdataGetView(0), 5) << "the view saved when the camera was freed";
    EXPECT_EQ(gIndicator, 2);

    ASSERT_NO_FATAL_FAILURE(tickTo(405));
    EXPECT_EQ(gActionViewStep, kActionPaused);
    EXPECT_EQ(gIndicator, 3);
    EXPECT_FALSE(shown(kOvlInput)) << "the pause hides the HUD";
    EXPECT_FALSE(shown(kOvlStatus));
    EXPECT_EQ(shownElements() & hud, 1u << 9 | 1u << 14);
    ASSERT_NO_FATAL_FAILURE(tickTo(415));
    EXPECT_EQ(gActionViewStep, kActionFreeCam);
    EXPECT_EQ(comdataGetView(0), 0);
    ASSERT_NO_FATAL_FAILURE(tickTo(425));
    EXPECT_EQ(gActionViewStep, kActionPlaying);
    EXPECT_EQ(comdataGetView(0), 5);
    EXPECT_TRUE(shown(kOvlInput)) << "and the resume shows it again";
    EXPECT_TRUE(shown(kOvlStatus));
    EXPECT_EQ(shownElements() & hud, elements(3, 9) | elements(11, 12) | 1u << 14);

    // the restart holds 30 ticks, then plays on from the start
    ASSERT_TRUE(tickUntil([] { return gActionViewStep == kActionRestart; }, 20));
    EXPECT_LT(replayGetField08(h), 3u);
    size_t from = gSeen.size();
    ASSERT_TRUE(tickUntil([] { return gActionViewStep == kActionPlaying; }, 40));
    EXPECT_EQ(gSeen.size() - from, 30u);

    // the stop fades out for 30 ticks, then play again
    ASSERT_TRUE(tickUntil([] { return gActionViewStep == kActionFadeOut; }, 40));
    EXPECT_EQ(gIndicator, 4);
    from = gSeen.size();
    ASSERT_TRUE(tickUntil([] { return gActionMode == kActionPlay; }, 40));
    EXPECT_EQ(gSeen.size() - from, 30u);
    EXPECT_EQ(gFades.back().flags, 0) << "out";
    EXPECT_EQ(shownElements() & hud, elements(1, 8) | elements(10, 12)) << "the play HUD back";
}

// The level's motion table is motion bank 0 in the bank's order, from entry
// 1 on: a bank's ids (here from its count down to 1) do not place them. A
// bank of more motions than the table's 238 is not the one the code knows.
class ActionMotions : public ActionGpu {
protected:
    void openWithMotions(uint32_t count)
    {
        openLevel(1, {}, [this, count] {
            std::vector<std::pair<uint32_t, std::string>> motions;
            for (uint32_t id = count; id >= 1; id--)
                motions.push_back({id, gameMotion(id > kGameMotions ? 1 : id)});
            QalLibrary lib;
            lib.groups.push_back({0, {qalPlain(motionBank(motions))}});
            f_.game.write("Assets/MOTION.QAL", qalBuild(lib));
            qmotionCloseLibrary();
            ASSERT_EQ(qmotionOpenLibrary("Assets\\MOTION.QAL"), 0);
        });
    }
};

TEST_F(ActionMotions, ATableOf238TakesTheBankInItsOrder)
{
    ASSERT_NO_FATAL_FAILURE(openWithMotions(238));
    ASSERT_EQ(gPhysMotionCount, 238u);
    EXPECT_EQ(gPhysMotionsGroup[0], nullptr) << "id 0 is none";
    for (uint32_t n = 1; n <= 238; n++)
        ASSERT_EQ(gPhysMotionsGroup[n], qmotionFind(239 - n)) << "motion " << n << " is the bank's " << n << "th";
}

TEST_F(ActionMotions, A239thMotionIsFatal)
{
    EXPECT_EXIT(openWithMotions(239), ::testing::ExitedWithCode(3),
                "fatal error: Code does not match motion asset file\\., file ");
}

// The attract demo's blob may fill the demo replay's buffer to its last
// byte; one byte more is fatal.
class ActionDemoSize : public ActionGpu {
protected:
    static std::string blob()
    {
        DemoBlobSpec demo;
        demo.ticks    = GameFolder::kDemoTicks;
        demo.events   = {{0, 1, 0x80}};
        demo.capacity = kActionDemoStream;
        return demoBlob(demo);
    }
    // The first entry's demo (asset 8) that blob and `extra` bytes more.
    void openDemo(uint32_t extra)
    {
        gActionDemoCount = 0;
        openLevel(0, {}, [this, extra] {
            QalLibrary lib;
            lib.groups.push_back({8, {qalPlain(blob() + std::string(extra, '\0'))}});
            f_.game.write("Assets/Replay.QAL", qalBuild(lib));
            qassetCloseLibrary(gQresReplayLib);
            gQresReplayLib = qassetOpenLibrary("Assets\\Replay.QAL");
            ASSERT_NE(gQresReplayLib, nullptr);
        });
    }
};

TEST_F(ActionDemoSize, ABlobTheBuffersSizePlays)
{
    ASSERT_NO_FATAL_FAILURE(openDemo(0));
    ASSERT_EQ(gActionMode, kActionDemo);
    uint8_t* data;
    uint32_t room;
    replayGetBuffer(gActionDemoReplay, &data, &room);
    EXPECT_EQ(room, blob().size()) << "the blob fills the buffer";
    EXPECT_EQ(replayGetState(gActionDemoReplay), kReplayPlaying);
}

TEST_F(ActionDemoSize, ABlobAByteLargerIsFatal)
{
    EXPECT_EXIT(openDemo(1), ::testing::ExitedWithCode(3),
                "fatal error: replay data too big for demo replay buffer, file ");
}

// The level's character sound bank is the one bit 5 of the saved options'
// byte 2 names, SFXCHR01 when set and SFXCHR00 when clear, whichever rider
// rides. Each bank's voices carry pitches of their own, to tell them apart
// once loaded.
struct BankCase {
    uint8_t  rider;
    bool     option;
    uint16_t pitch;  // of the loaded bank's first voice
};

class ActionBank : public ActionGpu, public ::testing::WithParamInterface<BankCase> {};

TEST_P(ActionBank, TheCharacterBankIsTheOptionsNotTheRiders)
{
    const BankCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(openLevel(1, {}, [&] {
        for (int bank = 0; bank < 2; bank++) {
            std::vector<QsdTestVoice> voices;
            for (int v = 0; v < 4; v++)
                voices.push_back({0, uint16_t(5000 + 1000 * bank + v)});
            const std::vector<uint8_t> image = qsdBuild(voices, {{0, 22050, 0, pcm16(std::vector<int16_t>(64, 9))}});
            f_.game.write("bin/audio/SFXCHR0" + std::to_string(bank) + ".QSD", std::string(image.begin(), image.end()));
        }
        vslSaveProfiles[0].rider = c.rider;
        vslSaveOptions.flags     = c.option ? vslSaveOptions.flags | 1u << 21 : vslSaveOptions.flags & ~(1u << 21);
    }));
    ASSERT_EQ(gPlayerRecsGroup[0].rider, c.rider);
    std::vector<uint16_t> pitches;
    for (uint16_t slot = 0; slot < kWinloadSlots; slot++)
        if (winloadIsLoaded(slot) && winloadGetVoiceCount(slot) > 0)
            if (const uint16_t p = winloadGetVoice(slot, 0)->pitch; p >= 5000 && p < 7000)
                pitches.push_back(p);
    EXPECT_EQ(pitches, std::vector<uint16_t>{c.pitch}) << "the character bank loaded";
}

INSTANTIATE_TEST_SUITE_P(Banks, ActionBank,
                         ::testing::Values(BankCase{1, false, 5000}, BankCase{0, true, 6000}),
                         [](const ::testing::TestParamInfo<BankCase>& i) {
                             return "rider" + std::to_string(i.param.rider) + (i.param.option ? "WithTheOption" : "");
                         });
}  // namespace
