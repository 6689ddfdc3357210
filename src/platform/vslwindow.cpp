/*
 * Puts one SDL window behind Win32-style calls for windows, messages and message boxes. Each pump
 * drains SDL's events: key changes become messages in a ring queue, while focus and close events
 * call the window procedure directly. vslStandPeekMessageA pumps and then hands out queued
 * messages, and vslStandDispatchMessageA passes them back to the same procedure. The ring is
 * shared with posting threads under a spin lock, and the window pointer and its destroyed flag are
 * atomics; the remaining state is plain and unlocked. Until vslWindowCreate has stored the window
 * and procedure, pumping and procedure calls do nothing.
 */
#include "platform/vslwindow.h"

#include <SDL3/SDL.h>
#include <atomic>
#include <cstring>

#include "pacing/vslpacing.h"
#include "platform/vslconfig.h"
#include "platform/vsldialog.h"
#include "platform/vsllog.h"
#include "platform/vslpadmap.h"
#include "platform/vsltime.h"

namespace {
constexpr uint32_t kQueueSize  = 512;
// Peeks less than 1 ms after the last pump skip SDL and look at the queue alone, so a tight peek
// loop stays cheap.
constexpr uint64_t kPumpGapNs  = 1000000;
constexpr UINT     kQuitType   = 0x10124;
const char         kQuitText[] = "Do you want to quit the game?";

// The input tag decides the order of delivery: vslStandPeekMessageA searches the posted entries
// first and the input entries after them.
struct QueuedMessage {
    MSG      msg;
    uint32_t input;  // 0 posted, 1 input
};

// Posting threads read the window and its destroyed flag without the queue lock.
std::atomic<SDL_Window*> gWindow;
// Set once the destroy messages are through. gWindow keeps its pointer, so the handle still counts
// as the game window, but posts to it and procedure calls then return 0.
std::atomic<bool>        gDestroyed;
WNDPROC                  gProc;
bool                     gActive;
bool                     gBackground;
HINSTANCE                gInstance;
VslMessageBoxHook        gBoxHook;

// Ring buffer: gHead is the oldest entry and the next free slot is (gHead + gCount) % kQueueSize.
// With head 510 and count 3 the next message goes to slot 1. Touch all three under gQueueLock.
QueuedMessage     gQueue[kQueueSize];
uint32_t          gHead;
uint32_t          gCount;
SDL_SpinLock      gQueueLock;
std::atomic<bool> gOverflowLogged;

// Quit is a flag and not a queue entry, so a full queue can't drop it and matching messages still
// waiting go out first.
bool     gQuitPosted;
int      gQuitCode;
int      gCursorCount;
uint64_t gLastPump;
// Lets the first unforced pump through whatever the clock says, as gLastPump holds no real time
// yet.
bool     gPumped;
uint8_t  gScriptKeys[256];
bool     gLongWarned;

bool isGame(HWND window) { return window && window == (HWND)gWindow.load(); }

// Runs without the queue lock held, so the procedure may post messages from inside the call.
LRESULT callProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!gProc || gDestroyed.load())
        return 0;
    return gProc((HWND)gWindow.load(), message, wParam, lParam);
}

// Returns 1 when queued, 0 when the game window is destroyed or the ring is full. A full ring
// drops the new message and keeps the old ones.
int post(HWND window, UINT message, WPARAM wParam, LPARAM lParam, uint32_t input)
{
    if (isGame(window) && gDestroyed.load())
        return 0;
    SDL_LockSpinlock(&gQueueLock);
    if (gCount == kQueueSize) {
        SDL_UnlockSpinlock(&gQueueLock);
        // The exchange lets one thread log the overflow, once per process; the lock is released
        // before that.
        if (!gOverflowLogged.exchange(true))
            vslLog("window: message queue full, message 0x%x dropped\n", message);
        return 0;
    }
    QueuedMessage& e = gQueue[(gHead + gCount) % kQueueSize];
    e.msg          = MSG{window, message, wParam, lParam, vslGetTickCount(), {0, 0}, 0};
    e.input        = input;
    gCount++;
    SDL_UnlockSpinlock(&gQueueLock);
    return 1;
}

void postKey(uint8_t code, bool down, bool repeat, bool alt)
{
    UINT message;
    if (alt || code == 0x44)
        message = down ? WM_SYSKEYDOWN : WM_SYSKEYUP;
    else
        message = down ? WM_KEYDOWN : WM_KEYUP;
    // Builds the Win32 key lParam: repeat count 1, the low seven bits of the code at bit 16, the
    // extended flag at bit 24, previously down at bit 30, release at bit 31. Code 0xC8 gives
    // 0x01480001 on the first press and 0xC1480001 on release. wParam stays 0, so receivers must
    // read the code from lParam.
    uint32_t bits = 1u | ((uint32_t)(code & 0x7F) << 16);
    if (code >= 0x80)
        bits |= 1u << 24;
    if (!down || repeat)
        bits |= 1u << 30;
    if (!down)
        bits |= 1u << 31;
    post((HWND)gWindow.load(), message, 0, (LPARAM)bits, 1);
}

void logActivate(bool active)
{
    vslLog("window: %s (WM_ACTIVATE %s)\n", active ? "focus gained" : "focus lost",
           active ? "WA_ACTIVE" : "WA_INACTIVE");
}

void loseFocus()
{
    // Cleared before the procedure runs, so vslWindowActive already answers 0 during WM_ACTIVATE.
    gActive = false;
    logActivate(false);
    vslInputFocusLost();
    callProc(WM_ACTIVATE, WA_INACTIVE, 0);
}

void destroyWindow()
{
    if (!gWindow.load() || gDestroyed.load())
        return;
    if (gActive)
        loseFocus();
    callProc(WM_DESTROY, 0, 0);
    callProc(WM_NCDESTROY, 0, 0);
    // Must follow the two messages above, because callProc sends nothing once the flag is set. The
    // SDL window is hidden, not freed.
    gDestroyed.store(true);
    SDL_HideWindow(gWindow.load());
    vslLog("window: destroyed (WM_CLOSE -> WM_DESTROY)%s\n", gQuitPosted ? ", WM_QUIT posted" : "");
}

void scriptedKeys()
{
    uint8_t keys[256] = {};
    vslKeysFillState(keys, 256);
    // Alt comes from the new snapshot: pressing Alt is itself sent as a system key, while
    // releasing the last Alt goes out as a plain WM_KEYUP.
    bool alt = (keys[0x38] | keys[0xB8]) != 0;
    for (int code = 1; code < 256; code++)
        if ((keys[code] ^ gScriptKeys[code]) & 0x80)
            postKey((uint8_t)code, keys[code] != 0, false, alt);
    memcpy(gScriptKeys, keys, sizeof keys);
}

void handleEvent(const SDL_Event& ev, SDL_WindowID id)
{
    switch (ev.type) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: {
        // While a key script runs, real key events are discarded; pump calls scriptedKeys instead.
        if (vslKeysScripted())
            return;
        uint8_t code = (uint8_t)vslDikFromScancode(ev.key.scancode);
        if (code)
            postKey(code, ev.key.down, ev.key.repeat, (ev.key.mod & SDL_KMOD_ALT) != 0);
        return;
    }
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
        if (ev.window.windowID != id || gActive)
            return;
        gActive = true;
        logActivate(true);
        vslInputFocusGained();
        callProc(WM_ACTIVATE, WA_ACTIVE, 0);
        return;
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        if (ev.window.windowID == id && gActive)
            loseFocus();
        return;
    // The procedure decides: the window goes away if it hands WM_CLOSE on to
    // vslStandDefWindowProcA or destroys the window itself.
    case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
        if (ev.window.windowID == id)
            callProc(WM_CLOSE, 0, 0);
        return;
    default:
        return;
    }
}

void pump(bool forced)
{
    SDL_Window* window = gWindow.load();
    if (!window || gDestroyed.load())
        return;
    uint64_t now = SDL_GetTicksNS();
    if (!forced && gPumped && now - gLastPump < kPumpGapNs)
        return;
    gLastPump = now;
    gPumped   = true;
    SDL_WindowID id = SDL_GetWindowID(window);
    SDL_PumpEvents();
    SDL_Event ev;
    // The flag is tested before each event because handling one may destroy the window. Event
    // types that handleEvent doesn't know are removed and dropped here.
    while (!gDestroyed.load() && SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST) == 1)
        handleEvent(ev, id);
    if (vslKeysScripted() && !gDestroyed.load())
        scriptedKeys();
}

// A null window accepts messages for any handle, and 0 for both limits accepts any message;
// otherwise both limits are inclusive.
bool matches(const MSG& m, HWND window, UINT min, UINT max)
{
    if (window && m.hwnd != window)
        return false;
    return (min == 0 && max == 0) || (min <= m.message && m.message <= max);
}
}  // namespace

HWND vslWindowCreate(const char* title, int width, int height, WNDPROC proc, int background)
{
    gBackground = background != 0;
    if (gBackground) {
        SDL_SetHint(SDL_HINT_WINDOW_ACTIVATE_WHEN_SHOWN, "0");
        SDL_SetHint(SDL_HINT_WINDOW_ACTIVATE_WHEN_RAISED, "0");
    }
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // one hold on SDL's video for all windows (see vslVideoSize)
    static bool videoHeld;
    if (!videoHeld && !SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        vslLog("window: SDL_InitSubSystem(VIDEO) failed: %s\n", SDL_GetError());
        vslLog("window: no display: run it in a desktop session (DISPLAY or WAYLAND_DISPLAY set), or headless with "
               "VSL_GPU=null\n");
        return nullptr;
    }
    videoHeld = true;
    SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    if (gBackground)
        flags |= SDL_WINDOW_NOT_FOCUSABLE;
    SDL_Window* window = SDL_CreateWindow(title, width, height, flags);
    if (!window) {
        vslLog("window: SDL_CreateWindow failed: %s\n", SDL_GetError());
        return nullptr;
    }
    // The globals are set before the messages below because callProc reads them, and the procedure
    // may use the window during WM_CREATE.
    gWindow.store(window);
    gProc = proc;
    gDestroyed.store(false);
    gActive = false;

    if (gProc) {
        // Starts zeroed, so a procedure that leaves the sizes alone sets no limits.
        MINMAXINFO info = {};
        callProc(WM_GETMINMAXINFO, 0, (LPARAM)&info);
        if (info.ptMaxTrackSize.x > 0 && info.ptMaxTrackSize.y > 0)
            SDL_SetWindowMaximumSize(window, info.ptMaxTrackSize.x, info.ptMaxTrackSize.y);
        if (info.ptMinTrackSize.x > 0 && info.ptMinTrackSize.y > 0)
            SDL_SetWindowMinimumSize(window, info.ptMinTrackSize.x, info.ptMinTrackSize.y);
        callProc(WM_CREATE, 0, 0);
    }
    vslLog("window: %dx%d \"%s\"%s\n", width, height, title ? title : "",
           gBackground ? " (background: never focused)" : "");
    return (HWND)window;
}

void vslWindowSetFullscreen(HWND window)
{
    if (!isGame(window))
        return;
    SDL_Window* w = (SDL_Window*)window;
    // Zero lifts the limits set at creation, which could otherwise hold the window below the
    // screen's size.
    SDL_SetWindowMaximumSize(w, 0, 0);
    SDL_SetWindowMinimumSize(w, 0, 0);
    if (gBackground) {
        SDL_SetWindowBordered(w, false);
        SDL_SetWindowResizable(w, false);
        vslLog("window: full screen mode, background run: a borderless window instead\n");
        return;
    }
    if (!SDL_SetWindowFullscreenMode(w, nullptr) || !SDL_SetWindowFullscreen(w, true))
        vslLog("window: full screen failed: %s\n", SDL_GetError());
}

void vslWindowShow(HWND window)
{
    if (!isGame(window))
        return;
    SDL_ShowWindow((SDL_Window*)window);
    // A background run would also sink the window to the bottom of the window
    // order; there is no call for that here outside Windows.
    pump(true);
}

void vslWindowDestroy(HWND window)
{
    if (isGame(window))
        destroyWindow();
}

int vslWindowPost(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return post(window, message, wParam, lParam, 0);
}

SDL_Window* vslWindowSdl(HWND window) { return isGame(window) ? (SDL_Window*)window : nullptr; }

void* vslWindowNative(HWND window)
{
    // Other handles pass through unchanged. The game window yields its Win32 handle, or null where
    // SDL's video driver has none.
    if (!isGame(window))
        return window;
    return SDL_GetPointerProperty(SDL_GetWindowProperties((SDL_Window*)window), SDL_PROP_WINDOW_WIN32_HWND_POINTER,
                                  nullptr);
}

int  vslWindowActive() { return gActive ? 1 : 0; }
void vslWindowSetInstance(HINSTANCE instance) { gInstance = instance; }
void vslWindowSetMessageBoxHook(VslMessageBoxHook hook) { gBoxHook = hook; }

BOOL vslStandPeekMessageA(MSG* msg, HWND window, UINT min, UINT max, UINT flags)
{
    pump(false);
    bool found = false;
    SDL_LockSpinlock(&gQueueLock);
    for (uint32_t pass = 0; pass < 2 && !found; pass++)
        for (uint32_t i = 0; i < gCount; i++) {
            const QueuedMessage& e = gQueue[(gHead + i) % kQueueSize];
            if (e.input != pass || !matches(e.msg, window, min, max))
                continue;
            *msg  = e.msg;
            found = true;
            // Closes the gap by moving the older entries one slot towards the tail, then advances
            // the head. Removing C from A B C leaves A B in order. The message was copied out
            // first, since the shift overwrites its slot.
            if (flags & PM_REMOVE) {
                for (uint32_t j = i; j > 0; j--)
                    gQueue[(gHead + j) % kQueueSize] = gQueue[(gHead + j - 1) % kQueueSize];
                gHead = (gHead + 1) % kQueueSize;
                gCount--;
            }
            break;
        }
    SDL_UnlockSpinlock(&gQueueLock);
    if (found)
        return kWinTrue;
    // Reached when nothing queued matches. Quit ignores the window and range filters and stays
    // pending until a peek with PM_REMOVE takes it.
    if (!gQuitPosted)
        return kWinFalse;
    *msg = MSG{nullptr, WM_QUIT, (WPARAM)(intptr_t)gQuitCode, 0, vslGetTickCount(), {0, 0}, 0};
    if (flags & PM_REMOVE)
        gQuitPosted = false;
    return kWinTrue;
}

BOOL vslStandTranslateMessage(const MSG* msg)
{
    UINT m = msg->message;
    return (m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP) ? kWinTrue : kWinFalse;
}

LRESULT vslStandDispatchMessageA(const MSG* msg)
{
    if (!isGame(msg->hwnd))
        return 0;
    return callProc(msg->message, msg->wParam, msg->lParam);
}

LRESULT vslStandDefWindowProcA(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message == WM_CLOSE && isGame(window))
        destroyWindow();
    return 0;
}

void vslStandPostQuitMessage(int code)
{
    gQuitPosted = true;
    gQuitCode   = code;
}

int vslStandShowCursor(BOOL show)
{
    // Counts like Win32: after two hides the count is -2, and one show brings it to -1, still
    // hidden.
    gCursorCount += show ? 1 : -1;
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        if (gCursorCount >= 0)
            SDL_ShowCursor();
        else
            SDL_HideCursor();
    }
    return gCursorCount;
}

BOOL vslStandClipCursor(const RECT* rect)
{
    if (rect)
        vslLog("window: ClipCursor with a rectangle ignored\n");
    return kWinTrue;
}

// The rectangle stays as it is, which suits SDL window sizes, as they leave out the frame.
BOOL vslStandAdjustWindowRect(RECT*, DWORD, BOOL) { return kWinTrue; }

LONG vslStandGetWindowLongA(HWND, int index)
{
    if (index == GWL_HINSTANCE)
        return (LONG)(intptr_t)gInstance;  // the image sits below 4 GB
    if (!gLongWarned) {
        gLongWarned = true;
        vslLog("window: GetWindowLongA(%d) not supported, 0\n", index);
    }
    return 0;
}

BOOL vslStandSetWindowTextA(HWND window, const char* text)
{
    if (!isGame(window))
        return kWinFalse;
    return SDL_SetWindowTitle((SDL_Window*)window, text ? text : "") ? kWinTrue : kWinFalse;
}

int vslStandMessageBoxA(HWND owner, const char* text, const char* caption, UINT type)
{
    // Type and full text must both match, so no other box is answered by this setting.
    if (type == kQuitType && text && strcmp(text, kQuitText) == 0 &&
        vslConfigOption("ui.confirm_quit", 0, 1) == 0) {
        vslLog("window: quit prompt answered Yes without a box ([ui] confirm_quit = 0)\n");
        return IDYES;
    }
    if (vslKeysScripted()) {
        // The low four bits select the button set. A script gets Yes for Yes/No, Cancel for
        // Yes/No/Cancel and OK for the rest.
        UINT kind  = type & 0xF;
        int answer = kind == MB_YESNO ? IDYES : kind == MB_YESNOCANCEL ? IDCANCEL : IDOK;
        vslLog("VSL_KEYS: message box \"%s\" answered %d\n", text ? text : "", answer);
        return answer;
    }
    int answer;
    if (gBoxHook) {
        answer = gBoxHook(text, caption, type);
        // A negative hook result counts as closing the box; no dialog is shown in that case
        // either.
        if (answer < 0)
            answer = vslDialogClosedAnswer(type);
    } else {
        SDL_Window* parent = (isGame(owner) && !gDestroyed.load()) ? (SDL_Window*)owner : nullptr;
        answer = vslDialogMessageBoxOwned(parent, type, caption, text);
    }
    vslLog("window: message box \"%s\" (type 0x%x): %d\n", text ? text : "", type, answer);
    return answer;
}
