/*
 * Reads and writes the vertices of a model's geometry in engine units, and looks up faces and
 * tagged edges in the tag-info tree. Vertex calls need qtwModelLockGeometry first, which puts the
 * vertex pointer into the definition they read it from. The searches walk from the tree's root by
 * comparing one coordinate with each node's split value until they reach a leaf, then test the
 * faces listed there. Their results live in static storage, so the next search of the same kind
 * overwrites them.
 */
#include "Qge/Com/QglTw/qtwmdlgeom.h"

#include <cmath>
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwmdlload.h"
#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/QgeMods/qtaginf.h"
#include "Qge/qgeassert.h"
#include "tessel/geometry/tpgeometry.h"

namespace {
QtwFaceHit  gFaceHit;
QtwEdgeHit  gEdgeHits[kQtwEdgeHits];
QtwEdgeList gEdges = {0, gEdgeHits};

// The flag byte of a valid node has exactly one of its four low bits set.
int axisOf(const QTagNode* node)
{
    // Gives -1 for a leaf, 0, 1 or 2 for a split on x, y or z, and -2 for any other pattern, at
    // which the searches give up.
    switch (node->leaf & 0xF) {
    case 1: return -1;
    case 2: return 0;
    case 4: return 1;
    case 8: return 2;
    default: return -2;
    }
}

float coordinate(const QVec3* p, int axis) { return axis == 0 ? p->x : axis == 1 ? p->y : p->z; }

QVec3 rowOf(const QTagFace* f, int row) { return QVec3{f->rows[row][0], f->rows[row][1], f->rows[row][2]}; }

TwV3d* lockedVertices(QtwModel* model)
{
    QtwModelDef* def = model->definition;
    return def ? def->lockedVertices : nullptr;
}

void addEdges(const QTagNode* node, QtwEdgeList* list, const QVec3* point, float radius)
{
    for (uint32_t i = 0; i < node->faceCount; i++) {
        const QTagFace* f = node->faces[i];
        if (!f)
            continue;
        for (int k = 0; k < 3; k++) {
            const char* tag = f->strings[k];
            if (!tag)
                continue;
            // The tag at k names the edge from corner k to the next; for k = 2 the next one wraps
            // round to corner 0.
            const QVec3 start = rowOf(f, k), end = rowOf(f, (k + 1) % 3);
            QVec3       q, dir, e;
            qvec3Sub(&q, point, &start);
            qvec3Sub(&dir, &end, &start);
            const double len = qvec3Length(&dir);
            // Written this way round so that a NaN length is skipped along with a zero one, before
            // the division.
            if (!(len > 0.0))
                continue;
            qvec3Scale(&e, &dir, float(1.0 / len));
            const float  d    = float(qvec3Dot(&q, &e));
            // Pythagoras gives the distance to the line through the edge, not to the segment. For
            // an edge from (0,0,0) to (10,0,0) and a point (100,3,0), d is 100 and the distance is
            // the root of 10009 - 10000, which is 3.
            const double dist = std::sqrt(qvec3LengthSq(&q) - double(d) * double(d));
            // Once 64 edges are held, further ones are dropped without notice.
            if (dist < double(radius) && list->count < kQtwEdgeHits)
                list->entries[list->count++] = QtwEdgeHit{2, start, end, tag};
        }
    }
}
}  // namespace

void qtwModelSetOnUpdate(QtwModel* model, void (*fn)(QtwModel* model)) { model->onUpdate = fn; }

void qtwModelGeomNotCoded() { QGE_FAIL("Not coded"); }

uint32_t qtwModelNextIndex(uint32_t index) { return index + 1; }

int qtwModelLockGeometry(QtwModel* model, uint32_t flags)
{
    if (!(flags & 1))
        return 1;
    QtwModelDef* def = model->definition;
    TpGeometry*  g   = def->firstGeometry;
    QGE_ASSERT(g && TpGeometryLock(g, kTpGeometryLockVertices),
               qstrFormatTemp("Could not lock model geometry for '%s'", def->name));
    const TpMorphTarget* t = TpGeometryGetMorphTarget(g, 0);
    def->lockedVertices    = t ? TpMorphTargetGetVertices(t) : nullptr;
    model->flags |= kQtwModelLocked;
    return 1;
}

int qtwModelUnlockGeometry(QtwModel* model)
{
    QtwModelDef* def = model->definition;
    QGE_ASSERT(def->firstGeometry && TpGeometryUnlock(def->firstGeometry),
               qstrFormatTemp("Could not unlock model geometry for '%s'", def->name));
    model->flags &= ~kQtwModelLocked;
    return 1;
}

int qtwModelGetVertex(QtwModel* model, uint32_t index, QVec3* out)
{
    const TwV3d* v = lockedVertices(model);
    const int32_t n = model->definition->firstGeometry ? TpGeometryGetNumVertices(model->definition->firstGeometry) : 0;
    // The index is widened to 64 bits so that a huge unsigned value cannot turn negative and pass.
    QGE_ASSERT(v && index >= 1 && int64_t(index) <= n, "Vertex out of range");
    // With a scale of 2, a stored (1, 2, 3) reads as (2, -4, -6); qtwModelSetVertex turns that
    // back into (1, 2, 3).
    const float s = gQtwWorldScale;
    *out          = QVec3{v[index - 1].x * s, -v[index - 1].y * s, -v[index - 1].z * s};
    return 1;
}

int qtwModelSetVertex(QtwModel* model, uint32_t index, const QVec3* value)
{
    TwV3d*        v = lockedVertices(model);
    const int32_t n = model->definition->firstGeometry ? TpGeometryGetNumVertices(model->definition->firstGeometry) : 0;
    QGE_ASSERT(v && index >= 1 && int64_t(index) <= n, "Vertex out of range");
    const float s = gQtwWorldScale;
    v[index - 1]  = TwV3d{value->x / s, -value->y / s, -value->z / s};
    return 1;
}

const QTagNode* qtwModelFindNode(const QVec3* point)
{
    for (const QTagNode* node = qtaginfGetRoot(); node;) {
        const int axis = axisOf(node);
        if (axis == -1)
            return node;
        if (axis == -2)
            return nullptr;
        const float c      = coordinate(point, axis);
        const float split  = node->values[0];
        // The y axis is ordered the other way: with a split of 5, a y of 6 goes left while an x of
        // 6 goes right. A value equal to the split goes right on every axis.
        const bool  second = axis == 1 ? c <= split : c >= split;
        node               = second ? node->right : node->left;
    }
    return nullptr;
}

const QtwFaceHit* qtwModelFindTriangle(const QVec3* point, float maxDistance)
{
    gFaceHit              = QtwFaceHit{};
    const QTagNode* leaf  = qtwModelFindNode(point);
    if (!leaf)
        return nullptr;
    // Faces 9999.9 or more away are not considered, whatever maxDistance says.
    float           best   = 9999.9f;
    const QTagFace* result = nullptr;
    for (uint32_t i = 0; i < leaf->faceCount; i++) {
        const QTagFace* f = leaf->faces[i];
        if (!f || !f->name)
            continue;
        const QVec3 a = rowOf(f, 0), n = rowOf(f, 3);
        QVec3       q;
        qvec3Sub(&q, point, &a);
        const float d = float(qvec3Dot(&q, &n));
        float       dist;
        if (!std::isfinite(d)) {
            gQdebugPrint("FUCKED TAG INFO NORMAL\n");
            if (!(best > 99999.0f))
                continue;
            dist = 99999.0f;
        } else {
            dist = std::fabs(d);
        }
        if (!(dist < best))
            continue;
        // back along the normal by the distance, whichever side the point is on:
        // from behind a face this moves away from it, so such a point rarely lies in it
        QVec3 along, projected;
        qvec3Scale(&along, &n, dist);
        qvec3Sub(&projected, point, &along);
        const QVec3 b = rowOf(f, 1), c = rowOf(f, 2);
        if (qtwModelPointInTriangle(&a, &b, &c, &n, &projected)) {
            result = f;
            best   = dist;
        }
    }
    if (!result || maxDistance < best)
        return nullptr;
    gFaceHit.found = 1;
    for (int k = 0; k < 3; k++)
        gFaceHit.corners[k] = rowOf(result, k);
    gFaceHit.tag = result->name;
    return &gFaceHit;
}

int qtwModelPointInTriangle(const QVec3* a, const QVec3* b, const QVec3* c, const QVec3* normal, const QVec3* point)
{
    const QVec3* edges[3][2] = {{a, b}, {b, c}, {c, a}};
    const float  limit       = 0.01f;
    for (const auto& e : edges) {
        QVec3 cross, n;
        qvec3Cross3(&cross, e[0], e[1], point);
        qvec3NormalizeScaled(&n, &cross);
        if (std::fabs(n.x - normal->x) >= limit || std::fabs(n.y - normal->y) >= limit ||
            std::fabs(n.z - normal->z) >= limit)
            return 0;
    }
    return 1;
}

const QtwEdgeList* qtwModelQuery(const QVec3* point, float radius)
{
    gEdges.count = 0;
    qtwColSearch(2, qtaginfGetRoot(), &gEdges, point, radius);
    return gEdges.count ? &gEdges : nullptr;
}

void qtwColSearch(uint32_t kind, const QTagNode* node, QtwEdgeList* list, const QVec3* point, float radius)
{
    while (node) {
        const int axis = axisOf(node);
        if (axis == -2)
            return;
        if (axis == -1) {
            addEdges(node, list, point, radius);
            return;
        }
        const float c     = coordinate(point, axis);
        const float split = node->values[0];
        // Within the radius of the split, edges on both sides may be near enough: the left side is
        // searched by recursion, the right by this loop. With a split at 10 and a radius of 3, a
        // coordinate of 8 takes both sides, one of 4 a single side.
        if (std::fabs(double(c) - double(split)) < double(radius)) {
            qtwColSearch(kind, node->left, list, point, radius);
            node = node->right;
        } else {
            node = c >= split ? node->right : node->left;
        }
    }
}

const QglModelGeometryInterface gQglModelGeometryInterface = {
    qtwModelSetDrawColor,   qtwModelSetOnUpdate, qtwModelGeomNotCoded, qtwModelNextIndex, qtwModelLockGeometry,
    qtwModelUnlockGeometry, qtwModelGetVertex,   qtwModelSetVertex,    qtwModelDumpInfo,  qtwModelPrintUsage,
};
