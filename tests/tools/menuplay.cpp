// Plays menu seeds for a given wall time (scripts/menuplay.sh), or one seed
// again: each failing seed's keys, recording, log and faults kept.
//
//   menuplay SECONDS FIRST STEP WORK FINDINGS   seeds FIRST, FIRST + STEP, ...
//   menuplay --seed SEED WORK                   that one play, its files left in WORK/runs
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/menuplay.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {
// An unset, zero, negative or non-numeric value gives the default of 9000, since atoi turns text
// without a leading number into 0.
uint32_t runFrames()
{
    const char* v = std::getenv("VSL_MENUPLAY_FRAMES");
    return v && std::atoi(v) > 0 ? uint32_t(std::atoi(v)) : 9000;
}

void report(uint64_t seed, const MenuPlayResult& r)
{
    std::string screens;
    for (const std::string& s : r.reached)
        screens += (screens.empty() ? "" : ", ") + s;
    std::printf("seed %llu: %s (%s, %u levels, %u back to the menus) screens: %s\n",
                static_cast<unsigned long long>(seed), r.faults.empty() ? "ok" : "FAILED",
                r.fresh ? "no save" : "saved", r.levels, r.returns, screens.c_str());
    for (const std::string& f : r.faults)
        std::printf("  %s\n", f.c_str());
    // Flushed after each seed, so progress shows at once even when the output goes to a pipe or
    // file.
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--seed") {
        MenuPlayer           player(argv[3], sourceDir());
        const uint64_t       seed = std::strtoull(argv[2], nullptr, 10);
        const MenuPlayResult r    = player.play(seed, runFrames());
        report(seed, r);
        std::printf("files in %s\n", r.dir.c_str());
        return r.faults.empty() ? 0 : 1;
    }
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s SECONDS FIRST STEP WORK FINDINGS | --seed SEED WORK\n", argv[0]);
        return 2;
    }
    // The deadline is set before the player is built, so setup time counts against SECONDS. The
    // steady clock ignores changes to the system time.
    const auto     until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[1]));
    const uint64_t step  = std::strtoull(argv[3], nullptr, 10);
    MenuPlayer     player(argv[4], sourceDir());
    if (!player.error().empty()) {
        std::fprintf(stderr, "menuplay: %s\n", player.error().c_str());
        return 1;
    }
    int played = 0, failed = 0;
    // Time is checked between plays, so one already begun runs to its end. FIRST 3 with STEP 4
    // plays 3, 7, 11 and so on, which lets several processes share the seeds without overlap.
    for (uint64_t seed = std::strtoull(argv[2], nullptr, 10); std::chrono::steady_clock::now() < until; seed += step) {
        const MenuPlayResult r = player.play(seed, runFrames());
        report(seed, r);
        played++;
        if (r.faults.empty())
            continue;
        failed++;
        const fs::path  kept = fs::path(argv[5]) / fs::path(r.dir).filename();
        std::error_code e;
        // An earlier copy for the same directory name is removed first, or its files would mix
        // with the new ones. Errors go into e instead of being thrown, so a failed copy does not
        // end the run.
        fs::remove_all(kept, e);
        fs::create_directories(kept.parent_path(), e);
        fs::copy(r.dir, kept, fs::copy_options::recursive, e);
    }
    std::printf("played %d, failed %d\n", played, failed);
    return failed ? 1 : 0;
}
