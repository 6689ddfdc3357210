#pragma once
#include <cstddef>
#include <cstdint>

struct QmemFreeList;
struct QpadDiRecord;

// Pads: a button word with changed and released bits, and 22 analogue slots
// (4 left, 5 right, 6 up, 7 down, 0..1; buttons and keys 1.0 or 0.0).
// Device kinds, for every caller: a joystick pad without a joystick reads the keyboard.
enum : uint32_t { kQpadJoystick = 0, kQpadKeyboard = 1, kQpadBoth = 2 };
// A joystick pad is present while its joystick is attached; a pad that also
// reads the keyboard stays present, and says its joystick has gone.
constexpr uint32_t kQpadPresent = 1, kQpadJoystickGone = 2;

struct QpadDevice {
    uint32_t      type;   // kQpadJoystick, kQpadKeyboard or kQpadBoth
    uint32_t      flags;  // kQpadPresent, kQpadJoystickGone
    uint32_t      buttons;
    uint32_t      changed;
    uint32_t      released;  // 1 to 0 transitions of this poll
    float         slots[22];
    uint32_t      cleared;
    QpadDiRecord* record;
};
static_assert(offsetof(QpadDevice, slots) == 20 && offsetof(QpadDevice, cleared) == 108);

// The pads in use, newest first; made by qinputCreate.
extern QmemFreeList* gQpadDevices;

int         qpadDirectInputInitialize();
QpadDevice* qpadCreateDevice(uint32_t type);
int         qpadDestroyDevice(QpadDevice* pad);
QpadDevice* qpadGetDevice(int index);
// A map of {DirectInput key code, slot} byte pairs ended by a code of 255.
int  qpadSetKeyMap(QpadDevice* pad, const uint8_t* map);
void qpadPoll();
void qtwOnActivate();
void qtwOnDeactivate();

// Releases every device and forgets DirectInput, so that the next
// initialisation starts afresh (the pads themselves belong to their pool).
void qpadReset();
