#pragma once
// Stands in for the engine's materials under the overlay registration: an
// image is its u16 width and height, and each load makes a record that knows
// its name and size. Installed while it lives.
#include <string>
#include <vector>

#include "platform/vslslot32.h"

struct FakeMaterial {
    std::string  name;
    uint32_t     width, height;
    Slot32Handle handle = 0;
};

// An overlay image the fake materials understand.
std::string fakeOverlayImage(uint16_t w, uint16_t h);

class FakeMaterials {
public:
    FakeMaterials();
    ~FakeMaterials();
    // The materials made so far, in order.
    const std::vector<FakeMaterial*>& made() const;
};
