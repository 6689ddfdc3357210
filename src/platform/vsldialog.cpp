#include "platform/vsldialog.h"

#include <SDL3/SDL.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/vsllog.h"
#include "platform/vslmain.h"

namespace {
VslDialogHooks  gHooks;
bool            gHooked;
VslPickCallback gPickDone;
void*           gPickUser;

struct BoxButton { int id; const char* text; };
struct BoxLayout {
    BoxButton buttons[3];
    int       count;
    int       escape;  // index, -1 for none
};

const BoxLayout kLayouts[7] = {
    {{{IDOK, "OK"}}, 1, 0},
    {{{IDOK, "OK"}, {IDCANCEL, "Cancel"}}, 2, 1},
    {{{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}}, 3, -1},
    {{{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}}, 3, 2},
    {{{IDYES, "Yes"}, {IDNO, "No"}}, 2, -1},
    {{{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}}, 2, 1},
    {{{IDCANCEL, "Cancel"}, {IDTRYAGAIN, "Try Again"}, {IDCONTINUE, "Continue"}}, 3, 0},
};

const BoxLayout& layoutOf(UINT style)
{
    UINT kind = style & 0xF;
    return kLayouts[kind < 7 ? kind : 0];
}

int defaultIndex(UINT style)
{
    int index = (int)((style >> 8) & 0xF);
    return index < layoutOf(style).count ? index : 0;
}

bool headlessVideo()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
}

// What SDL's backends answer: no list when the dialog failed; on Cancel the
// portal gives an empty list, zenity a list of one empty string (its output
// was empty). No folder is named by an empty text.
void answer(VslPickCallback done, void* user, const char* const* list)
{
    if (!list)
        done(user, kVslPickFailed, nullptr);
    else if (!list[0] || (!list[0][0] && !list[1]))
        done(user, kVslPickCancelled, nullptr);
    else
        done(user, kVslPickChosen, list[0]);
}

// SDL blocks SIGHUP, SIGINT and SIGTERM (among others) in every thread it
// starts, and its zenity backend spawns zenity from such a thread: the
// dialog inherits them blocked, so neither a terminal's Ctrl-C nor a kill of
// the program reaches it. While the dialog is open these signals first end
// the program's child processes, which are only the dialog's this early, with
// SIGKILL (what they still take), then end the program as they would have.
const int        kEndSignals[3] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction gOldActions[3];
std::atomic<bool> gSignalsHeld;

// Async-signal-safe: raw reads of /proc, no allocation, no stdio.
bool readNumber(const char* s, long* out)
{
    long v = 0;
    if (*s < '0' || *s > '9')
        return false;
    for (; *s; s++) {
        if (*s < '0' || *s > '9')
            return false;
        v = v * 10 + (*s - '0');
    }
    *out = v;
    return true;
}

long parentOf(const char* pid)
{
    char   path[48] = "/proc/";
    size_t n        = 6;
    for (const char* p = pid; *p && n < sizeof path - 8; p++)
        path[n++] = *p;
    for (const char* p = "/stat"; *p; p++)
        path[n++] = *p;
    path[n] = 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char          text[512];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return -1;
    text[got] = 0;
    // "pid (name) state ppid ...": the name may hold anything, so from its last ')'
    const char* name = nullptr;
    for (const char* p = text; *p; p++)
        if (*p == ')')
            name = p;
    if (!name || name[1] != ' ' || !name[2] || name[3] != ' ')
        return -1;
    long parent = 0;
    for (const char* p = name + 4; *p >= '0' && *p <= '9'; p++)
        parent = parent * 10 + (*p - '0');
    return parent;
}

struct DirEntry64 {
    uint64_t       inode;
    int64_t        offset;
    unsigned short length;
    unsigned char  type;
    char           name[1];
};

void endChildren()
{
    const int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    const long self = long(getpid());
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long at = 0; at < n;) {
            const DirEntry64* e = reinterpret_cast<const DirEntry64*>(buffer + at);
            at += e->length;
            long pid = 0;
            if (readNumber(e->name, &pid) && pid != self && parentOf(e->name) == self)
                kill(pid_t(pid), SIGKILL);
        }
    }
    close(dir);
}

void releaseSignals()
{
    if (!gSignalsHeld.exchange(false))
        return;
    for (int i = 0; i < 3; i++)
        sigaction(kEndSignals[i], &gOldActions[i], nullptr);
}

void onEndSignal(int signal)
{
    endChildren();
    releaseSignals();
    raise(signal);  // blocked until this handler returns, then as before
}

void holdSignals()
{
    struct sigaction a = {};
    a.sa_handler       = onEndSignal;
    sigemptyset(&a.sa_mask);
    for (int s : kEndSignals)
        sigaddset(&a.sa_mask, s);
    for (int i = 0; i < 3; i++)
        sigaction(kEndSignals[i], &a, &gOldActions[i]);
    gSignalsHeld.store(true);
}

void SDLCALL onSdlPicked(void*, const char* const* list, int)
{
    releaseSignals();
    answer(gPickDone, gPickUser, list);
}
}  // namespace

void vslDialogSetHooks(const VslDialogHooks* hooks)
{
    gHooked = hooks != nullptr;
    gHooks  = hooks ? *hooks : VslDialogHooks{};
}

int vslDialogClosedAnswer(UINT style)
{
    const BoxLayout& l = layoutOf(style);
    return l.buttons[l.escape >= 0 ? l.escape : defaultIndex(style)].id;
}

void vslDialogBoxData(SDL_Window* owner, UINT style, const char* title, const char* text,
                      SDL_MessageBoxButtonData buttons[3], SDL_MessageBoxData* data)
{
    SDL_MessageBoxFlags flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    UINT icon = style & 0xF0;
    if (icon == MB_ICONERROR)
        flags = SDL_MESSAGEBOX_ERROR | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    else if (icon == MB_ICONWARNING)
        flags = SDL_MESSAGEBOX_WARNING | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;

    const BoxLayout& l = layoutOf(style);
    int def = defaultIndex(style);
    for (int i = 0; i < l.count; i++) {
        SDL_MessageBoxButtonFlags f = 0;
        if (i == def)
            f |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (i == l.escape)
            f |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons[i] = {f, l.buttons[i].id, l.buttons[i].text};
    }
    *data = {flags, owner, title ? title : "Error", text ? text : "", l.count, buttons, nullptr};
}

int vslDialogMessageBox(UINT style, const char* title, const char* text)
{
    return vslDialogMessageBoxOwned(nullptr, style, title, text);
}

int vslDialogMessageBoxOwned(SDL_Window* owner, UINT style, const char* title, const char* text)
{
    if (gHooked && gHooks.messageBox)
        return gHooks.messageBox(style, title, text);
    if (vslGpuNull() || headlessVideo()) {
        vslLog("window: headless video driver, message box \"%s\" not shown\n", text ? text : "");
        return vslDialogClosedAnswer(style);
    }

    SDL_MessageBoxButtonData buttons[3];
    SDL_MessageBoxData       data;
    vslDialogBoxData(owner, style, title, text, buttons, &data);
    int pressed = -1;
    if (!SDL_ShowMessageBox(&data, &pressed)) {
        vslLog("window: SDL_ShowMessageBox failed: %s\n", SDL_GetError());
        return 0;
    }
    return pressed >= 0 ? pressed : vslDialogClosedAnswer(style);
}

void vslDialogPickFolder(VslPickCallback done, void* user)
{
    if (gHooked && gHooks.pickFolder) {
        answer(done, user, gHooks.pickFolder());
        return;
    }
    if (vslGpuNull()) {
        SDL_SetError("a headless run shows no dialog");
        done(user, kVslPickFailed, nullptr);
        return;
    }
    gPickDone = done;
    gPickUser = user;
    holdSignals();
    SDL_ShowOpenFolderDialog(onSdlPicked, nullptr, nullptr, nullptr, false);
}
