/*
 * Replaces the game's channel mixer with one that interpolates between sample frames.
 * vslSmoothJumps must run first, as it reads the setting into gMode, which vslSmoothMix then uses.
 * For an output frame the mixer takes a value per side from each channel in state 2, sums them
 * with the gains and moves the channel on.
 */
#include "sound/vslsmooth.h"

#include "platform/vslconfig.h"
#include "platform/vsllog.h"

namespace {
JumpPatch gJumps[1];
int       gMode;  // 0 nearest, 1 linear, 2 cubic

inline int64_t neighbour(const WinchanChannel* c, int64_t i)
{
    int64_t end = c->end;
    if (end <= 0)
        return 0;
    const WinloadSample* s  = c->sample;
    int64_t              ls = s->loopStart;
    // With loopStart 100 and end 500, a plain loop turns frame 501 into 101; a ping-pong loop
    // mirrors 500 to 498 and, when playing backwards, 99 to 101. Without a loop the last line
    // clamps to the ends.
    if (s->flags & kQsdSampleLoop) {
        if (!(s->flags & kQsdSamplePingPong)) {
            while (ls < end && i >= end)
                i += ls - end;
        } else {
            if (i >= end)
                i = 2 * end - i - 2;
            if (c->step < 0 && i < ls)
                i = 2 * ls - i;
        }
    }
    return i < 0 ? 0 : i >= end ? end - 1 : i;
}

inline double frameAt(const WinchanChannel* c, int64_t i, int side)
{
    return (double)winchanSampleAt(c, (uint32_t)i, side);
}
}  // namespace

const JumpPatch* vslSmoothJumps(uint32_t* count)
{
    int q = vslConfigOption("audio.smooth_resample", 2, 0);
    if (q > 2) {
        vslLog("audio: smooth_resample = %d is out of range, using 2 (cubic)\n", q);
        q = 2;
    }
    if (q < 0)  // the game's own mixer
        q = 0;
    gMode     = q;
    gJumps[0] = { (void*)&winchanMix, (void*)&vslSmoothMix };
    *count    = q ? 1 : 0;
    return gJumps;
}

int64_t vslSmoothNeighbour(const WinchanChannel* channel, int64_t frame) { return neighbour(channel, frame); }

double smoothValue(const WinchanChannel* c, int side, int mode)
{
    int64_t p  = c->position;
    double  y1 = frameAt(c, p, side);
    if (c->fraction == 0 || mode <= 0)
        return y1;
    // The fraction has 12 bits: 1024 gives t = 0.25, so linear mode between 100 and 200 returns
    // 125.
    double t  = c->fraction / 4096.0;
    double y2 = frameAt(c, neighbour(c, p + 1), side);
    if (mode == 1)
        return y1 + (y2 - y1) * t;
    double y0 = frameAt(c, neighbour(c, p - 1), side);
    double y3 = frameAt(c, neighbour(c, p + 2), side);
    return y1 + 0.5 * t * ((y2 - y0) + t * (2 * y0 - 5 * y1 + 4 * y2 - y3 + t * (3 * (y1 - y2) + y3 - y0)));
}

void vslSmoothMix(int16_t* destination, uint32_t bytes) { vslSmoothMixMode(destination, bytes, gMode); }

void vslSmoothMixMode(int16_t* destination, uint32_t bytes, int mode)
{
    for (uint32_t f = 0; f < bytes / 4; f++) {
        double left = 0.0, right = 0.0;
        for (WinchanChannel& c : gWinchanChannels) {
            if (c.state != 2)
                continue;
            double l = smoothValue(&c, 0, mode);
            double r = c.sample->flags & kQsdSampleStereo ? smoothValue(&c, 1, mode) : l;
            left += (double)c.envLevel * c.gainL * l;
            right += (double)c.envLevel * c.gainR * r;
            // Advances only after both sides have been read, or the right side would come from a
            // later position.
            winchanChannelAdvance(&c);
        }
        winchanFrameOut(left, right, destination + 2 * f);
    }
}
