#pragma once
// The engine's one-stream wrapper over the stream module.
#include <cstdint>

#include "Pc/qge/sound/winstrm.h"

extern WinstrmStream* gQsndStream;
extern uint32_t       gQsndStreamBytes;

int qsndStreamInit(uint32_t bytes);
int qsndStreamShutdown();
// flags: bit 0 11025 Hz, else bit 1 22050 Hz, else 44100 Hz; bit 2 mono.
int qsndStreamPlay(const WinloadSampleFile* file, uint32_t flags, uint32_t repeat);
int qsndStreamGetState(uint8_t* state);
int qsndStreamStart();
int qsndStreamStop();
int qsndStreamStop2();
int qsndStreamSetVolumePan(uint8_t volume, int8_t pan);
int qsndStreamFade(uint32_t ms, uint8_t target, uint32_t flags);
int qsndStreamPauseAll(int on);
int qsndStreamSetFlag();
int qsndStreamNop();
