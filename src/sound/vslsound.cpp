/*
 * Decides on muting: a non-empty VSL_MUTE overrides audio.mute, and a leading 0 unmutes.
 */
#include "sound/vslsound.h"

#include <cstdlib>

#include "platform/vslconfig.h"

int vslAudioMuted()
{
    const char* env = getenv("VSL_MUTE");
    if (env && env[0])
        return env[0] != '0';
    return vslConfigInt("audio.mute", 0) ? 1 : 0;
}
