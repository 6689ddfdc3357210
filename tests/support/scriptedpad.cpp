#include "support/scriptedpad.h"

#include <SDL3/SDL.h>

#include "pacing/vslpacing.h"

namespace {
std::vector<ScriptedPadPress> gPresses;
uint32_t (*gFrameOf)();
uint32_t       gUnplugAt, gPlugAt;
SDL_JoystickID gId;
SDL_Joystick*  gJoystick;
bool           gUnplugged, gPluggedAgain;

void update(void*)
{
    if (!gJoystick)
        return;
    const uint32_t frame = gFrameOf();
    uint32_t       down  = 0;
    for (const ScriptedPadPress& p : gPresses)
        if (frame >= p.from && frame < p.to)
            down |= p.buttons;
    for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT; b++)
        SDL_SetJoystickVirtualButton(gJoystick, b, (down >> b & 1) != 0);
}

void attach()
{
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type        = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.vendor_id   = 0x045e;
    desc.product_id  = 0x028e;
    desc.name        = "Test Xbox 360 pad";
    desc.naxes       = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons    = SDL_GAMEPAD_BUTTON_COUNT;
    desc.axis_mask   = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1;
    desc.button_mask = (1u << SDL_GAMEPAD_BUTTON_COUNT) - 1;
    desc.Update      = update;
    gId              = SDL_AttachVirtualJoystick(&desc);
    gJoystick        = gId ? SDL_OpenJoystick(gId) : nullptr;
    // triggers rest at their minimum, not at the middle of the axis
    if (gJoystick) {
        SDL_SetJoystickVirtualAxis(gJoystick, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, -32768);
        SDL_SetJoystickVirtualAxis(gJoystick, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);
    }
}

// The program's frame count, read on its own thread between its frames and
// outside any joystick update: the plug goes there. A thread of its own lost
// the joystick lock to the program under load and came tens of frames late,
// or after the run had ended.
uint32_t shownFramesPlugging()
{
    const uint32_t frame = gFrameOf();
    if (!gUnplugged && frame >= gUnplugAt) {
        gUnplugged = true;
        SDL_Joystick* j = gJoystick;
        gJoystick       = nullptr;
        SDL_CloseJoystick(j);
        SDL_DetachVirtualJoystick(gId);
    }
    if (gUnplugged && !gPluggedAgain && frame >= gPlugAt) {
        gPluggedAgain = true;
        attach();
    }
    return frame;
}
}  // namespace

void scriptedPadStart(const std::vector<ScriptedPadPress>& presses, uint32_t unplugAt, uint32_t plugAt,
                      uint32_t (*frameOf)())
{
    gPresses   = presses;
    gFrameOf   = frameOf;
    gUnplugAt  = unplugAt;
    gPlugAt    = plugAt;
    gUnplugged = gPluggedAgain = false;
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    attach();
    vslPacingSetFrameSource(shownFramesPlugging);
}
