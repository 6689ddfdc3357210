#pragma once
#include <SDL3/SDL_messagebox.h>
#include <cstddef>

#include "compat/vslwin32.h"

// Message boxes and the folder dialog. A hook answers them in tests; a headless
// run answers without showing anything.

struct SDL_Window;

// Win32 MB_ style bits (buttons, icon, default button); returns the id of the
// button chosen. A box closed without a button, or not shown because the run is
// headless, answers vslDialogClosedAnswer; a box that cannot be shown answers 0.
int vslDialogMessageBox(UINT style, const char* title, const char* text);
int vslDialogMessageBoxOwned(SDL_Window* owner, UINT style, const char* title, const char* text);
int vslDialogClosedAnswer(UINT style);  // the escape button's id, else the default button's
// The box SDL is asked to show for these style bits; buttons is where its buttons go.
void vslDialogBoxData(SDL_Window* owner, UINT style, const char* title, const char* text,
                      SDL_MessageBoxButtonData buttons[3], SDL_MessageBoxData* data);

// Folder dialog results, as the completion callback sees them.
enum VslPickResult { kVslPickFailed = -1, kVslPickCancelled = 0, kVslPickChosen = 1 };
typedef void (*VslPickCallback)(void* user, VslPickResult result, const char* folder);
// Opens the dialog; the callback may run later, on any thread. Until it has
// run, a SIGTERM, SIGINT or SIGHUP ends the dialog's process with the program.
void vslDialogPickFolder(VslPickCallback done, void* user);

struct VslDialogHooks {
    int (*messageBox)(UINT style, const char* title, const char* text);
    // The folder dialog's answer as SDL hands it to its callback: null when
    // the dialog failed (SDL's error set), else a null-ended list of folders.
    const char* const* (*pickFolder)();
};
void vslDialogSetHooks(const VslDialogHooks* hooks);  // null: the real dialogs
