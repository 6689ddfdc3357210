#pragma once
#include "compat/vslwin32.h"

struct SDL_Window;

// The one game window: an SDL window whose pointer is the game's window handle.
HWND vslWindowCreate(const char* title, int width, int height, WNDPROC proc, int background);
void vslWindowSetFullscreen(HWND window);
void vslWindowShow(HWND window);
void vslWindowDestroy(HWND window);

// Posts a message to the game window's queue; 1, or 0 when dropped. Any thread.
int vslWindowPost(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

SDL_Window* vslWindowSdl(HWND window);  // null unless it is the game window
void*       vslWindowNative(HWND window);
int         vslWindowActive();          // 1 while the game window has the focus
void        vslWindowSetInstance(HINSTANCE instance);

// Answers message boxes before any is shown when it returns 0 or more.
typedef int (*VslMessageBoxHook)(const char* text, const char* caption, UINT type);
void vslWindowSetMessageBoxHook(VslMessageBoxHook hook);

BOOL    VSL_WINAPI vslStandPeekMessageA(MSG* msg, HWND window, UINT min, UINT max, UINT flags);
BOOL    VSL_WINAPI vslStandTranslateMessage(const MSG* msg);
LRESULT VSL_WINAPI vslStandDispatchMessageA(const MSG* msg);
LRESULT VSL_WINAPI vslStandDefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void    VSL_WINAPI vslStandPostQuitMessage(int code);
int     VSL_WINAPI vslStandShowCursor(BOOL show);
BOOL    VSL_WINAPI vslStandClipCursor(const RECT* rect);
BOOL    VSL_WINAPI vslStandAdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
LONG    VSL_WINAPI vslStandGetWindowLongA(HWND window, int index);
BOOL    VSL_WINAPI vslStandSetWindowTextA(HWND window, const char* text);
int     VSL_WINAPI vslStandMessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
