#pragma once
// Shared by the overlay's own files: its fonts, the open screen's state, the
// text helpers and the numbers the screens agree on.
#include <cstddef>
#include <cstdint>

#include "com/qge/vsl/qoverii.h"

struct OvlScreen;

enum : int32_t { kOvlFontSmall = 0, kOvlFontTiny = 1, kOvlFontButton = 2, kOvlFontIcons = 3, kOvlFonts = 4 };
extern QoverFont gOvlFonts[kOvlFonts];
inline const QoverFont* ovlFont(int32_t f) { return &gOvlFonts[f]; }

// Colours: 0xRRGGBB with a blend mode in bits 24-26.
constexpr uint32_t ovlBlend(uint32_t rgb, uint32_t blend) { return rgb | blend << 24; }
constexpr uint32_t kOvlTitle    = 0xF0F0F0;
constexpr uint32_t kOvlItem     = 0x3040E0 | 1u << 24;
constexpr uint32_t kOvlValueRgb = 0xD0D0D0;

// Pad masks and sound events of the screens.
enum : uint32_t {
    kOvlPadConfirm = 0x20080,
    kOvlPadCancel  = 0x10010,
    kOvlPadStart   = 0x4000,
    kOvlPadResume  = 0x14000,
    kOvlPadUp      = 1,
    kOvlPadDown    = 2,
    kOvlPadLeft    = 4,
    kOvlPadRight   = 8,
};
enum : int32_t {
    kOvlSoundState   = 1000,
    kOvlSoundVolume  = 1002,
    kOvlSoundTrackAt = 1004,
    kOvlSoundTrack   = 1005,
    kOvlSoundMove    = 2000,
    kOvlSoundChange  = 2001,
    kOvlSoundConfirm = 2002,
    kOvlSoundBack    = 2003,
    kOvlSoundRefused = 2004,
    kOvlSoundGoal    = 5008,
};

constexpr int kOvlTextItems = 24;
constexpr int kOvlMenuRows  = 8;

struct OvlMenuRow {
    uint16_t action, string;
};

// The manager's state; the screens read and change it.
struct OvlState {
    int32_t     open;      // screen id, 0 none
    int32_t     returnTo;  // where screen 7 goes back to
    int32_t     last;      // the last non-zero id opened
    OvlScreen*  record;
    uint8_t     currentOnly;
    uint8_t     subState;
    int32_t     delay;
    int32_t     frames;
    int32_t     pulse;
    QoverHandle texts[kOvlTextItems];
    int32_t     textCount;
    QoverHandle itemTexts[kOvlMenuRows];  // the text of each item, where a screen has one
    OvlMenuRow  menu[kOvlMenuRows];
    int32_t     menuCount;
    QoverHandle dim;
};
extern OvlState gOvlState;

// A text item of the open screen on layer 1; 0xFFFF when the screen holds 24
// already or the pools are full.
QoverHandle ovlAddText(int32_t font, const char* text, int32_t x, int32_t y, uint32_t colour);
QoverHandle ovlAddCentered(int32_t font, const char* text, int32_t centre, int32_t y, uint32_t colour);
QoverHandle ovlAddRight(int32_t font, const char* text, int32_t right, int32_t y, uint32_t colour);
void        ovlRemoveTexts();
void        ovlDropText(QoverHandle& handle);  // one of them, now
QoverHandle ovlAddTitle(uint32_t string);
// "%s:" of a string, bounded.
void ovlLabel(char* text, size_t size, uint32_t string);
const char* ovlString(uint32_t id);

// 1 when a player allowed to act (only the current one when the flag is set)
// has the mask in the given state.
int32_t ovlPadAny(uint32_t mask, uint32_t kind);
int32_t ovlSound(int32_t event, intptr_t a = 0, int32_t b = 0);
// Where the overlay's sound events go: the sound front (tests listen here).
extern int (*gOvlSoundSend)(int type, intptr_t a, int32_t b, int32_t c, int32_t e);

void ovlUnloadStrings();

// What the screens' arithmetic gives, apart for the tests.
uint32_t ovlSavingBrightness(int32_t frame);  // 0 when nothing shows
int32_t  ovlVolumeLevel(int32_t level);       // the volume sent for a level 0-18
uint32_t ovlPulseAt(int32_t counter);

// The screen procedures.
void    ovlPauseEnter(int32_t on);
int32_t ovlPauseUpdate(int32_t frames);
void    ovlOptionsEnter(int32_t on);
int32_t ovlOptionsUpdate(int32_t frames);
void    ovlOptionsDraw();
void    ovlAudioEnter(int32_t on);
int32_t ovlAudioUpdate(int32_t frames);
void    ovlAudioDraw();
void    ovlTricksEnter(int32_t on);
int32_t ovlTricksUpdate(int32_t frames);
void    ovlTricksDraw();
void    ovlConfirmEnter(int32_t on);
int32_t ovlConfirmUpdate(int32_t frames);
void    ovlGoalsEnter(int32_t on);
int32_t ovlGoalsUpdate(int32_t frames);
void    ovlGoalsDraw();

// The timer's text and colour.
void     ovlFormatTimer(char* text, size_t size, int32_t ticks);
uint32_t ovlTimerColour(int32_t ticks);
uint8_t  ovlValueHeld();
// The gauges' marker rows for a value.
int32_t ovlHeightMarkerY(float value);
int32_t ovlBalanceMarkerY(float balance);
extern uint16_t gOvlIconSlot;

// The elements' message fading, apart for the tests: the level k at ticks
// left n.
int32_t ovlHintLevel(int32_t n, int32_t k);
int32_t ovlGoalLevel(int32_t n, int32_t k);
int32_t ovlStatusLevel(int32_t n);
int32_t ovlTrackLevel(int32_t n);
