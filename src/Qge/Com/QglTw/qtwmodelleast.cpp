/*
 * Hands out model records that contain nothing but a flag word and counts the live ones. Each
 * loader ends in newModel, and qtwmatReleaseModel must be called once per record to keep the count
 * right.
 */
#include "Qge/Com/QglTw/qtwmodelleast.h"

#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobjleast.h"

struct QtwModel {
    uint32_t flags;
};

namespace {
uint32_t gLive;

QtwModel* newModel()
{
    QtwModel* m = static_cast<QtwModel*>(qmemAlloc(sizeof(QtwModel)));
    if (m) {
        m->flags = 0xFFFFFFFFu;
        gLive++;
    }
    return m;
}
}  // namespace

QtwModel* qtwmatLoadModel(const char* file)
{
    uint32_t size = 0;
    void*    data = qfileLoad(file, &size);
    if (!data)
        return nullptr;
    // The contents are dropped unread; loading only proves that the file exists.
    qfileFreeBuffer(data);
    return newModel();
}

QtwModel* qtwmatLoadChunk(QiffReader*) { return newModel(); }

QtwModel* qtwmatModelFromObject(QtwModel* model) { return model ? newModel() : nullptr; }

QObj* qtwmatCreateObject(QtwModel* model) { return model ? qobjLeastCreate(0, model) : nullptr; }

int qtwmatReleaseModel(QtwModel* model)
{
    if (model) {
        gLive--;
        qmemFree(model);
    }
    return 1;
}

int qtwModelSetFlags(QtwModel* model, uint32_t clear, uint32_t set)
{
    if (model)
        model->flags = (model->flags & ~clear) | set;
    return 0;
}

uint32_t qtwModelLeastLive() { return gLive; }
uint32_t qtwModelLeastFlags(const QtwModel* model) { return model->flags; }
