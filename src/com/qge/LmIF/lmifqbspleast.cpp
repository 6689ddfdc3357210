// Least form of the collision layer's proximity queries, until the collision
// layer exists: a level that is one flat floor at height 0 (y grows downward,
// so the floor faces -y), with no grind edges and no materials. Weak, so the
// collision layer's own definitions replace these.
#include <cmath>

#include "com/qge/LmIF/lmifqbsp.h"

namespace {
QBspFace      gFloor;
QBspNearFace  gFloorHits[2];
QBspNearQuery gFloorQuery;
QBspEdge*     gNoEdges[1];
}  // namespace

__attribute__((weak)) QBspNearQuery* qbspFindFaceNear(const QVec3* point, float radius, float normalLimit)
{
    gFloor        = QBspFace{};
    gFloor.normal = {0.0f, -1.0f, 0.0f};
    const float xs[3] = {-1000.0f, 1000.0f, 0.0f}, zs[3] = {-1000.0f, -1000.0f, 1000.0f};
    for (int i = 0; i < 3; i++) {
        gFloor.vertex[i][0] = point->x + xs[i];
        gFloor.vertex[i][1] = 0.0f;
        gFloor.vertex[i][2] = point->z + zs[i];
    }
    gFloor.planeDist = 0.0f;
    const float m    = -point->y;  // the point's height above the floor
    if (std::fabs(gFloor.normal.y) > normalLimit + 0.001f || m >= radius)
        return nullptr;
    gFloorHits[0] = QBspNearFace{&gFloor, m, {point->x, 0.0f, point->z}, nullptr};
    gFloorHits[1] = QBspNearFace{};
    gFloorQuery   = QBspNearQuery{};
    gFloorQuery.faces = gFloorHits;
    return &gFloorQuery;
}

__attribute__((weak)) const uint32_t* qbspGetMatRef(const QBspFace*) { return nullptr; }

__attribute__((weak)) QBspEdge** qbspFindEdgesNear(const QVec3*, float)
{
    gNoEdges[0] = nullptr;
    return gNoEdges;
}

__attribute__((weak)) void qbspClosestPointOnEdge(const int16_t* start, const int16_t* end, const QVec3* direction,
                                                  const QVec3* point, QVec3* out)
{
    const float a[3] = {float(start[0]), float(start[1]), float(start[2])};
    const float b[3] = {float(end[0]), float(end[1]), float(end[2])};
    const float p[3] = {point->x, point->y, point->z};
    const float d[3] = {direction->x, direction->y, direction->z};
    float       s = 0.0f, t = 0.0f;
    for (int i = 0; i < 3; i++) {
        s += std::trunc(a[i] - p[i]) * d[i];
        t += std::trunc(b[i] - p[i]) * d[i];
    }
    if (s >= 0.0f) {
        *out = {a[0], a[1], a[2]};
    } else if (t > 0.0f) {
        *out = {std::trunc(b[0] - d[0] * t), std::trunc(b[1] - d[1] * t), std::trunc(b[2] - d[2] * t)};
    } else {
        *out = {b[0], b[1], b[2]};
    }
}

// Least forms of the prop collision builders: a prop gets a bare collision
// record in its collision slot, and no edges.
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qprop.h"

__attribute__((weak)) uint32_t qbspBuildCollObject(QpropInst* prop)
{
    QBspProp* record = static_cast<QBspProp*>(qmemAlloc(sizeof(QBspProp)));
    *record          = QBspProp{};
    record->scale    = {1.0f, 1.0f, 1.0f};
    record->placed   = prop;
    prop->user[1]    = {record, nullptr};
    return 0xFFFFFFFFu;
}

__attribute__((weak)) uint32_t qcollideBuildPropEdges(QBspProp*, QBspEdge**) { return 0; }
