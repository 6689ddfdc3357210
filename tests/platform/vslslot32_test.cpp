#include "platform/vslslot32.h"

#include <gtest/gtest.h>

namespace {
int gObjects[600];

TEST(VslSlot32, HandsOutAndReusesHandles)
{
    // Each step: put an object (>= 0) or drop a handle (< 0), and the handle a put must give.
    struct Step { int op; Slot32Handle want; };
    const Step kSteps[] = {
        { 0, 1 }, { 1, 2 }, { 2, 3 }, { -2, 0 }, { 3, 2 },
        { -1, 0 }, { -3, 0 }, { 4, 3 }, { 5, 1 }, { 6, 4 },
    };
    for (const Step& s : kSteps) {
        if (s.op >= 0) {
            Slot32Handle h = vslSlot32Put(&gObjects[s.op]);
            EXPECT_EQ(h, s.want) << "put " << s.op;
            EXPECT_EQ(vslSlot32Get(h), &gObjects[s.op]);
        } else {
            vslSlot32Drop((Slot32Handle)-s.op);
            EXPECT_EQ(vslSlot32Get((Slot32Handle)-s.op), nullptr);
        }
    }
    EXPECT_EQ(vslSlot32Put(nullptr), 0u);
    EXPECT_EQ(vslSlot32Put(&gObjects[7]), 5u);  // the null put took no slot
    vslSlot32Drop(0);
    EXPECT_EQ(vslSlot32Get(0), nullptr);
}

TEST(VslSlot32, GrowsByDoubling)
{
    for (int i = 0; i < 257; i++)
        ASSERT_EQ(vslSlot32Put(&gObjects[i]), (Slot32Handle)(i + 1));
    for (int i = 0; i < 257; i++)
        ASSERT_EQ(vslSlot32Get((Slot32Handle)(i + 1)), &gObjects[i]);
    EXPECT_EQ(vslSlot32Get(512), nullptr);  // in the grown table, never handed out
    EXPECT_EXIT(vslSlot32Get(513), ::testing::ExitedWithCode(3),
                "^fatal error: get of 32-bit pointer slot 513, which is not in the table, file "
                "platform/vslslot32.cpp, line [0-9]+\n  caller: ");
}

TEST(VslSlot32, BadDropsAreFatal)
{
    Slot32Handle h = vslSlot32Put(&gObjects[0]);
    vslSlot32Put(&gObjects[1]);
    vslSlot32Drop(h);
    EXPECT_EXIT(vslSlot32Drop(h), ::testing::ExitedWithCode(3),
                "fatal error: drop of 32-bit pointer slot 1, which is not in use");
    EXPECT_EXIT(vslSlot32Drop(9999), ::testing::ExitedWithCode(3),
                "fatal error: drop of 32-bit pointer slot 9999, which is not in use");
}

uint32_t gPackets[4][4];

TEST(VslPacketLinks, LinkAndFollowFromTheAnchor)
{
    for (auto& p : gPackets) {
        uint32_t link = vslPacketLink(p);
        EXPECT_EQ(link & ~kVslPacketEnd, 0u);
        EXPECT_EQ(vslPacketAt(link | 0x30000000u), (void*)p);  // the length bits do not disturb the link
    }
    uint32_t onStack[4];
    EXPECT_EXIT(vslPacketLink(onStack), ::testing::ExitedWithCode(3),
                "packet 0x[0-9a-f]+ is too far from the link anchor 0x[0-9a-f]+ to be linked\n");
}

// The reach of a link is a signed 28-bit offset, less the one that reads as
// the end of a list; only the address is used, nothing is read there.
TEST(VslPacketLinks, ReachEndsAtTwentyEightBits)
{
    const intptr_t kInReach[] = { -(intptr_t(1) << 27), -2, 3, (intptr_t(1) << 27) - 2 };
    for (intptr_t d : kInReach) {
        const uint8_t* p = (const uint8_t*)&vslPacketAnchor + d;
        uint32_t       link = vslPacketLink(p);
        EXPECT_EQ(link, (uint32_t)d & 0x0FFFFFFFu) << d;
        EXPECT_NE(link, kVslPacketEnd) << d;
        EXPECT_EQ(vslPacketAt(link), (const void*)p) << d;
    }
    const intptr_t kOutOfReach[] = { -(intptr_t(1) << 27) - 1, -1, (intptr_t(1) << 27) - 1 };
    for (intptr_t d : kOutOfReach)
        EXPECT_EXIT(vslPacketLink((const uint8_t*)&vslPacketAnchor + d), ::testing::ExitedWithCode(3),
                    "to be linked\n")
            << d;
}
}  // namespace
