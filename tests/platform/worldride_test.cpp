// Rides of the built program on courses whose worlds are many sectors with
// visibility rows (support/gameworlds.h): headless on the fast clock,
// recorded and replayed to the same hash lines; where the rider went is read
// from the program's own per-tick rider file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "support/gamelevels.h"
#include "support/gameworlds.h"
#include "support/seededplay.h"
#include "support/seededridesuite.h"
#include "support/tempdir.h"

namespace {


class WorldRide : public SeededRideSuite {
protected:
};


TEST_F(WorldRide, PedalledAcrossTheCourseTheRiderCrossesSectorsAndReplaysTheSame)
{
    constexpr int level = kGameLaunchLevel;
    char          stem[16];
    std::snprintf(stem, sizeof stem, "course%02d", level);
    ASSERT_TRUE(gameWorldHasPvs(stem));
    std::string world;
    for (const GameLevelPart& p : gameLevel(level, stem, ""))
        if (p.type == 4)
            world = p.bytes;
    const GameWorldShape shape = gameWorldShape(world);
    ASSERT_TRUE(shape.ok);
    ASSERT_TRUE(shape.worldPvs);

    ASSERT_EQ(player_->error(), "");
    // straight ahead over the launch pad, then a long curve to the left
    const SeededKeys keys = seededScriptKeys(level, {{0, kSeedKeyUp, 300}, {300, kSeedKeyUp | kSeedKeyLeft, 150}}, 16);
    const SeededPlayResult r = player_->play("across", level, keys);
    EXPECT_EQ(seededPlayFaults(r), "") << r.dir;  // a replay apart from the recording is one

    long bad = 0;
    const std::vector<SeededRiderLine> lines = seededPlayRiderLines(readFile(r.dir + "/play.hash.rider"), &bad);
    EXPECT_EQ(bad, -1);
    ASSERT_GT(lines.size(), 200u);
    std::vector<int> cells;
    float            far = 0;
    for (const SeededRiderLine& l : lines) {
        float p[3];
        gameWorldCoursePoint(l.position[0], l.position[1], l.position[2], p);
        const int cell = gameWorldCellAt(world, p);
        ASSERT_GE(cell, 0);
        if (cells.empty() || cells.back() != cell)
            cells.push_back(cell);
        far = std::fmax(far, std::hypot(l.position[0] - lines[0].position[0], l.position[2] - lines[0].position[2]));
    }
    EXPECT_GT(far, 1500.0f) << "the rider rode";
    EXPECT_GE(std::set<int>(cells.begin(), cells.end()).size(), 3u) << "sectors crossed: " << cells.size();
}

// Out of a course with visibility rows to the menus and into it again: the
// world, its rows dropped with it, loads anew, and the second ride is the
// same keys' ride as a run's only level.
TEST_F(WorldRide, BackToTheMenusAndIntoTheCourseAgainRidesAsTheFirstTime)
{
    ASSERT_EQ(player_->error(), "");
    constexpr int level = 4;
    ASSERT_TRUE(gameWorldHasPvs("course04"));
    const SeededPlayResult r = player_->playCycle(1, level, 20);
    EXPECT_EQ(seededPlayFaults(r), "") << r.dir;
    const std::string log = readFile(r.dir + "/play.log");
    size_t loads = 0;
    for (size_t at = log.find("SCENE INFO FOR:ASSETS\\LEVELS\\course04.bsp"); at != std::string::npos;
         at = log.find("SCENE INFO FOR:ASSETS\\LEVELS\\course04.bsp", at + 1))
        loads++;
    EXPECT_EQ(loads, 2u) << r.dir;
}

}  // namespace
