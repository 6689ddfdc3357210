/*
 * Answers line and sphere queries against the level's world polygons and its atomics, in engine
 * coordinates. A query converts its input to Tessel space and stores its flags and exclude list in
 * globals, then the intersection callbacks report triangles back. A line query keeps one nearest
 * hit in gNearest, while a sphere query gathers its hits in the growing buffer gHits.
 * qtwcolHitColor reads gNearest afterwards, so it belongs directly after the line query that gave
 * the hit, or after qtwcolRestoreState has brought that state back.
 */
#include "Qge/Com/QglTw/qtwcol.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Qge/Com/QglTw/qtwmodel.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/Com/QglTw/qtwworld.h"
#include "Qge/QgeMods/qobjgeom.h"
#include "Qge/QgeMods/qtaginf.h"
#include "Qge/qgeassert.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/maths/twframe.h"
#include "tessel/world/tpcollision.h"
#include "tessel/world/tpworld.h"

// Writable, and qtwcolLineTest and qtwcolSphereTest call through it, so a replaced entry takes
// effect for their callers.
QglCollisionInterface gQglCollisionInterface = {qtwColSystemInitialize, qtwColSystemShutdown, qtwcolQueryLine,
                                                      qtwcolQuerySphere};

namespace {
constexpr uint32_t kFirstHits = 1024;

// The nearest hit of the running line query.
struct Nearest {
    uint32_t       found;
    float          best;
    TwV3d          normal;
    TwV3d          corners[3];
    int32_t        index;
    TpWorldSector* sector;
    TpAtomic*      atomic;
};
// qtwcolSaveState and qtwcolRestoreState copy the bytes between the two types, so a field added to
// one has to be added to the other.
static_assert(sizeof(Nearest) == sizeof(QtwColNearest) && offsetof(Nearest, index) == offsetof(QtwColNearest, index) &&
              offsetof(Nearest, atomic) == offsetof(QtwColNearest, atomic));

uint32_t       gStarted;
uint32_t       gTagInfo;
QtwColHit*     gHits;
uint32_t       gHitCount, gHitCap;
Nearest        gNearest;
uint32_t       gFlags;
// Borrowed from the caller for the length of a query: a list of clumps ended by a null pointer.
TpClump* const* gExclude;
// Backs the pointer returned by qtwcolHitColor, so the next call overwrites the earlier result.
uint8_t        gColour[4];

// For directions only: y and z change sign, and neither scale nor world centre is applied. (1, 2,
// 3) becomes (1, -2, -3).
QVec3 engineVector(const TwV3d& n) { return QVec3{n.x, -n.y, -n.z}; }

void setCorners(QtwColHit* out, const TwV3d* tessel)
{
    for (int i = 0; i < 3; i++) {
        const QVec3 e    = qtwToEngine(tessel[i]);
        out->corners[i][0] = e.x, out->corners[i][1] = e.y, out->corners[i][2] = e.z;
    }
}

QtwMaterial* materialOf(const TpMaterial* m)
{
    // The engine material hangs on the texture, so an untextured material gives null just as a
    // missing one does.
    return m && m->texture ? qtwMatGetUserData(m->texture) : nullptr;
}

// A world polygon's material, when its index names one of the world's.
QtwMaterial* worldMaterial(const TpWorldSector* sector, int32_t polygon)
{
    // A polygon's material index is relative to its sector's window in the world's material list.
    // With a base of 10 and an index of 3, material 13 is used.
    const int32_t index = sector->matListWindowBase + sector->polygons[polygon].matIndex;
    if (index >= TpWorldGetNumMaterials(gQtwWorld))
        return nullptr;
    return materialOf(TpWorldGetMaterial(gQtwWorld, index));
}

QtwMaterial* atomicMaterial(const TpAtomic* atomic, int32_t triangle)
{
    const TpGeometry* g = TpAtomicGetGeometry(atomic);
    // Both the triangle number and its material index are checked before use; a bad one gives a
    // hit without a material.
    if (!g || triangle < 0 || triangle >= g->numTriangles)
        return nullptr;
    const int32_t index = g->triangles[triangle].matIndex;
    if (index < 0 || index >= g->matList.numMaterials)
        return nullptr;
    return materialOf(g->matList.materials[index]);
}

// Atomic hits in engine space: corners and normal through the atomic's frame.
void fillAtomic(QtwColHit* out, const TpAtomic* atomic, const TwV3d* corners, const TwV3d& normal)
{
    const TwMatrix* ltm = TwFrameGetLTM(TpAtomicGetFrame(atomic));
    TwV3d           world[3], n;
    TwV3dTransformPoints(world, corners, 3, ltm);
    // A normal is a direction, so it takes the vector transform and not the point transform used
    // for the corners.
    TwV3dTransformVectors(&n, &normal, 1, ltm);
    setCorners(out, world);
    out->normal   = engineVector(n);
    // Set for atomics alone; for a world polygon the owner stays at the null left by clearing the
    // hit.
    out->owner    = qtwMdlGetUserData(atomic);
}

// Returns true when the query's flags rule the atomic out, by visibility or by membership of an
// excluded clump.
bool skipAtomic(const TpAtomic* atomic)
{
    const bool visible = atomic->object.object.flags & kQtwAtomicVisible;
    // With both bits of 6 set the caller wants visible and invisible atomics alike, so visibility
    // is not tested. The exclude list below still applies.
    if ((gFlags & 6) != 6) {
        if ((gFlags & kQtwColVisible) && !visible)
            return true;
        if ((gFlags & kQtwColInvisible) && visible)
            return true;
    }
    if ((gFlags & kQtwColExclude) && gExclude)
        for (TpClump* const* c = gExclude; *c; c++)
            if (*c == TpAtomicGetClump(atomic))
                return true;
    return false;
}

void keep(const TpCollTriangle* t, float distance, TpWorldSector* sector, TpAtomic* atomic)
{
    // an equal distance replaces the kept hit: the later one wins
    if (gNearest.found && gNearest.best < distance)
        return;
    gNearest.found  = 1;
    gNearest.best   = distance;
    gNearest.normal = t->normal;
    for (int i = 0; i < 3; i++)
        gNearest.corners[i] = *t->vertices[i];
    gNearest.index  = t->index;
    gNearest.sector = sector;
    gNearest.atomic = atomic;
}

TpCollTriangle* nearestWorld(TpIntersection*, TpWorldSector* sector, TpCollTriangle* t, float distance, void*)
{
    keep(t, distance, sector, nullptr);
    return t;
}

TpCollTriangle* nearestAtomic(TpIntersection*, TpCollTriangle* t, float distance, void* atomic)
{
    keep(t, distance, nullptr, static_cast<TpAtomic*>(atomic));
    return t;
}

QtwColHit* appendHit()
{
    // Grows by 16 entries when full, for example from 1024 to 1040. Growing may move the buffer,
    // so a pointer to an earlier hit must not be kept across this call. If growth fails, the old
    // buffer and its hits remain intact.
    if (gHitCount == gHitCap) {
        QtwColHit* grown = static_cast<QtwColHit*>(std::realloc(gHits, (gHitCap + 16) * sizeof *gHits));
        if (!grown)
            return nullptr;
        gHits = grown;
        gHitCap += 16;
    }
    QtwColHit* h = &gHits[gHitCount++];
    // The storage is either fresh or left from an earlier query, so fields that a callback does
    // not set must be cleared.
    std::memset(h, 0, sizeof *h);
    return h;
}

TpCollTriangle* sphereWorld(TpIntersection*, TpWorldSector* sector, TpCollTriangle* t, float distance, void*)
{
    QtwColHit* h = appendHit();
    // No room for another hit: null goes back to the intersection walk, and the hits gathered so
    // far stay counted.
    if (!h)
        return nullptr;
    TwV3d corners[3] = {*t->vertices[0], *t->vertices[1], *t->vertices[2]};
    setCorners(h, corners);
    h->normal   = engineVector(t->normal);
    h->distance = distance;
    h->material = worldMaterial(sector, t->index);
    return t;
}

TpCollTriangle* sphereAtomic(TpIntersection*, TpCollTriangle* t, float distance, void* data)
{
    TpAtomic*  atomic = static_cast<TpAtomic*>(data);
    QtwColHit* h      = appendHit();
    if (!h)
        return nullptr;
    const TwV3d corners[3] = {*t->vertices[0], *t->vertices[1], *t->vertices[2]};
    fillAtomic(h, atomic, corners, t->normal);
    h->distance = distance;
    h->material = atomicMaterial(atomic, t->index);
    return t;
}

TpAtomic* lineAtomics(TpIntersection* is, TpWorldSector*, TpAtomic* atomic, float, void*)
{
    // The atomic is also passed as callback data, which is how nearestAtomic learns whose triangle
    // it was given. A skipped atomic is still returned, so skipping does not look like a failure.
    if (!skipAtomic(atomic))
        twObjectIntersectTriangles(atomic, is, nearestAtomic, atomic);
    return atomic;
}

TpAtomic* sphereAtomics(TpIntersection* is, TpWorldSector*, TpAtomic* atomic, float, void*)
{
    if (!skipAtomic(atomic))
        twObjectIntersectTriangles(atomic, is, sphereAtomic, atomic);
    return atomic;
}

int32_t truncChannel(double v)
{
    // Also turns NaN and infinity into 0; a zero-length edge in alongEdge leads to such values.
    // The lower limit lets through fractions that truncate to the smallest int32_t.
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return 0;
    return int32_t(v);
}

struct ColourPoint {
    double x, z;
    double c[3];
};

// The point of an edge at the hit, by the edge's larger extent of x and z.
ColourPoint alongEdge(const ColourPoint& s, const ColourPoint& e, const QVec3& hit)
{
    // edges are picked by z, so an even edge is followed along z to land on the hit's row
    const bool   useX = std::fabs(e.x - s.x) > std::fabs(e.z - s.z);
    // The share of the way from s to e. With s.x = 0, e.x = 10 and hit.x = 4 it is 0.4, so a
    // channel running from 100 to 200 becomes 140.
    const double t    = useX ? (s.x - hit.x) / (s.x - e.x) : (s.z - hit.z) / (s.z - e.z);
    ColourPoint  p;
    p.x = s.x + (e.x - s.x) * t;
    p.z = s.z + (e.z - s.z) * t;
    for (int k = 0; k < 3; k++)
        p.c[k] = s.c[k] + (e.c[k] - s.c[k]) * t;
    return p;
}
}  // namespace

int qtwColSystemInitialize()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gNearest  = Nearest{};
    gHitCount = 0;
    gHits     = static_cast<QtwColHit*>(std::malloc(kFirstHits * sizeof *gHits));
    // If the allocation fails the capacity is 0 and startup still succeeds; appendHit then
    // allocates on the first hit.
    gHitCap   = gHits ? kFirstHits : 0;
    gStarted  = 1;
    return 1;
}

int qtwColSystemShutdown()
{
    std::free(gHits);
    gHits    = nullptr;
    gHitCap  = gHitCount = 0;
    gStarted = 0;
    return 1;
}

// Lets another query run between a line query and its qtwcolHitColor call. The sphere hits in
// gHits are not part of the saved state.
void qtwcolSaveState(QtwColState* out)
{
    std::memcpy(&out->nearest, &gNearest, sizeof gNearest);
    out->flags   = gFlags;
    out->exclude = gExclude;
    std::memcpy(out->colour, gColour, sizeof gColour);
}

void qtwcolRestoreState(const QtwColState* in)
{
    std::memcpy(&gNearest, &in->nearest, sizeof gNearest);
    gFlags   = in->flags;
    gExclude = in->exclude;
    std::memcpy(gColour, in->colour, sizeof gColour);
}

int qtwcolEnableIfTagInfo()
{
    if (!qtaginfInitialize())
        return 0;
    gTagInfo = 1;
    return 1;
}

// Returns 1 with out filled for the nearest hit, or 0 with out untouched. With kQtwColClipLine the
// caller's start and end are themselves shortened to the world's bounds, even if nothing is hit
// afterwards.
int qtwcolQueryLine(QVec3* start, QVec3* end, uint32_t flags, TpClump* const* exclude, QtwColHit* out)
{
    if (flags & kQtwColClipLine) {
        const float e      = 0.00001f;
        // Minimum corner in entries 0 to 2 and maximum corner in 4 to 6, widened slightly so that
        // points lying on the bounds count as inside.
        const float box[8] = {gQtwBounds[0] - e, gQtwBounds[1] - e, gQtwBounds[2] - e, 0,
                              gQtwBounds[4] + e, gQtwBounds[5] + e, gQtwBounds[6] + e, 0};
        if (!qtwBBoxClipSegment(start, end, box))
            return 0;
    }
    TpIntersection is;
    is.type         = kTpIntersectLine;
    is.t.line.start = qtwFromEngine(*start);
    is.t.line.end   = qtwFromEngine(*end);
    // Clearing found makes keep accept the first triangle whatever its distance.
    gNearest        = Nearest{};
    gFlags          = flags;
    gExclude        = exclude;
    if (flags & kQtwColWorld)
        twWorldIntersectTriangles(gQtwWorld, &is, nearestWorld, nullptr);
    if (flags & (kQtwColVisible | kQtwColInvisible))
        twWorldIntersectObjects(gQtwWorld, &is, lineAtomics, nullptr);
    if (!gNearest.found)
        return 0;
    std::memset(out, 0, sizeof *out);
    if (gNearest.atomic) {
        fillAtomic(out, gNearest.atomic, gNearest.corners, gNearest.normal);
        out->material = atomicMaterial(gNearest.atomic, gNearest.index);
    } else if (gNearest.sector) {
        setCorners(out, gNearest.corners);
        out->normal   = engineVector(gNearest.normal);
        out->material = worldMaterial(gNearest.sector, gNearest.index);
    } else {
        QGE_FAIL("Error");
    }
    out->distance = gNearest.best;
    QVec3 d;
    qvec3Sub(&d, end, start);
    // The distance is a fraction of the segment as it stands after clipping. From x = 0 to x = 10,
    // a distance of 0.25 puts the point at 2.5.
    qvec3Scale(&d, &d, gNearest.best);
    qvec3Add(&out->point, start, &d);
    return 1;
}

int qtwcolQuerySphere(const QVec3* centre, float radius, uint32_t flags, TpClump* const* exclude, QtwColHits* out)
{
    // A centre outside the world's bounds is refused, even if the sphere would reach inside.
    if (!qtwBBoxContainsPoint(gQtwBounds, centre))
        return 0;
    gHitCount      = 0;
    // After a sphere query there is no kept line hit, so qtwcolHitColor returns its default.
    gNearest.found = 0;
    gNearest.best  = 9999.0f;
    gFlags         = flags;
    gExclude       = exclude;
    TpIntersection is;
    is.type            = kTpIntersectSphere;
    is.t.sphere.center = qtwFromEngine(*centre);
    // Lengths only need the scale: an engine radius of 3 at scale 2 becomes 1.5.
    is.t.sphere.radius = radius / gQtwWorldScale;
    if (flags & kQtwColWorld)
        twWorldIntersectTriangles(gQtwWorld, &is, sphereWorld, nullptr);
    if (flags & (kQtwColVisible | kQtwColInvisible))
        twWorldIntersectObjects(gQtwWorld, &is, sphereAtomics, nullptr);
    if (!gHitCount)
        return 0;
    // The buffer is lent, not copied. It holds until the next sphere query or shutdown, and the
    // caller must not free it.
    out->hits  = gHits;
    out->count = gHitCount;
    return 1;
}

int qtwcolLineTest(QVec3* start, QVec3* end, uint32_t flags, TpClump* const* exclude, QtwColHit* out)
{
    return gQglCollisionInterface.queryLine(start, end, flags, exclude, out);
}

int qtwcolSphereTest(const QVec3* centre, float radius, uint32_t flags, TpClump* const* exclude, QtwColHits* out)
{
    return gQglCollisionInterface.querySphere(centre, radius, flags, exclude, out);
}

// Blends the vertex colours of the world polygon that was hit. The polygon comes from gNearest but
// the corners and point come from hit, so both must belong to the same line query. The fourth byte
// is 255 when there is no colour to read and 0 when one was blended.
const uint8_t* qtwcolHitColor(const QtwColHit* hit)
{
    gColour[0] = gColour[1] = gColour[2] = 0;
    gColour[3]                           = 255;
    const TpWorldSector* s = gNearest.found && !gNearest.atomic ? gNearest.sector : nullptr;
    if (!s || !s->preLitLum)
        return gColour;
    const TpWorldPolygon& p = s->polygons[gNearest.index];
    ColourPoint           c[3];
    for (int i = 0; i < 3; i++) {
        const TwRGBA& lum = s->preLitLum[p.vertIndex[i]];
        c[i].x            = hit->corners[i][0];
        c[i].z            = hit->corners[i][2];
        c[i].c[0] = lum.red, c[i].c[1] = lum.green, c[i].c[2] = lum.blue;
    }
    // by engine z: lowest, middle, highest
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2 - i; j++)
            if (c[j + 1].z < c[j].z)
                std::swap(c[j], c[j + 1]);
    const QVec3&      h     = hit->point;
    // After the sort, a lies on the long edge from lowest to highest z, and b on whichever shorter
    // edge spans the hit's z. The colour is then blended between a and b.
    const ColourPoint a     = alongEdge(c[0], c[2], h);
    const ColourPoint b     = h.z < c[1].z ? alongEdge(c[0], c[1], h) : alongEdge(c[1], c[2], h);
    const float       dx    = float(b.x - a.x), dz = float(b.z - a.z);
    // When a and b coincide there is no length to divide by, and t stays 1, which takes b's
    // colour.
    double            t     = 1.0;
    if (dx != 0.0f || dz != 0.0f)
        t = std::fabs(dx) >= std::fabs(dz) ? (a.x - h.x) / (a.x - b.x) : (a.z - h.z) / (a.z - b.z);
    for (int k = 0; k < 3; k++)
        gColour[k] = uint8_t(truncChannel(a.c[k] + (b.c[k] - a.c[k]) * t));
    gColour[3] = 0;
    return gColour;
}

// Points on a face count as inside, and a NaN coordinate fails. Entries 3 and 7 of the box are not
// read.
int qtwBBoxContainsPoint(const float* box, const QVec3* p)
{
    return box[0] <= p->x && p->x <= box[4] && box[1] <= p->y && p->y <= box[5] && box[2] <= p->z &&
           p->z <= box[6];
}

// Returns 0 when the segment misses the box, leaving both points unchanged, because the work is
// done on copies. A segment with both ends inside returns early and keeps its exact values.
int qtwBBoxClipSegment(QVec3* a, QVec3* b, const float* box)
{
    if (qtwBBoxContainsPoint(box, a) && qtwBBoxContainsPoint(box, b))
        return 1;
    QVec3 ca = *a, cb = *b;
    const QVec3 normals[6] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {-1, 0, 0}};
    for (int i = 0; i < 6; i++) {
        // The first three planes pass through the minimum corner and the last three through the
        // maximum, with normals pointing into the box. A minimum z of -5 gives the plane z + 5 =
        // 0. Each pass works on the segment already shortened by the planes before it.
        const float* corner = i < 3 ? box : box + 4;
        const QVec3  c      = {corner[0], corner[1], corner[2]};
        const QObjPlane plane = {normals[i], float(-qvec3Dot(&normals[i], &c))};
        if (!qobjClipSegmentToPlane(&ca, &cb, &plane))
            return 0;
    }
    *a = ca;
    *b = cb;
    return 1;
}
