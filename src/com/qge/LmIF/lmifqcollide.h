#pragma once
// The collision layer's ray and prop-edge queries: a segment cast both ways
// through the engine's line query, and the grind edges of placed props.
#include <cstddef>
#include <cstdint>

#include "com/qge/LmIF/lmifqbsp.h"

enum : uint32_t {
    kQcollideNone  = 0,
    kQcollideLevel = 1,  // a level face or a tagged prop
    kQcollideProp  = 2,
};

struct QCollideResult {
    uint32_t        kind;
    QVec3           point;
    float           fraction;  // along the ray, in its own direction
    QVec3           normal;
    float           planeDist;  // -(normal . first vertex of the hit triangle)
    uint32_t        tagged;
    QBspFace*       face;  // the embedded face
    QBspProp*       prop;
    uint32_t*       material;  // the material value
    uint32_t        propIndex;
    QBspProp*       prop2;
    QBspFace        embedded;
    uint32_t        materialValue;
};
static_assert(offsetof(QCollideResult, point) == 4 && offsetof(QCollideResult, fraction) == 16);
static_assert(offsetof(QCollideResult, normal) == 20 && offsetof(QCollideResult, planeDist) == 32);
static_assert(offsetof(QCollideResult, tagged) == 36 && offsetof(QCollideResult, face) == 40);
static_assert(offsetof(QCollideResult, prop) == 48 && offsetof(QCollideResult, material) == 56);
static_assert(offsetof(QCollideResult, propIndex) == 64 && offsetof(QCollideResult, prop2) == 72);
static_assert(offsetof(QCollideResult, embedded) == 80 && offsetof(QCollideResult, materialValue) == 240);
static_assert(sizeof(QCollideResult) == 248);

constexpr int kQcollideEdgeList = 32;  // null-terminated: 31 entries
extern QBspEdge* gQcollideEdgeList[kQcollideEdgeList];

int      qcollideRay(const QVec3* from, const QVec3* to, QCollideResult* result);  // 1 hit
uint32_t qcollideBuildPropEdges(QBspProp* prop, QBspEdge** out);
uint32_t qcollideFillPropEdges(QBspProp* prop, QBspEdge* edges);
void     qcollideInitEdge(QBspEdge* edge, uint8_t flags, const int16_t* start, const int16_t* end, int side);
void     qcollidePropRotated(QBspProp* prop);
void     qcollidePropMoved(QBspProp* prop);
QBspEdge** qcollideFindEdgesBehind(const QVec3* point, const QVec3* direction, float radius);
float    qcollideProbeHeight(const QVec3* point, QVec3* out);

// Entry points of the old module that only log.
uint32_t qcolBboxCollision();
uint32_t qcollideGetTerrainFace();
uint32_t qcollidePropHitBox();
float    qcollideGetPlaneHeight();
void     qcollideGenerateBoundBox();
void     qcollideInitPropFacesList();
void     qcollideGeneratePropBoundingVolume();
void     qcollidePropMove();
