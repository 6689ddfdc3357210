/*
 * Checks that the program's code and static data are linked at addresses that fit in 32 bits.
 */
#include <gtest/gtest.h>
#include <cstdint>

#include "platform/vsllog.h"

namespace {
int gStaticWord = 7;

TEST(VslAddress, CodeAndStaticsBelow4GB)
{
    EXPECT_LT((uintptr_t)&vslLog, 0x100000000ull);
    EXPECT_GE((uintptr_t)&vslLog, 0x1000000ull);  // text starts at 16 MiB
    EXPECT_LT((uintptr_t)&gStaticWord, 0x100000000ull);
}
}  // namespace
