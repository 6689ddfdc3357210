/*
 * Answers the extras entry by opening the main menu with argument 1.
 */
#include "com/menu/frontleast.h"

#include "com/menu/mainmenu.h"

void extrasMenuInit() { mainMenuInit(1); }
