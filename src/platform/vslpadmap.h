#pragma once
// SDL's pad and keyboard state turned into DirectInput's records.
#include <cstdint>

#include "compat/vsldinputtypes.h"

// Pad families, by how DirectInput numbered their buttons.
enum PadKind : int32_t {
    kPadGeneric     = 0,  // a plain joystick, SDL's order
    kPadXbox        = 1,
    kPadPs4         = 2,
    kPadDualSense   = 3,
    kPadByPosition  = 4,  // any other gamepad, PlayStation numbering by button position
};

struct DiAxis {
    int32_t lo, hi;
    int32_t deadZone;    // hundredths of a percent
    int32_t saturation;  // hundredths of a percent
};

// One raw reading of the pad.
struct PadSample {
    int32_t  kind;
    int16_t  axes[6];  // SDL gamepad axes: left X, left Y, right X, right Y, left trigger, right trigger
    uint64_t buttons;  // bit i: SDL gamepad button i
    int32_t  joyAxisCount;
    int32_t  joyButtonCount;
    int16_t  joyAxes[8];
    uint8_t  joyButtons[32];
    uint8_t  hat;  // 1 up, 2 right, 4 down, 8 left
};

const char* vslPadFamilyName(int32_t kind);
int32_t     vslPadKindFromGamepadType(int type);

int32_t vslDiMulDiv(int32_t a, int32_t b, int32_t c);
void    vslDiAxisDefaults(DiAxis* axis);
int32_t vslDiCookAxis(int32_t raw, int32_t rawMax, const DiAxis* axis);
int32_t vslPadRawStick(int32_t kind, int16_t value, int32_t* rawMax);
uint8_t vslPadDpad(const PadSample* sample);
void    vslPadToJoyState(const PadSample* sample, const DiAxis axes[8], DIJOYSTATE* state);
int     vslPadApplyDpad(uint8_t dpad, const DiAxis axes[8], DIJOYSTATE* state);
int     vslPadApplyStick8Way(const PadSample* sample, const DiAxis axes[8], DIJOYSTATE* state);

// Keyboard: the DirectInput key code of an SDL scancode (0: no key).
uint8_t vslDikFromScancode(int scancode);
void    vslKeyboardFillState(uint8_t state[256], int scripted);
void    vslKeyboardApplySeed(uint8_t state[256]);

// Window hooks: keys already held when focus arrives are seeded.
void vslInputFocusGained();
void vslInputFocusLost();

// Replaces the operating system's key query (DirectInput key code in, non-zero when down); null restores it.
void vslInputSetKeyProbe(int (*probe)(uint8_t dik));

// Forgets the seeds, the probe and the d-pad log.
void vslPadMapReset();
