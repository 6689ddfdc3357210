/*
 * Tests the heap, string, file and exit functions and their name table through direct calls with
 * fixed expected results. The heap mode is chosen by the VSL_GUARD_HEAP variable, so heap tests
 * set it before their first allocation, and one shared helper runs under both settings. Whatever
 * should trap or exit runs inside a gtest death assertion, in a child process, and the parent
 * checks the signal, exit code or error text. File tests work from a temporary directory made
 * current, because they pass relative paths.
 */
#include "platform/vslcrt.h"

#include "platform/vslorigmap.h"

#include "support/logcapture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <unistd.h>

namespace {
TEST(VslCrtHeap, GuardedBlockEndsAtTheGuardPage)
{
    EnvVar guard("VSL_GUARD_HEAP", "1");
    // 17 rounds up to 32 and 4065 to 4080, while 16, 4064 and 10000 are already multiples of 16,
    // so both outcomes of the rounding are covered, below and above one page.
    for (size_t size : { 1u, 16u, 17u, 4064u, 4065u, 10000u }) {
        uint8_t* b = (uint8_t*)crtMalloc(size);
        ASSERT_NE(b, nullptr);
        size_t rounded = (size + 15) / 16 * 16;
        // The rounded end must fall on a page boundary, which makes the first byte past it belong
        // to the next page.
        EXPECT_EQ(((uintptr_t)b + rounded) % 4096, 0u) << size;
        for (size_t i = 0; i < rounded; i++)
            ASSERT_EQ(b[i], 0) << size;
        memset(b, 0xAB, rounded);  // the rounding is writable
        uint64_t tag;
        // The tag sits 16 bytes before the block. Reading it after the fill also shows that
        // writing the whole block leaves it intact.
        memcpy(&tag, b - 16, 8);
        EXPECT_EQ(tag, 0x6B636F6Cu);
        crtFree(b);
    }
}

// The block's limit is the rounded size, not the requested one: overruns within the rounding go
// unnoticed, and the first byte after it must fault.
TEST(VslCrtHeap, WritePastAGuardedBlockFaults)
{
    EnvVar guard("VSL_GUARD_HEAP", "1");
    // Volatile keeps the compiler from dropping stores whose result is never read.
    volatile uint8_t* b16 = (uint8_t*)crtMalloc(16);
    EXPECT_DEATH(b16[16] = 1, "");
    volatile uint8_t* b17 = (uint8_t*)crtMalloc(17);
    b17[17]               = 1;  // inside the rounding to 32
    b17[31]               = 1;
    EXPECT_DEATH(b17[32] = 1, "");
}

TEST(VslCrtHeap, FreeingAnUnguardedPointerTraps)
{
    EnvVar          guard("VSL_GUARD_HEAP", "1");
    static uint64_t notABlock[8];
    // The pointer lies 32 bytes into the array, so the 16 bytes before it, where a guarded block
    // has its tag, are still readable memory. The trap therefore comes from the check and not from
    // a stray read.
    EXPECT_EXIT(crtFree(&notABlock[4]), ::testing::KilledBySignal(SIGILL), "VSL_GUARD_HEAP: 0x[0-9a-f]+ is not a guarded block");
    EXPECT_EXIT(crtRealloc(&notABlock[4], 8), ::testing::KilledBySignal(SIGILL), "is not a guarded block");
}

// Both modes: zero sizes, shrinking and growing keep the data.
void checkHeapBasics()
{
    uint8_t* z = (uint8_t*)crtMalloc(0);
    ASSERT_NE(z, nullptr);
    // Even a zero-size block must have one writable byte.
    z[0] = 7;
    crtFree(z);
    crtFree(nullptr);

    char* p = (char*)crtMalloc(64);
    ASSERT_NE(p, nullptr);
    memcpy(p, "0123456789abcdef", 16);
    p = (char*)crtRealloc(p, 8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(memcmp(p, "01234567", 8), 0);
    p = (char*)crtRealloc(p, 9000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(memcmp(p, "01234567", 8), 0);
    p[8999] = 1;
    // Resizing to zero returns null, and p is not touched or freed after this.
    EXPECT_EQ(crtRealloc(p, 0), nullptr);

    // With a null pointer, crtRealloc acts as a plain allocation.
    char* q = (char*)crtRealloc(nullptr, 5);
    ASSERT_NE(q, nullptr);
    crtFree(q);

    uint32_t* c = (uint32_t*)crtCalloc(10, 4);
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(c[i], 0u);
    crtFree(c);
    // The product does not fit in size_t: with 64 bits it wraps to SIZE_MAX - 3. The call must
    // answer null.
    EXPECT_EQ(crtCalloc(SIZE_MAX / 2, 4), nullptr);
}

TEST(VslCrtHeap, BasicsWithGuardOff)
{
    EnvVar guard("VSL_GUARD_HEAP", "0");
    // A failed ASSERT inside the helper only leaves the helper, so nothing that depends on its
    // success should follow this call.
    checkHeapBasics();
}

TEST(VslCrtHeap, BasicsWithGuardOn)
{
    EnvVar guard("VSL_GUARD_HEAP", "1");
    checkHeapBasics();
}

// One pair of strings with the result wanted from three comparisons. The first two answer only -1,
// 0 or 1, while twStricmp answers the difference of the first unequal folded characters, such as
// 'a' - 0 = 97.
struct CmpCase {
    const char* a;
    const char* b;
    int         strcmpWant, strcmpiWant, twWant;
};
const CmpCase kCmpCases[] = {
    { "abc", "abc", 0, 0, 0 },
    { "ABC", "abc", -1, 0, 0 },
    { "abc", "abd", -1, -1, -1 },
    { "b", "a", 1, 1, 1 },
    { "a", "", 1, 1, 97 },
    { "", "a", -1, -1, -97 },
    { "\xC4", "\xE4", -1, -1, -32 },  // high bytes never fold
    { "\x80", "a", 1, 1, -128 - 97 },  // twStricmp reads signed bytes
    { "Z", "[", -1, 1, 31 },          // 'z' > '[' once folded
};

TEST(VslCrtStrings, Comparisons)
{
    for (const CmpCase& c : kCmpCases) {
        EXPECT_EQ(crtStrcmp(c.a, c.b), c.strcmpWant) << c.a << " " << c.b;
        EXPECT_EQ(crtStrcmpi(c.a, c.b), c.strcmpiWant) << c.a << " " << c.b;
        EXPECT_EQ(twStricmp(c.a, c.b), c.twWant) << c.a << " " << c.b;
    }
    // A null on either side answers 0, the same as equal strings.
    EXPECT_EQ(twStricmp(nullptr, "a"), 0);
    EXPECT_EQ(twStricmp("a", nullptr), 0);
    EXPECT_EQ(crtStrncmp("abcx", "abcy", 3), 0);
    EXPECT_EQ(crtStrncmp("abcx", "abcy", 4), -1);
    // The terminator is compared with 0xFF as unsigned bytes, so the shorter string is less.
    // Signed bytes would turn the sign round.
    EXPECT_EQ(crtStrncmp("ab", "ab\xFF", 5), -1);
    EXPECT_EQ(crtStrncmp("x", "y", 0), 0);
}

TEST(VslCrtStrings, CaseChangesAreAsciiOnly)
{
    char s[] = "aZ\xE9\xC9 q-";
    // The conversions work in place and return their argument, so the checks below build on the
    // text left by the one before.
    EXPECT_EQ(crtStrupr(s), s);
    EXPECT_STREQ(s, "AZ\xE9\xC9 Q-");
    EXPECT_STREQ(twStrlwr(s), "az\xE9\xC9 q-");
    EXPECT_STREQ(twStrupr(s), "AZ\xE9\xC9 Q-");
    EXPECT_EQ(twStrupr(nullptr), nullptr);
    EXPECT_EQ(twStrlwr(nullptr), nullptr);

    // Input and wanted result. 353 is 256 + 'a': a version that looked only at the low byte would
    // wrongly change it.
    const int cases[][2] = { { 'a', 'A' }, { 'z', 'Z' }, { 'A', 'A' }, { 0xE9, 0xE9 }, { -1, -1 }, { 353, 353 }, { '{', '{' } };
    for (const auto& c : cases)
        EXPECT_EQ(crtToupper(c[0]), c[1]) << c[0];
}

TEST(VslCrtStrings, Atoi)
{
    // Values wrap to 32 bits instead of saturating: 4294967297 is 2^32 + 1 and gives 1. Only one
    // sign is accepted, so "+-3" gives 0.
    struct {
        const char* text;
        int32_t     want;
    } const cases[] = {
        { "  -12x", -12 }, { "4294967297", 1 }, { "+", 0 }, { "\t\n\v\f\r 42", 42 },
        { "2147483648", INT32_MIN }, { "-2147483648", INT32_MIN }, { "+-3", 0 }, { "x1", 0 }, { "", 0 },
        { "\x0e" "7", 0 }, { "\x08" "7", 0 },  // just past and before the white space
    };
    for (const auto& c : cases)
        EXPECT_EQ(crtAtoi(c.text), c.want) << c.text;
}

TEST(VslCrtStrings, Strrchr)
{
    const char* s = "a/b/c";
    EXPECT_EQ(twStrrchr(s, '/'), s + 3);
    // Searching for 0 finds the terminator, five characters in.
    EXPECT_EQ(twStrrchr(s, 0), s + 5);
    EXPECT_EQ(twStrrchr(s, 'x'), nullptr);
    const char* high = "\xE9x\xE9";
    // The same byte must match whether it arrives as 233 or sign-extended as -23.
    EXPECT_EQ(twStrrchr(high, 0xE9), high + 2);
    EXPECT_EQ(twStrrchr(high, (signed char)0xE9), high + 2);
}

TEST(VslCrtStrings, Finite)
{
    EXPECT_EQ(crtFinite(1.5), 1);
    EXPECT_EQ(crtFinite(-0.0), 1);
    EXPECT_EQ(crtFinite(std::numeric_limits<double>::denorm_min()), 1);
    EXPECT_EQ(crtFinite(std::numeric_limits<double>::max()), 1);
    EXPECT_EQ(crtFinite(INFINITY), 0);
    EXPECT_EQ(crtFinite(-INFINITY), 0);
    EXPECT_EQ(crtFinite(NAN), 0);
}

TEST(VslCrtFiles, FopenAndFexistGoThroughThePathHook)
{
    TempDir dir;
    // The stored name has mixed case and forward slashes. The lookups below differ in both and
    // must still find it.
    dir.write("Assets/Levels/Dirt.TXT", "hello\n");
    CwdGuard cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(twFexist("assets\\levels\\dirt.txt"), 1);
    EXPECT_EQ(twFexist("assets\\levels\\street.txt"), 0);
    FILE* f = crtFopen("ASSETS\\LEVELS\\DIRT.txt", "rb");
    ASSERT_NE(f, nullptr);
    char line[16];
    EXPECT_NE(crtFgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "hello\n");
    EXPECT_EQ(crtFclose(f), 0);
}

// The old runtime refused a folder where a file was asked for; the host's
// fopen opens one, and every read of it fails as at the end of a file.
TEST(VslCrtFiles, AFolderIsNoFile)
{
    TempDir dir;
    // Writing a file below it makes common.txt a directory despite its extension.
    dir.write("Assets/common.txt/inside.txt", "x");
    CwdGuard cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    LogCapture log;
    EXPECT_EQ(crtFopen("ASSETS\\COMMON.TXT", "rb"), nullptr);
    EXPECT_TRUE(log.has("file: Assets/common.txt is a folder, not a file\n")) << log.text();
    EXPECT_EQ(twFexist("assets\\common.txt"), 0);
    EXPECT_EQ(crtFopen("assets", "rb"), nullptr);
    FILE* f = crtFopen("assets\\common.txt\\inside.txt", "rb");
    EXPECT_NE(f, nullptr) << "a file inside it opens";
    if (f)
        crtFclose(f);
}

// Counts opens made through the bound function, which shows that twFexist really uses the binding.
int   gBoundOpens;
FILE* boundOpen(const char* name, const char* mode)
{
    gBoundOpens++;
    return crtFopen(name, mode);
}
int boundClose(FILE* f) { return crtFclose(f); }

TEST(VslCrtFiles, FexistUsesTheBoundFileTable)
{
    TempDir dir;
    std::string path = dir.write("x.bin", "x");
    vslCrtBindFexist(boundOpen, boundClose);
    EXPECT_EQ(twFexist(path.c_str()), 1);
    EXPECT_EQ(twFexist((path + "y").c_str()), 0);
    // One open for each query, including the one for the missing file.
    EXPECT_EQ(gBoundOpens, 2);
    // The binding is global and outlives the test, so it is cleared here.
    vslCrtBindFexist(nullptr, nullptr);
}

TEST(VslCrtFiles, FputsAnswersZeroOrMinusOne)
{
    TempDir dir;
    FILE*   f = fopen(dir.file("out.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(crtFputs("abc", f), 0);
    fclose(f);
    FILE* ro = fopen(dir.file("out.txt").c_str(), "rb");
    ASSERT_NE(ro, nullptr);
    // Writing to a stream opened for reading fails, which must give exactly -1.
    EXPECT_EQ(crtFputs("abc", ro), -1);
    fclose(ro);
}

TEST(VslCrtExit, AssertLogsAndExitsWithThree)
{
    EXPECT_EXIT(crtAssert("count < 24", "sndchan.c", 311), ::testing::ExitedWithCode(3),
                "Assertion failed: count < 24, file sndchan.c, line 311\n");
    EXPECT_EXIT(crtAbort(), ::testing::ExitedWithCode(3), "");
}

// The child leaves its stream open with the text still buffered. The parent then finds the text in
// the file only if crtExit flushed it.
TEST(VslCrtExit, ExitFlushesOpenStreams)
{
    TempDir     dir;
    std::string path = dir.file("pending.txt");
    EXPECT_EXIT(
        {
            FILE* f = fopen(path.c_str(), "wb");
            fputs("buffered", f);
            crtExit(5);
        },
        ::testing::ExitedWithCode(5), "");
    EXPECT_EQ(readFile(path), "buffered");
}

TEST(VslCrtTable, RowsAndTrapStubs)
{
    std::set<std::string> names;
    int                   traps = 0;
    // Names must be unique. A nonzero orig marks a trap stub, which must be found under that
    // address, and when called must log the address as eight hex digits and exit with 3.
    for (const VslCrtEntry& e : vslCrtTable) {
        EXPECT_NE(e.fn, nullptr) << e.name;
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
        if (!e.orig)
            continue;
        traps++;
        EXPECT_EQ(vslOrigFind(e.orig), (void*)e.fn) << e.name;
        char want[64];
        snprintf(want, sizeof want, "TRAP: unported original function %08x", e.orig);
        EXPECT_EXIT(e.fn(), ::testing::ExitedWithCode(3), want) << e.name;
    }
    // Both totals are exact, so adding, removing or porting a row means updating them.
    EXPECT_EQ(names.size(), 54u);
    EXPECT_EQ(traps, 9);
    EXPECT_TRUE(names.count("twstrchr") && names.count("strchr") && names.count("_assert"));
}
}  // namespace
