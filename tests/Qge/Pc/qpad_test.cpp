/*
 * Checks the engine's pads from raw key and stick input to the slots, button word and edge masks
 * that a poll leaves behind. The fixture focuses a window on a private X server; a test then
 * starts the engine's input with an optional virtual pad, creates pads, activates them and
 * alternates input with qpadPoll. Keys enter as X key codes through the server, sticks and buttons
 * through the virtual pad. One table turns an expected slot into its button bit. The input has to
 * be destroyed before it can be started again.
 */
#include "Qge/Pc/qpad.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "Qge/Pc/qinput.h"
#include "platform/vslconfig.h"
#include "platform/vsldinput.h"
#include "platform/vslpadmap.h"
#include "support/logcapture.h"
#include "support/virtualpad.h"
#include "support/xserver.h"

namespace {
using ::testing::ExitedWithCode;

// SetUp loads this text before each fixture test, so they all begin from the same input settings.
const char kNoAids[] = "[input]\ndpad_steering = 0\nstick_8way = 0\n";

// X key codes (Linux input codes + 8).
enum XKey {
    // Left has the Linux code 105, so X sends 113; Escape has 1, so X sends 9.
    kXEsc = 9, kX3 = 12, kX4 = 13, kXW = 25, kXE = 26, kXR = 27, kXI = 31, kXReturn = 36, kXD = 40, kXS = 39,
    kXF = 41, kXH = 43, kXJ = 44, kXK = 45, kXL = 46, kXZ = 52, kXX = 53, kXC = 54, kXV = 55, kXB = 56, kXN = 57,
    kXM = 58, kXSpace = 65, kXUp = 111, kXLeft = 113, kXRight = 114, kXDown = 116,
};

// The button word bit each slot sets.
int bitOf(int slot)
{
    // Slots 0 to 3, 18 and 19 have no bit. Callers shift 1u by the result and a shift by -1 is
    // undefined, so they must pass one of the other slots. Slot 9 gives 5, for example, and so the
    // mask 32.
    const int8_t bits[22] = {-1, -1, -1, -1, 2, 3, 0, 1, 4, 5, 6, 7, 16, 17, 8, 9, 10, 11, -1, -1, 14, 15};
    return bits[slot];
}

// The engine's pads on the DirectInput stand-in, in a focused window of a private X server.
class Qpad : public ::testing::Test {
protected:
    // The server is a member and is constructed before this runs, so it is there when SDL starts
    // its video. The focus is checked because the pads read nothing without it.
    void SetUp() override
    {
        ASSERT_TRUE(x.ok());
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
        window = SDL_CreateWindow("pads", 64, 64, 0);
        ASSERT_NE(window, nullptr);
        x.focus(window);
        ASSERT_EQ(SDL_GetKeyboardFocus(), window);
        vslConfigLoadText(kNoAids, "t.ini");
        setenv("VSL_DEBUG_OUTPUT", "1", 1);  // the engine's prints reach the log
    }
    // Works from the engine outwards: the input goes while the virtual pad and SDL still exist,
    // then the pad, then SDL, which takes the window with it. The X server is a member and
    // outlives them all.
    void TearDown() override
    {
        qinputDestroy();
        vslInputReset();
        pad.reset();
        SDL_Quit();
    }
    // The engine starts its input with the pad (if any) already attached.
    void start(std::unique_ptr<VirtualPad> attached = nullptr)
    {
        pad = std::move(attached);
        // A failed ASSERT returns from this helper and not from the test, which runs on and is
        // reported as failed.
        ASSERT_EQ(qinputCreate(), 1);
    }
    void tap(int key, bool down)
    {
        if (down)
            x.press(key);
        else
            x.release(key);
    }

    PrivateX                    x;
    SDL_Window*                 window = nullptr;
    std::unique_ptr<VirtualPad> pad;
};

struct KeyCase {
    int xkey;
    int slot;
};
// In both maps slots 4 to 7 are left, right, up and down. Up therefore sets slot 6, which is
// button bit 0.
const KeyCase kFirstMap[] = {
    {kXLeft, 4}, {kXRight, 5}, {kXUp, 6}, {kXDown, 7}, {kXE, 8}, {kXS, 9}, {kXF, 10}, {kXD, 11},
    {kXW, 14}, {kX3, 16}, {kXR, 15}, {kX4, 17}, {kXEsc, 12}, {kXReturn, 13}, {kXSpace, 20},
};
// Slots 12 and 13 have no key here, so Escape and Return must leave the second pad untouched.
const KeyCase kSecondMap[] = {
    {kXJ, 4}, {kXL, 5}, {kXI, 6}, {kXK, 7}, {kXZ, 8}, {kXX, 9}, {kXC, 10}, {kXV, 11},
    {kXB, 14}, {kXN, 16}, {kXM, 15}, {kXH, 17}, {kXSpace, 20},
};

// Each key of both maps sets its slot and its button, in both pads' one poll of the keyboard.
TEST_F(Qpad, TwoKeyboardPadsReadTheirOwnMaps)
{
    start();
    QpadDevice* first  = qpadCreateDevice(1);
    QpadDevice* second = qpadCreateDevice(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(qpadGetDevice(0), second);  // newest first
    EXPECT_EQ(qpadGetDevice(1), first);
    EXPECT_EQ(qpadGetDevice(2), nullptr);
    EXPECT_EQ(first->type, 1u);
    EXPECT_EQ(first->flags & 1, 1u);
    qtwOnActivate();
    for (int which = 0; which < 2; which++) {
        QpadDevice* p     = which ? second : first;
        QpadDevice* other = which ? first : second;
        const std::vector<KeyCase> keys = which ? std::vector<KeyCase>(std::begin(kSecondMap), std::end(kSecondMap))
                                                : std::vector<KeyCase>(std::begin(kFirstMap), std::end(kFirstMap));
        for (const KeyCase& c : keys) {
            SCOPED_TRACE(testing::Message() << "map " << which << " key " << c.xkey);
            x.press(c.xkey);
            qpadPoll();
            // All 22 slots are compared, so a key that also reaches a slot it does not own fails
            // the test.
            for (int s = 0; s < 22; s++)
                EXPECT_EQ(p->slots[s], s == c.slot ? 1.0f : 0.0f) << s;
            EXPECT_EQ(p->buttons, 1u << bitOf(c.slot));
            EXPECT_EQ(p->changed, 1u << bitOf(c.slot));
            EXPECT_EQ(p->released, 0u);
            EXPECT_EQ(other->buttons != 0, c.slot == 20);  // Space is in both maps
            x.release(c.xkey);
            // The poll after a release reports the edge: the bit leaves buttons but stands in both
            // changed and released. For Left that is 4 in each. The poll after it finds nothing
            // new and changed returns to 0.
            qpadPoll();
            EXPECT_EQ(p->buttons, 0u);
            EXPECT_EQ(p->changed, 1u << bitOf(c.slot));
            EXPECT_EQ(p->released, 1u << bitOf(c.slot));
            qpadPoll();
            EXPECT_EQ(p->changed, 0u);
        }
    }
}

TEST_F(Qpad, JoystickPadWithoutAJoystickFallsBackToTheKeyboard)
{
    start();
    LogCapture  log;
    QpadDevice* p = qpadCreateDevice(0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(log.has("PCINPUT: Could not create controller\n")) << log.text();
    // The failed joystick open does not fail the creation. The pad keeps the type it was asked
    // for, 0, but reads the first key map.
    EXPECT_EQ(p->type, 0u);
    qtwOnActivate();
    x.press(kXLeft);
    qpadPoll();
    EXPECT_EQ(p->slots[4], 1.0f);
    EXPECT_EQ(p->buttons, 1u << 2);
    x.release(kXLeft);
    // A key map of its own: Q for slot 8.
    const uint8_t map[] = {0x10, 8, 255};
    // A map is a list of key and slot pairs ended by 255. Key 0x10 is 16, which is also the Linux
    // code of Q, so the X code to press is 24.
    EXPECT_EQ(qpadSetKeyMap(p, map), 1);
    x.press(24);  // Q
    qpadPoll();
    EXPECT_EQ(p->buttons, 1u << 4);
    x.release(24);
    EXPECT_EQ(qpadSetKeyMap(nullptr, map), 0);
    // Kind 3 creates nothing and leaves the list as it was, so p is still the newest pad.
    EXPECT_EQ(qpadCreateDevice(3), nullptr);
    EXPECT_EQ(qpadGetDevice(0), p);
    EXPECT_EQ(qpadDestroyDevice(p), 1);
    EXPECT_EQ(qpadGetDevice(0), nullptr);
}

// The smallest deflection whose slot differs between the double product the
// pads use and a plain float division.
int precisionProbe()
{
    // The scale 1/127 is rounded to float before it is widened, so multiplying by it can round to
    // another float than dividing by 127 does. A result of 0 means that no deflection from 1 to
    // 126 tells the two apart, which would make the test below worthless; it asserts against that.
    for (int k = 1; k < 127; k++)
        if ((float)(k * (double)(1.0f / 127.0f)) != (float)k / 127.0f)
            return k;
    return 0;
}

// The raw 16-bit stick value that the engine's axis (range -127..127, dead zone 10%) cooks to lX.
int16_t rawFor(int lX)
{
    const DiAxis axis = {-127, 127, 1000, 10000};
    // Searches upward, so the result is the lowest raw value that cooks to lX. The cooking takes 0
    // to 65535 and the virtual pad takes signed values, hence the subtraction: 32768 becomes 0. No
    // match also returns 0.
    for (int raw = 0; raw <= 65535; raw++)
        if (vslDiCookAxis(raw, 65535, &axis) == lX)
            return (int16_t)(raw - 32768);
    return 0;
}

TEST_F(Qpad, JoystickAxesAndButtons)
{
    start(std::make_unique<VirtualPad>(PadModel::Xbox360));
    QpadDevice* p = qpadCreateDevice(0);
    ASSERT_NE(p, nullptr);
    const uint8_t map[] = {0x1E, 8, 255};
    EXPECT_EQ(qpadSetKeyMap(p, map), 0) << "a joystick-only pad has no keys";
    qtwOnActivate();

    const int k = precisionProbe();
    ASSERT_NE(k, 0);
    ASSERT_NE(rawFor(k), 0);
    struct AxisCase {
        int16_t raw;
        int     slot;
        float   want;
    };
    // Slots are given for the X axis, negative to 4 and positive to 5, and want is the size of the
    // deflection without its sign. A deflection of 64 gives about 0.504. The raw value 3000 is
    // about 9% of the half range, just under the 10% dead zone.
    const AxisCase cases[] = {
        {-32768, 4, 1.0f},
        {32767, 5, 1.0f},
        {rawFor(64), 5, (float)(64 * (double)(1.0f / 127.0f))},
        {rawFor(k), 5, (float)(k * (double)(1.0f / 127.0f))},
        {rawFor(-k), 4, (float)(k * (double)(1.0f / 127.0f))},
        {3000, -1, 0.0f},  // inside the dead zone
    };
    for (int axisIndex : {SDL_GAMEPAD_AXIS_LEFTX, SDL_GAMEPAD_AXIS_LEFTY})
        for (const AxisCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "axis " << axisIndex << " raw " << c.raw);
            pad->axis(axisIndex, c.raw);
            qpadPoll();
            // The Y axis uses the pair two slots further on, so 4 becomes 6 and 5 becomes 7. The
            // dead zone case keeps -1, which matches no slot in the loop and must not reach bitOf.
            const int slot = c.slot < 0 ? -1 : axisIndex == SDL_GAMEPAD_AXIS_LEFTX ? c.slot : c.slot + 2;
            for (int s = 0; s < 22; s++)
                EXPECT_EQ(p->slots[s], s == slot ? c.want : 0.0f) << s;
            // The button bit is set at a partial deflection too, such as 64 of 127.
            EXPECT_EQ(p->buttons, slot < 0 ? 0u : 1u << bitOf(slot));
            pad->axis(axisIndex, 0);
        }

    // Xbox numbering through the default map.
    const int kButtons[][2] = {{SDL_GAMEPAD_BUTTON_NORTH, 8},  {SDL_GAMEPAD_BUTTON_SOUTH, 9},
                               {SDL_GAMEPAD_BUTTON_WEST, 10},  {SDL_GAMEPAD_BUTTON_EAST, 11},
                               {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 14}, {SDL_GAMEPAD_BUTTON_BACK, 16},
                               {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 15}, {SDL_GAMEPAD_BUTTON_START, 17},
                               {SDL_GAMEPAD_BUTTON_LEFT_STICK, 21}, {SDL_GAMEPAD_BUTTON_RIGHT_STICK, 20}};
    for (const auto& b : kButtons) {
        SCOPED_TRACE(b[0]);
        pad->button(b[0], true);
        qpadPoll();
        EXPECT_EQ(p->slots[b[1]], 1.0f);
        EXPECT_EQ(p->buttons, 1u << bitOf(b[1]));
        pad->button(b[0], false);
        qpadPoll();
        EXPECT_EQ(p->released, 1u << bitOf(b[1]));
    }
    // The keyboard is not read by this pad.
    x.press(kXLeft);
    qpadPoll();
    EXPECT_EQ(p->buttons, 0u);
    x.release(kXLeft);
}

TEST_F(Qpad, ProfilesByNameAndProduct)
{
    struct ProfileCase {
        const char* name;
        uint16_t    vendor, product;
        int         slotOfButton4;  // default map 4 -> 14, SideWinder 4 -> 8
    };
    const ProfileCase cases[] = {
        {"Gravis GamePad Pro", 0x1234, 0x0001, 14},
        {"Gravis GrIP", 0x1234, 0x0001, 14},
        {"Microsoft SideWinder game pad", 0x1234, 0x0001, 8},
        {"Microsoft SideWinder (Auto Detect)", 0x1234, 0x0001, 8},
        {"Some stick", 0x045E, 0x0026, 8},
        {"Gravis GamePad Pro", 0x045E, 0x0026, 8},  // both match: the later profile wins
        {"Microsoft SideWinder Game Pad", 0x1234, 0x0001, 14},  // names match exactly
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(std::make_unique<VirtualPad>(c.name, c.vendor, c.product));
        QpadDevice* p = qpadCreateDevice(0);
        ASSERT_NE(p, nullptr);
        qtwOnActivate();
        // Button 4 is the probe because the two maps disagree on it: slot 14 gives bit 8, slot 8
        // gives bit 4.
        pad->button(4, true);
        qpadPoll();
        EXPECT_EQ(p->buttons, 1u << bitOf(c.slotOfButton4));
        // Same order as in TearDown. Without the destroy, the next pass would end the process in
        // qinputCreate, as InputStartsOnce shows.
        qinputDestroy();
        vslInputReset();
        pad.reset();
    }

    // Every button of the SideWinder map.
    start(std::make_unique<VirtualPad>("Microsoft SideWinder game pad", 0x1234, 0x0001));
    QpadDevice* p = qpadCreateDevice(0);
    ASSERT_NE(p, nullptr);
    qtwOnActivate();
    const int kSideWinder[][2] = {{4, 8}, {3, 9}, {1, 10}, {0, 11}, {6, 14}, {7, 15}, {8, 20}, {9, 21}};
    for (const auto& b : kSideWinder) {
        SCOPED_TRACE(b[0]);
        pad->button(b[0], true);
        qpadPoll();
        EXPECT_EQ(p->slots[b[1]], 1.0f);
        EXPECT_EQ(p->buttons, 1u << bitOf(b[1]));
        pad->button(b[0], false);
        qpadPoll();
        EXPECT_EQ(p->buttons, 0u);
    }
}

// One joystick serves one pad: the next one reads the keyboard until the joystick is free.
TEST_F(Qpad, AJoystickIsNeverOpenedTwice)
{
    start(std::make_unique<VirtualPad>(PadModel::Xbox360));
    QpadDevice* first = qpadCreateDevice(2);
    LogCapture  log;
    QpadDevice* second = qpadCreateDevice(0);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(log.has("PCINPUT: Could not create controller\n"));
    qtwOnActivate();
    pad->button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    x.press(kXJ);  // second key map
    x.press(kXLeft);
    qpadPoll();
    // South is slot 9, bit 5, and Left is slot 4, bit 2, so the first pad reads 36. The second pad
    // is on the second key map, where J is slot 4.
    EXPECT_EQ(first->buttons, (1u << 5) | (1u << 2));  // its joystick and its keys together
    EXPECT_EQ(second->buttons, 1u << 2);
    x.release(kXJ);
    x.release(kXLeft);
    // A null map is accepted, while a null pad makes the same call return 0.
    EXPECT_EQ(qpadSetKeyMap(second, nullptr), 1);

    qpadDestroyDevice(first);
    log.clear();
    QpadDevice* third = qpadCreateDevice(0);
    EXPECT_FALSE(log.has("Could not create controller"));
    qtwOnActivate();
    qpadPoll();
    // South has been held since before the first pad was destroyed, so the new owner of the
    // joystick sees it at once.
    EXPECT_EQ(third->buttons, 1u << 5);
}

// Input lost with the focus comes back at the next poll that has it again, with
// or without the activation handlers; no key stays held meanwhile.
TEST_F(Qpad, FocusLossAndActivation)
{
    start(std::make_unique<VirtualPad>(PadModel::Xbox360));
    QpadDevice* p = qpadCreateDevice(2);
    ASSERT_NE(p, nullptr);
    qtwOnActivate();
    pad->button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    x.press(kXLeft);
    qpadPoll();
    EXPECT_EQ(p->buttons, (1u << 5) | (1u << 2));

    x.unfocus();
    // South and Left are still physically down here, so a zero word shows that held input is
    // dropped and not frozen.
    qpadPoll();
    EXPECT_EQ(p->buttons, 0u);
    qpadPoll();
    EXPECT_EQ(p->buttons, 0u);
    x.focus(window);
    qpadPoll();  // retaken here
    qpadPoll();
    // Masked to South's bit, which leaves open what the Left key reads after being held across the
    // focus change.
    EXPECT_EQ(p->buttons & (1u << 5), 1u << 5);

    qtwOnDeactivate();
    qtwOnActivate();
    qpadPoll();
    EXPECT_EQ(p->buttons & (1u << 5), 1u << 5);
    x.release(kXLeft);
    x.press(kXRight);
    qpadPoll();
    EXPECT_EQ(p->buttons, (1u << 5) | (1u << 3));
    x.release(kXRight);
}

// A joystick pad is present while its joystick is attached, whatever the focus;
// a keyboard pad always is; a pad of both stays present on its keys and says
// that its joystick has gone.
TEST_F(Qpad, PresentWhileItsJoystickIsAttached)
{
    start(std::make_unique<VirtualPad>(PadModel::Xbox360));
    for (uint32_t kind : {kQpadJoystick, kQpadBoth}) {
        SCOPED_TRACE(kind);
        const bool  both  = kind == kQpadBoth;
        // With its joystick gone, a joystick pad has no flags left, while a pad of both keeps the
        // present flag and adds the gone flag.
        const uint32_t gone = both ? kQpadPresent | kQpadJoystickGone : 0;
        QpadDevice* joy   = qpadCreateDevice(kind);
        QpadDevice* keys  = qpadCreateDevice(kQpadJoystick);  // the joystick is taken: keys only
        ASSERT_TRUE(joy && keys);
        qtwOnActivate();
        qpadPoll();
        EXPECT_EQ(joy->flags, kQpadPresent);
        pad->detach();
        qpadPoll();
        EXPECT_EQ(joy->flags, gone);
        EXPECT_EQ(keys->flags, kQpadPresent);
        x.press(kXLeft);
        qpadPoll();
        EXPECT_EQ(joy->flags, gone);
        EXPECT_EQ(joy->buttons, both ? 1u << 2 : 0u) << "its keys still read";
        x.release(kXLeft);
        x.unfocus();
        pad->attach();
        qpadPoll();
        EXPECT_EQ(joy->flags, gone) << "not acquired without the focus, not yet known to be back";
        x.focus(window);
        pad->button(SDL_GAMEPAD_BUTTON_SOUTH, true);
        // This poll takes the joystick back and restores the flag; its button is checked after the
        // next one.
        qpadPoll();
        EXPECT_EQ(joy->flags, kQpadPresent);
        qpadPoll();
        EXPECT_EQ(joy->buttons, 1u << 5);
        x.unfocus();
        qpadPoll();
        EXPECT_EQ(joy->flags, kQpadPresent) << "losing the focus is not losing the pad";
        EXPECT_EQ(keys->flags, kQpadPresent);
        // Both kinds share one engine and one virtual pad, so a pass has to put back what it
        // changed: South up, the focus returned, and both pads destroyed so that the joystick is
        // free for the next kind.
        pad->button(SDL_GAMEPAD_BUTTON_SOUTH, false);
        x.focus(window);
        qpadDestroyDevice(keys);
        qpadDestroyDevice(joy);
    }
}

TEST_F(Qpad, InputStartsOnce)
{
    start();
    // The call runs in a child process, so its exit with code 3 leaves this process and its input
    // to TearDown.
    EXPECT_EXIT(qinputCreate(), ExitedWithCode(3), "Already initialized");
}

TEST(QpadAlone, NothingBeforeTheEngineStarts)
{
    EXPECT_EQ(qpadCreateDevice(1), nullptr);
    EXPECT_EQ(qpadGetDevice(0), nullptr);
    // With no input started, the poll and both handlers have to return without doing anything;
    // reaching the end is the check.
    qpadPoll();
    qtwOnActivate();
    qtwOnDeactivate();
}
}  // namespace
