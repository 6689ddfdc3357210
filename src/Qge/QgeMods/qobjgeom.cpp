/*
 * Clips segments against planes and builds rotation matrices for aiming and for turning one
 * direction onto another. The functions work only on their arguments and share no state. Matrices
 * act on row vectors, with the translation in row 3.
 */
#include "Qge/QgeMods/qobjgeom.h"

#include <cmath>

// d is chosen so that d plus normal . p is p's signed distance: a face at y = 5 with normal (0, 1,
// 0) gets d = -5, and a point at y = 7 measures 2.
void qobjPlaneFromFace(QObjPlane* plane, const QVec3* point, const QVec3* normal)
{
    plane->normal = *normal;
    plane->d      = -float(qvec3Dot(normal, point));
}

int qobjClipSegmentToPlane(QVec3* a, QVec3* b, const QObjPlane* plane)
{
    const double da = double(plane->d) + qvec3Dot(&plane->normal, a);
    const double db = double(plane->d) + qvec3Dot(&plane->normal, b);
    const bool   onA = std::fabs(float(da)) < 1e-5f, onB = std::fabs(float(db)) < 1e-5f;
    if (onA && onB)
        return 1;
    // With one endpoint on the plane the other decides, and nothing needs moving.
    if (onA || onB)
        return (onA ? db : da) > 0 ? 1 : 0;
    if ((da > 0) == (db > 0))
        return da > 0 ? 1 : 0;
    // With da = 3 and db = -1, t is 0.75, so b moves back to three quarters of the way from a.
    const float t = float(da) / (float(da) - float(db));
    QVec3       p;
    qvec3Lerp(&p, a, b, t);
    *(da > 0 ? b : a) = p;
    return 1;
}

void qobjLookAtMatrix(QMatrix* m, const QVec3* eye, const QVec3* target)
{
    QVec3 d;
    qvec3Sub(&d, target, eye);
    qvec3NormalizeScaled(&d, &d);
    const int32_t p = qmathAcos(d.y);
    const int32_t h = qmathAtan2(d.x, d.z);
    *m              = QMatrix{};
    qmatrixIdentity(m);
    qmatrixRotateY(m, m, -h);
    // p is measured from straight up, so a level aim gives 0x4000 and no pitch.
    qmatrixRotateX(m, m, 0x4000 - p);
    QVec3 t;
    qmatrixTransformPoint(&t, m, eye);
    m->m[3][0] = -t.x;
    m->m[3][1] = -t.y;
    m->m[3][2] = -t.z;
}

void qobjAxisMatrix(QMatrix* m, const QVec3* a, const QVec3* b)
{
    *m = QMatrix{};
    qmatrixIdentity(m);
    const double dot = qvec3Dot(a, b);
    if (dot > double(0.999f))
        return;
    const float c = float(dot);
    QVec3 v;
    qvec3Cross(&v, a, b);
    const double vx = v.x, vy = v.y, vz = v.z, vv = vx * vx + vy * vy + vz * vz;
    if (vv < 1e-12) {
        // opposite vectors: half a turn about an axis square to a
        QVec3       u;
        const QVec3 x = {1, 0, 0}, y = {0, 1, 0};
        qvec3Cross(&u, a, std::fabs(a->x) < 0.9f ? &x : &y);
        const double l    = std::sqrt(double(u.x) * u.x + double(u.y) * u.y + double(u.z) * u.z);
        const double w[3] = {u.x / l, u.y / l, u.z / l};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                m->m[i][j] = float(2.0 * w[i] * w[j] - (i == j ? 1.0 : 0.0));
        return;
    }
    // For unit vectors vv is the squared sine, so k equals 1 / (1 + c); opposite vectors, where vv
    // nears zero, have returned above.
    const double k = (1.0 - double(c)) / vv;
    m->m[0][0]     = float(c + k * vx * vx);
    m->m[0][1]     = float(k * vx * vy + vz);
    m->m[0][2]     = float(k * vx * vz - vy);
    m->m[1][0]     = float(k * vx * vy - vz);
    m->m[1][1]     = float(c + k * vy * vy);
    m->m[1][2]     = float(k * vy * vz + vx);
    m->m[2][0]     = float(k * vx * vz + vy);
    m->m[2][1]     = float(k * vy * vz - vx);
    m->m[2][2]     = float(c + k * vz * vz);
}
