// Random bytes as the interface wrapper ("assets\intwrap.qal"), whole or as
// its art entry in a wrapper that is otherwise sound (the first byte picks):
// the menus' art is loaded and mounted on the RAM disk as the application
// mounts it, then opened there by the name the mount gave and the first
// entry of every group read. A mount ends fatally or succeeds.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Qge/QgeMods/qasset.h"
#include "com/menu/gui/guiint.h"
#include "com/qge/LmIF/lmapp.h"
#include "fuzzcatch.h"
#include "fuzzfolder.h"
#include "support/debugprint.h"
#include "support/qalwriter.h"
#include "tessel/core/twengine.h"

namespace {
std::string wrapperAround(const std::string& art)
{
    QalLibrary lib;
    lib.groups.push_back({0, {qalPlain(art), qalPlain("legal"), qalPlain("loading")}});
    return qalBuild(lib);
}

void readMounted(const char* name)
{
    QfileLibraryHandle* lib = qassetOpenLibrary(name);
    if (!lib)
        return;
    std::vector<uint8_t> bytes;
    if (qassetCount(lib) > 0) {
        lib->current = 4;  // the first group's first entry
        do {
            const uint32_t size = qassetSize(lib);
            if (size > (1u << 20))
                continue;
            bytes.resize(size + 1);
            qassetRead(lib, bytes.data());
        } while (qassetNext(lib));
    }
    qassetCloseLibrary(lib);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DebugPrintCapture* quiet = new DebugPrintCapture;
    static bool               started;
    if (size < 1 || size > (1u << 18))
        return 0;
    quiet->clear();
    if (!started) {
        startEngineFiles();
        started = true;
    }
    FuzzInFolder      here;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::filesystem::create_directory("Assets");
    fuzzWriteFile("Assets/intwrap.qal", data[0] & 1 ? rest : wrapperAround(rest));
    fuzzCatching([] {
        if (lmappLoadInterfaceArt() == 0)
            readMounted(gGuiAssetFile);  // the name the mount gave
    });
    lmappFreeInterfaceArt();
    return 0;
}
