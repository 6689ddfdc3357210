#include "platform/vslwindow.h"

#include <SDL3/SDL.h>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "pacing/vslpacing.h"
#include "platform/vslconfig.h"
#include "platform/vslmain.h"
#include "platform/vslpadmap.h"
#include "platform/vsltime.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/waitfor.h"

namespace {
struct Call {
    UINT   message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Call> gCalls;

// The engine's window procedure in small: close goes to DefWindowProcA,
// destroy posts the quit.
LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    gCalls.push_back({message, wParam, lParam});
    if (message == WM_GETMINMAXINFO) {
        MINMAXINFO* info       = (MINMAXINFO*)lParam;
        info->ptMaxTrackSize = {1000, 700};
        info->ptMinTrackSize = {320, 240};
    }
    if (message == WM_DESTROY) {
        vslStandPostQuitMessage(0);
        return 0;
    }
    return vslStandDefWindowProcA(window, message, wParam, lParam);
}

std::vector<UINT> messagesOf(const std::vector<Call>& calls)
{
    std::vector<UINT> out;
    for (const Call& c : calls)
        out.push_back(c.message);
    return out;
}

// Messages, styles and answers are written as their Win32 numbers: the
// header's names would agree with a slip in themselves.
class VslWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
        gCalls.clear();
        window = vslWindowCreate("Test", 800, 600, recordingProc, 0);
        ASSERT_NE(window, nullptr);
        id = SDL_GetWindowID(vslWindowSdl(window));
    }

    void push(SDL_Event ev) { ASSERT_TRUE(SDL_PushEvent(&ev)); }

    void pushKey(int scancode, bool down, bool repeat, SDL_Keymod mod)
    {
        SDL_Event ev    = {};
        ev.type         = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        ev.key.windowID = id;
        ev.key.scancode = (SDL_Scancode)scancode;
        ev.key.down     = down;
        ev.key.repeat   = repeat;
        ev.key.mod      = mod;
        push(ev);
    }

    void pushWindow(SDL_EventType type)
    {
        SDL_Event ev       = {};
        ev.type            = type;
        ev.window.windowID = id;
        push(ev);
    }

    // Peeks after the pump's 1 ms gap, so the pushed events are taken.
    bool peek(MSG* msg, UINT min = 0, UINT max = 0, UINT flags = 1)
    {
        SDL_Delay(2);
        return vslStandPeekMessageA(msg, nullptr, min, max, flags) != 0;
    }

    HWND         window = nullptr;
    SDL_WindowID id     = 0;
};
}  // namespace

TEST_F(VslWindow, CreateAsksSizesThenCreatesAndLogs)
{
    EXPECT_EQ(messagesOf(gCalls), (std::vector<UINT>{0x24, 0x01}));
    int w = 0, h = 0;
    SDL_GetWindowMaximumSize(vslWindowSdl(window), &w, &h);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 700);
    SDL_GetWindowMinimumSize(vslWindowSdl(window), &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_TRUE(SDL_GetWindowFlags(vslWindowSdl(window)) & SDL_WINDOW_HIDDEN);
    EXPECT_EQ(vslWindowSdl(nullptr), nullptr);
    EXPECT_EQ(vslWindowSdl((HWND)&w), nullptr);
    EXPECT_EQ(vslWindowNative((HWND)&w), (void*)&w);

    // only a background run keeps the window from taking the focus
    EXPECT_EQ(SDL_GetHint(SDL_HINT_WINDOW_ACTIVATE_WHEN_SHOWN), nullptr);
    EXPECT_EQ(SDL_GetHint(SDL_HINT_WINDOW_ACTIVATE_WHEN_RAISED), nullptr);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE), "0");

    SDL_Window* other = nullptr;
    LogCapture  log;
    other = (SDL_Window*)vslWindowCreate("Second \"one\"", 320, 200, nullptr, 1);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(log.text(), "window: 320x200 \"Second \"one\"\" (background: never focused)\n");
    EXPECT_TRUE(SDL_GetWindowFlags(other) & SDL_WINDOW_NOT_FOCUSABLE);
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_WINDOW_ACTIVATE_WHEN_SHOWN), "0");
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_WINDOW_ACTIVATE_WHEN_RAISED), "0");

    // a tracking size counts only when it is positive both ways
    WNDPROC halfSizes = [](HWND, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message == 0x24) {
            MINMAXINFO* info     = (MINMAXINFO*)lParam;
            info->ptMaxTrackSize = {1000, 0};
            info->ptMinTrackSize = {0, 240};
        }
        return 0;
    };
    SDL_Window* half = vslWindowSdl(vslWindowCreate("Half", 400, 300, halfSizes, 0));
    ASSERT_NE(half, nullptr);
    SDL_GetWindowMaximumSize(half, &w, &h);
    EXPECT_EQ(w + h, 0);
    SDL_GetWindowMinimumSize(half, &w, &h);
    EXPECT_EQ(w + h, 0);
}

namespace {
uint64_t gClockMs;
uint64_t fakeCounter() { return gClockMs; }
}  // namespace

// Posted messages and the quit carry the tick count of their making.
TEST_F(VslWindow, MessagesCarryTheTickCount)
{
    vslTimeSetSource(fakeCounter, 1000);
    gClockMs = 0;
    vslPlatformInit();
    vslTimeSetBase(0x12340000);
    gClockMs = 15625;  // on the 1/64 s steps of the tick count
    vslWindowPost(window, WM_USER, 0, 0);
    gClockMs = 31250;
    vslStandPostQuitMessage(0);
    MSG msg;
    ASSERT_TRUE(vslStandPeekMessageA(&msg, nullptr, 0, 0, 1));
    EXPECT_EQ(msg.time, 0x12340000u + 15625);
    ASSERT_TRUE(vslStandPeekMessageA(&msg, nullptr, 0, 0, 1));
    EXPECT_EQ(msg.message, 0x12u);
    EXPECT_EQ(msg.time, 0x12340000u + 31250);
    vslTimeSetSource(nullptr, 0);
}

// The key messages and their lParam bits: repeat count 1, scan code in bits
// 16-23, bit 24 for extended codes, bit 30 previous state, bit 31 released.
TEST_F(VslWindow, KeyEventsBecomeKeyMessages)
{
    struct Case {
        int        scancode;
        bool       down, repeat;
        SDL_Keymod mod;
        UINT       message;
        uint32_t   lParam;
    };
    const Case cases[] = {
        {SDL_SCANCODE_F4, true, false, SDL_KMOD_LALT, 0x104, 0x003E0001},
        {SDL_SCANCODE_F4, false, false, SDL_KMOD_RALT, 0x105, 0xC03E0001},
        {SDL_SCANCODE_F10, true, false, SDL_KMOD_NONE, 0x104, 0x00440001},
        {SDL_SCANCODE_F10, false, false, SDL_KMOD_NONE, 0x105, 0xC0440001},
        {SDL_SCANCODE_RCTRL, true, false, SDL_KMOD_RCTRL, 0x100, 0x011D0001},
        {SDL_SCANCODE_RCTRL, false, false, SDL_KMOD_NONE, 0x101, 0xC11D0001},
        {SDL_SCANCODE_A, true, false, SDL_KMOD_SHIFT, 0x100, 0x001E0001},
        {SDL_SCANCODE_A, true, true, SDL_KMOD_SHIFT, 0x100, 0x401E0001},
        {SDL_SCANCODE_ESCAPE, true, false, SDL_KMOD_NONE, 0x100, 0x00010001},
        {SDL_SCANCODE_UP, true, false, SDL_KMOD_NONE, 0x100, 0x01480001},
    };
    for (const Case& c : cases)
        pushKey(c.scancode, c.down, c.repeat, c.mod);
    pushKey(SDL_SCANCODE_F20, true, false, SDL_KMOD_NONE);  // no DirectInput code: ignored
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scancode);
        MSG msg = {};
        ASSERT_TRUE(peek(&msg));
        EXPECT_EQ(msg.hwnd, window);
        EXPECT_EQ(msg.message, c.message);
        EXPECT_EQ(msg.wParam, 0u);
        EXPECT_EQ((uint64_t)msg.lParam, (uint64_t)c.lParam);
        EXPECT_EQ(vslStandTranslateMessage(&msg), kWinTrue);
        EXPECT_EQ(vslStandDispatchMessageA(&msg), 0);
        EXPECT_EQ(gCalls.back().message, c.message);
    }
    MSG msg;
    EXPECT_FALSE(peek(&msg));
}

// Posted messages come before input ones; removing one keeps the others in order.
TEST_F(VslWindow, QueueOrderAndFilters)
{
    pushKey(SDL_SCANCODE_A, true, false, SDL_KMOD_NONE);
    MSG msg;
    ASSERT_TRUE(peek(&msg, 0, 0, PM_NOREMOVE));  // pumps the key in
    EXPECT_EQ(msg.message, 0x100);
    std::thread audio([this] {
        EXPECT_EQ(vslWindowPost(window, 0x3BD, 1, 2), 1);
        EXPECT_EQ(vslWindowPost(window, WM_USER, 3, 4), 1);
    });
    audio.join();
    ASSERT_TRUE(peek(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, 0x3BDu);

    // A range filter skips the posted messages outside it and leaves them queued.
    ASSERT_TRUE(peek(&msg, 0x100, 0x108));
    EXPECT_EQ(msg.message, 0x100);
    EXPECT_FALSE(peek(&msg, 0x100, 0x108));
    ASSERT_TRUE(peek(&msg, WM_USER, WM_USER));
    EXPECT_EQ(msg.wParam, 3u);
    ASSERT_TRUE(peek(&msg));
    EXPECT_EQ(msg.message, 0x3BDu);
    EXPECT_EQ(msg.lParam, 2);
    EXPECT_FALSE(peek(&msg));

    // A window filter takes only that window's messages; a range from 0 is a
    // range, not "no filter".
    int other = 0;
    vslWindowPost((HWND)&other, WM_USER, 5, 0);
    vslWindowPost(window, WM_USER + 1, 6, 0);
    vslWindowPost(window, 0x100, 7, 0);
    ASSERT_TRUE(vslStandPeekMessageA(&msg, window, 0, 0, 1));
    EXPECT_EQ(msg.wParam, 6u);
    ASSERT_TRUE(vslStandPeekMessageA(&msg, nullptr, 0, 0x100, 1));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(vslStandPeekMessageA(&msg, window, 0, 0, 1));
    ASSERT_TRUE(peek(&msg));
    EXPECT_EQ(msg.hwnd, (HWND)&other);

    // The quit comes whatever the filter, once nothing matching is left, and
    // only once when removed.
    vslWindowPost(window, WM_USER, 0, 0);
    vslStandPostQuitMessage(-7);
    ASSERT_TRUE(peek(&msg, 0x100, 0x108, 0));
    EXPECT_EQ(msg.message, 0x12);
    EXPECT_EQ((intptr_t)msg.wParam, -7);
    EXPECT_EQ(msg.hwnd, nullptr);
    ASSERT_TRUE(peek(&msg));
    EXPECT_EQ(msg.message, WM_USER);
    ASSERT_TRUE(peek(&msg));
    EXPECT_EQ(msg.message, 0x12);
    EXPECT_FALSE(peek(&msg));
}

TEST_F(VslWindow, FullQueueDropsAndLogsOnce)
{
    LogCapture log;
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(vslWindowPost(window, WM_USER, (WPARAM)i, 0), 1);
    EXPECT_EQ(vslWindowPost(window, WM_USER + 1, 0, 0), 0);
    EXPECT_EQ(vslWindowPost(window, WM_USER + 2, 0, 0), 0);
    EXPECT_EQ(log.text(), "window: message queue full, message 0x401 dropped\n");
    MSG msg;
    for (int i = 0; i < 512; i++) {
        ASSERT_TRUE(vslStandPeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        ASSERT_EQ(msg.wParam, (WPARAM)i);
    }
    EXPECT_FALSE(vslStandPeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(vslWindowPost(window, WM_USER, 0, 0), 1);
}

// Another thread posts while the main thread pumps and takes: nothing is lost
// or reordered.
TEST_F(VslWindow, PostingFromAnotherThread)
{
    constexpr int     kCount = 20000;
    std::atomic<int>  posted{0};
    std::atomic<bool> stop{false};
    std::thread       audio([&] {
        for (int i = 0; i < kCount; i++)
            while (!vslWindowPost(window, WM_USER, (WPARAM)i, 0)) {
                if (stop.load())
                    return;
                std::this_thread::yield();
            }
        posted = 1;
    });
    // A lost message would leave the taker waiting: it gives up at a deadline.
    int  next    = 0;
    bool inOrder = true;
    MSG  msg;
    waitFor([&] {
        while (inOrder && next < kCount && vslStandPeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message != WM_USER)
                continue;
            inOrder = msg.wParam == (WPARAM)next;
            next++;
        }
        return !inOrder || next == kCount;
    });
    stop = true;
    audio.join();
    EXPECT_TRUE(inOrder) << "message " << next - 1 << " out of order";
    EXPECT_EQ(next, kCount);
    EXPECT_EQ(posted.load(), 1);
}

// Focus changes reach the procedure and the keyboard's seeding of held keys.
TEST_F(VslWindow, FocusMessages)
{
    vslInputSetKeyProbe([](uint8_t dik) { return dik == 0x1E ? 1 : 0; });  // A held from before
    LogCapture log;
    gCalls.clear();
    pushWindow(SDL_EVENT_WINDOW_FOCUS_GAINED);
    pushWindow(SDL_EVENT_WINDOW_FOCUS_GAINED);
    MSG msg;
    EXPECT_FALSE(peek(&msg));
    EXPECT_EQ(vslWindowActive(), 1);
    uint8_t keys[256] = {};
    vslKeyboardApplySeed(keys);
    EXPECT_EQ(keys[0x1E], 0x80);
    pushWindow(SDL_EVENT_WINDOW_FOCUS_LOST);
    EXPECT_FALSE(peek(&msg));
    EXPECT_EQ(vslWindowActive(), 0);
    keys[0x1E] = 0;
    vslKeyboardApplySeed(keys);
    EXPECT_EQ(keys[0x1E], 0);
    vslInputSetKeyProbe(nullptr);
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].message, 0x06);
    EXPECT_EQ(gCalls[0].wParam, 1);
    EXPECT_EQ(gCalls[1].message, 0x06);
    EXPECT_EQ(gCalls[1].wParam, 0);
    EXPECT_EQ(log.text(), "window: focus gained (WM_ACTIVATE WA_ACTIVE)\n"
                          "window: focus lost (WM_ACTIVATE WA_INACTIVE)\n");
}

// The close button: WM_CLOSE to the procedure, DefWindowProcA destroys, the
// procedure's WM_DESTROY posts the quit; the window then takes no more messages.
TEST_F(VslWindow, CloseSequenceEndsInQuit)
{
    pushWindow(SDL_EVENT_WINDOW_FOCUS_GAINED);
    vslWindowPost(window, WM_USER, 9, 0);
    pushWindow(SDL_EVENT_WINDOW_CLOSE_REQUESTED);
    LogCapture log;
    gCalls.clear();
    MSG msg;
    ASSERT_TRUE(peek(&msg));
    EXPECT_EQ(msg.message, WM_USER);  // queued before the close, still readable
    EXPECT_EQ(messagesOf(gCalls),
              (std::vector<UINT>{0x06, 0x10, 0x06, 0x02, 0x82}));
    EXPECT_EQ(gCalls[2].wParam, 0);
    EXPECT_TRUE(log.has("window: destroyed (WM_CLOSE -> WM_DESTROY), WM_QUIT posted\n"));
    EXPECT_TRUE(SDL_GetWindowFlags(vslWindowSdl(window)) & SDL_WINDOW_HIDDEN);
    EXPECT_EQ(vslWindowActive(), 0);

    EXPECT_EQ(vslWindowPost(window, WM_USER, 0, 0), 0);
    EXPECT_EQ(vslWindowPost(nullptr, WM_USER, 0, 0), 1);
    size_t calls = gCalls.size();
    vslStandDispatchMessageA(&msg);
    vslWindowDestroy(window);
    EXPECT_EQ(gCalls.size(), calls);
    ASSERT_TRUE(peek(&msg));
    EXPECT_EQ(msg.hwnd, nullptr);
    ASSERT_TRUE(peek(&msg));
    EXPECT_EQ(msg.message, 0x12);
    EXPECT_FALSE(peek(&msg));
}

TEST_F(VslWindow, DestroyWithoutQuitSaysSo)
{
    LogCapture log;
    gCalls.clear();
    vslWindowDestroy(nullptr);
    EXPECT_TRUE(gCalls.empty());
    WNDPROC quiet = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; };
    HWND    w     = vslWindowCreate("Quiet", 100, 100, quiet, 0);
    log.clear();
    vslWindowDestroy(w);
    EXPECT_EQ(log.text(), "window: destroyed (WM_CLOSE -> WM_DESTROY)\n");
}

// Answers: a hook's own, or as for a closed box (escape button, else the
// default one) when it declines; the quit question skips the box by default.
TEST_F(VslWindow, MessageBoxAnswers)
{
    static int         hookAnswer;
    static std::string hookText;
    vslWindowSetMessageBoxHook([](const char* text, const char*, UINT) {
        hookText = text ? text : "(null)";
        return hookAnswer;
    });
    struct Case { UINT type; int hook; int want; };
    const Case cases[] = {
        {0x0, -1, 1},
        {0x1, -1, 2},
        {0x2, -1, 3},
        {0x202, -1, 5},
        {0x3, -1, 2},
        {0x104, -1, 7},
        {0x304, -1, 6},  // no fourth button: the first is the default
        {0x5, -1, 2},
        {0x6, -1, 2},
        {0x206, -1, 2},  // the escape button, not the default one
        {0x4, 7, 7},
        {0x10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        hookAnswer = c.hook;
        LogCapture log;
        EXPECT_EQ(vslStandMessageBoxA(window, "Text", "Cap", c.type), c.want);
        char want[80];
        snprintf(want, sizeof want, "window: message box \"Text\" (type 0x%x): %d\n", c.type, c.want);
        EXPECT_EQ(log.text(), want);
    }

    TempDir dir;
    {
        std::string ini = dir.write("a.ini", "");
        EnvVar      env("VSL_CONFIG", ini.c_str());
        vslConfigReset();
        hookText.clear();
        LogCapture log;
        EXPECT_EQ(vslStandMessageBoxA(window, "Do you want to quit the game?", "Vastrel", 0x10124), 6);
        EXPECT_TRUE(log.has("window: quit prompt answered Yes without a box ([ui] confirm_quit = 0)\n"));
        EXPECT_EQ(hookText, "");
        // the question is its text and its type together
        hookAnswer = 7;
        EXPECT_EQ(vslStandMessageBoxA(window, "Do you want to quit the game?", "Vastrel", 0x4), 7);
        EXPECT_EQ(hookText, "Do you want to quit the game?");
        EXPECT_EQ(vslStandMessageBoxA(window, "Quit?", "Vastrel", 0x10124), 7);
        EXPECT_EQ(hookText, "Quit?");
    }
    {
        std::string ini = dir.write("b.ini", "[ui]\nconfirm_quit = 1\n");
        EnvVar      env("VSL_CONFIG", ini.c_str());
        vslConfigReset();
        hookAnswer = -1;
        EXPECT_EQ(vslStandMessageBoxA(window, "Do you want to quit the game?", "Vastrel", 0x10124), 7);
        EXPECT_EQ(hookText, "Do you want to quit the game?");
    }
    {
        // a vanilla start asks, as the 32-bit game did
        std::string ini = dir.write("v.ini", "[general]\nvanilla = 1\n");
        EnvVar      env("VSL_CONFIG", ini.c_str());
        vslConfigReset();
        hookText.clear();
        hookAnswer = -1;
        EXPECT_EQ(vslStandMessageBoxA(window, "Do you want to quit the game?", "Vastrel", 0x10124), 7);
        EXPECT_EQ(hookText, "Do you want to quit the game?");
    }
    // only 0 answers without asking
    for (const char* value : {"2", "-1"}) {
        SCOPED_TRACE(value);
        std::string ini = dir.write("c.ini", std::string("[ui]\nconfirm_quit = ") + value + "\n");
        EnvVar      env("VSL_CONFIG", ini.c_str());
        vslConfigReset();
        hookText.clear();
        hookAnswer = 7;
        LogCapture log;
        EXPECT_EQ(vslStandMessageBoxA(window, "Do you want to quit the game?", "Vastrel", 0x10124), 7);
        EXPECT_EQ(hookText, "Do you want to quit the game?");
        EXPECT_FALSE(log.has("without a box")) << log.text();
    }
    vslConfigReset();
}

TEST_F(VslWindow, HeadlessDriverShowsNoBox)
{
    EnvVar     gpu("VSL_GPU", "sdl");  // not a headless run: the driver alone decides
    LogCapture log;
    EXPECT_EQ(vslStandMessageBoxA(window, "Hello", nullptr, 0x0), 1);
    EXPECT_EQ(vslStandMessageBoxA(nullptr, nullptr, nullptr, 0x104), 7);
    EXPECT_EQ(log.text(), "window: headless video driver, message box \"Hello\" not shown\n"
                          "window: message box \"Hello\" (type 0x0): 1\n"
                          "window: headless video driver, message box \"\" not shown\n"
                          "window: message box \"\" (type 0x104): 7\n");
}

TEST_F(VslWindow, SmallStandIns)
{
    LogCapture log;
    EXPECT_EQ(vslStandShowCursor(0), -1);
    EXPECT_EQ(vslStandShowCursor(0), -2);
    EXPECT_EQ(vslStandShowCursor(1), -1);
    EXPECT_FALSE(SDL_CursorVisible());
    EXPECT_EQ(vslStandShowCursor(1), 0);
    EXPECT_TRUE(SDL_CursorVisible());

    RECT r = {1, 2, 3, 4};
    EXPECT_EQ(vslStandAdjustWindowRect(&r, 0xCF0000, 0), kWinTrue);
    EXPECT_EQ(r.left + r.top + r.right + r.bottom, 10);
    EXPECT_EQ(vslStandClipCursor(nullptr), kWinTrue);
    EXPECT_EQ(vslStandClipCursor(&r), kWinTrue);
    EXPECT_EQ(vslStandClipCursor(&r), kWinTrue);

    vslWindowSetInstance((HINSTANCE)0x1000000);
    EXPECT_EQ(vslStandGetWindowLongA(window, -6), 0x1000000);
    EXPECT_EQ(vslStandGetWindowLongA(window, -16), 0);
    EXPECT_EQ(vslStandGetWindowLongA(window, -20), 0);

    EXPECT_EQ(vslStandSetWindowTextA(window, "New title"), kWinTrue);
    EXPECT_STREQ(SDL_GetWindowTitle(vslWindowSdl(window)), "New title");
    EXPECT_EQ(vslStandSetWindowTextA(window, nullptr), kWinTrue);
    EXPECT_STREQ(SDL_GetWindowTitle(vslWindowSdl(window)), "");
    EXPECT_EQ(vslStandSetWindowTextA(nullptr, "x"), kWinFalse);

    MSG other = {(HWND)&r, WM_USER, 0, 0, 0, {0, 0}, 0};
    gCalls.clear();
    EXPECT_EQ(vslStandDispatchMessageA(&other), 0);
    EXPECT_TRUE(gCalls.empty());
    for (UINT m : {WM_CHAR, WM_USER, WM_ACTIVATE}) {
        other.message = m;
        EXPECT_EQ(vslStandTranslateMessage(&other), kWinFalse);
    }
    EXPECT_EQ(log.text(), "window: ClipCursor with a rectangle ignored\n"
                          "window: ClipCursor with a rectangle ignored\n"
                          "window: GetWindowLongA(-16) not supported, 0\n");
}

TEST_F(VslWindow, ShowAndFullScreen)
{
    LogCapture log;
    vslWindowShow(window);
    EXPECT_FALSE(SDL_GetWindowFlags(vslWindowSdl(window)) & SDL_WINDOW_HIDDEN);
    vslWindowSetFullscreen(window);
    int w = -1, h = -1;
    SDL_GetWindowMaximumSize(vslWindowSdl(window), &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(log.has("full screen failed"));

    HWND bg = vslWindowCreate("Bg", 200, 100, nullptr, 1);
    log.clear();
    vslWindowSetFullscreen(bg);
    EXPECT_EQ(log.text(), "window: full screen mode, background run: a borderless window instead\n");
}

namespace {
uint32_t gScriptFrame;
uint32_t scriptFrames() { return gScriptFrame; }
}  // namespace

// While a script runs, the pump turns its changes into key messages and real keys are ignored.
TEST_F(VslWindow, ScriptedKeysBecomeKeyMessages)
{
    vslPacingSetFrameSource(scriptFrames);
    // 0x80, the first code with bit 24, held with the right Alt key
    EnvVar script("VSL_KEYS", "f1:a+0x38,f3:enter,f6:0x80+0xb8");
    ASSERT_EQ(vslKeysInstall(), 1);
    struct Step {
        uint32_t              frame;
        std::vector<uint32_t> messages;  // message and lParam in turn
    };
    const Step steps[] = {
        {0, {}},
        {1, {0x104, 0x001E0001, 0x104, 0x00380001}},
        {2, {}},
        {3, {0x100, 0x001C0001, 0x101, 0xC01E0001, 0x101, 0xC0380001}},
        {5, {0x101, 0xC01C0001}},
        {6, {0x104, 0x01000001, 0x104, 0x01380001}},
        {8, {0x101, 0xC1000001, 0x101, 0xC1380001}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.frame);
        gScriptFrame = s.frame;
        pushKey(SDL_SCANCODE_B, true, false, SDL_KMOD_NONE);
        std::vector<uint32_t> got;
        MSG                   msg;
        while (peek(&msg)) {
            got.push_back(msg.message);
            got.push_back((uint32_t)msg.lParam);
        }
        EXPECT_EQ(got, s.messages);
    }
    vslPacingSetFrameSource(nullptr);
}

// A scripted run shows no box: yes to a yes/no question, cancel where there
// is a cancel beside them, OK to the rest.
TEST_F(VslWindow, ScriptedRunAnswersBoxesItself)
{
    EnvVar script("VSL_KEYS", "f1:a");
    ASSERT_EQ(vslKeysInstall(), 1);
    vslWindowSetMessageBoxHook([](const char*, const char*, UINT) { return 4; });
    struct Case { UINT type; int want; };
    const Case cases[] = {
        {0x134, 6},
        {0x3, 2},
        {0x10, 1},
        {0x1, 1},
        {0x2, 1},
        {0x5, 1},
        {0x6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        LogCapture log;
        EXPECT_EQ(vslStandMessageBoxA(window, "Go on?", "Cap", c.type), c.want);
        EXPECT_EQ(log.text(), "VSL_KEYS: message box \"Go on?\" answered " + std::to_string(c.want) + "\n");
    }
    LogCapture log;
    EXPECT_EQ(vslStandMessageBoxA(window, nullptr, nullptr, 0x0), 1);
    EXPECT_EQ(log.text(), "VSL_KEYS: message box \"\" answered 1\n");
    vslWindowSetMessageBoxHook(nullptr);
}

// SDL counts holds on its video in 8 bits: asking for the screen's size
// again and again must not wrap the count and restart the video under the
// window.
TEST_F(VslWindow, AskingTheScreenSizeOftenLeavesTheWindowStanding)
{
    SDL_Window* sdl = vslWindowSdl(window);
    for (int i = 0; i < 300; i++) {
        int32_t w = 0, h = 0;
        vslVideoSize(&w, &h, 640, 480);  // the settings leave both to the screen
        ASSERT_GT(w, 0);
    }
    EXPECT_EQ(SDL_GetWindowID(sdl), id) << "the window is still there";
}
