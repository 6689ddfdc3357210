#pragma once
#include <cstdint>

#include "Qge/QgeMods/qmath.h"

struct QtwMaterial;
struct TpAtomic;
struct TpClump;
struct TpWorldSector;

// Query flags.
constexpr uint32_t kQtwColWorld     = 0x01;  // the world's sector triangles
constexpr uint32_t kQtwColVisible   = 0x02;  // atomics with the engine's visible flag
constexpr uint32_t kQtwColInvisible = 0x04;  // atomics without it
constexpr uint32_t kQtwColExclude   = 0x08;  // skip atomics of the listed clumps
constexpr uint32_t kQtwColClipLine  = 0x20;  // lines: first clip to the bounds

constexpr uint8_t kQtwAtomicVisible = 0x80;  // the engine's atomic flag

// A hit in engine space.
struct QtwColHit {
    QVec3        normal;
    float        corners[3][4];  // the fourth float of each is not written
    float        distance;       // line: fraction of the segment; sphere: as the library reports it
    void*        owner;          // the hit model, null for the world
    QtwMaterial* material;       // null when the triangle's material has no texture
    QVec3        point;          // lines only
};
struct QtwColHits {
    QtwColHit* hits;
    uint32_t   count;
};

int qtwColSystemInitialize();
int qtwColSystemShutdown();

// Start and end are clipped in place with kQtwColClipLine. The exclusion list is null-terminated.
int qtwcolQueryLine(QVec3* start, QVec3* end, uint32_t flags, TpClump* const* exclude, QtwColHit* out);  // 1 hit
int qtwcolQuerySphere(const QVec3* centre, float radius, uint32_t flags, TpClump* const* exclude,
                      QtwColHits* out);  // 1 hit; the buffer is reused by the next sphere query
int qtwcolLineTest(QVec3* start, QVec3* end, uint32_t flags, TpClump* const* exclude, QtwColHit* out);
int qtwcolSphereTest(const QVec3* centre, float radius, uint32_t flags, TpClump* const* exclude, QtwColHits* out);
// The world's baked colour at the last line hit: red, green, blue, 0; (0, 0, 0, 255) off the world.
const uint8_t* qtwcolHitColor(const QtwColHit* hit);

// What a query leaves behind: the line query's nearest hit and the flags and
// exclusion list of the last query, which the hit colour reads, and that
// colour. A query made outside the game's tick (an extra draw's shadow)
// saves it and puts it back.
struct QtwColNearest {
    uint32_t       found;
    float          best;
    float          normal[3];      // library space
    float          corners[3][3];
    int32_t        index;
    TpWorldSector* sector;
    TpAtomic*      atomic;
};
struct QtwColState {
    QtwColNearest   nearest;
    uint32_t        flags;
    TpClump* const* exclude;
    uint8_t         colour[4];
};
void qtwcolSaveState(QtwColState* out);
void qtwcolRestoreState(const QtwColState* in);

// Starts tag info and sets the tag-info flag.
int qtwcolEnableIfTagInfo();

// Boxes are the minimum then the maximum corner, four floats each (the fourth not read).
int qtwBBoxContainsPoint(const float* box, const QVec3* point);
int qtwBBoxClipSegment(QVec3* a, QVec3* b, const float* box);

// The collision slots, in the order the engine's callers index them.
struct QglCollisionInterface {
    int (*initialize)();
    int (*shutdown)();
    int (*queryLine)(QVec3* start, QVec3* end, uint32_t flags, TpClump* const* exclude, QtwColHit* out);
    int (*querySphere)(const QVec3* centre, float radius, uint32_t flags, TpClump* const* exclude, QtwColHits* out);
};
extern QglCollisionInterface gQglCollisionInterface;  // tests put their own queries in
