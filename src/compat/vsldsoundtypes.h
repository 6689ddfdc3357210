/*
 * Describes the sound device and its buffers as COM objects laid out by hand, each beginning with
 * a pointer to its function table. A caller creates an IDirectSound, sets its cooperative level,
 * and asks it for buffers described by a DSBUFFERDESC. It fills a buffer between Lock and Unlock,
 * then plays it and steers volume, pan and frequency through the same table. The asserts tie
 * records and slots to their positions, so a reordering fails at compile time.
 */
#pragma once
// DirectSound as the carried code calls it: records, flags, result codes and
// the two method tables, in their published layouts.
#include "compat/vslwin32.h"

// Four DWORDs put the pointer at 16 without padding, and its 8 bytes put the GUID at 24. Where
// dwSize is filled with sizeof it becomes 40 here.
struct DSBUFFERDESC {
    DWORD         dwSize;
    DWORD         dwFlags;
    DWORD         dwBufferBytes;
    DWORD         dwReserved;
    WAVEFORMATEX* lpwfxFormat;
    GUID          guid3DAlgorithm;
};
static_assert(sizeof(DSBUFFERDESC) == 40);
static_assert(offsetof(DSBUFFERDESC, lpwfxFormat) == 16 && offsetof(DSBUFFERDESC, guid3DAlgorithm) == 24);

struct DSBCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};
static_assert(sizeof(DSBCAPS) == 20);

// The caller reads just the named members. The tail keeps the size at 96: four DWORDs and twenty
// more.
struct DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD rest[20];
};
static_assert(sizeof(DSCAPS) == 96 && offsetof(DSCAPS, dwMaxSecondarySampleRate) == 12);

constexpr WORD WAVE_FORMAT_PCM = 1;

// These are single bits to be combined: frequency, pan and volume control together make 0xE0.
constexpr DWORD DSBCAPS_PRIMARYBUFFER  = 0x00000001;
constexpr DWORD DSBCAPS_STATIC         = 0x00000002;
constexpr DWORD DSBCAPS_LOCHARDWARE    = 0x00000004;
constexpr DWORD DSBCAPS_LOCSOFTWARE    = 0x00000008;
constexpr DWORD DSBCAPS_CTRLFREQUENCY  = 0x00000020;
constexpr DWORD DSBCAPS_CTRLPAN        = 0x00000040;
constexpr DWORD DSBCAPS_CTRLVOLUME     = 0x00000080;
constexpr DWORD DSBCAPS_STICKYFOCUS    = 0x00004000;
constexpr DWORD DSBCAPS_GLOBALFOCUS    = 0x00008000;

constexpr DWORD DSBLOCK_FROMWRITECURSOR = 1;
constexpr DWORD DSBLOCK_ENTIREBUFFER    = 2;
constexpr DWORD DSBPLAY_LOOPING         = 1;
// Status bits are tested with a mask, not for equality, since a buffer playing in a loop reports
// both, which is 5.
constexpr DWORD DSBSTATUS_PLAYING       = 1;
constexpr DWORD DSBSTATUS_LOOPING       = 4;

// Levels are plain numbers and not bits, so they must not be combined.
constexpr DWORD DSSCL_NORMAL       = 1;
constexpr DWORD DSSCL_PRIORITY     = 2;
constexpr DWORD DSSCL_EXCLUSIVE    = 3;
constexpr DWORD DSSCL_WRITEPRIMARY = 4;
constexpr DWORD DSSPEAKER_STEREO   = 4;

// Volume is attenuation in hundredths of a decibel, so it is not linear in loudness: half the
// amplitude is about -602, and -10000 is silence in practice.
constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
// Pan uses the same unit, and its sign chooses the side that stays at full level while the other
// is lowered.
constexpr LONG DSBPAN_LEFT   = -10000;
constexpr LONG DSBPAN_RIGHT  = 10000;

constexpr HRESULT DS_OK                    = 0;
constexpr HRESULT E_OUTOFMEMORY            = (HRESULT)0x8007000Eu;
constexpr HRESULT CLASS_E_NOAGGREGATION    = (HRESULT)0x80040110u;
// The low 16 bits carry the DirectSound error number, so 0x1E is 30 and 0x96 is 150. The top bit
// makes each of them negative.
constexpr HRESULT DSERR_CONTROLUNAVAIL     = (HRESULT)0x8878001Eu;
constexpr HRESULT DSERR_INVALIDCALL        = (HRESULT)0x88780032u;
constexpr HRESULT DSERR_PRIOLEVELNEEDED    = (HRESULT)0x88780046u;
constexpr HRESULT DSERR_BADFORMAT          = (HRESULT)0x88780064u;
constexpr HRESULT DSERR_NODRIVER           = (HRESULT)0x88780078u;
constexpr HRESULT DSERR_ALREADYINITIALIZED = (HRESULT)0x88780082u;
// The buffer's memory is gone: the caller has to call Restore and write the samples again before
// playing.
constexpr HRESULT DSERR_BUFFERLOST         = (HRESULT)0x88780096u;

constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID IID_IDirectSound = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
constexpr GUID IID_IDirectSoundBuffer = {0x279AFA85, 0x4981, 0x11CE,
                                         {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
constexpr GUID DSDEVID_DefaultPlayback = {0xDEF00000, 0x9C6D, 0x47ED,
                                          {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};

// Declared ahead because the tables below name both types in their parameters before either is
// defined.
struct IDirectSound;
struct IDirectSoundBuffer;

// Eleven slots in a fixed order. The asserts check the total and three positions, so swapping two
// slots of the same size between those would still compile.
struct IDirectSoundVtbl {
    HRESULT (*QueryInterface)(IDirectSound* self, const GUID* iid, void** out);
    ULONG (*AddRef)(IDirectSound* self);
    ULONG (*Release)(IDirectSound* self);
    HRESULT (*CreateSoundBuffer)(IDirectSound* self, const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                                 void* outer);
    HRESULT (*GetCaps)(IDirectSound* self, DSCAPS* caps);
    HRESULT (*DuplicateSoundBuffer)(IDirectSound* self, IDirectSoundBuffer* original, IDirectSoundBuffer** out);
    HRESULT (*SetCooperativeLevel)(IDirectSound* self, HWND window, DWORD level);
    HRESULT (*Compact)(IDirectSound* self);
    HRESULT (*GetSpeakerConfig)(IDirectSound* self, DWORD* config);
    HRESULT (*SetSpeakerConfig)(IDirectSound* self, DWORD config);
    HRESULT (*Initialize)(IDirectSound* self, const GUID* device);
};
static_assert(sizeof(IDirectSoundVtbl) == 11 * sizeof(void*));
static_assert(offsetof(IDirectSoundVtbl, CreateSoundBuffer) == 3 * sizeof(void*));
static_assert(offsetof(IDirectSoundVtbl, SetCooperativeLevel) == 6 * sizeof(void*));
static_assert(offsetof(IDirectSoundVtbl, Initialize) == 10 * sizeof(void*));

struct IDirectSoundBufferVtbl {
    HRESULT (*QueryInterface)(IDirectSoundBuffer* self, const GUID* iid, void** out);
    ULONG (*AddRef)(IDirectSoundBuffer* self);
    ULONG (*Release)(IDirectSoundBuffer* self);
    HRESULT (*GetCaps)(IDirectSoundBuffer* self, DSBCAPS* caps);
    HRESULT (*GetCurrentPosition)(IDirectSoundBuffer* self, DWORD* play, DWORD* write);
    HRESULT (*GetFormat)(IDirectSoundBuffer* self, WAVEFORMATEX* format, DWORD size, DWORD* written);
    HRESULT (*GetVolume)(IDirectSoundBuffer* self, LONG* volume);
    HRESULT (*GetPan)(IDirectSoundBuffer* self, LONG* pan);
    HRESULT (*GetFrequency)(IDirectSoundBuffer* self, DWORD* frequency);
    HRESULT (*GetStatus)(IDirectSoundBuffer* self, DWORD* status);
    HRESULT (*Initialize)(IDirectSoundBuffer* self, IDirectSound* device, const DSBUFFERDESC* desc);
    // A range that runs past the end comes back in two parts. Locking 300 bytes at offset 900 of a
    // 1000-byte buffer gives 100 bytes at ptr1 and 200 at ptr2, the start of the buffer; without a
    // wrap ptr2 is null.
    HRESULT (*Lock)(IDirectSoundBuffer* self, DWORD offset, DWORD bytes, void** ptr1, DWORD* len1, void** ptr2,
                    DWORD* len2, DWORD flags);
    HRESULT (*Play)(IDirectSoundBuffer* self, DWORD reserved, DWORD priority, DWORD flags);
    HRESULT (*SetCurrentPosition)(IDirectSoundBuffer* self, DWORD position);
    HRESULT (*SetFormat)(IDirectSoundBuffer* self, const WAVEFORMATEX* format);
    HRESULT (*SetVolume)(IDirectSoundBuffer* self, LONG volume);
    HRESULT (*SetPan)(IDirectSoundBuffer* self, LONG pan);
    HRESULT (*SetFrequency)(IDirectSoundBuffer* self, DWORD frequency);
    HRESULT (*Stop)(IDirectSoundBuffer* self);
    // Takes back both pointers from Lock, with the bytes really written in each part.
    HRESULT (*Unlock)(IDirectSoundBuffer* self, void* ptr1, DWORD len1, void* ptr2, DWORD len2);
    HRESULT (*Restore)(IDirectSoundBuffer* self);
};
static_assert(sizeof(IDirectSoundBufferVtbl) == 21 * sizeof(void*));
static_assert(offsetof(IDirectSoundBufferVtbl, GetCurrentPosition) == 4 * sizeof(void*));
static_assert(offsetof(IDirectSoundBufferVtbl, GetStatus) == 9 * sizeof(void*));
static_assert(offsetof(IDirectSoundBufferVtbl, Lock) == 11 * sizeof(void*));
static_assert(offsetof(IDirectSoundBufferVtbl, Play) == 12 * sizeof(void*));
static_assert(offsetof(IDirectSoundBufferVtbl, SetVolume) == 15 * sizeof(void*));
static_assert(offsetof(IDirectSoundBufferVtbl, Stop) == 18 * sizeof(void*));
static_assert(offsetof(IDirectSoundBufferVtbl, Restore) == 20 * sizeof(void*));

// Holds nothing but the table pointer, so the state of an implementation goes behind it in a
// larger type.
struct IDirectSound {
    const IDirectSoundVtbl* lpVtbl;
};
struct IDirectSoundBuffer {
    const IDirectSoundBufferVtbl* lpVtbl;
};

// On success the caller owns one reference to the object stored in out and gives it back with
// Release.
typedef HRESULT (*LPDIRECTSOUNDCREATE)(const GUID* device, IDirectSound** out, void* outer);
