/*
 * Serves a keyboard and one pad through DirectInput-style vtables filled from SDL. The first
 * create call runs startUp, which picks live, scripted or replayed input and opens the pad.
 * Devices sit in the fixed pool gDevices and share the pad state in gPad. A caller sets a data
 * format, acquires and then reads; devGetDeviceState goes to readKeyboard or readJoystick, and
 * both test focus and connection through inputThere. Results are reported to the vslCheck
 * functions through each device's mirror, and reads and pad acquisition also pass through the
 * vslReplay functions. vslInputReset undoes all of this.
 */
#include "platform/vsldinput.h"

#include <SDL3/SDL.h>
#include <cstdio>
#include <cstring>

#include "pacing/vslpacing.h"
#include "platform/vslconfig.h"
#include "platform/vslinputcheck.h"
#include "platform/vsllog.h"
#include "platform/vslpadmap.h"

// fillDeviceInfo hands this value out and diCreateDeviceEx compares the whole GUID with it, so
// both must keep using the same constant.
const GUID kPadInstance = {0x62D4F0A0, 0xB0E5, 0x11F0, {'v', 's', 'l', 'p', 'a', 'd', 0x00, 0x01}};

namespace {
// One pool slot. The vtable pointer must stay first, because callers use the slot's address as the
// interface pointer and dev casts it back. An all-zero slot is a free one.
struct DiDevice {
    const IDirectInputDevice7Vtbl* vtbl;
    uint32_t                       inUse;
    int32_t                        refs;
    uint32_t                       isKeyboard;
    uint32_t                       acquired;
    // Data size from the last accepted SetDataFormat. Zero means no format was set, and devAcquire
    // then refuses.
    uint32_t                       formatSize;
    // Stays zero until a valid SetCooperativeLevel, and without DISCL_FOREGROUND the device is not
    // tied to window focus.
    uint32_t                       coopFlags;
    DiAxis                         axes[8];
    // What vslCheckOpen returned for this device; it goes along with each vslCheck call and must
    // be released before the slot is zeroed.
    InputMirror*                   mirror;
};

// The pad shared by all pad devices. When gamepad is set, joystick is borrowed from it and must
// not be closed separately.
struct Pad {
    SDL_Gamepad*  gamepad;
    SDL_Joystick* joystick;
    // Kept after an unplug, so padConnected can recognise the same kind of pad when it returns.
    SDL_GUID      guid;
    int32_t       kind;
    char          name[128];
    uint16_t      vendor;
    uint16_t      product;
    // Set when a pad was found at start-up or named by the recording. It stays set after an
    // unplug, which is what allows the search for a reconnect.
    int32_t       present;
};

bool          gStarted;
bool          gScripted;
bool          gReplaying;
bool          gDpadSteering;
bool          gStick8Way;
// The one interface object, handed to each caller of the create function; it is static, so
// releasing it frees nothing.
IDirectInput7 gDirectInput;
int32_t       gDiRefs;
DiDevice      gDevices[8];
Pad           gPad;

DiDevice* dev(IDirectInputDevice7* self) { return (DiDevice*)self; }

// Nothing in the program calls these slots; an answer is safer than a jump to zero.
HRESULT emptyMethod(void*) { return E_NOTIMPL; }

// SDL returns the window that has keyboard focus, so this is true for any window of the program.
bool focused() { return SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetKeyboardFocus(); }

// Foreground devices depend on window focus only while this holds; replayed and scripted runs must
// go on without it.
bool realInput() { return !gReplaying && !gScripted; }

void closePad()
{
    // Closing a gamepad also gives up the joystick obtained from it, hence the else: closing both
    // would release the joystick twice.
    if (gPad.gamepad)
        SDL_CloseGamepad(gPad.gamepad);
    else if (gPad.joystick)
        SDL_CloseJoystick(gPad.joystick);
    gPad.gamepad  = nullptr;
    gPad.joystick = nullptr;
}

// Prefers SDL's gamepad mapping and falls back to a raw joystick when the gamepad cannot be
// opened. On false a handle may still be set, so callers follow up with closePad.
bool padOpen(SDL_JoystickID id)
{
    if (SDL_IsGamepad(id)) {
        gPad.gamepad = SDL_OpenGamepad(id);
        if (gPad.gamepad) {
            gPad.joystick = SDL_GetGamepadJoystick(gPad.gamepad);
            gPad.kind     = vslPadKindFromGamepadType(SDL_GetGamepadType(gPad.gamepad));
            return gPad.joystick != nullptr;
        }
    }
    gPad.gamepad  = nullptr;
    gPad.joystick = SDL_OpenJoystick(id);
    gPad.kind     = kPadGeneric;
    return gPad.joystick != nullptr;
}

// More than a query: when the pad was lost, it closes the stale handle and tries to reopen a
// matching pad, so gPad may change during a poll, a read or an acquire.
bool padConnected()
{
    // In a replay no pad is open; the recording alone says whether there was one.
    if (gReplaying)
        return gPad.present != 0;
    if (gPad.joystick && SDL_JoystickConnected(gPad.joystick))
        return true;
    if (!gPad.present)
        return false;
    closePad();
    int             count = 0;
    SDL_JoystickID* ids   = SDL_GetJoysticks(&count);
    for (int i = 0; ids && i < count; i++) {
        SDL_GUID guid = SDL_GetJoystickGUIDForID(ids[i]);
        // An SDL joystick GUID describes the model rather than the unit, so a second pad of the
        // same model can take the lost one's place.
        if (memcmp(&guid, &gPad.guid, sizeof guid) != 0)
            continue;
        if (padOpen(ids[i]))
            vslLog("input: pad reconnected\n");
        else
            closePad();
        // Only the first match is tried, even if opening it failed; the next call searches again.
        break;
    }
    SDL_free(ids);
    return gPad.joystick != nullptr;
}

void padInfoFromPad(PadInfo* info)
{
    // Clears the whole struct first, so the unused tail of the name holds zeros and not stack
    // contents.
    memset(info, 0, sizeof *info);
    info->present = (uint32_t)gPad.present;
    info->kind    = (uint32_t)gPad.kind;
    info->vendor  = gPad.vendor;
    info->product = gPad.product;
    snprintf(info->name, sizeof info->name, "%s", gPad.name);
}

void openFirstPad()
{
    // Hints have to be set before the subsystem starts to be in force when its drivers first open
    // pads.
    SDL_SetHint("SDL_JOYSTICK_ENHANCED_REPORTS", "0");
    if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) {
        vslLog("input: SDL_InitSubSystem(GAMEPAD) failed: %s\n", SDL_GetError());
        return;
    }
    // With events off SDL no longer refreshes pad state by itself, so SDL_UpdateJoysticks must be
    // called: here before listing, later in devPoll.
    SDL_SetJoystickEventsEnabled(false);
    SDL_SetGamepadEventsEnabled(false);
    SDL_UpdateJoysticks();
    int             count = 0;
    SDL_JoystickID* ids   = SDL_GetJoysticks(&count);
    // Only the first listed joystick is tried. If it does not open, the run goes on without a pad,
    // and padConnected will not look for one since present stays 0.
    if (ids && count > 0 && padOpen(ids[0])) {
        gPad.present = 1;
        gPad.guid    = SDL_GetJoystickGUID(gPad.joystick);
        gPad.vendor  = SDL_GetJoystickVendor(gPad.joystick);
        gPad.product = SDL_GetJoystickProduct(gPad.joystick);
        const char* name = gPad.gamepad ? SDL_GetGamepadName(gPad.gamepad) : SDL_GetJoystickName(gPad.joystick);
        snprintf(gPad.name, sizeof gPad.name, "%s", name && name[0] ? name : "pad");
        vslLog("input: pad \"%s\" (VID %04x PID %04x, %d joysticks), buttons numbered as %s\n", gPad.name,
               gPad.vendor, gPad.product, count, vslPadFamilyName(gPad.kind));
    } else {
        closePad();
        vslLog("input: no pad\n");
    }
    SDL_free(ids);
}

// Runs once, until vslInputReset. Replay takes precedence over scripted keys, and scripted keys
// over a real pad.
void startUp(HINSTANCE instance, DWORD version, const GUID* iid)
{
    gStarted      = true;
    gScripted     = vslKeysScripted() != 0;
    gDpadSteering = vslConfigOption("input.dpad_steering", 1, 0) != 0;
    gStick8Way    = vslConfigOption("input.stick_8way", 1, 0) != 0;
    gReplaying    = vslReplayMode() == 2;
    if (gReplaying) {
        PadInfo info;
        memset(&info, 0, sizeof info);
        vslReplayStart(&info);
        gPad.present = (int32_t)info.present;
        gPad.kind    = (int32_t)info.kind;
        gPad.vendor  = info.vendor;
        gPad.product = info.product;
        // The recorded name may fill its array without a terminating zero, so the precision limits
        // how far it is read.
        snprintf(gPad.name, sizeof gPad.name, "%.*s", (int)sizeof info.name, info.name);
        vslLog("input: replaying a recording (VSL_REPLAY), focus ignored\n");
    } else if (gScripted) {
        vslLog("input: scripted keyboard (VSL_KEYS), no pad, focus ignored\n");
    } else {
        openFirstPad();
    }
    // This has to come after the pad was opened, because the pad's description is what gets passed
    // on here.
    if (vslReplayMode() == 1) {
        PadInfo info;
        padInfoFromPad(&info);
        vslReplayStart(&info);
    }
    if (gDpadSteering)
        vslLog("input: d-pad steering on (the d-pad also sets lX / lY)\n");
    if (gStick8Way)
        vslLog("input: stick 8-way snapping on\n");
    if (vslCheckEnabled())
        vslCheckStart(instance, version, iid);
}

// Leaves dwSize alone; the callers set or verify it. Of the device only isKeyboard matters, so
// diEnumDevices can pass a zeroed one.
void fillDeviceInfo(const DiDevice* d, DIDEVICEINSTANCEA* info)
{
    memset(info->tszInstanceName, 0, sizeof info->tszInstanceName);
    memset(info->tszProductName, 0, sizeof info->tszProductName);
    memset(&info->guidFFDriver, 0, sizeof info->guidFFDriver);
    info->wUsagePage = 0;
    info->wUsage     = 0;
    if (d->isKeyboard) {
        info->guidInstance = GUID_SysKeyboard;
        info->guidProduct  = GUID_SysKeyboard;
        info->dwDevType    = 0x00000403;
        snprintf(info->tszInstanceName, sizeof info->tszInstanceName, "Keyboard");
        snprintf(info->tszProductName, sizeof info->tszProductName, "Keyboard");
        return;
    }
    info->guidInstance = kPadInstance;
    // Packs the vendor into the low half and the product into the high half: vendor 0x1234 and
    // product 0xabcd give 0xabcd1234.
    info->guidProduct  = {(uint32_t)gPad.vendor | (uint32_t)gPad.product << 16, 0, 0,
                          {0, 0, 'P', 'I', 'D', 'V', 'I', 'D'}};
    info->dwDevType    = 0x00010404;
    snprintf(info->tszInstanceName, sizeof info->tszInstanceName, "%s", gPad.name);
    snprintf(info->tszProductName, sizeof info->tszProductName, "%s", gPad.name);
    info->wUsagePage = 1;
    info->wUsage     = 5;
}

// Whether a Poll or a read may go on; the device loses its acquisition when not.
bool inputThere(DiDevice* d)
{
    bool ok;
    // Focus counts only for a foreground device on real input. Otherwise a keyboard is always
    // there and a pad needs just its connection.
    if ((d->coopFlags & DISCL_FOREGROUND) && realInput())
        ok = focused() && (d->isKeyboard || padConnected());
    else
        ok = d->isKeyboard || padConnected();
    // Dropping the acquisition makes the loss show once: this read answers DIERR_INPUTLOST, the
    // following ones DIERR_NOTACQUIRED until the caller acquires again.
    if (!ok)
        d->acquired = 0;
    return ok;
}

// Fills either the gamepad fields or the raw joystick fields, never both; kind tells the mapping
// code which ones apply. Without an open joystick the sample stays zero apart from kind.
void readPad(PadSample* s)
{
    memset(s, 0, sizeof *s);
    s->kind = gPad.kind;
    if (!gPad.joystick)
        return;
    // A pad SDL can map but whose kind is generic is still read raw, so its buttons keep the
    // joystick's own numbering.
    if (gPad.gamepad && gPad.kind != kPadGeneric) {
        for (int i = 0; i < 6; i++)
            s->axes[i] = SDL_GetGamepadAxis(gPad.gamepad, (SDL_GamepadAxis)i);
        // Button b becomes bit b, so buttons 0 and 3 held together give 0x9.
        for (int b = 0; b < 26; b++)
            if (SDL_GetGamepadButton(gPad.gamepad, (SDL_GamepadButton)b))
                s->buttons |= 1ull << b;
        return;
    }
    int axes    = SDL_GetNumJoystickAxes(gPad.joystick);
    int buttons = SDL_GetNumJoystickButtons(gPad.joystick);
    // SDL answers -1 on failure, which becomes 0, and larger counts are cut to the sample's array
    // sizes: 12 axes are read as 8.
    s->joyAxisCount   = axes < 0 ? 0 : axes > 8 ? 8 : axes;
    s->joyButtonCount = buttons < 0 ? 0 : buttons > 32 ? 32 : buttons;
    for (int i = 0; i < s->joyAxisCount; i++)
        s->joyAxes[i] = SDL_GetJoystickAxis(gPad.joystick, i);
    for (int i = 0; i < s->joyButtonCount; i++)
        s->joyButtons[i] = SDL_GetJoystickButton(gPad.joystick, i) ? 1 : 0;
    if (SDL_GetNumJoystickHats(gPad.joystick) > 0)
        s->hat = SDL_GetJoystickHat(gPad.joystick, 0);
}

HRESULT readKeyboard(DiDevice* d, DWORD size, void* out)
{
    uint8_t state[256];
    HRESULT hr;
    // A failed read still hands this buffer to the replay code, so it must hold defined bytes.
    memset(state, 0, sizeof state);
    if (!d->acquired)
        hr = DIERR_NOTACQUIRED;
    else if (!inputThere(d))
        hr = DIERR_INPUTLOST;
    else if (size != 256 || d->formatSize != 256 || !out)
        hr = E_INVALIDARG;
    else {
        vslKeyboardFillState(state, gScripted);
        hr = DI_OK;
    }
    // Reported before the replay call, which takes hr and the state by address; the check
    // therefore sees this device's own result.
    vslCheckKeyboardState(d->mirror, hr, hr == DI_OK ? state : nullptr);
    if (size == 256)
        vslReplayDeviceState(1, &hr, state, 256);
    // Copying waits until here because the replay call may have settled the result; a failed read
    // leaves the caller's buffer untouched.
    if (hr == DI_OK && out)
        memcpy(out, state, 256);
    return hr;
}

HRESULT readJoystick(DiDevice* d, DWORD size, void* out)
{
    DIJOYSTATE state;
    PadSample  sample;
    HRESULT    hr;
    memset(&state, 0, sizeof state);
    memset(&sample, 0, sizeof sample);
    if (!d->acquired)
        hr = DIERR_NOTACQUIRED;
    else if (!inputThere(d))
        hr = DIERR_INPUTLOST;
    else if (size != 80 || d->formatSize != 80 || !out)
        hr = E_INVALIDARG;
    else {
        readPad(&sample);
        vslPadToJoyState(&sample, d->axes, &state);
        hr = DI_OK;
    }
    // The check gets the state before d-pad steering and stick snapping alter it, so those options
    // cannot show up as differences.
    vslCheckJoyState(d->mirror, hr, hr == DI_OK ? &state : nullptr, &sample);
    if (hr == DI_OK) {
        // The d-pad wins over the stick: with both options on, snapping is skipped while a d-pad
        // direction is held. With steering off dpad is 0, so snapping applies on its own.
        uint8_t dpad = gDpadSteering ? vslPadDpad(&sample) : 0;
        if (gStick8Way && dpad == 0)
            vslPadApplyStick8Way(&sample, d->axes, &state);
        if (gDpadSteering)
            vslPadApplyDpad(dpad, d->axes, &state);
    }
    // Comes after the steering options, so the state passed on already contains them.
    if (size == 80)
        vslReplayDeviceState(0, &hr, &state, 80);
    // a recording is only a file: its axes are kept where the device could have put them
    if (gReplaying) {
        // Treats the eight LONGs starting at lX as one array in the order of d->axes. With a range
        // of -1000 to 1000, a recorded 1500 becomes 1000.
        LONG* axis = &state.lX;
        for (int i = 0; i < 8; i++)
            axis[i] = axis[i] < d->axes[i].lo ? d->axes[i].lo : axis[i] > d->axes[i].hi ? d->axes[i].hi : axis[i];
    }
    if (hr == DI_OK && out)
        memcpy(out, &state, 80);
    return hr;
}

HRESULT devQueryInterface(IDirectInputDevice7*, const GUID*, void** out)
{
    if (out)
        *out = nullptr;
    return E_NOINTERFACE;
}

ULONG devAddRef(IDirectInputDevice7* self) { return (ULONG)++dev(self)->refs; }

// At zero the mirror is released first, since clearing the slot loses its pointer. Clearing also
// resets inUse, so the slot may be given to a new device and the old pointer must not be used
// again.
ULONG devRelease(IDirectInputDevice7* self)
{
    DiDevice* d = dev(self);
    if (--d->refs > 0)
        return (ULONG)d->refs;
    vslCheckRelease(d->mirror);
    memset(d, 0, sizeof *d);
    return 0;
}

HRESULT setProperty(DiDevice* d, const GUID* property, const DIPROPHEADER* h)
{
    // DirectInput's predefined properties are small integers dressed up as GUID pointers, so the
    // pointer value is compared and never dereferenced.
    uintptr_t prop = (uintptr_t)property;
    if (!h || h->dwHeaderSize != 16)
        return E_INVALIDARG;
    if (prop != DIPROP_RANGE && prop != DIPROP_DEADZONE && prop != DIPROP_SATURATION)
        return DIERR_UNSUPPORTED;
    if (d->isKeyboard)
        return DIERR_NOTFOUND;
    // The header takes 16 bytes; a range adds two LONGs for 24, the other properties one DWORD for
    // 20.
    if (h->dwSize != (prop == DIPROP_RANGE ? 24u : 20u))
        return E_INVALIDARG;
    int first, last;
    if (h->dwHow == DIPH_DEVICE && h->dwObj == 0) {
        first = 0;
        last  = 7;
    } else if (h->dwHow == DIPH_BYOFFSET) {
        // Axis offsets are 0 to 28 in steps of 4: offset 8 is axis 2, while 10 and 32 are refused.
        if (h->dwObj % 4 != 0 || h->dwObj >= 29)
            return DIERR_NOTFOUND;
        first = last = (int)(h->dwObj / 4);
    } else {
        return E_INVALIDARG;
    }
    if (prop == DIPROP_RANGE) {
        const DIPROPRANGE* r = (const DIPROPRANGE*)h;
        // Keeps lo below hi for each axis, which the clamping in readJoystick relies on.
        if (r->lMin >= r->lMax)
            return E_INVALIDARG;
        for (int i = first; i <= last; i++) {
            d->axes[i].lo = r->lMin;
            d->axes[i].hi = r->lMax;
        }
        return DI_OK;
    }
    DWORD value = ((const DIPROPDWORD*)h)->dwData;
    // DirectInput states both values in hundredths of a percent, so 10000 is the whole range.
    if (value > 10000)
        return E_INVALIDARG;
    for (int i = first; i <= last; i++) {
        if (prop == DIPROP_DEADZONE)
            d->axes[i].deadZone = (int32_t)value;
        else
            d->axes[i].saturation = (int32_t)value;
    }
    return DI_OK;
}

HRESULT devSetProperty(IDirectInputDevice7* self, const GUID* property, const DIPROPHEADER* header)
{
    DiDevice* d  = dev(self);
    HRESULT   hr = setProperty(d, property, header);
    vslCheckSetProperty(d->mirror, property, header, hr);
    return hr;
}

HRESULT devAcquire(IDirectInputDevice7* self)
{
    DiDevice* d = dev(self);
    HRESULT   hr;
    if (!d->formatSize)
        hr = E_INVALIDARG;
    else if (d->acquired)
        hr = DI_NOEFFECT;
    else if ((d->coopFlags & DISCL_FOREGROUND) && realInput() && !focused())
        hr = E_ACCESSDENIED;
    else if (!d->isKeyboard && !padConnected())
        hr = DIERR_INPUTLOST;
    else {
        d->acquired = 1;
        hr          = DI_OK;
    }
    // Sees the local outcome, before a replay can put the recorded one in its place.
    vslCheckAcquire(d->mirror, hr);
    if (!d->isKeyboard) {
        // whether the pad could be taken is part of the run, as its reads are
        vslReplayAcquire(&hr);
        // The recorded result decides here, and any success code counts, so a recorded DI_NOEFFECT
        // keeps the device acquired.
        if (gReplaying)
            d->acquired = hr >= 0;
    }
    return hr;
}

HRESULT devUnacquire(IDirectInputDevice7* self)
{
    DiDevice* d  = dev(self);
    HRESULT   hr = d->acquired ? DI_OK : DI_NOEFFECT;
    d->acquired  = 0;
    vslCheckUnacquire(d->mirror, hr);
    return hr;
}

HRESULT devGetDeviceState(IDirectInputDevice7* self, DWORD size, void* out)
{
    DiDevice* d = dev(self);
    return d->isKeyboard ? readKeyboard(d, size, out) : readJoystick(d, size, out);
}

HRESULT devSetDataFormat(IDirectInputDevice7* self, const DIDATAFORMAT* format)
{
    DiDevice* d = dev(self);
    HRESULT   hr;
    if (!format)
        hr = E_INVALIDARG;
    else if (d->acquired)
        hr = DIERR_ACQUIRED;
    else {
        // Only the size is kept. Reads have fixed layouts, 256 bytes for the keyboard and 80 for
        // the pad, and fail for any other size.
        d->formatSize = format->dwDataSize;
        hr            = DI_OK;
    }
    vslCheckSetDataFormat(d->mirror, format, hr);
    return hr;
}

HRESULT devSetCooperativeLevel(IDirectInputDevice7* self, HWND window, DWORD flags)
{
    DiDevice* d         = dev(self);
    bool      exclusive = flags & DISCL_EXCLUSIVE, shared = flags & DISCL_NONEXCLUSIVE;
    bool      fore = flags & DISCL_FOREGROUND, back = flags & DISCL_BACKGROUND;
    HRESULT   hr = E_INVALIDARG;
    // Exactly one flag of each pair must be given, and an exclusive background keyboard is
    // refused. On refusal the earlier flags stay in force.
    if (exclusive != shared && fore != back && !(d->isKeyboard && exclusive && back)) {
        d->coopFlags = flags;
        hr           = DI_OK;
    }
    vslCheckSetCooperativeLevel(d->mirror, window, flags, hr);
    return hr;
}

HRESULT devGetDeviceInfo(IDirectInputDevice7* self, DIDEVICEINSTANCEA* info)
{
    DiDevice* d = dev(self);
    // The caller has to fill in dwSize beforehand; it shows which struct layout the buffer has.
    if (!info || info->dwSize != sizeof(DIDEVICEINSTANCEA)) {
        vslCheckDeviceInfo(d->mirror, nullptr, E_INVALIDARG);
        return E_INVALIDARG;
    }
    fillDeviceInfo(d, info);
    vslCheckDeviceInfo(d->mirror, info, DI_OK);
    return DI_OK;
}

HRESULT devPoll(IDirectInputDevice7* self)
{
    DiDevice* d = dev(self);
    // Refreshes SDL's pad state before the connection test below, so an unplug is noticed in the
    // same poll.
    if (!gScripted && !d->isKeyboard)
        SDL_UpdateJoysticks();
    // A poll that works answers DI_NOEFFECT, which is a success code, so callers must not compare
    // with DI_OK.
    HRESULT hr;
    if (!d->acquired)
        hr = DIERR_NOTACQUIRED;
    else if (!inputThere(d))
        hr = DIERR_INPUTLOST;
    else
        hr = DI_NOEFFECT;
    vslCheckPoll(d->mirror, hr);
    return hr;
}

const DiUnusedMethod kEmpty = emptyMethod;

// Callers reach methods by slot position, so the order must match the interface declaration
// exactly; kEmpty holds the place of methods without an implementation.
const IDirectInputDevice7Vtbl kDeviceVtbl = {
    devQueryInterface, devAddRef,    devRelease,        kEmpty, kEmpty, kEmpty, devSetProperty,
    devAcquire,        devUnacquire, devGetDeviceState, kEmpty, devSetDataFormat, kEmpty,
    devSetCooperativeLevel, kEmpty, devGetDeviceInfo, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
    kEmpty, kEmpty, kEmpty, kEmpty, devPoll, kEmpty, kEmpty, kEmpty,
};

HRESULT diQueryInterface(IDirectInput7*, const GUID*, void** out)
{
    if (out)
        *out = nullptr;
    return E_NOINTERFACE;
}

ULONG diAddRef(IDirectInput7*) { return (ULONG)++gDiRefs; }

ULONG diRelease(IDirectInput7*)
{
    if (gDiRefs > 0)
        return (ULONG)--gDiRefs;
    return 0;
}

HRESULT diEnumDevices(IDirectInput7*, DWORD type, LPDIENUMDEVICESCALLBACKA callback, void* context, DWORD)
{
    if (!callback)
        return E_INVALIDARG;
    // Only the pad is ever listed, never the keyboard. With at most one entry, the callback's wish
    // to stop or go on makes no difference.
    if ((type == 0 || type == DIDEVTYPE_JOYSTICK) && gPad.present && padConnected()) {
        DiDevice          pad = {};
        DIDEVICEINSTANCEA info;
        memset(&info, 0, sizeof info);
        info.dwSize = sizeof info;
        fillDeviceInfo(&pad, &info);
        callback(&info, context);
    }
    return DI_OK;
}

HRESULT diCreateDeviceEx(IDirectInput7*, const GUID* guid, const GUID* iid, void** out, void*)
{
    if (!out || !guid)
        return E_INVALIDARG;
    *out          = nullptr;
    bool keyboard = memcmp(guid, &GUID_SysKeyboard, sizeof(GUID)) == 0;
    // The pad only has to have been present at start-up; it may be unplugged now, and Acquire will
    // then report the loss.
    if (!keyboard && !(gPad.present && memcmp(guid, &kPadInstance, sizeof(GUID)) == 0))
        return DIERR_DEVICENOTREG;
    for (DiDevice& d : gDevices) {
        if (d.inUse)
            continue;
        // Clears what an earlier device left, so format, flags and acquisition all start out
        // unset.
        memset(&d, 0, sizeof d);
        d.vtbl       = &kDeviceVtbl;
        d.inUse      = 1;
        d.refs       = 1;
        d.isKeyboard = keyboard;
        for (DiAxis& a : d.axes)
            vslDiAxisDefaults(&a);
        d.mirror = vslCheckOpen(keyboard, iid);
        *out     = &d;
        return DI_OK;
    }
    // Reached when all eight slots are taken; *out is already null then.
    return E_INVALIDARG;
}

const IDirectInput7Vtbl kDiVtbl = {
    diQueryInterface, diAddRef, diRelease, kEmpty, diEnumDevices, kEmpty, kEmpty, kEmpty, kEmpty, diCreateDeviceEx,
};
}  // namespace

HRESULT VSL_WINAPI vslStandDirectInputCreateEx(HINSTANCE instance, DWORD version, const GUID* iid, void** out, void*)
{
    // Start-up happens on the first call only, so the instance, version and iid of later calls
    // have no effect.
    if (!gStarted) {
        gDirectInput.lpVtbl = &kDiVtbl;
        startUp(instance, version, iid);
    }
    gDiRefs++;
    if (out)
        *out = &gDirectInput;
    return DI_OK;
}

void vslInputReset()
{
    // Order matters: the mirrors and the pad handles must be let go before the memsets below wipe
    // the pointers to them.
    for (DiDevice& d : gDevices)
        vslCheckRelease(d.mirror);
    vslCheckReset();
    closePad();
    memset(&gPad, 0, sizeof gPad);
    memset(gDevices, 0, sizeof gDevices);
    vslPadMapReset();
    gDiRefs       = 0;
    gDpadSteering = false;
    gStick8Way    = false;
    gScripted     = false;
    gReplaying    = false;
    gStarted      = false;
}
