// Random bytes as "save\SAVE.DAT", read the way the game reads it: a file it
// takes leaves every value the game indexes with in range and every name
// ended, and saving it back loads to the same blocks; a file it refuses
// leaves the blocks as they were.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "Qge/QgeMods/qmem.h"
#include "com/action/comdata.h"
#include "com/action/savefile.h"
#include "fuzzcatch.h"
#include "fuzzfolder.h"
#include "support/debugprint.h"

namespace {
std::string blocks()
{
    std::string s(reinterpret_cast<const char*>(&vslSaveOptions), sizeof vslSaveOptions);
    s.append(reinterpret_cast<const char*>(vslSaveRecords.levels), sizeof vslSaveRecords.levels);
    s.append(reinterpret_cast<const char*>(vslSaveProfiles), sizeof vslSaveProfiles);
    return s;
}

void check()
{
    for (const PlayerProfile& p : vslSaveProfiles)
        if (p.padIndex > 1 || p.config > 2 || p.rider > 11 || p.bike > 4 || p.viewMode > 3 || p.keyMapSet > 4 ||
            p.name[12])
            abort();
    const VslSaveOptionsBlock& o = vslSaveOptions;
    if (o.language > 3 || o.effectsVolume > 18 || o.musicVolume > 18)
        abort();
    for (const auto& level : vslSaveRecords.levels)
        for (const HighScoreEntry& e : level)
            if (e.rider > 11 || e.name[12])
                abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DebugPrintCapture* quiet   = new DebugPrintCapture;
    static bool               started = false;
    if (!started) {
        started = true;
        startEngineFiles();
        qmemStaticInit(0x10000);
    }
    quiet->clear();
    if (size > (1u << 16))
        return 0;
    FuzzInFolder in;
    mkdir("save", 0700);
    fuzzWriteFile("save/SAVE.DAT", std::string(reinterpret_cast<const char*>(data), size));
    comdataInit();
    const std::string before = blocks();
    void*             mark   = qmemStaticMark();
    const int32_t     result = saveFileRead();
    if (qmemStaticMark() != mark)
        abort();
    if (result != kSaveFileOk) {
        if (blocks() != before)
            abort();
        return 0;
    }
    check();
    const std::string loaded = blocks();
    if (saveFileWrite() != kSaveFileOk || saveFileRead() != kSaveFileOk || blocks() != loaded)
        abort();
    return 0;
}
