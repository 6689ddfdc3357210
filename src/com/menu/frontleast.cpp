#include "com/menu/frontleast.h"

#include "com/action/comdata.h"
#include "com/menu/frontend.h"
#include "com/menu/gui/gui.h"
#include "com/menu/mainmenu.h"

namespace {
int32_t blankHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    if (message == kGuiMsgAccept) {
        gPlayerCount = 1;
        vslMenuRequestExit(0);
        return 1;
    }
    return frontendHookDefault(message, element, a, b);
}

// A hook-only screen has no art of its own: the hook marks it loaded.
void blankScreen()
{
    guiDestroyAll();
    guiRequestScreen(0, blankHook);
    guiSetHook(blankHook);
}
}  // namespace

void selScreenOpen() { blankScreen(); }

void selectInit(uint8_t)
{
    gSelResume = 0;
    blankScreen();
}

void extrasMenuInit() { mainMenuInit(1); }
void optionsInit() { mainMenuInit(1); }
