#include "platform/vsldialog.h"

#include <SDL3/SDL.h>
#include <cstdio>

#include "platform/vslmain.h"

namespace {
VslDialogHooks  gHooks;
bool            gHooked;
VslPickCallback gPickDone;
void*           gPickUser;

int firstButton(UINT style)
{
    switch (style & 0xF) {
    case MB_YESNO: return IDYES;
    default:       return IDOK;
    }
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

int vslDialogMessageBox(UINT style, const char* title, const char* text)
{
    if (gHooked && gHooks.messageBox)
        return gHooks.messageBox(style, title, text);
    if (vslGpuNull())
        return firstButton(style);

    SDL_MessageBoxFlags flags = SDL_MESSAGEBOX_INFORMATION;
    UINT icon = style & 0xF0;
    if (icon == MB_ICONERROR)
        flags = SDL_MESSAGEBOX_ERROR;
    else if (icon == MB_ICONWARNING)
        flags = SDL_MESSAGEBOX_WARNING;

    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    if ((style & 0xF) == MB_YESNO) {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
    } else if ((style & 0xF) == MB_OKCANCEL) {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"};
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"};
    } else {
        buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                            IDOK, "OK"};
    }
    SDL_MessageBoxData data = {flags, nullptr, title, text, count, buttons, nullptr};
    int pressed = 0;
    if (!SDL_ShowMessageBox(&data, &pressed) || pressed <= 0)
        return firstButton(style);
    return pressed;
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
        done(user, kVslPickCancelled, nullptr);
        return;
    }
    gPickDone = done;
    gPickUser = user;
    SDL_ShowOpenFolderDialog(onSdlPicked, nullptr, nullptr, nullptr, false);
}
