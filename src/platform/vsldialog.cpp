#include "platform/vsldialog.h"

#include <SDL3/SDL.h>
#include <cstdio>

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

void SDLCALL onSdlPicked(void*, const char* const* list, int)
{
    if (!list)
        gPickDone(gPickUser, kVslPickFailed, nullptr);
    else if (!list[0])
        gPickDone(gPickUser, kVslPickCancelled, nullptr);
    else
        gPickDone(gPickUser, kVslPickChosen, list[0]);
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

    SDL_MessageBoxFlags flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    UINT icon = style & 0xF0;
    if (icon == MB_ICONERROR)
        flags = SDL_MESSAGEBOX_ERROR | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    else if (icon == MB_ICONWARNING)
        flags = SDL_MESSAGEBOX_WARNING | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;

    const BoxLayout& l = layoutOf(style);
    int def = defaultIndex(style);
    SDL_MessageBoxButtonData buttons[3];
    for (int i = 0; i < l.count; i++) {
        SDL_MessageBoxButtonFlags f = 0;
        if (i == def)
            f |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (i == l.escape)
            f |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons[i] = {f, l.buttons[i].id, l.buttons[i].text};
    }
    SDL_MessageBoxData data = {flags, owner, title ? title : "Error", text ? text : "", l.count, buttons, nullptr};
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
        char folder[1024];
        VslPickResult r = gHooks.pickFolder(folder, sizeof folder);
        done(user, r, r == kVslPickChosen ? folder : nullptr);
        return;
    }
    if (vslGpuNull()) {
        SDL_SetError("a headless run shows no dialog");
        done(user, kVslPickFailed, nullptr);
        return;
    }
    gPickDone = done;
    gPickUser = user;
    SDL_ShowOpenFolderDialog(onSdlPicked, nullptr, nullptr, nullptr, false);
}
