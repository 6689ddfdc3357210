#pragma once
#include <cstdint>

// Hooks of the keyboard translation that the window stand-in calls.
uint8_t vslDikFromScancode(int scancode);  // DirectInput key code, 0 for none
void    vslInputFocusGained();
void    vslInputFocusLost();
