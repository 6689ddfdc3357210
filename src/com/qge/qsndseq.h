#pragma once
// The sequencer: up to 32 tracks that play the track definitions of the sound
// banks, one tick at a time, each note on a channel of its own.
#include <cstdint>

#include "Pc/qge/sound/winload.h"

constexpr uint8_t kqsndSeqMaxTracks = 32;
constexpr int     kqsndSeqMaxNotes  = 64;
constexpr uint8_t kqsndSeqNone      = 0xFF;

// Track flags.
constexpr uint16_t kqsndSeqFlagDestroy    = 0x0004;  // destroyed when it stops running
constexpr uint16_t kqsndSeqFlagLoop       = 0x0800;  // an end event starts it again
constexpr uint16_t kqsndSeqFlagGroupMuted = 0x1000;
constexpr uint16_t kqsndSeqFlagMuted      = 0x2000;
constexpr uint16_t kqsndSeqFlagPending    = 0x4000;
constexpr uint16_t kqsndSeqFlagInUse      = 0x8000;

constexpr uint8_t kqsndNoteEventFlagActive = 1;
constexpr uint8_t kqsndNoteEventFlagSilent = 2;  // no channel

// Events processed by one track in one tick at most: a loop of events that
// takes no time goes on at the next tick instead of holding the main thread.
constexpr int kqsndSeqEventsPerTick = 1024;

typedef void (*QsndSeqEndFn)(uintptr_t user, uint8_t p1, uint8_t p2);

// The decoded form of one event.
struct QsndSeqEvent {
    uint8_t  kind;  // 0 note, 8 note at the last velocity, 0x10 controller, 0x18 end, 0x30 jump, else none
    uint32_t wait;  // ms
    uint32_t duration;
    uint8_t  p1, p2;
    uint32_t offset;  // of a jump
};

int     qsndSeqReset();
uint8_t qsndSeqCreate(const WinloadTrackDef* definition, uint16_t flags);
uint8_t qsndSeqPlayOnce(const WinloadTrackDef* definition, uint8_t volume, int8_t pan);
void    qsndSeqDestroy(uint8_t hTrack);
void    qsndSeqStopAll();
int     qsndSeqStart(uint8_t hTrack);
int     qsndSeqStop(uint8_t hTrack);
int     qsndSeqPause(uint8_t hTrack);
int     qsndSeqMute(uint8_t hTrack, int on);
int     qsndSeqSetGroupMute(uint8_t hTrack, int on);
int     qsndSeqSetMode(uint8_t hTrack, int mode);
int     qsndSeqSetTempo(uint8_t hTrack, float factor);
int     qsndSeqSetVolume(uint8_t hTrack, uint8_t volume, int8_t pan);
int     qsndSeqSetLoop(uint8_t hTrack, int on);
int     qsndSeqSetEndCallback(uint8_t hTrack, QsndSeqEndFn fn, uintptr_t user);
int     qsndSeqGetStatus(uint8_t hTrack);  // 2 running, 1 stopped, 3 paused, 4 otherwise
int     qsndSeqUpdate();

// Decodes the event at an offset of the definition's event data; the offset
// moves past it. 0 when the event does not lie wholly inside the data.
int qsndSeqDecodeEvent(const WinloadTrackDef* definition, uint32_t* at, QsndSeqEvent* event);
