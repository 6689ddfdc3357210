#pragma once
// The collision layer's records and queries: faces, edges and props of the
// level in the old fixed-point record shapes, answered from the tag-info face
// list, the placed props and the engine's sphere query.
//
// Plane distances follow one rule whatever built the record: d = -(normal .
// vertex 0), so normal . p + d is the signed distance of p from the plane.
#include <cstddef>
#include <cstdint>

#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qprop.h"

struct QTagFace;
struct QBspProp;
struct QtwColHit;
struct QtwMaterial;
struct QtwModel;
struct QpropDef;
struct QpropInst;
struct TwRGBA;

struct QBspFace {
    QVec3           normal;
    float           planeDist;
    uint8_t         type;   // 0; 0x88 in ray results
    uint8_t         flags;  // bits 3-6 from the tag's flag byte
    uint16_t        tag;    // class in bits 12-15, id in bits 0-11
    int16_t*        corner[3];  // the 16-bit vertex copies
    const QTagFace* source;
    QBspProp*       prop;  // only in the tagged-prop records
    float           vertex[3][4];
    int16_t         corners[3][6];  // x, y, z truncated, 12-byte spacing
    const QtwColHit* sourceHit;
};
static_assert(offsetof(QBspFace, planeDist) == 12);
static_assert(offsetof(QBspFace, type) == 16 && offsetof(QBspFace, flags) == 17 && offsetof(QBspFace, tag) == 18);
static_assert(offsetof(QBspFace, corner) == 24 && offsetof(QBspFace, source) == 48 && offsetof(QBspFace, prop) == 56);
static_assert(offsetof(QBspFace, vertex) == 64 && sizeof(QBspFace::vertex[0]) == 16);
static_assert(offsetof(QBspFace, corners) == 112 && sizeof(QBspFace::corners[0]) == 12);
static_assert(offsetof(QBspFace, sourceHit) == 152 && sizeof(QBspFace) == 160);

struct QBspNearFace {
    QBspFace* face;  // null ends the list
    float     distance;
    QVec3     nearest;
    QBspProp* prop;  // null for level faces
};
static_assert(offsetof(QBspNearFace, distance) == 8 && offsetof(QBspNearFace, nearest) == 12);
static_assert(offsetof(QBspNearFace, prop) == 24 && sizeof(QBspNearFace) == 32);

struct QBspNearQuery {
    void*         slots[8];
    QBspNearFace* faces;  // slot 8
};
static_assert(offsetof(QBspNearQuery, faces) == 64 && sizeof(QBspNearQuery) == 72);

struct QBspEdge {
    uint32_t  sideFlags;  // bit 0 side +1, bit 1 side -1
    uint32_t  edgeFlags;
    int16_t   start[3];
    int16_t   end[3];
    int16_t   length;
    uint16_t  tagId;
    QVec3     direction;
    QVec3     side;  // direction x (0, 1, 0)
    float     planeDist;
    QBspProp* prop;  // null for level edges
};
static_assert(offsetof(QBspEdge, start) == 8 && offsetof(QBspEdge, end) == 14 && offsetof(QBspEdge, length) == 20);
static_assert(offsetof(QBspEdge, tagId) == 22 && offsetof(QBspEdge, direction) == 24 && offsetof(QBspEdge, side) == 36);
static_assert(offsetof(QBspEdge, planeDist) == 48 && offsetof(QBspEdge, prop) == 56 && sizeof(QBspEdge) == 64);

// Prop flags.
enum : uint16_t {
    kQbspPropTypeMask = 0x001F,
    kQbspPropMarked   = 0x0040,  // render flag 8 set
    kQbspPropSignal0  = 0x0080,
    kQbspPropSignal1  = 0x0100,
    kQbspPropHidden   = 0x0200,
    kQbspPropBound    = 0x0400,  // a game prop record is bound
};

struct QBspProp {
    uint16_t   treeIndex;
    uint16_t   flags;
    int16_t    rotation[3];  // Euler angles at creation
    int16_t    position[3];
    QVec3      scale;
    QBspEdge*  edges;
    QpropInst* placed;
    void*      gameProp;
};
static_assert(offsetof(QBspProp, rotation) == 4 && offsetof(QBspProp, position) == 10);
static_assert(offsetof(QBspProp, scale) == 16 && offsetof(QBspProp, edges) == 32);
static_assert(offsetof(QBspProp, placed) == 40 && offsetof(QBspProp, gameProp) == 48 && sizeof(QBspProp) == 56);

// A placed prop's object info (its OBJI data) and a definition's collision shape.
struct QBspShape {
    uint16_t flags;
    uint8_t  surface;
    uint8_t  spare;
    uint8_t  flagBytes[3];
    uint8_t  propType;
    uint16_t tag;   // id in bits 0-11
    uint8_t  kind;  // 1 not coded, 2 box, 3 bar, 4 single edge, 0 none
    float    extents[3];
    float    top;
};
static_assert(offsetof(QBspShape, surface) == 2 && offsetof(QBspShape, flagBytes) == 4);
static_assert(offsetof(QBspShape, propType) == 7 && offsetof(QBspShape, tag) == 8 && offsetof(QBspShape, kind) == 10);
static_assert(offsetof(QBspShape, extents) == 12 && offsetof(QBspShape, top) == 24 && sizeof(QBspShape) == 28);
static_assert(sizeof(QBspShape) <= kQpropUserDataMin, "a placed prop's object info block holds a whole shape");

// A definition's seven PDIN words: the model type, then the size values.
struct QBspSize {
    uint32_t modelType;
    float    w, h, d;
    float    heightA;  // first height term
    float    heightB;  // second height term
    float    slope;
};
static_assert(sizeof(QBspSize) == 28);

constexpr int kQbspListMax = 256;
extern void* gQbspHits[kQbspListMax + 1];
extern QBspEdge gQbspEdgeRecord;
extern uint32_t gQbspMatRefValue;
extern TwRGBA* (*gQbspMaterialFn)(QtwMaterial* material);
extern void* (*gQbspObjectFrameFn)(const QtwModel* model);

// Props and shapes.
uint32_t    qbspBuildCollObject(QpropInst* placed);
void        qbspFreeCollObject(void* record);
QBspProp*   qbspPropOf(QpropInst* placed);  // its collision object, built when missing
QBspProp*   qbspPropOfModel(const QtwModel* model);  // the placed prop whose world object owns the model
const QBspShape* qbspObjectInfo(const QpropInst* placed);  // null without one
void        qbspPropSetPosition(QBspProp* prop, const QVec3* position);
void        qbspPropSetRotation(QBspProp* prop, const QAngle* angles);
void        qbspPropRotate(QBspProp* prop, const QAngle* delta);
void        qbspObjectSignal(QBspProp* prop, uint32_t signal);
uint32_t    qbspTreeObjectIndex(const QpropDef* definition);
QpropDef*   qbspTreeObjectAt(uint32_t n);
QBspShape*  qbspGetShape(uint32_t index);
uint8_t*    qbspGetShapeKind(uint32_t index);
QBspShape*  qbspBuildShape(QpropDef* definition);
const QBspSize* qbspSizeOf(const QpropDef* definition);
const uint32_t* qbspGetMatRef(const QBspFace* face);
uint32_t    qbspReturnZero();

// Queries; lo and hi are inclusive.
QBspNearQuery* qbspFindFaceNear(const QVec3* point, float radius, float normalLimit);
QBspProp**     qbspFindPropsNear(uint32_t lo, uint32_t hi);
QBspFace**     qbspFindTaggedFaces(uint32_t lo, uint32_t hi);
QBspEdge**     qbspFindTaggedEdges(uint32_t lo, uint32_t hi);
QBspEdge*      qbspFindEdge(uint32_t unused, uint32_t tagId, uint32_t n);
QBspEdge**     qbspFindEdgesNear(const QVec3* point, float radius);

// Tag records: the face tag and flag bits a tag gives a face.
void qbspTagOf(const char* tagRecord, uint16_t* tag, uint8_t* flags);

// Record builders and geometry.
void  qbspBuildFace(const QTagFace* face, const char* tagRecord, QBspFace* out);
void  fillEdgeRecord(QBspEdge* out, const QTagFace* face, int i, const char* edgeTag);
void  qbspFillEdgeFrom(QBspEdge* out, const QVec3* start, const QVec3* end, const char* edgeTag);
bool  qbspPointInFace(const QBspFace* face, float x, float y, float z);
void  qbspClosestPointOnSegment(const QVec3* a, const QVec3* b, const QVec3* point, QVec3* out);
void  qbspClosestPointOnEdge(const int16_t* start, const int16_t* end, const QVec3* direction, const QVec3* point,
                             QVec3* out);
int   qbspEdgeSide(const QBspEdge* edge);
void  qbspFaceCentroid(const QBspFace* face, QVec3* out);
