#pragma once
// The game's sound front: the sound state, the music rotation, the user
// volumes, the 16 ms sound pump and the numbered sound events that gameplay
// and the front end send.
#include <cstdint>
#include "compat/vslwin32.h"
#include "Qge/QgeMods/qmath.h"

extern uint32_t gQsndTickRate;  // ticks per second; the sound open sets 30

uint32_t qsndSetTickRate(uint32_t rate);
int      qsndNop();

extern int     gVslSoundState;  // -1 closed, 0 idle, 1 menu, 2 game, 3 paused
extern int     gVslMusicMode;
extern uint8_t gVslVolumes[3];  // effects, music, speech
extern uint8_t gVslCurrentTrack, gVslNextTrack;
extern int     gVslTrackCooldown;

void vslSoundOpen();
void vslSoundClose();
void vslSoundUpdate();
void vslSoundUpdateStreams();
int  vslSoundPlayAt(int type, intptr_t a, int32_t b, int32_t c, int32_t e);
int  vslSoundMeasure(const QVec3* position, uint8_t volume, uint8_t* outVolume, int8_t* outPan);
void qoverPollTimer(UINT id, UINT message, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);

uint32_t vslSoundSetTickRate(uint32_t rate);
int      vslSoundProbeDevice(HWND window);
int      vslSoundNop();
