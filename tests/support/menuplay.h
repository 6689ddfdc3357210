#pragma once
// The menu player: the built program driven from its start screens on by a
// seeded stream of key presses (mostly the menu keys: enter, escape and the
// arrows, with a few riding keys, letters and long waits so that a level's
// clock can run out), headless on the fast clock and recorded. It follows
// the screens the program says it opens (the front end's and the in-level
// overlay's log lines) and fails on a run that does not end as asked (an
// exit code other than 0, a trap, a fatal error, a sanitizer report), on a
// run that stops making frames, and on a screen kept for a long stretch
// while enter and escape are pressed again and again. The menus' quit ends
// a leg of the run, and the next starts the program again with the keys left.
//
//   MenuPlayer player(scratch, sourceDir());  // the program's copy and the game folder, once
//   MenuPlayResult r = player.play(seed, 6000);
//   r.faults: why it failed (empty: it passed); r.reached: the screens seen
#include <cstdint>
#include <string>
#include <vector>

// One press of the seed's keys.
struct MenuPress {
    uint32_t    at, frames;
    std::string key;  // a VSL_KEYS key name
};

struct MenuKeys {
    std::string            script;  // VSL_KEYS
    uint32_t               frames;  // the run's length (VSL_QUIT_FRAMES)
    std::vector<MenuPress> presses;
};

// `frames` shown frames of presses drawn from the seed, the first at frame 2.
MenuKeys menuPlayKeys(uint64_t seed, uint32_t frames);

// A screen the log says was opened, from about that frame on.
struct MenuVisit {
    uint32_t    frame;
    std::string screen;  // "front XXXX", "level", or an overlay's name
    bool        front;   // one of the front end's
};

// The screens of a run's log in their order. *lastFrame: the last frame a
// scripted key line names (0 when none).
std::vector<MenuVisit> menuPlayVisits(const std::string& log, uint32_t* lastFrame);

// The name of the in-level overlay screen `id` (the ids that share a page share a name).
std::string menuOverlayName(int id);

// Stays kept past this many frames while enter and escape were each
// pressed at least these many times are faults.
constexpr uint32_t kMenuStuckFrames = 3000;
constexpr uint32_t kMenuStuckEnters = 20;
constexpr uint32_t kMenuStuckEscapes = 6;

// The screens kept while the keys should have left them (empty: none).
std::vector<std::string> menuPlayJudge(const std::vector<MenuVisit>& visits, const MenuKeys& keys, uint32_t end);

struct MenuPlayResult {
    std::vector<std::string> faults;
    std::vector<std::string> reached;  // each screen once, in the order first seen
    std::string              dir;      // keys.txt (a line a leg), play[-LEG].vslr and .log, faults.txt
    bool                     fresh = false;  // began with no save file
    uint32_t                 levels = 0;     // levels loaded
    uint32_t                 returns = 0;    // times the menus came back after a level
};

class MenuPlayer {
public:
    // Prepares root/bin (the program, the model names from the source tree's
    // data folder, settings) and root/game (the synthetic game folder and a
    // save with every level open).
    MenuPlayer(const std::string& root, const std::string& sourceDir);
    const std::string& error() const { return error_; }  // empty when ready

    // Plays into root/runs/SEED, emptied first. Odd seeds start with the
    // save, even ones with none.
    MenuPlayResult play(uint64_t seed, uint32_t frames);

private:
    std::string root_, exe_, ini_, save_, error_;
};
