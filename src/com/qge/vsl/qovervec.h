#pragma once
// Value-style vector steps the rig, rag-doll and limb code share; each is
// one float operation per component, in the order written, so the
// simulation repeats bit for bit.
#include "com/qge/vsl/qoverrig.h"

namespace qovervec {
inline QVec3 add(const QVec3& a, const QVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline QVec3 sub(const QVec3& a, const QVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline QVec3 scale(const QVec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
// a division stays one: a product by the reciprocal rounds twice
inline QVec3 divide(const QVec3& a, float s) { return {a.x / s, a.y / s, a.z / s}; }
inline float dot(const QVec3& a, const QVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline QVec3 cross(const QVec3& a, const QVec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline QVec3 unit(QVec3 v)
{
    qoverUnit(&v);
    return v;
}
inline QVec3 row(const QMatrix& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
inline QMatrix rows(const QVec3& x, const QVec3& y, const QVec3& z)
{
    QMatrix m{};
    const QVec3* r[3] = {&x, &y, &z};
    for (int i = 0; i < 3; i++) {
        m.m[i][0] = r[i]->x;
        m.m[i][1] = r[i]->y;
        m.m[i][2] = r[i]->z;
    }
    return m;
}
}  // namespace qovervec
