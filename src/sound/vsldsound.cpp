/*
 * Implements DirectSound devices and buffers on SDL3 audio, with function tables that callers
 * reach through the first field of each object. A playing secondary buffer is fed from its memory
 * into its own SDL stream, which converts it to float at the mixer's rate; the mixer adds up the
 * streams in 10 ms quanta, for the device callback or for an offline caller. Cursors are worked
 * out from how much has been mixed, so they stand still when nothing mixes. One mutex guards the
 * buffer list and the playback state shared by callers and the mixer. The first DirectSoundCreate
 * starts the mixer, so an offline rate has to be set before it.
 */
#include "sound/vsldsound.h"

#include <SDL3/SDL.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/vsllog.h"
#include "sound/vslsound.h"
#include "sound/vslsoundcheck.h"

namespace {
constexpr int      kLockRegions  = 16;
// Stereo frames asked of the override in one read; a longer stretch is fetched in several.
constexpr uint32_t kOvrFrames    = 1024;
constexpr uint64_t kForever      = ~0ull;
constexpr uint32_t kMinFrequency = 100;
constexpr uint32_t kMaxFrequency = 200000;

const char sModuleName[] = "DSOUND.DLL (stand-in)";

struct DsBuffer;

// The table pointer must stay first, because an IDirectSound pointer is this struct's address.
// refs counts the caller's references, while objects keeps the memory alive until the last buffer
// is gone too, since buffers go on using their device after its final Release.
struct DsDevice {
    const IDirectSoundVtbl* vtbl;
    ULONG                   refs;
    ULONG                   objects;  // the interface plus one per buffer
    DWORD                   level;
    DsBuffer*               primary;
    WAVEFORMATEX            primaryFormat;
    IDirectSound*           check;  // the real device the sound check repeats calls on
};

// A locked range in bytes: len1 from offset on, and len2 from the start of the memory when the
// lock wraps past the end.
struct DsLockRegion {
    bool     inUse;
    uint32_t offset, len1, len2;
};

// The sample memory of a buffer and its duplicates; refs counts those buffers. The lock regions
// are here as well, so a lock through one of them conflicts with a lock through another.
struct DsShared {
    uint32_t     refs;
    uint8_t*     memory;
    DsLockRegion regions[kLockRegions];
};

// A primary buffer has no memory and no stream, and the mixer skips it. For a secondary one,
// origin, feed and endFrame are frame counts that run on past the buffer's end and are taken
// modulo frames only when memory or a cursor is wanted. The table pointer must stay first, as in
// DsDevice.
struct DsBuffer {
    const IDirectSoundBufferVtbl* vtbl;
    ULONG                         refs;
    DsDevice*                     device;
    bool                          primary;
    DWORD                         flags;
    uint32_t                      block;
    uint32_t                      bytes, frames;
    WAVEFORMATEX                  format;
    DsShared*                     shared;
    uint32_t                      frequency;
    LONG                          volume, pan;
    float                         gainL, gainR;
    bool                          playing, looping;
    uint32_t                      stoppedPos;
    // Frame at which playback started or was last repositioned; the other counts are measured from
    // it.
    uint64_t                      origin;
    // Source frames consumed, times gRate: each quantum adds frequency * gQuantum. Keeping the
    // product undivided loses no fractions, and a frequency change affects only later quanta.
    uint64_t                      acc;
    // Frames already consumed when the position was last set during play, taken off so that the
    // count starts again at the new origin.
    uint64_t                      correction;
    // Frame at which playback ends, or kForever while looping.
    uint64_t                      endFrame;
    // Next frame to put into the stream; it never passes endFrame while mixing.
    uint64_t                      feed;
    // Extra frames fed ahead of those consumed, which the resampler needs before it can give a
    // full quantum.
    uint32_t                      lookAhead;
    SDL_AudioStream*              stream;
    int                           ovrId;
    SDL_AudioStream*              ovrStream;
    uint64_t                      ovrOrigin;
    // Where the override goes on at the next Play. It isn't wrapped to the buffer's length, unlike
    // stoppedPos.
    uint32_t                      ovrResume;
    SoundCheckBuffer*             check;
    DsBuffer*                     next;
};

SDL_Mutex*              gMutex;
SDL_AudioStream*        gDevice;
uint32_t                gRate;
// Frames mixed at a time, a hundredth of gRate: 480 at 48000 Hz.
uint32_t                gQuantum;
float*                  gMix;
float*                  gTemp;
bool                    gStarted;
int                     gMute;
// -1 asks SDL for the real focus; 0 or 1 replaces its answer.
int                     gFocusForced = -1;
const VslSoundOverride* gOverride;
int16_t                 gOvrFrames[kOvrFrames * 2];
uint64_t                gQuanta, gBufferCount, gUnderruns;
uint32_t                gOfflineRate;
// Secondary and primary buffers of every device, newest first; walked and changed with gMutex
// held.
DsBuffer*               gBuffers;

// Holds the mutex for a scope. SDL mutexes are recursive, so a method that holds one may call
// another that takes it again, as lockBuffer does with currentPosition.
struct Lock {
    Lock() { SDL_LockMutex(gMutex); }
    ~Lock() { SDL_UnlockMutex(gMutex); }
};

bool sameGuid(const GUID* a, const GUID& b) { return memcmp(a, &b, sizeof b) == 0; }

// Each open sets its own quantum, and a retry's may be larger than the first
// try's: the buffers are made anew for it.
bool allocMix()
{
    // Nothing may be mixing while these are replaced, so openDevice calls this before it opens the
    // device.
    free(gMix);
    free(gTemp);
    gMix  = (float*)calloc(gQuantum * 2, sizeof(float));
    gTemp = (float*)calloc(gQuantum * 2, sizeof(float));
    return gMix && gTemp;
}

// Quotient rounded up; b must not be zero. With gRate as divisor that holds from startMixer on.
uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Where the mixer has fed the buffer up to: its write cursor.
uint64_t targetOf(const DsBuffer* b)
{
    // Before the first quantum nothing has been fed, so the look-ahead must not be counted yet.
    if (b->acc == 0)
        return b->origin;
    // For a 22050 Hz buffer mixed at 48000 Hz, one quantum makes acc 22050 * 480, which is 220.5
    // frames, rounded up to 221; with a look-ahead of 33 the target is origin + 254.
    return b->origin + ceilDiv(b->acc, gRate) + b->lookAhead - b->correction;
}

void clearStreams(DsBuffer* b)
{
    if (b->stream)
        SDL_ClearAudioStream(b->stream);
    if (b->ovrStream)
        SDL_ClearAudioStream(b->ovrStream);
}

bool hasFocus()
{
    // Without a forced value there is focus only when SDL's video is up and one of its windows has
    // the keyboard.
    if (gFocusForced >= 0)
        return gFocusForced != 0;
    return SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetKeyboardFocus() != nullptr;
}

// Adds one quantum of a buffer to dst; the caller holds the mutex. It moves the consumed count on,
// feeds the stream up to the matching target, then takes a quantum of converted samples out and
// adds them with the left and right gains.
void mixBuffer(DsBuffer* b, float* dst, bool focus)
{
    bool             ovr      = b->ovrId >= 0 && b->ovrStream;
    int              channels = ovr ? 2 : b->format.nChannels;
    SDL_AudioStream* stream   = ovr ? b->ovrStream : b->stream;
    b->acc += (uint64_t)b->frequency * gQuantum;
    // The same sum as targetOf, where acc can no longer be zero.
    uint64_t target = b->origin + ceilDiv(b->acc, gRate) + b->lookAhead - b->correction;
    uint64_t limit  = target < b->endFrame ? target : b->endFrame;
    if (ovr) {
        while (b->feed < limit) {
            uint32_t n = (uint32_t)(limit - b->feed < kOvrFrames ? limit - b->feed : kOvrFrames);
            // The frame is counted from origin and moved to the override's own position, so it
            // goes on rising where the buffer's memory would wrap.
            gOverride->read(b->ovrId, (uint32_t)(b->feed - b->origin + b->ovrOrigin), n, gOvrFrames);
            SDL_PutAudioStreamData(stream, gOvrFrames, (int)(n * 4));
            b->feed += n;
        }
    } else {
        while (b->feed < limit) {
            uint32_t pos = (uint32_t)(b->feed % b->frames);
            uint64_t n   = limit - b->feed;
            // A piece stops at the end of the memory, and the next turn of the loop goes on from
            // frame 0: with 1000 frames, feeding 950 to 1204 puts 50 frames, then 204.
            if (n > b->frames - pos)
                n = b->frames - pos;
            SDL_PutAudioStreamData(stream, b->shared->memory + (size_t)pos * b->block, (int)(n * b->block));
            b->feed += n;
        }
    }
    bool ended = target >= b->endFrame;
    // No more data will follow, so the resampler has to give up what it holds back while waiting
    // for later input.
    if (ended)
        SDL_FlushAudioStream(stream);
    int want = (int)(gQuantum * channels * sizeof(float));
    int got  = SDL_GetAudioStreamData(stream, gTemp, want);
    if (got < 0)
        got = 0;
    // A short read is expected in the last quantum; at other times the look-ahead was too small.
    if (got < want && !ended)
        gUnderruns++;
    uint32_t frames = (uint32_t)got / (uint32_t)(channels * sizeof(float));
    // Without focus the samples are still taken out and dropped, so a buffer goes silent while its
    // cursors keep moving. The sticky and global focus flags keep it audible.
    if (focus || (b->flags & (DSBCAPS_STICKYFOCUS | DSBCAPS_GLOBALFOCUS))) {
        float gl = b->gainL, gr = b->gainR;
        // The stream keeps the buffer's channel count, so a mono sample is spread over both sides
        // here.
        if (channels == 1) {
            uint32_t i = 0;
            for (; i + 4 <= frames; i += 4)
                for (uint32_t k = i; k < i + 4; k++) {
                    dst[2 * k] += gTemp[k] * gl;
                    dst[2 * k + 1] += gTemp[k] * gr;
                }
            for (; i < frames; i++) {
                dst[2 * i] += gTemp[i] * gl;
                dst[2 * i + 1] += gTemp[i] * gr;
            }
        } else {
            for (uint32_t i = 0; i < frames; i++) {
                dst[2 * i] += gTemp[2 * i] * gl;
                dst[2 * i + 1] += gTemp[2 * i + 1] * gr;
            }
        }
    }
    if (ended) {
        b->playing    = false;
        // A buffer that ran to its end starts from the beginning at the next Play, in its memory
        // and in the override alike.
        b->stoppedPos = 0;
        b->ovrResume  = 0;
        clearStreams(b);
    }
}

void mixQuantum(float* dst)
{
    memset(dst, 0, gQuantum * 2 * sizeof(float));
    {
        // Held only for the walk over the buffers; the clamping below touches dst alone.
        Lock l;
        bool focus = hasFocus();
        for (DsBuffer* b = gBuffers; b; b = b->next)
            if (b->playing && !b->primary)
                mixBuffer(b, dst, focus);
        gQuanta++;
    }
    for (uint32_t i = 0; i < gQuantum * 2; i++) {
        float v = dst[i];
        // Muting replaces just the output, so mixing and cursors run as usual. The sum of several
        // buffers can pass full scale and is clamped to -1..1.
        dst[i]  = gMute ? 0.0f : v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
    }
}

// SDL asks in bytes, and a stereo float frame is 8 of them. Only whole quanta are made: at 48000
// Hz one is 3840 bytes, so a request for 5000 puts two, and the stream keeps the surplus for
// later.
void SDLCALL deviceCallback(void*, SDL_AudioStream* stream, int additional, int)
{
    while (additional > 0) {
        mixQuantum(gMix);
        SDL_PutAudioStreamData(stream, gMix, (int)(gQuantum * 8));
        additional -= (int)(gQuantum * 8);
    }
}

// Returns 0 when the rate can't be found, which makes openDevice keep its 48000.
int defaultDeviceRate()
{
    SDL_AudioSpec have   = {};
    int           period = 0;
    return SDL_GetAudioDeviceFormat(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &have, &period) ? have.freq : 0;
}

// Each failure after SDL_InitSubSystem quits the subsystem again. This lets startMixer's second
// try start it afresh with another driver, as the driver hint is read at start-up.
bool openDevice()
{
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO))
        return false;
    uint32_t  rate  = 48000;
    const int asked = gVslSoundDeviceRate();
    if (asked >= 8000)
        rate = (uint32_t)asked;
    gRate    = rate;
    gQuantum = rate / 100;
    char frames[16];
    SDL_snprintf(frames, sizeof frames, "%u", gQuantum);
    // The hint only counts when a device is opened, so it comes before the open; it asks for
    // device periods of one quantum.
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_SAMPLE_FRAMES, frames);
    if (!allocMix()) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_AudioSpec spec = { SDL_AUDIO_F32, 2, (int)rate };
    gDevice = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, deviceCallback, nullptr);
    if (!gDevice) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_AudioDeviceID dev = SDL_GetAudioStreamDevice(gDevice);
    const char*       name = SDL_GetAudioDeviceName(dev);
    SDL_AudioSpec     real = {};
    int               realPeriod = 0;
    SDL_GetAudioDeviceFormat(dev, &real, &realPeriod);
    vslLog("sound: SDL audio \"%s\" on \"%s\": mixing at %u Hz in 10 ms quanta of %u frames (device: %d Hz, %d "
           "channels, %d-frame periods)%s\n",
           SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "?", name ? name : "?", gRate, gQuantum,
           real.freq, real.channels, realPeriod, gMute ? "; muted: output silent" : "");
    // The device opens paused, so no callback runs before the rate, the quantum and the mix
    // buffers are ready.
    SDL_ResumeAudioStreamDevice(gDevice);
    return true;
}

// Sets gRate and gQuantum on each path, since streams and cursors divide by or convert to them. It
// tries an offline rate first, then the real device, then the dummy driver.
void startMixer()
{
    gMutex = SDL_CreateMutex();
    gMute  = vslAudioMuted();
    // No device is opened in this case: quanta are mixed only when vslSoundMixOffline is called.
    if (gOfflineRate) {
        gRate    = gOfflineRate;
        gQuantum = gRate / 100;
        allocMix();
    } else if (!openDevice()) {
        vslLog("sound: no audio device (%s); using SDL's dummy driver (silent, cursors run)\n", SDL_GetError());
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
        if (!openDevice()) {
            vslLog("sound: the dummy driver failed too (%s): cursors stand still\n", SDL_GetError());
            // Nothing will ask for quanta now, but creating streams and reading cursors still need
            // a rate that isn't zero.
            gRate    = 48000;
            gQuantum = 480;
            allocMix();
        }
    }
    gStarted = true;
}

// ---- buffers ----

extern const IDirectSoundBufferVtbl kBufferVtbl;
extern const IDirectSoundVtbl       kDeviceVtbl;

DsBuffer* asBuffer(IDirectSoundBuffer* self) { return (DsBuffer*)self; }
DsDevice* asDevice(IDirectSound* self) { return (DsDevice*)self; }

// Volume is zero or less and pan lowers the side it points away from, both in hundredths of a
// decibel. Volume -600 with pan 1000 attenuates the left by 1600 and the right by 600. It must run
// after each change of volume or pan, as the mixer reads only the gains.
void recomputeGains(DsBuffer* b)
{
    LONG left  = (b->pan > 0 ? b->pan : 0) - b->volume;
    LONG right = (b->pan < 0 ? -b->pan : 0) - b->volume;
    b->gainL   = vslSoundGain(left);
    b->gainR   = vslSoundGain(right);
}

// Converts sample format and rate but leaves the channel count alone; the mixer does the panning.
SDL_AudioStream* makeStream(SDL_AudioFormat fmt, int channels, uint32_t frequency)
{
    SDL_AudioSpec src = { fmt, channels, (int)frequency };
    SDL_AudioSpec dst = { SDL_AUDIO_F32, channels, (int)gRate };
    return SDL_CreateAudioStream(&src, &dst);
}

// Only the input side changes. SDL still converts data queued before the call at the rate it was
// put in with.
void setStreamRate(SDL_AudioStream* s, SDL_AudioFormat fmt, int channels, uint32_t frequency)
{
    if (!s)
        return;
    SDL_AudioSpec src = { fmt, channels, (int)frequency };
    SDL_SetAudioStreamFormat(s, &src, nullptr);
}

SDL_AudioFormat formatOf(const DsBuffer* b) { return b->format.wBitsPerSample == 8 ? SDL_AUDIO_U8 : SDL_AUDIO_S16; }

// Walks the links themselves, so the head needs no case of its own. A buffer that isn't listed, as
// after vslSoundReset, is left alone.
void unlinkBuffer(DsBuffer* b)
{
    for (DsBuffer** p = &gBuffers; *p; p = &(*p)->next)
        if (*p == b) {
            *p = b->next;
            return;
        }
}

// Called with the mutex held; d may be gone afterwards.
void dropDeviceObject(DsDevice* d)
{
    if (--d->objects == 0)
        free(d);
}

HRESULT bufQueryInterface(IDirectSoundBuffer* self, const GUID* iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!iid || !(sameGuid(iid, IID_IUnknown) || sameGuid(iid, IID_IDirectSoundBuffer)))
        return E_NOINTERFACE;
    self->lpVtbl->AddRef(self);
    *out = self;
    return DS_OK;
}

ULONG bufAddRef(IDirectSoundBuffer* self)
{
    Lock l;
    return ++asBuffer(self)->refs;
}

// The last release does everything under the mutex, so the mixer can't be in the middle of this
// buffer when its streams and memory go.
ULONG releaseBuffer(IDirectSoundBuffer* self)
{
    Lock      l;
    DsBuffer* b = asBuffer(self);
    if (--b->refs)
        return b->refs;
    unlinkBuffer(b);
    // Must come before dropDeviceObject, which may free the device.
    if (b->device->primary == b)
        b->device->primary = nullptr;
    if (b->stream)
        SDL_DestroyAudioStream(b->stream);
    if (b->ovrStream)
        SDL_DestroyAudioStream(b->ovrStream);
    // Duplicates still using the memory keep it alive.
    if (b->shared && --b->shared->refs == 0) {
        free(b->shared->memory);
        free(b->shared);
    }
    dropDeviceObject(b->device);
    free(b);
    return 0;
}

HRESULT bufGetCaps(IDirectSoundBuffer* self, DSBCAPS* caps)
{
    if (!caps || caps->dwSize != sizeof(DSBCAPS))
        return E_INVALIDARG;
    DsBuffer* b         = asBuffer(self);
    caps->dwFlags       = b->flags;
    caps->dwBufferBytes = b->bytes;
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead    = 0;
    return DS_OK;
}

// Reports byte offsets: the write cursor is where the mixer has fed up to, and the play cursor
// lies a lead behind it. Either pointer may be null, but not both.
HRESULT currentPosition(IDirectSoundBuffer* self, DWORD* play, DWORD* write)
{
    if (!play && !write)
        return E_INVALIDARG;
    Lock      l;
    DsBuffer* b = asBuffer(self);
    if (b->primary) {
        if (b->device->level < DSSCL_WRITEPRIMARY)
            return DSERR_PRIOLEVELNEEDED;
        if (play)
            *play = 0;
        if (write)
            *write = 0;
        return DS_OK;
    }
    uint32_t p, w;
    if (b->playing) {
        uint64_t target = targetOf(b);
        uint32_t lead   = vslSoundLead(b->frames, b->frequency, gQuantum, gRate);
        w               = (uint32_t)(target % b->frames);
        // The play cursor waits at origin until more than a lead has been fed. In the 22050 Hz
        // case the lead is 661 frames; the third quantum brings the target to origin + 695, and
        // the play cursor to origin + 34.
        p = target - b->origin > lead ? (uint32_t)((target - lead) % b->frames) : (uint32_t)(b->origin % b->frames);
    } else {
        p = w = b->stoppedPos;
    }
    if (play)
        *play = p * b->block;
    if (write)
        *write = w * b->block;
    return DS_OK;
}

HRESULT bufGetFormat(IDirectSoundBuffer* self, WAVEFORMATEX* format, DWORD size, DWORD* written)
{
    DsBuffer* b = asBuffer(self);
    // The size is reported even without a format pointer, so a caller can ask for it first.
    if (written)
        *written = sizeof(WAVEFORMATEX);
    if (!format)
        return written ? DS_OK : E_INVALIDARG;
    if (size < sizeof(WAVEFORMATEX))
        return E_INVALIDARG;
    // SetFormat changes the device's record, so a primary buffer answers from there and not from
    // its own copy.
    memcpy(format, b->primary ? &b->device->primaryFormat : &b->format, sizeof(WAVEFORMATEX));
    return DS_OK;
}

HRESULT bufGetVolume(IDirectSoundBuffer* self, LONG* volume)
{
    DsBuffer* b = asBuffer(self);
    if (!volume)
        return E_INVALIDARG;
    if (!(b->flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    *volume = b->volume;
    return DS_OK;
}

HRESULT bufGetPan(IDirectSoundBuffer* self, LONG* pan)
{
    DsBuffer* b = asBuffer(self);
    if (!pan)
        return E_INVALIDARG;
    if (!(b->flags & DSBCAPS_CTRLPAN))
        return DSERR_CONTROLUNAVAIL;
    *pan = b->pan;
    return DS_OK;
}

HRESULT bufGetFrequency(IDirectSoundBuffer* self, DWORD* frequency)
{
    DsBuffer* b = asBuffer(self);
    if (!frequency)
        return E_INVALIDARG;
    if (!(b->flags & DSBCAPS_CTRLFREQUENCY))
        return DSERR_CONTROLUNAVAIL;
    *frequency = b->frequency;
    return DS_OK;
}

HRESULT getStatus(IDirectSoundBuffer* self, DWORD* status)
{
    if (!status)
        return E_INVALIDARG;
    Lock      l;
    DsBuffer* b = asBuffer(self);
    *status     = b->playing ? DSBSTATUS_PLAYING | (b->looping ? DSBSTATUS_LOOPING : 0) : 0;
    return DS_OK;
}

HRESULT bufInitialize(IDirectSoundBuffer*, IDirectSound* device, const DSBUFFERDESC* desc)
{
    // Buffers are ready once created, so initializing one again is refused.
    return device && desc ? DSERR_ALREADYINITIALIZED : E_INVALIDARG;
}

// Ranges include their start and not their end, so 0..4 and 4..8 don't overlap; an empty range
// overlaps nothing.
bool overlaps(uint32_t a, uint32_t alen, uint32_t b, uint32_t blen)
{
    return alen && blen && a < b + blen && b < a + alen;
}

// Hands out pointers straight into the shared memory, in two parts when the range wraps, and
// records the range until Unlock. The results are cleared before the later checks, so those
// failures leave null pointers and zero lengths.
HRESULT lockBuffer(IDirectSoundBuffer* self, DWORD offset, DWORD bytes, void** ptr1, DWORD* len1, void** ptr2,
                   DWORD* len2, DWORD flags)
{
    if (!ptr1 || !len1 || (ptr2 && !len2))
        return E_INVALIDARG;
    *ptr1 = nullptr;
    *len1 = 0;
    if (ptr2)
        *ptr2 = nullptr;
    if (len2)
        *len2 = 0;
    Lock      l;
    DsBuffer* b = asBuffer(self);
    if (b->primary)
        return b->device->level < DSSCL_WRITEPRIMARY ? DSERR_PRIOLEVELNEEDED : E_NOTIMPL;
    if (flags & DSBLOCK_FROMWRITECURSOR) {
        DWORD w = 0;
        currentPosition(self, nullptr, &w);
        offset = w;
    }
    // The offset stays in force, so locking the entire buffer from 900 of 1000 bytes gives 100
    // bytes and then 900.
    if (flags & DSBLOCK_ENTIREBUFFER)
        bytes = b->bytes;
    if (bytes == 0 || bytes > b->bytes || offset >= b->bytes)
        return E_INVALIDARG;
    // What doesn't fit before the end wraps to the start: 300 bytes from 900 in a 1000-byte buffer
    // are 100 there and 200 at offset 0.
    uint32_t first  = bytes < b->bytes - offset ? bytes : b->bytes - offset;
    uint32_t second = bytes - first;
    DsLockRegion* slot = nullptr;
    for (DsLockRegion& r : b->shared->regions) {
        if (!r.inUse) {
            if (!slot)
                slot = &r;
            continue;
        }
        // Both parts of the new range are tested against both parts of each region in use. The
        // loop runs through all regions even after a free slot is found, since a later one may
        // still conflict.
        if (overlaps(offset, first, r.offset, r.len1) || overlaps(offset, first, 0, r.len2) ||
            overlaps(0, second, r.offset, r.len1) || overlaps(0, second, 0, r.len2))
            return E_INVALIDARG;
    }
    if (!slot)
        return E_INVALIDARG;
    *slot = { true, offset, first, second };
    *ptr1 = b->shared->memory + offset;
    *len1 = first;
    if (ptr2) {
        *ptr2 = second ? b->shared->memory : nullptr;
        *len2 = second;
    }
    return DS_OK;
}

// Starts a stopped buffer at its saved position. On one that is already playing only the loop mode
// changes, and the cursors run on undisturbed.
HRESULT play(IDirectSoundBuffer* self, DWORD reserved, DWORD priority, DWORD flags)
{
    if (reserved || priority || flags > DSBPLAY_LOOPING)
        return E_INVALIDARG;
    Lock      l;
    DsBuffer* b = asBuffer(self);
    if (b->primary) {
        if (!(flags & DSBPLAY_LOOPING))
            return E_INVALIDARG;
        b->playing = b->looping = true;
        return DS_OK;
    }
    bool looping = flags & DSBPLAY_LOOPING;
    if (b->playing) {
        // When looping is turned off, playback ends with the pass the write cursor is in: with
        // 1000 frames and a target of 2300, at 3000.
        if (b->looping && !looping) {
            uint64_t target = targetOf(b);
            b->endFrame     = (uint64_t)b->frames * (target / b->frames + 1);
        } else if (looping) {
            b->endFrame = kForever;
        }
        b->looping = looping;
        return DS_OK;
    }
    b->playing    = true;
    b->looping    = looping;
    // The saved position lies below frames, so an end at frames plays just the rest of the buffer.
    b->origin     = b->feed = b->stoppedPos;
    b->acc        = 0;
    b->correction = 0;
    b->lookAhead  = vslSoundLookAhead(b->frequency, gRate);
    b->endFrame   = looping ? kForever : b->frames;
    if (b->stream)
        SDL_ClearAudioStream(b->stream);
    // The override starts from its own saved position, which may lie beyond the buffer's length.
    b->ovrOrigin = b->ovrResume;
    b->ovrId     = -1;
    if (gOverride) {
        // A negative id means the override doesn't want this buffer, which then plays its own
        // memory. The same happens when no stream can be made for it.
        b->ovrId = gOverride->attach(self, b->ovrResume);
        if (b->ovrId >= 0) {
            if (b->ovrStream)
                SDL_ClearAudioStream(b->ovrStream);
            else
                b->ovrStream = makeStream(SDL_AUDIO_S16, 2, b->frequency);
            if (!b->ovrStream)
                b->ovrId = -1;
        }
    }
    return DS_OK;
}

HRESULT setPosition(IDirectSoundBuffer* self, DWORD position)
{
    Lock      l;
    DsBuffer* b = asBuffer(self);
    if (b->primary)
        return DSERR_INVALIDCALL;
    if (position >= b->bytes)
        return E_INVALIDARG;
    // A position inside a frame is rounded down to the frame's start.
    uint32_t frame = position / b->block;
    if (b->playing) {
        b->origin = b->feed = b->ovrOrigin = frame;
        // Everything consumed so far is taken off, so the target falls back to exactly the new
        // origin.
        b->correction = ceilDiv(b->acc, gRate);
        // The stream isn't cleared, so frames fed ahead before the jump are still in it; counting
        // a new look-ahead would feed too much.
        b->lookAhead  = 0;
        if (!b->looping)
            b->endFrame = b->frames;
    } else {
        // A stopped buffer just remembers the place; Play picks it up.
        b->stoppedPos = b->ovrResume = frame;
    }
    return DS_OK;
}

// Stores the primary format for GetFormat and checks that its fields agree; the mixer's output
// stays float stereo at gRate. For 16-bit stereo at 44100 Hz the block must be 4 and the bytes per
// second 176400.
HRESULT setFormat(IDirectSoundBuffer* self, const WAVEFORMATEX* f)
{
    DsBuffer* b = asBuffer(self);
    if (!b->primary)
        return DSERR_INVALIDCALL;
    if (!f)
        return E_INVALIDARG;
    if (b->device->level < DSSCL_PRIORITY)
        return DSERR_PRIOLEVELNEEDED;
    uint32_t block = (uint32_t)f->nChannels * f->wBitsPerSample / 8;
    if (block == 0 || f->nBlockAlign != block || f->nAvgBytesPerSec != block * f->nSamplesPerSec)
        return E_INVALIDARG;
    Lock l;
    memcpy(&b->device->primaryFormat, f, sizeof(WAVEFORMATEX));
    b->device->primaryFormat.cbSize = 0;
    return DS_OK;
}

HRESULT setVolume(IDirectSoundBuffer* self, LONG volume)
{
    DsBuffer* b = asBuffer(self);
    if (!(b->flags & DSBCAPS_CTRLVOLUME))
        return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
        return E_INVALIDARG;
    // The mixer reads both gains for a quantum, so they change together under the mutex.
    Lock l;
    b->volume = volume;
    recomputeGains(b);
    return DS_OK;
}

HRESULT setPan(IDirectSoundBuffer* self, LONG pan)
{
    DsBuffer* b = asBuffer(self);
    if (!(b->flags & DSBCAPS_CTRLPAN))
        return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT)
        return E_INVALIDARG;
    Lock l;
    b->pan = pan;
    recomputeGains(b);
    return DS_OK;
}

HRESULT setFrequency(IDirectSoundBuffer* self, DWORD frequency)
{
    DsBuffer* b = asBuffer(self);
    if (!(b->flags & DSBCAPS_CTRLFREQUENCY))
        return DSERR_CONTROLUNAVAIL;
    // Zero brings back the rate the buffer was created with.
    if (frequency == 0)
        frequency = b->format.nSamplesPerSec;
    if (frequency < kMinFrequency || frequency > kMaxFrequency)
        return E_INVALIDARG;
    Lock l;
    b->frequency = frequency;
    setStreamRate(b->stream, formatOf(b), b->format.nChannels, frequency);
    // The override's stream follows the buffer's frequency too, whether or not it is in use now;
    // it may not exist yet.
    setStreamRate(b->ovrStream, SDL_AUDIO_S16, 2, frequency);
    return DS_OK;
}

// Saves the play cursor rather than the write cursor, so the next Play repeats the lead, which was
// fed but still counted as unheard. Streams are cleared afterwards, as their contents would
// otherwise be heard out of place.
HRESULT stop(IDirectSoundBuffer* self)
{
    Lock      l;
    DsBuffer* b = asBuffer(self);
    if (b->primary) {
        b->playing = false;
        return DS_OK;
    }
    if (!b->playing)
        return DS_OK;
    uint64_t target = targetOf(b);
    uint32_t lead   = vslSoundLead(b->frames, b->frequency, gQuantum, gRate);
    uint64_t played = target - b->origin > lead ? target - b->origin - lead : 0;
    // Counted on from the override's start without wrapping, so a long replacement sound goes on
    // where it was.
    b->ovrResume    = (uint32_t)(played + b->ovrOrigin);
    b->stoppedPos   = target - b->origin > lead ? (uint32_t)((target - lead) % b->frames)
                                                : (uint32_t)(b->origin % b->frames);
    b->playing = false;
    clearStreams(b);
    return DS_OK;
}

// Finds the region by the exact start of its first part; the lengths passed in aren't compared
// with the locked ones.
HRESULT unlockBuffer(IDirectSoundBuffer* self, void* ptr1, DWORD len1, void* ptr2, DWORD len2)
{
    if (!ptr1)
        return len1 == 0 && len2 == 0 ? DS_OK : E_INVALIDARG;
    Lock      l;
    DsBuffer* b = asBuffer(self);
    if (b->primary)
        return E_INVALIDARG;
    uint8_t* mem = b->shared->memory;
    if ((uint8_t*)ptr1 < mem || (uint8_t*)ptr1 >= mem + b->bytes)
        return E_INVALIDARG;
    uint32_t      offset = (uint32_t)((uint8_t*)ptr1 - mem);
    DsLockRegion* r      = nullptr;
    for (DsLockRegion& x : b->shared->regions)
        if (x.inUse && x.offset == offset) {
            r = &x;
            break;
        }
    if (!r)
        return E_INVALIDARG;
    if (ptr2) {
        bool ok  = r->len2 && ptr2 == mem;
        // The region is freed even when the second pointer is wrong and the call fails.
        r->inUse = false;
        return ok ? DS_OK : E_INVALIDARG;
    }
    // Only the first part was given back. The wrapped part stays locked as a region of its own at
    // offset 0, until a further Unlock with the start of the memory.
    if (r->len2) {
        *r = { true, 0, r->len2, 0 };
        return DS_OK;
    }
    r->inUse = false;
    return DS_OK;
}

// The memory is ordinary heap memory and is never lost, so there is nothing to restore.
HRESULT bufRestore(IDirectSoundBuffer* self)
{
    vslSoundCheckSimple(asBuffer(self)->check, "Restore", 0, DS_OK);
    return DS_OK;
}

// The methods as the game calls them: each one, then the sound check with its result.
ULONG bufRelease(IDirectSoundBuffer* self)
{
    // Read before the release, which may free the buffer.
    SoundCheckBuffer* check = asBuffer(self)->check;
    ULONG             left  = releaseBuffer(self);
    vslSoundCheckSimple(check, "Release", 0, (HRESULT)left);
    if (left == 0)
        vslSoundCheckRelease(check);
    return left;
}

HRESULT bufGetCurrentPosition(IDirectSoundBuffer* self, DWORD* play, DWORD* write)
{
    // Both cursors are fetched whatever the caller asked for, so that the check gets the pair.
    DWORD   p = 0, w = 0;
    HRESULT hr = play || write ? currentPosition(self, &p, &w) : E_INVALIDARG;
    if (hr == DS_OK) {
        if (play)
            *play = p;
        if (write)
            *write = w;
    }
    vslSoundCheckPosition(asBuffer(self)->check, hr, p, w);
    return hr;
}

HRESULT bufGetStatus(IDirectSoundBuffer* self, DWORD* status)
{
    HRESULT hr = getStatus(self, status);
    vslSoundCheckStatus(asBuffer(self)->check, hr, hr == DS_OK ? *status : 0);
    return hr;
}

// Where a pointer lies in the buffer's memory, -1 when outside it.
int64_t offsetIn(const DsBuffer* b, const void* p)
{
    if (!p || !b->shared || (const uint8_t*)p < b->shared->memory || (const uint8_t*)p >= b->shared->memory + b->bytes)
        return -1;
    return (const uint8_t*)p - b->shared->memory;
}

HRESULT bufLock(IDirectSoundBuffer* self, DWORD offset, DWORD bytes, void** ptr1, DWORD* len1, void** ptr2,
                DWORD* len2, DWORD flags)
{
    HRESULT   hr = lockBuffer(self, offset, bytes, ptr1, len1, ptr2, len2, flags);
    DsBuffer* b  = asBuffer(self);
    if (b->check)
        vslSoundCheckLock(b->check, offset, bytes, flags, hr, hr == DS_OK ? offsetIn(b, *ptr1) : -1,
                          hr == DS_OK ? *len1 : 0, hr == DS_OK && ptr2 && *ptr2, hr == DS_OK && len2 ? *len2 : 0);
    return hr;
}

HRESULT bufUnlock(IDirectSoundBuffer* self, void* ptr1, DWORD len1, void* ptr2, DWORD len2)
{
    DsBuffer* b     = asBuffer(self);
    // The check is given an offset, since the address means nothing outside this buffer's memory.
    int64_t   first = offsetIn(b, ptr1);
    HRESULT   hr    = unlockBuffer(self, ptr1, len1, ptr2, len2);
    vslSoundCheckUnlock(b->check, first, len1, ptr2 != nullptr, len2, hr);
    return hr;
}

HRESULT bufPlay(IDirectSoundBuffer* self, DWORD reserved, DWORD priority, DWORD flags)
{
    HRESULT hr = play(self, reserved, priority, flags);
    vslSoundCheckSimple(asBuffer(self)->check, "Play", (int32_t)flags, hr);
    return hr;
}

HRESULT bufStop(IDirectSoundBuffer* self)
{
    HRESULT hr = stop(self);
    vslSoundCheckSimple(asBuffer(self)->check, "Stop", 0, hr);
    return hr;
}

HRESULT bufSetCurrentPosition(IDirectSoundBuffer* self, DWORD position)
{
    HRESULT hr = setPosition(self, position);
    vslSoundCheckSimple(asBuffer(self)->check, "SetCurrentPosition", (int32_t)position, hr);
    return hr;
}

HRESULT bufSetFormat(IDirectSoundBuffer* self, const WAVEFORMATEX* format)
{
    HRESULT hr = setFormat(self, format);
    if (format)
        vslSoundCheckSetFormat(asBuffer(self)->check, format, hr);
    return hr;
}

HRESULT bufSetVolume(IDirectSoundBuffer* self, LONG volume)
{
    HRESULT hr = setVolume(self, volume);
    vslSoundCheckSimple(asBuffer(self)->check, "SetVolume", volume, hr);
    return hr;
}

HRESULT bufSetPan(IDirectSoundBuffer* self, LONG pan)
{
    HRESULT hr = setPan(self, pan);
    vslSoundCheckSimple(asBuffer(self)->check, "SetPan", pan, hr);
    return hr;
}

HRESULT bufSetFrequency(IDirectSoundBuffer* self, DWORD frequency)
{
    HRESULT hr = setFrequency(self, frequency);
    vslSoundCheckSimple(asBuffer(self)->check, "SetFrequency", (int32_t)frequency, hr);
    return hr;
}

// Callers reach a method by its slot, so the order must match the fields of the table type.
const IDirectSoundBufferVtbl kBufferVtbl = {
    bufQueryInterface, bufAddRef,     bufRelease,     bufGetCaps,      bufGetCurrentPosition, bufGetFormat,
    bufGetVolume,      bufGetPan,     bufGetFrequency, bufGetStatus,   bufInitialize,         bufLock,
    bufPlay,           bufSetCurrentPosition, bufSetFormat, bufSetVolume, bufSetPan, bufSetFrequency,
    bufStop,           bufUnlock,     bufRestore,
};

// ---- device ----

DsBuffer* newBuffer(DsDevice* d)
{
    // The zeroed memory is a stopped buffer at frame 0 with full volume and centred pan, matching
    // the gains of 1. It isn't linked yet, so a creator that fails can simply free it.
    DsBuffer* b = (DsBuffer*)calloc(1, sizeof(DsBuffer));
    if (!b)
        return nullptr;
    b->vtbl   = &kBufferVtbl;
    b->refs   = 1;
    b->device = d;
    b->gainL = b->gainR = 1.0f;
    b->ovrId            = -1;
    return b;
}

void linkBuffer(DsBuffer* b)
{
    // Comes last in creating a buffer, with the mutex held, because from here on the mixer can
    // find it. The count taken on the device is given back in releaseBuffer.
    b->device->objects++;
    b->next  = gBuffers;
    gBuffers = b;
    gBufferCount++;
}

HRESULT devQueryInterface(IDirectSound* self, const GUID* iid, void** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!iid || !(sameGuid(iid, IID_IUnknown) || sameGuid(iid, IID_IDirectSound)))
        return E_NOINTERFACE;
    self->lpVtbl->AddRef(self);
    *out = self;
    return DS_OK;
}

ULONG devAddRef(IDirectSound* self)
{
    Lock l;
    return ++asDevice(self)->refs;
}

ULONG devRelease(IDirectSound* self)
{
    Lock      l;
    DsDevice* d = asDevice(self);
    if (--d->refs)
        return d->refs;
    // Taken out first, because the device may be freed by the next call; with buffers left it
    // lives on without a check.
    IDirectSound* check = d->check;
    d->check            = nullptr;
    dropDeviceObject(d);
    vslSoundCheckReleaseDevice(check);
    return 0;
}

// Makes the device's single primary buffer or a secondary one with its own memory and stream.
// Location flags are rewritten to software whatever was asked for.
HRESULT createBuffer(IDirectSound* self, const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void* outer)
{
    if (!out || !desc)
        return E_INVALIDARG;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (desc->dwSize != sizeof(DSBUFFERDESC) && desc->dwSize != 20)
        return E_INVALIDARG;
    Lock      l;
    DsDevice* d = asDevice(self);
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        if (desc->lpwfxFormat || desc->dwBufferBytes)
            return E_INVALIDARG;
        // Asking again gives the same primary buffer with one more reference, so each caller
        // releases it as its own.
        if (d->primary) {
            d->primary->refs++;
            *out = (IDirectSoundBuffer*)d->primary;
            return DS_OK;
        }
        DsBuffer* b = newBuffer(d);
        if (!b)
            return E_OUTOFMEMORY;
        b->primary = true;
        b->flags   = (desc->dwFlags & ~DSBCAPS_LOCHARDWARE) | DSBCAPS_LOCSOFTWARE;
        memcpy(&b->format, &d->primaryFormat, sizeof b->format);
        b->block     = b->format.nBlockAlign;
        b->frequency = b->format.nSamplesPerSec;
        d->primary   = b;
        linkBuffer(b);
        *out = (IDirectSoundBuffer*)b;
        return DS_OK;
    }
    const WAVEFORMATEX* f = desc->lpwfxFormat;
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM || f->nChannels < 1 || f->nChannels > 2)
        return E_INVALIDARG;
    uint32_t block = (uint32_t)f->nChannels * f->wBitsPerSample / 8;
    if (block == 0 || f->nBlockAlign != block || f->nSamplesPerSec < kMinFrequency ||
        f->nSamplesPerSec > kMaxFrequency || f->nAvgBytesPerSec != block * f->nSamplesPerSec)
        return E_INVALIDARG;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16)
        return DSERR_BADFORMAT;
    // The upper limit also keeps the sums of offsets and lengths in the lock code within 32 bits.
    if (desc->dwBufferBytes < 4 || desc->dwBufferBytes >= 0x10000000u)
        return E_INVALIDARG;
    DsBuffer* b = newBuffer(d);
    if (!b)
        return E_OUTOFMEMORY;
    b->flags = (desc->dwFlags & ~DSBCAPS_LOCHARDWARE) | DSBCAPS_LOCSOFTWARE;
    b->block = block;
    // Rounded up to whole frames: 1001 bytes of 4-byte frames become 251 frames, 1004 bytes.
    b->frames = (desc->dwBufferBytes + block - 1) / block;
    b->bytes  = b->frames * block;
    memcpy(&b->format, f, sizeof b->format);
    b->format.cbSize = 0;
    b->frequency     = f->nSamplesPerSec;
    b->shared        = (DsShared*)calloc(1, sizeof(DsShared));
    if (b->shared)
        b->shared->memory = (uint8_t*)calloc(1, b->bytes);
    b->stream = makeStream(formatOf(b), b->format.nChannels, b->frequency);
    // One place undoes whichever of the three allocations succeeded; the buffer isn't linked yet,
    // so the device's count needs no change.
    if (!b->shared || !b->shared->memory || !b->stream) {
        if (b->stream)
            SDL_DestroyAudioStream(b->stream);
        if (b->shared)
            free(b->shared->memory);
        free(b->shared);
        free(b);
        return E_OUTOFMEMORY;
    }
    b->shared->refs = 1;
    linkBuffer(b);
    *out = (IDirectSoundBuffer*)b;
    return DS_OK;
}

HRESULT devGetCaps(IDirectSound*, DSCAPS* caps)
{
    if (!caps || caps->dwSize != sizeof(DSCAPS))
        return E_INVALIDARG;
    // Clears all but the size field, so capabilities that aren't set below read as zero.
    memset((uint8_t*)caps + 4, 0, sizeof(DSCAPS) - 4);
    caps->dwFlags                  = 0xF1F;
    caps->dwMinSecondarySampleRate = kMinFrequency;
    caps->dwMaxSecondarySampleRate = kMaxFrequency;
    return DS_OK;
}

// The copy plays the same memory, so a write through either is heard in both, but it has its own
// stream, cursors and settings. It starts stopped at frame 0 with the original's current volume,
// pan and frequency.
HRESULT duplicateBuffer(IDirectSound* self, IDirectSoundBuffer* original, IDirectSoundBuffer** out)
{
    if (!original || !out)
        return E_INVALIDARG;
    *out = nullptr;
    Lock      l;
    DsBuffer* o = asBuffer(original);
    if (o->primary)
        return DSERR_INVALIDCALL;
    DsBuffer* b = newBuffer(asDevice(self));
    if (!b)
        return E_OUTOFMEMORY;
    b->flags     = o->flags;
    b->block     = o->block;
    b->bytes     = o->bytes;
    b->frames    = o->frames;
    b->format    = o->format;
    b->volume    = o->volume;
    b->pan       = o->pan;
    b->gainL     = o->gainL;
    b->gainR     = o->gainR;
    b->frequency = o->frequency;
    b->stream    = makeStream(formatOf(b), b->format.nChannels, b->frequency);
    if (!b->stream) {
        free(b);
        return E_OUTOFMEMORY;
    }
    b->shared = o->shared;
    // Counted only once the stream exists, so the failure path above leaves the original's memory
    // alone.
    b->shared->refs++;
    linkBuffer(b);
    *out = (IDirectSoundBuffer*)b;
    return DS_OK;
}

HRESULT setCooperativeLevel(IDirectSound* self, HWND window, DWORD level)
{
    // The levels are ordered numbers, which lets the other methods test for a least level with a
    // plain comparison.
    if (!window || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
        return E_INVALIDARG;
    Lock l;
    asDevice(self)->level = level;
    return DS_OK;
}

HRESULT devCreateSoundBuffer(IDirectSound* self, const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void* outer)
{
    HRESULT   hr = createBuffer(self, desc, out, outer);
    DsDevice* d  = asDevice(self);
    if (d->check && desc) {
        IDirectSoundBuffer* ours = hr == DS_OK ? *out : nullptr;
        SoundCheckBuffer*   t    = vslSoundCheckCreateBuffer(d->check, desc, hr, ours);
        // A primary buffer that was handed out before keeps the check it got the first time.
        if (ours && !asBuffer(ours)->check)
            asBuffer(ours)->check = t;
    }
    return hr;
}

HRESULT devDuplicateSoundBuffer(IDirectSound* self, IDirectSoundBuffer* original, IDirectSoundBuffer** out)
{
    HRESULT   hr = duplicateBuffer(self, original, out);
    DsDevice* d  = asDevice(self);
    if (d->check && original) {
        IDirectSoundBuffer* ours = hr == DS_OK ? *out : nullptr;
        SoundCheckBuffer*   t    = vslSoundCheckDuplicate(d->check, asBuffer(original)->check, hr, ours);
        if (ours)
            asBuffer(ours)->check = t;
    }
    return hr;
}

HRESULT devSetCooperativeLevel(IDirectSound* self, HWND window, DWORD level)
{
    HRESULT hr = setCooperativeLevel(self, window, level);
    vslSoundCheckCooperative(asDevice(self)->check, window, level, hr);
    return hr;
}

HRESULT devCompact(IDirectSound*) { return DS_OK; }

HRESULT devGetSpeakerConfig(IDirectSound*, DWORD* config)
{
    if (!config)
        return E_INVALIDARG;
    *config = DSSPEAKER_STEREO;
    return DS_OK;
}

HRESULT devSetSpeakerConfig(IDirectSound*, DWORD) { return DS_OK; }
HRESULT devInitialize(IDirectSound*, const GUID*) { return DSERR_ALREADYINITIALIZED; }

const IDirectSoundVtbl kDeviceVtbl = {
    devQueryInterface,      devAddRef,  devRelease,          devCreateSoundBuffer, devGetCaps,   devDuplicateSoundBuffer,
    devSetCooperativeLevel, devCompact, devGetSpeakerConfig, devSetSpeakerConfig,  devInitialize,
};
}  // namespace

// A replaceable hook: openDevice asks it for the rate, and answers below 8000 leave the default of
// 48000.
int (*gVslSoundDeviceRate)() = defaultDeviceRate;

// ---- module loader ----

HMODULE vslStandLoadLibraryA(const char* name)
{
    // The handle is the address of sModuleName, which the two functions below compare against; no
    // library is loaded.
    if (name && (SDL_strcasecmp(name, "DSOUND.DLL") == 0 || SDL_strcasecmp(name, "DSOUND") == 0))
        return (HMODULE)sModuleName;
    vslLog("platform: LoadLibraryA(\"%s\") refused (only DSOUND.DLL is provided)\n", name ? name : "(null)");
    return nullptr;
}

void* vslStandGetProcAddress(HMODULE module, const char* name)
{
    // By Win32 convention a value below 0x10000 is an ordinal number, not a pointer, so it must
    // not be read as a string.
    bool ordinal = (uintptr_t)name < 0x10000;
    if (module == (HMODULE)sModuleName && !ordinal && strcmp(name, "DirectSoundCreate") == 0)
        return (void*)&vslStandDirectSoundCreate;
    vslLog("platform: GetProcAddress(%p, \"%s\") refused\n", module, ordinal ? "#" : name);
    return nullptr;
}

BOOL vslStandFreeLibrary(HMODULE module) { return module == (HMODULE)sModuleName ? kWinTrue : kWinFalse; }

// Accepts only the default device: no GUID, a zero one or the default playback one. Each call
// gives a separate device object, but all of them share one mixer and one buffer list.
HRESULT vslStandDirectSoundCreate(const GUID* device, IDirectSound** out, void* outer)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    static const GUID kNull = {};
    if (device && !sameGuid(device, kNull) && !sameGuid(device, DSDEVID_DefaultPlayback))
        return DSERR_NODRIVER;
    // Must come before any buffer is created, as the streams are made for gRate.
    if (!gStarted)
        startMixer();
    DsDevice* d = (DsDevice*)calloc(1, sizeof(DsDevice));
    if (!d)
        return E_OUTOFMEMORY;
    d->vtbl          = &kDeviceVtbl;
    d->refs          = 1;
    d->objects       = 1;
    d->level         = DSSCL_NORMAL;
    d->primaryFormat = { WAVE_FORMAT_PCM, 2, 22050, 44100, 2, 8, 0 };
    d->check         = vslSoundCheckEnabled() ? vslSoundCheckCreate() : nullptr;
    *out             = (IDirectSound*)d;
    return DS_OK;
}

// ---- platform side ----

void vslSoundSetOverride(const VslSoundOverride* ops)
{
    // The override may be set before the mixer has started, when there is no mutex yet.
    if (gMutex)
        SDL_LockMutex(gMutex);
    // The ids belong to the override that gave them: a buffer it fed plays its own memory from here on.
    if (ops != gOverride)
        for (DsBuffer* b = gBuffers; b; b = b->next)
            b->ovrId = -1;
    gOverride = ops;
    if (gMutex)
        SDL_UnlockMutex(gMutex);
}

// Takes effect when the mixer starts, not on one that is running.
void vslSoundSetOfflineRate(uint32_t rate) { gOfflineRate = rate; }

// Mixes one quantum into the caller's array, which must hold vslSoundQuantum() * 2 floats. While a
// device is open, or before the mixer has started, the array is left untouched.
void vslSoundMixOffline(float* stereo)
{
    if (gStarted && !gDevice)
        mixQuantum(stereo);
}

uint32_t vslSoundRate() { return gRate; }
uint32_t vslSoundQuantum() { return gQuantum; }

void vslSoundForceFocus(int focus)
{
    if (gMutex)
        SDL_LockMutex(gMutex);
    // Any negative value goes back to the real focus, and any positive one counts as focused.
    gFocusForced = focus < 0 ? -1 : focus != 0;
    if (gMutex)
        SDL_UnlockMutex(gMutex);
}

void vslSoundShutdown()
{
    if (gDevice) {
        // Goes first, so that no callback is still reading from the override when it is closed.
        SDL_DestroyAudioStream(gDevice);
        gDevice = nullptr;
    }
    if (gOverride && gOverride->close)
        gOverride->close();
    if (gStarted)
        vslLog("sound: %llu quanta mixed (%.1f s), %llu buffers created, %llu resampler underruns\n",
               (unsigned long long)gQuanta, (double)gQuanta / 100.0, (unsigned long long)gBufferCount,
               (unsigned long long)gUnderruns);
    vslSoundCheckSummary();
}

void vslSoundReset()
{
    // The device goes before the mix buffers, which its callback writes to. With gStarted cleared,
    // the next DirectSoundCreate starts a new mixer; the override is forgotten without its close
    // being called.
    if (gDevice) {
        SDL_DestroyAudioStream(gDevice);
        gDevice = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    free(gMix);
    free(gTemp);
    gMix = gTemp = nullptr;
    gStarted     = false;
    gOverride    = nullptr;
    gFocusForced = -1;
    gQuanta = gBufferCount = gUnderruns = 0;
    gOfflineRate                        = 0;
    gRate = gQuantum = 0;
    // Buffers still alive stay linked to nothing the mixer walks.
    gBuffers = nullptr;
}

// Source frames to feed ahead for a given conversion: none when the rates match, 33 when
// converting upwards, and more as the source rate rises above the device's. 96000 to 48000 gives
// 64 - 1 = 63.
uint32_t vslSoundLookAhead(uint32_t frequency, uint32_t deviceRate)
{
    if (frequency == deviceRate)
        return 0;
    if (frequency < deviceRate)
        return 33;
    return (uint32_t)ceilDiv(32ull * frequency, deviceRate) - 1;
}

// Three quanta expressed in source frames, but at most half the buffer, so the cursors of a short
// buffer stay less than a lap apart. At 48000 Hz a 22050 Hz buffer gets 661 frames, or 500 if it
// holds only 1000.
uint32_t vslSoundLead(uint32_t frames, uint32_t frequency, uint32_t quantum, uint32_t deviceRate)
{
    uint64_t lead = (uint64_t)quantum * 3 * frequency / deviceRate;
    return (uint32_t)(frames / 2 < lead ? frames / 2 : lead);
}

// Turns hundredths of a decibel into a factor in tenths of a decibel, rounded down to a multiple
// of 1/65536. The rounding down makes it exactly zero from 9645 on, so the lowest volume is
// silent.
float vslSoundGain(LONG attenuation)
{
    if (attenuation <= 0)
        return 1.0f;
    LONG k = (attenuation + 5) / 10;
    // One step is taken off after rounding, with a floor of one: 600 gives 60, then 59, a gain of
    // about 0.507, and 1 to 24 all give about 0.989.
    k      = (k > 2 ? k : 2) - 1;
    return (float)(floor(65536.0 * pow(10.0, -(double)k / 200.0)) / 65536.0);
}
