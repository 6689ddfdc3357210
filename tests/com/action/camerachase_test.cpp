// The chase styles by the rider's state: where each wants the eye and the
// target, and the eye lag a rise off a pipe takes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "com/action/camera.h"
#include "com/action/comdata.h"
#include "com/action/phys.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "physride.h"

using namespace physride;

namespace {
class CameraChase : public RideTest {
protected:
    void SetUp() override
    {
        start(floorAt(0));
        std::memset(gCameras, 0, sizeof gCameras);
    }
    void TearDown() override
    {
        RideTest::TearDown();
        std::memset(gCameras, 0, sizeof gCameras);
        vslSaveProfiles[0].viewMode = 0;
    }
    CameraRec& cam() { return gCameras[0]; }
};

void expectNear(const QVec3& got, const QVec3& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, 1e-3) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what;
    EXPECT_NEAR(got.z, want.z, 1e-3) << what;
}

QVec3 raised(QVec3 p, float h) { return {p.x, p.y - h, p.z}; }

// Modes 0-1 look 5 ticks of travel ahead (the fall counting only past 15 in
// the air and on the way into a grind or stall) from a third of the way to
// the hip, and sit 275 behind, raised by the state; mode 2 leads by 10 ticks
// of flat travel from 150 behind and 800 up; the rider's eye looks 500 ahead
// from 100 up; a bail looks at a point 25 over the rider.
TEST_F(CameraChase, EachStyleWantsItsEyeAndTargetByTheRidersState)
{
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
        {"rising off a pipe's lip", 0, kPhysAir, kPhysContactPipeLip, {6, -10, 8}, 0, 275, 0.75f},
        {"rising off a vert pipe", 0, kPhysAir, kPhysContactVertPipe, {6, -10, 8}, 0, 275, 0.75f},
        {"rising off a ledge", 0, kPhysAir, kPhysContactLedgeLip, {6, -10, 8}, 0, 250, 0.7f},
        {"falling past a pipe's lip", 0, kPhysAir, kPhysContactPipeLip, {6, 10, 8}, 0, 250, 0.7f},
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
