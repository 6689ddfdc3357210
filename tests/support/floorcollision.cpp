#include "support/floorcollision.h"

#include <cmath>

namespace {
QtwColHit gFloorHit;

// The floor triangle under a point, wide enough for anything a test drops.
void floorUnder(float x, float z, QtwColHit* out)
{
    *out        = QtwColHit{};
    out->normal = {0.0f, -1.0f, 0.0f};
    const float xs[3] = {-1000.0f, 1000.0f, 0.0f}, zs[3] = {-1000.0f, -1000.0f, 1000.0f};
    for (int i = 0; i < 3; i++) {
        out->corners[i][0] = x + xs[i];
        out->corners[i][1] = 0.0f;
        out->corners[i][2] = z + zs[i];
    }
}

int floorSphere(const QVec3* centre, float radius, uint32_t, TpClump* const*, QtwColHits* out)
{
    if (std::fabs(centre->y) > radius)
        return 0;
    floorUnder(centre->x, centre->z, &gFloorHit);
    out->hits  = &gFloorHit;
    out->count = 1;
    return 1;
}

int floorLine(QVec3* start, QVec3* end, uint32_t, TpClump* const*, QtwColHit* out)
{
    if ((start->y < 0.0f) == (end->y < 0.0f) || start->y == end->y)
        return 0;
    const float t = start->y / (start->y - end->y);
    floorUnder(start->x + (end->x - start->x) * t, start->z + (end->z - start->z) * t, out);
    out->distance = t;
    out->point    = {start->x + (end->x - start->x) * t, 0.0f, start->z + (end->z - start->z) * t};
    return 1;
}
}  // namespace

FloorCollision::FloorCollision() : saved_(gQglCollisionInterface)
{
    gQglCollisionInterface.querySphere = floorSphere;
    gQglCollisionInterface.queryLine   = floorLine;
}

FloorCollision::~FloorCollision() { gQglCollisionInterface = saved_; }
