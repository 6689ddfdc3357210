#pragma once
// Riding on synthetic levels: a bike placed on the collision layer's world,
// stepped by the physics one tick at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Qge/QgeMods/qmath.h"
#include "com/action/comdata.h"
#include "com/action/phys.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmifqbsp.h"
#include "com/qge/vsl/vslsound.h"
#include "support/colworld.h"
#include "support/qtwengine.h"
#include "tessel/raster/twraster.h"

namespace physride {
constexpr float kHalf   = 3000.0f;  // of the world
constexpr float kRadius = 24.645f;

// A square of two triangles at height y whose faces look up (-y).
inline std::vector<ColTri> floorAt(float y, float x0 = -2500, float x1 = 2500, float z0 = -2500, float z1 = 2500,
                                   uint8_t material = 0)
{
    return {{{{x0, y, z0}, {x1, y, z0}, {x0, y, z1}}, material}, {{{x1, y, z0}, {x1, y, z1}, {x0, y, z1}}, material}};
}

// A wall across x at the given x, facing -x, from y0 up to y1 (y1 < y0).
inline std::vector<ColTri> wallAt(float x, float y0 = 10, float y1 = -300, float z0 = -300, float z1 = 300)
{
    return {{{{x, y0, z0}, {x, y1, z0}, {x, y0, z1}}, 0}, {{{x, y1, z0}, {x, y1, z1}, {x, y0, z1}}, 0}};
}

// The collision layer's world of a floor at height 0 (or of the triangles
// given) with its record lists, its start at the origin, the maths tables and
// the save blocks' defaults: where the rider logic, the replays and the game
// rules are tried.
inline bool startFloorLevel(QtwTestEngine& engine, const std::vector<ColTri>& tris = floorAt(0))
{
    if (!colWorldStart(engine, tris, kHalf))
        return false;
    colRecordListsCreate();
    colStartMarkersLoad();
    qmathInitTables();
    comdataInit();
    return true;
}

inline void append(std::vector<ColTri>& to, const std::vector<ColTri>& more) { to.insert(to.end(), more.begin(), more.end()); }

// Two floors side by side either side of the 10000 reach of a probe from 100
// above height 0: within it for z < 0, just past it for z > 0.
inline std::vector<ColTri> floorsAcrossTheLongReach()
{
    std::vector<ColTri> level = floorAt(9899.95f, -2500, 2500, -2500, 0);
    append(level, floorAt(9900.05f, -2500, 2500, 0, 2500));
    return level;
}

// Rider 0 with no actors, stats 1.0, the bike of riderCreate with a pinned
// suspension, facing +x, its wheels resting on ground at height groundY and
// rolling at the speed.
inline RiderRec* placeBike(float x, float groundY, float speed, float z = 0.0f)
{
    RiderRec* r = &gPlayerRecsGroup[0];
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->flags    = kRiderFlagActive;
    r->physState = kPhysRoll;
    r->trickKind = 255;
    for (float& s : r->stats)
        s = 1.0f;
    r->loadHeight            = 50.0f;
    r->suspensionMass        = 5.0f;
    r->suspensionRateDivisor = 0.2f;
    r->wheels[kRiderFront].hub    = {55.253f, -5.596f, 0.0f};
    r->wheels[kRiderBack].hub     = {-36.52f, -5.596f, 0.0f};
    r->wheels[kRiderFront].radius = r->wheels[kRiderBack].radius = kRadius;
    QMatrix& m = r->orientation;
    qmatrixIdentity(&m);
    physSetFrame(&m, {1, 0, 0}, {0, -1, 0}, {0, 0, 1});
    r->actorFrame = m;
    // the hubs sit 0.5 into the ground, so the first tick lifts them onto it
    r->hipCentre = {x, groundY - kRadius + 0.5f - 5.596f, z};
    r->position  = r->hipCentre;
    r->velocity  = {speed, 0, 0};
    r->speed     = speed;
    for (PhysWheel& w : r->wheels) {
        w.velocity = {speed, 0, 0};
        w.speed    = speed;
        w.rolling  = {1, 0, 0};
        w.normal   = {0, -1, 0};
        w.side     = {0, 0, 1};
    }
    gPlayerCount = 1;
    return r;
}

inline QVec3 hub(const RiderRec* r, int wheel)
{
    return physAdd(physTransform(r->actorFrame, r->wheels[wheel].hub), r->hipCentre);
}

inline TwRGBA  gRideSurface;
inline TwRGBA* rideSurfaceOf(QtwMaterial*) { return &gRideSurface; }

// The fixture of the riding tests: a level of the given triangles (and
// tagged faces) on the engine started by tests, every surface read as one
// word when surface() sets it, the records cleared after each test.
class RideTest : public ::testing::Test {
protected:
    void start(const std::vector<ColTri>& tris, const std::vector<ColTagFace>& tagged = {}, const ColTagPool& pool = {})
    {
        ASSERT_TRUE(colWorldStart(engine, tris, kHalf));
        colRecordListsCreate();
        qmathInitTables();
        if (!tagged.empty())
            colTagInfoLoad(pool, tagged);
        savedMaterial = gQbspMaterialFn;
    }
    void TearDown() override
    {
        if (savedMaterial)
            gQbspMaterialFn = savedMaterial;
        std::memset(static_cast<void*>(gPlayerRecsGroup), 0, sizeof gPlayerRecsGroup);
    }
    void surface(uint32_t word)
    {
        std::memcpy(&gRideSurface, &word, sizeof word);
        gQbspMaterialFn = rideSurfaceOf;
    }
    QtwTestEngine engine;
    TwRGBA* (*savedMaterial)(QtwMaterial*) = nullptr;
};
// The cosine in the middle of the table bin whose arc cosine is the angle
// (NaN when no bin gives it).
inline float cosineOf(int32_t angle)
{
    for (int i = 0; i < 4096; i++) {
        const float x = (float(i) + 0.5f) / 4096.0f;
        if (int32_t(qmathAcos(x)) == angle)
            return x;
    }
    return NAN;
}

// Every triangle of a level as a tagged face of the one tag word.
inline std::vector<ColTagFace> tagAll(const std::vector<ColTri>& tris, uint32_t tag)
{
    std::vector<ColTagFace> faces;
    for (const ColTri& t : tris) {
        ColTagFace f{{t.v[0], t.v[1], t.v[2]}};
        f.tag = tag;
        faces.push_back(f);
    }
    return faces;
}

// A rider in the given mode of the mode machine, standing on the ground (or
// flying, in the air mode), with no limb trick.
inline RiderRec* modeRider(uint8_t mode, float speed = 0.0f)
{
    RiderRec* r  = placeBike(0, 0, speed);
    r->limbTrick = -1;
    riderSetStateLevel(r, 0, mode);
    r->physState = mode == kRiderModeAir ? kPhysAir : kPhysRoll;
    return r;
}

// Buttons held this tick (changed against the last), stick A at (x, y).
inline void holdInput(RiderRec* r, uint32_t held, float x = 0.0f, float y = 0.0f)
{
    r->prevStickA[0] = r->stickA[0];
    r->prevStickA[1] = r->stickA[1];
    r->changed       = r->held ^ held;
    r->held          = held;
    r->stickA[0]     = x;
    r->stickA[1]     = y;
}

// The two sides of a threshold on k x speed: the slowest speed whose product
// passes the value, and the fastest whose product stays at or under it.
inline float speedOver(float value, float k)
{
    float s = value / k;
    while (s * k <= value)
        s = std::nextafter(s, 1000.0f);
    return s;
}
inline float speedAtMost(float value, float k)
{
    float s = value / k;
    while (s * k > value)
        s = std::nextafter(s, 0.0f);
    return s;
}

// A sound played through the physics' sound entry; every sender passes a
// position, copied here since the sender's may not outlive the call.
struct PlayedSound {
    int      type;
    uint32_t code;
    int32_t  volume;
    QVec3    at;
    int32_t  extra;
};
inline std::vector<PlayedSound> gPlayed;
inline int playSound(int type, intptr_t a, int32_t b, int32_t c, int32_t e)
{
    gPlayed.push_back({type, uint32_t(b), c, a ? *reinterpret_cast<const QVec3*>(a) : QVec3{}, e});
    return 0;
}

// The riding tests that listen: every sound the physics plays is kept.
class HearingTest : public RideTest {
protected:
    void SetUp() override
    {
        gPhysSoundPlayAt = playSound;
        gPlayed.clear();
        qmathInitTables();
    }
    void TearDown() override
    {
        gPhysSoundPlayAt = vslSoundPlayAt;
        RideTest::TearDown();
    }
    static size_t heard(int type)
    {
        size_t n = 0;
        for (const PlayedSound& h : gPlayed)
            n += h.type == type;
        return n;
    }
    static PlayedSound last(int type)
    {
        PlayedSound found{};
        for (const PlayedSound& h : gPlayed)
            if (h.type == type)
                found = h;
        return found;
    }
};
}  // namespace physride
