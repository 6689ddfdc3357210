/*
 * Stands in for the sound channel operations, writing each call as a line into the installed
 * recorder. The functions reach that recorder through one global pointer, so it must be installed
 * before any of them runs and outlive its use. Allocation marks a handle as held and freeing
 * releases it; the calls between check that mark, so misuse of a handle shows up in the recorded
 * text instead of stopping the test.
 */
#include "support/chanrecorder.h"

#include <cstdio>
#include <string>

#include "com/qge/qsndchan.h"

namespace {
ChanRecorder* gRec;

void line(const char* op, uint8_t h, long value)
{
    char text[96];
    snprintf(text, sizeof text, "%d %s %u %ld", gRec->tick, op, h, value);
    gRec->calls.push_back(text);
}

std::string nameOf(const QsdVoice* voice)
{
    if (gRec->voiceName)
        return gRec->voiceName(voice);
    // Without a base, or for a null voice, the name is -1.
    return std::to_string(gRec->voiceBase && voice ? (long)(voice - gRec->voiceBase) : -1);
}

uint8_t recAlloc(const QsdVoice* voice, uint8_t priority)
{
    int count = 0;
    for (bool b : gRec->held)
        count += b;
    std::string v = nameOf(voice);
    // A full pool is recorded as "none" and answered with 0xFF. Keeping channels at 64 or less
    // guarantees that the search below finds a free handle inside the array.
    if (count >= gRec->channels) {
        char text[96];
        snprintf(text, sizeof text, "%d alloc none v%s p%u", gRec->tick, v.c_str(), priority);
        gRec->calls.push_back(text);
        return 0xFF;
    }
    uint8_t h = 0;
    // The lowest free handle is reused first, which keeps handle numbers in the recorded lines
    // predictable.
    while (gRec->held[h])
        h++;
    gRec->held[h]    = true;
    gRec->voiceOf[h] = voice;
    char text[96];
    snprintf(text, sizeof text, "%d alloc %u v%s p%u", gRec->tick, h, v.c_str(), priority);
    gRec->calls.push_back(text);
    return h;
}

void checkHeld(uint8_t h, const char* op)
{
    // The range test comes first so that a handle such as 0xFF never indexes the array. The BAD
    // line is added ahead of the call's normal line, which is still recorded.
    if (h >= 64 || !gRec->held[h])
        line((std::string("BAD ") + op).c_str(), h, 0);
}

void recStart(uint8_t h)
{
    checkHeld(h, "start");
    line("start", h, 0);
}
void recStop(uint8_t h, uint32_t flags)
{
    checkHeld(h, "stop");
    line("stop", h, flags);
}
int recFree(uint8_t h)
{
    checkHeld(h, "free");
    line("free", h, 0);
    // voiceOf keeps its old entry; recVoice looks at held first, so a freed handle answers null.
    if (h < 64)
        gRec->held[h] = false;
    return 0;
}
void recVolume(uint8_t h, uint8_t v)
{
    checkHeld(h, "volume");
    line("volume", h, v);
}
void recPan(uint8_t h, int8_t p)
{
    checkHeld(h, "pan");
    line("pan", h, p);
}
void recPitch(uint8_t h, int16_t c)
{
    checkHeld(h, "pitch");
    line("pitch", h, c);
}
const QsdVoice* recVoice(uint8_t h) { return h < 64 && gRec->held[h] ? gRec->voiceOf[h] : nullptr; }
int recPlay(const QsdVoice* voice, int16_t cents, uint8_t volume, int8_t pan, uint8_t priority)
{
    char text[128];
    snprintf(text, sizeof text, "%d play %s %d %u %d p%u", gRec->tick, nameOf(voice).c_str(), cents, volume, pan,
             priority);
    gRec->calls.push_back(text);
    return 0;
}

const QsndChannelOps kRecorderOps = { recAlloc, recStart, recStop, recFree, recVolume, recPan, recPitch, recVoice, recPlay };
}  // namespace

std::vector<std::string> ChanRecorder::take()
{
    std::vector<std::string> out;
    // The swap leaves calls empty but touches neither tick nor the held handles, so recording goes
    // on from the same state.
    out.swap(calls);
    return out;
}

void chanRecorderInstall(ChanRecorder* recorder)
{
    gRec            = recorder;
    gQsndChannelOps = recorder ? &kRecorderOps : &kQsndWinchanOps;
}
