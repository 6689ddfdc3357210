// Random bytes as an image block for the texture loader: the first byte picks
// BMP, PNG or no extension; the rest goes through the RAM disk to the image
// readers, the colour key and the raster fallback. Unreadable images end in
// the loader's fatal report, which is caught.
#include <cstdint>

#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/QgeMods/qtwramdisk.h"
#include "fuzzbmp.h"
#include "fuzzcatch.h"
#include "support/debugprint.h"
#include "support/qtwtexengine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QtwTexEngine*      engine  = new QtwTexEngine;
    static bool               started = engine->start();
    static DebugPrintCapture* quiet   = new DebugPrintCapture;
    quiet->clear();
    if (!started || size < 2 || size > (1u << 20))
        return 0;
    if (fuzzTextureInputClaimsTooMuch(data, size))
        return 0;
    static const int32_t kTypes[] = {kQglImageBmp, kQglImagePng, kQglImageNone};
    static const auto findFormat = engine->standards.hook[kTwStdImageFindRasterFormat];
    // the device refuses the image's format now and then: the fallback road
    const bool refuse                                     = (data[0] & 4) != 0;
    engine->standards.answer[kTwStdImageFindRasterFormat] = refuse ? 0 : 1;
    engine->standards.hook[kTwStdImageFindRasterFormat]   = refuse ? nullptr : findFormat;
    fuzzCatching([&] {
        QtwMaterial* m = qtwmatLoadSpriteTexture(data + 1, uint32_t(size - 1), "fuzz", kTypes[data[0] % 3]);
        if (m) {
            qtwTextureLogAll();
            qtwmatReleaseTexture(m);
        }
    });
    qtwFileRamDiskClear();
    engine->filled.clear();
    engine->standards.calls.clear();
    engine->rasterFlags.clear();
    qtwmatShutdown();
    qtwTextureSystemShutdown();
    qtwTextureSystemInitialize();
    qtwmatInitialize();
    return 0;
}
