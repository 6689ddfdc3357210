// Runs a fuzz target without libFuzzer: every seed file of a folder, then a
// fixed number of mutations of them from a fixed random seed, so that every
// run of the suite feeds the same inputs. One process runs one target.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "fuzztargets.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {
// Must not be zero: the shifts and xors in next() turn zero into zero, so every later number would
// be zero too.
uint64_t gRandom = 0x9E3779B97F4A7C15ull;

// Steps the 64-bit xorshift state and returns its bits 16 to 47.
uint32_t next()
{
    gRandom ^= gRandom << 13;
    gRandom ^= gRandom >> 7;
    gRandom ^= gRandom << 17;
    return uint32_t(gRandom >> 16);
}

// Appends to out without clearing it, so the caller passes an empty string. False means the file
// could not be opened; an empty file gives true and an empty seed.
bool readWhole(const std::string& path, std::string& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    std::fclose(f);
    return true;
}

// Values that sit on the edges of sizes and versions.
const uint32_t kInteresting[] = {0, 1, 2, 3, 4, 11, 12, 13, 0x7F, 0x300, 0x301, 0x303, 0x304,
                                 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFF4u, 0xFFFFFFFFu};

// Applies one to four random edits to s in place. The seeds must not be empty, because the splice
// takes a remainder by their count. The edits that pick a byte of s first check that it has one,
// for the same reason.
void mutate(std::string& s, const std::vector<std::string>& seeds)
{
    const int steps = 1 + int(next() % 4);
    for (int i = 0; i < steps; ++i) {
        switch (next() % 7) {
        case 0:
            if (!s.empty()) s[next() % s.size()] ^= char(1u << (next() % 8));
            break;
        case 1:
            if (!s.empty()) s[next() % s.size()] = char(next());
            break;
        case 2:
            if (s.size() >= 4) {
                // With 10 bytes, 10 / 4 leaves words 0 and 1, so at is 0 or 4 and the last byte
                // written is at most 7.
                const size_t at = (next() % (s.size() / 4)) * 4;  // on a word, where header fields lie
                const uint32_t v = kInteresting[next() % (sizeof(kInteresting) / sizeof(kInteresting[0]))];
                // Lowest byte first: 0x304 is stored as 04 03 00 00.
                for (int k = 0; k < 4; ++k) s[at + k] = char(v >> (8 * k));
            }
            break;
        case 3:
            if (!s.empty()) s.resize(next() % s.size());
            break;
        case 4:
            s.insert(next() % (s.size() + 1), std::string(1 + next() % 8, char(next())));
            break;
        case 5:
            if (!s.empty()) {
                const size_t at = next() % s.size();
                // The length stays within what is left: of 10 bytes with at 7, one to three go.
                s.erase(at, 1 + next() % (s.size() - at));
            }
            break;
        default: {
            const std::string& other = seeds[next() % seeds.size()];
            if (!other.empty()) {
                const size_t from = next() % other.size();
                s.insert(next() % (s.size() + 1), other.substr(from, next() % (other.size() - from + 1)));
            }
            break;
        }
        }
    }
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s target corpus-folder mutations\n", argv[0]);
        return 2;
    }
    const FuzzTarget* target = nullptr;
    for (size_t i = 0; i < kFuzzTargetCount; ++i)
        if (std::strcmp(kFuzzTargets[i].name, argv[1]) == 0) target = &kFuzzTargets[i];
    if (!target) {
        std::fprintf(stderr, "no fuzz target %s\n", argv[1]);
        return 2;
    }
    // Has to come before the first input: it installs the catcher that aborts on a fatal end
    // outside fuzzCatching.
    LLVMFuzzerInitialize(&argc, &argv);
    const char* folder = argv[2];
    std::vector<std::string> seeds;
    if (DIR* dir = opendir(folder)) {
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::string bytes;
            if (readWhole(std::string(folder) + "/" + e->d_name, bytes)) seeds.push_back(bytes);
        }
        closedir(dir);
    }
    // The loop below picks seeds by remainder, which needs at least one.
    if (seeds.empty()) {
        std::fprintf(stderr, "no seeds in %s\n", folder);
        return 2;
    }
    // Text that is no number gives 0, and then only the unchanged seeds run.
    const long mutations = std::strtol(argv[3], nullptr, 10);
    for (const std::string& s : seeds) target->run(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    for (long i = 0; i < mutations; ++i) {
        std::string s = seeds[next() % seeds.size()];
        mutate(s, seeds);
        target->run(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    std::printf("%zu seeds and %ld mutations: no crash\n", seeds.size(), mutations);
    return 0;
}
