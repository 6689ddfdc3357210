// Rides of the built program into what the feature course makes happen
// besides a pipe's launch (support/gamelevels.h): the breakable wall broken
// into shards, dust off the dusty strip and slab, the pool's splash rolled
// and flown into, the vertical pipe and the lip, and a drift off the pipe's
// lip. Headless on the fast clock with
// scripted keys; each first reads from the program's own log that it
// happened, then that the recording replays to the same hash lines and
// that the replay's log tells the same story.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "com/action/phys.h"
#include "support/gamelevels.h"
#include "support/seededplay.h"
#include "support/seededridesuite.h"
#include "support/tempdir.h"

namespace {
// The rider's modes and the effects' live particles as the log names them.
enum : unsigned { kModeRoll = 0, kModeAir = 1, kModeBail = 6 };
enum { kSpark, kShard, kSplash, kDust, kPoster, kRipple, kLightning, kEffectTypes };

// What the log said at one line, carried on from the lines before it.
struct Said {
    unsigned line = 0, mode = 0, state = 0, contact = 0, launch = 0, lip = 0, broken = 0, drifts = 0;
    int      effects[kEffectTypes] = {};
    float    at[3] = {}, velocity[3] = {};  // the drift's velocity, at the last drift
    bool     modeChanged = false, contactChanged = false, effectsGrew = false, drifted = false;
};

std::vector<Said> sayings(const std::string& log)
{
    std::vector<Said> out;
    Said              now;
    for (size_t at = log.find("simhash: line "); at != std::string::npos; at = log.find("simhash: line ", at + 1)) {
        const char* p = log.c_str() + at;
        Said        s = now;
        s.modeChanged = s.contactChanged = s.effectsGrew = s.drifted = false;
        int* e        = s.effects;
        if (std::sscanf(p, "simhash: line %u: rider 0 mode %u state %u at (%f, %f, %f)", &s.line, &s.mode, &s.state,
                        &s.at[0], &s.at[1], &s.at[2]) == 6)
            s.modeChanged = true;
        else if (std::sscanf(p, "simhash: line %u: rider 0 contact %u launch %u lip %u at (%f, %f, %f), props broken %u",
                             &s.line, &s.contact, &s.launch, &s.lip, &s.at[0], &s.at[1], &s.at[2], &s.broken) == 8)
            s.contactChanged = true;
        else if (std::sscanf(p,
                             "simhash: line %u: effects spark %d, shard %d, splash %d, dust %d, poster %d, ripple %d, "
                             "lightning %d",
                             &s.line, &e[kSpark], &e[kShard], &e[kSplash], &e[kDust], &e[kPoster], &e[kRipple],
                             &e[kLightning]) == 8)
            s.effectsGrew = true;
        else if (std::sscanf(p, "simhash: line %u: rider 0 drifts off a pipe at (%f, %f, %f), velocity (%f, %f, %f)",
                             &s.line, &s.at[0], &s.at[1], &s.at[2], &s.velocity[0], &s.velocity[1],
                             &s.velocity[2]) == 7) {
            s.drifted = true;
            s.drifts++;
        } else
            continue;
        out.push_back(s);
        now = s;
    }
    return out;
}

// The log's lines about the ride (not the files it writes), for a replay to match.
std::string story(const std::string& log)
{
    std::string out;
    for (size_t at = log.find("simhash: line "); at != std::string::npos; at = log.find("simhash: line ", at + 1))
        out += log.substr(at, log.find('\n', at) - at + 1);
    return out;
}

std::string tail(const std::vector<Said>& said)
{
    std::string out;
    for (const Said& s : said) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "%u: mode %u state %u contact %u lip %u broken %u drifts %u shard %d dust %d splash %d ripple %d "
                      "at (%.0f, %.0f, %.0f)\n",
                      s.line, s.mode, s.state, s.contact, s.lip, s.broken, s.drifts, s.effects[kShard],
                      s.effects[kDust], s.effects[kSplash], s.effects[kRipple], double(s.at[0]), double(s.at[1]),
                      double(s.at[2]));
        out += text;
    }
    return out;
}

class CourseEffects : public SeededRideSuite {
protected:
    // The run's sayings; its faults (a stuck rider, a replay apart) fail the test.
    std::vector<Said> ride(const char* name, const std::vector<SeededPress>& presses, int seconds)
    {
        const SeededPlayResult r =
            playChecked(name, kGameFeatureLevel, seededScriptKeys(kGameFeatureLevel, presses, seconds));
        const std::string played = readFile(r.dir + "/play.log"), replayed = readFile(r.dir + "/replay.log");
        EXPECT_EQ(story(replayed), story(played)) << "the replay's log tells another story";
        long bad = 0;
        rider_   = seededPlayRiderLines(readFile(r.dir + "/play.hash.rider"), &bad);
        return sayings(played);
    }

    // Rider 0's position at a hash line, from the file beside the hash.
    const float* where(unsigned line) const
    {
        for (const SeededRiderLine& l : rider_)
            if (l.line == line)
                return l.position;
        return nullptr;
    }

    std::vector<SeededRiderLine> rider_;
};

constexpr uint16_t kUp = kSeedKeyUp, kLeft = kSeedKeyLeft, kRight = kSeedKeyRight, kJump = kSeedKeyJump;

// Pedalled straight at the wall, or hopping into it: it breaks as the bike
// (or, in the air, the rider's body) meets it, throws its shards, and the
// rider goes on through without a fall.
TEST_F(CourseEffects, TheWallBreaksIntoShardsAndLetsTheRiderThrough)
{
    struct Case {
        const char*              name;
        std::vector<SeededPress> presses;
        unsigned                 state;  // the physics state it breaks in
    };
    const Case cases[] = {{"rolled", {{0, kUp, 120}}, 0}, {"hopped", {{0, kUp, 120}, {30, kJump, 6}}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Said> s     = ride(c.name, c.presses, 5);
        const Said*             broke = nullptr;
        for (const Said& e : s)
            if (!broke && e.broken)
                broke = &e;
        ASSERT_NE(broke, nullptr) << tail(s);
        EXPECT_EQ(broke->broken, 1u) << "one wall, broken once\n" << tail(s);
        EXPECT_EQ(broke->state, c.state) << tail(s);
        EXPECT_GT(broke->at[0], kGameCrateX - 200) << tail(s);
        EXPECT_LT(broke->at[0], kGameCrateX) << tail(s);
        // the shards come with the break, at the same line
        bool shards = false;
        for (const Said& e : s)
            if (e.effectsGrew && e.line == broke->line)
                shards = e.effects[kShard] == 32;
        EXPECT_TRUE(shards) << tail(s);
        for (const Said& e : s)
            EXPECT_NE(e.mode, kModeBail) << e.line << "\n" << tail(s);
        const float* past = where(broke->line + 20);
        ASSERT_NE(past, nullptr);
        EXPECT_GT(past[0], kGameCrateX + 400) << tail(s);
    }
}

// Across the dusty strip and the sandy slab (a prop, ridden on as one) the
// back wheel throws dust, and nowhere else.
TEST_F(CourseEffects, TheDustyStripAndTheSandySlabThrowDust)
{
    const std::vector<Said> s = ride("dust", {{0, kUp, 120}}, 5);
    int                     onStrip = 0, onSlab = 0;
    bool                    slabContact = false;
    for (const Said& e : s) {
        if (e.contactChanged && e.contact == kPhysContactProp)
            slabContact = e.at[0] > kGameSandX[0] - 100 && e.at[0] < kGameSandX[1];
        if (!e.effectsGrew || e.effects[kDust] == 0)
            continue;
        const float* p = where(e.line);
        ASSERT_NE(p, nullptr) << e.line;
        // the hips trail the back wheel's contact by at most a bike's length
        const bool strip = p[0] > kGameDustX[0] && p[0] < kGameDustX[1] + 200;
        const bool slab  = p[0] > kGameSandX[0] && p[0] < kGameSandX[1] + 200;
        EXPECT_TRUE(strip || slab) << "dust off the dusty ground at line " << e.line << "\n" << tail(s);
        onStrip += strip;
        onSlab += slab;
    }
    EXPECT_GE(onStrip, 3) << tail(s);
    EXPECT_GE(onSlab, 1) << tail(s);
    EXPECT_TRUE(slabContact) << "the slab is ridden on as a prop\n" << tail(s);
}

// Steered left into the pool, over its wading rim, rolling into its deep
// part or the part beyond, or flying over the rim: the rider goes in by the
// water's contact kind (rolling, by the depth; flying, always the one),
// bails, the water splashes (32 drops, three rings) before he is put back,
// and he is put back on dry ground.
TEST_F(CourseEffects, ThePoolSplashesWhenRiddenOrFlownInto)
{
    struct Case {
        const char*              name;
        std::vector<SeededPress> presses;
        unsigned                 contact, fromMode;
        bool                     deep;
    };
    const Case cases[] = {
        {"deep", {{0, kUp, 300}, {5, kLeft, 60}}, kPhysContactDeepWater, kModeRoll, true},
        {"water", {{0, kUp, 300}, {5, kLeft, 20}}, kPhysContactWater, kModeRoll, false},
        {"flown", {{0, kUp, 300}, {5, kLeft, 60}, {40, kJump, 6}}, kPhysContactWater, kModeAir, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Said> s = ride(c.name, c.presses, 6);
        size_t                  in = 0;
        while (in < s.size() && !(s[in].contactChanged && (s[in].contact == 13 || s[in].contact == 14)))
            in++;
        ASSERT_LT(in, s.size()) << tail(s);
        EXPECT_EQ(s[in].contact, c.contact) << tail(s);
        EXPECT_EQ(s[in].mode, c.fromMode) << "went in from another mode\n" << tail(s);
        // not on the rim: wading throws no one in
        EXPECT_GT(s[in].at[2], kGameWaterZ + kGameWading - 150) << tail(s);
        EXPECT_EQ(s[in].at[0] < kGameDeepX, c.deep) << tail(s);
        bool         splashed = false, bailed = false;
        const float* back     = nullptr;  // where he is put back
        for (size_t i = in; i < s.size() && !back; i++) {
            bailed |= s[i].mode == kModeBail;
            if (s[i].effectsGrew)
                splashed = s[i].effects[kSplash] == 32 && s[i].effects[kRipple] == 3;
            if (bailed && s[i].modeChanged && s[i].mode == kModeRoll)
                back = s[i].at;
        }
        EXPECT_TRUE(bailed) << tail(s);
        EXPECT_TRUE(splashed) << tail(s);
        ASSERT_NE(back, nullptr) << tail(s);
        EXPECT_LT(back[2], kGameWaterZ) << "respawned into the water\n" << tail(s);
    }
}

// Steered right of the way, onto the pipe's vertical part or further onto
// the low lip: off the vertical pipe the rider launches and comes back down
// onto it; off the lip (no launch of the pipe's) he flies onto its deck.
TEST_F(CourseEffects, TheVerticalPipeAndTheLipTakeOffTheirOwnWays)
{
    struct Case {
        const char* name;
        uint16_t    steer;  // frames right, then as many left
        unsigned    kind;
    };
    const Case cases[] = {{"vertical", 30, kPhysContactVertPipe}, {"lip", 45, kPhysContactLedgeLip}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Said> s =
            ride(c.name, {{0, kUp, 300}, {5, kRight, c.steer}, {uint32_t(5 + c.steer), kLeft, c.steer}}, 8);
        size_t off = 1;
        while (off < s.size() && !(s[off].modeChanged && s[off].state == 1 && s[off - 1].state == 0))
            off++;
        ASSERT_LT(off, s.size()) << tail(s);
        EXPECT_EQ(s[off].contact, c.kind) << tail(s);
        EXPECT_EQ(s[off].launch, c.kind == kPhysContactVertPipe ? 1u : 0u) << tail(s);
        EXPECT_GT(s[off].at[0], kGamePipeX) << tail(s);
        // where the flight ends: the first landing
        size_t down = off;
        while (down < s.size() && !(s[down].modeChanged && s[down].state == 0))
            down++;
        ASSERT_LT(down, s.size()) << tail(s);
        EXPECT_NE(s[down].mode, kModeBail) << tail(s);
        const float* at = where(s[down].line);
        ASSERT_NE(at, nullptr);
        if (c.kind == kPhysContactVertPipe) {
            EXPECT_EQ(s[down].contact, c.kind) << "back onto the pipe\n" << tail(s);
            EXPECT_LT(at[0], kGamePipeX + kGamePipeRadius) << tail(s);
        } else {
            EXPECT_EQ(s[down].contact, unsigned(kPhysContactFace)) << "onto the deck\n" << tail(s);
            EXPECT_GT(at[0], kGamePipeX + kGamePipeRadius) << tail(s);
            EXPECT_NEAR(at[1], -kGameLipRadius - 30, 30) << tail(s);
        }
    }
}

// A hop on the pipe's foot leaves it holding its lip; pedalled on up to the
// top, the second take-off drifts off over the lip instead of launching:
// 10 a tick across the lip, at least 25 up, and down onto the deck.
TEST_F(CourseEffects, HoldingThePipesLipTheRiderDriftsOntoTheDeck)
{
    const std::vector<Said> s = ride("drift", {{0, kUp, 300}, {84, kJump, 6}}, 7);
    size_t                  d = 0;
    while (d < s.size() && !s[d].drifted)
        d++;
    ASSERT_LT(d, s.size()) << tail(s);
    const Said& drift = s[d];
    EXPECT_EQ(drift.drifts, 1u) << tail(s);
    EXPECT_EQ(drift.contact, unsigned(kPhysContactPipeLip)) << tail(s);
    EXPECT_EQ(drift.lip, 1u) << tail(s);
    EXPECT_EQ(drift.launch, 0u) << "a drift is no launch\n" << tail(s);
    EXPECT_GT(drift.at[0], kGamePipeX) << tail(s);
    EXPECT_LT(drift.at[0], kGamePipeX + kGamePipeRadius) << tail(s);
    EXPECT_EQ(drift.velocity[0], 10.0f) << tail(s);
    EXPECT_LE(drift.velocity[1], -25.0f) << tail(s);
    // onto the deck behind the lip, no fall
    bool onDeck = false;
    for (size_t i = d; i < s.size() && !onDeck; i++) {
        EXPECT_NE(s[i].mode, kModeBail) << tail(s);
        onDeck = s[i].contactChanged && s[i].contact == kPhysContactFace && s[i].at[0] > kGamePipeX + kGamePipeRadius &&
                 s[i].at[1] < -0.9f * kGamePipeRadius;
    }
    EXPECT_TRUE(onDeck) << tail(s);
}
}  // namespace
