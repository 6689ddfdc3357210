#include "com/menu/gui/guipad.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "com/menu/gui/gui.h"
#include "support/debugprint.h"
#include "support/guimode.h"

namespace {
int                                      gFrame;
std::vector<std::pair<int, uint32_t>> gPosted;  // frame, message

int32_t recordHook(uint32_t m, GuiElement* e, uintptr_t, uintptr_t)
{
    if (!e)  // once per posting: the round without a focused element
        gPosted.push_back({gFrame, m});
    return 0;
}

// Button words fed one menu frame at a time, as the front end's frame runs them.
class GuiPadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gFrame = 0;
        gPosted.clear();
        gGuiPad        = {};
        gGuiPad.device = &device;
        device         = {};
        device.flags   = 1;
        guiSetHook(recordHook);
    }
    int32_t frame(uint32_t buttons)
    {
        device.changed = buttons ^ device.buttons;
        device.buttons = buttons;
        const int32_t r = guiPadPoll();
        guiPadRepeat();
        guiPollSinglePad();
        ++gFrame;
        return r;
    }
    void hold(uint32_t buttons, int frames)
    {
        for (int i = 0; i < frames; i++)
            frame(buttons);
    }
    std::vector<int> framesOf(uint32_t message) const
    {
        std::vector<int> f;
        for (const auto& p : gPosted)
            if (p.second == message)
                f.push_back(p.first);
        return f;
    }
    QpadDevice device{};
};

TEST_F(GuiPadTest, HeldDirectionsRepeatAfterTheWait)
{
    struct RepeatCase {
        int              idle;  // frames with nothing held first
        uint32_t         held;
        uint32_t         message;
        std::vector<int> want;
    };
    std::vector<int> every;
    for (int f = 21; f < 40; f++)
        every.push_back(f);
    every.insert(every.begin(), 0);
    const RepeatCase kCases[] = {
        {0, 0x8, kGuiMsgRight, {0, 21, 25, 29, 33, 37}},
        {0, 0x1, kGuiMsgUp, {0, 21, 25, 29, 33, 37}},
        {0, 0x2 | 0x200, kGuiMsgDown, every},  // a shoulder held: every frame after the wait
        {0, 0x4 | 0x100, kGuiMsgLeft, every},
        // shoulders do not repeat; pressed alone on a frame of raising it would be lost
        {1, 0x100, kGuiMsgShoulder1, {1}},
        {0, 0x100, kGuiMsgShoulder1, {}},
        {0, 0x20000, kGuiMsgAccept, {0}},
    };
    for (const RepeatCase& c : kCases) {
        SetUp();
        hold(0, c.idle);
        hold(c.held, 40 - c.idle);
        EXPECT_EQ(framesOf(c.message), c.want) << std::hex << c.held;
    }
}

TEST_F(GuiPadTest, OneFramesMessagesComeInTheirOrder)
{
    frame(0x4000 | 0x80 | 0x40 | 0x10 | 0x8 | 0x100 | 0x800);
    std::vector<uint32_t> got;
    for (const auto& p : gPosted)
        got.push_back(p.second);
    // right is newly pressed but the right-held query comes after it, still in the same frame
    EXPECT_EQ(got, (std::vector<uint32_t>{36, 34, 35, 37, 33, 63, 39, 42}));
    SetUp();
    frame(0x10000 | 0x1 | 0x200);
    got.clear();
    for (const auto& p : gPosted)
        got.push_back(p.second);
    EXPECT_EQ(got, (std::vector<uint32_t>{37, 30, 40}));  // back, up, then the shoulder

    // held left and up: neither held message; left alone: every frame
    SetUp();
    hold(0x4 | 0x1, 3);
    EXPECT_TRUE(framesOf(62).empty());
    EXPECT_TRUE(framesOf(63).empty());
    hold(0x4, 3);
    EXPECT_EQ(framesOf(62), (std::vector<int>{3, 4, 5}));  // left held
    EXPECT_TRUE(framesOf(63).empty());
}

TEST_F(GuiPadTest, EachButtonBitPostsItsOwnMessage)
{
    struct BitCase {
        uint32_t bit;
        uint32_t message;
    };
    const BitCase kBits[] = {{0x4000, 36},  {0x20000, 34}, {0x80, 34},  {0x40, 35},  {0x10000, 37}, {0x10, 37},
                             {0x100, 39},   {0x200, 40},   {0x400, 41}, {0x800, 42}, {0x1, 30},     {0x2, 31}};
    for (const BitCase& c : kBits) {
        SetUp();
        frame(0);  // not on the frame of a raise, which would lose a shoulder
        gPosted.clear();
        frame(c.bit);
        std::vector<uint32_t> got;
        for (const auto& p : gPosted)
            got.push_back(p.second);
        EXPECT_EQ(got, (std::vector<uint32_t>{c.message})) << std::hex << c.bit;
    }
}

TEST_F(GuiPadTest, ASecondDirectionRestartsTheWaitAndAShoulderOnTheRaiseIsLost)
{
    hold(0x8, 10);
    hold(0x8 | 0x1, 30);  // up pressed on frame 10
    // raised at once; the right waits again. Held together, both queries count the
    // one shared count up, two a frame, and reach its threshold before the raise on 31
    EXPECT_EQ(framesOf(kGuiMsgUp), (std::vector<int>{10, 23, 28}));
    EXPECT_EQ(framesOf(kGuiMsgRight), (std::vector<int>{0, 25, 30}));

    SetUp();
    hold(0x8, 21);
    hold(0x8 | 0x100, 5);  // pressed on frame 21, the frame the held right is raised again
    EXPECT_TRUE(framesOf(kGuiMsgShoulder1).empty());
    EXPECT_EQ(framesOf(kGuiMsgRight), (std::vector<int>{0, 21, 22, 23, 24, 25}));
}

TEST_F(GuiPadTest, AnUnpluggedPadPostsNothingAndComesBackFresh)
{
    hold(0x8, 5);
    device.flags = 0;
    EXPECT_EQ(frame(0x8), 1);
    EXPECT_EQ(gGuiPad.flags & kGuiPadMissing, kGuiPadMissing);
    for (int i = 0; i < 30; i++)
        EXPECT_EQ(frame(0x8 | 0x4000), 0);
    EXPECT_EQ(framesOf(kGuiMsgRight), (std::vector<int>{0}));
    EXPECT_TRUE(framesOf(kGuiMsgStart).empty());
    EXPECT_EQ(guiPadPressedBit8(0), 0);

    device.flags = 1;
    gGuiPad.repeat = 7;
    EXPECT_EQ(frame(0x8), 2);
    EXPECT_EQ(gGuiPad.repeat, 3);  // counted from 0: raised at once, then 3 to wait
    EXPECT_EQ(gGuiPad.flags & kGuiPadMissing, 0);
    EXPECT_EQ(frame(0x8), 0);
    EXPECT_EQ(gGuiPad.buttons, 0x8u);  // taken over on the poll after it came back
    EXPECT_EQ(framesOf(kGuiMsgRight).size(), 1u);  // the buttons it had when it went are no press
}

TEST_F(GuiPadTest, AHeldDirectionsOwnQueryRepeatsPastTwentyOnFives)
{
    // asked alone, as the menu frame never does: what the query itself counts.
    // Each primer leaves the held buttons as the snapshot the count goes by.
    struct PrimerCase {
        const char* what;
        int32_t (*query)(int32_t);
        uint32_t buttons, changed;
        int32_t (*counted)(int32_t);  // asked while `held` alone is held
        uint32_t held;
    };
    const PrimerCase kPrimers[] = {
        {"right with another direction newly pressed", guiPadRepeatBit8, 0x8 | 0x1, 0x1, guiPadRepeatBit8, 0x8},
        {"left held with another direction", guiPadPressedBit4, 0x8 | 0x1, 0, guiPadRepeatBit8, 0x8},
        {"left held alone", guiPadPressedBit4, 0x4, 0, guiPadRepeatBit4, 0x4},
        {"right newly pressed", guiPadRepeatBit8, 0x8 | 0x1, 0x8, guiPadRepeatBit8, 0x8},
    };
    for (const PrimerCase& c : kPrimers) {
        gGuiPadRepeatCount = 0, gGuiPadRepeatHeld = 0;
        gGuiPad.buttons = c.buttons, gGuiPad.changed = c.changed;
        c.query(0);
        gGuiPad.buttons = c.held, gGuiPad.changed = 0;
        std::vector<int> on;
        for (int n = 1; n <= 30; n++)
            if (c.counted(0))
                on.push_back(n);
        EXPECT_EQ(on, (std::vector<int>{25, 30})) << c.what;
    }
}

TEST_F(GuiPadTest, PadNumbersOtherThanZeroAreFatal)
{
    EXPECT_EQ(guiPadGet(0), &gGuiPad);
    EXPECT_EXIT(guiPadGet(1), ::testing::ExitedWithCode(3), "controller number out of range");
    EXPECT_EXIT(guiPadRepeatBit8(2), ::testing::ExitedWithCode(3), "controller number out of range");
    gGuiPad.buttons = gGuiPad.changed = 0x20;
    gGuiPad.repeat  = 7;
    EXPECT_EQ(guiPadPressedMask20(0), 1);
    guiPadReset();
    EXPECT_EQ(guiPadPressedMask20(0), 0);
    EXPECT_EQ(gGuiPad.repeat, 0);
}

TEST(GuiPadDevice, TheEnginePadIsMadeAndMirrored)
{
    DebugPrintCapture log;
    GuiTestMode       gui;
    ASSERT_TRUE(gui.start()) << log.text();
    guiPadInit();
    ASSERT_NE(gGuiPad.device, nullptr);
    EXPECT_EQ(gGuiPad.device->type, 2u);  // keyboard and joystick together
    EXPECT_EQ(gGuiPad.flags & kGuiPadMissing, (gGuiPad.device->flags & 1) ? 0 : kGuiPadMissing);
    guiPadShutdown();
    EXPECT_EQ(gGuiPad.device, nullptr);
}
}  // namespace

namespace {
int32_t countingHook(uint32_t m, GuiElement* e, uintptr_t, uintptr_t)
{
    if (!e && m == kGuiMsgAccept)
        gPosted.push_back({gFrame, m});
    return 0;
}
}  // namespace

TEST(GuiPadUpdate, TheMenuFrameReadsThePadOnlyOnAShownScreen)
{
    DebugPrintCapture log;
    GuiTestMode       gui;
    ASSERT_TRUE(gui.start()) << log.text();
    QpadDevice device{};
    device.flags   = 1;
    gGuiPad        = {};
    gGuiPad.device = &device;
    gPosted.clear();
    auto press = [&](int frame) {
        gFrame         = frame;
        device.buttons = 0x80, device.changed = 0x80;
        guiPadPoll();
        guiUpdate();
        device.buttons = 0, device.changed = 0x80;
        guiPadPoll();
    };
    press(0);  // no screen yet
    guiRequestScreen(0, countingHook);
    press(1);  // loaded before the frame: its skip mark is cleared in time for input
    press(2);
    guiRequestScreen(0, countingHook);
    for (int f = 3; f < 9; f++)  // five frames waiting, the sixth loads: none reads the pad
        press(f);
    press(9);
    EXPECT_EQ(gPosted, (std::vector<std::pair<int, uint32_t>>{{1, kGuiMsgAccept}, {2, kGuiMsgAccept}, {9, kGuiMsgAccept}}));
}
