#pragma once
// The collision layer's records and the proximity queries the rider rig uses:
// faces near a point and grind edges near a point, in the old record shapes.
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

struct QTagFace;
struct QBspProp;

struct QBspFace {
    QVec3           normal;
    float           planeDist;  // -(normal . vertex 0) for near faces
    uint8_t         type;
    uint8_t         flags;
    uint16_t        tag;
    int16_t*        corner[3];  // the 16-bit vertex copies
    const QTagFace* source;
    QBspProp*       prop;
    float           vertex[3][4];
    int16_t         corners[3][6];  // x, y, z truncated, 12-byte spacing
    const void*     sourceHit;
};

struct QBspNearFace {
    QBspFace* face;  // null ends the list
    float     distance;
    QVec3     nearest;
    QBspProp* prop;  // null for level faces
};

struct QBspNearQuery {
    void*         slots[8];
    QBspNearFace* faces;
};

struct QBspEdge {
    uint32_t  sideFlags;
    uint32_t  edgeFlags;
    int16_t   start[3];
    int16_t   end[3];
    int16_t   length;
    uint16_t  tagId;
    QVec3     direction;
    QVec3     side;
    float     planeDist;
    QBspProp* prop;
};

struct QBspProp {
    uint16_t  treeIndex;
    uint16_t  flags;
    int16_t   rotation[3];
    int16_t   position[3];
    QVec3     scale;
    QBspEdge* edges;
    void*     placed;
    void*     gameProp;
};

QBspNearQuery*   qbspFindFaceNear(const QVec3* point, float radius, float normalLimit);
const uint32_t*  qbspGetMatRef(const QBspFace* face);
QBspEdge**       qbspFindEdgesNear(const QVec3* point, float radius);
void             qbspClosestPointOnEdge(const int16_t* start, const int16_t* end, const QVec3* direction,
                                        const QVec3* point, QVec3* out);

// The prop collision calls the level load makes (least forms in lmifqbspleast.cpp).
struct QpropInst;
uint32_t qbspBuildCollObject(QpropInst* prop);                     // tree-object index
uint32_t qcollideBuildPropEdges(QBspProp* prop, QBspEdge** out);   // edge count
