#pragma once
// Draws what the packet drawer hands the engine's primitives straight through
// the graphics library's 2-D immediate mode, into the camera being updated:
// quads as two triangles with texture 0 of their material, blended by the
// texel alpha; lines untextured and opaque. Viewports are left out.
#include "com/qge/LmIF/lmifot.h"

class PrimIm2D {
public:
    PrimIm2D();   // installs itself in the drawer's engine slots
    ~PrimIm2D();  // puts the previous slots back
    int quads = 0;  // quads drawn
    int lines = 0;
};
