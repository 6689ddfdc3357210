#pragma once
// The options: a three-row menu opening the controller configuration, the
// game options the career unlocks and the sound panel; leaving writes the
// save. The same screen file holds a colour-bar screen of its own.
#include <cstdint>

#include "com/menu/gui/gui.h"

constexpr uint16_t kOptScreen     = 0xA00C;
constexpr uint16_t kOptGameList   = 0x15;  // the game options draw themselves here
constexpr uint16_t kOptKbLabel0   = 0x16;  // the configuration's 14 row labels
constexpr uint16_t kOptKbButton0  = 0x24;  // the 11 action rows' button names
constexpr uint16_t kOptKbKey0     = 0x30;  // the 11 action rows' key names
constexpr uint16_t kOptMusicLabel = 0x47, kOptMusicBar = 0x48;
constexpr uint16_t kOptEffectsLabel = 0x4A, kOptEffectsBar = 0x4B;
constexpr uint16_t kOptBarText0   = 0x50;  // the colour-bar screen's four texts
constexpr int      kOptKbActions  = 11;
constexpr int      kOptKbRows     = 14;
constexpr int      kOptKbLayouts  = 5;
constexpr int      kOptKeyNames   = 18;

struct OptionEntry {
    uint16_t label;
    uint8_t  bit;
};

extern int32_t gOptMainSel;  // 0-2; -1 leaving
extern int32_t gOptMainReady;
extern int32_t gOptMainPulse, gOptMainPulseStep;
extern int32_t gOptSaveDelay;
extern int32_t gOptPlayer;  // whose profile the configuration edits

extern const OptionEntry gOptionTable[8];
extern const uint16_t    gOptStateStrings[2];  // clear, set
extern const OptionEntry* gOptRows[8];
extern int32_t           gOptCount, gOptSel, gOptTicks;
extern int32_t           gOptSlide[8];

extern const char* const gKeyNames[kOptKeyNames];
extern const char* const gKbLayoutTitles[kOptKbLayouts];
extern const char* const gKbLayoutLabelsGroup[kOptKbLayouts][kOptKbActions];
extern uint32_t          gKbMasks[kOptKbActions];  // being edited
extern int32_t           gKbLayout, gKbSel;
extern int32_t           gKbRemap;  // 0 none, 1 waiting for a release, 2 for a press

extern int32_t gSndSel;  // 0 music, 1 effects
extern int32_t gSndMusic, gSndEffects;
extern int32_t gSndSlide[2];

extern const uint8_t gStripColors[8][3];

void    optionsInit();
int32_t optionsMainHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
void    optionsMainLayout();
void    optionsMainStep();
void    optionsMainSave();

void    optionsGameOpen();
int32_t optionsGameHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
void    optionsGameSlideIn();
void    optionsGameSlideOut();
void    optionsGameClose();
void    optionsHidePanelRows();

void    keyboardOpen();
int32_t keyboardHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
void    keyboardClose();
void    keyboardShowLayout();
// The name of a mask's lowest set bit; null when it has none of bits 0-17.
const char* keyboardButtonName(uint32_t mask);

void    soundPanelOpen();
int32_t soundPanelHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
void    soundPanelSlideIn();
void    soundPanelSlideOut();
void    soundPanelClose();
void    soundPanelApplyMaster();

void    controlsOpen();
int32_t controlsHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
