#include "com/menu/gui/gui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "com/menu/gui/guiint.h"
#include "com/menu/gui/guiproc.h"
#include "support/debugprint.h"
#include "support/guimode.h"

namespace {
constexpr uint32_t kHook = 0xFFFFFFFF;  // who: the screen hook

struct Got {
    uint32_t    who;  // element id, or kHook
    uint32_t    message;
    uint32_t    about;  // the element a hook was told of (0 none)
    std::string text;   // of message 16
    bool operator==(const Got&) const = default;
};
std::vector<Got> gGot;
uint32_t         gTakerId, gTakerMessage;  // the element that takes a message
int32_t          gHookAnswer;

int32_t recordElement(uint32_t m, GuiElement* e, uintptr_t a, uintptr_t)
{
    gGot.push_back({e->id, m, 0, m == kGuiMsgTextChanged ? reinterpret_cast<const char*>(a) : ""});
    return e->id == gTakerId && m == gTakerMessage;
}

int32_t recordHook(uint32_t m, GuiElement* e, uintptr_t, uintptr_t)
{
    gGot.push_back({kHook, m, e ? e->id : 0, ""});
    return gHookAnswer;
}

// Elements recording what they get, created in this order with these orders.
std::vector<GuiElement*> recorders(const std::vector<uint16_t>& orders)
{
    std::vector<GuiElement*> made;
    for (size_t i = 0; i < orders.size(); i++) {
        GuiElement* e = guiCreateElement(kGuiLabel, orders[i], 0xA0010000u + uint32_t(i + 1));
        e->hook       = recordElement;
        made.push_back(e);
    }
    gGot.clear();
    return made;
}

std::vector<Got> only(uint32_t message)
{
    std::vector<Got> v;
    for (const Got& g : gGot)
        if (g.message == message)
            v.push_back(g);
    return v;
}

class GuiMainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gGot.clear();
        gTakerId = gTakerMessage = 0;
        gHookAnswer              = 0;
        ASSERT_TRUE(gui.start()) << log.text();
    }
    DebugPrintCapture log;
    GuiTestMode       gui;
};

TEST_F(GuiMainTest, PoolRefusesTheHundredAndFirstAndReusesTheLowestSlot)
{
    for (int i = 0; i < 100; i++)
        ASSERT_NE(guiCreateElement(kGuiLabel, uint16_t(i * 37 % 101), uint32_t(i)), nullptr);
    log.clear();
    EXPECT_EQ(guiCreateElement(kGuiLabel, 1, 999), nullptr);
    EXPECT_TRUE(log.has("GUIMAIN: Error - failed to allocate element\n"));
    EXPECT_EQ(gGuiElementCount, 100);
    for (int i = 1; i < gGuiElementCount; i++)  // highest order first
        EXPECT_GE(gGuiSorted[i - 1]->order, gGuiSorted[i]->order);

    guiDestroyElement(&gGuiElements[70]);
    guiDestroyElement(&gGuiElements[37]);
    EXPECT_EQ(gGuiElements[37].type, 0);
    EXPECT_EQ(guiFindById(37), nullptr);
    GuiElement* again = guiCreateElement(kGuiButton, 0xFFFF, 1000);
    EXPECT_EQ(again, &gGuiElements[37]);
    EXPECT_EQ(again->proc, guiButtonProc);
    EXPECT_EQ(gGuiSorted[0], again);  // re-sorted: 0xFFFF is the highest, compared unsigned
    EXPECT_EQ(guiCreateElement(kGuiLabel, 0, 1001), &gGuiElements[70]);

    log.clear();
    guiDestroyElement(&gGuiElements[37]);
    guiDestroyElement(&gGuiElements[37]);
    EXPECT_TRUE(log.has("GUIMAIN: Error - freeing element not in list\n"));
    EXPECT_EQ(guiCreateElement(0, 1, 5), nullptr);  // type 0 would look like a free slot

    guiDestroyAll();
    EXPECT_EQ(gGuiElementCount, 0);
    EXPECT_EQ(guiGetByIndex(0), nullptr);
}

TEST_F(GuiMainTest, ProceduresByTypeAndTheTypeWithout)
{
    struct TypeCase {
        uint16_t type;
        GuiProc  proc;
    };
    // the numbers screen files store
    const TypeCase kTypes[] = {{1, guiLabelProc}, {2, guiButtonProc}, {3, guiToggleProc}, {4, nullptr},
                               {5, guiLabelProc}, {6, guiNullHandler}, {7, guiRectProc},  {8, guiBoxProc}};
    for (const TypeCase& c : kTypes) {
        GuiElement* e = guiCreateElement(c.type, 1, c.type);
        EXPECT_EQ(e->proc, c.proc) << c.type;
        EXPECT_EQ(e->toggle != 0, c.type == 3) << c.type;
    }
    log.clear();
    EXPECT_EQ(guiSend(kGuiMsgUpdate, guiFindById(4), 0, 0), 0);
    EXPECT_TRUE(log.has("POST MESSAGE: No type handler\n"));
    EXPECT_EQ(guiSend(kGuiMsgUpdate, nullptr, 0, 0), 0);
    EXPECT_TRUE(log.has("GUIMAIN: Error - sending message 11 to NULL element\n"));
    EXPECT_EQ(guiSendById(kGuiMsgUpdate, 0x12345, 0, 0), 0);
    EXPECT_EQ(guiSendById(kGuiMsgUpdate, 1, 0, 0), 1);
}

TEST_F(GuiMainTest, HiddenElementsIgnoreEveryMessage)
{
    std::vector<GuiElement*> e = recorders({5, 4});
    guiHide(e[0]);
    EXPECT_FALSE(guiIsVisible(e[0]));
    for (uint32_t m : {11u, 12u, 14u, 15u, 16u, 22u, 30u, 34u})
        EXPECT_EQ(guiSend(m, e[0], 0, 0), 0);
    guiBroadcast(kGuiMsgDrawAll, nullptr, 0, 0);
    guiFocusById(e[0]->id);
    guiSetText(e[0], "HIDDEN");  // stored, though the message goes nowhere
    gTakerId = e[1]->id, gTakerMessage = kGuiMsgAccept;
    guiSetFlags(e[1], kGuiFocused);
    guiPostToVisible(kGuiMsgAccept, 0, 0);
    for (const Got& g : gGot)
        EXPECT_NE(g.who, e[0]->id) << g.message;
    EXPECT_EQ(e[0]->flags, kGuiHidden);

    guiShow(e[0]);
    gGot.clear();
    guiBroadcast(kGuiMsgDrawAll, nullptr, 0, 0);
    EXPECT_EQ(only(kGuiMsgDraw), (std::vector<Got>{{e[0]->id, 12, 0, ""}, {e[1]->id, 12, 0, ""}}));
    EXPECT_STREQ(guiTextLock(e[0]), "HIDDEN");
    guiTextUnlock(e[0]);
}

TEST_F(GuiMainTest, BroadcastsGoToTheHookThenTheElementsInOrder)
{
    std::vector<GuiElement*> e = recorders({1, 9, 5});  // list order: 9, 5, 1
    const uint32_t           a = e[1]->id, b = e[2]->id, c = e[0]->id;

    // no screen hook: the default hook sends 11 to every element and takes 22
    EXPECT_EQ(guiBroadcast(kGuiMsgUpdateAll, nullptr, 0, 0), 1);
    EXPECT_EQ(gGot, (std::vector<Got>{{a, 11, 0, ""}, {b, 11, 0, ""}, {c, 11, 0, ""}}));

    // a hook answering 0 lets the message run through the elements until one takes it
    guiSetHook(recordHook);
    gGot.clear();
    gTakerId = b, gTakerMessage = kGuiMsgBack;
    EXPECT_EQ(guiBroadcast(kGuiMsgBack, nullptr, 0, 0), 1);
    EXPECT_EQ(gGot, (std::vector<Got>{{kHook, 37, 0, ""}, {a, 37, 0, ""}, {b, 37, 0, ""}}));
    gGot.clear();
    EXPECT_EQ(guiBroadcast(kGuiMsgStart, nullptr, 0, 0), 0);
    EXPECT_EQ(gGot.size(), 4u);

    // a hook that takes it: no element hears of it
    gHookAnswer = 1;
    gGot.clear();
    EXPECT_EQ(guiBroadcast(kGuiMsgStart, nullptr, 0, 0), 1);
    EXPECT_EQ(gGot, (std::vector<Got>{{kHook, 36, 0, ""}}));
    EXPECT_EQ(gGuiAssetsLoaded, 1);  // the hook's installation marks the screen's assets loaded
}

TEST_F(GuiMainTest, InputGoesToTheFocusedElementFirstAndStillReachesEveryone)
{
    std::vector<GuiElement*> e = recorders({9, 5, 1});
    const uint32_t           a = e[0]->id, b = e[1]->id, c = e[2]->id;
    guiSetHook(recordHook);

    // nothing focused: the hook with no element, then every element
    EXPECT_EQ(guiPostToVisible(kGuiMsgUp, 0, 0), 0);
    EXPECT_EQ(gGot, (std::vector<Got>{{kHook, 30, 0, ""}, {a, 30, 0, ""}, {b, 30, 0, ""}, {c, 30, 0, ""}}));

    // focused: the broadcast about it first, then the element itself, then the unfocused round
    guiSetFlags(e[1], kGuiFocused);
    gGot.clear();
    EXPECT_EQ(guiPostToVisible(kGuiMsgDown, 0, 0), 0);
    const std::vector<Got> round = {{kHook, 31, b, ""}, {a, 31, 0, ""}, {b, 31, 0, ""}, {c, 31, 0, ""},
                                    {b, 31, 0, ""},     {kHook, 31, 0, ""}, {a, 31, 0, ""}, {b, 31, 0, ""},
                                    {c, 31, 0, ""}};
    EXPECT_EQ(gGot, round);

    // taken by the focused element's own send: the call ends there with 1
    gTakerId = b, gTakerMessage = kGuiMsgDown;
    gGot.clear();
    EXPECT_EQ(guiPostToVisible(kGuiMsgDown, 0, 0), 1);
    EXPECT_EQ(gGot, (std::vector<Got>{{kHook, 31, b, ""}, {a, 31, 0, ""}, {b, 31, 0, ""}}));

    // a hidden focused element is passed over
    guiHide(e[1]);
    gGot.clear();
    EXPECT_EQ(guiPostToVisible(kGuiMsgDown, 0, 0), 0);
    EXPECT_EQ(gGot.front(), (Got{kHook, 31, 0, ""}));
}

TEST_F(GuiMainTest, ElementsDestroyedDuringABroadcastAreNotVisited)
{
    std::vector<GuiElement*> e = recorders({9, 5, 1});
    static uint32_t          victim;
    victim   = e[2]->id;
    e[0]->hook = [](uint32_t m, GuiElement* self, uintptr_t, uintptr_t) -> int32_t {
        gGot.push_back({self->id, m, 0, ""});
        if (m == 11)
            guiDestroyElement(guiFindById(victim));
        return 0;
    };
    guiBroadcast(kGuiMsgUpdateAll, nullptr, 0, 0);
    EXPECT_EQ(gGuiElementCount, 2);
    for (const Got& g : only(11))
        EXPECT_NE(g.who, victim);
    EXPECT_EQ(only(13).size(), 1u);
}

TEST_F(GuiMainTest, TextChangesSendOneMessageEach)
{
    GuiElement* e = recorders({1})[0];
    guiSetText(e, "ABC");
    guiSetText(e, "ABC");
    EXPECT_EQ(gGot, (std::vector<Got>{{e->id, 16, 0, "ABC"}}));
    EXPECT_EQ(e->textCapacity, 4u);
    const QDmmHandle first = e->text;

    // shorter fits the block; longer takes a block of exactly its size
    guiSetText(e, "AB");
    EXPECT_EQ(e->text, first);
    EXPECT_EQ(e->textCapacity, 4u);
    guiSetText(e, "XYZ");  // exactly the block's size
    EXPECT_EQ(e->text, first);
    guiSetText(e, "ABCDEFGH");
    EXPECT_EQ(e->textCapacity, 9u);
    EXPECT_STREQ(guiTextLock(e), "ABCDEFGH");
    guiTextUnlock(e);

    // an empty text empties the block quietly; a missing text changes nothing
    gGot.clear();
    guiSetText(e, "");
    guiSetText(e, nullptr);
    guiSetText(nullptr, "X");
    EXPECT_TRUE(gGot.empty());
    EXPECT_EQ(e->textCapacity, 1u);
    guiSetText(e, "Z");
    EXPECT_EQ(gGot, (std::vector<Got>{{e->id, 16, 0, "Z"}}));
    EXPECT_EQ(e->textCapacity, 2u);

    // destroying frees the block: the arena compacts with nothing held
    guiDestroyAll();
    EXPECT_EQ(gQmemdmm.lockCount, 0u);
}

TEST_F(GuiMainTest, PulseClimbsToTheTopAndSwingsInsideIt)
{
    gGuiPulse = 0, gGuiPulseStep = 1;
    std::vector<int32_t> seen;
    for (int i = 0; i < 70; i++) {
        guiUpdate();
        seen.push_back(gGuiPulse);
    }
    const std::vector<int32_t> head = {8, 16, 24};
    EXPECT_EQ(std::vector<int32_t>(seen.begin(), seen.begin() + 3), head);
    // 232, 240, 240, 232 ... 24, 16, 16, 24
    EXPECT_EQ(seen[28], 232);
    EXPECT_EQ(seen[29], 240);
    EXPECT_EQ(seen[30], 240);
    EXPECT_EQ(seen[31], 232);
    EXPECT_EQ(seen[57], 24);
    EXPECT_EQ(seen[58], 16);
    EXPECT_EQ(seen[59], 16);
    EXPECT_EQ(seen[60], 24);
    for (size_t i = 29; i < seen.size(); i++) {
        EXPECT_GE(seen[i], 16);
        EXPECT_LE(seen[i], 240);
    }
    // it steps even outside menu mode, which the update then refuses
    guiModeShutdown();
    const int32_t before = gGuiPulse;
    log.clear();
    EXPECT_EQ(guiUpdate(), 1);
    EXPECT_NE(gGuiPulse, before);
    EXPECT_TRUE(log.has("GUIMAIN: Error - calling update before initialization\n"));
}

TEST_F(GuiMainTest, ModeStartRefusalsAndTheSecondInit)
{
    log.clear();
    EXPECT_EQ(guiInit(), 0);
    EXPECT_TRUE(log.has("GUIMAIN: Error - reinitializing app\n"));
    EXPECT_EQ(guiModeInit(), 0);
    EXPECT_TRUE(log.has("GUIMAIN: Error - reinitializing menu mode\n"));
    guiModeShutdown();
    EXPECT_EQ(gGuiModeReady, 0);
    EXPECT_EQ(gQmemdmm.initialised, 0u);
    guiExit();
    EXPECT_EQ(guiModeInit(), 0);
    EXPECT_TRUE(log.has("GUIMAIN: Error - initializing menu mode before app\n"));

    // an art file without the permanent group: the layers are put back, a later start works
    guiInit();
    guiSetAssetFile("Missing.qal");
    log.clear();
    EXPECT_EQ(guiModeInit(), 1);
    EXPECT_TRUE(log.has("GUIMAIN: Failed to load permanent screen assets\n"));
    EXPECT_EQ(gQmemdmm.initialised, 0u);
    EXPECT_STREQ(guiSetAssetFile("Art.qal"), "Missing.qal");
    EXPECT_EQ(guiModeInit(), 0) << log.text();
    EXPECT_EQ(gQmemdmm.size, 0x300000u);  // the menus' movable memory: 3 MiB

    // the screen hook starts as the last one asked for
    guiModeShutdown();
    guiRequestScreen(0, recordHook);
    ASSERT_EQ(guiModeInit(), 0) << log.text();
    gGot.clear();
    guiBroadcast(kGuiMsgStart, nullptr, 0, 0);
    EXPECT_EQ(gGot, (std::vector<Got>{{kHook, 36, 0, ""}}));
}

TEST_F(GuiMainTest, FlagBitsAreTheOnesScreenFilesHold)
{
    std::vector<GuiElement*> e = recorders({2, 1});
    GuiElement*              b = guiCreateElement(2, 0, 0xA0010009);
    guiSend(14, b, 0, 0);
    EXPECT_EQ(b->flags, 0x0202);  // focused and highlighted
    guiSend(15, b, 0, 0);
    EXPECT_EQ(b->flags, 0);
    guiSetScale(b, 2.0f, 1.0f);
    guiSetTint(b, 1, 2, 3, 4);
    guiHide(b);
    EXPECT_EQ(b->flags, 0x0020 | 0x0400 | 0x0001);

    // read back: bit 0 hides, bit 1 is what input looks for
    guiSetFlags(e[0], 0x0001);
    EXPECT_EQ(guiSend(11, e[0], 0, 0), 0);
    guiSetFlags(e[1], 0x0002);
    guiSetHook(recordHook);
    gGot.clear();
    guiPostToVisible(30, 0, 0);
    ASSERT_FALSE(gGot.empty());
    EXPECT_EQ(gGot.front(), (Got{kHook, 30, e[1]->id, ""}));
}

TEST_F(GuiMainTest, AFrameWithoutABackdropClearsToNothing)
{
    // no backdrop: the frame is left as it is, not filled with the draw colour
    EXPECT_TRUE(gui.frame().empty());
}

TEST_F(GuiMainTest, FocusMovesBetweenButtonsWithTheScreensFontsAndColours)
{
    guiSetFocusRgb(200, 100, 50);
    guiSetNormalRgb(1, 2, 3);
    guiSetFocusFont(kGuiTestFont);
    GuiElement* up   = guiCreateElement(kGuiButton, 1, 0xA0050001);
    GuiElement* down = guiCreateElement(kGuiButton, 1, 0xA0050002);
    guiSetTextFlags(up, kGuiTextColour);
    guiSetTextFlags(down, kGuiTextColour);
    guiSetNav(up, 1, 2);
    guiSetNav(down, 0, 1);
    guiFocusById(0xA0050001);
    EXPECT_EQ(up->flags, 0x0202);  // focused and highlighted
    EXPECT_NE(up->font, nullptr);
    EXPECT_EQ(up->textRgb[0], 200);
    EXPECT_EQ(guiSend(31, up, 0, 0), 1);
    EXPECT_EQ(up->flags, 0);
    EXPECT_EQ(up->textRgb[2], 3);
    EXPECT_EQ(down->flags, kGuiFocused | kGuiHighlight);
    // no nav down: 0, so the message goes on to others
    EXPECT_EQ(guiSend(31, down, 0, 0), 0);
    EXPECT_EQ(guiSend(32, down, 0, 0), 0);
    EXPECT_EQ(guiSend(43, down, 0, 0), 1);  // the second pad's up
    EXPECT_EQ(up->flags & kGuiFocused, kGuiFocused);

    // the neighbour is found by the low 8 bits of the id: element numbers past 0xFF keep their high byte
    GuiElement* high  = guiCreateElement(kGuiButton, 1, 0xA0050101);
    GuiElement* below = guiCreateElement(kGuiButton, 1, 0xA0050102);
    guiSetNav(high, 1, 2);
    guiSend(14, high, 0, 0);
    EXPECT_EQ(guiSend(31, high, 0, 0), 1);
    EXPECT_EQ(below->flags & 0x0002, 0x0002);

    // without text flag 0x10 the colour is the element's own, focused or not
    GuiElement* plain = guiCreateElement(kGuiButton, 1, 0xA0050003);
    guiSetTextFlags(plain, 0x0020);
    guiSetTextRgb(plain, 7, 8, 9);
    guiSend(14, plain, 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(plain->textRgb, plain->textRgb + 3), (std::vector<uint8_t>{7, 8, 9}));
    guiSend(14, up, 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(plain->textRgb, plain->textRgb + 3), (std::vector<uint8_t>{7, 8, 9}));
}

TEST_F(GuiMainTest, PropertySettersKeepTheirRules)
{
    GuiElement* e = guiCreateElement(kGuiLabel, 1, 7);
    guiSetScale(e, 1.0f, 1.0f);
    EXPECT_EQ(e->flags & kGuiScaled, 0);
    guiSetScale(e, 1.0f, 2.0f);
    EXPECT_EQ(e->flags & kGuiScaled, kGuiScaled);
    guiSetTint(e, 1, 2, 3, 90);
    EXPECT_EQ(e->tintColour, 0x030201u);
    EXPECT_EQ(e->flags & kGuiTinted, kGuiTinted);
    guiSetTint(e, 9, 9, 9, 0);
    EXPECT_EQ(e->flags & kGuiTinted, 0);
    EXPECT_EQ(e->tintColour, 0x030201u);
    guiSetFlagById(7, kGuiCentreX | kGuiCentreY, 1);
    guiSetFlagById(7, kGuiCentreY, 0);
    EXPECT_EQ(e->flags & (kGuiCentreX | kGuiCentreY), kGuiCentreX);
    guiSetFlagById(7, kGuiCentreX, 2);  // only 1 sets
    EXPECT_EQ(e->flags & kGuiCentreX, 0);

    // more animation entries than the lists hold are cut to 30
    std::vector<uint16_t> frames(40, 3), durations(40, 1);
    guiSetAnimIndex(e, 5);
    guiSetAnimLists(e, 40, frames.data(), durations.data());
    EXPECT_EQ(e->animCount, kGuiAnimSteps);
    EXPECT_EQ(e->animIndex, 0);
    guiSetAnimIndex(e, 5);
    std::vector<uint8_t> pairs;
    for (int i = 0; i < 40; i++)
        pairs.insert(pairs.end(), {uint8_t(i), uint8_t(100 + i)});
    guiSetAnimPairs(e, 40, pairs.data());
    EXPECT_EQ(e->animCount, kGuiAnimSteps);
    EXPECT_EQ(e->animIndex, 0);
    for (int i : {0, 1, 29}) {
        EXPECT_EQ(e->animFrames[i], i);
        EXPECT_EQ(e->animDurations[i], 100 + i);
    }
    guiSetAnimCount(e, 31);
    EXPECT_EQ(e->animCount, kGuiAnimSteps);

    // a direction outside up/down/left/right writes nothing
    unsigned char before[sizeof(GuiElement)];
    std::memcpy(before, e, sizeof before);
    guiSetNav(e, 4, 9);
    guiSetNav(e, -1, 9);
    EXPECT_EQ(std::memcmp(before, e, sizeof before), 0);

    // the colour getters fill three bytes, no more
    guiSetFocusRgb(1, 2, 3);
    guiSetNormalRgb(4, 5, 6);
    uint8_t focus[4] = {0, 0, 0, 0xEE}, normal[4] = {0, 0, 0, 0xEE};
    guiGetFocusRgb(focus);
    guiGetNormalRgb(normal);
    EXPECT_EQ(std::vector<uint8_t>(focus, focus + 4), (std::vector<uint8_t>{1, 2, 3, 0xEE}));
    EXPECT_EQ(std::vector<uint8_t>(normal, normal + 4), (std::vector<uint8_t>{4, 5, 6, 0xEE}));

    log.clear();
    guiSetSprite(e, 0x4555);
    guiSetSpriteFocused(e, 0x4555);
    guiSetFont(e, 0x8555);
    EXPECT_TRUE(log.has("GUIMAIN: Error - failed to load sprite 4555\n"));
    EXPECT_TRUE(log.has("GUIMAIN: Error - failed to load selected sprite 4555\n"));
    EXPECT_TRUE(log.has("GUIMAIN: Error - failed to load font 8555\n"));
    EXPECT_EQ(e->sprite, nullptr);
    guiSetFont(e, kGuiTestFont);
    guiSetText(e, "AB");
    EXPECT_EQ(guiGetTextWidth(e), 12);
}
}  // namespace
