/*
 * Exercises the callback lists: order of running, stopping on failure, removal during a run, and
 * the assertions on misuse. Callbacks append their tag to gCalls, so a run is judged by the
 * sequence it leaves there. The node pool has to exist before anything is registered, and both the
 * numbered update lists and a caller's own list take their nodes from it.
 */
#include "Qge/Com/QglTw/qtwlist.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "platform/vslcrtfmt.h"

namespace {
using ::testing::ExitedWithCode;

std::vector<int> gCalls;
std::string      gPrinted;

// The tag travels as the data pointer itself, so nothing is allocated or dereferenced. Returning 1
// lets the list go on; fail returns 0 to stop it.
int32_t record(void* data)
{
    gCalls.push_back(int(reinterpret_cast<intptr_t>(data)));
    return 1;
}
int32_t fail(void* data)
{
    gCalls.push_back(int(reinterpret_cast<intptr_t>(data)));
    return 0;
}
void capturePrint(const char* format, ...)
{
    char    text[256];
    va_list args;
    va_start(args, format);
    crtVsnprintf(text, sizeof text, format, args);
    va_end(args);
    gPrinted += text;
}
void* tag(int n) { return reinterpret_cast<void*>(intptr_t(n)); }

class QtwListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registration asserts on this flag, so it is set by hand here in place of a full engine
        // start.
        gQtwInitialized = 1;
        ASSERT_EQ(qtwNodePoolCreate(), 1);
        gQdebugPrint = capturePrint;
    }
};

TEST_F(QtwListTest, PrependedRunFirstAppendedInCallOrder)
{
    qtwRegisterUpdateFunction(4, record, tag(1), 1);
    qtwRegisterUpdateFunction(4, record, tag(2), 1);
    qtwRegisterUpdateFunction(4, record, tag(3), 0);
    qtwRegisterUpdateFunction(4, record, tag(4), 0);
    qtwRegisterUpdateFunction(4, record, tag(5), 1);
    qtwRunUpdateList(4);
    // Tag 3 goes to the front, then 4 in front of it, giving 4, 3; the appended 1, 2, 5 keep their
    // order behind them.
    EXPECT_EQ(gCalls, (std::vector<int>{4, 3, 1, 2, 5}));
    EXPECT_EQ(gQtwUpdateLists[4].count, 5u);
    qtwRunUpdateList(3);
    EXPECT_EQ(gCalls.size(), 5u) << "the other lists are untouched";
}

TEST_F(QtwListTest, AFailingCallbackStopsItsListForThatRunOnly)
{
    qtwRegisterUpdateFunction(2, record, tag(1), 1);
    QtwUpdateNode* bad = qtwRegisterUpdateFunction(2, fail, tag(2), 1);
    qtwRegisterUpdateFunction(2, record, tag(3), 1);
    EXPECT_EQ(qtwRunCallbacks(&gQtwUpdateLists[2]), 0);
    EXPECT_EQ(gCalls, (std::vector<int>{1, 2}));
    char want[64];
    // The message carries only the low 32 bits of the function's address, so the expected text
    // truncates the pointer the same way.
    snprintf(want, sizeof want, "Failed in call to 0x%x\n", uint32_t(reinterpret_cast<uintptr_t>(&fail)));
    EXPECT_EQ(gPrinted, want);
    qtwUnregisterUpdateFunction(bad);
    gCalls.clear();
    EXPECT_EQ(qtwRunCallbacks(&gQtwUpdateLists[2]), 1);
    EXPECT_EQ(gCalls, (std::vector<int>{1, 3}));
}

// Filled in after registration returns, which is early enough because the callback reads it only
// when the list runs.
QtwUpdateNode* gSelf;
int32_t        removeSelf(void*)
{
    gCalls.push_back(0);
    qtwUnregisterUpdateFunction(gSelf);
    return 1;
}

TEST_F(QtwListTest, ACallbackMayUnregisterItself)
{
    qtwRegisterUpdateFunction(8, record, tag(1), 1);
    gSelf = qtwRegisterUpdateFunction(8, removeSelf, nullptr, 1);
    qtwRegisterUpdateFunction(8, record, tag(2), 1);
    qtwRunUpdateList(8);
    qtwRunUpdateList(8);
    // The first run gives 1, 0, 2: the node after the removed one is still reached. The second
    // gives 1, 2.
    EXPECT_EQ(gCalls, (std::vector<int>{1, 0, 2, 1, 2}));
    EXPECT_EQ(gQtwUpdateLists[8].count, 2u);
}

TEST_F(QtwListTest, OwnListsShareThePoolAndUnlinkAtBothEnds)
{
    QtwList mine;
    qtwListInit(&mine);
    QtwUpdateNode* a = qtwAddCallback(&mine, record, tag(1), 1);
    QtwUpdateNode* b = qtwAddCallback(&mine, record, tag(2), 1);
    QtwUpdateNode* c = qtwAddCallback(&mine, record, tag(3), 1);
    // Removing the tail and then the head leaves the middle node as both ends, so each end's link
    // repair is checked separately.
    qtwUnregisterUpdateFunction(c);
    qtwUnregisterUpdateFunction(a);
    EXPECT_EQ(mine.first, reinterpret_cast<QtwListNode*>(b));
    EXPECT_EQ(mine.last, reinterpret_cast<QtwListNode*>(b));
    EXPECT_EQ(b->previous, nullptr);
    EXPECT_EQ(b->next, nullptr);
    qtwUnregisterUpdateFunction(b);
    EXPECT_EQ(mine.first, nullptr);
    EXPECT_EQ(mine.last, nullptr);
    EXPECT_EQ(mine.count, 0u);
}

TEST_F(QtwListTest, MisuseIsAFailedAssertion)
{
    // Each exit check runs in a child process, so the failed assertion does not end the test
    // itself. Index 8 is accepted elsewhere here; 9 is refused.
    EXPECT_EXIT(qtwRegisterUpdateFunction(9, record, nullptr, 1), ExitedWithCode(3), "fatal error: Invalid type");
    EXPECT_EXIT(qtwUnregisterUpdateFunction(nullptr), ExitedWithCode(3), "fatal error: NULL");
    // List 0 is a valid index, so only the cleared flag can cause this failure.
    gQtwInitialized = 0;
    EXPECT_EXIT(qtwRegisterUpdateFunction(0, record, nullptr, 1), ExitedWithCode(3), "fatal error: Not initialized");
}
}  // namespace
