/*
 * Fills one table with the winchan functions, by position, and points the modules' shared table
 * pointer at it.
 */
#include "com/qge/qsndchan.h"

#include "Pc/qge/sound/winchan.h"

const QsndChannelOps kQsndWinchanOps = {
    winchanVoiceAlloc,     winchanVoiceStart,   winchanVoiceStop,     winchanVoiceFree,
    winchanVoiceSetVolume, winchanVoiceSetPan,  winchanVoiceSetPitch, winchanVoiceGetVoice,
    winchanVoicePlay,
};

const QsndChannelOps* gQsndChannelOps = &kQsndWinchanOps;
