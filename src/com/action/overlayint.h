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

// The result screens draw their texts and boxes each frame through these
// (tests listen here); the rider names come from the rider table.
extern void (*gOvlFrameText)(const QoverFont* font, const char* text, int32_t x, int32_t y, uint32_t colour,
                             uint16_t palette);
extern void (*gOvlFrameRect)(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
extern const char* (*gOvlRiderName)(uint32_t rider);
// The game rules the result screens start, apart so that a screen's choice can
// be watched without a level.
extern uint8_t (*gOvlGamePhase)(uint8_t phase);
extern uint8_t (*gOvlStartMode)(uint8_t mode);
extern uint8_t (*gOvlViewMode)(uint8_t mode);  // the shell's replay viewing
// Closes the overlay and shows the game's replay, steered by the player.
void ovlViewReplay(int32_t player);

void ovlFrameText(int32_t font, const char* text, int32_t x, int32_t y, uint32_t colour, uint16_t palette = 0);
void ovlFrameCentered(int32_t font, const char* text, int32_t centre, int32_t y, uint32_t colour);
void ovlFrameRight(int32_t font, const char* text, int32_t right, int32_t y, uint32_t colour);
// "%s %s" (or with a colon) of the player word and the player's number.
void ovlPlayerLabel(char* text, size_t size, int32_t player, int32_t colon);
// A record's value as the screens show it: feet and inches or "%ld".
void ovlFormatValue(char* text, size_t size, uint32_t value, int32_t feet);
// The game's record of a type and slot, index 0; null when the key keeps none.
struct ScoreRecord;
ScoreRecord* ovlRecord(uint32_t type, uint32_t slot);
ScoreRecord* ovlMainRecord(uint32_t slot);  // fatal when it does not resolve
// The player (only the current one when the flag is set) pressing confirm or
// start, or -1. Screens that take confirm alone test its mask with ovlPadAny.
int32_t ovlConfirmPlayer();
// The menu rows centred from y, 29 apart, the current one pulsing.
void ovlFrameRows(const OvlMenuRow* rows, int32_t count, int32_t y);
// Whether a frame count blinks, and the blinking colour.
constexpr uint32_t kOvlBlink = 0xC05050 | 2u << 24;
inline bool        ovlBlinkOn() { return (gOvlState.frames & 1) != 0; }
// Grey t with a blend mode.
constexpr uint32_t ovlGrey(uint32_t t, uint32_t blend) { return ovlBlend((t & 0xFF) * 0x010101u, blend); }

// A mark or reward line being revealed: the grey level of the appearing one.
uint32_t ovlRevealLevel(int32_t framesIn);                    // standings rows and marks
uint32_t ovlStandingsRowColour(uint32_t t, int32_t player);  // the player's row tinted
uint32_t ovlRewardLevel(int32_t framesIn);

// Run results (8, 9, 10, 12).
void    ovlScreen8Draw();
int32_t ovlScreen8Update(int32_t frames);
void    ovlScreen9Draw();
int32_t ovlScreen9Update(int32_t frames);
void    ovlDrawRunTimes(int32_t y);
void    ovlScreen10Enter(int32_t on);
void    ovlScreen10Draw();
int32_t ovlScreen10Update(int32_t frames);
void    ovlScreen12Enter(int32_t on);
void    ovlScreen12Draw();
int32_t ovlScreen12Update(int32_t frames);
// The end menu's replay dump: 1 when every byte reached the file.
int32_t ovlDumpReplay(uint8_t replay, int32_t level, int32_t rider);

// Rewards (16).
struct OvlRewardLine {
    char     glyph[2];
    uint16_t string;  // the first of two
    int32_t  y;
};
constexpr int kOvlRewardLines = 8;
struct OvlRewardList {
    OvlRewardLine lines[kOvlRewardLines];
    int32_t       count;
};
struct GameReward;
// Adds the reward's line when it shows anything; the y of the next line.
int32_t ovlAddGoalLine(int32_t player, GameReward reward, OvlRewardList* list, int32_t y, int32_t single);
extern OvlRewardList gOvlRewardPage;
void    ovlScreen16Enter(int32_t on);
void    ovlScreen16Refresh(int32_t page);
void    ovlScreen16Draw();
int32_t ovlScreen16Update(int32_t frames);
uint32_t ovlRewardHeading(int32_t player, int32_t page);  // the first of three lines

// Name entry (17) and high scores (18-21).
constexpr int kOvlNameLetters = 10;
extern char    gOvlName[kOvlNameLetters + 1];
extern int32_t gOvlNameCursor;
void    ovlScreen17Enter(int32_t on);
void    ovlScreen17Draw();
int32_t ovlScreen17Update(int32_t frames);
void    ovlScreen18Enter(int32_t on);
void    ovlScreen18Draw();
int32_t ovlScreen18Update(int32_t frames);

// Multiplayer (22-25).
void    overlympDrawModes();
int32_t overlympModesUpdate(int32_t frames);
void    overlympDrawWordEntry();
int32_t overlympWordEntryUpdate(int32_t frames);
void    overlympEnterCard(int32_t on);
void    overlympDrawRunStats();
int32_t overlympResultsUpdate(int32_t frames);
void    overlympDrawResults();
int32_t ovlScreen25Update(int32_t frames);
