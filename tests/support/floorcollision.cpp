/*
 * Answers sphere and line queries against one plane through the origin. The constructor saves the
 * interface and the plane globals, then installs callbacks that read those globals; the destructor
 * puts everything back. Nested floors must therefore end in reverse order of creation.
 */
#include "support/floorcollision.h"

#include <cmath>
#include <utility>

namespace {
// Sphere queries hand out a pointer to this array, so the next hit overwrites the previous result.
QtwColHit gFloorHit[2];
QVec3     gNormal, gAlongX, gAlongZ;  // the floor's normal and two directions in it
bool      gTwoFaced;

QVec3 onFloor(const QVec3& p)
{
    const float d = gNormal.x * p.x + gNormal.y * p.y + gNormal.z * p.z;
    return {p.x - gNormal.x * d, p.y - gNormal.y * d, p.z - gNormal.z * d};
}
float above(const QVec3& p) { return gNormal.x * p.x + gNormal.y * p.y + gNormal.z * p.z; }

// The floor triangle under a point, wide enough for anything a test drops.
void floorUnder(const QVec3& p, QtwColHit* out)
{
    *out        = QtwColHit{};
    out->normal = gNormal;
    const QVec3 f = onFloor(p);
    // For the flat floor and a point (5, -2, 7) the corners are (-995, 0, -993), (1005, 0, -993)
    // and (5, 0, 1007).
    const float xs[3] = {-1000.0f, 1000.0f, 0.0f}, zs[3] = {-1000.0f, -1000.0f, 1000.0f};
    for (int i = 0; i < 3; i++) {
        out->corners[i][0] = f.x + gAlongX.x * xs[i] + gAlongZ.x * zs[i];
        out->corners[i][1] = f.y + gAlongX.y * xs[i] + gAlongZ.y * zs[i];
        out->corners[i][2] = f.z + gAlongX.z * xs[i] + gAlongZ.z * zs[i];
    }
}

int floorSphere(const QVec3* centre, float radius, uint32_t, TpClump* const*, QtwColHits* out)
{
    // Distance counts from either side, and a sphere just touching the plane is a hit.
    if (std::fabs(above(*centre)) > radius)
        return 0;
    floorUnder(*centre, &gFloorHit[0]);
    out->hits  = gFloorHit;
    out->count = 1;
    if (gTwoFaced) {
        gFloorHit[1]        = gFloorHit[0];
        gFloorHit[1].normal = {-gNormal.x, -gNormal.y, -gNormal.z};
        // Swapping two corners reverses the winding to agree with the flipped normal.
        for (int k = 0; k < 3; k++)
            std::swap(gFloorHit[1].corners[1][k], gFloorHit[1].corners[2][k]);
        out->count = 2;
    }
    return 1;
}

int floorLine(QVec3* start, QVec3* end, uint32_t, TpClump* const*, QtwColHit* out)
{
    const float a = above(*start), b = above(*end);
    // A height of 0 counts as not above: 0 to 2 hits at the start, 0 to -3 misses.
    if ((a > 0.0f) == (b > 0.0f) || a == b)
        return 0;
    // Heights 3 and -1 give 3 / 4, a fraction of the line and not a length.
    const float t = a / (a - b);
    const QVec3 p = onFloor({start->x + (end->x - start->x) * t, start->y + (end->y - start->y) * t,
                             start->z + (end->z - start->z) * t});
    floorUnder(p, out);
    out->distance = t;
    out->point    = p;
    return 1;
}

// The inputs must not be parallel, or the length divided by is zero.
QVec3 unitCross(const QVec3& a, const QVec3& b)
{
    const QVec3 c = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    const float l = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    return {c.x / l, c.y / l, c.z / l};
}
}  // namespace

// The initialisers copy the globals before the body replaces them. The helper axis switches from z
// to y when the normal lies close to z, which keeps the cross product from vanishing.
FloorCollision::FloorCollision(QVec3 facing, bool twoFaced)
    : saved_(gQglCollisionInterface), savedFloor_{gNormal, gAlongX, gAlongZ}, savedTwoFaced_(gTwoFaced)
{
    gNormal   = facing;
    gTwoFaced = twoFaced;
    // for the flat floor these come out as x and z exactly
    gAlongX = unitCross(std::fabs(facing.z) < 0.9f ? QVec3{0.0f, 0.0f, 1.0f} : QVec3{0.0f, 1.0f, 0.0f}, facing);
    gAlongZ = unitCross(facing, gAlongX);
    gQglCollisionInterface.querySphere = floorSphere;
    gQglCollisionInterface.queryLine   = floorLine;
}

FloorCollision::~FloorCollision()
{
    gQglCollisionInterface = saved_;
    gNormal = savedFloor_[0], gAlongX = savedFloor_[1], gAlongZ = savedFloor_[2];
    gTwoFaced = savedTwoFaced_;
}
