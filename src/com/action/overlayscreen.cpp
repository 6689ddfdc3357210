// The screen manager: one screen open at a time by id, its per-tick update
// and per-frame draw with the menu conventions all screens share, the HUD
// elements while no screen is open, and the saving notice.
#include <cstring>

#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/action.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/action/game.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/vsl/vslsound.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "com/action/ridermode.h"

// Opens one screen at a time by id, ticks and draws it through the handlers in its record, and
// draws the HUD elements while nothing is open. ovlInit has to run first, since it creates the
// backdrop and registers the draw callback; after that ovlSetScreen changes the screen, ovlUpdate
// advances it and ovlDraw paints it. They share gOvlState, where a nonzero open id alone does not
// mean there is a record to use. Texts added through the helpers go on one list, which every
// screen change empties.
OvlState gOvlState;
uint8_t  gOvlSaving;

// A record holds the enter, update and draw handlers, then the row count and the current row.
// Enter is called with 1 on opening and with 0 on leaving. Null handlers are skipped, and a count
// of 0 or 1 gets no up and down movement.
OvlScreen gOvlScreenRecords[kOvlScreenRecords] = {
    {ovlPauseEnter, ovlPauseUpdate, nullptr, 5, 0},
    {ovlOptionsEnter, ovlOptionsUpdate, ovlOptionsDraw, 3, 0},
    {ovlAudioEnter, ovlAudioUpdate, ovlAudioDraw, 3, 0},
    {ovlTricksEnter, ovlTricksUpdate, ovlTricksDraw, 1, 0},
    {ovlConfirmEnter, ovlConfirmUpdate, nullptr, 2, 0},
    {nullptr, ovlScreen8Update, ovlScreen8Draw, 1, 0},
    {nullptr, ovlScreen9Update, ovlScreen9Draw, 5, 0},
    {ovlScreen10Enter, ovlScreen10Update, ovlScreen10Draw, 6, 0},
    {nullptr, nullptr, nullptr, 0, 0},  // save-slot dialog
    {ovlScreen12Enter, ovlScreen12Update, ovlScreen12Draw, 2, 0},
    {ovlGoalsEnter, ovlGoalsUpdate, ovlGoalsDraw, 1, 0},
    {ovlScreen16Enter, ovlScreen16Update, ovlScreen16Draw, 1, 0},
    {ovlScreen17Enter, ovlScreen17Update, ovlScreen17Draw, 2, 0},
    {ovlScreen18Enter, ovlScreen18Update, ovlScreen18Draw, 1, 0},
    {nullptr, overlympModesUpdate, overlympDrawModes, 11, 0},
    {nullptr, overlympWordEntryUpdate, overlympDrawWordEntry, 2, 0},
    {overlympEnterCard, overlympResultsUpdate, overlympDrawRunStats, 2, 0},
    {nullptr, ovlScreen25Update, overlympDrawResults, 3, 0},
};

#define R(n) &gOvlScreenRecords[n]
// Several ids can share a record, as 13, 14 and 15 do, and then share its row count and current
// row too. Id 27 opens without a record: no handler runs, yet the HUD elements stay undrawn
// because open is nonzero.
OvlScreen* const gOvlScreens[kOvlScreenIds] = {
    nullptr, R(0),  R(1),  R(2),  R(3),  R(3),  R(3),  R(4),  R(5),  R(6),  R(7),  R(8),  R(9),  R(10),
    R(10),   R(10), R(11), R(12), R(13), R(13), R(13), R(13), R(14), R(15), R(16), R(17), nullptr, nullptr,
};
#undef R

namespace {
constexpr int32_t kReopen = 26;

void drawCallback() { ovlDraw(); }

bool careerLevel() { return gSelLevelSetting >= 0 && gSelLevelSetting <= 5; }
}  // namespace

// Text helpers.
const char* ovlString(uint32_t id) { return qstringGet(id & 0xFFFF); }

void ovlLabel(char* text, size_t size, uint32_t string) { qstrFormat(text, size, "%s:", ovlString(string)); }

QoverHandle ovlAddText(int32_t font, const char* text, int32_t x, int32_t y, uint32_t colour)
{
    // A full list refuses the text before it is created, because a text missing from the list
    // would not be removed at the next screen change.
    if (gOvlState.textCount >= kOvlTextItems)
        return kQoverNone;
    const QoverHandle h = qoverAddText(1, ovlFont(font), text, x, y, colour, 0);
    if (h != kQoverNone)
        gOvlState.texts[gOvlState.textCount++] = h;
    return h;
}

QoverHandle ovlAddCentered(int32_t font, const char* text, int32_t centre, int32_t y, uint32_t colour)
{
    // Half the measured width is taken off the centre: a text 100 wide centred on 319 starts at
    // 269.
    return ovlAddText(font, text, centre - qoverTextWidth(text, ovlFont(font)) / 2, y, colour);
}

QoverHandle ovlAddRight(int32_t font, const char* text, int32_t right, int32_t y, uint32_t colour)
{
    return ovlAddText(font, text, right - qoverTextWidth(text, ovlFont(font)), y, colour);
}

QoverHandle ovlAddTitle(uint32_t string) { return ovlAddCentered(kOvlFontSmall, ovlString(string), 319, 60, kOvlTitle); }

void ovlDropText(QoverHandle& h)
{
    if (h == kQoverNone)
        return;
    qoverRemove(h);
    // The last handle fills the gap, so dropping A from A, B, C leaves C, B; the list keeps no
    // order.
    for (int32_t i = 0; i < gOvlState.textCount; i++)
        if (gOvlState.texts[i] == h)
            gOvlState.texts[i] = gOvlState.texts[--gOvlState.textCount];
    h = kQoverNone;
}

void ovlRemoveTexts()
{
    for (int32_t i = 0; i < gOvlState.textCount; i++) {
        qoverRemove(gOvlState.texts[i]);
        gOvlState.texts[i] = kQoverNone;
    }
    gOvlState.textCount = 0;
    // Row handles are only forgotten here. A row's text must also be on the list above, or it
    // would stay on the overlay.
    for (QoverHandle& h : gOvlState.itemTexts)
        h = kQoverNone;
}

int (*gOvlSoundSend)(int, intptr_t, int32_t, int32_t, int32_t) = vslSoundPlayAt;

int32_t ovlSound(int32_t event, intptr_t a, int32_t b) { return gOvlSoundSend(event, a, b, 0, 0); }

int32_t ovlPadAny(uint32_t mask, uint32_t kind)
{
    const int32_t players = gPlayerCount > 1 ? 2 : 1;
    for (int32_t p = 0; p < players; p++) {
        // With currentOnly set, only the current player's pad counts; otherwise either pad can
        // work the menu in a two-player game.
        if (gOvlState.currentOnly && p != gCurrentPlayer)
            continue;
        if (contrlerPressed(p, mask, kind))
            return 1;
    }
    return 0;
}

uint32_t ovlPulseAt(int32_t counter)
{
    // A sine of -1 to 1 becomes a level of 64 to 255; counter 0 gives 64 + 95 = 159. The
    // multiplication in the next line repeats the level in three bytes, which makes a grey.
    const uint32_t level = 64 + uint32_t(95.5 * (qmathSin(counter * 2184) + 1.0));
    return ovlBlend(level * 0x010101u, 2);
}

uint32_t ovlPulseColor() { return ovlPulseAt(gOvlState.pulse); }

// Fades the notice in, holds it at 192 and fades it out by frame 60. The slopes are 192 / 7 a
// frame, so frame 3 gives 82 and frame 59 gives 27.
uint32_t ovlSavingBrightness(int32_t f)
{
    int32_t k;
    if (f <= 6)
        k = int32_t(f * 27.428571701049805);
    else if (f <= 51)
        k = 192;
    else
        k = int32_t((60 - f) * 27.428571701049805);
    return uint32_t(k) & 0xFF;
}

// Level 17 gives 119. Level 18 would give 126, so from there on the result is set to the full 127.
int32_t ovlVolumeLevel(int32_t level) { return level >= 18 ? 127 : 7 * level; }

// The pulse colour stays on a row text once set, so this must run before current moves to another
// row.
void ovlRestoreItemColor()
{
    const OvlScreen* s = gOvlState.record;
    if (s && s->current < kOvlMenuRows)
        qoverSetColor(gOvlState.itemTexts[s->current], ovlFont(kOvlFontSmall), kOvlItem, 0);
}

void ovlSetBackdrop(int32_t hide) { qoverShow(gOvlState.dim, hide == 0); }

void ovlDrawTinyText(const char* text, int32_t x, int32_t y, uint32_t colour)
{
    qoverDrawText(ovlFont(kOvlFontTiny), text, x, y, colour, 0);
}

// While screen 7 is open, the answer is the screen it will return to.
int32_t ovlGetScreenId() { return gOvlState.open == 7 ? gOvlState.returnTo : gOvlState.open; }

// Frames times both the opening delay and the saving notice, so a reset restarts both.
void ovlResetScreenState(uint8_t subState)
{
    gOvlState.subState = subState;
    gOvlState.frames   = 0;
    gOvlState.pulse    = 0;
    if (gOvlState.record)
        gOvlState.record->current = 0;
}

// Rows below lowest do not confirm, which lets a caller handle those rows itself.
int32_t ovlPadConfirm(int32_t lowest)
{
    const OvlScreen* s = gOvlState.record;
    if (!s || s->current < lowest)
        return 0;
    return ovlPadAny(kOvlPadConfirm, 0) || ovlPadAny(kOvlPadStart, 0);
}

void ovlInit()
{
    gOvlState      = {};
    gOvlSaving     = 0;
    for (QoverHandle& h : gOvlState.texts)
        h = kQoverNone;
    for (QoverHandle& h : gOvlState.itemTexts)
        h = kQoverNone;
    gOvlState.dim = qoverAddRect(1, 0, 0, 640, 480, ovlBlend(0, 1));
    qoverShow(gOvlState.dim, 0);
    for (OvlElement& e : gOvlElements) {
        if (e.init)
            e.init(1);
        // The flag is set after init, so whatever init does, the element starts hidden.
        e.flags = kOvlElementHidden;
        if (e.show)
            e.show(0);
    }
    // A repeated init must not register the callback twice, or each frame would be drawn twice.
    // The early return means that code added after this loop would be skipped on a repeated init.
    for (QrollerDrawCallback c : gQrollerDrawCallbacks)
        if (c == drawCallback)
            return;
    qrollerAddDrawCallback(drawCallback);
}

void ovlShutdown()
{
    // The open screen gets its leaving call while its record and texts still exist.
    if (gOvlState.record && gOvlState.record->enter)
        gOvlState.record->enter(0);
    gOvlState.record = nullptr;
    gOvlState.open   = 0;
    ovlRemoveTexts();
    for (OvlElement& e : gOvlElements)
        if (e.init)
            e.init(0);
    qoverRemove(gOvlState.dim);
    gOvlState.dim = kQoverNone;
    ovlUnloadStrings();
}

void ovlSetScreen(int32_t id)
{
    if (id < 0 || id >= kOvlScreenIds) {
        gQdebugPrint("OVERLAY: screen %d ignored\n", int(id));
        return;
    }
    // The reopen request is replaced by the last nonzero id; if that is still 0, the request
    // becomes a close.
    if (id == kReopen)
        id = gOvlState.last;
    else if (id != 0)
        gOvlState.last = id;
    gQdebugPrint("OVERLAY: screen %d\n", int(id));

    // The old screen leaves before anything is reset. The reset below still sees the old record,
    // so its current row goes back to 0 as well.
    if (gOvlState.record && gOvlState.record->enter)
        gOvlState.record->enter(0);
    gOvlState.delay       = 0;
    gOvlState.currentOnly = 1;
    gOvlSaving            = 0;
    ovlResetScreenState(0);

    if (id == 0) {
        ovlSound(kOvlSoundState, 2);
        qoverSetLayerFlag(0);
        // When closing from screen 7, the mode change must see the screen underneath as the open
        // one; open is cleared only after that call.
        if (gOvlState.open == 7)
            gOvlState.open = gOvlState.returnTo;
        actionSetMode(0);
        ovlRemoveTexts();
        qoverShow(gOvlState.dim, 0);
        gOvlState.open   = 0;
        gOvlState.record = nullptr;
        return;
    }
    OvlScreen* record = gOvlScreens[id];
    // The shell leaves overlay mode by the screen that was open and enters it
    // by the new one: the end menu and the run menus play the game's replay
    // behind them only when they are open as the mode begins.
    const bool back = gOvlState.open == 7 && id == gOvlState.returnTo;  // the shell stays in overlay mode
    // Going from 1 to 2 sends 255 while open is still 1, then 1 once open is 2. Going from 1 to 7
    // and back to 1 sends neither.
    if (!back && gOvlState.open != 0 && id != 7)
        actionSetMode(255);
    gOvlState.open   = id;
    gOvlState.record = record;
    if (record)
        record->current = 0;
    if (!back && id != 7)
        actionSetMode(1);

    switch (id) {
    case 1:
        // The sixth row exists only in mode 0, submode 0, on levels 0 to 5. The count is set on
        // each opening because the record outlives the screen.
        record->items = gGameMode == 0 && gGameSubMode == 0 && careerLevel() ? 6 : 5;
        break;
    case 10:
        // The screen's own update is held back until frames reaches 15.
        gOvlState.delay = 15;
        if (gGameMode != 0)
            gOvlState.currentOnly = 0;
        break;
    case 22:
        gOvlState.currentOnly = 0;
        break;
    case 12:
    case 23:
        gOvlState.currentOnly = 0;
        gOvlState.delay       = 15;
        break;
    case 17:
    case 25:
        gOvlState.delay = 15;
        break;
    case 24:
        gOvlState.delay = 15;
        break;
    default:
        break;
    }
    qoverSetLayerFlag(1);
    // Old texts go before enter builds the new ones; the other way round, the new texts would be
    // removed too.
    ovlRemoveTexts();
    if (record && record->enter)
        record->enter(1);
    // This comes after enter, so the backdrop ends up shown even if enter hid it.
    ovlSetBackdrop(0);
}

int32_t ovlUpdate()
{
    OvlScreen* s = gOvlState.record;
    if (!gOvlState.open || !s)
        return 0;
    gOvlState.pulse++;
    // A nonzero result ends the tick: the rows do not move and frames does not advance.
    if (gOvlState.frames >= gOvlState.delay && s->update && s->update(gOvlState.frames))
        return 1;
    // The screen's Update may have opened another.
    s = gOvlState.record;
    if (!s)
        return 0;
    if (s->items > 1) {
        if (ovlPadAny(kOvlPadDown, 0)) {
            ovlRestoreItemColor();
            // Stepping down from the last row wraps to the first: with 5 rows, 4 goes to 0.
            s->current = uint8_t(s->current + 1 >= s->items ? 0 : s->current + 1);
            ovlSound(kOvlSoundMove);
            gOvlState.pulse = 0;
            return 1;
        }
        if (ovlPadAny(kOvlPadUp, 0)) {
            ovlRestoreItemColor();
            s->current = uint8_t(s->current == 0 ? s->items - 1 : s->current - 1);
            ovlSound(kOvlSoundMove);
            gOvlState.pulse = 0;
            return 1;
        }
    }
    gOvlState.frames++;
    return 0;
}

void ovlDrawMenuItems(uint32_t flags, int32_t offset)
{
    if (gOvlState.frames < gOvlState.delay)
        return;
    const QoverFont* small   = ovlFont(kOvlFontSmall);
    // Offset is the number of rows the caller has above these. A current row above them gives a
    // negative number, which matches no row here.
    const int32_t    current = gOvlState.record ? gOvlState.record->current - offset : -1;
    // the pulse goes by the rows drawn, so that a lone last row can be current
    int32_t shown = 0;
    auto row = [&](int32_t j, int32_t y) {
        const char* text = ovlString(4102u + uint32_t(j));
        gOvlFrameText(small, text, 319 - qoverTextWidth(text, small) / 2, y,
                      shown++ == current ? ovlPulseColor() : kOvlItem, 0);
    };
    if (flags & 8) {
        row(0, 391);
        return;
    }
    const int32_t b0 = flags & 1, b1 = (flags >> 1) & 1;
    // Bit 0 adds row 1 and bit 1 leaves out row 0. The start is chosen so that the last row lands
    // on 391: flags 1 gives 333, 362 and 391, flags 0 gives 362 and 391.
    int32_t       y  = 420 - 29 * (1 - b1 + (b0 ? 2 : 1));
    if (!b1)
        row(0, y), y += 29;
    if (b0)
        row(1, y), y += 29;
    row(2, y);
}

int32_t ovlDraw()
{
    const OvlScreen* s = gOvlState.record;
    if (gOvlState.open && s) {
        // A screen without a draw handler only has its current row's text recoloured each frame.
        if (s->draw)
            s->draw();
        else if (s->items && s->current < kOvlMenuRows)
            qoverSetColor(gOvlState.itemTexts[s->current], ovlFont(kOvlFontSmall), ovlPulseColor(), 0);
    }
    // The notice is timed by frames, which advances only while a screen with a record is open.
    if (gOvlSaving) {
        const int32_t f = gOvlState.frames;
        if (f > 59) {
            gOvlSaving = 0;
        } else if (const uint32_t k = ovlSavingBrightness(f)) {
            static const char kText[] = "SAVING GAME DATA...";
            const QoverFont*  tiny    = ovlFont(kOvlFontTiny);
            gOvlFrameText(tiny, kText, 45, 33, ovlBlend(k * 0x010101u, 3), 0);
            // The text starts 5 to the right of the box, and the extra 10 leaves the same margin
            // on the other side.
            gOvlFrameRect(40, 30, qoverTextWidth(kText, tiny) + 10, 26, 0xC0B060);
        }
    }
    if (!gOvlState.open)
        for (OvlElement& e : gOvlElements)
            if (!(e.flags & kOvlElementHidden) && e.draw)
                e.draw();
    qoverFlush();
    return 1;
}

// Positions 27 to 45 are available without a look at the flags. Positions 46 to 83 map to flag
// bytes 0 to 37, so 50 reads byte 4; a set 0x10 bit makes the trick unavailable.
int32_t ovlTrickAvailable(int32_t position)
{
    if (position < 0 || position > 83)
        return 0;
    if (position >= 27 && position <= 45)
        return 1;
    // a modifier's class byte is the trick flag byte of its own number
    const int32_t index = position < 46 ? position : position - 46;
    return (gRiderTrickComboGroup.trickFlags[index] & 0x10) == 0;
}
