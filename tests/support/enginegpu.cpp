#include "support/enginegpu.h"

#include <gtest/gtest.h>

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
