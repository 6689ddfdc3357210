#include "platform/vslcrtsort.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {
struct Item {
    int  key;
    char id;
};

int gCompares;
int byKey(const void* a, const void* b)
{
    gCompares++;
    int x = ((const Item*)a)->key, y = ((const Item*)b)->key;
    return x < y ? -1 : x > y ? 1 : 0;
}

std::string sortIds(const std::vector<int>& keys)
{
    std::vector<Item> items;
    for (size_t i = 0; i < keys.size(); i++)
        items.push_back({ keys[i], (char)('a' + i) });
    crtQsort(items.data(), items.size(), sizeof(Item), byKey);
    std::string ids;
    for (const Item& it : items)
        ids += it.id;
    return ids;
}

// Orders worked out by hand from the algorithm: equal keys do not keep
// their input order, and callers depend on the order they get.
TEST(VslCrtSort, OrderOfEqualKeys)
{
    struct {
        std::vector<int> keys;
        const char*      want;
    } const cases[] = {
        { { 0, 0, 0, 0, 0, 0, 0, 0 }, "bcdefgha" },      // each selection pass moves the front to the top
        { { 0, 0, 0, 0, 0, 0, 0, 0, 0 }, "ebcdafghi" },  // one partition: the middle and the first exchanged
        { { 2, 1, 2, 1, 2, 1, 2, 1, 2, 1 }, "fbdhjgaiec" },
        { { 1, 0 }, "ba" },
        { { 0, 1, 0 }, "cab" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(sortIds(c.keys), c.want);
}

TEST(VslCrtSort, TrivialInputsNeverCompare)
{
    Item one[1] = { { 3, 'a' } };
    gCompares   = 0;
    crtQsort(one, 1, sizeof(Item), byKey);
    crtQsort(one, 0, sizeof(Item), byKey);
    Item two[2] = { { 3, 'a' }, { 1, 'b' } };
    crtQsort(two, 2, 0, byKey);
    EXPECT_EQ(gCompares, 0);
    EXPECT_EQ(two[0].id, 'a');
}

int byByte(const void* a, const void* b) { return *(const uint8_t*)a - *(const uint8_t*)b; }

// Odd widths and many duplicates through every partition path.
TEST(VslCrtSort, SortsLargeInputsOfAnyWidth)
{
    std::mt19937 rng(7);
    for (size_t width : { 1u, 3u, 8u, 13u }) {
        for (size_t count : { 9u, 100u, 5000u }) {
            std::vector<uint8_t> data(count * width);
            for (auto& b : data)
                b = (uint8_t)(rng() % 7);
            std::vector<uint8_t> keys;
            for (size_t i = 0; i < count; i++)
                keys.push_back(data[i * width]);
            crtQsort(data.data(), count, width, byByte);
            std::sort(keys.begin(), keys.end());
            for (size_t i = 0; i < count; i++)
                ASSERT_EQ(data[i * width], keys[i]) << width << " " << count << " " << i;
        }
    }
    std::vector<int> sorted(100000);
    for (size_t i = 0; i < sorted.size(); i++)
        sorted[i] = (int)i;
    auto intCmp = [](const void* a, const void* b) { return *(const int*)a - *(const int*)b; };
    crtQsort(sorted.data(), sorted.size(), sizeof(int), intCmp);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
}
}  // namespace
