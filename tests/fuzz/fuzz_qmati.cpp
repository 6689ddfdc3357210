// Random bytes as a chunk file of material chunks on the RAM disk: definitions,
// BMP, PNG and DDS images, the textures and materials they make, and the
// modules started afresh after each input.
#include <cstdint>

#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qtwramdisk.h"
#include "fuzzbmp.h"
#include "fuzzcatch.h"
#include "support/debugprint.h"
#include "support/qtwtexengine.h"

namespace {
QtwMaterial* gMaterials[64];
int          gMade;

void keep(QtwMaterial* m, void*)
{
    if (gMade < 64)
        gMaterials[gMade++] = m;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QtwTexEngine*      engine  = new QtwTexEngine;
    static bool               started = engine->start();
    static DebugPrintCapture* quiet   = new DebugPrintCapture;
    quiet->clear();
    if (!started || size > (1u << 20) || fuzzHoldsBmpClaimingTooMuch(data, size))
        return 0;
    fuzzCatching([&] {
        const std::string file(reinterpret_cast<const char*>(data), size);
        gMade = 0;
        qtwmatSetMaterialHook(keep);
        qtwTestProcessIff(file);
        // what was made must be found by its name and give its references back
        for (int i = 0; i < gMade; i++) {
            if (!gMaterials[i])
                continue;
            QtwMaterial* found = qtwmatFindByTextureHash(qtwTextureGetNameHash(qtwmatGetTexture(gMaterials[i], 0)), 0);
            if (!found)
                __builtin_trap();
            qtwmatReleaseTexture(qtwmatClone(gMaterials[i]));
            qtwmatReleaseTexture(gMaterials[i]);
        }
    });
    qtwFileRamDiskClear();
    engine->filled.clear();
    engine->standards.calls.clear();
    engine->rasterFlags.clear();
    qtwmatShutdown();
    qtwTextureSystemShutdown();
    qiffShutdown();
    qfileShutdown();
    qfileInitialize();
    qiffInitialize();
    qtwTextureSystemInitialize();
    qtwmatInitialize();
    return 0;
}
