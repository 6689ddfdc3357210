#include "platform/vslinputcheck.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/vslconfig.h"
#include "platform/vsldinput.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/virtualpad.h"

namespace {
// A stand-in for the operating system's DirectInput that answers what the test sets.
struct FakeDevice {
    // Must stay the first member: fd casts an interface pointer straight to FakeDevice, which
    // works only while both share one address.
    IDirectInputDevice7 base;
    bool                keyboard;
    bool                acquired;
    int                 refs;
};

struct Fake {
    bool       hasJoystick = true;
    HRESULT    createResult = DI_OK;
    HRESULT    pollResult   = DI_NOEFFECT;
    HRESULT    stateResult  = DI_OK;  // DI_OK: the usual rules
    uint8_t    keys[256]    = {};
    DIJOYSTATE joy          = {};
    // Counts devices whose reference count fell to zero, which shows whether the check lets go of
    // its mirrored devices.
    int        released     = 0;
    // Handed out in order through used and not freed on release, so a device's fields stay
    // readable after its last Release.
    FakeDevice devices[8]   = {};
    int        used         = 0;
} gFake;

FakeDevice* fd(IDirectInputDevice7* d) { return (FakeDevice*)d; }

HRESULT fQuery(IDirectInputDevice7*, const GUID*, void** out)
{
    *out = nullptr;
    return E_NOINTERFACE;
}
ULONG   fAddRef(IDirectInputDevice7* d) { return (ULONG)++fd(d)->refs; }
ULONG   fRelease(IDirectInputDevice7* d)
{
    if (--fd(d)->refs == 0)
        gFake.released++;
    return (ULONG)fd(d)->refs;
}
HRESULT fSetProperty(IDirectInputDevice7*, const GUID*, const DIPROPHEADER*) { return DI_OK; }
// Answers a repeated call with DI_NOEFFECT, as DirectInput does. This matters because the check
// compares result codes as well as data.
HRESULT fAcquire(IDirectInputDevice7* d)
{
    if (fd(d)->acquired)
        return DI_NOEFFECT;
    fd(d)->acquired = true;
    return DI_OK;
}
HRESULT fUnacquire(IDirectInputDevice7* d)
{
    if (!fd(d)->acquired)
        return DI_NOEFFECT;
    fd(d)->acquired = false;
    return DI_OK;
}
HRESULT fGetDeviceState(IDirectInputDevice7* d, DWORD size, void* out)
{
    // The order of these tests matters: a device that is not acquired says so even when a test has
    // forced another result through stateResult, and the size is looked at last.
    if (!fd(d)->acquired)
        return DIERR_NOTACQUIRED;
    if (gFake.stateResult != DI_OK)
        return gFake.stateResult;
    // A keyboard state is 256 bytes, one per key, and a DIJOYSTATE is 80. Insisting on the exact
    // size also keeps the copy below within its source.
    if (size != (fd(d)->keyboard ? 256u : 80u))
        return E_INVALIDARG;
    memcpy(out, fd(d)->keyboard ? (const void*)gFake.keys : (const void*)&gFake.joy, size);
    return DI_OK;
}
HRESULT fSetDataFormat(IDirectInputDevice7* d, const DIDATAFORMAT*)
{
    // Refuses a new format while the device is acquired, so the caller has to set the format
    // before Acquire, as open does.
    return fd(d)->acquired ? DIERR_ACQUIRED : DI_OK;
}
HRESULT fSetCooperativeLevel(IDirectInputDevice7*, HWND, DWORD) { return DI_OK; }
HRESULT fGetDeviceInfo(IDirectInputDevice7* d, DIDEVICEINSTANCEA* info)
{
    snprintf(info->tszProductName, sizeof info->tszProductName, "%s", fd(d)->keyboard ? "Keyboard" : "Real pad");
    // The last eight bytes spell PIDVID in ASCII after two zeros, which the log prints as
    // 0000-504944564944.
    info->guidProduct = fd(d)->keyboard ? GUID_SysKeyboard
                                        : GUID{0x028E045E, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
    info->dwDevType = fd(d)->keyboard ? 0x403 : 0x10404;
    return DI_OK;
}
HRESULT fPoll(IDirectInputDevice7* d) { return fd(d)->acquired ? gFake.pollResult : DIERR_NOTACQUIRED; }
// Fills the interface slots for which these tests need no behaviour.
HRESULT fUnused(void*) { return E_NOTIMPL; }

// The order is that of the DirectInput 7 device interface, since callers reach a method by its
// position: GetDeviceState is at index 9 and Poll at index 25. Moving an entry would send calls to
// the wrong function.
const IDirectInputDevice7Vtbl kFakeDevice = {
    fQuery,  fAddRef, fRelease, fUnused, fUnused, fUnused,  fSetProperty,  fAcquire,       fUnacquire, fGetDeviceState,
    fUnused, fSetDataFormat, fUnused, fSetCooperativeLevel, fUnused, fGetDeviceInfo, fUnused, fUnused, fUnused,
    fUnused, fUnused, fUnused, fUnused, fUnused, fUnused,  fPoll,         fUnused,        fUnused,    fUnused,
};

const GUID kRealJoystick = {0xABCDEF01, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

HRESULT diQuery(IDirectInput7*, const GUID*, void** out)
{
    *out = nullptr;
    return E_NOINTERFACE;
}
// The fake root object is static, so its references are not counted.
ULONG   diAddRef(IDirectInput7*) { return 1; }
ULONG   diRelease(IDirectInput7*) { return 0; }
HRESULT diEnum(IDirectInput7*, DWORD type, LPDIENUMDEVICESCALLBACKA callback, void* context, DWORD)
{
    // With hasJoystick false the callback is never called, yet the result is still DI_OK: an empty
    // list is not an error.
    if (type == DIDEVTYPE_JOYSTICK && gFake.hasJoystick) {
        DIDEVICEINSTANCEA info = {};
        info.dwSize            = sizeof info;
        info.guidInstance      = kRealJoystick;
        info.guidProduct       = {0x028E045E, 0, 0, {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
        snprintf(info.tszProductName, sizeof info.tszProductName, "Real pad");
        callback(&info, context);
    }
    return DI_OK;
}
HRESULT diCreateDeviceEx(IDirectInput7*, const GUID* guid, const GUID*, void** out, void*)
{
    *out = nullptr;
    if (gFake.createResult != DI_OK)
        return gFake.createResult;
    bool keyboard = memcmp(guid, &GUID_SysKeyboard, 16) == 0;
    if (!keyboard && memcmp(guid, &kRealJoystick, 16) != 0)
        return DIERR_DEVICENOTREG;
    FakeDevice* d = &gFake.devices[gFake.used++];
    d->base.lpVtbl = &kFakeDevice;
    d->keyboard    = keyboard;
    d->refs        = 1;
    *out           = d;
    return DI_OK;
}
// Again ordered by position, with EnumDevices at index 4 and CreateDeviceEx at index 9.
const IDirectInput7Vtbl kFakeDi = {diQuery, diAddRef, diRelease, fUnused, diEnum,
                                   fUnused, fUnused,  fUnused,   fUnused, diCreateDeviceEx};
IDirectInput7 gFakeDi = {&kFakeDi};

HRESULT fakeCreate(HINSTANCE, DWORD, const GUID*, void** out, void*)
{
    *out = &gFakeDi;
    return DI_OK;
}
// Takes the place of the lookup in the real DLL and knows a single function; anything else gives
// null.
void* fakeProc(const char* dll, const char* function)
{
    return strcmp(dll, "DINPUT.dll") == 0 && strcmp(function, "DirectInputCreateEx") == 0 ? (void*)fakeCreate : nullptr;
}

// Carries only the sizes. There is no object list, so it serves just for telling a keyboard format
// from a pad format.
DIDATAFORMAT format(DWORD size)
{
    DIDATAFORMAT f = {};
    f.dwSize       = sizeof f;
    f.dwDataSize   = size;
    return f;
}

// The harness on, the fake as the real side, and the game's usual set-up of both devices.
class VslInputCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        vslConfigLoadText("[input]\ndpad_steering = 0\nstick_8way = 0\n", "t.ini");
        vslCheckSetRealProc(fakeProc);
        for (int i = 0; i < 4; i++)
            gFake.joy.rgdwPOV[i] = 0xFFFFFFFFu;
    }
    void TearDown() override
    {
        vslInputReset();
        vslCheckSetRealProc(nullptr);
    }

    IDirectInputDevice7* open(bool keyboard)
    {
        void* out = nullptr;
        if (!di) {
            vslStandDirectInputCreateEx(nullptr, 0x700, nullptr, &out, nullptr);
            di = (IDirectInput7*)out;
        }
        EXPECT_EQ(di->lpVtbl->CreateDeviceEx(di, keyboard ? &GUID_SysKeyboard : &kPadInstance, nullptr, &out, nullptr),
                  DI_OK);
        IDirectInputDevice7* d = (IDirectInputDevice7*)out;
        // Remembered so that read can choose the buffer size by comparing pointers.
        if (keyboard)
            this->keyboard = d;
        DIDATAFORMAT         f = format(keyboard ? 256 : 80);
        d->lpVtbl->SetDataFormat(d, &f);
        d->lpVtbl->SetCooperativeLevel(d, nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
        if (!keyboard) {
            DIPROPRANGE r = {{sizeof r, sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, -127, 127};
            d->lpVtbl->SetProperty(d, (const GUID*)DIPROP_RANGE, &r.diph);
        }
        d->lpVtbl->Acquire(d);
        DIDEVICEINSTANCEA info = {};
        info.dwSize            = sizeof info;
        d->lpVtbl->GetDeviceInfo(d, &info);
        return d;
    }
    // Polls before each state read, as a game does. The results are ignored here; tests look at
    // the log and the counters.
    void read(IDirectInputDevice7* d, int times = 1)
    {
        for (int i = 0; i < times; i++) {
            uint8_t buffer[256];
            d->lpVtbl->Poll(d);
            d->lpVtbl->GetDeviceState(d, d == keyboard ? 256 : 80, buffer);
        }
    }
    // Counts matches that do not overlap. The part must not be empty, or the position would never
    // advance.
    static size_t count(const std::string& text, const std::string& part)
    {
        size_t n = 0;
        for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
            n++;
        return n;
    }

    // Built with the fixture, before SetUp, and destroyed after TearDown, so the switch is on for
    // the whole test.
    EnvVar         on{"VSL_INPUT_CHECK", "1"};
    IDirectInput7*       di       = nullptr;
    IDirectInputDevice7* keyboard = nullptr;
};

TEST_F(VslInputCheck, CleanAgainstAFaithfulFake)
{
    VirtualPad           pad(PadModel::Xbox360);
    LogCapture           log;
    IDirectInputDevice7* keys = open(true);
    IDirectInputDevice7* joy  = open(false);
    EXPECT_TRUE(log.has("inputcheck: DirectInput's first joystick: \"Real pad\", product GUID 028e045e-0000-0000\n"));
    EXPECT_TRUE(log.has("inputcheck: on; strict = DIK 0x80"));
    EXPECT_TRUE(log.has("s] device 0 (keyboard) mirrored\n"));
    EXPECT_TRUE(log.has("s] device 1 (pad) mirrored\n"));
    EXPECT_TRUE(log.has("device 1 info: product \"Test Xbox 360 pad\" / DirectInput \"Real pad\"; product GUID "
                        "028e045e-0000-0000-0000-504944564944 / 028e045e-0000-0000-0000-504944564944 (same); type "
                        "0x10404 / 0x10404"));

    read(keys, 3);
    read(joy, 3);
    // The pad and the fake are moved together to matching positions, so the changes are logged but
    // no difference is counted.
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
    gFake.joy.rgbButtons[0] = 0x80;
    gFake.joy.lX            = 127;
    read(joy, 2);
    EXPECT_TRUE(log.has("s] pad button 0: DirectInput down, ours down\n"));
    // The raw value is the axis moved to an unsigned range: 32767 + 32768 = 65535.
    EXPECT_TRUE(log.has("s] stick lX: DirectInput 127, ours 127 (our raw HID value 65535, centre 32768)\n"));
    EXPECT_EQ(vslCheckDifferences(), 0u);

    keys->lpVtbl->Release(keys);
    joy->lpVtbl->Release(joy);
    EXPECT_EQ(gFake.released, 2);
    log.clear();
    vslCheckSummary();
    EXPECT_TRUE(log.has("inputcheck: device 0 (keyboard): 3 reads, 3 read by both; 0 mismatches (two reads in a "
                        "row), 0 one-read differences, 0 HRESULT differences, 0 informational differences\n"))
        << log.text();
    EXPECT_TRUE(log.has("inputcheck: device 1 (pad): 5 reads, 5 read by both; 0 mismatches"));
    EXPECT_TRUE(log.has("inputcheck:   lX / lY: 0 reads differ by more than 1, largest difference 0\n"));
    // The deflection jumped from 0 to 65535 - 32768 = 32767 with nothing in between, so both sides
    // read zero up to 0 and non-zero from 32767. The stick never went left, which the X- line
    // shows as -1.
    EXPECT_TRUE(log.has("inputcheck:   X+ threshold (|raw - centre|): DirectInput 0 up to 0, non-zero from 32767; "
                        "ours 0 up to 0, non-zero from 32767\n"));
    EXPECT_TRUE(log.has("inputcheck:   X- threshold (|raw - centre|): DirectInput 0 up to -1, non-zero from -1;"));
    // The 7 fits counting each axis separately and calling it still when its raw value equals that
    // of the read before: lX in reads 2, 3 and 5, lY in reads 2 to 5.
    EXPECT_TRUE(log.has("inputcheck:   still stick: 7 reads, 0 with a different lX / lY\n"));
    EXPECT_TRUE(log.has("inputcheck: RESULT clean: 0 mismatches, 0 HRESULT differences\n"));
}

TEST_F(VslInputCheck, ChangedValuesAreCounted)
{
    VirtualPad           pad(PadModel::Xbox360);
    LogCapture           log;
    IDirectInputDevice7* keys = open(true);
    IDirectInputDevice7* joy  = open(false);

    gFake.keys[0x1E] = 0x80;  // one read only: no mismatch
    read(keys);
    gFake.keys[0x1E] = 0;
    read(keys);
    EXPECT_TRUE(log.has("s] key DIK 0x1e down (ours: up)\n"));
    EXPECT_TRUE(log.has("s] key DIK 0x1e up (ours: up)\n"));
    EXPECT_FALSE(log.has("MISMATCH"));

    gFake.keys[0x1E] = 0x80;  // two reads in a row: one mismatch
    read(keys, 2);
    EXPECT_EQ(count(log.text(), "MISMATCH"), 1u);
    EXPECT_TRUE(log.has("s] MISMATCH device 0 (keyboard) DIK 0x1e: ours 0, DirectInput 1\n"));

    gFake.joy.rgbButtons[1] = 0x80;
    gFake.joy.lX            = -20;  // ours is 0: the sign differs
    read(joy, 3);
    EXPECT_TRUE(log.has("s] pad button 1: DirectInput down, ours up\n"));
    EXPECT_EQ(count(log.text(), "MISMATCH device 1 (pad) button 1: ours 0, DirectInput 1"), 2u);
    EXPECT_EQ(count(log.text(), "MISMATCH device 1 (pad) lX: ours 0, DirectInput -20"), 2u);
    // One mismatch from the keyboard and four from the pad, where the button and lX each differ in
    // three reads: the first is a one-read difference, the next two are mismatches.
    EXPECT_EQ(vslCheckDifferences(), 5u);

    log.clear();
    vslCheckSummary();
    // The two one-read differences are the first read and the third, where the key went down
    // again; the fourth read turned the latter into a mismatch.
    EXPECT_TRUE(log.has("inputcheck: device 0 (keyboard): 4 reads, 4 read by both; 1 mismatches (two reads in a "
                        "row), 2 one-read differences, 0 HRESULT differences"));
    EXPECT_TRUE(log.has("inputcheck: device 1 (pad): 3 reads, 3 read by both; 4 mismatches (two reads in a row), 2 "
                        "one-read differences"));
    EXPECT_TRUE(log.has("inputcheck:   lX / lY: 3 reads differ by more than 1, largest difference 20\n"));
    EXPECT_TRUE(log.has("inputcheck: RESULT MISMATCHES: 5 mismatches, 0 HRESULT differences\n"));
}

TEST_F(VslInputCheck, RepeatedResultDifferencesAreDamped)
{
    VirtualPad           pad(PadModel::Xbox360);
    IDirectInputDevice7* joy = open(false);
    LogCapture           log;
    gFake.pollResult = DI_OK;
    for (int i = 0; i < 3; i++)
        joy->lpVtbl->Poll(joy);
    const char* line = "device 0 (pad) Poll: ours 0x00000001, DirectInput 0x00000000";
    // Three equal differences give two lines, the second saying that repeats are not logged, and
    // then silence.
    EXPECT_EQ(count(log.text(), line), 2u);
    EXPECT_EQ(count(log.text(), std::string(line) + " (repeats not logged)\n"), 1u);
    gFake.pollResult = 5;
    joy->lpVtbl->Poll(joy);
    gFake.pollResult = DI_OK;
    joy->lpVtbl->Poll(joy);
    EXPECT_EQ(count(log.text(), line), 3u);  // a different difference came between

    // Reads failing the same way again and again log once.
    gFake.stateResult = DIERR_INPUTLOST;
    DIJOYSTATE st;
    for (int i = 0; i < 4; i++)
        joy->lpVtbl->GetDeviceState(joy, sizeof st, &st);
    EXPECT_EQ(count(log.text(), "GetDeviceState: ours 0x00000000, DirectInput 0x8007001e"), 1u);
    // Damping affects the log only. The counter holds all five differing polls and all four
    // differing reads.
    EXPECT_EQ(vslCheckDifferences(), 9u);
}

TEST_F(VslInputCheck, StillSticksAndOtherAxes)
{
    VirtualPad           pad(PadModel::Ps4);  // 8-bit sticks
    IDirectInputDevice7* joy = open(false);
    LogCapture           log;
    gFake.joy.lY         = 1;  // ours reads 0 at rest
    gFake.joy.lZ         = 1000;
    gFake.joy.rgdwPOV[2] = 9000;
    read(joy, 5);
    // A gap of 1 on a resting axis is logged once for each raw value, not once per read.
    EXPECT_EQ(count(log.text(), "still stick lY at raw 128: DirectInput 1, ours 0"), 1u);
    EXPECT_EQ(count(log.text(), "info: lZ ours 0, DirectInput 1000 (logged once)"), 1u);
    EXPECT_EQ(count(log.text(), "info: POV 2 ours 4294967295, DirectInput 9000 (logged once)"), 1u);
    // An 8-bit stick keeps the upper byte: (300 + 32768) / 256 is 129 when rounded down, one step
    // from the centre at 128.
    pad.axis(SDL_GAMEPAD_AXIS_LEFTY, 300);  // raw 129
    gFake.joy.lY = 2;
    read(joy, 3);
    EXPECT_EQ(count(log.text(), "still stick lY at raw 129: DirectInput 2, ours 1"), 1u);
    log.clear();
    vslCheckSummary();
    // lZ and POV 2 differ in each of the 5 + 3 reads, giving 2 * 8 = 16, though each was logged
    // once.
    EXPECT_TRUE(log.has("0 HRESULT differences, 16 informational differences\n")) << log.text();
    // lX is still in 7 of the 8 reads and lY in 6, since it moved at the sixth. The fake's lY is
    // one higher in all 6 of those.
    EXPECT_TRUE(log.has("inputcheck:   still stick: 13 reads, 6 with a different lX / lY\n"));
    EXPECT_TRUE(log.has("inputcheck:   lX still raw:DirectInput 128:0\n"));
    EXPECT_TRUE(log.has("inputcheck:   lY still raw:DirectInput 128:1 129:2\n"));
}

TEST_F(VslInputCheck, WithoutARealJoystickOrDevice)
{
    gFake.hasJoystick = false;
    VirtualPad pad(PadModel::Plain);
    LogCapture log;
    open(true);
    IDirectInputDevice7* joy = open(false);
    EXPECT_TRUE(log.has("inputcheck: DirectInput lists no joystick\n"));
    EXPECT_TRUE(log.has("s] our pad device has no real counterpart (DirectInput lists no joystick)\n"));
    DIJOYSTATE st;
    EXPECT_EQ(joy->lpVtbl->GetDeviceState(joy, sizeof st, &st), DI_OK);  // the stand-in is unaffected
    gFake.createResult = DIERR_DEVICENOTREG;
    open(true);
    EXPECT_TRUE(log.has("s] real CreateDeviceEx(keyboard) failed: 0x80040154\n"));
}

TEST_F(VslInputCheck, QuietAfterThreeThousandLines)
{
    LogCapture           log;
    IDirectInputDevice7* keys = open(true);
    // The key is down for two reads and up for two, which gives three lines per four reads: down,
    // mismatch, up. So 4400 reads would give about 3300 lines, enough to pass the limit of 3000.
    for (int i = 0; i < 4400; i++) {
        gFake.keys[0x10] = i & 2 ? 0 : 0x80;
        read(keys);
    }
    EXPECT_EQ(count(log.text(), "inputcheck: ["), 3000u);
    EXPECT_EQ(count(log.text(), "inputcheck: more than 3000 lines, quiet until the summary\n"), 1u);
    log.clear();
    vslCheckSummary();
    // The summary must still appear after the limit has silenced the other lines.
    EXPECT_TRUE(log.has("inputcheck: RESULT MISMATCHES"));
}

struct SwitchCase {
    const char* value;  // null: unset
    int         on;
};
const SwitchCase kSwitchCases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"00", 0}, {"1", 1}, {"yes", 1}};

TEST(VslInputCheckSwitch, ReadFromTheEnvironment)
{
    for (const SwitchCase& c : kSwitchCases) {
        EnvVar v("VSL_INPUT_CHECK", c.value);
        // Clears the check's state so that one row's answer cannot carry over to the next.
        vslCheckReset();
        EXPECT_EQ(vslCheckEnabled(), c.on) << (c.value ? c.value : "(unset)");
    }
}

TEST(VslInputCheckSwitch, NoRealDirectInputHere)
{
    EnvVar on("VSL_INPUT_CHECK", "1");
    vslConfigLoadText("", "t.ini");
    LogCapture log;
    void*      out = nullptr;
    EXPECT_EQ(vslStandDirectInputCreateEx(nullptr, 0x700, nullptr, &out, nullptr), DI_OK);
    // A second creation, to show that the message about the missing function is not repeated.
    vslStandDirectInputCreateEx(nullptr, 0x700, nullptr, &out, nullptr);
    IDirectInput7* di = (IDirectInput7*)out;
    EXPECT_EQ(di->lpVtbl->CreateDeviceEx(di, &GUID_SysKeyboard, nullptr, &out, nullptr), DI_OK);
    // Equal first and last positions mean at most one occurrence. They are also equal when the
    // text is absent, so the line after this one proves that it is there.
    EXPECT_EQ(log.text().find("inputcheck: the real DirectInputCreateEx is not available; no check\n"),
              log.text().rfind("inputcheck: the real DirectInputCreateEx is not available; no check\n"));
    EXPECT_TRUE(log.has("inputcheck: the real DirectInputCreateEx is not available; no check\n"));
    EXPECT_FALSE(log.has("mirrored"));
    // The variable is still "1", but without a real side the check turns itself off, and its
    // summary then prints nothing.
    EXPECT_EQ(vslCheckEnabled(), 0);
    log.clear();
    vslCheckSummary();
    EXPECT_EQ(log.text(), "");
}
}  // namespace
