/*
 * Builds the model environment on top of the texture engine: its plugins go in through the attach
 * callback, and the world, node pool, model system, debug overlay and object system follow once
 * the texture engine runs. The loader then reads a model from bytes in memory.
 */
#include "support/qtwmdlengine.h"

#include "Qge/Com/QglTw/qtwapp.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmdlload.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qobj.h"
#include "tessel/anim/tpanim.h"
#include "tessel/anim/tpskin.h"
#include "tessel/maths/twbbox.h"
#include "tessel/world/tpworld.h"

namespace {
bool attachModels()
{
    return TpWorldPluginAttach() && TpAnimPluginAttach() && TpBonePluginAttach() && qtwMdlRegisterPlugin();
}
}  // namespace

bool QtwMdlEngine::start()
{
    // Has to be set before tex.start(), which calls it between initialising and opening the
    // library.
    tex.attach = attachModels;
    if (!tex.start())
        return false;
    gQtwWorldScale      = 1.0f;
    gQtwWorldScaleRecip = 1.0f;
    gQtwWorldCenter     = TwV3d{0, 0, 0};
    // The corner with the larger coordinates comes first.
    const TwBBox box    = {{100, 100, 100}, {-100, -100, -100}};
    gQtwWorld           = TpWorldCreate(&box);
    gQtwInitialized     = 1;  // as the graphics start-up leaves it: update lists open
    // objects need the object system, which needs the debug overlay it reports to
    return gQtwWorld && qtwNodePoolCreate() && qtwModelSystemInitialize() && qtwDbgInitialize() &&
           qobjInitialize(50);
}

void QtwMdlEngine::stop()
{
    qtwModelSystemShutdown();
    qtwmatShutdown();
    qtwTextureSystemShutdown();
}

QtwModel* qtwTestLoadModel(const std::string& modl)
{
    QfileHandle* f = qfileOpenRamDisk(modl.data(), uint32_t(modl.size()));
    if (!f)
        return nullptr;
    QiffReader* r     = qiffOpen(f, kQiffAnyId, 0);
    // Without a MODL chunk the result is null, but the clean-up below still runs.
    QtwModel*   model = qiffFindChunk(r, qiffId("MODL")) ? qtwModelLoadFromChunk(r) : nullptr;
    // Levels still open are ended one by one before the reader closes, and the reader closes
    // before its file.
    while (r->level > 0)
        qiffEndModel(r);
    qiffClose(r);
    qfileClose(f, nullptr);
    return model;
}
