/*
 * Declares the waveOut types, constants and entry points under their Windows names and values, so
 * calling code can use them unchanged. HWAVEOUT is a pointer to a device whose layout stays hidden
 * from callers, and results come back as MMRESULT codes.
 */
#pragma once
// The waveOut stand-ins: a movie's PCM sound on an SDL audio stream of its own,
// up to 64 queued buffers, buffer-done messages to the game window.
#include <cstdint>

#include "compat/vslwin32.h"

// Owned by the caller and shared with the queue from write until WHDR_DONE. Code here reads lpData
// and dwBufferLength and keeps its state in dwFlags.
struct WAVEHDR {
    char*     lpData;
    DWORD     dwBufferLength;
    DWORD     dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD     dwFlags;
    DWORD     dwLoops;
    WAVEHDR*  lpNext;
    DWORD_PTR reserved;
};
// Pins the 64-bit layout: 8 + 4 + 4 + 8 bytes put dwFlags at 24, and 4 + 4 + 8 + 8 more make 48.
static_assert(sizeof(WAVEHDR) == 48 && offsetof(WAVEHDR, dwFlags) == 24);

struct WaveOutDevice;
typedef WaveOutDevice* HWAVEOUT;
typedef UINT           MMRESULT;

constexpr MMRESULT MMSYSERR_NOERROR     = 0;
constexpr MMRESULT MMSYSERR_ERROR       = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOMEM       = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM  = 11;
constexpr MMRESULT WAVERR_BADFORMAT     = 32;
constexpr MMRESULT WAVERR_STILLPLAYING  = 33;
constexpr MMRESULT WAVERR_UNPREPARED    = 34;

constexpr UINT  MM_WOM_OPEN       = 0x3BB;
constexpr UINT  MM_WOM_CLOSE      = 0x3BC;
constexpr DWORD WHDR_DONE         = 0x01;
constexpr DWORD WHDR_PREPARED     = 0x02;
constexpr DWORD WHDR_INQUEUE      = 0x10;
// Accepted by open as an equal of device 0; both lead to SDL's default playback device.
constexpr UINT  WAVE_MAPPER       = 0xFFFFFFFFu;
constexpr DWORD WAVE_FORMAT_QUERY = 0x1;
constexpr DWORD CALLBACK_WINDOW   = 0x10000;

MMRESULT VSL_WINAPI vslStandWaveOutOpen(HWAVEOUT* out, UINT deviceId, const WAVEFORMATEX* format,
                                        DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT VSL_WINAPI vslStandWaveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT VSL_WINAPI vslStandWaveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT VSL_WINAPI vslStandWaveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT VSL_WINAPI vslStandWaveOutPause(HWAVEOUT device);
MMRESULT VSL_WINAPI vslStandWaveOutRestart(HWAVEOUT device);
MMRESULT VSL_WINAPI vslStandWaveOutReset(HWAVEOUT device);
MMRESULT VSL_WINAPI vslStandWaveOutClose(HWAVEOUT device);
BOOL     VSL_WINAPI vslStandSndPlaySoundA(const char* name, UINT flags);
