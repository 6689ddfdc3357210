#pragma once
// SDL virtual joysticks standing in for real pads: gamepads of the three
// families the input layer tells apart, and a plain joystick.
#include <cstdint>

struct SDL_Joystick;

enum class PadModel { Xbox360, Ps4, Ps5, Plain };

class VirtualPad {
public:
    explicit VirtualPad(PadModel model);  // attached at once
    // A plain joystick under another name and USB ids.
    VirtualPad(const char* name, uint16_t vendor, uint16_t product);
    ~VirtualPad();

    void attach();
    void detach();
    // Gamepads: SDL gamepad axis and button numbers; the plain joystick has 3 axes, 12 buttons and a hat.
    void axis(int index, int16_t value);
    void button(int index, bool down);
    void hat(uint8_t bits);

    const char* name() const;

private:
    PadModel      model_;
    const char*   name_    = nullptr;
    uint16_t      vendor_  = 0;
    uint16_t      product_ = 0;
    uint32_t      id_  = 0;
    SDL_Joystick* joy_ = nullptr;
};
