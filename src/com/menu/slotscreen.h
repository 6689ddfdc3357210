#pragma once
// The storage-slot screen and its save dialog: a small state machine that
// probes a slot, offers to format it, asks before writing, writes or reads
// the save and reports the result.
#include <cstdint>

#include "com/menu/gui/gui.h"

constexpr uint16_t kSlotScreen   = 0xA012;
constexpr uint16_t kSlotTitle    = 0x07;
constexpr uint16_t kSlotRow0     = 0x08;  // five rows
constexpr uint16_t kSlotDialog0  = 0x0D;  // the dialog's eight text rows
constexpr int      kSlotRows     = 5;
constexpr int      kSlotDialogRows = 8;

// The save layer the dialog talks to (the save file's; tests answer here).
struct McSaveOps {
    int32_t (*probe)(int32_t slot);  // 6 a save, 5 none or unformatted, 4 needs formatting, else an error
    int32_t (*format)(int32_t slot);  // 0 ok
    int32_t (*write)(int32_t slot);   // 0 ok, else the result code
    int32_t (*read)(int32_t slot);    // 0 ok, else the result code
};
extern McSaveOps gMcSaveOps;

typedef void (*McDoneFn)();
typedef void (*ScreenReturnFn)(int32_t arg);

extern int32_t        gSlotSel;
extern uint16_t       gMcState;
extern int16_t        gMcCountdown;
extern int32_t        gMcSlot;
extern uint8_t        gMcChoiceGroup;  // 1 yes, 0 no
extern uint32_t       gMcRows[kSlotDialogRows];
extern McDoneFn       gMcDone;
extern int16_t        gMcLoadOk, gMcSaveOk;
extern uint16_t       gMcClosedFrom;  // the state the dialog closed from
extern ScreenReturnFn gScreenReturnFn;  // none: the main menu
extern int32_t        gScreenReturnArg;

void    slotScreenInit();
int32_t slotScreenHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
void    slotScreenLayout();
void    slotScreenDone();
void    slotScreenReturn();
void    slotHideAll();

void    mcDialogOpen(int32_t save, int32_t slot, const uint32_t* rows, int32_t mode, McDoneFn done);
int32_t mcDialogHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b);
void    mcStepForState();
