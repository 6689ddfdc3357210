/*
 * Lists two slots to save to and two to load from, and carries out the choice in a dialog that
 * works through numbered states. Two message hooks take turns: slotScreenHook drives the list, and
 * mcDialogOpen swaps in mcDialogHook until slotScreenReturn puts the list's hook back. The list
 * defers work through gFrontendStep, which the next update runs and which blocks the list's input
 * until it is null. The dialog defers work through gMcState and gMcCountdown, so its text can be
 * drawn before a storage call holds up the tick. gMcClosedFrom tells the list how the dialog
 * ended.
 */
#include "com/menu/slotscreen.h"

#include <cstring>

#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/memcard.h"
#include "com/action/savefile.h"
#include "com/menu/frontend.h"
#include "com/menu/mainmenu.h"
#include "com/menu/menuhelp.h"
#include "com/qge/qprim.h"
#include "platform/vslcrtfmt.h"

namespace {
int32_t probeFile(int32_t) { return saveFileClose(); }
int32_t formatCard(int32_t) { return memcardFormat(); }
int32_t writeFile(int32_t) { return saveFileWrite(); }
int32_t readFile(int32_t) { return saveFileRead(); }
}  // namespace

// Storage calls go through this table, so they can be replaced as a set. The default probe takes
// the return value of saveFileClose as its answer.
McSaveOps      gMcSaveOps = {probeFile, formatCard, writeFile, readFile};
int32_t        gSlotSel;
uint16_t       gMcState;
int16_t        gMcCountdown;
int32_t        gMcSlot;
uint8_t        gMcChoiceGroup;
uint32_t       gMcRows[kSlotDialogRows];
McDoneFn       gMcDone;
int16_t        gMcLoadOk, gMcSaveOk;
uint16_t       gMcClosedFrom;
ScreenReturnFn gScreenReturnFn;
int32_t        gScreenReturnArg;

namespace {
constexpr uint16_t kRowStrings[kSlotRows] = {590, 591, 592, 593, 0};
// Updates a state waits before its step runs. The countdown is lowered before it is tested, so 4
// gives 3, 2, 1, 0 and the step runs on the fifth update, while 0 runs it on the next.
constexpr int16_t  kStepFrames = 4;
// States of a save lie below 256 and those of a load from 256 on. Closing is shared, so a load
// also ends through 11 and 12.
enum : uint16_t {
    kStSaveProbe = 0, kStPrompt1 = 1, kStPrompt3 = 3, kStPrompt4 = 4, kStSaveFormat = 5, kStSaveWrite = 6,
    kStSaved = 7, kStFailed = 8, kStFormatFailed = 10, kStClose = 11, kStClosed = 12,
    kStLoadProbe = 256, kStLoadRead = 257, kStLoaded = 258, kStLoadFailed = 259,
};
// The dialog's rows: heading, slot line, question or result, two detail
// lines, the two answers, the prompt to go on.
enum { kRowHead, kRowSlot, kRowText, kRowDetail1, kRowDetail2, kRowYes, kRowNo, kRowGoOn };
constexpr uint16_t kSoundBusy = 2008, kSoundDone = 2009;

GuiElement* element(uint16_t n) { return guiFindById(menuId(kSlotScreen, n)); }
GuiElement* row(int r) { return guiFindById(gMcRows[r]); }

void rowText(int r, const char* text)
{
    GuiElement* e = row(r);
    guiSetText(e, text);
    guiShow(e);
}

// Id 0 stands for a blank line: the row is emptied but still shown.
void rowString(int r, uint16_t id) { rowText(r, id ? qstringGet(id) : ""); }

// Slots count from 0 inside and from 1 on screen, so slot 1 is shown as 2.
void slotLine()
{
    char line[200];
    menuFormatNumber(line, sizeof line, qstringGet(617), gMcSlot + 1);
    rowText(kRowSlot, line);
}

// Rows are blanked as well as hidden, so a row shown again cannot bring back old text. Starting at
// kRowText keeps the heading and the slot line.
void clearRows(int from)
{
    for (int r = from; r < kSlotDialogRows; ++r) {
        guiSetText(row(r), "");
        guiHide(row(r));
    }
}

void go(uint16_t state, int16_t frames = kStepFrames)
{
    gMcState     = state;
    gMcCountdown = frames;
}

// The detail line of a result code.
void detail(int32_t code, bool load)
{
    // A code without a text here leaves the detail rows hidden, as clearRows left them. Codes 5
    // and -1 have a text for a load alone; on a save they add nothing.
    uint16_t a = 0, b = 0;
    switch (code) {
    case 1: a = 611; break;
    case 2: a = 612; break;
    case 4: a = 620; break;
    case 7: a = 618, b = 619; break;
    case 5: a = load ? 610 : 0; break;
    case -1: a = load ? 626 : 0; break;
    default: break;
    }
    if (a)
        rowString(kRowDetail1, a);
    if (b)
        rowString(kRowDetail2, b);
}

// Ends a storage step. The countdown of 0 lets message() add the prompt to go on at the next
// update, and the state given here is what closeDialog later records.
void result(uint16_t state, uint16_t text, int32_t code, bool load)
{
    clearRows(kRowText);
    rowString(kRowText, text);
    detail(code, load);
    go(state, 0);
}

// Runs again on every update while a prompt state lasts, which is how the pulse and a changed
// choice reach the screen.
void question(uint16_t text)
{
    clearRows(kRowText);
    rowString(kRowText, text);
    rowString(kRowYes, 603);
    rowString(kRowNo, 602);
    gMcCountdown = 0;
    GuiElement* yes = row(kRowYes);
    GuiElement* no  = row(kRowNo);
    guiSetTint(yes, 192, 192, 192, gMcChoiceGroup ? gGuiPulse : 0);
    guiSetTint(no, 192, 192, 192, gMcChoiceGroup ? 0 : gGuiPulse);
    guiSetTextStyle(yes, gMcChoiceGroup ? 1 : 0);
    guiSetTextStyle(no, gMcChoiceGroup ? 0 : 1);
}

// Picks the first question. A slot without a save is formatted at once, while code 4 asks before
// formatting. Either way the save itself is written only after a yes.
void saveProbe()
{
    menuSound(kSoundBusy);
    const int32_t r = gMcSaveOps.probe(gMcSlot);
    if (r == kSaveFileNoFile) {
        const int32_t f = gMcSaveOps.format(gMcSlot);
        if (f == 0)
            go(kStPrompt3, 0);
        else
            result(kStFailed, 615, f, false);
    } else if (r == 4) {
        go(kStPrompt1, 0);
    } else if (r == kSaveFileThere) {
        rowString(kRowHead, 595);
        go(kStPrompt4, 0);
    } else {
        result(kStFailed, 615, r, false);
    }
    menuSound(kSoundDone);
}

// Reached by a yes to the format question. The slot is probed again afterwards: a save or an empty
// slot leads to its own question, and code 4 counts as a failed format.
void saveFormat()
{
    menuSound(kSoundBusy);
    if (gMcSaveOps.format(gMcSlot) != 0) {
        // Code 0 has no detail line, so the result text stands alone.
        result(kStFormatFailed, 615, 0, false);
    } else {
        const int32_t r = gMcSaveOps.probe(gMcSlot);
        if (r == kSaveFileThere)
            go(kStPrompt4, 0);
        else if (r == kSaveFileNoFile)
            go(kStPrompt3, 0);
        else if (r == 4)
            result(kStFormatFailed, 615, r, false);
        else
            go(kStSaveWrite);
    }
    menuSound(kSoundDone);
}

// The slot is probed anew because its state may have changed while a prompt waited. The write's
// code alone decides the outcome and gMcSaveOk.
void saveWrite()
{
    menuSound(kSoundBusy);
    if (gMcSaveOps.probe(gMcSlot) == 4)
        gMcSaveOps.format(gMcSlot);
    const int32_t r = gMcSaveOps.write(gMcSlot);
    gMcSaveOk       = r == 0;
    if (r == 0)
        result(kStSaved, 614, 0, false);
    else
        result(kStFailed, 615, r, false);
    menuSound(kSoundDone);
}

void message()
{
    GuiElement* e = row(kRowGoOn);
    guiSetText(e, qstringGet(600));
    guiShow(e);
    guiSetTint(e, 192, 192, 192, gGuiPulse);
}

void closeStep()
{
    menuSound(kMenuSoundAccept);
    clearRows(0);
    // Set before the callback, so a callback that opens the dialog again keeps the state it starts
    // with.
    gMcState = kStClosed;
    if (gMcDone)
        gMcDone();
}

void loadProbe()
{
    menuSound(kSoundBusy);
    const int32_t r = gMcSaveOps.probe(gMcSlot);
    if (r == kSaveFileThere) {
        char line[200], number[120];
        menuFormatNumber(number, sizeof number, qstringGet(617), gMcSlot + 1);
        crtSnprintf(line, sizeof line, "%s %s", qstringGet(605), number);
        rowString(kRowHead, 604);
        rowText(kRowText, line);
        go(kStLoadRead);
    } else {
        result(kStLoadFailed, 609, r, true);
    }
    menuSound(kSoundDone);
}

void loadRead()
{
    menuSound(kSoundBusy);
    const int32_t r = gMcSaveOps.read(gMcSlot);
    gMcLoadOk       = r == 0;
    if (r == 0) {
        // Loaded options take effect here. Stored volumes are sent times 7, so 10 becomes 70;
        // channel 1 gets the music volume and channel 0 the effects volume.
        frontendSetLanguage(vslSaveOptions.language);
        gMenuSoundSend(kMenuSoundVolume, 1, vslSaveOptions.musicVolume * 7, 0, 0);
        gMenuSoundSend(kMenuSoundVolume, 0, vslSaveOptions.effectsVolume * 7, 0, 0);
        result(kStLoaded, 606, 0, true);
    } else {
        result(kStLoadFailed, 609, r, true);
    }
    menuSound(kSoundDone);
}

// The state is noted before go() overwrites it, since slotScreenReturn reads from it whether a
// save or load went through.
void closeDialog()
{
    gMcClosedFrom = gMcState;
    go(kStClose, 3);
}

// Relies on the input messages being numbered in one run. Both hooks use it to swallow input they
// have no case for.
bool isInput(uint32_t message) { return message >= kGuiMsgUp && message <= kGuiMsgStart2; }

void fill()
{
    qprimSetColor(1, 1, 1, 5);
    qprimFillRect(40, 0, 475, 232);
}

void showRows()
{
    for (int i = 0; i < kSlotRows; ++i)
        guiShow(element(uint16_t(kSlotRow0 + i)));
    guiShow(element(kSlotTitle));
}
}  // namespace

// The layout is left to the hook's first update.
void slotScreenInit()
{
    guiRequestScreen(kSlotScreen, slotScreenHook);
    gFrontendStep = slotScreenLayout;
}

void slotScreenLayout()
{
    gSlotSel = 0;
    guiSetText(element(kSlotTitle), qstringGet(40));
    for (int i = 0; i < kSlotRows; ++i) {
        GuiElement* e = element(uint16_t(kSlotRow0 + i));
        guiSetText(e, qstringGet(kRowStrings[i]));
        guiSetTextStyle(e, 0);
    }
    for (int r = 0; r < kSlotDialogRows; ++r)
        guiHide(element(uint16_t(kSlotDialog0 + r)));
    showRows();
    gFrontendStep = nullptr;
}

int32_t slotScreenHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    switch (message) {
    case kGuiMsgUpdateAll:
        fill();
        if (gFrontendStep)
            gFrontendStep();
        for (int i = 0; i < kSlotRows; ++i) {
            // The parameter hides the file's function of the same name, hence the leading colons.
            GuiElement* e = ::element(uint16_t(kSlotRow0 + i));
            guiSetTint(e, 192, 192, 192, 128);
            guiSetTextStyle(e, i == gSlotSel ? 1 : 0);
        }
        guiSetTint(::element(uint16_t(kSlotRow0 + gSlotSel)), 192, 192, 128, gGuiPulse + 32);
        return guiDefaultHookProc(message, element, a, b);
    case kGuiMsgUp:
    case kGuiMsgDown:
        if (!gFrontendStep) {
            gSlotSel = menuWrap(gSlotSel + (message == kGuiMsgUp ? -1 : 1), kSlotRows);
            menuSound(kMenuSoundMove);
        }
        return 1;
    case kGuiMsgAccept:
        if (gFrontendStep)
            return 1;
        menuSound(kMenuSoundAccept);
        // Rows 0 and 1 save to slots 0 and 1, rows 2 and 3 load from them: row 3 gives save 0 and
        // slot 1. The last row leaves the screen.
        if (gSlotSel < 4) {
            slotHideAll();
            uint32_t rows[kSlotDialogRows];
            for (int r = 0; r < kSlotDialogRows; ++r)
                rows[r] = menuId(kSlotScreen, uint16_t(kSlotDialog0 + r));
            mcDialogOpen(gSlotSel < 2, gSlotSel & 1, rows, 0, slotScreenReturn);
        } else {
            gFrontendStep = slotScreenDone;
        }
        return 1;
    case kGuiMsgBack:
        if (!gFrontendStep) {
            menuSound(kMenuSoundAccept);
            gFrontendStep = slotScreenDone;
        }
        return 1;
    default: return isInput(message) ? 1 : guiDefaultHookProc(message, element, a, b);
    }
}

void slotScreenDone()
{
    // Cleared first, so a step that the return function sets for the next screen survives.
    gFrontendStep = nullptr;
    slotHideAll();
    if (gScreenReturnFn)
        gScreenReturnFn(gScreenReturnArg);
    else
        mainMenuInit(1);
}

// After a save or load that worked, the list stays hidden and the next update leaves the screen.
// After a no or a failure the list returns with gSlotSel unchanged, as the layout is not run
// again.
void slotScreenReturn()
{
    if (gMcClosedFrom == kStSaved || gMcClosedFrom == kStLoaded) {
        gFrontendStep = slotScreenDone;
        guiSetHook(slotScreenHook);
        return;
    }
    showRows();
    guiSetHook(slotScreenHook);
    gFrontendStep = nullptr;
}

void slotHideAll()
{
    for (int i = 0; i < kSlotRows; ++i)
        guiHide(element(uint16_t(kSlotRow0 + i)));
    guiHide(element(kSlotTitle));
}

void mcDialogOpen(int32_t save, int32_t slot, const uint32_t* rows, int32_t, McDoneFn done)
{
    // Copied, because the caller's array may be a local that is gone before the dialog ends, as in
    // slotScreenHook.
    std::memcpy(gMcRows, rows, sizeof gMcRows);
    gMcSlot        = slot;
    gMcDone        = done;
    // Yes is preselected, and the choice carries over from one prompt to the next.
    gMcChoiceGroup = 1;
    gMcClosedFrom  = 0;
    clearRows(0);
    rowString(kRowHead, 622);
    slotLine();
    guiSetHook(mcDialogHook);
    gFrontendStep = nullptr;
    go(save ? kStSaveProbe : kStLoadProbe);
}

void mcStepForState()
{
    switch (gMcState) {
    case kStSaveProbe: saveProbe(); break;
    case kStPrompt1: question(621); break;
    case kStPrompt3: question(596); break;
    case kStPrompt4: question(616); break;
    case kStSaveFormat: saveFormat(); break;
    case kStSaveWrite: saveWrite(); break;
    case kStSaved:
    case kStFailed:
    case kStFormatFailed:
    case kStLoaded:
    case kStLoadFailed: message(); break;
    case kStClose: closeStep(); break;
    case kStLoadProbe: loadProbe(); break;
    case kStLoadRead: loadRead(); break;
    // kStClosed lands here, so a closed dialog does nothing more on further updates.
    default: break;
    }
}

int32_t mcDialogHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    const uint16_t s = gMcState;
    switch (message) {
    case kGuiMsgUpdateAll:
        fill();
        if (--gMcCountdown < 0)
            mcStepForState();
        return guiDefaultHookProc(message, element, a, b);
    case kGuiMsgLeft:
    case kGuiMsgRight:
        if (s == kStPrompt1 || s == kStPrompt3 || s == kStPrompt4) {
            gMcChoiceGroup ^= 1;
            menuSound(kMenuSoundMove);
        }
        return 1;
    case kGuiMsgAccept:
        if (s == kStSaved || s == kStFailed || s == kStFormatFailed || s == kStLoaded || s == kStLoadFailed) {
            closeDialog();
        } else if (s == kStPrompt1 || s == kStPrompt3 || s == kStPrompt4) {
            if (!gMcChoiceGroup) {
                closeDialog();
                return 1;
            }
            clearRows(kRowText);
            rowString(kRowHead, 604);
            slotLine();
            rowString(kRowText, s == kStPrompt1 ? 623 : 613);
            // Code 4's question leads to the format, the other two straight to the write.
            go(s == kStPrompt1 ? kStSaveFormat : kStSaveWrite);
        }
        return 1;
    case kGuiMsgBack:
        // while storage is busy back is not the dialog's: it goes on to the elements
        if (s == kStSaveProbe || s == kStSaveFormat || s == kStSaveWrite || s == kStLoadProbe || s == kStLoadRead)
            return 0;
        // A second back must not restart the countdown or replace gMcClosedFrom with kStClose.
        if (s != kStClose && s != kStClosed)
            closeDialog();
        return 1;
    default: return isInput(message) ? 1 : guiDefaultHookProc(message, element, a, b);
    }
}
