#include "support/scriptedpad.h"

#include <SDL3/SDL.h>
#include <atomic>
#include <thread>
#include <unistd.h>

namespace {
std::vector<ScriptedPadPress> gPresses;
uint32_t (*gFrameOf)();
std::atomic<SDL_JoystickID>   gId;
SDL_Joystick*                 gJoystick;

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
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    gJoystick               = id ? SDL_OpenJoystick(id) : nullptr;
    // triggers rest at their minimum, not at the middle of the axis
    if (gJoystick) {
        SDL_SetJoystickVirtualAxis(gJoystick, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, -32768);
        SDL_SetJoystickVirtualAxis(gJoystick, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);
    }
    gId = id;
}

void waitForFrame(uint32_t frame)
{
    while (gFrameOf() < frame)
        usleep(500);
}
}  // namespace

void scriptedPadStart(const std::vector<ScriptedPadPress>& presses, uint32_t unplugAt, uint32_t plugAt,
                      uint32_t (*frameOf)())
{
    gPresses = presses;
    gFrameOf = frameOf;
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    attach();
    std::thread([unplugAt, plugAt] {
        waitForFrame(unplugAt);
        SDL_LockJoysticks();
        SDL_Joystick* j = gJoystick;
        gJoystick       = nullptr;
        SDL_UnlockJoysticks();
        SDL_CloseJoystick(j);
        SDL_DetachVirtualJoystick(gId);
        waitForFrame(plugAt);
        SDL_LockJoysticks();
        attach();
        SDL_UnlockJoysticks();
    }).detach();
}
