#pragma once
// Menu mode over an interface-art library on the RAM disk: the permanent
// group with the test font and sprite, screen 0xA005 (`screen`) and its art
// group with the sprite. The engine starts once; menu mode starts and ends
// with every input. A fatal end is one outcome among others.
#include <cstdint>
#include <string>

#include "Qge/QgeMods/qfile.h"
#include "com/menu/gui/gui.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/qmemdmm.h"
#include "com/qge/qprim.h"
#include "fuzzcatch.h"
#include "support/debugprint.h"
#include "support/guimode.h"
#include "support/primart.h"
#include "support/primengine.h"
#include "support/primrecord.h"

template <typename Body>
int fuzzGui(const std::string& screen, Body body)
{
    static DebugPrintCapture* quiet  = new DebugPrintCapture;
    static PrimTestEngine*    engine = nullptr;
    static PrimRecorder*      record = nullptr;
    if (!engine) {
        engine = new PrimTestEngine;
        if (!engine->start({}, false))
            return 0;
        engine->engine.keepForProcess();  // libFuzzer's relative paths mean what they meant
        record = new PrimRecorder;
    }
    quiet->clear();
    record->calls.clear();
    const std::string bytes = primArtLibrary(
        {{0xE000, primArtGroup({{kGuiTestFont, guiTestFont()}, {kGuiTestSprite, guiTestSprite(4)}})},
         {0xA005, screen},
         {0xE005, primArtGroup({{0x4002, guiTestSprite(2)}})}});
    const QfileDevice*       ram      = qfileGetDevices()->devices[1];
    static const char* const kNames[] = {"ADDRESS", "SIZE"};
    const uintptr_t          values[] = {reinterpret_cast<uintptr_t>(bytes.data()), bytes.size()};
    fuzzCatching([&] {
        guiSetAssetFile(qfileDeviceControl(ram, 2, kNames, values));
        guiInit();
        if (guiModeInit() != 0)
            return;
        body();
        lmifDrawList(&gQoverOt[kLmifOtEntries - 1]);
    });
    fuzzCatching([] { guiModeShutdown(); });
    // whatever a fatal end left behind goes with the arena
    if (gGuiModeReady) {
        fuzzCatching([] { qprimShutdown(); });
        fuzzCatching([] { qmemdmmShutdown(); });
    }
    gQmemdmm         = {};
    gGuiModeReady    = 0;
    gGuiInitialized  = 0;
    gGuiAssetsLoaded = 0;
    return 0;
}
