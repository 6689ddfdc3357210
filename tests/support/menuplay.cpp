/*
 * Plays the menus with random keys made from a seed and judges the run by its log. menuPlayKeys
 * turns the seed into presses and a script, MenuPlayer runs the program on it, menuPlayVisits
 * reads the opened screens back from the output, and menuPlayJudge looks for screens that would
 * not close. When a run quits through the menus, play starts the program again with the presses
 * still to come, counted from the new start. Faults are gathered as text, and the first leg that
 * has one is the last.
 */
#include "support/menuplay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/vsllog.h"
#include "support/fastclock.h"
#include "support/gamefolder.h"
#include "support/processrun.h"
#include "support/saveimage.h"
#include "support/seededplay.h"
#include "support/splitmix.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {
// The keyboard script takes 256 events.
constexpr size_t kScriptEvents = 256;
// Fewer frames than this left after a quit start no other leg.
constexpr uint32_t kMenuLegMin = 300;

// Menus open on their first entry, so that single presses seldom get past
// it: a pick is a few presses of one arrow and then enter; a back-out is a
// few escapes.
const char kPick[] = "pick";
// The two compound moves are recognised by the address of these arrays and not by their text, so
// kMoves must name the arrays; a literal with the same letters would be sent as a key.
const char kBack[] = "back";

// Weights are relative to their sum, 114 here: enter comes up 26 times in 114. Changing one shifts
// the odds of all, and what every seed plays.
struct MenuMove {
    const char* key;  // null: a letter a-z
    uint16_t    weight;
    uint16_t    minFrames, maxFrames;
};
// Mostly the menu keys; the riding keys (hop, grind, the trick buttons, the
// turns) and letters (a name entry) now and then.
const MenuMove kMoves[] = {
    {"enter", 26, 2, 4}, {"esc", 7, 2, 4},  {"up", 10, 2, 4},  {"down", 10, 2, 4}, {"left", 8, 2, 6},
    {"right", 8, 2, 6},  {"space", 2, 2, 4}, {"d", 4, 2, 30},  {"e", 3, 10, 90},   {"s", 2, 2, 20},
    {"f", 2, 2, 20},     {"w", 1, 5, 40},    {"r", 1, 5, 40},  {nullptr, 2, 2, 4},
    {kPick, 24, 2, 4},   {kBack, 4, 2, 4},
};

// Gaps between presses: mostly menu-quick, sometimes long enough for a
// level's clock or a screen's own timer to end it.
struct MenuGap {
    uint16_t weight;
    uint16_t minFrames, maxFrames;
};
// These weights add up to 100 and so read as percentages.
const MenuGap kGaps[] = {{88, 4, 30}, {9, 30, 150}, {3, 300, 1500}};

struct FrontName {
    unsigned    id;
    const char* name;
};
// The front end's screens by their art's id (the title, its autoload and the
// main menu share one).
const FrontName kFrontNames[] = {{0x0000, "blank"},   {0xA005, "title"},  {0xA009, "select"},  {0xA00C, "options"},
                                 {0xA00D, "extras"},  {0xA012, "slots"},  {0xA014, "language"}};

// The selection screen's stages, each logged as it opens.
const char* const kSelectStages[4] = {"select rider", "select bike", "select style", "select level"};

// Indexed by overlay number; menuOverlayName repeats the size 26 as its bound, so the two change
// together.
const char* const kOverlayNames[26] = {
    "level",        "pause",       "pause options", "pause audio",  "tricks",      "tricks",       "tricks",
    "confirm",      "standings",   "judged menu",   "end menu",     "save slot",   "mode intro",   "goals",
    "goals",        "goals",       "rewards",       "name entry",   "high scores", "high scores",  "high scores",
    "high scores",  "versus modes", "word entry",   "versus card",  "versus results",
};

template <size_t N> uint32_t total(const auto (&table)[N])
{
    uint32_t n = 0;
    for (const auto& e : table)
        n += e.weight;
    return n;
}

// Draws a number below the sum of the weights and walks the table, taking off each weight until
// the rest falls inside an entry. In kGaps a draw of 93 passes the first entry's 88, and the
// remaining 5 lies within the second's 9. An entry of weight 0 is never chosen.
template <size_t N> const auto& pick(const auto (&table)[N], SplitMix& random)
{
    uint32_t r = random.below(total(table));
    size_t   i = 0;
    while (r >= table[i].weight)
        r -= table[i++].weight;
    return table[i];
}

void writeFile(const std::string& path, const std::string& bytes)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// The text after `marker` on the line, or null.
const char* after(const std::string& line, const char* marker)
{
    // The result points into the line's own buffer, so it is valid only while that string lives
    // unchanged.
    const size_t at = line.find(marker);
    return at == std::string::npos ? nullptr : line.c_str() + at + std::strlen(marker);
}
}  // namespace

// The same seed and frame count give the same presses, because every choice comes from the one
// generator in a fixed order. Adding or moving a draw therefore changes all that follows it.
MenuKeys menuPlayKeys(uint64_t seed, uint32_t frames)
{
    MenuKeys k;
    k.frames = frames;
    SplitMix random{seed};
    for (uint32_t at = 2; at < frames && k.presses.size() < kScriptEvents;) {
        const MenuMove& m = pick(kMoves, random);
        MenuPress       p{at, random.between(m.minFrames, m.maxFrames), m.key ? m.key : ""};
        if (!m.key)
            p.key = std::string(1, char('a' + random.below(26)));
        if (m.key == kPick || m.key == kBack) {
            const uint32_t n   = m.key == kPick ? random.below(7) : random.between(1, 3);
            const char*    key = m.key == kBack ? "esc" : random.below(10) < 7 ? "down" : "up";
            // One place is held back for the closing enter or escape, so a compound move cannot
            // take the list past the script's 256 events.
            for (uint32_t i = 0; i < n && k.presses.size() + 1 < kScriptEvents; i++) {
                k.presses.push_back({at, p.frames, key});
                // The next press starts 6 to 12 frames after this one is released, so repeats of
                // one key stay separate presses.
                at += p.frames + random.between(6, 12);
            }
            // The closing key goes at the time the arrows have moved on to; a pick with no arrows
            // is a plain enter on the current entry.
            p = {at, p.frames, m.key == kPick ? "enter" : "esc"};
        }
        k.presses.push_back(p);
        const MenuGap& g = pick(kGaps, random);
        at += p.frames + random.between(g.minFrames, g.maxFrames);
    }
    // Each press is written as start frame, key and frames held: an enter at frame 2 held for 3
    // becomes "f2:enter*3", with commas between presses.
    for (const MenuPress& p : k.presses)
        k.script += (k.script.empty() ? "f" : ",f") + std::to_string(p.at) + ":" + p.key + "*" +
                    std::to_string(p.frames);
    return k;
}

std::string menuOverlayName(int id)
{
    return id >= 0 && id < 26 ? kOverlayNames[id] : "overlay " + std::to_string(id);
}

// Screen lines carry no frame of their own, so each visit gets the frame of the last key line
// before it, or 0 when there was none. That last frame is also handed back as the point the log is
// known to have reached.
std::vector<MenuVisit> menuPlayVisits(const std::string& log, uint32_t* lastFrame)
{
    std::vector<MenuVisit> out;
    uint32_t               frame = 0;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        // A last line cut off without a newline is still read.
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(at, end - at);
        at                     = end + 1;
        const char* v          = nullptr;
        std::string screen;
        if ((v = after(line, "VSL_KEYS: frame "))) {
            frame = uint32_t(std::strtoul(v, nullptr, 10));
            continue;
        }
        if ((v = after(line, "GUISFILE: screen "))) {
            const unsigned id = unsigned(std::strtoul(v, nullptr, 16));
            // An unlisted screen keeps the first four characters of its id as its name; a listed
            // one is renamed below, so A005 becomes "title".
            screen            = "front " + std::string(v, std::min<size_t>(4, std::strlen(v)));
            for (const FrontName& f : kFrontNames)
                if (f.id == id)
                    screen = f.name;
        } else if ((v = after(line, "OVERLAY: screen ")) && *v >= '0' && *v <= '9' &&
                   line.find("ignored") == std::string::npos) {
            screen = menuOverlayName(std::atoi(v));
        } else if ((v = after(line, "SELECT: stage "))) {
            // leaving and committing open another screen at once
            const int stage = std::atoi(v);
            if (stage < 0 || stage > 3)
                continue;
            screen = kSelectStages[stage];
        } else if (after(line, "GUIMAIN: page changed")) {
            // another page of the same screen: a way out of the last one
            if (out.empty())
                continue;
            // The repeated name makes a new visit, which ends the stay before it, so paging
            // through a screen does not count as being stuck.
            screen = out.back().screen;
        } else if (after(line, "SCENE INFO FOR:")) {
            screen = "level";
        } else {
            continue;
        }
        // The last field marks front-end screens by the kind of log line; overlays and levels get
        // false, and play counts its returns from the change between them.
        out.push_back({frame, screen, line.find("GUISFILE: ") != std::string::npos ||
                                          line.find("SELECT: ") != std::string::npos ||
                                          line.find("GUIMAIN: ") != std::string::npos});
    }
    *lastFrame = frame;
    return out;
}

// A stay is a fault only if it is too long and both enter and escape were pressed often enough
// during it, so a screen that was merely left alone passes. The last visit runs to the given end.
std::vector<std::string> menuPlayJudge(const std::vector<MenuVisit>& visits, const MenuKeys& keys, uint32_t end)
{
    std::vector<std::string> faults;
    for (size_t i = 0; i < visits.size(); i++) {
        // a stay runs until a screen opens, the same one again too (the
        // extras' hub loads afresh after each film)
        const size_t next = i + 1;
        const uint32_t from = visits[i].frame, to = next < visits.size() ? visits[next].frame : end;
        uint32_t       enters = 0, escapes = 0;
        // Presses on the very frame of opening or leaving are not counted, as they may belong to
        // the neighbouring screen: for a stay from 100 to 900 only those at 101 to 899 count.
        for (const MenuPress& p : keys.presses)
            if (p.at > from && p.at < to) {
                enters += p.key == "enter" ? 1 : 0;
                escapes += p.key == "esc" ? 1 : 0;
            }
        if (to - from > kMenuStuckFrames && enters >= kMenuStuckEnters && escapes >= kMenuStuckEscapes) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "screen \"%s\" kept from frame %u for %u frames while enter was pressed %u times and "
                          "escape %u",
                          visits[i].screen.c_str(), from, to - from, enters, escapes);
            faults.push_back(text);
        }
    }
    return faults;
}

MenuPlayer::MenuPlayer(const std::string& root, const std::string& sourceDir) : root_(root)
{
    // A failed preparation is kept as text, and every later play returns it as its only fault
    // without starting the program.
    error_ = seededPlayPrepare(root, sourceDir, &exe_, &ini_, &save_);
}

MenuPlayResult MenuPlayer::play(uint64_t seed, uint32_t frames)
{
    MenuPlayResult out;
    if (!error_.empty()) {
        out.faults.push_back(error_);
        return out;
    }
    out.dir = root_ + "/runs/" + std::to_string(seed);
    std::error_code e;
    fs::remove_all(out.dir, e);
    fs::create_directories(out.dir, e);
    const MenuKeys keys = menuPlayKeys(seed, frames);
    // Even seeds start without a save and odd ones with the prepared one. The old file is removed
    // in both cases, since the game folder is shared by all seeds and an earlier run may have left
    // its own.
    out.fresh             = seed % 2 == 0;
    const std::string sav = root_ + "/game/save/SAVE.DAT";
    fs::remove(sav, e);
    if (!out.fresh)
        writeFile(sav, save_);

    // The menus' quit ends the program: the next leg starts it again (on the
    // save it left) with the presses still to come, as a player would.
    std::string keyText;
    // A leg needs more than 300 frames ahead of it, so a run asked for 300 or fewer starts no
    // program at all.
    for (uint32_t done = 0, leg = 1; done + kMenuLegMin < frames && out.faults.empty(); leg++) {
        MenuKeys part;
        part.frames = frames - done;
        // Presses are shifted to the new leg's own count: if the first leg ended at frame 1800,
        // one planned for 2000 comes at 200, and those up to 1800 are dropped.
        for (const MenuPress& p : keys.presses)
            if (p.at > done)
                part.presses.push_back({p.at - done, p.frames, p.key});
        for (const MenuPress& p : part.presses)
            part.script += (part.script.empty() ? "f" : ",f") + std::to_string(p.at) + ":" + p.key + "*" +
                           std::to_string(p.frames);
        keyText += part.script + "\n";
        // Written before the program starts, so the keys are on disk even if the run hangs or
        // crashes; each leg has its own line.
        writeFile(out.dir + "/keys.txt", keyText);

        // The fast clock makes hundreds of frames a second: a run far slower
        // than that has stopped making them.
        const std::string name    = out.dir + "/play" + (leg > 1 ? "-" + std::to_string(leg) : "");
        // Twenty seconds plus 20 ms a frame: a leg of 5000 frames may take 120 s.
        const int         limitMs = 20000 + int(part.frames) * 20;
        const ProcessRun  r       = runProgram(
            exe_, root_ + "/game",
            withFastClock({"VSL_CONFIG=" + ini_, "VSL_QUIT_FRAMES=" + std::to_string(part.frames),
                           "VSL_KEYS=" + part.script, "VSL_RECORD=" + name + ".vslr", "VSL_REPLAY", "VSL_SIM_HASH",
                           "VSL_DEBUG_OUTPUT=1", "VSL_GPU=null", "VSL_NO_MOVIES=1", "VSL_HF_GUARD", "DISPLAY",
                           "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"}),
            {}, nullptr, limitMs);
        writeFile(name + ".log", r.output);
        const std::string said = leg > 1 ? "leg " + std::to_string(leg) + ": " : "";

        uint32_t                     last   = 0;
        const std::vector<MenuVisit> visits = menuPlayVisits(r.output, &last);
        for (size_t i = 0; i < visits.size(); i++) {
            if (std::find(out.reached.begin(), out.reached.end(), visits[i].screen) == out.reached.end())
                out.reached.push_back(visits[i].screen);
            // Counts the ways back to the front end: a front screen directly after an overlay or a
            // level in the same leg.
            out.returns += i > 0 && visits[i].front && !visits[i - 1].front ? 1 : 0;
        }
        for (size_t at = 0; (at = r.output.find("SCENE INFO FOR:", at)) != std::string::npos; at++)
            out.levels++;

        // A leg may finish in two ways: by reaching its frame count, or by a quit confirmed in the
        // menus, which needs both exit code 255 and the log line. The code alone would let another
        // failure with the same value pass.
        const bool ended = r.output.find("VSL_QUIT_FRAMES reached after " + std::to_string(part.frames) +
                                         " frames") != std::string::npos;
        const bool quit  = r.code == 255 && r.output.find("window: quit prompt answered Yes") != std::string::npos;
        // The codes -15 and -9 are taken as a run stopped at its time limit and reported with the
        // last frame logged; they must be tested before the general exit code case, which would
        // match them too.
        if (!ended && (r.code == -15 || r.code == -9))
            out.faults.push_back(said + "no end within " + std::to_string(limitMs / 1000) +
                                 " s: frames stopped after frame " + std::to_string(last));
        else if (!ended && !quit)
            out.faults.push_back(said + "exit code " + std::to_string(r.code) + " before the last frame");
        else if (ended && r.code != 0)
            out.faults.push_back(said + "exit code " + std::to_string(r.code));
        // Searched even when the leg ended normally, since a report in the output need not change
        // the exit code. Only the first line with each word is kept.
        for (const char* word :
             {"TRAP: ", "EXCEPTION ", "fatal error", "AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
            const size_t at = r.output.find(word);
            if (at != std::string::npos) {
                // On the first line rfind gives npos, and adding 1 wraps it to 0, the start of the
                // output.
                const size_t from = r.output.rfind('\n', at) + 1;
                out.faults.push_back(said + r.output.substr(from, r.output.find('\n', at) - from));
            }
        }
        // Visits are in this leg's frames, so they are judged against the leg's own presses and
        // not the full list. A leg that quit is judged only up to its last logged frame.
        for (std::string& f : menuPlayJudge(visits, part, ended ? part.frames : last))
            out.faults.push_back(said + f);
        if (ended)
            break;
        // At least one frame is counted as done, so a leg that logged no frame still moves the
        // loop towards its end.
        done += std::max<uint32_t>(last, 1);
    }
    if (!out.faults.empty()) {
        std::string text;
        for (const std::string& f : out.faults)
            text += f + "\n";
        writeFile(out.dir + "/faults.txt", text);
    }
    return out;
}
