#pragma once
// Repeats every DirectSound stand-in call on the real DirectSound, when there
// is one, and logs where the results, read-backs and cursors differ.
#include <cstdint>

#include "compat/vsldsoundtypes.h"

struct SoundCheckBuffer;

int      vslSoundCheckEnabled();  // VSL_SOUND_CHECK, read once
uint64_t vslSoundCheckDifferences();
void     vslSoundCheckReset();

// Every entry below does nothing for a null real device or tracked buffer.
IDirectSound*     vslSoundCheckCreate();  // null: no real DirectSound, the check is off
void              vslSoundCheckReleaseDevice(IDirectSound* real);
void              vslSoundCheckCooperative(IDirectSound* real, HWND window, DWORD level, HRESULT ours);
SoundCheckBuffer* vslSoundCheckCreateBuffer(IDirectSound* real, const DSBUFFERDESC* desc, HRESULT ours,
                                            IDirectSoundBuffer* ourBuffer);
SoundCheckBuffer* vslSoundCheckDuplicate(IDirectSound* real, SoundCheckBuffer* source, HRESULT ours,
                                         IDirectSoundBuffer* ourBuffer);

// "Release", "Play", "Stop", "SetCurrentPosition", "SetVolume", "SetPan",
// "SetFrequency", "Restore"; Release passes our remaining count as ours.
void vslSoundCheckSimple(SoundCheckBuffer* t, const char* method, int32_t argument, HRESULT ours);
void vslSoundCheckStatus(SoundCheckBuffer* t, HRESULT ours, DWORD ourStatus);
void vslSoundCheckPosition(SoundCheckBuffer* t, HRESULT ours, DWORD ourPlay, DWORD ourWrite);
// ourFirst: the first part's offset in our memory, -1 when our lock failed.
void vslSoundCheckLock(SoundCheckBuffer* t, DWORD offset, DWORD bytes, DWORD flags, HRESULT ours, int64_t ourFirst,
                       DWORD ourFirstSize, int ourSecond, DWORD ourSecondSize);
void vslSoundCheckUnlock(SoundCheckBuffer* t, int64_t ourFirst, DWORD firstSize, int second, DWORD secondSize,
                         HRESULT ours);
void vslSoundCheckSetFormat(SoundCheckBuffer* t, const WAVEFORMATEX* format, HRESULT ours);
void vslSoundCheckRelease(SoundCheckBuffer* t);  // after our last release of the buffer

void vslSoundCheckSummary();

// Test seam: where the real DirectSound is looked up (null restores the system's lookup).
void vslSoundCheckSetRealProc(void* (*proc)(const char* dll, const char* function));
