#pragma once
// The GDI and DrawDib stand-ins that put movie frames on screen: each 24-bit
// bottom-up DIB is converted, uploaded, scaled into a window-sized movie target
// and presented at once, uncounted.
#include <cstdint>

#include "compat/vslwin32.h"

constexpr uintptr_t kDrvMovieDc = 0xBAD0DC1;  // the game window's device context

HDC    VSL_WINAPI vslStandGetDC(HWND window);
int    VSL_WINAPI vslStandReleaseDC(HWND window, HDC dc);
BOOL   VSL_WINAPI vslStandGetClientRect(HWND window, RECT* rect);
HANDLE VSL_WINAPI vslStandDrawDibOpen();
BOOL   VSL_WINAPI vslStandDrawDibClose(HANDLE drawDib);
BOOL   VSL_WINAPI vslStandDrawDibDraw(HANDLE drawDib, HDC dc, int xDst, int yDst, int dxDst, int dyDst,
                                      const BITMAPINFOHEADER* header, const void* bits, int xSrc, int ySrc, int dxSrc,
                                      int dySrc, UINT flags);

// Releases the movie path's GPU textures and forgets the movie state.
void drvMovieRelease();

uint32_t drvMovieDraws();  // frames drawn so far, also in a null-GPU run
// The last draw's rectangles (x, y, w, h): its source in the frame, rows
// counted from the top, and where it went in the movie target.
void drvMovieLastRects(int32_t src[4], int32_t dst[4]);
