// The camera at its edges: when the wall push holds the eye off a face, when
// the orientation takes another up, when a view change asks for a
// cross-fade, and which ground the random spot takes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qobjcam.h"
#include "com/action/action.h"
#include "com/action/camera.h"
#include "com/action/comdata.h"
#include "com/action/phys.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/LmIF/lmif.h"
#include "com/qge/qactor.h"
#include "physride.h"
#include "support/primrecord.h"

using namespace physride;

namespace {
class CameraEdges : public RideTest {
protected:
    void TearDown() override
    {
        RideTest::TearDown();
        std::memset(gCameras, 0, sizeof gCameras);
        gActionMode = 0;
    }
    // The camera of a rider standing at the origin, put on hold: nothing is
    // recomputed, so the eye and target stay where a test sets them.
    RiderRec* hold()
    {
        std::memset(gCameras, 0, sizeof gCameras);
        std::memset(gQrollerDrawCallbacks, 0, sizeof gQrollerDrawCallbacks);
        RiderRec* r  = placeBike(0.0f, 0.0f, 0.0f);
        r->hipCentre = r->position;
        vslSaveProfiles[0].viewMode = 0;
        cameraInit();
        cameraUpdate();
        comdataResetView(0, kCameraHold);
        return r;
    }
    // The eye at rest at eye, looking at target.
    void aim(QVec3 eye, QVec3 target)
    {
        CameraRec& c  = gCameras[0];
        c.eye = c.eyeGoal = c.wantedEye = eye;
        c.target = c.wantedTarget = target;
        c.eyeVelocity                 = {0, 0, 0};
        c.cut                         = 0;
    }
    CameraRec& cam() { return gCameras[0]; }
};

// The eye 100 in front of a wall (facing -z) is moved out to 170 from it only
// while its look meets the wall's normal at a dot product between -0.7 and 0.
TEST_F(CameraEdges, TheWallPushOnlyHoldsOffAFaceLookedIntoAslant)
{
    std::vector<ColTri> tris = floorAt(0);
    const float         z    = 100;
    tris.push_back({{{-2500, 10, z}, {2500, 10, z}, {-2500, -900, z}}, 0});
    tris.push_back({{{2500, 10, z}, {2500, -900, z}, {-2500, -900, z}}, 0});
    start(tris);
    struct Case {
        float toward;  // the look's part along +z, into the wall
        bool  pushed;
    };
    for (const Case& k : {Case{0.05f, true}, Case{0.65f, true}, Case{0.75f, false}, Case{-0.05f, false},
                          Case{1.0f, false}}) {
        hold();
        const QVec3 eye  = {1000, -300, 0};
        const float side = std::sqrt(1.0f - k.toward * k.toward);
        aim(eye, {eye.x + 1000 * side, eye.y, eye.z + 1000 * k.toward});
        cameraUpdate();
        EXPECT_NEAR(cam().eye.z, k.pushed ? z - 170.0f : 0.0f, 0.05f) << k.toward;
        EXPECT_EQ(cam().eye.x, eye.x) << k.toward;
    }
    // at the ends of the range (a look meeting the normal at -0.7 but for the
    // rounding, one along the wall) and with no look at all, it stays
    for (const QVec3 look : {QVec3{1020.2041015625f, 0, 1000}, QVec3{1000, 0, 0}, QVec3{0, 0, 0}}) {
        hold();
        const QVec3 eye = {1000, -300, 0};
        aim(eye, physAdd(eye, look));
        cameraUpdate();
        EXPECT_EQ(cam().eye.z, eye.z) << look.x << " " << look.z;
        EXPECT_EQ(cam().eye.x, eye.x) << look.x << " " << look.z;
    }
    // an eye on the face itself goes out along the face's normal
    hold();
    aim({1000, -300, z}, {2000, -300, z + 100});
    cameraUpdate();
    EXPECT_NEAR(cam().eye.z, z - 170.0f, 0.05f);
    EXPECT_EQ(cam().eye.x, 1000.0f);
}

// Only faces steeper than 60 degrees push the eye: one whose normal has a
// vertical part of 0.45 does, one of 0.55 does not.
TEST_F(CameraEdges, TheWallPushOnlyMindsFacesSteeperThanSixtyDegrees)
{
    std::vector<ColTri> tris = floorAt(0);
    struct Case {
        float x;       // the eye's, over the middle of its face
        float upward;  // the face normal's vertical part (up being -y)
        bool  pushed;
    };
    const Case cases[] = {{-2000, 0.55f, false}, {-1000, 0.45f, true}};
    for (const Case& k : cases) {
        // through (x, -300, 100), its normal (0, -upward, -cos) facing the eye
        const QVec3 n  = {0, -k.upward, -std::sqrt(1.0f - k.upward * k.upward)};
        const QVec3 u  = {0, n.z, -n.y};  // across the face, at right angles to x
        const QVec3 p0 = {k.x - 400, -300, 100}, p1 = {k.x + 400, -300, 100};
        const QVec3 a = physAddScaled(p0, u, -400), b = physAddScaled(p1, u, -400);
        const QVec3 c = physAddScaled(p0, u, 400), d = physAddScaled(p1, u, 400);
        tris.push_back({{a, b, c}, 0});
        tris.push_back({{b, d, c}, 0});
    }
    start(tris);
    for (const Case& k : cases) {
        hold();
        const QVec3 eye = {k.x, -300, 0};
        aim(eye, {eye.x + 950, eye.y, eye.z + 300});
        cameraUpdate();
        const QVec3 n = {0, -k.upward, -std::sqrt(1.0f - k.upward * k.upward)};
        // the eye's distance from the face's plane: out to about 170 (the
        // face's stored corners are whole units), else where it was
        const float off = std::fabs(physDot(physSub(cam().eye, {k.x, -300, 100}), n));
        if (k.pushed)
            EXPECT_NEAR(off, 170.0f, 3.0f) << k.upward;
        else
            EXPECT_EQ(cam().eye.z, eye.z) << k.upward;
    }
}

// Looking within 0.999 of straight down or up, the orientation is built on
// the x axis instead of the world's up.
TEST_F(CameraEdges, ANearlyVerticalLookTakesXAsItsUp)
{
    start(floorAt(0));
    for (float fy : {0.9985f, 0.9995f, -0.9985f, -0.9995f}) {
        hold();
        const float fz  = std::sqrt(1.0f - fy * fy);
        const QVec3 eye = {1000, -1000, 1000};
        aim(eye, {eye.x, eye.y + 500 * fy, eye.z + 500 * fz});
        cameraUpdate();
        const QMatrix& m = cam().orientation;
        // on the world's up the side row is x; on x it has no x
        EXPECT_NEAR(std::fabs(m.m[2][0]), std::fabs(fy) > 0.999f ? 0.0f : 1.0f, 1e-4) << fy;
        EXPECT_NEAR(m.m[0][1], fy, 1e-4) << fy;
    }
    // exactly 0.999 down (the look's parts chosen for it to the bit) still
    // stands on the world's up
    hold();
    aim({1000, -1000, 0}, {1000, -500, 22.376222610473633f});
    cameraUpdate();
    EXPECT_EQ(cam().orientation.m[0][1], 0.999f);
    EXPECT_NEAR(std::fabs(cam().orientation.m[2][0]), 1.0f, 1e-6);
    // a level look along x: up is the world's, the side row level
    hold();
    aim({1000, -1000, 1000}, {2000, -1000, 1000});
    cameraUpdate();
    const QMatrix& m = cam().orientation;
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(m.m[1][j], j == 1 ? -1.0f : 0.0f) << j;
        EXPECT_EQ(std::fabs(m.m[2][j]), j == 2 ? 1.0f : 0.0f) << j;
    }
    // no look at all: the orientation it had stays
    cam().orientation.m[0][0] = 0.25f;
    aim({1000, -1000, 1000}, {1000, -1000, 1000});
    cameraUpdate();
    EXPECT_EQ(cam().orientation.m[0][0], 0.25f);
    EXPECT_EQ(cam().orientation.m[1][1], -1.0f);
}

// However near its goal, the eye is pulled toward it: spring x distance.
TEST_F(CameraEdges, AGoalJustOffTheEyeStillPullsIt)
{
    start(floorAt(0));
    hold();
    const QVec3 eye = {1000, -300, 0};
    aim(eye, {2000, -300, 0});
    cam().eyeGoal = cam().wantedEye = {eye.x + 0.08f, eye.y, eye.z};
    cameraUpdate();
    EXPECT_NEAR(cam().eye.x - eye.x, 0.01f * 0.08f, 1e-4);  // the hold row's spring
}

// The field of view eases by the row's share of a difference over 0.1 and
// takes the wanted value at 0.1 or less.
TEST_F(CameraEdges, TheFieldOfViewSnapsOnlyWithinATenth)
{
    start(floorAt(0));
    struct Case {
        float fov, wanted, after;
    };
    const Case cases[] = {{0, 0.15f, 0.12f * 0.15f}, {0, 0.1f, 0.1f}, {0, -0.1f, -0.1f},
                          {59.85f, 60, 59.85f + 0.12f * (60 - 59.85f)}, {59.95f, 60, 60}};
    for (const Case& k : cases) {
        hold();
        aim({1000, -300, 0}, {2000, -300, 0});
        cam().fov       = k.fov;
        cam().wantedFov = k.wanted;
        cameraUpdate();
        EXPECT_NEAR(cam().fov, k.after, 1e-6) << k.fov << " to " << k.wanted;
    }
}

// An eye over the rider's base is pushed out 250 along his forward row's
// horizontal way (however steep the row), its height kept; one just off the
// base goes out its own way.
TEST_F(CameraEdges, AnEyeOverTheRiderIsPushedOutAlongHisForwardRow)
{
    start(floorAt(0));
    struct Case {
        QVec3 forward, off;  // the bike's forward row; the eye's offset from the base
        float x, z;          // the way out
    };
    const Case cases[] = {
        {{0.6f, 0, 0.8f}, {0, 0, 0}, 0.6f, 0.8f},
        {{0.03f, -0.99875f, 0.04f}, {0, 0, 0}, 0.6f, 0.8f},
        {{0.6f, 0, 0.8f}, {0, 0, -0.05f}, 0, -1},
        {{0, -1, 0}, {0, 0, 0}, 1, 0},  // a row with no horizontal way: along x
    };
    for (const Case& k : cases) {
        RiderRec* r = hold();
        physSetFrame(&r->orientation, k.forward, {0, -1, 0}, {-0.8f, 0, 0.6f});
        r->riderOffset   = {5, -40, -7};
        const QVec3 base = physAdd(r->position, r->riderOffset);
        aim({base.x + k.off.x, -400, base.z + k.off.z}, {base.x + 1000, -300, base.z});
        cameraUpdate();
        EXPECT_NEAR(cam().eye.x, base.x + 250 * k.x, 1e-3) << k.forward.y << " " << k.off.z;
        EXPECT_NEAR(cam().eye.z, base.z + 250 * k.z, 1e-3) << k.forward.y << " " << k.off.z;
        EXPECT_EQ(cam().eye.y, -400.0f);
    }
}

// Level start sets up a camera for each player, the second only with two;
// only players 0 and 1 can be followed.
TEST_F(CameraEdges, EachPlayerHasACameraAndOnlyTwoCanBeFollowed)
{
    start(floorAt(0));
    for (int32_t players : {1, 2}) {
        std::memset(gCameras, 0, sizeof gCameras);
        std::memset(gQrollerDrawCallbacks, 0, sizeof gQrollerDrawCallbacks);
        gPlayerCount                = players;
        vslSaveProfiles[0].viewMode = 1;
        vslSaveProfiles[1].viewMode = 2;
        cameraInit();
        EXPECT_EQ(gCameras[0].viewMode, 1) << players;
        EXPECT_EQ(gCameras[0].cut, 1) << players;
        EXPECT_EQ(gCameras[1].viewMode, players == 2 ? 2 : 0) << players;
        EXPECT_EQ(gCameras[1].cut, players == 2 ? 1 : 0) << players;
    }
    vslSaveProfiles[0].viewMode = vslSaveProfiles[1].viewMode = 0;
    gPlayerCount                = 1;
    EXPECT_EXIT(cameraSelectPlayer(2), ::testing::ExitedWithCode(3), "player number out of range");
    EXPECT_EXIT(cameraSelectPlayer(-1), ::testing::ExitedWithCode(3), "player number out of range");
}

// A change of view while the rider is in the air, into a grind or a stall, or
// grinding, asks for a cross-fade when the random number's bit 1 is clear:
// flags bit 4 plus its low bits. Not for views past 8, the other states or in
// playback.
TEST_F(CameraEdges, AViewChangeInATrickAsksForACrossFadeByTheRandomBits)
{
    start(floorAt(0));
    RiderRec* r = hold();
    comdataResetView(0, kCameraReplay);
    struct Case {
        uint8_t state, view, mode;
        bool    asks;
    };
    const Case cases[] = {
        {kPhysAir, 0, 0, true},        {kPhysGrindIn, 8, 0, true}, {kPhysGrind, 2, 0, true},
        {kPhysStallIn, 4, 0, true},    {kPhysRoll, 0, 0, false},   {kPhysScripted, 0, 0, false},
        {kPhysStall, 0, 0, false},     {kPhysAir, 9, 0, false},    {kPhysAir, 10, 0, false},
        {kPhysAir, 0, 1, false},       {kPhysAir, 0, 2, true},
    };
    for (const Case& k : cases) {
        int seen[3] = {0, 0, 0};  // no request, bit 4, bit 5
        for (uint32_t seed = 1; seed <= 64; seed++) {
            r->physState = k.state;
            gActionMode  = k.mode;
            cam().flags  = 0;
            gQmathTables.random = seed;
            const uint32_t rnd  = qmathRandom();
            gQmathTables.random = seed;
            comdataSetView(0, k.view);
            const uint8_t want = !k.asks || (rnd & 2) ? 0 : uint8_t(kCameraFadeA << (rnd & 3));
            EXPECT_EQ(cam().flags & kCameraFadeMask, want) << int(k.state) << " view " << int(k.view) << " seed " << seed;
            seen[(cam().flags & kCameraFadeA) ? 1 : (cam().flags & kCameraFadeB) ? 2 : 0]++;
        }
        if (k.asks) {
            EXPECT_GT(seen[1], 0) << int(k.state);
            EXPECT_GT(seen[2], 0) << int(k.state);
        }
        EXPECT_GT(seen[0], 0) << int(k.state);
    }
}

// The random spot takes level ground whose tag is below 0x1000 or in
// 0x4000-0x8FFF and whose flags lack 0x10; over any other it gives up and
// stands over the rider.
TEST_F(CameraEdges, TheRandomSpotTakesOnlyGroundOfTheUsableTags)
{
    struct Case {
        uint16_t tag;
        uint8_t  flags;
        bool     usable;
    };
    const Case cases[] = {{0x0FFF, 0, true},     {0x1000, 0, false}, {0x3FFF, 0, false}, {0x4000, 0, true},
                          {0x8FFF, 0, true},     {0x9000, 0, false}, {0x0010, 0x01, false},
                          {0x0010, 0xFE, true}};
    start(floorAt(0));
    for (const Case& k : cases) {
        ColTagPool              pool;
        std::vector<ColTagFace> tagged;
        const uint32_t          at = pool.tag(k.tag, k.flags, 1);  // flag byte bit 0 is the face's 0x10
        for (const ColTri& t : floorAt(0)) {
            ColTagFace f{{t.v[0], t.v[1], t.v[2]}};
            f.tag = at;
            tagged.push_back(f);
        }
        colTagInfoLoad(pool, tagged);
        const RiderRec* r = hold();
        comdataResetView(0, kCameraSpot);
        cameraUpdate();
        const std::string what = "tag " + std::to_string(k.tag) + " flags " + std::to_string(k.flags);
        if (k.usable) {
            EXPECT_EQ(cam().eye.y, -500.0f) << what << ": 500 over the ground";
        } else {
            EXPECT_EQ(cam().eye.y, r->position.y - 500.0f) << what << ": over the rider";
            EXPECT_EQ(cam().eye.x, r->position.x) << what;
        }
    }
}

// Saved-options byte 2: bit 6 hides the rider from the camera, bit 1 draws
// the letterbox bars (0x70007000 over the 640 x 480 screen, flags 0 and
// 512); both only with a player.
TEST_F(CameraEdges, OptionsByteTwoHidesTheRiderAndDrawsTheBars)
{
    start(floorAt(0));
    static QActor actor;
    const uint32_t saved = vslSaveOptions.flags;
    // the bars of the given options, as the packet bytes they leave
    const auto bars = [](uint32_t options, int32_t players) {
        primFreshFrame();
        vslSaveOptions.flags = options;
        gPlayerCount         = players;
        EXPECT_EQ(cameraDrawLetterbox(), 0);
        return std::string(reinterpret_cast<const char*>(gLmifPrim3DBufferGroup), 512);
    };
    const std::string none = bars(0, 1);
    bars(0, 1);
    LmifBarParams p{};
    p.width = 640, p.height = 480;
    lmifFillScreenBar(0x70007000, 0, 0, 0x200, &p);
    const std::string drawn(reinterpret_cast<const char*>(gLmifPrim3DBufferGroup), 512);
    ASSERT_NE(drawn, none);

    struct Case {
        uint32_t options;
        int32_t  players;
        bool     hidden, barred;
    };
    const Case cases[] = {{0x40u << 16, 1, true, false}, {0x02u << 16, 1, false, true},
                          {0xBDu << 16, 1, false, false}, {0x42u << 8, 1, false, false},
                          {0x42u << 24, 1, false, false}, {0x42u << 16, 0, false, false},
                          {0x42u << 16, 2, true, true}};
    for (const Case& k : cases) {
        RiderRec* r = hold();
        vslSaveOptions.flags = k.options;
        gPlayerCount         = k.players;
        actor.flags          = kQactorVisible;
        r->riderActor        = &actor;
        cameraUpdate();
        r->riderActor = nullptr;
        EXPECT_EQ(!(actor.flags & kQactorVisible), k.hidden) << std::hex << k.options << " " << k.players;
        EXPECT_EQ(bars(k.options, k.players) == drawn, k.barred) << std::hex << k.options << " " << k.players;
    }
    vslSaveOptions.flags = saved;
    gPlayerCount         = 1;
}
uint16_t gFovSet;
void      recordFov(QtwCamera*, uint16_t angle) { gFovSet = angle; }

// The application camera takes the field of view in engine angles (65536 a
// turn) and stands at the eye.
TEST_F(CameraEdges, TheApplicationCameraTakesTheFieldOfViewAsAnAngle)
{
    start(floorAt(0));
    gLmCamera = qobjCameraCreate();
    ASSERT_NE(gLmCamera, nullptr);
    const auto saved           = gQglCameraInterface.setFov;
    gQglCameraInterface.setFov = recordFov;
    struct Case {
        float    degrees;
        uint16_t angle;
    };
    for (const Case& k : {Case{50, 9102}, Case{60, 10922}, Case{70, 12743}, Case{15, 2730},
                          Case{89.5f, 16292}}) {
        const QVec3 eye = {100, -200, 300}, target = {400, -100, 300};
        cameraApply(k.degrees, &eye, &target);
        EXPECT_EQ(gFovSet, k.angle) << k.degrees;
        const QVec3* at = qobjGetPosition(gLmCamera);
        EXPECT_EQ(at->x, eye.x);
        EXPECT_EQ(at->y, eye.y);
        EXPECT_EQ(at->z, eye.z);
    }
    gQglCameraInterface.setFov = saved;
    qobjCameraDestroy(gLmCamera);
    gLmCamera = nullptr;
}

// A fixed spot is placed over the ground 25 ticks of travel ahead of a moving
// rider, 250 along the forward row of a standing one: on a floor cut at
// x = 400, just short of the cut it lies over the near part, just past it over
// the far part.
TEST_F(CameraEdges, AFixedSpotLiesOverTheGroundJustAheadOfTheRider)
{
    std::vector<ColTri> tris = floorAt(0, -2500, 400);
    append(tris, floorAt(0, 400, 2500));
    start(tris);
    struct Case {
        float x, speed;  // the rider's place and speed along +x
        bool  far;
    };
    for (const Case& k : {Case{0, 15.99f, false}, Case{0, 16.01f, true}, Case{149.9f, 0, false},
                          Case{150.1f, 0, true}}) {
        RiderRec* r = hold();
        r->position = r->hipCentre = {k.x, r->position.y, 0};
        r->velocity = {k.speed, 0, 0};
        r->speed    = k.speed;
        comdataSetView(0, 1);
        EXPECT_EQ(cam().wantedEye.x > 400.0f, k.far) << k.x << " " << k.speed << ": " << cam().wantedEye.x;
    }
}
}  // namespace
