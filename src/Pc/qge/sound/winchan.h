#pragma once
// The channel manager: 24 software mixing channels behind 64 8-bit handles,
// mixed into 16-bit stereo and pumped into a looping DirectSound buffer.
#include <atomic>
#include <cstdint>

#include "Pc/qge/sound/winload.h"
#include "compat/vsldsoundtypes.h"

constexpr int kqsndNumChannels       = 24;
constexpr int kqsndNumChannelHandles = 64;
constexpr uint8_t kWinchanNone       = 0xFF;

// Result codes besides 0.
enum : int {
    kWinchanErrLoadLibrary = 257,
    kWinchanErrNoCreate    = 258,
    kWinchanErrPlayPrimary = 259,
    kWinchanErrFormat      = 260,
    kWinchanErrCoopLevel   = 261,
    kWinchanErrPrimary     = 262,
    kWinchanErrCreate      = 263,
    kWinchanErrNoMemory    = 264,
    kWinchanErrLock        = 265,
    kWinchanErrBuffer      = 266,
    kWinchanErrPlayBuffer  = 267,
    kWinchanErrStatus      = 268,
    kWinchanErrEffect      = 269,
};

struct WinchanInitParams {
    HWND     hWnd;
    uint32_t formatFlags;  // bit 0 8-bit, bit 1 mono
    uint32_t rate;         // 0: 22050
    uint32_t chunkMs;      // 0: 50, written back
    float    echoSeconds;
};

struct WinchanEffect {
    int32_t kind;  // 0 echo, 1 flanger
    int8_t  gain;
    int32_t delayMs;
    float   a, b;
};

struct WinchanChannel {
    uint8_t              state;  // 0 free, 1 silent, 2 playing
    uint8_t              flags;  // bit 0 free at the end, bit 1 pitch at the mix rate
    uint8_t              priority;
    uint8_t              handle;
    const QsdVoice*      voice;
    const WinloadSample* sample;
    uint32_t             end;
    int32_t              step;  // 20.12
    uint32_t             position;
    uint32_t             fraction;
    uint8_t              volume;
    int8_t               pan;
    uint8_t              phase;  // 0 attack, 1 decay, 2 sustain, 3 release
    float                gainL, gainR;
    uint32_t             envCount;
    float                envLevel, envStep;
    float                attackStep, decayStep, sustainLevel, sustainStep;
};

int     winchanInit(WinchanInitParams* params);
void    winchanShutdown();
int     winchanProbeDevice(HWND window);
uint8_t winchanVoiceAlloc(const QsdVoice* voice, uint8_t priority);
void    winchanVoiceStart(uint8_t handle);
void    winchanVoiceStop(uint8_t handle, uint32_t flags);  // bit 0 cut, bit 1 free the handle
int     winchanVoiceFree(uint8_t handle);
int     winchanVoicePlay(const QsdVoice* voice, int16_t cents, uint8_t volume, int8_t pan, uint8_t priority);
void    winchanVoiceSetVolume(uint8_t handle, uint8_t volume);
void    winchanVoiceSetPan(uint8_t handle, int8_t pan);
void    winchanVoiceSetPitch(uint8_t handle, int16_t cents);
int     winchanVoiceStatus(uint8_t handle);  // 0 none, 1 silent, 2 playing, 3 releasing
const QsdVoice* winchanVoiceGetVoice(uint8_t handle);
void    winchanStopVoice(const QsdVoice* voice);
void    winchanFreeAllChannels();
int     winchanSetEffect(const WinchanEffect* effect);
int     winchanPump();
void    winchanMix(int16_t* destination, uint32_t bytes);
WinchanChannel* winchanChannelOf(uint8_t handle);
void    winchanChannelRelease(WinchanChannel* channel);
float   winchanEnvelopeStep(int32_t amount, uint32_t index);

extern WinchanChannel   gWinchanChannels[kqsndNumChannels];
extern std::atomic<int> gWinchanLock;  // raised by the main thread while it changes channels
extern uint32_t         gWinchanRate;
extern uint32_t         gWinchanChunkBytes, gWinchanRingBytes;
extern uint32_t         gWinchanWriteOffset, gWinchanLastPlay;
extern IDirectSound*       gWinchanDevice;  // the stream module creates its buffers here too
extern IDirectSoundBuffer* gWinchanBuffer;

// The mixer's steps around the sample read, shared with the smoothing mixer.
// A channel's sample value at a frame: side 0 left (or mono), 1 right.
inline int32_t winchanSampleAt(const WinchanChannel* c, uint32_t frame, int side)
{
    const WinloadSample* s      = c->sample;
    bool                 stereo = s->flags & kQsdSampleStereo;
    uint32_t             i      = stereo ? 2 * frame + (uint32_t)side : frame;
    if (s->flags & kQsdSample8Bit)
        return ((int32_t)s->data[i] - 128) * 256;
    const uint8_t* p = s->data + 2 * (size_t)i;
    return (int16_t)(p[0] | p[1] << 8);
}
// Envelope and position after the channel's value was added to the frame.
void winchanChannelAdvance(WinchanChannel* c);
// Flanger, echo and the 16-bit output of one frame's sum.
void winchanFrameOut(double left, double right, int16_t* out);
