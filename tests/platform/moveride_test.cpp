// Rides of the built program into the moves and props no other ride makes:
// a manual, a limb trick with its pose, switches thrown (free, and timed to
// the end of their time) and a pushable pushed. Headless, on the fast clock,
// scripted keys; each run's recording replays to the same hash lines and the
// same lines of the log. What happened is read from the program's own log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/gamefolder.h"
#include "support/gamelevels.h"
#include "support/gameswitches.h"
#include "support/seededplay.h"
#include "support/seededridesuite.h"
#include "support/tempdir.h"

namespace {

// The simulation hash's own lines of a log, in order.
std::vector<std::string> hashLogLines(const std::string& log)
{
    std::vector<std::string> out;
    for (size_t at = log.find("simhash: line "); at != std::string::npos; at = log.find("simhash: line ", at + 1))
        out.push_back(log.substr(at, log.find('\n', at) - at));
    return out;
}

struct ModeLine {
    unsigned line, mode, state;
    float    x, y, z;
    unsigned score, tricks, grinds, stalls, falls, manuals, modifiers;
};
struct LimbLine {
    unsigned line;
    int      trick;
    unsigned pose, state, aimed;
};
struct PropLine {
    unsigned line;
    int      slot;
    unsigned state, flags, toggle;
    float    x, y, z;
};
struct Said {
    std::vector<ModeLine> modes;
    std::vector<LimbLine> limbs;
    std::vector<PropLine> props;
    std::string           text;  // the lines, for a failure's message
};

Said said(const std::string& log)
{
    Said s;
    for (const std::string& l : hashLogLines(log)) {
        s.text += l + "\n";
        ModeLine m;
        LimbLine b;
        PropLine p;
        if (std::sscanf(l.c_str(),
                        "simhash: line %u: rider 0 mode %u state %u at (%f, %f, %f), score %u, tricks %u grinds %u "
                        "stalls %u falls %u manuals %u modifiers %u",
                        &m.line, &m.mode, &m.state, &m.x, &m.y, &m.z, &m.score, &m.tricks, &m.grinds, &m.stalls,
                        &m.falls, &m.manuals, &m.modifiers) == 13)
            s.modes.push_back(m);
        else if (std::sscanf(l.c_str(), "simhash: line %u: rider 0 limb trick %d pose %x in state %u, limbs aimed %x",
                             &b.line, &b.trick, &b.pose, &b.state, &b.aimed) == 5)
            s.limbs.push_back(b);
        else if (std::sscanf(l.c_str(), "simhash: line %u: prop %d state %u flags %u toggle %u at (%f, %f, %f)",
                             &p.line, &p.slot, &p.state, &p.flags, &p.toggle, &p.x, &p.y, &p.z) == 8)
            s.props.push_back(p);
    }
    return s;
}

// A career game on level 0-5: the main menu's first entry, the rider, bike
// and style stages, right to the level, the mode intro and the goal list
// closed; then the presses (frames counted from the ride's first) for
// `seconds` of game time.
SeededKeys careerKeys(int level, const std::vector<SeededPress>& presses, int seconds)
{
    SeededKeys k;
    k.script = "f6:enter,f70:enter,f80:enter,f90:enter";
    for (int i = 0; i < level; i++)
        k.script += ",f" + std::to_string(100 + 16 * i) + ":right";
    const uint32_t at = 126 + 16 * uint32_t(level);
    k.script += ",f" + std::to_string(at) + ":enter,f" + std::to_string(at + 84) + ":enter,f" +
                std::to_string(at + 134) + ":enter";
    k.rideFrom = at + 174;
    k.frames   = k.rideFrom + uint32_t(seconds) * 30;
    k.held.assign(k.frames, 0);
    const char* const names[10] = {"up", "down", "left", "right", "d", "e", "s", "f", "w", "r"};
    for (const SeededPress& p : presses) {
        std::string keys;
        for (int b = 0; b < 10; b++)
            if (p.keys & (1u << b))
                keys += (keys.empty() ? "" : "+") + std::string(names[b]);
        k.script += ",f" + std::to_string(k.rideFrom + p.at) + ":" + keys + "*" + std::to_string(p.frames);
        for (uint32_t i = k.rideFrom + p.at; i < k.rideFrom + p.at + p.frames && i < k.frames; i++)
            k.held[i] |= p.keys;
    }
    return k;
}

class MoveRide : public SeededRideSuite {
protected:
    // The run's log lines; its faults (a stuck rider, a replay apart) fail the
    // test. Its rider lines in *rider when asked for.
    Said ride(const char* name, int level, const SeededKeys& keys, std::vector<SeededRiderLine>* rider = nullptr)
    {
        const SeededPlayResult r = playChecked(name, level, keys);
        const std::string log = readFile(r.dir + "/play.log");
        if (rider) {
            long bad = 0;
            *rider   = seededPlayRiderLines(readFile(r.dir + "/play.hash.rider"), &bad);
            EXPECT_EQ(bad, -1) << r.dir;
        }
        // what the log says of the run is said again by its replay
        EXPECT_EQ(hashLogLines(readFile(r.dir + "/replay.log")), hashLogLines(log)) << r.dir;
        return said(log);
    }
    Said ride(const char* name, int level, const std::vector<SeededPress>& presses, int seconds)
    {
        return ride(name, level, seededScriptKeys(level, presses, seconds));
    }
};

// The limbs a pose aims (bit 0 left arm, 1 right arm, 2 left leg, 3 right leg).
unsigned limbsOf(unsigned pose)
{
    const struct {
        unsigned bits, limb;
    } kAims[] = {{1u << 0 | 3u << 6 | 1u << 11 | 1u << 13 | 1u << 15, 1},
                 {1u << 1 | 7u << 6 | 1u << 12 | 1u << 14 | 1u << 16, 2},
                 {1u << 2 | 1u << 17, 4},
                 {1u << 3 | 1u << 18, 8}};
    unsigned out = 0;
    for (const auto& a : kAims)
        out |= pose & a.bits ? a.limb : 0;
    return out;
}

const ModeLine* firstMode(const Said& s, unsigned mode, unsigned from = 0)
{
    for (const ModeLine& m : s.modes)
        if (m.mode == mode && m.line >= from)
            return &m;
    return nullptr;
}

// A hop, then down twice in the air and held: the nose comes up, the back
// wheel lands first on level ground and the rider rides on it, a manual the
// combo banks.
TEST_F(MoveRide, DownTwiceInAHopLandsInAManual)
{
    const Said s = ride("manual", GameFolder::kRideLevel,
                        {{0, kSeedKeyUp, 28}, {28, kSeedKeyJump, 6}, {34, kSeedKeyDown, 2}, {38, kSeedKeyDown, 30}}, 8);
    const ModeLine* manual = firstMode(s, 4);
    ASSERT_NE(manual, nullptr) << s.text;
    // straight from the air, no landing between
    const ModeLine* before = manual - 1;
    ASSERT_GE(before, s.modes.data()) << s.text;
    EXPECT_EQ(before->mode, 1u) << s.text;
    const ModeLine& last = s.modes.back();
    EXPECT_EQ(last.manuals, 1u) << s.text;
    EXPECT_GT(last.score, 0u) << s.text;
    EXPECT_EQ(last.falls, 0u) << s.text;
}

// Off the launch pad, a trick, then the second trick button with a direction:
// the trick takes a limb trick, whose pose aims the limbs its mask names while
// the rider flies; he lands clean and the combo banks the trick with its
// modifier. The first trick's direction picks the pose: a foot to the bike's
// back wheel, the feet out from where the rider's own feet are, a hand to the
// seat, the bars turned with both hands on the grips.
struct LimbCase {
    const char* name;
    uint16_t    first;  // the first trick button's direction, 0 none
    unsigned    pose;   // the mask the trick set gives that trick and down-left
};

class LimbRide : public MoveRide, public ::testing::WithParamInterface<LimbCase> {};

TEST_P(LimbRide, SecondButtonInATrickPosesTheLimbs)
{
    const LimbCase& c = GetParam();
    const Said      s = ride(c.name, kGameLaunchLevel,
                             {{0, kSeedKeyUp, 44},
                              {45, uint16_t(c.first | kSeedKeyTrick), 2},
                              {50, kSeedKeyDown | kSeedKeyLeft | kSeedKeyLimb, 3},
                              {120, kSeedKeyUp, 60},
                              {200, kSeedKeyJump, 4}},
                             10);
    const LimbLine* posed = nullptr;
    for (const LimbLine& l : s.limbs)
        if (l.trick >= 0 && !posed)
            posed = &l;
    ASSERT_NE(posed, nullptr) << s.text;
    ASSERT_EQ(posed->pose, c.pose) << s.text;
    EXPECT_EQ(posed->state, 1u) << "in the air\n" << s.text;
    EXPECT_EQ(posed->aimed & limbsOf(posed->pose), limbsOf(posed->pose)) << s.text;
    // the pose ends with the air
    const ModeLine* landed = firstMode(s, 5, posed->line);
    ASSERT_NE(landed, nullptr) << s.text;
    EXPECT_EQ(firstMode(s, 6), nullptr) << s.text;
    bool off = false;
    for (const LimbLine& l : s.limbs)
        off |= l.line >= posed->line && l.line <= landed->line && l.trick < 0;
    EXPECT_TRUE(off) << s.text;
    const ModeLine& last = s.modes.back();
    EXPECT_EQ(last.tricks, 1u) << s.text;
    EXPECT_EQ(last.modifiers, 1u) << s.text;
}

INSTANTIATE_TEST_SUITE_P(
    LaunchPad, LimbRide,
    ::testing::Values(LimbCase{"footToBackWheel", kSeedKeyUp, 1u << 17},
                      LimbCase{"feetOut", kSeedKeyDown | kSeedKeyRight, 1u << 2 | 1u << 3},
                      LimbCase{"handToSeat", kSeedKeyUp | kSeedKeyLeft, 1u << 11},
                      LimbCase{"barsTurned", 0, 1u << 6}),
    [](const ::testing::TestParamInfo<LimbCase>& i) { return std::string(i.param.name); });

// Off the high launch pad, a trick with up, then in its end motion another
// with down: two tricks of one jump, banked as two entries. Riding on with no
// key held, the pedalling that stops at top speed starts again below it.
TEST_F(MoveRide, TwoTricksOfAJumpBankTwiceAndPedallingResumes)
{
    constexpr uint32_t kChainAt = 72, kHopAt = 420;  // frames of the ride
    const SeededKeys keys = seededScriptKeys(kGameHighLaunchLevel,
                                             {{0, kSeedKeyUp, 44},
                                              {37, kSeedKeyUp | kSeedKeyTrick, 2},
                                              {kChainAt, kSeedKeyDown | kSeedKeyTrick, 2},
                                              {kHopAt, kSeedKeyJump, 4}},
                                             16);
    std::vector<SeededRiderLine> lines;
    const Said                   s = ride("chain", kGameHighLaunchLevel, keys, &lines);
    // one flight, two first-button tricks in it (sub-step 1): the second
    // begun in the end motion (phase 3) of the first
    const ModeLine* air = firstMode(s, 1);
    ASSERT_NE(air, nullptr) << s.text;
    const ModeLine* landed = firstMode(s, 5, air->line);
    ASSERT_NE(landed, nullptr) << s.text;
    std::string steps;
    for (const SeededRiderLine& l : lines) {
        const std::string step = std::to_string(l.sub) + std::to_string(l.phase) + " ";
        if (l.line >= air->line && l.line < landed->line &&
            (steps.size() < step.size() || steps.compare(steps.size() - step.size(), step.size(), step) != 0))
            steps += step;
    }
    EXPECT_EQ(steps.substr(0, 15), "01 12 13 12 13 ") << steps << "\n" << s.text;
    // the hop after the ride logs the banked combo
    const ModeLine* hop = firstMode(s, 1, landed->line);
    ASSERT_NE(hop, nullptr) << s.text;
    EXPECT_EQ(hop->tricks, 2u) << s.text;
    EXPECT_EQ(hop->falls, 0u) << s.text;
    // from the landing to the hop's key no key is held: the rider pedals (1)
    // and coasts (0) by turns, pedalling again after a coast that followed pedalling
    std::string subs;
    for (const SeededRiderLine& l : lines)
        if (l.line > landed->line && l.mode == 0 && l.frame < keys.rideFrom + kHopAt) {
            ASSERT_EQ(keys.held[l.frame], 0) << "frame " << l.frame;
            if (subs.empty() || subs.back() != char('0' + l.sub))
                subs += char('0' + l.sub);
        }
    EXPECT_NE(subs.find("101"), std::string::npos) << subs << "\n" << s.text;
}

// A prop's lines from the one naming where it stands, in order.
std::vector<PropLine> propAt(const Said& s, float x, float z)
{
    int slot = -1;
    for (const PropLine& p : s.props)
        if (slot < 0 && p.line == 0 && std::fabs(p.x - x) < 1 && std::fabs(p.z - z) < 1)
            slot = p.slot;
    std::vector<PropLine> out;
    for (const PropLine& p : s.props)
        if (p.slot == slot)
            out.push_back(p);
    return out;
}

std::string states(const std::vector<PropLine>& lines)
{
    std::string out;
    for (const PropLine& p : lines)
        out += (out.empty() ? "" : " ") + std::to_string(p.state);
    return out;
}

// Pedalled into the ride level's door, its pushable: the bike is not stopped
// by it, and it slides on ahead of him, slows and stops.
TEST_F(MoveRide, PedalledIntoThePushableSlidesIt)
{
    const Said                  s    = ride("push", GameFolder::kRideLevel, {{0, kSeedKeyUp, 150}}, 8);
    const std::vector<PropLine> door = propAt(s, GameFolder::kDoorX, 0);
    ASSERT_EQ(states(door), "1 3 1") << s.text;
    EXPECT_GT(door[2].x, GameFolder::kDoorX + 200) << s.text;
    EXPECT_EQ(firstMode(s, 6), nullptr) << "no crash into it\n" << s.text;
}

// Career rides into the first level's switches: the goal that asks for each
// to be touched throws it.
struct SwitchCase {
    const char*              name;
    float                    x, z;
    std::vector<SeededPress> presses;
    const char*              states;  // the prop's, in turn
};

class SwitchRide : public MoveRide, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchRide, TouchedSwitchRunsItsCourse)
{
    const SwitchCase&           c = GetParam();
    const Said                  s = ride(c.name, kGameSwitchLevel, careerKeys(kGameSwitchLevel, c.presses, 15));
    const std::vector<PropLine> p = propAt(s, c.x, c.z);
    EXPECT_EQ(states(p), c.states) << s.text;
    if (std::string(c.name) == "timed") {
        // over in 60 ticks (the props step after the physics, so the touch's
        // own tick is the first), three seconds at the far end (the slot's
        // wait), back in 60
        ASSERT_EQ(p.size(), 5u) << s.text;
        EXPECT_EQ(p[2].line - p[1].line, 59u) << s.text;
        EXPECT_EQ(p[3].line - p[2].line, 90u) << s.text;
        EXPECT_EQ(p[4].line - p[3].line, 60u) << s.text;
    } else {
        // slid back 1200 over 150 ticks, then the door linked to it swung open and hid
        ASSERT_EQ(p.size(), 3u) << s.text;
        EXPECT_EQ(p[2].line - p[1].line, 149u) << s.text;
        EXPECT_NEAR(p[2].x, kGameFreeSwitchX - 1200, 1) << s.text;
        const std::vector<PropLine> door = propAt(s, kGameFreeSwitchX, kGameFreeSwitchZ - 900);
        ASSERT_EQ(states(door), "1 3 1") << s.text;
        EXPECT_EQ(door[1].line, p[2].line) << s.text;
        EXPECT_EQ(door[2].flags & 2u, 2u) << "hidden\n" << s.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    FirstLevel, SwitchRide,
    // a lane change to the left or to the right, then on
    ::testing::Values(SwitchCase{"timed",
                                 kGameTimedSwitchX,
                                 kGameTimedSwitchZ,
                                 {{0, kSeedKeyUp, 200}, {10, kSeedKeyLeft, 20}, {40, kSeedKeyRight, 20}},
                                 "1 3 4 5 1"},
                      SwitchCase{"free",
                                 kGameFreeSwitchX,
                                 kGameFreeSwitchZ,
                                 {{0, kSeedKeyUp, 200}, {10, kSeedKeyRight, 20}, {40, kSeedKeyLeft, 20}},
                                 "1 3 1"}),
    [](const ::testing::TestParamInfo<SwitchCase>& i) { return std::string(i.param.name); });
}  // namespace
