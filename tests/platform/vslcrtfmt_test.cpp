/*
 * Tests the printf-style formatter and the scanner against exact text, including where their rules
 * differ from the host's. Most formatter cases are rows of a table: the CASE macro formats the
 * arguments through F while the table is built, and check then compares the stored results. Plain
 * 32-bit integer layouts are also compared with the host's snprintf. The remaining tests call the
 * buffer, stream and scanning functions directly and look at return values and at the memory next
 * to the destination.
 */
#include "platform/vslcrtfmt.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {
// Formats into a string in two passes: the first has no buffer and only measures, the second
// stores. Both must report the same length, so every use also checks that measuring and writing
// agree.
std::string F(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Reading a va_list uses it up, so the measuring pass gets its own copy.
    va_list copy;
    va_copy(copy, args);
    int32_t n = formatTo(nullptr, 0, format, copy);
    va_end(copy);
    // One extra byte holds the terminator. Filling with 0x7f first proves that the zero found at
    // the end was really stored.
    std::string out((size_t)n + 1, '\x7f');
    int32_t     m = formatTo(out.data(), n, format, args);
    va_end(args);
    EXPECT_EQ(m, n) << format;
    EXPECT_EQ(out[(size_t)n], 0) << format;
    out.resize((size_t)n);
    return out;
}

// Copies the bits unchanged, which gives exact control over the sign and fraction of a NaN.
double bitsToDouble(uint64_t bits)
{
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

// The result is an owned string, because the row is built well before check reads it.
struct Case {
    const char* format;
    std::string got;
    const char* want;
};
// The wanted text comes first here but last in the struct. At least one argument must follow the
// format, which is why rows that need none pass a dummy 0.
#define CASE(want, format, ...) { format, F(format, __VA_ARGS__), want }

void check(const Case* cases, size_t count)
{
    for (size_t i = 0; i < count; i++)
        EXPECT_EQ(cases[i].got, cases[i].want) << "format " << cases[i].format;
}

TEST(VslCrtFmt, FloatRoundingAndLayout)
{
    // Rounding goes half up on the decimal digits, so 2.5 gives 3 and 0.125 gives 0.13. A value
    // rounded to zero keeps its sign, and exponents have at least three digits. In the last row
    // 9.995 carries to 10.00, which becomes 1.00e+003.
    const Case cases[] = {
        CASE(" -0.0", "%5.1f", -0.04),
        CASE("  0.1", "%5.1f", 0.05),
        CASE("0.13", "%.2f", 0.125),  // half up on the decimal text; a host gives 0.12
        CASE("3", "%.0f", 2.5),
        CASE("1", "%.0f", 0.5),
        CASE("0.3", "%.1f", 0.25),
        CASE("3e+000", "%.0e", 2.5),
        CASE("1.235e+004", "%.3e", 12345.0),
        CASE("-0.000000", "%f", -0.0),
        CASE("-001.500", "%08.3f", -1.5),
        CASE("-1.5   |", "%-7.1f|", -1.5),
        CASE("+0.0", "%+.1f", 0.0),
        CASE(" 2.000000", "% f", 2.0),
        CASE("3.", "%#.0f", 3.0),
        CASE("3.e+000", "%#.0e", 3.0),
        CASE("0.10000000000000001000", "%.20f", 0.1),  // only 17 digits are significant
        CASE("123456789012345680000000000000.000000", "%f", 123456789012345678901234567890.0),
        CASE("100000000000000000000", "%.0f", 1e20),
        CASE("1.000000e+300", "%e", 1e300),
        CASE("1.500000e-005", "%e", 1.5e-5),
        CASE("0.000000e+000", "%e", 0.0),
        CASE("9.99E+002", "%.2E", 999.4),
        CASE("1.00e+003", "%.2e", 999.5),
    };
    check(cases, std::size(cases));
    // 500 decimals plus "1." make 502 characters.
    EXPECT_EQ(F("%.600f", 1.0).size(), 502u);  // precision stops at 500
}

TEST(VslCrtFmt, GeneralFloatBoundaries)
{
    // The exponent after rounding picks the layout. At six digits 999999.5 becomes 1e+006 and
    // takes the exponent form, while 999999.4 stays 999999. On the small side 0.0001 is still
    // written plainly and 0.00001 is not.
    const Case cases[] = {
        CASE("0.0001", "%g", 0.0001),
        CASE("1e-005", "%g", 0.00001),
        CASE("1.23457e+008", "%g", 123456789.0),
        CASE("1.00000", "%#g", 1.0),
        CASE("100000", "%g", 100000.0),
        CASE("1e+006", "%g", 1000000.0),
        CASE("1e+006", "%g", 999999.5),  // rounding carries into the exponent
        CASE("999999", "%g", 999999.4),
        CASE("0", "%g", 0.0),
        CASE("-0", "%g", -0.0),
        CASE("0.5", "%.0g", 0.5),
        CASE("0.000123", "%.3g", 0.0001234),
        CASE("1E-010", "%G", 1e-10),
        CASE("1e+100", "%g", 1e100),
        CASE("2.5", "%g", 2.5),
        CASE("  1.5", "%5g", 1.5),
    };
    check(cases, std::size(cases));
}

TEST(VslCrtFmt, InfinitiesAndNans)
{
    // All four have every exponent bit set. The top fraction bit marks a quiet NaN, and the
    // negative quiet one with no other fraction bit prints as IND. Setting just the lowest bit as
    // well turns it into QNAN.
    const double ind   = bitsToDouble(0xFFF8000000000000ull);
    const double qnan  = bitsToDouble(0x7FF8000000000000ull);
    const double qnan2 = bitsToDouble(0xFFF8000000000001ull);
    const double snan  = bitsToDouble(0x7FF0000000000001ull);
    // The marker stands in for the decimals and is filled up with zeros to the precision: "#INF"
    // becomes "#INF00" at six. A smaller precision does not cut it, and %g drops the zeros unless
    // # is given.
    const Case   cases[] = {
        CASE("  1.#INF00", "%010f", INFINITY),  // spaces, never zeros
        CASE("-1.#INF00", "%f", -INFINITY),
        CASE("1.#INF", "%g", INFINITY),
        CASE("1.#INF00", "%#g", INFINITY),
        CASE("1.#INF", "%.1f", INFINITY),
        CASE("1.#INF00E+000", "%E", INFINITY),
        CASE("-1.#IND00e+000", "%e", ind),
        CASE("1.#QNAN0", "%f", qnan),
        CASE("-1.#QNAN", "%g", qnan2),
        CASE("1.#SNAN0", "%f", snan),
        CASE("+1.#INF00", "%+f", INFINITY),
    };
    check(cases, std::size(cases));
}

TEST(VslCrtFmt, Integers)
{
    // Sizes are cut before conversion: 65541 is 65536 + 5, so %hu prints 5. Two l's mean 64 bits,
    // but one or three mean 32. A negative * width aligns left, and a negative * precision counts
    // as none, so zero still prints "0" and not an empty text.
    const Case cases[] = {
        CASE("0xff", "%#x", 255),
        CASE("0XFF", "%#X", 255),
        CASE("0", "%#x", 0),
        CASE("0x000", "%#.3x", 0),
        CASE("", "%.0d", 0),
        CASE("010", "%#o", 8),
        CASE("0", "%#.0o", 0),
        CASE("4294967295", "%u", 0xFFFFFFFFu),
        CASE("-1", "%d", 0xFFFFFFFFu),
        CASE("-1", "%hd", 65535),
        CASE("5", "%hu", 65541),
        CASE("ffffffff", "%x", -1),
        CASE("34567890", "%lx", 0x1234567890ll),  // "l" is 32 bits
        CASE("1234567890", "%llx", 0x1234567890ll),
        CASE("34567890", "%lllx", 0x1234567890ll),
        CASE("1234567890", "%I64x", 0x1234567890ll),
        CASE("34567890", "%I32x", 0x1234567890ll),
        CASE("-9223372036854775808", "%I64d", INT64_MIN),
        CASE("18446744073709551615", "%llu", UINT64_MAX),
        CASE("5", "%ld", 0x100000005ll),
        CASE("0000000001234ABC", "%p", (void*)0x1234ABC),
        CASE("  0000000001234ABC", "%018p", (void*)0x1234ABC),
        CASE("+5", "%+d", 5),
        CASE(" 5", "% d", 5),
        CASE("+5", "%+ d", 5),
        CASE("-0042", "%05d", -42),
        CASE("42      |", "%-08d|", 42),
        CASE("  007", "%05.3d", 7),
        CASE("   42", "%*d", 5, 42),
        CASE("42   |", "%*d|", -5, 42),
        CASE("0", "%.*d", -1, 0),
        CASE("00042", "%.*d", 5, 42),
        CASE("  ab", "%*.*s", 4, 2, "abcdef"),
    };
    check(cases, std::size(cases));
    // Integer precision stops at 70 digits: 69 zeros and the 1.
    EXPECT_EQ(F("%.80d", 1), std::string(70, '0').replace(69, 1, "1"));
}

// Where the two runtimes agree (32-bit integers, every flag, width and
// precision), the host is an independent check of the layout rules.
TEST(VslCrtFmt, IntegerLayoutAgreesWithTheHost)
{
    const char* const flagSets[] = { "", "-", "0", "+", " ", "#", "-0", "+0", "- ", "#0", "-#", "+ 0" };
    const char* const widths[]   = { "", "1", "5", "12" };
    const char* const precs[]    = { "", ".0", ".1", ".3", ".11" };
    // The extremes matter with precision .11, which is longer than their ten decimal digits and so
    // forces a leading zero.
    const int         values[]   = { 0, 1, -1, 42, 0x7b, INT32_MIN, INT32_MAX };
    for (const char* flags : flagSets)
        for (const char* width : widths)
            for (const char* prec : precs)
                for (char conv : std::string("diuoxX")) {
                    char format[32];
                    // The closing bar makes trailing padding visible in a failure message.
                    snprintf(format, sizeof format, "%%%s%s%s%c|", flags, width, prec, conv);
                    for (int v : values) {
                        // The old runtime keeps "0x" on a zero with several digits.
                        bool altZero = strchr(flags, '#') && v == 0 && (conv == 'x' || conv == 'X');
                        if (altZero)
                            continue;
                        char host[64];
                        snprintf(host, sizeof host, format, v);
                        // ASSERT stops at the first mismatch, since one layout error would
                        // otherwise be reported for many combinations.
                        ASSERT_EQ(F(format, v), host) << format << " " << v;
                    }
                }
}

TEST(VslCrtFmt, CharactersStringsAndText)
{
    // The 0 flag pads strings with zeros but characters with spaces. %c keeps the low byte, so
    // 0x141 prints 'A'. An unknown conversion prints its own letter without its width, and a lone
    // percent at the end prints nothing.
    const Case cases[] = {
        CASE("(null)", "%s", (const char*)nullptr),
        CASE("abc", "%.3s", "abcdef"),
        CASE("000ab", "%05s", "ab"),
        CASE("ab   |", "%-5s|", "ab"),
        CASE("  A", "%3c", 'A'),
        CASE("  A", "%03c", 'A'),
        CASE("A", "%c", 0x141),
        CASE("q", "%q", 0),
        CASE("q5", "%5q%d", 5),  // no argument taken by the unknown conversion
        CASE("%", "%5%", 0),
        CASE("Ix7", "%Ix%d", 7),
        CASE("abc", "abc%", 0),
        CASE("50%", "%d%%", 50),
    };
    check(cases, std::size(cases));
}

TEST(VslCrtFmt, PercentNIsNeverStored)
{
    int n = 77;
    // The pointer is still taken from the arguments, otherwise %d would print part of it instead
    // of 5.
    EXPECT_EQ(F("ab%ncd%d", &n, 5), "abcd5");
    EXPECT_EQ(n, 77);
}

TEST(VslCrtFmt, CapacityBoundsStoresNotTheLength)
{
    char buf[16];
    memset(buf, 'x', sizeof buf);
    // formatTo takes a va_list, so this wrapper turns plain arguments into one.
    auto call = [](char* b, int32_t cap, const char* f, ...) {
        va_list a;
        va_start(a, f);
        int32_t n = formatTo(b, cap, f, a);
        va_end(a);
        return n;
    };
    // The capacity does not include the terminator: with 4, four characters and a zero are stored,
    // so the buffer needs five bytes. The result is the full length of 10.
    EXPECT_EQ(call(buf, 4, "%s", "0123456789"), 10);
    EXPECT_EQ(std::string(buf, 6), std::string("0123\0x", 6));
    EXPECT_EQ(call(nullptr, 0, "%d", 123456), 6);

    memset(buf, 'x', sizeof buf);
    // Here the size does include the terminator, unlike the capacity above: 5 leaves room for
    // "ab-1". The result is again the untruncated length.
    EXPECT_EQ(crtSnprintf(buf, 5, "%s-%d", "ab", 1234), 7);
    EXPECT_STREQ(buf, "ab-1");
    EXPECT_EQ(buf[5], 'x');
    EXPECT_EQ(crtSnprintf(nullptr, 0, "%s", "abc"), 3);
    EXPECT_EQ(crtSprintf(buf, "%s%c", "ab", 'c'), 3);
    EXPECT_STREQ(buf, "abc");
}

TEST(VslCrtFmt, PrintToStreams)
{
    TempDir dir;
    FILE*   f = fopen(dir.file("out.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(crtFprintf(f, "%s=%.2f\n", "x", 0.125), 7);
    EXPECT_EQ(crtFprintf(f, "%s", ""), 0);
    fclose(f);
    EXPECT_EQ(readFile(dir.file("out.txt")), "x=0.13\n");
    EXPECT_EQ(crtPrintf("%s", ""), 0);
}

TEST(VslCrtFmt, ScannerReadsLongAsThirtyTwoBits)
{
    // The field after the targets acts as a sentinel: a 64-bit store into v[1] would overwrite it.
    struct {
        int32_t v[2];
        int32_t after;
    } ints = { { 0, 0 }, 0x55555555 };
    EXPECT_EQ(crtSscanf("-7 42", "%ld %lx", &ints.v[0], &ints.v[1]), 2);
    EXPECT_EQ(ints.v[0], -7);
    EXPECT_EQ(ints.v[1], 0x42);
    EXPECT_EQ(ints.after, 0x55555555);

    int64_t big = 0;
    EXPECT_EQ(crtSscanf("123456789012", "%I64d", &big), 1);
    EXPECT_EQ(big, 123456789012ll);
    EXPECT_EQ(crtSscanf("-5", "%lld", &big), 1);
    EXPECT_EQ(big, -5);

    struct {
        double  d;
        int32_t after;
    } dbl = { 0, 0x55555555 };
    EXPECT_EQ(crtSscanf("2.5", "%Lf", &dbl.d), 1);  // the old runtime's long double is a double
    EXPECT_EQ(dbl.d, 2.5);
    EXPECT_EQ(dbl.after, 0x55555555);
    float fl = 0;
    EXPECT_EQ(crtSscanf("1.25", "%f", &fl), 1);
    EXPECT_EQ(fl, 1.25f);

    char  name[16];
    short sh = 0;
    int   n  = 0;
    // A bracket right after ^ belongs to the set, so the set reads up to "]", the next bracket
    // closes it and the third matches the input. The width of 15 leaves room for the terminator in
    // name. %n stores the 8 characters read but is not counted in the result.
    EXPECT_EQ(crtSscanf("[a,b] 12", "[%15[^]]] %hd%n", name, &sh, &n), 2);
    EXPECT_STREQ(name, "a,b");
    EXPECT_EQ(sh, 12);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(crtSscanf("50% x", "%d%% %c", &n, name), 2);
    EXPECT_EQ(n, 50);

    // I32 is a plain int, hh a byte, and more h's than two are two
    struct {
        int32_t v;
        int32_t after;
    } wide = { 0, 0x55555555 };
    EXPECT_EQ(crtSscanf("70000", "%I32d", &wide.v), 1);
    EXPECT_EQ(wide.v, 70000);
    EXPECT_EQ(wide.after, 0x55555555);
    int32_t rest = 0;  // and no field width: all 34 digits are the one number
    // If the 32 were taken as a width, the first number would be the 32 zeros and the second 12,
    // giving a result of 2.
    EXPECT_EQ(crtSscanf((std::string(32, '0') + "12").c_str(), "%I32d%d", &wide.v, &rest), 1);
    EXPECT_EQ(wide.v, 12);
    uint8_t bytes[4] = { 0x55, 0x55, 0x55, 0x55 };
    // 258 is 0x102, so the low byte 2 is stored. A 16-bit store would also change bytes[1] to 1.
    EXPECT_EQ(crtSscanf("258", "%hhd", bytes), 1);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes[1], 0x55);
    EXPECT_EQ(crtSscanf("259", "%hhhd", bytes), 1);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 0x55);
}
}  // namespace
