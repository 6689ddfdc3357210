#pragma once
// The engine's texture, material and model modules on the texture engine's
// fake device, with the library's world, animation and bone plugins and the
// engine's clump plugin attached, a world to put models in, and the update
// lists' node pool.
#include <string>

#include "support/qtwtexengine.h"

struct QtwModel;

struct QtwMdlEngine {
    QtwTexEngine tex;
    bool start();
    void stop();  // the model, material and texture modules, in that order
};

// A model from a MODL file's bytes on the RAM disk, through the chunk slot.
QtwModel* qtwTestLoadModel(const std::string& modl);
