/*
 * Supplies C runtime routines under crt and tw names, many of them thin calls to the host library.
 * Allocation has a second mode, chosen once by an environment variable, that puts each block just
 * before an inaccessible page; blocks must therefore be made and released through the same family
 * of functions. String comparison, case and number conversion are written out here where exact
 * results matter. Functions taking a file name pass it through vslPathResolve before the host sees
 * it. The table at the end pairs the routines with their names and, for the compiler-support ones,
 * an address.
 */
#include "platform/vslcrt.h"

#include "platform/vslcrtfmt.h"
#include "platform/vslcrtsort.h"
#include "platform/vslcstr.h"
#include "platform/vslfile.h"
#include "platform/vsllog.h"
#include "platform/vsltrap.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

namespace {
// The guard page starts a multiple of this after the run's start, because mprotect takes only
// page-aligned addresses.
constexpr size_t   kPage      = 4096;
constexpr size_t   kHeaderLen = 32;
constexpr uint64_t kGuardTag  = 0x6B636F6C;  // "lock" in memory order

// Sits directly before a guarded block.
struct GuardHeader {
    // Start of the mapping, which munmap needs; the block itself lies further in.
    void*    run;
    // The size as asked for, not rounded. Release works out the mapping's length from it, and
    // crtRealloc how much to copy.
    uint64_t size;
    uint64_t tag;
    // Fills the header to 32 bytes, a multiple of 16, so header and block are both aligned to 16.
    uint64_t zero;
};
static_assert(sizeof(GuardHeader) == kHeaderLen);

int gGuardState;  // 0 not read yet, 1 off, 2 on

// An optional open and close pair for twFexist, used only when both are set.
FILE* (*gFexistOpen)(const char*, const char*);
int (*gFexistClose)(FILE*);

// The variable is read at the first call and the answer kept. It must not change while blocks are
// live, since release expects a header before the block in one mode and none in the other.
bool guardOn()
{
    if (!gGuardState) {
        const char* v = getenv("VSL_GUARD_HEAP");
        gGuardState   = (v && v[0] == '1') ? 2 : 1;
    }
    return gGuardState == 2;
}

size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// Used for both allocating and releasing, so the lengths agree. A size of 4064 plus the header
// fills one page exactly; 4065 needs two.
size_t runUsable(size_t size) { return roundUp(size + kHeaderLen, kPage); }

void* guardAlloc(size_t size)
{
    // Keeps the roundings below from overflowing.
    if (size > SIZE_MAX / 2)
        return nullptr;
    size_t usable = runUsable(size);
    void*  run    = mmap(nullptr, usable + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (run == MAP_FAILED)
        return nullptr;
    uint8_t* guard = (uint8_t*)run + usable;
    if (mprotect(guard, kPage, PROT_NONE) != 0) {
        munmap(run, usable + kPage);
        return nullptr;
    }
    // Places the block's end, rounded up to 16, against the guard page. For 100 bytes the block
    // takes 112 and starts at offset 3984 of the run, its header at 3952. An access at byte 112
    // faults at once, while bytes 100 to 111 are padding and do not.
    uint8_t*     block = guard - roundUp(size, 16);
    GuardHeader* h     = (GuardHeader*)(block - kHeaderLen);
    h->run             = run;
    h->size            = size;
    h->tag             = kGuardTag;
    h->zero            = 0;
    return block;
}

// Steps back from the block to its header. A wrong tag means the pointer did not come from
// guardAlloc or its header was overwritten; the log is flushed first because the trap ends the
// process.
GuardHeader* guardHeader(void* block)
{
    GuardHeader* h = (GuardHeader*)((uint8_t*)block - kHeaderLen);
    if (h->tag != kGuardTag) {
        vslLog("VSL_GUARD_HEAP: %p is not a guarded block\n", block);
        vslLogFlush();
        __builtin_trap();
    }
    return h;
}

void guardRelease(void* block)
{
    // Run and length are copied out first, because the header disappears with the mapping.
    GuardHeader* h   = guardHeader(block);
    void*        run = h->run;
    size_t       len = runUsable(h->size) + kPage;
    h->tag           = 0;
    munmap(run, len);
}

int sign(int d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }
}  // namespace

void* crtMalloc(size_t size)
{
    // A request for nothing still gets a block of its own, where the host's malloc(0) may return
    // null.
    if (!size)
        size = 1;
    return guardOn() ? guardAlloc(size) : malloc(size);
}

void crtFree(void* block)
{
    if (!guardOn()) {
        free(block);
        return;
    }
    // free accepts null by itself; the guarded path would read a header in front of it.
    if (block)
        guardRelease(block);
}

void* crtRealloc(void* block, size_t size)
{
    if (!block)
        return crtMalloc(size);
    // Null here means the block was freed, not that the call failed.
    if (!size) {
        crtFree(block);
        return nullptr;
    }
    if (!guardOn())
        return realloc(block, size);
    size_t old  = guardHeader(block)->size;
    // The guarded path moves the block each time, even when it shrinks. If the new one cannot be
    // had, the old block stays valid and still belongs to the caller.
    void*  next = guardAlloc(size);
    if (!next)
        return nullptr;
    // Copies the smaller size: 100 to 40 and 40 to 100 both copy 40 bytes.
    memcpy(next, block, old < size ? old : size);
    guardRelease(block);
    return next;
}

void* crtCalloc(size_t count, size_t size)
{
    // Division finds the overflow without causing it, and testing size first avoids dividing by
    // zero.
    if (size && count > SIZE_MAX / size)
        return nullptr;
    size_t n = count * size;
    void*  p = crtMalloc(n);
    // For a zero product crtMalloc gave one byte, and that byte is cleared.
    if (p)
        memset(p, 0, n ? n : 1);
    return p;
}

// Returns exactly -1, 0 or 1. Bytes compare as unsigned, so 0x80 sorts after 'z'.
int crtStrcmp(const char* a, const char* b)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (; *x == *y; x++, y++)
        if (!*x)
            return 0;
    return *x < *y ? -1 : 1;
}

// As crtStrcmp, but stops after n bytes; n of 0 makes any two strings equal.
int crtStrncmp(const char* a, const char* b, size_t n)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (; n; n--, x++, y++) {
        if (*x != *y)
            return *x < *y ? -1 : 1;
        if (!*x)
            return 0;
    }
    return 0;
}

int crtStrcmpi(const char* a, const char* b)
{
    // Reduces the comparison to -1, 0 or 1, as the two functions above return.
    return sign(vslAsciiStricmp(a, b));
}

// Works in place and on ASCII letters only, whatever the locale; other bytes stay as they are.
char* crtStrupr(char* s)
{
    for (char* p = s; *p; p++)
        if (*p >= 'a' && *p <= 'z')
            *p = (char)(*p - 32);
    return s;
}

int crtToupper(int ch) { return (ch >= 'a' && ch <= 'z') ? ch - 32 : ch; }

// Skips blanks and the control characters 9 to 13, takes one sign, then reads up to the first
// non-digit. No digits gives 0.
int32_t crtAtoi(const char* s)
{
    while (*s == ' ' || (*s >= 9 && *s <= 13))
        s++;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    // Unsigned, so too many digits wrap instead of overflowing: "4294967297" gives 1.
    uint32_t value = 0;
    for (; *s >= '0' && *s <= '9'; s++)
        value = value * 10u + (uint32_t)(*s - '0');
    return (int32_t)(negative ? 0u - value : value);
}

// A null on either side counts as equal. Unlike crtStrcmpi it returns the difference of the
// lowered characters: "a" against "C" gives -2.
int twStricmp(const char* a, const char* b)
{
    if (!a || !b)
        return 0;
    for (;; a++, b++) {
        int ca = vslAsciiLower((signed char)*a);
        int cb = vslAsciiLower((signed char)*b);
        if (ca != cb || !ca)
            return ca - cb;
    }
}

char* twStrupr(char* s)
{
    return s ? crtStrupr(s) : nullptr;
}

char* twStrlwr(char* s)
{
    if (!s)
        return nullptr;
    for (char* p = s; *p; p++)
        *p = (char)vslAsciiLower(*p);
    return s;
}

char* twStrrchr(const char* s, int c)
{
    const char* last = nullptr;
    for (;; s++) {
        // Tested before the terminator check, so a search for 0 finds the end of the string. In
        // "a/b/c" a search for '/' returns "/c".
        if (*s == (char)c)
            last = s;
        if (!*s)
            return (char*)last;
    }
}

// Passing null for either one sends twFexist back to crtFopen.
void vslCrtBindFexist(FILE* (*open)(const char*, const char*), int (*close)(FILE*))
{
    gFexistOpen  = open;
    gFexistClose = close;
}

// A file exists here if it can be opened for reading. Without a bound pair a folder counts as
// missing, because crtFopen refuses it.
int twFexist(const char* name)
{
    if (gFexistOpen && gFexistClose) {
        FILE* f = gFexistOpen(name, "rb");
        if (!f)
            return 0;
        gFexistClose(f);
        return 1;
    }
    FILE* f = crtFopen(name, "rb");
    if (!f)
        return 0;
    crtFclose(f);
    return 1;
}

size_t   crtStrlen(const char* s) { return strlen(s); }
char*    crtStrcpy(char* d, const char* s) { return strcpy(d, s); }
char*    crtStrcat(char* d, const char* s) { return strcat(d, s); }
char*    crtStrncpy(char* d, const char* s, size_t n) { return strncpy(d, s, n); }
char*    crtStrncat(char* d, const char* s, size_t n) { return strncat(d, s, n); }
char*    crtStrchr(const char* s, int c) { return (char*)strchr(s, c); }
char*    crtStrstr(const char* s, const char* part) { return (char*)strstr(s, part); }
// strtok remembers its place between calls, so a null s goes on with the last string, and two
// strings cannot be split in turns.
char*    crtStrtok(char* s, const char* delims) { return strtok(s, delims); }
uint32_t crtStrtoul(const char* s, char** end, int base) { return (uint32_t)strtoul(s, end, base); }
double   crtCeil(double x) { return ceil(x); }
double   crtPow(double x, double y) { return pow(x, y); }

FILE* crtFopen(const char* name, const char* mode)
{
    char path[kVslPathMax];
    FILE* f = vslPathResolve(name, path, sizeof path) ? fopen(path, mode) : nullptr;
    // the old runtime refused a folder; the host opens one and fails each read,
    // which reads as an empty file
    struct stat st;
    // Asks about the opened stream, not the name, so the answer concerns the very file that was
    // opened.
    if (f && fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(f);
        vslLog("file: %s is a folder, not a file\n", path);
        // Set last, since closing and logging may change errno.
        errno = EISDIR;
        return nullptr;
    }
    return f;
}
int    crtFclose(FILE* f) { return fclose(f); }
size_t crtFread(void* buffer, size_t size, size_t count, FILE* f) { return fread(buffer, size, count, f); }
size_t crtFwrite(const void* buffer, size_t size, size_t count, FILE* f) { return fwrite(buffer, size, count, f); }
char*  crtFgets(char* buffer, int size, FILE* f) { return fgets(buffer, size, f); }
// The host may return any non-negative number on success; callers get just 0 or -1.
int    crtFputs(const char* s, FILE* f) { return fputs(s, f) < 0 ? -1 : 0; }
int    crtFeof(FILE* f) { return feof(f); }
int    crtFseek(FILE* f, long offset, int origin) { return fseek(f, offset, origin); }
long   crtFtell(FILE* f) { return ftell(f); }
int    crtFflush(FILE* f) { return fflush(f); }

int crtRename(const char* from, const char* to)
{
    char a[kVslPathMax], b[kVslPathMax];
    // Both names must resolve before anything is renamed; otherwise the result is -1.
    return vslPathResolve(from, a, sizeof a) && vslPathResolve(to, b, sizeof b) ? rename(a, b) : -1;
}

int crtRemove(const char* name)
{
    char path[kVslPathMax];
    return vslPathResolve(name, path, sizeof path) ? remove(path) : -1;
}

int crtMkdir(const char* name)
{
    char path[kVslPathMax];
    if (!vslPathResolve(name, path, sizeof path))
        return -1;
    struct stat st;
    // A folder already there counts as success. Only the last level of the path is created, so its
    // parent must exist.
    if (stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return 0;
        errno = EEXIST;  // what mkdir says of a file in the way
        return -1;
    }
    return mkdir(path, 0777);
}

// Infinity and NaN are the values whose 11 exponent bits are all set; 1.0 has 0x3FF there. Testing
// the bits does not depend on how the compiler treats floating-point comparisons.
int crtFinite(double x)
{
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    return ((bits >> 52) & 0x7FF) != 0x7FF;
}

void crtAssert(const char* text, const char* file, unsigned line)
{
    // The hook, if set, runs first; the message and the exit with code 3 follow only if it
    // returns.
    if (gVslFatalCatch)
        gVslFatalCatch();
    char data[kVslDataLeadMax];
    vslLog("%sAssertion failed: %s, file %s, line %u\n", vslTrapDataLead(data, sizeof data), text, file, line);
    fflush(nullptr);
    vslExitProcess(3);
}

void crtExit(int code)
{
    // A null stream makes fflush write out all open output streams before the process ends.
    fflush(nullptr);
    vslExitProcess(code);
}

// Ends like crtAssert, hook first and code 3, but logs nothing.
void crtAbort()
{
    if (gVslFatalCatch)
        gVslFatalCatch();
    fflush(nullptr);
    vslExitProcess(3);
}

// Defines a function that reports its address and its caller to vslOrigTrap. It must not be
// inlined, or the return address would be that of the function around it.
#define VSL_CRT_TRAP(name, orig) \
    __attribute__((noinline)) void name() { vslOrigTrap(orig, (uintptr_t)__builtin_return_address(0)); }
// Each address appears again in vslCrtTable beside the same function, so the two lists must be
// changed together.
VSL_CRT_TRAP(vslCrtFtol, 0x4A4A80)
VSL_CRT_TRAP(vslCrtCIsqrt, 0x4A5390)
VSL_CRT_TRAP(vslCrtChkstk, 0x4A4D50)
VSL_CRT_TRAP(vslCrtAllmul, 0x4AB3B0)
VSL_CRT_TRAP(vslCrtAulldiv, 0x4AD3F0)
VSL_CRT_TRAP(vslCrtAullrem, 0x4AD460)
VSL_CRT_TRAP(vslCrtAllshl, 0x4AE8D0)
VSL_CRT_TRAP(vslCrtSetjmp3, 0x51E008)
VSL_CRT_TRAP(vslCrtLongjmp, 0x51E084)
#undef VSL_CRT_TRAP

// Only the compiler-support routines have known original addresses.
#define VSL_CRT_FN(f) reinterpret_cast<VslCrtFn>(&f)
const VslCrtEntry vslCrtTable[kVslCrtTableCount] = {
    { 0x4A4A80, VSL_CRT_FN(vslCrtFtol), "_ftol" },
    { 0x4A4D50, VSL_CRT_FN(vslCrtChkstk), "_chkstk" },
    { 0x4A5390, VSL_CRT_FN(vslCrtCIsqrt), "_CIsqrt" },
    { 0x4AB3B0, VSL_CRT_FN(vslCrtAllmul), "__allmul" },
    { 0x4AD3F0, VSL_CRT_FN(vslCrtAulldiv), "__aulldiv" },
    { 0x4AD460, VSL_CRT_FN(vslCrtAullrem), "__aullrem" },
    { 0x4AE8D0, VSL_CRT_FN(vslCrtAllshl), "__allshl" },
    { 0x51E008, VSL_CRT_FN(vslCrtSetjmp3), "_setjmp3" },
    { 0x51E084, VSL_CRT_FN(vslCrtLongjmp), "_longjmp" },
    { 0, VSL_CRT_FN(crtMalloc), "malloc" },
    { 0, VSL_CRT_FN(crtFree), "free" },
    { 0, VSL_CRT_FN(crtRealloc), "realloc" },
    { 0, VSL_CRT_FN(crtStrcmp), "strcmp" },
    { 0, VSL_CRT_FN(crtStrncmp), "strncmp" },
    { 0, VSL_CRT_FN(crtStrcmpi), "_strcmpi" },
    { 0, VSL_CRT_FN(crtStrupr), "_strupr" },
    { 0, VSL_CRT_FN(crtToupper), "toupper" },
    { 0, VSL_CRT_FN(crtAtoi), "atoi" },
    { 0, VSL_CRT_FN(twStricmp), "twstricmp" },
    { 0, VSL_CRT_FN(twStrupr), "twstrupr" },
    { 0, VSL_CRT_FN(twStrlwr), "twstrlwr" },
    { 0, VSL_CRT_FN(twStrrchr), "twstrrchr" },
    { 0, VSL_CRT_FN(twFexist), "twfexist" },
    { 0, VSL_CRT_FN(crtStrlen), "strlen" },
    { 0, VSL_CRT_FN(crtStrcpy), "strcpy" },
    { 0, VSL_CRT_FN(crtStrcat), "strcat" },
    { 0, VSL_CRT_FN(crtStrncpy), "strncpy" },
    { 0, VSL_CRT_FN(crtStrncat), "strncat" },
    { 0, VSL_CRT_FN(crtStrchr), "strchr" },
    { 0, VSL_CRT_FN(crtStrchr), "twstrchr" },
    { 0, VSL_CRT_FN(crtStrstr), "strstr" },
    { 0, VSL_CRT_FN(crtStrtok), "strtok" },
    { 0, VSL_CRT_FN(crtStrtoul), "strtoul" },
    { 0, VSL_CRT_FN(crtCeil), "ceil" },
    { 0, VSL_CRT_FN(crtPow), "pow" },
    { 0, VSL_CRT_FN(crtFclose), "twfclose" },
    { 0, VSL_CRT_FN(crtFread), "twfread" },
    { 0, VSL_CRT_FN(crtFwrite), "twfwrite" },
    { 0, VSL_CRT_FN(crtFgets), "twfgets" },
    { 0, VSL_CRT_FN(crtFeof), "twfeof" },
    { 0, VSL_CRT_FN(crtFseek), "twfseek" },
    { 0, VSL_CRT_FN(crtFtell), "twftell" },
    { 0, VSL_CRT_FN(crtFflush), "fflush" },
    { 0, VSL_CRT_FN(crtFopen), "twfopen" },
    { 0, VSL_CRT_FN(crtFputs), "twfputs" },
    { 0, VSL_CRT_FN(crtSscanf), "sscanf" },
    { 0, VSL_CRT_FN(crtFinite), "_finite" },
    { 0, VSL_CRT_FN(crtAssert), "_assert" },
    { 0, VSL_CRT_FN(crtExit), "_exit" },
    { 0, VSL_CRT_FN(crtQsort), "qsort" },
    { 0, VSL_CRT_FN(crtVsprintf), "vsprintf" },
    { 0, VSL_CRT_FN(crtSprintf), "sprintf" },
    { 0, VSL_CRT_FN(crtPrintf), "printf" },
    { 0, VSL_CRT_FN(crtFprintf), "fprintf" },
};
#undef VSL_CRT_FN
