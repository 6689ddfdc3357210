#pragma once
// What the game draws over the riding view: the seventeen HUD elements fed by
// number, the trick names of the combo list, and the screen manager with its
// in-run screens, fonts and string sets.
#include <cstddef>
#include <cstdint>

struct QoverFont;

struct ComboEntry;

// HUD elements, by number.
enum : int32_t {
    kOvlLetterbox = 0,
    kOvlScore     = 1,
    kOvlTimer     = 2,
    kOvlInput     = 3,
    kOvlCombo     = 4,
    kOvlHeight    = 5,
    kOvlBalance   = 6,
    kOvlCaption   = 7,
    kOvlValue     = 8,
    kOvlIndicator = 9,
    kOvlHint      = 10,
    kOvlGoal      = 11,
    kOvlStatus    = 12,
    kOvlTrack     = 13,
    kOvlIcon      = 14,
    kOvlPhysics   = 15,
    kOvlFade      = 16,
    kOvlElements  = 17,
};
constexpr uint32_t kOvlElementHidden = 1u << 0;

// Any procedure may be absent.
struct OvlElement {
    uint32_t flags;
    void (*init)(int32_t on);
    void (*draw)();
    void (*show)(int32_t on);
    void (*set)(const void* data);
    void (*get)(void* data);
};
extern OvlElement gOvlElements[kOvlElements];

// The elements' data records.
struct OvlScoreData {
    int32_t value;
    uint8_t flags;  // bit 0: show at once
    uint8_t spare[3];
};
struct OvlGaugeData {
    float    value;
    uint8_t  spare[4];
    uint16_t spare2;
    uint16_t kind;  // a record type
};
struct OvlMessageData {  // hint, goal message, track title; id 255 none
    uint8_t  id;
    uint8_t  spare;
    uint16_t ticksLeft;
};
struct OvlStatusData {
    uint8_t  id;
    uint8_t  spare;
    uint16_t ticksLeft;
    int32_t  value;
};
struct OvlFadeData {
    uint8_t  flags;  // bit 0: from the colour down to black; bit 1: blend 2
    uint8_t  red, green, blue;
    uint16_t ticks;
};
static_assert(sizeof(OvlScoreData) == 8 && sizeof(OvlGaugeData) == 12);
static_assert(sizeof(OvlMessageData) == 4 && sizeof(OvlStatusData) == 8 && sizeof(OvlFadeData) == 6);

void ovlSetElementA(int32_t element, const void* data);  // Set
void ovlSetElementB(int32_t element, void* data);        // Get
void ovlSetElementVisible(int32_t element, int32_t on);
// The HUD's text font (null until the fonts load) and a text of the loaded string sets.
const QoverFont* ovlHudFont();
const char*      ovlHudString(uint16_t id);

// Trick names. Every text is bounded by its size, which counts the terminator.
const char* ovlTrickName(uint32_t trick);        // tricks 0-45, else null
const char* ovlModifierName(uint32_t modifier);  // modifiers 0-37, else null
void        ovlAppendWord(char* text, size_t size, const char* word);
void        ovlAppendSpin(char* text, size_t size, const ComboEntry* entry, int32_t withFlags);
void        ovlFormatTrickName(char* text, size_t size, const ComboEntry* entry, int32_t withFlags);
// Centimetres as feet and inches; a judge's mark 0-255 as "%02d.%d" of 0-100.
void ovlFormatFeetInches(char* text, size_t size, int32_t value);
void ovlFormatMark(char* text, size_t size, uint32_t mark);

// Screens: one record per screen family, reached from 28 screen ids.
struct OvlScreen {
    void (*enter)(int32_t on);
    int32_t (*update)(int32_t frames);  // 1 when it consumed input
    void (*draw)();
    uint8_t items;
    uint8_t current;
};
constexpr int kOvlScreenRecords = 18;
constexpr int kOvlScreenIds     = 28;
extern OvlScreen        gOvlScreenRecords[kOvlScreenRecords];
extern OvlScreen* const gOvlScreens[kOvlScreenIds];  // null for 0, 26 and 27
extern uint8_t          gOvlSaving;                  // the saving notice runs

void    ovlLoadFonts();
void    ovlLoadFont(uint32_t asset, int32_t font, const char* missing, const char* parse, int32_t line);
void    ovlLoadStrings(uint32_t language);
void    ovlInit();
void    ovlShutdown();
void    ovlSetScreen(int32_t id);
int32_t ovlUpdate();
int32_t ovlDraw();
int32_t ovlGetScreenId();
void    ovlResetScreenState(uint8_t subState);
int32_t ovlPadConfirm(int32_t lowest);
void    ovlDrawMenuItems(uint32_t flags, int32_t offset);
uint32_t ovlPulseColor();
void     ovlRestoreItemColor();
void     ovlSetBackdrop(int32_t hide);
void     ovlDrawTinyText(const char* text, int32_t x, int32_t y, uint32_t colour);
int32_t  ovlTrickAvailable(int32_t position);

// The multiplayer screens: the sub-mode the mode select shows and applies to
// every mode it starts (and a restart from the end menu), and the letter
// game's word being entered.
extern uint8_t gOvlSavedSubMode;  // 0-3
extern char    gOvlMpWord[9];     // "VSL" at first
extern uint8_t gOvlMpWordCursor;  // 2 at first
void overlympDrawHeader(const char* text);
void overlympDrawBody(int32_t y);      // the wins line
void ovlDrawPlayerNames(int32_t* y);  // the letter rows; y grows by 29 a player
