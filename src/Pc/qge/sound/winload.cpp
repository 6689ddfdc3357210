#include "Pc/qge/sound/winload.h"

#include <cstdlib>
#include <cstring>

#include "Pc/qge/sound/winchan.h"
#include "platform/vsltrap.h"

// Least form of the bank loader: registration of an image already in memory
// and the getters the channel manager needs; loading from files comes with
// the bank module.
namespace {
struct Bank {
    bool           loaded;
    uint8_t*       image;
    uint32_t       voiceCount, sampleCount, fileCount;
    QsdVoice*      voices;
    WinloadSample* samples;
    const uint8_t* files;
};

Bank              gWinloadFiles[kWinloadSlots];
WinloadSampleFile gWinloadSampleFile;

uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

#define FATAL(msg) vslFatalError(msg, __FILE__, __LINE__, 0)

Bank& bankOf(uint16_t slot)
{
    if (slot >= kWinloadSlots)
        FATAL("invalid file handle");
    if (!gWinloadFiles[slot].loaded)
        FATAL("file not loaded");
    return gWinloadFiles[slot];
}
}  // namespace

int winloadRegister(uint8_t* image, int whole, uint16_t* slot)
{
    uint16_t s = 0;
    while (s < kWinloadSlots && gWinloadFiles[s].loaded)
        s++;
    if (s == kWinloadSlots)
        FATAL("too many audio asset files");
    if (memcmp(image, "QSND", 4) != 0)
        FATAL("invalid audio asset file header");
    if (memcmp(image + 4, "WIN ", 4) != 0)
        FATAL("invalid audio asset file platform");
    Bank& b       = gWinloadFiles[s];
    b             = {};
    b.image       = image;
    b.voiceCount  = rd32(image + 16);
    b.voices      = (QsdVoice*)(image + rd32(image + 20));
    b.sampleCount = rd32(image + 24);
    b.fileCount   = rd32(image + 32);
    b.files       = image + rd32(image + 36);
    b.samples     = (WinloadSample*)calloc(b.sampleCount ? b.sampleCount : 1, sizeof(WinloadSample));
    if (!b.samples)
        FATAL("out of memory for the audio asset tables");
    const uint8_t* st = image + rd32(image + 28);
    for (uint32_t i = 0; i < b.sampleCount; i++) {
        const uint8_t* r  = st + 24 * i;
        WinloadSample& m  = b.samples[i];
        m.sampleFile      = rd16(r);
        m.flags           = rd16(r + 2);
        m.rate            = rd32(r + 4);
        m.loopStart       = rd32(r + 12);
        memcpy(m.kept, r + 16, 6);
        m.bankSlot = s;
        if (whole && m.sampleFile != 0xFFFF) {
            if (m.sampleFile >= b.fileCount)
                FATAL("invalid sample file number");
            m.data = image + rd32(b.files + 8 * m.sampleFile);
        }
    }
    for (uint32_t i = 0; i < b.voiceCount; i++)
        b.voices[i].bankSlot = s;
    b.loaded = true;
    *slot    = s;
    return 0;
}

void winloadUnloadFile(uint16_t slot)
{
    Bank& b = bankOf(slot);
    for (uint32_t i = b.voiceCount; i-- > 0;)
        winchanStopVoice(&b.voices[i]);
    free(b.samples);
    b = {};
}

int winloadIsLoaded(uint16_t slot) { return slot < kWinloadSlots && gWinloadFiles[slot].loaded; }

uint32_t winloadGetVoiceCount(uint16_t slot) { return bankOf(slot).voiceCount; }

QsdVoice* winloadGetVoice(uint16_t slot, uint32_t index)
{
    Bank& b = bankOf(slot);
    if (index >= b.voiceCount)
        FATAL("invalid voice number");
    return &b.voices[index];
}

const WinloadSample* winloadGetSample(uint16_t slot, uint32_t index)
{
    Bank& b = bankOf(slot);
    if (index >= b.sampleCount)
        FATAL("sample number out of range");
    return &b.samples[index];
}

const WinloadSampleFile* winloadGetSampleFile(uint16_t slot, uint32_t index)
{
    Bank& b = bankOf(slot);
    if (index >= b.fileCount)
        FATAL("sample file number out of range");
    gWinloadSampleFile = { "", rd32(b.files + 8 * index), rd32(b.files + 8 * index + 4) };
    return &gWinloadSampleFile;
}
