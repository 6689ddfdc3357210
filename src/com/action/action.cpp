/*
 * Runs the action part of the game as a set of modes: play, overlay menus, replay viewing, a
 * picked replay and the demo. The motion library is opened by actionOpenMotions before
 * actionInitialize builds the level, and actionUpdate then advances the current mode.
 * actionSetMode changes modes by running leaveMode for the old one and enterMode for the new one.
 * Replay viewing and the demo are divided into steps, held in gActionViewStep and timed by
 * gActionStepTicks, which setStep always changes together.
 */
#include "com/action/action.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qasset.h"
#include "Qge/qgeassert.h"
#include "com/action/camera.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/overlay.h"
#include "com/action/phys.h"
#include "com/action/replay.h"
#include "com/action/rider.h"
#include "com/menu/frontend.h"
#include "com/action/fx.h"
#include "com/action/prop.h"
#include "com/action/game.h"
#include "com/action/ridermode.h"
#include "com/qge/LmIF/lmapp.h"
#include "com/qge/LmIF/lmifqres.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/qactor.h"
#include "com/qge/qmotion.h"
#include "com/qge/vsl/qoverii.h"
#include "com/qge/vsl/vslsound.h"
#include "platform/vsllog.h"

uint8_t  gActionMode = kActionNone;
uint8_t  gActionViewStep;
// Ticks spent in the current step. A value of 0 marks its first tick, when one-time work such as
// starting a fade or a sound is done.
int32_t  gActionStepTicks;
uint8_t  gActionDemoReplay = kReplayNone;
uint8_t  gActionPickedReplay = kReplayNone;
uint8_t  gActionSavedView;
int32_t  gActionHudShown;
uint8_t  gActionDemoCount;
uint16_t gActionResetHold;
// The game advances on one actionUpdate call in this many: with 1 on every call, with 2 on every
// second call.
int32_t  gActionFrameReload = 1;
int32_t  gActionFrameCount  = 1;
// The player whose buttons replay viewing obeys, or 255 for either player.
uint8_t  gDemoPlayer        = 255;
const ActionDemo gActionDemoTable[3] = {{0, 4}, {1, 0}, {1, 1}};

namespace {
const char kMotionFile[] = "Assets\\MOTION.QAL";

// HUD elements by number.
enum : int32_t {
    kHudLetterbox = 0, kHudScore = 1, kHudTimer = 2, kHudInput = 3, kHudValue = 8, kHudIndicator = 9,
    kHudHint = 10, kHudGoal = 11, kHudStatus = 12, kHudTrack = 13, kHudIcon = 14, kHudPhysics = 15, kHudFade = 16,
};

// Game buttons.
enum : uint32_t {
    // Some masks hold several bits: kBtnResume, 0xF0, joins the restart, pause, free camera and
    // next view buttons, so any of these can be part of leaving a pause.
    kBtnRestart = 0x10, kBtnPause = 0x20, kBtnFreeCam = 0x40, kBtnNextView = 0x80, kBtnResume = 0xF0,
    kBtnHud = 0x8000, kBtnReset = 0xC000, kBtnStop = 0x14000,
};

constexpr int32_t kFadeTicks   = 30;
constexpr int32_t kResetTicks  = 61;
constexpr int32_t kDemoTitleA  = 30;
constexpr int32_t kDemoTitleB  = 3450;
constexpr int32_t kDemoEnd     = 3900;

void sound(int type, int32_t a, int32_t b = 0, int32_t c = 0, int32_t e = 0) { gPhysSoundPlayAt(type, a, b, c, e); }

void show(int32_t element, int32_t on) { ovlSetElementVisible(element, on); }
void showRange(int32_t first, int32_t last, int32_t on)
{
    for (int32_t e = first; e <= last; e++)
        show(e, on);
}

// Callers pass 1 when a view opens and 0 when it closes. The length is kFadeTicks, the same count
// the fade steps wait for, so picture and step finish together.
void fade(uint8_t direction)
{
    // in: from white down to black, which the fade subtracts
    const OvlFadeData d = {direction, 0xFF, 0xFF, 0xFF, uint16_t(kFadeTicks)};
    ovlSetElementA(kHudFade, &d);
}

void indicator(uint16_t kind) { ovlSetElementA(kHudIndicator, &kind); }

void message(int32_t element, uint8_t id)
{
    const OvlMessageData d = {id, 0, 0};
    ovlSetElementA(element, &d);
}

void setStep(uint8_t step)
{
    gActionViewStep  = step;
    gActionStepTicks = 0;
}

// The range is tested first, so a handle past the table never indexes gReplays.
bool replayExists(uint8_t h) { return h < kReplayMax && gReplays[h]; }
// A missing replay counts as ended, so the steps that wait for the end do not hang on it.
uint8_t replayState(uint8_t h) { return replayExists(h) ? replayGetState(h) : uint8_t(kReplayEnded); }
// Without a replay the current player stands in, masked to 0 or 1.
uint8_t riderOfReplay(uint8_t h) { return replayExists(h) ? replayGetRider(h) : uint8_t(gCurrentPlayer & 1); }
void    setReplayMode(uint8_t h, uint8_t mode)
{
    if (replayExists(h))
        replaySetMode(h, mode);
}

// The demo runs with no players but still has rider 0, so the count is at least 1.
int32_t players() { return gPlayerCount > 0 ? gPlayerCount : 1; }

// A full reset: the rider's start steps him once through the rider logic.
void resetEveryRider()
{
    for (int32_t i = 0; i < players() && i < 2; i++)
        gameResetRider(i, 1);
}

// The replay the viewing mode shows.
uint8_t viewedReplay() { return gActionMode == kActionReplay ? gameGetModeByte() : gActionPickedReplay; }

// A button newly pressed by a player replay viewing listens to.
bool viewPressed(uint32_t mask)
{
    // With a player count of 0 this loop does not run and the answer is false, so the demo looks
    // at the pads through anyPadPressed instead.
    for (int32_t i = 0; i < gPlayerCount && i < 2; i++)
        if ((gDemoPlayer == 255 || gDemoPlayer == i) && contrlerPressed(i, mask, kContrlerPressed))
            return true;
    return false;
}

void showPlayHud(int32_t on)
{
    showRange(kHudInput, kHudValue, on);
    show(kHudGoal, on);
    show(kHudStatus, on);
}

bool overlayReplayScreen(int32_t screen) { return screen == 9 || screen == 10 || screen == 25; }

// Callers run replayUpdate first and go on to this only while the replay is playing. The order is
// the same as in normal play: riders, physics, then props.
void simulate()
{
    riderUpdateAll();
    physUpdateRiders();
    propUpdate();
}

void restoreView(uint8_t h)
{
    comdataSetView(riderOfReplay(h), gActionSavedView);
}

void resume()
{
    setStep(kActionPlaying);
    // Pausing hides the HUD without clearing gActionHudShown, so the flag still tells whether the
    // player had it on.
    if (gActionHudShown)
        showPlayHud(1);
    indicator(2);
}

// The buttons of the playing step; 1 when the step changed.
void playingButtons(uint8_t h)
{
    const uint8_t rider = riderOfReplay(h);
    if (viewPressed(kBtnStop)) {
        setStep(kActionFadeOut);
        indicator(4);
    } else if (viewPressed(kBtnPause)) {
        setStep(kActionPaused);
        if (gActionHudShown) {
            showRange(kHudScore, kHudValue, 0);
            showRange(kHudHint, kHudStatus, 0);
            show(kHudPhysics, 0);
        }
        indicator(3);
    } else if (viewPressed(kBtnFreeCam)) {
        // Must come before the free camera takes over, since the view is put back from the saved
        // value when that step ends.
        saveView(h);
        setStep(kActionFreeCam);
        indicator(3);
    } else if (viewPressed(kBtnNextView)) {
        // Views run from 0 to 8 and wrap: 7 goes to 8, and 8 goes to 0.
        const uint8_t next = comdataGetView(rider) + 1 > 8 ? 0 : uint8_t(comdataGetView(rider) + 1);
        comdataSetView(rider, next);
    } else if (viewPressed(kBtnHud)) {
        gActionHudShown = !gActionHudShown;
        showPlayHud(gActionHudShown);
    }
}

void viewingPlaying(uint8_t h)
{
    playingButtons(h);
    // A stop, pause or free camera press ends the tick here, so the replay does not advance in the
    // tick that leaves this step.
    if (gActionViewStep != kActionPlaying)
        return;
    const uint8_t rider = riderOfReplay(h);
    if (viewPressed(kBtnRestart)) {
        // Passing through the ended state makes a restart take the same change, ended to playing,
        // as a picked replay that loops at its end.
        setReplayMode(h, kReplayEnded);
        setReplayMode(h, kReplayPlaying);
        if (gActionMode == kActionReplay)
            comdataResetView(rider, kCameraReplay);
        else
            refreshView(h);
        cameraUpdate();
        setStep(kActionRestart);
        return;
    }
    replayUpdate();
    // Read after replayUpdate, which may have just brought the replay to its end.
    const uint8_t s = replayState(h);
    if (s == kReplayEnded) {
        // A picked replay loops until the player stops it. The game's own replay holds its last
        // picture for kFadeTicks and then fades out.
        if (gActionMode == kActionPicked) {
            setReplayMode(h, kReplayPlaying);
            refreshView(h);
            setStep(kActionRestart);
        } else {
            setStep(kActionEndHold);
        }
    } else if (s == kReplayPlaying) {
        simulate();
        gameTick();
    }
    // When the replay ended in this tick the step has changed, and the camera is left where it
    // was.
    if (gActionViewStep == kActionPlaying)
        cameraUpdate();
}

// Replay viewing and the demo open alike: a fade from black, then play.
void fadeInStep(int32_t t)
{
    // t is the count before this tick, so the fade and the single camera update happen once and
    // the view stays still while the fade runs. The 30th call brings the count to 30 and starts
    // playing.
    if (t == 0) {
        fade(1);
        cameraUpdate();
    }
    if (++gActionStepTicks >= kFadeTicks)
        setStep(kActionPlaying);
}

void viewingTick()
{
    const uint8_t h = viewedReplay();
    const int32_t t = gActionStepTicks;
    switch (gActionViewStep) {
    case kActionFadeIn: fadeInStep(t); break;
    case kActionPlaying: viewingPlaying(h); break;
    case kActionFadeOut:
        if (t == 0) {
            fade(0);
            if (gGameMode == 0 && gActionMode == kActionReplay)
                sound(1001, 4);
        }
        // The fade is over: a replay goes to overlay screen 26, while a picked one returns to
        // play.
        if (++gActionStepTicks >= kFadeTicks) {
            if (gActionMode == kActionReplay)
                ovlSetScreen(26);
            else
                actionSetMode(kActionPlay);
        }
        cameraUpdate();
        break;
    // The camera is not updated while paused, except on the tick that moves to the free camera.
    case kActionPaused:
        if (t == 0)
            sound(6000, 0);
        gActionStepTicks++;
        if (viewPressed(kBtnStop)) {
            setStep(kActionFadeOut);
            indicator(4);
        } else if (viewPressed(kBtnFreeCam)) {
            saveView(h);
            setStep(kActionFreeCam);
            cameraUpdate();
        } else if (viewPressed(kBtnResume)) {
            resume();
        }
        break;
    case kActionFreeCam:
        // Both ways out of the free camera restore the saved view before the step changes.
        if (viewPressed(kBtnStop)) {
            restoreView(h);
            setStep(kActionFadeOut);
            indicator(4);
        } else if (viewPressed(kBtnResume)) {
            restoreView(h);
            resume();
        }
        cameraUpdate();
        break;
    case kActionRestart:
    case kActionEndHold: {
        // Kept because playingButtons may change the step. The comparison below then skips the
        // count, so the new step still begins at 0 and does its first-tick work.
        const uint8_t step = gActionViewStep;
        playingButtons(h);
        if (gActionViewStep == step && ++gActionStepTicks >= kFadeTicks)
            setStep(step == kActionRestart ? kActionPlaying : kActionFadeOut);
        cameraUpdate();
        break;
    }
    default: break;
    }
}

// Any button newly pressed on a pad that is there.
bool anyPadPressed()
{
    for (uint32_t n = 0; n < 2; n++) {
        const ContrlerPad* p = contrlerGet(n);
        // A released button also counts as changed, so held is needed to keep just the new
        // presses.
        if (p && !(p->flags & kContrlerLost) && (p->state.changed & p->state.held))
            return true;
    }
    return false;
}

// The number that sound request 1004 returns is cut to 8 bits and used as the message id of the
// track element.
void trackTitle() { message(kHudTrack, uint8_t(gPhysSoundPlayAt(1004, 0, 0, 0, 0))); }

// 0 when the tick must end at once.
int32_t demoTick()
{
    const uint8_t h = gActionDemoReplay;
    const int32_t t = gActionStepTicks;
    switch (gActionViewStep) {
    case kActionFadeIn: fadeInStep(t); break;
    case kActionPlaying:
        if (anyPadPressed()) {
            setStep(kActionFadeOut);
            cameraUpdate();
            break;
        }
        replayUpdate();
        // Any state but playing ends the demo early, and a missing replay reads as ended.
        if (replayState(h) != kReplayPlaying) {
            setStep(kActionPaused);
        } else {
            simulate();
            // Counts played ticks only, as the step change after the fade-in reset it. The title
            // shows at ticks 30 and 3450 and the demo ends at 3900.
            const int32_t n = ++gActionStepTicks;
            if (n == kDemoTitleA || n == kDemoTitleB)
                trackTitle();
            if (n >= kDemoEnd)
                setStep(kActionPaused);
        }
        cameraUpdate();
        break;
    case kActionFadeOut:
    case kActionPaused:
        if (t == 0) {
            fade(0);
            sound(1001, 4);
        }
        // Both steps close the demo with the same fade, then ask for the menu. The 0 makes
        // actionUpdate return without drawing or ending the frame.
        if (++gActionStepTicks >= kFadeTicks) {
            qsystemSetMenuMode();
            return 0;
        }
        break;
    default: break;
    }
    return 1;
}

// The overlay's menus repeat a held direction: after 20 ticks, then every
// 4, or every tick while a turn button is held.
void menuRepeat()
{
    for (uint32_t n = 0; n < 2; n++) {
        ContrlerPad* p = contrlerGet(n);
        if (!p)
            continue;
        // Changes to the turn buttons, 0x300, do not restart the delay, so they can be pressed
        // while a direction repeats.
        if (p->state.changed & ~uint32_t(0x300)) {
            p->repeat        = 20;
            gActionStepTicks = 0;
        } else if (p->repeat > 0) {
            p->repeat--;
        } else {
            // Marks the held direction as newly changed, which the menus take as another press.
            // With 3 set below, three ticks count down to 0 and the fourth repeats.
            p->state.changed |= p->state.held & 0xF;
            p->repeat = (p->state.held & 0x300) ? 0 : 3;
        }
    }
}

// 0 when the tick must end at once.
int32_t overlayTick()
{
    // Must run before ovlUpdate, which reads the changed bits it adds.
    menuRepeat();
    ovlUpdate();
    // The menu update can change the mode, and the rest of this tick belongs to the overlay alone.
    if (gActionMode != kActionOverlay)
        return 0;
    const int32_t screen = ovlGetScreenId();
    if (overlayReplayScreen(screen) || screen == 11) {
        const uint8_t h = gameGetModeByte();
        replayUpdate();
        const uint8_t s = replayState(h);
        if (s == kReplayPlaying) {
            simulate();
            // A missing replay also reads as ended, so it must be ruled out before its mode is set
            // and its rider asked for. A real one starts again in view 8.
            gameTick();
        } else if (s == kReplayEnded && replayExists(h)) {
            replaySetMode(h, kReplayPlaying);
            const uint8_t rider = replayGetRider(h);
            comdataResetView(rider, kCameraReplay);
            comdataSetView(rider, 8);
        }
    }
    cameraUpdate();
    return 1;
}

// Shared by the game's replay and the demo. A picked replay cleans up by itself because it returns
// to the chase camera in play.
void commonEndOfViewing()
{
    indicator(0);
    show(kHudIndicator, 0);
    show(kHudIcon, 0);
    show(kHudPhysics, 0);
    message(kHudTrack, 255);
    show(kHudTrack, 0);
    show(kHudLetterbox, 0);
    comdataResetView(gCurrentPlayer, kCameraSpot);
    cameraSelectPlayer(gCurrentPlayer);
    if (gGameMode == 0)
        sound(1001, 4);
}

// Runs while gActionMode still holds the old mode. The next mode matters only when leaving play:
// an overlay opened over it keeps the HUD as it is.
void leaveMode(uint8_t old, uint8_t next)
{
    switch (old) {
    case kActionPlay:
        if (next != kActionOverlay) {
            showRange(0, kHudPhysics, 0);
            gActionHudShown = 0;
        }
        break;
    case kActionOverlay:
        if (overlayReplayScreen(ovlGetScreenId())) {
            const uint8_t h = gameGetModeByte();
            if (replayExists(h)) {  // no replay, no rider of it to reset
                replaySetMode(h, kReplayOff);
                gameResetRider(replayGetRider(h), 0);
            }
            comdataResetView(gCurrentPlayer, kCameraSpot);
            cameraSelectPlayer(gCurrentPlayer);
        }
        break;
    case kActionReplay: {
        const uint8_t h = gameGetModeByte();
        if (replayExists(h)) {
            replaySetMode(h, kReplayOff);
            gameResetRider(replayGetRider(h), 0);
        }
        if (gGameMode == 3)
            gameResetRider(gCurrentPlayer, 1);
        commonEndOfViewing();
        break;
    }
    case kActionDemo:
        // The rider is looked up through the replay, so this must come before the replay is
        // destroyed.
        gameResetRider(riderOfReplay(gActionDemoReplay), 0);
        if (replayExists(gActionDemoReplay))
            replayDestroy(gActionDemoReplay);
        gActionDemoReplay = kReplayNone;
        commonEndOfViewing();
        break;
    case kActionPicked:
        setReplayMode(gActionPickedReplay, kReplayOff);
        indicator(0);
        show(kHudIndicator, 0);
        show(kHudIcon, 0);
        show(kHudPhysics, 0);
        comdataResetView(gCurrentPlayer, kCameraChase);
        break;
    default: break;
    }
}

// The demo replay filled from the replay library.
uint8_t loadDemo()
{
    // The replay is created empty, with the largest stream a demo may have, and the asset is then
    // read straight into its buffer. A failure at any point here ends the program.
    const ReplayParams params = {kReplayNoRider | kReplayNoProps | kReplayNoGoals, 0, kActionDemoStream};
    const uint8_t      h      = replayCreate(&params);
    if (h == kReplayNone)
        QGE_FAIL("Failed to create replay (probably out of RAM).");
    uint8_t* blob;
    uint32_t room;
    replayGetBuffer(h, &blob, &room);
    // Level and rider must already be set by actionInitialize. Level 1 with rider 1 gives asset 3,
    // and level 1 with rider 0 gives asset 2.
    const uint32_t asset = 2 * uint32_t(gSelLevelSetting) + vslSaveProfiles[0].rider;
    if (!gQresReplayLib || !qassetFind(gQresReplayLib, asset, 0))
        QGE_FAIL("replay data not found in asset library");
    const uint32_t size = qassetSize(gQresReplayLib);
    // Checked before reading, because the read itself is given no limit.
    if (size > room)
        QGE_FAIL("replay data too big for demo replay buffer");
    if (!qassetRead(gQresReplayLib, blob) || !actionDemoBlobValid(blob, size))
        QGE_FAIL("replay data invalid");
    return h;
}

// gActionMode is not yet the new mode here, so decisions must use the parameter.
void enterMode(uint8_t next)
{
    switch (next) {
    case kActionPlay:
        showRange(kHudScore, kHudValue, 1);
        showRange(kHudHint, kHudStatus, 1);
        gActionHudShown = 1;
        contrlerSetMode(0);
        break;
    case kActionOverlay:
        if (overlayReplayScreen(ovlGetScreenId())) {
            const uint8_t h = gameGetModeByte();
            if (replayExists(h)) {  // the game's replay runs behind the screen
                resetEveryRider();
                const uint8_t rider = replayGetRider(h);
                cameraSelectPlayer(rider);
                replaySetMode(h, kReplayPlaying);
                comdataResetView(rider, kCameraReplay);
                comdataSetView(rider, 8);
            }
        }
        contrlerSetMode(1);
        break;
    case kActionPicked: {
        const uint8_t rider = riderOfReplay(gActionPickedReplay);
        setReplayMode(gActionPickedReplay, kReplayPlaying);
        indicator(2);
        show(kHudIndicator, 1);
        show(kHudIcon, 1);
        show(kHudPhysics, 1);
        comdataResetView(rider, kCameraReplay);
        comdataSetView(rider, 1);
        break;
    }
    case kActionReplay:
    case kActionDemo: {
        // Riders are reset before the replay is set playing, so that it starts from freshly placed
        // riders.
        resetEveryRider();
        uint8_t h;
        if (next == kActionDemo) {
            gCurrentPlayer    = 0;
            gActionDemoReplay = h = loadDemo();
        } else {
            h = gameGetModeByte();
        }
        const uint8_t rider = riderOfReplay(h);
        cameraSelectPlayer(rider);
        setReplayMode(h, kReplayPlaying);
        indicator(2);
        message(kHudHint, 255);
        comdataResetView(rider, kCameraReplay);
        if (next == kActionDemo) {
            showRange(0, kHudPhysics, 0);
            gActionHudShown = 0;
            show(kHudTrack, 1);
            show(kHudLetterbox, 1);
            show(kHudIcon, 1);
            show(kHudPhysics, 1);
        } else {
            show(kHudIndicator, 1);
            show(kHudTimer, 0);
            show(kHudScore, 0);
            show(kHudHint, 0);
            show(kHudIcon, 0);
            show(kHudPhysics, 0);
        }
        if (gGameMode == 0)
            sound(1001, 2);
        break;
    }
    default: break;
    }
}

// The motion table from motion bank 0: motion id n is the bank's n-th motion.
int32_t loadMotionTable()
{
    QMotionBank* bank = qmotionLoadBank(0);
    if (!bank) {
        // the motion reader has already named the file and the bank
        vslLog("QARTVIEW: Failed to open motion bank %d\n", 0);
        return 1;
    }
    std::memset(gPhysMotionsGroup, 0, sizeof gPhysMotionsGroup);
    // the walk moves the descriptor it is given; the library's own one must stay
    // whole for motion look-ups and the next level's table
    QMotionBank walk = *bank;
    uint32_t    n    = 0;
    while (QMotionEntry* e = qmotionBankNext(&walk)) {
        // Tested before n is raised, so the highest slot written is kRiderMotionMax. Slot 0 stays
        // null because the first motion goes into slot 1.
        if (n == kRiderMotionMax)
            QGE_FAIL("Code does not match motion asset file.");
        gPhysMotionsGroup[++n] = e->motion;
    }
    gPhysMotionCount = n;
    gQdebugPrint("QARTVIEW: %u motions in the level's table\n", n);
    return 0;
}
}  // namespace

int32_t actionDemoBlobValid(const uint8_t* blob, uint32_t size)
{
    // Comes first so that the header words below are read inside the blob.
    if (size < kReplayHeaderBytes)
        return 0;
    auto word = [blob](uint32_t at) {
        // Built byte by byte, low byte first, so the blob needs no alignment: the bytes 64, 0, 0,
        // 0 give 64.
        return uint32_t(blob[at]) | uint32_t(blob[at + 1]) << 8 | uint32_t(blob[at + 2]) << 16 |
               uint32_t(blob[at + 3]) << 24;
    };
    const uint32_t capacity = word(kReplayHdrCapacity);
    // The capacity must fit a demo stream and be a multiple of 4, so 8 can pass and 6 cannot. Only
    // the low byte of the configuration word is compared.
    return word(kReplayHdrStream) == 64 && capacity <= kActionDemoStream && capacity % 4 == 0 &&
           (word(kReplayHdrConfig) & 0xFF) < kContrlerConfigs;
}

// Must succeed before actionInitialize, which builds its motion table from this library. A roller
// failure is returned as 1, while a motion file that does not open ends the program.
int32_t actionOpenMotions()
{
    if (qrollerInit() != 0)
        return 1;
    qrollerSetLocal();
    if (qmotionOpenLibrary(kMotionFile) != 0) {
        vslLog("QARTVIEW: Failed to open motions %s\n", kMotionFile);
        QGE_FAIL("Failed to open motions");
    }
    comdataInit();
    qsystemSetMenuMode();
    return 0;
}

int32_t actionCloseMotions()
{
    qmotionCloseLibrary();
    return 0;
}

int32_t actionShutdownRoller() { return qrollerShutdown(); }

int32_t actionPickDemo()
{
    // Chooses the level without advancing the count, so actionInitialize later takes the same
    // entry. With a count of 7 this is entry 1, and the result is 2 full rounds of the table.
    gSelLevelSetting = gActionDemoTable[gActionDemoCount % 3].level;
    return gActionDemoCount / 3;
}

int32_t actionInitialize()
{
    contrlerCreateDevices();
    qrollerLoadCodeModule(0);
    qrollerInitializeLoadingScreen();
    if (qrollerStartup() == 1)
        return 1;
    physRegisterDebugDraw();
    fxInit();
    qactorSetAngleBase(QAngle(0xC000), 1);

    if (gPlayerCount == 1 || gPlayerCount == 2) {
        qrollerSetMap();
        for (int32_t i = 0; i < gPlayerCount; i++) {
            const PlayerProfile& p = vslSaveProfiles[i];
            if (!riderCreate(i, p.rider, p.look, p.bike)) {
                gQdebugPrint("Failed to create rider %ld\n", long(i));
                return 1;
            }
        }
    } else {
        // The demo's rider and level are stored where a player's choice would be, because
        // qrollerSetMap follows and loadDemo later works out its asset number from them.
        const ActionDemo& d       = gActionDemoTable[gActionDemoCount % 3];
        vslSaveProfiles[0].look   = 4;
        vslSaveProfiles[0].bike   = 0;
        vslSaveProfiles[0].rider  = d.rider;
        gSelLevelSetting          = d.level;
        gActionDemoCount++;
        qrollerSetMap();
        const PlayerProfile& p = vslSaveProfiles[0];
        if (!riderCreate(0, p.rider, p.look, p.bike)) {
            gQdebugPrint("Failed to create demo rider\n");
            return 1;
        }
    }

    ovlLoadFonts();
    if (qrollerLoadAssets() != 0) {
        gQdebugPrint("Failed to load assets\n");
        return 1;
    }
    ovlLoadStrings(vslSaveOptions.language);
    qoverInit();
    ovlInit();
    show(kHudFade, 1);
    cameraInit();

    // Needs the motion library that actionOpenMotions opened. A failure ends the start with 1.
    if (loadMotionTable() != 0)
        return 1;

    replayInit();
    gActionDemoReplay = kReplayNone;
    // the character bank is an option (bit 5 of byte 2), not the rider
    sound(1000, 2, gSelLevelSetting, (vslSaveOptions.flags >> 21) & 1, 0);
    propInit();

    // Set directly, as there is no earlier mode to leave. The code below can then switch away from
    // play in the normal manner.
    gActionMode     = kActionPlay;
    gActionViewStep = 0;
    gDemoPlayer     = 255;
    gCurrentPlayer  = 0;
    gameInit();
    cameraSelectPlayer(0);
    comdataResetView(0, kCameraSpot);

    // One player starts the chosen game at once, two players get overlay screen 22, and no players
    // means the demo.
    if (gPlayerCount == 1) {
        gameSetSubMode(gGameModeSel);
        gameStartMode(0);
    } else if (gPlayerCount == 2) {
        ovlSetScreen(22);
    } else {
        actionSetMode(kActionDemo);
    }
    qrollerShutdownLoadingScreen();
    return 0;
}

int32_t actionUpdate()
{
    contrlerGet(0);
    const uint32_t poll = contrlerPoll();

    // Counted on every call, including those the frame count skips. The buttons must stay held for
    // 61 calls in a row, since letting go sets the count back to 0.
    if (contrlerPressed(gCurrentPlayer & 1, kBtnReset, kContrlerAllHeld)) {
        if (++gActionResetHold >= kResetTicks) {
            gActionResetHold = 0;
            qsystemSetMenuMode();
            return 0;
        }
    } else {
        gActionResetHold = 0;
    }

    // A skipped call still ends its frame but leaves the game state as it was.
    if (--gActionFrameCount > 0) {
        qsystemEndFrame();
        return 0;
    }
    gActionFrameCount = gActionFrameReload;

    if ((poll & 1) && gActionMode == kActionPlay) {
        sound(1000, 3);
        ovlSetScreen(1);
    }

    switch (gActionMode) {
    case kActionPlay:
        if (contrlerPressed(gCurrentPlayer & 1, kBtnStop, kContrlerPressed)) {
            sound(1000, 3);
            ovlSetScreen(1);
        }
        // ovlSetScreen may have changed the mode just above, and the game must not advance under a
        // menu that has opened.
        if (gActionMode == kActionPlay) {
            replayUpdate();
            riderReadPads();
            riderUpdateAll();
            physUpdateRiders();
            propUpdate();
            gameTick();
        }
        cameraUpdate();
        break;
    case kActionOverlay:
        // A 0 means the mode changed or the menu was asked for, so drawing and the end of the
        // frame are skipped.
        if (!overlayTick())
            return 0;
        break;
    case kActionReplay:
    case kActionPicked: viewingTick(); break;
    case kActionDemo:
        if (!demoTick())
            return 0;
        break;
    default: break;
    }

    qrollerRunDrawCallbacks();
    qsystemEndFrame();
    return 0;
}

// leaveMode needs the old mode's replay and screen, so it runs before enterMode. gActionMode is
// written last, so a nested call to this function from either of them would have its mode
// overwritten.
uint8_t actionSetMode(uint8_t mode)
{
    gDemoPlayer      = 255;
    gActionStepTicks = 0;
    leaveMode(gActionMode, mode);
    enterMode(mode);
    gActionViewStep = 0;
    gActionMode     = mode;
    return mode;
}

void actionShutdown()
{
    qconsoleLog("APP: Shutdown ACTION\n");
    propStopSounds();
    ovlShutdown();
    gameShutdown();
    sound(1000, 0);
    // Destroys the demo's replay as well, so its handle is cleared right after to keep it from
    // naming a dead replay.
    replayDestroyAll();
    gActionDemoReplay = kReplayNone;
    contrlerFreeDevices();
    fxShutdown();
    physNop();
    actionShutdownRoller();
}

int32_t actionStopSounds()
{
    vslSoundUpdateStreams();
    return 0;
}

// Gives the mode number itself and not a plain 0 or 1.
int32_t cameraPlaybackActive() { return gActionMode; }

// Sets the view to the value it already has, so that comdataSetView runs again without changing
// the player's choice.
void refreshView(uint8_t replay)
{
    const uint8_t rider = riderOfReplay(replay);
    comdataSetView(rider, comdataGetView(rider));
}

// There is one saved view, which restoreView puts back. A second save before that would overwrite
// it with view 0, so the free camera step does not call this again.
void saveView(uint8_t replay)
{
    const uint8_t rider = riderOfReplay(replay);
    gActionSavedView    = comdataGetView(rider);
    comdataSetView(rider, 0);
}
