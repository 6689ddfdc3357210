/*
 * Turns an ANIM chunk into a QanimRecord whose definitions and keys hang in linked lists.
 * qiffReadAnim points gBuilding at a zeroed record, then has the chunk processor run the
 * registered DEFI, AROT and ATRA readers, which add to that record. qanimInitialize must therefore
 * have registered them first. The finished record belongs to the caller, who gives it back through
 * qiffFreeAnim.
 */
#include "Qge/QgeMods/qanim.h"

#include <cstring>

#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"

namespace {
uint32_t     gStarted;
QanimRecord* gBuilding;  // the record qiffReadAnim is filling

// Pushes at the head, so a list runs newest first; channelOf relies on this to find the latest
// DEFI at the front. With no bytes, data stays null.
QanimNode* newNode(uint32_t count, uint32_t channel, uint32_t bytes, QanimNode** list)
{
    QanimNode* n = static_cast<QanimNode*>(qmemAlloc(sizeof(QanimNode)));
    n->count     = count;
    n->channel   = channel;
    n->data      = bytes ? qmemAlloc(bytes) : nullptr;
    n->next      = *list;
    *list        = n;
    return n;
}

int32_t qanimReadAnim(QiffReader*, void*, QiffHandler*) { return 1; }

int32_t qanimReadDefinitions(QiffReader* reader, void*, QiffHandler*)
{
    // Outside qiffReadAnim there is no record to fill, and the chunk is left unread.
    if (!gBuilding)
        return 1;
    const uint32_t length = qiffChunkSize(reader);
    // The name word comes before the records: a length of 76 is 4 + 2 * 36, giving two
    // definitions.
    QGE_ASSERT(length >= 4 && (length - 4) % kQanimDefinitionSize == 0, "DEFI size mismatch");
    gBuilding->name     = qiffReadWordA(reader);
    const uint32_t n    = (length - 4) / kQanimDefinitionSize;
    QanimNode*     node = newNode(n, 0, n * kQanimDefinitionSize, &gBuilding->definitions);
    if (n)
        qiffRead(reader, node->data, n * kQanimDefinitionSize);
    return 1;
}

// The channel value of definition `index` of the newest DEFI chunk.
uint32_t channelOf(uint32_t index, const char* what)
{
    // Keys name their definition by its index in the latest DEFI, so that chunk has to come before
    // its AROT and ATRA chunks.
    const QanimNode* d = gBuilding->definitions;
    QGE_ASSERT(d && index < d->count, what);
    const uint8_t* p = static_cast<const uint8_t*>(d->data) + index * kQanimDefinitionSize + 32;
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

int32_t qanimReadRotations(QiffReader* reader, void*, QiffHandler*)
{
    if (!gBuilding)
        return 1;
    const uint32_t length = qiffChunkSize(reader);
    QGE_ASSERT(length >= 4, "AROT size mismatch");
    const uint32_t channel = channelOf(qiffReadWordA(reader), "AROT definition index out of range");
    // Rounds down: a length of 50 leaves 46 bytes, hence two 20-byte keys, and the last 6 bytes
    // stay unread.
    const uint32_t n       = (length - 4) / kQanimRotationSize;
    QanimNode*     node    = newNode(n, channel, n * kQanimRotationSize, &gBuilding->rotations);
    if (n)
        qiffRead(reader, node->data, n * kQanimRotationSize);
    return 1;
}

int32_t qanimReadTranslations(QiffReader* reader, void*, QiffHandler*)
{
    if (!gBuilding)
        return 1;
    const uint32_t length = qiffChunkSize(reader);
    QGE_ASSERT(length >= 4, "ATRA size mismatch");
    const uint32_t channel = channelOf(qiffReadWordA(reader), "ATRA definition index out of range");
    const uint32_t n       = (length - 4) / kQanimTranslationSize;
    QanimNode*     node    = newNode(n, channel, n * 20, &gBuilding->translations);
    uint32_t*      slots   = static_cast<uint32_t*>(node->data);
    for (uint32_t i = 0; i < n; i++) {
        // Keys are read one at a time because 16 bytes in the file take 20 in memory: key 1 fills
        // words 5 to 8, and word 9 is zeroed.
        qiffRead(reader, slots + 5 * i, kQanimTranslationSize);
        slots[5 * i + 4] = 0;
    }
    return 1;
}

void freeList(QanimNode* n)
{
    while (n) {
        QanimNode* older = n->next;
        qmemFree(n->data);
        qmemFree(n);
        n = older;
    }
}
}  // namespace

int qanimInitialize()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    qiffSetupCallback(qiffId("ANIM"), qanimReadAnim, 0);
    qiffSetupCallback(qiffId("DEFI"), qanimReadDefinitions, 0);
    qiffSetupCallback(qiffId("AROT"), qanimReadRotations, 0);
    qiffSetupCallback(qiffId("ATRA"), qanimReadTranslations, 0);
    return 1;
}

int qanimShutdown()
{
    gStarted  = 0;
    gBuilding = nullptr;
    return 1;
}

QanimRecord* qiffReadAnim(QiffReader* reader)
{
    if (!qiffBeginModel(reader))
        return nullptr;
    QanimRecord* anim  = static_cast<QanimRecord*>(qmemAlloc(sizeof(QanimRecord)));
    std::memset(anim, 0, sizeof *anim);
    // Put back after the chunks are done, so a read begun from inside another read does not lose
    // the outer record.
    QanimRecord* outer = gBuilding;
    gBuilding          = anim;
    qiffProcessChunks(reader, nullptr);
    gBuilding = outer;
    qiffEndModel(reader);
    return anim;
}

uint32_t qiffAnimName(const QanimRecord* anim) { return anim->name; }

void qiffFreeAnim(QanimRecord* anim)
{
    if (!anim)
        return;
    freeList(anim->definitions);
    freeList(anim->rotations);
    freeList(anim->translations);
    freeList(anim->unused);
    qmemFree(anim);
}
