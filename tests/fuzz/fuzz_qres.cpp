// Random bytes as the level or the rider table (the first byte picks which)
// inside an asset library on the RAM disk: the table is loaded and checked,
// and every record it counts is read.
#include <cstdint>
#include <string>

#include "Qge/QgeMods/qiff.h"
#include "com/qge/LmIF/lmifqres.h"
#include "fuzzcatch.h"
#include "support/debugprint.h"
#include "support/qalwriter.h"

namespace {
QfileLibraryHandle* openOnRamDisk(const std::string& bytes)
{
    const QfileDevice*       ram      = qfileGetDevices()->devices[1];
    static const char* const kNames[] = {"ADDRESS", "SIZE"};
    const uintptr_t          values[] = {reinterpret_cast<uintptr_t>(bytes.data()), bytes.size()};
    return qassetOpenLibrary(qfileDeviceControl(ram, 2, kNames, values));
}

void run(const uint8_t* data, size_t size)
{
    const bool riders = data[0] & 1;
    QalLibrary lib;
    lib.groups.push_back({riders ? 1u : 0u, {qalPlain(std::string((const char*)data + 1, size - 1))}});
    const std::string bytes = qalBuild(lib);
    QfileLibraryHandle* l   = openOnRamDisk(bytes);
    if (!l)
        return;
    if (riders) {
        gQresMiscLib = l;
        lmifqresInitPlayers();
        for (uint32_t n = 0; n < lmifqresPlayerCount() && n < 256; n++)
            lmifqresGetRiderRecord(n);
    } else {
        gQresTablesLib = l;
        lmifqresInitLevels();
        for (uint32_t n = 0; n <= lmifqresLevelCount() && n < 256; n++)
            lmifqresLoadLevelInfo(n);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DebugPrintCapture* quiet = new DebugPrintCapture;
    quiet->clear();
    if (size < 1 || size > (1u << 16))
        return 0;
    startEngineFiles();
    qiffInitialize();
    fuzzCatching([&] { run(data, size); });
    fuzzCatching([] { lmifqresUnload(); });  // the tables and the library, whatever a fatal end left open
    qiffShutdown();
    qfileShutdown();
    return 0;
}
