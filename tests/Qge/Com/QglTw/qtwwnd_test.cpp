/*
 * Feeds messages to qtwMainWndProc, first by direct calls without a window, then through an SDL
 * window and vslMainLoop. What the procedure decides is read back from vslWinMainGlobals, a global
 * shared between the tests, so each test that reads it resets it first. The loop test needs an
 * order: window and globals first, then the guard timer, then the queued key, and only then the
 * loop, which does not return until something ends it.
 */
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include "Qge/Com/QglTw/qtwapp.h"
#include "com/qge/LmIF/lmapp.h"
#include "platform/vslmain.h"
#include "platform/vsltimer.h"
#include "platform/vslwindow.h"

namespace {
// The lParam of a key message: repeat count 1 in the low word, scan code from bit 16, extended
// flag in bit 24. Plain Escape gives 0x00010001, extended Escape 0x01010001.
LPARAM keyBits(uint32_t scan, bool extended) { return LPARAM((scan << 16) | (extended ? 1u << 24 : 0u) | 1u); }

TEST(QtwMainWndProc, OnlyEscapeQuitsAndParameterTwentyTurnsItOff)
{
    struct KeyCase {
        const char* what;
        uint32_t    scan;
        bool        extended;
        uint32_t    quitKeyOff;
        uint32_t    quit;
    };
    const KeyCase kCases[] = {
        {"Escape", 0x01, false, 0, 1},
        {"Escape with the extended bit", 0x01, true, 0, 0},
        {"A", 0x1E, false, 0, 0},
        {"Escape, quit key off", 0x01, false, 1, 0},
    };
    for (const KeyCase& c : kCases) {
        vslWinMainGlobals            = VslWinMainGlobals{};
        vslWinMainGlobals.quitKeyOff = c.quitKeyOff;
        EXPECT_EQ(qtwMainWndProc(nullptr, WM_KEYDOWN, 0, keyBits(c.scan, c.extended)), 0);
        EXPECT_EQ(vslWinMainGlobals.quit, c.quit) << c.what;
    }
}

TEST(QtwMainWndProc, MinMaxInfoHoldsTheWindowSize)
{
    for (uint32_t fullscreen : {0u, 1u}) {
        vslWinMainGlobals            = VslWinMainGlobals{};
        vslWinMainGlobals.width      = 800;
        vslWinMainGlobals.height     = 600;
        vslWinMainGlobals.fullscreen = fullscreen;
        MINMAXINFO info{};
        // Odd start values show who wrote the minimum: windowed, 1 and 2 must survive; fullscreen,
        // 800 and 600 replace them.
        info.ptMinTrackSize = POINT{1, 2};
        EXPECT_EQ(qtwMainWndProc(nullptr, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
        EXPECT_EQ(info.ptMaxSize.x, 800);
        EXPECT_EQ(info.ptMaxSize.y, 600);
        EXPECT_EQ(info.ptMaxTrackSize.x, 800);
        EXPECT_EQ(info.ptMaxTrackSize.y, 600);
        EXPECT_EQ(info.ptMinTrackSize.x, fullscreen ? 800 : 1);
        EXPECT_EQ(info.ptMinTrackSize.y, fullscreen ? 600 : 2);
    }
}

TEST(QtwMainWndProc, DestroyPostsTheQuitMessage)
{
    EXPECT_EQ(qtwMainWndProc(nullptr, WM_DESTROY, 0, 0), 0);
    MSG msg;
    // PM_REMOVE also takes WM_QUIT off the queue, so it is not left for a later loop.
    ASSERT_TRUE(vslStandPeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
}

TEST(QtwMainWndProc, EscapeEndsTheLoop)
{
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    vslWinMainGlobals = VslWinMainGlobals{};
    HWND w            = vslWindowCreate("Escape", 320, 240, qtwMainWndProc, 0);
    ASSERT_NE(w, nullptr);
    vslWinMainGlobals.window = w;
    vslWindowShow(w);
    gQtwFrameLimit = 0;
    // the loop's frames bare: no engine here for the legal pictures and the menus
    gLmFirstFrame = -1;
    gQsystemMode  = kQsystemStarting;
    // should the key not end the loop, the window closes and the test fails instead of hanging
    UINT guard = vslStandTimeSetEvent(5000, 1, [](UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        SDL_Event ev       = {};
        ev.type            = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
        ev.window.windowID = SDL_WindowID(user);
        SDL_PushEvent(&ev);
    }, SDL_GetWindowID(vslWindowSdl(w)), TIME_ONESHOT);
    SDL_Event key    = {};
    key.type         = SDL_EVENT_KEY_DOWN;
    key.key.windowID = SDL_GetWindowID(vslWindowSdl(w));
    key.key.scancode = SDL_SCANCODE_ESCAPE;
    key.key.key      = SDLK_ESCAPE;
    key.key.down     = true;
    SDL_PushEvent(&key);
    const uint64_t start = SDL_GetTicks();
    vslMainLoop(0, 0);
    EXPECT_EQ(vslWinMainGlobals.quit, 1u);
    // The guard fires after 5000 ms, so a loop it ended cannot pass this limit.
    EXPECT_LT(SDL_GetTicks() - start, 4000u) << "ended by the key, not by the window's close";
    vslStandTimeKillEvent(guard);
    vslTimerShutdown();
}
}  // namespace
