// A scene file (SCEN of SCFI records) from random bytes; the components it
// names, when they are there, are small valid files.
#include "fuzzscene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DebugPrintCapture* quiet = new DebugPrintCapture;
    quiet->clear();
    if (size > (1u << 20))
        return 0;
    FuzzInFolder in;
    fuzzWriteFile("level.scn", std::string(reinterpret_cast<const char*>(data), size));
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    fuzzWriteFile("a.tag", tagbChunk(0, "", {}, {}));
    fuzzWriteFile("a.pts", scptChunk(1, 0, {}, {}, {}, {}) + sdpaChunk());
    fuzzWriteFile("a.pdf", pdblChunk(0, ""));
    fuzzWriteFile("a.prp", prblChunk(0, identity, {0, 0, 0}));
    fuzzStartScene("SCENE_COMMON { } SCENE { NAME \"L\" FILE \"level.scn\" } END\n");
    fuzzCatching([&] {
        if (qsceneInitialize(nullptr) && qsceneOpen("L"))
            qsceneClose();
    });
    fuzzStopScene();
    return 0;
}
