#pragma once
#include <cstdint>

// Pads: a button word with changed and released bits, and 22 analogue slots.
struct QpadDevice {
    uint32_t type;  // 0 joystick, 1 keyboard, 2 both
    uint32_t flags;
    uint32_t buttons;
    uint32_t changed;
    uint32_t released;
    float    slots[22];
    uint32_t cleared;
    void*    record;
};

// The players' pads, made by the engine interface layer; null when absent.
extern QpadDevice* gQpadPlayers[2];

void qpadPoll();
void qtwOnActivate();
void qtwOnDeactivate();
