#pragma once
// The in-game shell: the motion library opened at start-up, a level started
// and ended, and one gameplay tick by the action mode: play, an overlay
// screen, replay viewing with its fades, pause and free camera, or the
// attract demo.
#include <cstdint>

enum ActionMode : uint8_t {
    kActionPlay    = 0,
    kActionOverlay = 1,
    kActionReplay  = 2,  // the game's own replay
    kActionPicked  = 3,  // a chosen replay
    kActionDemo    = 4,
    kActionNone    = 255,
};

// Steps of replay viewing and the demo.
enum : uint8_t {
    kActionFadeIn   = 0,
    kActionPlaying  = 1,
    kActionFadeOut  = 2,
    kActionPaused   = 3,  // the demo: fade out and leave
    kActionRestart  = 4,
    kActionFreeCam  = 5,
    kActionEndHold  = 6,
};

struct ActionDemo {
    uint8_t rider, level;
};

extern uint8_t  gActionMode;
extern uint8_t  gActionViewStep;
extern int32_t  gActionStepTicks;
extern uint8_t  gActionDemoReplay;
extern uint8_t  gActionPickedReplay;
extern uint8_t  gActionSavedView;
extern int32_t  gActionHudShown;
extern uint8_t  gActionDemoCount;
extern uint16_t gActionResetHold;
extern int32_t  gActionFrameReload;
extern int32_t  gActionFrameCount;
extern uint8_t  gDemoPlayer;  // whose buttons steer replay viewing; 255 any
extern const ActionDemo gActionDemoTable[3];

// The demo replay's event stream.
constexpr uint32_t kActionDemoStream = 10240;

int32_t actionOpenMotions();  // 0; 1 when the level roller cannot start
int32_t actionCloseMotions();
int32_t actionShutdownRoller();
int32_t actionPickDemo();     // the demo count / 3; sets the demo's level
int32_t actionInitialize();   // 0 ok, 1 failure
int32_t actionUpdate();       // 0
uint8_t actionSetMode(uint8_t mode);
void    actionShutdown();
int32_t actionStopSounds();  // 0
int32_t cameraPlaybackActive();  // the action mode
void    refreshView(uint8_t replay);
void    saveView(uint8_t replay);

// 1 when a demo blob read from the replay library describes the demo
// replay's buffer: its whole header read, its stream where the buffer's is
// and no longer, a control configuration the bindings have.
int32_t actionDemoBlobValid(const uint8_t* blob, uint32_t size);
