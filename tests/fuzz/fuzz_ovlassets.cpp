// Random bytes as one of the overlay's fonts or string sets (the first byte
// picks which, and whether two players play) in a misc library that holds the
// others intact: the fonts and the sets are loaded as a level loads them, and
// every text of the registered sets is read. A load ends fatally or succeeds.
#include <cstdint>
#include <cstring>
#include <string>

#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/action/overlay.h"
#include "com/action/overlayint.h"
#include "com/qge/LmIF/lmifqres.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "fuzzcatch.h"
#include "support/debugprint.h"
#include "support/qalwriter.h"
#include "support/restables.h"
#include "tessel/core/twengine.h"

namespace {
const uint32_t kAssets[8] = {30001, 30002, 30004, 30005, 32001, 32005, 32009, 32001};

QfileLibraryHandle* openOnRamDisk(const std::string& bytes)
{
    const QfileDevice*       ram      = qfileGetDevices()->devices[1];
    static const char* const kNames[] = {"ADDRESS", "SIZE"};
    const uintptr_t          values[] = {reinterpret_cast<uintptr_t>(bytes.data()), bytes.size()};
    return qassetOpenLibrary(qfileDeviceControl(ram, 2, kNames, values));
}

// Every text of the set in the slot of a first id, read to its end.
void readSet(uint16_t first, uint32_t count)
{
    size_t total = 0;
    for (uint32_t id = first; id < first + count && id < (first | 0xFFFu); id++)
        total += std::strlen(qstringGet(id));
    (void)total;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DebugPrintCapture* quiet = new DebugPrintCapture;
    static bool               started;
    quiet->clear();
    if (size < 1 || size > (1u << 16))
        return 0;
    if (!started) {
        TwEngineInit(nullptr, 0);
        startEngineFiles();
        qmemStaticInit(1 << 20);
        qstringInit();
        started = true;
    }
    const uint32_t asset = kAssets[data[0] & 7];
    gPlayerCount         = data[0] & 8 ? 2 : 1;
    QalLibrary lib;
    resAddOverlayAssets(lib);
    for (QalGroup& g : lib.groups)
        if (g.id == asset)
            g.assets[0] = qalPlain(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    const std::string bytes = qalBuild(lib);
    gQresMiscLib            = openOnRamDisk(bytes);
    if (!gQresMiscLib)
        return 0;
    void* mark = qmemStaticMark();
    fuzzCatching([&] {
        qoverInit();
        qrollerResetReserve();
        ovlLoadFonts();
        ovlLoadStrings(0);
        for (const QoverFont& f : gOvlFonts)
            qoverTextWidth("The quick brown fox", &f);
        // a random set that loaded is read whole by its own header
        if (asset >= 32001 && size >= 9) {
            readSet(uint16_t(data[5] | data[6] << 8), uint32_t(data[7] | data[8] << 8));
        } else {
            readSet(kResOverlayFirst, kResOverlayCount);
            if (gPlayerCount == 2)
                readSet(kResOverlayMp, kResOverlayCountMp);
            else
                readSet(kResOverlayFirst2, kResOverlayCount2);
        }
    });
    fuzzCatching([] { ovlUnloadStrings(); });
    qmemStaticRelease(mark);
    qassetCloseLibrary(gQresMiscLib);
    gQresMiscLib = nullptr;
    return 0;
}
