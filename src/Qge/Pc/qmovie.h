#pragma once
// The movie player: an AVI file's frames through DrawDib onto the window, its
// sound through a waveOut device fed with up to 16 buffers of 32 KiB that are
// refilled as the device hands them back. Every call goes through the import slots.
#include <cstdint>

#include "compat/vslwin32.h"
#include "sound/vslavi.h"
#include "sound/vslwaveout.h"

constexpr int      kQmovieMaxStreams = 8;
constexpr int      kQmovieMaxBuffers = 16;
constexpr uint32_t kQmovieBufferSize = 0x8000;

struct QMovie {
    int32_t             videoIndex;  // -1 none: the first video stream with a frame decoder
    int32_t             audioIndex;  // -1 none: the first audio stream
    AviStream*          streams[kQmovieMaxStreams];
    int32_t             streamCount;
    int32_t             start, end, duration;  // ms
    int32_t             currentTime;           // ms, the movie time drawn last
    AVICOMPRESSOPTIONS  records[kQmovieMaxStreams];  // type, flags, and an audio stream's format
    AVICOMPRESSOPTIONS* recordList[kQmovieMaxStreams];
    AviGetFrame*        frames[kQmovieMaxStreams];
    HANDLE              drawDibs[kQmovieMaxStreams];
    int32_t             playing;
    uint32_t            startTick;  // when movie time 0 fell
    HWND                window;
    RECT                dest;
    int32_t             loop;
    int32_t             directDraw;
    WAVEFORMATEX*       audioFormat;
    int32_t             sampleSize;
    HWAVEOUT            device;
    uint16_t            bufferCount, queued, nextBuffer;
    WAVEHDR*            buffers[kQmovieMaxBuffers];  // each followed by its data
    int32_t             audioStart, audioCurrent, audioEnd;  // samples
    int32_t             audioReady;
    int32_t             audioEnabled;
};
extern QMovie gQmovie;

void qmovieInit(QMovie* movie);
int  qmovieOpen(QMovie* movie, const char* file);  // 1, or 0 when it cannot be played
void qmoviePlay(QMovie* movie, HWND window, int32_t directDrawFlag, int32_t loop, const RECT* rectangle);
void qmovieUpdate(QMovie* movie, HDC dc, const RECT* rectangle);
void qmovieDraw(QMovie* movie, HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t time);
int  qmovieFillAudio(QMovie* movie);
void qmovieRefillAudio(QMovie* movie);
void qmovieStop(QMovie* movie);
int  qmovieIsPlaying(const QMovie* movie);
void qmovieClose(QMovie* movie);
void qmovieShutdown(QMovie* movie);
