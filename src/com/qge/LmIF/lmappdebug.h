#pragma once
// The application's debug operations. Nothing in the frame calls them: a
// developer's tool registers the draw and sets its switches.
#include <cstdint>

enum : uint32_t {
    kLmDebugNormals = 1,  // tagged faces' normals within 1500 units of the rider
    kLmDebugEdges   = 2,  // their edges within 2000 units
};
extern uint32_t gLmDebugFlags;  // cleared at start-up

void    lmappRegisterTick();    // lmappDrawDebug on update list 2, once
void    lmappUnregisterTick();
int32_t lmappDrawDebug(void* unused);  // 1
void    lmappPrintVersion();    // "Lumen VSL : " date "," time at (320, 0)
void    lmappInitLights();      // the main light and three directional lights, built in
