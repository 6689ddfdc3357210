// CPU time to mix 24 busy channels for one second of audio at 22050 Hz, as a
// fraction of real time ("realtime" counter), for the channel manager's own
// mixer and the linear and cubic smoothing mixers.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <ctime>
#include <vector>

#include "Pc/qge/sound/winchan.h"
#include "platform/vslconfig.h"
#include "sound/vsldsound.h"
#include "sound/vslsmooth.h"
#include "support/qsdwriter.h"

namespace {
constexpr uint32_t kRate = 22050;

std::vector<uint8_t> gImage;
bool                 gOpen;

double cpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

// 24 looping voices at different pitches, half of them stereo, with the echo and flanger on.
void open24()
{
    if (!gOpen) {
        // Defaults only: the settings file would otherwise be written into the build folder.
        vslConfigLoadText("", "bench.ini");
        vslSoundSetOfflineRate(kRate);
        WinchanInitParams p = { (HWND)1, 0, kRate, 0, 0.5f };
        winchanInit(&p);
        std::vector<int16_t> wave(8000);
        for (size_t i = 0; i < wave.size(); i++)
            wave[i] = (int16_t)((i * 7919) % 30000 - 15000);
        std::vector<QsdTestVoice>  voices;
        std::vector<QsdTestSample> samples;
        for (int i = 0; i < 24; i++) {
            voices.push_back({ (uint16_t)i, (uint16_t)(3000 + 150 * i), 100, (int8_t)(i * 10 - 120) });
            samples.push_back({ (uint16_t)(i % 2 ? 1 | 2 : 1 | 8), kRate, 100, pcm16(wave) });
        }
        gImage = qsdBuild(voices, samples);
        uint16_t slot;
        winloadRegister(gImage.data(), (uint32_t)gImage.size(), 1, &slot);
        for (int i = 0; i < 24; i++)
            winchanVoicePlay(winloadGetVoice(slot, (uint32_t)i), (int16_t)(i * 37 - 400), 127, 0, 10);
        WinchanEffect echo = { 0, 40, 120, 0.3f, 0 }, flanger = { 1, 30, 5, 0.5f, 0.002f };
        winchanSetEffect(&echo);
        winchanSetEffect(&flanger);
        gOpen = true;
    }
}

void mixSecond(benchmark::State& state, int mode)
{
    open24();
    std::vector<int16_t> out(2 * kRate);
    double               cpu = 0;
    for (auto _ : state) {
        double t0 = cpuSeconds();
        if (mode < 0)
            winchanMix(out.data(), kRate * 4);
        else
            vslSmoothMixMode(out.data(), kRate * 4, mode);
        cpu += cpuSeconds() - t0;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["realtime"] = cpu / (double)state.iterations();
}

void BM_Mix24Nearest(benchmark::State& s) { mixSecond(s, -1); }
void BM_Mix24Linear(benchmark::State& s) { mixSecond(s, 1); }
void BM_Mix24Cubic(benchmark::State& s) { mixSecond(s, 2); }
BENCHMARK(BM_Mix24Nearest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix24Linear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix24Cubic)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
