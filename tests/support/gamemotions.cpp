#include "support/gamemotions.h"

#include <algorithm>
#include <vector>

#include "support/motionwriter.h"

namespace {
constexpr uint32_t kFrameTime = 34;  // 1/1024 s: 30 frames a second

// The riding crouch (16-bit angles, a full turn 65536): the back leaning
// forward, the arms out to the bars, the knees bent over the pedals.
const Triple kCrouch[15] = {
    {0, 0, -0x0800}, {0, 0, 0x0C00},  {0, 0, -0x0400}, {0, 0, -0x2000}, {0, 0, -0x1000}, {0, 0, 0},
    {0, 0, -0x2000}, {0, 0, -0x1000}, {0, 0, 0},       {0, 0, 0x2400},  {0, 0, -0x3800}, {0, 0, 0x1000},
    {0, 0, 0x1C00},  {0, 0, -0x3000}, {0, 0, 0x1000},
};

// The hips' height over the rider's place, in the initial key's 1/8 unit.
constexpr int kHipHeight = -90 * 8;

// Per-frame swings that add up to nothing over the motion: the rate +a for
// the first quarter, -a for the two middle ones, +a for the last, each a key.
struct Swing {
    int joint;  // of its track
    Triple rate;
};

struct Key {
    uint16_t                            time;
    uint32_t                            track;
    std::vector<std::pair<int, Triple>> deltas;
};

void swingKeys(std::vector<Key>& keys, uint32_t track, uint16_t frames, const std::vector<Swing>& swings)
{
    const uint16_t quarter = uint16_t(frames / 4);
    for (int q = 0; q < 4; q++) {
        const int sign = q == 0 || q == 3 ? 1 : -1;
        Key       k{uint16_t(q * quarter * kFrameTime), track, {}};
        for (const Swing& s : swings)
            k.deltas.push_back({s.joint, {sign * s.rate[0], sign * s.rate[1], sign * s.rate[2]}});
        keys.push_back(k);
    }
}
}  // namespace

std::string gameMotion(uint32_t id)
{
    // 12 to 32 frames, every motion its own length and swing
    const uint16_t frames = uint16_t(12 + 4 * (id * 7 % 6));
    MotionWriter   m(frames, kFrameTime, true);
    m.track(15).track(10, 0, 1);
    std::vector<Triple> joints(kCrouch, kCrouch + 15);
    joints[1][2] += int(id % 5) * 0x100;  // each a little more or less hunched
    m.initialPrimary(0, {0, kHipHeight, 0}, joints);
    // the root rotation level, the bike's parts at rest
    m.initialSecond(0x6, {0, 0, 0}, std::vector<Triple>(10, Triple{0, 0, 0}));
    // the body: the arms and legs swing, more for the tricks (25 and on)
    const int amount = id >= 25 ? 0x180 : 0x40;
    const int side   = int(id % 3) - 1;
    std::vector<Key> keys;
    swingKeys(keys, 0, frames,
              {{1, {0, 0, amount / 2}},
               {3, {side * amount, 0, amount}},
               {6, {-side * amount, 0, amount}},
               {9, {0, 0, -amount}},
               {12, {0, 0, amount}}});
    // the bike: the cranks and wheels turn all the time, the bars sway
    const int crank = 0x0400 + int(id % 4) * 0x100;
    keys.push_back({0, 1, {{2, {0, 0, crank}}, {5, {0, 0, 2 * crank}}, {6, {0, 0, 2 * crank}}}});
    swingKeys(keys, 1, frames, {{1, {0, 0x40 + side * 0x20, 0}}});
    // the stream's end is the motion's: a last key (joint 0 still) on its last frame
    keys.push_back({uint16_t(frames * kFrameTime), 0, {{0, {0, 0, 0}}}});
    // the stream in time order: the decoder reads every key up to the clock
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
    for (const Key& k : keys)
        m.key(k.track, k.time, k.deltas);
    return m.bytes();
}

std::string gameMotionBank()
{
    std::vector<std::pair<uint32_t, std::string>> motions;
    for (uint32_t id = 1; id <= kGameMotions; id++)
        motions.push_back({id, gameMotion(id)});
    return motionBank(motions);
}
