/*
 * Copies the state of one engine controller into gGuiPad and turns it into menu messages. In a
 * frame guiPadPoll mirrors the device, guiPadRepeat raises held directions again by rewriting the
 * changed word, and guiPollSinglePad asks the queries and posts a message for each hit. The
 * direction queries share a count and a held word outside GuiPadState, so asking them has side
 * effects. While the pad is missing the queries answer 0.
 */
#include "com/menu/gui/guipad.h"

#include "Qge/qgeassert.h"
#include "com/menu/gui/gui.h"

GuiPadState gGuiPad;
uint32_t    gGuiPadRepeatCount;
uint32_t    gGuiPadRepeatHeld;

namespace {
constexpr uint32_t kDirections    = 0x0F;
constexpr uint32_t kRepeatFast    = 0x100 | 0x200;  // shoulders that speed the repeat up
// Counted in calls of guiPadRepeat: a change arms 20, the next 20 calls count down to 0 and the
// 21st raises the held directions.
constexpr uint16_t kRepeatWait    = 20;
// After a raise three calls count down and the fourth raises again.
constexpr uint16_t kRepeatEvery   = 3;
constexpr uint32_t kRepeatAfter   = 20;  // the queries' own count, which the raise resets first
constexpr uint32_t kRepeatModulus = 5;

bool missing(const GuiPadState* p) { return p->flags & kGuiPadMissing; }

// Answers 1 on a fresh press of d or on a repeat while it stays held. Two directions pressed in
// the same frame both answer 0, since each query finds the other one fresh.
int32_t direction(int32_t n, uint32_t d)
{
    const GuiPadState* p = guiPadGet(n);
    if (missing(p))
        return 0;
    const uint32_t fresh = p->buttons & p->changed;
    if (fresh & (kDirections & ~d)) {
        gGuiPadRepeatCount = 0;
        gGuiPadRepeatHeld  = p->buttons;
        return 0;
    }
    if (fresh & d) {
        gGuiPadRepeatCount = 0;
        gGuiPadRepeatHeld  = p->buttons;
        return 1;
    }
    if (p->buttons & gGuiPadRepeatHeld & d) {
        // With one direction held the first hit here would be the 25th query, the first multiple
        // of 5 above 20. Two held directions advance the count twice a frame.
        ++gGuiPadRepeatCount;
        return gGuiPadRepeatCount > kRepeatAfter && gGuiPadRepeatCount % kRepeatModulus == 0;
    }
    return 0;
}

// The one direction held, every frame.
int32_t heldAlone(int32_t n, uint32_t d)
{
    const GuiPadState* p = guiPadGet(n);
    if (missing(p))
        return 0;
    if (p->buttons & kDirections & ~d) {
        gGuiPadRepeatHeld = p->buttons;
        return 0;
    }
    if (p->buttons & d) {
        gGuiPadRepeatHeld = p->buttons;
        return 1;
    }
    return 0;
}

int32_t pressed(int32_t n, uint32_t mask)
{
    const GuiPadState* p = guiPadGet(n);
    // One bit of the mask is enough: 0x20080 is hit by 0x20000 or by 0x80.
    return !missing(p) && (p->buttons & p->changed & mask);
}

void post(int32_t taken, uint32_t message)
{
    if (taken)
        guiPostToVisible(message, 0, 0);
}
}  // namespace

void guiPadInit()
{
    QpadDevice* device = qpadCreateDevice(2);
    if (!device)
        device = qpadCreateDevice(0);
    if (!device)
        QGE_FAIL("could not create controller device");
    gGuiPad        = {};
    gGuiPad.device = device;
    // Bit 0 of the device flags means present. An absent pad starts out missing, so its first
    // appearance makes guiPadPoll return 2.
    gGuiPad.flags  = (device->flags & 1) ? 0 : kGuiPadMissing;
}

void guiPadShutdown()
{
    if (gGuiPad.device)
        qpadDestroyDevice(gGuiPad.device);
    gGuiPad.device = nullptr;
}

int32_t guiPadPoll()
{
    GuiPadState* p       = &gGuiPad;
    const bool   present = p->device && (p->device->flags & 1);
    if (missing(p)) {
        if (!present)
            return 0;
        // The button words stay zero for this call; the device is mirrored from the next one on.
        p->flags &= uint16_t(~kGuiPadMissing);
        p->repeat = 0;
        return 2;
    }
    if (!present) {
        // what it held when it went is no press when it comes back
        p->flags |= kGuiPadMissing;
        p->buttons = p->changed = 0;
        return 1;
    }
    p->buttons = p->device->buttons;
    p->changed = p->device->changed;
    return 0;
}

void guiPadRepeat()
{
    GuiPadState* p = &gGuiPad;
    // A press or release outside the two shoulders arms the wait again; the shoulders are left out
    // so that they can speed up a repeat already running. The next poll has to overwrite the
    // raised bits, or they would count as a change here.
    if (p->changed & ~kRepeatFast) {
        p->repeat = kRepeatWait;
    } else if (p->repeat > 0) {
        --p->repeat;
    } else {
        p->changed = p->buttons & kDirections;
        p->repeat  = (p->buttons & kRepeatFast) ? 0 : kRepeatEvery;
    }
}

void guiPadReset()
{
    gGuiPad.buttons = gGuiPad.changed = 0;
    gGuiPad.repeat                    = 0;
}

GuiPadState* guiPadGet(int32_t n)
{
    if (n != 0)
        QGE_FAIL("controller number out of range");
    return &gGuiPad;
}

int32_t guiPadRepeatBit1(int32_t n) { return direction(n, 0x1); }
int32_t guiPadRepeatBit2(int32_t n) { return direction(n, 0x2); }
int32_t guiPadRepeatBit4(int32_t n) { return direction(n, 0x4); }
int32_t guiPadRepeatBit8(int32_t n) { return direction(n, 0x8); }
int32_t guiPadPressedBit4(int32_t n) { return heldAlone(n, 0x4); }
int32_t guiPadPressedBit8(int32_t n) { return heldAlone(n, 0x8); }
int32_t guiPadPressedMask20080(int32_t n) { return pressed(n, 0x20080); }
int32_t guiPadPressedMask40(int32_t n) { return pressed(n, 0x40); }
int32_t guiPadPressedMask4000(int32_t n) { return pressed(n, 0x4000); }
int32_t guiPadPressedMask10010(int32_t n) { return pressed(n, 0x10010); }
int32_t guiPadPressedMask100(int32_t n) { return pressed(n, 0x100); }
int32_t guiPadPressedMask200(int32_t n) { return pressed(n, 0x200); }
int32_t guiPadPressedMask400(int32_t n) { return pressed(n, 0x400); }
int32_t guiPadPressedMask800(int32_t n) { return pressed(n, 0x800); }
int32_t guiPadPressedMask20(int32_t n) { return pressed(n, 0x20); }

void guiPollSinglePad()
{
    post(guiPadPressedMask4000(0), kGuiMsgStart);
    post(guiPadPressedMask20080(0), kGuiMsgAccept);
    post(guiPadPressedMask40(0), kGuiMsgAlternate);
    post(guiPadPressedMask10010(0), kGuiMsgBack);
    post(guiPadRepeatBit1(0), kGuiMsgUp);
    post(guiPadRepeatBit2(0), kGuiMsgDown);
    post(guiPadRepeatBit4(0), kGuiMsgLeft);
    post(guiPadRepeatBit8(0), kGuiMsgRight);
    post(guiPadPressedBit4(0), kGuiMsgLeftHeld);
    post(guiPadPressedBit8(0), kGuiMsgRightHeld);
    post(guiPadPressedMask100(0), kGuiMsgShoulder1);
    post(guiPadPressedMask200(0), kGuiMsgShoulder2);
    post(guiPadPressedMask400(0), kGuiMsgShoulder3);
    post(guiPadPressedMask800(0), kGuiMsgShoulder4);
}
