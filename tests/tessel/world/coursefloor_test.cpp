// The synthetic courses' floors as the library reads them back: a rag doll
// lying on a floor face that another face covers facing the other way sums
// the two normals to nothing and falls through, so the floor's plane must hold
// only faces looking up that cover the floor once, no more and no less.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/gamelevels.h"
#include "support/gameworlds.h"
#include "support/worldengine.h"
#include "tessel/world/tpworld.h"

namespace {

constexpr float kFloorEdge = 32000.0f;  // engine units: the floor reaches 320 m out

std::string courseWorld(int level)
{
    char name[16];
    std::snprintf(name, sizeof name, "course%02d", level);
    for (const GameLevelPart& p : level == 1 ? gameRideLevel("ride", "") : gameLevel(level, name, ""))
        if (p.type == 4) return p.bytes;
    return {};
}

class CourseFloor : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(worldEngineStart(dev)); }
    FakeDevice dev;
};

TEST_F(CourseFloor, EveryCoursesFloorIsCoveredOnceByFacesLookingUp)
{
    float inner[3], outer[3];  // the world's own axes
    gameWorldCoursePoint(-kFloorEdge, kGameFloorY, -kFloorEdge, inner);
    gameWorldCoursePoint(kFloorEdge, kGameFloorY, kFloorEdge, outer);
    const double floorArea = double(outer[0] - inner[0]) * double(inner[2] - outer[2]);
    for (int level = 0; level < 12; level++) {
        SCOPED_TRACE("level " + std::to_string(level));
        TpWorld* w = worldReadFile(courseWorld(level));
        ASSERT_NE(w, nullptr);
        double up = 0, down = 0;
        int    downFaces = 0;
        for (TpWorldSector* sec : worldSectors(w))
            for (int i = 0; i < sec->numPolygons; i++) {
                const TwV3d* v[3];
                bool         inFloor = true;
                for (int k = 0; k < 3; k++) {
                    v[k]    = &sec->vertices[sec->polygons[i].vertIndex[k]];
                    inFloor = inFloor && v[k]->y == inner[1];
                }
                if (!inFloor) continue;
                // y of (v1 - v0) x (v2 - v0): twice the signed area seen from above
                const double ax = double(v[1]->x) - v[0]->x, az = double(v[1]->z) - v[0]->z;
                const double bx = double(v[2]->x) - v[0]->x, bz = double(v[2]->z) - v[0]->z;
                const double ny = az * bx - ax * bz;
                if (ny > 0)
                    up += ny / 2;
                else {
                    down -= ny / 2;
                    downFaces++;
                }
            }
        vslTpWorldDestroy(w);
        EXPECT_EQ(downFaces, 0) << down << " square units of floor face down";
        EXPECT_NEAR(up, floorArea, floorArea * 1e-6);
    }
}

}  // namespace
