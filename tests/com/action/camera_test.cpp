// The chase camera on synthetic levels: a rider record placed by hand, the
// camera stepped one update at a time.
#include "com/action/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "com/action/comdata.h"
#include "com/action/phys.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "physride.h"
#include "support/stackpoison.h"

using namespace physride;

namespace {
class CameraTest : public RideTest {
protected:
    void SetUp() override { std::memset(gCameras, 0, sizeof gCameras); }
    void TearDown() override
    {
        RideTest::TearDown();
        std::memset(gCameras, 0, sizeof gCameras);
        vslSaveProfiles[0].viewMode = 0;
        gPhysSoundPlayAt            = vslSoundPlayAt;
        gPlayerCount                = 1;
        gCameraPlayer               = 0;
    }
    // A rider on the floor at height 0, facing +x, at the speed, with the
    // camera of player 0 in chase style mode, placed by its first update.
    RiderRec* ride(float speed, uint8_t mode = 0)
    {
        RiderRec* r                 = placeBike(0.0f, 0.0f, speed);
        r->hipCentre                = r->position;
        vslSaveProfiles[0].viewMode = mode;
        cameraInit();
        cameraUpdate();
        return r;
    }
    CameraRec& cam() { return gCameras[0]; }
};

void expectVec(const QVec3& got, const QVec3& want, const char* what)
{
    EXPECT_EQ(got.x, want.x) << what;
    EXPECT_EQ(got.y, want.y) << what;
    EXPECT_EQ(got.z, want.z) << what;
}

TEST(CameraSnap, GridCellCentres)
{
    const struct {
        float in, out;
    } cases[] = {{1234, 1400}, {-1234, -1000}, {0, 200}, {399.9f, 200}, {400, 600}, {-399.9f, 200}, {-400, -200}};
    for (const auto& c : cases)
        EXPECT_EQ(cameraSnap(c.in), c.out) << c.in;
}

TEST_F(CameraTest, ChaseStandingSitsBehindAndAbove)
{
    start(floorAt(0));
    const RiderRec* r = ride(0.0f);
    const QVec3     b = {r->position.x + r->riderOffset.x, r->position.y + r->riderOffset.y,
                         r->position.z + r->riderOffset.z};
    expectVec(cam().wantedEye, {b.x - 275.0f, b.y - 70.0f, b.z}, "275 behind along the forward row, 70 up");
    expectVec(cam().eye, cam().wantedEye, "the first update cuts");
    expectVec(cam().target, b, "a standing rider is looked at directly");
    EXPECT_EQ(cam().fov, 50.0f);
    // still again: a spring with nothing to pull adds nothing
    cameraUpdate();
    expectVec(cam().eye, cam().wantedEye, "no drift");
    expectVec(cam().eyeVelocity, {0, 0, 0}, "no velocity");
}

TEST_F(CameraTest, EveryViewChangeCutsOntoTheWantedValues)
{
    start(floorAt(0));
    RiderRec* r = ride(0.0f);
    struct Change {
        const char* what;
        void (*apply)();
    };
    const Change changes[] = {
        {"replay views", [] { comdataResetView(0, kCameraReplay); }},
        {"orbit", [] { comdataResetView(0, kCameraOrbit); }},
        {"random spot", [] { comdataResetView(0, kCameraSpot); }},
        {"back to chase", [] { comdataResetView(0, kCameraChase); }},
        {"rider's eye", [] { comdataSetViewMode(0, 3); }},
        {"out of the rider's eye", [] { comdataSetViewMode(0, 1); }},
        {"a fixed spot", [] {
             comdataResetView(0, kCameraReplay);
             comdataSetView(0, 3);
         }},
        {"an orbiting replay view", [] { comdataSetView(0, 0); }},
    };
    for (const Change& c : changes) {
        // move the rider and let the camera lag behind it first
        r->position.x += 300.0f;
        r->hipCentre = r->position;
        cameraUpdate();
        c.apply();
        EXPECT_EQ(cam().cut, 1) << c.what;
        cameraUpdate();
        expectVec(cam().eye, cam().wantedEye, c.what);
        expectVec(cam().target, cam().wantedTarget, c.what);
        EXPECT_EQ(cam().fov, cam().wantedFov) << c.what;
        expectVec(cam().eyeVelocity, {0, 0, 0}, c.what);
    }
}

// The rider's eye stays at the rider however it was come to: from the
// profile at level start, and through every view reset back to the chase.
TEST_F(CameraTest, TheRidersEyeStaysAtTheRider)
{
    start(floorAt(0));
    const struct {
        const char* what;
        void (*after)();
    } ways[] = {
        {"level start", [] {}},
        {"a run start's reset", [] { comdataResetView(0, kCameraChase); }},
        {"back from an orbit", [] {
             comdataResetView(0, kCameraOrbit);
             comdataResetView(0, kCameraChase);
         }},
        {"back from the replay views", [] {
             comdataResetView(0, kCameraReplay);
             comdataResetView(0, kCameraChase);
         }},
        {"chosen while in a replay view", [] {
             comdataSetViewMode(0, 1);
             comdataResetView(0, kCameraReplay);
             comdataSetViewMode(0, 3);
             comdataResetView(0, kCameraChase);
         }},
    };
    for (const auto& w : ways) {
        RiderRec* r = ride(0.0f, 3);
        w.after();
        EXPECT_EQ(cam().flags & (kCameraNoMinDistance | kCameraNoWallPush), kCameraNoMinDistance | kCameraNoWallPush)
            << w.what;
        for (int t = 0; t < 3; t++)
            cameraUpdate();
        const QVec3 b = {r->position.x + r->riderOffset.x, r->position.y + r->riderOffset.y, r->position.z + r->riderOffset.z};
        expectVec(cam().eye, {b.x, b.y - 100.0f, b.z}, w.what);
    }
}

// The rider's eye takes the bike's own orientation, a bank included; the
// other chase styles build theirs on the world's up.
TEST_F(CameraTest, TheRidersEyeTakesTheBikesOrientation)
{
    start(floorAt(0));
    const float c = std::sqrt(0.5f);
    for (uint8_t mode : {3, 0}) {
        RiderRec* r = ride(0.0f, mode);
        physSetFrame(&r->orientation, {1, 0, 0}, {0, -c, c}, {0, c, c});
        cameraUpdate();
        cameraUpdate();
        bool same = true;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                same = same && cam().orientation.m[i][j] == r->orientation.m[i][j];
        EXPECT_EQ(same, mode == 3) << int(mode);
        if (mode != 3) {
            EXPECT_NEAR(cam().orientation.m[2][1], 0.0f, 1e-6) << "a level side row";
        }
    }
}

TEST_F(CameraTest, FieldOfViewEases)
{
    start(floorAt(0));
    ride(0.0f);
    cam().fov = 60.0f;  // wanted: 50
    cameraUpdate();
    EXPECT_EQ(cam().fov, 60.0f + 0.12f * (50.0f - 60.0f));
    cam().fov = 50.05f;
    cameraUpdate();
    EXPECT_EQ(cam().fov, 50.0f) << "within 0.1 it takes the wanted value";
}

// The eye is pulled by a damped spring whose pull grows with the distance
// to the lagged goal; the target and the goal lag behind what the view wants.
TEST_F(CameraTest, TheSpringPullsByTheDistanceDampedAndLaggedByTheViewsRow)
{
    start(floorAt(0));
    struct Row {
        uint8_t mode;
        float   spring, damping, eyeLag, targetLag;
    };
    for (const Row& row : {Row{0, 0.06f, 0.45f, 0.7f, 0.35f}, Row{1, 0.06f, 0.45f, 0.75f, 0.5f},
                           Row{2, 0.02f, 0.3f, 1.0f, 0.25f}}) {
        RiderRec* r = ride(0.0f, row.mode);
        r->position.x += 400.0f;  // the view wants the eye and target 400 on
        r->position.z += 150.0f;
        r->hipCentre = r->position;
        QVec3 eye = cam().eye, goal = cam().eyeGoal, target = cam().target, v = {0, 0, 0};
        for (int tick = 0; tick < 4; tick++) {
            cameraUpdate();
            const QVec3 we = cam().wantedEye, wt = cam().wantedTarget;
            v      = physScale(v, 1.0f - row.damping);
            target = physAdd(target, physScale(physSub(wt, target), row.targetLag));
            goal   = physAdd(goal, physScale(physSub(we, goal), row.eyeLag));
            const QVec3 d = physSub(goal, eye);
            v             = physAdd(v, physScale(d, row.spring));
            eye           = physAdd(eye, v);
            const std::string what = "mode " + std::to_string(row.mode) + " tick " + std::to_string(tick);
            for (int i = 0; i < 3; i++) {
                EXPECT_NEAR((&cam().target.x)[i], (&target.x)[i], 1e-2) << what;
                EXPECT_NEAR((&cam().eyeGoal.x)[i], (&goal.x)[i], 1e-2) << what;
                EXPECT_NEAR((&cam().eyeVelocity.x)[i], (&v.x)[i], 1e-2) << what;
                EXPECT_NEAR((&cam().eye.x)[i], (&eye.x)[i], 1e-2) << what;
            }
        }
        ASSERT_GT(std::hypot(cam().eye.x - r->position.x, cam().eye.z - r->position.z), 250.0f)
            << "clear of the minimum distance";
    }
}

TEST_F(CameraTest, HiddenMovingRiderCutsAfterTwentyTicks)
{
    // a wall between the chase eye (275 behind) and the rider, out of the
    // wall push's reach of the eye
    std::vector<ColTri> tris = floorAt(0);
    append(tris, wallAt(-100.0f, 10.0f, -600.0f));
    start(tris);
    for (float speed : {5.0f, 0.0f}) {
        RiderRec* r = ride(speed);
        r->position.x = 0;  // the camera reads the record; the rider stays put
        for (int tick = 1; tick <= 21; tick++) {
            cameraUpdate();
            EXPECT_EQ(cam().occlusion, tick) << speed;
            EXPECT_EQ(cam().cut, speed > 0 && tick == 21 ? 1 : 0) << "speed " << speed << " tick " << tick;
        }
    }
}

TEST_F(CameraTest, MinimumDistanceAndWallPush)
{
    // a wall along x at z = 100 facing -z, beside the rider's way
    std::vector<ColTri> tris = floorAt(0);
    const float x0 = -1000, x1 = 1000, y0 = 10, y1 = -600, z = 100;
    tris.push_back({{{x0, y0, z}, {x1, y0, z}, {x0, y1, z}}, 0});
    tris.push_back({{{x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, 0});
    start(tris);
    RiderRec* r = ride(0.0f);
    // the eye dropped next to the rider is pushed out to 250, height kept
    cam().eye = cam().eyeGoal = {r->position.x - 100.0f, -70.0f, r->position.z};
    cam().flags |= kCameraNoWallPush;
    cameraUpdate();
    const float h = std::hypot(cam().eye.x - r->position.x, cam().eye.z - r->position.z);
    EXPECT_NEAR(h, 250.0f, 1e-3f);

    // facing 10 degrees toward the wall, the eye behind comes within 170 of
    // it and looks into it aslant: pushed out to 170, unless told not to
    for (int flags : {0, int(kCameraNoWallPush)}) {
        ride(0.0f);
        const float a = 10.0f * 3.14159265f / 180.0f;
        physSetFrame(&r->orientation, {std::cos(a), 0, std::sin(a)}, {0, -1, 0}, {-std::sin(a), 0, std::cos(a)});
        cam().cut = 1;
        cameraUpdate();
        const float wanted = cam().eye.z;
        ASSERT_GT(wanted, z - 170.0f);
        cam().flags = uint8_t(flags);
        cameraUpdate();
        if (flags)
            EXPECT_EQ(cam().eye.z, wanted);
        else
            EXPECT_NEAR(cam().eye.z, z - 170.0f, 0.05f);
    }
}

TEST_F(CameraTest, NextReplayViewWrapsAfterSeven)
{
    start(floorAt(0));
    ride(0.0f);
    comdataResetView(0, kCameraReplay);
    EXPECT_EQ(comdataGetView(0), 6);
    EXPECT_TRUE(cam().flags & kCameraAutoAdvance);
    for (uint8_t want : {7, 0, 1}) {
        cam().flags |= kCameraChangeDue;
        cameraUpdate();
        EXPECT_EQ(comdataGetView(0), want);
        EXPECT_TRUE(cam().flags & kCameraAutoAdvance);
        EXPECT_FALSE(cam().flags & kCameraChangeDue);
    }
    // an orbiting view asks for the next one itself
    comdataSetView(0, 0);
    cam().flags |= kCameraAutoAdvance;
    for (int i = 0; i < 182; i++)
        cameraUpdate();
    EXPECT_TRUE(cam().flags & kCameraChangeDue);
    cameraUpdate();
    EXPECT_EQ(comdataGetView(0), 1);
}

TEST_F(CameraTest, FixedSpotAheadOfTheRider)
{
    start(floorAt(0));
    RiderRec* r = ride(0.0f);
    // standing: 250 along the forward row, snapped, over the respawn face
    // there (the floor's triangle of x + z > 0, centroid (2500 / 3, 0, 2500 / 3)),
    // raised by the view's 300
    const float c = 2500.0f * 0.33333334f;
    comdataSetView(0, 1);
    expectVec(cam().wantedEye, {c, -300.0f, c}, "standing");
    r->velocity = {20.0f, 0.0f, 10.0f};
    r->speed    = 22.36f;
    comdataSetView(0, 10);
    expectVec(cam().wantedEye, {c, -800.0f, c}, "moving: 25 ticks ahead");
}

TEST_F(CameraTest, RandomSpotOverUsableGround)
{
    start(floorAt(0));
    RiderRec* r = ride(0.0f);
    comdataResetView(0, kCameraSpot);
    cameraUpdate();
    const QVec3 e = cam().eye;
    EXPECT_EQ(e.y, -500.0f) << "500 above the floor";
    EXPECT_EQ(std::fmod(std::fabs(e.x - 200.0f), 400.0f), 0.0f) << e.x;
    EXPECT_EQ(std::fmod(std::fabs(e.z - 200.0f), 400.0f), 0.0f) << e.z;
    EXPECT_NE(e.x, r->position.x);
    // the spot stays; the target turns about it
    const QVec3 t = cam().target;
    cameraUpdate();
    expectVec(cam().wantedEye, e, "the eye stays");
    EXPECT_NE(cam().wantedTarget.x, t.x);
}

// The views that turn a vector about the vertical keep its height: the orbit
// 700 above the rider, the orbiting replay view 300 above him, the random
// spot's target 200 below its eye, whatever the stack held before.
TEST_F(CameraTest, TurnedViewsKeepTheirHeights)
{
    start(floorAt(0));
    RiderRec* r = ride(0.0f);
    struct Case {
        const char* what;
        void (*apply)();
        bool  eye;     // the height is the wanted eye's over the rider, else the target's under the eye
        float height;
    };
    const Case cases[] = {
        {"orbit", [] { comdataResetView(0, kCameraOrbit); }, true, -700.0f},
        {"orbiting replay view", [] {
             comdataResetView(0, kCameraReplay);
             comdataSetView(0, 0);
         }, true, -300.0f},
        {"random spot", [] { comdataResetView(0, kCameraSpot); }, false, 200.0f},
    };
    for (const Case& c : cases) {
        c.apply();
        for (int t = 0; t < 2; t++) {
            stackPoison();
            cameraUpdate();
            if (c.eye)
                EXPECT_EQ(cam().wantedEye.y, r->position.y + c.height) << c.what;
            else
                EXPECT_EQ(cam().wantedTarget.y, cam().wantedEye.y + c.height) << c.what;
        }
    }
}

TEST_F(CameraTest, RandomSpotWithoutGroundGoesOverTheRider)
{
    // water everywhere: no usable face, so the bounded draws give up
    start(floorAt(0));
    surface(6);
    RiderRec* r = ride(0.0f);
    comdataResetView(0, kCameraSpot);
    cameraUpdate();
    expectVec(cam().eye, {r->position.x, r->position.y - 500.0f, r->position.z}, "over the rider");
}

TEST_F(CameraTest, SelectPlayerCarriesOneFadeRequest)
{
    start(floorAt(0));
    ride(0.0f);
    gCameras[0].flags = kCameraFadeA | kCameraFadeB;
    cameraSelectPlayer(1);
    EXPECT_EQ(gCameraPlayer, 1);
    EXPECT_EQ(comdataGetViewPlayer(), 1);
    EXPECT_EQ(gCameras[0].flags, kCameraFadeB);
    EXPECT_EQ(gCameras[1].flags, kCameraFadeA);
    cameraSelectPlayer(1);
    EXPECT_EQ(gCameras[0].flags, kCameraFadeB) << "no change, nothing moves";
    cameraSelectPlayer(0);
    EXPECT_EQ(gCameras[0].flags, kCameraFadeB | kCameraFadeA);
    EXPECT_EQ(gCameras[1].flags, 0);
}

TEST_F(CameraTest, AirTargetAwayFromTheRider)
{
    start(floorAt(0));
    RiderRec* r = ride(0.0f);
    cam().wantedEye = {r->position.x + 30.0f, r->position.y + 999.0f, r->position.z + 40.0f};
    airTarget(&cam(), r);
    expectVec(cam().wantedEye, {r->position.x + 180.0f, r->position.y - 700.0f, r->position.z + 240.0f}, "300 along");
    cam().wantedEye = {r->position.x, 0.0f, r->position.z};
    airTarget(&cam(), r);
    expectVec(cam().wantedEye, {r->position.x + 500.0f, r->position.y - 700.0f, r->position.z}, "aligned: 500 along x");
}

// Each update tells the sound listener where the shown camera's eye now is:
// one event 4001 with the eye after the spring has moved it, nothing else.
TEST_F(CameraTest, EachUpdateSendsTheShownEyeToTheListener)
{
    start(floorAt(0));
    gPhysSoundPlayAt = playSound;
    gPlayed.clear();
    RiderRec* r = ride(5.0f);
    ASSERT_EQ(gPlayed.size(), 1u) << "the cut update sends it too";
    expectVec(gPlayed[0].at, cam().eye, "the cut's eye");
    r->position.x += 300.0f;  // the eye lags behind what the view wants
    r->hipCentre = r->position;
    gPlayed.clear();
    cameraUpdate();
    ASSERT_NE(cam().eye.x, cam().wantedEye.x);
    ASSERT_EQ(gPlayed.size(), 1u);
    const PlayedSound& s = gPlayed[0];
    EXPECT_EQ(s.type, 4001);
    expectVec(s.at, cam().eye, "the smoothed eye");
    EXPECT_EQ(s.code, 0u);
    EXPECT_EQ(s.volume, 0);
    EXPECT_EQ(s.extra, 0);

    // with two players, the followed one's eye
    gPlayerCount = 2;
    std::memcpy(static_cast<void*>(&gPlayerRecsGroup[1]), r, sizeof *r);
    gPlayerRecsGroup[1].player = 1;
    gPlayerRecsGroup[1].position.z += 2000.0f;
    gPlayerRecsGroup[1].hipCentre = gPlayerRecsGroup[1].position;
    cameraInit();
    cameraSelectPlayer(1);
    gPlayed.clear();
    cameraUpdate();
    ASSERT_EQ(gPlayed.size(), 1u);
    ASSERT_NE(gCameras[1].eye.z, gCameras[0].eye.z);
    expectVec(gPlayed[0].at, gCameras[1].eye, "player 1's eye");
}

QVec3 raised(QVec3 p, float h) { return {p.x, p.y - h, p.z}; }

void expectNear(const QVec3& got, const QVec3& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, 1e-3) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what;
    EXPECT_NEAR(got.z, want.z, 1e-3) << what;
}

// Modes 0-1 look 5 ticks of travel ahead (the fall counting only past 15 in
// the air and on the way into a grind or stall) from a third of the way to
// the hip, and sit 275 behind, raised by the state; mode 2 leads by 10 ticks
// of flat travel from 150 behind and 800 up; the rider's eye looks 500 ahead
// from 100 up; a bail looks at a point 25 over the rider.
TEST_F(CameraTest, EachChaseStyleWantsItsEyeAndTargetByTheRidersState)
{
    start(floorAt(0));
    struct Case {
        const char* what;
        uint8_t     mode, state, contact;
        QVec3       velocity;
        float       fall;    // the y counted in the lead
        float       height;  // the eye over the rider's base
        float       eyeLag;
    };
    const Case  cases[] = {
        {"rolling", 0, kPhysRoll, 0, {6, -3, 8}, 0, 160, 0.7f},
        {"standing", 1, kPhysRoll, 0, {0, 0, 0}, 0, 70, 0.75f},
        {"creeping", 1, kPhysRoll, 0, {0.03f, 0, 0.04f}, 0, 160, 0.75f},
        {"falling fast", 0, kPhysAir, 0, {6, 20, 8}, 5, 250, 0.7f},
        {"falling slowly", 0, kPhysAir, 0, {6, 14, 8}, 0, 250, 0.7f},
        {"falling just past 15", 0, kPhysAir, 0, {6, 15.05f, 8}, 0.05f, 250, 0.7f},
        {"rising off a pipe's lip", 0, kPhysAir, kPhysContactPipeLip, {6, -10, 8}, 0, 275, 0.75f},
        {"rising off a vert pipe", 0, kPhysAir, kPhysContactVertPipe, {6, -10, 8}, 0, 275, 0.75f},
        {"rising off a ledge", 0, kPhysAir, kPhysContactLedgeLip, {6, -10, 8}, 0, 250, 0.7f},
        {"falling past a pipe's lip", 0, kPhysAir, kPhysContactPipeLip, {6, 10, 8}, 0, 250, 0.7f},
        {"level off a pipe's lip", 0, kPhysAir, kPhysContactPipeLip, {6, 0, 8}, 0, 250, 0.7f},
        {"barely falling off a pipe's lip", 0, kPhysAir, kPhysContactPipeLip, {6, 0.05f, 8}, 0, 250, 0.7f},
        {"into a grind", 1, kPhysGrindIn, 0, {6, 20, 8}, 5, 125, 0.75f},
        {"into a stall", 0, kPhysStallIn, 0, {6, 20, 8}, 5, 125, 0.7f},
        {"grinding", 0, kPhysGrind, 0, {6, 20, 8}, 0, 160, 0.7f},
        {"stalling", 1, kPhysStall, 0, {6, 20, 8}, 0, 160, 0.75f},
        {"high, moving", 2, kPhysRoll, 0, {6, -3, 8}, 0, 800, 1.0f},
        {"high, standing", 2, kPhysRoll, 0, {0, 0, 0}, 0, 800, 1.0f},
        {"rider's eye", 3, kPhysRoll, 0, {6, -3, 8}, 0, 100, 1.0f},
        {"bailing", 0, kPhysScripted, 0, {6, -3, 8}, 0, 700, 1.0f},
    };
    for (const Case& c : cases) {
        RiderRec* r   = placeBike(100.0f, 0.0f, 0.0f, 50.0f);
        r->riderOffset = {3, -40, 2};
        r->hipCentre   = {r->position.x + 30, r->position.y - 60, r->position.z - 90};
        r->velocity    = c.velocity;
        r->speed       = physLength(c.velocity);
        vslSaveProfiles[0].viewMode = c.mode;
        std::memset(gQrollerDrawCallbacks, 0, sizeof gQrollerDrawCallbacks);  // each start adds its own
        cameraInit();
        r->physState   = c.state;
        r->contactKind = c.contact;
        cameraUpdate();

        const bool  moving = r->speed > 0;
        const QVec3 base   = physAdd(r->position, r->riderOffset);
        const QVec3 flat   = {c.velocity.x, 0, c.velocity.z};
        const QVec3 dir    = moving ? physScale(flat, 1.0f / physLength(flat)) : QVec3{1, 0, 0};  // the way he goes
        const QVec3 pulled = physAdd(base, physScale(physSub(r->hipCentre, base), 0.33f));
        const QVec3 from   = c.state == kPhysRoll && !moving ? base : pulled;
        QVec3       target, eye;
        switch (c.mode) {
        case 0:
        case 1:
            target = physAdd(from, physScale({c.velocity.x, c.fall, c.velocity.z}, 5.0f));
            eye    = raised(physAddScaled(base, dir, -275.0f), c.height);
            break;
        case 2:
            target = physAddScaled(from, moving ? flat : dir, 10.0f);
            eye    = raised(physAddScaled(base, dir, -150.0f), c.height);
            break;
        default:
            target = {base.x + 500, base.y - 80, base.z};  // facing +x, up being -y
            eye    = raised(base, c.height);
            break;
        }
        if (c.state == kPhysScripted) {
            // 300 flat from the rider toward the wanted eye it had (the
            // origin, level start's), 700 up
            const QVec3 away = physScale({-r->position.x, 0, -r->position.z},
                                         300.0f / physLength({r->position.x, 0, r->position.z}));
            target = raised(r->position, 25.0f);
            eye    = {r->position.x + away.x, r->position.y - 700.0f, r->position.z + away.z};
        }
        expectNear(cam().wantedTarget, target, std::string(c.what) + ": target");
        expectNear(cam().wantedEye, eye, std::string(c.what) + ": eye");

        // the eye goal lags toward the wanted eye by the state's share
        const QVec3 goal = {cam().wantedEye.x + 40, cam().wantedEye.y - 30, cam().wantedEye.z + 20};
        cam().eyeGoal    = goal;
        cameraUpdate();
        expectNear(cam().eyeGoal, physAdd(goal, physScale(physSub(cam().wantedEye, goal), c.eyeLag)),
                   std::string(c.what) + ": eye lag");
    }
}
}  // namespace
