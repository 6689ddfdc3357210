/*
 * Keeps the markers of the open scene in a pool, linked newest first through gFirst.
 * qscnptsInitialize must run before qscnptsReadChunk, which adds one point per call.
 * qscnptsShutdown empties the list but leaves a pool standing, so another scene can be read
 * without a new initialize.
 */
#include "Qge/QgeMods/qscnpts.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qprop.h"
#include "Qge/qgeassert.h"
#include "Qge/QgeMods/qbytes.h"

namespace {
QmemFreeList* gPoints;
QScenePoint*  gFirst;
uint32_t      gCount;

QVec3 vec(const uint8_t* p, float sign) { return {sign * qLeF32(p), sign * qLeF32(p + 4), sign * qLeF32(p + 8)}; }

void qscnptsFreeNode(void* payload)
{
    QScenePoint* p = static_cast<QScenePoint*>(payload);
    if (p->user)
        qmemFree(p->user);
    // Shutdown calls this directly and the pool was given it as well; the null keeps a second run
    // from freeing user twice.
    p->user = nullptr;
}

void qscnptsReset()
{
    gFirst = nullptr;
    gCount = 0;
    if (!gPoints)
        gPoints = qmemFreeListCreate(sizeof(QScenePoint), 32, qscnptsFreeNode);
}
}  // namespace

int qscnptsInitialize()
{
    if (gPoints)
        qmemFreeListDestroy(gPoints);
    gPoints = nullptr;
    qscnptsReset();
    return gPoints != nullptr;
}

void qscnptsShutdown()
{
    for (QScenePoint* p = gFirst; p;) {
        QScenePoint* next = p->next;
        qscnptsFreeNode(p);
        qmemFreeListFree(gPoints, p);
        p = next;
    }
    qscnptsReset();
}

int32_t qscnptsReadChunk(QiffReader* reader, void*, QiffHandler*)
{
    QGE_ASSERT(gPoints, "Not initialized");
    qiffBeginModel(reader);
    QGE_ASSERT(qiffFindChunk(reader, qiffId("SDPT")), "qscnpts : Point has no data!!!");
    // Zeroed, so an empty chunk leaves a size field of 0 and fails the check below.
    uint8_t        r[kQscnptsRecord] = {};
    const uint32_t n                 = qiffChunkSize(reader);
    if (n)
        qiffRead(reader, r, n < sizeof r ? n : uint32_t(sizeof r));
    QGE_ASSERT(qLe32(r) == kQscnptsRecord, "qscnpts : Point data size mismatch");
    QScenePoint* p = static_cast<QScenePoint*>(qmemFreeListAlloc(gPoints));
    *p             = QScenePoint{};
    p->hash        = qLe32(r + 4);
    p->index       = qLe32(r + 8);
    p->a           = vec(r + 28, -1.0f);
    p->b           = vec(r + 40, 1.0f);
    p->c           = vec(r + 52, -1.0f);
    // The last vector fills bytes 64 to 75 of the 76. With a world scale of 2, a stored x of 3
    // becomes 6.
    const QVec3 at = vec(r + 64, 1.0f);
    p->position    = {at.x * gQtwWorldScale, at.y * gQtwWorldScale, at.z * gQtwWorldScale};
    // Read while the reader is still inside the point's chunk.
    p->user        = qpropReadUserData(reader);
    p->next        = gFirst;
    gFirst         = p;
    gCount++;
    qiffEndModel(reader);
    return 1;
}

QScenePoint* qscnptsFirst() { return gFirst; }
uint32_t     qscnptsCount() { return gCount; }
