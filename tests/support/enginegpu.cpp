/*
 * Brings the whole engine up in a window and gives tests two ways to check its picture: load a
 * saved shot, or work out where a point should appear in it. Opening runs in a fixed order, from
 * the window and plugins to the game folder and the application's start-up.
 */
#include "support/enginegpu.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <dirent.h>
#include <string>

#include <unistd.h>

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/QgeMods/qmath.h"
#include "platform/vslconfig.h"
#include "platform/vslmain.h"
#include "platform/vslwindow.h"
#include "support/drvstart.h"
#include "support/gamefolder.h"
#include "support/qtwengine.h"

void engineGpuOpen(const TempDir& game, const GameFolderParts& parts, bool bare)
{
    drvTestPinGpuDriver();
    vslConfigLoadText("", "test.ini");
    // Cleared first so that no setting of an earlier test carries over.
    vslWinMainGlobals           = VslWinMainGlobals{};
    vslWinMainGlobals.width     = 640;
    vslWinMainGlobals.height    = 480;
    vslWinMainGlobals.cmdWidth  = 640;  // the "-r" option's mode: no scaling of the shot
    vslWinMainGlobals.cmdHeight = 480;
    vslWinMainGlobals.cmdDepth  = 32;
    HWND window                 = vslWindowCreate("Test", 640, 480, qtwMainWndProc, 0);
    ASSERT_NE(window, nullptr);
    vslWinMainGlobals.window = window;
    ASSERT_EQ(qtwAttachPlugins(window), 1);
    gameFolderWrite(game.path(), parts);
    // The scene is named without a folder below, so the working folder must be the game's before
    // the start-up.
    ASSERT_EQ(chdir(game.path().c_str()), 0);
    static char line[] = "Scene.Txt";
    ASSERT_EQ(qtwInitApp(line), 1);
    if (bare)
        qtwTestEngineBare();
}

SDL_Surface* engineGpuLastShot(const TempDir& shots)
{
    std::string last;
    if (DIR* d = opendir(shots.path().c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).find(".bmp") != std::string::npos && e->d_name > last)
                last = e->d_name;
        closedir(d);
    }
    if (last.empty())
        return nullptr;
    SDL_Surface* loaded = SDL_LoadBMP(shots.file(last).c_str());
    if (!loaded)
        return nullptr;
    // The conversion makes a second surface, so the loaded one is freed here and only the result
    // goes to the caller.
    SDL_Surface* img = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_RGBA32);
    SDL_DestroySurface(loaded);
    return img;
}

bool engineGpuPixel(const QMatrix& rotation, const QVec3& eye, const QVec3& p, float* x, float* y)
{
    const auto& m = rotation.m;
    // the library's right, up and at of the view, and the offset from the eye
    // in library axes (the centre and the scale drop out of the ratios)
    const double R[3] = {-m[0][0], -m[1][0], m[2][0]};
    const double U[3] = {-m[0][1], m[1][1], m[2][1]};
    const double A[3] = {m[0][2], -m[1][2], -m[2][2]};
    const double d[3] = {double(p.x) - eye.x, -(double(p.y) - eye.y), -(double(p.z) - eye.z)};
    auto dot = [&](const double* v) { return v[0] * d[0] + v[1] * d[1] + v[2] * d[2]; };
    // At or behind the eye the divide by depth has no meaning; x and y are then left untouched.
    const double depth = dot(A);
    if (depth <= 0)
        return false;
    const double pi = 3.14159265358979323846;
    // The angle is 10012 of 65536 parts of a turn, about 55 degrees, so vx is about 0.714 and vy
    // 0.536. A point straight ahead lands at (320, 240); one whose offset along R is vx times its
    // depth lands at x = 0.
    const double vx = std::tan(10012 * 2 * pi / 65536) * 0.5, vy = 0.75 * vx;
    *x = float(640 * (0.5 - 0.5 * dot(R) / (vx * depth)));
    *y = float(480 * (0.5 - 0.5 * dot(U) / (vy * depth)));
    return true;
}
