#pragma once
// The engine opened on the render driver as the program starts it: a 640 x 480
// window at 32 bits, the plugins attached and the synthetic game folder
// (written into `game`, made the working folder) read from its Scene.Txt.
// The caller keeps the folders alive (EngineGpuFolders).
#include "support/gamefolder.h"
#include "support/tempdir.h"

struct QMatrix;
struct QVec3;

// What a test keeps alive around the engine's window: the screenshot folder
// with VSL_SHOT pointing into it, the game folder, the working folder to restore.
struct EngineGpuFolders {
    TempDir  shots;
    EnvVar   shotPath{"VSL_SHOT", shots.file("frame%d.bmp").c_str()};
    TempDir  game;
    CwdGuard cwd;
};

// gtest assertions: wrap in ASSERT_NO_FATAL_FAILURE. Bare, the engine ticks
// without the application's modes after its start-up; otherwise the test
// drives the application itself.
void engineGpuOpen(const TempDir& game, const GameFolderParts& parts = {}, bool bare = true);

struct SDL_Surface;
// The latest frame the VSL_SHOT setting wrote into `shots`, as RGBA32; null
// when there is none. The caller destroys it.
SDL_Surface* engineGpuLastShot(const TempDir& shots);

// Where the engine point p shows in the 640 x 480 frame of a camera given
// qtwCameraSetView(rotation, eye) at the default field of view, worked out
// from the view's own arithmetic (engine to library axes, the view window,
// the divide by depth); false when p is not in front of the eye.
bool engineGpuPixel(const QMatrix& rotation, const QVec3& eye, const QVec3& p, float* x, float* y);
