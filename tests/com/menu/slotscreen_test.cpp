/*
 * Drives the slot screen and its save and load dialog with posted messages and counted frames,
 * while storage is replaced by fake functions. The fakes take their answers from gLayer and log
 * each call there with its slot number, so a test sets the answers first and then checks the order
 * of the calls. The fixture points the program's global hooks at these fakes, opens the screen and
 * waits until no step is pending. Which hook gGuiScreen holds tells whether the slot screen or the
 * dialog has control, and gReturned counts how often the screen was left.
 */
#include "com/menu/slotscreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "com/action/comdata.h"
#include "com/menu/frontend.h"
#include "com/menu/mainmenu.h"
#include "com/menu/menuhelp.h"
#include "support/guimode.h"
#include "support/menusound.h"
#include "support/primart.h"
#include "support/screenwriter.h"

namespace {
// The fake save layer: the answers it gives and the calls it saw.
struct Layer {
    // A probe of 6 leads to the overwrite question on a save and to a read on a load; with 5 a
    // save formats the slot first and a load reports failure. For write and read, 0 is success,
    // and the cases below use 7 and -1 as failures.
    int32_t                  probe = 6, format = 0, write = 0, read = 0;
    std::vector<std::string> calls;
};
Layer gLayer;
int32_t fakeProbe(int32_t slot)
{
    gLayer.calls.push_back("probe" + std::to_string(slot));
    return gLayer.probe;
}
int32_t fakeFormat(int32_t slot)
{
    gLayer.calls.push_back("format" + std::to_string(slot));
    // Only a format that succeeds changes later probes: 6 stays 6, and any other answer becomes 5.
    if (gLayer.format == 0)
        gLayer.probe = 6 == gLayer.probe ? 6 : 5;
    return gLayer.format;
}
int32_t fakeWrite(int32_t slot)
{
    gLayer.calls.push_back("write" + std::to_string(slot));
    return gLayer.write;
}
int32_t fakeRead(int32_t slot)
{
    gLayer.calls.push_back("read" + std::to_string(slot));
    return gLayer.read;
}

// Raised by the return callback, so it must be zeroed before a test counts on it.
int gReturned;
void returned(int32_t) { ++gReturned; }

class SlotScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScreenFile f;
        // The loop relies on the title having the lowest number and the dialog rows the highest,
        // so that one run covers every element the tests look up.
        for (uint16_t n = kSlotTitle; n < kSlotDialog0 + kSlotDialogRows; ++n) {
            ScreenElement e;
            e.id = menuId(kSlotScreen, n), e.font = kGuiTestFont;
            f.elements.push_back(e);
        }
        ASSERT_TRUE(gui.start({{kSlotScreen, screenFile(f)}, {0xE012, primArtGroup({})}}));
        ASSERT_TRUE(menuTestLanguages(gui));
        comdataInit();
        // The save operations are global and outlive the fixture, so they are kept here for
        // TearDown to put back.
        saved           = gMcSaveOps;
        gMcSaveOps      = {fakeProbe, fakeFormat, fakeWrite, fakeRead};
        gLayer          = {};
        gScreenReturnFn = returned;
        gReturned       = 0;
        gFrontendStep   = nullptr;
        slotScreenInit();
        // The tests post messages straight away, so the opening steps have to be finished first.
        untilIdle();
        ASSERT_EQ(gGuiScreen.hook, slotScreenHook);
    }
    void TearDown() override
    {
        gMcSaveOps      = saved;
        gScreenReturnFn = nullptr;
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            gui.frame();
    }
    void untilIdle()
    {
        // One frame runs before the check, since the step may still be null right after a message;
        // the cap of 50 keeps a step that never ends from hanging the test.
        gui.frame();
        for (int i = 0; gFrontendStep && i < 50; ++i)
            gui.frame();
    }
    // Hands back the broadcast's result, which the back test uses to tell a message that was taken
    // (1) from one that was not (0).
    int32_t post(uint32_t message) { return guiBroadcast(message, nullptr, 0, 0); }
    // Opens the dialog on a row and runs it until it waits for an answer.
    void openRow(int row)
    {
        // Only moves down, so callers put the selection at or above the wanted row first.
        while (gSlotSel != row)
            post(kGuiMsgDown);
        post(kGuiMsgAccept);
        // The dialog takes over the hook on the accept itself, before a frame has run.
        ASSERT_EQ(gGuiScreen.hook, mcDialogHook);
        frames(16);
    }
    std::string dialog(int r) { return guiTestText(guiFindById(menuId(kSlotScreen, uint16_t(kSlotDialog0 + r)))); }
    bool        rowsShown() { return guiIsVisible(guiFindById(menuId(kSlotScreen, kSlotRow0))); }

    GuiTestMode  gui;
    MenuSoundLog sounds;
    McSaveOps    saved{};
};

TEST_F(SlotScreen, RowsTakeTheirStringsTheLeaveRowStringZero)
{
    auto text = [](uint16_t n) { return guiTestText(guiFindById(menuId(kSlotScreen, n))); };
    EXPECT_EQ(text(kSlotTitle), "L0S40");
    const char* rows[kSlotRows] = {"L0S590", "L0S591", "L0S592", "L0S593", "L0S0"};
    for (int i = 0; i < kSlotRows; ++i)
        EXPECT_EQ(text(uint16_t(kSlotRow0 + i)), rows[i]) << "row " << i;
}

TEST_F(SlotScreen, AnswersAndResultsOfTheDialog)
{
    // One trip through the dialog: the storage answers to give, the reply to the question, and
    // what must be called and shown.
    struct Case {
        const char*              what;
        int                      row;
        int32_t                  probe, write, read;
        const char*              question;  // state 3 or 4's, or null when none is asked
        bool                     yes;
        std::vector<std::string> calls;
        const char*              result;  // shown after the answer
        const char*              detail;
        bool                     left;  // the slot screen was left
    };
    const Case cases[] = {
        {"an empty slot is formatted and asked about before the write", 1, 5, 0, 0, "L0S596", true,
         {"probe1", "format1", "probe1", "write1"}, "L0S614", "", true},
        {"no to overwriting writes nothing", 0, 6, 0, 0, "L0S616", false, {"probe0"}, nullptr, nullptr, false},
        {"a failed write reports its detail", 0, 6, 7, 0, "L0S616", true, {"probe0", "probe0", "write0"}, "L0S615",
         "L0S618", false},
        {"a failed read shows 609 and the detail line", 3, 6, 0, -1, nullptr, false, {"probe1", "read1"}, "L0S609",
         "L0S626", false},
        {"a slot with no save to load", 2, 5, 0, 0, nullptr, false, {"probe0"}, "L0S609", "L0S610", false},
        {"a load", 2, 6, 0, 0, nullptr, false, {"probe0", "read0"}, "L0S606", "", true},
    };
    // The cases share one fixture, so answers, call log, return count and selection are all reset
    // for each.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gLayer       = {};
        gLayer.probe = c.probe, gLayer.write = c.write, gLayer.read = c.read;
        gReturned    = 0;
        gSlotSel     = 0;
        openRow(c.row);
        EXPECT_FALSE(rowsShown());
        if (c.question) {
            EXPECT_EQ(dialog(2), c.question);
            EXPECT_EQ(dialog(5), "L0S603");
            // The low bit of the row is its slot: rows 0 and 1 save to slots 0 and 1, rows 2 and 3
            // load from them. Row 3, for example, logs probe1 and read1.
            EXPECT_TRUE(std::find(gLayer.calls.begin(), gLayer.calls.end(), "write" + std::to_string(c.row & 1)) ==
                        gLayer.calls.end())
                << "asked before writing";
            // The dialog starts on yes, so a plain accept confirms and one step right selects no.
            if (!c.yes)
                post(kGuiMsgRight);
            post(kGuiMsgAccept);
            frames(8);
        }
        // The whole log is compared, order included. Saving over slot 0 gives probe0 alone when
        // refused, but probe0, probe0, write0 when confirmed.
        EXPECT_EQ(gLayer.calls, c.calls);
        if (c.result) {
            EXPECT_EQ(dialog(2), c.result);
            EXPECT_EQ(dialog(3), c.detail);
            EXPECT_EQ(dialog(1), "L0S617") << "the slot line";
            post(kGuiMsgAccept);
        }
        frames(8);
        EXPECT_EQ(gReturned, c.left ? 1 : 0);
        if (!c.left) {
            EXPECT_EQ(gGuiScreen.hook, slotScreenHook);
            EXPECT_TRUE(rowsShown()) << "the slot screen is kept";
        } else {
            // A successful save or load leaves the screen, so it is opened again for the next
            // case.
            slotScreenInit();
            untilIdle();
        }
    }
}

// Start is not accept, on the slot screen or in the dialog; back closes the
// dialog but in the states that touch storage, where the hook leaves it to
// the elements.
TEST_F(SlotScreen, StartIsNotAcceptAndBackIsLeftAloneWhileStorageIsBusy)
{
    post(kGuiMsgStart);
    EXPECT_EQ(gGuiScreen.hook, slotScreenHook);
    EXPECT_TRUE(rowsShown());
    post(kGuiMsgAccept);  // a save on slot 0
    ASSERT_EQ(gGuiScreen.hook, mcDialogHook);
    for (uint16_t state : {7, 1, 3}) {
        // The state is forced by hand and no frame runs before the check, so only the message
        // itself could change it.
        gMcState = state, gMcCountdown = 100, gMcChoiceGroup = 1;
        post(kGuiMsgStart);
        EXPECT_EQ(gMcState, state) << "start in state " << state;
    }
    for (uint16_t state : {0, 5, 6, 256, 257, 1, 3, 4, 7, 8, 10, 258, 259}) {
        const bool busy = state == 0 || state == 5 || state == 6 || state == 256 || state == 257;
        gMcState = state, gMcCountdown = 100;
        EXPECT_EQ(post(kGuiMsgBack), busy ? 0 : 1) << "back in state " << state;
        // State 11 is where back takes the dialog when it is accepted.
        EXPECT_EQ(gMcState, busy ? state : 11) << "back in state " << state;
    }
    // The accept above opened a save, but storage is called from frames and this test runs none
    // after it.
    EXPECT_TRUE(gLayer.calls.empty());
}

TEST_F(SlotScreen, BackIsRefusedWhileStorageIsBusyAndTheLeaveRowLeaves)
{
    gLayer.probe = 6;
    post(kGuiMsgDown);
    post(kGuiMsgDown);
    post(kGuiMsgAccept);  // a load: state 256
    EXPECT_EQ(gMcState, 256);
    post(kGuiMsgBack);
    frames(1);
    EXPECT_NE(gMcState, 11) << "not taken while probing";
    frames(20);
    post(kGuiMsgAccept);
    frames(8);
    EXPECT_EQ(gReturned, 1);
    slotScreenInit();
    untilIdle();
    // Up reaches row 4 only from row 0, so this also shows that opening the screen again resets
    // the selection, which the load had left on row 2.
    post(kGuiMsgUp);  // wraps to the leave row
    EXPECT_EQ(gSlotSel, 4);
    post(kGuiMsgAccept);
    frames(2);
    EXPECT_EQ(gReturned, 2);
    std::vector<int> storage;
    for (int e : sounds.events)
        if (e == 2008 || e == 2009)
            storage.push_back(e);
    // The load makes two storage calls, a probe and a read, and each gives 2008 then 2009; the
    // leave row adds none.
    EXPECT_EQ(storage, (std::vector<int>{2008, 2009, 2008, 2009})) << "each storage step in its sounds";
}
}  // namespace
