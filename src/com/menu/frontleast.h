#pragma once
// The first screens in their least forms until the main menu and the
// selection screens exist: one blank screen on which Return starts a game of
// the level already chosen and every other message goes to the toolkit.
#include <cstdint>

void mainMenuInit(int32_t warm);
void mainMenuEnter();
void selectInit(uint8_t stage);
