#pragma once
// The engine started the way the program starts it, on a fake device whose
// standards and render states are recorded.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/fakedevice.h"
#include "support/recordingstandards.h"
#include "support/tempdir.h"

// After qtwInitApp: the engine as its own tests measure it (world scale 1)
// and ticked bare, without the application's legal pictures and menus.
void qtwTestEngineBare();

struct QtwTestEngine {
    FakeDevice                              device;
    RecordingStandards                      standards;
    std::vector<std::pair<int32_t, uint32_t>> states;  // render states set, in order

    // Window 640 x 480, the library started and the application started with
    // the command line in a synthetic game folder (the working folder until
    // the engine goes); false when any step failed.
    bool start(const char* commandLine = "Scene.Txt");
    // The library alone, started with qtwAttachPlugins (device selection by the window globals).
    bool attach();
    // For an engine kept for the whole process (a fuzz target's): back in the
    // working folder start() found, and the game folder removed at the exit.
    void keepForProcess();

    std::string               database;  // when set, the folder's Scene.Txt
    int32_t                   cmdDepth = 32;  // of the "-r" option attach() gives (640 x 480)
    bool                      bare = true;  // false: left as the application's start-up leaves it
    std::unique_ptr<TempDir>  game;
    std::unique_ptr<CwdGuard> cwd;
};
