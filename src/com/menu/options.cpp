/*
 * Runs the options menu and its panels for game options, pad buttons, sound and colour bars. The
 * current screen hook receives the messages, and gFrontendStep holds the animation or wait in
 * progress, which the hook calls on an update; while a step is set, cursor moves and choices are
 * held off. Picking a row slides the bars out and then opens its panel, which installs its own
 * hook; closing it puts the menu's hook back and slides the bars in. Game and sound settings
 * change in the saved options at once, while buttons are edited in a copy. The save file is
 * written when the menu itself is left.
 */
#include "com/menu/options.h"

#include <cstring>

#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/savefile.h"
#include "com/menu/frontend.h"
#include "com/menu/gui/guipad.h"
#include "com/menu/gui/guiproc.h"
#include "com/menu/mainmenu.h"
#include "com/menu/menuhelp.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/qprim.h"

// 0 to 2 for the rows, or -1 once Back was pressed, which sends the slide-out on to saving.
int32_t gOptMainSel;
// 1 only while the bars are fully in and no choice has been made; the frame is drawn and choices
// are taken only then.
int32_t gOptMainReady;
int32_t gOptMainPulse, gOptMainPulseStep = 2;
int32_t gOptSaveDelay;
// Index of the profile the button panel edits: 1 when the choice came from the second pair of
// accept and start messages, otherwise 0.
int32_t gOptPlayer;

// Each entry pairs a label string with a bit number. In vslSaveOptions.flags that bit says the
// option is unlocked, and the bit 16 places higher says it is on: for bit 3 these are 0x8 and
// 0x80000.
const OptionEntry gOptionTable[8] = {{25, 0}, {26, 1}, {29, 2}, {30, 3}, {31, 4}, {32, 5}, {33, 6}, {34, 7}};
// Indexed by the on bit, so the string for off comes first.
const uint16_t    gOptStateStrings[2] = {315, 314};
// The unlocked entries of gOptionTable, packed from the front. Only the first gOptCount pointers
// are valid, and gOptSel indexes this list, not the table.
const OptionEntry* gOptRows[8];
int32_t            gOptCount, gOptSel, gOptTicks;
int32_t            gOptSlide[8];

const char* const gKeyNames[kOptKeyNames] = {"Up",       "Down",     "Left",     "Right",    "Fire 1",   "Fire 2",
                                             "Fire 3",   "Fire 4",   "L Trig 1", "R Trig 1", "L Trig 2", "R Trig 2",
                                             "L Trig 3", "R Trig 3", "Start",    "Select",   "Fire 5",   "Fire 6"};
const char* const gKbLayoutTitles[kOptKbLayouts] = {"< KEYBOARD LAYOUT 1 >", "< KEYBOARD LAYOUT 2 >",
                                                    "< KEYBOARD LAYOUT 3 >", "< KEYBOARD LAYOUT 4 >",
                                                    "< KEYBOARD LAYOUT 5 >"};
const char* const gKbLayoutLabelsGroup[kOptKbLayouts][kOptKbActions] = {
    {"UP", "DOWN", "LEFT", "RIGHT", "D", "S", "F", "E", "W", "R", "ESCAPE"},
    {"NUMPAD 8", "NUMPAD 5", "NUMPAD 4", "NUMPAD 6", "NUMPAD 0", "S", "D", "SPACE", "A", "F", "TILDE"},
    {"W", "S", "A", "D", "NUMPAD 5", "NUMPAD 4", "NUMPAD 6", "NUMPAD 8", "NUMPAD 7", "NUMPAD 9", "NUMPAD +"},
    {"UP", "DOWN", "LEFT", "RIGHT", "CTRL", "NUMPAD 4", "NUMPAD 6", "NUMPAD 5", "NUMPAD 0", "NUM ENTER", "END"},
    {"W", "S", "A", "D", "SPACE", "INS", "PGUP", "HOME", "DEL", "PGDOWN", "TILDE"},
};
// Working copy of the profile's masks, one per action row. It goes back to the profile only from
// the save row, so leaving any other way drops the edits.
uint32_t gKbMasks[kOptKbActions];
int32_t  gKbLayout, gKbSel, gKbRemap;

int32_t gSndSel;
int32_t gSndMusic, gSndEffects;
// One slide for the music label and bar, one for the effects label and bar.
int32_t gSndSlide[2];

const uint8_t gStripColors[8][3] = {{25, 25, 25}, {25, 25, 0}, {0, 25, 25}, {0, 25, 0},
                                    {25, 0, 25},  {25, 0, 0},  {0, 0, 25},  {0, 0, 0}};

namespace {
constexpr uint16_t kBackdropGroup = 0xA015;
constexpr uint16_t kBars[4]       = {0x05, 0x07, 0x09, 0x0B};
constexpr uint16_t kRowTexts[3]   = {0x06, 0x08, 0x0A};
constexpr uint16_t kRowStrings[3] = {306, 307, 313};
constexpr int      kRows          = 3;
// The rows below 11 are the actions, each with a button of its own; these three follow them in the
// same cursor order.
constexpr int      kKbLayoutRow = 11, kKbSaveRow = 12, kKbLeaveRow = 13;
constexpr uint32_t kKbButtonBits  = 0x3FFFF;  // the pad buttons a row can take
// Sliding in aims at 500 but stops at 460, so the last steps stay several pixels long instead of
// shrinking to nothing.
constexpr int32_t  kSlideIn = 460, kSlideFar = 500;
// Label and bar alternate, and the code relies on it: i / 2 picks the slide and an odd i is a bar.
constexpr uint16_t kSoundElements[4] = {kOptMusicLabel, kOptMusicBar, kOptEffectsLabel, kOptEffectsBar};

int16_t gSoundHome[4][2];  // the sound panel's elements where the screen file puts them

GuiElement* element(uint16_t n) { return guiFindById(menuId(kOptScreen, n)); }

// A range test, so it depends on the input messages being numbered without a break from kGuiMsgUp
// to kGuiMsgStart2.
bool isInput(uint32_t message) { return message >= kGuiMsgUp && message <= kGuiMsgStart2; }

uint16_t unlockWord() { return uint16_t(vslSaveOptions.flags & 0xFFFF); }

void placeRowTexts() { menuPlaceRowTexts(kOptScreen, kRowTexts, kRows); }
void highlightRows() { menuHighlightRows(kOptScreen, kBars, 4, kRowTexts, kRows, gOptMainSel); }

// Runs as the step on each update until the bars are out, then opens what gOptMainSel names. The
// texts are hidden here because they would otherwise stay on screen behind the panel.
void optionsMainSlideOut()
{
    const int32_t done = menuSlideBars(kOptScreen, kBars, 0);
    placeRowTexts();
    if (!done)
        return;
    for (uint16_t n : kRowTexts)
        guiHide(element(n));
    // Cleared before the switch, since the panel opened there may set a step of its own.
    gFrontendStep = nullptr;
    switch (gOptMainSel) {
    case 0: keyboardOpen(); break;
    case 1: optionsGameOpen(); break;
    case 2: soundPanelOpen(); break;
    default:
        gOptSaveDelay = 2;
        gFrontendStep = optionsMainSave;
        break;
    }
}

// Goes back through optionsMainStep, not the layout, so the selected row is kept and the bars
// slide in from where they were left.
void backToMenu()
{
    guiSetHook(optionsMainHook);
    gFrontendStep = optionsMainStep;
}

// Swings between 0 and 66 in steps of 2: 66 is the first value past the limit and turns it round,
// as 0 does at the other end. The frame's brightness, 96 + 2 * pulse, so stays within 96 to 228
// and fits its byte.
void pulseStep()
{
    gOptMainPulse += gOptMainPulseStep;
    if (gOptMainPulse >= 65 || gOptMainPulse <= 0)
        gOptMainPulseStep = -gOptMainPulseStep;
}

// Element hooks stand in for the element's own procedure: what they do not
// draw themselves goes on to it.
int32_t elementProc(uint32_t message, GuiElement* e, uintptr_t a, uintptr_t b)
{
    return e && e->proc ? e->proc(message, e, a, b) : 0;
}

// The panels use one function both as the screen's hook and as an element's hook. This picks out
// the messages meant for an element, which must be drawn or passed to its own procedure and not
// handled as input.
bool elementMessage(uint32_t message, const GuiElement* e)
{
    return e && message >= kGuiMsgCreated && message <= kGuiMsgTextChanged;
}

void drawText(GuiElement* list, const char* text, int32_t x, int32_t y, int32_t style)
{
    qprimSetFont(list->font);
    qprimSet(23, uint32_t(style));
    qprimDrawText(text, x, y);
    // Put back to 0 so the style does not carry over to text drawn later.
    qprimSet(23, 0);
}

// --- game options ---

void drawGameRows(GuiElement* list)
{
    for (int i = 0; i < gOptCount; ++i) {
        const OptionEntry* o   = gOptRows[i];
        // The on bits sit in the upper half of the flags, the unlock bits in the lower.
        const bool         on  = vslSaveOptions.flags >> (16 + o->bit) & 1;
        const bool         cur = i == gOptSel;
        const int32_t      y   = list->y + 35 * i;
        // A row starts 512 to the right of the list and rests at slide 460, which puts the label
        // at list->x + 52 and its state at list->x + 362.
        drawText(list, qstringGet(o->label), list->x + 512 - gOptSlide[i], y, cur ? 1 : 0);
        drawText(list, qstringGet(gOptStateStrings[on]), list->x + 822 - gOptSlide[i], y, cur ? 1 : 2);
    }
}

// --- controller configuration ---

void keyboardRefresh()
{
    for (int r = 0; r < kOptKbRows; ++r)
        guiSetTextStyle(element(uint16_t(kOptKbLabel0 + r)), r == gKbSel ? 1 : 0);
    // Only action rows have a button text, so the layout, save and leave rows are marked by their
    // label alone.
    for (int r = 0; r < kOptKbActions; ++r)
        guiSetTextStyle(element(uint16_t(kOptKbButton0 + r)), r == gKbSel ? 2 : 0);
}

void keyboardShowButton(int row)
{
    GuiElement* e    = element(uint16_t(kOptKbButton0 + row));
    const char* name = keyboardButtonName(gKbMasks[row]);
    guiSetText(e, name ? name : "");
    // Shown again here because starting a remap hides the row's button text.
    guiShow(e);
}

void keyboardElements(bool show)
{
    for (int r = 0; r < kOptKbRows; ++r)
        (show ? guiShow : guiHide)(element(uint16_t(kOptKbLabel0 + r)));
    for (int r = 0; r < kOptKbActions; ++r) {
        (show ? guiShow : guiHide)(element(uint16_t(kOptKbButton0 + r)));
        (show ? guiShow : guiHide)(element(uint16_t(kOptKbKey0 + r)));
    }
}

// Waits for every button to be let go, then takes the next press.
void keyboardRemapStep()
{
    // State 1 waits for an empty pad; without it, the press that started the remap would itself be
    // taken as the new button.
    if (gKbRemap == 1) {
        if (!gGuiPad.buttons)
            gKbRemap = 2;
        return;
    }
    // Only buttons that are down and have just changed count, so a held button is not taken.
    const uint32_t pressed = gGuiPad.buttons & gGuiPad.changed;
    if (!pressed)
        return;
    const uint32_t low = pressed & kKbButtonBits;
    // Keeps just the lowest of the buttons pressed together: 0xC & (~0xC + 1) gives 0x4. A press
    // outside the allowed bits stores 0, which is shown as an empty text.
    gKbMasks[gKbSel]   = low & (~low + 1);
    keyboardShowButton(gKbSel);
    menuSound(kMenuSoundAccept);
    // Clearing both lets keyboardHook take input again.
    gKbRemap      = 0;
    gFrontendStep = nullptr;
}

// --- sound ---

int32_t clampLevel(int32_t v) { return v > kComdataMaxVolume ? kComdataMaxVolume : v; }

// The first argument picks the channel, 1 for music and 0 for effects and menu clicks; level 3 is
// sent as 21.
void sendVolume(int32_t music, int32_t level) { gMenuSoundSend(kMenuSoundVolume, music, level * 7, 0, 0); }

void placeSoundElements()
{
    for (int i = 0; i < 4; ++i) {
        const int32_t off = gSndSlide[i / 2];
        // Slide 0 puts an element 460 to the right of its home, and slide 460 puts it exactly
        // there.
        guiSetPos(element(kSoundElements[i]), int16_t(gSoundHome[i][0] + kSlideIn - off), gSoundHome[i][1]);
    }
}

void drawSoundBar(GuiElement* bar, uintptr_t a, uintptr_t b)
{
    // Both bars share this code, so the id decides whose level is shown.
    const int32_t  level = bar->id == menuId(kOptScreen, kOptMusicBar) ? gSndMusic : gSndEffects;
    const GuiPlace p     = guiLabelPlace(bar, false);
    if (p.scaleSet)
        qprimStateReset();
    int16_t saved[4];
    std::memcpy(saved, gQprimClip, sizeof saved);
    // The bar is drawn whole and cut by the clip at 6 pixels per level, so level 5 shows 30 pixels
    // and level 0 none.
    qprimSetClip(int16_t(p.x0), int16_t(p.y0), int16_t(p.x0 + level * 6), int16_t(p.y0 + p.h));
    elementProc(kGuiMsgDraw, bar, a, b);
    // Without this, whatever is drawn next would be cut to the bar's filled part.
    qprimSetClip(saved[0], saved[1], saved[2], saved[3]);
}

// Rows of the sliding panels: the first moves from the start, each further one
// once the one before is past `gate`.
bool slideRows(int32_t* rows, int n, bool in)
{
    for (int i = 0; i < n; ++i) {
        int32_t& v = rows[i];
        if (in) {
            if (i == 0 || rows[i - 1] > 260) {
                // From 0 a row goes 100, 180, 244, 295 and reaches 460 on the twelfth call. Since
                // 295 is past 260, the next row starts in the fourth call.
                v += (kSlideFar - v) / 5;
                if (v > kSlideIn)
                    v = kSlideIn;
            }
        } else if (i == 0 || rows[i - 1] < 400) {
            // Starts slowly and speeds up: 460, 452, 443, 432, 419, 403, 384. The next row follows
            // in the sixth call, when this one drops below 400.
            v += (v - kSlideFar) / 5;
            if (v < 0)
                v = 0;
        }
    }
    // The last row starts last, so it also finishes last. An empty list counts as done at once,
    // which also avoids reading rows[-1].
    return n == 0 || rows[n - 1] == (in ? kSlideIn : 0);
}

// --- colour bars ---

void stripQuad(int32_t x0, int32_t x1, int32_t y0, int32_t y1, const uint8_t top[3], const uint8_t bottom[3])
{
    if (!gLmifOtCursor)
        return;
    uint8_t* at = lmifPrimTake(sizeof(LmifPacketG4));
    if (!at)
        return;
    auto* p      = reinterpret_cast<LmifPacketG4*>(at);
    p->head.tag  = kLmifLenG4 << kLmifLengthShift;
    p->head.code = kLmifCodeG4;
    p->ext       = (p->ext & kLmifExtKeptMask) | 0x7F80u;  // alpha 255, 640 across: eight bars of 80
    p->head.r = top[0], p->head.g = top[1], p->head.b = top[2];
    p->xy0 = {int16_t(x0), int16_t(y0)};
    // The head holds the top-left corner; these are top-right, bottom-left and bottom-right, which
    // is why only index 0 takes the top colour.
    const int16_t xs[3] = {int16_t(x1), int16_t(x0), int16_t(x1)};
    const int16_t ys[3] = {int16_t(y0), int16_t(y1), int16_t(y1)};
    for (int i = 0; i < 3; ++i) {
        const uint8_t* c = i == 0 ? top : bottom;
        p->v[i].rgb      = {c[0], c[1], c[2], 0};
        p->v[i].xy       = {xs[i], ys[i]};
    }
    lmifOtInsert(gLmifOtCursor, p);
}

void drawStrips()
{
    static const uint8_t kBlack[3] = {0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        const uint8_t* c      = gStripColors[i];
        // The largest component is 25, so six times it is 150 and still fits a byte.
        const uint8_t  top[3] = {uint8_t(c[0] * 6), uint8_t(c[1] * 6), uint8_t(c[2] * 6)};
        // The upper part fades from the bright colour to the table's colour, and the lower part
        // goes on from there to black, so the two meet at 300 without a seam.
        stripQuad(80 * i, 80 * (i + 1), 0, 300, top, c);
        stripQuad(80 * i, 80 * (i + 1), 300, 511, c, kBlack);
    }
    if (gLmifOtCursor)
        lmifSetOrderTable(gLmifOtCursor - 1);
    // the line writer puts the front end's 104 rows on
    lmifDrawLine(0xFFFFFF, 0, 0, 240 - 104, 512, 240 - 104);
}
}  // namespace

// --- the options menu ---

void optionsInit()
{
    // The old elements go first; the new screen is only requested here, so filling it in waits for
    // optionsMainLayout, which the hook runs as a step.
    guiDestroyAll();
    guiLoadBackdrop(kBackdropGroup, 7);
    guiRequestScreen(kOptScreen, optionsMainHook);
    gOptMainReady = 0;
    gFrontendStep = optionsMainLayout;
}

// Runs once and hands over to optionsMainStep. It puts the bars out and hides the elements of
// every panel, since they all belong to this one screen and would otherwise show together with the
// menu.
void optionsMainLayout()
{
    gOptMainSel = 0;
    gOptMainReady = 0;
    menuFrameInit();
    menuSlideReset();
    for (int i = 0; i < kRows; ++i)
        guiSetText(element(kRowTexts[i]), qstringGet(kRowStrings[i]));
    optionsHidePanelRows();
    keyboardElements(false);
    for (uint16_t n : kSoundElements)
        guiHide(element(n));
    for (int i = 0; i < 4; ++i)
        guiHide(element(uint16_t(kOptBarText0 + i)));
    gFrontendStep = optionsMainStep;
}

// Called on each update until the bars are in. It shows the row texts again because the slide-out
// hid them before a panel opened.
void optionsMainStep()
{
    for (uint16_t n : kRowTexts)
        guiShow(element(n));
    const int32_t done = menuSlideBars(kOptScreen, kBars, 1);
    placeRowTexts();
    if (!done)
        return;
    gOptMainReady = 1;
    // Must wait for the end of the slide, as each menuSlideIn call sets all the bars back to the
    // dim tint.
    highlightRows();
    gFrontendStep = nullptr;
}

int32_t optionsMainHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    switch (message) {
    case kGuiMsgUpdateAll:
        pulseStep();
        // The step runs before the frame is drawn, so the frame appears in the same update in
        // which the bars arrive.
        if (gFrontendStep)
            gFrontendStep();
        if (gOptMainReady && gOptMainSel >= 0) {
            // Rows are 84 apart, which puts the frame at y 150, 234 or 318.
            const int32_t y = 150 + 84 * gOptMainSel;
            menuDrawFrame(60, y, 452, y + 70, uint8_t(96 + 2 * gOptMainPulse), 1);
        }
        return guiDefaultHookProc(message, element, a, b);
    case kGuiMsgUp:
    case kGuiMsgDown:
        if (!gFrontendStep) {
            gOptMainSel = menuWrap(gOptMainSel + (message == kGuiMsgUp ? -1 : 1), kRows);
            highlightRows();
            menuSound(kMenuSoundMove);
        }
        return 0;
    case kGuiMsgAccept:
    case kGuiMsgStart:
    case kGuiMsgAccept2:
    case kGuiMsgStart2:
        // A press during a slide is swallowed, so a second choice cannot replace the one being
        // carried out.
        if (gFrontendStep || !gOptMainReady)
            return 1;
        // With no option unlocked the panel would have no rows, so the choice is refused and the
        // menu stays.
        if (gOptMainSel == 1 && unlockWord() == 0) {
            menuSound(kMenuSoundRefuse);
            return 1;
        }
        gOptPlayer    = (message == kGuiMsgAccept2 || message == kGuiMsgStart2) ? 1 : 0;
        // Takes the frame away while the bars slide out.
        gOptMainReady = 0;
        menuSound(kMenuSoundAccept);
        gFrontendStep = optionsMainSlideOut;
        return 1;
    case kGuiMsgBack:
        if (gFrontendStep || !gOptMainReady)
            return 1;
        // Matches no panel in optionsMainSlideOut, which then goes on to save.
        gOptMainSel   = -1;
        gOptMainReady = 0;
        menuSound(kMenuSoundAccept);
        gFrontendStep = optionsMainSlideOut;
        return 1;
    default: return guiDefaultHookProc(message, element, a, b);
    }
}

void optionsMainSave()
{
    // With the delay set to 2, two calls only count down and the third writes the file, then
    // enters the main menu.
    if (gOptSaveDelay > 0) {
        --gOptSaveDelay;
        return;
    }
    gFrontendStep = nullptr;
    menuFrameFree();
    saveFileWrite();
    mainMenuInit(1);
}

// --- game options ---

void optionsGameOpen()
{
    gOptCount = 0;
    for (const OptionEntry& o : gOptionTable)
        if (unlockWord() >> o.bit & 1)
            gOptRows[gOptCount++] = &o;
    gOptSel   = 0;
    gOptTicks = 0;
    std::memset(gOptSlide, 0, sizeof gOptSlide);
    if (GuiElement* list = element(kOptGameList)) {
        // Hooking the list as well brings its draw message to optionsGameHook, which draws the
        // rows in place of the element's own procedure.
        list->hook = optionsGameHook;
        guiShow(list);
    }
    guiSetHook(optionsGameHook);
    gFrontendStep = optionsGameSlideIn;
}

int32_t optionsGameHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    if (elementMessage(message, element)) {
        if (message != kGuiMsgDraw)
            return elementProc(message, element, a, b);
        drawGameRows(element);
        return 1;
    }
    const bool idle = !gFrontendStep;
    switch (message) {
    case kGuiMsgUpdateAll:
        ++gOptTicks;
        if (gFrontendStep)
            gFrontendStep();
        return guiDefaultHookProc(message, element, a, b);
    case kGuiMsgUp:
    case kGuiMsgDown:
        // The count is checked because menuWrap divides by it.
        if (idle && gOptCount > 0) {
            gOptSel = menuWrap(gOptSel + (message == kGuiMsgUp ? -1 : 1), gOptCount);
            menuSound(kMenuSoundMove);
        }
        return 1;
    case kGuiMsgLeft:
    case kGuiMsgRight:
        if (idle && gOptCount > 0) {
            // With only two states, left and right do the same. The flip touches only the upper
            // half of the flags, so an option's unlock bit is never changed here.
            vslSaveOptions.flags ^= 1u << (16 + gOptRows[gOptSel]->bit);
            menuSound(kMenuSoundMove);
        }
        return 1;
    case kGuiMsgBack:
        if (idle) {
            menuSound(kMenuSoundAccept);
            gFrontendStep = optionsGameSlideOut;
        }
        return 1;
    default: return isInput(message) ? 1 : guiDefaultHookProc(message, element, a, b);
    }
}

void optionsGameSlideIn()
{
    if (slideRows(gOptSlide, gOptCount, true))
        gFrontendStep = nullptr;
}

void optionsGameSlideOut()
{
    if (slideRows(gOptSlide, gOptCount, false))
        optionsGameClose();
}

void optionsGameClose()
{
    optionsHidePanelRows();
    backToMenu();
}

// Clearing the hook returns the list to its own procedure. The layout calls this too, so it must
// work when no panel was open.
void optionsHidePanelRows()
{
    if (GuiElement* list = element(kOptGameList)) {
        list->hook = nullptr;
        guiHide(list);
    }
}

// --- controller configuration ---

const char* keyboardButtonName(uint32_t mask)
{
    // The lowest set bit wins: a mask of 0x30 has bits 4 and 5 and gives "Fire 1".
    for (int bit = 0; bit < kOptKeyNames; ++bit)
        if (mask >> bit & 1)
            return gKeyNames[bit];
    return nullptr;  // no button, or only bits past the names
}

void keyboardOpen()
{
    std::memcpy(gKbMasks, vslSaveProfiles[gOptPlayer].masks, sizeof gKbMasks);
    gKbLayout = vslSaveProfiles[gOptPlayer].keyMapSet;
    // The stored value indexes the layout tables, so one past the end falls back to the first
    // layout.
    if (gKbLayout >= kOptKbLayouts)
        gKbLayout = 0;
    // The cursor starts on the row that leaves without saving.
    gKbSel   = kKbLeaveRow;
    gKbRemap = 0;
    keyboardElements(true);
    keyboardShowLayout();
    keyboardRefresh();
    guiSetHook(keyboardHook);
    gFrontendStep = nullptr;
}

void keyboardShowLayout()
{
    guiSetText(element(uint16_t(kOptKbLabel0 + kKbLayoutRow)), gKbLayoutTitles[gKbLayout]);
    for (int r = 0; r < kOptKbActions; ++r) {
        guiSetText(element(uint16_t(kOptKbKey0 + r)), gKbLayoutLabelsGroup[gKbLayout][r]);
        // While a button is being remapped its row stays hidden, as the waiting state is shown by
        // the missing text.
        if (!(gKbRemap && r == gKbSel))
            keyboardShowButton(r);
    }
}

int32_t keyboardHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    if (message == kGuiMsgUpdateAll) {
        if (gFrontendStep)
            gFrontendStep();
        // Rows are restyled on each update, so cursor moves need only change gKbSel.
        keyboardRefresh();
        return guiDefaultHookProc(message, element, a, b);
    }
    if (isInput(message) && (gKbRemap || gFrontendStep))
        return 1;  // the remap reads the pad itself
    switch (message) {
    case kGuiMsgUp:
    case kGuiMsgDown:
        gKbSel = menuWrap(gKbSel + (message == kGuiMsgUp ? -1 : 1), kOptKbRows);
        menuSound(kMenuSoundMove);
        return 1;
    case kGuiMsgLeft:
    case kGuiMsgRight:
        // Left and right act on the layout row only; any other row just clicks. The layout chosen
        // is also a working value until the save row.
        if (gKbSel == kKbLayoutRow) {
            gKbLayout = menuWrap(gKbLayout + (message == kGuiMsgLeft ? -1 : 1), kOptKbLayouts);
            keyboardShowLayout();
        } else {
            menuSound(kMenuSoundKey1);
        }
        return 1;
    case kGuiMsgAccept:
        if (gKbSel < kOptKbActions) {
            guiHide(::element(uint16_t(kOptKbButton0 + gKbSel)));
            // From here keyboardRemapStep reads the pad, and this hook swallows input until it has
            // finished.
            gKbRemap      = 1;
            gFrontendStep = keyboardRemapStep;
        } else if (gKbSel == kKbSaveRow) {
            // Saves to the profile in memory; the file itself follows when the options menu is
            // left.
            PlayerProfile& p = vslSaveProfiles[gOptPlayer];
            std::memcpy(p.masks, gKbMasks, sizeof p.masks);
            p.keyMapSet = uint8_t(gKbLayout);
            keyboardClose();  // silent, where leaving without saving clicks
        } else if (gKbSel == kKbLeaveRow) {
            menuSound(kMenuSoundKey2);
            keyboardClose();
        }
        return 1;
    case kGuiMsgBack:
        menuSound(kMenuSoundKey2);
        keyboardClose();
        return 1;
    default: return isInput(message) ? 1 : guiDefaultHookProc(message, element, a, b);
    }
}

void keyboardClose()
{
    keyboardElements(false);
    gKbRemap = 0;
    backToMenu();
}

// --- sound ---

void soundPanelOpen()
{
    gSndSel     = 0;
    // Stored levels above the maximum are cut to it, so the bar and the first step start within
    // range.
    gSndMusic   = clampLevel(vslSaveOptions.musicVolume);
    gSndEffects = clampLevel(vslSaveOptions.effectsVolume);
    gSndSlide[0] = gSndSlide[1] = 0;
    for (int i = 0; i < 4; ++i) {
        GuiElement* e = element(kSoundElements[i]);
        // Home positions are read before anything is moved. They are right on each visit because
        // soundPanelClose puts the elements back.
        guiGetPos(e, &gSoundHome[i][0], &gSoundHome[i][1]);
        guiShow(e);
        // Only the bars are hooked, as only they need the clipped drawing; the labels draw
        // themselves.
        if (e && (i & 1))
            e->hook = soundPanelHook;
    }
    placeSoundElements();
    guiSetHook(soundPanelHook);
    gFrontendStep = soundPanelSlideIn;
}

int32_t soundPanelHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    if (elementMessage(message, element)) {
        if (message != kGuiMsgDraw)
            return elementProc(message, element, a, b);
        drawSoundBar(element, a, b);
        return 1;
    }
    const bool idle = !gFrontendStep;
    switch (message) {
    case kGuiMsgUpdateAll:
        if (gFrontendStep)
            gFrontendStep();
        guiSetTextStyle(::element(kOptMusicLabel), gSndSel == 0 ? 1 : 0);
        guiSetTextStyle(::element(kOptEffectsLabel), gSndSel == 1 ? 1 : 0);
        guiSetFrame(::element(kOptMusicBar), gSndSel == 0 ? 1 : 2);
        guiSetFrame(::element(kOptEffectsBar), gSndSel == 1 ? 1 : 2);
        return guiDefaultHookProc(message, element, a, b);
    case kGuiMsgUp:
    case kGuiMsgDown:
        if (idle) {
            // Two rows, so up and down both switch to the other one.
            gSndSel ^= 1;
            menuSound(kMenuSoundMove);
        }
        return 1;
    case kGuiMsgLeft:
    case kGuiMsgRight: {
        if (!idle)
            return 1;
        int32_t&      level = gSndSel == 0 ? gSndMusic : gSndEffects;
        const int32_t next  = level + (message == kGuiMsgLeft ? -1 : 1);
        // Levels stop at both ends instead of wrapping, and a press there makes no sound.
        if (next < 0 || next > kComdataMaxVolume)
            return 1;
        level = next;
        if (gSndSel == 0) {
            sendVolume(1, gSndMusic);
            sendVolume(0, gSndMusic);  // the click at the music's level
            menuSound(kMenuSoundMove);
            // Puts the effects channel back to its own level, which the click above had borrowed.
            soundPanelApplyMaster();
        } else {
            sendVolume(0, gSndEffects);
            menuSound(kMenuSoundMove);
        }
        // Both levels are stored on each change, so Back keeps them and nothing can be undone.
        vslSaveOptions.musicVolume   = uint8_t(gSndMusic);
        vslSaveOptions.effectsVolume = uint8_t(gSndEffects);
        return 1;
    }
    case kGuiMsgBack:
        if (idle) {
            menuSound(kMenuSoundAccept);
            gFrontendStep = soundPanelSlideOut;
        }
        return 1;
    default: return isInput(message) ? 1 : guiDefaultHookProc(message, element, a, b);
    }
}

void soundPanelApplyMaster() { sendVolume(0, gSndEffects); }

void soundPanelSlideIn()
{
    const bool done = slideRows(gSndSlide, 2, true);
    // Follows slideRows so the elements show this update's slide, the last one included.
    placeSoundElements();
    if (done)
        gFrontendStep = nullptr;
}

void soundPanelSlideOut()
{
    const bool done = slideRows(gSndSlide, 2, false);
    placeSoundElements();
    if (done)
        soundPanelClose();
}

void soundPanelClose()
{
    for (int i = 0; i < 4; ++i) {
        GuiElement* e = element(kSoundElements[i]);
        // Back to the home position before hiding; otherwise the next opening would read the
        // slid-out position as home.
        guiSetPos(e, gSoundHome[i][0], gSoundHome[i][1]);
        guiHide(e);
        if (e)
            e->hook = nullptr;
    }
    backToMenu();
}

// --- colour bars ---

void controlsOpen()
{
    for (int i = 0; i < 4; ++i) {
        GuiElement* e = element(uint16_t(kOptBarText0 + i));
        // The four texts use the consecutive strings 309 to 312.
        guiSetText(e, qstringGet(uint16_t(309 + i)));
        guiShow(e);
    }
    guiSetHook(controlsHook);
    gFrontendStep = nullptr;
}

int32_t controlsHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    if (message == kGuiMsgUpdateAll) {
        // Packets last for one frame's drawing, so the strips are built again on each update.
        drawStrips();
        return guiDefaultHookProc(message, element, a, b);
    }
    if (message == kGuiMsgBack) {
        menuSound(kMenuSoundAccept);
        for (int i = 0; i < 4; ++i)
            guiHide(::element(uint16_t(kOptBarText0 + i)));
        guiSetHook(optionsMainHook);
        // Returns through the full layout, unlike the other panels, so the cursor goes back to the
        // first row and the bars slide in from fully out.
        gFrontendStep = optionsMainLayout;
        return 1;
    }
    return isInput(message) ? 1 : guiDefaultHookProc(message, element, a, b);
}
