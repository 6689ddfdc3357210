#pragma once
#include <cstdint>

#include "compat/vslwin32.h"

// The movie player's one state record.
struct QMovie {
    uint32_t playing;
    uint32_t audioEnabled;
};
extern QMovie gQmovie;

void qmovieInit(QMovie* movie);
int  qmovieOpen(QMovie* movie, const char* file);  // 1, or 0 when it cannot be played
void qmoviePlay(QMovie* movie, HWND window, int32_t directDrawFlag, int32_t loop, const RECT* rectangle);
void qmovieUpdate(QMovie* movie, HDC dc, const RECT* rectangle);
void qmovieRefillAudio(QMovie* movie);
int  qmovieIsPlaying(const QMovie* movie);
void qmovieShutdown(QMovie* movie);
