/*
 * Keeps the menus' elements and carries messages to them once a frame. Elements live in a fixed
 * pool, and gGuiSorted points at the live ones from the highest order down, so creating or
 * destroying one ends in a sort. A broadcast goes to the screen's hook first and then down that
 * list until something takes it, while a direct send goes to the element's own hook or else to its
 * type's handler. guiInit must come before guiModeInit, and guiUpdate draws only between
 * guiModeInit and guiModeShutdown.
 */
#include "com/menu/gui/gui.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "com/menu/gui/guiint.h"
#include "com/menu/gui/guipad.h"
#include "com/menu/gui/guiproc.h"
#include "com/qge/LmIF/lmapp.h"
#include "platform/vslcrtsort.h"

GuiElement     gGuiElements[kGuiElements];
GuiElement*    gGuiSorted[kGuiElements];
// Entries 0 to count - 1 of gGuiSorted are the live elements; removal moves the last one into the
// gap and nulls its old place, so the list has no holes.
int32_t        gGuiElementCount;
GuiScreenState gGuiScreen;
int32_t        gGuiPulse;
int32_t        gGuiPulseStep = 1;
int32_t        gGuiInitialized;
int32_t        gGuiModeReady;
int32_t        gGuiAssetsLoaded;
uint16_t       gGuiScreenId;
GuiProc        gGuiDefaultHook;

int32_t gGuiScreenLoaded;
int32_t gGuiReloadPending;
int32_t gGuiReloadCount;
int32_t gGuiSkipUpdate;
int32_t gGuiSliding;

namespace {
// 3 MiB for the handle-based blocks, which here hold the element texts and the toggles' data.
constexpr uint32_t kArenaBytes     = 0x300000;
constexpr uint32_t kPermanentGroup = 0xE000;

int32_t guiHelpInit() { return 0; }

void resort() { crtQsort(gGuiSorted, size_t(gGuiElementCount), sizeof(GuiElement*), guiCompareOrder); }

// kGuiNoProc has no case and so gets null: such an element needs a hook of its own, or guiSend
// only logs the message.
GuiProc procOf(uint16_t type)
{
    switch (type) {
    case kGuiLabel:
    case kGuiAnimLabel: return guiLabelProc;
    case kGuiButton: return guiButtonProc;
    case kGuiToggle: return guiToggleProc;
    case kGuiNull: return guiNullHandler;
    case kGuiLine: return guiRectProc;
    case kGuiBox: return guiBoxProc;
    default: return nullptr;
    }
}

// Returning 1 marks the broadcast as taken, so guiBroadcast does not also send the "all" message
// to each element. The count is read again on each turn because a handler may create or destroy
// elements.
int32_t sendToAll(uint32_t message)
{
    for (int32_t i = 0; i < gGuiElementCount; ++i)
        if (gGuiSorted[i]->type)
            guiSend(message, gGuiSorted[i], 0, 0);
    return 1;
}

// Slide offsets move 4 and 3 pixels a frame towards 0.
int16_t slideStep(int16_t v, int16_t step)
{
    // The last step lands on 0 instead of passing it: with a step of 4, an offset of 10 goes 6, 2,
    // 0, and -10 goes -6, -2, 0.
    if (v > step)
        return int16_t(v - step);
    if (v < -step)
        return int16_t(v + step);
    return 0;
}

void pulseStep()
{
    const int32_t before = gGuiPulse;
    // The value climbs by 8 to 240, stays there one more frame while the direction turns, and
    // falls to 16 in the same way. For example 232 gives 240, 240 gives 248 and is set back to
    // 240, and the next frame gives 232.
    if (gGuiPulseStep > 0) {
        gGuiPulse += 8;
        if (before > 232)
            gGuiPulse = 240, gGuiPulseStep = -1;
    } else {
        gGuiPulse -= 8;
        if (before < 24)
            gGuiPulse = 16, gGuiPulseStep = 1;
    }
}

// Null is passed back to the caller, so the setters below can keep the asset they already had.
QPrimAsset* loadOrLog(uint16_t id, QPrimAsset* (*load)(uint16_t, int32_t), const char* message)
{
    QPrimAsset* a = load(id, 0);
    if (!a)
        gQdebugPrint(message, unsigned(id));
    return a;
}

// More entries than the lists hold are cut to what they hold.
uint16_t animEntries(uint32_t count) { return uint16_t(count > kGuiAnimSteps ? kGuiAnimSteps : count); }

// The reverse of the start order: the 2-D layer starts after the arena and so goes before it.
void shutLayers()
{
    qprimShutdown();
    qmemdmmShutdown();
}
}  // namespace

// --- lifecycle ---

int32_t guiInit()
{
    if (gGuiInitialized)
        gQdebugPrint("GUIMAIN: Error - reinitializing app\n");
    gGuiInitialized = 1;
    return 0;
}

void guiExit() { gGuiInitialized = 0; }

int32_t guiModeInit()
{
    if (!gGuiInitialized) {
        gQdebugPrint("GUIMAIN: Error - initializing menu mode before app\n");
        return 0;
    }
    // A second start leaves the running mode as it is; going on would clear the pool while its
    // elements still own arena blocks.
    if (gGuiModeReady) {
        gQdebugPrint("GUIMAIN: Error - reinitializing menu mode\n");
        return 0;
    }
    // Zeroing the pool frees every slot at once, since a slot counts as free when its type is 0.
    std::memset(gGuiElements, 0, sizeof gGuiElements);
    std::memset(gGuiSorted, 0, sizeof gGuiSorted);
    gGuiElementCount = 0;
    gGuiScreen       = {};
    // gGuiDefaultHook lies outside the screen state, so the hook it holds is put back after the
    // reset.
    gGuiScreen.hook  = gGuiDefaultHook;
    gGuiAssetsLoaded = 0;
    if (qmemdmmInit(kArenaBytes) != 0) {
        // nothing to shut down: the 2D layer starts after the arena
        gQdebugPrint("GUIMAIN: Failed to initialize QMEMDMM\n");
        return 1;
    }
    if (qprimInit() != 0) {
        gQdebugPrint("GUIMAIN: Failed to initialize QPRIM\n");
        // Each failure takes down just what had started by then: here the arena, further on the
        // 2-D layer as well, and the permanent group once it is loaded.
        qmemdmmShutdown();
        return 1;
    }
    qprimOpenLibrary(gGuiAssetFile);
    if (qprimLoadGroup(0, kPermanentGroup) != 0) {
        gQdebugPrint("GUIMAIN: Failed to load permanent screen assets\n");
        shutLayers();  // undone, so that a later start can try again
        return 1;
    }
    if (guiHelpInit() != 0) {
        gQdebugPrint("GUIMAIN: Failed to init help system\n");
        qprimFreeGroup(0);
        shutLayers();
        return 1;
    }
    gGuiScreenLoaded = gGuiReloadPending = gGuiSkipUpdate = gGuiSliding = 0;
    gGuiModeReady = 1;
    return 0;
}

void guiModeShutdown()
{
    // Returning early makes a second shutdown harmless, as the layers are no longer there to be
    // shut.
    if (!gGuiModeReady)
        return;
    // The elements go while the arena is still up, because destroying them frees their texts and
    // toggle data in it.
    for (GuiElement& e : gGuiElements)
        if (e.type)
            guiDestroyElement(&e);
    guiBackdropFree();
    guiDestroyAll();
    qprimFreeGroup(0);
    shutLayers();
    gGuiModeReady = 0;
}

int32_t guiUpdate()
{
    pulseStep();
    if (!gGuiModeReady) {
        gQdebugPrint("GUIMAIN: Error - calling update before initialization\n");
        return 1;
    }
    // The flag holds a pending reload back for a single update and is cleared here, so the next
    // update can go on with it.
    if (gGuiSkipUpdate) {
        gGuiSkipUpdate = 0;
    } else if (gGuiReloadPending) {
        // While the count is below 5 the update ends here with nothing drawn. Counting from 0,
        // five updates are passed over and the sixth loads the screen.
        if (gGuiReloadCount < 5) {
            ++gGuiReloadCount;
            return 0;
        }
        gGuiReloadPending = 0;
        gGuiScreenLoaded  = 0;
        guiLoadScreen();
    }
    // The backdrop is looked up anew each frame, since the group it was loaded with may have gone
    // in the meantime.
    if (QPrimAsset* backdrop = guiBackdropValid())
        qprimSet(1, reinterpret_cast<uintptr_t>(backdrop));
    else
        qprimSet(4, 0);
    qprimClear();
    // Input waits while no screen is loaded or a load is pending. A load that has just set
    // gGuiSkipUpdate also holds it back for the rest of this frame.
    if (gGuiScreenLoaded && !gGuiSkipUpdate && !gGuiReloadPending)
        guiPollSinglePad();
    // All elements slide in step, each axis at its own pace, and the slide lasts until the slowest
    // one has reached 0.
    if (gGuiSliding) {
        bool moving = false;
        for (int32_t i = 0; i < gGuiElementCount; ++i) {
            GuiElement* e = gGuiSorted[i];
            e->slideX     = slideStep(e->slideX, 4);
            e->slideY     = slideStep(e->slideY, 3);
            moving        = moving || e->slideX || e->slideY;
        }
        if (!moving) {
            // Cleared before the broadcast, so that a handler of the slide's end can start another
            // slide without its flag being wiped.
            gGuiSliding = 0;
            guiBroadcast(kGuiMsgSlideDone, nullptr, 0, 0);
        }
    }
    // Updates come before drawing, so the frame shows what the hooks and elements have just
    // changed.
    guiBroadcast(kGuiMsgUpdateAll, nullptr, 0, 0);
    guiBroadcast(kGuiMsgDrawAll, nullptr, 0, 0);
    qprimEndFrame();
    if (gGuiAssetsLoaded)
        qsystemEndFrame();
    return 0;
}

// --- elements ---

int guiCompareOrder(const void* a, const void* b)
{
    const uint16_t oa = (*static_cast<GuiElement* const*>(a))->order;
    const uint16_t ob = (*static_cast<GuiElement* const*>(b))->order;
    // Positive when b has the higher order, which puts b first: orders 5 and 9 give 4. The
    // subtraction is done in int, so two 16-bit orders cannot wrap.
    return int(ob) - int(oa);
}

// Takes the first free slot and returns null when there is none. The pointer stays good until the
// element is destroyed, because sorting moves only the list's pointers. Fields not given here
// start at zero.
GuiElement* guiCreateElement(uint16_t type, uint16_t order, uint32_t id)
{
    GuiElement* e = nullptr;
    for (GuiElement& slot : gGuiElements)
        if (!slot.type) {
            e = &slot;
            break;
        }
    // type 0 marks a free slot: such an element could never be told apart from one
    if (!e || !type) {
        gQdebugPrint("GUIMAIN: Error - failed to allocate element\n");
        return nullptr;
    }
    *e       = {};
    e->type  = type;
    e->order = order;
    e->id    = id;
    e->proc  = procOf(type);
    // Allocated before the created message goes out, so the toggle's handler finds its data handle
    // already set.
    if (type == kGuiToggle)
        e->toggle = qmemdmmAlloc(sizeof(GuiToggleData));
    gGuiSorted[gGuiElementCount++] = e;
    resort();
    guiSend(kGuiMsgCreated, e, 0, 0);
    return e;
}

void guiDestroyElement(GuiElement* e)
{
    if (!e)
        return;
    int32_t at = -1;
    for (int32_t i = 0; i < gGuiElementCount; ++i)
        if (gGuiSorted[i] == e)
            at = i;
    // An element outside the list is refused before anything of it is freed, which also stops a
    // second destroy of the same slot.
    if (at < 0) {
        gQdebugPrint("GUIMAIN: Error - freeing element not in list\n");
        return;
    }
    // Sent while the text and the toggle data still exist, so a handler can read them. A hidden
    // element does not get it, as guiSend drops its messages.
    guiSend(kGuiMsgDestroyed, e, 0, 0);
    if (e->text)
        qmemdmmFree(e->text);
    if (e->type == kGuiToggle)
        guiToggleFree(e);
    *e = {};
    // the send may have destroyed others: find the entry again
    for (int32_t i = 0; i < gGuiElementCount; ++i)
        if (gGuiSorted[i] == e) {
            // The last entry fills the gap and breaks the order until the sort below: removing 9
            // from 9, 7, 5 leaves 5, 7, which becomes 7, 5.
            gGuiSorted[i]                  = gGuiSorted[gGuiElementCount - 1];
            gGuiSorted[--gGuiElementCount] = nullptr;
            break;
        }
    resort();
}

// Lets the screen's hook know first, then walks the pool rather than the sorted list, because each
// destroy reorders that list.
void guiDestroyAll()
{
    guiBroadcast(kGuiMsgDestroyAll, nullptr, 0, 0);
    for (GuiElement& e : gGuiElements)
        if (e.type)
            guiDestroyElement(&e);
    // With elements left over, the screen state and its art stay, since those elements may still
    // point at sprites in that group.
    if (gGuiElementCount) {
        gQdebugPrint("GUIMAIN: Failed to destroy all elements\n");
        return;
    }
    // The backdrop outlives the reset of fonts, colours and hook; guiBackdropFree is what lets it
    // go in guiModeShutdown.
    QPrimAsset* backdrop = gGuiScreen.backdrop;
    gGuiScreen           = {};
    gGuiScreen.backdrop  = backdrop;
    if (gGuiAssetsLoaded)
        qprimFreeGroup(1);
    qmemdmmOptimize();
}

// When several live elements share an id, the one nearest the front of the list is returned.
GuiElement* guiFindById(uint32_t id)
{
    for (int32_t i = 0; i < gGuiElementCount; ++i)
        if (gGuiSorted[i]->id == id)
            return gGuiSorted[i];
    return nullptr;
}

// The index is a place in the draw order, so the same number can mean another element after a
// create or destroy.
GuiElement* guiGetByIndex(int32_t index)
{
    return index >= 0 && index < gGuiElementCount ? gGuiSorted[index] : nullptr;
}

GuiScreenState* guiGetScreenState() { return &gGuiScreen; }

// --- messages ---

int32_t guiSend(uint32_t message, GuiElement* e, uintptr_t a, uintptr_t b)
{
    if (!e) {
        gQdebugPrint("GUIMAIN: Error - sending message %d to NULL element\n", int(message));
        return 0;
    }
    // Hidden elements get no message at all, focus changes included, so one hidden while focused
    // keeps its focus flag.
    if (e->flags & kGuiHidden)
        return 0;
    // The hook replaces the type's handler completely; one that wants the usual behaviour as well
    // has to call proc itself.
    if (GuiProc p = e->hook ? e->hook : e->proc)
        return p(message, e, a, b);
    gQdebugPrint("POST MESSAGE: No type handler\n");
    return 0;
}

int32_t guiSendById(uint32_t message, uint32_t id, uintptr_t a, uintptr_t b)
{
    GuiElement* e = guiFindById(id);
    return e ? guiSend(message, e, a, b) : 0;
}

int32_t guiBroadcast(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    // The hook can stop a message by returning nonzero; otherwise the elements are asked in list
    // order and the first to take it ends the walk.
    const GuiProc hook = gGuiScreen.hook ? gGuiScreen.hook : guiDefaultHookProc;
    if (hook(message, element, a, b))
        return 1;
    for (int32_t i = 0; i < gGuiElementCount; ++i)
        if (guiSend(message, gGuiSorted[i], a, b))
            return 1;
    return 0;
}

int32_t guiPostToVisible(uint32_t message, uintptr_t a, uintptr_t b)
{
    for (int32_t i = 0; i < gGuiElementCount; ++i) {
        GuiElement* e = gGuiSorted[i];
        // Both bits are tested at once: flags with focused (2) alone pass, while focused and
        // hidden (3) or neither are skipped.
        if ((e->flags & (kGuiFocused | kGuiHidden)) != kGuiFocused)
            continue;
        // The broadcast already reaches the focused element through the list, so one that does not
        // take the message can be given it a second time here.
        if (guiBroadcast(message, e, a, b) || guiSend(message, e, a, b))
            return 1;
    }
    // With no taker the hook is asked once more, now with a null element, so hooks must allow for
    // null. The result stays 0 whatever this call returns.
    guiBroadcast(message, nullptr, a, b);
    return 0;
}

// Turns the two "all" messages into one draw or update per element. A screen hook that keeps them
// to itself has to send these on its own.
int32_t guiDefaultHookProc(uint32_t message, GuiElement*, uintptr_t, uintptr_t)
{
    if (message == kGuiMsgDrawAll)
        return sendToAll(kGuiMsgDraw);
    if (message == kGuiMsgUpdateAll)
        return sendToAll(kGuiMsgUpdate);
    return 0;
}

// The focus itself is changed by the element's handler on receiving the message, so a hidden
// element cannot gain it this way.
void guiFocusById(uint32_t id)
{
    if (GuiElement* e = guiFindById(id))
        guiSend(kGuiMsgTakeFocus, e, 0, 0);
}

void guiSetHook(GuiProc hook)
{
    // a screen's pages change the hook only: the log says when
    if (hook != gGuiScreen.hook)
        gQdebugPrint("GUIMAIN: page changed\n");
    gGuiScreen.hook  = hook;
    // This also makes guiUpdate close its frames with qsystemEndFrame and guiDestroyAll free group
    // slot 1.
    gGuiAssetsLoaded = 1;
}

void guiFocusTake(GuiElement* e)
{
    // The others lose the focus first, which also puts their normal font and colour back, so one
    // visible element at most ends up looking focused.
    for (int32_t i = 0; i < gGuiElementCount; ++i)
        if (gGuiSorted[i] != e)
            guiSend(kGuiMsgLoseFocus, gGuiSorted[i], 0, 0);
    e->flags |= kGuiFocused | kGuiHighlight;
    // A font id of 0 means none was set for the screen, and the element keeps the one it has.
    if (gGuiScreen.focusFont)
        guiSetFont(e, gGuiScreen.focusFont);
    if (e->textFlags & kGuiTextColour)
        std::memcpy(e->textRgb, gGuiScreen.focusRgb, 3);
}

void guiFocusLose(GuiElement* e)
{
    e->flags &= uint16_t(~(kGuiFocused | kGuiHighlight));
    if (gGuiScreen.normalFont)
        guiSetFont(e, gGuiScreen.normalFont);
    if (e->textFlags & kGuiTextColour)
        std::memcpy(e->textRgb, gGuiScreen.normalRgb, 3);
}

// --- text ---

const char* guiTextLock(const GuiElement* e)
{
    // A non-null result must be matched by guiTextUnlock once the text has been read.
    return e && e->text ? static_cast<const char*>(qmemdmmLock(e->text)) : nullptr;
}

void guiTextUnlock(const GuiElement* e)
{
    if (e && e->text)
        qmemdmmUnlock(e->text);
}

void guiSetText(GuiElement* e, const char* text)
{
    if (!e || !text)
        return;
    // Setting the same text again ends here, so a screen may do so each frame without a new block
    // or a message.
    if (const char* old = guiTextLock(e)) {
        const bool same = std::strcmp(old, text) == 0;
        guiTextUnlock(e);
        if (same)
            return;
    }
    // The terminator is counted, so 1 means the empty string.
    const size_t bytes = std::strlen(text) + 1;
    if (e->text && bytes == 1) {
        if (char* at = static_cast<char*>(qmemdmmLock(e->text))) {
            at[0] = 0;
            qmemdmmUnlock(e->text);
        }
        // With the capacity put at 1, the next text that is not empty takes a new block.
        e->textCapacity = 1;
        return;
    }
    // A block is reused while the text fits: "START" takes 6 bytes, "GO" needs 3 and stays in
    // them, and "OPTIONS" needs 8 and gets a new block.
    if (!e->text || bytes > e->textCapacity) {
        // the new block first: when it cannot be had, the old text stays
        const QDmmHandle h = bytes <= 0xFFFFFFFFu ? qmemdmmAlloc(uint32_t(bytes)) : 0;
        if (!h) {
            gQdebugPrint("GUIMAIN: Error - failed to allocate text for %08X\n", unsigned(e->id));
            return;
        }
        if (e->text)
            qmemdmmFree(e->text);
        e->text         = h;
        e->textCapacity = uint32_t(bytes);
    }
    char* at = static_cast<char*>(qmemdmmLock(e->text));
    if (!at) {
        gQdebugPrint("GUIMAIN: Error - failed to lock text for %08X\n", unsigned(e->id));
        return;
    }
    std::memcpy(at, text, bytes);
    qmemdmmUnlock(e->text);
    // The handler is given the caller's string, as the stored copy is unlocked again by now.
    guiSend(kGuiMsgTextChanged, e, reinterpret_cast<uintptr_t>(text), 0);
}

// --- properties ---

void guiSetFlags(GuiElement* e, uint16_t flags)
{
    if (e)
        e->flags = flags;
}

void guiSetFlagById(uint32_t id, uint16_t bits, int32_t on)
{
    // Only an `on` of exactly 1 sets the bits; other values clear them. The flags are written
    // directly, so this also works on a hidden element.
    if (GuiElement* e = guiFindById(id))
        e->flags = on == 1 ? uint16_t(e->flags | bits) : uint16_t(e->flags & ~bits);
}

void guiSetNav(GuiElement* e, int32_t direction, uint8_t number)
{
    if (e && direction >= 0 && direction < 4)
        e->nav[direction] = number;
}

void guiSetPos(GuiElement* e, int16_t x, int16_t y)
{
    if (e)
        e->x = x, e->y = y;
}

void guiGetPos(const GuiElement* e, int16_t* x, int16_t* y)
{
    if (!e)
        return;
    if (x)
        *x = e->x;
    if (y)
        *y = e->y;
}

void guiSetSize(GuiElement* e, int16_t width, int16_t height)
{
    if (e)
        e->width = width, e->height = height;
}

void guiSetSlideStart(GuiElement* e, int16_t x, int16_t y)
{
    if (e)
        e->slideStartX = x, e->slideStartY = y;
}

// The list itself follows at the latest when the next element is created or destroyed, since both
// sort it.
void guiSetOrder(GuiElement* e, uint16_t order)
{
    if (e)
        e->order = order;
}

uint16_t guiGetOrder(const GuiElement* e) { return e ? e->order : 0; }

void guiSetScale(GuiElement* e, float x, float y)
{
    if (!e)
        return;
    e->scaleX = x, e->scaleY = y;
    // The flag is off only when both factors are exactly 1, so 1.0 by 0.5 still counts as scaled.
    if (x != 1.0f || y != 1.0f)
        e->flags |= kGuiScaled;
    else
        e->flags &= uint16_t(~kGuiScaled);
}

void guiGetScale(const GuiElement* e, float* x, float* y)
{
    if (!e)
        return;
    if (x)
        *x = e->scaleX;
    if (y)
        *y = e->scaleY;
}

void guiSetAnimFlags(GuiElement* e, uint16_t flags)
{
    if (e)
        e->animFlags = flags;
}

void guiSetAnimLists(GuiElement* e, uint32_t count, const uint16_t* frames, const uint16_t* durations)
{
    if (!e)
        return;
    // The count is cut before it is narrowed to 16 bits, so 45 steps become 30 and a huge count
    // also ends at 30. A missing list is filled with zeros.
    e->animCount = animEntries(count);
    for (uint16_t i = 0; i < e->animCount; ++i) {
        e->animFrames[i]    = frames ? frames[i] : 0;
        e->animDurations[i] = durations ? durations[i] : 0;
    }
    // Back to the first step, as the old index could lie past the end of a shorter list.
    e->animIndex = 0;
}

void guiSetAnimPairs(GuiElement* e, uint32_t count, const uint8_t* pairs)
{
    if (!e || !pairs)
        return;
    e->animCount = animEntries(count);
    for (uint16_t i = 0; i < e->animCount; ++i) {
        // Bytes 3, 10, 4, 20 with a count of 2 give frame 3 for 10 and frame 4 for 20.
        e->animFrames[i]    = pairs[2 * i];
        e->animDurations[i] = pairs[2 * i + 1];
    }
    e->animIndex = 0;
}

void guiSetAnimIndex(GuiElement* e, int16_t index)
{
    if (e)
        e->animIndex = index;
}

void guiSetAnimCount(GuiElement* e, uint32_t count)
{
    if (e)
        e->animCount = animEntries(count);
}

void guiSetFrame(GuiElement* e, uint16_t frame)
{
    if (e)
        e->frame = frame;
}

void guiSetSpriteOffset(GuiElement* e, int16_t dx, int16_t dy)
{
    if (e)
        e->spriteDx = dx, e->spriteDy = dy;
}

void guiSetSprite(GuiElement* e, uint16_t id)
{
    if (!e)
        return;
    // A failed load leaves the old sprite in place; guiSetSpritePtr with null is the way to remove
    // it.
    if (QPrimAsset* a = loadOrLog(id, qprimLoadSprite, "GUIMAIN: Error - failed to load sprite %04.4X\n"))
        e->sprite = a;
}

void guiSetSpriteFocused(GuiElement* e, uint16_t id)
{
    if (!e)
        return;
    if (QPrimAsset* a = loadOrLog(id, qprimLoadSprite, "GUIMAIN: Error - failed to load selected sprite %04.4X\n"))
        e->spriteFocused = a;
}

void guiSetSpritePtr(GuiElement* e, QPrimAsset* sprite)
{
    if (e)
        e->sprite = sprite;
}

void guiSetPalette(GuiElement* e, int32_t palette)
{
    if (e)
        e->palette = palette;
}

int32_t guiGetPalette(const GuiElement* e) { return e ? e->palette : 0; }

void guiSetAlpha(GuiElement* e, uint16_t alpha)
{
    if (e)
        e->alpha = alpha;
}

void guiSetTextFlags(GuiElement* e, uint16_t flags)
{
    if (e)
        e->textFlags = flags;
}

void guiSetTextRgb(GuiElement* e, uint8_t r, uint8_t g, uint8_t b)
{
    if (e)
        e->textRgb[0] = r, e->textRgb[1] = g, e->textRgb[2] = b;
}

void guiSetTextPos(GuiElement* e, int16_t x, int16_t y)
{
    if (e)
        e->textX = x, e->textY = y;
}

void guiSetTextStyle(GuiElement* e, int32_t style)
{
    if (e)
        e->textStyle = style;
}

int32_t guiGetTextStyle(const GuiElement* e) { return e ? e->textStyle : 0; }

void guiSetFont(GuiElement* e, uint16_t id)
{
    if (!e)
        return;
    if (QPrimAsset* a = loadOrLog(id, qprimLoadFont, "GUIMAIN: Error - failed to load font %04.4X\n"))
        e->font = a;
}

void guiSetTextSpacing(GuiElement* e, int16_t spacing)
{
    if (e)
        e->textSpacing = spacing;
}

int16_t guiGetTextSpacing(const GuiElement* e) { return e ? e->textSpacing : 0; }

void guiSetTextFixedPitch(GuiElement* e, int32_t on)
{
    if (e)
        e->textFlags = on ? uint16_t(e->textFlags | kGuiTextFixed) : uint16_t(e->textFlags & ~kGuiTextFixed);
}

int32_t guiGetTextWidth(GuiElement* e)
{
    const char* text = guiTextLock(e);
    if (!text)
        return 0;
    // Measured while the block is locked, with the result kept so the lock can be given back
    // before returning.
    const int32_t w = qprimTextWidth(e->font, text);
    guiTextUnlock(e);
    return w;
}

void guiHide(GuiElement* e)
{
    if (e)
        e->flags |= kGuiHidden;
}

void guiShow(GuiElement* e)
{
    if (e)
        e->flags &= uint16_t(~kGuiHidden);
}

int32_t guiIsVisible(const GuiElement* e) { return e && !(e->flags & kGuiHidden); }

void guiSetHighlight(GuiElement* e, int32_t on)
{
    if (e)
        e->flags = on ? uint16_t(e->flags | kGuiHighlight) : uint16_t(e->flags & ~kGuiHighlight);
}

void guiSetTint(GuiElement* e, uint8_t r, uint8_t g, uint8_t b, int32_t amount)
{
    if (!e)
        return;
    // An amount of 0 only drops the flag; the stored colour and amount stay but no longer count as
    // a tint.
    if (!amount) {
        e->flags &= uint16_t(~kGuiTinted);
        return;
    }
    // Red goes in the lowest byte: 0x10, 0x20, 0x30 become 0x302010.
    e->tintColour = r | uint32_t(g) << 8 | uint32_t(b) << 16;
    e->tintAmount = amount;
    e->flags |= kGuiTinted;
}

void guiLineSetStart(GuiElement* e, int16_t x, int16_t y) { guiSetPos(e, x, y); }
// Lines and boxes keep their end in the sprite offset fields, so guiSetSpriteOffset on one of them
// moves its end point.
void guiLineSetEnd(GuiElement* e, int16_t x, int16_t y) { guiSetSpriteOffset(e, x, y); }
void guiBoxSetStart(GuiElement* e, int16_t x, int16_t y) { guiSetPos(e, x, y); }
void guiBoxSetEnd(GuiElement* e, int16_t x, int16_t y) { guiSetSpriteOffset(e, x, y); }
int16_t guiLineGetX(const GuiElement* e, int32_t end) { return e ? (end ? e->spriteDx : e->x) : 0; }
int16_t guiLineGetY(const GuiElement* e, int32_t end) { return e ? (end ? e->spriteDy : e->y) : 0; }

// --- screen state ---

void guiSetFocusFont(uint16_t id) { gGuiScreen.focusFont = id; }
// Only recorded here: an element picks it up when it next loses the focus.
void guiSetNormalFont(uint16_t id) { gGuiScreen.normalFont = id; }
void guiSetFocusRgb(uint8_t r, uint8_t g, uint8_t b)
{
    gGuiScreen.focusRgb[0] = r, gGuiScreen.focusRgb[1] = g, gGuiScreen.focusRgb[2] = b;
}
void guiSetNormalRgb(uint8_t r, uint8_t g, uint8_t b)
{
    gGuiScreen.normalRgb[0] = r, gGuiScreen.normalRgb[1] = g, gGuiScreen.normalRgb[2] = b;
}
uint16_t guiGetFocusFont() { return gGuiScreen.focusFont; }
uint16_t guiGetNormalFont() { return gGuiScreen.normalFont; }
void     guiGetFocusRgb(uint8_t rgb[3]) { std::memcpy(rgb, gGuiScreen.focusRgb, 3); }
void     guiGetNormalRgb(uint8_t rgb[3]) { std::memcpy(rgb, gGuiScreen.normalRgb, 3); }

// Loads the two assets without drawing or keeping them, and does not try the picture when the
// sprite fails.
void guiDrawBackdropSprites(uint16_t spriteId, uint16_t backdropId)
{
    if (!loadOrLog(spriteId, qprimLoadSprite, "GUIMAIN: Error - failed to load sprite %04.4X\n"))
        return;
    loadOrLog(backdropId, qprimLoadPicture, "GUIMAIN: Error - failed to load backdrop %04.4X\n");
}
