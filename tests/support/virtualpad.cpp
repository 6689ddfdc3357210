/*
 * Attaches SDL virtual joysticks that tests can drive like plugged-in pads. Each constructor takes
 * a reference on SDL's joystick subsystem before attaching, and the destructor detaches before
 * giving it back. The instance id records whether a device is attached, while the open handle
 * carries the axis, button and hat changes. Calling detach() and then attach() on one object
 * brings back a pad with the same name and ids.
 */
#include "support/virtualpad.h"

#include <SDL3/SDL.h>

namespace {
struct Model {
    const char* name;
    uint16_t    vendor, product;
};
// Indexed by PadModel, so the rows must stay in the order of the enum.
const Model kModels[] = {
    {"Test Xbox 360 pad", 0x045e, 0x028e},
    {"Test PS4 pad", 0x054c, 0x05c4},
    {"Test DualSense", 0x054c, 0x0ce6},
    {"Test plain stick", 0x1234, 0x5678},
};
}  // namespace

VirtualPad::VirtualPad(PadModel model) : model_(model)
{
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    attach();
}

// Keeps the name pointer, not a copy, so the string must outlive the object.
VirtualPad::VirtualPad(const char* name, uint16_t vendor, uint16_t product)
    : model_(PadModel::Plain), name_(name), vendor_(vendor), product_(product)
{
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    attach();
}

VirtualPad::~VirtualPad()
{
    detach();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

const char* VirtualPad::name() const { return name_ ? name_ : kModels[(int)model_].name; }

void VirtualPad::attach()
{
    if (id_)
        return;
    const Model&           m = kModels[(int)model_];
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.vendor_id  = name_ ? vendor_ : m.vendor;
    desc.product_id = name_ ? product_ : m.product;
    desc.name       = name();
    if (model_ == PadModel::Plain) {
        desc.type     = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes    = 3;
        desc.nbuttons = 12;
        desc.nhats    = 1;
    } else {
        desc.type        = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes       = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons    = SDL_GAMEPAD_BUTTON_COUNT;
        desc.axis_mask   = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1;
        desc.button_mask = (1u << SDL_GAMEPAD_BUTTON_COUNT) - 1;
    }
    // An id of 0 means the attach failed; the object then counts as detached and a later attach()
    // tries again.
    id_  = SDL_AttachVirtualJoystick(&desc);
    joy_ = id_ ? SDL_OpenJoystick(id_) : nullptr;
    // Triggers rest at their minimum, not at the middle of the axis.
    if (joy_ && model_ != PadModel::Plain) {
        SDL_SetJoystickVirtualAxis(joy_, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, -32768);
        SDL_SetJoystickVirtualAxis(joy_, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);
    }
}

void VirtualPad::detach()
{
    if (joy_)
        SDL_CloseJoystick(joy_);
    if (id_)
        SDL_DetachVirtualJoystick(id_);
    joy_ = nullptr;
    id_  = 0;
}

// Trigger values come in as 0 to 32767 and are stretched over the whole axis: 0 becomes -32768,
// 16384 becomes 1 and 32767 stays 32767, which it reaches through the added 1. A negative trigger
// value would fall outside 16 bits.
void VirtualPad::axis(int index, int16_t value)
{
    // SDL reports a gamepad trigger from 0 to 32767 for a joystick axis from -32768 to 32767.
    if (model_ != PadModel::Plain && index >= SDL_GAMEPAD_AXIS_LEFT_TRIGGER)
        value = (int16_t)(value * 2 - 32768 + (value > 0 ? 1 : 0));
    SDL_SetJoystickVirtualAxis(joy_, index, value);
}

void VirtualPad::button(int index, bool down) { SDL_SetJoystickVirtualButton(joy_, index, down); }

void VirtualPad::hat(uint8_t bits) { SDL_SetJoystickVirtualHat(joy_, 0, bits); }
