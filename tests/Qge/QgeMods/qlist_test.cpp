/*
 * Checks an unordered pointer list with a cursor. With a cursor set, an insert puts the new item
 * in its place and moves the old one to the end, and a removal fills the hole with the last item;
 * without a cursor both work at the end. Items are addresses of single letters, so the array order
 * can be compared as a string.
 */
#include "Qge/QgeMods/qlist.h"

#include <gtest/gtest.h>

#include <string>

namespace {

char gA = 'a', gB = 'b', gC = 'c', gD = 'd', gE = 'e';

// The items in array order as letters.
std::string letters(const QList* l)
{
    std::string s;
    for (int32_t i = 0; i < qlistCount(l); ++i) s += *static_cast<char*>(qlistGet(l, i));
    return s;
}

// No cursor is set while these go in, so each insert appends and the order is a, b, c. Callers own
// the list and must destroy it.
QList* abc()
{
    QList* l = qlistCreate(8);
    qlistInsert(l, &gA);
    qlistInsert(l, &gB);
    qlistInsert(l, &gC);
    return l;
}

TEST(Qlist, CursorSurvivesInsertAndRemove)
{
    QList* l = abc();
    EXPECT_EQ(qlistFirst(l), &gA);
    EXPECT_EQ(qlistNext(l), &gB);
    EXPECT_EQ(qlistInsert(l, &gD), 4);  // d takes the cursor's place, b moves to the end
    EXPECT_EQ(letters(l), "adcb");
    EXPECT_EQ(qlistCurrent(l), &gD);
    EXPECT_EQ(qlistNext(l), &gC);
    EXPECT_EQ(qlistNext(l), &gB);
    EXPECT_EQ(qlistNext(l), nullptr);
    EXPECT_EQ(qlistCurrent(l), nullptr);  // past the end: no cursor
    EXPECT_EQ(qlistNext(l), nullptr);
    qlistDestroy(l);

    l = abc();
    qlistFirst(l);
    qlistNext(l);
    EXPECT_EQ(qlistRemoveCurrent(l), &gB);  // the last item moves in, the cursor stays
    EXPECT_EQ(letters(l), "ac");
    EXPECT_EQ(qlistCurrent(l), &gC);
    EXPECT_EQ(qlistGet(l, 2), nullptr);
    EXPECT_EQ(qlistRemoveCurrent(l), &gC);  // removing the last leaves nothing current
    EXPECT_EQ(qlistCurrent(l), nullptr);
    EXPECT_EQ(qlistRemoveCurrent(l), nullptr);
    EXPECT_EQ(letters(l), "a");
    qlistDestroy(l);
}

TEST(Qlist, RemovingWithoutCursorTakesTheLast)
{
    QList* l = abc();
    EXPECT_EQ(qlistRemoveCurrent(l), &gC);
    EXPECT_EQ(qlistRemoveCurrent(l), &gB);
    EXPECT_EQ(qlistRemoveCurrent(l), &gA);
    EXPECT_EQ(qlistRemoveCurrent(l), nullptr);  // empty
    EXPECT_EQ(qlistFirst(l), nullptr);
    EXPECT_EQ(qlistCurrent(l), nullptr);
    EXPECT_EQ(qlistGet(l, -1), nullptr);
    EXPECT_EQ(qlistGet(l, 0), nullptr);
    qlistDestroy(l);
}

TEST(Qlist, GrowsByDoublingInOrder)
{
    // Capacity goes from 2 to 4 at the third item, to 8 at the fifth and to 16 at the ninth.
    QList* l = qlistCreate(2);
    char   items[9];
    for (int i = 0; i < 9; ++i) {
        items[i] = static_cast<char>('a' + i);
        qlistInsert(l, &items[i]);
        if (i == 2) {
            EXPECT_EQ(l->capacity, 4);
        }
    }
    EXPECT_EQ(l->capacity, 16);
    EXPECT_EQ(letters(l), "abcdefghi");
    qlistDestroy(l);

    QList* z = qlistCreate(0);  // still grows
    qlistInsert(z, &gA);
    qlistInsert(z, &gB);
    EXPECT_EQ(letters(z), "ab");
    qlistDestroy(z);
}

TEST(Qlist, ClearStopsWhereTheCallbackSaysAndEmpties)
{
    QList* l = abc();
    // There is no cursor yet, so e is appended and the order is a, b, c, e.
    qlistInsert(l, &gE);
    qlistFirst(l);
    std::string seen;
    qlistClear(
        l,
        [](void* item, void* user) {
            auto* s = static_cast<std::string*>(user);
            *s += *static_cast<char*>(item);
            return *static_cast<char*>(item) == 'b' ? 0 : 1;
        },
        &seen);
    // The 0 returned for b ends the calls, so c and e are not visited, but the list is emptied all
    // the same.
    EXPECT_EQ(seen, "ab");
    EXPECT_EQ(qlistCount(l), 0);
    EXPECT_EQ(qlistCurrent(l), nullptr);
    qlistInsert(l, &gD);
    // The callback is optional: without one the list is just emptied.
    qlistClear(l, nullptr, nullptr);
    EXPECT_EQ(qlistCount(l), 0);
    qlistDestroy(l);
}

TEST(Qlist, NullItemIsRefused)
{
    QList* l = qlistCreate(4);
    EXPECT_EXIT(qlistInsert(l, nullptr), ::testing::ExitedWithCode(3), "Cannot insert NULL values into a heap list.");
    qlistDestroy(l);
}

}  // namespace
