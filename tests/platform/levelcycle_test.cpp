// The built program taken from a level back to the menus and into a level
// again, in one process, headless on the fast clock.
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/vsllog.h"
#include "support/fastclock.h"
#include "support/gamefolder.h"
#include "support/gamemotions.h"
#include "support/processrun.h"
#include "support/saveimage.h"
#include "support/seededplay.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {
class LevelCycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        exe = programCopy(bin.path());
        ASSERT_FALSE(exe.empty()) << "the program is not built";
        fs::copy_file(sourceDir() + "/data/OpenVastrelModels.txt", bin.file("OpenVastrelModels.txt"));
        gameFolderWrite(game.path());
        ini = bin.write("settings.ini", "[video]\nfullscreen = 0\nwidth = 800\nheight = 600\ninterpolate = 0\n");
        // the options' own save, every level open to the first rider
        std::string why;
        save = programEveryLevelSave(exe, game.path(), ini, &why);
        ASSERT_EQ(save.size(), size_t(SaveImage::kSize)) << why;
    }

    struct Ride {
        std::string                  log;
        std::vector<SeededRiderLine> lines;
    };
    // One run of the keys for `frames` frames from the save.
    Ride run(const std::string& name, const std::string& keys, uint32_t frames)
    {
        game.write("save/SAVE.DAT", save);
        const std::string hash = bin.file(name + ".hash");
        const ProcessRun  r    = runProgram(exe, game.path(),
                                            withFastClock({"VSL_CONFIG=" + ini, "VSL_QUIT_FRAMES=" + std::to_string(frames),
                                                           "VSL_KEYS=" + keys, "VSL_SIM_HASH=" + hash, "VSL_SIM_TRACE=1",
                                                           "VSL_DEBUG_OUTPUT=1", "VSL_GPU=null", "VSL_NO_MOVIES=1"}));
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_NE(r.output.find("VSL_QUIT_FRAMES reached after " + std::to_string(frames) + " frames"), std::string::npos)
            << r.output;
        long bad = -1;
        Ride out{r.output, seededPlayRiderLines(readFile(hash + ".rider"), &bad)};
        EXPECT_EQ(bad, -1);
        return out;
    }

    TempDir     bin, game;
    std::string exe, ini, save;
};

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

bool sameLine(const SeededRiderLine& a, const SeededRiderLine& b)
{
    return a.mode == b.mode && a.sub == b.sub && a.phase == b.phase &&
           std::memcmp(a.position, b.position, sizeof a.position) == 0;
}
}  // namespace

// The ride level's line (onto the kicker, the rail and the wall, the bail and
// its respawn) as a run's only level, and as the second level of a run that
// rode the line there first and went back to the menus by the pause and end
// menus. Both starts of the two-level run load the scene and fill the motion
// table with every motion of the folder, and the second ride is the first
// ride line for line: mode, sub-step, phase and position.
TEST_F(LevelCycle, ASecondLevelRidesAsTheFirstDid)
{
    const SeededKeys  menus = seededPlayKeys(0, GameFolder::kRideLevel, 0);  // into the level, no ride keys
    const std::string keys  = menus.script + "," + seededRideLine(menus.rideFrom);
    const uint32_t    frames = menus.rideFrom + 400;  // past the line's respawn
    const uint32_t    again  = frames + kSeededMenuReturn;

    const Ride alone = run("alone", keys, frames);
    const Ride cycle =
        run("cycle", keys + "," + seededQuitKeys(frames) + "," + seededShiftKeys(keys, again), again + frames);

    const std::string scene = "SCENE INFO FOR:ASSETS\\LEVELS\\ride.bsp";
    const std::string table = "QARTVIEW: " + std::to_string(kGameMotions) + " motions in the level's table\n";
    EXPECT_EQ(count(alone.log, scene), 1u);
    EXPECT_EQ(count(alone.log, table), 1u) << alone.log;
    ASSERT_EQ(count(cycle.log, scene), 2u) << cycle.log;
    EXPECT_EQ(count(cycle.log, table), 2u) << cycle.log;
    const size_t menusAgain = cycle.log.find("qsystemSetMenuMode", cycle.log.find(table));
    EXPECT_LT(menusAgain, cycle.log.rfind(scene)) << "back in the menus between the two";
    EXPECT_EQ(cycle.log.find("past the level's 0 motions"), std::string::npos) << "no motion missing in the second";

    const std::vector<size_t> starts = seededPlayLevelStarts(cycle.lines);
    ASSERT_EQ(starts.size(), 2u);
    ASSERT_GT(alone.lines.size(), 300u);
    const std::vector<SeededRiderLine> second(cycle.lines.begin() + long(starts[1]), cycle.lines.end());
    ASSERT_EQ(second.size(), alone.lines.size());
    bool stalled = false, bailed = false;
    for (size_t i = 0; i < second.size(); i++) {
        ASSERT_TRUE(sameLine(second[i], alone.lines[i]))
            << "line " << i << " of the second level: mode " << int(second[i].mode) << " at " << second[i].position[0]
            << ", alone mode " << int(alone.lines[i].mode) << " at " << alone.lines[i].position[0];
        stalled |= second[i].mode == 3;
        bailed |= second[i].mode == 6;
    }
    EXPECT_TRUE(stalled && bailed) << "the line rode to the wall and bailed";
}
