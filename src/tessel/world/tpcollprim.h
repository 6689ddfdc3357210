#pragma once
// The per-primitive collision tests the world and atomic queries share.
#include <cstdint>

#include "tessel/camera/twcamera.h"
#include "tessel/maths/twbbox.h"
#include "tessel/maths/twmatrix.h"
#include "tessel/maths/twvector.h"

// A query line in double precision: its start, unit direction and length.
struct TpCollLine {
    double p[3];
    double d[3];
    double length;
};
void tpCollLineSetup(TpCollLine* line, const TwV3d* start, const TwV3d* end);

// Culling line-triangle test: only triangles facing against the line are hit.
// The distance is the fraction of the line. Inline: the world walk runs it on
// every candidate, nearly all of them misses.
inline bool tpCollLineTriangleImpl(const TpCollLine* line, const TwV3d* v0, const TwV3d* v1, const TwV3d* v2,
                                   float* distance)
{
    const double* d   = line->d;
    const double  e1[3] = {double(v1->x) - double(v0->x), double(v1->y) - double(v0->y), double(v1->z) - double(v0->z)};
    const double  e2[3] = {double(v2->x) - double(v0->x), double(v2->y) - double(v0->y), double(v2->z) - double(v0->z)};
    const double  pvec[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    const double  det     = e1[0] * pvec[0] + e1[1] * pvec[1] + e1[2] * pvec[2];
    if (!(det > 1.0e-6)) return false;
    const double tvec[3] = {line->p[0] - double(v0->x), line->p[1] - double(v0->y), line->p[2] - double(v0->z)};
    const double u       = tvec[0] * pvec[0] + tvec[1] * pvec[1] + tvec[2] * pvec[2];
    if (u < 0.0 || u > det) return false;
    const double qvec[3] = {tvec[1] * e1[2] - tvec[2] * e1[1], tvec[2] * e1[0] - tvec[0] * e1[2],
                            tvec[0] * e1[1] - tvec[1] * e1[0]};
    const double v       = d[0] * qvec[0] + d[1] * qvec[1] + d[2] * qvec[2];
    if (v < 0.0 || u + v > det) return false;
    const double t    = e2[0] * qvec[0] + e2[1] * qvec[1] + e2[2] * qvec[2];
    const double span = det * line->length;
    if (t < 0.0 || t > span) return false;
    *distance = float(t / span);
    return true;
}
// e1 x e2 made unit length by the fast inverse square root; false when the
// cross product is zero.
bool tpCollTriangleNormal(const TwV3d* v0, const TwV3d* v1, const TwV3d* v2, TwV3d* normal);

// The sphere against a triangle: on a hit the unit normal and the centre's
// height above the triangle's plane along it.
bool _tpCollSphereTriangleIntersect(const TwSphere* sphere, const TwV3d* v0, const TwV3d* v1, const TwV3d* v2,
                                    TwV3d* normal, float* distance);
// One axis of vertex coordinates relative to the centre.
bool tpCollAxisSeparates(float a, float b, float c, float radius);
// Edge a-b with the remaining vertex, all relative to the centre.
bool tpCollEdgeSeparates(const TwV3d* a, const TwV3d* b, const TwV3d* other, float radius);

// A query box with the matrix that maps it onto the unit cube about the origin.
struct TpCollBox {
    TwBBox   box;
    TwMatrix toCube;
};
void     tpCollBoxSetup(TpCollBox* box, const TwBBox* bounds);
bool     _tpCollTriangleBoxIntersect(const TpCollBox* box, const TwV3d* v0, const TwV3d* v1, const TwV3d* v2);
uint32_t _tpCollBevel2d(const TwV3d* p);
uint32_t _tpCollBevel3d(const TwV3d* p);
// Cube space: whether the edge p1-p2 meets a face it crosses inside the cube.
bool _tpCollCheckLine(const TwV3d* p1, const TwV3d* p2, uint32_t outcodes);
bool _tpCollCheckPoint(const TwV3d* p1, const TwV3d* p2, double alpha, uint32_t mask);
bool _tpCollPointOutsideTriangle(const TwV3d* p, const TwV3d* v0, const TwV3d* v1, const TwV3d* v2);
