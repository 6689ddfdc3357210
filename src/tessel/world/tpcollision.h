#pragma once
// Collision: what a line, point, sphere, box or atomic touches among a world's
// sector triangles, the atomics in the world, or one atomic's triangles. Every
// hit goes to the callback at once, in walk order; nothing is sorted.
#include <cstddef>
#include <cstdint>

#include "tessel/camera/twcamera.h"
#include "tessel/maths/twbbox.h"
#include "tessel/maths/twvector.h"

struct TpAtomic;
struct TpWorld;
struct TpWorldSector;

enum : int32_t {
    kTpIntersectLine   = 1,
    kTpIntersectPoint  = 2,
    kTpIntersectSphere = 3,
    kTpIntersectBox    = 4,
    kTpIntersectAtomic = 5,
};

struct TpLine {
    TwV3d start, end;
};

union TpIntersectionShape {
    TpLine    line;
    TwV3d     point;
    TwSphere  sphere;
    TwBBox    box;  // sup, inf
    TpAtomic* atomic;
};
static_assert(sizeof(TpIntersectionShape) == 24);

struct TpIntersection {
    TpIntersectionShape t;
    int32_t             type;
};
static_assert(offsetof(TpIntersection, type) == 24);

// A triangle as callbacks see it. Atomic queries hand out local-space vertices
// (interpolated ones while morphing); box hits leave the normal alone.
struct TpCollTriangle {
    TwV3d  normal;
    TwV3d  point;  // the first vertex
    int32_t index;  // polygon in its sector, or triangle in its geometry
    TwV3d* vertices[3];
};

using TpIntersectionCallBackWorldTriangle = TpCollTriangle* (*)(TpIntersection* is, TpWorldSector* sector,
                                                                 TpCollTriangle* triangle, float distance,
                                                                 void* data);
using TpIntersectionCallBackAtomic = TpAtomic* (*)(TpIntersection* is, TpWorldSector* sector, TpAtomic* atomic,
                                                   float distance, void* data);
using TpIntersectionCallBackGeometryTriangle = TpCollTriangle* (*)(TpIntersection* is, TpCollTriangle* triangle,
                                                                    float distance, void* data);
using TpIntersectionCallBackWorldSector = TpWorldSector* (*)(TpIntersection* is, TpWorldSector* sector,
                                                             void* data);

// Types 1, 3, 4 and 5; a null callback result ends the query. Returns the world.
TpWorld* twWorldIntersectTriangles(TpWorld* world, TpIntersection* is, TpIntersectionCallBackWorldTriangle fn,
                                   void* data);
// Types 1 to 5, over the atomics tied to the sectors reached for collision.
TpWorld* twWorldIntersectObjects(TpWorld* world, TpIntersection* is, TpIntersectionCallBackAtomic fn, void* data);
// Lines and spheres against one atomic's triangles; an atomic query uses the
// query atomic's world bounding sphere. Returns the atomic.
TpAtomic* twObjectIntersectTriangles(TpAtomic* atomic, TpIntersection* is, TpIntersectionCallBackGeometryTriangle fn,
                                     void* data);
// The atomic sectors a shape reaches.
TpWorld* _tpWorldForAllSectorsIntersecting(TpWorld* world, TpIntersection* is, TpIntersectionCallBackWorldSector fn,
                                           void* data);
