#pragma once
// The menus' one pad: the engine pad's button words mirrored each menu frame,
// the menu auto-repeat, and the queries that become pad messages.
#include <cstdint>

#include "Qge/Pc/qpad.h"

struct GuiPadState {
    QpadDevice* device;
    uint32_t    buttons;  // held now
    uint32_t    changed;  // since the previous poll; buttons & changed = new presses
    uint16_t    flags;    // bit 0: missing
    uint16_t    repeat;   // frames before the held directions are raised again
};

constexpr uint16_t kGuiPadMissing = 0x0001;

extern GuiPadState gGuiPad;
extern uint32_t    gGuiPadRepeatCount;  // shared by the four direction queries
extern uint32_t    gGuiPadRepeatHeld;

void         guiPadInit();  // no device at all is fatal
void         guiPadShutdown();
int32_t      guiPadPoll();  // 0, 1 the pad went missing, 2 it came back
void         guiPadRepeat();  // the menu auto-repeat, after guiPadPoll and before guiUpdate
void         guiPadReset();
GuiPadState* guiPadGet(int32_t n);  // only pad 0

int32_t guiPadRepeatBit1(int32_t n);
int32_t guiPadRepeatBit2(int32_t n);
int32_t guiPadRepeatBit4(int32_t n);
int32_t guiPadRepeatBit8(int32_t n);
int32_t guiPadPressedBit4(int32_t n);  // left alone held, every frame
int32_t guiPadPressedBit8(int32_t n);
int32_t guiPadPressedMask20080(int32_t n);
int32_t guiPadPressedMask40(int32_t n);
int32_t guiPadPressedMask4000(int32_t n);
int32_t guiPadPressedMask10010(int32_t n);
int32_t guiPadPressedMask100(int32_t n);
int32_t guiPadPressedMask200(int32_t n);
int32_t guiPadPressedMask400(int32_t n);
int32_t guiPadPressedMask800(int32_t n);
int32_t guiPadPressedMask20(int32_t n);

void guiPollSinglePad();  // posts this frame's pad messages
