/*
 * Plays a movie in a loop of its own that blocks the caller, and shows the engine's error,
 * assertion and quit boxes. The loop pumps window messages itself, refills audio when a buffer
 * finishes, and advances the picture between messages. A fresh pad press, the end of the movie or
 * a program quit stops it, and a short drain follows before control returns.
 */
#include "Qge/Com/QglTw/qtwmovie.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Pc/qmovie.h"
#include "Qge/Pc/qpad.h"
#include "platform/vslcrt.h"
#include "platform/vslcrtfmt.h"
#include "platform/vsllog.h"
#include "platform/vslmain.h"
#include "platform/vsltime.h"
#include "platform/vslwindow.h"

namespace {
constexpr char kCaption[] = "Tessel(tm) Application Error";
constexpr int  kPathSize  = 260;

char gAssertText[1024];

// Requires a button that is both down and changed since the last poll. One held since before the
// movie does not abort it, nor does a release, where the button is no longer down.
bool padAborts(const QpadDevice* pad) { return pad && pad->buttons && (pad->buttons & pad->changed); }

}  // namespace

int qtwPlayMovie(const char* path)
{
    char copy[kPathSize];
    if (!path || std::strlen(path) >= sizeof copy)
        return 1;  // no such movie
    std::strcpy(copy, path);
    errno   = 0;
    FILE* f = crtFopen(copy, "rb");
    if (!f) {
        // skipped, as a missing movie is, but never without a word
        vslLog("movie: %s: %s, not played\n", copy, errno ? std::strerror(errno) : "no such file");
        return 1;
    }
    crtFclose(f);
    // Tested after the file check, so a missing movie is logged even when movies are turned off.
    if (gNoMovies)
        return vslWinMainGlobals.quit ? 0 : 1;

    qmovieInit(&gQmovie);
    if (!qmovieOpen(&gQmovie, copy))
        return 1;
    qmoviePlay(&gQmovie, vslWinMainGlobals.window, int32_t(vslWinMainGlobals.fullscreen), 0, nullptr);

    uint32_t last  = vslStandTimeGetTime();
    bool     abort = false;
    do {
        MSG msg;
        if (vslStandPeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                crtExit(-1);
            if (msg.message == MM_WOM_DONE) {
                gQdebugPrint("Movie : Audio Tick\n");
                // Handled here rather than dispatched, because each finished sound buffer has to
                // be refilled for playback to continue.
                qmovieRefillAudio(&gQmovie);
            } else {
                vslStandTranslateMessage(&msg);
                vslStandDispatchMessageA(&msg);
            }
        } else if (uint32_t(vslStandTimeGetTime() - last) < 40) {
            vslStandSleep(1);
        } else {
            last = vslStandTimeGetTime();
            qmovieUpdate(&gQmovie, nullptr, nullptr);
            qpadPoll();
            abort = padAborts(qpadGetDevice(0)) || padAborts(qpadGetDevice(1));
            vslStandSleep(1);
            if (abort)
                gQdebugPrint("Movie : Key Abort\n");
        }
    } while (!abort && !vslWinMainGlobals.quit && qmovieIsPlaying(&gQmovie));
    gQdebugPrint("Movie : Done Playing\n");
    qmovieShutdown(&gQmovie);

    // the button that skipped the movie must not reach the game
    const uint32_t t0 = vslStandTimeGetTime();
    while (uint32_t(vslStandTimeGetTime() - t0) < 500) {
        vslStandSleep(20);
        // Polling throughout the half second uses up the press, so the game does not see it as a
        // new change.
        qpadPoll();
        MSG msg;
        if (!vslStandPeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) || msg.message == MM_WOM_DONE)
            continue;
        // the drain does not stop for a quit, but dispatching would lose it (it has
        // no window): it is put back for the main loop, which ends the program
        if (msg.message == WM_QUIT) {
            vslStandPostQuitMessage(int(msg.wParam));
            continue;
        }
        vslStandTranslateMessage(&msg);
        vslStandDispatchMessageA(&msg);
    }
    return vslWinMainGlobals.quit ? 0 : 1;
}

void qtwApplicationError(const char* text) { vslStandMessageBoxA(nullptr, text, kCaption, 0x42010); }

void qtwEpicFail(const char* why, const char* file, int32_t line, const char* function)
{
    if (function)
        crtSnprintf(gAssertText, sizeof gAssertText,
                    "***ASSERT***\n\nFunc:%s\nFile:%s\nLine:%d\nWhy:%s\n\nDo you wish to debug the application?\n"
                    "('Cancel' will terminate the application, 'No' will continue)",
                    function, file, line, why);
    else
        crtSnprintf(gAssertText, sizeof gAssertText,
                    "***ASSERT***\n\nFile:%s\nLine:%d\nWhy:%s\n\nDo you wish to debug the application?\n"
                    "('Cancel' will terminate the application, 'No' will continue)",
                    file, line, why);
    // Cancel only posts a quit message, so this function still returns and the caller carries on
    // until a message loop sees the quit. No returns without doing anything.
    switch (vslStandMessageBoxA(nullptr, gAssertText, kCaption, 0x42013)) {
    case IDCANCEL: vslStandPostQuitMessage(0); break;
    case IDYES: vslStandDebugBreak(); break;
    default: break;
    }
}

int qtwConfirmQuit()
{
    return vslStandMessageBoxA(vslWinMainGlobals.window, "Do you want to quit the game?", "Vastrel", 0x10124) == IDYES
               ? 1
               : 0;
}
