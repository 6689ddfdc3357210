#include "Qge/QgeMods/qpanorama.h"

#include "Qge/Com/QglTw/qtwmdlobj.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/QgeMods/qstring.h"

namespace {
QtwModel* gModel;
}  // namespace

int qpanoramaInitialize()
{
    gModel = nullptr;
    return 1;
}

// The model goes with the scene's registry entries; only the pointer to it is forgotten.
void qpanoramaShutdown() { gModel = nullptr; }

int32_t qpanoramaLoadChunk(QiffReader* reader, void*, QiffHandler*)
{
    qiffBeginModel(reader);
    const int found = qiffFindChunk(reader, qiffId("MODL"));
    if (found) {
        gModel = qtwmatLoadChunk(reader);
        qsceneAddEntry(nullptr, qstrHash("Panorama"), 1, 1, gModel);
    }
    qiffEndModel(reader);
    return found ? 1 : 0;
}

QtwModel* qpanoramaModel() { return gModel; }
