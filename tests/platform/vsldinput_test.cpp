/*
 * Exercises a DirectInput 7 interface served on top of SDL, calling it through its function tables
 * as a game would and comparing the exact result codes and state bytes. A test loads a
 * configuration, makes its virtual pad, then creates the interface, because start-up looks for the
 * pad and logs the options in force. Devices then go through data format, cooperative level and
 * Acquire before they can be read. Tests that run several pads in turn call vslInputReset between
 * them. Those that need keyboard focus run on a private X server; the others have no SDL video and
 * use the background level to read.
 */
#include "platform/vsldinput.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/vslconfig.h"
#include "platform/vslimports.h"
#include "platform/vslloader.h"
#include "support/logcapture.h"
#include "support/virtualpad.h"
#include "support/xserver.h"

namespace {
// Switches off both pad aids, which an empty configuration leaves on, so that lX and lY follow the
// stick alone.
const char kNoAids[] = "[input]\ndpad_steering = 0\nstick_8way = 0\n";

IDirectInput7* createDi()
{
    void* out = nullptr;
    EXPECT_EQ(vslStandDirectInputCreateEx(nullptr, 0x700, nullptr, &out, nullptr), DI_OK);
    return (IDirectInput7*)out;
}

// Creates a device and checks the result code against want. The out pointer starts as 1, so
// finding null after an expected failure proves that the call cleared it; the helper then returns
// that null.
IDirectInputDevice7* createDevice(IDirectInput7* di, const GUID& guid, HRESULT want = DI_OK)
{
    void* out = (void*)1;
    EXPECT_EQ(di->lpVtbl->CreateDeviceEx(di, &guid, nullptr, &out, nullptr), want);
    if (want != DI_OK) {
        EXPECT_EQ(out, nullptr);
    }
    return (IDirectInputDevice7*)out;
}

// Fills in only the two sizes and leaves the object list empty. The data size is what later
// decides which GetDeviceState calls are accepted: 256 for the keyboard, 80 for a pad.
DIDATAFORMAT format(DWORD size)
{
    DIDATAFORMAT f = {};
    f.dwSize       = sizeof f;
    f.dwDataSize   = size;
    return f;
}

// A device with its data format and cooperative level set, acquired.
IDirectInputDevice7* ready(IDirectInput7* di, bool keyboard, DWORD coop = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)
{
    IDirectInputDevice7* d = createDevice(di, keyboard ? GUID_SysKeyboard : kPadInstance);
    if (!d)
        return nullptr;
    // 256 is one byte per key, 80 the size of DIJOYSTATE. The format has to come before Acquire,
    // which fails without one, and it cannot be replaced while the device is acquired.
    DIDATAFORMAT f = format(keyboard ? 256 : 80);
    EXPECT_EQ(d->lpVtbl->SetDataFormat(d, &f), DI_OK);
    EXPECT_EQ(d->lpVtbl->SetCooperativeLevel(d, nullptr, coop), DI_OK);
    EXPECT_EQ(d->lpVtbl->Acquire(d), DI_OK);
    return d;
}

// Reads a pad's state after a Poll, which answers DI_NOEFFECT when it succeeds. With poll false
// the state is the one the last Poll took. The buffer is filled with 0xAA first, so a field the
// call does not write shows up as a wrong value instead of a plausible zero.
DIJOYSTATE readPad(IDirectInputDevice7* d, bool poll = true)
{
    DIJOYSTATE st;
    memset(&st, 0xAA, sizeof st);
    if (poll) {
        EXPECT_EQ(d->lpVtbl->Poll(d), DI_NOEFFECT);
    }
    EXPECT_EQ(d->lpVtbl->GetDeviceState(d, sizeof st, &st), DI_OK);
    return st;
}

// The header stores the object before the how, the reverse of the parameters here. The whole
// structure is 24 bytes, of which the header is 16.
DIPROPRANGE range(DWORD how, DWORD obj, LONG lo, LONG hi)
{
    DIPROPRANGE r = {{sizeof r, sizeof(DIPROPHEADER), obj, how}, lo, hi};
    return r;
}

// The 20-byte counterpart of range, for properties with a single value. Dead zone and saturation
// count in ten-thousandths of the axis travel, so 5000 is half.
DIPROPDWORD word(DWORD how, DWORD obj, DWORD value)
{
    DIPROPDWORD w = {{sizeof w, sizeof(DIPROPHEADER), obj, how}, value};
    return w;
}

// DirectInput names its predefined properties by small integers passed where a GUID pointer is
// expected. The result is a number in disguise and must not be dereferenced.
const GUID* prop(uintptr_t p) { return (const GUID*)p; }
// The interface's numbers, spelt out: the game compares against these.
constexpr HRESULT   kNotFound     = (HRESULT)0x80070002u;
constexpr HRESULT   kNotAcquired  = (HRESULT)0x8007000Cu;
constexpr HRESULT   kInputLost    = (HRESULT)0x8007001Eu;
constexpr HRESULT   kAcquired     = (HRESULT)0x800700AAu;
constexpr uintptr_t kPropRange    = 4;
constexpr uintptr_t kPropDeadZone = 5;
constexpr uintptr_t kPropSaturation = 6;
constexpr HRESULT   kDeviceNotRegistered = (HRESULT)0x80040154u;
constexpr HRESULT   kUnsupported         = (HRESULT)0x80004001u;

// Filled by collect, which only appends, so it has to be cleared before each enumeration.
std::vector<DIDEVICEINSTANCEA> gListed;
// Copies the record, so the tests can look at it after the enumeration has returned. The result 1
// asks for the next device.
BOOL                           collect(const DIDEVICEINSTANCEA* info, void*)
{
    gListed.push_back(*info);
    return 1;
}

TEST(VslDinput, StartUpNamesThePadFamily)
{
    struct FamilyCase {
        PadModel    model;
        const char* line;
    };
    const FamilyCase cases[] = {
        {PadModel::Xbox360, "input: pad \"Test Xbox 360 pad\" (VID 045e PID 028e, 1 joysticks), buttons numbered as Xbox\n"},
        {PadModel::Ps4, "input: pad \"Test PS4 pad\" (VID 054c PID 05c4, 1 joysticks), buttons numbered as PlayStation 4\n"},
        {PadModel::Ps5, "input: pad \"Test DualSense\" (VID 054c PID 0ce6, 1 joysticks), buttons numbered as DualSense\n"},
        {PadModel::Plain,
         "input: pad \"Test plain stick\" (VID 1234 PID 5678, 1 joysticks), buttons numbered as generic (SDL order)\n"},
    };
    // With nothing configured both aids are on, as the two log lines expected for each pad show.
    vslConfigLoadText("", "t.ini");
    for (const FamilyCase& c : cases) {
        VirtualPad pad(c.model);
        LogCapture log;
        createDi();
        EXPECT_TRUE(log.has(c.line)) << log.text();
        EXPECT_TRUE(log.has("input: d-pad steering on (the d-pad also sets lX / lY)\n"));
        EXPECT_TRUE(log.has("input: stick 8-way snapping on\n"));
        // Without the reset the next createDi would meet an interface that has already started up
        // with this pad.
        vslInputReset();
    }
    // The loop's pads are gone by now, so start-up finds none. The vanilla option turns both aids
    // off, and their lines must be absent.
    vslConfigLoadText("[general]\nvanilla = 1\n", "t.ini");
    LogCapture log;
    createDi();
    EXPECT_TRUE(log.has("input: no pad\n"));
    EXPECT_FALSE(log.has("d-pad steering on"));
    EXPECT_FALSE(log.has("8-way"));
}

TEST(VslDinput, ServedThroughTheImportSlot)
{
    vslConfigLoadText(kNoAids, "t.ini");
    ASSERT_EQ(vslLoaderInit(), 0);
    EXPECT_EQ(*vslImportSlot("DINPUT.dll", "DirectInputCreateEx"), (VslProc)&vslStandDirectInputCreateEx);
    // The second half of the check: the slot holds the right pointer, and a call entering at the
    // thunk's address arrives at the same function.
    DirectInputCreateExFn create = (DirectInputCreateExFn)(void*)&vslImportThunk_004afc58;
    void*                 out    = nullptr;
    EXPECT_EQ(create(nullptr, 0x700, nullptr, &out, nullptr), DI_OK);
    IDirectInput7* di = (IDirectInput7*)out;
    ASSERT_NE(di, nullptr);
    createDevice(di, GUID_SysKeyboard);
}

// The counts expected here need an interface that nothing else holds when the test starts.
TEST(VslDinput, ObjectCountsAndEnumeration)
{
    vslConfigLoadText(kNoAids, "t.ini");
    VirtualPad     pad(PadModel::Xbox360);
    IDirectInput7* di = createDi();
    // A second create hands out the same object with one more reference, hence 3 after the AddRef.
    EXPECT_EQ(createDi(), di);
    EXPECT_EQ(di->lpVtbl->AddRef(di), 3u);
    EXPECT_EQ(di->lpVtbl->Release(di), 2u);
    EXPECT_EQ(di->lpVtbl->Release(di), 1u);
    EXPECT_EQ(di->lpVtbl->Release(di), 0u);
    // A release at zero stays at zero instead of wrapping round. The object remains usable too:
    // the calls below go through the same pointer.
    EXPECT_EQ(di->lpVtbl->Release(di), 0u);
    void* out = (void*)1;
    EXPECT_EQ(di->lpVtbl->QueryInterface(di, &GUID_SysKeyboard, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(di->lpVtbl->EnumDevices(di, 0, nullptr, nullptr, 0), E_INVALIDARG);
    // 0 asks for every type, 4 for joysticks, 3 for keyboards. The keyboard is not enumerated,
    // although a device can be created for it.
    for (DWORD type : {0u, 4u, 3u}) {
        gListed.clear();
        EXPECT_EQ(di->lpVtbl->EnumDevices(di, type, collect, nullptr, DIEDFL_ATTACHEDONLY), DI_OK);
        ASSERT_EQ(gListed.size(), type == 3 ? 0u : 1u) << type;
    }
    gListed.clear();
    di->lpVtbl->EnumDevices(di, 4, collect, nullptr, 0);
    // A reference into gListed, so the list must not be cleared or added to for the rest of the
    // test.
    const DIDEVICEINSTANCEA& info = gListed[0];
    // The ANSI record: 4 for the size, two GUIDs of 16, 4 for the type, two names of 260, another
    // GUID of 16 and two usages of 2 make 580.
    EXPECT_EQ(info.dwSize, 580u);
    EXPECT_EQ(memcmp(&info.guidInstance, &kPadInstance, 16), 0);
    // Product GUIDs of this form hold the product ID in the high half of the first field and the
    // vendor ID in the low half, followed by the letters PIDVID.
    const GUID product = {0x028E045E, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
    EXPECT_EQ(memcmp(&info.guidProduct, &product, 16), 0);
    // The low byte is the type that EnumDevices filters by, 4 for a joystick; the next byte is the
    // subtype, a gamepad, and 0x10000 marks a HID device. The keyboard below has type 3 and no HID
    // bit.
    EXPECT_EQ(info.dwDevType, 0x00010404u);
    EXPECT_STREQ(info.tszProductName, "Test Xbox 360 pad");
    EXPECT_STREQ(info.tszInstanceName, "Test Xbox 360 pad");
    EXPECT_EQ(info.wUsagePage, 1);
    EXPECT_EQ(info.wUsage, 5);

    // The same record from the device; the keyboard's own.
    IDirectInputDevice7* padDev = createDevice(di, kPadInstance);
    IDirectInputDevice7* keys   = createDevice(di, GUID_SysKeyboard);
    DIDEVICEINSTANCEA    got;
    // The compare covers all 580 bytes, so the filler also catches bytes left unwritten behind the
    // ends of the names.
    memset(&got, 0x55, sizeof got);
    got.dwSize = 580;
    EXPECT_EQ(padDev->lpVtbl->GetDeviceInfo(padDev, &got), DI_OK);
    EXPECT_EQ(memcmp(&got, &info, sizeof got), 0);
    EXPECT_EQ(keys->lpVtbl->GetDeviceInfo(keys, &got), DI_OK);
    EXPECT_EQ(memcmp(&got.guidInstance, &GUID_SysKeyboard, 16), 0);
    EXPECT_EQ(memcmp(&got.guidProduct, &GUID_SysKeyboard, 16), 0);
    EXPECT_EQ(got.dwDevType, 0x00000403u);
    EXPECT_STREQ(got.tszProductName, "Keyboard");
    EXPECT_EQ(got.wUsagePage, 0);
    // The caller states the record's size, and any but the full one is refused; 576 is just one
    // field short.
    got.dwSize = 576;
    EXPECT_EQ(keys->lpVtbl->GetDeviceInfo(keys, &got), E_INVALIDARG);
    EXPECT_EQ(keys->lpVtbl->GetDeviceInfo(keys, nullptr), E_INVALIDARG);
    out = (void*)1;
    EXPECT_EQ(keys->lpVtbl->QueryInterface(keys, &GUID_SysKeyboard, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

// There are eight device records. A ninth create fails until the count of one of them drops to
// zero, and the next create then gets that very record back.
TEST(VslDinput, DeviceRecords)
{
    vslConfigLoadText(kNoAids, "t.ini");
    IDirectInput7* di      = createDi();
    const GUID     unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    createDevice(di, unknown, kDeviceNotRegistered);
    createDevice(di, kPadInstance, kDeviceNotRegistered);  // no pad here

    IDirectInputDevice7* devs[8];
    for (auto& d : devs)
        d = createDevice(di, GUID_SysKeyboard);
    createDevice(di, GUID_SysKeyboard, E_INVALIDARG);
    EXPECT_EQ(devs[3]->lpVtbl->AddRef(devs[3]), 2u);
    EXPECT_EQ(devs[3]->lpVtbl->Release(devs[3]), 1u);
    createDevice(di, GUID_SysKeyboard, E_INVALIDARG);  // still alive
    EXPECT_EQ(devs[3]->lpVtbl->Release(devs[3]), 0u);
    EXPECT_EQ(createDevice(di, GUID_SysKeyboard), devs[3]);
}

TEST(VslDinput, SetPropertyRules)
{
    vslConfigLoadText(kNoAids, "t.ini");
    VirtualPad           pad(PadModel::Xbox360);
    IDirectInput7*       di   = createDi();
    IDirectInputDevice7* d    = ready(di, false);
    IDirectInputDevice7* keys = createDevice(di, GUID_SysKeyboard);

    // Each of these is wrong in one size only. The header must say 16, and the total must fit the
    // property: 20 is right for a dead zone but not for a range, 24 the other way round.
    DIPROPRANGE badHeader = range(DIPH_DEVICE, 0, -1, 1);
    badHeader.diph.dwHeaderSize = 20;
    DIPROPRANGE shortRange = range(DIPH_DEVICE, 0, -1, 1);
    shortRange.diph.dwSize = 20;
    DIPROPDWORD longWord = word(DIPH_DEVICE, 0, 5);
    longWord.diph.dwSize = 24;
    struct PropCase {
        uintptr_t           property;
        const DIPROPHEADER* header;
        HRESULT             want;
        const char*         what;
    };
    // Offsets are those of DIJOYSTATE: eight axes of 4 bytes from 0 to 28, then the hats from 32.
    // So 28 is the last axis, 30 lies inside it and 32 is no axis. An object given with
    // DIPH_DEVICE must be 0, and a range needs its low end below its high end.
    DIPROPRANGE r0 = range(DIPH_DEVICE, 4, -1, 1), r1 = range(DIPH_BYOFFSET, 28, -1, 1),
                r2 = range(DIPH_BYOFFSET, 30, -1, 1), r3 = range(DIPH_BYOFFSET, 32, -1, 1),
                r4 = range(2, 0, -1, 1), r5 = range(DIPH_DEVICE, 0, 3, 3), r6 = range(DIPH_DEVICE, 0, 3, -3);
    DIPROPDWORD w0 = word(DIPH_DEVICE, 0, 10001), w1 = word(DIPH_DEVICE, 0, 10000), w2 = word(DIPH_BYOFFSET, 8, 0);
    const PropCase cases[] = {
        {kPropRange, nullptr, E_INVALIDARG, "no header"},
        {kPropRange, &badHeader.diph, E_INVALIDARG, "header size 20"},
        {7, &w1.diph, kUnsupported, "another property"},
        {kPropRange, &shortRange.diph, E_INVALIDARG, "range of 20 bytes"},
        {kPropDeadZone, &longWord.diph, E_INVALIDARG, "dead zone of 24 bytes"},
        {kPropRange, &r0.diph, E_INVALIDARG, "DIPH_DEVICE with an object"},
        {kPropRange, &r1.diph, DI_OK, "offset 28, the second slider"},
        {kPropRange, &r2.diph, kNotFound, "offset 30"},
        {kPropRange, &r3.diph, kNotFound, "offset 32"},
        {kPropRange, &r4.diph, E_INVALIDARG, "another dwHow"},
        {kPropRange, &r5.diph, E_INVALIDARG, "empty range"},
        {kPropRange, &r6.diph, E_INVALIDARG, "reversed range"},
        {kPropDeadZone, &w0.diph, E_INVALIDARG, "dead zone above 10000"},
        {kPropSaturation, &w1.diph, DI_OK, "saturation 10000"},
        {kPropDeadZone, &w2.diph, DI_OK, "dead zone by offset, while acquired"},
    };
    // The accepted cases set a range only on the second slider and a dead zone only at offset 8,
    // so lX and lY still have their default ranges below.
    for (const PropCase& c : cases)
        EXPECT_EQ(d->lpVtbl->SetProperty(d, prop(c.property), c.header), c.want) << c.what;
    DIPROPRANGE all = range(DIPH_DEVICE, 0, -127, 127);
    // The keyboard has no axes for a range to apply to.
    EXPECT_EQ(keys->lpVtbl->SetProperty(keys, prop(kPropRange), &all.diph), kNotFound);

    // The range by offset 4 reaches lY alone.
    DIPROPRANGE ly = range(DIPH_BYOFFSET, 4, -127, 127);
    ASSERT_EQ(d->lpVtbl->SetProperty(d, prop(kPropRange), &ly.diph), DI_OK);
    DIJOYSTATE st = readPad(d);
    // At rest each axis reads the middle of its own range: 32767 in the default 0 to 65535, 0 in
    // -127 to 127.
    EXPECT_EQ(st.lX, 32767);
    EXPECT_EQ(st.lY, 0);
    // A dead zone on the whole device.
    DIPROPDWORD dz = word(DIPH_DEVICE, 0, 5000);
    ASSERT_EQ(d->lpVtbl->SetProperty(d, prop(kPropDeadZone), &dz.diph), DI_OK);
    // 16000 of 32767 is about 49 per cent of the travel, just inside the dead zone of 50, so both
    // axes read as centred. Full deflection must still reach the end of the range, 127.
    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, 16000);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 16000);
    st = readPad(d);
    EXPECT_EQ(st.lY, 0);
    EXPECT_EQ(st.lX, 32767);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, 32767);
    EXPECT_EQ(readPad(d).lY, 127);
}

TEST(VslDinput, CooperativeLevels)
{
    vslConfigLoadText(kNoAids, "t.ini");
    VirtualPad           pad(PadModel::Plain);
    IDirectInput7*       di   = createDi();
    IDirectInputDevice7* keys = createDevice(di, GUID_SysKeyboard);
    IDirectInputDevice7* joy  = createDevice(di, kPadInstance);
    struct CoopCase {
        DWORD   flags;
        HRESULT keyboard, pad;
    };
    // A level needs exactly one of exclusive and nonexclusive and exactly one of foreground and
    // background; other bits, such as 0x10, are ignored. Exclusive in the background is refused
    // for the keyboard alone.
    const CoopCase cases[] = {
        {DISCL_EXCLUSIVE | DISCL_FOREGROUND, DI_OK, DI_OK},
        {DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, DI_OK, DI_OK},
        {DISCL_EXCLUSIVE | DISCL_BACKGROUND, E_INVALIDARG, DI_OK},
        {DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, E_INVALIDARG, E_INVALIDARG},
        {DISCL_FOREGROUND, E_INVALIDARG, E_INVALIDARG},
        {DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_BACKGROUND, E_INVALIDARG, E_INVALIDARG},
        {0, E_INVALIDARG, E_INVALIDARG},
        {DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | 0x10, DI_OK, DI_OK},
    };
    for (const CoopCase& c : cases) {
        EXPECT_EQ(keys->lpVtbl->SetCooperativeLevel(keys, nullptr, c.flags), c.keyboard) << c.flags;
        EXPECT_EQ(joy->lpVtbl->SetCooperativeLevel(joy, nullptr, c.flags), c.pad) << c.flags;
    }
}

TEST(VslDinput, AcquireAndReadRules)
{
    vslConfigLoadText(kNoAids, "t.ini");
    IDirectInput7*       di = createDi();
    IDirectInputDevice7* d  = createDevice(di, GUID_SysKeyboard);
    uint8_t              keys[256];
    EXPECT_EQ(d->lpVtbl->Acquire(d), E_INVALIDARG);  // no data format
    EXPECT_EQ(d->lpVtbl->SetDataFormat(d, nullptr), E_INVALIDARG);
    DIDATAFORMAT f = format(256);
    EXPECT_EQ(d->lpVtbl->SetDataFormat(d, &f), DI_OK);
    // Foreground without SDL video: no focus to be had.
    EXPECT_EQ(d->lpVtbl->SetCooperativeLevel(d, nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    // The foreground level itself was accepted; the missing focus only shows when the device is
    // acquired.
    EXPECT_EQ(d->lpVtbl->Acquire(d), E_ACCESSDENIED);
    EXPECT_EQ(d->lpVtbl->GetDeviceState(d, 256, keys), kNotAcquired);
    EXPECT_EQ(d->lpVtbl->Poll(d), kNotAcquired);
    EXPECT_EQ(d->lpVtbl->Unacquire(d), DI_NOEFFECT);

    EXPECT_EQ(d->lpVtbl->SetCooperativeLevel(d, nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    EXPECT_EQ(d->lpVtbl->Acquire(d), DI_OK);
    EXPECT_EQ(d->lpVtbl->Acquire(d), DI_NOEFFECT);
    EXPECT_EQ(d->lpVtbl->SetDataFormat(d, &f), kAcquired);
    EXPECT_EQ(d->lpVtbl->Poll(d), DI_NOEFFECT);
    // The size asked for must equal the data format's, here 256.
    EXPECT_EQ(d->lpVtbl->GetDeviceState(d, 80, keys), E_INVALIDARG);
    // Filled with a nonzero value so that the all-zero result must have been written by the call.
    memset(keys, 0x55, sizeof keys);
    EXPECT_EQ(d->lpVtbl->GetDeviceState(d, 256, keys), DI_OK);
    uint8_t none[256] = {};
    EXPECT_EQ(memcmp(keys, none, 256), 0);
    EXPECT_EQ(d->lpVtbl->Unacquire(d), DI_OK);

    // A format of another size never reads.
    DIDATAFORMAT odd = format(100);
    EXPECT_EQ(d->lpVtbl->SetDataFormat(d, &odd), DI_OK);
    EXPECT_EQ(d->lpVtbl->Acquire(d), DI_OK);
    EXPECT_EQ(d->lpVtbl->GetDeviceState(d, 256, keys), E_INVALIDARG);
}

TEST(VslDinput, PadStatesByFamily)
{
    vslConfigLoadText(kNoAids, "t.ini");
    {
        VirtualPad           pad(PadModel::Xbox360);
        IDirectInputDevice7* d = ready(createDi(), false);
        pad.axis(SDL_GAMEPAD_AXIS_LEFTX, -32768);
        pad.axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
        pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
        pad.button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
        pad.button(SDL_GAMEPAD_BUTTON_DPAD_RIGHT, true);
        DIJOYSTATE st = readPad(d);
        EXPECT_EQ(st.lX, 0);
        EXPECT_EQ(st.lY, 32767);
        // The left trigger alone, fully pressed, takes lZ to the top of its range.
        EXPECT_EQ(st.lZ, 65535);
        // Hats count hundredths of a degree clockwise from up, so up and right together give 45
        // degrees, 4500. A centred hat reads 0xFFFFFFFF.
        EXPECT_EQ(st.rgdwPOV[0], 4500u);
        EXPECT_EQ(st.rgbButtons[0], 0x80);
        // Between polls the pad's state stands still.
        pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
        EXPECT_EQ(readPad(d, false).rgbButtons[0], 0x80);
        EXPECT_EQ(readPad(d).rgbButtons[0], 0);
        vslInputReset();
    }
    for (PadModel model : {PadModel::Ps4, PadModel::Ps5}) {
        VirtualPad           pad(model);
        IDirectInputDevice7* d = ready(createDi(), false);
        pad.axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
        pad.axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 16384);
        pad.button(SDL_GAMEPAD_BUTTON_TOUCHPAD, true);
        pad.button(SDL_GAMEPAD_BUTTON_MISC1, true);
        pad.button(SDL_GAMEPAD_BUTTON_WEST, true);
        DIJOYSTATE st = readPad(d);
        EXPECT_EQ(st.lX, 32767);  // raw 128: the middle
        EXPECT_EQ(st.lRz, 32767);
        EXPECT_EQ(st.lRx, 65535);
        // In the PlayStation numbering 0 is the west button and 13 the touchpad. The triggers are
        // buttons 6 and 7 as well as axes, and the right one counts as pressed at half travel.
        // Button 14 exists on the DualSense only.
        EXPECT_EQ(st.rgbButtons[0], 0x80);
        EXPECT_EQ(st.rgbButtons[6], 0x80);
        EXPECT_EQ(st.rgbButtons[7], 0x80);
        EXPECT_EQ(st.rgbButtons[13], 0x80);
        EXPECT_EQ(st.rgbButtons[14], model == PadModel::Ps5 ? 0x80 : 0);
        EXPECT_EQ(st.rgdwPOV[0], 0xFFFFFFFFu);
        vslInputReset();
    }
    {
        VirtualPad           pad(PadModel::Plain);
        IDirectInputDevice7* d = ready(createDi(), false);
        // This pad is driven by raw axis, button and hat numbers, which come through in SDL's
        // order: axis 2 is lZ and button 11 stays 11.
        pad.axis(2, 32767);
        pad.button(11, true);
        pad.hat(SDL_HAT_RIGHT | SDL_HAT_DOWN);
        DIJOYSTATE st = readPad(d);
        EXPECT_EQ(st.lX, 32767);
        EXPECT_EQ(st.lZ, 65535);
        EXPECT_EQ(st.lRx, 0);  // it has three axes
        EXPECT_EQ(st.rgbButtons[11], 0x80);
        EXPECT_EQ(st.rgdwPOV[0], 13500u);
    }
}

TEST(VslDinput, PadAidsFollowTheOptions)
{
    for (bool aids : {true, false}) {
        SCOPED_TRACE(aids);
        vslConfigLoadText(aids ? "" : "[general]\nvanilla = 1\n", "t.ini");
        VirtualPad           pad(PadModel::Xbox360);
        IDirectInputDevice7* d     = ready(createDi(), false);
        DIPROPRANGE          r     = range(DIPH_DEVICE, 0, -127, 127);
        DIPROPDWORD          dz    = word(DIPH_DEVICE, 0, 2000);
        ASSERT_EQ(d->lpVtbl->SetProperty(d, prop(kPropRange), &r.diph), DI_OK);
        ASSERT_EQ(d->lpVtbl->SetProperty(d, prop(kPropDeadZone), &dz.diph), DI_OK);
        pad.button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
        DIJOYSTATE st = readPad(d);
        // The d-pad steers by moving lX to the end of its range, and the hat reports the direction
        // either way.
        EXPECT_EQ(st.lX, aids ? -127 : 0);
        EXPECT_EQ(st.rgdwPOV[0], 27000u);
        pad.button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, false);
        // 28377 and 16384 are 32767 times the cosine and sine of 30 degrees. With the aids the
        // direction snaps to the nearest eighth, the diagonal, and both axes read 127. Without
        // them the dead zone of 20 per cent is cut off and the rest stretched: (0.866 - 0.2) / 0.8
        // * 127 is about 106, and (0.5 - 0.2) / 0.8 * 127 about 48.
        pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 28377);  // 30 degrees below the x axis, full deflection
        pad.axis(SDL_GAMEPAD_AXIS_LEFTY, 16384);
        st = readPad(d);
        EXPECT_EQ(st.lX, aids ? 127 : 106);
        EXPECT_EQ(st.lY, aids ? 127 : 48);
        vslInputReset();
    }
}

TEST(VslDinput, PadGoesAwayAndComesBack)
{
    vslConfigLoadText(kNoAids, "t.ini");
    VirtualPad           pad(PadModel::Ps4);
    IDirectInput7*       di = createDi();
    IDirectInputDevice7* d  = ready(di, false);
    DIJOYSTATE           st;
    readPad(d);
    pad.detach();
    // The Poll that notices the loss also ends the acquisition, so the read after it reports not
    // acquired rather than lost.
    EXPECT_EQ(d->lpVtbl->Poll(d), kInputLost);
    EXPECT_EQ(d->lpVtbl->GetDeviceState(d, 80, &st), kNotAcquired);
    EXPECT_EQ(d->lpVtbl->Acquire(d), kInputLost);
    gListed.clear();
    di->lpVtbl->EnumDevices(di, 0, collect, nullptr, 0);
    EXPECT_TRUE(gListed.empty());

    LogCapture log;
    pad.attach();
    // The same device object picks up the returned pad; its data format and cooperative level need
    // not be set again.
    EXPECT_EQ(d->lpVtbl->Acquire(d), DI_OK);
    EXPECT_TRUE(log.has("input: pad reconnected\n"));
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    EXPECT_EQ(readPad(d).rgbButtons[1], 0x80);  // cross, still numbered as a PlayStation pad
}

TEST(VslDinput, ForegroundPadNeedsFocus)
{
    vslConfigLoadText(kNoAids, "t.ini");
    VirtualPad           pad(PadModel::Xbox360);
    IDirectInputDevice7* d = createDevice(createDi(), kPadInstance);
    DIDATAFORMAT         f = format(80);
    d->lpVtbl->SetDataFormat(d, &f);
    d->lpVtbl->SetCooperativeLevel(d, nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    // A pad at the foreground level needs keyboard focus as well, and without SDL video there is
    // none.
    EXPECT_EQ(d->lpVtbl->Acquire(d), E_ACCESSDENIED);
}

// Gives each test an SDL window with keyboard focus on its own X server. The focus is checked
// before the test body runs, since a foreground device cannot be acquired without it.
class VslDinputX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.ok());
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        window = SDL_CreateWindow("input", 64, 64, 0);
        ASSERT_NE(window, nullptr);
        x.focus(window);
        ASSERT_EQ(SDL_GetKeyboardFocus(), window);
        vslConfigLoadText(kNoAids, "t.ini");
    }
    void TearDown() override
    {
        vslInputReset();
        SDL_Quit();
    }
    // As a member it is built before SetUp and destroyed after TearDown, so the server outlives
    // SDL's use of it.
    PrivateX    x;
    SDL_Window* window = nullptr;
};

TEST_F(VslDinputX11, KeysAndFocus)
{
    IDirectInputDevice7* d = ready(createDi(), true, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    ASSERT_NE(d, nullptr);
    // X keycodes are the Linux key codes plus 8: 38 is 30, or 0x1E, the DirectInput code of A.
    // Extended keys have 0x80 added to the scan code in DirectInput: right Ctrl is 0x1D + 0x80 =
    // 0x9D, keypad Enter 0x1C + 0x80 = 0x9C.
    x.press(38);   // A
    x.press(105);  // right Ctrl
    x.press(104);  // keypad Enter
    uint8_t keys[256];
    ASSERT_EQ(d->lpVtbl->GetDeviceState(d, 256, keys), DI_OK);
    uint8_t want[256] = {};
    want[0x1E] = want[0x9D] = want[0x9C] = 0x80;
    // Comparing the whole table also shows that left Ctrl and the main Enter key stay up. The
    // keyboard is read without a Poll, unlike a pad, whose state changes only when polled.
    EXPECT_EQ(memcmp(keys, want, 256), 0);
    x.release(38);
    ASSERT_EQ(d->lpVtbl->GetDeviceState(d, 256, keys), DI_OK);
    EXPECT_EQ(keys[0x1E], 0);
    EXPECT_EQ(keys[0x9D], 0x80);
    x.release(105);
    x.release(104);

    x.unfocus();
    ASSERT_EQ(SDL_GetKeyboardFocus(), nullptr);
    // The loss of focus is reported once, by whichever call meets it first, and unacquires the
    // device. Later reads say not acquired, and Acquire is denied until the focus is back.
    EXPECT_EQ(d->lpVtbl->GetDeviceState(d, 256, keys), kInputLost);
    EXPECT_EQ(d->lpVtbl->GetDeviceState(d, 256, keys), kNotAcquired);
    EXPECT_EQ(d->lpVtbl->Acquire(d), E_ACCESSDENIED);
    x.focus(window);
    EXPECT_EQ(d->lpVtbl->Acquire(d), DI_OK);
    EXPECT_EQ(d->lpVtbl->Poll(d), DI_NOEFFECT);
    x.unfocus();
    EXPECT_EQ(d->lpVtbl->Poll(d), kInputLost);
}

TEST_F(VslDinputX11, ForegroundPadLosesFocus)
{
    VirtualPad           pad(PadModel::Xbox360);
    IDirectInputDevice7* d = ready(createDi(), false, DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    ASSERT_NE(d, nullptr);
    readPad(d);
    x.unfocus();
    EXPECT_EQ(d->lpVtbl->Poll(d), kInputLost);
    EXPECT_EQ(d->lpVtbl->Acquire(d), E_ACCESSDENIED);
    // The background level ignores focus.
    d->lpVtbl->SetCooperativeLevel(d, nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    EXPECT_EQ(d->lpVtbl->Acquire(d), DI_OK);
    // The window is still unfocused here; the checks inside readPad are what show that polling and
    // reading work regardless.
    readPad(d);
}
}  // namespace
