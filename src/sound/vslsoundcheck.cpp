/*
 * Runs a real DirectSound beside the program's own sound buffers and logs where the two differ.
 * The caller passes in the result of its own call; the same call then goes to the real object, and
 * compare counts and logs a mismatch. vslSoundCheckCreate has to come first, because the device it
 * returns makes the real buffers; creating or duplicating one gives a SoundCheckBuffer that later
 * calls take. A null device or tracker turns a call into a no-op. The counters, the line limit and
 * the tracker table are shared by the whole file and feed the summary.
 */
#include "sound/vslsoundcheck.h"

#include <SDL3/SDL.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/vslimports.h"
#include "platform/vsllog.h"
#include "platform/vslwindow.h"

namespace {
constexpr int kMaxLines   = 300;
constexpr int kMaxTracked = 256;
constexpr int kSteps      = 8;
constexpr int kLockSlots  = 4;
constexpr int kLoggedLeads = 5;
}  // namespace

// One distance that a cursor moved between two reads and how often it occurred; a count of 0 marks
// a free entry.
struct SoundCheckStep {
    uint32_t step;
    uint64_t count;
};

// Remembers the real pointers of an open lock under our first offset, because Unlock must hand
// DirectSound the pointers that its own Lock returned.
struct SoundCheckLockSlot {
    bool    used;
    int64_t ourFirst;  // -2 when our lock failed
    void*   ptr1;
    void*   ptr2;
    DWORD   len1, len2;
};

// Tracker for one real buffer, paired with one of ours. It lives from track until
// vslSoundCheckRelease or vslSoundCheckReset frees it. block and rate are never 0, so toMs can
// divide by them.
struct SoundCheckBuffer {
    IDirectSoundBuffer* real;
    uint8_t*            base;  // the real memory, null when unknown
    uint32_t            number;
    uint32_t            primary;
    uint32_t            bytes;
    uint16_t            block;
    uint32_t            rate;
    uint64_t            reads;
    uint32_t            firstOurs, prevOurs, firstReal, prevReal;
    bool                started, oursMoved, realMoved;
    SoundCheckStep      ourSteps[kSteps], realSteps[kSteps];
    int64_t             aheadMax, behindMax;
    uint64_t            driftSum;
    uint64_t            leadEqual, leadDifferent;
    SoundCheckLockSlot  locks[kLockSlots];
};

namespace {
// -1 means the environment has not been read yet, 0 off, 1 on.
int               gEnabled = -1;
uint64_t          gCalls;
uint64_t          gDifferences;
int               gLines;
uint32_t          gNextBuffer;
SoundCheckBuffer* gTracked[kMaxTracked];

void* (*gRealProc)(const char*, const char*) = vslRealProc;

void put(const char* text) { vslLog("soundcheck: [%7.3f s] %s\n", (double)SDL_GetTicksNS() / 1e9, text); }

void vline(const char* format, va_list args)
{
    if (gLines > kMaxLines)
        return;
    gLines++;
    if (gLines > kMaxLines) {
        vslLog("soundcheck: more than %d lines, quiet until the summary\n", kMaxLines);
        return;
    }
    char text[640];
    vsnprintf(text, sizeof text, format, args);
    put(text);
}

__attribute__((format(printf, 1, 2))) void line(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vline(format, args);
    va_end(args);
}

__attribute__((format(printf, 1, 2))) void differ(const char* format, ...)
{
    // Counted before line is called, so differences past the line limit still reach the summary.
    gDifferences++;
    char    text[600];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    line("DIFFERENCE %s", text);
}

void compare(int number, const char* method, HRESULT ours, HRESULT real)
{
    gCalls++;
    if (ours != real)
        differ("buffer %d %s: ours %08x, DirectSound %08x", number, method, (unsigned)ours, (unsigned)real);
}

// Wraps into 0 to size - 1 even for negative input, where % alone would stay negative: in a
// 1000-byte buffer a cursor going from 900 to 50 gives -850, hence a step of 150. size must not be
// 0.
uint32_t modSize(int64_t a, uint32_t size) { return (uint32_t)(((a % size) + size) % size); }

// Entries fill from the front, so the first free one ends the search; once all eight are taken,
// new step sizes are not recorded.
void addStep(SoundCheckStep* table, uint32_t step)
{
    for (int i = 0; i < kSteps; i++) {
        if (table[i].count && table[i].step == step) {
            table[i].count++;
            return;
        }
        if (!table[i].count) {
            table[i] = {step, 1};
            return;
        }
    }
}

// For example, 17640 bytes at 4 bytes a frame and 44100 Hz are 4410 frames, or 100 ms.
double toMs(const SoundCheckBuffer* t, double bytes) { return bytes / t->block * 1000.0 / t->rate; }

void formatSteps(char* out, size_t size, const SoundCheckStep* table)
{
    size_t used = 0;
    out[0]      = 0;
    // snprintf returns the length it wanted, so used can pass size after a cut; testing it first
    // keeps size - used from wrapping.
    for (int i = 0; i < kSteps && table[i].count && used < size; i++)
        used += (size_t)snprintf(out + used, size - used, " %u x%llu", table[i].step,
                                 (unsigned long long)table[i].count);
}

// Called when the cursor may jump, so that the next read sets a new reference and the jump is not
// entered as a step. Step tables and drift totals are kept.
void restartTracking(SoundCheckBuffer* t)
{
    t->started   = false;
    t->oursMoved = false;
    t->realMoved = false;
}

SoundCheckBuffer* findReal(IDirectSoundBuffer* real)
{
    for (SoundCheckBuffer* t : gTracked)
        if (t && t->real == real)
            return t;
    return nullptr;
}

// Takes over the caller's reference to real: if the allocation fails it is released here,
// otherwise the tracker holds it.
SoundCheckBuffer* track(IDirectSoundBuffer* real, IDirectSoundBuffer* ours, const char* how)
{
    SoundCheckBuffer* t = (SoundCheckBuffer*)calloc(1, sizeof(SoundCheckBuffer));
    if (!t) {
        real->lpVtbl->Release(real);
        return nullptr;
    }
    t->real   = real;
    t->number = gNextBuffer++;
    DSBCAPS ourCaps = {sizeof(DSBCAPS), 0, 0, 0, 0}, realCaps = {sizeof(DSBCAPS), 0, 0, 0, 0};
    ours->lpVtbl->GetCaps(ours, &ourCaps);
    real->lpVtbl->GetCaps(real, &realCaps);
    if (ourCaps.dwFlags != realCaps.dwFlags || ourCaps.dwBufferBytes != realCaps.dwBufferBytes)
        differ("buffer %d caps: ours flags %#x, %u bytes; DirectSound flags %#x, %u bytes", t->number,
               ourCaps.dwFlags, ourCaps.dwBufferBytes, realCaps.dwFlags, realCaps.dwBufferBytes);
    t->bytes   = realCaps.dwBufferBytes;
    t->primary = (realCaps.dwFlags & DSBCAPS_PRIMARYBUFFER) ? 1 : 0;
    // Both are zeroed so that bytes a call leaves unwritten compare equal in the memcmp.
    WAVEFORMATEX realFormat = {}, ourFormat = {};
    real->lpVtbl->GetFormat(real, &realFormat, sizeof realFormat, nullptr);
    t->block = realFormat.nBlockAlign ? realFormat.nBlockAlign : 1;
    t->rate  = realFormat.nSamplesPerSec ? realFormat.nSamplesPerSec : 1;
    if (!t->primary) {
        ours->lpVtbl->GetFormat(ours, &ourFormat, sizeof ourFormat, nullptr);
        if (memcmp(&ourFormat, &realFormat, sizeof ourFormat) != 0)
            differ("buffer %d format: ours %u Hz %u bit %u ch, DirectSound %u Hz %u bit %u ch", t->number,
                   ourFormat.nSamplesPerSec, ourFormat.wBitsPerSample, ourFormat.nChannels,
                   realFormat.nSamplesPerSec, realFormat.wBitsPerSample, realFormat.nChannels);
        void* p1 = nullptr;
        DWORD n1 = 0;
        // Locks the buffer just to learn its address and unlocks at once. base later turns lock
        // pointers into offsets that can be compared with ours.
        if (real->lpVtbl->Lock(real, 0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER) == DS_OK) {
            t->base = (uint8_t*)p1;
            real->lpVtbl->Unlock(real, p1, n1, nullptr, 0);
        }
    }
    line("buffer %d %s: %s%u bytes, %u Hz, %u bit, %u ch, flags %#x", t->number, how, t->primary ? "primary, " : "",
         t->bytes, t->rate, realFormat.wBitsPerSample, realFormat.nChannels, realCaps.dwFlags);
    // With all 256 slots taken the tracker still works for its caller, but findReal and the
    // summary do not see it.
    for (SoundCheckBuffer*& slot : gTracked)
        if (!slot) {
            slot = t;
            break;
        }
    return t;
}

// Has to happen before the tracker is freed, or findReal and the summary would read freed memory.
void forget(SoundCheckBuffer* t)
{
    for (SoundCheckBuffer*& slot : gTracked)
        if (slot == t)
            slot = nullptr;
}
}  // namespace

// The variable is read once and cached; unset, empty or starting with 0 means off. A failed
// vslSoundCheckCreate also stores 0 here.
int vslSoundCheckEnabled()
{
    if (gEnabled < 0) {
        const char* v = getenv("VSL_SOUND_CHECK");
        gEnabled      = v && v[0] && v[0] != '0' ? 1 : 0;
    }
    return gEnabled;
}

uint64_t vslSoundCheckDifferences() { return gDifferences; }

// Drops the trackers with their references to the real buffers and returns the counters to their
// start values. The next vslSoundCheckEnabled reads the environment anew, while gRealProc is kept.
void vslSoundCheckReset()
{
    for (SoundCheckBuffer*& t : gTracked) {
        if (t) {
            t->real->lpVtbl->Release(t->real);
            free(t);
        }
        t = nullptr;
    }
    gEnabled     = -1;
    gCalls       = 0;
    gDifferences = 0;
    gLines       = 0;
    gNextBuffer  = 0;
}

IDirectSound* vslSoundCheckCreate()
{
    LPDIRECTSOUNDCREATE create = (LPDIRECTSOUNDCREATE)gRealProc("DSOUND.dll", "DirectSoundCreate");
    IDirectSound*       device = nullptr;
    if (!create || create(nullptr, &device, nullptr) != DS_OK || !device) {
        vslLog("soundcheck: the real DirectSoundCreate is not available; no check\n");
        gEnabled = 0;
        return nullptr;
    }
    line("real IDirectSound created");
    return device;
}

void vslSoundCheckReleaseDevice(IDirectSound* real)
{
    if (!real)
        return;
    ULONG left = real->lpVtbl->Release(real);
    if (left != 0)
        differ("IDirectSound Release: real count %u, ours 0", left);
}

void vslSoundCheckCooperative(IDirectSound* real, HWND window, DWORD level, HRESULT ours)
{
    if (real)
        compare(-1, "SetCooperativeLevel", ours,
                real->lpVtbl->SetCooperativeLevel(real, (HWND)vslWindowNative(window), level));
}

SoundCheckBuffer* vslSoundCheckCreateBuffer(IDirectSound* real, const DSBUFFERDESC* desc, HRESULT ours,
                                            IDirectSoundBuffer* ourBuffer)
{
    if (!real)
        return nullptr;
    IDirectSoundBuffer* rb = nullptr;
    compare(-1, "CreateSoundBuffer", ours, real->lpVtbl->CreateSoundBuffer(real, desc, &rb, nullptr));
    // When only the real call succeeded, its buffer has no partner and is released; the differing
    // results were already counted above.
    if (!ourBuffer) {
        if (rb)
            rb->lpVtbl->Release(rb);
        return nullptr;
    }
    if (!rb)
        return nullptr;
    // DirectSound can return the same object for repeated requests for the primary buffer, so an
    // existing tracker is used again.
    if (SoundCheckBuffer* t = findReal(rb))
        return t;
    return track(rb, ourBuffer, "created");
}

SoundCheckBuffer* vslSoundCheckDuplicate(IDirectSound* real, SoundCheckBuffer* source, HRESULT ours,
                                         IDirectSoundBuffer* ourBuffer)
{
    if (!real || !source)
        return nullptr;
    IDirectSoundBuffer* rb = nullptr;
    compare(-1, "DuplicateSoundBuffer", ours, real->lpVtbl->DuplicateSoundBuffer(real, source->real, &rb));
    if (!ourBuffer) {
        if (rb)
            rb->lpVtbl->Release(rb);
        return nullptr;
    }
    return rb ? track(rb, ourBuffer, "duplicated") : nullptr;
}

// Repeats a call chosen by its name. argument holds the flags for Play, the byte position, volume,
// pan or frequency for the setters, and is ignored otherwise; an unknown name is not counted as a
// call.
void vslSoundCheckSimple(SoundCheckBuffer* t, const char* method, int32_t argument, HRESULT ours)
{
    if (!t)
        return;
    IDirectSoundBuffer*           b = t->real;
    const IDirectSoundBufferVtbl* v = b->lpVtbl;
    HRESULT                       real;
    // Release returns a reference count, not an error code, so here compare matches counts. The
    // object may be gone afterwards, and nothing below touches it in that case.
    if (strcmp(method, "Release") == 0)
        real = (HRESULT)v->Release(b);
    else if (strcmp(method, "Play") == 0)
        real = v->Play(b, 0, 0, (DWORD)argument);
    else if (strcmp(method, "Stop") == 0)
        real = v->Stop(b);
    else if (strcmp(method, "SetCurrentPosition") == 0)
        real = v->SetCurrentPosition(b, (DWORD)argument);
    else if (strcmp(method, "SetVolume") == 0)
        real = v->SetVolume(b, argument);
    else if (strcmp(method, "SetPan") == 0)
        real = v->SetPan(b, argument);
    else if (strcmp(method, "SetFrequency") == 0)
        real = v->SetFrequency(b, (DWORD)argument);
    else if (strcmp(method, "Restore") == 0)
        real = v->Restore(b);
    else
        return;
    compare((int)t->number, method, ours, real);
    if (strcmp(method, "Play") == 0 || strcmp(method, "Stop") == 0 || strcmp(method, "SetCurrentPosition") == 0)
        restartTracking(t);
    if (ours != DS_OK || real != DS_OK)
        return;
    bool volume = strcmp(method, "SetVolume") == 0, pan = strcmp(method, "SetPan") == 0;
    if (volume || pan) {
        LONG value = 0;
        (volume ? v->GetVolume : v->GetPan)(b, &value);
        if (value != argument)
            differ("buffer %d %s(%d): read back ours %d / %u, DirectSound %d / %u", t->number, method, argument,
                   argument, 0u, (int)value, 0u);
    } else if (strcmp(method, "SetFrequency") == 0) {
        DWORD    value = 0;
        // A frequency of 0 asks for the buffer's original rate, so with a rate of 22050 the value
        // read back has to be 22050.
        uint32_t want  = argument ? (uint32_t)argument : t->rate;
        v->GetFrequency(b, &value);
        if (value != want)
            differ("buffer %d %s(%d): read back ours %d / %u, DirectSound %d / %u", t->number, method, argument, 0,
                   want, 0, value);
    }
}

void vslSoundCheckStatus(SoundCheckBuffer* t, HRESULT ours, DWORD ourStatus)
{
    if (!t)
        return;
    DWORD   status = 0;
    HRESULT real   = t->real->lpVtbl->GetStatus(t->real, &status);
    compare((int)t->number, "GetStatus", ours, real);
    if (real == DS_OK && status != ourStatus)
        differ("buffer %d status: ours %#x, DirectSound %#x", t->number, ourStatus, status);
}

void vslSoundCheckPosition(SoundCheckBuffer* t, HRESULT ours, DWORD ourPlay, DWORD ourWrite)
{
    if (!t)
        return;
    DWORD   play = 0, write = 0;
    HRESULT real = t->real->lpVtbl->GetCurrentPosition(t->real, &play, &write);
    compare((int)t->number, "GetCurrentPosition", ours, real);
    if (ours != DS_OK || real != DS_OK || !t->bytes)
        return;
    const uint32_t size = t->bytes;
    t->reads++;
    if (t->started) {
        if (ourPlay != t->prevOurs) {
            addStep(t->ourSteps, modSize((int64_t)ourPlay - t->prevOurs, size));
            if (ourPlay != t->firstOurs)
                t->oursMoved = true;
        }
        if (play != t->prevReal) {
            addStep(t->realSteps, modSize((int64_t)play - t->prevReal, size));
            if (play != t->firstReal)
                t->realMoved = true;
        }
    } else {
        t->firstOurs = ourPlay;
        t->firstReal = play;
        t->started   = true;
    }
    t->prevOurs = ourPlay;
    t->prevReal = play;

    // Shortest signed distance round the ring. With size 1000, ours at 50 and real at 950 give
    // 100, ahead; ours at 950 and real at 50 give 900, which becomes -100, behind.
    int64_t d = modSize((int64_t)ourPlay - play, size);
    if (d > size / 2)
        d -= size;
    if (d > t->aheadMax)
        t->aheadMax = d;
    if (-d > t->behindMax)
        t->behindMax = -d;
    t->driftSum += (uint64_t)(d < 0 ? -d : d);

    // The write lead is compared only after both cursors have moved since the last restart, so
    // start-up readings do not count.
    if (!t->oursMoved || !t->realMoved)
        return;
    uint32_t ourLead  = modSize((int64_t)ourWrite - ourPlay, size);
    uint32_t realLead = modSize((int64_t)write - play, size);
    if (ourLead == realLead) {
        t->leadEqual++;
        return;
    }
    // differ counts the first five itself; later ones are only added to the total, to spare the
    // log.
    if (++t->leadDifferent <= kLoggedLeads)
        differ("buffer %d write lead: ours %u bytes (play %u write %u), DirectSound %u (play %u write %u)", t->number,
               ourLead, ourPlay, ourWrite, realLead, play, write);
    else
        gDifferences++;
}

void vslSoundCheckLock(SoundCheckBuffer* t, DWORD offset, DWORD bytes, DWORD flags, HRESULT ours, int64_t ourFirst,
                       DWORD ourFirstSize, int ourSecond, DWORD ourSecondSize)
{
    if (!t)
        return;
    void *  p1 = nullptr, *p2 = nullptr;
    DWORD   n1 = 0, n2 = 0;
    HRESULT real = t->real->lpVtbl->Lock(t->real, offset, bytes, &p1, &n1, &p2, &n2, flags);
    compare((int)t->number, "Lock", ours, real);
    if (real != DS_OK)
        return;
    if (ours == DS_OK) {
        // A lock from the write cursor starts wherever each cursor stands, so the offsets may
        // rightly differ and are not compared.
        if (!(flags & DSBLOCK_FROMWRITECURSOR) && t->base) {
            int64_t realFirst = (uint8_t*)p1 - t->base;
            if (realFirst != ourFirst)
                differ("buffer %d Lock(%u, %u): first part at %u, DirectSound %u", t->number, offset, bytes,
                       (unsigned)ourFirst, (unsigned)realFirst);
        }
        if (n1 != ourFirstSize || n2 != ourSecondSize || (p2 != nullptr) != (ourSecond != 0))
            differ("buffer %d Lock(%u, %u): ours %u + %u bytes, DirectSound %u + %u", t->number, offset, bytes,
                   ourFirstSize, ourSecondSize, n1, n2);
    }
    for (SoundCheckLockSlot& s : t->locks)
        if (!s.used) {
            s = {true, ours == DS_OK ? ourFirst : -2, p1, p2, n1, n2};
            return;
        }
    // No slot is free to remember the pointers, so the real lock ends at once instead of staying
    // open.
    t->real->lpVtbl->Unlock(t->real, p1, n1, p2, n2);
}

void vslSoundCheckUnlock(SoundCheckBuffer* t, int64_t ourFirst, DWORD firstSize, int second, DWORD secondSize,
                         HRESULT ours)
{
    if (!t)
        return;
    IDirectSoundBuffer* b = t->real;
    HRESULT             real;
    SoundCheckLockSlot* slot = nullptr;
    for (SoundCheckLockSlot& s : t->locks)
        if (s.used && s.ourFirst == ourFirst) {
            slot = &s;
            break;
        }
    if (slot) {
        real = b->lpVtbl->Unlock(b, slot->ptr1, firstSize, second ? slot->ptr2 : nullptr, secondSize);
        // A refused unlock leaves the lock recorded, so another try finds the same pointers.
        if (real == DS_OK)
            slot->used = false;
    } else {
        // Without a recorded lock the pointers are built from base. A second part exists only when
        // a lock wraps, so it begins at the start of the buffer.
        void* p1 = ourFirst < 0 || !t->base ? nullptr : t->base + ourFirst;
        void* p2 = second ? t->base : nullptr;
        real     = b->lpVtbl->Unlock(b, p1, firstSize, p2, secondSize);
    }
    compare((int)t->number, "Unlock", ours, real);
}

void vslSoundCheckSetFormat(SoundCheckBuffer* t, const WAVEFORMATEX* format, HRESULT ours)
{
    if (t)
        compare((int)t->number, "SetFormat", ours, t->real->lpVtbl->SetFormat(t->real, format));
}

// Ends the tracking and frees t, which the caller must not use again. The reference to the real
// buffer is not dropped here; that happens through vslSoundCheckSimple with the name Release.
void vslSoundCheckRelease(SoundCheckBuffer* t)
{
    if (!t)
        return;
    forget(t);
    if (t->reads) {
        char ours[kSteps * 32], real[kSteps * 32];
        formatSteps(ours, sizeof ours, t->ourSteps);
        formatSteps(real, sizeof real, t->realSteps);
        line("buffer %d released: %llu cursor reads; our play cursor %.1f ms ahead .. %.1f ms behind the real one "
             "(mean |d| %.1f ms); steady write lead equal %llu, different %llu; steps (bytes x count) ours:%s; "
             "DirectSound:%s",
             t->number, (unsigned long long)t->reads, toMs(t, (double)t->aheadMax), toMs(t, (double)t->behindMax),
             toMs(t, (double)t->driftSum / (double)t->reads), (unsigned long long)t->leadEqual,
             (unsigned long long)t->leadDifferent, ours, real);
    }
    free(t);
}

void vslSoundCheckSummary()
{
    if (gEnabled != 1)
        return;
    for (SoundCheckBuffer* t : gTracked) {
        if (!t || !t->reads)
            continue;
        char text[400];
        snprintf(text, sizeof text,
                 "buffer %d (still open): %llu cursor reads, play cursor %.1f ms ahead .. %.1f ms behind, steady "
                 "write lead equal %llu, different %llu",
                 t->number, (unsigned long long)t->reads, toMs(t, (double)t->aheadMax), toMs(t, (double)t->behindMax),
                 (unsigned long long)t->leadEqual, (unsigned long long)t->leadDifferent);
        put(text);
    }
    vslLog("soundcheck: %llu calls compared, %llu differences\n", (unsigned long long)gCalls,
           (unsigned long long)gDifferences);
    vslLog("soundcheck: RESULT %s\n", gDifferences ? "DIFFERENCES" : "clean");
}

void vslSoundCheckSetRealProc(void* (*proc)(const char* dll, const char* function))
{
    // Null brings back vslRealProc. The pointer is used in vslSoundCheckCreate, so a replacement
    // must be set before that.
    gRealProc = proc ? proc : vslRealProc;
}
