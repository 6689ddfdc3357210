/*
 * Makes, shares and frees engine materials, and fills them from chunked files. A MATI chunk clears
 * the shared state and runs its inner chunks: the MADF handler keeps the definition in gMadf, a
 * texture handler hands its texture to qtwmatTextureLoaded, which leaves a new material in
 * gCurrent, and the MATI handler then copies the definition into it and passes it to the hook. The
 * definition has to come before the texture, since loading the texture asks for one of its bits. A
 * material's references go hand in hand with references on the textures of its passes.
 */
#include "Qge/Com/QglTw/qtwmat.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"
#include "Qge/QgeMods/qbytes.h"

namespace {
constexpr uint32_t kPerBlock = 256;

uint32_t        gReady;
QmemFreeList*   gPool;
QtwMaterialHook gHook;
bool            gHaveMadf;
uint8_t         gMadf[kQtwMadfLimit];  // one byte more than a body can hold: its name always ends
// Links the texture handlers to the MATI handler. It holds no reference of its own, so a release
// that frees this material has to clear it.
QtwMaterial*    gCurrent;


void destroyRecord(void* payload) { qtwmatReleaseTexture(static_cast<QtwMaterial*>(payload)); }

QtwMaterial* newRecord()
{
    QGE_ASSERT(gPool, "Not initialized");
    QtwMaterial* m = static_cast<QtwMaterial*>(qmemFreeListAlloc(gPool));
    *m             = QtwMaterial{};
    m->kind        = 3;
    // The caller owns this single reference and ends it with qtwmatReleaseTexture.
    m->refCount    = 1;
    return m;
}

// A one-pass material on a freshly loaded texture, made current.
QtwMaterial* wrapTexture(QtwTexture* texture)
{
    QtwMaterial* m = newRecord();
    m->passes[0]   = texture;
    m->passCount   = 1;
    // The pass takes its own reference; the one that came with the load stays with whoever loaded
    // the texture.
    qtwTextureAddRef(texture);
    qtwTextureSetUserData(texture, m);
    gCurrent = m;
    return m;
}

// Before a library material is bound this does nothing, and binding one later does not catch up.
void showOnBound(QtwMaterial* m, QtwTexture* texture)
{
    if (m->material)
        TpMaterialSetTexture(m->material, texture ? qtwTextureGetTwTexture(texture) : nullptr);
}
}  // namespace

int qtwmatInitialize()
{
    QGE_ASSERT(!gReady, "Already initialized");
    gHook     = nullptr;
    gHaveMadf = false;
    gCurrent  = nullptr;
    gReady    = 1;
    gPool     = qmemFreeListCreate(sizeof(QtwMaterial), kPerBlock, destroyRecord);
    qiffSetupCallback(qiffId("MATI"), qtwmatReadMATI, 0);
    qiffSetupCallback(qiffId("MADF"), qtwmatReadMADF, 0);
    return 1;
}

int qtwmatShutdown()
{
    if (gPool)
        qmemFreeListDestroy(gPool);
    gPool    = nullptr;
    gCurrent = nullptr;
    gReady   = 0;
    return 1;
}

QtwMaterial* qtwmatCreateRecord() { return newRecord(); }

// Takes one reference off each pass's texture at every call, not just the last, mirroring
// qtwmatRetainMaterial. With two passes and a count of 2, the first call releases both textures
// once and returns; the second does so again and frees the record.
void qtwmatReleaseTexture(QtwMaterial* material)
{
    for (uint32_t i = 0; i < material->passCount; i++)
        qtwTextureRelease(material->passes[i]);
    if (--material->refCount)
        return;
    // The handle goes back before the record does, because the pool may hand the record out again.
    vslSlot32Drop(material->handle);
    material->handle    = 0;
    material->passCount = 0;
    if (gCurrent == material)
        gCurrent = nullptr;
    qmemFreeListFree(gPool, material);
}

QtwMaterial* qtwmatRetainMaterial(QtwMaterial* material)
{
    for (uint32_t i = 0; i < material->passCount; i++)
        qtwTextureAddRef(material->passes[i]);
    material->refCount++;
    return material;
}

void qtwmatAddTexture(QtwMaterial* material, QtwTexture* texture)
{
    QGE_ASSERT(material->passCount < kQtwMaxPasses, "Too many textures added");
    material->passes[material->passCount++] = texture;
    qtwTextureAddRef(texture);
    showOnBound(material, texture);
}

void qtwmatReplaceTexture(QtwMaterial* material, QtwTexture* texture, uint32_t pass)
{
    QGE_ASSERT(pass < material->passCount, "No texture has been added for this render-pass");
    if (material->passes[pass])
        qtwTextureRelease(material->passes[pass]);
    material->passes[pass] = texture;
    qtwTextureAddRef(texture);
    showOnBound(material, texture);
}

QtwTexture* qtwmatGetTexture(const QtwMaterial* material, uint32_t pass)
{
    QGE_ASSERT(pass < material->passCount, "Out of range");
    return material->passes[pass];
}

TwRaster* qtwmatGetRaster(const QtwMaterial* material, uint32_t pass)
{
    QGE_ASSERT(pass < material->passCount, "Out of range");
    return qtwTextureGetRaster(material->passes[pass]);
}

void qtwmatSetColor(QtwMaterial* material, uint32_t, const TwRGBA* colour)
{
    QGE_ASSERT(material->material, "pMat->pTwMat not set");
    // The colour reaches the library material and leaves the record's own colour, which
    // qtwmatGetColor returns, as it was.
    TpMaterialSetColor(material->material, colour);
}

TwRGBA* qtwmatGetColor(QtwMaterial* material) { return &material->colour; }

void qtwmatSetTexture(QtwMaterial* material, TpMaterial* twMaterial) { material->material = twMaterial; }

QtwMaterial* qtwmatClone(const QtwMaterial* material)
{
    QtwMaterial* m = newRecord();
    *m             = *material;
    m->refCount    = 1;
    // The copied handle still belongs to the source; keeping it would have both records drop the
    // same one.
    m->handle      = 0;
    // The copy brought the texture pointers without references, so each pass takes one here.
    for (uint32_t i = 0; i < m->passCount; i++)
        qtwTextureAddRef(m->passes[i]);
    return m;
}

QtwMaterial* qtwmatLoadSpriteTexture(const void* bytes, uint32_t size, const char* name, int32_t type)
{
    gCurrent          = nullptr;
    QtwTexture* texture = LoadTexture(bytes, size, name, type);
    if (!texture) {
        gQdebugPrint("qtwMatCreateFromImage: Error loading:%s\n", name);
        return nullptr;
    }
    QtwMaterial* m = wrapTexture(texture);
    qtwTextureRelease(texture);  // the material holds the only reference
    return m;
}

// Counts skip down over matches alone, so skip 0 gives the first material with that hash on pass
// 0, and skip 2 the third; null when there are fewer.
QtwMaterial* qtwmatFindByTextureHash(uint32_t hash, uint32_t skip)
{
    if (!gPool)
        return nullptr;
    for (QmemFreeNode* n = qmemFreeListFirst(gPool); n; n = qmemFreeNodeNext(n)) {
        QtwMaterial* m = static_cast<QtwMaterial*>(qmemFreeNodePayload(n));
        if (qtwTextureGetNameHash(qtwmatGetTexture(m, 0)) != hash)
            continue;
        if (!skip)
            return m;
        skip--;
    }
    return nullptr;
}

// The old hook is returned so that a caller can put it back, as qtwModelLoad does around its
// material chunks.
QtwMaterialHook qtwmatSetMaterialHook(QtwMaterialHook hook)
{
    const QtwMaterialHook previous = gHook;
    gHook                          = hook;
    return previous;
}

void qtwPrintMaterialUsage()
{
    gQdebugPrint("QGLMAT: Objects in use:%d\n", gPool ? int(qmemFreeListUsedCount(gPool)) : 0);
}

uint32_t qtwmatTextureLoadBegin()
{
    QGE_ASSERT(gHaveMadf, "Not loadedMADF");
    return qLe32(gMadf + 4) & 1;
}

void qtwmatTextureLoaded(QtwTexture* texture) { wrapTexture(texture); }

int32_t qtwmatReadMADF(QiffReader* reader, void*, QiffHandler*)
{
    const uint32_t size = qiffChunkSize(reader);
    QGE_ASSERT(size < kQtwMadfLimit, "Data too big");
    const uint32_t got = qiffReadChunk(reader, gMadf);
    // a body too short for its first word holds no 72 either
    QGE_ASSERT(got >= 4 && qLe32(gMadf) == kQtwMadfFixed, "MADF Mismatch");
    // one that says 72 but lacks the rest of its fixed part has no name: the
    // material chunk around it reports its missing definition
    if (got < kQtwMadfFixed)
        return 0;
    // For a body of 90 bytes the name is the 18 bytes from 72 on, and the zero goes to index 90.
    gMadf[got] = 0;
    gHaveMadf = true;
    qtwTextureSetLoadName(reinterpret_cast<const char*>(gMadf + kQtwMadfFixed));
    return 1;
}

int32_t qtwmatReadMATI(QiffReader* reader, void* user, QiffHandler*)
{
    if (qiffBeginModel(reader)) {
        // Cleared first so that what an earlier material left behind cannot pass for this one's
        // definition or texture.
        gHaveMadf = false;
        gCurrent  = nullptr;
        qiffProcessChunks(reader, user);
        if (!gHaveMadf || !gCurrent) {
            gQdebugPrint("TwMat: problem loading image\n");
            // nobody else holds a material made without its definition
            if (gCurrent)
                qtwmatReleaseTexture(gCurrent);
            gCurrent  = nullptr;
            gHaveMadf = false;
            qiffEndModel(reader);
            return 0;
        }
        QtwMaterial* m   = gCurrent;
        m->definition[0] = qLe32(gMadf + 4);
        m->definition[1] = qLe32(gMadf + 8);
        m->definition[2] = qLe32(gMadf + 12);
        std::memcpy(&m->colour, gMadf + 56, 4);
        m->further[0] = qLe32(gMadf + 60);
        m->further[1] = qLe32(gMadf + 64);
        m->reserved   = 0;
        gHaveMadf     = false;
        qiffEndModel(reader);
    }
    // The hook runs after the definition is in, so it sees the finished material.
    if (gHook)
        gHook(gCurrent, user);
    return gCurrent ? 1 : 0;
}

const QglMaterialSlots gQglMaterialSlots = {
    qtwmatInitialize,   nullptr,          nullptr, qtwmatShutdown, qtwmatCreateRecord,
    qtwmatGetTexture,   qtwmatSetMaterialHook,
};
QglMaterialInterface2 gQglMaterialInterface2 = {
    qtwModelGetUserValue, qtwModelFindMaterial, nullptr,        qtwmatReleaseTexture, qtwmatAddTexture,
    nullptr,         nullptr,                nullptr,           qtwmatReplaceTexture, qtwmatSetColor,
    qtwmatGetColor,  qtwmatClone,            qtwmatRetainMaterial, qtwmatLoadSpriteTexture,
    qtwmatFindByTextureHash, qtwPrintMaterialUsage,
};
