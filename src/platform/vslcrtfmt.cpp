/*
 * Walks printf-style formats by hand and uses the host only for the 17 digits of a double and for
 * reading input. formatTo takes each argument by its size letters and passes it to formatInt,
 * formatFloat or layout, which write through one Out; the sprintf, snprintf and printf forms are
 * thin wrappers around it. Out goes on counting past its capacity, so the same walk can first
 * measure a text and then store it. Scanning works differently: rewriteScanFormat turns the format
 * into the host's size letters and vsscanf does the rest. No state is kept between calls.
 */
#include "platform/vslcrtfmt.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {
enum : unsigned {
    kSpace = 1,
    kAlt   = 2,
    kPlus  = 4,
    kLeft  = 8,
    kZero  = 16,
};

// 64 bits take at most 22 octal digits, so this cap limits only the zeros a precision asks for.
// The digit buffers are two longer, which leaves room for the extra "0" of "%#o".
constexpr int kMaxIntDigits  = 70;
constexpr int kMaxFloatPrec  = 500;
constexpr int kFloatBodySize = 1104;  // 309 integer digits + "." + 500 fraction digits fit

const char kLowerDigits[] = "0123456789abcdef";
const char kUpperDigits[] = "0123456789ABCDEF";

// Every character goes through one rule: stored when it fits, always counted.
struct Out {
    char*   buf;
    int64_t cap;
    int64_t k;

    void put(char c)
    {
        if (k < cap)
            buf[k] = c;
        k++;
    }
    void put(const char* s, int64_t n)
    {
        if (n <= 0)
            return;
        // Only the part below cap is copied: with cap 7, k 5 and n 4, two characters are stored
        // and k becomes 9.
        if (k < cap)
            memcpy(buf + k, s, (size_t)(n < cap - k ? n : cap - k));
        k += n;
    }
    void pad(char c, int64_t n)
    {
        // layout passes a negative count when the text is wider than its field; the text is then
        // written whole, without padding.
        if (n <= 0)
            return;
        if (k < cap)
            memset(buf + k, c, (size_t)(n < cap - k ? n : cap - k));
        k += n;
    }
};

// Prefix, then body, in a field of the given width.
void layout(Out& out, const char* prefix, int plen, const char* body, int64_t blen, int64_t width, unsigned flags)
{
    // Spaces go before the prefix but zeros after it, so -42 in width 6 gives "   -42" or, with
    // the zero flag, "-00042". The left flag wins over the zero flag.
    int64_t padn = width - plen - blen;
    if (!(flags & (kLeft | kZero)))
        out.pad(' ', padn);
    out.put(prefix, plen);
    if ((flags & kZero) && !(flags & kLeft))
        out.pad('0', padn);
    out.put(body, blen);
    if (flags & kLeft)
        out.pad(' ', padn);
}

void formatInt(Out& out, char conv, uint64_t bits, bool negative, int64_t width, int prec, unsigned flags)
{
    const char* table = (conv == 'X' || conv == 'p') ? kUpperDigits : kLowerDigits;
    // A given precision switches zero padding off. Without one at least one digit is written,
    // while an explicit precision of 0 leaves the value 0 with no digits at all.
    if (prec >= 0)
        flags &= ~kZero;
    else
        prec = 1;
    if (prec > kMaxIntDigits)
        prec = kMaxIntDigits;
    // Negating as unsigned also works for the lowest 64-bit value, whose magnitude has no signed
    // form.
    uint64_t mag = negative ? 0 - bits : bits;
    char     rev[kMaxIntDigits + 2];
    int      nd = 0;
    switch (conv) {
    case 'o':
        for (; mag; mag >>= 3)
            rev[nd++] = (char)('0' + (mag & 7));
        break;
    case 'x':
    case 'X':
    case 'p':
        for (; mag; mag >>= 4)
            rev[nd++] = table[mag & 15];
        break;
    default:
        for (; mag; mag /= 10)
            rev[nd++] = (char)('0' + mag % 10);
        break;
    }
    while (nd < prec)
        rev[nd++] = '0';
    // The digits are still reversed, so rev[nd - 1] is the leading one: the "0" is added only
    // where the precision has not put one there already.
    if (conv == 'o' && (flags & kAlt) && (nd == 0 || rev[nd - 1] != '0'))
        rev[nd++] = '0';
    char body[kMaxIntDigits + 2];
    for (int i = 0; i < nd; i++)
        body[i] = rev[nd - 1 - i];

    char prefix[2];
    int  plen = 0;
    // "p" gets no prefix, and a lone "0" stays bare. Signs belong to "d" and "i" only; "u" ignores
    // the plus and space flags.
    if ((conv == 'x' || conv == 'X') && (flags & kAlt) && nd > 0 && !(nd == 1 && body[0] == '0')) {
        prefix[0] = '0';
        prefix[1] = conv;
        plen      = 2;
    } else if (conv == 'd' || conv == 'i') {
        if (negative)
            prefix[plen++] = '-';
        else if (flags & kPlus)
            prefix[plen++] = '+';
        else if (flags & kSpace)
            prefix[plen++] = ' ';
    }
    layout(out, prefix, plen, body, nd, width, flags);
}

// The 17 significant decimal digits of |x| and its decimal exponent.
struct Decimal {
    char d[17];
    int  e;

    // Positions outside the 17 digits read as '0'. This supplies both the zeros after the point in
    // 0.05 and the tail of a number printed with more digits than are held.
    char at(int i) const { return (i >= 0 && i <= 16) ? d[i] : '0'; }

    // Half up on the decimal text, not on the exact binary value.
    void round(int n)
    {
        // n is how many leading digits stay. Below 0 even the first digit lies more than one place
        // under the last one printed, so the result is zero.
        if (n < 0) {
            memset(d, '0', sizeof d);
            return;
        }
        if (n > 16)
            return;
        char c = d[n];
        memset(d + n, '0', (size_t)(17 - n));
        if (c < '5')
            return;
        // The carry runs left through nines. If it leaves the front, the digits become 1 followed
        // by zeros and the exponent grows: 9.99 kept to two digits turns into 1.0 with e 1, which
        // is 10. With n 0 the loop does not run, so 0.6 under "%.0f" becomes 1.
        int i = n - 1;
        for (; i >= 0; i--) {
            if (d[i] != '9') {
                d[i]++;
                break;
            }
            d[i] = '0';
        }
        if (i < 0) {
            d[0] = '1';
            e++;
        }
    }
};

int fixedLayout(char* b, const Decimal& dec, int frac, bool alt)
{
    int n = 0;
    if (dec.e >= 0)
        for (int i = 0; i <= dec.e; i++)
            b[n++] = dec.at(i);
    else
        b[n++] = '0';
    if (frac >= 1 || alt)
        b[n++] = '.';
    // For 0.05 e is -2, so the first fraction digit reads index -1, a '0', and the second reads
    // index 0, the '5'.
    for (int j = 0; j < frac; j++)
        b[n++] = dec.at(dec.e + 1 + j);
    return n;
}

int mantissaLayout(char* b, const Decimal& dec, int frac, bool alt)
{
    int n   = 0;
    b[n++]  = dec.d[0];
    if (frac >= 1 || alt)
        b[n++] = '.';
    for (int j = 1; j <= frac; j++)
        b[n++] = dec.at(j);
    return n;
}

int exponentLayout(char* b, int e, char letter)
{
    // Writes three exponent digits in any case, as in "e-007", and no terminator; the caller adds
    // the returned length.
    b[0]       = letter;
    b[1]       = e < 0 ? '-' : '+';
    unsigned m = (unsigned)(e < 0 ? -e : e);
    b[2]       = (char)('0' + m / 100 % 10);
    b[3]       = (char)('0' + m / 10 % 10);
    b[4]       = (char)('0' + m % 10);
    return 5;
}

int trimZeros(char* b, int n)
{
    // Without a point the zeros belong to the integer part, and trimming would turn 100 into 1.
    if (!memchr(b, '.', (size_t)n))
        return n;
    while (n > 0 && b[n - 1] == '0')
        n--;
    if (n > 0 && b[n - 1] == '.')
        n--;
    return n;
}

void formatFloat(Out& out, char conv, double x, int64_t width, int prec, unsigned flags)
{
    bool g   = conv == 'g' || conv == 'G';
    bool e   = conv == 'e' || conv == 'E';
    bool alt = flags & kAlt;
    int  p   = prec < 0 ? 6 : prec > kMaxFloatPrec ? kMaxFloatPrec : prec;
    if (g && p == 0)
        p = 1;
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    // Taken from the sign bit, not from a comparison, so that -0.0 and negative NaNs keep their
    // "-".
    bool negative = bits >> 63;
    char sign[1];
    int  slen = 0;
    if (negative)
        sign[slen++] = '-';
    else if (flags & kPlus)
        sign[slen++] = '+';
    else if (flags & kSpace)
        sign[slen++] = ' ';

    char body[kFloatBodySize];
    int  n = 0;
    // All exponent bits set means infinity or NaN. A zero fraction is infinity, a clear bit 51 a
    // signalling NaN, and the one pattern of a negative quiet NaN without payload has its own
    // text.
    if (((bits >> 52) & 0x7FF) == 0x7FF) {
        const char* text;
        if (!(bits & 0xFFFFFFFFFFFFFull))
            text = "1.#INF";
        else if (!(bits & (1ull << 51)))
            text = "1.#SNAN";
        else if (bits == 0xFFF8000000000000ull)
            text = "1.#IND";
        else
            text = "1.#QNAN";
        n = (int)strlen(text);
        memcpy(body, text, (size_t)n);
        // The text is filled up to the length of one digit, a point and p decimals: "%f" gives
        // "1.#INF00", and "%g" trims that back to "1.#INF".
        while (n < p + 2)
            body[n++] = '0';
        if (g && !alt)
            n = trimZeros(body, n);
        if (e)
            n += exponentLayout(body + n, 0, conv == 'e' ? 'e' : 'E');
        // The zero flag is dropped, so these texts are padded with spaces.
        layout(out, sign, slen, body, n, width, flags & ~kZero);
        return;
    }

    Decimal dec;
    if (x == 0) {
        memset(dec.d, '0', sizeof dec.d);
        dec.e = 0;
    } else {
        // The host's correctly rounded "%.16e" text, without printf's cost.
        char text[40];
        *std::to_chars(text, text + sizeof text - 1, negative ? -x : x, std::chars_format::scientific, 16).ptr = 0;
        // The text has a fixed shape: a digit, the point, 16 digits, "e", then the signed exponent
        // from index 19 on.
        dec.d[0] = text[0];
        memcpy(dec.d + 1, text + 2, 16);
        dec.e = (int)strtol(text + 19, nullptr, 10);
    }
    if (e) {
        dec.round(p + 1);
        n = mantissaLayout(body, dec, p, alt);
        n += exponentLayout(body + n, dec.e, conv);
    } else if (g) {
        // Rounding must come before the exponent is read, since it can change the layout: 999999.5
        // with six digits carries to 1 with e 6, so "%g" gives "1e+006" and not a fixed number.
        dec.round(p);
        int  xe         = dec.e;
        bool scientific = xe < -4 || xe >= p;
        n = scientific ? mantissaLayout(body, dec, p - 1, alt) : fixedLayout(body, dec, p - 1 - xe, alt);
        if (!alt)
            n = trimZeros(body, n);
        if (scientific)
            n += exponentLayout(body + n, xe, conv == 'g' ? 'e' : 'E');
    } else {
        // The digits to keep are those before the point plus p: 1234.5678 with "%.2f" has e 3,
        // keeps six and gives 1234.57. A small number can make the count zero or negative, which
        // round handles.
        dec.round(dec.e + p + 1);
        n = fixedLayout(body, dec, p, alt);
    }
    layout(out, sign, slen, body, n, width, flags);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int64_t readNumber(const char*& f)
{
    int64_t v = 0;
    // Digits past the limit are still consumed, so the parse goes on after the number; v stops
    // growing long before 64 bits could overflow, and the result fits an int.
    for (; isDigit(*f); f++)
        if (v < 0x7FFFFFFF)
            v = v * 10 + (*f - '0');
    return v > 0x7FFFFFFF ? 0x7FFFFFFF : v;
}
}  // namespace

int32_t formatTo(char* buffer, int32_t capacity, const char* format, va_list args)
{
    va_list ap;
    // The walk uses up a copy, so the caller's args stay at their start.
    va_copy(ap, args);
    Out         out = { buffer, buffer && capacity > 0 ? capacity : 0, 0 };
    const char* f   = format;
    for (;;) {
        const char* pct = strchr(f, '%');
        if (!pct) {
            out.put(f, (int64_t)strlen(f));
            break;
        }
        out.put(f, pct - f);
        f = pct + 1;

        unsigned flags = 0;
        int64_t  width = 0;
        bool     starWidth = false;
        // "*" is read among the flags, so flags may also follow it. A negative width means
        // left-aligned, and the 64-bit w lets even the lowest int be negated.
        for (;; f++) {
            char c = *f;
            if (c == ' ')
                flags |= kSpace;
            else if (c == '#')
                flags |= kAlt;
            else if (c == '+')
                flags |= kPlus;
            else if (c == '-')
                flags |= kLeft;
            else if (c == '0')
                flags |= kZero;
            else if (c == '*') {
                int64_t w = va_arg(ap, int);
                if (w < 0) {
                    flags |= kLeft;
                    w = -w;
                }
                width     = w;
                starWidth = true;
            } else
                break;
        }
        if (!starWidth)
            width = readNumber(f);
        // -1 stands for no precision, also when "*" supplies a negative one. A point without
        // digits means 0.
        int prec = -1;
        if (*f == '.') {
            f++;
            if (*f == '*') {
                int v = va_arg(ap, int);
                prec  = v < 0 ? -1 : v;
                f++;
            } else {
                prec = (int)readNumber(f);
            }
        }
        int  size  = 32;
        int  longs = 0;
        bool text  = false;
        for (;;) {
            char c = *f;
            if (c == 'h') {
                size = 16;
                f++;
            } else if (c == 'l' || c == 'L' || c == 'w') {
                // Each further letter switches the size: "l" is 32 bits, "ll" 64. Callers must
                // therefore pass a 32-bit value for "%ld", even where the host's long is wider.
                longs++;
                size = (longs % 2) ? 32 : 64;
                f++;
            } else if (c == 'I') {
                if (f[1] == '3' && f[2] == '2') {
                    size = 32;
                    f += 3;
                } else if (f[1] == '6' && f[2] == '4') {
                    size = 64;
                    f += 3;
                } else {
                    text = true;  // copied from the "I" on
                    break;
                }
            } else
                break;
        }
        // f still points at the "I", so the next turn copies it as plain text; the "%" and flags
        // before it are not printed.
        if (text)
            continue;

        char conv = *f;
        // A format that ends inside a conversion prints nothing for it.
        if (!conv)
            break;
        f++;
        switch (conv) {
        case 'd':
        case 'i': {
            int64_t v;
            if (size == 64)
                v = va_arg(ap, long long);
            else if (size == 16)
                v = (int16_t)va_arg(ap, int);
            else
                v = va_arg(ap, int);
            formatInt(out, conv, (uint64_t)v, v < 0, width, prec, flags);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            uint64_t v;
            if (size == 64)
                v = va_arg(ap, unsigned long long);
            else if (size == 16)
                v = (uint16_t)va_arg(ap, unsigned);
            else
                v = va_arg(ap, unsigned);
            formatInt(out, conv, v, false, width, prec, flags);
            break;
        }
        case 'p':
            // The precision of 16 gives sixteen uppercase digits with leading zeros, whatever
            // precision the format names.
            formatInt(out, 'p', (uint64_t)(uintptr_t)va_arg(ap, void*), false, width, 16, flags & ~kZero);
            break;
        case 'c':
        case 'C': {
            char ch = (char)va_arg(ap, int);
            // The length is passed as 1, so a zero character is stored and counted like any other.
            layout(out, nullptr, 0, &ch, 1, width, flags & ~kZero);
            break;
        }
        case 's':
        case 'S': {
            const char* s = va_arg(ap, const char*);
            if (!s)
                s = "(null)";
            // With a precision the string is read no further than that many bytes, so it needs no
            // terminator within them. The zero flag stays in force here and pads with '0'.
            int64_t len = prec >= 0 ? (int64_t)strnlen(s, (size_t)prec) : (int64_t)strlen(s);
            layout(out, nullptr, 0, s, len, width, flags);
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            formatFloat(out, conv, va_arg(ap, double), width, prec, flags);
            break;
        case 'n':
            // Taken but never written through: a format from data must not
            // be able to store anywhere.
            (void)va_arg(ap, int*);
            break;
        default:
            // "%%" comes out through here, as does any unknown letter; no argument is taken.
            out.put(conv);
            break;
        }
    }
    va_end(ap);
    // A cut text ends at cap, which is why the buffer must have one byte more than the capacity.
    if (buffer)
        buffer[out.k < out.cap ? out.k : out.cap] = 0;
    return (int32_t)(out.k > 0x7FFFFFFF ? 0x7FFFFFFF : out.k);
}

int crtVsprintf(char* buffer, const char* format, va_list args) { return formatTo(buffer, 0x7FFFFFFF, format, args); }

int crtSprintf(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = formatTo(buffer, 0x7FFFFFFF, format, args);
    va_end(args);
    return n;
}

int crtVsnprintf(char* buffer, size_t size, const char* format, va_list args)
{
    // With no room, not even a terminator is written; the length is still returned. Otherwise a
    // size of 8 becomes a capacity of 7, and a result of size or more tells the caller that the
    // text was cut.
    if (!buffer || !size)
        return formatTo(nullptr, 0, format, args);
    return formatTo(buffer, (int32_t)(size - 1 < 0x7FFFFFFF ? size - 1 : 0x7FFFFFFF), format, args);
}

int crtSnprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = crtVsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int vfprintfMsvc(FILE* stream, const char* format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    int32_t n = formatTo(nullptr, 0, format, measure);
    va_end(measure);
    char* text = (char*)malloc((size_t)n + 1);
    if (!text)
        return -1;
    // The second pass stores exactly the n characters the first one counted, plus the 0. Writing
    // by length keeps zero characters from "%c" in the output.
    formatTo(text, n, format, args);
    if (n)
        fwrite(text, 1, (size_t)n, stream);
    free(text);
    return n;
}

int crtPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vfprintfMsvc(stdout, format, args);
    va_end(args);
    return n;
}

int crtFprintf(FILE* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vfprintfMsvc(stream, format, args);
    va_end(args);
    return n;
}

namespace {
bool isIntConv(char c) { return strchr("diouxXn", c) != nullptr; }
bool isFloatConv(char c) { return strchr("eEfgGaA", c) != nullptr; }

// Rewrites the old runtime's size letters into the host's: "l" and "I32" on
// integers are 32 bits (dropped), "ll" and "I64" 64 bits, "L" on floats is a
// double. Returns false when out is too small.
bool rewriteScanFormat(const char* f, char* out, size_t cap)
{
    size_t n    = 0;
    auto   emit = [&](char c) {
        // One place is held back for the terminator written at the end.
        if (n + 1 >= cap)
            return false;
        out[n++] = c;
        return true;
    };
    while (*f) {
        if (*f != '%') {
            if (!emit(*f++))
                return false;
            continue;
        }
        if (!emit(*f++))
            return false;
        // Both signs are copied at once, or the second would be taken for the start of a
        // conversion.
        if (*f == '%') {
            if (!emit(*f++))
                return false;
            continue;
        }
        if (*f == '*' && !emit(*f++))
            return false;
        while (isDigit(*f))
            if (!emit(*f++))
                return false;
        // Size letters are only gathered here; what the host needs can be decided only once the
        // conversion letter is known.
        int  longs = 0, halves = 0;
        bool big = false, explicit32 = false;
        for (;;) {
            if (*f == 'l' || *f == 'L' || *f == 'w') {
                longs++;
                f++;
            } else if (*f == 'h') {
                halves++;
                f++;
            } else if (f[0] == 'I' && f[1] == '6' && f[2] == '4') {
                big = true;
                f += 3;
            } else if (f[0] == 'I' && f[1] == '3' && f[2] == '2') {
                explicit32 = true;
                f += 3;
            } else
                break;
        }
        char conv = *f;
        if (isIntConv(conv)) {
            // "%I64d" becomes "%lld", "%ld" and "%I32d" become "%d", and "%hd" stays. The target
            // of "%ld" must therefore be a 32-bit integer.
            if (big || longs >= 2) {
                if (!emit('l') || !emit('l'))
                    return false;
            } else if (!explicit32 && !longs) {
                for (int i = 0; i < halves && i < 2; i++)
                    if (!emit('h'))
                        return false;
            }
        } else if (isFloatConv(conv)) {
            // One "l" is enough for a double, so "%Lf" becomes "%lf"; without a letter the target
            // is a float.
            if (longs && !emit('l'))
                return false;
        } else if (longs && !emit('l')) {
            return false;
        }
        // Stops before the copy below could step past the format's terminator.
        if (!conv)
            break;
        if (!emit(*f++))
            return false;
        // The set is copied as it stands, so a "%" inside it does not start a conversion.
        if (conv == '[') {
            // A "]" first in the set belongs to it.
            if (*f == '^' && !emit(*f++))
                return false;
            if (*f == ']' && !emit(*f++))
                return false;
            while (*f && *f != ']')
                if (!emit(*f++))
                    return false;
            if (*f && !emit(*f++))
                return false;
        }
    }
    out[n] = 0;
    return true;
}
}  // namespace

int crtVsscanf(const char* text, const char* format, va_list args)
{
    char   local[512];
    char*  rewritten = local;
    // No rewrite is longer than what it replaces, so this is ample. Only formats above 255
    // characters need the heap.
    size_t cap       = strlen(format) * 2 + 1;
    if (cap > sizeof local) {
        rewritten = (char*)malloc(cap);
        if (!rewritten)
            return -1;
    } else {
        cap = sizeof local;
    }
    // -1 is also the result when no memory is left for the rewritten format.
    int n = -1;
    if (rewriteScanFormat(format, rewritten, cap))
        n = vsscanf(text, rewritten, args);
    if (rewritten != local)
        free(rewritten);
    return n;
}

int crtSscanf(const char* text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = crtVsscanf(text, format, args);
    va_end(args);
    return n;
}
