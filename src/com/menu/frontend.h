#pragma once
// The front end's side of menu mode: entering it, one menu frame, leaving it,
// the requests that end it and the language string set every menu text comes
// from.
#include <cstdint>

typedef void (*FrontendStep)();

extern FrontendStep gFrontendStep;  // run once a frame by the screen hook on message 22
extern int32_t      gExitFlag;
extern int32_t      gExitCode;      // 0 leaves for a level, else ends the program
extern uint8_t*     gMacroBuf;      // the string set's buffer, from the static heap
extern int32_t      gMacroSize;     // of the registered set; 0 none
extern uint8_t      gSelResume;     // 1-3: the selection stage a game's end asked for
extern uint8_t      gGameModeSel;

constexpr uint32_t kFrontendMacroBytes = 0x4000;
constexpr uint32_t kFrontendMacroAsset = 31001;  // + the language

int32_t frontendAllocMacros();  // 0 ok, 1 failed
int32_t frontendSetLanguage(uint32_t language);  // 0 ok; a bad set is fatal
int32_t frontendInitApp();      // 0 ok, 1 failed
int32_t vslMenuUpdate();        // 1 ends the program
void    vslMenuRequestExit(int32_t code);
void    vslMenuShutdown();

// The screen hook convention: the step first on message 22, the rest to the
// toolkit.
int32_t frontendHookDefault(uint32_t message, struct GuiElement* element, uintptr_t a, uintptr_t b);
