/*
 * Runs the main menu carousel and the press-start and autoload screens through hooks called with
 * GUI messages. On each update-all message the main menu hook counts idle time, runs the current
 * gFrontendStep (layout or scroll) and then runPending. Input doesn't open a screen directly: it
 * stores a function in gTitleAction and zeroes gTitleDelay, and runPending calls it a few updates
 * later. While a step or action is pending, the carousel ignores further moves and choices. The
 * screens share these globals, so each way in has to reset them.
 */
#include "com/menu/mainmenu.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwmovie.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/memcard.h"
#include "com/action/savefile.h"
#include "com/menu/extras.h"
#include "com/menu/frontend.h"
#include "com/menu/gui/guiproc.h"
#include "com/menu/menuhelp.h"
#include "com/menu/options.h"
#include "com/menu/select.h"
#include "com/qge/qprim.h"
#include "platform/vslcrtfmt.h"

uint16_t       gTitleSel;
uint16_t       gTitleIdle;
MainMenuAction gTitleAction;
int32_t        gTitleDelay;
uint16_t       gScrollTick;
// In the order of gTitleSel, so it has to match the switch on gTitleSel in mainMenuHook.
const uint16_t gMenuEntryStrings[6] = {36, 37, 38, 41, 42, 44};
const int16_t  gMenuSlotPos[7][2]   = {{290, 219}, {305, 256}, {317, 300}, {328, 345},
                                       {325, 390}, {321, 433}, {317, 471}};
const int16_t  gMenuSlotTint[7]     = {32, 128, 128, 128, 128, 128, 32};
// Not const: mainMenuHook writes the current pulse into entry 3, the centre, on every update.
int16_t        gMenuSlotAlpha[7]    = {4, 32, 64, 255, 64, 32, 4};

namespace {
constexpr uint16_t kBackdropGroup = 0xA007;
constexpr int      kEntries       = 6;
// One more slot than entries, so the first and last slots show the same entry.
constexpr int      kSlots         = 7;
constexpr uint16_t kScrollEnd     = 60;

int32_t gAutoTick;   // the autoload screen's own count of updates
bool    gStartShown; // the press-start text was set up
int32_t gAutoSlot;  // the storage slot a save was found on; -1 none

GuiElement* element(uint16_t n) { return guiFindById(menuId(kMainMenuScreen, n)); }

// The table's y values lie 140 below the screen position: the centre's 345 is placed at 205.
void placeSlot(GuiElement* e, int32_t x, int32_t y, int32_t grey, int32_t amount)
{
    guiSetPos(e, int16_t(x), int16_t(y - 140));
    guiSetTint(e, uint8_t(grey), uint8_t(grey), uint8_t(grey), amount);
}

void sendVolumes()
{
    gMenuSoundSend(kMenuSoundVolume, 1, vslSaveOptions.musicVolume * 7, 0, 0);
    gMenuSoundSend(kMenuSoundVolume, 0, vslSaveOptions.effectsVolume * 7, 0, 0);
    menuSound(kMenuSoundCold);
}

// Queues the layout as a step, so the carousel is filled on the next update-all message and not
// here.
void mainMenuSetHook()
{
    guiSetHook(mainMenuHook);
    gFrontendStep = mainMenuLayout;
}

void openSelection() { selScreenOpen(); }

// Leaves only the chosen entry, at a steady tint. The hook stops pulsing it while an action is
// pending.
void hideCarousel()
{
    for (uint16_t n = kMainMenuSlot0; n < kMainMenuSlot0 + kSlots; ++n)
        if (n != kMainMenuCentre)
            guiHide(element(n));
    guiSetTint(element(kMainMenuCentre), 255, 255, 150, 128);
}

// Gives mainMenuInit the argument-free form that gTitleAction needs.
void warmMainMenu() { mainMenuInit(1); }

// The step and the pending action of the start screens: the action runs on
// the fourth frame, after the pending count passed 2.
void runPending()
{
    if (!gTitleAction)
        return;
    if (gTitleDelay++ > 2) {
        MainMenuAction a = gTitleAction;
        // Cleared before the call, so an action that queues another one doesn't have it wiped
        // afterwards.
        gTitleAction     = nullptr;
        a();
    }
}

void idleCount()
{
    // Fires on update 1801 without a reset. It replaces an action already waiting, and restarts
    // the delay for its own.
    if (++gTitleIdle > kMainMenuIdleMax) {
        gTitleIdle   = 0;
        gTitleAction = mainMenuIdleExit;
        gTitleDelay  = 0;
    }
}

// Unlike mainMenuInit it leaves no step queued, so the carousel isn't laid out on the start
// screens.
void startScreen(GuiProc hook)
{
    guiDestroyAll();
    guiLoadBackdrop(kBackdropGroup, 1);
    guiRequestScreen(kMainMenuScreen, hook);
    gTitleAction = nullptr;
    gTitleIdle = 0, gTitleDelay = 0, gScrollTick = 0;
    gFrontendStep = nullptr;
}

// String 0 blanks the element but still shows it.
void setText(uint16_t n, uint16_t string)
{
    GuiElement* e = element(n);
    guiSetText(e, string ? qstringGet(string) : "");
    guiShow(e);
}
}  // namespace

void menuFormatNumber(char* out, uint32_t size, const char* text, int32_t number)
{
    if (!size)
        return;
    uint32_t n    = 0;
    bool     used = false;
    // Stops one short of size to leave room for the terminator.
    for (const char* p = text; *p && n + 1 < size; ++p) {
        if (!used && p[0] == '%' && p[1] == 'd') {
            const int w = crtSnprintf(out + n, size - n, "%d", int(number));
            // A cut number moves n only to the last byte. With size 8, "Slot %d" and 1234, n is 5
            // and w is 4, but 3 bytes remain, so n goes up by 2 to 7 and the result is "Slot 12".
            n += w < 0 ? 0 : (uint32_t(w) < size - n ? uint32_t(w) : size - n - 1);
            used = true;
            ++p;
            continue;
        }
        out[n++] = *p;
    }
    out[n] = '\0';
}

void mainMenuInit(int32_t warm)
{
    guiDestroyAll();
    guiLoadBackdrop(kBackdropGroup, 1);
    guiRequestScreen(kMainMenuScreen, mainMenuHook);
    gTitleAction = nullptr;
    gTitleIdle = 0, gTitleDelay = 0, gScrollTick = 0;
    mainMenuSetHook();
    // A warm start ends here and keeps gTitleSel, so the same entry is still selected. A cold
    // start goes back to entry 0 and reads the save before sending the volumes taken from its
    // options.
    if (warm) {
        gGuiAssetsLoaded = 0;
        return;
    }
    gTitleSel = 0;
    saveFileRead();
    sendVolumes();
}

void mainMenuEnter()
{
    guiRequestScreen(kMainMenuScreen, mainMenuHook);
    gFrontendStep = mainMenuLayout;
}

void mainMenuLayout()
{
    // Elements 2 and 3 hold the autoload screen's messages, and that screen passes to the menu
    // without destroying its elements.
    guiHide(element(2));
    guiHide(element(3));
    for (int i = 0; i < kSlots; ++i) {
        GuiElement* e = element(uint16_t(kMainMenuSlot0 + i));
        if (!e)
            continue;
        guiShow(e);
        // Slot 3 shows the selection itself. With gTitleSel 4, slots 0 and 6 ask for 1 and 7,
        // which both wrap to entry 1.
        guiSetText(e, qstringGet(gMenuEntryStrings[menuWrap(gTitleSel + i - 3, kEntries)]));
        guiSetTextStyle(e, 1);
        guiSetTextFlags(e, kGuiTextKey19 | kGuiTextTinted);
        placeSlot(e, gMenuSlotPos[i][0], gMenuSlotPos[i][1], gMenuSlotTint[i], gMenuSlotAlpha[i]);
    }
    // Makes the layout run once. It also ends a scroll, since mainMenuScroll calls this at its
    // end, and lets input in again.
    gFrontendStep = nullptr;
}

void mainMenuScroll(int32_t down)
{
    // Steps of 6 up to 60 make a scroll ten updates long.
    gScrollTick = uint16_t(gScrollTick + 6);
    const int32_t t = gScrollTick;
    // up: elements 0x0A-0x0F from slot i to i + 1; down: 0x0B-0x10 from slot i + 1 to i
    for (int i = 0; i < kSlots - 1; ++i) {
        const int from = down ? i + 1 : i, to = down ? i : i + 1;
        // Multiplies before dividing, as t / kScrollEnd alone would be 0 until the end. Slot 4
        // moving down to slot 3 at t 30 has y 390 + (345 - 390) * 30 / 60 = 368.
        auto lerp = [t](int32_t a, int32_t b) { return a + (b - a) * t / kScrollEnd; };
        placeSlot(element(uint16_t(kMainMenuSlot0 + from)), lerp(gMenuSlotPos[from][0], gMenuSlotPos[to][0]),
                  lerp(gMenuSlotPos[from][1], gMenuSlotPos[to][1]), lerp(gMenuSlotTint[from], gMenuSlotTint[to]),
                  lerp(gMenuSlotAlpha[from], gMenuSlotAlpha[to]));
    }
    if (gScrollTick >= kScrollEnd) {
        // The layout puts each element back in its own slot with the texts shifted by one entry,
        // so the picture matches where the scroll ended.
        gTitleSel = uint16_t(menuWrap(gTitleSel + (down ? 1 : -1), kEntries));
        mainMenuLayout();
        menuSound(kMenuSoundMove);
    }
}

void mainMenuScrollUp() { mainMenuScroll(0); }
void mainMenuScrollDown() { mainMenuScroll(1); }

int32_t mainMenuHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    switch (message) {
    case kGuiMsgUpdateAll:
        idleCount();
        // Written before the step runs, so a layout or scroll in this update uses the fresh pulse.
        gMenuSlotAlpha[3] = int16_t(gGuiPulse);
        if (gFrontendStep)
            gFrontendStep();
        else if (!gTitleAction)
            guiSetTint(::element(kMainMenuCentre), 255, 255, 150, gGuiPulse);
        runPending();
        return guiDefaultHookProc(message, element, a, b);
    case kGuiMsgUp:
    case kGuiMsgUp2:
    case kGuiMsgDown:
    case kGuiMsgDown2:
        gTitleIdle = 0;
        // input while an action waits is taken but does nothing
        if (!gFrontendStep && !gTitleAction) {
            // The scroll counts up from here, so it has to start at 0.
            gScrollTick   = 0;
            gFrontendStep = (message == kGuiMsgUp || message == kGuiMsgUp2) ? mainMenuScrollUp : mainMenuScrollDown;
        }
        return 1;
    case kGuiMsgLeft:
    case kGuiMsgRight:
    case kGuiMsgAlternate:
    case kGuiMsgShoulder3:
    case kGuiMsgLeft2:
    case kGuiMsgRight2:
    case kGuiMsgAlternate2:
        gTitleIdle = 0;
        return 1;
    case kGuiMsgAccept:
    case kGuiMsgStart:
    case kGuiMsgAccept2:
    case kGuiMsgStart2: {
        gTitleIdle = 0;
        // Taken, but without effect during a scroll, while gTitleSel still names the old entry.
        if (gFrontendStep || gTitleAction)
            return 1;
        const bool first = message == kGuiMsgAccept || message == kGuiMsgStart;
        switch (gTitleSel) {
        case 0:
        case 1:
        case 2:
            // The second set of accept and start messages is refused for entries 0 to 2, but works
            // for the others.
            if (!first) {
                menuSound(kMenuSoundRefuse);
                break;
            }
            gPlayerCount = 1;
            gGameModeSel = uint8_t(gTitleSel);
            menuSound(kMenuSoundAccept);
            gTitleAction = openSelection;
            break;
        case 3:
            menuSound(kMenuSoundAccept);
            gTitleAction = extrasMenuInit;
            break;
        case 4:
            menuSound(kMenuSoundAccept);
            gTitleAction = optionsInit;
            break;
        // Entry 5 asks before quitting and queues no action, so after a "no" the carousel stays as
        // it was.
        default:
            if (qtwConfirmQuit()) {
                vslMenuRequestExit(1);
                menuSound(kMenuSoundAccept);
            }
            break;
        }
        // Still null after a refusal or the quit question, so the other slots are hidden only when
        // a screen is about to open.
        if (gTitleAction) {
            gTitleDelay = 0;
            hideCarousel();
        }
        return 1;
    }
    case kGuiMsgBack:
    case 50:
        gTitleIdle = 0;
        return 0;
    default: return guiDefaultHookProc(message, element, a, b);
    }
}

void mainMenuIdleExit()
{
    gPlayerCount = 0;
    guiDestroyAll();
    guiRequestScreen(0, blankScreenHook);
    gFrontendStep = nullptr;
    // blankScreenHook counts with the same variable, which runPending has already raised to 4.
    gTitleDelay   = 0;
}

int32_t blankScreenHook(uint32_t message, GuiElement*, uintptr_t, uintptr_t)
{
    // Asks for the exit on the sixth update, and again on each one after it.
    if (message == kGuiMsgUpdateAll && gTitleDelay++ > 4)
        vslMenuRequestExit(0);
    return 1;
}

void pressStartInit()
{
    startScreen(pressStartHook);
    gStartShown = false;
}

int32_t pressStartHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    switch (message) {
    case kGuiMsgUpdateAll:
        // The text is set up on the first update, not in pressStartInit, which only requests the
        // screen.
        if (!gStartShown) {
            gStartShown = true;
            GuiElement* e = ::element(1);
            setText(1, 35);
            guiSetTextStyle(e, 1);
            guiSetTextFlags(e, 0x2C);
        }
        idleCount();
        if (!gTitleAction) {
            // Halves the pulse and lifts it: 0 gives 127 and 255 gives 254.
            const int32_t v = gGuiPulse / 2 + 127;
            guiSetTint(::element(1), uint8_t(v), uint8_t(v), uint8_t(v), v);
        } else if (gTitleDelay >= 2) {
            guiHide(::element(1));
        }
        runPending();
        return guiDefaultHookProc(message, element, a, b);
    case kGuiMsgStart:
    case kGuiMsgStart2:
        gTitleIdle = 0;
        if (!gTitleAction) {
            gTitleAction = warmMainMenu;
            gTitleDelay  = 0;
        }
        return 1;
    default: return guiDefaultHookProc(message, element, a, b);
    }
}

void autoloadScreenInit()
{
    startScreen(autoloadScreenHook);
    gAutoTick = 0;
    gAutoSlot = -1;
}

int32_t autoloadScreenHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    if (message != kGuiMsgUpdateAll)
        return guiDefaultHookProc(message, element, a, b);
    qprimSetColor(1, 1, 1, 5);
    qprimFillRect(60, 260, 455, 360);
    char line[200], number[120];
    // Work is done only at ticks 0, 4, 8 and 120; the updates between just count, which leaves
    // each message on screen for a while.
    switch (gAutoTick) {
    case 0:
        for (uint16_t n = 1; n <= 5; ++n)
            guiSetText(::element(n), "");
        setText(2, 601);
        setText(3, 0);
        break;
    case 4:
        gAutoSlot = -1;
        for (int32_t slot = 0; slot < 2 && gAutoSlot < 0; ++slot) {
            int32_t r = saveFileClose();
            if (r == kSaveFileNoFile)
                memcardFormat();
            else if (r == kSaveFileThere)
                gAutoSlot = slot;
        }
        if (gAutoSlot >= 0) {
            setText(2, 604);
            // Slots count from 0 but are shown from 1. The number is put into its own string
            // first, then joined to the text.
            menuFormatNumber(number, sizeof number, qstringGet(617), gAutoSlot + 1);
            crtSnprintf(line, sizeof line, "%s %s", qstringGet(605), number);
            guiSetText(::element(3), line);
            guiShow(::element(3));
        } else {
            setText(2, 610);
            setText(3, 608);
            // Jumps to tick 8 and returns before the increment. There the negative slot skips the
            // read, and the count runs on to 120.
            gAutoTick = 8;
            return guiDefaultHookProc(message, element, a, b);
        }
        break;
    case 8:
        if (gAutoSlot >= 0) {
            const int32_t r = saveFileRead();
            if (r == kSaveFileOk) {
                // The language is set before string 606 is fetched.
                frontendSetLanguage(vslSaveOptions.language);
                setText(4, 606);
            } else {
                setText(4, 609);
                if (r == kSaveFileNoMemory)
                    setText(5, 626);
            }
        }
        break;
    case 120:
        gTitleAction = nullptr;
        gTitleIdle = 0, gTitleDelay = 0;
        // Passes to the carousel whether or not a save was loaded, without rebuilding the screen.
        // The volumes follow, taken from the options as they now stand.
        mainMenuSetHook();
        sendVolumes();
        return guiDefaultHookProc(message, element, a, b);
    default: break;
    }
    ++gAutoTick;
    return guiDefaultHookProc(message, element, a, b);
}
