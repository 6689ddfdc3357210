/*
 * Converts SDL keyboard and pad readings into DirectInput's layouts: 256 key bytes indexed by
 * DirectInput code, and a DIJOYSTATE with axes scaled to the caller's ranges. For keys,
 * vslKeyboardFillState maps SDL's held scancodes through a table built at compile time, then adds
 * the seeds that vslInputFocusGained took of keys held when focus arrived. For pads,
 * vslPadToJoyState rewrites the whole record from a PadSample; vslPadApplyDpad and
 * vslPadApplyStick8Way change lX and lY of a filled record, so they must run after it. The seeds,
 * key probe and d-pad log live in file globals that vslPadMapReset clears.
 */
#include "platform/vslpadmap.h"

#include <SDL3/SDL.h>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

#include "pacing/vslpacing.h"
#include "platform/vsllog.h"

namespace {
struct DikRun {
    uint16_t    first;  // SDL scancode of the first key
    const char* codes;  // DirectInput codes of the run, two hex digits each, space-separated
};

// A gap in the mapped scancodes starts a new row. Two scancodes may share a code: 49 and 50 both
// give 0x2B.
constexpr DikRun kDikRuns[] = {
    {4, "1E 30 2E 20 12 21 22 23 17 24 25 26 32 31 18 19 10 13 1F 14 16 2F 11 2D 15 2C"},
    {30, "02 03 04 05 06 07 08 09 0A 0B"},
    {40, "1C 01 0E 0F 39 0C 0D 1A 1B 2B 2B 27 28 29 33 34 35 3A"},
    {58, "3B 3C 3D 3E 3F 40 41 42 43 44 57 58 B7 46 C5 D2 C7 C9 D3 CF D1 CD CB D0 C8"},
    {83, "45 B5 37 4A 4E 9C 4F 50 51 4B 4C 4D 47 48 49 52 53 56 DD DE 8D 64 65 66"},
    {127, "A0 B0 AE"},
    {133, "B3"},
    {135, "73 70 7D 79 7B"},
    {224, "1D 2A 38 DB 9D 36 B8 DC"},
    {258, "DF"},
    {267, "99 90 A4"},
    {271, "A2"},
};

// Takes 0-9 and upper-case A-F; lower-case letters would give wrong values.
constexpr int hexDigit(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// Wraps the array so that a constexpr function can return it.
struct DikTable {
    uint8_t code[512];
};

constexpr DikTable makeDik()
{
    // Zeroed first: code 0 means that the scancode has no DirectInput key.
    DikTable t{};
    for (const DikRun& run : kDikRuns) {
        int sc = run.first;
        // Steps over two digits and a space, or just two digits at the last pair, to land on the
        // terminating zero. "1E 30" from scancode 4 sets entry 4 to 0x1E and entry 5 to 0x30.
        for (const char* p = run.codes; *p; p += (p[2] ? 3 : 2))
            t.code[sc++] = (uint8_t)(hexDigit(p[0]) * 16 + hexDigit(p[1]));
    }
    return t;
}

constexpr DikTable kDik = makeDik();

constexpr int countKeys()
{
    int n = 0;
    for (uint8_t c : kDik.code)
        n += c != 0;
    return n;
}
// Counts mapped scancodes, not distinct codes. A code dropped from a run shifts the rest of that
// run, which this and the spot checks below catch at compile time.
static_assert(countKeys() == 125);
static_assert(kDik.code[SDL_SCANCODE_A] == 0x1E && kDik.code[SDL_SCANCODE_Z] == 0x2C);
static_assert(kDik.code[SDL_SCANCODE_SLASH] == 0x35 && kDik.code[SDL_SCANCODE_UP] == 0xC8);
static_assert(kDik.code[SDL_SCANCODE_KP_PERIOD] == 0x53 && kDik.code[SDL_SCANCODE_F15] == 0x66);
static_assert(kDik.code[SDL_SCANCODE_RGUI] == 0xDC && kDik.code[SDL_SCANCODE_MEDIA_PLAY_PAUSE] == 0xA2);

// X11 key codes are Linux input codes + 8; DirectInput codes below 0x59 equal them.
struct EvdevPair {
    uint8_t dik, evdev;
};
// The codes that do not equal their Linux code. 0xC8 gives 103, so X11 key code 111.
const EvdevPair kEvdevOther[] = {
    {0x64, 183}, {0x65, 184}, {0x66, 185}, {0x70, 93},  {0x73, 89},  {0x79, 92},  {0x7B, 94},  {0x7D, 124},
    {0x8D, 117}, {0x90, 165}, {0x99, 163}, {0x9C, 96},  {0x9D, 97},  {0xA0, 113}, {0xA2, 164}, {0xA4, 166},
    {0xAE, 114}, {0xB0, 115}, {0xB3, 121}, {0xB5, 98},  {0xB7, 99},  {0xB8, 100}, {0xC5, 119}, {0xC7, 102},
    {0xC8, 103}, {0xC9, 104}, {0xCB, 105}, {0xCD, 106}, {0xCF, 107}, {0xD0, 108}, {0xD1, 109}, {0xD2, 110},
    {0xD3, 111}, {0xDB, 125}, {0xDC, 126}, {0xDD, 127}, {0xDE, 116}, {0xDF, 142},
};

const char* const kFamilyNames[] = {"generic (SDL order)", "Xbox", "PlayStation 4", "DualSense",
                                    "PlayStation by position"};
// Indexed by SDL gamepad type minus 2, from Xbox 360 to PS5; the PS3 entry is 4, numbering by
// position.
const uint8_t kKindByType[5] = {1, 1, 4, 2, 3};

// Indexed by the hat bits, in hundredths of a degree clockwise from up; -1 is centred. Opposite
// directions cancel: up with down (5) is centred, and up, right and left (11) is plain up.
const int32_t kPov[16] = {-1, 0, 9000, 4500, 18000, -1, 13500, 9000, 27000, 31500, -1, 0, 22500, 27000, 18000, -1};

struct ButtonPair {
    uint8_t sdl, di;
};
const ButtonPair kXboxButtons[] = {
    {SDL_GAMEPAD_BUTTON_SOUTH, 0},         {SDL_GAMEPAD_BUTTON_EAST, 1},           {SDL_GAMEPAD_BUTTON_WEST, 2},
    {SDL_GAMEPAD_BUTTON_NORTH, 3},         {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 4},  {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 5},
    {SDL_GAMEPAD_BUTTON_BACK, 6},          {SDL_GAMEPAD_BUTTON_START, 7},          {SDL_GAMEPAD_BUTTON_LEFT_STICK, 8},
    {SDL_GAMEPAD_BUTTON_RIGHT_STICK, 9},
};
// Buttons 6 and 7 are missing here because vslPadToJoyState sets them from the trigger axes; 14 is
// set there too, for the DualSense.
const ButtonPair kPlayStationButtons[] = {
    {SDL_GAMEPAD_BUTTON_WEST, 0},         {SDL_GAMEPAD_BUTTON_SOUTH, 1},          {SDL_GAMEPAD_BUTTON_EAST, 2},
    {SDL_GAMEPAD_BUTTON_NORTH, 3},        {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 4},  {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 5},
    {SDL_GAMEPAD_BUTTON_BACK, 8},         {SDL_GAMEPAD_BUTTON_START, 9},          {SDL_GAMEPAD_BUTTON_LEFT_STICK, 10},
    {SDL_GAMEPAD_BUTTON_RIGHT_STICK, 11}, {SDL_GAMEPAD_BUTTON_GUIDE, 12},         {SDL_GAMEPAD_BUTTON_TOUCHPAD, 13},
};

// Indexed by DirectInput code; non-zero while a key held at focus arrival has neither been
// released nor been reported by SDL.
uint8_t gSeed[256];
int (*gProbe)(uint8_t);
// This and the line count below serve the d-pad log alone.
uint8_t lastDpad;
int32_t lines;

// The X11 key map, read once per pass over the keys.
typedef int (*XQueryKeymapFn)(void* display, char keys[32]);
XQueryKeymapFn gXQueryKeymap;
// Set on the first attempt, even a failed one, so the library is not searched for again.
bool           gXLooked;
uint8_t        gEvdev[256];
char           gKeymap[32];
bool           gKeymapValid;

int64_t roundedDiv(int64_t num, int64_t den)  // num >= 0, den > 0, half away from zero
{
    return (num + den / 2) / den;
}

void osRefresh()
{
    // Cleared first, so that an early return makes osKeyDown answer "up" instead of reading an old
    // snapshot.
    gKeymapValid = false;
    const char* driver = SDL_GetCurrentVideoDriver();
    // Under another video driver, or without a focused window, no snapshot is taken, and without a
    // probe no key gets seeded.
    SDL_Window* window = driver && strcmp(driver, "x11") == 0 ? SDL_GetKeyboardFocus() : nullptr;
    if (!window)
        return;
    void* display = SDL_GetPointerProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_DISPLAY_POINTER,
                                           nullptr);
    if (!display)
        return;
    if (!gXLooked) {
        gXLooked = true;
        // SDL has the library loaded already; this only finds it.
        void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (lib)
            gXQueryKeymap = (XQueryKeymapFn)dlsym(lib, "XQueryKeymap");
        for (int k = 1; k < 0x59; k++)
            gEvdev[k] = (uint8_t)k;
        for (const EvdevPair& p : kEvdevOther)
            gEvdev[p.dik] = p.evdev;
    }
    if (gXQueryKeymap) {
        gXQueryKeymap(display, gKeymap);
        gKeymapValid = true;
    }
}

int osKeyDown(uint8_t dik)
{
    if (!gKeymapValid || !gEvdev[dik])
        return 0;
    // DirectInput code 0x1E is Linux code 30, X11 key code 38: byte 4, bit 6 of the key map. The
    // final mask also drops the sign bits of a signed char.
    int keycode = gEvdev[dik] + 8;
    return (gKeymap[keycode >> 3] >> (keycode & 7)) & 1;
}

void refreshKeys()
{
    if (!gProbe)
        osRefresh();
}

// Call refreshKeys once before a pass of these, or the answers come from an older snapshot.
int keyDown(uint8_t dik) { return gProbe ? gProbe(dik) != 0 : osKeyDown(dik); }

// Scans the scancodes instead of using a reverse table, since several can share one code.
bool sdlReportsDown(uint8_t dik)
{
    int            count = 0;
    const bool*    keys  = SDL_GetKeyboardState(&count);
    if (count > 512)
        count = 512;
    for (int sc = 1; sc < count; sc++)
        if (keys[sc] && kDik.code[sc] == dik)
            return true;
    return false;
}

// Rounds the magnitude half away from zero and then puts the sign back: -5 * 1 / 2 gives -3. A
// zero divisor gives -1.
int64_t mulDiv64(int64_t a, int64_t b, int64_t c)
{
    if (c == 0)
        return -1;
    int64_t p   = a * b;
    int64_t q   = c < 0 ? -c : c;
    int64_t mag = ((p < 0 ? -p : p) + q / 2) / q;
    return (p < 0) != (c < 0) ? -mag : mag;
}

// Scales 0..32767 to 0..255 with rounding and takes negative values as 0: 16384 gives 128.
int32_t rawTrigger(int16_t t) { return (int32_t)(((t > 0 ? t : 0) * 255 + 16383) / 32767); }

int32_t cook16(int16_t v, const DiAxis* axis) { return vslDiCookAxis(v + 32768, 65535, axis); }

int32_t cookStick(int32_t kind, int16_t v, const DiAxis* axis)
{
    int32_t rawMax = 0;
    // Must run before the return line, as it fills rawMax.
    int32_t raw    = vslPadRawStick(kind, v, &rawMax);
    return vslDiCookAxis(raw, rawMax, axis);
}
}  // namespace

const char* vslPadFamilyName(int32_t kind)
{
    return kind >= 0 && kind <= 4 ? kFamilyNames[kind] : kFamilyNames[kPadByPosition];
}

int32_t vslPadKindFromGamepadType(int type)
{
    // Relies on SDL numbering these five types consecutively; any other type falls back to
    // numbering by position.
    return type >= SDL_GAMEPAD_TYPE_XBOX360 && type <= SDL_GAMEPAD_TYPE_PS5 ? (int32_t)kKindByType[type - 2] : (int32_t)kPadByPosition;
}

int32_t vslDiMulDiv(int32_t a, int32_t b, int32_t c)
{
    return (int32_t)mulDiv64(a, b, c);
}

void vslDiAxisDefaults(DiAxis* axis) { *axis = {0, 65535, 0, 10000}; }

// Maps raw (0..m) onto lo..hi in two halves about the centre: the dead zone gives mid, saturation
// gives an end, and the stretch between is linear. With range -1000..1000, dead zone 2000,
// saturation 10000 and m 65535, raw 49152 is 16384 above centre; dzT is 6553 and satT 32767, so
// the result is 9831 * 1000 / 26214 = 375.
int32_t vslDiCookAxis(int32_t raw, int32_t m, const DiAxis* axis)
{
    int64_t lo = axis->lo, hi = axis->hi;
    int64_t c  = ((int64_t)m + 1) / 2;
    int64_t d  = raw - c;
    int64_t mid;
    // The midpoint rounds down when lo is 0 and half away from zero otherwise: 0..11 gives 5, but
    // 1..10 gives 6.
    if (lo == 0) {
        mid = hi >= 0 ? hi / 2 : -((-hi + 1) / 2);
    } else {
        int64_t s = lo + hi;
        mid       = s >= 0 ? (s + 1) / 2 : -((-s + 1) / 2);
    }
    // The halves differ in length for an odd m: 32767 steps above the centre and 32768 below for
    // 65535. Measuring each by its own length lets full saturation fall exactly on both ends.
    int64_t h    = d > 0 ? m - c : c;
    int64_t dzT  = roundedDiv((int64_t)axis->deadZone * h, 10000);
    int64_t satT = roundedDiv((int64_t)axis->saturation * h, 10000);
    if (d > 0) {
        if (d <= dzT)
            return (int32_t)mid;
        if (d >= satT)
            return (int32_t)hi;
        // Reached with dzT < d < satT, so the divisor is positive.
        return (int32_t)(mid + mulDiv64(d - dzT, hi - mid, satT - dzT));
    }
    // Saturation is tested first here but second in the upper half; the orders differ in effect
    // when satT is not above dzT.
    if (d <= -satT)
        return (int32_t)lo;
    if (d >= -dzT)
        return (int32_t)mid;
    return (int32_t)(lo + mulDiv64(d + satT, mid - lo, satT - dzT));
}

int32_t vslPadRawStick(int32_t kind, int16_t value, int32_t* rawMax)
{
    if (kind == kPadPs4 || kind == kPadDualSense) {
        if (rawMax)
            *rawMax = 255;
        // Reduces 16 bits to 8 with rounding, 257 being 65535 / 255: -32768 gives 0, 0 gives 128
        // and 32767 gives 255.
        return (value + 32896) / 257;
    }
    if (rawMax)
        *rawMax = 65535;
    return value + 32768;
}

uint8_t vslPadDpad(const PadSample* s)
{
    // The mask keeps the result within kPov's 16 entries; other kinds build the same bit layout
    // from the d-pad buttons.
    if (s->kind == kPadGeneric)
        return s->hat & 0xF;
    uint8_t bits = 0;
    if (s->buttons >> SDL_GAMEPAD_BUTTON_DPAD_UP & 1)
        bits |= 1;
    if (s->buttons >> SDL_GAMEPAD_BUTTON_DPAD_RIGHT & 1)
        bits |= 2;
    if (s->buttons >> SDL_GAMEPAD_BUTTON_DPAD_DOWN & 1)
        bits |= 4;
    if (s->buttons >> SDL_GAMEPAD_BUTTON_DPAD_LEFT & 1)
        bits |= 8;
    return bits;
}

void vslPadToJoyState(const PadSample* s, const DiAxis axes[8], DIJOYSTATE* st)
{
    memset(st, 0, sizeof *st);
    st->rgdwPOV[0] = (DWORD)kPov[vslPadDpad(s)];
    st->rgdwPOV[1] = st->rgdwPOV[2] = st->rgdwPOV[3] = 0xFFFFFFFFu;
    // Indexing from lX relies on the six axis fields lying next to each other in DIJOYSTATE.
    LONG* out = &st->lX;  // lX .. lRz in order
    switch (s->kind) {
    case kPadGeneric: {
        int n = s->joyAxisCount < 6 ? s->joyAxisCount : 6;
        for (int i = 0; i < n; i++)
            out[i] = cook16(s->joyAxes[i], &axes[i]);
        int b = s->joyButtonCount < 32 ? s->joyButtonCount : 32;
        for (int i = 0; i < b; i++)
            st->rgbButtons[i] = s->joyButtons[i] ? 0x80 : 0;
        return;
    }
    case kPadXbox: {
        st->lX = cook16(s->axes[0], &axes[0]);
        st->lY = cook16(s->axes[1], &axes[1]);
        int32_t lt = s->axes[4] > 0 ? s->axes[4] : 0, rt = s->axes[5] > 0 ? s->axes[5] : 0;
        // Both triggers share one axis: equal pulls cancel to the centre 32768, the left alone
        // reaches 65535 and the right alone 1.
        int32_t z  = lt - rt < 32767 ? lt - rt : 32767;
        st->lZ     = vslDiCookAxis(z + 32768, 65535, &axes[2]);
        st->lRx    = cook16(s->axes[2], &axes[3]);
        st->lRy    = cook16(s->axes[3], &axes[4]);
        for (const ButtonPair& p : kXboxButtons)
            st->rgbButtons[p.di] = (s->buttons >> p.sdl & 1) ? 0x80 : 0;
        return;
    }
    // Both PlayStation kinds and the by-position kind: the right stick goes to lZ and lRz, the
    // triggers to lRx and lRy.
    default:
        st->lX  = cookStick(s->kind, s->axes[0], &axes[0]);
        st->lY  = cookStick(s->kind, s->axes[1], &axes[1]);
        st->lZ  = cookStick(s->kind, s->axes[2], &axes[2]);
        st->lRx = vslDiCookAxis(rawTrigger(s->axes[4]), 255, &axes[3]);
        st->lRy = vslDiCookAxis(rawTrigger(s->axes[5]), 255, &axes[4]);
        st->lRz = cookStick(s->kind, s->axes[3], &axes[5]);
        for (const ButtonPair& p : kPlayStationButtons)
            st->rgbButtons[p.di] = (s->buttons >> p.sdl & 1) ? 0x80 : 0;
        // Any positive trigger value presses the button, even one so small that rawTrigger still
        // rounds it to 0.
        st->rgbButtons[6] = s->axes[4] > 0 ? 0x80 : 0;
        st->rgbButtons[7] = s->axes[5] > 0 ? 0x80 : 0;
        if (s->kind == kPadDualSense)
            st->rgbButtons[14] = (s->buttons >> SDL_GAMEPAD_BUTTON_MISC1 & 1) ? 0x80 : 0;
        return;
    }
}

// Overwrites an axis when the d-pad points along it and leaves the stick's value otherwise. Left
// wins over right and up over down. Returns 1 when lX or lY changed.
int vslPadApplyDpad(uint8_t dpad, const DiAxis axes[8], DIJOYSTATE* st)
{
    LONG x = st->lX, y = st->lY;
    if (dpad & 8)
        st->lX = axes[0].lo;
    else if (dpad & 2)
        st->lX = axes[0].hi;
    if (dpad & 1)
        st->lY = axes[1].lo;
    else if (dpad & 4)
        st->lY = axes[1].hi;
    // Logs changes alone, and at most 200 lines until a reset.
    if (dpad != lastDpad && lines < 200) {
        lines++;
        vslLog("input: d-pad 0x%x -> lX %d, lY %d\n", dpad, st->lX, st->lY);
    }
    lastDpad = dpad;
    return st->lX != x || st->lY != y;
}

int vslPadApplyStick8Way(const PadSample* s, const DiAxis axes[8], DIJOYSTATE* st)
{
    int64_t x, y;
    if (s->kind == kPadGeneric) {
        if (s->joyAxisCount < 2)
            return 0;
        x = s->joyAxes[0];
        y = s->joyAxes[1];
    } else {
        x = s->axes[0];
        y = s->axes[1];
    }
    LONG oldX = st->lX, oldY = st->lY;
    // 3277 squared is 10738729, so a stick within 3277 units of rest, a tenth of its travel,
    // counts as centred. Centre is written as 0, which suits axis ranges set around zero.
    if (x * x + y * y < 10738730) {
        st->lX = 0;
        st->lY = 0;
    } else {
        int64_t ax = llabs(x), ay = llabs(y);
        // 0.4142 is the tangent of 22.5 degrees, which cuts the circle into eight equal sectors.
        // With x 20000, y 8000 gives pure X (80000000 against 82840000), while y 9000 gives a
        // diagonal.
        st->lX = ax * 10000 > ay * 4142 ? (x >= 0 ? axes[0].hi : axes[0].lo) : 0;
        st->lY = ay * 10000 > ax * 4142 ? (y >= 0 ? axes[1].hi : axes[1].lo) : 0;
    }
    return st->lX != oldX || st->lY != oldY;
}

uint8_t vslDikFromScancode(int scancode) { return scancode >= 1 && scancode < 512 ? kDik.code[scancode] : 0; }

void vslKeyboardApplySeed(uint8_t state[256])
{
    bool refreshed = false;
    for (int k = 1; k < 256; k++) {
        if (!gSeed[k])
            continue;
        // Once SDL reports the key it will also report its release, so the seed is dropped and
        // does not return before the next focus gain.
        if (sdlReportsDown((uint8_t)k)) {
            gSeed[k] = 0;
            continue;
        }
        // The system is asked at most once per call, and not at all when no seed needs it.
        if (!refreshed) {
            refreshKeys();
            refreshed = true;
        }
        if (keyDown((uint8_t)k))
            state[k] = 0x80;
        else
            gSeed[k] = 0;
    }
}

void vslKeyboardFillState(uint8_t state[256], int scripted)
{
    memset(state, 0, 256);
    // Scripted keys replace the real keyboard entirely; the seeds are neither applied nor changed.
    if (scripted) {
        vslKeysFillState(state, 256);
        return;
    }
    int         count = 0;
    const bool* keys  = SDL_GetKeyboardState(&count);
    if (count > 512)
        count = 512;
    for (int sc = 1; sc < count; sc++)
        if (keys[sc] && kDik.code[sc])
            state[kDik.code[sc]] = 0x80;
    vslKeyboardApplySeed(state);
}

void vslInputFocusGained()
{
    memset(gSeed, 0, sizeof gSeed);
    refreshKeys();
    // Walks the scancodes so that just keys SDL can report later get seeded.
    for (int sc = 1; sc < 512; sc++) {
        uint8_t k = kDik.code[sc];
        if (k && keyDown(k))
            gSeed[k] = 0x80;
    }
}

// Without this, a key released while another window has focus could still hold a seed.
void vslInputFocusLost() { memset(gSeed, 0, sizeof gSeed); }

void vslInputSetKeyProbe(int (*probe)(uint8_t dik)) { gProbe = probe; }

// Leaves the X11 function and the gEvdev table in place, as they are looked up once per process.
void vslPadMapReset()
{
    memset(gSeed, 0, sizeof gSeed);
    gProbe       = nullptr;
    lastDpad     = 0;
    lines        = 0;
    gKeymapValid = false;
}
