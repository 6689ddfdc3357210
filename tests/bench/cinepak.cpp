// Decoding a Cinepak movie's frames with our decoder and with ffmpeg's
// (its command-line decoder, one thread, timed by its own -benchmark user time).
// Both report frames per second; ours should be no more than 1.5x slower.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sound/vslavi.h"
#include "sound/vslcinepak.h"
#include "support/aviwriter.h"

namespace {
constexpr int kWidth = 320, kHeight = 240;
const char    kMovie[] = "/tmp/vslbench-cinepak-320x240.avi";  // kept: making it takes a while

const std::vector<std::string>& frames()
{
    static const std::vector<std::string> chunks = [] {
        std::vector<std::string> out;
        if (FILE* f = std::fopen(kMovie, "rb"))
            std::fclose(f);
        else if (!ffmpegRun(std::string("-f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -c:v cinepak -g 15 ") +
                            kMovie))
            return out;
        AviFile* file = nullptr;
        if (vslStandAVIFileOpenA(&file, kMovie, 0, nullptr) != 0)
            return out;
        AviStream* s = nullptr;
        vslStandAVIFileGetStream(file, &s, kAviFourccVids, 0);
        std::vector<char> buf(1 << 20);
        for (LONG n = 0; n < vslStandAVIStreamLength(s); n++) {
            LONG bytes = 0, samples = 0;
            if (vslStandAVIStreamRead(s, n, 1, buf.data(), LONG(buf.size()), &bytes, &samples) == 0)
                out.emplace_back(buf.data(), size_t(bytes));
        }
        vslStandAVIStreamRelease(s);
        vslStandAVIFileRelease(file);
        return out;
    }();
    return chunks;
}

void BM_OurCinepak(benchmark::State& state)
{
    const std::vector<std::string>& chunks = frames();
    if (chunks.empty()) {
        state.SkipWithError("no movie (is ffmpeg installed?)");
        return;
    }
    auto                 decoder = std::make_unique<CinepakState>();
    const int32_t        stride  = (kWidth * 3 + 3) & ~3;
    std::vector<uint8_t> rows(size_t(stride) * kHeight);
    for (auto _ : state) {
        cinepakInit(decoder.get(), kWidth, kHeight);
        for (const std::string& c : chunks)
            cinepakDecode(decoder.get(), (const uint8_t*)c.data(), uint32_t(c.size()), rows.data(), stride);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(chunks.size()));
}

void BM_FfmpegCinepak(benchmark::State& state)
{
    const std::vector<std::string>& chunks = frames();
    if (chunks.empty()) {
        state.SkipWithError("no movie (is ffmpeg installed?)");
        return;
    }
    constexpr int kPasses = 20;
    for (auto _ : state) {
        const std::string cmd = "ffmpeg -hide_banner -nostdin -threads 1 -benchmark -stream_loop " +
                                std::to_string(kPasses - 1) + " -i " + kMovie + " -an -f null - 2>&1";
        FILE*  pipe  = popen(cmd.c_str(), "r");
        double utime = -1;
        char   line[512];
        while (pipe && std::fgets(line, sizeof line, pipe))
            if (const char* at = std::strstr(line, "utime="))
                utime = std::atof(at + 6);
        if (pipe)
            pclose(pipe);
        if (utime <= 0) {
            state.SkipWithError("ffmpeg -benchmark gave no time");
            return;
        }
        state.SetIterationTime(utime / kPasses);  // per pass over the movie, like ours
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(chunks.size()));
}

BENCHMARK(BM_OurCinepak)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegCinepak)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
}  // namespace

BENCHMARK_MAIN();
