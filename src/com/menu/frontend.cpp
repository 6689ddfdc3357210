/*
 * Runs the menu side of the program: it sets up the toolkit, the pad and the language strings,
 * drives one menu frame per call and takes it all down again. frontendInitApp comes first;
 * vslMenuUpdate then polls the pad and updates the toolkit until vslMenuRequestExit raises
 * gExitFlag, which is acted on at the next check in vslMenuUpdate. Screens put their per-frame
 * work in gFrontendStep, which frontendHookDefault runs before it passes the message on to the
 * toolkit.
 */
#include "com/menu/frontend.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qasset.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/qgeassert.h"
#include "com/action/comdata.h"
#include "com/menu/gui/gui.h"
#include "com/menu/gui/guipad.h"
#include "com/menu/mainmenu.h"
#include "com/menu/select.h"
#include "com/qge/LmIF/lmapp.h"
#include "com/qge/LmIF/lmifqres.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/vslsound.h"

FrontendStep gFrontendStep;
int32_t      gExitFlag;
int32_t      gExitCode;
uint8_t*     gMacroBuf;
int32_t      gMacroSize;
uint8_t      gSelResume;
uint8_t      gGameModeSel;

namespace {
enum { kSoundMenuState = 1000 };

[[noreturn]] void macroFatal(const char* line, const char* message)
{
    gQdebugPrint("%s", line);
    QGE_FAIL(message);
}
}  // namespace

// A buffer that already exists is kept, so entering the menus again takes no second block from the
// static heap.
int32_t frontendAllocMacros()
{
    if (gMacroBuf)
        return 0;
    gMacroBuf = static_cast<uint8_t*>(qmemStaticAlloc(kFrontendMacroBytes));
    if (!gMacroBuf) {
        gQdebugPrint("FRONTEND: Failed to alloc memory\n");
        return 1;
    }
    return 0;
}

int32_t frontendSetLanguage(uint32_t language)
{
    // The registered set lies in gMacroBuf itself, so it is unregistered before the new language
    // is read over it.
    if (gMacroSize) {
        qstringUnregister(gMacroBuf);
        gMacroSize = 0;
    }
    QfileLibraryHandle* lib = gQresMiscLib;
    if (!lib || !gMacroBuf || !qassetFind(lib, kFrontendMacroAsset + language, 0))
        macroFatal("FRONTEND: Could not find macro data\n", "FRONTEND: Could not find macro data\n\n");
    const uint32_t size = qassetSize(lib);
    // The set must stay below the buffer's 0x4000 bytes: 0x3FFF is the largest size accepted, and
    // 0x4000 already stops the program.
    if (size == 0 || size >= kFrontendMacroBytes)
        macroFatal("FRONTEND: Macro data too big or too small\n", "FRONTEND: Macro data too big or too small\n\n");
    // The string tables end the program on a block that is not a string set,
    // so the set is checked here to say what failed.
    if (!qassetRead(lib, gMacroBuf) || size < 8 || std::memcmp(gMacroBuf, "STRS", 4) != 0 ||
        !qstringRegister(gMacroBuf))
        macroFatal("FRONTEND: Failed to load macro string set\n", "FRONTEND: Failed to load macro string set\n\n");
    gMacroSize = int32_t(size);
    return 0;
}

int32_t frontendInitApp()
{
    qconsoleLog("APP: Init MENU\n");
    qrollerDisplayLoadingScreen();
    qrollerLoadCodeModule(0);
    frontendAllocMacros();
    if (guiInit() != 0) {
        gQdebugPrint("frontendInitApp: Failed to guiInitializeApp\n");
        return 1;
    }
    guiPadInit();
    gExitFlag = gExitCode = 0;
    qrollerStartup();
    qrollerNop1();
    qrollerNop2();
    if (frontendSetLanguage(vslSaveOptions.language) != 0) {
        gQdebugPrint("FRONTEND: Failed to load frontend macros\n");
        return 1;
    }
    vslSoundPlayAt(kSoundMenuState, 1, 0, 0, 0);
    if (guiModeInit() != 0) {
        gQdebugPrint("FRONTEND: Failed to guiInitializeMenuMode\n");
        return 1;
    }
    // The first screen opens last, because guiModeInit empties the element pool and would wipe a
    // screen built before it.
    if (gSelResume >= 1 && gSelResume <= 3)
        selScreenOpen();
    else
        mainMenuInit(0);
    return 0;
}

int32_t vslMenuUpdate()
{
    guiPadPoll();
    guiPadRepeat();
    if (!gExitFlag)
        return guiUpdate() != 0 ? 1 : 0;
    // Code 0 switches to action mode and returns 0; another code returns 1 and leaves the mode
    // alone.
    if (gExitCode)
        return 1;
    qsystemSetActionMode();
    return 0;
}

void vslMenuRequestExit(int32_t code)
{
    gExitFlag = 1;
    gExitCode = code;
}

void vslMenuShutdown()
{
    qconsoleLog("APP: Shutdown MENU\n");
    vslSoundPlayAt(kSoundMenuState, 0, 0, 0, 0);
    qrollerShutdown();
    guiModeShutdown();
    guiPadShutdown();
}

int32_t frontendHookDefault(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    if (message == kGuiMsgUpdateAll && gFrontendStep)
        gFrontendStep();
    return guiDefaultHookProc(message, element, a, b);
}
