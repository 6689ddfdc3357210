/*
 * Implements read-only CreateFileA, ReadFile, SetFilePointer and CloseHandle on SDL streams. An
 * open resolves the path without regard to case, claims a slot in a fixed pool and returns the
 * slot's address as the handle, which lookup validates on later calls. Environment switches, read
 * on first use, can add a summary line per file and a comparison of results with the real kernel32
 * functions. Slots are claimed and released atomically, but a single open file has no lock of its
 * own.
 */
#include "platform/vslfile.h"

#include "platform/vslcstr.h"
#include "platform/vslimports.h"
#include "platform/vsllog.h"

#include <SDL3/SDL.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {
constexpr int      kMaxFiles   = 128;
// Start value and multiplier of 64-bit FNV-1a.
constexpr uint64_t kFnvBasis   = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime   = 0x100000001b3ull;
constexpr DWORD    kCheckChunk = 65536;

struct StandFile {
    SDL_IOStream* io;
    HANDLE        real;  // 0 when the check is off, else the real CreateFileA's answer
    char          name[260];
    // Covers the bytes in the order they were read, so a seek or a repeated read changes it. Like
    // the counters below, it advances only while logging is on.
    uint64_t      hash;
    uint64_t      bytes;
    uint64_t      reads;
    uint64_t      differences;
};

// Handles point into this pool, so an unknown or closed handle can be told
// apart without touching the memory it points at.
StandFile        gFiles[kMaxFiles];
// 1 while a slot is taken. The release store and acquiring exchange make a slot's earlier writes
// visible to the thread that claims it next.
std::atomic<int> gUsed[kMaxFiles];

// The real kernel32 file functions the check repeats every call on.
struct RealFileCalls {
    HANDLE(VSL_WINAPI* createFile)(const char*, DWORD, DWORD, void*, DWORD, DWORD, HANDLE);
    BOOL(VSL_WINAPI* readFile)(HANDLE, void*, DWORD, DWORD*, void*);
    DWORD(VSL_WINAPI* setFilePointer)(HANDLE, LONG, LONG*, DWORD);
    BOOL(VSL_WINAPI* closeHandle)(HANDLE);
};

void* (*gRealProc)(const char*, const char*) = vslRealProc;
RealFileCalls gReal;
int           gLogState;  // 0 not read yet, 1 off, 2 the summary, 3 the summary and the check

// Unset, empty or starting with 0 means off; any other text, even "no", means on.
bool switchOn(const char* name)
{
    const char* v = getenv(name);
    return v && v[0] && v[0] != '0';
}

bool findRealCalls()
{
    gReal.createFile     = (decltype(gReal.createFile))gRealProc("KERNEL32.dll", "CreateFileA");
    gReal.readFile       = (decltype(gReal.readFile))gRealProc("KERNEL32.dll", "ReadFile");
    gReal.setFilePointer = (decltype(gReal.setFilePointer))gRealProc("KERNEL32.dll", "SetFilePointer");
    gReal.closeHandle    = (decltype(gReal.closeHandle))gRealProc("KERNEL32.dll", "CloseHandle");
    // All four are needed, because a comparison has to open, read, seek and close a parallel
    // handle.
    return gReal.createFile && gReal.readFile && gReal.setFilePointer && gReal.closeHandle;
}

void readSwitches()
{
    if (gLogState)
        return;
    bool check = switchOn("VSL_FILE_CHECK");
    if (check && !findRealCalls()) {
        // State 2 keeps the summary lines on even if VSL_FILE_LOG was not set.
        vslLog("filecheck: there are no kernel32 file functions to compare with here; the check stays off\n");
        gLogState = 2;
        return;
    }
    gLogState = check ? 3 : switchOn("VSL_FILE_LOG") ? 2 : 1;
}

bool logging()
{
    readSwitches();
    return gLogState >= 2;
}

bool checking()
{
    readSwitches();
    return gLogState == 3;
}

// Zero means nothing was compared and INVALID_HANDLE_VALUE that kernel32 refused the file; neither
// may be passed to the real functions.
bool realOpen(const StandFile* f) { return f->real && f->real != INVALID_HANDLE_VALUE; }

void difference(StandFile* f, const char* reason)
{
    vslLog("filecheck: %s: %s differs from kernel32 (read %llu)\n", f->name, reason, (unsigned long long)f->reads);
    f->differences++;
}

// Reads the same count through the real ReadFile, chunk by chunk, against the
// bytes this read gave.
void checkRead(StandFile* f, const uint8_t* ours, DWORD count, uint64_t got)
{
    uint8_t* chunk = (uint8_t*)malloc(kCheckChunk);
    if (!chunk)
        return;
    uint64_t    total  = 0;
    const char* reason = nullptr;
    for (;;) {
        // A count of 150000 is read as 65536, 65536 and 18928, after which want is 0 and the
        // totals are compared.
        DWORD want = (DWORD)(count - total < kCheckChunk ? count - total : kCheckChunk);
        if (want == 0) {
            if (total != got)
                reason = "ReadFile byte count";
            break;
        }
        DWORD n = 0;
        if (gReal.readFile(f->real, chunk, want, &n, nullptr) != kWinTrue) {
            reason = "ReadFile result";
            break;
        }
        // The length test comes first so that memcmp stays within the bytes our own read
        // delivered.
        if (total + n > got || memcmp(chunk, ours + total, n) != 0) {
            reason = "ReadFile bytes";
            break;
        }
        total += n;
        // A short chunk means the real file has ended, so the total is final.
        if (n < want) {
            if (total != got)
                reason = "ReadFile byte count";
            break;
        }
    }
    free(chunk);
    if (reason)
        difference(f, reason);
}

StandFile* lookup(HANDLE h)
{
    uintptr_t p    = (uintptr_t)h;
    uintptr_t base = (uintptr_t)&gFiles[0];
    // The remainder test rejects addresses that lie inside a slot instead of at its start.
    if (p < base || p >= (uintptr_t)&gFiles[kMaxFiles] || (p - base) % sizeof(StandFile))
        return nullptr;
    size_t i = (p - base) / sizeof(StandFile);
    return gUsed[i].load(std::memory_order_acquire) ? &gFiles[i] : nullptr;
}

int claim()
{
    for (int i = 0; i < kMaxFiles; i++) {
        // Set anew for each slot, because a failed exchange overwrites it with the value it found.
        int free = 0;
        if (gUsed[i].compare_exchange_strong(free, 1, std::memory_order_acq_rel))
            return i;
    }
    return -1;
}

// Another thread may claim the slot at once, so the caller must be finished with it.
void release(StandFile* f) { gUsed[f - gFiles].store(0, std::memory_order_release); }

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool exists(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

// Replaces the component at [comp, comp + len) of path with the folder's
// entry that equals it ignoring case; false when none does.
bool matchComponent(char* path, char* comp, size_t len)
{
    // Cuts the path just before the component to open its parent: for "data/Maps/a.bin" and "Maps"
    // that is "data/". A first component without a parent is looked up in the current folder.
    char saved = comp[0];
    comp[0]    = 0;
    DIR* dir   = opendir(comp == path ? "." : path);
    comp[0]    = saved;
    if (!dir)
        return false;
    char want[256];
    if (len >= sizeof want) {
        closedir(dir);
        return false;
    }
    memcpy(want, comp, len);
    want[len] = 0;
    char best[256];
    best[0] = 0;
    // Of several spellings the same ignoring case, the smallest wins, so the
    // choice does not depend on the folder's listing order.
    while (const dirent* e = readdir(dir)) {
        // With "DATA" and "Data" both present, "data" resolves to "DATA", as strcmp puts capitals
        // first.
        if (strlen(e->d_name) == len && vslAsciiStricmp(e->d_name, want) == 0 &&
            (!best[0] || strcmp(e->d_name, best) < 0))
            memcpy(best, e->d_name, len + 1);
    }
    closedir(dir);
    if (!best[0])
        return false;
    memcpy(comp, best, len);
    return true;
}
}  // namespace

// False means only unusable arguments or a path that does not fit. True does not promise that the
// file exists; the caller finds out by opening it.
bool vslPathResolve(const char* path, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return false;
    out[0] = 0;
    if (!path)
        return false;
    size_t n = strlen(path);
    if (n >= outSize)
        return false;
    for (size_t i = 0; i <= n; i++)
        out[i] = path[i] == '\\' ? '/' : path[i];
    if (exists(out))
        return true;
    // ASCII case folding keeps every length, so matches are written in place.
    char* p = out;
    // Fixes one component at a time, left to right, so each lookup runs in an already corrected
    // folder. If the disk has data/map.bin, "Data\MAP.BIN" first becomes "data/MAP.BIN", then
    // "data/map.bin".
    while (*p) {
        if (*p == '/') {
            p++;
            continue;
        }
        char*  comp = p;
        size_t len  = strcspn(comp, "/");
        char*  end  = comp + len;
        // Ending the string here for a moment lets exists test just the path up to this component;
        // the character must be back before matchComponent runs.
        char   stop = *end;
        *end        = 0;
        bool dotted = !strcmp(comp, ".") || !strcmp(comp, "..");
        bool found  = dotted || exists(out);
        *end        = stop;
        // Without a match the rest stays as given, and nothing below a missing folder is searched.
        if (!found && !matchComponent(out, comp, len))
            break;
        p = end;
    }
    return true;
}

HANDLE vslStandCreateFileA(const char* name, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                           DWORD flags, HANDLE templateFile)
{
    if (!name || access != GENERIC_READ || disposition != OPEN_EXISTING) {
        vslLog("CreateFileA(\"%s\", access %#x, disposition %u): only read-only opens are supported\n",
               name ? name : "(null)", access, disposition);
        return INVALID_HANDLE_VALUE;
    }
    logging();  // reads the switches now, so the check's one line comes at the first open
    int slot = claim();
    if (slot < 0) {
        vslLog("file: %d files are open already, \"%s\" refused\n", kMaxFiles, name);
        return INVALID_HANDLE_VALUE;
    }
    StandFile* f = &gFiles[slot];
    // Clears the previous file's name, counters and real handle; only the claiming thread may do
    // this.
    memset(f, 0, sizeof *f);
    char path[kVslPathMax];
    f->io = vslPathResolve(name, path, sizeof path) ? SDL_IOFromFile(path, "rb") : nullptr;
    if (!f->io) {
        release(f);
        return INVALID_HANDLE_VALUE;
    }
    snprintf(f->name, sizeof f->name, "%s", name);
    f->hash = kFnvBasis;
    if (checking()) {
        // Gets the resolved path, so both sides open the same file.
        f->real = gReal.createFile(path, GENERIC_READ, shareMode, security, OPEN_EXISTING, flags, templateFile);
        if (f->real == INVALID_HANDLE_VALUE) {
            // The open still succeeds; the refusal is counted, and later comparisons for this file
            // are skipped.
            vslLog("filecheck: %s opens here but not through kernel32\n", f->name);
            f->differences++;
        }
    }
    return f;
}

BOOL vslStandReadFile(HANDLE file, void* buffer, DWORD count, DWORD* bytesRead, void* overlapped)
{
    StandFile* f = lookup(file);
    if (!f || overlapped) {
        vslLog("ReadFile: unsupported call (handle %p, overlapped %p)\n", file, overlapped);
        if (bytesRead)
            *bytesRead = 0;
        return kWinFalse;
    }
    uint8_t* dst = (uint8_t*)buffer;
    size_t   got = 0;
    // SDL may deliver fewer bytes than asked before the end, so reading goes on until the count is
    // met or nothing comes.
    while (got < count) {
        size_t n = SDL_ReadIO(f->io, dst + got, count - got);
        if (!n)
            break;
        got += n;
    }
    if (bytesRead)
        *bytesRead = (DWORD)got;
    // A short read at the end of the file is a success, as with ReadFile; only a stream error
    // fails, with the bytes so far already reported.
    if (got < count && SDL_GetIOStatus(f->io) == SDL_IO_STATUS_ERROR)
        return kWinFalse;
    if (!logging())
        return kWinTrue;
    uint64_t h = f->hash;
    for (size_t i = 0; i < got; i++)
        h = (h ^ dst[i]) * kFnvPrime;
    f->hash = h;
    f->bytes += got;
    f->reads++;
    if (realOpen(f))
        checkRead(f, dst, count, got);
    return kWinTrue;
}

DWORD vslStandSetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method)
{
    // With a high part the low half is taken as unsigned: high 1 and distance -1 give 0x1ffffffff.
    // Without one, distance keeps its sign, so -1 steps back one byte.
    int64_t to = distanceHigh ? (int64_t)(((uint64_t)(uint32_t)*distanceHigh << 32) | (uint32_t)distance)
                              : (int64_t)distance;
    StandFile* f = lookup(file);
    if (!f)
        return INVALID_SET_FILE_POINTER;
    LONG realHigh = distanceHigh ? *distanceHigh : 0;  // the real call gets the high value as given
    // Old error text has to go first, since the text left after the seek is part of the success
    // test.
    SDL_ClearError();
    SDL_IOWhence whence = method == FILE_CURRENT ? SDL_IO_SEEK_CUR : method == FILE_END ? SDL_IO_SEEK_END : SDL_IO_SEEK_SET;
    Sint64       at     = SDL_SeekIO(f->io, to, whence);
    const char*  err    = SDL_GetError();
    DWORD        result = INVALID_SET_FILE_POINTER;
    // The move counts only if SDL returned a position, set no error and reports that same position
    // when asked again.
    bool         moved  = at >= 0 && !(err && err[0]) && at == SDL_TellIO(f->io);
    if (moved) {
        if (distanceHigh)
            *distanceHigh = (LONG)(uint32_t)((uint64_t)at >> 32);
        result = (DWORD)(uint64_t)at;
    }
    if (realOpen(f)) {
        DWORD real = gReal.setFilePointer(f->real, distance, distanceHigh ? &realHigh : nullptr, method);
        if (real != result || (distanceHigh && moved && realHigh != *distanceHigh))
            difference(f, "SetFilePointer");
    }
    return result;
}

BOOL vslStandCloseHandle(HANDLE file)
{
    StandFile* f = lookup(file);
    if (!f)
        return kWinFalse;
    if (logging())
        vslLog("file: %s: %llu reads, %llu bytes, fnv1a64 %016llx%s\n", f->name, (unsigned long long)f->reads,
               (unsigned long long)f->bytes, (unsigned long long)f->hash,
               !f->real ? "" : f->differences ? "  filecheck MISMATCH" : "  filecheck ok");
    if (realOpen(f))
        gReal.closeHandle(f->real);
    SDL_CloseIO(f->io);
    f->io = nullptr;
    // Comes last, because the slot's stream and counters are still used above.
    release(f);
    return kWinTrue;
}

void vslFileSetRealProc(void* (*proc)(const char* dll, const char* function))
{
    gRealProc = proc ? proc : vslRealProc;
    // Makes the next call read the switches and look up the functions again through the new
    // source.
    gLogState = 0;
}
