#pragma once
// The channel operations the sequencer, the 3-D sources and the sound front
// call, through one table so that a test can stand between them and the
// channel manager.
#include <cstdint>

#include "Pc/qge/sound/winload.h"

struct QsndChannelOps {
    uint8_t (*alloc)(const QsdVoice* voice, uint8_t priority);
    void (*start)(uint8_t handle);
    void (*stop)(uint8_t handle, uint32_t flags);
    int (*free)(uint8_t handle);
    void (*setVolume)(uint8_t handle, uint8_t volume);
    void (*setPan)(uint8_t handle, int8_t pan);
    void (*setPitch)(uint8_t handle, int16_t cents);
    const QsdVoice* (*getVoice)(uint8_t handle);
    int (*play)(const QsdVoice* voice, int16_t cents, uint8_t volume, int8_t pan, uint8_t priority);  // a one-shot
};

extern const QsndChannelOps  kQsndWinchanOps;  // the channel manager itself
extern const QsndChannelOps* gQsndChannelOps;  // what the modules call; the channel manager
