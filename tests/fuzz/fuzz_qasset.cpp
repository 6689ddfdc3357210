// Random bytes as an asset library on the RAM disk: every group and asset is
// found, sized and read, as the engine's readers walk a library.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Qge/QgeMods/qasset.h"
#include "fuzzcatch.h"
#include "support/debugprint.h"

namespace {
void walk(const uint8_t* data, size_t size)
{
    const QfileDevice*       ram      = qfileGetDevices()->devices[1];
    static const char* const kNames[] = {"ADDRESS", "SIZE"};
    const uintptr_t          values[] = {reinterpret_cast<uintptr_t>(data), size};
    QfileLibraryHandle*      l        = qassetOpenLibrary(qfileDeviceControl(ram, 2, kNames, values));
    if (!l)
        return;
    qassetDump(l);
    const uint32_t groups = qassetCount(l);
    for (uint32_t g = 0; g < groups && g < 64; g++) {
        uint32_t id = 0;
        std::memcpy(&id, l->directory + g * (uint32_t(l->assetsPerGroup) * l->entrySize + 4), 4);
        if (!qassetFind(l, id, 0))
            continue;
        for (uint32_t a = 0; a < l->assetsPerGroup && a < 64; a++) {
            const uint32_t n   = qassetSize(l);
            void*          dst = std::malloc(n ? n : 1);
            qassetRead(l, dst);
            std::free(dst);
        }
        qassetNext(l);
    }
    qassetCloseLibrary(l);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DebugPrintCapture* quiet = new DebugPrintCapture;
    quiet->clear();
    if (size > (1u << 20))
        return 0;
    startEngineFiles();
    fuzzCatching([&] { walk(data, size); });
    qfileShutdown();  // closes whatever a fatal end left open
    return 0;
}
