// crtQsort against the host qsort on the same inputs, 1k to 1M 24-byte records
// (the depth sort's shape) with 1, 2 and 16 distinct keys and with all keys
// distinct: the median of five sorts of each, taken in turns, the ratio ours /
// host and the compares each made (a figure the machine's load cannot move).
// The plain old algorithm joins in where it finishes in reasonable time.
// Then the depth sort's cost a key at 20k and 80k keys of nearly all distinct
// depths (as a floor seen at an angle gives: the ties that come by chance
// grow with the frame) and of distinct depths, each both ways of the equal
// keys' passes, and the ratio of the two sizes.
//   bench_vslcrtsort [--quick]   (--quick: up to 64k elements)
#include "platform/vslcrtsort.h"
#include "platform/vslcrtties.h"
#include "support/qsortoracle.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {
struct Record {
    float    key;
    uint32_t id;
    uint64_t payload[2];
};
static_assert(sizeof(Record) == 24);

uint64_t gCompares;

int recordCmp(const void* a, const void* b)
{
    gCompares++;
    float x = ((const Record*)a)->key, y = ((const Record*)b)->key;
    return x < y ? -1 : x > y;
}

std::vector<Record> input(size_t n, uint32_t distinct)
{
    std::mt19937        rng(2);
    std::vector<Record> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = {float(distinct ? rng() % distinct : rng() >> 8), uint32_t(i), {rng(), rng()}};
    return v;
}

using Sort = void (*)(void*, size_t, size_t, int (*)(const void*, const void*));

struct Side {
    Sort                sort;
    std::vector<double> ms;
    uint64_t            compares;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double threadNs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Depths in [1.2, 1.6) as float bits, each with its place: about as many
// chance ties as the frame of that many keys has; or, distinct, spread
// evenly over the range in a random order, none equal.
std::vector<uint32_t> depthKeys(size_t n, bool distinct, uint32_t* ties)
{
    std::mt19937          rng(84);
    std::vector<uint32_t> v(2 * n), keys(n), order(distinct ? n : 0);
    for (size_t i = 0; i < order.size(); i++)
        order[i] = uint32_t(i);
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i = 0; i < n; i++) {
        const float d = distinct ? 1.2f + 0.4f * (float(order[i]) + 0.5f) / float(n)
                                 : 1.2f + 0.4f * float(rng() >> 8) / float(1 << 24);
        memcpy(&v[2 * i], &d, 4);
        v[2 * i + 1] = uint32_t(i);
        keys[i]      = v[2 * i];
    }
    std::sort(keys.begin(), keys.end());
    *ties = 0;
    for (size_t i = 0; i + 1 < n; i++)
        *ties += keys[i] == keys[i + 1];
    return v;
}

// The median CPU time a key of 21 sorts of each size, taken in turns, with
// the equal keys' passes on the wide vector instructions where the machine
// has them and on the portable quicksort; then the same on distinct keys.
void depthSort(bool distinct)
{
    const size_t          sizes[2] = {20000, 80000};
    std::vector<uint32_t> in[2];
    uint32_t              ties[2];
    std::vector<double>   ns[2][2];  // [wide][size]
    for (int k = 0; k < 2; k++)
        in[k] = depthKeys(sizes[k], distinct, &ties[k]);
    std::vector<uint32_t> work, scratch(crtQsortKeyDifferenceRoom(sizes[1]) / 4 + 1);
    for (int round = 0; round < 21; round++)
        for (int wide = 1; wide >= 0; wide--)
            for (int k = 0; k < 2; k++) {
                crtQsortKeyDifferenceWide(wide);
                work            = in[k];
                const double t0 = threadNs();
                crtQsortKeyDifference(work.data(), sizes[k], scratch.data());
                ns[wide][k].push_back((threadNs() - t0) / double(sizes[k]));
            }
    crtQsortKeyDifferenceWide(true);
    if (!distinct)
        printf("\ndepth sort (crtQsortKeyDifference, 8-byte elements, keys the bits of depths in [1.2, 1.6),\n"
               "with scratch, thread CPU time, median of 21 in turns; equal keys' passes on the wide vector\n"
               "instructions (this machine %s them) and on the portable quicksort)\n",
               crtTiesUsable() ? "has" : "lacks");
    printf("%s\n%8s %8s %10s %10s\n", distinct ? "distinct depths:" : "depths at random, ties by chance:", "keys",
           "ties", "ns wide", "ns port.");
    for (int k = 0; k < 2; k++)
        printf("%8zu %8u %10.2f %10.2f\n", sizes[k], ties[k], median(ns[1][k]), median(ns[0][k]));
    printf("per-key ratio 80k / 20k: %.2f wide, %.2f portable (goal at most 1.3)\n",
           median(ns[1][1]) / median(ns[1][0]), median(ns[0][1]) / median(ns[0][0]));
}
}  // namespace

int main(int argc, char** argv)
{
    const bool     quick      = argc > 1 && !strcmp(argv[1], "--quick");
    const size_t   sizes[]    = {1000, 4000, 16000, 64000, 256000, 1000000};
    const uint32_t distinct[] = {1, 2, 16, 0};  // 0: all distinct
    printf("%8s %6s %10s %10s %6s %12s %12s %10s\n", "elements", "keys", "ours ms", "host ms", "ratio", "ours cmp",
           "host cmp", "plain ms");
    for (size_t n : sizes) {
        if (quick && n > 64000)
            break;
        for (uint32_t d : distinct) {
            const std::vector<Record> in = input(n, d);
            std::vector<Record>       work(n);
            // Few keys cost the plain algorithm about n * n / 4 compares.
            const bool plainToo = d == 0 || d == 1 || n <= 16000;
            Side       sides[3] = {{crtQsort, {}, 0}, {qsort, {}, 0}, {qsortOracle, {}, 0}};
            for (int round = 0; round < 5; round++)
                for (int k = 0; k < (plainToo ? 3 : 2); k++) {
                    memcpy(work.data(), in.data(), n * sizeof(Record));
                    gCompares        = 0;
                    const auto start = std::chrono::steady_clock::now();
                    sides[k].sort(work.data(), n, sizeof(Record), recordCmp);
                    sides[k].ms.push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                    sides[k].compares = gCompares;
                }
            const double ours = median(sides[0].ms), host = median(sides[1].ms);
            char         plain[32] = "-";
            if (plainToo)
                snprintf(plain, sizeof plain, "%.2f", median(sides[2].ms));
            char keys[16];
            snprintf(keys, sizeof keys, d ? "%u" : "all", d);
            printf("%8zu %6s %10.3f %10.3f %6.2f %12llu %12llu %10s\n", n, keys, ours, host, ours / host,
                   (unsigned long long)sides[0].compares, (unsigned long long)sides[1].compares, plain);
        }
    }
    depthSort(false);
    depthSort(true);
    return 0;
}
