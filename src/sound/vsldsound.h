#pragma once
// DirectSound on SDL audio: device and buffer objects, the module loader that
// serves only "DSOUND.DLL", and the device mixer that mixes every playing buffer
// into 10 ms float stereo quanta.
#include <cstdint>

#include "compat/vsldsoundtypes.h"

HMODULE VSL_WINAPI vslStandLoadLibraryA(const char* name);
void* VSL_WINAPI   vslStandGetProcAddress(HMODULE module, const char* name);
BOOL VSL_WINAPI    vslStandFreeLibrary(HMODULE module);
HRESULT VSL_WINAPI vslStandDirectSoundCreate(const GUID* device, IDirectSound** out, void* outer);

// A source that supplies a buffer's sound instead of its memory (the music).
struct VslSoundOverride {
    int (*attach)(IDirectSoundBuffer* buffer, uint32_t resumeFrame);  // id, negative: not this buffer
    void (*read)(int id, uint32_t frame, uint32_t count, int16_t* stereo);
    void (*close)();
};
void vslSoundSetOverride(const VslSoundOverride* ops);  // null removes it

// The default playback device's rate as the audio driver reports it, 0 when
// it cannot say; a test answers it to stand for a device it does not have.
extern int (*gVslSoundDeviceRate)();

// Offline mode: a rate set before the first DirectSoundCreate opens no device;
// quanta are then mixed on request.
void     vslSoundSetOfflineRate(uint32_t rate);
void     vslSoundMixOffline(float* stereo);  // one quantum
uint32_t vslSoundRate();
uint32_t vslSoundQuantum();
void     vslSoundForceFocus(int focus);  // -1 follows the window focus
void     vslSoundReset();                 // closes the device and forgets the mixer

// The formulas of the cursors and gains, as the mixer uses them.
uint32_t vslSoundLookAhead(uint32_t frequency, uint32_t deviceRate);
uint32_t vslSoundLead(uint32_t frames, uint32_t frequency, uint32_t quantum, uint32_t deviceRate);
float    vslSoundGain(LONG attenuation);  // hundredths of a decibel
