/*
 * Fills the engine instance's memory, string and file tables with default functions and hands out
 * pointers to the memory and file ones. The open calls write into TwEngineInstance, so it must
 * exist first.
 */
#include "tessel/core/twos.h"

#include <cstring>

#include "tessel/core/twengine.h"
#include "tessel/core/twfreelist.h"
#include "platform/vslcrt.h"
#include "platform/vslcrtfmt.h"

namespace {
// twFexist of the old runtime opens and closes through this table.
FILE* tableOpen(const char* name, const char* mode) { return TwEngineInstance->fileFuncs.twfopen(name, mode); }
int   tableClose(FILE* file) { return TwEngineInstance->fileFuncs.twfclose(file); }

// Filled by position: the order here must follow the fields of TwMemoryFunctions.
const TwMemoryFunctions kDefaultMemory = {crtMalloc, crtFree, crtRealloc, twDefaultCalloc};
const TwStringFunctions kDefaultStrings = {
    crtSprintf, crtVsprintf, crtStrcpy, crtStrncpy, crtStrcat, crtStrncat,
    twStrrchr,  crtStrchr,   crtStrstr, crtStrcmp,  twStricmp, crtStrlen,
    twStrupr,   twStrlwr,    crtStrtok, crtSscanf,
};
const TwFileFunctions kDefaultFiles = {
    twFexist, crtFopen, crtFclose, crtFread, crtFwrite, crtFgets, crtFputs, crtFeof, crtFseek, crtFflush,
};
}  // namespace

void* twDefaultCalloc(size_t count, size_t size)
{
    // Division detects a product that would wrap, and the zero test keeps the division itself
    // valid.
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

// The caller's table is copied whole, so it need not outlive the call, but each slot in it must be
// filled.
int32_t _twMemoryOpen(const TwMemoryFunctions* functions)
{
    TwEngineInstance->memoryFuncs = functions ? *functions : kDefaultMemory;
    // twFreeListHead starts empty at load; clearing it again would lose live lists
    return 1;
}
int32_t _twMemoryClose() { return 1; }

int32_t _twFSOpen()
{
    TwEngineInstance->fileFuncs = kDefaultFiles;
    // The bound helpers look the table up on each call, so a later replacement of twfopen also
    // reaches twFexist.
    vslCrtBindFexist(tableOpen, tableClose);
    return 1;
}
int32_t _twFSClose() { return 1; }
