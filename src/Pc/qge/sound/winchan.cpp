/*
 * Mixes voices in software and feeds the sum to a looping DirectSound buffer. winchanVoiceAlloc
 * gives a voice a handle and a channel, winchanVoiceStart makes it audible, and winchanMix then
 * reads and advances it frame by frame until its sample, its envelope or a stop ends it.
 * winchanPump has to be called regularly: it measures how far playback moved, copies a mixed chunk
 * to the device when one is due and mixes as many bytes as were played. Channel operations and the
 * pump share the channel array under one mutex. winchanInit must succeed before a voice is
 * started.
 */
#include "Pc/qge/sound/winchan.h"

#include <SDL3/SDL.h>
#include <cmath>
#include <cstring>

#include "platform/vslcrt.h"
#include "platform/vslpatch.h"
#include "sound/vsldsound.h"

#define WINCHAN_ASSERT(e) ((e) ? (void)0 : crtAssert(#e, __FILE__, __LINE__))

WinchanChannel      gWinchanChannels[kqsndNumChannels];
std::atomic<int>    gWinchanLock;
uint32_t            gWinchanRate;
// A copy moves one chunk at a time; the ring in memory and the DirectSound buffer are both two
// chunks long.
uint32_t            gWinchanChunkBytes, gWinchanRingBytes;
uint32_t            gWinchanWriteOffset, gWinchanLastPlay;
IDirectSound*       gWinchanDevice;
IDirectSoundBuffer* gWinchanBuffer;

namespace {
// An entry is free, allocated with a channel, or allocated with kWinchanNone because another voice
// took its channel. In the last case the number stays reserved until its owner stops it with bit
// 1.
struct HandleEntry {
    uint8_t allocated;
    uint8_t channelNum;
};

HandleEntry         fqsndcHandle[kqsndNumChannelHandles];
uint8_t             fqsndcNextChannelHandleNum;
uint8_t             gChannelCursor;
bool                fqsndcInitialized;
uint8_t*            gWinchanRing;
// Byte offsets into gWinchanRing, where the next mix goes and the next copy starts.
// gWinchanWriteOffset is the copy's target in the DirectSound buffer instead.
uint32_t            gWinchanMixOffset, gWinchanCopyOffset;
HMODULE             gWinchanDsoundModule;
LPDIRECTSOUNDCREATE gWinchanDsoundCreate;
IDirectSoundBuffer* gWinchanPrimary;
// Held by a pump pass while it mixes and by every channel operation, so the
// two never overlap; the pump only tries it and skips a pass when it is taken.
SDL_Mutex*          gWinchanMixLock;

// Echo settings: the delay in frames (0 turns the echo off), the level of the delayed sound in the
// output, and the share fed back into the line. The line holds gWinchanEffectMaxFrames interleaved
// stereo frames.
uint32_t gWinchanEffectAFrames;
float    gWinchanEffectAGain;
float    gWinchanEchoFeedback;
float*   gWinchanEchoBuffer;
uint32_t gWinchanEffectMaxFrames;
uint32_t gWinchanEchoPos;
// Flanger settings: the shortest delay in frames, the wet share, the sweep's depth in frames (0
// turns the flanger off) and the phase added per frame.
uint32_t gWinchanEffectBFrames;
float    gWinchanEffectBGain;
int32_t  gWinchanEffectBTailStart;
uint32_t gWinchanEffectBTail;
uint32_t gWinchanFlangerPhase;
int32_t  gWinchanFlangerDelay;
float    gWinchanFlangerLine[1024 * 2];
uint32_t gWinchanFlangerPos;
uint16_t gWinchanLfoTable[4096];

// Apart from entry 0 the curve climbs by a nearly constant ratio, about 0.24 dB a step, so volume
// 64 gives 0.1762 and not one half.
const float gGainCurve[128] = {
    0,      0.031,  0.0319, 0.0328, 0.0337, 0.0347, 0.0356, 0.0366, 0.0376, 0.0387, 0.0398, 0.0409, 0.042,
    0.0432, 0.0444, 0.0457, 0.0469, 0.0482, 0.0496, 0.051,  0.0524, 0.0539, 0.0554, 0.0569, 0.0585, 0.0601,
    0.0618, 0.0636, 0.0653, 0.0672, 0.069,  0.071,  0.0729, 0.075,  0.0771, 0.0792, 0.0814, 0.0837, 0.0861,
    0.0885, 0.0909, 0.0935, 0.0961, 0.0988, 0.1015, 0.1044, 0.1073, 0.1103, 0.1134, 0.1165, 0.1198, 0.1231,
    0.1266, 0.1301, 0.1337, 0.1375, 0.1413, 0.1453, 0.1493, 0.1535, 0.1578, 0.1622, 0.1667, 0.1714, 0.1762,
    0.1811, 0.1862, 0.1914, 0.1967, 0.2022, 0.2079, 0.2137, 0.2196, 0.2258, 0.2321, 0.2386, 0.2452, 0.2521,
    0.2591, 0.2664, 0.2738, 0.2815, 0.2893, 0.2974, 0.3057, 0.3143, 0.3231, 0.3321, 0.3414, 0.3509, 0.3607,
    0.3708, 0.3811, 0.3918, 0.4027, 0.414,  0.4256, 0.4375, 0.4497, 0.4622, 0.4752, 0.4884, 0.5021, 0.5161,
    0.5305, 0.5454, 0.5606, 0.5763, 0.5924, 0.6089, 0.6259, 0.6434, 0.6614, 0.6799, 0.6989, 0.7184, 0.7385,
    0.7591, 0.7803, 0.8021, 0.8246, 0.8476, 0.8713, 0.8956, 0.9206, 0.9464, 0.9728, 1,
};

// Times in milliseconds, indexed by a voice's attack, decay, sustain and release values. Entry 127
// is 0 and has to be handled apart wherever a time is divided by.
const uint16_t gWinchanEnvTimes[128] = {
    1,     2,     3,     4,     5,     6,     8,     9,     11,    14,    18,    21,    26,    30,    35,    41,
    47,    54,    61,    68,    77,    85,    94,    104,   115,   126,   137,   149,   162,   175,   190,   204,
    220,   236,   253,   270,   288,   307,   327,   347,   369,   390,   413,   437,   461,   487,   513,   539,
    567,   596,   626,   656,   687,   720,   753,   787,   822,   858,   895,   933,   973,   1013,  1054,  1096,
    1139,  1190,  1253,  1329,  1419,  1522,  1638,  1766,  1909,  2064,  2232,  2414,  2609,  2817,  3038,  3273,
    3521,  3782,  4056,  4343,  4644,  4959,  5286,  5627,  5981,  6349,  6730,  7124,  7531,  7953,  8387,  8835,
    9296,  9771,  10259, 10761, 11277, 11805, 12348, 12903, 13473, 14056, 14652, 15262, 15886, 16523, 17174, 17838,
    18516, 19208, 19913, 20632, 21365, 22111, 22871, 23645, 24433, 25234, 26049, 26878, 27720, 28577, 30000, 0,
};

// floor(4096 x 2^((s - 36) / 12)), s = 0-72
const uint16_t gWinchanSemitones[73] = {
    512,   542,   574,   608,   645,   683,   724,   767,   812,   861,   912,   966,   1024,  1084,  1149,
    1217,  1290,  1366,  1448,  1534,  1625,  1722,  1824,  1933,  2048,  2169,  2298,  2435,  2580,  2733,
    2896,  3068,  3250,  3444,  3649,  3866,  4096,  4339,  4597,  4870,  5160,  5467,  5792,  6137,  6501,
    6888,  7298,  7732,  8192,  8679,  9195,  9741,  10321, 10935, 11585, 12274, 13003, 13777, 14596, 15464,
    16384, 17358, 18390, 19483, 20642, 21870, 23170, 24548, 26007, 27554, 29192, 30928, 32768,
};

// floor(4096 x 2^(c / 1200)), c = 0-99
const uint16_t gCents[100] = {
    4096, 4098, 4100, 4103, 4105, 4107, 4110, 4112, 4114, 4117, 4119, 4122, 4124, 4126, 4129, 4131, 4134,
    4136, 4138, 4141, 4143, 4145, 4148, 4150, 4153, 4155, 4157, 4160, 4162, 4165, 4167, 4170, 4172, 4174,
    4177, 4179, 4182, 4184, 4186, 4189, 4191, 4194, 4196, 4199, 4201, 4203, 4206, 4208, 4211, 4213, 4216,
    4218, 4220, 4223, 4225, 4228, 4230, 4233, 4235, 4237, 4240, 4242, 4245, 4247, 4250, 4252, 4255, 4257,
    4260, 4262, 4265, 4267, 4269, 4272, 4274, 4277, 4279, 4282, 4284, 4287, 4289, 4292, 4294, 4297, 4299,
    4302, 4304, 4307, 4309, 4312, 4314, 4317, 4319, 4322, 4324, 4327, 4329, 4332, 4334, 4337,
};

// Raises the busy counter and holds the mix lock for one operation.
struct Busy {
    // The counter goes up before the mutex is taken, so the pump already backs off while an
    // operation is still waiting. Operations nest, as winchanVoicePlay does with the calls it
    // makes; that works because SDL mutexes are recursive and the counter counts the levels.
    Busy()
    {
        gWinchanLock.fetch_add(1);
        if (gWinchanMixLock)
            SDL_LockMutex(gWinchanMixLock);
    }
    ~Busy()
    {
        if (gWinchanMixLock)
            SDL_UnlockMutex(gWinchanMixLock);
        gWinchanLock.fetch_sub(1);
    }
};

void assertInitialized() { WINCHAN_ASSERT(fqsndcInitialized); }

// The product is 32-bit. The longest table time, 30000 ms, fits at 44100 Hz (1323000000) but would
// overflow at rates above about 143 kHz.
uint32_t framesOf(uint32_t ms) { return ms * gWinchanRate / 1000; }

// Volumes and levels come from bank bytes and callers: the curve holds 0..127.
float gainAt(int index) { return gGainCurve[index < 0 ? 0 : index > 127 ? 127 : index]; }

// The louder side gets the full volume and only the other one is lowered by the pan. The caller
// says which side is louder, because the pan's size alone does not tell.
void setGains(WinchanChannel* c, bool leftLouder)
{
    if (c->volume == 0) {
        c->gainL = c->gainR = 0.0f;
        return;
    }
    int   mag   = c->pan < 0 ? -c->pan : c->pan;
    float loud  = gainAt(c->volume);
    // Volume 100 with pan -64 gives (63 * 100) >> 7 = 49, so the sides get 0.4752 and 0.1165. A
    // pan of -128 makes the index negative, which gainAt turns into 0.
    float quiet = gainAt(((127 - mag) * c->volume) >> 7);
    c->gainL    = leftLouder ? loud : quiet;
    c->gainR    = leftLouder ? quiet : loud;
}

// Ends a voice from inside the mixer. Without flag bit 0 the channel stays with its handle in
// state 1, so the owner can start it again; with the bit, channel and handle are both given back.
void stopChannel(WinchanChannel* c)
{
    c->state    = 1;
    c->envCount = 0;
    if (c->flags & 1)
        winchanChannelRelease(c);
}

void unallocate(uint8_t handle)
{
    fqsndcHandle[handle].allocated  = 0;
    fqsndcHandle[handle].channelNum = kWinchanNone;
}

void freeHandle(uint8_t h);

// Buffers go before the device and the device before the DLL, since the objects' code lives in
// that DLL. Each pointer is tested and cleared, so this also works after an init that stopped
// halfway.
void releaseDevice()
{
    if (gWinchanBuffer) {
        gWinchanBuffer->lpVtbl->Stop(gWinchanBuffer);
        gWinchanBuffer->lpVtbl->Release(gWinchanBuffer);
        gWinchanBuffer = nullptr;
    }
    if (gWinchanPrimary) {
        gWinchanPrimary->lpVtbl->Stop(gWinchanPrimary);
        gWinchanPrimary->lpVtbl->Release(gWinchanPrimary);
        gWinchanPrimary = nullptr;
    }
    if (gWinchanDevice) {
        gWinchanDevice->lpVtbl->Release(gWinchanDevice);
        gWinchanDevice = nullptr;
    }
    if (gWinchanDsoundModule) {
        vslStandFreeLibrary(gWinchanDsoundModule);
        gWinchanDsoundModule = nullptr;
    }
    gWinchanDsoundCreate = nullptr;
}

void freeBuffers()
{
    crtFree(gWinchanRing);
    gWinchanRing = nullptr;
    crtFree(gWinchanEchoBuffer);
    gWinchanEchoBuffer = nullptr;
}

int initFail(int code)
{
    releaseDevice();
    freeBuffers();
    return code;
}

// A failure leaves behind whatever was already opened; the caller has to run releaseDevice
// afterwards, as initFail and winchanProbeDevice do.
int openDsound()
{
    gWinchanDsoundModule = vslStandLoadLibraryA("DSOUND.DLL");
    if (!gWinchanDsoundModule)
        return kWinchanErrLoadLibrary;
    gWinchanDsoundCreate =
        (LPDIRECTSOUNDCREATE)vslStandGetProcAddress(gWinchanDsoundModule, "DirectSoundCreate");
    if (!gWinchanDsoundCreate)
        return kWinchanErrNoCreate;
    if (gWinchanDsoundCreate(nullptr, &gWinchanDevice, nullptr) != DS_OK)
        return kWinchanErrCreate;
    return 0;
}

// Splits the range where the ring ends. In a ring of 8816 bytes, 2000 bytes from offset 8000
// become 816 bytes there and 1184 at offset 0.
void mixInto(uint32_t offset, uint32_t bytes)
{
    while (bytes) {
        uint32_t n = gWinchanRingBytes - offset < bytes ? gWinchanRingBytes - offset : bytes;
        winchanMix((int16_t*)(gWinchanRing + offset), n);
        bytes -= n;
        offset = (offset + n) % gWinchanRingBytes;
    }
}

// Moves one chunk from the ring to the DirectSound buffer. The write offset starts at 0 and moves
// by whole chunks in a two-chunk buffer, so the locked range does not wrap and the second pointer
// pair can be null. A failed lock returns before either offset has moved.
int copyChunk()
{
    IDirectSoundBuffer* b = gWinchanBuffer;
    void*               p1 = nullptr;
    DWORD               n1 = 0;
    HRESULT hr = b->lpVtbl->Lock(b, gWinchanWriteOffset, gWinchanChunkBytes, &p1, &n1, nullptr, nullptr, 0);
    // A lost buffer has to be restored before it can be locked again; the lock is retried once.
    if (hr == DSERR_BUFFERLOST) {
        b->lpVtbl->Restore(b);
        hr = b->lpVtbl->Lock(b, gWinchanWriteOffset, gWinchanChunkBytes, &p1, &n1, nullptr, nullptr, 0);
    }
    if (hr != DS_OK)
        return kWinchanErrLock;
    uint8_t* dst  = (uint8_t*)p1;
    uint32_t left = n1;
    while (left) {
        uint32_t n = gWinchanRingBytes - gWinchanCopyOffset < left ? gWinchanRingBytes - gWinchanCopyOffset : left;
        memcpy(dst, gWinchanRing + gWinchanCopyOffset, n);
        dst += n;
        left -= n;
        gWinchanCopyOffset = (gWinchanCopyOffset + n) % gWinchanRingBytes;
    }
    b->lpVtbl->Unlock(b, p1, n1, nullptr, 0);
    gWinchanWriteOffset = (gWinchanWriteOffset + gWinchanChunkBytes) % gWinchanRingBytes;
    return 0;
}

// Keeps three positions in step with the play cursor: the write offset in the device buffer, and
// the copy and mix offsets in the ring. The caller holds the mix lock.
int pumpPass()
{
    IDirectSoundBuffer* b      = gWinchanBuffer;
    DWORD               status = 0;
    if (b->lpVtbl->GetStatus(b, &status) != DS_OK)
        return kWinchanErrStatus;
    if (!(status & DSBSTATUS_PLAYING))
        return 0;
    DWORD play = 0;
    if (b->lpVtbl->GetCurrentPosition(b, &play, nullptr) != DS_OK)
        return kWinchanErrStatus;
    bool     wrapped = play < gWinchanLastPlay;
    uint32_t advance = wrapped ? gWinchanRingBytes - gWinchanLastPlay + play : play - gWinchanLastPlay;
    // The cursor wrapped and more than a chunk was played since the last pass, so a chunk's turn
    // was missed. Write and copy offsets skip it together, which keeps them paired.
    if (wrapped && advance > gWinchanChunkBytes) {
        gWinchanWriteOffset = (gWinchanWriteOffset + gWinchanChunkBytes) % gWinchanRingBytes;
        gWinchanCopyOffset  = (gWinchanCopyOffset + gWinchanChunkBytes) % gWinchanRingBytes;
    }
    gWinchanLastPlay = play;
    int      rc      = 0;
    uint32_t w       = gWinchanWriteOffset;
    // A copy is due once the cursor has left the half that the write offset points to. With chunks
    // of 4408 bytes and a write offset of 0, a cursor at 3000 copies nothing, while one at 4500
    // lies more than a chunk past it and triggers the copy.
    bool     ahead   = w >= play && w - play < gWinchanChunkBytes;
    bool     behind  = w < play && play - w > gWinchanChunkBytes;
    if (ahead || behind)
        rc = copyChunk();
    // Mixing exactly what was played ties the voices' speed to the device. It runs even if the
    // copy failed, so voices keep their timing, and the error is returned afterwards.
    mixInto(gWinchanMixOffset, advance);
    gWinchanMixOffset = (gWinchanMixOffset + advance) % gWinchanRingBytes;
    return rc;
}

// One period of a raised cosine: entry 0 is 0 and entry 2048 is 4096, which is 1.0 in 12-bit fixed
// point.
void buildLfo()
{
    for (int i = 0; i < 4096; i++)
        gWinchanLfoTable[i] = (uint16_t)((0.5 - 0.5 * cos(2.0 * 3.14159265358979323846 * i / 4096.0)) * 4096.0);
}

// A sustain time of 127 sets the count to 0, which winchanChannelAdvance takes as no time limit;
// the phase then lasts until a stop or the end of the sample. The level carries on from where the
// phase before left it.
void enterSustain(WinchanChannel* c)
{
    const QsdVoice* v = c->voice;
    c->phase          = 2;
    c->envStep        = c->sustainStep;
    c->envCount       = v->sustainTime == 127 ? 0 : framesOf(gWinchanEnvTimes[v->sustainTime]);
}

// Passes bit 1 without bit 0, so a playing voice with a release time still fades out and gives its
// handle back at the end.
void freeHandle(uint8_t h)
{
    if (fqsndcHandle[h].allocated)
        winchanVoiceStop(h, 2);
}
}  // namespace

// The handle must be allocated, or the assertion fires. Null means that the handle is valid but
// has lost its channel, so callers have to test for it.
WinchanChannel* winchanChannelOf(uint8_t handle)
{
    uint8_t hChan = handle;
    WINCHAN_ASSERT(hChan < kqsndNumChannelHandles);
    WINCHAN_ASSERT(fqsndcHandle[hChan].allocated);
    if (fqsndcHandle[hChan].channelNum == kWinchanNone)
        return nullptr;
    WINCHAN_ASSERT(fqsndcHandle[hChan].channelNum < kqsndNumChannels);
    return &gWinchanChannels[fqsndcHandle[hChan].channelNum];
}

// Cuts the link between channel and handle. The handle itself is freed only with flag bit 0;
// otherwise its number stays reserved, so that an owner whose channel was taken does not end up
// controlling someone else's voice.
void winchanChannelRelease(WinchanChannel* c)
{
    c->state     = 0;
    HandleEntry& h = fqsndcHandle[c->handle];
    h.channelNum   = kWinchanNone;
    if (c->flags & 1)
        h.allocated = 0;
}

// Change per frame that covers amount / 127 in the indexed time. Amount 127 at index 15 (41 ms)
// and 22050 Hz is spread over 904.05 frames, about 0.0011 each. A time of 0 returns the whole
// amount at once instead of dividing by zero.
float winchanEnvelopeStep(int32_t amount, uint32_t index)
{
    uint32_t t = gWinchanEnvTimes[index];
    if (t == 0)
        return (float)((double)amount / 127.0);
    return (float)((double)amount / 127.0 / ((double)t * gWinchanRate / 1000.0));
}

// Reserves a handle and a channel but leaves the channel silent until winchanVoiceStart. The
// sample is checked before anything is reserved, so those early returns have nothing to undo. A
// null voice reserves an empty channel, which cannot be started because it has no sample.
uint8_t winchanVoiceAlloc(const QsdVoice* voice, uint8_t priority)
{
    const WinloadSample* sample = nullptr;
    uint32_t             end    = 0;
    if (voice) {
        if (voice->sample == 0xFFFF)
            return kWinchanNone;
        sample = winloadGetSample(voice->bankSlot, voice->sample);
        if (sample->sampleFile == 0xFFFF)
            return kWinchanNone;
        // Turns the size in bytes into frames: 88200 bytes of 16-bit stereo are halved twice to
        // 22050.
        end = winloadGetSampleFile(voice->bankSlot, sample->sampleFile)->size;
        if (!(sample->flags & kQsdSample8Bit))
            end >>= 1;
        if (sample->flags & kQsdSampleStereo)
            end >>= 1;
        // the mixer reads the frame at the position before it checks the end
        if (end == 0)
            return kWinchanNone;
    }
    Busy    busy;
    // The search starts after the number handed out last, so a freed handle is not reused until
    // the search comes round to it. Coming back to the start means that all 64 are taken.
    uint8_t i = fqsndcNextChannelHandleNum;
    while (fqsndcHandle[i].allocated) {
        i = (uint8_t)((i + 1) % kqsndNumChannelHandles);
        WINCHAN_ASSERT(i != fqsndcNextChannelHandleNum);
    }
    uint8_t handle             = i;
    fqsndcHandle[handle]       = { 1, kWinchanNone };
    fqsndcNextChannelHandleNum = (uint8_t)((handle + 1) % kqsndNumChannelHandles);

    // Takes the first free channel from the cursor on, and failing that the one with the lowest
    // priority; the <= lets the last of several equals win. Silent channels in state 1 count as
    // occupied.
    int chosen = -1, lowest = -1, lowestPri = 256;
    for (int k = 0; k < kqsndNumChannels; k++) {
        int n = (gChannelCursor + k) % kqsndNumChannels;
        if (gWinchanChannels[n].state == 0) {
            chosen = n;
            break;
        }
        if (gWinchanChannels[n].priority <= lowestPri) {
            lowestPri = gWinchanChannels[n].priority;
            lowest    = n;
        }
    }
    if (chosen < 0) {
        // An equal priority is enough to take a channel: if the lowest in use is 5, a request with
        // 5 replaces it and one with 4 is refused. The handle reserved above then has to be given
        // back.
        if (priority < lowestPri) {
            unallocate(handle);
            return kWinchanNone;
        }
        winchanChannelRelease(&gWinchanChannels[lowest]);
        chosen = lowest;
    }
    gChannelCursor = (uint8_t)((chosen + 1) % kqsndNumChannels);

    WinchanChannel* c = &gWinchanChannels[chosen];
    *c                = {};
    c->state          = 1;
    c->priority       = priority;
    c->handle         = handle;
    c->voice          = voice;
    if (voice) {
        c->sample     = sample;
        c->end        = end;
        // In 20.12 fixed point a pitch of 4096 is the sample's own rate. A 44100 Hz sample mixed
        // at 22050 Hz gets 8192, two sample frames per output frame.
        c->step       = (int32_t)((uint32_t)voice->pitch * sample->rate / gWinchanRate);
        c->volume     = voice->volume;
        c->pan        = voice->pan;
        setGains(c, c->pan <= 0);
        c->attackStep = winchanEnvelopeStep(127, voice->attack);
        c->decayStep  = voice->decay != 127 && voice->sustainLevel != 127
                            ? winchanEnvelopeStep(127 - voice->sustainLevel, voice->decay)
                            : 0.0f;
        c->sustainLevel = gainAt(voice->sustainLevel);
        c->sustainStep  = voice->sustainTime != 127
                              ? winchanEnvelopeStep((int32_t)-c->sustainLevel, voice->sustainTime)
                              : 0.0f;
    }
    fqsndcHandle[handle].channelNum = (uint8_t)chosen;
    return handle;
}

// Rewinds to the first frame and enters the first phase the voice uses: attack if its value is not
// 0, else decay, else sustain. Attack begins at level 0, decay at 1, and sustain at its own level.
void winchanVoiceStart(uint8_t handle)
{
    assertInitialized();
    Busy            busy;
    WinchanChannel* c = winchanChannelOf(handle);
    if (!c)
        return;
    const WinloadSample* sample = c->sample;
    WINCHAN_ASSERT(sample);
    const QsdVoice* v = c->voice;
    c->position       = 0;
    if (v->attack) {
        c->envLevel = 0.0f;
        c->envStep  = c->attackStep;
        c->envCount = framesOf(gWinchanEnvTimes[v->attack]);
        c->phase    = 0;
    } else if (v->decay) {
        c->envLevel = 1.0f;
        c->envStep  = c->decayStep;
        c->envCount = framesOf(gWinchanEnvTimes[v->decay]);
        c->phase    = 1;
    } else {
        c->envLevel = c->sustainLevel;
        c->envStep  = c->sustainStep;
        c->phase    = 2;
        // A count of 0 would mean no time limit, so a time too short for a whole frame is raised
        // to one.
        if (v->sustainTime <= 126) {
            uint32_t n  = framesOf(gWinchanEnvTimes[v->sustainTime]);
            c->envCount = n ? n : 1;
        } else {
            c->envCount = 0;
        }
    }
    c->state = 2;
}

// Bit 0 silences the voice at once; otherwise its release phase runs first. Without bit 1 the
// handle stays with its owner and keeps its channel, so it can be started again.
void winchanVoiceStop(uint8_t handle, uint32_t flags)
{
    assertInitialized();
    Busy            busy;
    WinchanChannel* c = winchanChannelOf(handle);
    if (!c) {
        if (flags & 2)
            unallocate(handle);
        return;
    }
    if ((flags & 1) || !c->voice || c->voice->release == 0) {
        c->state = 1;
    } else {
        uint8_t r   = c->voice->release;
        // The release starts from the level reached so far, so a stop in the middle of an attack
        // does not jump. Level 0.5 gives an amount of -63, spread over the release time.
        c->envStep  = winchanEnvelopeStep((int32_t)((double)c->envLevel * -127.0), r);
        c->envCount = framesOf(gWinchanEnvTimes[r]);
        c->phase    = 3;
    }
    // A silent channel, including one that was never started, is given back here. One still in its
    // release only gets flag bit 0, and stopChannel frees it when the release runs out.
    if (flags & 2) {
        if (c->state == 1) {
            winchanChannelRelease(c);
            unallocate(handle);
        } else {
            c->flags |= 1;
        }
    }
}

int winchanVoiceFree(uint8_t handle)
{
    winchanVoiceStop(handle, 2);
    return 0;
}

// Plays a voice without giving the caller a handle. The result is 0 even when the voice is null or
// no channel could be had.
int winchanVoicePlay(const QsdVoice* voice, int16_t cents, uint8_t volume, int8_t pan, uint8_t priority)
{
    assertInitialized();
    if (!voice)
        return 0;
    Busy    busy;
    uint8_t h = winchanVoiceAlloc(voice, priority);
    if (h == kWinchanNone)
        return 0;
    winchanVoiceSetVolume(h, volume);
    winchanVoiceSetPan(h, pan);
    winchanVoiceSetPitch(h, cents);
    winchanVoiceStart(h);
    // Flag bit 0 makes the handle free itself when the voice ends; without it the handle would
    // stay taken, since nobody else knows its number. The outer Busy keeps the mixer from ending
    // the voice before the bit is set.
    if (WinchanChannel* c = winchanChannelOf(h))
        c->flags |= 1;
    return 0;
}

// Scales the voice's own volume, not the current one, so repeated calls do not add up: 64 on a
// voice of 100 gives 6400 >> 7 = 50.
void winchanVoiceSetVolume(uint8_t handle, uint8_t volume)
{
    assertInitialized();
    Busy            busy;
    WinchanChannel* c = winchanChannelOf(handle);
    if (!c || !c->voice)
        return;
    c->volume = (uint8_t)((volume * c->voice->volume) >> 7);
    setGains(c, c->pan < 0);
}

// Shifts the voice's own pan, so here too calls do not add up. The sum is clamped before it goes
// into 8 bits: 100 plus 60 becomes 127 instead of wrapping to the other side.
void winchanVoiceSetPan(uint8_t handle, int8_t pan)
{
    assertInitialized();
    Busy            busy;
    WinchanChannel* c = winchanChannelOf(handle);
    if (!c || !c->voice)
        return;
    int sum = c->voice->pan + pan;
    c->pan  = (int8_t)(sum < -127 ? -127 : sum > 127 ? 127 : sum);
    setGains(c, sum < 0);
}

void winchanVoiceSetPitch(uint8_t handle, int16_t cents)
{
    assertInitialized();
    Busy            busy;
    WinchanChannel* c = winchanChannelOf(handle);
    if (!c || !c->voice)
        return;
    const WinloadSample* sample = c->sample;
    WINCHAN_ASSERT(sample);
    uint32_t rate = ((uint32_t)c->voice->pitch * sample->rate) >> 12;
    if (cents != 0) {
        // Semitones round down so that the remainder is always 0 to 99, a valid gCents index. For
        // -150 cents, semis is -2 and rem 50; a rate of 22050 goes to 19643 and then 20218. Beyond
        // 36 semitones either way the semitone factor stays at three octaves.
        int semis = cents >= 0 ? cents / 100 : -((-cents + 99) / 100);
        int rem   = cents - 100 * semis;
        int index = semis + 36;
        if (semis < -36)
            index = 0;
        if (semis > 36)
            index = 72;
        rate = (rate * gWinchanSemitones[index]) >> 12;
        rate = (rate * gCents[rem]) >> 12;
    }
    if (rate == gWinchanRate) {
        c->step = 4096;
        c->flags |= 2;
    } else {
        c->step = (int32_t)((rate * 4096u) / gWinchanRate);
        c->flags &= (uint8_t)~2;
    }
}

// The range and allocation tests come first, so kWinchanNone or a freed handle gives 0 instead of
// tripping the assertions in winchanChannelOf.
int winchanVoiceStatus(uint8_t handle)
{
    if (handle >= kqsndNumChannelHandles || !fqsndcHandle[handle].allocated)
        return 0;
    WinchanChannel* c = winchanChannelOf(handle);
    if (!c)
        return 0;
    if (c->state == 2)
        return c->phase == 3 ? 3 : 2;
    return c->state == 1 ? 1 : 0;
}

const QsdVoice* winchanVoiceGetVoice(uint8_t handle)
{
    assertInitialized();
    WinchanChannel* c = winchanChannelOf(handle);
    return c ? c->voice : nullptr;
}

// Cuts the voice on each channel that holds it, with no release phase, and frees the handles even
// if an owner still keeps the number. Afterwards the mixer no longer reads the voice.
void winchanStopVoice(const QsdVoice* voice)
{
    assertInitialized();
    Busy busy;
    for (WinchanChannel& c : gWinchanChannels)
        if (c.state != 0 && c.voice == voice) {
            uint8_t h = c.handle;
            c.state   = 1;
            winchanChannelRelease(&c);
            unallocate(h);
        }
}

// Voices with a release time go on sounding after this returns and free their channels when they
// have faded out; the others stop at once.
void winchanFreeAllChannels()
{
    Busy busy;
    for (int h = 0; h < kqsndNumChannelHandles; h++)
        freeHandle((uint8_t)h);
    gChannelCursor = 0;
}

// Kind 0 sets the echo and kind 1 the flanger; each leaves the other's settings alone. Delays are
// cut to the length of their line.
int winchanSetEffect(const WinchanEffect* e)
{
    Busy busy;
    if (e->kind == 0) {
        uint32_t n            = (uint32_t)(gWinchanRate * (uint32_t)e->delayMs / 1000);
        gWinchanEffectAFrames = n < gWinchanEffectMaxFrames ? n : gWinchanEffectMaxFrames;
        gWinchanEffectAGain   = (float)e->gain / 127.0f;
        gWinchanEchoFeedback  = e->a;
        return 0;
    }
    if (e->kind == 1) {
        uint32_t n               = (uint32_t)(gWinchanRate * (uint32_t)e->delayMs / 1000);
        gWinchanEffectBFrames    = n < 1024 ? n : 1024;
        gWinchanEffectBGain      = (float)e->gain / 127.0f;
        // With 10 ms at 22050 Hz the delay is 220 frames, and a = 0.5 gives a depth of 402, so the
        // delay sweeps between 220 and 622 frames. The phase has 24 bits, so b = 1 adds 4096 per
        // frame and one sweep takes 4096 frames.
        gWinchanEffectBTailStart = (int32_t)((float)(1024 - gWinchanEffectBFrames) * e->a);
        gWinchanEffectBTail      = (uint32_t)(int32_t)(4096.0f * e->b);
        return 0;
    }
    return kWinchanErrEffect;
}

// Called once per output frame, after the channel's sample was added to the sum. It may stop or
// release the channel, so the mixer tests the state again on the next frame.
void winchanChannelAdvance(WinchanChannel* c)
{
    // Read before the phase can change, so the last frame of a phase still moves by that phase's
    // step.
    float step = c->envStep;
    if (c->envCount != 0 && --c->envCount == 0) {
        const QsdVoice* v = c->voice;
        switch (c->phase) {
        case 0:
            if (v->decay) {
                c->phase    = 1;
                c->envStep  = c->decayStep;
                c->envCount = framesOf(gWinchanEnvTimes[v->decay]);
            } else {
                enterSustain(c);
            }
            break;
        case 1:
            enterSustain(c);
            break;
        // Sustain and release both end the voice when their time is up; a timed sustain does not
        // go on to a release.
        default:
            stopChannel(c);
            return;
        }
    }
    c->envLevel += step;

    // The shift rounds down for negative steps too, so the fraction stays within 0 to 4095.
    // Fraction 3000 plus step 3755 moves 1 frame and leaves 2659; fraction 100 with step -3755
    // moves -1 and leaves 441.
    int32_t sum = (int32_t)c->fraction + c->step;
    int32_t move = sum >> 12;
    c->fraction  = (uint32_t)sum & 0xFFF;
    const WinloadSample* s = c->sample;
    if (c->step >= 0) {
        c->position += (uint32_t)move;
        if (c->position >= c->end) {
            if (!(s->flags & kQsdSampleLoop)) {
                stopChannel(c);
            } else if (s->flags & kQsdSamplePingPong) {
                // Turns round on the last frame, since the position at end lies outside the
                // sample. The negative step sends later frames through the branch below until
                // loopStart is passed.
                c->step     = -c->step;
                c->position = c->end - 1;
                c->fraction = 0;
            } else {
                // a step longer than the loop would otherwise carry the position past the end
                c->position = s->loopStart + (c->position - c->end) % (c->end - s->loopStart);
            }
        }
    } else {
        // Computed in signed 64 bits because a backward move from near frame 0 would wrap an
        // unsigned position to a huge value.
        int64_t pos = (int64_t)c->position + move;
        if (pos < (int64_t)s->loopStart) {
            c->step     = -c->step;
            c->position = s->loopStart;
            c->fraction = 0;
        } else {
            c->position = (uint32_t)pos;
        }
    }
}

// Runs once per output frame, also when no channel plays, so that delayed sound can die away. The
// flanger comes first and the echo works on its result. Both lines are written even while their
// effect is off, so switching one on finds recent sound in them.
void winchanFrameOut(double left, double right, int16_t* out)
{
    float* line = &gWinchanFlangerLine[2 * gWinchanFlangerPos];
    line[0]     = (float)left;
    line[1]     = (float)right;
    if (gWinchanEffectBTailStart != 0) {
        // The delay is in 20.12, and the mask wraps the index because the line has 1024 frames, a
        // power of two.
        uint32_t     d  = (gWinchanFlangerPos - ((uint32_t)gWinchanFlangerDelay >> 12)) & 1023;
        const float* dl = &gWinchanFlangerLine[2 * d];
        double       g  = gWinchanEffectBGain;
        left            = left * (1.0 - g) + dl[0] * g;
        right           = right * (1.0 - g) + dl[1] * g;
    }
    gWinchanFlangerPos   = (gWinchanFlangerPos + 1) & 1023;
    // Sets the delay for the next frame: the shortest delay plus the depth times the table value,
    // whose index is the top 12 bits of the 24-bit phase.
    gWinchanFlangerDelay = (int32_t)(gWinchanEffectBFrames << 12) +
                           gWinchanEffectBTailStart * gWinchanLfoTable[gWinchanFlangerPhase >> 12];
    gWinchanFlangerPhase = (gWinchanFlangerPhase + gWinchanEffectBTail) & 0xFFFFFF;

    float* echo = &gWinchanEchoBuffer[2 * gWinchanEchoPos];
    if (gWinchanEffectAFrames != 0) {
        uint32_t len = gWinchanEffectAFrames;
        // Looks back len frames with wrap: in a line of 11025 frames, position 100 with a delay of
        // 2205 reads frame 8920. A delay as long as the line gives the current slot, so the old
        // values must be read before the new ones are stored.
        uint32_t r   = gWinchanEchoPos >= len ? gWinchanEchoPos - len : gWinchanEchoPos + gWinchanEffectMaxFrames - len;
        double   el = gWinchanEchoBuffer[2 * r], er = gWinchanEchoBuffer[2 * r + 1];
        echo[0]  = (float)(left + gWinchanEchoFeedback * el);
        echo[1]  = (float)(right + gWinchanEchoFeedback * er);
        left += gWinchanEffectAGain * el;
        right += gWinchanEffectAGain * er;
    } else {
        echo[0] = (float)left;
        echo[1] = (float)right;
    }
    if (++gWinchanEchoPos >= gWinchanEffectMaxFrames)
        gWinchanEchoPos = 0;

    double sides[2] = { left, right };
    for (int i = 0; i < 2; i++) {
        double v = nearbyint(sides[i]);
        // The sum is halved to leave headroom for several voices: 40000 becomes 20000, and 70000
        // is clamped to 32767 instead of wrapping round.
        out[i]   = v > 65535.0 ? 32767 : v < -65536.0 ? -32768 : (int16_t)((int32_t)v >> 1);
    }
}

// Fills bytes / 4 stereo frames with the sum of the playing channels. Each channel is read at its
// whole frame position, without interpolation. The pump gets here through mixInto with the mix
// lock held.
VSL_PATCHABLE void winchanMix(int16_t* destination, uint32_t bytes)
{
    for (uint32_t f = 0; f < bytes / 4; f++) {
        double left = 0.0, right = 0.0;
        for (WinchanChannel& c : gWinchanChannels) {
            if (c.state != 2)
                continue;
            int32_t l = winchanSampleAt(&c, c.position, 0);
            // A mono sample goes to both sides, and the pan acts through the two gains alone.
            int32_t r = c.sample->flags & kQsdSampleStereo ? winchanSampleAt(&c, c.position, 1) : l;
            left += (double)c.envLevel * c.gainL * l;
            right += (double)c.envLevel * c.gainR * r;
            winchanChannelAdvance(&c);
        }
        winchanFrameOut(left, right, destination + 2 * f);
    }
}

// Resets channels, handles and effects, then opens DirectSound and starts the looping buffer.
// Failures from the DirectSound setup go through initFail, which releases what was opened and
// frees the mixing memory.
int winchanInit(WinchanInitParams* init)
{
    WinchanInitParams* p = init;
    for (int h = 0; h < kqsndNumChannelHandles; h++)
        unallocate((uint8_t)h);
    for (WinchanChannel& c : gWinchanChannels)
        c = {};
    fqsndcNextChannelHandleNum = 0;
    gChannelCursor             = 0;
    // Made once and kept: winchanShutdown does not destroy it, so a later init uses it again.
    if (!gWinchanMixLock)
        gWinchanMixLock = SDL_CreateMutex();

    if (p->chunkMs == 0)
        p->chunkMs = 50;
    // The rate's default applies before the chunk is sized, so a rate of 0
    // still gives a 50 ms chunk.
    uint32_t rate      = p->rate ? p->rate : 22050;
    gWinchanRate       = rate;
    // Rounds to whole frames before multiplying by 4 bytes: 50 ms at 22050 Hz is 1102 frames,
    // giving a chunk of 4408 bytes and a ring of 8816.
    gWinchanChunkBytes = 4 * (p->chunkMs * rate / 1000);
    gWinchanRingBytes  = 2 * gWinchanChunkBytes;
    gWinchanRing       = (uint8_t*)crtMalloc(gWinchanRingBytes);
    if (!gWinchanRing)
        return kWinchanErrNoMemory;
    memset(gWinchanRing, 0, gWinchanRingBytes);
    gWinchanMixOffset  = 0;
    // Copying starts one chunk away from mixing, in the half that still holds zeros.
    gWinchanCopyOffset = gWinchanRingBytes - gWinchanChunkBytes;

    gWinchanEffectMaxFrames = (uint32_t)((float)rate * p->echoSeconds);
    // At least one frame is allocated even without echo, because winchanFrameOut writes to the
    // line on every frame.
    size_t echoBytes        = (size_t)(gWinchanEffectMaxFrames ? gWinchanEffectMaxFrames : 1) * 2 * sizeof(float);
    gWinchanEchoBuffer      = (float*)crtMalloc(echoBytes);
    if (!gWinchanEchoBuffer) {
        freeBuffers();
        return kWinchanErrNoMemory;
    }
    memset(gWinchanEchoBuffer, 0, echoBytes);
    gWinchanEffectAFrames = 0;
    gWinchanEffectAGain = gWinchanEchoFeedback = 0.0f;
    gWinchanEchoPos                            = 0;
    buildLfo();
    gWinchanEffectBFrames = gWinchanEffectBTail = gWinchanFlangerPhase = gWinchanFlangerPos = 0;
    gWinchanEffectBGain                                                                    = 0.0f;
    gWinchanEffectBTailStart = gWinchanFlangerDelay = 0;
    memset(gWinchanFlangerLine, 0, sizeof gWinchanFlangerLine);

    if (int rc = openDsound())
        return initFail(rc);
    WINCHAN_ASSERT(init->hWnd);
    IDirectSound* d = gWinchanDevice;
    if (d->lpVtbl->SetCooperativeLevel(d, p->hWnd, DSSCL_NORMAL) != DS_OK)
        return initFail(kWinchanErrCoopLevel);
    DSBUFFERDESC pd = { sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, {} };
    if (d->lpVtbl->CreateSoundBuffer(d, &pd, &gWinchanPrimary, nullptr) != DS_OK)
        return initFail(kWinchanErrPrimary);
    // DirectSound accepts a format for the primary buffer only at priority level or above, so the
    // level is raised for SetFormat and lowered again after it.
    if (d->lpVtbl->SetCooperativeLevel(d, p->hWnd, DSSCL_PRIORITY) != DS_OK)
        return initFail(kWinchanErrCoopLevel);
    WORD         channels = (p->formatFlags & 2) ? 1 : 2;
    WORD         bits     = (p->formatFlags & 1) ? 8 : 16;
    WORD         block    = (WORD)(channels * bits / 8);
    WAVEFORMATEX pf       = { WAVE_FORMAT_PCM, channels, rate, rate * block, block, bits, 0 };
    if (gWinchanPrimary->lpVtbl->SetFormat(gWinchanPrimary, &pf) != DS_OK)
        return initFail(kWinchanErrFormat);
    gWinchanRate = rate;
    d->lpVtbl->SetCooperativeLevel(d, p->hWnd, DSSCL_NORMAL);
    if (gWinchanPrimary->lpVtbl->Play(gWinchanPrimary, 0, 0, DSBPLAY_LOOPING) != DS_OK)
        return initFail(kWinchanErrPlayPrimary);

    // formatFlags shape the primary buffer only. This one is always 16-bit stereo, since
    // winchanMix writes 4-byte frames.
    WAVEFORMATEX sf = { WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0 };
    DSBUFFERDESC sd = { sizeof(DSBUFFERDESC),
                        DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME,
                        gWinchanRingBytes,
                        0,
                        &sf,
                        {} };
    if (d->lpVtbl->CreateSoundBuffer(d, &sd, &gWinchanBuffer, nullptr) != DS_OK)
        return initFail(kWinchanErrBuffer);
    void* p1 = nullptr;
    DWORD n1 = 0;
    if (gWinchanBuffer->lpVtbl->Lock(gWinchanBuffer, 0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER) != DS_OK)
        return initFail(kWinchanErrLock);
    // A new buffer's contents are undefined and would be heard as noise until the first chunks are
    // copied in.
    memset(p1, 0, n1);
    gWinchanBuffer->lpVtbl->Unlock(gWinchanBuffer, p1, n1, nullptr, 0);
    gWinchanWriteOffset = 0;
    gWinchanLastPlay    = 0;
    if (gWinchanBuffer->lpVtbl->Play(gWinchanBuffer, 0, 0, DSBPLAY_LOOPING) != DS_OK)
        return initFail(kWinchanErrPlayBuffer);
    fqsndcInitialized = true;
    return 0;
}

// Tests whether a device can be opened and closes it again; a null window skips the cooperative
// level. It uses the same globals as winchanInit, so it must not run while the mixer is open:
// releaseDevice would close the live buffers too.
int winchanProbeDevice(HWND window)
{
    int rc = openDsound();
    if (rc == 0 && window &&
        gWinchanDevice->lpVtbl->SetCooperativeLevel(gWinchanDevice, window, DSSCL_NORMAL) != DS_OK)
        rc = kWinchanErrCoopLevel;
    releaseDevice();
    return rc;
}

// The handles are freed while fqsndcInitialized is still true, because winchanVoiceStop asserts
// it; the flag is cleared last.
void winchanShutdown()
{
    assertInitialized();
    for (int h = 0; h < kqsndNumChannelHandles; h++)
        freeHandle((uint8_t)h);
    releaseDevice();
    freeBuffers();
    fqsndcInitialized = false;
}

// Never waits: if a channel operation is under way the pass is skipped. The next pass makes up for
// it, since it measures from gWinchanLastPlay, as long as it comes before the cursor has gone once
// round the buffer.
int winchanPump()
{
    if (gWinchanLock.load() != 0 || !gWinchanBuffer || !gWinchanMixLock)
        return 0;
    if (!SDL_TryLockMutex(gWinchanMixLock))
        return 0;
    int rc = pumpPass();
    SDL_UnlockMutex(gWinchanMixLock);
    return rc;
}
