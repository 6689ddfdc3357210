#pragma once
#include <cstddef>

#include "compat/vslwin32.h"

// Message boxes and the folder dialog. A hook answers them in tests; a headless
// run answers without showing anything.

// Win32 MB_ style bits; returns IDOK, IDCANCEL, IDYES or IDNO.
int vslDialogMessageBox(UINT style, const char* title, const char* text);

// Folder dialog results, as the completion callback sees them.
enum VslPickResult { kVslPickFailed = -1, kVslPickCancelled = 0, kVslPickChosen = 1 };
typedef void (*VslPickCallback)(void* user, VslPickResult result, const char* folder);
// Opens the dialog; the callback may run later, on any thread.
void vslDialogPickFolder(VslPickCallback done, void* user);

struct VslDialogHooks {
    int (*messageBox)(UINT style, const char* title, const char* text);
    VslPickResult (*pickFolder)(char* out, size_t cap);
};
void vslDialogSetHooks(const VslDialogHooks* hooks);  // null: the real dialogs
