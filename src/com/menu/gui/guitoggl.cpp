// The toggle: a button showing one of its "|"-separated choices, kept with
// the choice text's own look in a movable block of its own.
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/qgeassert.h"
#include "com/menu/gui/guiint.h"
#include "com/menu/gui/guiproc.h"

namespace {
// Null means nothing was locked: no element, no toggle block, or a failed lock. A caller therefore
// calls unlockData only after a non-null result, and uses the pointer only until then.
GuiToggleData* lockData(const GuiElement* e)
{
    if (!e || !e->toggle)
        return nullptr;
    GuiToggleData* t = static_cast<GuiToggleData*>(qmemdmmLock(e->toggle));
    if (!t)
        QGE_FAIL("GUITOGGL: Failed to lock toggle data\n");
    return t;
}

void unlockData(const GuiElement* e) { qmemdmmUnlock(e->toggle); }

// A copy of a text into a block of its own.
QDmmHandle copyText(const char* text)
{
    // The count takes in the terminator and has to fit the allocator's 32-bit size; a longer text
    // is treated like a failed allocation.
    const size_t     bytes = std::strlen(text) + 1;
    const QDmmHandle h     = bytes <= 0xFFFFFFFFu ? qmemdmmAlloc(uint32_t(bytes)) : 0;
    if (!h)
        QGE_FAIL("GUITOGGL: Error - failed to malloc text string\n");
    char* at = static_cast<char*>(qmemdmmLock(h));
    if (!at)
        QGE_FAIL("GUITOGGL: Failed to lock toggle text\n");
    std::memcpy(at, text, bytes);
    // The block goes back unlocked and belongs to the caller, which keeps the handle in the toggle
    // data and frees it later.
    qmemdmmUnlock(h);
    return h;
}

// A zero handle matches no text, not even "", so the first choice is stored and announced even
// when it is empty.
bool sameText(QDmmHandle h, const char* text)
{
    if (!h)
        return false;
    const char* at   = static_cast<const char*>(qmemdmmLock(h));
    const bool  same = at && std::strcmp(at, text) == 0;
    qmemdmmUnlock(h);
    return same;
}

// The index-th choice, cut to the choice limit.
void pickChoice(QDmmHandle choices, uint32_t index, char out[kGuiTextMax + 1])
{
    // Emptied before the lock, so a missing list gives "" and not leftover bytes.
    out[0]        = 0;
    const char* p = choices ? static_cast<const char*>(qmemdmmLock(choices)) : nullptr;
    if (!p)
        return;
    const char* s = p;
    // Each pass skips one choice and its "|". For "Low|Mid|High" and index 1, s ends on "Mid|High"
    // and the strcspn below gives 3. An index past the last choice stops at the terminator and
    // yields "".
    for (uint32_t i = 0; i < index && *s; ++i) {
        while (*s && *s != '|')
            ++s;
        if (*s == '|')
            ++s;
    }
    size_t n = std::strcspn(s, "|");
    if (n > size_t(kGuiTextMax))
        n = kGuiTextMax;
    std::memcpy(out, s, n);
    out[n] = 0;
    qmemdmmUnlock(choices);
}

// Moves the index by one and wraps at both ends: with count 3, index 2 and +1 gives 3, then 0;
// index 0 and -1 gives -1, then 2. A count of 0 turns stepping off.
void step(GuiElement* e, int32_t by)
{
    GuiToggleData* t = lockData(e);
    if (!t)
        return;
    const int32_t count = t->count, index = t->index;
    // Unlocked before guiToggleSetIndex, which takes its own lock and may free and allocate
    // blocks.
    unlockData(e);
    if (count == 0)
        return;
    int32_t next = index + by;
    if (next < 0)
        next = count - 1;
    else if (next >= count)
        next = 0;
    guiToggleSetIndex(e, uint16_t(next));
}

// Draws the label first, then the choice over it, line by line. The data and text are copied to
// locals under the lock, so the text is drawn with neither block held.
void drawChoice(GuiElement* e, uintptr_t a)
{
    const bool highlighted = (e->flags & kGuiFocused) || a;
    guiLabelProc(kGuiMsgDraw, e, highlighted, 0);
    const GuiPlace p = guiLabelPlace(e, highlighted);
    GuiToggleData* t = lockData(e);
    char           choice[kGuiTextMax + 1] = {};
    GuiToggleData  look{};
    if (t) {
        look = *t;
        if (t->choice)
            if (const char* c = static_cast<const char*>(qmemdmmLock(t->choice))) {
                // The buffer starts zeroed and is one longer than the copy limit, so a text of
                // full length is still terminated.
                std::strncpy(choice, c, kGuiTextMax);
                qmemdmmUnlock(t->choice);
            }
        unlockData(e);
    }
    if (t && !(look.textFlags & kGuiTextNone) && look.choice) {
        int32_t        lineY = 0;
        const uint16_t fh    = qprimFontFlags(look.font);
        // Lines are cut in place: the "\n" becomes a terminator, and the saved character tells
        // whether another line follows.
        for (char* line = choice; *line;) {
            const size_t len = std::strcspn(line, "\n");
            const char   end = line[len];
            line[len]        = 0;
            qprimSet(19, (look.textFlags & kGuiTextKey19) ? 1 : 0);
            if (look.textFlags & kGuiTextColour) {
                qprimSet(20, 1);
                qprimSetColor(look.rgb[0], look.rgb[1], look.rgb[2], 22);
            } else {
                qprimSet(20, 0);
            }
            qprimSet(23, uint32_t(look.textStyle));
            // Widened through int32_t so that a negative spacing keeps its sign bits.
            qprimSet(24, uint32_t(int32_t(look.spacing)));
            qprimSetFont(look.font);
            int32_t       tx = look.textX, ty = look.textY + lineY;
            const int32_t lw = qprimTextWidth(look.font, line);
            // Alignment adds to the text's own offset: with textX 4, a place 200 wide and a line
            // of 80, tx becomes 64.
            if (look.textFlags & kGuiTextCentreX)
                tx += (p.w - lw) / 2;
            // Centres by the height of one line, so further lines run on below the centred first
            // one. With h 40 and fh 16 the first lies at 12, the second at 29.
            if (look.textFlags & kGuiTextCentreY)
                ty += (p.h - int32_t(fh)) / 2;
            if (look.textFlags & kGuiTextRight)
                tx += p.w - lw;
            qprimDrawText(line, p.x0 + tx, p.y0 + ty);
            qprimSet(24, 0);
            qprimSet(23, 0);
            lineY += fh + 1;
            line += len + (end == '\n');
            if (!end)
                break;
        }
    }
    if (p.scaleSet)
        qprimStateReset();
}

// inRow chooses the axis that changes the choice: up and down when true, left and right when
// false. With inRow false, up and down go to the button code, whose result is dropped; with inRow
// true, left and right do nothing.
int32_t toggleProc(uint32_t message, GuiElement* e, uintptr_t a, uintptr_t b, bool inRow)
{
    switch (message) {
    case kGuiMsgUpdate: return guiLabelProc(message, e, a, b);
    case kGuiMsgDraw: drawChoice(e, a); return 1;
    case kGuiMsgTakeFocus:
    case kGuiMsgLoseFocus: return guiButtonProc(message, e, a, b);
    case kGuiMsgUp:
    case kGuiMsgUp2:
        if (inRow)
            step(e, -1);
        else
            guiButtonProc(message, e, a, b);
        return 0;
    case kGuiMsgDown:
    case kGuiMsgDown2:
        if (inRow)
            step(e, +1);
        else
            guiButtonProc(message, e, a, b);
        return 0;
    case kGuiMsgLeft:
    case kGuiMsgLeft2:
        if (!inRow)
            step(e, -1);
        return 0;
    case kGuiMsgRight:
    case kGuiMsgRight2:
        if (!inRow)
            step(e, +1);
        return 0;
    default: return 0;
    }
}
}  // namespace

int32_t guiToggleProc(uint32_t message, GuiElement* e, uintptr_t a, uintptr_t b)
{
    return toggleProc(message, e, a, b, false);
}

int32_t guiToggleProcHoriz(uint32_t message, GuiElement* e, uintptr_t a, uintptr_t b)
{
    return toggleProc(message, e, a, b, true);
}

namespace {
// Runs set between lock and unlock, and does nothing without toggle data. The pointer given to set
// must not be kept, since the block can move once unlocked.
template <class F>
void withData(GuiElement* e, F set)
{
    if (GuiToggleData* t = lockData(e)) {
        set(t);
        unlockData(e);
    }
}
}  // namespace

// Replaces the whole flag word, so the caller passes every flag that is to stay on.
void guiToggleSetTextFlags(GuiElement* e, uint16_t flags) { withData(e, [&](GuiToggleData* t) { t->textFlags = flags; }); }
void guiToggleSetTextPos(GuiElement* e, int16_t x, int16_t y) { withData(e, [&](GuiToggleData* t) { t->textX = x; t->textY = y; }); }
void guiToggleSetTextStyle(GuiElement* e, int32_t style) { withData(e, [&](GuiToggleData* t) { t->textStyle = style; }); }
// The colour shows only while kGuiTextColour is set in the text flags.
void guiToggleSetTextRgb(GuiElement* e, uint8_t r, uint8_t g, uint8_t b)
{
    withData(e, [&](GuiToggleData* t) { t->rgb[0] = r; t->rgb[1] = g; t->rgb[2] = b; });
}
void guiToggleSetSpacing(GuiElement* e, int16_t spacing) { withData(e, [&](GuiToggleData* t) { t->spacing = spacing; }); }
// The count is not taken from the choices text. It only sets where stepping wraps, and leaves the
// current index and shown choice alone.
void guiToggleSetCount(GuiElement* e, uint16_t count) { withData(e, [&](GuiToggleData* t) { t->count = count; }); }

void guiToggleSetFont(GuiElement* e, uint16_t id)
{
    if (!e || !e->toggle)
        return;
    QPrimAsset* font = qprimLoadFont(id, 0);
    if (!font) {
        gQdebugPrint("GUITOGGL: Error - failed to load font %04.4X\n", unsigned(id));
        return;
    }
    // Reached only after a good load, so a failed one keeps the former font.
    withData(e, [&](GuiToggleData* t) { t->font = font; });
}

// Returns 0 without toggle data as well, which looks the same as the first choice.
uint16_t guiToggleGetIndex(const GuiElement* e)
{
    const GuiToggleData* t = lockData(e);
    if (!t)
        return 0;
    const uint16_t v = t->index;
    unlockData(e);
    return v;
}

uint16_t guiToggleGetCount(const GuiElement* e)
{
    const GuiToggleData* t = lockData(e);
    if (!t)
        return 0;
    const uint16_t v = t->count;
    unlockData(e);
    return v;
}

void guiToggleSetChoices(GuiElement* e, const char* text)
{
    if (!e || !text)
        return;
    if (GuiToggleData* t = lockData(e)) {
        const QDmmHandle old = t->choices;
        unlockData(e);
        // An unchanged list ends here, with no new pick and no message.
        if (sameText(old, text))
            return;
        if (old)
            qmemdmmFree(old);
        const QDmmHandle made = copyText(text);
        // Locked afresh, because the earlier pointer ended with its unlock and the allocation in
        // between may have moved the block.
        t                     = lockData(e);
        t->choices            = made;
        const uint16_t index  = t->index;
        unlockData(e);
        // The index is kept across the new list, and the choice is picked again from it. If the
        // new list is shorter, the choice becomes "".
        guiToggleSetIndex(e, index);
    }
    guiSend(kGuiMsgTextChanged, e, reinterpret_cast<uintptr_t>(text), 0);
}

void guiToggleSetIndex(GuiElement* e, uint16_t index)
{
    if (!e)
        return;
    GuiToggleData* t = lockData(e);
    if (!t) {
        guiSend(kGuiMsgTextChanged, e, reinterpret_cast<uintptr_t>(""), 0);
        return;
    }
    // Stored before the texts are compared: in "Off|Off" a step changes the index but sends no
    // message.
    t->index                   = index;
    const QDmmHandle choices   = t->choices;
    const QDmmHandle old       = t->choice;
    unlockData(e);
    char choice[kGuiTextMax + 1];
    pickChoice(choices, index, choice);
    if (sameText(old, choice))
        return;
    if (old)
        qmemdmmFree(old);
    const QDmmHandle made = copyText(choice);
    t                     = lockData(e);
    t->choice             = made;
    unlockData(e);
    // The message points at a buffer on this stack frame, so a receiver that needs the text later
    // has to copy it.
    guiSend(kGuiMsgTextChanged, e, reinterpret_cast<uintptr_t>(choice), 0);
}

void guiToggleFree(GuiElement* e)
{
    GuiToggleData* t = lockData(e);
    if (!t)
        return;
    // Both text handles are read out first, as they can't be reached once the toggle block is
    // freed.
    const QDmmHandle choice = t->choice, choices = t->choices;
    unlockData(e);
    if (choice)
        qmemdmmFree(choice);
    if (choices)
        qmemdmmFree(choices);
    qmemdmmFree(e->toggle);
    // With the handle zeroed, lockData returns null, so a second free or a late setter does
    // nothing.
    e->toggle = 0;
}
