#pragma once
// 3-D sound sources: up to 24 looping sounds at places in the world, each
// given a channel, a volume and a pan against the listener while it is in
// range and its owner keeps its position fresh.
#include <cstdint>

#include "Pc/qge/sound/winload.h"
#include "Qge/QgeMods/qmath.h"

constexpr int      kqsndSrcMaxSources = 24;
constexpr uint16_t kqsndSrcNone       = 0xFFFF;

int      qsndSrcInit(int32_t range, uint32_t lifetimeMs);
void     qsndSrcShutdown();
uint16_t qsndSrcCreate(const QsdVoice* voice, const QVec3* position);
void     qsndSrcDestroy(uint16_t handle);
int      qsndSrcSetPosition(uint16_t handle, const QVec3* position);
int      qsndSrcSetVoice(uint16_t handle, const QsdVoice* voice);
int      qsndSrcSetVolume(uint16_t handle, uint8_t volume);
int      qsndSrcSetPitch(uint16_t handle, int16_t cents);
uint8_t  qsndSrcGetChannel(uint16_t handle);
void     qsndSrcClearDoppler();
int      qsndSrcUpdate();  // 0, or 2 when some source found no free channel
int      qsndSrcMeasure(const QVec3* position, uint8_t* volume, int8_t* pan);  // 0 in range, 1 out
