// The replay views' fixed spots and their timings, read at their edges: the
// heights the spots are raised by, the ticks before a view change is due, and
// the steps of the stepped spots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "com/action/camera.h"
#include "com/action/comdata.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "physride.h"

using namespace physride;

namespace {
class ReplayViews : public RideTest {
protected:
    void SetUp() override
    {
        start(floorAt(0));
        std::memset(gCameras, 0, sizeof gCameras);
        r            = placeBike(0.0f, 0.0f, 0.0f);
        r->hipCentre = r->position;
        vslSaveProfiles[0].viewMode = 0;
        cameraInit();
        cameraUpdate();
        comdataResetView(0, kCameraReplay);
    }
    void TearDown() override
    {
        RideTest::TearDown();
        std::memset(gCameras, 0, sizeof gCameras);
        vslSaveProfiles[0].viewMode = 0;
    }
    CameraRec& cam() { return gCameras[0]; }
    // The rider standing this far from the spot's eye, and back at the origin.
    void standAway(float away)
    {
        r->position  = {cam().wantedEye.x - away, r->position.y, cam().wantedEye.z};
        r->hipCentre = r->position;
    }
    // The spot's eye moved to x = 1000 on the z axis, so that a rider's
    // distance from it is exactly what a case gives.
    void onRoundSpot()
    {
        cam().wantedEye.x = 1000.0f;
        cam().wantedEye.z = 0.0f;
    }
    void standHome()
    {
        r->position  = {0.0f, r->position.y, 0.0f};
        r->hipCentre = r->position;
    }
    RiderRec* r = nullptr;
};

// A standing rider's spot lies over the floor triangle's centroid 250 ahead
// of him, raised by the view's height.
TEST_F(ReplayViews, EachFixedSpotIsRaisedByItsViewsHeight)
{
    const float c = 2500.0f * 0.33333334f;
    struct Case {
        uint8_t view;
        float   height;
    };
    for (const Case& k : {Case{1, 300}, Case{3, 500}, Case{5, 500}, Case{7, 120}, Case{8, 500}, Case{9, 500},
                          Case{10, 800}}) {
        cam().wantedEye = {0, 0, 0};  // nothing left over from the view before
        comdataSetView(0, k.view);
        EXPECT_EQ(cam().wantedEye.x, c) << int(k.view);
        EXPECT_EQ(cam().wantedEye.y, -k.height) << int(k.view);
        EXPECT_EQ(cam().wantedEye.z, c) << int(k.view);
    }
}

// The orbiting view makes a change due after 181 ticks, the views riding with
// the bike after 151.
TEST_F(ReplayViews, TheMovingViewsMakeAChangeDueAfterTheirTicks)
{
    struct Case {
        uint8_t view;
        int     ticks;
    };
    for (const Case& k : {Case{0, 181}, Case{2, 151}, Case{4, 151}, Case{6, 151}}) {
        comdataSetView(0, k.view);
        int updates = 0;
        while (!(cam().flags & kCameraChangeDue) && updates < 400) {
            cameraUpdate();
            updates++;
        }
        // the tick count the update read is one short of the updates made
        EXPECT_EQ(updates - 1, k.ticks) << int(k.view);
        EXPECT_EQ(cam().viewIndex, k.view);
    }
}

// The stepped spots settle for 4 ticks, then after 60 more either take their
// own field of view (the rider near) or move to their last step (the rider
// farther than 1300 from view 1's eye, 2000 from the others').
TEST_F(ReplayViews, SteppedSpotsZoomOnANearRiderAndLeaveAFarOne)
{
    struct Case {
        uint8_t view;
        float   away;
        float   fov;  // 0: the last step begins
    };
    const Case cases[] = {{1, 1290, 60},    {1, 1300, 60},    {1, 1300.05f, 0}, {1, 1310, 0},
                          {3, 1990, 25},    {3, 2000, 25},    {3, 2000.05f, 0}, {3, 2010, 0},
                          {5, 1990, 30},    {5, 2010, 0},     {10, 1990, 30},   {10, 2010, 0}};
    for (const Case& k : cases) {
        const std::string what = "view " + std::to_string(k.view) + " at " + std::to_string(k.away);
        comdataSetView(0, k.view);
        onRoundSpot();
        standAway(k.away);
        int settle = 0;
        while (cam().viewStep == 0 && settle < 20) {
            cameraUpdate();
            settle++;
        }
        EXPECT_EQ(settle - 1, 4) << what << ": the settling ticks";
        const float rowFov = cam().wantedFov;
        int         held   = 0;
        while (cam().viewStep == 1 && cam().wantedFov == rowFov && held < 200) {
            cameraUpdate();
            held++;
        }
        EXPECT_EQ(held, 60) << what << ": the ticks of the second step";
        if (k.fov != 0.0f) {
            EXPECT_EQ(cam().viewStep, 1) << what;
            EXPECT_EQ(cam().wantedFov, k.fov) << what;
        } else {
            EXPECT_EQ(cam().viewStep, 2) << what;
        }
        standHome();
    }
}

// The far spots give the rider 60 ticks, then change (or, when the views do
// not advance by themselves, place the spot again) once he is more than 1500
// (view 8) or 3000 (view 9) away; view 9 zooms in on a rider past 1500.
TEST_F(ReplayViews, TheFarSpotsLetARiderGoOnlySoFar)
{
    struct Case {
        uint8_t view;
        float   away;
        bool    changes;
        float   fov;
    };
    const Case cases[] = {{8, 1490, false, 60},    {8, 1500, false, 60},   {8, 1500.05f, true, 60},
                          {9, 1490, false, 65},    {9, 1500, false, 65},   {9, 1500.05f, false, 15},
                          {9, 2990, false, 15},    {9, 3000, false, 15},   {9, 3000.05f, true, 15}};
    for (const Case& k : cases) {
        const std::string what = "view " + std::to_string(k.view) + " at " + std::to_string(k.away);
        for (bool advance : {true, false}) {
            comdataSetView(0, k.view);
            if (advance)
                cam().flags |= kCameraAutoAdvance;
            onRoundSpot();
            standAway(k.away);
            for (int tick = 0; tick < 60; tick++)
                cameraUpdate();
            EXPECT_EQ(cam().wantedFov, k.fov) << what;
            EXPECT_FALSE(cam().flags & kCameraChangeDue) << what << ": within the first 60 ticks";
            EXPECT_EQ(cam().ticks, 60u) << what;
            cameraUpdate();
            if (advance)
                EXPECT_EQ((cam().flags & kCameraChangeDue) != 0, k.changes) << what;
            else
                EXPECT_EQ(cam().ticks, k.changes ? 1u : 61u) << what << ": placed again";
            EXPECT_EQ(cam().viewIndex, k.view) << what;
            standHome();
        }
    }
}

// The stepped spots' last step: view 5 waits 10 ticks, view 1 30, the others
// change at once; view 7 rises 5 a tick and starts its last step after 300
// ticks however near the rider is.
TEST_F(ReplayViews, TheLastStepOfASpotWaitsByItsView)
{
    struct Case {
        uint8_t view;
        float   away;
        int     second;  // ticks of the second step
        int     last;    // updates of the last step until the change is due
    };
    const Case cases[] = {{1, 2500, 60, 30}, {3, 2500, 60, 1}, {5, 2500, 60, 10}, {10, 2500, 60, 1},
                          {7, 2500, 60, 1},  {7, 0, 300, 1}};
    for (const Case& k : cases) {
        const std::string what = "view " + std::to_string(k.view) + " at " + std::to_string(int(k.away));
        comdataSetView(0, k.view);
        cam().flags |= kCameraAutoAdvance;
        standAway(k.away);
        for (int tick = 0; tick < 5; tick++)
            cameraUpdate();
        ASSERT_EQ(cam().viewStep, 1) << what;
        const float y = cam().wantedEye.y;
        int         second = 0;  // after the update that began it
        float       fov    = 45.0f;  // view 7's own, which it keeps
        while (cam().viewStep == 1 && second < 400) {
            cameraUpdate();
            second++;
            if (k.view == 7 && cam().wantedFov != 45.0f)
                fov = cam().wantedFov;
        }
        EXPECT_EQ(second, k.second) << what;
        if (k.view == 7) {
            EXPECT_EQ(fov, 45.0f) << what << ": its own field of view kept";
            EXPECT_EQ(cam().wantedEye.y, y - 5.0f * float(second)) << what << ": rising 5 a tick";
        } else {
            EXPECT_EQ(cam().wantedEye.y, y) << what;
        }
        int last = 0;
        while (!(cam().flags & kCameraChangeDue) && last < 100) {
            cameraUpdate();
            last++;
        }
        EXPECT_EQ(last, k.last) << what;
        EXPECT_EQ(cam().viewIndex, k.view) << what;
        standHome();
    }
}

// A level start's camera; each registers its draw callback again.
void init()
{
    std::memset(gQrollerDrawCallbacks, 0, sizeof gQrollerDrawCallbacks);
    cameraInit();
}
void chase(uint8_t mode)
{
    vslSaveProfiles[0].viewMode = mode;
    init();
}
void replay(uint8_t view)
{
    init();
    comdataResetView(0, kCameraReplay);
    comdataSetView(0, view);
}

// One update of every view's tuning row from a camera put off its wanted
// values: the damped velocity, the two lags, the spring and the field of
// view's easing, with the eye clear of the floor and far from the rider. The
// hold recomputes nothing: its wanted field of view is the one it found.
TEST_F(ReplayViews, EveryViewMovesByItsOwnTuningRow)
{
    struct Row {
        const char* what;
        void (*setup)(RiderRec* r);
        float spring, damping, eyeLag, targetLag, fovEasing, fov;
    };
    const Row rows[] = {
        {"chase mode 0", [](RiderRec*) { chase(0); }, 0.06f, 0.45f, 0.7f, 0.35f, 0.12f, 50},
        {"chase mode 1", [](RiderRec*) { chase(1); }, 0.06f, 0.45f, 0.75f, 0.5f, 0.12f, 60},
        {"chase mode 2", [](RiderRec*) { chase(2); }, 0.02f, 0.3f, 1.0f, 0.25f, 0.12f, 60},
        {"chase mode 3", [](RiderRec*) { chase(3); }, 0.16f, 0.4f, 1.0f, 0.5f, 0.12f, 70},
        {"bailing", [](RiderRec* r) { chase(0); r->physState = kPhysScripted; }, 0.008f, 0.6f, 1.0f, 0.13f, 0.12f, 60},
        {"replay 0", [](RiderRec*) { replay(0); }, 0.1f, 0.35f, 0.85f, 0.45f, 0.12f, 60},
        {"replay 1", [](RiderRec*) { replay(1); }, 0, 1.0f, 1.0f, 0.65f, 0.05f, 30},
        {"replay 2", [](RiderRec*) { replay(2); }, 0.015f, 0.17f, 0.75f, 0.35f, 0.12f, 60},
        {"replay 3", [](RiderRec*) { replay(3); }, 0, 1.0f, 1.0f, 0.65f, 0.03f, 55},
        {"replay 4", [](RiderRec*) { replay(4); }, 0.023f, 0.26f, 0.85f, 0.25f, 0.12f, 60},
        {"replay 5", [](RiderRec*) { replay(5); }, 0, 1.0f, 1.0f, 0.65f, 0.12f, 60},
        {"replay 6", [](RiderRec*) { replay(6); }, 0.022f, 0.2f, 0.9f, 0.35f, 0.12f, 60},
        {"replay 7", [](RiderRec*) { replay(7); }, 0.1f, 0.35f, 0.85f, 0.65f, 0.12f, 45},
        {"replay 8", [](RiderRec*) { replay(8); }, 0, 1.0f, 1.0f, 0.16f, 0.12f, 60},
        {"replay 9", [](RiderRec*) { replay(9); }, 0, 1.0f, 1.0f, 0.12f, 0.1f, 65},
        {"replay 10", [](RiderRec*) { replay(10); }, 0, 1.0f, 1.0f, 1.0f, 0.03f, 55},
        {"hold", [](RiderRec*) { init(); comdataResetView(0, kCameraHold); }, 0.01f, 0.25f, 0.25f, 0.15f, 0.12f, -1},
        {"orbit", [](RiderRec*) { init(); comdataResetView(0, kCameraOrbit); }, 0.01f, 0.25f, 0.75f, 1.0f, 0.12f, 60},
        {"spot", [](RiderRec*) { init(); comdataResetView(0, kCameraSpot); }, 0.01f, 0.25f, 0.75f, 1.0f, 0.12f, 60},
    };
    for (const Row& row : rows) {
        r->physState = kPhysRoll;
        row.setup(r);
        cameraUpdate();  // the cut onto the view
        ASSERT_EQ(cam().cut, 0) << row.what;
        const QVec3& p = r->position;
        cam().eye         = {p.x - 600, -400, p.z + 50};
        cam().eyeVelocity = {4, -2, 3};
        cam().eyeGoal     = {p.x - 500, -350, p.z};
        cam().target      = {p.x + 40, -30, p.z - 20};
        cam().fov         = 90;
        const CameraRec before = cam();
        cameraUpdate();
        const CameraRec& c = cam();
        const QVec3 target = physAdd(before.target, physScale(physSub(c.wantedTarget, before.target), row.targetLag));
        const QVec3 goal   = physAdd(before.eyeGoal, physScale(physSub(c.wantedEye, before.eyeGoal), row.eyeLag));
        const QVec3 d      = physSub(goal, before.eye);
        const QVec3 v      = physAdd(physScale(before.eyeVelocity, 1.0f - row.damping), physScale(d, row.spring));
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR((&c.target.x)[i], (&target.x)[i], 1e-3) << row.what << " target " << i;
            EXPECT_NEAR((&c.eyeGoal.x)[i], (&goal.x)[i], 1e-3) << row.what << " eye goal " << i;
            EXPECT_NEAR((&c.eyeVelocity.x)[i], (&v.x)[i], 1e-3) << row.what << " velocity " << i;
        }
        if (row.fov > 0) {
            EXPECT_EQ(c.wantedFov, row.fov) << row.what;
        }
        EXPECT_NEAR(c.fov, 90.0f + row.fovEasing * (c.wantedFov - 90.0f), 1e-4) << row.what;
    }
}

// The replay views' targets lead the moving rider by their own share of his
// velocity: from the base 20 up the bike's up row, a third of the way to the
// hip centre; the views riding with the bike sit at their offsets in its frame.
TEST_F(ReplayViews, EachReplayViewLeadsTheRiderByItsShare)
{
    struct Case {
        uint8_t view;
        float   lead;
        bool    offset;
        QVec3   o;  // in the bike frame: forward, up, side
    };
    const Case cases[] = {{0, 0.25f, false, {}},       {1, 1.5f, false, {}},  {2, 1.75f, true, {-200, 100, 0}},
                          {3, 1.5f, false, {}},        {4, 7.5f, true, {-100, 700, 0}}, {5, 1.5f, false, {}},
                          {6, 1.75f, true, {150, 100, -200}}, {7, 1.5f, false, {}}, {8, 0.0f, false, {}},
                          {9, 0.0f, false, {}},        {10, 1.5f, false, {}}};
    for (const Case& k : cases) {
        r->velocity = {10, -3, 4};
        r->speed    = physLength(r->velocity);
        comdataSetView(0, k.view);
        cameraUpdate();
        const QVec3 up   = physRow(r->orientation, 1);
        QVec3       base = physAddScaled(r->position, up, 20.0f);
        base             = physAdd(base, physScale(physSub(r->hipCentre, base), 0.33f));
        const QVec3 want = physAddScaled(base, r->velocity, k.lead);
        const QVec3& t   = cam().wantedTarget;
        EXPECT_NEAR(t.x, want.x, 1e-3) << int(k.view);
        EXPECT_NEAR(t.y, want.y, 1e-3) << int(k.view);
        EXPECT_NEAR(t.z, want.z, 1e-3) << int(k.view);
        if (k.offset) {
            const QMatrix& m = r->orientation;
            const QVec3    e = physAdd(physAdd(physAdd(physScale(physRow(m, 0), k.o.x), physScale(physRow(m, 1), k.o.y)),
                                               physScale(physRow(m, 2), k.o.z)),
                                       r->position);
            EXPECT_NEAR(cam().wantedEye.x, e.x, 1e-3) << int(k.view);
            EXPECT_NEAR(cam().wantedEye.y, e.y, 1e-3) << int(k.view);
            EXPECT_NEAR(cam().wantedEye.z, e.z, 1e-3) << int(k.view);
        }
    }
    r->velocity = {0, 0, 0};
    r->speed    = 0;
}
}  // namespace
