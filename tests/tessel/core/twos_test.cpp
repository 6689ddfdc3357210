/*
 * Calls the engine's string, file and memory tables through their function pointers and checks the
 * exact results, so that a slot bound to the wrong function shows up. The string calls share one
 * buffer and build on what the previous call left in it, so their order matters. The tables are
 * filled by TwEngineInit, and a slot replaced afterwards takes effect at once.
 */
#include "tessel/core/twos.h"

#include <cstring>
#include <gtest/gtest.h>

#include "support/tempdir.h"
#include "tessel/core/twengine.h"

TEST(TwOs, TablesAreBoundToTheOldRuntime)
{
    ASSERT_TRUE(TwEngineInit(nullptr, 0));
    const TwStringFunctions& str = TwEngineInstance->stringFuncs;
    char buf[32];
    EXPECT_EQ(str.twsprintf(buf, "%d-%s", 12, "ab"), 5);
    EXPECT_STREQ(buf, "12-ab");
    // Both sides are compared in lower case, so the result is 'c' minus 'd'.
    EXPECT_EQ(str.twstricmp("abc", "ABD"), -1);  // a difference, not a sign
    EXPECT_EQ(str.twstricmp("a", ""), 97);
    std::strcpy(buf, "MiXed\xC4");
    // The byte 0xC4 is outside ASCII and stays as it is.
    EXPECT_STREQ(str.twstrlwr(buf), "mixed\xC4");
    EXPECT_STREQ(str.twstrrchr("a/b/c", '/'), "/c");
    // every other slot does its own role
    EXPECT_STREQ(str.twstrcpy(buf, "ab"), "ab");
    EXPECT_STREQ(str.twstrcat(buf, "cd"), "abcd");
    EXPECT_STREQ(str.twstrncat(buf, "efgh", 2), "abcdef");
    // Copying two characters writes no terminator, so the rest of the earlier "abcdef" remains.
    EXPECT_STREQ(str.twstrncpy(buf, "xyz", 2), "xycdef");
    EXPECT_STREQ(str.twstrchr("a/b/c", '/'), "/b/c");
    EXPECT_STREQ(str.twstrstr("abcabc", "ca"), "cabc");
    EXPECT_LT(str.twstrcmp("abc", "abd"), 0);
    EXPECT_EQ(str.twstrlen("abcd"), 4u);
    std::strcpy(buf, "MiXed");
    EXPECT_STREQ(str.twstrupr(buf), "MIXED");
    std::strcpy(buf, "p;q");
    EXPECT_STREQ(str.twstrtok(buf, ";"), "p");
    int n = 0;
    EXPECT_EQ(str.twsscanf("42", "%d", &n), 1);
    EXPECT_EQ(n, 42);

    TempDir dir;
    const std::string path = dir.write("there.txt", "x");
    const TwFileFunctions* fs = TwOSGetFileInterface();
    EXPECT_EQ(fs->twfexist(path.c_str()), 1);
    EXPECT_EQ(fs->twfexist(dir.file("missing").c_str()), 0);
    FILE* f = fs->twfopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char c = 0;
    EXPECT_EQ(fs->twfread(&c, 1, 1, f), 1u);
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(fs->twfclose(f), 0);

    f = fs->twfopen(dir.file("out.txt").c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fs->twfwrite("ab", 1, 2, f), 2u);
    EXPECT_GE(fs->twfputs("cd\n", f), 0);
    EXPECT_EQ(fs->twfflush(f), 0);
    // C requires a flush or a seek between writing and reading on one stream. Offset 1 skips the
    // 'a' of "abcd\n".
    EXPECT_EQ(fs->twfseek(f, 1, SEEK_SET), 0);
    char line[8] = {};
    EXPECT_STREQ(fs->twfgets(line, sizeof(line), f), "bcd\n");
    // fgets stopped at the newline without trying to read further, so end of file is not yet
    // flagged; the empty read below sets it.
    EXPECT_EQ(fs->twfeof(f), 0);
    EXPECT_EQ(fs->twfread(&c, 1, 1, f), 0u);
    EXPECT_NE(fs->twfeof(f), 0);
    EXPECT_EQ(fs->twfclose(f), 0);
}

namespace {
int gOpens;
FILE* countingOpen(const char* name, const char* mode)
{
    ++gOpens;
    return std::fopen(name, mode);
}
}  // namespace

// twfexist goes through whatever the table's fopen is at the time.
TEST(TwOs, FexistUsesTheTable)
{
    ASSERT_TRUE(TwEngineInit(nullptr, 0));
    TempDir dir;
    const std::string path = dir.write("f", "");
    TwOSGetFileInterface()->twfopen = countingOpen;
    EXPECT_EQ(TwOSGetFileInterface()->twfexist(path.c_str()), 1);
    EXPECT_EQ(gOpens, 1);
}

TEST(TwOs, DefaultCallocZeroFillsAndRefusesOverflow)
{
    ASSERT_TRUE(TwEngineInit(nullptr, 0));
    TwMemoryFunctions* mem = TwOsGetMemoryInterface();
    EXPECT_EQ(mem->twcalloc, twDefaultCalloc);
    unsigned char* p = static_cast<unsigned char*>(mem->twcalloc(7, 9));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 63; ++i) EXPECT_EQ(p[i], 0) << i;
    mem->twfree(p);
    // Either argument may be the large one; both products exceed size_t and must give null, not a
    // short block.
    EXPECT_EQ(mem->twcalloc(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(mem->twcalloc(4, SIZE_MAX / 3), nullptr);
}
