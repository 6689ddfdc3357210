// The turning views' steps: how far each tick turns the eye about the rider
// and where it sits, read back from the wanted eye and target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "com/action/camera.h"
#include "com/action/comdata.h"
#include "com/action/rider.h"
#include "physride.h"

using namespace physride;

namespace {
constexpr double kQAngle    = 2.0 * M_PI / 65536.0;
constexpr double kTableStep = 8 * kQAngle;  // the turn reads a sine table of coarser steps

class CameraSteps : public RideTest {
protected:
    void SetUp() override
    {
        start(floorAt(0));
        std::memset(gCameras, 0, sizeof gCameras);
        r = placeBike(100.0f, 0.0f, 0.0f);
        r->hipCentre = r->position;
        vslSaveProfiles[0].viewMode = 0;
        cameraInit();
        cameraUpdate();
    }
    void TearDown() override
    {
        RideTest::TearDown();
        std::memset(gCameras, 0, sizeof gCameras);
    }
    // The wanted eye's bearing about the rider, in radians.
    double bearing() const
    {
        const QVec3& e = gCameras[0].wantedEye;
        return std::atan2(double(e.z - r->position.z), double(e.x - r->position.x));
    }
    static double turned(double from, double to)
    {
        double d = to - from;
        while (d > M_PI)
            d -= 2.0 * M_PI;
        while (d < -M_PI)
            d += 2.0 * M_PI;
        return std::fabs(d);
    }
    RiderRec* r = nullptr;
};

// The orbit and the replays' orbiting view turn the eye 300 a tick, 500 out
// from the rider's position.
TEST_F(CameraSteps, TheOrbitsTurnThreeHundredATickAroundTheRider)
{
    struct Case {
        const char* what;
        void (*apply)();
    };
    const Case cases[] = {
        {"orbit", [] { comdataResetView(0, kCameraOrbit); }},
        {"replay view 0", [] {
             comdataResetView(0, kCameraReplay);
             comdataSetView(0, 0);
         }},
    };
    for (const Case& c : cases) {
        c.apply();
        cameraUpdate();
        int16_t angle = gCameras[0].orbitAngle;
        double  from  = bearing();
        for (int tick = 0; tick < 4; tick++) {
            cameraUpdate();
            const QVec3& e = gCameras[0].wantedEye;
            EXPECT_EQ(int16_t(gCameras[0].orbitAngle - angle), 300) << c.what << " " << tick;
            EXPECT_NEAR(turned(from, bearing()), 300 * kQAngle, kTableStep) << c.what << " " << tick;
            EXPECT_NEAR(std::hypot(e.x - r->position.x, e.z - r->position.z), 500.0, 1e-2) << c.what;
            angle = gCameras[0].orbitAngle;
            from  = bearing();
        }
    }
}

// On the quarter turns the orbiting eyes lie on the axes through the rider:
// 500 out, 300 up for the replays' orbiting view, 700 for the orbit; the
// random spot's look likewise from its eye.
TEST_F(CameraSteps, OnTheQuarterTurnsTheTurningViewsLieOnTheAxes)
{
    struct Case {
        const char* what;
        void (*apply)();
        float up;
    };
    const Case cases[] = {
        {"orbit", [] { comdataResetView(0, kCameraOrbit); }, 700.0f},
        {"replay view 0", [] {
             comdataResetView(0, kCameraReplay);
             comdataSetView(0, 0);
         }, 300.0f},
    };
    struct Turn {
        int16_t angle;
        float   x, z;  // the eye's offset across the ground, z by its size only
    };
    for (const Case& c : cases) {
        c.apply();
        for (const Turn& t : {Turn{0, 500, 0}, Turn{16384, 0, 500}, Turn{-32768, -500, 0}, Turn{-16384, 0, 500}}) {
            gCameras[0].orbitAngle = int16_t(t.angle - 300);
            cameraUpdate();
            const QVec3& e = gCameras[0].wantedEye;
            EXPECT_NEAR(e.x - r->position.x, t.x, 1e-2) << c.what << " " << t.angle;
            EXPECT_NEAR(std::fabs(e.z - r->position.z), t.z, 1e-2) << c.what << " " << t.angle;
            EXPECT_EQ(e.y, r->position.y - c.up) << c.what << " " << t.angle;
        }
    }
    // the random spot's look, 500 out and 200 down from its eye
    comdataResetView(0, kCameraSpot);
    cameraUpdate();
    for (const Turn& t : {Turn{0, 500, 0}, Turn{16384, 0, 500}, Turn{-32768, -500, 0}, Turn{-16384, 0, 500}}) {
        gCameras[0].orbitAngle = int16_t(t.angle + 50);
        cameraUpdate();
        const CameraRec& c = gCameras[0];
        EXPECT_NEAR(c.wantedTarget.x - c.wantedEye.x, t.x, 1e-2) << "spot " << t.angle;
        EXPECT_NEAR(std::fabs(c.wantedTarget.z - c.wantedEye.z), t.z, 1e-2) << "spot " << t.angle;
        EXPECT_EQ(c.wantedTarget.y, c.wantedEye.y + 200.0f) << "spot " << t.angle;
    }
}

// The random spot stays where it was placed and turns its look 50 a tick the
// the other way, 500 out from the eye.
TEST_F(CameraSteps, TheRandomSpotTurnsItsLookFiftyATick)
{
    comdataResetView(0, kCameraSpot);
    cameraUpdate();
    const QVec3 eye   = gCameras[0].wantedEye;
    int16_t     angle = gCameras[0].orbitAngle;
    for (int tick = 0; tick < 4; tick++) {
        cameraUpdate();
        const CameraRec& c = gCameras[0];
        EXPECT_EQ(int16_t(c.orbitAngle - angle), -50) << tick;
        EXPECT_EQ(c.wantedEye.x, eye.x);
        EXPECT_EQ(c.wantedEye.z, eye.z);
        const QVec3 look = {c.wantedTarget.x - c.wantedEye.x, c.wantedTarget.y - c.wantedEye.y,
                            c.wantedTarget.z - c.wantedEye.z};
        EXPECT_NEAR(std::hypot(look.x, look.z), 500.0, 1e-2);
        angle = c.orbitAngle;
    }
}
}  // namespace
