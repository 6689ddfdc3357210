/*
 * Runs the token reader over small text files in a temporary folder and compares tokens, printed
 * messages and symbols. The fixture makes that folder the working one, so that plain names and
 * includes resolve there. Its tokens helper writes main.txt, opens it, calls qtokenNext until it
 * gives 0 and closes it. A 0 marks the end of input as well as a parse error, so tests of errors
 * also look at the captured print output. The last two tests call the symbol, number and word
 * functions directly.
 */
#include "Qge/QgeMods/qtoken.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/debugprint.h"
#include "support/tempdir.h"

namespace {
class QtokenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startEngineFiles();
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    // Every token of a file, until the reader gives 0.
    std::vector<std::string> tokens(const std::string& text, uint32_t size = 256)
    {
        dir.write("main.txt", text);
        std::vector<std::string> out;
        if (!qtokenOpen("main.txt"))
            return {"<no file>"};
        std::vector<char> t(size + 8, 'Z');
        // The bound of 1000 ends the loop even if the reader never gives 0.
        for (int i = 0; i < 1000 && qtokenNext(t.data(), size); i++)
            out.push_back(t.data());
        qtokenClose();
        return out;
    }
    TempDir           dir;
    CwdGuard          cwd;
    DebugPrintCapture print;
};

using Tokens = std::vector<std::string>;

struct TextCase {
    const char* text;
    Tokens      want;
    const char* print;  // a line the reader prints, or null
};
// Operators stand before their operands: with LEVELS as 4, $+ 3 $LEVELS is 7, $/ 7 2 is 3 and $*
// 0x10 $LEVELS is 64. Block comments nest, so a, b and c of the fifth row are all skipped. $$X 9
// defines X and $$~ drops it again, after which $X prints a message and reading goes on to y.
// Arithmetic wraps at 32 bits: 65536 * 65536 gives 0. A stray comment end, or a quote left open at
// the line's end, stops the input.
const TextCase kTextCases[] = {
    {"a,b\tc \"Quoted text, here\" ; to the line's end\r\n d // also\n e", {"A", "B", "C", "QUOTED TEXT, HERE", "D", "E"}, nullptr},
    {"#DEFINE LEVELS 4\n$LEVELS $+ 3 $LEVELS $/ 7 2 $- 1 10 $* 0x10 $LEVELS $+ 0X4 -2", {"4", "7", "3", "-9", "64", "2"}, nullptr},
    {"#define levels 4 #DEFINE LEVELS 5 $LEVELS", {"5"}, "Replacing symbol:$LEVELS\n"},
    {"#ifndef GUARD a #DEFINE X 1 b #endif c", {"A", "B", "C"}, nullptr},
    {"/* a /* b */ c */ d /*x*/ e /**/ f", {"D", "E", "F"}, nullptr},
    {"$$X 9 $X $$~ $X y", {"9", "Y"}, "Symbol not found: '$X'\n"},
    {"a */ b", {"A"}, nullptr},
    {"\"abc\n def\" g", {}, nullptr},
    {"$* 65536 65536 $+ 2147483647 1 $- -2147483648 1", {"0", "-2147483648", "2147483647"}, nullptr},
    {"last word without a line end", {"LAST", "WORD", "WITHOUT", "A", "LINE", "END"}, nullptr},
    {"\"a\"b", {"A", "B"}, nullptr},  // a closing quote ends its token
    {"$+ 0XA 0xAF $- 0x10 0", {"185", "16"}, nullptr},
    {"#INCLUDE_PATH \"nowhere/\" one", {"ONE"}, nullptr},
};

TEST_F(QtokenTest, ReadsTokensCommentsSymbolsAndArithmetic)
{
    for (const TextCase& c : kTextCases) {
        print.clear();
        EXPECT_EQ(tokens(c.text), c.want) << c.text;
        if (c.print) {
            EXPECT_TRUE(print.has(c.print)) << c.text << "\n" << print.text();
        }
    }
}

TEST_F(QtokenTest, LongLinesAreReadIn255CharacterPiecesAndTokensAreBounded)
{
    // 250 blanks and abcde fill the first 255 characters, and the end of a piece also ends the
    // token, so the word comes out in two halves.
    EXPECT_EQ(tokens(std::string(250, ' ') + "abcdefghij\nk"), (Tokens{"ABCDE", "FGHIJ", "K"}));
    EXPECT_EQ(tokens("abcdef abcdefg", 8), (Tokens{"ABCDEF"})) << "more than size - 2 characters end the input";
    EXPECT_EQ(tokens("\"abcdef\" \"abcdefg\"", 8), (Tokens{"ABCDEF"}));
    EXPECT_EQ(tokens("\"\" \"a\"", 2), (Tokens{""})) << "a size of 2 holds the empty token";
    // 100000 has six digits and fits a size of 8; 1000000 has seven and ends the input.
    EXPECT_EQ(tokens("$* 1000 100 $* 1000 1000", 8), (Tokens{"100000"})) << "a result is bounded as well";
    EXPECT_EQ(tokens(std::string(254, 'q'), 256), (Tokens{std::string(254, 'Q')}));
}

TEST_F(QtokenTest, IncludesNestThreeDeepAndGoBackToTheirFile)
{
    dir.write("sub/one.txt", "two #INCLUDE \"two.txt\" five");
    dir.write("sub/two.txt", "three\nfour");
    EXPECT_EQ(tokens("one #INCLUDE_PATH \"sub/\" #INCLUDE \"one.txt\" six"),
              (Tokens{"ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX"}));

    dir.write("d1.txt", "in1 #INCLUDE d2.txt");
    dir.write("d2.txt", "in2 #INCLUDE d3.txt");
    dir.write("d3.txt", "in3\n#INCLUDE d4.txt");
    dir.write("d4.txt", "in4");
    print.clear();
    // d1, d2 and d3 are the three levels allowed; d4 is refused and that ends all reading, so the
    // word after the first include is not reached.
    EXPECT_EQ(tokens("top #INCLUDE d1.txt after"), (Tokens{"TOP", "IN1", "IN2", "IN3"}));
    EXPECT_TRUE(print.has("**ERROR** Maximum include nesting reached!\n"));
    EXPECT_TRUE(print.has("File:D3.TXT,  Line:2\nIncluded from:File:D2.TXT,  Line:1\nIncluded from:File:D1.TXT,  Line:1\n"
                          "Included from:File:main.txt,  Line:1\n"))
        << print.text();

    print.clear();
    EXPECT_EQ(tokens("a #INCLUDE missing.txt b"), (Tokens{"A"}));
    EXPECT_TRUE(print.has("Can't open include file: MISSING.TXT\n"));
}

TEST_F(QtokenTest, ADollarIncludeGivesAnEmptyTokenThenReadsTheIncludedFile)
{
    dir.write("INC.TXT", "x y");
    EXPECT_EQ(tokens("a $$$inc.txt b"), (Tokens{"A"})) << "the call that opens it gives 0";
    dir.write("main.txt", "a $$$inc.txt b");
    ASSERT_TRUE(qtokenOpen("main.txt"));
    char t[64];
    Tokens after;
    ASSERT_EQ(qtokenNext(t, sizeof t), 1);
    // Overwrites the old token, so an empty t can only come from the next call.
    t[0] = 'Z';
    EXPECT_EQ(qtokenNext(t, sizeof t), 0);
    EXPECT_STREQ(t, "") << "with an empty token";
    while (qtokenNext(t, sizeof t))
        after.push_back(t);
    qtokenClose();
    EXPECT_EQ(after, (Tokens{"X", "Y", "B"})) << "then on in the included file and back";
    print.clear();
    // A missing file is passed over here, unlike with #INCLUDE, where it ends the input.
    EXPECT_EQ(tokens("a $$$gone.txt b"), (Tokens{"A", "B"}));
    EXPECT_TRUE(print.has("Can't open include file: GONE.TXT\n"));
}

TEST_F(QtokenTest, ADivisionThatCannotBeDoneIsAParseError)
{
    // A zero divisor, the one quotient too large for 32 bits, and a word in the divisor's place.
    for (const char* text : {"a $/ 7 0 b", "a $/ -2147483648 -1 b", "a $/ 5 b"}) {
        print.clear();
        EXPECT_EQ(tokens(text), (Tokens{"A"})) << text;
        EXPECT_TRUE(print.has("**ERROR** Bad division")) << print.text();
    }
    EXPECT_EQ(tokens("$/ 2147483647 -1"), (Tokens{"-2147483647"}));
}

TEST_F(QtokenTest, OperandChainsAreBounded)
{
    std::string text;
    // Each $+ takes the next one as its first operand, so they nest instead of finishing one by
    // one.
    for (int i = 0; i < 200; i++)
        text += "$+ ";
    text += "1 2";
    tokens(text);
    EXPECT_TRUE(print.has("**ERROR** Tokens nested too deep\n"));
}

TEST_F(QtokenTest, SymbolSpaceHoldsItsEntriesBackToBack)
{
    ASSERT_TRUE(qtokenOpen(dir.write("e.txt", "").c_str()));
    EXPECT_EQ(qtokenDefine("$A", "12345"), 1);
    EXPECT_EQ(qtokenDefine("$B", "x"), 1);
    EXPECT_EQ(qtokenDefine("$A", "1"), 1) << "replaced in place, B moves down";
    char t[8] = "$B";
    EXPECT_EQ(qtokenLookup(t, sizeof t), 1);
    EXPECT_STREQ(t, "x");
    std::strcpy(t, "$A");
    EXPECT_EQ(qtokenLookup(t, sizeof t), 1);
    EXPECT_STREQ(t, "1");
    // Seven characters and a closing null would fit 8 bytes, but the limit is size - 2, as in
    // qtokenNext.
    EXPECT_EQ(qtokenDefine("$C", "1234567"), 1);
    std::strcpy(t, "$C");
    EXPECT_EQ(qtokenLookup(t, sizeof t), -1) << "a value the token cannot hold";
    EXPECT_EQ(qtokenDefine("$C", "123456"), 1);
    std::strcpy(t, "$C");
    EXPECT_EQ(qtokenLookup(t, sizeof t), 1) << "six characters fit a token of 8";
    EXPECT_STREQ(t, "123456");
    std::strcpy(t, "$");
    EXPECT_EQ(qtokenLookup(t, sizeof t), 0);

    print.clear();
    // An entry is stored as name, @ and value, with the next entry's $ right behind it, so a $ in
    // a value or an @ in a name would blur where entries begin and end.
    EXPECT_EQ(qtokenDefine("$D", "a$b"), 0);
    EXPECT_EQ(qtokenDefine("$E@", "v"), 0);
    EXPECT_TRUE(print.has("Out of symbol space\n"));
    const std::string big(600, 'v');
    EXPECT_EQ(qtokenDefine("$F", big.c_str()), 1);
    EXPECT_EQ(qtokenDefine("$G", big.c_str()), 0) << "1024 characters in all";
    EXPECT_EQ(qtokenDefine("$F", (big + big).c_str()), 0);
    // $A@1 $B@x $C@123456 and $F@ with 600: 620 used; $G@ with 401 ends on the last character
    EXPECT_EQ(qtokenDefine("$G", std::string(402, 'g').c_str()), 0) << "one character past";
    EXPECT_EQ(qtokenDefine("$G", std::string(401, 'g').c_str()), 1);
    EXPECT_EQ(qtokenDefine("$H", "1"), 0);
    std::strcpy(t, "$B");
    EXPECT_EQ(qtokenLookup(t, sizeof t), 1);
    EXPECT_STREQ(t, "x");
    qtokenClose();
}

TEST_F(QtokenTest, NumbersAndExpectedWords)
{
    ASSERT_TRUE(qtokenOpen(dir.write("n.txt", "0x1F -12abc +7 word scene_common other").c_str()));
    int32_t v = 0;
    EXPECT_EQ(qtokenReadInt(&v), 1);
    EXPECT_EQ(v, 31);
    // Reading stops at the first character that is no digit, so -12abc gives -12.
    EXPECT_EQ(qtokenReadInt(&v), 1);
    EXPECT_EQ(v, -12);
    EXPECT_EQ(qtokenReadInt(&v), 1);
    EXPECT_EQ(v, 7);
    // The failed read uses up its word, so the next call sees scene_common.
    EXPECT_EQ(qtokenReadInt(&v), 0);
    EXPECT_EQ(qtokenExpect("Scene_Common"), 1);
    EXPECT_EQ(qtokenExpect("SCENE_COMMON"), 0);
    EXPECT_TRUE(print.has("QTOKEN assert failed : found 'OTHER', expecting 'SCENE_COMMON'\n"));
    qtokenClose();
    EXPECT_EQ(qtokenOpen("not-there.txt"), 0);
}
}  // namespace
