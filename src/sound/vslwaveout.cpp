/*
 * Plays PCM buffers for callers that use the Windows waveOut calls. vslStandWaveOutWrite appends
 * header pointers to a fixed array; SDL's audio thread calls feed, which copies bytes from the
 * head buffer into the stream and, once that buffer is used up, marks it done and posts a message.
 * The device mutex guards the queue, the in-queue marks and the running totals. A caller opens,
 * prepares, writes, and unprepares after the done mark; closing is refused while a buffer is still
 * queued.
 */
#include "sound/vslwaveout.h"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/vsllog.h"
#include "platform/vsltime.h"
#include "platform/vslwindow.h"
#include "sound/vslsound.h"

namespace {
constexpr uint32_t kMagic      = 0x564F5657;  // "WVOV"
constexpr int      kQueueMax   = 64;
constexpr uint64_t kFnvBasis   = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime   = 0x100000001b3ull;
constexpr int      kSilenceMax = 4096;

uint8_t gSilence8[kSilenceMax];   // 0x80 once the first device opens
const uint8_t gSilence16[kSilenceMax] = {};

uint64_t fnv(uint64_t h, const uint8_t* p, size_t n)
{
    // Each byte continues from h, so hashing a buffer in pieces gives the same value as hashing it
    // whole. feed depends on this when a buffer is split over several callbacks.
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * kFnvPrime;
    return h;
}
}  // namespace

// The queue borrows its headers: only pointers are held, so the caller must keep a header and its
// data alive until WHDR_DONE is set. headPlayed counts the consumed bytes of queue[0] alone.
struct WaveOutDevice {
    uint32_t        magic;
    SDL_AudioStream* stream;
    SDL_Mutex*      mutex;
    HWND            window;
    WAVEHDR*        queue[kQueueMax];
    int32_t         count;
    uint32_t        headPlayed;
    uint32_t        paused;
    uint32_t        muted;
    uint32_t        bits;
    // The queue is empty at close, so written then equals played plus dropped, provided the
    // lengths did not change while queued. With nothing dropped and the data unchanged, the two
    // hashes match as well.
    uint64_t        written, played, dropped;
    uint64_t        fnvWritten, fnvPlayed;
    uint32_t        buffers;
    uint32_t        openTime;
};

namespace {
bool isDevice(const WaveOutDevice* d) { return d && d->magic == kMagic; }

void post(WaveOutDevice* d, UINT message, WAVEHDR* header)
{
    if (d->window)
        vslWindowPost(d->window, message, WPARAM(d), LPARAM(header));
}

// Takes the head out of the queue, marked done.
void finishHead(WaveOutDevice* d)
{
    // Needs the mutex held and count above zero. headPlayed goes back to 0 because it must
    // describe whichever buffer is first after the shift.
    WAVEHDR* h = d->queue[0];
    std::memmove(d->queue, d->queue + 1, sizeof(WAVEHDR*) * size_t(d->count - 1));
    d->count--;
    d->headPlayed = 0;
    h->dwFlags    = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    post(d, MM_WOM_DONE, h);
}

// SDL gives wanted in bytes. With 1000 wanted, 300 left in the head and 2000 in the next buffer,
// the loop puts 300, finishes the head, then puts 700 and leaves headPlayed at 700. An empty queue
// or a pause adds nothing to the stream.
void SDLCALL feed(void* user, SDL_AudioStream* stream, int wanted, int)
{
    WaveOutDevice* d = (WaveOutDevice*)user;
    SDL_LockMutex(d->mutex);
    while (wanted > 0 && d->count > 0 && !d->paused) {
        WAVEHDR*       h    = d->queue[0];
        const uint32_t left = h->dwBufferLength - d->headPlayed;
        const uint32_t n    = left < uint32_t(wanted) ? left : uint32_t(wanted);
        const uint8_t* src  = (const uint8_t*)h->lpData + d->headPlayed;
        // Muting swaps only the samples. The bytes are still counted, hashed and finished, so done
        // messages keep arriving.
        if (d->muted) {
            const uint8_t* quiet = d->bits == 8 ? gSilence8 : gSilence16;
            // Pieces must not exceed the silence array: 10000 bytes go out as 4096, 4096 and 1808.
            for (uint32_t at = 0; at < n;) {
                const uint32_t part = n - at < kSilenceMax ? n - at : kSilenceMax;
                SDL_PutAudioStreamData(stream, quiet, int(part));
                at += part;
            }
        } else if (n) {
            SDL_PutAudioStreamData(stream, src, int(n));
        }
        d->fnvPlayed = fnv(d->fnvPlayed, src, n);
        d->played += n;
        d->headPlayed += n;
        wanted -= int(n);
        // Also true for a zero-length buffer, which leaves the queue here instead of keeping the
        // loop spinning.
        if (d->headPlayed >= h->dwBufferLength)
            finishHead(d);
    }
    SDL_UnlockMutex(d->mutex);
}

MMRESULT headerCheck(WaveOutDevice* d, WAVEHDR* h, UINT size)
{
    if (!isDevice(d))
        return MMSYSERR_INVALHANDLE;
    if (!h || size < sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}
}  // namespace

MMRESULT VSL_WINAPI vslStandWaveOutOpen(HWAVEOUT* out, UINT deviceId, const WAVEFORMATEX* f, DWORD_PTR callback,
                                        DWORD_PTR, DWORD flags)
{
    if (!f)
        return MMSYSERR_INVALPARAM;
    // nBlockAlign must agree with the other fields: 16-bit stereo needs 16 * 2 / 8 = 4.
    if (f->wFormatTag != 1 || f->nChannels < 1 || f->nChannels > 2 || f->nSamplesPerSec < 1000 ||
        f->nSamplesPerSec > 200000 || (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) ||
        f->nBlockAlign != f->wBitsPerSample * f->nChannels / 8) {
        vslLog("waveout: format %u, %u channels, %u Hz, %u bits not supported\n", f->wFormatTag, f->nChannels,
               f->nSamplesPerSec, f->wBitsPerSample);
        return WAVERR_BADFORMAT;
    }
    // A format query is answered before out is examined, so it may pass a null out and opens
    // nothing.
    if (flags & WAVE_FORMAT_QUERY)
        return MMSYSERR_NOERROR;
    if (!out)
        return MMSYSERR_INVALPARAM;
    const DWORD kind = flags & 0x70000;
    if (kind != 0 && kind != CALLBACK_WINDOW) {
        vslLog("waveout: callback type 0x%x not supported (only windows)\n", kind);
        return MMSYSERR_NOTSUPPORTED;
    }
    if (deviceId != 0 && deviceId != WAVE_MAPPER)
        return MMSYSERR_BADDEVICEID;
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
        vslLog("waveout: SDL audio: %s\n", SDL_GetError());
        return MMSYSERR_ERROR;
    }
    WaveOutDevice* d = (WaveOutDevice*)std::calloc(1, sizeof(WaveOutDevice));
    SDL_Mutex*     m = d ? SDL_CreateMutex() : nullptr;
    if (!m) {
        std::free(d);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return MMSYSERR_NOMEM;
    }
    // Unsigned 8-bit PCM rests at 0x80; zero bytes would be its lowest level, not silence.
    std::memset(gSilence8, 0x80, sizeof gSilence8);
    d->mutex      = m;
    d->window     = kind == CALLBACK_WINDOW ? HWND(callback) : nullptr;
    d->muted      = uint32_t(vslAudioMuted());
    d->bits       = f->wBitsPerSample;
    d->fnvWritten = d->fnvPlayed = kFnvBasis;
    SDL_AudioSpec spec = {f->wBitsPerSample == 8 ? SDL_AUDIO_U8 : SDL_AUDIO_S16LE, int(f->nChannels),
                          int(f->nSamplesPerSec)};
    // feed uses the mutex, bits and hashes, so they are set before the stream exists. SDL opens
    // the device paused, and it stays so until the resume below.
    d->stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, feed, d);
    if (!d->stream) {
        vslLog("waveout: no audio device (%s)\n", SDL_GetError());
        SDL_DestroyMutex(m);
        std::free(d);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return MMSYSERR_ERROR;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    vslLog("waveout: open %u Hz, %u channels, %u bits on SDL \"%s\"%s\n", f->nSamplesPerSec, f->nChannels,
           f->wBitsPerSample, driver ? driver : "?", d->muted ? "; muted: output silent" : "");
    d->openTime = vslTimeGetTime();
    d->magic    = kMagic;
    *out        = d;
    SDL_ResumeAudioStreamDevice(d->stream);
    post(d, MM_WOM_OPEN, nullptr);
    return MMSYSERR_NOERROR;
}

MMRESULT VSL_WINAPI vslStandWaveOutPrepareHeader(HWAVEOUT d, WAVEHDR* h, UINT size)
{
    if (const MMRESULT r = headerCheck(d, h, size))
        return r;
    h->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT VSL_WINAPI vslStandWaveOutUnprepareHeader(HWAVEOUT d, WAVEHDR* h, UINT size)
{
    if (const MMRESULT r = headerCheck(d, h, size))
        return r;
    // The audio thread clears WHDR_INQUEUE in finishHead, so the test and the change share one
    // lock.
    SDL_LockMutex(d->mutex);
    const bool queued = (h->dwFlags & WHDR_INQUEUE) != 0;
    if (!queued)
        h->dwFlags &= ~(WHDR_PREPARED | WHDR_INQUEUE);
    SDL_UnlockMutex(d->mutex);
    return queued ? WAVERR_STILLPLAYING : MMSYSERR_NOERROR;
}

MMRESULT VSL_WINAPI vslStandWaveOutWrite(HWAVEOUT d, WAVEHDR* h, UINT size)
{
    if (const MMRESULT r = headerCheck(d, h, size))
        return r;
    if (!(h->dwFlags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    SDL_LockMutex(d->mutex);
    MMRESULT result = MMSYSERR_NOERROR;
    if (h->dwFlags & WHDR_INQUEUE) {
        result = WAVERR_STILLPLAYING;
    } else if (d->count >= kQueueMax) {
        result = MMSYSERR_NOMEM;
    } else {
        // Clearing WHDR_DONE lets a finished header be written again without preparing it anew.
        h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        d->queue[d->count++] = h;
        d->written += h->dwBufferLength;
        d->fnvWritten = fnv(d->fnvWritten, (const uint8_t*)h->lpData, h->dwBufferLength);
        d->buffers++;
    }
    SDL_UnlockMutex(d->mutex);
    return result;
}

// SDL's device calls stay outside our lock: the audio thread takes it inside SDL's.
MMRESULT VSL_WINAPI vslStandWaveOutPause(HWAVEOUT d)
{
    if (!isDevice(d))
        return MMSYSERR_INVALHANDLE;
    SDL_LockMutex(d->mutex);
    d->paused = 1;
    SDL_UnlockMutex(d->mutex);
    SDL_PauseAudioStreamDevice(d->stream);
    return MMSYSERR_NOERROR;
}

MMRESULT VSL_WINAPI vslStandWaveOutRestart(HWAVEOUT d)
{
    if (!isDevice(d))
        return MMSYSERR_INVALHANDLE;
    SDL_LockMutex(d->mutex);
    d->paused = 0;
    SDL_UnlockMutex(d->mutex);
    SDL_ResumeAudioStreamDevice(d->stream);
    return MMSYSERR_NOERROR;
}

MMRESULT VSL_WINAPI vslStandWaveOutReset(HWAVEOUT d)
{
    if (!isDevice(d))
        return MMSYSERR_INVALHANDLE;
    SDL_LockMutex(d->mutex);
    while (d->count > 0) {
        // For a 1000-byte head with 400 played this adds 600; finishHead then zeroes headPlayed,
        // so later buffers count in full.
        d->dropped += d->queue[0]->dwBufferLength - d->headPlayed;
        finishHead(d);
    }
    SDL_UnlockMutex(d->mutex);
    SDL_ClearAudioStream(d->stream);
    return MMSYSERR_NOERROR;
}

MMRESULT VSL_WINAPI vslStandWaveOutClose(HWAVEOUT d)
{
    if (!isDevice(d))
        return MMSYSERR_INVALHANDLE;
    SDL_LockMutex(d->mutex);
    const int32_t queued = d->count;
    SDL_UnlockMutex(d->mutex);
    if (queued)
        return WAVERR_STILLPLAYING;
    SDL_DestroyAudioStream(d->stream);  // stops the callback first
    d->stream = nullptr;
    // The 32-bit difference survives a wrap of the clock: from 0xFFFFFF00 to 0x100 is 512 ms.
    vslLog("waveout: close after %.1f s: %u buffers, %llu bytes written (FNV-1a 64 %016llx), %llu played (%016llx), "
           "%llu dropped by reset\n",
           double(uint32_t(vslTimeGetTime() - d->openTime)) / 1000.0, d->buffers, (unsigned long long)d->written,
           (unsigned long long)d->fnvWritten, (unsigned long long)d->played, (unsigned long long)d->fnvPlayed,
           (unsigned long long)d->dropped);
    post(d, MM_WOM_CLOSE, nullptr);
    d->magic = 0;
    SDL_DestroyMutex(d->mutex);
    std::free(d);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return MMSYSERR_NOERROR;
}

BOOL VSL_WINAPI vslStandSndPlaySoundA(const char* name, UINT flags)
{
    // A null name asks to stop the current sound; none is ever started here, so that succeeds.
    if (!name)
        return 1;
    vslLog("waveout: sndPlaySoundA(\"%s\", 0x%x) not supported\n", name, flags);
    return 0;
}
