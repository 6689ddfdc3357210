/*
 * Turns a text file into a stream of tokens, following includes, replacing symbols and working out
 * integer arithmetic on the way. nextLine refills the innermost frame's line and drops ended
 * includes, rawToken cuts one word from that line, and nextToken deals with block comments,
 * directives and "$" forms, calling itself for their arguments. All state is in one global reader,
 * so one file is read at a time. Opening resets everything, symbols included; closing leaves the
 * symbols in place.
 */
#include "Qge/QgeMods/qtoken.h"

#include <climits>
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qstring.h"
#include "platform/vsltrap.h"

namespace {
// One file being read. The buffered line and position let an include start in mid-line and the
// rest of that line be read after it ends.
struct Frame {
    QfileHandle* file;
    char         name[kQtokenLine];
    char         line[kQtokenLine];
    uint16_t     position;
    int32_t      lineNumber;
    // Put in front of include names as it stands, with no separator added. An include starts with
    // a copy, so a change inside it does not reach the file that included it.
    char         includePath[kQtokenLine];
    // Set when rawToken takes a word, even one that belongs to a block comment. A file of blank
    // lines and line comments leaves it false.
    bool         gaveToken;
};

struct TokenState {
    Frame    frames[kQtokenFrames];
    int32_t  depth;
    uint32_t echo, upper, skipHash, directives;
    // Entries are packed as "$name@value" without terminators, and used is the length in bytes:
    // "$A@12$B@7" takes 9.
    char     symbols[kQtokenSymbolSpace];
    uint32_t used;
    char     emptyInclude[kQtokenLine];
};

TokenState gToken;

// Operands and directive arguments are read as tokens themselves; a chain of
// them ("$+ $+ $+ ...") must not run the stack out.
constexpr int kMaxNesting = 32;

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

Frame& current() { return gToken.frames[gToken.depth]; }

// Cuts text that is too long and ends it with a null. The size must be at least 1, or size - 1
// wraps.
void copyBounded(char* dst, const char* src, size_t size)
{
    size_t n = std::strlen(src);
    if (n >= size)
        n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// Name and line number are kept on purpose: nextLine still reads the name of an include it has
// just closed, and the trace prints both. The null file makes later reads at the end fail again
// instead of touching a closed handle.
void closeFrame(Frame& f)
{
    if (f.file)
        qfileClose(f.file, nullptr);
    f.file    = nullptr;
    f.line[0] = 0;
    f.position = 0;
}

// The next line of the innermost frame; an ended include goes back to the
// line of the file that included it. False at the end of the opened file.
bool nextLine()
{
    for (;;) {
        Frame& f = current();
        if (f.file && qfileGets(f.file, f.line, kQtokenLine)) {
            f.position = 0;
            f.lineNumber++;
            return true;
        }
        closeFrame(f);
        if (gToken.depth == 0)
            return false;
        // Only the first include without tokens is remembered; later ones do not replace it.
        if (!f.gaveToken && !gToken.emptyInclude[0])
            copyBounded(gToken.emptyInclude, f.name, sizeof gToken.emptyInclude);
        gToken.depth--;
        vslTrapDataFile(current().name);  // a fault from here on is the including file's
        return true;  // the rest of the line that included it
    }
}

// 1 a token, 0 the end of the input, -1 a malformed or overlong token.
int rawToken(char* dst, uint32_t size, bool* quoted)
{
    *quoted = false;
    for (;;) {
        Frame&      f    = current();
        const char* line = f.line;
        uint32_t    p    = f.position;
        while (line[p] && isSeparator(line[p]))
            p++;
        f.position = uint16_t(p);
        if (!line[p]) {
            if (!nextLine())
                return 0;
            continue;
        }
        const char* s = line + p;
        if (*s == '"') {
            // The closing quote must be on the same line, because only one line is buffered.
            const char* close = std::strchr(s + 1, '"');
            if (!close)
                return -1;
            const size_t n = size_t(close - (s + 1));
            // A token must leave one byte free besides its terminator, so a 256-byte buffer takes
            // 254 characters. The size < 2 test comes first because size - 2 would wrap.
            if (size < 2 || n > size - 2)
                return -1;
            std::memcpy(dst, s + 1, n);
            dst[n]      = 0;
            // Steps over both quotes as well: for "ab" at position 0, n is 2 and reading goes on
            // at 4.
            f.position  = uint16_t(p + n + 2);
            f.gaveToken = true;
            *quoted     = true;
            return 1;
        }
        size_t n = 0;
        while (s[n] && !isSeparator(s[n]))
            n++;
        // Tested only at the start of a word, so "abc;def" is one token and not a comment after
        // "abc".
        if (s[0] == ';' || (s[0] == '/' && s[1] == '/') || (gToken.skipHash && s[0] == '#')) {
            // Moving to the terminator makes the next pass fetch a new line.
            f.position = uint16_t(std::strlen(line));
            continue;
        }
        if (size < 2 || n > size - 2)
            return -1;
        std::memcpy(dst, s, n);
        dst[n]      = 0;
        f.position  = uint16_t(p + n);
        f.gaveToken = true;
        return 1;
    }
}

// A new frame for an include: hard (#INCLUDE) failures print the trace.
bool pushFrame(const char* name, bool hard)
{
    // With four frames the deepest index is 3: the opened file and three includes.
    if (gToken.depth >= kQtokenFrames - 1) {
        gQdebugPrint("**ERROR** Maximum include nesting reached!\n");
        if (hard)
            qtokenPrintTrace();
        return false;
    }
    const Frame& from = current();
    char         path[kQtokenLine];
    const size_t a = std::strlen(from.includePath), b = std::strlen(name);
    QfileHandle* file = nullptr;
    // The sum must leave room for the terminator, so 255 characters still fit. A longer path is
    // not tried; the cut name only serves the message.
    if (a + b < sizeof path) {
        std::memcpy(path, from.includePath, a);
        std::memcpy(path + a, name, b + 1);
        file = qfileOpen(path, 1, nullptr);
    } else {
        copyBounded(path, name, sizeof path);
    }
    if (!file) {
        gQdebugPrint("Can't open include file: %s\n", path);
        if (hard)
            qtokenPrintTrace();
        return false;
    }
    Frame& to = gToken.frames[gToken.depth + 1];
    // The slot may hold an earlier include of the same depth, so its line, position, count and
    // flags are cleared.
    to        = Frame{};
    to.file   = file;
    copyBounded(to.name, path, sizeof to.name);
    std::memcpy(to.includePath, from.includePath, sizeof to.includePath);
    // Raised last, once the file is open, so a failed include leaves the reader where it was.
    gToken.depth++;
    return true;
}

// Reads "0x1F" and "$1F" as 31 and takes a sign only before decimal digits. It stops at the first
// other character, so "12ab" gives 12; without a digit it fails and leaves out alone. Large values
// wrap to 32 bits: "0xFFFFFFFF" gives -1.
bool scanNumber(const char* s, int32_t* out)
{
    uint32_t base = 10;
    bool     neg  = false;
    if ((s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))) {
        base = 16;
        s += 2;
    } else if (s[0] == '$') {
        base = 16;
        s += 1;
    } else if (*s == '-' || *s == '+') {
        neg = *s == '-';
        s++;
    }
    uint32_t v = 0;
    int      digits = 0;
    for (;; s++, digits++) {
        uint32_t d;
        if (*s >= '0' && *s <= '9')
            d = uint32_t(*s - '0');
        else if (base == 16 && *s >= 'a' && *s <= 'f')
            d = uint32_t(*s - 'a' + 10);
        else if (base == 16 && *s >= 'A' && *s <= 'F')
            d = uint32_t(*s - 'A' + 10);
        else
            break;
        v = v * base + d;
    }
    if (!digits)
        return false;
    *out = int32_t(neg ? 0u - v : v);
    return true;
}

int nextToken(char* dst, uint32_t size, int nesting);

// A missing operand, or one that is not a number, counts as 0.
int32_t operand(int nesting)
{
    char    t[kQtokenLine];
    int32_t v = 0;
    if (nextToken(t, sizeof t, nesting + 1))
        scanNumber(t, &v);
    return v;
}

// The decimal text of an arithmetic token; false for a quotient that 32 bits
// cannot hold.
bool arithmetic(char op, char* dst, uint32_t size, int nesting)
{
    // The left operand is read first. Operands follow the operator and may be operators
    // themselves: "$+ 1 $* 2 3" reads 1, then 6, and gives 7.
    const int32_t a = operand(nesting), b = operand(nesting);
    int32_t       r = 0;
    switch (op) {
    // Worked out unsigned, so overflow wraps; in signed arithmetic it would be undefined.
    case '+': r = int32_t(uint32_t(a) + uint32_t(b)); break;
    case '-': r = int32_t(uint32_t(a) - uint32_t(b)); break;
    case '*': r = int32_t(uint32_t(a) * uint32_t(b)); break;
    default:
        // The smallest integer divided by -1 has no 32-bit result, and like a zero divisor it can
        // stop the program.
        if (b == 0 || (a == INT32_MIN && b == -1)) {
            gQdebugPrint("**ERROR** Bad division: %d / %d\n", a, b);
            qtokenPrintTrace();
            return false;
        }
        r = a / b;
    }
    char text[16];
    qstrFormat(text, sizeof text, "%d", r);
    if (size < 2 || std::strlen(text) > size - 2)
        return false;
    std::strcpy(dst, text);
    return true;
}

// The value is the next full token, so a symbol or sum in it is worked out now and not at each
// use. At the end of the input the value is empty.
void defineFrom(const char* name, int nesting)
{
    char value[kQtokenLine];
    if (!nextToken(value, sizeof value, nesting + 1))
        value[0] = 0;
    char symbol[kQtokenLine + 1];
    symbol[0] = '$';
    copyBounded(symbol + 1, name, sizeof symbol - 1);
    qtokenDefine(symbol, value);
}

int returned(char* dst)
{
    if (gToken.echo)
        gQdebugPrint("\t%s;\n", dst);
    return 1;
}

// Loops until it has a token to return; directives, comments and definitions are used up on the
// way. On 0, dst is empty, so a caller cannot tell the end of the input from an error by it.
int nextToken(char* dst, uint32_t size, int nesting)
{
    if (size)
        dst[0] = 0;
    if (nesting > kMaxNesting) {
        gQdebugPrint("**ERROR** Tokens nested too deep\n");
        return 0;
    }
    int comment = 0;
    for (;;) {
        bool quoted = false;
        if (rawToken(dst, size, &quoted) <= 0) {
            if (size)
                dst[0] = 0;
            return 0;
        }
        const size_t n = std::strlen(dst);
        if (!quoted && n >= 2 && dst[0] == '/' && dst[1] == '*') {
            comment++;
            if (n >= 4 && dst[n - 2] == '*' && dst[n - 1] == '/')
                comment--;
            continue;
        }
        if (!quoted && n >= 2 && dst[n - 2] == '*' && dst[n - 1] == '/') {
            // A closer with no open block ends the read as an error.
            if (!comment) {
                dst[0] = 0;
                return 0;
            }
            comment--;
            continue;
        }
        if (comment)
            continue;
        // Done before symbols are defined or looked up, so names in the text match in any case.
        // Quoted text is changed too. Symbols defined directly through qtokenDefine are not
        // upper-cased and must be given that way to be found.
        if (gToken.upper)
            qstrupr(dst);
        // Quoted text goes out before the "#" and "$" tests, so a string that looks like a
        // directive or symbol stays a string.
        if (quoted)
            return returned(dst);

        if (dst[0] == '#' && gToken.directives) {
            if (!qstrcmpi(dst, "#INCLUDE")) {
                char name[kQtokenLine];
                if (!nextToken(name, sizeof name, nesting + 1))
                    name[0] = 0;
                if (!pushFrame(name, true)) {
                    dst[0] = 0;
                    return 0;
                }
                continue;
            }
            if (!qstrcmpi(dst, "#INCLUDE_PATH")) {
                char path[kQtokenLine];
                if (!nextToken(path, sizeof path, nesting + 1))
                    path[0] = 0;
                // Holds for this file from here on and for includes it opens later. Both buffers
                // are kQtokenLine long.
                std::memcpy(current().includePath, path, sizeof path);
                continue;
            }
            if (!qstrcmpi(dst, "#DEFINE")) {
                char name[kQtokenLine];
                if (!nextToken(name, sizeof name, nesting + 1))
                    name[0] = 0;
                defineFrom(name, nesting);
                continue;
            }
            if (!qstrcmpi(dst, "#IFNDEF")) {
                char skipped[kQtokenLine];
                nextToken(skipped, sizeof skipped, nesting + 1);
                continue;
            }
            if (!qstrcmpi(dst, "#ENDIF"))
                continue;
        }

        if (dst[0] != '$')
            return returned(dst);
        if (dst[1] == '+' || dst[1] == '-' || dst[1] == '*' || dst[1] == '/') {
            if (!arithmetic(dst[1], dst, size, nesting)) {
                dst[0] = 0;
                return 0;
            }
            return returned(dst);
        }
        // Three forms: "$$$name" includes a file, "$$~" forgets all symbols, and "$$LIMIT 5"
        // defines LIMIT as 5.
        if (dst[1] == '$') {
            if (dst[2] == '$') {
                char name[kQtokenLine];
                copyBounded(name, dst + 3, sizeof name);
                // an include that opens gives an empty token; the next call reads from it
                if (pushFrame(name, false)) {
                    dst[0] = 0;
                    return 0;
                }
            } else if (dst[2] == '~') {
                gToken.used = 0;
            } else {
                char name[kQtokenLine];
                copyBounded(name, dst + 2, sizeof name);
                defineFrom(name, nesting);
            }
            continue;
        }
        // The value replaces dst in place and is returned as it is, without being read again for
        // symbols or operators.
        const int found = qtokenLookup(dst, size);
        if (found > 0)
            return returned(dst);
        if (found < 0) {
            dst[0] = 0;
            return 0;
        }
        // An undefined symbol is reported and passed over, so the caller gets the token after it.
        gQdebugPrint("Symbol not found: '%s'\n", dst);
    }
}

// The entry of a name (without its "$"): its start, value start and end.
bool findSymbol(const char* name, size_t nameLength, uint32_t* start, uint32_t* value, uint32_t* end)
{
    // Walks entry by entry: a name runs to "@", a value to the next "$" or the end. In "$A@12$B@7"
    // the search for B skips from 0 to 5 and finds the value at 8, ending at 9.
    uint32_t i = 0;
    while (i < gToken.used) {
        const uint32_t at = i;
        uint32_t       j  = i + 1;
        while (j < gToken.used && gToken.symbols[j] != '@')
            j++;
        uint32_t k = j < gToken.used ? j + 1 : j;
        while (k < gToken.used && gToken.symbols[k] != '$')
            k++;
        if (j - (at + 1) == nameLength && j < gToken.used &&
            std::memcmp(gToken.symbols + at + 1, name, nameLength) == 0) {
            *start = at;
            *value = j + 1;
            *end   = k;
            return true;
        }
        i = k;
    }
    return false;
}
}  // namespace

int qtokenOpen(const char* name)
{
    gToken            = TokenState{};
    gToken.upper      = 1;
    gToken.directives = 1;
    Frame& f          = gToken.frames[0];
    f.file            = name ? qfileOpen(name, 1, nullptr) : nullptr;
    if (!f.file)
        return 0;
    copyBounded(f.name, name, sizeof f.name);
    if (gToken.echo)
        gQdebugPrint("\n*** Opened File %s ***\n\n", name);
    return 1;
}

const char* qtokenEmptyInclude() { return gToken.emptyInclude[0] ? gToken.emptyInclude : nullptr; }

void qtokenClose()
{
    // an include the parse stopped in is closed with its file
    for (int i = gToken.depth; i >= 0; i--)
        closeFrame(gToken.frames[i]);
    gToken.depth = 0;
    if (gToken.echo)
        gQdebugPrint("\n*** Closed File ***\n\n");
}

int qtokenNext(char* dst, uint32_t size) { return nextToken(dst, size, 0); }

int qtokenReadString(char* dst, uint32_t size) { return qtokenNext(dst, size); }

int qtokenReadInt(int32_t* out)
{
    char t[kQtokenLine];
    if (!qtokenNext(t, sizeof t))
        return 0;
    // A token that is not a number is used up all the same.
    return scanNumber(t, out) ? 1 : 0;
}

int qtokenExpect(const char* word)
{
    char want[kQtokenLine];
    copyBounded(want, word, sizeof want);
    // Tokens arrive upper-cased, so the expected word must be too. The token read is consumed
    // whether it matches or not.
    qstrupr(want);
    char found[kQtokenLine];
    if (!qtokenNext(found, sizeof found))
        found[0] = 0;
    if (std::strcmp(found, want) == 0)
        return 1;
    gQdebugPrint("QTOKEN assert failed : found '%s', expecting '%s'\n", found, want);
    return 0;
}

const char* qtokenFileName() { return current().name; }

void qtokenPrintTrace()
{
    for (int i = gToken.depth; i >= 0; i--) {
        const Frame& f = gToken.frames[i];
        if (i != gToken.depth)
            gQdebugPrint("Included from:");
        gQdebugPrint("File:%s,  Line:%d\n", f.name, f.lineNumber);
    }
}

int qtokenDefine(const char* symbol, const char* value)
{
    const char*  name = symbol[0] == '$' ? symbol + 1 : symbol;
    const size_t n = std::strlen(name), v = std::strlen(value);
    // These two characters mark the start of an entry and of its value; inside a name or value
    // they would break the walk in findSymbol.
    if (std::strpbrk(name, "$@") || std::strpbrk(value, "$@")) {
        gQdebugPrint("Out of symbol space\n");
        return 0;
    }
    uint32_t start, at, end;
    if (findSymbol(name, n, &start, &at, &end)) {
        const size_t old = end - at;
        if (gToken.used - old + v > kQtokenSymbolSpace) {
            gQdebugPrint("Out of symbol space\n");
            return 0;
        }
        // Shifts the later entries to fit the new length before the value is written. Changing A
        // from 12 to 345 in "$A@12$B@7" moves four bytes from 5 to 6, and used goes from 9 to 10.
        std::memmove(gToken.symbols + at + v, gToken.symbols + end, gToken.used - end);
        std::memcpy(gToken.symbols + at, value, v);
        gToken.used = uint32_t(gToken.used - old + v);
        gQdebugPrint("Replacing symbol:%s\n", symbol);
        return 1;
    }
    // The 2 counts the "$" and "@" of the new entry.
    if (gToken.used + 2 + n + v > kQtokenSymbolSpace) {
        gQdebugPrint("Out of symbol space\n");
        return 0;
    }
    char* p = gToken.symbols + gToken.used;
    *p++    = '$';
    std::memcpy(p, name, n);
    p += n;
    *p++ = '@';
    std::memcpy(p, value, v);
    gToken.used = uint32_t(gToken.used + 2 + n + v);
    return 1;
}

int qtokenLookup(char* token, uint32_t size)
{
    const char* name = token[0] == '$' ? token + 1 : token;
    uint32_t    start, at, end;
    if (!findSymbol(name, std::strlen(name), &start, &at, &end))
        return 0;
    const uint32_t n = end - at;
    // The same spare byte as in rawToken. The token is left unchanged when the value does not fit.
    if (size < 2 || n > size - 2)
        return -1;
    std::memcpy(token, gToken.symbols + at, n);
    token[n] = 0;
    return 1;
}
