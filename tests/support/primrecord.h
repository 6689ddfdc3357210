#pragma once
// Records what the packet drawer hands the engine's primitives, in order.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "com/qge/LmIF/lmifot.h"

struct PrimCall {
    int           kind;  // 0 triangle, 1 quad, 2 line, 3 viewport set, 4 viewport cleared
    uint32_t      flags;
    uint32_t      material;
    int32_t       count;
    QtwPrimVertex v[4];   // in the order the record lists them
    float         rect[4];
};

class PrimRecorder {
public:
    PrimRecorder();   // installs itself in the drawer's engine slots
    ~PrimRecorder();  // puts the previous slots back
    std::vector<PrimCall>                        calls;
    std::map<uint32_t, std::pair<int32_t, int32_t>> textures;  // material handle -> texture 0 size
};

// Cleared packet buffers and a 640 x 480 strip, the drawer begun as lmifInit leaves it.
void primFreshFrame();
