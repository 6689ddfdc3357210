// Decoding the same LZO1X streams with the engine's method-2 decompressor and
// with liblzo2's own decoders. The streams come from liblzo2's compressor;
// before timing, both sides must give back the data exactly, and liblzo2 must
// read what our test encoder writes.
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qge/QgeMods/qcompres.h"
#include "support/qcompresenc.h"

namespace {

// Game-like data: text tables, vertex records of floats, and packed pixels.
std::string assetData()
{
    std::string out;
    uint32_t    r = 2024;
    auto        next = [&] {
        r = r * 1103515245u + 12345u;
        return r >> 8;
    };
    while (out.size() < (size_t{6} << 20)) {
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

struct Data {
    std::string plain, packed;
};

const Data& data()
{
    static const Data d = [] {
        if (lzo_init() != LZO_E_OK)
            std::abort();
        Data                 d{assetData(), {}};
        std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
        d.packed.resize(d.plain.size() + d.plain.size() / 16 + 64 + 3);
        lzo_uint n = 0;
        lzo1x_1_compress(reinterpret_cast<const uint8_t*>(d.plain.data()), d.plain.size(),
                         reinterpret_cast<uint8_t*>(d.packed.data()), &n, work.data());
        d.packed.resize(n);
        std::string out(d.plain.size(), '\0');
        uint32_t    got = 0;
        if (qassetDecompressLzo(d.packed.data(), uint32_t(n), out.data(), uint32_t(out.size()), &got) != 0 ||
            got != d.plain.size() || out != d.plain) {
            std::fprintf(stderr, "our decoder does not read liblzo2's stream back\n");
            std::abort();
        }
        const std::string ours = lzoEncode(d.plain.substr(0, 1 << 20));
        lzo_uint          m    = 1 << 20;
        if (lzo1x_decompress_safe(reinterpret_cast<const uint8_t*>(ours.data()), ours.size(),
                                  reinterpret_cast<uint8_t*>(out.data()), &m, nullptr) != LZO_E_OK ||
            m != (1u << 20) || out.compare(0, m, d.plain, 0, m) != 0) {
            std::fprintf(stderr, "liblzo2 does not read our test encoder's stream back\n");
            std::abort();
        }
        std::fprintf(stderr, "%zu bytes packed to %zu\n", d.plain.size(), d.packed.size());
        return d;
    }();
    return d;
}

void BM_Ours(benchmark::State& state)
{
    const Data& d = data();
    std::string out(d.plain.size(), '\0');
    for (auto _ : state) {
        uint32_t n = 0;
        qassetDecompressLzo(d.packed.data(), uint32_t(d.packed.size()), out.data(), uint32_t(out.size()), &n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.plain.size()));
}

void BM_Lzo2Safe(benchmark::State& state)
{
    const Data& d = data();
    std::string out(d.plain.size(), '\0');
    for (auto _ : state) {
        lzo_uint n = out.size();
        lzo1x_decompress_safe(reinterpret_cast<const uint8_t*>(d.packed.data()), d.packed.size(),
                              reinterpret_cast<uint8_t*>(out.data()), &n, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.plain.size()));
}

void BM_Lzo2Fast(benchmark::State& state)
{
    const Data& d = data();
    std::string out(d.plain.size(), '\0');
    for (auto _ : state) {
        lzo_uint n = out.size();
        lzo1x_decompress(reinterpret_cast<const uint8_t*>(d.packed.data()), d.packed.size(),
                         reinterpret_cast<uint8_t*>(out.data()), &n, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.plain.size()));
}

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzo2Safe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzo2Fast)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
