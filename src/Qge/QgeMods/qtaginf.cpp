/*
 * Loads the tag data of a scene into global tables: a string pool, an array of faces whose strings
 * point into the pool, and a binary tree whose nodes point into the face array. They are read in
 * that order because each step checks its offsets or indices against the one before. A load first
 * releases what the last one left, so pointers from the getters hold only until the next load or
 * release. Initialize must run earlier, since it creates the free list that tree nodes come from.
 */
#include "Qge/QgeMods/qtaginf.h"

#include <cstring>

#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"
#include "Qge/QgeMods/qbytes.h"

QTagFace* gQtaginfFaces;
uint32_t  gQtaginfFaceCount;

namespace {
constexpr uint32_t kFaceRecord = 80;
constexpr uint32_t kNodeFixed  = 40;
// An offset with this value stands for an absent string and gives null, not an error.
constexpr uint32_t kNone       = 0xFFFFFFFFu;

QmemFreeList* gNodes;
QTagNode*     gRoot;
char*         gPool;
uint32_t      gPoolSize;


const char* poolString(uint32_t offset)
{
    if (offset == kNone)
        return nullptr;
    QGE_ASSERT(gPool && offset < gPoolSize, "qtaginf : String offset outside the string pool");
    return gPool + offset;
}

void freeNode(QTagNode* node)
{
    if (!node)
        return;
    // The children go first because their pointers are read from the node, which is gone once it
    // returns to the free list. Only the node's pointer array is freed; the faces it names belong
    // to gQtaginfFaces.
    freeNode(node->left);
    freeNode(node->right);
    if (node->faces)
        qmemFree(node->faces);
    qmemFreeListFree(gNodes, node);
}

// The chunks lie in pre-order: a node, its whole left subtree, then its right one. Each call
// starts with the reader on its own TAGN chunk and returns after the last chunk of its subtree.
// The depth check bounds the recursion.
QTagNode* readNode(QiffReader* reader, uint32_t depth)
{
    QGE_ASSERT(depth <= kQtaginfMaxDepth, "qtaginf : Tree too deep");
    const uint32_t length = qiffChunkSize(reader);
    QGE_ASSERT(length >= kNodeFixed, "qtaginf : Tree node too short");
    uint8_t fixed[kNodeFixed];
    qiffRead(reader, fixed, kNodeFixed);
    const uint32_t n = qLe32(fixed + 36);
    // Dividing the space left, instead of multiplying n, keeps a huge count from wrapping past the
    // check. A 48-byte chunk has room for (48 - 40) / 4 = 2 indices.
    QGE_ASSERT(n <= (length - kNodeFixed) / 4, "qtaginf : Tree node face list overruns its chunk");
    QGE_ASSERT(n <= 0xFFFF, "qtaginf : Too many faces in a tree node");
    QTagNode* node = static_cast<QTagNode*>(qmemFreeListAlloc(gNodes));
    *node          = QTagNode{};
    // Maps each slot to the file's float order: values[1] takes float 4, read at byte 8 + 4 * 4 =
    // 24.
    static const int kOrder[7] = {0, 4, 5, 6, 1, 2, 3};
    for (int i = 0; i < 7; i++)
        node->values[i] = qLeF32(fixed + 8 + 4 * kOrder[i]);
    node->leaf      = fixed[4];
    node->faceCount = uint16_t(n);
    if (n) {
        node->faces = static_cast<QTagFace**>(qmemAlloc(n * sizeof(QTagFace*)));
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t index = qiffReadWordA(reader);
            QGE_ASSERT(index < gQtaginfFaceCount, "qtaginf : Tree node names a face that does not exist");
            node->faces[i] = &gQtaginfFaces[index];
        }
    }
    // Any value but 1 means an inner node, which must have both children. A leaf keeps the null
    // children it was cleared with.
    if (node->leaf != 1) {
        QGE_ASSERT(qiffNextChunk(reader, qiffId("TAGN")), "qtaginf : Missing nodes in tree");
        node->left = readNode(reader, depth + 1);
        QGE_ASSERT(qiffNextChunk(reader, qiffId("TAGN")), "qtaginf : Missing nodes in tree");
        node->right = readNode(reader, depth + 1);
    }
    return node;
}
}  // namespace

int qtaginfInitialize()
{
    if (gNodes)
        qmemFreeListDestroy(gNodes);
    gQtaginfFaces     = nullptr;
    gQtaginfFaceCount = 0;
    gRoot             = nullptr;
    gPool             = nullptr;
    gPoolSize         = 0;
    gNodes            = qmemFreeListCreate(sizeof(QTagNode), 256, nullptr);
    return gNodes != nullptr;
}

void qtaginfRelease()
{
    if (gNodes)
        freeNode(gRoot);
    gRoot = nullptr;
    if (gQtaginfFaces)
        qmemFree(gQtaginfFaces);
    gQtaginfFaces     = nullptr;
    gQtaginfFaceCount = 0;
    if (gPool)
        qmemFree(gPool);
    gPool     = nullptr;
    gPoolSize = 0;
}

int32_t qtaginfLoad(QiffReader* reader, void*, QiffHandler*)
{
    QGE_ASSERT(gNodes, "Not initialized");
    qtaginfRelease();
    const uint32_t whole = qiffChunkSize(reader);
    qiffBeginModel(reader);
    QGE_ASSERT(qiffFindChunk(reader, qiffId("TAGD")), "Tag data not found");
    uint8_t head[8];
    qiffReadRecord(reader, head, sizeof head);
    QGE_ASSERT(qLe32(head) == 8, "Chunk sync error");
    const uint32_t faces = qLe32(head + 4);
    // every face has its TAGF chunk inside the TAGB
    QGE_ASSERT(faces <= whole / (8 + kFaceRecord), "qtaginf : More faces than the tag data holds");
    gQtaginfFaceCount = faces;

    if (faces) {
        if (qiffFindChunk(reader, qiffId("TAGI")) && qiffChunkSize(reader) > 8) {
            const uint32_t n = qiffChunkSize(reader) - 8;
            uint8_t        skip[8];
            qiffRead(reader, skip, 8);
            gPool = static_cast<char*>(qmemAlloc(n + 1));
            qiffRead(reader, gPool, n);
            gPool[n]  = 0;  // the last string ends inside the pool
            gPoolSize = n;
        }
        gQtaginfFaces = static_cast<QTagFace*>(qmemAlloc(faces * sizeof(QTagFace)));
        // Faces without a TAGF chunk of their own stay zeroed, as do the users slots and the
        // fourth word of each row.
        std::memset(gQtaginfFaces, 0, faces * sizeof(QTagFace));
        uint32_t i = 0;
        for (int more = qiffFindChunk(reader, qiffId("TAGF")); more; more = qiffNextChunk(reader, qiffId("TAGF"))) {
            QGE_ASSERT(i < faces, "qtaginf : More faces than the tag data counts");
            uint8_t r[kFaceRecord];
            qiffReadRecord(reader, r, sizeof r);
            QGE_ASSERT(qLe32(r) == kFaceRecord, "qtaginf : Tagging info face structure mismatch");
            QTagFace& f = gQtaginfFaces[i++];
            for (int row = 0; row < 4; row++)
                for (int c = 0; c < 3; c++)
                    f.rows[row][c] = qLeF32(r + 4 + 12 * row + 4 * c);
            f.name = poolString(qLe32(r + 52));
            for (int s = 0; s < 6; s++)
                f.strings[s] = poolString(qLe32(r + 56 + 4 * s));
        }
    }

    if (qiffFindChunk(reader, qiffId("TAGN"))) {
        gRoot = readNode(reader, 0);
        QGE_ASSERT(!qiffNextChunk(reader, qiffId("TAGN")), "qtaginf : Extra nodes in tree???");
    }
    qiffEndModel(reader);
    return 1;
}

QTagFace* qtaginfGetFaces() { return gQtaginfFaces; }
uint32_t  qtaginfGetFaceCount() { return gQtaginfFaceCount; }
QTagNode* qtaginfGetRoot() { return gRoot; }
