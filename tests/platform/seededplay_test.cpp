// The seeded player (support/seededplay.h): its keys as the program reads
// them, its judge of the rider's modes on hand-made rider files, and a few
// seeds played through the built program.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "pacing/vslpacing.h"
#include "support/gamefolder.h"
#include "support/seededplay.h"
#include "support/tempdir.h"

namespace {
uint32_t gFrame;

// The script's riding keys by their DirectInput codes, in bit order.
const uint8_t kRidingCodes[10] = {0xC8, 0xD0, 0xCB, 0xCD, 0x20, 0x12, 0x1F, 0x21, 0x11, 0x13};
}  // namespace

// The program's own script reader takes every seed's keys, each press an
// event of its own, and holds at each frame of the ride just the keys the player says it holds: the judge reads
// the keys the rider got. The menu keys come before the ride only; every
// riding key is both held and let go; a seed gives one stream, another seed
// another.
TEST(SeededPlayKeys, TheProgramReadsTheKeysThePlayerHolds)
{
    struct Case {
        uint64_t seed;
        int      level, seconds;
    };
    std::set<std::string> scripts;
    for (const Case& c : {Case{1, 0, 120}, Case{2, 11, 120}, Case{3, 1, 600}, Case{0xFFFFFFFFFFFFull, 5, 60}}) {
        SCOPED_TRACE(c.seed);
        const SeededKeys k = seededPlayKeys(c.seed, c.level, c.seconds);
        EXPECT_EQ(seededPlayKeys(c.seed, c.level, c.seconds).script, k.script);
        EXPECT_TRUE(scripts.insert(k.script).second) << "another seed, other keys";
        ASSERT_EQ(k.held.size(), k.frames);
        EXPECT_EQ(k.frames, k.rideFrom + 30u * uint32_t(c.seconds));

        EnvVar v("VSL_KEYS", k.script.c_str());
        ASSERT_EQ(vslKeysInstall(), 1);
        vslPacingSetFrameSource([] { return gFrame; });
        uint16_t everHeld = 0, everFree = 0;
        for (gFrame = 0; gFrame < k.frames; gFrame++) {
            uint8_t   state[256] = {};
            const int events     = vslKeysFillState(state, 256);
            ASSERT_EQ(events, int(std::count(k.script.begin(), k.script.end(), ',')) + 1);
            if (gFrame < k.rideFrom)
                continue;
            uint16_t held = 0;
            for (int b = 0; b < 10; b++)
                held |= state[kRidingCodes[b]] ? uint16_t(1u << b) : 0;
            ASSERT_EQ(held, k.held[gFrame]) << "frame " << gFrame;
            for (uint8_t menu : {0x1C, 0x01, 0x39})
                ASSERT_EQ(state[menu], 0) << "a menu key at frame " << gFrame;
            everHeld |= held;
            everFree |= uint16_t(~held);
        }
        vslPacingSetFrameSource(nullptr);
        EXPECT_EQ(everHeld & 0x3FF, 0x3FF);
        EXPECT_EQ(everFree & 0x3FF, 0x3FF);
    }
}

// A cycle's keys: the program's reader takes them all (at most its 256
// events), no key of the first ride is held into the way back to the menus,
// and from the second start on they are the second ride's keys moved later.
TEST(SeededPlayKeys, ACycleMovesTheSecondRideBehindTheFirst)
{
    for (const auto& [seed, level] : {std::pair<uint64_t, int>{3, 3}, std::pair<uint64_t, int>{1, 1}}) {
        SCOPED_TRACE(seed);
        const SeededCycleKeys c = seededPlayCycleKeys(seed, level, 600);
        const SeededKeys&     k = c.cycle;
        ASSERT_EQ(k.held.size(), k.frames);
        ASSERT_EQ(k.frames, k.secondFrom + c.second.frames);
        EnvVar v("VSL_KEYS", k.script.c_str());
        ASSERT_EQ(vslKeysInstall(), 1) << "the reader takes the script";
        const uint32_t quitFrom = k.secondFrom - kSeededMenuReturn;
        for (uint32_t f = quitFrom; f < k.secondFrom; f++)
            ASSERT_EQ(k.held[f], 0) << "frame " << f;
        for (uint32_t f = 0; f < c.second.frames; f++)
            ASSERT_EQ(k.held[k.secondFrom + f], c.second.held[f]) << "frame " << f;
        const std::string tail = seededShiftKeys(c.second.script, k.secondFrom);
        EXPECT_EQ(k.script.substr(k.script.size() - tail.size()), tail);
        EXPECT_NE(k.script.find(seededQuitKeys(quitFrom)), std::string::npos);
        EXPECT_EQ(seededShiftKeys("f6:down,f20:up*3", 100), "f106:down,f120:up*3");
    }
}

namespace {
// A rider file, a stay at a time, from the ride's first frame on.
struct RiderFile {
    SeededKeys  keys;
    std::string text;
    uint32_t    line = 0;
    float       x    = 0;

    explicit RiderFile(bool keysChange)
    {
        keys.rideFrom = 300;
        keys.frames   = 3000;
        keys.held.assign(keys.frames, 0);
        for (uint32_t f = 0; keysChange && f < keys.frames; f++)
            keys.held[f] = (f / 10) % 2 ? kSeedKeyUp : kSeedKeyUp | kSeedKeyLeft;
    }
    RiderFile& stay(int mode, int ticks, int sub = 0, int phase = 0, const char* y = "-30")
    {
        for (int i = 0; i < ticks; i++, line++, x += 10)
            text += std::to_string(line) + " " + std::to_string(keys.rideFrom + line) + " " + std::to_string(mode) +
                    " " + std::to_string(sub) + " " + std::to_string(phase) + " " + std::to_string(x) + " " + y +
                    " 5\n";
        return *this;
    }
    RiderFile& cut()
    {
        text += std::to_string(line) + " 1";
        return *this;
    }
    RiderFile& hold(uint16_t key, int from, int to)
    {
        for (int f = from; f < to; f++)
            keys.held[keys.rideFrom + uint32_t(f)] |= key;
        return *this;
    }
    // The faults, one a line.
    std::string judge(SeededPlayStats* stats = nullptr) const
    {
        long                               bad   = 0;
        const std::vector<SeededRiderLine> lines = seededPlayRiderLines(text, &bad);
        SeededPlayStats                    s;
        std::string                        out = bad >= 0 ? "line " + std::to_string(bad) + " does not read\n" : "";
        for (const std::string& f : seededPlayJudge(lines, keys, &s))
            out += f + "\n";
        if (stats)
            *stats = s;
        return out;
    }
};
}  // namespace

// A rider kept in a mode past what the rider logic allows for it fails the
// play, while the keys change; a stay within it, or one with no key changed,
// does not. So does a position that is not finite, or one well below the
// floor.
TEST(SeededPlayJudge, ARiderKeptInAModePastItsTimeFails)
{
    constexpr uint16_t kLip = kSeedKeyJump;
    struct Case {
        const char* what;
        RiderFile   file;
        const char* fault;  // a part of the first fault; empty: none
    };
    const Case cases[] = {
        {"rolling only", RiderFile(true).stay(0, 2000), ""},
        {"a bail that respawns", RiderFile(true).stay(0, 10).stay(6, 155).stay(0, 10), ""},
        {"a bail that never respawns", RiderFile(true).stay(0, 10).stay(6, 156, 3).stay(0, 10),
         "line 10 (frame 310): rider 0 in bail for 156 ticks (at most 155) while the keys changed"},
        {"... to the end of the run", RiderFile(true).stay(6, 900, 3), "in bail for 900 ticks"},
        {"... while no key changes", RiderFile(false).stay(6, 900, 3), ""},
        {"hanging on restarts the count", RiderFile(true).stay(6, 140).stay(6, 160, 2).stay(6, 150).stay(0, 5), ""},
        {"hanging on too long", RiderFile(true).stay(6, 140).stay(6, 166, 2).stay(0, 5),
         "in bail (hanging on) for 306 ticks (at most 305)"},
        {"a landing that never rolls on", RiderFile(true).stay(1, 40).stay(5, 13).stay(0, 5), "in landing for 13"},
        {"a long fall", RiderFile(true).stay(1, 301), "in air for 301 ticks"},
        {"a long grind", RiderFile(true).stay(2, 451), "in grind for 451 ticks"},
        {"a stall held on", RiderFile(true).stay(3, 10, 0, 1).stay(3, 200, 0, 4).hold(kLip, 0, 212), ""},
        {"a stall let go", RiderFile(true).stay(3, 10, 0, 1).stay(3, 12, 0, 4).hold(kLip, 0, 19), ""},
        {"a stall that does not pop", RiderFile(true).stay(3, 10, 0, 1).stay(3, 13, 0, 4).hold(kLip, 0, 19),
         "line 22 (frame 322): rider 0 still in a stall 4 ticks after the lip button was let go"},
        {"a position gone wrong", RiderFile(true).stay(0, 5).stay(1, 1, 0, 0, "nan").stay(0, 5),
         "line 5 (frame 305): rider 0's position is not finite (50 nan 5)"},
        {"... or past the floats", RiderFile(true).stay(1, 1, 0, 0, "-inf"), "is not finite (0 -inf 5)"},
        {"a rag doll on the floor", RiderFile(true).stay(0, 5).stay(6, 20, 0, 0, "100").stay(0, 5), ""},
        {"... and through it", RiderFile(true).stay(0, 5).stay(6, 20, 0, 0, "100.5").stay(6, 3, 0, 0, "2e4"),
         "line 5 (frame 305): rider 0 in bail fell through the floor (at 50 100.5 5), 23 lines below it"},
        {"a cut file", RiderFile(true).stay(0, 3).cut(), "line 3 does not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string faults = c.file.judge();
        if (!*c.fault)
            EXPECT_EQ(faults, "");
        else
            EXPECT_NE(faults.find(c.fault), std::string::npos) << faults;
    }
    // what a run did: the stays counted, a respawn's jump not ridden
    SeededPlayStats s;
    RiderFile       ride(true);
    ride.stay(0, 11).stay(1, 5).stay(5, 3).stay(6, 20);
    ride.x += 5000;
    ride.stay(0, 10).stay(2, 7).stay(1, 2);
    EXPECT_EQ(ride.judge(&s), "");
    EXPECT_EQ(s.ticks, 58u);
    EXPECT_EQ(s.distance, 560.0);
    EXPECT_EQ(s.entries[0], 2u);
    EXPECT_EQ(s.entries[1], 2u);
    EXPECT_EQ(s.longest[6], 20u);
    EXPECT_EQ(s.longest[0], 11u);
    EXPECT_EQ(s.edgeBails, 0u);
    ride.stay(6, 4);
    EXPECT_EQ(ride.judge(&s), "");
    EXPECT_EQ(s.edgeBails, 1u) << "a bail after a grind";
}

// A few seeds played through the built program, each on its level: each run
// ends as asked, its rider rides (in the air, on an edge, in a bail after it,
// in a manual, in a limb trick's pose) and is never kept in a mode, and its
// recording replays to the same hash lines. Seed 210 on the ride level takes
// its line onto the rail and the wall, seed 1007 the first level's along its
// ledge (a grind), the others their course's onto one.
class SeededPlay : public ::testing::TestWithParam<std::pair<uint64_t, int>> {};

TEST_P(SeededPlay, RidesWithoutAStuckRiderAndReplaysAlike)
{
    const auto [seed, level] = GetParam();
    TempDir                scratch;
    SeededPlayer           player(scratch.path(), sourceDir());
    ASSERT_EQ(player.error(), "");
    const SeededPlayResult r = player.play(seed, level, 120);
    std::string            faults;
    for (const std::string& f : r.faults)
        faults += f + "\n";
    EXPECT_EQ(faults, "") << "seed " << seed << " level " << level;
    const SeededPlayStats& s = r.stats;
    EXPECT_GE(s.ticks, 120u * 30u) << "a tick a frame of the ride";
    EXPECT_GT(s.distance, 5000.0);
    EXPECT_GT(s.entries[1], 0u) << "in the air";
    EXPECT_GT(s.entries[2] + s.entries[3], 0u) << "a grind or a stall";
    EXPECT_GT(s.edgeBails, 0u) << "a bail after one";
    EXPECT_GT(s.entries[4], 0u) << "a manual";
    EXPECT_GT(s.limbTricks, 0u) << "a limb trick's pose";
    if (level == GameFolder::kRideLevel) {
        EXPECT_GT(s.entries[2], 0u) << "the line's grind on the rail";
        EXPECT_GT(s.entries[3], 0u) << "the line's stall on the wall";
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeededPlay,
                         ::testing::Values(std::pair<uint64_t, int>{1007, 0}, std::pair<uint64_t, int>{1001, 4},
                                           std::pair<uint64_t, int>{1002, 5}, std::pair<uint64_t, int>{210, 1}),
                         [](const auto& info) {
                             return "seed" + std::to_string(info.param.first) + "level" +
                                    std::to_string(info.param.second);
                         });

// A seed that plays a cycle: a short ride, back to the menus, the level
// again; the second level's ride is the same keys' ride in a run's only
// level, and both starts had the whole motion table.
TEST(SeededPlayCycle, TheSecondLevelRidesAsAFirstLevel)
{
    ASSERT_TRUE(seededPlayCycles(3));
    TempDir                scratch;
    SeededPlayer           player(scratch.path(), sourceDir());
    ASSERT_EQ(player.error(), "");
    const SeededPlayResult r = player.playCycle(3, 3, 60);
    std::string            faults;
    for (const std::string& f : r.faults)
        faults += f + "\n";
    EXPECT_EQ(faults, "");
    EXPECT_GE(r.stats.ticks, 60u * 30u) << "the second level's ride";
    EXPECT_GT(r.stats.entries[1], 0u) << "in the air";
}

// Seeds played again at their length (the keys depend on it) that bail
// beside the walls at the courses' edge, where the respawn after it once put
// the rider on a wall's top, from which he rolled off the world (the seeds
// the campaigns kept for it, drawn again for the key mix and the riding of
// today).
struct KeptSeed {
    uint64_t seed;
    int      level, seconds;
};
void PrintTo(const KeptSeed& k, std::ostream* out) { *out << "seed " << k.seed << " level " << k.level; }
class SeededPlayKept : public ::testing::TestWithParam<KeptSeed> {};

TEST_P(SeededPlayKept, BailsBesideTheWallsAndStaysOnTheCourse)
{
    const KeptSeed k = GetParam();
    TempDir        scratch;
    SeededPlayer   player(scratch.path(), sourceDir());
    ASSERT_EQ(player.error(), "");
    const SeededPlayResult r = player.play(k.seed, k.level, k.seconds);
    long                   bad = 0;
    const std::vector<SeededRiderLine> lines = seededPlayRiderLines(readFile(r.dir + "/play.hash.rider"), &bad);
    ASSERT_GE(lines.size(), 30u * uint32_t(k.seconds));
    bool wallBail = false;
    for (const SeededRiderLine& l : lines)
        wallBail |= l.mode == 6 && std::max(std::fabs(l.position[0]), std::fabs(l.position[2])) > 31500.0f;
    EXPECT_TRUE(wallBail) << "a bail beside the walls";
    std::string faults;
    for (const std::string& f : r.faults)
        faults += f + "\n";
    EXPECT_EQ(faults, "") << "seed " << k.seed << " level " << k.level;
}

INSTANTIATE_TEST_SUITE_P(Kept, SeededPlayKept, ::testing::Values(KeptSeed{1025, 5, 180}, KeptSeed{1008, 8, 180}),
                         [](const auto& info) {
                             return "seed" + std::to_string(info.param.seed) + "level" +
                                    std::to_string(info.param.level);
                         });
