// A fixed ride on the synthetic game folder's ride level (a seed of the
// seeded player's keys), the built program run headless (VSL_GPU=null) on
// the fast clock: level ticks per second of the process's CPU, with the time
// of a tick and its own draw, and of an extra draw between two ticks. Each
// round runs the ride short (to its first riding frame) and long, once with
// one draw a tick and once interpolated (extra draws, counted by the
// program's own hf summary); the long run less the short one leaves the
// level ticks alone, the interpolated less the plain one the extra draws
// alone. Medians of the rounds; with --peer, a second program runs each
// round beside ours, in turns, and the ratios of the two are printed, and
// the digest of the ride's simulation hash lines of both (they must agree).
//   bench_levelride [--peer PROGRAM] [--rounds N] [--seconds S] [--keep]   (default: 5 rounds of a 40 s
//   ride; --keep: the folders are left, for a profiler to find the programs in)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/vsllog.h"
#include "support/fastclock.h"
#include "support/gamefolder.h"
#include "support/processrun.h"
#include "support/saveimage.h"
#include "support/seededplay.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {
constexpr uint64_t kSeed = 3;  // a ride that takes the level's line first, then random keys

struct Ride {
    std::string exe, game, save;
    std::string ini[2];  // plain, interpolated
};

std::string slurp(const std::string& path)
{
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

void spill(const std::string& path, const std::string& bytes)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

const std::vector<std::string> kQuiet = {"VSL_GPU=null", "VSL_NO_MOVIES=1", "VSL_MUTE=1", "VSL_HF_LOG=1",
                                         "VSL_HF_GUARD", "VSL_RECORD", "VSL_REPLAY", "DISPLAY", "WAYLAND_DISPLAY",
                                         "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"};

ProcessRun run(const Ride& r, const std::string& ini, const std::vector<std::string>& more)
{
    std::vector<std::string> env = kQuiet;
    env.push_back("VSL_CONFIG=" + ini);
    env.insert(env.end(), more.begin(), more.end());
    return runProgram(r.exe, r.game, withFastClock(env), {}, nullptr, 600000);
}

// The program in root/bin, the game folder in root/game with every level open.
bool prepare(Ride* r, const std::string& program, const std::string& root)
{
    std::error_code e;
    fs::create_directories(root + "/bin", e);
    r->exe = root + "/bin/OpenVastrel";
    fs::copy_file(program, r->exe, fs::copy_options::overwrite_existing, e);
    fs::copy_file(sourceDir() + "/data/OpenVastrelModels.txt", root + "/bin/OpenVastrelModels.txt",
                  fs::copy_options::overwrite_existing, e);
    if (e) {
        std::fprintf(stderr, "cannot copy %s: %s\n", program.c_str(), e.message().c_str());
        return false;
    }
    const char* video = "[video]\nfullscreen = 0\nwidth = 800\nheight = 600\n";
    r->ini[0] = root + "/bin/plain.ini";
    r->ini[1] = root + "/bin/interpolated.ini";
    spill(r->ini[0], std::string(video) + "interpolate = 0\n");
    spill(r->ini[1], std::string(video) + "interpolate = 1\nmax_fps = 150\nvsync = 0\n");
    r->game = root + "/game";
    gameFolderWrite(r->game);
    const std::string file = r->game + "/save/SAVE.DAT";
    fs::remove(file, e);
    const ProcessRun made = run(*r, r->ini[0], {"VSL_QUIT_FRAMES=200", "VSL_KEYS=f6:up,f20:up,f34:enter,f100:esc"});
    r->save = slurp(file);
    if (made.code != 0 || r->save.size() != SaveImage::kSize) {
        std::fprintf(stderr, "the options wrote no save (exit %d)\n%s\n", made.code, made.output.c_str());
        return false;
    }
    r->save[SaveImage::career(0, 4)] = 12;
    return true;
}

double cpuSecondsOfChildren()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Sample {
    bool        ok = false;
    double      cpu = 0;      // seconds of the process's CPU
    unsigned    draws = 0;    // from the hf summary; 0 when plain
    uint64_t    digest = 0;   // of the hash file
    size_t      lines = 0;
};

Sample ride(const Ride& r, int mode, uint32_t frames, const std::string& keys, const std::string& hashFile)
{
    spill(r.game + "/save/SAVE.DAT", r.save);
    Sample         s;
    const double   before = cpuSecondsOfChildren();
    const ProcessRun p =
        run(r, r.ini[mode], {"VSL_QUIT_FRAMES=" + std::to_string(frames), "VSL_KEYS=" + keys, "VSL_SIM_HASH=" + hashFile});
    s.cpu = cpuSecondsOfChildren() - before;
    if (p.code != 0) {
        std::fprintf(stderr, "exit %d\n%s\n", p.code, p.output.c_str());
        return s;
    }
    if (mode == 1) {
        // the summary at the last frame: "hf: N level ticks, M draws (...)"
        const size_t at = p.output.rfind("hf: ");
        unsigned     ticks = 0;
        size_t       from  = p.output.rfind(" level ticks, ");
        if (at == std::string::npos || from == std::string::npos) {
            std::fprintf(stderr, "no hf summary\n%s\n", p.output.c_str());
            return s;
        }
        from = p.output.rfind("hf: ", from);
        if (std::sscanf(p.output.c_str() + from, "hf: %u level ticks, %u draws", &ticks, &s.draws) != 2) {
            std::fprintf(stderr, "an hf summary that does not read\n");
            return s;
        }
    }
    const std::string hash = slurp(hashFile);
    uint64_t          h    = 14695981039346656037ull;
    for (unsigned char c : hash)
        h = (h ^ c) * 1099511628211ull;
    s.digest = h;
    s.lines  = size_t(std::count(hash.begin(), hash.end(), '\n'));
    s.ok     = true;
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Figures {
    std::vector<double> perTick, draw;
    uint64_t            digest = 0;
    size_t              lines  = 0;
    bool                agree  = true;
};

// One round of the four runs; false when one failed.
bool round(const Ride& r, const SeededKeys& keys, const std::string& scratch, Figures* f)
{
    const uint32_t short_ = keys.rideFrom + 1, long_ = keys.frames;
    Sample         s[2][2];
    for (int mode = 0; mode < 2; mode++)
        for (int len = 0; len < 2; len++) {
            s[mode][len] = ride(r, mode, len ? long_ : short_, keys.script, scratch + "/ride.hash");
            if (!s[mode][len].ok)
                return false;
        }
    const double ticks = double(long_ - short_);
    const double plain = s[0][1].cpu - s[0][0].cpu, interp = s[1][1].cpu - s[1][0].cpu;
    const double extra = double(s[1][1].draws - s[1][0].draws) - ticks;
    const double perTick = plain / ticks, draw = extra > 0 ? (interp - plain) / extra : 0;
    f->perTick.push_back(perTick);
    f->draw.push_back(draw);
    if (f->lines && (s[0][1].digest != f->digest || s[1][1].digest != f->digest))
        f->agree = false;
    if (s[0][1].digest != s[1][1].digest)
        f->agree = false;
    f->digest = s[0][1].digest;
    f->lines  = s[0][1].lines;
    return true;
}

void print(const char* who, const Figures& f)
{
    std::printf("%-6s %8.0f level ticks a second   a tick and its draw %.4f ms   an extra draw %.4f ms   hash lines "
                "%zu, digest %016llx%s\n",
                who, 1.0 / median(f.perTick), median(f.perTick) * 1e3, median(f.draw) * 1e3, f.lines,
                (unsigned long long)f.digest, f.agree ? "" : " (NOT THE SAME IN EVERY RUN)");
}
}  // namespace

int main(int argc, char** argv)
{
    std::string peer;
    int         rounds = 5, seconds = 40;
    bool        keep   = false;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--peer") && i + 1 < argc)
            peer = argv[++i];
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--keep"))
            keep = true;
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::max(5, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--peer PROGRAM] [--rounds N] [--seconds S] [--keep]\n", argv[0]);
            return 2;
        }
    }
    TempDir     scratch;
    const std::string ours = std::string(vslProgramDir()) + "../../src/OpenVastrel";
    Ride        rides[2];
    if (!prepare(&rides[0], ours, scratch.file("ours")))
        return 1;
    if (!peer.empty() && !prepare(&rides[1], peer, scratch.file("peer")))
        return 1;
    const SeededKeys keys = seededPlayKeys(kSeed, GameFolder::kRideLevel, seconds);
    std::printf("ride: level %d, seed %llu, %d s of game time (%u level ticks timed), VSL_GPU=null, fast clock, "
                "%d rounds, CPU time of the process, medians\n",
                GameFolder::kRideLevel, (unsigned long long)kSeed, seconds, keys.frames - keys.rideFrom - 1, rounds);
    Figures figures[2];
    const int programs = peer.empty() ? 1 : 2;
    for (int k = 0; k < rounds; k++)
        for (int i = 0; i < programs; i++) {
            const int who = programs == 2 && k % 2 ? 1 - i : i;  // each goes first in every other round
            if (!round(rides[who], keys, scratch.path(), &figures[who]))
                return 1;
        }
    print("ours", figures[0]);
    if (keep) {
        spill(scratch.file("keys.txt"), keys.script + "\n");
        std::printf("kept: %s (the ride's keys in keys.txt, %u frames)\n", scratch.path().c_str(), keys.frames);
        std::fflush(stdout);
        _exit(0);  // past the folder's removal
    }
    if (peer.empty())
        return 0;
    print("peer", figures[1]);
    const double ratio = median(figures[1].perTick) / median(figures[0].perTick);
    const bool   same  = figures[0].digest == figures[1].digest && figures[0].lines == figures[1].lines;
    std::printf("ours / peer: %.2fx the level ticks a second, extra draws %.2fx as fast; hash lines %s\n", ratio,
                median(figures[1].draw) / median(figures[0].draw), same ? "identical" : "DIFFER");
    return same && figures[0].agree && figures[1].agree ? 0 : 1;
}
