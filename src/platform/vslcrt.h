#pragma once
// The old C runtime the carried code was built against, as far as its
// behaviour shows: heap (optionally guarded), ASCII-only string rules, the
// graphics library's default string and file routines, assert and exit.
#include <cstddef>
#include <cstdint>
#include <cstdio>

// One entry point of the old runtime: its original address (0 where none is
// known), the native function and the old C name.
typedef void (*VslCrtFn)();
struct VslCrtEntry {
    uint32_t    orig;
    VslCrtFn    fn;
    const char* name;
};
constexpr int kVslCrtTableCount = 54;
extern const VslCrtEntry vslCrtTable[kVslCrtTableCount];

// Heap. VSL_GUARD_HEAP=1 puts every block against a no-access page.
void* crtMalloc(size_t size);
void  crtFree(void* block);
void* crtRealloc(void* block, size_t size);
void* crtCalloc(size_t count, size_t size);  // zero-filled; null on overflow

// Own string rules (ASCII-only case folding; comparisons give -1, 0 or 1).
int     crtStrcmp(const char* a, const char* b);
int     crtStrncmp(const char* a, const char* b, size_t n);
int     crtStrcmpi(const char* a, const char* b);
char*   crtStrupr(char* s);
int     crtToupper(int ch);
int32_t crtAtoi(const char* s);

// The graphics library's defaults: stricmp gives the difference, not its sign.
int   twStricmp(const char* a, const char* b);
char* twStrupr(char* s);
char* twStrlwr(char* s);
char* twStrrchr(const char* s, int c);
int   twFexist(const char* name);  // 1 when the file opens for reading
// twFexist opens and closes through the graphics library's file table; its
// owner binds functions here that read the table at call time (null restores
// crtFopen/crtFclose).
void vslCrtBindFexist(FILE* (*open)(const char* name, const char* mode), int (*close)(FILE* file));

// The host's functions of the same names.
size_t   crtStrlen(const char* s);
char*    crtStrcpy(char* d, const char* s);
char*    crtStrcat(char* d, const char* s);
char*    crtStrncpy(char* d, const char* s, size_t n);
char*    crtStrncat(char* d, const char* s, size_t n);
char*    crtStrchr(const char* s, int c);
char*    crtStrstr(const char* s, const char* part);
char*    crtStrtok(char* s, const char* delims);
uint32_t crtStrtoul(const char* s, char** end, int base);
double   crtCeil(double x);
double   crtPow(double x, double y);

// Files: fopen goes through the path hook.
FILE*  crtFopen(const char* name, const char* mode);
int    crtFclose(FILE* f);
size_t crtFread(void* buffer, size_t size, size_t count, FILE* f);
size_t crtFwrite(const void* buffer, size_t size, size_t count, FILE* f);
char*  crtFgets(char* buffer, int size, FILE* f);
int    crtFputs(const char* s, FILE* f);  // 0, or -1 when it fails
int    crtFeof(FILE* f);
int    crtFseek(FILE* f, long offset, int origin);
long   crtFtell(FILE* f);
int    crtFflush(FILE* f);
// Through the path hook; 0 on success. rename replaces an existing target;
// mkdir also gives 0 when the folder is there already.
int    crtRename(const char* from, const char* to);
int    crtRemove(const char* name);
int    crtMkdir(const char* name);

int               crtFinite(double x);
[[noreturn]] void crtAssert(const char* text, const char* file, unsigned line);
[[noreturn]] void crtExit(int code);
[[noreturn]] void crtAbort();

// Compiler support routines of the old build; the native code never needs
// them, so reaching one is a trap.
[[noreturn]] void vslCrtFtol();
[[noreturn]] void vslCrtCIsqrt();
[[noreturn]] void vslCrtChkstk();
[[noreturn]] void vslCrtAllmul();
[[noreturn]] void vslCrtAulldiv();
[[noreturn]] void vslCrtAullrem();
[[noreturn]] void vslCrtAllshl();
[[noreturn]] void vslCrtSetjmp3();
[[noreturn]] void vslCrtLongjmp();
