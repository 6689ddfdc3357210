#pragma once
// Sound streams: up to 8 streams, each with a DirectSound buffer of its own
// on the channel manager's device, refilled from a bank's sample file on disk
// (PCM, or headerless IMA ADPCM decoded to 16-bit mono), with queued sources,
// repeats, an end countdown and fades.
#include <cstdint>

#include "Pc/qge/sound/winload.h"
#include "compat/vsldsoundtypes.h"

constexpr int kWinstrmStreams = 8;
constexpr int kWinstrmSources = 32;
constexpr int kWinstrmNodes   = 32;

enum : int {
    kWinstrmErrNoSource   = 513,
    kWinstrmErrNoStream   = 514,
    kWinstrmErrBufferSize = 516,
    kWinstrmErrNoNode     = 517,
    kWinstrmErrMismatch   = 518,
    kWinstrmErrRepeat     = 519,
};

// Flags of creation, replacement and queueing.
constexpr uint32_t kWinstrmQueueNext    = 0x001;  // queueing: right after the current source
constexpr uint32_t kWinstrmDestroyAtEnd = 0x002;  // creation
constexpr uint32_t kWinstrm11025        = 0x008;
constexpr uint32_t kWinstrm16000        = 0x010;
constexpr uint32_t kWinstrm44100        = 0x040;  // else 22050 Hz without the other rates
constexpr uint32_t kWinstrmStereo       = 0x100;
constexpr uint32_t kWinstrm8Bit         = 0x400;
constexpr uint32_t kWinstrmPcm          = 0x800;  // else IMA ADPCM

// Stream flags.
constexpr uint16_t kWinstrmInUse     = 0x8000;
constexpr uint16_t kWinstrmFresh     = 0x4000;  // the buffer holds a fill from the start of the source
constexpr uint16_t kWinstrmEnded     = 0x2000;  // the source ran out: the end countdown runs
constexpr uint16_t kWinstrmDestroyMe = 0x0002;

// Stream states.
constexpr uint8_t kWinstrmStopped = 1;
constexpr uint8_t kWinstrmPlaying = 2;
constexpr uint8_t kWinstrmPaused  = 3;

struct WinstrmSource {
    HANDLE   file;  // null: the record is free
    uint32_t size;  // data bytes
    uint16_t rate;
    uint8_t  bits;
    uint8_t  channels;
    uint32_t offset;  // of the data in the file
    uint32_t read;    // bytes read so far
    uint32_t flags;   // bit 0 IMA ADPCM
    int32_t  predictor, step, stepIndex;
};

struct WinstrmNode {
    uint32_t       repeat;  // 0 marks a free node in the pool
    WinstrmSource* source;
    WinstrmNode*   next;
};

struct WinstrmFade {
    uint32_t flags;          // bit 0 active, bit 1 stop at the end
    int32_t  level, target;  // 16.16, volume units 0-127
    int32_t  step;           // per tick
};

struct WinstrmStream {
    uint16_t            flags;
    uint8_t             state;
    uint8_t             pauseDepth;
    uint32_t            bufferBytes;
    uint32_t            refillBytes;
    uint32_t            writeOffset;
    uint32_t            lastPlay;
    uint32_t            endPosition;
    uint32_t            consumed;
    WinstrmNode         current;
    WinstrmFade         fade;
    IDirectSoundBuffer* buffer;
    uint8_t             volume;
    int8_t              pan;
    uint32_t            endCountdown;
};

extern WinstrmStream gWinstrmStreams[kWinstrmStreams];
extern WinstrmSource gWinstrmSources[kWinstrmSources];
extern const int16_t gDsVolume[128];

int  winstrmInit();
int  winstrmShutdown();
int  winstrmCreate(WinstrmStream** out, const WinloadSampleFile* file, uint32_t unused, uint32_t bytes, uint32_t flags);
void winstrmDestroy(WinstrmStream* stream);
void winstrmStart(WinstrmStream* stream);
void winstrmStop(WinstrmStream* stream);
void winstrmPause(WinstrmStream* stream, int on);
int  winstrmGetState(WinstrmStream* stream, uint8_t* state);
void winstrmSetVolumePan(WinstrmStream* stream, uint8_t volume, int8_t pan);
void winstrmFade(WinstrmStream* stream, uint32_t ms, uint8_t target, uint32_t flags);
int  winstrmReplaceSource(WinstrmStream* stream, const WinloadSampleFile* file, uint32_t flags);
int  winstrmQueueSource(WinstrmStream* stream, const WinloadSampleFile* file, uint32_t flags);
int  winstrmSetRepeat(WinstrmStream* stream, uint32_t count);
void winstrmSetFlag(WinstrmNode* node);
int  winstrmPlayOnce(const WinloadSampleFile* file, uint32_t bytes, uint8_t volume, int8_t pan);
void winstrmPauseAll(int on);
int  winstrmUpdate();
int  winstrmUpdateFades();

// Headerless IMA ADPCM, low nibble first: two samples per input byte. The
// source's predictor, step and step index carry over from call to call.
void winstrmDecodeAdpcm(WinstrmSource* source, const uint8_t* in, uint32_t bytes, int16_t* out);
