// CPU time for the music renderer to render one second of music ahead, as a
// fraction of real time ("realtime" counter): FLAC decoding, the crossfades and
// soft clip, for a stretch at the song's own speed and one resampled through
// the 16-tap filter.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "sound/vslmusic.h"
#include "support/flacwriter.h"

namespace {
constexpr uint32_t kSong = 20 * 44100, kSecond = 44100;

std::string gPath;

double cpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

const std::string& song()
{
    if (gPath.empty()) {
        char dir[] = "/tmp/vslmusicbenchXXXXXX";
        if (!mkdtemp(dir))
            abort();
        gPath = std::string(dir) + "/song.flac";
        if (!flacEncode(flacTestSong(kSong, 2, 1, 20000.0), 2, 44100, gPath))
            abort();
    }
    return gPath;
}

void renderSeconds(benchmark::State& state, uint32_t flacEnd)
{
    // One mapped segment over the whole edit, with a one-second fade at its end.
    MusicSegment seg  = { 0, kSong - 44100, 0, flacEnd, 1.0f, 1 };
    MusicEdit    edit = { 1, "Bench - Song", "song.flac", kSong, kSong - 44100, 0.9f, kSong - 3 * 44100, kSong - 2 * 44100,
                          0.5f, &seg, 1 };
    MusicPiece   pieces[kMusicMaxPieces];
    int          n    = vslMusicPlan(&edit, kSong, pieces, kMusicMaxPieces);
    MusicFlacSource* flac = vslMusicFlacOpen(song().c_str());
    if (!flac)
        abort();
    std::vector<int16_t>  out(2 * kSecond);
    std::atomic<uint64_t> clipped{ 0 };
    uint32_t              at  = 0;
    double                cpu = 0;
    for (auto _ : state) {
        double t0 = cpuSeconds();
        vslMusicRender(&edit, pieces, n, flac, nullptr, at, kSecond, out.data(), &clipped);
        cpu += cpuSeconds() - t0;
        benchmark::DoNotOptimize(out.data());
        at = at + 2 * kSecond < edit.gameFrames ? at + kSecond : 0;
    }
    state.counters["realtime"] = cpu / (double)state.iterations();
    vslMusicFlacClose(flac);
}

void BM_MusicRenderSpeed1(benchmark::State& s) { renderSeconds(s, kSong - 44100); }
void BM_MusicRenderResampled(benchmark::State& s) { renderSeconds(s, kSong - 44100 - 882); }  // speed 0.999
BENCHMARK(BM_MusicRenderSpeed1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicRenderResampled)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
