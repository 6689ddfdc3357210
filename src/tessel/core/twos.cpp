#include "tessel/core/twos.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "tessel/core/twengine.h"
#include "tessel/core/twfreelist.h"

// REBIND: the old C runtime's entry points (crt*, tw*) replace these host
// stand-ins once they are on main.
namespace {
void* hostMalloc(size_t size) { return std::malloc(size ? size : 1); }
void  hostFree(void* block) { std::free(block); }
void* hostRealloc(void* block, size_t size)
{
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

int hostSprintf(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsprintf(buffer, format, args);
    va_end(args);
    return n;
}
int   hostVsprintf(char* buffer, const char* format, va_list args) { return std::vsprintf(buffer, format, args); }
char* hostStrcpy(char* d, const char* s) { return std::strcpy(d, s); }
char* hostStrncpy(char* d, const char* s, size_t n) { return std::strncpy(d, s, n); }
char* hostStrcat(char* d, const char* s) { return std::strcat(d, s); }
char* hostStrncat(char* d, const char* s, size_t n) { return std::strncat(d, s, n); }
char* hostStrrchr(const char* s, int c) { return const_cast<char*>(std::strrchr(s, c)); }
char* hostStrchr(const char* s, int c) { return const_cast<char*>(std::strchr(s, c)); }
char* hostStrstr(const char* s, const char* f) { return const_cast<char*>(std::strstr(s, f)); }
int   hostStrcmp(const char* a, const char* b) { return std::strcmp(a, b); }
int   hostStricmp(const char* a, const char* b) { return (a && b) ? strcasecmp(a, b) : 0; }
size_t hostStrlen(const char* s) { return std::strlen(s); }
char* hostStrupr(char* s)
{
    for (char* p = s; p && *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = char(*p - 32);
    return s;
}
char* hostStrlwr(char* s)
{
    for (char* p = s; p && *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = char(*p + 32);
    return s;
}
char* hostStrtok(char* s, const char* d) { return std::strtok(s, d); }
int   hostSscanf(const char* s, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsscanf(s, format, args);
    va_end(args);
    return n;
}

FILE*  hostFopen(const char* name, const char* mode) { return std::fopen(name, mode); }
int    hostFclose(FILE* f) { return std::fclose(f); }
size_t hostFread(void* b, size_t s, size_t c, FILE* f) { return std::fread(b, s, c, f); }
size_t hostFwrite(const void* b, size_t s, size_t c, FILE* f) { return std::fwrite(b, s, c, f); }
char*  hostFgets(char* b, int n, FILE* f) { return std::fgets(b, n, f); }
int    hostFputs(const char* s, FILE* f) { return std::fputs(s, f) < 0 ? -1 : 0; }
int    hostFeof(FILE* f) { return std::feof(f); }
int    hostFseek(FILE* f, long o, int w) { return std::fseek(f, o, w); }
int    hostFflush(FILE* f) { return std::fflush(f); }
int    hostFexist(const char* name)
{
    const TwFileFunctions* fs = TwOSGetFileInterface();
    FILE* f = fs->twfopen(name, "rb");
    if (!f) return 0;
    fs->twfclose(f);
    return 1;
}

const TwMemoryFunctions kDefaultMemory = {hostMalloc, hostFree, hostRealloc, twDefaultCalloc};
const TwStringFunctions kDefaultStrings = {
    hostSprintf, hostVsprintf, hostStrcpy, hostStrncpy, hostStrcat, hostStrncat,
    hostStrrchr, hostStrchr,   hostStrstr, hostStrcmp,  hostStricmp, hostStrlen,
    hostStrupr,  hostStrlwr,   hostStrtok, hostSscanf,
};
const TwFileFunctions kDefaultFiles = {
    hostFexist, hostFopen, hostFclose, hostFread, hostFwrite,
    hostFgets,  hostFputs, hostFeof,   hostFseek, hostFflush,
};
}  // namespace

void* twDefaultCalloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void* block = TwEngineInstance->memoryFuncs.twmalloc(count * size);
    if (block) std::memset(block, 0, count * size);
    return block;
}

TwMemoryFunctions* TwOsGetMemoryInterface() { return &TwEngineInstance->memoryFuncs; }
TwFileFunctions*   TwOSGetFileInterface() { return &TwEngineInstance->fileFuncs; }

int32_t _twStringOpen()
{
    TwEngineInstance->stringFuncs = kDefaultStrings;
    return 1;
}
int32_t _twStringClose() { return 1; }

int32_t _twMemoryOpen(const TwMemoryFunctions* functions)
{
    TwEngineInstance->memoryFuncs = functions ? *functions : kDefaultMemory;
    twLinkListInit(&twFreeListHead);
    return 1;
}
int32_t _twMemoryClose() { return 1; }

int32_t _twFSOpen()
{
    TwEngineInstance->fileFuncs = kDefaultFiles;
    return 1;
}
int32_t _twFSClose() { return 1; }
