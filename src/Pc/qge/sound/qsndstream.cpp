/*
 * Keeps one current stream in gQsndStream and hands the calls on to the winstrm module.
 * qsndStreamInit stores the buffer size that later qsndStreamPlay calls create their stream with,
 * and a new play destroys the stream before it. While there is no stream, the calls that act on it
 * do nothing and return 0.
 */
#include "Pc/qge/sound/qsndstream.h"

WinstrmStream* gQsndStream;
uint32_t       gQsndStreamBytes;

int qsndStreamInit(uint32_t bytes)
{
    int r = winstrmInit();
    if (r == 0)
        gQsndStreamBytes = bytes;
    return r;
}

int qsndStreamShutdown()
{
    if (gQsndStream)
        winstrmDestroy(gQsndStream);
    gQsndStream = nullptr;
    return winstrmShutdown();
}

int qsndStreamPlay(const WinloadSampleFile* file, uint32_t flags, uint32_t repeat)
{
    if (gQsndStream)
        winstrmDestroy(gQsndStream);
    gQsndStream    = nullptr;
    // Bit 0 wins over bit 1: flags 3 gives 11025 Hz stereo, while flags 6 gives 22050 Hz mono.
    uint32_t rate  = flags & 1 ? kWinstrm11025 : flags & 2 ? 0 : kWinstrm44100;
    uint32_t sf    = rate | (flags & 4 ? 0 : kWinstrmStereo);
    int      r     = winstrmCreate(&gQsndStream, file, 0, gQsndStreamBytes, sf);
    if (r != 0) {
        gQsndStream = nullptr;
        return r;
    }
    return winstrmSetRepeat(gQsndStream, repeat);
}

// With no stream the result is 0 but state is left unwritten, so the caller has to set it
// beforehand.
int qsndStreamGetState(uint8_t* state) { return gQsndStream ? winstrmGetState(gQsndStream, state) : 0; }

int qsndStreamStart()
{
    if (gQsndStream)
        winstrmStart(gQsndStream);
    return 0;
}

int qsndStreamStop()
{
    if (gQsndStream)
        winstrmStop(gQsndStream);
    return 0;
}

int qsndStreamStop2() { return qsndStreamStop(); }

int qsndStreamSetVolumePan(uint8_t volume, int8_t pan)
{
    if (gQsndStream)
        winstrmSetVolumePan(gQsndStream, volume, pan);
    return 0;
}

int qsndStreamFade(uint32_t ms, uint8_t target, uint32_t flags)
{
    if (gQsndStream)
        winstrmFade(gQsndStream, ms, target, flags);
    return 0;
}

int qsndStreamPauseAll(int on)
{
    winstrmPauseAll(on);
    return 0;
}

int qsndStreamSetFlag()
{
    if (gQsndStream)
        winstrmSetFlag(&gQsndStream->current);
    return 0;
}

int qsndStreamNop() { return 0; }
