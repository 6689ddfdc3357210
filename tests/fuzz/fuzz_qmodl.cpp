// Random bytes as a model file: definition, materials, levels of detail and
// collision clump read from a block, the model instanced, made an object,
// posed and updated, and everything destroyed; the modules started afresh
// after each input.
#include <cstdint>
#include <string>

#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwmdlload.h"
#include "Qge/Com/QglTw/qtwmdlobj.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qtwramdisk.h"
#include "fuzzbmp.h"
#include "fuzzcatch.h"
#include "fuzztame.h"
#include "support/debugprint.h"
#include "support/qtwmdlengine.h"

namespace {
// Every clump stream inside the model's chunks, made fit to read.
void tameModel(std::string& in, size_t at, size_t end)
{
    while (at + 8 <= end) {
        const uint32_t len  = word(in, at + 4);
        const size_t   body = at + 8;
        if (len > end - body)
            return;
        const std::string id = in.substr(at, 4);
        if (id == "MODL" || id == "MLOD" || id == "MCOL")
            tameModel(in, body, body + len);
        else if (id == "MDFF")
            tame(in, body, body + len, 0);
        at = body + len;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QtwMdlEngine*      engine  = new QtwMdlEngine;
    static bool               started = engine->start();
    static DebugPrintCapture* quiet   = new DebugPrintCapture;
    quiet->clear();
    if (!started || size > (1u << 20) || fuzzHoldsBmpClaimingTooMuch(data, size))
        return 0;
    fuzzCatching([&] {
        std::string in(reinterpret_cast<const char*>(data), size);
        tameModel(in, 0, in.size());
        QtwModel* model = qtwModelLoadFromBuffer(in.data(), uint32_t(in.size()));
        if (!model)
            return;
        // a loaded model has a clump and a part per frame of it
        if (!model->clump || model->lods[0].partCount == 0)
            __builtin_trap();
        QtwModel* copy = qtwModelCreateInstance(model);
        QObj*     object = qtwmatCreateObject(copy ? copy : model);
        if (QtwSkeleton* s = qobjGetSkeleton(object)) {
            for (uint32_t i = 1; i < s->count; i++)
                if (s->nodes[i - 1].hash >= s->nodes[i].hash && s->nodes[i].hash != 0xFFFFFFFFu)
                    __builtin_trap();
            if (s->count)
                qtwmatSetNodeRotation(&s->nodes[0], &model->rotation);
        }
        qtwmatUpdate(object);
        qobjFree(object);
        if (copy)
            qtwModelDestroy(model);
        if (qtwModelsInUse())
            __builtin_trap();
    });
    qtwmatSetMaterialHook(nullptr);
    qtwFileRamDiskClear();
    engine->tex.filled.clear();
    engine->tex.standards.calls.clear();
    engine->tex.rasterFlags.clear();
    qtwModelSystemShutdown();
    qtwmatShutdown();
    qtwTextureSystemShutdown();
    qiffShutdown();
    qfileShutdown();
    qfileInitialize();
    qiffInitialize();
    qtwTextureSystemInitialize();
    qtwmatInitialize();
    qtwModelSystemInitialize();
    return 0;
}
