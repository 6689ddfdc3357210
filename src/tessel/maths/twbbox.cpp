/*
 * Finds the smallest axis-aligned box around a set of points by starting both corners at the first
 * point and widening each axis separately.
 */
#include "tessel/maths/twbbox.h"

void twBBoxInitialize(TwBBox* box, const TwV3d* point) {
    box->sup = *point;
    box->inf = *point;
}

void twBBoxAddPoint(TwBBox* box, const TwV3d* p) {
    if (p->x < box->inf.x) box->inf.x = p->x;
    if (p->y < box->inf.y) box->inf.y = p->y;
    if (p->z < box->inf.z) box->inf.z = p->z;
    if (p->x > box->sup.x) box->sup.x = p->x;
    if (p->y > box->sup.y) box->sup.y = p->y;
    if (p->z > box->sup.z) box->sup.z = p->z;
}

TwBBox* TwBBoxCalculate(TwBBox* box, const TwV3d* points, int32_t count) {
    // With no points the box is returned untouched, not emptied.
    if (count <= 0) return box;
    twBBoxInitialize(box, &points[0]);
    for (int32_t i = 1; i < count; ++i) twBBoxAddPoint(box, &points[i]);
    return box;
}
