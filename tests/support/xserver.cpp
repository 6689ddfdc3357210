/*
 * Runs an Xvfb server for the test and fakes keys and focus over its own connection to it. The X
 * libraries are loaded at run time, and a failed step in the constructor leaves ok() false. Key
 * and focus calls need ok() to be true: they sync that connection so the server has handled the
 * request, then pump SDL so that it sees the outcome. Focus calls go on to wait until SDL itself
 * reports the change.
 */
#include "support/xserver.h"

#include "support/waitfor.h"

#include <SDL3/SDL.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
typedef void* (*XOpenDisplayFn)(const char*);
typedef int (*XCloseDisplayFn)(void*);
typedef int (*XSyncFn)(void*, int);
typedef int (*XSetInputFocusFn)(void*, unsigned long, int, unsigned long);
typedef int (*XTestFakeKeyEventFn)(void*, unsigned, int, unsigned long);

XOpenDisplayFn      xOpen;
XCloseDisplayFn     xClose;
XSyncFn             xSync;
XSetInputFocusFn    xFocus;
XTestFakeKeyEventFn xFakeKey;

// The library handles stay open because the function pointers lead into them.
bool loadX()
{
    void* x11  = dlopen("libX11.so.6", RTLD_NOW);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst)
        return false;
    xOpen    = (XOpenDisplayFn)dlsym(x11, "XOpenDisplay");
    xClose   = (XCloseDisplayFn)dlsym(x11, "XCloseDisplay");
    xSync    = (XSyncFn)dlsym(x11, "XSync");
    xFocus   = (XSetInputFocusFn)dlsym(x11, "XSetInputFocus");
    xFakeKey = (XTestFakeKeyEventFn)dlsym(xtst, "XTestFakeKeyEvent");
    return xOpen && xClose && xSync && xFocus && xFakeKey;
}
}  // namespace

PrivateX::PrivateX()
{
    if (!loadX())
        return;
    int fds[2];
    if (pipe(fds) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        // The child keeps the write end, which stays open across exec, and passes its number to
        // the server as -displayfd.
        close(fds[0]);
        char fd[16];
        snprintf(fd, sizeof fd, "%d", fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "640x480x24", "-nolisten", "tcp", (char*)nullptr);
        // Reached when exec fails; _exit skips the exit handlers and buffered output copied from
        // the parent.
        _exit(127);
    }
    // The parent must drop its own write end, or a dead server would never show as end of file.
    close(fds[1]);
    // The server writes its number once it listens; on a crowded machine,
    // probing for a free number can take many seconds. A server that dies
    // closes the pipe, so the deadline only bounds a server that hangs.
    char          number[16] = {};
    size_t        used       = 0;
    struct pollfd p          = {fds[0], POLLIN, 0};
    const auto    deadline   = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitForMs * 3);
    while (used < sizeof number - 1) {
        // The time left is worked out again for each byte, so the whole wait, not each poll, is
        // bounded by 60 seconds.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0)
            break;
        ssize_t n = read(fds[0], number + used, 1);
        if (n <= 0 || number[used] == '\n')
            break;
        used++;
    }
    close(fds[0]);
    // Replaces the newline that ended the loop: for "7\n", used is 1 and the display name becomes
    // ":7".
    number[used] = 0;
    if (!used)
        return;
    char name[32];
    snprintf(name, sizeof name, ":%s", number);
    // SDL reads these when its video starts, so the object has to be built before that.
    setenv("DISPLAY", name, 1);
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    display_ = xOpen(name);
}

// The connection is closed while the server still runs, and waitpid then reaps the child.
PrivateX::~PrivateX()
{
    if (display_)
        xClose(display_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

void PrivateX::sync()
{
    xSync(display_, 0);
    pump();
}

void PrivateX::pump()
{
    // A round trip on SDL's own connection brings every event the server sent it.
    int          count   = 0;
    SDL_Window** windows = SDL_GetWindows(&count);
    // SDL's connection is found through its first window; without a window this just pumps events.
    void* display = count > 0 ? SDL_GetPointerProperty(SDL_GetWindowProperties(windows[0]),
                                                       SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr)
                              : nullptr;
    SDL_free(windows);
    if (display && xSync)
        xSync(display, 0);
    for (int i = 0; i < 3; i++) {
        SDL_PumpEvents();
        SDL_Delay(1);
    }
}

namespace {
// SDL may hold a focus change back for a moment: wait for it.
void waitForFocus(SDL_Window* want) { waitFor([&] { return SDL_GetKeyboardFocus() == want; }, kWaitForMs, PrivateX::pump); }
}  // namespace

void PrivateX::press(int keycode)
{
    xFakeKey(display_, (unsigned)keycode, 1, 0);
    sync();
}

void PrivateX::release(int keycode)
{
    xFakeKey(display_, (unsigned)keycode, 0, 0);
    sync();
}

void PrivateX::focus(SDL_Window* window)
{
    long id = (long)SDL_GetNumberProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0);
    xFocus(display_, (unsigned long)id, 1 /* RevertToPointerRoot */, 0);
    sync();
    waitForFocus(window);
}

void PrivateX::unfocus()
{
    xFocus(display_, 0 /* None */, 0, 0);
    sync();
    waitForFocus(nullptr);
}
