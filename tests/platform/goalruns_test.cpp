// Whole-program career runs that complete goals: headless, on the fast
// clock, scripted keys, each recorded and replayed to the same hash lines.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "support/fastclock.h"
#include "support/gamefolder.h"
#include "support/imagergba.h"
#include "support/processrun.h"
#include "support/recordedrunsuite.h"
#include "support/saveimage.h"
#include "support/tempdir.h"

namespace {
// A career game: the main menu's first entry, the rider, bike and style
// stages, right to the level, the mode intro and the goal list closed. The
// ride's keys count from kRide, on levels past the third later by the
// further rights their menu takes.
constexpr int kRide = 300;
int rideFrom(int level) { return kRide + 16 * std::max(0, level - 2); }
std::string careerKeys(int level)
{
    std::string keys = "f6:enter,f70:enter,f80:enter,f90:enter";
    for (int i = 0; i < level; i++)
        keys += ",f" + std::to_string(100 + 16 * i) + ":right";
    const int shift = level > 1 ? 16 * (level - 1) : 0;
    keys += ",f" + std::to_string(126 + shift) + ":enter";
    keys += ",f" + std::to_string(210 + shift) + ":enter";
    keys += ",f" + std::to_string(260 + shift) + ":enter";
    return keys;
}

using GoalRun = RecordedRun;

class GoalRuns : public RecordedRunSuite {
protected:
    // The save of the options with every level open, and the first rider on
    // `level` at goal set `set`, the sets before it done.
    std::string saveAt(int level, int set)
    {
        std::string save = everyLevelOpen();
        if (save.size() != SaveImage::kSize)
            return save;
        setGoals(save, level, set);
        // bests no ride beats: the run's end goes on without a name entry
        for (int entry = 0; entry < 24; entry++)
            for (uint32_t b = 0; b < 4; b++)
                save[SaveImage::score(level, entry, b)] = char(b == 2 ? 0x40 : 0);
        return save;
    }
    static void setGoals(std::string& save, int level, int set)
    {
        for (int s = 0; s < set; s++)
            for (int g = 0; g < 4; g++)
                save[goalByte(level, s, g)] = char(0x80);
        save[SaveImage::career(0, goals(level) + 1)] = char(set);
    }
    // A career level's goal record in the save: spare, set, done, then per
    // set four goals of a status byte and two of condition nibbles.
    static uint32_t goals(int level) { return 7 + 39 * uint32_t(level); }
    static uint32_t goalByte(int level, int set, int goal, int byte = 0)
    {
        return SaveImage::career(0, goals(level) + 3 + 12 * uint32_t(set) + 3 * uint32_t(goal) + uint32_t(byte));
    }
    static int condStatus(const std::string& save, int level, int set, int goal, int cond)
    {
        const uint8_t b = uint8_t(save[goalByte(level, set, goal, 1 + cond / 2)]);
        return ((cond & 1) ? b >> 4 : b) & 7;
    }
};
}  // namespace


namespace {
// Rides of a career level (its rider starting by the origin, facing +x) that meet one
// condition of the goal set opened, or miss it; the run is played to its end,
// which writes the save.
struct GoalCase {
    const char* what;
    int         level, set, goal, cond;
    const char* ride;      // keys after the career's, frames from kRide
    int         status;    // the condition's status in the save
    uint8_t     goalByte;  // the goal's status byte
    const char* said;      // what the program's log says of the ride, or null
    float       past[2] = {0, 0};  // where the rider passes within 150, x z (0 0: anywhere)
};
void PrintTo(const GoalCase& c, std::ostream* os) { *os << c.what; }

const GoalCase kGoalCases[] = {
    // faces tagged 130 and 131 side by side from x 1000 on: a hop over their seam
    {"a jump from one tagged face to the other", 0, 1, 1, 0, "f0:up*150,f60:d*10", 5, 0xC0 | 1, "mode 1 state 1 at (1927"},
    {"a hop taking off on the second face", 0, 1, 1, 0, "f0:up*150,f80:d*10", 0, 0, "mode 1 state 1 at (2739"},
    // a breakable wall along the way's left: steered into, it breaks
    {"a breakable struck", 2, 2, 2, 1, "f0:up*300,f30:left*20", 5, 1, "props broken 1"},
    {"a breakable missed", 2, 2, 2, 1, "f0:up*300", 0, 0, nullptr},
    // the ledge tagged 110 along x at z 3000 from x 4000: steered onto its line, hopped onto it
    {"a grind on the tagged ledge", 0, 0, 1, 0, "f0:up*150,f5:left*45,f105:right*45,f130:d*10,f136:e*40", 5, 0xC0 | 1,
     "mode 2 state 4 at (4000"},
    // down twice in the air and held into the landing
    {"a manual in its area", 2, 1, 0, 1, "f0:up*30,f32:d*10,f38:down*2,f42:down*2,f46:down*40", 5, 1, "mode 4 state 0"},
    {"a hop landed without one", 2, 1, 0, 1, "f0:up*30,f32:d*10,f38:up*2,f42:up*2,f46:up*40", 0, 0, nullptr},
    // the prop of type 3 at (2000, -8000): steered at it, and steered past it
    {"a prop of the type touched", 0, 0, 2, 2, "f0:up*380,f5:right*96", 5, 1, nullptr, {2000, -8000}},
    {"a prop of the type passed", 0, 0, 2, 2, "f0:up*380,f5:right*100", 0, 0, nullptr, {1675, -8000}},
    // the prop of type 5 at (2000, -6750), 80 high: hopped over on the rise, or
    // hopped early so that the fall meets its top, which cancels the jump
    {"a prop of the type jumped over", 2, 1, 2, 0, "f0:up*500,f5:right*97,f203:d*10", 5, 0xC0 | 1, nullptr,
     {2000, -6750}},
    {"a prop of the type landed on", 2, 1, 2, 0, "f0:up*500,f5:right*97,f198:d*10", 0, 0, "mode 5 state 1 at (1947, -198",
     {2000, -6750}},
    // the trick goals' launch pads: turned round standing, pedalled onto the
    // pad, a direction and the first trick button in the air; a trick lasts
    // its start and end motions, and the next one opens a combo entry of its
    // own only after it
    {"a trick landed in its area", 2, 0, 0, 0, "f0:left*20,f22:up*96,f125:up+right,f127:s", 5, 0xC0 | 1,
     "tricks 1 grinds", {-2000, 3200}},
    {"a trick still going at the landing", 2, 0, 0, 0, "f0:left*20,f22:up*96,f155:up+right,f157:s", 2, 0, "falls 1",
     {-2000, 3200}},
    // the combo goal's two pads, the second throwing higher: three tricks in one air
    {"three air tricks in a combo", 2, 2, 0, 0,
     "f0:left*37,f39:up*28,f93:up+right,f95:s,f139:down+right,f141:s,f185:right,f187:s", 5, 1, "tricks 3 grinds"},
    {"two air tricks in a combo", 2, 2, 0, 0, "f0:left*37,f39:up*28,f93:up+right,f95:s,f139:down+right,f141:s", 0, 0,
     "tricks 2 grinds"},
    // the run's score past the level's third goal's (the same three tricks), or short of it with two
    {"a run score past the goal's", 2, 0, 3, 0,
     "f0:left*37,f39:up*28,f93:up+right,f95:s,f139:down+right,f141:s,f185:right,f187:s", 5, 0xC0 | 1,
     "tricks 3 grinds"},
    {"a run score short of the goal's", 2, 0, 3, 0, "f0:left*37,f39:up*28,f93:up+right,f95:s,f139:down+right,f141:s", 0,
     0, "tricks 2 grinds"},
    // the ride level's face tagged 300 from x 1000 to 1800: a manual, a trick, rolled on it
    {"a manual on the tagged face", 1, 0, 0, 0, "f0:up*24,f26:d*4,f31:down*2,f35:down*2,f39:down*40", 5, 0xC0 | 1,
     "manuals 1", {1400, 0}},
    {"a manual past the tagged face", 1, 0, 0, 0, "f0:up*30,f32:d*10,f38:down*2,f42:down*2,f46:down*40", 2, 0,
     "manuals 1", {2000, 0}},
    // ahead of the start and right of its way, the faces tagged 630 and 631
    // with a launch pad between: hopped from the first onto it, up+right's
    // trick over it, or up+left's
    {"a jump between the faces with the trick", 5, 1, 1, 0,
     "f0:up*150,f10:right*40,f68:left*40,f163:d*2,f168:up+right,f170:s", 5, 0xC0 | 1, nullptr, {8000, -1000}},
    {"a jump between the faces with another trick", 5, 1, 1, 0,
     "f0:up*150,f10:right*40,f68:left*40,f163:d*2,f168:up+left,f170:s", 0, 0, nullptr, {8000, -1000}},
    // the faces tagged 340 and 341 along +z at x -4000: ridden to, braked, turned
    // standing, pedalled north and hopped onto the pad; turning right all the
    // air long makes four half turns, a shorter turn three
    {"a jump between the faces with the spin", 2, 2, 0, 1,
     "f0:left*30,f32:up*94,f128:down*30,f160:right*15,f176:up*140,f316:d*2,f319:r*62", 5, 1, nullptr, {-4250, 8000}},
    {"a jump between the faces a half turn short", 2, 2, 0, 1,
     "f0:left*30,f32:up*94,f128:down*30,f160:right*15,f176:up*140,f316:d*2,f319:r*50", 0, 0, nullptr, {-4250, 8000}},
    // the ledges tagged 550 and 551 in line along x at z -2000, a gap between:
    // ground on the first with the grind button held off its end onto the
    // second, or let go on the way
    {"a grind from one tagged edge to the other", 4, 2, 1, 0,
     "f0:up*150,f5:right*44,f95:left*40,f131:d*6,f137:e*80", 5, 1, "mode 2 state 4 at (6150"},
    {"a grind let go before the other edge", 4, 2, 1, 0, "f0:up*150,f5:right*44,f95:left*40,f131:d*6,f137:e*50", 0, 0,
     "mode 2 state 4 at (4344"},
    // the rail prop of type 7 along x at (8000, 2750): hopped onto with the
    // grind button held, or rolled along its top without
    {"a grind on the rail prop", 4, 2, 1, 1, "f0:up*250,f5:left*44,f95:right*42,f200:d*6,f206:e*60", 5, 1,
     "mode 2 state 4 at (7400", {8000, 2750}},
    {"a roll along the rail prop's top", 4, 2, 1, 1, "f0:up*250,f5:left*44,f95:right*42,f200:d*6", 0, 0,
     "mode 0 state 0 at (7691, -70", {8000, 2750}},
    // the slab prop of type 10 at (500, 2650), short of the wall behind it:
    // ridden north, braked, turned standing, pedalled across it (or beside
    // it) and hopped after, whose landing confirms the ride on it
    {"a roll across the slab prop", 5, 1, 2, 1, "f0:left*15,f17:up*63,f80:down*40,f120:right*15,f136:up*60,f189:d*6", 5,
     1, nullptr, {500, 2650}},
    {"a roll beside the slab prop", 5, 1, 2, 1, "f0:left*15,f17:up*50,f67:down*40,f120:right*15,f136:up*60,f189:d*6", 0,
     0, nullptr, {500, 2200}},
};

// The keys' text with every frame moved on by `by`.
std::string shifted(const std::string& keys, int by)
{
    std::string out;
    for (size_t at = 0; at < keys.size();) {
        size_t end = keys.find(',', at);
        if (end == std::string::npos)
            end = keys.size();
        const std::string e = keys.substr(at, end - at);
        const size_t      colon = e.find(':');
        out += (out.empty() ? "f" : ",f") + std::to_string(std::atoi(e.c_str() + 1) + by) + e.substr(colon);
        at = end + 1;
    }
    return out;
}
}  // namespace

// Each kind of goal completion from the ride itself: the condition's status
// and the goal's byte in the save the run's end writes, replayed alike.
class GoalRides : public GoalRuns, public ::testing::WithParamInterface<GoalCase> {};

TEST_P(GoalRides, TheRideMeetsTheConditionOrNot)
{
    const GoalCase& c = GetParam();
    const std::string save = saveAt(c.level, c.set);
    ASSERT_EQ(save.size(), size_t(SaveImage::kSize));
    const GoalRun r = played(save, careerKeys(c.level) + "," + shifted(c.ride, rideFrom(c.level)), 4100);
    ASSERT_NE(r.log.find("shell mode 1 step 0, screen 10"), std::string::npos) << "the run ended";
    if (c.said) {
        EXPECT_NE(r.log.find(c.said), std::string::npos) << r.log.substr(r.log.find("simhash: per-tick"));
    }
    if (c.past[0] != 0 || c.past[1] != 0) {
        float nearest = 1e9f;
        for (size_t at = 0; at < r.rider.size();) {
            unsigned line, frame, mode, sub, phase;
            float    x, y, z;
            if (sscanf(r.rider.c_str() + at, "%u %u %u %u %u %f %f %f", &line, &frame, &mode, &sub, &phase, &x, &y, &z) == 8)
                nearest = std::min(nearest, std::hypot(x - c.past[0], z - c.past[1]));
            const size_t end = r.rider.find('\n', at);
            at = end == std::string::npos ? r.rider.size() : end + 1;
        }
        EXPECT_LT(nearest, 150.0f) << "the ride went by";
    }
    ASSERT_EQ(r.save.size(), size_t(SaveImage::kSize)) << "the run's end wrote the save";
    EXPECT_EQ(condStatus(r.save, c.level, c.set, c.goal, c.cond), c.status);
    EXPECT_EQ(uint8_t(r.save[goalByte(c.level, c.set, c.goal)]), c.goalByte);
}
INSTANTIATE_TEST_SUITE_P(Kinds, GoalRides, ::testing::ValuesIn(kGoalCases),
                         [](const ::testing::TestParamInfo<GoalCase>& i) {
                             // the case's words joined, each capitalised
                             std::string name;
                             bool        up = true;
                             for (const char* p = i.param.what; *p; p++) {
                                 if (std::isalnum(uint8_t(*p)))
                                     name += up ? char(std::toupper(uint8_t(*p))) : *p;
                                 up = !std::isalnum(uint8_t(*p));
                             }
                             return name;
                         });

// The set's last goal met in the ride: its rewards open at the run's end,
// and when the group's other two levels are past the same set, the group's
// reward opens levels up to the fourth; the save keeps the set done and the
// levels opened (with the rider's new-level mark), or, with one of the other
// two short of it, the levels as they were.
TEST_F(GoalRuns, TheSetsLastGoalGrantsItsUnlockAndTheSaveKeepsIt)
{
    for (const bool groupDone : {true, false}) {
        SCOPED_TRACE(groupDone ? "the group past the set" : "the third level short of it");
        std::string save = saveAt(0, 1);
        ASSERT_EQ(save.size(), size_t(SaveImage::kSize));
        for (int g : {0, 2, 3})
            save[goalByte(0, 1, g)] = char(0x80);
        setGoals(save, 1, 2);
        setGoals(save, 2, groupDone ? 2 : 1);
        save[SaveImage::career(0, 4)] = 1;  // the first level alone open
        SaveImage before;
        before.bytes = save;
        const uint32_t flags = before.u32At(SaveImage::career(0, 0));
        ASSERT_EQ(flags & 0x100u, 0u);

        const GoalRun r = played(save, careerKeys(0) + "," + shifted("f0:up*150,f60:d*10", kRide) + ",f3900:enter,f3960:enter", 4100);
        const size_t rewards = r.log.find("shell mode 1 step 0, screen 16");
        ASSERT_NE(rewards, std::string::npos) << r.log.substr(r.log.find("simhash: per-tick"));
        EXPECT_NE(r.log.find("shell mode 1 step 0, screen 10", rewards), std::string::npos) << "the end menu after";
        SaveImage after;
        after.bytes = r.save;
        ASSERT_EQ(after.bytes.size(), size_t(SaveImage::kSize)) << "the rewards' close wrote the save";
        EXPECT_EQ(after.u8At(SaveImage::career(0, goals(0) + 2)), 4) << "the set's four goals done";
        EXPECT_EQ(after.u8At(goalByte(0, 1, 1)) & 0x80, 0x80) << "the ridden goal done";
        EXPECT_EQ(after.u8At(SaveImage::career(0, 4)), groupDone ? 4 : 1) << "the levels open";
        EXPECT_EQ(after.u32At(SaveImage::career(0, 0)), groupDone ? flags | 0x100u : flags) << "the new-level mark";
    }
}

// Under the GPU: on the level's second set, whose jump goal's area holds the
// start, the goal is announced as the ride begins and its faces ahead are
// marked, blinking in the set's red: between two frames of the standing
// rider the marks' pixels change by red alone. (With no goal announced, the
// same two frames differ by no red at all.)
TEST_F(GoalRuns, TheAnnouncedGoalsMarkersBlinkInItsSetsColour)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (the test runner starts Xvfb)";
    if (!haveMagick())
        GTEST_SKIP() << "needs ImageMagick to read the screenshot";
    constexpr int kFirst = 300, kSecond = 312;  // the goal announced at the ride's start
    // a small picture: software rendering on a loaded machine stays well inside the test's time
    constexpr int     kW = 320, kH = 240;
    const std::string small = bin.write("small.ini", "[video]\nfullscreen = 0\nwidth = " + std::to_string(kW) +
                                                         "\nheight = " + std::to_string(kH) + "\ninterpolate = 0\n");
    game.write("save/SAVE.DAT", saveAt(0, 1));
    const std::string shot = bin.file("shot%d.bmp");
    const ProcessRun  r    = runProgram(
        exe, game.path(),
        withFastClock({"VSL_CONFIG=" + small, "VSL_QUIT_FRAMES=" + std::to_string(kSecond + 1),
                       "VSL_TIME_BASE=0x40000000", "VSL_KEYS=" + careerKeys(0), "VSL_SHOT=" + shot,
                       "VSL_SHOT_FRAME=" + std::to_string(kFirst) + "," + std::to_string(kSecond),
                       "VSL_SIM_HASH=" + bin.file("shots.txt"), "VSL_SIM_TRACE=1", "VSL_GPU"}),
        {}, nullptr, 50000);
    ASSERT_EQ(r.code, 0) << r.output;
    const std::string log = readFile(bin.file("OpenVastrel.log"));
    ASSERT_NE(log.find("shell mode 0 step 0, screen 0"), std::string::npos) << "the ride began\n" << log;
    const std::vector<uint8_t> a = magickRgba(bin.file("shot" + std::to_string(kFirst) + ".bmp"));
    const std::vector<uint8_t> b = magickRgba(bin.file("shot" + std::to_string(kSecond) + ".bmp"));
    ASSERT_EQ(a.size(), size_t(kW * kH * 4)) << log;
    ASSERT_EQ(b.size(), a.size()) << log;
    int blinked = 0;
    for (size_t p = 0; p < a.size(); p += 4) {
        const int r = std::abs(a[p] - b[p]), g = std::abs(a[p + 1] - b[p + 1]), bl = std::abs(a[p + 2] - b[p + 2]);
        blinked += r >= 0x18 && r > 2 * g && r > 2 * bl;
    }
    EXPECT_GT(blinked, kW * kH / 50) << "the marks blink in red";
}

// An edge goal's markers stay on its own edges through a grind. On the first
// level's third set the goal from the edges tagged 150 (one ledge) to those
// tagged 151 (the next ledge along x) is announced in its area; the ride
// turns round to come back along the ledges and grinds the first one, which
// leaves the goal announced. The debug print names the markers whenever they
// change: they are the goal's four edges, the second ledge's listed first,
// before the grind and after it, until the run leaves the goal's area.
TEST_F(GoalRuns, AnEdgeGoalsMarkersStayOnItsOwnEdgesThroughAGrind)
{
    EnvVar            debug("VSL_DEBUG_OUTPUT", "1");
    const std::string save = saveAt(0, 2);
    ASSERT_EQ(save.size(), size_t(SaveImage::kSize));
    const char* ride = "f0:up*600,f5:left*16,f190:right*198,f464:d*10,f470:e*40";
    const GoalRun r  = played(save, careerKeys(0) + "," + shifted(ride, kRide), 1000);

    // the grind: on the first ledge's top, between its ends
    const size_t grind = r.log.find("rider 0 mode 2 state 4 at (");
    ASSERT_NE(grind, std::string::npos) << r.log.substr(r.log.find("simhash: per-tick"));
    int x = 0, y = 0, z = 0;
    ASSERT_EQ(sscanf(r.log.c_str() + grind, "rider 0 mode 2 state 4 at (%d, %d, %d)", &x, &y, &z), 3);
    EXPECT_TRUE(x > 2250 && x < 3850 && z == -3480) << x << " " << z;
    const size_t after = r.log.find("simhash: line", grind);  // the grind's end
    ASSERT_NE(after, std::string::npos);

    // the markers as printed: each block of lines up to the next line of another kind
    const std::vector<std::string> goal = {
        "edge 151 (4150, -40, -3520) to (5750, -40, -3520)", "edge 151 (5750, -40, -3480) to (4150, -40, -3480)",
        "edge 150 (2250, -40, -3520) to (3850, -40, -3520)", "edge 150 (3850, -40, -3480) to (2250, -40, -3480)"};
    struct Block {
        size_t                   at;
        std::vector<std::string> marks;  // empty: "none"
    };
    std::vector<Block> blocks;
    for (size_t at = r.log.find("OutputDebugString: goal marker"); at != std::string::npos;
         at = r.log.find("OutputDebugString: goal marker", at + 1)) {
        const size_t      end  = r.log.find('\n', at);
        const std::string line = r.log.substr(at, end - at);
        int               n    = -1;
        char              what[128] = "";
        if (line == "OutputDebugString: goal markers: none") {
            blocks.push_back({at, {}});
        } else if (sscanf(line.c_str(), "OutputDebugString: goal marker %d: %127[^\n]", &n, what) == 2) {
            if (n == 0 || blocks.empty() || blocks.back().marks.empty())
                blocks.push_back({at, {}});
            blocks.back().marks.push_back(what);
        }
    }
    const Block* before = nullptr;
    const Block* gone   = nullptr;  // the markers' end after the grind
    for (const Block& b : blocks) {
        if (b.at < grind && !b.marks.empty())
            before = &b;
        if (b.at > grind && b.marks.empty() && !gone)
            gone = &b;
        if (b.at > grind && !gone) {
            EXPECT_EQ(b.marks, goal) << "while the grind lasted or after it";
        }
    }
    ASSERT_NE(before, nullptr) << "the goal was announced before the grind";
    EXPECT_EQ(before->marks, goal);
    ASSERT_NE(gone, nullptr);
    EXPECT_GT(gone->at, after) << "the markers outlasted the grind";
}
