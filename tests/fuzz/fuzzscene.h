#pragma once
// A scene opened from fuzz input: the input becomes component files of one
// level (the kinds a target names), the level opens through the scene
// module and closes again. The modules start afresh for every input, in the
// target's own folder (the caller holds a FuzzInFolder).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/QgeMods/qanim.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/QgeMods/qtaginf.h"
#include "fuzzcatch.h"
#include "fuzzfolder.h"
#include "support/chunkwriter.h"
#include "support/debugprint.h"
#include "support/fakedevice.h"
#include "support/scenewriter.h"
#include "support/worldengine.h"

// The library with the world plugin and the engine's world, once per process
// (the library never closes), so that a level's world stream loads.
inline void fuzzStartWorld()
{
    static bool started = false;
    if (started)
        return;
    static FakeDevice* device = new FakeDevice;
    if (!worldEngineStart(*device) || !qtwCreateWorld())
        std::abort();
    started = true;
}

// The smallest world a level can load: one empty sector.
inline std::string fuzzWorldFile() { return chunkWorld(ChunkWorld{}); }

inline void fuzzStartScene(const char* database)
{
    static const int maths = qmathInitialize();  // the tables props turn their rotations with
    (void)maths;
    fuzzWriteFile("w.bsp", fuzzWorldFile());
    fuzzWriteFile("Scene.Txt", database);
    fuzzStartWorld();
    startEngineFiles();
    qiffInitialize();
    qanimInitialize();
    qtaginfInitialize();
}

inline void fuzzStopScene()
{
    qsceneShutdown();
    qtwWorldReset();
    qanimShutdown();
    qiffShutdown();
    qfileShutdown();
}

// Opens a level whose components of the given types are the input.
inline void fuzzOpenLevel(const uint8_t* data, size_t size, const std::vector<uint8_t>& types)
{
    static DebugPrintCapture* quiet = new DebugPrintCapture;
    quiet->clear();
    FuzzInFolder      in;
    const std::string input(reinterpret_cast<const char*>(data), size);
    fuzzWriteFile("part.bin", input);
    std::vector<std::string> records = {scfiRecord(1, 0, ""), scfiRecord(4, uint32_t(fuzzWorldFile().size()), "w.bsp")};
    for (uint8_t t : types)
        records.push_back(scfiRecord(t, uint32_t(size), "part.bin"));
    fuzzWriteFile("level.scn", sceneFile(records));
    fuzzStartScene("SCENE_COMMON { } SCENE { NAME \"L\" FILE \"level.scn\" } END\n");
    fuzzCatching([&] {
        if (qsceneInitialize(nullptr) && qsceneOpen("L"))
            qsceneClose();
    });
    fuzzStopScene();
}
