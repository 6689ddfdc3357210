// Plays seeds on every level for a given wall time (scripts/play.sh), or one
// seed again: each failing seed's keys, recording, logs and hash files kept.
// A quarter of the seeds play the level twice with the menus between.
//
//   seededplay SECONDS FIRST STEP WORK FINDINGS   seeds FIRST, FIRST + STEP, ... on level seed % 12
//   seededplay --seed SEED LEVEL WORK             that one play, its files left in WORK/runs
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/seededplay.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {
constexpr int kLevels = 12;

int gameSeconds()
{
    const char* v = std::getenv("VSL_PLAY_GAME_SECONDS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : 180;
}

// A quarter of the seeds ride the level, go back to the menus and ride it
// again, the second ride compared with the same keys' ride in a run's first level.
SeededPlayResult play(SeededPlayer& player, uint64_t seed, int level)
{
    return seededPlayCycles(seed) ? player.playCycle(seed, level, gameSeconds())
                                  : player.play(seed, level, gameSeconds());
}

void report(uint64_t seed, int level, const SeededPlayResult& r)
{
    std::printf("seed %llu level %d%s: %s (%u ticks, %.0f ridden, %u airs, %u grinds, %u stalls, %u manuals, "
                "%u limb tricks, %u bails)\n",
                static_cast<unsigned long long>(seed), level, seededPlayCycles(seed) ? " (cycle)" : "",
                r.faults.empty() ? "ok" : "FAILED", r.stats.ticks, r.stats.distance, r.stats.entries[1],
                r.stats.entries[2], r.stats.entries[3], r.stats.entries[4], r.stats.limbTricks, r.stats.entries[6]);
    for (const std::string& f : r.faults)
        std::printf("  %s\n", f.c_str());
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--seed") {
        SeededPlayer player(argv[4], sourceDir());
        const uint64_t   seed  = std::strtoull(argv[2], nullptr, 10);
        const int        level = std::atoi(argv[3]);
        const SeededPlayResult r = play(player, seed, level);
        report(seed, level, r);
        std::printf("files in %s\n", r.dir.c_str());
        return r.faults.empty() ? 0 : 1;
    }
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s SECONDS FIRST STEP WORK FINDINGS | --seed SEED LEVEL WORK\n", argv[0]);
        return 2;
    }
    const auto     until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[1]));
    const uint64_t step  = std::strtoull(argv[3], nullptr, 10);
    SeededPlayer   player(argv[4], sourceDir());
    if (!player.error().empty()) {
        std::fprintf(stderr, "seededplay: %s\n", player.error().c_str());
        return 1;
    }
    int played = 0, failed = 0;
    for (uint64_t seed = std::strtoull(argv[2], nullptr, 10); std::chrono::steady_clock::now() < until; seed += step) {
        const int              level = int(seed % kLevels);
        const SeededPlayResult r     = play(player, seed, level);
        report(seed, level, r);
        played++;
        if (r.faults.empty())
            continue;
        failed++;
        const fs::path kept = fs::path(argv[5]) / fs::path(r.dir).filename();
        std::error_code e;
        fs::remove_all(kept, e);
        fs::create_directories(kept.parent_path(), e);
        fs::copy(r.dir, kept, fs::copy_options::recursive, e);
        if (FILE* f = std::fopen((kept / "faults.txt").c_str(), "w")) {
            for (const std::string& fault : r.faults)
                std::fprintf(f, "%s\n", fault.c_str());
            std::fclose(f);
        }
    }
    std::printf("played %d, failed %d\n", played, failed);
    return failed ? 1 : 0;
}
