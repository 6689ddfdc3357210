// Rides of the built program on the course with the quarter pipe, the pool,
// the dusty strip and the breakable wall (support/gamelevels.h), headless on
// the fast clock with scripted keys, each recorded and replayed to the same
// hash lines. What happened is read from the program's own log first.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "com/action/phys.h"
#include "support/gamelevels.h"
#include "support/seededplay.h"
#include "support/seededridesuite.h"
#include "support/tempdir.h"

namespace {
// One of the log's rider lines: a change of mode or state, or of contact.
struct Said {
    bool     contact = false;
    unsigned line = 0, mode = 0, state = 0, kind = 0, launch = 0, lip = 0, broken = 0;
    float    x = 0, y = 0, z = 0;
};

std::vector<Said> riderLines(const std::string& log)
{
    std::vector<Said> out;
    for (size_t at = log.find("simhash: line "); at != std::string::npos; at = log.find("simhash: line ", at + 1)) {
        Said s;
        const char* p = log.c_str() + at;
        if (std::sscanf(p, "simhash: line %u: rider 0 mode %u state %u at (%f, %f, %f)", &s.line, &s.mode, &s.state,
                        &s.x, &s.y, &s.z) == 6) {
            out.push_back(s);
        } else if (std::sscanf(p, "simhash: line %u: rider 0 contact %u launch %u lip %u at (%f, %f, %f), props broken %u",
                               &s.line, &s.kind, &s.launch, &s.lip, &s.x, &s.y, &s.z, &s.broken) == 8) {
            s.contact = true;
            out.push_back(s);
        }
    }
    // the mode line of a poll carries on the contact seen before it
    Said last;
    for (Said& s : out) {
        if (s.contact) {
            s.mode = last.mode, s.state = last.state;
            last   = s;
        } else {
            s.kind = last.kind, s.launch = last.launch, s.lip = last.lip, s.broken = last.broken;
            last.mode = s.mode, last.state = s.state;
        }
    }
    return out;
}

std::string tail(const std::vector<Said>& lines)
{
    std::string out;
    for (const Said& s : lines) {
        char text[160];
        std::snprintf(text, sizeof text, "%u: mode %u state %u contact %u launch %u lip %u broken %u at (%.0f, %.0f, %.0f)\n",
                      s.line, s.mode, s.state, s.kind, s.launch, s.lip, s.broken, double(s.x), double(s.y), double(s.z));
        out += text;
    }
    return out;
}

class CourseRide : public SeededRideSuite {
protected:
    // The run's rider lines; its faults (a stuck rider, a replay apart) fail the test.
    std::vector<Said> ride(const char* name, const std::vector<SeededPress>& presses, int seconds)
    {
        const SeededPlayResult r =
            playChecked(name, kGameFeatureLevel, seededScriptKeys(kGameFeatureLevel, presses, seconds));
        std::vector<Said> lines = riderLines(readFile(r.dir + "/play.log"));
        long              bad   = 0;
        frames_                 = seededPlayRiderLines(readFile(r.dir + "/play.hash.rider"), &bad);
        rideFrom_ = seededScriptKeys(kGameFeatureLevel, {}, seconds).rideFrom;
        return lines;
    }
    std::vector<SeededRiderLine> frames_;
    uint32_t                     rideFrom_ = 0;
};

// Pedalled straight up the quarter pipe: the rider takes its faces' edge as
// his contact, leaves it near the vertical top by the pipe's launch (not its
// lip), flies and lands back on it.
TEST_F(CourseRide, PedalledUpThePipeLaunchesFromItsTop)
{
    const std::vector<Said> l = ride("launch", {{0, kSeedKeyUp, 400}}, 12);
    const Said* launched = nullptr;
    bool        landedBack = false;
    for (size_t i = 1; i < l.size(); i++) {
        if (!launched && l[i].mode == 1 && l[i - 1].mode == 0)
            launched = &l[i];
        if (launched && l[i].mode == 5 && l[i].kind == kPhysContactPipeLip)
            landedBack = true;
    }
    ASSERT_NE(launched, nullptr) << tail(l);
    EXPECT_EQ(launched->kind, kPhysContactPipeLip) << tail(l);
    EXPECT_EQ(launched->launch, 1u) << "left by the launch\n" << tail(l);
    EXPECT_EQ(launched->lip, 0u) << tail(l);
    // his hips off the pipe's upper half, above its lip
    EXPECT_GT(launched->x, kGamePipeX + 0.5f * kGamePipeRadius) << tail(l);
    EXPECT_LT(launched->x, kGamePipeX + kGamePipeRadius) << tail(l);
    EXPECT_LT(launched->y, -0.8f * kGamePipeRadius) << tail(l);
    EXPECT_TRUE(landedBack) << tail(l);
}
}  // namespace
