#pragma once
// The screens of the front end not built yet, in their least forms: each
// goes back to the main menu, except the selection, which is one blank
// screen on which Return starts a game of the level already chosen.
#include <cstdint>

void selScreenOpen();
void selectInit(uint8_t stage);
void extrasMenuInit();
void optionsInit();
