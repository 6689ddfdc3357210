/*
 * Reads joysticks and the keyboard through DirectInput and turns them into pad slots and a button
 * word. qpadDirectInputInitialize must come first; qpadCreateDevice then ties a pad to a record
 * saying which devices feed it. Each qpadPoll clears a pad's slots, lets the joystick and then the
 * keys fill them, and derives the button bits and their changes from the result. The keyboard
 * device and its state are shared by the pads, while one joystick serves one pad at a time.
 * Devices can be lost with the focus, so acquisition is tracked and retried.
 */
#include "Qge/Pc/qpad.h"

#include <cstring>
#include <initializer_list>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"
#include "compat/vsldinputtypes.h"
#include "platform/vsldinput.h"
#include "platform/vslmain.h"
#include "platform/vslwindow.h"

// The pool is made and destroyed by qinput; without it qpadCreateDevice returns null.
QmemFreeList* gQpadDevices;

// What feeds one pad. A null joystick or key map means that source is not polled, and the maps are
// borrowed, so destroying a record does not free them.
struct QpadDiRecord {
    QpadDevice*          pad;
    IDirectInputDevice7* joystick;
    uint32_t             flags;  // bit 0 joystick acquired, bit 1 reads the keyboard
    const uint8_t*       keyMap;
    const uint8_t*       buttonMap;
};

namespace {
constexpr uint32_t kJoystickAcquired = 1;
constexpr uint32_t kReadsKeyboard    = 2;
constexpr uint8_t  kMapEnd           = 255;
constexpr DWORD    kKeyboardLevel    = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND;
constexpr DWORD    kJoystickLevel    = DISCL_EXCLUSIVE | DISCL_FOREGROUND;

constexpr GUID IID_IDirectInput7A       = {0x9A4CB684, 0x236D, 0x11D3, {0x8E, 0x9D, 0x00, 0xC0, 0x4F, 0x68, 0x44, 0xAE}};
constexpr GUID IID_IDirectInputDevice2A = {0x5944E682, 0xC92E, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// The stand-in reads only the size of the state from a data format.
const DIDATAFORMAT kKeyboardFormat = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 2, 256, 0, nullptr};
const DIDATAFORMAT kJoystickFormat = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 1, sizeof(DIJOYSTATE), 0,
                                      nullptr};

// Pairs of key index and slot, read by pollKeys up to kMapEnd.
const uint8_t kFirstKeyMap[] = {0xCB, 4,  0xCD, 5,  0xC8, 6,  0xD0, 7,  0x12, 8,  0x1F, 9,  0x21, 10, 0x20, 11,
                                0x11, 14, 0x04, 16, 0x13, 15, 0x05, 17, 0x01, 12, 0x1C, 13, 0x39, 20, kMapEnd};
const uint8_t kSecondKeyMap[] = {0x24, 4,  0x26, 5,  0x17, 6,  0x25, 7,  0x2C, 8,  0x2D, 9,  0x2E, 10,
                                 0x2F, 11, 0x30, 14, 0x31, 16, 0x32, 15, 0x23, 17, 0x39, 20, kMapEnd};

// Pairs of joystick button and slot, in the same form as the key maps.
const uint8_t gQpadDefaultButtonMap[] = {3, 8, 0, 9, 2, 10, 1, 11, 4, 14, 6, 16, 5, 15, 7, 17, 8, 21, 9, 20, kMapEnd};
const uint8_t kSideWinderButtonMap[]  = {4, 8, 3, 9, 1, 10, 0, 11, 6, 14, 7, 15, 8, 20, 9, 21, kMapEnd};

// A joystick matches a profile by either product name or by its product GUID.
struct QpadProfile {
    const char*    names[2];
    const GUID*    products[1];  // null when the profile has none
    const uint8_t* buttonMap;
};
constexpr GUID    kSideWinderProduct = {0x0026045E, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
const QpadProfile gQpadProfiles[]    = {
    {{"Gravis GrIP", "Gravis GamePad Pro"}, {nullptr}, gQpadDefaultButtonMap},
    {{"Microsoft SideWinder game pad", "Microsoft SideWinder (Auto Detect)"}, {&kSideWinderProduct},
        kSideWinderButtonMap},
};

// The button word: bit n comes from slot kButtonSlots[n] (-1: never set).
const int8_t kButtonSlots[18] = {6, 7, 4, 5, 8, 9, 10, 11, 14, 15, 16, 17, -1, -1, 20, 21, 12, 13};

QmemFreeList*        gRecords;
IDirectInput7*       gDirectInput;
GUID                 gQpadJoystickGuid;
bool                 gHaveJoystick;
HWND                 gQpadWindow;
IDirectInputDevice7* gQpadKeyboard;
bool                 gKeyboardAcquired;
uint8_t              gKeyState[256];
bool                 gKeyStateRead;

// Acquiring a device that is already held returns S_FALSE, which also counts as success here.
bool acquired(IDirectInputDevice7* d) { return d->lpVtbl->Acquire(d) >= 0; }

// A joystick that cannot be acquired because its input is gone has been
// unplugged: a joystick pad is not present until it can be acquired again,
// and one that also reads the keyboard goes on with the keys alone.
bool acquireJoystick(QpadDiRecord* r, QpadDevice* pad)
{
    const HRESULT hr = r->joystick->lpVtbl->Acquire(r->joystick);
    // Only lost input changes the pad's presence. Another failure, such as a different program
    // holding the device, leaves the flags as they are.
    if (hr == DIERR_INPUTLOST)
        pad->flags = r->flags & kReadsKeyboard ? pad->flags | kQpadJoystickGone : pad->flags & ~kQpadPresent;
    if (hr < 0)
        return false;
    r->flags |= kJoystickAcquired;
    pad->flags = (pad->flags | kQpadPresent) & ~kQpadJoystickGone;
    return true;
}

BOOL qpadEnumJoysticksCallback(const DIDEVICEINSTANCEA* instance, void*)
{
    if (!gHaveJoystick) {
        gQpadJoystickGuid = instance->guidInstance;
        gHaveJoystick     = true;
    }
    // Returning 0 stops the enumeration, so the first joystick reported is the one used.
    return 0;
}

IDirectInputDevice7* qpadCreateDiDevice(const GUID& guid, const DIDATAFORMAT* format, DWORD level)
{
    void* out = nullptr;
    if (gDirectInput->lpVtbl->CreateDeviceEx(gDirectInput, &guid, &IID_IDirectInputDevice2A, &out, nullptr) != DI_OK ||
        !out)
        return nullptr;
    IDirectInputDevice7* d = static_cast<IDirectInputDevice7*>(out);
    // Data format and cooperative level have to be in place before the device is acquired.
    QGE_ASSERT(d->lpVtbl->SetDataFormat(d, format) == DI_OK, "SetDataFormat() failed");
    QGE_ASSERT(d->lpVtbl->SetCooperativeLevel(d, gQpadWindow, level) == DI_OK, "SetCooperativeLevel() failed");
    return d;
}

void setKeyboard(QpadDiRecord* r)
{
    if (!gQpadKeyboard) {
        gQpadKeyboard = qpadCreateDiDevice(GUID_SysKeyboard, &kKeyboardFormat, kKeyboardLevel);
        QGE_ASSERT(gQpadKeyboard, "Could not create an input device");
        gKeyboardAcquired = false;
    }
    r->flags |= kReadsKeyboard;
    // The caller's own record is already counted, so 1 means there is no other pad. Joystick pads
    // count too: a keyboard pad made after one gets the second map.
    r->keyMap = qmemFreeListUsedCount(gRecords) == 1 ? kFirstKeyMap : kSecondKeyMap;
}

bool joystickTaken()
{
    for (QmemFreeNode* n = qmemFreeListFirst(gRecords); n; n = qmemFreeNodeNext(n))
        if (static_cast<QpadDiRecord*>(qmemFreeNodePayload(n))->joystick)
            return true;
    return false;
}

const uint8_t* buttonMapFor(IDirectInputDevice7* d)
{
    DIDEVICEINSTANCEA info;
    memset(&info, 0, sizeof info);
    // DirectInput requires the size to be set before the call.
    info.dwSize        = sizeof info;
    const uint8_t* map = gQpadDefaultButtonMap;
    if (d->lpVtbl->GetDeviceInfo(d, &info) != DI_OK)
        return map;
    // The search goes on after a match, so the last matching profile decides. Without a match, or
    // without device information, the default map stays.
    for (const QpadProfile& p : gQpadProfiles) {
        bool match = false;
        for (const char* name : p.names)
            match |= strcmp(name, info.tszProductName) == 0;
        for (const GUID* g : p.products)
            match |= g && memcmp(g, &info.guidProduct, sizeof(GUID)) == 0;
        if (match)
            map = p.buttonMap;
    }
    return map;
}

// One joystick for one pad: a second pad wanting it falls back to the keyboard.
IDirectInputDevice7* openJoystick()
{
    if (!gHaveJoystick || joystickTaken())
        return nullptr;
    IDirectInputDevice7* d = qpadCreateDiDevice(gQpadJoystickGuid, &kJoystickFormat, kJoystickLevel);
    if (!d)
        return nullptr;
    // Offsets 0 and 4 are lX and lY in DIJOYSTATE. The range of -127 to 127 is what axisSlot
    // scales to 0..1.
    for (DWORD offset : {0u, 4u}) {
        DIPROPRANGE range = {{sizeof range, sizeof(DIPROPHEADER), offset, DIPH_BYOFFSET}, -127, 127};
        d->lpVtbl->SetProperty(d, reinterpret_cast<const GUID*>(DIPROP_RANGE), &range.diph);
    }
    // The dead zone is in ten-thousandths of the range, so deflections within 10% of the centre
    // read as 0.
    DIPROPDWORD dead = {{sizeof dead, sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 1000};
    d->lpVtbl->SetProperty(d, reinterpret_cast<const GUID*>(DIPROP_DEADZONE), &dead.diph);
    return d;
}

// Type 0 asks for the joystick, 1 for the keyboard and 2 for both. Types 0 and 2 still succeed
// without a joystick, reading the keyboard alone.
int qpadSetupDirectInput(uint32_t type, QpadDevice* pad)
{
    if (!gDirectInput || !gRecords || type > 2)
        return 0;
    QpadDiRecord* r = static_cast<QpadDiRecord*>(qmemFreeListAlloc(gRecords));
    // Needed before openJoystick, because joystickTaken walks the list with this new record
    // already in it and must find its joystick null.
    memset(r, 0, sizeof *r);
    bool keyboard = type != 0;
    if (type != 1) {
        r->joystick = openJoystick();
        if (r->joystick) {
            r->buttonMap = buttonMapFor(r->joystick);
        } else {
            gQdebugPrint("PCINPUT: Could not create controller\n");
            keyboard = true;
        }
    }
    if (keyboard)
        setKeyboard(r);
    r->pad      = pad;
    pad->record = r;
    pad->flags |= kQpadPresent;
    return 1;
}

// a deflection of 0..127 as double times the float 1/127, rounded to float
float axisSlot(double v) { return (float)(v * (double)(1.0f / 127.0f)); }

void pollJoystick(QpadDiRecord* r, QpadDevice* pad)
{
    IDirectInputDevice7* d = r->joystick;
    if (!(r->flags & kJoystickAcquired) && !acquireJoystick(r, pad))
        return;
    d->lpVtbl->Poll(d);
    DIJOYSTATE st;
    memset(&st, 0, sizeof st);
    HRESULT hr = d->lpVtbl->GetDeviceState(d, sizeof st, &st);
    // A Poll that finds the input gone has already unacquired the device, so the
    // read then says not acquired: either way it is taken again.
    if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
        r->flags &= ~kJoystickAcquired;
        acquireJoystick(r, pad);
        // The pad's slots were cleared before this call, so its joystick reads as centred for this
        // poll, and the next one reads it again.
        return;
    }
    // Each axis has one slot per direction, and only the deflected side is written: lX = -127 sets
    // slot 4 to 1.0 and leaves slot 5 at 0.
    if (st.lX < 0)
        pad->slots[4] = axisSlot(-(double)st.lX);
    else if (st.lX > 0)
        pad->slots[5] = axisSlot(st.lX);
    if (st.lY < 0)
        pad->slots[6] = axisSlot(-(double)st.lY);
    else if (st.lY > 0)
        pad->slots[7] = axisSlot(st.lY);
    for (const uint8_t* m = r->buttonMap; m && m[0] != kMapEnd; m += 2)
        pad->slots[m[1]] = (m[0] < 32 && (st.rgbButtons[m[0]] & 0x80)) ? 1.0f : 0.0f;
}

// The keyboard is read once a poll and shared by every pad.
bool readKeyboard()
{
    if (gKeyStateRead)
        return true;
    if (!gKeyboardAcquired) {
        if (!acquired(gQpadKeyboard))
            return false;
        gKeyboardAcquired = true;
    }
    // Cleared first: a failed read must not leave the last poll's keys held.
    memset(gKeyState, 0, sizeof gKeyState);
    HRESULT hr = gQpadKeyboard->lpVtbl->GetDeviceState(gQpadKeyboard, sizeof gKeyState, gKeyState);
    if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
        // When the keyboard is taken back at once, the state is not marked as read, so the next
        // pad can try again in the same poll. When it is not, the cleared state stands for this
        // poll.
        gKeyboardAcquired = acquired(gQpadKeyboard);
        if (gKeyboardAcquired)
            return false;
    }
    gKeyStateRead = true;
    return true;
}

void pollKeys(QpadDiRecord* r, QpadDevice* pad)
{
    if (!readKeyboard())
        return;
    // Keys only switch slots on, so they add to what the joystick has set. The bound of 22 keeps a
    // map given to qpadSetKeyMap from writing past the slots.
    for (const uint8_t* m = r->keyMap; m[0] != kMapEnd; m += 2)
        if ((gKeyState[m[0]] & 0x80) && m[1] < 22)
            pad->slots[m[1]] = 1.0f;
}

void qpadPollDevices()
{
    // Makes the first pad that needs keys read the keyboard afresh.
    gKeyStateRead = false;
    for (QmemFreeNode* n = qmemFreeListFirst(gRecords); n; n = qmemFreeNodeNext(n)) {
        QpadDiRecord* r   = static_cast<QpadDiRecord*>(qmemFreeNodePayload(n));
        QpadDevice*   pad = r->pad;
        if (!pad)
            continue;
        // Kept before clearing, since the changes below are measured against the last poll.
        const uint32_t previous = pad->buttons;
        pad->buttons            = 0;
        memset(pad->slots, 0, sizeof pad->slots);
        pad->cleared = 0;
        if (r->joystick)
            pollJoystick(r, pad);
        if (r->keyMap)
            pollKeys(r, pad);
        // Any deflection above zero counts as a press: lY = -40 puts about 0.31 in slot 6, which
        // sets bit 0.
        for (int bit = 0; bit < 18; bit++)
            if (kButtonSlots[bit] >= 0 && pad->slots[kButtonSlots[bit]] > 0.0f)
                pad->buttons |= 1u << bit;
        // If the word goes from binary 0110 to 0011, changed is 0101 and released is 0100.
        pad->changed  = pad->buttons ^ previous;
        pad->released = pad->changed & previous;
    }
}
}  // namespace

int qpadDirectInputInitialize()
{
    if (gDirectInput)
        return 1;
    // Made before the devices, because qpadSetupDirectInput refuses to work without it.
    gRecords      = qmemFreeListCreate(sizeof(QpadDiRecord), 2, nullptr);
    void* globals = nullptr;
    qtwGetParameter(21, &globals, nullptr);
    // The devices are later bound to this window, so the parameter must be set before input
    // starts.
    gQpadWindow        = globals ? static_cast<VslWinMainGlobals*>(globals)->window : nullptr;
    HINSTANCE instance = (HINSTANCE)(intptr_t)vslStandGetWindowLongA(gQpadWindow, GWL_HINSTANCE);
    void*     out      = nullptr;
    if (vslStandDirectInputCreateEx(instance, 0x0700, &IID_IDirectInput7A, &out, nullptr) != DI_OK || !out) {
        QGE_FAIL("DirectInputCreate() failed.");
        return 0;
    }
    gDirectInput = static_cast<IDirectInput7*>(out);
    // Only joysticks attached at this moment are seen. One plugged in later is not found until
    // qpadReset and another initialize.
    gDirectInput->lpVtbl->EnumDevices(gDirectInput, DIDEVTYPE_JOYSTICK, qpadEnumJoysticksCallback, nullptr,
                                      DIEDFL_ATTACHEDONLY);
    return 1;
}

QpadDevice* qpadCreateDevice(uint32_t type)
{
    if (!gQpadDevices)
        return nullptr;
    QpadDevice* pad = static_cast<QpadDevice*>(qmemFreeListAlloc(gQpadDevices));
    memset(pad, 0, sizeof *pad);
    // A pad without a record could never be polled, so it goes straight back to the pool.
    if (!qpadSetupDirectInput(type, pad)) {
        qmemFreeListFree(gQpadDevices, pad);
        return nullptr;
    }
    pad->type = type;
    return pad;
}

int qpadDestroyDevice(QpadDevice* pad)
{
    if (!pad)
        return 0;
    // Freeing the record also makes the joystick available to another pad, as joystickTaken looks
    // only at live records. The shared keyboard stays open until qpadReset.
    if (QpadDiRecord* r = pad->record) {
        if (r->joystick) {
            r->joystick->lpVtbl->Unacquire(r->joystick);
            r->joystick->lpVtbl->Release(r->joystick);
        }
        qmemFreeListFree(gRecords, r);
    }
    qmemFreeListFree(gQpadDevices, pad);
    return 1;
}

QpadDevice* qpadGetDevice(int index)
{
    if (!gQpadDevices || index < 0)
        return nullptr;
    // Counts along the pool's used list, so an index can name a different pad after one is
    // destroyed.
    QmemFreeNode* n = qmemFreeListFirst(gQpadDevices);
    for (; n && index > 0; index--)
        n = qmemFreeNodeNext(n);
    return n ? static_cast<QpadDevice*>(qmemFreeNodePayload(n)) : nullptr;
}

int qpadSetKeyMap(QpadDevice* pad, const uint8_t* map)
{
    // a pad that only reads its joystick has no keys to map
    if (!pad || !pad->record || !(pad->record->flags & kReadsKeyboard))
        return 0;
    // The pointer is kept, not a copy: the map must outlive its use and end with kMapEnd. A null
    // map stops the keys from being read, and another can be set later.
    pad->record->keyMap = map;
    return 1;
}

void qpadPoll()
{
    if (gRecords)
        qpadPollDevices();
}

void qtwOnActivate()
{
    if (!gDirectInput)
        return;
    // Both cooperative levels are foreground, so the devices are lost when the window loses the
    // focus and must be taken again.
    if (gQpadKeyboard)
        gKeyboardAcquired = acquired(gQpadKeyboard);
    for (QmemFreeNode* n = qmemFreeListFirst(gRecords); n; n = qmemFreeNodeNext(n)) {
        QpadDiRecord* r = static_cast<QpadDiRecord*>(qmemFreeNodePayload(n));
        if (r->joystick) {
            // Cleared first, so that after a failure pollJoystick still tries to acquire the
            // device.
            r->flags &= ~kJoystickAcquired;
            if (acquired(r->joystick))
                r->flags |= kJoystickAcquired;
        }
    }
}

void qtwOnDeactivate()
{
    if (!gDirectInput)
        return;
    if (gQpadKeyboard)
        gQpadKeyboard->lpVtbl->Unacquire(gQpadKeyboard);
    gKeyboardAcquired = false;
    for (QmemFreeNode* n = qmemFreeListFirst(gRecords); n; n = qmemFreeNodeNext(n)) {
        QpadDiRecord* r = static_cast<QpadDiRecord*>(qmemFreeNodePayload(n));
        if (r->joystick)
            r->joystick->lpVtbl->Unacquire(r->joystick);
        // A flag left set would make pollJoystick read a device that is no longer held.
        r->flags &= ~kJoystickAcquired;
    }
}

void qpadReset()
{
    if (gRecords) {
        // Freeing a record takes it off the list, so the loop restarts from the first one. Pads
        // still alive would be left pointing at freed records, which is why qinputDestroy destroys
        // them beforehand.
        while (QmemFreeNode* n = qmemFreeListFirst(gRecords)) {
            QpadDiRecord* r = static_cast<QpadDiRecord*>(qmemFreeNodePayload(n));
            if (r->joystick)
                r->joystick->lpVtbl->Release(r->joystick);
            qmemFreeListFree(gRecords, r);
        }
        qmemFreeListDestroy(gRecords);
    }
    if (gQpadKeyboard)
        gQpadKeyboard->lpVtbl->Release(gQpadKeyboard);
    // Released after the devices that were created from it.
    if (gDirectInput)
        gDirectInput->lpVtbl->Release(gDirectInput);
    gRecords          = nullptr;
    gDirectInput      = nullptr;
    gQpadKeyboard     = nullptr;
    gKeyboardAcquired = false;
    // Must be false again, or the next enumeration would ignore the joystick it finds.
    gHaveJoystick     = false;
    gKeyStateRead     = false;
    memset(&gQpadJoystickGuid, 0, sizeof gQpadJoystickGuid);
}
