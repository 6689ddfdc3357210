#pragma once
// An SDL virtual gamepad (the Xbox 360 pad of support/virtualpad.h) whose
// buttons follow a script of the frames the program has shown: the script is
// asked at every joystick update, on the thread that updates the joysticks,
// so a press lasts the frames it is given however fast the program runs.
// Unplugging and plugging in again go by the same frames, on the program's
// thread at its frame count (the pacing's frame source), never inside a
// joystick update: a device cannot go while it is being updated.
#include <cstdint>
#include <vector>

struct ScriptedPadPress {
    uint32_t from, to;  // shown frames, to exclusive
    uint32_t buttons;   // bits of SDL gamepad buttons
};

// Starts the pad and takes the pacing's frame source; the frames come from frameOf.
void scriptedPadStart(const std::vector<ScriptedPadPress>& presses, uint32_t unplugAt, uint32_t plugAt,
                      uint32_t (*frameOf)());
