#include "Qge/Pc/qmovie.h"

// Films are decoded when the movie player lands; until then every movie is
// one that cannot be opened, which callers skip.
QMovie gQmovie;

void qmovieInit(QMovie* movie)
{
    movie->playing      = 0;
    movie->audioEnabled = 1;
}

int qmovieOpen(QMovie*, const char*) { return 0; }

void qmoviePlay(QMovie* movie, HWND, int32_t, int32_t, const RECT*) { movie->playing = 0; }

void qmovieUpdate(QMovie* movie, HDC, const RECT*) { movie->playing = 0; }

void qmovieRefillAudio(QMovie*) {}

int qmovieIsPlaying(const QMovie* movie) { return int(movie->playing); }

void qmovieShutdown(QMovie* movie) { movie->playing = 0; }
