#pragma once
// Small geometry the objects and the particle effects share.
#include "Qge/QgeMods/qmath.h"

struct QObjPlane {
    QVec3 normal;
    float d;
};

void qobjPlaneFromFace(QObjPlane* plane, const QVec3* point, const QVec3* normal);
// Keeps the part of segment a-b in front of the plane: 1 when some of it is
// (the endpoint behind moved onto the plane), 0 when it is all behind.
int  qobjClipSegmentToPlane(QVec3* a, QVec3* b, const QObjPlane* plane);
void qobjLookAtMatrix(QMatrix* m, const QVec3* eye, const QVec3* target);
// The rotation turning unit vector a onto unit vector b (points as row vectors).
void qobjAxisMatrix(QMatrix* m, const QVec3* a, const QVec3* b);
