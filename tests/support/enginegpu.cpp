#include "support/enginegpu.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <string>

#include <unistd.h>

#include "Qge/Com/QglTw/qtwapp.h"
#include "platform/vslconfig.h"
#include "platform/vslmain.h"
#include "platform/vslwindow.h"
#include "support/drvstart.h"
#include "support/gamefolder.h"

void engineGpuOpen(const TempDir& game)
{
    drvTestPinGpuDriver();
    vslConfigLoadText("", "test.ini");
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
    gameFolderWrite(game.path());
    ASSERT_EQ(chdir(game.path().c_str()), 0);
    static char line[] = "Scene.Txt";
    ASSERT_EQ(qtwInitApp(line), 1);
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
    SDL_Surface* img = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_RGBA32);
    SDL_DestroySurface(loaded);
    return img;
}
