/*
 * Checks the text sets, the string helpers and the name registries against fixed expected results.
 * strsBlock builds binary text sets in memory, which the fixture tests register, look up and
 * unregister, while the helpers are called directly on literals and small buffers. Calls that end
 * the program run under EXPECT_EXIT in a child process, so the sets registered in the parent are
 * still there for the next check. The registry test depends on its order, from before the start to
 * after the shutdown.
 */
#include "Qge/QgeMods/qstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A "STRS" block: first id, then the texts.
std::vector<uint8_t> strsBlock(uint16_t first, const std::vector<std::string>& texts)
{
    std::vector<uint8_t> b = { 'S', 'T', 'R', 'S' };
    auto put16 = [&](size_t at, uint16_t v) { b[at] = v & 0xFF; b[at + 1] = v >> 8; };
    // Eight header bytes come first, then one 16-bit offset per text, so the buffer must have this
    // size before put16 writes by index. Two texts give 8 + 4 = 12 bytes, and "zero" starts at
    // offset 12.
    b.resize(8 + 2 * texts.size());
    put16(4, first);
    put16(6, static_cast<uint16_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        // The offset counts from the block's start and is taken before the text is appended. After
        // "zero" and its closing null the size is 17, which becomes the offset of "one".
        put16(8 + 2 * i, static_cast<uint16_t>(b.size()));
        b.insert(b.end(), texts[i].begin(), texts[i].end());
        b.push_back(0);
    }
    return b;
}

class QstringTest : public ::testing::Test {
protected:
    // A second qstringInit in the same process ends the program, as LookupFaults checks, so each
    // fixture test needs a process of its own.
    void SetUp() override { qstringInit(); }
};

// The top four bits of the first id choose the slot: 0x2000 and 0x2100 both go to slot 2, so
// registering b puts a out, while slots 5 and 13 are separate.
TEST_F(QstringTest, SetsTakeTheirSlotAndReplaceEachOther)
{
    auto a = strsBlock(0x2000, { "zero", "one" });
    auto b = strsBlock(0x2100, { "other" });
    auto c = strsBlock(0x5003, { "five" });
    auto d = strsBlock(0xD000, { "thirteen" });  // a slot in the top half: all four bits count
    ASSERT_EQ(qstringRegister(a.data()), 1);
    ASSERT_EQ(qstringRegister(c.data()), 1);
    ASSERT_EQ(qstringRegister(d.data()), 1);
    EXPECT_STREQ(qstringGet(0xD000), "thirteen");
    EXPECT_STREQ(qstringGet(0x2000), "zero");
    EXPECT_STREQ(qstringGet(0x2001), "one");
    EXPECT_STREQ(qstringGet(0x5003), "five");
    ASSERT_EQ(qstringRegister(b.data()), 1);
    EXPECT_STREQ(qstringGet(0x2100), "other");
    EXPECT_EXIT(qstringGet(0x2000), ::testing::ExitedWithCode(3), "String\\(0x2000\\) not found in set:2");
    // Slot 2 now holds b, so unregistering a is a fatal error and not a no-op.
    EXPECT_EXIT(qstringUnregister(a.data()), ::testing::ExitedWithCode(3), "Error");
    EXPECT_EQ(qstringUnregister(b.data()), 1);
    EXPECT_EXIT(qstringGet(0x2100), ::testing::ExitedWithCode(3), "String\\(0x2100\\) not found in set:2");
}

TEST_F(QstringTest, LookupFaults)
{
    auto a = strsBlock(0x1010, { "x", "y" });
    qstringRegister(a.data());
    EXPECT_EXIT(qstringGet(0x1012), ::testing::ExitedWithCode(3), "String\\(0x1012\\) not found in set:1");
    EXPECT_EXIT(qstringGet(0x100F), ::testing::ExitedWithCode(3), "String\\(0x100f\\) not found in set:1");
    EXPECT_EXIT(qstringGet(0x7000), ::testing::ExitedWithCode(3), "not found in set:7");
    auto bad = a;
    bad[0] = 'X';
    EXPECT_EXIT(qstringRegister(bad.data()), ::testing::ExitedWithCode(3), "Error");
    EXPECT_EXIT(qstringInit(), ::testing::ExitedWithCode(3), "Already initialized");
}

TEST(Qstring, HashIgnoresCase)
{
    struct Case { const char* name; uint32_t want; };
    // The code of "a" is 97 but its expected value uses 65, so letters are folded to upper case
    // before they count.
    const Case cases[] = {
        { "", 0 },
        { "a", 65 + 65 * 65536 },
        { "abc", 4391310 },
        { "ABC", 4391310 },
        { "aBc", 4391310 },
        // signed chars: 0xE9 counts as -23, the sum wraps
        { "\xE9", static_cast<uint32_t>(-23 - 23 * 65536) },
    };
    for (const Case& c : cases) EXPECT_EQ(qstrHash(c.name), c.want) << c.name;
}

TEST(Qstring, StringFunctions)
{
    EXPECT_EQ(qstrcmp("a", "b"), -1);
    EXPECT_EQ(qstrcmp("b", "a"), 1);
    EXPECT_EQ(qstrcmp("abc", "abc"), 0);
    EXPECT_EQ(qstrcmp("\xE0", "a"), 1);  // unsigned bytes
    EXPECT_EQ(qstrcmp("ab", "abc"), -1);
    EXPECT_EQ(qstrcmpi("HeLLo", "hello"), 0);
    char up[] = "mixed Case \xE9";
    EXPECT_EQ(qstrupr(up), up);
    EXPECT_STREQ(up, "MIXED CASE \xE9");
    EXPECT_EQ(qstrtoul("0x1F", 16), 0x1Fu);
    EXPECT_EQ(qstrtoul("777", 8), 0777u);

    const char* s = "hello, world";
    EXPECT_EQ(qstrpbrk(s, ",w"), s + 5);
    EXPECT_EQ(qstrpbrk(s, "xyz"), nullptr);
    EXPECT_EQ(qstrpbrk(s, ""), nullptr);
    EXPECT_EQ(qstrpbrk("", "a"), nullptr);

    char buf[8];
    // The full text "long text-42" has 12 characters; the return value counts them all while the
    // 8-byte buffer keeps 7 and a closing null.
    EXPECT_EQ(qstrFormat(buf, sizeof buf, "%s-%d", "long text", 42), 12);
    EXPECT_STREQ(buf, "long te");  // bounded
    // 2.25 is exact in binary, so this is a true tie: rounding half to even would print 2.2.
    EXPECT_EQ(qstrFormat(buf, sizeof buf, "%.1f", 2.25), 3);
    EXPECT_STREQ(buf, "2.3");  // the old runtime's rounding
    const char* t = qstrFormatTemp("id %x", 0x2Au);
    EXPECT_STREQ(t, "id 2a");
    // Both calls return the same buffer, so a result is good only until the next qstrFormatTemp.
    EXPECT_EQ(qstrFormatTemp("%s", "next"), t);
    EXPECT_STREQ(t, "next");
    std::string huge(5000, 'q');
    EXPECT_EQ(std::strlen(qstrFormatTemp("%s", huge.c_str())), 1023u);
}

TEST(Qstring, MemCopyUnitsAndFill)
{
    // Copying forward over an overlap shows the unit size: each unit reads
    // what an earlier unit of the same copy wrote.
    struct Case { int dstOff, srcOff, n; const char* want; };
    // In the first row the second unit reads bytes 4 to 7 after the first has written ABCD there,
    // so ABCD appears three times; a copy that allows for overlap would give ABCDABCDEFGH.
    const Case cases[] = {
        { 4, 0, 8, "ABCDABCDABCD" },   // 4-byte units
        { 2, 0, 6, "ABABABABIJKL" },   // 2-byte units, 6 bytes: three of them
        { 1, 0, 5, "AAAAAAGHIJKL" },   // bytes
        { 1, 0, 3, "AAAAEFGHIJKL" },   // bytes, fewer than one 4-byte unit
        { 0, 0, 0, "ABCDEFGHIJKL" },
    };
    for (const Case& c : cases) {
        alignas(4) char buf[13] = "ABCDEFGHIJKL";
        EXPECT_EQ(qmemCopy(buf + c.dstOff, buf + c.srcOff, c.n), buf + c.dstOff);
        EXPECT_STREQ(buf, c.want) << c.dstOff << " " << c.n;
    }
    char f[6] = "xxxxx";
    EXPECT_EQ(qmemFill(f + 1, 'y', 3), f + 1);
    EXPECT_STREQ(f, "xyyyx");
}

}  // namespace

namespace {

int gDust, gSpark, gGravity;

void* makeEffect(void* a, void* b)
{
    static char result[64];
    snprintf(result, sizeof result, "%s:%s", static_cast<const char*>(a), static_cast<const char*>(b));
    return result;
}
void* otherEffect(void*, void*) { return nullptr; }

TEST(QstringNames, RegistriesFindTheFirstExactName)
{
    EXPECT_EQ(qstrNameTable0Find("dust"), nullptr);  // not started
    ASSERT_EQ(qstrNameTablesInit(), 1);
    qstrNameTable0Add(&gDust, "dust");
    qstrNameTable0Add(&gSpark, "spark");
    qstrNameTable0Add(&gGravity, "dust");  // a later duplicate is never found
    qstrNameTable1Add(&gGravity, "gravity");
    qstrNameTable2Add(makeEffect, "spark");
    qstrNameTable2Add(otherEffect, "spark");

    EXPECT_EQ(qstrNameTable0Find("dust"), &gDust);
    EXPECT_EQ(qstrNameTable0Find("spark"), &gSpark);
    EXPECT_EQ(qstrNameTable0Find("Dust"), nullptr);  // case-sensitive
    EXPECT_EQ(qstrNameTable0Find("gravity"), nullptr);  // registries are separate
    EXPECT_EQ(qstrNameTable1Find("gravity"), &gGravity);
    char a[] = "obj", b[] = "params";
    EXPECT_STREQ(static_cast<const char*>(qstrNameTable2Call("spark", a, b)), "obj:params");
    EXPECT_EQ(qstrNameTable2Call("skid", a, b), nullptr);

    // Long names are kept to 63 characters.
    std::string longName(80, 'n');
    qstrNameTable1Add(&gSpark, longName.c_str());
    EXPECT_EQ(qstrNameTable1Find(longName.c_str()), &gSpark);
    // The 80-character name is also found by its first 63, so the sought name counts only up to
    // that length; 62 characters do not match, so a shorter prefix is not enough.
    EXPECT_EQ(qstrNameTable1Find(std::string(63, 'n').c_str()), &gSpark);
    EXPECT_EQ(qstrNameTable1Find(std::string(62, 'n').c_str()), nullptr);

    EXPECT_EQ(qstrNameTablesShutdown(), 1);
    EXPECT_EQ(qstrNameTable0Find("dust"), nullptr);
    EXPECT_EQ(qstrNameTablesShutdown(), 1);
}

}  // namespace
