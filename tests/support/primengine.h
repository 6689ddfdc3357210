#pragma once
// The engine started as the program starts it (fake device), with what the
// front end's 2-D layer needs: textures that load from bitmaps, the movable
// memory arena, the font page list, the 2-D layer itself and an interface-art
// library in the game folder.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/qtwengine.h"

struct PrimTestEngine {
    QtwTestEngine engine;
    struct Filled {
        int32_t              width = 0, height = 0, depth = 0;
        std::vector<uint8_t> rgba;  // R, G, B, A through the palette
    };
    std::vector<Filled> filled;  // every texture image, in order

    // The library's entries are {id, data}; false when any step failed.
    // Without `layer` the arena and the 2-D layer are left to be started and
    // the library is only written, as "Art.qal".
    bool start(const std::vector<std::pair<uint32_t, std::string>>& library, bool layer = true);
};
