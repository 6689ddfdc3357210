// The engine's method-2 decompressor against liblzo2's lzo1x_decompress_safe
// on the same LZO1X streams, made by liblzo2's fastest and its best
// compressor: game-like data at two sizes, text and binaries from this
// machine. Ours and the peer take turns of equal runs, in this thread's CPU
// time (reported a run); every output is compared with the original after
// every run.
//   bench_qcompres [--quick] [--rounds N] [--runs N] [--set WORD]
//   --quick: the 6 MiB game set only; --set: only sets whose name has WORD;
//   --runs: runs a turn (by default, enough for 100 ms).
// For instruction counts, run one set under callgrind with --rounds 1 --runs 1
// and read the inclusive counts of runOurs and runPeer.
#include <lzo/lzo1x.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Qge/QgeMods/qcompres.h"
#include "support/qcompresenc.h"

namespace {

// Game-like data: text tables, vertex records of floats, and packed pixels.
std::string gameData(size_t size)
{
    std::string out;
    uint32_t    r    = 2024;
    auto        next = [&] {
        r = r * 1103515245u + 12345u;
        return r >> 8;
    };
    while (out.size() < size) {
        for (int i = 0; i < 200; i++)
            out += "TRICK_" + std::to_string(next() % 300) + " = " + std::to_string(next() % 5000) + ";\r\n";
        for (int i = 0; i < 2000; i++) {
            float v[8] = {float(i % 97) * 0.25f, float(next() % 64), -1.0f, 0.0f, 1.0f, float(i & 15) / 16.0f, 0.5f, 0.0f};
            out.append(reinterpret_cast<const char*>(v), sizeof v);
        }
        for (int i = 0; i < 16384; i++) {
            const uint16_t px = uint16_t(((i / 64) & 31) << 11 | ((i % 64) & 63) << 5 | (next() & 3));
            out.append(reinterpret_cast<const char*>(&px), 2);
        }
    }
    return out;
}

// This machine's files under a folder, in name order, up to size bytes.
void gatherFiles(const std::string& dir, size_t size, std::string& out)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        if (out.size() >= size)
            return;
        const std::string path = dir + "/" + n;
        struct stat       st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            gatherFiles(path, size, out);
        } else if (S_ISREG(st.st_mode)) {
            if (FILE* f = std::fopen(path.c_str(), "rb")) {
                char   buf[65536];
                size_t got;
                while (out.size() < size && (got = std::fread(buf, 1, sizeof buf, f)) > 0)
                    out.append(buf, std::min(got, size - out.size()));
                std::fclose(f);
            }
        }
    }
}

std::string machineFiles(const char* dir, size_t size)
{
    std::string out;
    gatherFiles(dir, size, out);
    return out;
}

bool peerReadsBack(const std::string& packed, const std::string& plain)
{
    std::string out(plain.size(), '\0');
    lzo_uint    n = out.size();
    return lzo1x_decompress_safe(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(),
                                 reinterpret_cast<uint8_t*>(out.data()), &n, nullptr) == LZO_E_OK &&
           n == plain.size() && out == plain;
}

// lzo1x_999 takes seconds a megabyte on repetitive data: its streams are kept
// under /tmp, and made again when they no longer read back as the set.
std::string pack(const std::string& name, const std::string& plain, bool best)
{
    const std::string cache = "/tmp/vslbench-qcompres-" + name + ".lzo";
    std::string       packed;
    if (best) {
        if (FILE* f = std::fopen(cache.c_str(), "rb")) {
            char   buf[65536];
            size_t got;
            while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
                packed.append(buf, got);
            std::fclose(f);
            if (peerReadsBack(packed, plain))
                return packed;
        }
    }
    std::vector<uint8_t> work(best ? LZO1X_999_MEM_COMPRESS : LZO1X_1_MEM_COMPRESS);
    packed.resize(plain.size() + plain.size() / 16 + 64 + 3);
    lzo_uint       n  = 0;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(plain.data());
    uint8_t*       to = reinterpret_cast<uint8_t*>(packed.data());
    if (best)
        lzo1x_999_compress(in, plain.size(), to, &n, work.data());
    else
        lzo1x_1_compress(in, plain.size(), to, &n, work.data());
    packed.resize(n);
    if (best) {
        if (FILE* f = std::fopen(cache.c_str(), "wb")) {
            std::fwrite(packed.data(), 1, packed.size(), f);
            std::fclose(f);
        }
    }
    return packed;
}

double threadMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// out of line, so that callgrind can count them apart
[[gnu::noinline]] double runOurs(const std::string& packed, std::string& out)
{
    uint32_t     n     = 0;
    const double start = threadMs();
    const int    r     = qassetDecompressLzo(packed.data(), uint32_t(packed.size()), out.data(), uint32_t(out.size()), &n);
    const double ms    = threadMs() - start;
    return r == 0 && n == out.size() ? ms : -1;
}

[[gnu::noinline]] double runPeer(const std::string& packed, std::string& out)
{
    lzo_uint     n     = out.size();
    const double start = threadMs();
    const int    r     = lzo1x_decompress_safe(reinterpret_cast<const uint8_t*>(packed.data()), packed.size(),
                                               reinterpret_cast<uint8_t*>(out.data()), &n, nullptr);
    const double ms    = threadMs() - start;
    return r == LZO_E_OK && n == out.size() ? ms : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

struct Plain {
    const char* name;
    std::string data;
};
}  // namespace

int main(int argc, char** argv)
{
    bool        quick  = false;
    int         rounds = 15, fixedRuns = 0;
    const char* only   = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--quick"))
            quick = true;
        else if (!strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, atoi(argv[++i]));
        else if (!strcmp(argv[i], "--runs") && i + 1 < argc)
            fixedRuns = std::max(1, atoi(argv[++i]));
        else if (!strcmp(argv[i], "--set") && i + 1 < argc)
            only = argv[++i];
        else {
            fprintf(stderr, "usage: bench_qcompres [--quick] [--rounds N] [--runs N] [--set WORD]\n");
            return 2;
        }
    }
    if (lzo_init() != LZO_E_OK)
        return 1;
    {
        // the peer must read what our test encoder writes, as the tests assume
        const std::string plain = gameData(1 << 20);
        if (!peerReadsBack(lzoEncode(plain), plain)) {
            fprintf(stderr, "liblzo2 does not read our test encoder's stream back\n");
            return 1;
        }
    }
    std::vector<Plain> plains;
    plains.push_back({"game6M", gameData(size_t{6} << 20)});
    if (!quick) {
        plains.push_back({"game32M", gameData(size_t{32} << 20)});
        plains.push_back({"text", machineFiles("/usr/include/c++", size_t{8} << 20)});
        plains.push_back({"binaries", machineFiles("/usr/bin", size_t{8} << 20)});
    }
    printf("%-14s %9s %9s %5s  %-22s %-22s %6s  %s\n", "set", "bytes", "packed", "runs", "ours ms (min-max)",
           "liblzo2 ms (min-max)", "ratio", "ratio by round (min-max)");
    double worst = 0;
    for (const Plain& p : plains) {
        for (bool best : {false, true}) {
            const std::string name = std::string(p.name) + (best ? "-999" : "-1");
            if ((only && !strstr(name.c_str(), only)) || p.data.empty())
                continue;
            const std::string packed = pack(name, p.data, best);
            std::string       out(p.data.size(), '\0');
            // a turn is several runs, enough for the clock to resolve
            const int runs = fixedRuns ? fixedRuns : std::max(1, int(100.0 / std::max(0.01, runPeer(packed, out))));
            std::vector<double> a, b, ratio;
            for (int round = 0; round < rounds; round++) {
                double o = 0, l = 0;
                for (int turn = 0; turn < 2; turn++) {
                    const bool oursNow = (turn == 0) == (round % 2 == 0);
                    for (int run = 0; run < runs; run++) {
                        std::fill(out.begin(), out.end(), '\0');
                        const double ms = oursNow ? runOurs(packed, out) : runPeer(packed, out);
                        if (ms < 0 || out != p.data) {
                            fprintf(stderr, "%s: %s output differs from the original\n", name.c_str(),
                                    oursNow ? "our" : "liblzo2's");
                            return 1;
                        }
                        (oursNow ? o : l) += ms;
                    }
                }
                a.push_back(o / runs);
                b.push_back(l / runs);
                ratio.push_back(o / l);
            }
            const double o = median(a), l = median(b);
            worst          = std::max(worst, o / l);
            char ours[64], peer[64];
            snprintf(ours, sizeof ours, "%.3f (%.3f-%.3f)", o, *std::min_element(a.begin(), a.end()),
                     *std::max_element(a.begin(), a.end()));
            snprintf(peer, sizeof peer, "%.3f (%.3f-%.3f)", l, *std::min_element(b.begin(), b.end()),
                     *std::max_element(b.begin(), b.end()));
            printf("%-14s %9zu %9zu %5d  %-22s %-22s %6.3f  %.3f (%.3f-%.3f)\n", name.c_str(), p.data.size(),
                   packed.size(), runs, ours, peer, o / l, median(ratio), *std::min_element(ratio.begin(), ratio.end()),
                   *std::max_element(ratio.begin(), ratio.end()));
            fflush(stdout);
        }
    }
    printf("worst ratio %.3f\n", worst);
    return 0;
}
