/*
 * Describes input devices as COM objects laid out by hand: an object starts with a pointer to a
 * table of functions, and a caller passes the object back to each function as self. The usual path
 * enumerates devices through IDirectInput7, gets an IDirectInputDevice7 from CreateDeviceEx, sets
 * its data format, cooperative level and properties, acquires it, and then reads it with Poll and
 * GetDeviceState. The asserts pin record sizes and slot positions, so an edit that moves a checked
 * member stops the build instead of calling the wrong function.
 */
#pragma once
// DirectInput 7 as the carried code calls it: records, result codes and the
// two method tables, in their published layouts.
#include "compat/vslwin32.h"

#pragma pack(push, 1)
// Six axes take 24 bytes, the sliders 8, the hats 16 and the buttons 32, which makes the 80
// asserted below. GetDeviceState fills it by byte offset, so the member order is part of the
// contract.
struct DIJOYSTATE {
    LONG  lX, lY, lZ;
    LONG  lRx, lRy, lRz;
    LONG  rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE  rgbButtons[32];
};
#pragma pack(pop)
static_assert(sizeof(DIJOYSTATE) == 80);
static_assert(offsetof(DIJOYSTATE, rglSlider) == 24 && offsetof(DIJOYSTATE, rgdwPOV) == 32);
static_assert(offsetof(DIJOYSTATE, rgbButtons) == 48);

// No member needs padding, because GUID aligns to 4 bytes: the names start at 40 and 300, and the
// record ends at 580.
struct DIDEVICEINSTANCEA {
    DWORD dwSize;
    GUID  guidInstance;
    GUID  guidProduct;
    DWORD dwDevType;
    char  tszInstanceName[260];
    char  tszProductName[260];
    GUID  guidFFDriver;
    WORD  wUsagePage;
    WORD  wUsage;
};
static_assert(sizeof(DIDEVICEINSTANCEA) == 580);
static_assert(offsetof(DIDEVICEINSTANCEA, dwDevType) == 36 && offsetof(DIDEVICEINSTANCEA, tszInstanceName) == 40);
static_assert(offsetof(DIDEVICEINSTANCEA, tszProductName) == 300 && offsetof(DIDEVICEINSTANCEA, guidFFDriver) == 560);
static_assert(offsetof(DIDEVICEINSTANCEA, wUsagePage) == 576 && offsetof(DIDEVICEINSTANCEA, wUsage) == 578);

// Has to stay the first member of each property record, since SetProperty takes a pointer to the
// header. dwSize then tells how much follows: 20 bytes for one DWORD, 24 for a range.
struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD        dwData;
};
struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG         lMin;
    LONG         lMax;
};
static_assert(sizeof(DIPROPHEADER) == 16 && sizeof(DIPROPDWORD) == 20 && sizeof(DIPROPRANGE) == 24);

// The pointer makes an entry 24 bytes on a 64-bit build, 4 of them padding, so a format table must
// be built from this type and not from 32-bit offsets.
struct DIOBJECTDATAFORMAT {
    const GUID* pguid;
    DWORD       dwOfs;
    DWORD       dwType;
    DWORD       dwFlags;
};
struct DIDATAFORMAT {
    DWORD               dwSize;
    DWORD               dwObjSize;
    DWORD               dwFlags;
    DWORD               dwDataSize;
    DWORD               dwNumObjs;
    DIOBJECTDATAFORMAT* rgodf;
};
static_assert(offsetof(DIDATAFORMAT, dwDataSize) == 12);

// Success is any value that is not negative, so DI_NOEFFECT counts as success although it differs
// from DI_OK.
constexpr HRESULT DI_OK                 = 0;
constexpr HRESULT DI_NOEFFECT           = 1;
constexpr HRESULT DIERR_UNSUPPORTED     = E_NOTIMPL;
constexpr HRESULT DIERR_INVALIDPARAM    = E_INVALIDARG;
constexpr HRESULT DIERR_OTHERAPPHASPRIO = E_ACCESSDENIED;
// The 0x8007 prefix wraps a Win32 error number in the low 16 bits. The cast turns the pattern into
// a negative HRESULT, which a sign test sees as failure.
constexpr HRESULT DIERR_NOTFOUND        = (HRESULT)0x80070002u;
constexpr HRESULT DIERR_NOTACQUIRED     = (HRESULT)0x8007000Cu;
constexpr HRESULT DIERR_INPUTLOST       = (HRESULT)0x8007001Eu;
constexpr HRESULT DIERR_ACQUIRED        = (HRESULT)0x800700AAu;
constexpr HRESULT DIERR_DEVICENOTREG    = (HRESULT)0x80040154u;

// One of the first pair is combined with one of the second, for example exclusive with foreground
// as 5.
constexpr DWORD DISCL_EXCLUSIVE    = 1;
constexpr DWORD DISCL_NONEXCLUSIVE = 2;
constexpr DWORD DISCL_FOREGROUND   = 4;
constexpr DWORD DISCL_BACKGROUND   = 8;

constexpr DWORD DIDEVTYPE_JOYSTICK  = 4;
constexpr DWORD DIEDFL_ATTACHEDONLY = 1;

constexpr DWORD DIPH_DEVICE   = 0;
constexpr DWORD DIPH_BYOFFSET = 1;

// Properties travel as small integers in the GUID pointer.
constexpr uintptr_t DIPROP_RANGE      = 4;
// A value this small is no address, so whoever implements SetProperty has to compare the pointer
// and not read through it.
constexpr uintptr_t DIPROP_DEADZONE   = 5;
constexpr uintptr_t DIPROP_SATURATION = 6;

// Each source file gets its own copy of this constant, so compare GUIDs by content and not by
// address.
constexpr GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

struct IDirectInput7;
struct IDirectInputDevice7;
typedef BOOL (*LPDIENUMDEVICESCALLBACKA)(const DIDEVICEINSTANCEA* instance, void* context);
// Keeps a slot at pointer size without its real parameters. Give the slot its true signature
// before calling through it.
typedef HRESULT (*DiUnusedMethod)(void* self);

// Slots no caller of this program uses keep their place with the common shape.
struct IDirectInput7Vtbl {
    HRESULT (*QueryInterface)(IDirectInput7* self, const GUID* iid, void** out);
    ULONG (*AddRef)(IDirectInput7* self);
    ULONG (*Release)(IDirectInput7* self);
    DiUnusedMethod CreateDevice;
    HRESULT (*EnumDevices)(IDirectInput7* self, DWORD type, LPDIENUMDEVICESCALLBACKA callback, void* context,
                           DWORD flags);
    DiUnusedMethod GetDeviceStatus;
    DiUnusedMethod RunControlPanel;
    DiUnusedMethod Initialize;
    DiUnusedMethod FindDevice;
    HRESULT (*CreateDeviceEx)(IDirectInput7* self, const GUID* guid, const GUID* iid, void** out, void* outer);
};
static_assert(sizeof(IDirectInput7Vtbl) == 10 * sizeof(void*));
static_assert(offsetof(IDirectInput7Vtbl, EnumDevices) == 4 * sizeof(void*));
static_assert(offsetof(IDirectInput7Vtbl, CreateDeviceEx) == 9 * sizeof(void*));

// A slot's index is its place in this list, so new signatures replace entries and are not inserted
// between them.
struct IDirectInputDevice7Vtbl {
    HRESULT (*QueryInterface)(IDirectInputDevice7* self, const GUID* iid, void** out);
    ULONG (*AddRef)(IDirectInputDevice7* self);
    ULONG (*Release)(IDirectInputDevice7* self);
    DiUnusedMethod GetCapabilities;
    DiUnusedMethod EnumObjects;
    DiUnusedMethod GetProperty;
    HRESULT (*SetProperty)(IDirectInputDevice7* self, const GUID* property, const DIPROPHEADER* header);
    HRESULT (*Acquire)(IDirectInputDevice7* self);
    HRESULT (*Unacquire)(IDirectInputDevice7* self);
    // The size has to agree with dwDataSize of the format set before, 80 for a DIJOYSTATE.
    HRESULT (*GetDeviceState)(IDirectInputDevice7* self, DWORD size, void* out);
    DiUnusedMethod GetDeviceData;
    HRESULT (*SetDataFormat)(IDirectInputDevice7* self, const DIDATAFORMAT* format);
    DiUnusedMethod SetEventNotification;
    HRESULT (*SetCooperativeLevel)(IDirectInputDevice7* self, HWND window, DWORD flags);
    DiUnusedMethod GetObjectInfo;
    HRESULT (*GetDeviceInfo)(IDirectInputDevice7* self, DIDEVICEINSTANCEA* instance);
    DiUnusedMethod RunControlPanel;
    DiUnusedMethod Initialize;
    DiUnusedMethod CreateEffect;
    DiUnusedMethod EnumEffects;
    DiUnusedMethod GetEffectInfo;
    DiUnusedMethod GetForceFeedbackState;
    DiUnusedMethod SendForceFeedbackCommand;
    DiUnusedMethod EnumCreatedEffectObjects;
    DiUnusedMethod Escape;
    HRESULT (*Poll)(IDirectInputDevice7* self);
    DiUnusedMethod SendDeviceData;
    DiUnusedMethod EnumEffectsInFile;
    DiUnusedMethod WriteEffectToFile;
};
static_assert(sizeof(IDirectInputDevice7Vtbl) == 29 * sizeof(void*));
static_assert(offsetof(IDirectInputDevice7Vtbl, SetProperty) == 6 * sizeof(void*));
static_assert(offsetof(IDirectInputDevice7Vtbl, GetDeviceState) == 9 * sizeof(void*));
static_assert(offsetof(IDirectInputDevice7Vtbl, SetDataFormat) == 11 * sizeof(void*));
static_assert(offsetof(IDirectInputDevice7Vtbl, SetCooperativeLevel) == 13 * sizeof(void*));
static_assert(offsetof(IDirectInputDevice7Vtbl, GetDeviceInfo) == 15 * sizeof(void*));
static_assert(offsetof(IDirectInputDevice7Vtbl, Poll) == 25 * sizeof(void*));

// An implementation can keep its own fields behind lpVtbl, as long as the table pointer stays
// first.
struct IDirectInput7 {
    const IDirectInput7Vtbl* lpVtbl;
};
struct IDirectInputDevice7 {
    const IDirectInputDevice7Vtbl* lpVtbl;
};

typedef HRESULT (*DirectInputCreateExFn)(HINSTANCE instance, DWORD version, const GUID* iid, void** out, void* outer);
