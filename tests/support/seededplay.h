#pragma once
// The seeded player: the built program taken through the menus into a free
// ride on a level, then ridden by a seeded stream of keys held and released
// at random (mostly the riding keys: pedal, brake, steer, jump and lip,
// grind and hold on, both trick buttons, the turn buttons, and moves of a few
// presses in turn: a hop into a manual, a hop with a limb trick, a hop with
// grind and lip), headless on the
// fast clock, recorded, and replayed from its recording. A play fails on a
// run that does not end as asked (a fatal error, a trap, a sanitizer report),
// on a rider position that is not finite or well below the courses' floor
// (fallen through a face), on a rider kept in one mode other than rolling
// past what the rider logic allows for it while the keys keep changing, and
// on a replay whose hash lines are not the recorded run's.
//
//   SeededPlayer player(scratch, sourceDir());  // the program's copy and the game folder, once
//   SeededPlayResult r = player.play(seed, level, 120);
//   r.faults: why it failed (empty: it passed); r.dir: its keys, recording, logs and hash files
#include <cstdint>
#include <string>
#include <vector>

// The keys the player holds, one bit each.
enum : uint16_t {
    kSeedKeyUp    = 1u << 0,  // pedal
    kSeedKeyDown  = 1u << 1,  // brake
    kSeedKeyLeft  = 1u << 2,
    kSeedKeyRight = 1u << 3,
    kSeedKeyJump  = 1u << 4,  // also the lip button
    kSeedKeyGrind = 1u << 5,  // also hold on
    kSeedKeyTrick = 1u << 6,
    kSeedKeyLimb  = 1u << 7,  // the second trick button, also limp
    kSeedKeyTurnL = 1u << 8,
    kSeedKeyTurnR = 1u << 9,
};

// A run's keys: the script and, per shown frame, the riding keys held.
struct SeededKeys {
    std::string           script;          // VSL_KEYS
    uint32_t              rideFrom;        // the first frame of random keys (the mode intro closed)
    uint32_t              frames;          // the run's length (VSL_QUIT_FRAMES)
    std::vector<uint16_t> held;            // frames entries
    uint32_t              secondFrom = 0;  // a cycle's: where its second start's keys count from (0: one level)
};

// The ride level's line as VSL_KEYS events from frame `at` on, once the rider
// stands at the start: pedalled along the way; a hop with a trick onto the
// kicker and off its top; a hop with the grind button held onto the rail,
// ground to its end; a hop toward the wall with right tapped and the lip
// button pressed, a stall on it, left into the air; a last hop with a trick,
// ended by the bail buttons, and the respawn.
std::string seededRideLine(uint32_t at);

// The menu keys into a free ride on level 0-11, then `seconds` of game time of
// random keys drawn from the seed; on the ride level, half the seeds first
// take its line onto the kicker, the rail and the wall, and on the career
// courses with a ledge ahead and to the left, three quarters take a line
// onto it, each for a time of their own.
SeededKeys seededPlayKeys(uint64_t seed, int level, int seconds);

// A scripted press: keys held for `frames` from frame `at` of the ride.
struct SeededPress {
    uint32_t at;
    uint16_t keys, frames;
};
// The menu keys into a free ride on level 0-11, then these presses (frames
// counted from the ride's first), for `seconds` of game time.
SeededKeys seededScriptKeys(int level, const std::vector<SeededPress>& presses, int seconds);

// The keys that leave a free ride for the menus from frame `at` on: pause,
// its last row (quit) and yes, then the end menu's last row (quit) and yes.
// By at + kSeededMenuReturn the front end is back on its first screen, where
// the keys of a start into a level work as they do at the program's start.
constexpr uint32_t kSeededMenuReturn = 300;
std::string        seededQuitKeys(uint32_t at);
// A script with every frame-stamped event moved `by` frames later.
std::string seededShiftKeys(const std::string& script, uint32_t by);

// A cycle: a short free ride on the level with keys of its own, back to the
// menus, then into the level again and `seconds` of keys; `second` is the
// same second ride as a run's only level.
struct SeededCycleKeys {
    SeededKeys cycle, second;
};
SeededCycleKeys seededPlayCycleKeys(uint64_t seed, int level, int seconds);
// Whether the seed's play is a cycle (a quarter of the seeds).
bool seededPlayCycles(uint64_t seed);

// One line of the rider file beside the simulation hash.
struct SeededRiderLine {
    uint32_t line, frame;
    uint8_t  mode, sub, phase;  // state levels 0, 1 and 2
    float    position[3];
};
// The lines of the file; a line that does not read as one ends them (its number in *bad, else -1).
std::vector<SeededRiderLine> seededPlayRiderLines(const std::string& text, long* bad);

// What a run did, for the tests to see that it rode.
struct SeededPlayStats {
    uint32_t ticks      = 0;
    double   distance   = 0;  // ridden, respawns left out
    uint32_t entries[7] = {};  // times each mode was entered
    uint32_t longest[7] = {};  // its longest stay, in ticks
    uint32_t edgeBails  = 0;   // bails entered after a grind or a stall
    uint32_t limbTricks = 0;   // limb tricks whose pose aimed the limbs (from the program's log)
};

// The limb tricks a run's log says posed the rider's limbs (VSL_SIM_HASH's lines).
uint32_t seededPlayLimbTricks(const std::string& log);

// Where each level's lines begin (the menus between two levels write none).
std::vector<size_t> seededPlayLevelStarts(const std::vector<SeededRiderLine>& lines);

// The faults of a run's rider lines under its keys (empty: none).
std::vector<std::string> seededPlayJudge(const std::vector<SeededRiderLine>& lines, const SeededKeys& keys,
                                         SeededPlayStats* stats);

struct SeededPlayResult {
    std::vector<std::string> faults;
    std::string              dir;  // keys.txt, play.vslr, play.log, play.hash(.rider), replay.log, replay.hash
    SeededPlayStats          stats;
};

// The built program copied into root/bin with a settings file, the synthetic
// folder in root/game, and the save its options write with every level open
// to the first rider: "" or what failed.
std::string seededPlayPrepare(const std::string& root, const std::string& sourceDir, std::string* exe, std::string* ini,
                              std::string* save);

class SeededPlayer {
public:
    // Prepares root/bin (the program, the model names from the source tree's
    // data folder, settings) and root/game (the synthetic game folder and a
    // save with every level open).
    SeededPlayer(const std::string& root, const std::string& sourceDir);
    const std::string& error() const { return error_; }  // empty when ready

    // Plays into root/runs/LEVEL-SEED, emptied first.
    SeededPlayResult play(uint64_t seed, int level, int seconds);
    // Plays these keys into root/runs/NAME, emptied first.
    SeededPlayResult play(const std::string& name, int level, const SeededKeys& keys);

    // Plays a cycle (seededPlayCycleKeys) into root/runs/LEVEL-SEED-cycle,
    // recorded and replayed, and its second ride alone as "first": the second
    // level's rider lines must be the first's.
    SeededPlayResult playCycle(uint64_t seed, int level, int seconds);

private:
    struct Run {
        const char* name;
        std::string keys, record, replay;
    };
    // Runs the program from the save; its log, hash and rider files as NAME.*
    // in dir; false (with faults) when it did not end as asked.
    bool run(const Run& r, const SeededKeys& keys, const std::string& dir, std::string* rider,
             std::string* hash, std::vector<std::string>* faults);

    std::string root_, exe_, ini_, save_, error_;
};
