#include "support/seededplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/vsllog.h"
#include "support/fastclock.h"
#include "support/gamefolder.h"
#include "support/gamelevels.h"
#include "support/processrun.h"
#include "support/saveimage.h"
#include "support/splitmix.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {
// The keyboard script takes 256 events of at most 4 keys each.
constexpr int      kScriptEvents = 256;
constexpr uint32_t kTicksPerSecond = 30;

// Key names of the script, by bit; the first keyboard layout's keys for them.
const char* const kKeyNames[10] = {"up", "down", "left", "right", "d", "e", "s", "f", "w", "r"};

// What a random press is: its keys (kSeedKeyDirection stands for one of the
// four directions), how likely, and how long it is held.
constexpr uint16_t kSeedKeyDirection = 1u << 15;
struct SeedMove {
    uint16_t keys;
    uint16_t weight;
    uint16_t minFrames, maxFrames;
};
const SeedMove kMoves[] = {
    {kSeedKeyUp, 18, 15, 240},                     // pedal
    {kSeedKeyDown, 4, 5, 60},                      // brake
    {kSeedKeyLeft, 8, 3, 60},                      // steer
    {kSeedKeyRight, 8, 3, 60},
    {kSeedKeyJump, 14, 2, 30},                     // hop
    {kSeedKeyJump, 4, 30, 150},                    // a lip stall held on
    {kSeedKeyGrind, 14, 30, 300},                  // grind (held long: an edge may come), hold on
    {kSeedKeyJump | kSeedKeyGrind, 4, 5, 40},      // hop into a grind
    {kSeedKeyDirection | kSeedKeyTrick, 8, 2, 30}, // a trick with its direction
    {kSeedKeyDirection | kSeedKeyLimb, 5, 2, 30},
    {kSeedKeyTrick, 4, 2, 40},
    {kSeedKeyLimb, 3, 2, 40},
    {kSeedKeyDirection, 4, 2, 20},                 // a direction for the buffer
    {kSeedKeyTurnL, 3, 5, 45},                     // air turns
    {kSeedKeyTurnR, 3, 5, 45},
    {kSeedKeyJump | kSeedKeyGrind | kSeedKeyTrick | kSeedKeyLimb, 1, 2, 10},  // bail
};

// Moves of a few presses in turn, which work only with no other key held
// across them: the presses before one are cut where it starts, and none
// starts inside it. kSeedKeyDirection again stands for a direction.
struct SeedStep {
    uint16_t at, keys, frames;
};
struct SeedCombo {
    uint16_t weight;
    SeedStep steps[4];
};
const SeedCombo kCombos[] = {
    // a hop, down twice in the air and held: the nose comes up, the back
    // wheel lands first, a manual
    {3, {{0, kSeedKeyUp, 25}, {25, kSeedKeyJump, 6}, {31, kSeedKeyDown, 2}, {35, kSeedKeyDown, 30}}},
    // a hop, a trick with its direction, then down and left with the second
    // trick button, which every trick's table row takes: a limb trick
    {3,
     {{0, kSeedKeyUp, 25},
      {25, kSeedKeyJump, 6},
      {37, kSeedKeyDirection | kSeedKeyTrick, 2},
      {42, kSeedKeyDown | kSeedKeyLeft | kSeedKeyLimb, 3}}},
    // a hop with the grind button held and the lip button pressed again in
    // the air: a grind or a stall wherever an edge or a lip is in reach
    {10, {{0, kSeedKeyUp | kSeedKeyJump, 6}, {8, kSeedKeyGrind, 40}, {14, kSeedKeyJump, 12}}},
};

// The ride level's line (seededRideLine; support/gamefolder.h: the start faces +x).
struct LinePress {
    uint16_t at, keys, frames;
};
const LinePress kRideLine[] = {
    {0, kSeedKeyUp, 212},     {30, kSeedKeyJump, 20},   {52, kSeedKeyTrick, 2},  {110, kSeedKeyJump, 10},
    {115, kSeedKeyGrind, 40}, {189, kSeedKeyJump, 20},  {215, kSeedKeyRight, 3}, {218, kSeedKeyJump, 30},
    {265, kSeedKeyJump, 20},  {265, kSeedKeyUp, 25},    {290, kSeedKeyTrick, 2},
    {297, kSeedKeyJump | kSeedKeyGrind | kSeedKeyTrick | kSeedKeyLimb, 3},
};
constexpr uint32_t kLineFrames = 320;  // the line's keys are done by then
constexpr uint32_t kLineJitter = 8;    // frames a press may come early or late, at most

// The career courses' first ledge in their first goal set (support/
// gamelevels.h), ahead and to the left of the start, along x: pedalled along
// the way, a quarter turn left at `turn` toward it, and a hop at it with the
// grind button held and the lip button pressed again in the air, which
// stalls on it; or (where `grindHop` is given) a quarter turn left at once
// and one right at `grindTurn`, along the ledge, and a hop onto it with the
// grind button held, a grind (a few frames either way still do).
struct LedgeLine {
    int32_t  level;
    uint16_t turn, hop;
    uint16_t grindTurn, grindHop;
};
const LedgeLine kLedgeLines[] = {
    {0, 93, 183, 60, 120}, {2, 163, 253, 0, 0}, {3, 73, 183, 100, 200}, {4, 133, 253, 0, 0}, {5, 163, 273, 0, 0},
};
constexpr uint16_t kGrindTurnFrom = 15;
constexpr uint32_t kLedgeJitter = 3;
constexpr uint16_t kQuarterTurn = 90;  // frames of a steering key held at speed

// A level's line: its presses, the frame its keys are done by, and how far
// a press may move.
struct LevelLine {
    std::vector<LinePress> presses;
    uint32_t               frames = 0, jitter = 0;
    uint32_t               leaveFrom = 0;  // the random keys start between this and frames
    uint32_t               quarters  = 0;  // the share of the seeds that take it
};
// `grind`: the ledge line's grind where it has one.
LevelLine levelLine(int level, bool grind)
{
    LevelLine l;
    if (level == GameFolder::kRideLevel) {
        l.presses.assign(std::begin(kRideLine), std::end(kRideLine));
        l.frames    = kLineFrames;
        l.jitter    = kLineJitter;
        l.leaveFrom = kLineFrames / 4;
        l.quarters  = 2;
    }
    for (const LedgeLine& e : kLedgeLines)
        if (e.level == level) {
            const bool     along = grind && e.grindHop;
            const uint16_t h     = along ? e.grindHop : e.hop;
            if (along)
                l.presses = {{0, kSeedKeyUp, h},
                             {kGrindTurnFrom, kSeedKeyLeft, kQuarterTurn},
                             {e.grindTurn, kSeedKeyRight, uint16_t(kQuarterTurn + 10)},  // the turn back runs wide
                             {h, kSeedKeyUp | kSeedKeyJump, 6},
                             {uint16_t(h + 4), kSeedKeyGrind, 40}};
            else
                l.presses = {{0, kSeedKeyUp, h},
                             {e.turn, kSeedKeyLeft, kQuarterTurn},
                             {h, kSeedKeyUp | kSeedKeyJump, 6},
                             {uint16_t(h + 8), kSeedKeyGrind, 40},
                             {uint16_t(h + 14), kSeedKeyJump, 12}};
            l.frames    = h + 60u;
            l.jitter    = kLedgeJitter;
            l.leaveFrom = h + 20u;  // on the ledge at the soonest
            l.quarters  = 3;
        }
    return l;
}

std::string keyText(uint16_t keys)
{
    std::string out;
    for (int k = 0; k < 10; k++)
        if (keys & (1u << k))
            out += (out.empty() ? "" : "+") + std::string(kKeyNames[k]);
    return out;
}

const char* const kModeNames[7] = {"roll", "air", "grind", "stall", "manual", "landing", "bail"};
constexpr uint8_t kModeGrind = 2, kModeLip = 3, kModeBail = 6, kSubHanging = 2;

// How long a mode may last, in ticks, while the keys change: a bail respawns
// once its tick counter reaches 151 (301 while hanging on, which restarts the
// count when let go); a landing rolls on after 7 ticks; a stall pops off once
// the lip button is let go in its fourth phase. Air, grind, stall and
// manual have no count of their own: the world's height, an edge's length and
// the rider's balance end them, well within these.
const uint32_t kModeLimit[7] = {0, 300, 450, 450, 450, 7 + 5, 151 + 4};
constexpr uint32_t kHangLimit     = 301 + 4;
constexpr uint8_t  kStallPopPhase = 4;
constexpr uint32_t kStallLetGo    = 3;  // ticks a stall may go on with the lip button up once it can pop
constexpr float    kRespawnJump   = 1000.0f;
// Nothing of a course lies below its floor, and a rider on it, rolling or
// rag doll, keeps above it (y grows downward): more than this below it, he
// has fallen through a face.
constexpr float kBelowFloor = 100.0f;

std::string linePress(uint32_t at, const LinePress& p)
{
    return "f" + std::to_string(at + p.at) + ":" + keyText(p.keys) + "*" + std::to_string(p.frames);
}

std::string where(const SeededRiderLine& l)
{
    char text[64];
    std::snprintf(text, sizeof text, "line %u (frame %u)", l.line, l.frame);
    return text;
}

uint16_t heldAt(const SeededKeys& keys, uint32_t frame) { return frame < keys.held.size() ? keys.held[frame] : 0; }

// Times the held keys changed in frames (from, to].
uint32_t keyChanges(const SeededKeys& keys, uint32_t from, uint32_t to)
{
    uint32_t n = 0;
    for (uint32_t f = from + 1; f <= to; f++)
        n += heldAt(keys, f) != heldAt(keys, f - 1) ? 1 : 0;
    return n;
}

void stayFaults(const std::vector<SeededRiderLine>& lines, size_t first, size_t end, const SeededKeys& keys,
                bool hung, std::vector<std::string>* faults)
{
    const SeededRiderLine& start = lines[first];
    const uint32_t         ticks = uint32_t(end - first);
    const uint32_t         limit = hung ? kHangLimit : kModeLimit[start.mode];
    const uint32_t         changes = keyChanges(keys, start.frame, lines[end - 1].frame);
    char                   text[200];
    if (ticks > limit && changes > 0) {
        std::snprintf(text, sizeof text, "%s: rider 0 in %s%s for %u ticks (at most %u) while the keys changed %u times",
                      where(start).c_str(), kModeNames[start.mode], hung ? " (hanging on)" : "", ticks, limit, changes);
        faults->push_back(text);
    }
    if (start.mode != kModeLip)
        return;
    uint32_t up = 0;
    for (size_t i = first; i < end; i++) {
        up = lines[i].phase < kStallPopPhase || heldAt(keys, lines[i].frame) & kSeedKeyJump ? 0 : up + 1;
        if (up > kStallLetGo) {
            std::snprintf(text, sizeof text, "%s: rider 0 still in a stall %u ticks after the lip button was let go",
                          where(lines[i]).c_str(), up);
            faults->push_back(text);
            return;
        }
    }
}
}  // namespace

std::string seededRideLine(uint32_t at)
{
    std::string keys;
    for (const LinePress& p : kRideLine)
        keys += (keys.empty() ? "" : ",") + linePress(at, p);
    return keys;
}

namespace {
// The main menu's third title (the free ride), the rider, bike and style
// stages, then right to the level, its mode intro closed.
std::vector<std::string> menuKeys(SeededKeys* k, int level, int seconds)
{
    std::vector<std::string> events = {"f6:down", "f20:down", "f34:enter", "f98:enter", "f108:enter", "f118:enter"};
    for (int i = 0; i < level; i++)
        events.push_back("f" + std::to_string(126 + 16 * i) + ":right");
    const uint32_t start = 136 + 16 * uint32_t(level);
    events.push_back("f" + std::to_string(start) + ":enter");
    events.push_back("f" + std::to_string(start + 78) + ":enter");
    k->rideFrom = start + 90;
    k->frames   = k->rideFrom + uint32_t(seconds) * kTicksPerSecond;
    k->held.assign(k->frames, 0);
    return events;
}

// A free ride's keys with at most `budget` script events; `clip` ends every
// press by the ride's last frame, so that no key is still held after it.
SeededKeys rideKeys(uint64_t seed, int level, int seconds, size_t budget, bool clip)
{
    SeededKeys               k;
    std::vector<std::string> events = menuKeys(&k, level, seconds);

    SplitMix random{seed};
    auto     press = [&](uint32_t f, uint16_t keys, uint16_t frames) {
        if (clip && f + frames > k.frames)
            frames = uint16_t(k.frames - f);
        if (frames == 0)
            return;
        events.push_back(linePress(f, {0, keys, frames}));
        for (uint32_t i = f; i < f + frames && i < k.frames; i++)
            k.held[i] |= keys;
    };
    // Some rides on a level with a line take it first (half the ride level's,
    // onto the kicker, the rail and the wall; three quarters of a career
    // course's, onto a ledge, to stall or, half the seeds, grind where the
    // line can), half of those with each press a few frames
    // early or late (which the stalls seldom survive), and leave it for
    // random keys at a frame of the seed's: in the air, on the edge, in the
    // stall, or after its bail.
    uint32_t        randomFrom = k.rideFrom;
    LevelLine       course     = levelLine(level, false);
    if (!course.presses.empty() && random.below(2))
        course = levelLine(level, true);
    if (!course.presses.empty() && random.below(4) < course.quarters && k.frames > k.rideFrom + course.frames) {
        const int32_t          jitter = random.below(2) ? 0 : int32_t(random.between(1, course.jitter));
        const uint32_t         leave  = random.between(course.leaveFrom, course.frames);
        std::vector<LinePress> line;
        for (LinePress p : course.presses) {
            p.at = uint16_t(std::max(0, int32_t(p.at) + int32_t(random.below(uint32_t(2 * jitter + 1))) - jitter));
            if (p.at < leave)
                line.push_back(p);
        }
        std::stable_sort(line.begin(), line.end(), [](const LinePress& a, const LinePress& b) { return a.at < b.at; });
        for (const LinePress& p : line)
            press(k.rideFrom + p.at, p.keys, p.frames);
        randomFrom = k.rideFrom + leave;
    }

    uint32_t weights = 0;
    for (const SeedMove& m : kMoves)
        weights += m.weight;
    for (const SeedCombo& c : kCombos)
        weights += c.weight;
    auto direction = [&](uint16_t keys) {
        return keys & kSeedKeyDirection ? uint16_t((keys & ~kSeedKeyDirection) | (kSeedKeyUp << random.below(4))) : keys;
    };
    // a press every 12 frames at most, so that a short ride is not one chord held throughout
    const uint32_t        span = k.frames > randomFrom ? k.frames - randomFrom : 0;
    const size_t          left = budget > events.size() ? budget - events.size() : 0;
    std::vector<uint32_t> at(std::min<size_t>(left, span / 12));
    for (uint32_t& f : at)
        f = randomFrom + random.below(span);
    std::sort(at.begin(), at.end());
    std::vector<SeededPress> presses;
    uint32_t                 quietUntil = 0;
    for (uint32_t f : at) {
        if (f < quietUntil)
            continue;
        uint32_t pick = random.below(weights);
        size_t   m    = 0;
        while (m < std::size(kMoves) && pick >= kMoves[m].weight)
            pick -= kMoves[m++].weight;
        if (m < std::size(kMoves)) {
            if (presses.size() + 1 > left)
                continue;
            const uint16_t frames = uint16_t(random.between(kMoves[m].minFrames, kMoves[m].maxFrames));
            presses.push_back({f, direction(kMoves[m].keys), frames});
            continue;
        }
        size_t c = 0;
        while (pick >= kCombos[c].weight)
            pick -= kCombos[c++].weight;
        const SeedStep* steps = kCombos[c].steps;
        const size_t    n     = size_t(std::find_if(steps, steps + 4, [](const SeedStep& t) { return !t.frames; }) - steps);
        if (presses.size() + n > left)
            continue;
        for (SeededPress& p : presses)
            if (p.at + p.frames > f)
                p.frames = uint16_t(f - p.at);
        for (size_t i = 0; i < n; i++) {
            presses.push_back({f + steps[i].at, direction(steps[i].keys), steps[i].frames});
            quietUntil = std::max(quietUntil, f + steps[i].at + steps[i].frames);
        }
    }
    for (const SeededPress& p : presses)
        if (p.at < k.frames)
            press(p.at, p.keys, p.frames);
    for (const std::string& e : events)
        k.script += (k.script.empty() ? "" : ",") + e;
    return k;
}

// A cycle's first level: a short ride of keys of its own, its events few
// enough to leave the second level most of the script.
constexpr int      kCycleFirstSeconds = 20;
constexpr size_t   kCycleFirstEvents  = 60;
constexpr size_t   kQuitEvents        = 9;
constexpr uint64_t kCycleSalt         = 0x6c6576656c73ull;
}  // namespace

SeededKeys seededScriptKeys(int level, const std::vector<SeededPress>& presses, int seconds)
{
    SeededKeys               k;
    std::vector<std::string> events = menuKeys(&k, level, seconds);
    for (const SeededPress& p : presses) {
        events.push_back(linePress(k.rideFrom + p.at, {0, p.keys, p.frames}));
        for (uint32_t i = k.rideFrom + p.at; i < k.rideFrom + p.at + p.frames && i < k.frames; i++)
            k.held[i] |= p.keys;
    }
    for (const std::string& e : events)
        k.script += (k.script.empty() ? "" : ",") + e;
    return k;
}

SeededKeys seededPlayKeys(uint64_t seed, int level, int seconds)
{
    return rideKeys(seed, level, seconds, kScriptEvents, false);
}

std::string seededQuitKeys(uint32_t at)
{
    // pause; up to its last row, quit; yes; the end menu's last row, quit; yes
    const struct {
        uint32_t    after;
        const char* key;
    } steps[kQuitEvents] = {{0, "esc"},     {30, "up"},   {60, "enter"},  {90, "down"},  {120, "enter"},
                            {180, "up"},    {210, "enter"}, {240, "down"}, {270, "enter"}};
    std::string out;
    for (const auto& s : steps)
        out += (out.empty() ? "f" : ",f") + std::to_string(at + s.after) + ":" + s.key + "*6";
    return out;
}

std::string seededShiftKeys(const std::string& script, uint32_t by)
{
    std::string out;
    for (size_t at = 0; at < script.size();) {
        size_t end = script.find(',', at);
        if (end == std::string::npos)
            end = script.size();
        const std::string event = script.substr(at, end - at);
        const size_t      colon = event.find(':');
        std::string       moved = event;
        if (event.size() > 1 && event[0] == 'f' && colon != std::string::npos)
            moved = "f" + std::to_string(std::stoul(event.substr(1, colon - 1)) + by) + event.substr(colon);
        out += (out.empty() ? "" : ",") + moved;
        at = end + 1;
    }
    return out;
}

bool seededPlayCycles(uint64_t seed) { return SplitMix{seed ^ kCycleSalt}.below(4) == 0; }

SeededCycleKeys seededPlayCycleKeys(uint64_t seed, int level, int seconds)
{
    SeededCycleKeys c;
    c.second = rideKeys(seed, level, seconds, kScriptEvents - kCycleFirstEvents - kQuitEvents, false);
    const SeededKeys first = rideKeys(seed ^ kCycleSalt, level, kCycleFirstSeconds, kCycleFirstEvents, true);
    SeededKeys&      k     = c.cycle;
    k.secondFrom           = first.frames + kSeededMenuReturn;
    k.script   = first.script + "," + seededQuitKeys(first.frames) + "," + seededShiftKeys(c.second.script, k.secondFrom);
    k.rideFrom = first.rideFrom;
    k.frames   = k.secondFrom + c.second.frames;
    k.held     = first.held;
    k.held.resize(k.secondFrom, 0);
    k.held.insert(k.held.end(), c.second.held.begin(), c.second.held.end());
    return c;
}

std::vector<size_t> seededPlayLevelStarts(const std::vector<SeededRiderLine>& lines)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < lines.size(); i++)
        if (i == 0 || lines[i].frame > lines[i - 1].frame + kSeededMenuReturn / 4)
            starts.push_back(i);
    return starts;
}

std::vector<SeededRiderLine> seededPlayRiderLines(const std::string& text, long* bad)
{
    std::vector<SeededRiderLine> out;
    *bad = -1;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            *bad = long(out.size());
            break;
        }
        const std::string line = text.substr(at, end - at);
        SeededRiderLine   l;
        unsigned          mode = 0, sub = 0, phase = 0;
        char              x[40], y[40], z[40];
        if (std::sscanf(line.c_str(), "%u %u %u %u %u %39s %39s %39s", &l.line, &l.frame, &mode, &sub, &phase, x, y,
                        z) != 8 ||
            mode > 6 || sub > 255 || phase > 255) {
            *bad = long(out.size());
            break;
        }
        l.mode = uint8_t(mode);
        l.sub   = uint8_t(sub);
        l.phase = uint8_t(phase);
        const char* texts[3] = {x, y, z};
        for (int i = 0; i < 3; i++)
            l.position[i] = std::strtof(texts[i], nullptr);  // "nan" and "inf" read as such
        out.push_back(l);
        at = end + 1;
    }
    return out;
}

std::vector<std::string> seededPlayJudge(const std::vector<SeededRiderLine>& lines, const SeededKeys& keys,
                                         SeededPlayStats* stats)
{
    std::vector<std::string> faults;
    *stats       = SeededPlayStats{};
    stats->ticks = uint32_t(lines.size());
    size_t below = 0, firstBelow = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        const SeededRiderLine& l = lines[i];
        if (!std::isfinite(l.position[0]) || !std::isfinite(l.position[1]) || !std::isfinite(l.position[2])) {
            char text[160];
            std::snprintf(text, sizeof text, "%s: rider 0's position is not finite (%g %g %g)", where(l).c_str(),
                          double(l.position[0]), double(l.position[1]), double(l.position[2]));
            faults.push_back(text);
            break;
        }
        if (l.position[1] > kGameFloorY + kBelowFloor && !below++)
            firstBelow = i;
        if (i > 0) {
            const float* a = lines[i - 1].position;
            const double d = std::sqrt(double(l.position[0] - a[0]) * (l.position[0] - a[0]) +
                                       double(l.position[1] - a[1]) * (l.position[1] - a[1]) +
                                       double(l.position[2] - a[2]) * (l.position[2] - a[2]));
            if (d < kRespawnJump)
                stats->distance += d;
        }
    }
    if (below) {
        const SeededRiderLine& l = lines[firstBelow];
        char                   text[200];
        std::snprintf(text, sizeof text, "%s: rider 0 in %s fell through the floor (at %g %g %g), %zu lines below it",
                      where(l).c_str(), kModeNames[l.mode], double(l.position[0]), double(l.position[1]),
                      double(l.position[2]), below);
        faults.push_back(text);
    }
    // Stays: runs of one mode; a bail is cut where a hang on ends, since letting
    // go restarts its count.
    for (size_t first = 0; first < lines.size();) {
        const uint8_t mode = lines[first].mode;
        bool          hung = false;
        size_t        end  = first;
        while (end < lines.size() && lines[end].mode == mode) {
            if (mode == kModeBail && lines[end].sub == kSubHanging)
                hung = true;
            else if (hung)
                break;
            end++;
        }
        if (first == 0 || lines[first - 1].mode != mode) {
            stats->entries[mode]++;
            if (mode == kModeBail && (stats->entries[kModeGrind] || stats->entries[kModeLip]))
                stats->edgeBails++;
        }
        stats->longest[mode] = std::max(stats->longest[mode], uint32_t(end - first));
        if (mode != 0)
            stayFaults(lines, first, end, keys, hung, &faults);
        first = end;
    }
    return faults;
}

uint32_t seededPlayLimbTricks(const std::string& log)
{
    uint32_t n     = 0;
    int      posed = -1;  // the trick counted, until it ends
    for (size_t at = log.find("simhash: line "); at != std::string::npos; at = log.find("simhash: line ", at + 1)) {
        unsigned line, pose, state, aimed;
        int      trick;
        if (std::sscanf(log.c_str() + at, "simhash: line %u: rider 0 limb trick %d pose %x in state %u, limbs aimed %x",
                        &line, &trick, &pose, &state, &aimed) != 5)
            continue;
        if (trick < 0)
            posed = -1;
        else if (aimed != 0 && trick != posed) {
            n++;
            posed = trick;
        }
    }
    return n;
}

std::string seededPlayPrepare(const std::string& root, const std::string& sourceDir, std::string* exe, std::string* ini,
                              std::string* save)
{
    const std::string built = std::string(vslProgramDir()) + "../src/OpenVastrel";
    if (!fs::exists(built))
        return "no program at " + built;
    std::error_code e;
    fs::create_directories(root + "/bin", e);
    *exe = root + "/bin/OpenVastrel";
    fs::copy_file(built, *exe, fs::copy_options::overwrite_existing, e);
    fs::copy_file(sourceDir + "/data/OpenVastrelModels.txt", root + "/bin/OpenVastrelModels.txt",
                  fs::copy_options::overwrite_existing, e);
    if (e)
        return "cannot copy the program into " + root + "/bin: " + e.message();
    *ini = root + "/bin/settings.ini";
    if (FILE* f = std::fopen(ini->c_str(), "w")) {
        std::fputs("[video]\nfullscreen = 0\nwidth = 800\nheight = 600\ninterpolate = 0\n", f);
        std::fclose(f);
    }
    gameFolderWrite(root + "/game");
    // the options' own save, so that its player profiles are the game's
    std::string why;
    *save = programEveryLevelSave(*exe, root + "/game", *ini, &why);
    return why;
}

SeededPlayer::SeededPlayer(const std::string& root, const std::string& sourceDir) : root_(root)
{
    error_ = seededPlayPrepare(root, sourceDir, &exe_, &ini_, &save_);
}

namespace {
void writeBytes(const std::string& path, const std::string& bytes)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

std::string sceneOf(int level)
{
    return level == GameFolder::kRideLevel ? std::string("ride")
                                           : std::string("course") + (level < 10 ? "0" : "") + std::to_string(level);
}

void judge(const std::vector<SeededRiderLine>& lines, const SeededKeys& keys, const char* said,
           SeededPlayStats* stats, std::vector<std::string>* faults)
{
    for (std::string& f : seededPlayJudge(lines, keys, stats))
        faults->push_back(said + f);
}

void compareHashes(const std::string& played, const std::string& replayed, const std::vector<SeededRiderLine>& lines,
                   std::vector<std::string>* faults)
{
    if (replayed == played)
        return;
    size_t at = 0;
    while (at < played.size() && at < replayed.size() && played[at] == replayed[at])
        at++;
    const size_t line = size_t(std::count(played.begin(), played.begin() + long(at), '\n'));
    std::string  frame;
    if (line < lines.size())
        frame = " (frame " + std::to_string(lines[line].frame) + ")";
    faults->push_back("replay: the hash lines differ from line " + std::to_string(line) + frame + " of " +
                      std::to_string(std::count(played.begin(), played.end(), '\n')));
}
}  // namespace

bool SeededPlayer::run(const Run& run, const SeededKeys& keys, const std::string& dir, std::string* rider,
                       std::string* hash, std::vector<std::string>* faults)
{
    const std::string base = dir + "/" + run.name;
    writeBytes(root_ + "/game/save/SAVE.DAT", save_);  // every run starts from the same save
    const ProcessRun r = runProgram(
        exe_, root_ + "/game",
        withFastClock({"VSL_CONFIG=" + ini_, "VSL_QUIT_FRAMES=" + std::to_string(keys.frames), run.keys, run.record,
                       run.replay, "VSL_SIM_HASH=" + base + ".hash", "VSL_SIM_TRACE=1", "VSL_DEBUG_OUTPUT=1",
                       "VSL_GPU=null", "VSL_NO_MOVIES=1", "VSL_HF_GUARD", "DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER",
                       "SDL_AUDIODRIVER"}));
    writeBytes(base + ".log", r.output);
    *hash  = readFile(base + ".hash");
    *rider = readFile(base + ".hash.rider");
    const std::string said   = std::string(run.name) + ": ";
    const size_t      before = faults->size();
    if (r.code != 0)
        faults->push_back(said + "exit code " + std::to_string(r.code) + " (see " + base + ".log)");
    for (const char* word :
         {"TRAP: ", "EXCEPTION ", "fatal error", "AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
        const size_t at = r.output.find(word);
        if (at != std::string::npos) {
            const size_t from = r.output.rfind('\n', at) + 1;
            faults->push_back(said + r.output.substr(from, r.output.find('\n', at) - from));
        }
    }
    if (r.output.find("VSL_QUIT_FRAMES reached after " + std::to_string(keys.frames) + " frames") == std::string::npos)
        faults->push_back(said + "the run did not reach its last frame");
    return faults->size() == before;
}

SeededPlayResult SeededPlayer::play(uint64_t seed, int level, int seconds)
{
    char name[64];
    std::snprintf(name, sizeof name, "%02d-%llu", level, static_cast<unsigned long long>(seed));
    return play(name, level, seededPlayKeys(seed, level, seconds));
}

SeededPlayResult SeededPlayer::play(const std::string& name, int level, const SeededKeys& keys)
{
    SeededPlayResult out;
    if (!error_.empty()) {
        out.faults.push_back(error_);
        return out;
    }
    out.dir = root_ + "/runs/" + name;
    std::error_code e;
    fs::remove_all(out.dir, e);
    fs::create_directories(out.dir, e);
    writeBytes(out.dir + "/keys.txt", keys.script + "\n");

    const std::string recording = out.dir + "/play.vslr";
    const Run         runs[2]   = {{"play", "VSL_KEYS=" + keys.script, "VSL_RECORD=" + recording, "VSL_REPLAY"},
                                   {"replay", "VSL_KEYS", "VSL_RECORD", "VSL_REPLAY=" + recording}};
    std::string hashes[2], riders[2];
    for (int i = 0; i < 2; i++)
        if (!run(runs[i], keys, out.dir, &riders[i], &hashes[i], &out.faults))
            return out;
    if (readFile(out.dir + "/play.log").find("SCENE INFO FOR:ASSETS\\LEVELS\\" + sceneOf(level) + ".bsp") ==
        std::string::npos)
        out.faults.push_back("play: the level's scene " + sceneOf(level) + " was not loaded");

    long                               bad   = -1;
    const std::vector<SeededRiderLine> lines = seededPlayRiderLines(riders[0], &bad);
    if (bad >= 0)
        out.faults.push_back("play: the rider file's line " + std::to_string(bad) + " does not read");
    judge(lines, keys, "play: ", &out.stats, &out.faults);
    out.stats.limbTricks = seededPlayLimbTricks(readFile(out.dir + "/play.log"));
    compareHashes(hashes[0], hashes[1], lines, &out.faults);
    return out;
}

SeededPlayResult SeededPlayer::playCycle(uint64_t seed, int level, int seconds)
{
    SeededPlayResult out;
    if (!error_.empty()) {
        out.faults.push_back(error_);
        return out;
    }
    char name[64];
    std::snprintf(name, sizeof name, "/runs/%02d-%llu-cycle", level, static_cast<unsigned long long>(seed));
    out.dir = root_ + name;
    std::error_code e;
    fs::remove_all(out.dir, e);
    fs::create_directories(out.dir, e);
    const SeededCycleKeys keys = seededPlayCycleKeys(seed, level, seconds);
    writeBytes(out.dir + "/keys.txt", keys.cycle.script + "\n");
    writeBytes(out.dir + "/first-keys.txt", keys.second.script + "\n");

    const std::string recording = out.dir + "/play.vslr";
    const Run         runs[3]   = {{"play", "VSL_KEYS=" + keys.cycle.script, "VSL_RECORD=" + recording, "VSL_REPLAY"},
                                   {"replay", "VSL_KEYS", "VSL_RECORD", "VSL_REPLAY=" + recording},
                                   {"first", "VSL_KEYS=" + keys.second.script, "VSL_RECORD", "VSL_REPLAY"}};
    std::string hashes[3], riders[3];
    for (int i = 0; i < 3; i++)
        if (!run(runs[i], i == 2 ? keys.second : keys.cycle, out.dir, &riders[i], &hashes[i], &out.faults))
            return out;

    // both starts load the level and fill the motion table alike
    const std::string log = readFile(out.dir + "/play.log");
    const std::string scene = "SCENE INFO FOR:ASSETS\\LEVELS\\" + sceneOf(level) + ".bsp";
    std::vector<std::string> tables;
    size_t                   scenes = 0;
    for (size_t at = log.find(scene); at != std::string::npos; at = log.find(scene, at + 1))
        scenes++;
    const std::string table = " motions in the level's table\n";
    for (size_t at = log.find(table); at != std::string::npos; at = log.find(table, at + 1)) {
        const size_t from = log.rfind(' ', at - 1) + 1;
        tables.push_back(log.substr(from, at - from));
    }
    if (scenes != 2)
        out.faults.push_back("play: the level's scene " + sceneOf(level) + " loaded " + std::to_string(scenes) +
                             " times, not twice");
    if (tables.size() != 2 || tables[0] != tables[1])
        out.faults.push_back("play: the starts' motion tables differ: " +
                             (tables.empty() ? std::string("none") : tables.front() + " and " + tables.back()) +
                             " motions");

    long                               bad   = -1;
    const std::vector<SeededRiderLine> lines = seededPlayRiderLines(riders[0], &bad);
    const std::vector<SeededRiderLine> alone = seededPlayRiderLines(riders[2], &bad);
    if (bad >= 0)
        out.faults.push_back("play: a rider file's line " + std::to_string(bad) + " does not read");
    const std::vector<size_t> starts = seededPlayLevelStarts(lines);
    if (starts.size() != 2) {
        out.faults.push_back("play: the rider file holds " + std::to_string(starts.size()) + " levels, not two");
        return out;
    }
    // the first level is judged up to its quit keys: the pause they open holds
    // the rider's mode while the lines go on
    const uint32_t quitAt   = keys.cycle.secondFrom - kSeededMenuReturn;
    size_t         firstEnd = 0;
    while (firstEnd < starts[1] && lines[firstEnd].frame < quitAt)
        firstEnd++;
    const std::vector<SeededRiderLine> first(lines.begin(), lines.begin() + long(firstEnd));
    const std::vector<SeededRiderLine> second(lines.begin() + long(starts[1]), lines.end());
    SeededPlayStats                    firstStats;
    judge(first, keys.cycle, "play, first level: ", &firstStats, &out.faults);
    judge(second, keys.cycle, "play, second level: ", &out.stats, &out.faults);
    judge(alone, keys.second, "first: ", &firstStats, &out.faults);
    out.stats.limbTricks = seededPlayLimbTricks(readFile(out.dir + "/first.log"));
    compareHashes(hashes[0], hashes[1], lines, &out.faults);

    // the second level's ride is the same keys' ride as a run's first level
    size_t differ = 0;
    while (differ < second.size() && differ < alone.size() && second[differ].mode == alone[differ].mode &&
           second[differ].sub == alone[differ].sub && second[differ].phase == alone[differ].phase &&
           std::memcmp(second[differ].position, alone[differ].position, sizeof alone[differ].position) == 0)
        differ++;
    if (differ < second.size() || differ < alone.size()) {
        char text[240];
        const SeededRiderLine* a = differ < alone.size() ? &alone[differ] : nullptr;
        std::snprintf(text, sizeof text,
                      "play: the second level's ride parts from the same keys' first level at its line %zu of %zu "
                      "(alone: %zu lines%s)",
                      differ, second.size(), alone.size(), a ? (", there " + where(*a)).c_str() : "");
        out.faults.push_back(text);
    }
    return out;
}
