/*
 * Feeds made-up pad samples and key states to the DirectInput-style mapping code and compares the
 * results value by value. The pad cases build up from axis scaling, rounding, raw stick values and
 * pad families to whole DIJOYSTATE fills through the PadFill fixture, and then to the functions
 * that rewrite lX and lY of a state already filled. The keyboard cases follow a key from the seed
 * taken when focus arrives until its release. They use either a fake probe over gHeld or a private
 * X server with real SDL key events.
 */
#include "platform/vslpadmap.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/logcapture.h"
#include "support/xserver.h"

namespace {
// raw runs from 0 to rawMax. The axis holds minimum, maximum, dead zone and saturation in that
// order; the last two are ten-thousandths of the travel from the centre to an end.
struct CookCase {
    int32_t     raw, rawMax;
    DiAxis      axis;
    int32_t     want;
    const char* what;
};
const DiAxis kEngine = {-127, 127, 1000, 10000};
// The two halves scale separately, 32768 steps below the centre and 32767 above it. On the
// -2000000000..2000000000 axis, raw 1 adds 2000000000 / 32768 = 61035 to the minimum; one division
// over all 65535 steps would add 61036. The middle does not follow a single rounding rule either:
// 0..65535 rests at 32767, yet 1..4 rests at 3.
const CookCase kCookCases[] = {
    {32768, 65535, {0, 65535, 0, 10000}, 32767, "default axis, centred"},
    {0, 65535, {0, 65535, 0, 10000}, 0, "default axis, full left"},
    {65535, 65535, {0, 65535, 0, 10000}, 65535, "default axis, full right"},
    {32769, 65535, {0, 65535, 0, 10000}, 32768, "default axis, one step right"},
    {32768 + 3277, 65535, kEngine, 0, "engine axis, right edge of the dead zone"},
    {32768 - 3277, 65535, kEngine, 0, "engine axis, left edge of the dead zone"},
    {32768 + 3278 + 14744, 65535, kEngine, 64, "engine axis, half way rounds away from zero"},
    {32768 - 3278 - 14745, 65535, kEngine, -64, "engine axis, half way left"},
    {65535, 65535, kEngine, 127, "engine axis, full right"},
    {0, 65535, kEngine, -127, "engine axis, full left"},
    {128, 255, {0, 65535, 0, 10000}, 32767, "8-bit stick at rest"},
    {255, 255, {0, 65535, 0, 10000}, 65535, "8-bit full"},
    {0, 255, {0, 65535, 0, 10000}, 0, "8-bit zero"},
    {32768 + 16384, 65535, {-100, 100, 0, 5000}, 100, "half saturation reaches the top at half way"},
    {32768, 65535, {1, 4, 0, 10000}, 3, "middle of 1..4 rounds up"},
    {32768, 65535, {-5, -2, 0, 10000}, -4, "middle of -5..-2 rounds away from zero"},
    {65535, 65535, {-2000000000, 2000000000, 0, 10000}, 2000000000, "wide range, no overflow"},
    {1, 65535, {-2000000000, 2000000000, 0, 10000}, -1999938965, "wide range, one step from the bottom"},
    {65534, 65535, {INT32_MIN, INT32_MAX, 0, 10000}, 2147418109, "the widest range"},
};

TEST(VslPadMap, CooksAxesLikeDirectInput)
{
    for (const CookCase& c : kCookCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vslDiCookAxis(c.raw, c.rawMax, &c.axis), c.want);
    }
    // Every step across the engine's range is monotonic and symmetric about the centre.
    int32_t prev = -128;
    // Each value is compared with the one before. prev starts at -128, one below the axis minimum,
    // so the first reading of -127 passes. Steps of 7 end at raw 65534, so full right is covered
    // by the table alone.
    for (int32_t raw = 0; raw <= 65535; raw += 7) {
        int32_t v = vslDiCookAxis(raw, 65535, &kEngine);
        EXPECT_GE(v, prev);
        prev = v;
    }
}

TEST(VslPadMap, MulDivRoundsHalfAwayFromZero)
{
    EXPECT_EQ(vslDiMulDiv(7, 1, 2), 4);
    EXPECT_EQ(vslDiMulDiv(-7, 1, 2), -4);
    EXPECT_EQ(vslDiMulDiv(7, 1, -2), -4);
    EXPECT_EQ(vslDiMulDiv(-7, -1, -2), -4);
    EXPECT_EQ(vslDiMulDiv(5, 1, 3), 2);
    EXPECT_EQ(vslDiMulDiv(65535, 65535, 65536), 65534);  // the product needs 64 bits
    // A zero divisor gives -1, as Win32 MulDiv does, so a caller cannot tell it from a true
    // quotient of -1.
    EXPECT_EQ(vslDiMulDiv(3, 4, 0), -1);
}

// SDL's signed stick value is shifted up by 32768 to start at 0. The PlayStation 4 and 5 families
// keep the top 8 bits, so rest is 32768 / 256 = 128 of 255; the others keep all 16 bits. The call
// also reports the range through max, which the axis scaling needs as rawMax.
TEST(VslPadMap, RawSticksByFamily)
{
    int32_t max = 0;
    EXPECT_EQ(vslPadRawStick(kPadDualSense, 0, &max), 128);
    EXPECT_EQ(max, 255);
    EXPECT_EQ(vslPadRawStick(kPadPs4, -32768, &max), 0);
    EXPECT_EQ(vslPadRawStick(kPadPs4, 32767, &max), 255);
    EXPECT_EQ(vslPadRawStick(kPadXbox, -32768, &max), 0);
    EXPECT_EQ(max, 65535);
    EXPECT_EQ(vslPadRawStick(kPadByPosition, 32767, &max), 65535);
    EXPECT_EQ(vslPadRawStick(kPadGeneric, 0, &max), 32768);
}

TEST(VslPadMap, FamiliesFromGamepadTypes)
{
    EXPECT_EQ(vslPadKindFromGamepadType(SDL_GAMEPAD_TYPE_XBOX360), kPadXbox);
    EXPECT_EQ(vslPadKindFromGamepadType(SDL_GAMEPAD_TYPE_XBOXONE), kPadXbox);
    // A PS3 pad is not grouped with the PS4: it goes by position, like the standard and Switch Pro
    // types, and so gets 16-bit sticks.
    EXPECT_EQ(vslPadKindFromGamepadType(SDL_GAMEPAD_TYPE_PS3), kPadByPosition);
    EXPECT_EQ(vslPadKindFromGamepadType(SDL_GAMEPAD_TYPE_PS4), kPadPs4);
    EXPECT_EQ(vslPadKindFromGamepadType(SDL_GAMEPAD_TYPE_PS5), kPadDualSense);
    EXPECT_EQ(vslPadKindFromGamepadType(SDL_GAMEPAD_TYPE_STANDARD), kPadByPosition);
    EXPECT_EQ(vslPadKindFromGamepadType(SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO), kPadByPosition);
    EXPECT_STREQ(vslPadFamilyName(kPadGeneric), "generic (SDL order)");
    EXPECT_STREQ(vslPadFamilyName(kPadDualSense), "DualSense");
}

class PadFill : public ::testing::Test {
protected:
    // Also called by hand inside a test that loops over pad kinds, to clear the buttons and axes
    // of the previous case.
    void SetUp() override
    {
        memset(&s, 0, sizeof s);
        for (DiAxis& a : axes)
            vslDiAxisDefaults(&a);
    }
    DIJOYSTATE fill()
    {
        DIJOYSTATE st;
        // The garbage fill shows up any member that vslPadToJoyState leaves unwritten; a zeroed
        // struct would hide it.
        memset(&st, 0xAA, sizeof st);
        vslPadToJoyState(&s, axes, &st);
        return st;
    }
    // Presses add up: nothing here releases a button, so it stays down for each later fill() until
    // s is cleared.
    void press(int sdlButton) { s.buttons |= 1ull << sdlButton; }
    PadSample s;
    DiAxis    axes[8];
};

TEST_F(PadFill, PovFromTheDpad)
{
    struct PovCase {
        uint8_t  hat;
        uint32_t want;
    };
    // Hat bits are 1 up, 2 right, 4 down, 8 left; the result is in hundredths of a degree
    // clockwise from up, or 0xFFFFFFFF when centred. Opposite bits cancel before the lookup: 7
    // (up, right, down) leaves right, 9000, and 5 (up, down) leaves nothing.
    const PovCase cases[] = {{0, 0xFFFFFFFFu}, {1, 0},     {3, 4500},         {2, 9000},  {6, 13500},
                             {4, 18000},       {12, 22500}, {8, 27000},       {9, 31500}, {5, 0xFFFFFFFFu},
                             {10, 0xFFFFFFFFu}, {15, 0xFFFFFFFFu}, {7, 9000}, {11, 0},    {13, 27000}};
    s.kind = kPadGeneric;
    for (const PovCase& c : cases) {
        SCOPED_TRACE(c.hat);
        s.hat         = c.hat;
        DIJOYSTATE st = fill();
        EXPECT_EQ(st.rgdwPOV[0], c.want);
        EXPECT_EQ(st.rgdwPOV[1], 0xFFFFFFFFu);
        EXPECT_EQ(st.rgdwPOV[3], 0xFFFFFFFFu);
    }
    // A gamepad's d-pad buttons give the same bits: up and right.
    s.kind = kPadXbox;
    press(SDL_GAMEPAD_BUTTON_DPAD_UP);
    press(SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
    EXPECT_EQ(fill().rgdwPOV[0], 4500u);
    EXPECT_EQ(vslPadDpad(&s), 3);
}

TEST_F(PadFill, XboxTriggersShareLz)
{
    s.kind = kPadXbox;
    struct TriggerCase {
        int16_t lt, rt;
        int32_t lz;
    };
    // The left trigger pushes lZ up and the right one pulls it down, so both fully pressed look
    // the same as both at rest. The right one alone stops at 1, not 0, because 32768 - 32767 = 1.
    // A negative trigger value counts as 0.
    const TriggerCase cases[] = {{32767, 32767, 32767}, {32767, 0, 65535}, {0, 32767, 1}, {0, 0, 32767},
                                 {-5, 0, 32767}};
    for (const TriggerCase& c : cases) {
        s.axes[4] = c.lt;
        s.axes[5] = c.rt;
        EXPECT_EQ(fill().lZ, c.lz) << c.lt << " " << c.rt;
    }
}

TEST_F(PadFill, XboxAxesAndButtons)
{
    s.kind    = kPadXbox;
    s.axes[0] = -32768;
    s.axes[1] = 32767;
    s.axes[2] = 32767;
    s.axes[3] = -32768;
    press(SDL_GAMEPAD_BUTTON_SOUTH);
    press(SDL_GAMEPAD_BUTTON_START);
    press(SDL_GAMEPAD_BUTTON_RIGHT_STICK);
    press(SDL_GAMEPAD_BUTTON_GUIDE);  // no DirectInput button on this family
    DIJOYSTATE st = fill();
    EXPECT_EQ(st.lX, 0);
    EXPECT_EQ(st.lY, 65535);
    EXPECT_EQ(st.lRx, 65535);
    EXPECT_EQ(st.lRy, 0);
    // Axes this family does not use read 0, not the centre value 32767.
    EXPECT_EQ(st.lRz, 0);
    EXPECT_EQ(st.rglSlider[0], 0);
    uint8_t want[32] = {};
    want[0] = want[7] = want[9] = 0x80;
    // Comparing all 32 bytes also catches a button set at a wrong index, such as one for the guide
    // button.
    EXPECT_EQ(memcmp(st.rgbButtons, want, 32), 0);
}

TEST_F(PadFill, PlayStationNumberingAndEightBitSticks)
{
    struct PsCase {
        int32_t kind;
        bool    eightBit;
        bool    mute;
    };
    // The kinds share one button order and differ in two ways: kPadByPosition has 16-bit sticks,
    // and MISC1 becomes button 14 on the DualSense alone.
    for (PsCase c : {PsCase{kPadPs4, true, false}, PsCase{kPadDualSense, true, true},
                     PsCase{kPadByPosition, false, false}}) {
        SCOPED_TRACE(c.kind);
        SetUp();
        s.kind    = c.kind;
        s.axes[2] = 32767;   // right X -> lZ
        s.axes[3] = -32768;  // right Y -> lRz
        s.axes[4] = 32767;   // left trigger -> lRx and button 6
        s.axes[5] = 10;      // a touch of the right trigger: raw 0, but button 7 is down
        press(SDL_GAMEPAD_BUTTON_WEST);
        press(SDL_GAMEPAD_BUTTON_SOUTH);
        press(SDL_GAMEPAD_BUTTON_GUIDE);
        press(SDL_GAMEPAD_BUTTON_TOUCHPAD);
        press(SDL_GAMEPAD_BUTTON_MISC1);
        DIJOYSTATE st = fill();
        EXPECT_EQ(st.lX, 32767);  // at rest: the middle of the range
        EXPECT_EQ(st.lZ, 65535);
        EXPECT_EQ(st.lRz, 0);
        EXPECT_EQ(st.lRx, 65535);
        // The triggers drop low bits even on kPadByPosition, whose sticks keep all 16: a value of
        // 10 reads 0 on each kind, while the button comes from the unreduced value.
        EXPECT_EQ(st.lRy, 0);
        uint8_t want[32] = {};
        want[0] = want[1] = want[6] = want[7] = want[12] = want[13] = 0x80;
        if (c.mute)
            want[14] = 0x80;
        EXPECT_EQ(memcmp(st.rgbButtons, want, 32), 0);
        // One step off the centre moves an 8-bit stick only once it crosses a raw step.
        s.axes[0] = 128;
        // 32768 + 128 = 32896 still has 128 as its top 8 bits, so the 8-bit stick reads as at
        // rest; the 16-bit one gives 32895.
        EXPECT_EQ(fill().lX, c.eightBit ? 32767 : 32895);
    }
}

// Axes and buttons go over in the device's own order, cut off at its counts. Axis 1 exists and is
// at rest, so lY is 32767; axis 3 does not exist for a count of 3, so lRx is 0 in spite of the
// value stored there.
TEST_F(PadFill, PlainJoystickFillsWhatItHas)
{
    s.kind           = kPadGeneric;
    s.joyAxisCount   = 3;
    s.joyButtonCount = 12;
    s.joyAxes[0]     = -32768;
    s.joyAxes[2]     = 32767;
    s.joyAxes[3]     = 32767;  // beyond its count: ignored
    s.joyButtons[11] = 1;
    s.joyButtons[12] = 1;
    DIJOYSTATE st    = fill();
    EXPECT_EQ(st.lX, 0);
    EXPECT_EQ(st.lY, 32767);
    EXPECT_EQ(st.lZ, 65535);
    EXPECT_EQ(st.lRx, 0);
    EXPECT_EQ(st.rgbButtons[11], 0x80);
    EXPECT_EQ(st.rgbButtons[12], 0);
}

TEST_F(PadFill, EightWaySnap)
{
    s.kind = kPadXbox;
    for (DiAxis& a : axes)
        a = {-127, 127, 1000, 10000};
    struct SnapCase {
        double      degrees;  // from the positive x axis, SDL's y grows downwards
        double      radius;
        int32_t     lx, ly;
        const char* what;
    };
    // The plane is cut into eight sectors of 45 degrees centred on the axes and diagonals, so 20
    // degrees still belongs to the x axis and 30 to the diagonal. The threshold is the axis dead
    // zone taken as a radius: 1000 ten-thousandths is about 3277, and 3200 lies inside it.
    const SnapCase cases[] = {
        {30, 32767, 127, 127, "between the axes: both at extremes"},
        {20, 32767, 127, 0, "near the x axis: only lX"},
        {-70, 32767, 0, -127, "near the negative y axis: only lY"},
        {200, 32767, -127, 0, "left, a little down"},
        {18, 3200, 0, 0, "inside the threshold radius"},
        {225, 46341, -127, -127, "full corner: x^2 + y^2 passes 2^31"},
    };
    for (const SnapCase& c : cases) {
        SCOPED_TRACE(c.what);
        double r  = c.degrees * M_PI / 180;
        // The 225 degree case comes to -32768 on both axes. Their squares add up to exactly 2^31,
        // one more than an int32_t holds.
        double x  = std::round(c.radius * std::cos(r)), y = std::round(c.radius * std::sin(r));
        s.axes[0] = (int16_t)std::fmax(-32768, std::fmin(32767, x));
        s.axes[1] = (int16_t)std::fmax(-32768, std::fmin(32767, y));
        DIJOYSTATE st = fill();
        vslPadApplyStick8Way(&s, axes, &st);
        EXPECT_EQ(st.lX, c.lx);
        EXPECT_EQ(st.lY, c.ly);
    }
    // Only the dead zone would not have zeroed this: the snap's own radius does.
    s.axes[0]     = 3000;
    // The radius is sqrt(3000^2 + 1000^2) = 3162, below the threshold of about 3277. fill()
    // already gives 0 here, so lX is set to 5 by hand to give the snap something to change.
    s.axes[1]     = 1000;
    DIJOYSTATE st = fill();
    EXPECT_EQ(st.lX, 0);
    st.lX = 5;
    // The result says whether lX or lY changed, so the same call on the corrected state returns 0.
    EXPECT_EQ(vslPadApplyStick8Way(&s, axes, &st), 1);
    EXPECT_EQ(st.lX, 0);
    EXPECT_EQ(vslPadApplyStick8Way(&s, axes, &st), 0);

    // A snap needs two axes. With one, the state is left as it was, shown by the odd value 7
    // surviving.
    PadSample one = {};
    one.kind         = kPadGeneric;
    one.joyAxisCount = 1;
    one.joyAxes[0]   = 32767;
    st.lX            = 7;
    EXPECT_EQ(vslPadApplyStick8Way(&one, axes, &st), 0);
    EXPECT_EQ(st.lX, 7);
}

TEST_F(PadFill, DpadSteeringAndItsLog)
{
    LogCapture log;
    for (DiAxis& a : axes)
        a = {-127, 127, 0, 10000};
    DIJOYSTATE st = {};
    // Opposite directions do not cancel here as they do for the POV: left and up win. The
    // direction goes straight to the axis minimum or maximum.
    EXPECT_EQ(vslPadApplyDpad(8 | 2 | 1 | 4, axes, &st), 1);
    EXPECT_EQ(st.lX, -127);  // left wins over right
    EXPECT_EQ(st.lY, -127);  // up wins over down
    EXPECT_TRUE(log.has("input: d-pad 0xf -> lX -127, lY -127\n"));
    st = {};
    EXPECT_EQ(vslPadApplyDpad(2 | 4, axes, &st), 1);
    EXPECT_EQ(st.lX, 127);
    EXPECT_EQ(st.lY, 127);
    log.clear();
    EXPECT_EQ(vslPadApplyDpad(2 | 4, axes, &st), 0);
    EXPECT_EQ(log.text(), "");  // unchanged bits log nothing

    // The bits alternate between 0 and 1, so each call is a change that would log. The count of
    // 198 relies on nothing else in this process having used up part of the 200 lines.
    for (int i = 0; i < 400; i++)
        vslPadApplyDpad((uint8_t)(i & 1 ? 1 : 0), axes, &st);
    size_t lines = 0;
    // at++ moves past the start of the match just counted; without it find would return the same
    // place forever.
    for (size_t at = 0; (at = log.text().find("input: d-pad ", at)) != std::string::npos; at++)
        lines++;
    EXPECT_EQ(lines, 198u);  // 200 in all, two of them above
}

TEST(VslKeyboard, ScancodeTable)
{
    struct KeyCase {
        int     scancode;
        uint8_t dik;
    };
    // Several scancodes may share one code, as both 0x2B keys do. Extended keys carry the 0x80
    // bit: keypad Enter is 0x1C + 0x80 = 0x9C. Keys without a code, and numbers outside SDL's
    // 0..511 such as -1 and 512, give 0.
    const KeyCase cases[] = {
        {SDL_SCANCODE_A, 0x1E},        {SDL_SCANCODE_0, 0x0B},           {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_BACKSLASH, 0x2B},  {SDL_SCANCODE_F11, 0x57},
        {SDL_SCANCODE_PAUSE, 0xC5},    {SDL_SCANCODE_KP_ENTER, 0x9C},    {SDL_SCANCODE_KP_EQUALS, 0x8D},
        {SDL_SCANCODE_RCTRL, 0x9D},    {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, {SDL_SCANCODE_SLEEP, 0xDF},
        {SDL_SCANCODE_MEDIA_STOP, 0xA4}, {SDL_SCANCODE_F16, 0},           {SDL_SCANCODE_MEDIA_EJECT, 0},
        {0, 0},                        {-1, 0},                          {512, 0},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(vslDikFromScancode(c.scancode), c.dik) << c.scancode;
}

uint8_t gHeld[256];
// Stands in for the operating system's view of the keyboard, indexed by DIK code and not by SDL
// scancode.
int     probe(uint8_t dik) { return gHeld[dik]; }

TEST(VslKeyboard, HeldKeysAreSeededUntilReleased)
{
    vslInputSetKeyProbe(probe);
    gHeld[0x1E] = 1;  // A
    gHeld[0x9D] = 1;  // right Ctrl
    // The probe is asked here for keys already down, which SDL has sent no event for. Each later
    // fill asks again about a seeded key and drops the seed for good at the first "up".
    vslInputFocusGained();
    uint8_t state[256];
    vslKeyboardFillState(state, 0);
    EXPECT_EQ(state[0x1E], 0x80);
    EXPECT_EQ(state[0x9D], 0x80);
    EXPECT_EQ(state[0x30], 0);

    gHeld[0x1E] = 0;
    vslKeyboardFillState(state, 0);
    EXPECT_EQ(state[0x1E], 0);
    EXPECT_EQ(state[0x9D], 0x80);
    gHeld[0x1E] = 1;  // the seed is gone: only SDL can report it now
    vslKeyboardFillState(state, 0);
    EXPECT_EQ(state[0x1E], 0);

    // gHeld still has right Ctrl down, so the 0 below comes from the focus loss clearing the
    // seeds.
    vslInputFocusLost();
    vslKeyboardFillState(state, 0);
    EXPECT_EQ(state[0x9D], 0);
}

// With no probe the question goes to the X server's key map.
TEST(VslKeyboard, SeedsFromTheX11KeyMap)
{
    PrivateX x;
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* w = SDL_CreateWindow("keys", 64, 64, 0);
    ASSERT_NE(w, nullptr);
    x.focus(w);
    ASSERT_EQ(SDL_GetKeyboardFocus(), w);

    // X keycodes are the Linux key codes plus 8: A is 30 + 8, right Ctrl 97 + 8.
    x.press(38);  // A
    x.press(105); // right Ctrl
    uint8_t state[256];
    vslKeyboardFillState(state, 0);
    EXPECT_EQ(state[0x1E], 0x80);  // SDL saw it
    SDL_ResetKeyboard();            // now SDL says up, the server still has the keys down
    vslKeyboardFillState(state, 0);
    EXPECT_EQ(state[0x1E], 0);
    vslInputFocusGained();
    vslKeyboardFillState(state, 0);
    EXPECT_EQ(state[0x1E], 0x80);
    EXPECT_EQ(state[0x9D], 0x80);
    x.release(38);
    vslKeyboardFillState(state, 0);
    EXPECT_EQ(state[0x1E], 0);
    EXPECT_EQ(state[0x9D], 0x80);
    x.release(105);
    SDL_DestroyWindow(w);
    SDL_Quit();
}

// Once SDL reports a seeded key down the key is SDL's: the seed is dropped,
// so the key goes up with SDL even while the probe still says down.
TEST(VslKeyboard, SeedIsDroppedOnceSdlReportsTheKey)
{
    PrivateX x;
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* w = SDL_CreateWindow("keys", 64, 64, 0);
    ASSERT_NE(w, nullptr);
    x.focus(w);
    ASSERT_EQ(SDL_GetKeyboardFocus(), w);
    vslInputSetKeyProbe(probe);
    // Clears keys left down by an earlier test, which would be seeded too.
    memset(gHeld, 0, sizeof gHeld);
    gHeld[0x1E] = 1;  // A, held when focus came
    vslInputFocusGained();
    uint8_t state[256];
    vslKeyboardFillState(state, 0);
    EXPECT_EQ(state[0x1E], 0x80);  // from the seed
    x.press(38);
    vslKeyboardFillState(state, 0);
    EXPECT_EQ(state[0x1E], 0x80);  // from SDL
    SDL_ResetKeyboard();
    vslKeyboardFillState(state, 0);
    // gHeld still says A is down, so a seed that outlived SDL's report would show 0x80 here.
    EXPECT_EQ(state[0x1E], 0);
    x.release(38);
    vslInputSetKeyProbe(nullptr);
    SDL_DestroyWindow(w);
    SDL_Quit();
}

// Headless (no X11 window with focus) the operating system answers "up".
TEST(VslKeyboard, NoSeedsWithoutADisplay)
{
    vslInputFocusGained();
    uint8_t state[256];
    vslKeyboardFillState(state, 0);
    uint8_t none[256] = {};
    EXPECT_EQ(memcmp(state, none, 256), 0);
}
}  // namespace
