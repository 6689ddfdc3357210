#pragma once
// The game's two controllers over the engine's pads: a game button word with
// held and changed bits, two sticks, lost and reconnected flags; and the
// tests the game asks of them, directly or through the action bindings.
#include <cstddef>
#include <cstdint>

struct QpadDevice;

// Game buttons: 0x1 up, 0x2 down, 0x4 left, 0x8 right; 0x10, 0x20, 0x40, 0x80
// the action buttons; 0x100-0x800 the turn buttons; 0x4000 | 0x8000 soft
// reset; 0x14000 pause.
//
// What the tests read; the rider record keeps a copy of it.
struct ContrlerState {
    uint32_t held;
    uint32_t changed;   // changed this poll, suppressed buttons not counted
    float    sticks[4];    // stick A x, y, stick B x, y; y grows downward
    float    previous[4];  // the same, a poll earlier
};
static_assert(sizeof(ContrlerState) == 40);

constexpr uint16_t kContrlerLost        = 1;
constexpr uint16_t kContrlerReconnected = 2;
constexpr uint16_t kContrlerJoystickGone = 4;  // the keys still play: lost to the shell, not to input

struct ContrlerPad {
    QpadDevice*   device;
    uint32_t      suppress;   // ignored until released
    uint32_t      savedHeld;  // held when play was left for a menu
    uint16_t      flags;      // kContrlerLost, kContrlerReconnected, kContrlerJoystickGone
    uint16_t      repeat;     // the menus' auto-repeat counter
    ContrlerState state;
};
static_assert(offsetof(ContrlerPad, flags) == 16 && offsetof(ContrlerPad, state) == 20);

extern ContrlerPad gContrlerPads[2];
extern uint8_t     gContrlerMode;  // 0 play, 1 menus

// Test kinds of contrlerTest, by what makes them true.
enum ContrlerKind : uint32_t {
    kContrlerPressed     = 0,  // a mask button newly pressed
    kContrlerAllNewly    = 1,  // a mask button changed and every one is held
    kContrlerAllHeld     = 2,
    kContrlerAnyHeld     = 3,
    kContrlerNoneNewly   = 4,  // a mask button changed and none is held
    kContrlerReleased    = 5,  // a mask button newly released
    kContrlerAlways      = 6,
    kContrlerNever       = 7,
};

// The action bindings: {mask, kind} per configuration, action and status
// (0 pressed, 1 held, 2 released).
struct ContrlerBinding {
    uint32_t mask;
    uint32_t kind;
};
constexpr int kContrlerConfigs = 3;
constexpr int kContrlerActions = 21;
extern const ContrlerBinding (&gContrlerBindings)[kContrlerConfigs][kContrlerActions][3];

struct ContrlerAxes {
    float x, y;
};
extern ContrlerAxes gContrlerAxes;

// Called first in every poll when set (the simulation hash).
extern void (*gVslTracePoll)();

void contrlerCreateDevices();
void contrlerFreeDevices();
// Bits: 1 a pad was lost in this poll, 2 a pad came back.
uint32_t     contrlerPoll();
void         contrlerClear();
void         contrlerSetMode(uint32_t mode);
ContrlerPad* contrlerGet(uint32_t n);
int32_t      contrlerTest(const ContrlerState* state, uint32_t mask, uint32_t kind);
// On the pad of the player's profile.
int32_t contrlerPressed(int32_t player, uint32_t mask, uint32_t kind);
int32_t contrlerAction(uint32_t config, const ContrlerState* state, uint32_t action, uint32_t status);
// Stick 0 or 1; on stick 0 the held direction buttons win over the stick.
const ContrlerAxes* contrlerAxes(const ContrlerState* state, uint32_t stick);
void                contrlerRumble(int32_t player, int32_t kind, int32_t strength);
