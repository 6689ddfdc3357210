#pragma once
// The engine opened on the render driver as the program starts it: a 640 x 480
// window at 32 bits, the plugins attached and the synthetic game folder
// (written into `game`, made the working folder) read from its Scene.Txt.
// The caller keeps the folder, a CwdGuard and its VSL_SHOT setting alive.
#include "support/tempdir.h"

void engineGpuOpen(const TempDir& game);  // gtest assertions: wrap in ASSERT_NO_FATAL_FAILURE

struct SDL_Surface;
// The latest frame the VSL_SHOT setting wrote into `shots`, as RGBA32; null
// when there is none. The caller destroys it.
SDL_Surface* engineGpuLastShot(const TempDir& shots);
