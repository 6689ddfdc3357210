/*
 * Declares the vertex calls and tag-tree searches of a model's geometry, along with the records
 * the searches answer with. Vertex reads and writes belong between a lock and an unlock; the
 * searches need no model and take a point in space. The face and edge queries return pointers to
 * shared storage that the next query of that kind overwrites.
 */
#pragma once
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

// Vertex access to a model's first geometry in engine units (vertices are
// numbered from 1), and the searches in the scene's tag-info face tree.
struct QtwModel;
struct QTagNode;

struct QtwFaceHit {
    uint32_t    found;
    QVec3       corners[3];
    // Belongs to the face it came from; the hit does not copy it.
    const char* tag;
};

struct QtwEdgeHit {
    uint32_t    kind;  // 2
    QVec3       start, end;
    const char* tag;
};

// The most edges one query keeps; count stops here.
constexpr int kQtwEdgeHits = 64;
struct QtwEdgeList {
    uint16_t    count;
    QtwEdgeHit* entries;
};

void     qtwModelSetOnUpdate(QtwModel* model, void (*fn)(QtwModel* model));
void     qtwModelGeomNotCoded();
uint32_t qtwModelNextIndex(uint32_t index);
int      qtwModelLockGeometry(QtwModel* model, uint32_t flags);
int      qtwModelUnlockGeometry(QtwModel* model);
int      qtwModelGetVertex(QtwModel* model, uint32_t index, QVec3* out);
int      qtwModelSetVertex(QtwModel* model, uint32_t index, const QVec3* value);

const QTagNode*   qtwModelFindNode(const QVec3* point);
// Null when no named face holds the point, or when the nearest one lies beyond maxDistance.
const QtwFaceHit* qtwModelFindTriangle(const QVec3* point, float maxDistance);
int               qtwModelPointInTriangle(const QVec3* a, const QVec3* b, const QVec3* c, const QVec3* normal,
                                          const QVec3* point);
// Null rather than an empty list when nothing is near.
const QtwEdgeList* qtwModelQuery(const QVec3* point, float radius);
void qtwColSearch(uint32_t kind, const QTagNode* node, QtwEdgeList* list, const QVec3* point, float radius);

// The model geometry slots, in the order the engine's callers index them.
struct QglModelGeometryInterface {
    void (*setDrawColor)(QtwModel* model, uint32_t colour);
    void (*setOnUpdate)(QtwModel* model, void (*fn)(QtwModel* model));
    void (*notCoded)();
    uint32_t (*nextIndex)(uint32_t index);
    int (*lockGeometry)(QtwModel* model, uint32_t flags);
    int (*unlockGeometry)(QtwModel* model);
    int (*getVertex)(QtwModel* model, uint32_t index, QVec3* out);
    int (*setVertex)(QtwModel* model, uint32_t index, const QVec3* value);
    void (*dumpInfo)(QtwModel* model);
    void (*printUsage)();
};
extern const QglModelGeometryInterface gQglModelGeometryInterface;
