#pragma once
// The main menu: a carousel of six entries round a centre selection, the idle
// exit to the attract demo and the quit question; and the two start screens
// that share its screen file, press start and autoload.
#include <cstdint>

#include "com/menu/gui/gui.h"

constexpr uint16_t kMainMenuScreen  = 0xA005;
constexpr uint16_t kMainMenuCentre  = 0x0D;
constexpr uint16_t kMainMenuSlot0   = 0x0A;
constexpr uint16_t kMainMenuIdleMax = 1800;

typedef void (*MainMenuAction)();

extern uint16_t       gTitleSel;
extern uint16_t       gTitleIdle;
extern MainMenuAction gTitleAction;
extern int32_t        gTitleDelay;
extern uint16_t       gScrollTick;
extern const uint16_t gMenuEntryStrings[6];
extern const int16_t  gMenuSlotPos[7][2];
extern const int16_t  gMenuSlotTint[7];
extern int16_t        gMenuSlotAlpha[7];

void    mainMenuInit(int32_t warm);
void    mainMenuEnter();
int32_t mainMenuHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
void    mainMenuLayout();
void    mainMenuScroll(int32_t down);
void    mainMenuScrollUp();
void    mainMenuScrollDown();
void    mainMenuIdleExit();
int32_t blankScreenHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);

void    pressStartInit();
int32_t pressStartHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
void    autoloadScreenInit();
int32_t autoloadScreenHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);

// A string-set text that takes one number where its first "%d" stands; any
// other "%" prints as it is. Cut to the buffer.
void menuFormatNumber(char* out, uint32_t size, const char* text, int32_t number);
