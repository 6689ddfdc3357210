// Respawn on synthetic levels: the spiral of ground probes, the tagged
// respawn faces behind it, the frame rebuilt on the face, and the scripted
// state's handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "com/action/phys.h"
#include "com/action/physride.h"
#include "com/action/rider.h"
#include "com/action/ridermode.h"
#include "com/qge/qactor.h"
#include "com/qge/qmotion.h"
#include "com/qge/vsl/vslsound.h"
#include "support/debugprint.h"
#include "support/motionwriter.h"
#include "support/stackpoison.h"

using namespace physride;
using ::testing::ExitedWithCode;

namespace {
struct Heard {
    int      type;
    uint32_t code;
    int32_t  level, pitch;
};
std::vector<Heard> gHeard;
int hear(int type, intptr_t, int32_t code, int32_t level, int32_t pitch)
{
    gHeard.push_back({type, uint32_t(code), level, pitch});
    return 0;
}

class PhysRespawn : public RideTest {
protected:
    // A rider somewhere above the ground, moving, spinning, mid-trick.
    RiderRec* lost(QVec3 at)
    {
        RiderRec* r = placeBike(at.x, 0, 12, at.z);
        r->position = at;
        r->velocity = {3, 4, 5};
        r->spin[1]  = 900;
        r->noseAngle = 400;
        r->drive     = 2.5f;
        r->brake     = 0.4f;
        r->riderOffset = {1, 2, 3};
        for (PhysWheel& w : r->wheels) {
            w.spinRate     = 77;
            w.spinAngle    = 500;
            w.velocity     = {1, 2, 3};
            w.speed        = 3.7f;
            w.contactState = kPhysWheelOff;
        }
        r->physState = kPhysScripted;
        return r;
    }
    static bool inside(const QVec3& p, float x0, float x1, float z0, float z1)
    {
        return p.x > x0 && p.x < x1 && p.z > z0 && p.z < z1;
    }
};

TEST_F(PhysRespawn, OnGoodGroundTheFaceUnderTheFirstProbe)
{
    std::vector<ColTri> level = floorAt(0, -20, 20, -20, 20);
    append(level, floorAt(0, 40, 2500, -2500, 2500));
    start(level);
    RiderRec* r = lost({0, -150, 0});
    physRespawn(r);
    EXPECT_TRUE(inside(r->position, -20, 20, -20, 20)) << r->position.x << " " << r->position.z;
    EXPECT_EQ(r->position.y, 0.0f);
    EXPECT_EQ(r->physState, kPhysRoll);
    EXPECT_EQ(r->contactKind, kPhysContactFace);
    EXPECT_EQ(r->contact.face, &r->contactCopy.face);
    EXPECT_EQ(r->speed, 0.0f);
    EXPECT_EQ(r->velocity.x + r->velocity.y + r->velocity.z, 0.0f);
    EXPECT_EQ(r->spin[1], 0);
    EXPECT_EQ(r->noseAngle, 0);
    EXPECT_EQ(r->drive, 0.0f);
    EXPECT_EQ(r->brake, 0.0f);
    for (const PhysWheel& w : r->wheels) {
        EXPECT_EQ(w.spinRate | w.spinAngle, 0);
        EXPECT_EQ(w.speed, 0.0f);
        EXPECT_EQ(std::fabs(w.velocity.x) + std::fabs(w.velocity.y) + std::fabs(w.velocity.z), 0.0f);
        EXPECT_EQ(w.contactState, kPhysWheelRolling);
    }
    EXPECT_EQ(r->riderOffset.y, 0.0f);
    // the hip centre a wheel radius above the face
    EXPECT_NEAR(r->hipCentre.y, -kRadius, 1e-2);
    EXPECT_EQ(r->actorFrame.m[1][1], r->orientation.m[1][1]);
}

TEST_F(PhysRespawn, ASteepFaceNearTheProbeSendsItAlongTheSpiral)
{
    // probe 1 lies 100 out at 60 degrees: (50, 86.6)
    std::vector<ColTri> level = floorAt(0, -20, 20, -20, 20);
    append(level, floorAt(0, 30, 70, 66, 106));
    append(level, wallAt(-30, 10, -300, -40, 40));
    start(level);
    RiderRec* r = lost({0, -100, 0});
    stackPoison();  // the probes lie at the rider's height, whatever the stack held
    physRespawn(r);
    EXPECT_TRUE(inside(r->position, 30, 70, 66, 106)) << r->position.x << " " << r->position.z;
}

TEST_F(PhysRespawn, TheSpiralWidensByATenthAndTurnsBySixtyDegreesAProbe)
{
    // probe i > 0: radius 100 x 1.1^(i - 1), angle 60 i degrees. Pads 16 wide
    // under chosen probes of points far enough apart that no spiral reaches
    // another's pads, and no other ground.
    const auto probe = [](const QVec3& from, int i) {
        const double radius = 100.0 * std::pow(1.1, i - 1), angle = i * 10922 * (2 * 3.14159265358979 / 65536);
        return QVec3{from.x + float(radius * std::cos(angle)), from.y, from.z + float(radius * std::sin(angle))};
    };
    struct Case {
        QVec3            from;
        std::vector<int> pads;
        int              found;
    };
    const Case cases[] = {
        {{-1500, -100, -1500}, {2}, 2}, {{1500, -100, -1500}, {3}, 3},   {{-1500, -100, 1500}, {8}, 8},
        {{1500, -100, 1500}, {23}, 23}, {{0, -100, 0}, {9, 4}, 4},
    };
    std::vector<ColTri> level;
    for (const Case& c : cases)
        for (int i : c.pads) {
            const QVec3 at = probe(c.from, i);
            append(level, floorAt(0, at.x - 8, at.x + 8, at.z - 8, at.z + 8));
        }
    start(level);
    for (const Case& c : cases) {
        const QBspFace* face = physFindRespawnFace(&c.from, 0);
        ASSERT_NE(face, nullptr) << "a pad under probe " << c.found;
        QVec3 centre;
        qbspFaceCentroid(face, &centre);
        const QVec3 want = probe(c.from, c.found);
        EXPECT_TRUE(inside(centre, want.x - 8, want.x + 8, want.z - 8, want.z + 8))
            << "probe " << c.found << ": " << centre.x << " " << centre.z;
    }
}

TEST_F(PhysRespawn, WithoutGroundTheNearestUpwardTaggedFace)
{
    ColTagPool  pool;
    const uint32_t t1 = pool.tag(4001, 0), t4 = pool.tag(4004, 0), plain = pool.tag(4005, 0), below = pool.tag(4000, 0);
    auto up = [](float x, float z, uint32_t tag) {
        ColTagFace f{{{x - 10, 0, z - 10}, {x + 10, 0, z - 10}, {x - 10, 0, z + 10}}};
        f.tag = tag;
        return f;
    };
    auto down = [](float x, float z, uint32_t tag) {
        ColTagFace f{{{x - 10, 0, z - 10}, {x - 10, 0, z + 10}, {x + 10, 0, z - 10}}};
        f.tag = tag;
        return f;
    };
    // out of the spiral's reach: the ground is a far floor only
    auto upright = [](float x, float z, uint32_t tag) {
        ColTagFace f{{{x, 0, z - 10}, {x, -20, z - 10}, {x, 0, z + 10}}};
        f.tag = tag;
        return f;
    };
    // nearer than the one taken: facing down, upright, or tagged just outside 4001-4004
    start(floorAt(0, 2000, 2500, 2000, 2500),
          {up(1500, 0, t1), down(200, 0, t4), up(-900, 300, t4), up(100, 0, plain), up(-50, 0, below),
           upright(30, 0, t1), up(-700, 500, t1)},
          pool);
    DebugPrintCapture print;
    RiderRec*         r = lost({0, -100, 0});
    physRespawn(r);
    EXPECT_TRUE(print.has("warning: no respawn faces found by distance check\n")) << print.text();
    EXPECT_TRUE(inside(r->position, -710, -690, 490, 510)) << r->position.x << " " << r->position.z;
    EXPECT_EQ(r->physState, kPhysRoll);
}

// Of two tagged faces at the same whole-unit distance, the first listed wins.
TEST_F(PhysRespawn, OfTwoTaggedFacesAsNearTheFirstListedIsTaken)
{
    ColTagPool     pool;
    const uint32_t t1 = pool.tag(4001, 0);
    auto up = [&](float x) {
        ColTagFace f{{{x - 10, 0, -10}, {x + 10, 0, -10}, {x - 10, 0, 10}}};
        f.tag = t1;
        return f;
    };
    // centroids at x 296.67 and -296.33: 296 whole units either way
    start(floorAt(0, 2000, 2500, 2000, 2500), {up(300), up(-293)}, pool);
    QBspFace** tagged = qbspFindTaggedFaces(4001, 4004);
    ASSERT_NE(tagged[0], nullptr);
    ASSERT_NE(tagged[1], nullptr);
    QVec3 first, second;
    qbspFaceCentroid(tagged[0], &first);
    qbspFaceCentroid(tagged[1], &second);
    ASSERT_EQ(std::abs(int(first.x)), 296);
    ASSERT_EQ(std::abs(int(second.x)), 296);
    const QVec3     at   = {0, -100, 0};
    const QBspFace* face = physFindRespawnFace(&at, kPhysRespawnNoSearch);
    ASSERT_NE(face, nullptr);
    QVec3 got;
    qbspFaceCentroid(face, &got);
    EXPECT_EQ(int(got.x), int(first.x));
}

// A forward within arccos 0.99 of the face's normal gives way to the old up
// (here pointing back) before the frame is rebuilt on the face.
TEST_F(PhysRespawn, ANormalAlongTheOldForwardKeepsAValidFrame)
{
    start(floorAt(0));
    struct Case {
        float c;  // the old forward's dot with the floor's normal
        float forward;
    };
    for (const Case& k : {Case{1.0f, -1}, Case{0.995f, -1}, Case{0.985f, 1}}) {
        RiderRec*   r = lost({0, -50, 0});
        const float s = std::sqrt(1 - k.c * k.c);
        physSetFrame(&r->orientation, {s, -k.c, 0}, {-k.c, -s, 0}, {0, 0, 1});  // nose up
        physRespawn(r);
        const QVec3 f = physRow(r->orientation, 0), u = physRow(r->orientation, 1), sd = physRow(r->orientation, 2);
        EXPECT_NEAR(f.x, k.forward, 1e-4) << k.c;
        EXPECT_NEAR(u.y, -1.0f, 1e-4);
        for (const QVec3& v : {f, u, sd})
            EXPECT_NEAR(physLength(v), 1.0f, 1e-4);
        EXPECT_NEAR(physDot(f, u), 0.0f, 1e-5);
        EXPECT_NEAR(physDot(f, sd), 0.0f, 1e-5);
        EXPECT_NEAR(physDot(u, sd), 0.0f, 1e-5);
    }
    // exactly 0.99 is not within: the old forward stays
    const QVec3     at   = {0, -50, 0};
    const QBspFace* face = physFindRespawnFace(&at, 0);
    ASSERT_NE(face, nullptr);
    const QVec3 n = face->normal;
    ASSERT_EQ(n.x, 0.0f);
    ASSERT_EQ(n.z, 0.0f);
    float c = 0.99f / -n.y;
    for (int i = 0; i < 64 && -c * n.y != 0.99f; i++)
        c = std::nextafter(c, -c * n.y < 0.99f ? 2.0f : 0.0f);
    const float s = std::sqrt(1 - c * c);
    RiderRec*   r = lost(at);
    physSetFrame(&r->orientation, {s, -c, 0}, {-c, -s, 0}, {0, 0, 1});
    ASSERT_EQ(std::fabs(physDot(physRow(r->orientation, 0), n)), 0.99f);
    physRespawn(r);
    EXPECT_NEAR(physRow(r->orientation, 0).x, 1.0f, 1e-4);
}

// The spiral's probes exactly: pads of a unit under probe 0 (reaching only
// 0.05 out along the first direction), probe 23 and probe 24, one past the
// last; and the window of bit 1, from 200 above to under 400 below.
TEST_F(PhysRespawn, TheProbesLieExactlyOnTheSpiralAndInTheHeightWindow)
{
    const auto probe = [](const QVec3& from, int i) {
        const double radius = i ? 100.0 * std::pow(1.1, i - 1) : 0.0, angle = i * 10922 * (2 * 3.14159265358979 / 65536);
        return QVec3{from.x + float(radius * std::cos(angle)), from.y, from.z + float(radius * std::sin(angle))};
    };
    const QVec3 first = {1500, -100, 1500}, late = {-1200, -100, 1200}, past = {1200, -100, -1200};
    std::vector<ColTri> level = floorAt(0, first.x - 0.5f, first.x + 0.05f, first.z - 0.5f, first.z + 0.5f);
    for (const auto& [from, i] : {std::pair{late, 23}, std::pair{past, 24}}) {
        const QVec3 at = probe(from, i);
        append(level, floorAt(0, at.x - 0.5f, at.x + 0.5f, at.z - 0.5f, at.z + 0.5f));
    }
    append(level, floorAt(0, -2500, -2000, -2500, -2000));
    start(level);
    EXPECT_NE(physFindRespawnFace(&first, 0), nullptr) << "probe 0";
    EXPECT_NE(physFindRespawnFace(&late, 0), nullptr) << "probe 23";
    EXPECT_EQ(physFindRespawnFace(&past, 0), nullptr) << "24 probes only";
    struct Case {
        float y;
        bool  found;
    };
    for (const Case& c : {Case{200, true}, Case{200.05f, false}, Case{-399.95f, true}, Case{-400, false}}) {
        const QVec3 at = {-2250, c.y, -2250};
        EXPECT_EQ(physFindRespawnFace(&at, kPhysRespawnHeight) != nullptr, c.found) << c.y;
        EXPECT_NE(physFindRespawnFace(&at, 0), nullptr) << c.y;
    }
}

// Ground is taken only when plain (tags under 0x1000) or a ramp (0x4000 to
// 0x8FFF) and not marked against respawning; otherwise the spiral goes on
// to the pad under the next probe.
TEST_F(PhysRespawn, OnlyPlainOrRampGroundNotMarkedAgainstItIsTaken)
{
    struct Case {
        uint16_t tag;
        uint8_t  flags;   // the tag record's flag byte: bit 0 marks the face 0x10
        uint32_t second;  // a second word keeps a class 1 tag whole
        bool     taken;
    };
    const Case cases[] = {
        {0x0FFF, 0, 0, true},  {0x1000, 0, 1, false}, {0x3FFF, 0, 1, false}, {0x4000, 0, 0, true},
        {0x8FFF, 0, 0, true},  {0x9000, 0, 0, false}, {0x0005, 1, 0, false}, {0x0005, 2, 0, true},
    };
    std::vector<ColTri>     level;
    std::vector<ColTagFace> tagged;
    ColTagPool              pool;
    float                   x0 = -2200;
    for (const Case& c : cases) {
        const std::vector<ColTri> pad = floorAt(0, x0 - 20, x0 + 20, -20, 20);
        const uint32_t            tag = pool.tag(c.tag, c.flags, c.second);
        for (const ColTri& t : pad) {
            ColTagFace f{{t.v[0], t.v[1], t.v[2]}};
            f.tag = tag;
            tagged.push_back(f);
        }
        append(level, pad);
        append(level, floorAt(0, x0 + 30, x0 + 70, 66, 106));  // under probe 1
        x0 += 600;
    }
    start(level, tagged, pool);
    x0 = -2200;
    for (const Case& c : cases) {
        const QVec3     at   = {x0, -100, 0};
        const QBspFace* face = physFindRespawnFace(&at, 0);
        ASSERT_NE(face, nullptr);
        QVec3 centre;
        qbspFaceCentroid(face, &centre);
        EXPECT_EQ(inside(centre, x0 - 20, x0 + 20, -20, 20), c.taken)
            << std::hex << "tag " << c.tag << " flags " << int(c.flags) << ": " << std::dec << centre.x << " " << centre.z;
        x0 += 600;
    }
}

// The ground probe is a ray through the whole world, from 1 inside its top
// to 1 inside its bottom.
TEST_F(PhysRespawn, TheGroundProbeRunsThroughTheWholeWorld)
{
    std::vector<ColTri> level = floorAt(-kHalf + 1.05f, -2000, -1800, -100, 100);
    append(level, floorAt(kHalf - 1.05f, 1800, 2000, -100, 100));
    start(level);
    struct Case {
        QVec3 at;
        int   found;
    };
    for (const Case& k : {Case{{-1900, 0, 0}, 1}, Case{{1900, 0, 0}, 1}, Case{{0, 0, 0}, 0}}) {
        PhysProbe hit;
        EXPECT_EQ(physProbeGround(&k.at, &hit), k.found) << k.at.x << " " << k.at.z;
    }
}

// Ground up to 30 degrees from level: the arccosine steps by 5 here, 5457
// just under 5461 and 5462 just over.
TEST_F(PhysRespawn, GroundSteeperThanThirtyDegreesIsPassedOver)
{
    struct Case {
        double degrees;
        bool   taken;
    };
    const Case cases[] = {{29.9697, true}, {29.9962, false}};
    std::vector<ColTri> level;
    float               x0 = -1000;
    for (const Case& c : cases) {
        const float a = float(20 * std::tan(c.degrees * 3.14159265358979 / 180));  // y grows down
        level.push_back({{{x0 - 20, -a, -20}, {x0 + 20, a, -20}, {x0 - 20, -a, 20}}, 0});
        level.push_back({{{x0 + 20, a, -20}, {x0 + 20, a, 20}, {x0 - 20, -a, 20}}, 0});
        append(level, floorAt(0, x0 + 30, x0 + 70, 66, 106));  // under probe 1
        x0 += 1000;
    }
    start(level);
    x0 = -1000;
    for (const Case& c : cases) {
        const QVec3 at = {x0, -100, 0};
        PhysProbe   under;
        ASSERT_EQ(physProbeGround(&at, &under), 1);
        ASSERT_EQ(int32_t(qmathAcos(-under.normal.y)), c.taken ? 5457 : 5462) << c.degrees;
        const QBspFace* face = physFindRespawnFace(&at, 0);
        ASSERT_NE(face, nullptr);
        QVec3 centre;
        qbspFaceCentroid(face, &centre);
        EXPECT_EQ(inside(centre, x0 - 20, x0 + 20, -20, 20), c.taken) << c.degrees;
        x0 += 1000;
    }
}

// A face steeper than 60 degrees from level within 50 of the probe turns it
// down: a wall just inside and just outside 50, a slope either side of 60.
TEST_F(PhysRespawn, ASteepFaceWithinFiftyOfTheProbeTurnsItDown)
{
    struct Case {
        float x0;
        float wall;   // the wall's distance, or 0
        float slope;  // the slope's degrees from level, or 0
        bool  first;  // the pad under the first probe is taken
        bool  lean = false;  // the wall leans back, 25 degrees off upright
    };
    // a leaning wall's distance is taken from the probe at the point's own
    // height: a tenth higher or lower would move it by 0.04
    const Case cases[] = {{-2000, 49.95f, 0, false}, {-700, 50.05f, 0, true}, {700, 0, 61, false},
                          {2000, 0, 59, true},       {-1350, 50.02f, 0, true, true}, {1350, 49.98f, 0, false, true}};
    std::vector<ColTri> level;
    for (const Case& c : cases) {
        append(level, floorAt(0, c.x0 - 20, c.x0 + 20, -20, 20));
        append(level, floorAt(0, c.x0 + 30, c.x0 + 70, 66, 106));  // under probe 1
        if (c.lean) {
            // its normal (0, -0.42, 0.9075) toward the probe; F the probe's foot on it
            const QVec3 n = physUnit({0, -0.42f, 0.9075f}), v = {0, n.z, -n.y};
            const QVec3 F = physAddScaled({c.x0, -100, 0}, n, -c.wall);
            auto        at = [&](float a, float b) { return physAddScaled(physAdd(F, {a, 0, 0}), v, b); };
            level.push_back({{at(-40, 30), at(-40, -30), at(40, 30)}, 0});
            level.push_back({{at(-40, -30), at(40, -30), at(40, 30)}, 0});
        } else if (c.wall) {
            // across z at -wall, facing the probe
            const float z = -c.wall, x0 = c.x0 - 40, x1 = c.x0 + 40;
            level.push_back({{{x0, 10, z}, {x0, -300, z}, {x1, 10, z}}, 0});
            level.push_back({{{x0, -300, z}, {x1, -300, z}, {x1, 10, z}}, 0});
        }
        if (c.slope) {
            // a square 10 wide about (x0 - 35, -100), rising along x
            const float h = 5 * std::tan(c.slope * 3.14159265f / 180);
            const float x = c.x0 - 35;
            level.push_back({{{x - 5, -100 + h, -5}, {x + 5, -100 - h, -5}, {x - 5, -100 + h, 5}}, 0});
            level.push_back({{{x + 5, -100 - h, -5}, {x + 5, -100 - h, 5}, {x - 5, -100 + h, 5}}, 0});
        }
    }
    start(level);
    for (const Case& c : cases) {
        const QVec3     at   = {c.x0, -100, 0};
        const QBspFace* face = physFindRespawnFace(&at, 0);
        ASSERT_NE(face, nullptr);
        QVec3 centre;
        qbspFaceCentroid(face, &centre);
        EXPECT_EQ(inside(centre, c.x0 - 20, c.x0 + 20, -20, 20), c.first)
            << "wall " << c.wall << " slope " << c.slope << ": " << centre.x << " " << centre.z;
    }
}

TEST_F(PhysRespawn, WaterAndRespawnFreeFacesAreRefused)
{
    start(floorAt(0));
    const QVec3 above = {0, -50, 0}, high = {0, -500, 0}, low = {0, -399, 0};
    surface(kPhysMaterialWater);
    EXPECT_EQ(physFindRespawnFace(&above, 0), nullptr);
    surface(0);
    ASSERT_NE(physFindRespawnFace(&above, 0), nullptr);
    // flag bit 1: the ground must lie between 200 above and 400 below
    EXPECT_EQ(physFindRespawnFace(&high, kPhysRespawnHeight), nullptr);
    EXPECT_NE(physFindRespawnFace(&low, kPhysRespawnHeight), nullptr);
    // bit 0 skips the ground: no tagged faces in this level
    EXPECT_EQ(physFindRespawnFace(&above, kPhysRespawnNoSearch), nullptr);
}

TEST_F(PhysRespawn, NoFaceAnywhereIsFatal)
{
    start(floorAt(0, 2000, 2500, 2000, 2500));
    RiderRec* r = lost({0, -100, 0});
    EXPECT_EXIT(physRespawn(r), ExitedWithCode(3), "couldn't find respawn face, file .*, line 447");
}

TEST_F(PhysRespawn, ScriptedStatePopsDecaysTheWheelsAndRefusesAMotionPastTheLevels)
{
    start(floorAt(0));
    RiderRec* r = lost({0, -50, 0});
    r->physState = kPhysRoll;
    r->height    = 80;
    r->trickStep = 9;
    EXPECT_EQ(physSetState(r, kPhysScripted), kPhysScripted);
    EXPECT_EQ(r->velocity.y, 4.0f - 5.0f);
    EXPECT_EQ(r->height, 0.0f);
    EXPECT_EQ(r->trickStep, 0);
    r->wheels[kRiderBack].spinRate  = 1000;
    r->wheels[kRiderFront].spinRate = -1000;
    QActor     actor{};
    QActorPose pose{};
    actor.pose      = &pose;
    r->riderActor   = &actor;
    r->motion       = uint16_t(gPhysMotionCount + 1);
    r->motionSample = reinterpret_cast<QMotionStep*>(&pose);
    DebugPrintCapture print;
    r->player        = 1;
    r->riderOffset   = {1, 2, 3};
    gPhysSoundPlayAt = hear;
    gHeard.clear();
    physMoveScripted(r);
    gPhysSoundPlayAt = vslSoundPlayAt;
    EXPECT_EQ(r->wheels[kRiderBack].spinRate, 990);
    EXPECT_EQ(r->wheels[kRiderFront].spinRate, -990);
    ASSERT_EQ(gHeard.size(), 1u) << "the flight loop, silent";
    EXPECT_EQ(gHeard[0].type, 4000);
    EXPECT_EQ(gHeard[0].code, 0x103u | 1u << 28);
    EXPECT_EQ(gHeard[0].level, 0);
    EXPECT_EQ(gHeard[0].pitch, 127) << "by the back wheel's spin";
    EXPECT_EQ(r->motionSample, nullptr);
    EXPECT_TRUE(print.has("past the level's")) << print.text();
    EXPECT_EQ(r->riderOffset.x, 0.0f) << "the rider follows its rig";
    EXPECT_EQ(r->riderOffset.y, 0.0f);
    EXPECT_EQ(r->riderOffset.z, 0.0f);
    // sunk in water the rider's motion stands still
    r->contactKind  = kPhysContactWater;
    r->riderOffset  = {1, 2, 3};
    r->motionSample = reinterpret_cast<QMotionStep*>(&pose);
    physMoveScripted(r);
    EXPECT_EQ(r->riderOffset.x, 1.0f);
    EXPECT_NE(r->motionSample, nullptr);
    r->riderActor = nullptr;
}

// Out of the water the scripted state takes the rider's orientation from its
// rig's chest and the actor frame from the bike rig's, each with no
// translation row, whatever was there before.
TEST_F(PhysRespawn, TheScriptedFramesComeFromTheRigsWithNoTranslation)
{
    start(floorAt(0));
    RiderRec* r = lost({0, -50, 0});
    ASSERT_EQ(physSetState(r, kPhysScripted), kPhysScripted);
    static QoverRig riderRig, bikeRig;
    riderRig = {};
    bikeRig  = {};
    physSetFrame(&riderRig.points[0].frame, {0, 0, 1}, {0, -1, 0}, {1, 0, 0});
    bikeRig.pointCount       = 3;
    bikeRig.points[0].pos    = {10, 0, 0};
    bikeRig.points[1].pos    = {0, 0, 1};
    bikeRig.points[2].pos    = {0, 0, -1};
    QActor     rider{}, bike{};
    QActorPose riderPose{}, bikePose{};
    rider.pose    = &riderPose;
    bike.pose     = &bikePose;
    r->riderActor = &rider;
    r->riderRig   = &riderRig;
    r->bikeActor  = &bike;
    r->bikeRig    = &bikeRig;
    physSetRow(&r->orientation, 3, {7, 8, 9});
    physSetRow(&r->actorFrame, 3, {4, 5, 6});
    physMoveScripted(r);
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(r->orientation.m[3][j], 0.0f) << j;
        EXPECT_EQ(r->actorFrame.m[3][j], 0.0f) << j;
        EXPECT_EQ(r->orientation.m[0][j], riderRig.points[0].frame.m[0][j]) << j;
        EXPECT_EQ(r->actorFrame.m[0][j], bikeRig.points[0].frame.m[0][j]) << j;
    }
    r->riderActor = r->bikeActor = nullptr;
    r->riderRig = r->bikeRig = nullptr;
}

// The scripted motion's sample gives the pose every joint it has, over what
// was there; the joints past its count are left.
TEST_F(PhysRespawn, TheScriptedMotionsJointAnglesGoIntoThePose)
{
    start(floorAt(0));
    RiderRec* r = lost({0, -50, 0});
    std::vector<Triple> joints;
    for (int j = 0; j < 12; j++)  // fewer than the pose has
        joints.push_back({0x0300 * j - 0x1000, 0x0120 * j + 0x0040, -0x0210 * j + 0x0555});
    const std::string motion = MotionWriter(4, 34, true).track(12).initialPrimary(0, {0, -80, 0}, joints).bytes();
    const std::string bank   = motionBank({{100, motion}});
    QMotionEntry*     e      = qmotionBankNext(qmotionBankAdd(bank.data(), uint32_t(bank.size()), 1));
    ASSERT_NE(e, nullptr);
    const QMotion savedMotion = gPhysMotionsGroup[1];
    const uint32_t savedCount = gPhysMotionCount;
    gPhysMotionsGroup[1]      = e->motion;
    gPhysMotionCount          = 1;
    QActor     actor{};
    QActorPose pose{};
    actor.type  = kQactorPerson;
    actor.pose  = &pose;
    for (QActorPoseRec& rec : pose.rec)
        for (auto& joint : rec.joints)
            joint[0] = joint[1] = joint[2] = &rec == &pose.rec[3] ? 0x6666 : 0x7777;  // what the rig or an older sample left
    r->riderActor  = &actor;
    r->motion      = 1;
    r->motionFlags = kRiderMotionRestart;
    physMoveScripted(r);
    for (int j = 0; j < kQactorJoints; j++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(pose.rec[0].joints[j][k], j < 12 ? joints[j][k] : 0x7777) << "joint " << j << " angle " << k;
    r->riderActor        = nullptr;
    gPhysMotionsGroup[1] = savedMotion;
    gPhysMotionCount     = savedCount;
}
}  // namespace
