// Our Cinepak decoder against libavcodec's, both in this process on the same
// chunks of ffmpeg-made movies (a test pattern and a fractal, at two sizes):
// the median of five passes over each movie, taken in turns, in this thread's
// CPU time, and the ratio ours / libavcodec.
//   bench_cinepak [--quick]   (--quick: the 320 x 240 movies only)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "sound/vslavi.h"
#include "sound/vslcinepak.h"
#include "support/aviwriter.h"

namespace {
struct Movie {
    const char* source;  // ffmpeg's lavfi source
    int         width, height, seconds;
};
const Movie kMovies[] = {
    {"testsrc2", 320, 240, 4},
    {"mandelbrot", 320, 240, 4},
    {"testsrc2", 640, 480, 10},
    {"mandelbrot", 640, 480, 10},
};

// The movie's video chunks, each with the zero padding libavcodec reads past its end.
std::vector<std::string> chunksOf(const Movie& m)
{
    std::vector<std::string> out;
    char path[128];
    snprintf(path, sizeof path, "/tmp/vslbench-cinepak-%s-%dx%d.avi", m.source, m.width, m.height);  // kept
    if (FILE* f = std::fopen(path, "rb")) {
        std::fclose(f);
    } else {
        char args[256];
        snprintf(args, sizeof args, "-f lavfi -i %s=size=%dx%d:rate=30 -t %d -c:v cinepak -g 15 %s", m.source,
                 m.width, m.height, m.seconds, path);
        if (!ffmpegRun(args))
            return out;
    }
    AviFile* file = nullptr;
    if (vslStandAVIFileOpenA(&file, path, 0, nullptr) != 0)
        return out;
    AviStream* s = nullptr;
    vslStandAVIFileGetStream(file, &s, kAviFourccVids, 0);
    std::vector<char> buf(1 << 21);
    for (LONG n = 0; s && n < vslStandAVIStreamLength(s); n++) {
        LONG bytes = 0, samples = 0;
        if (vslStandAVIStreamRead(s, n, 1, buf.data(), LONG(buf.size()), &bytes, &samples) == 0) {
            out.emplace_back(buf.data(), size_t(bytes));
            out.back().append(AV_INPUT_BUFFER_PADDING_SIZE, '\0');
        }
    }
    if (s)
        vslStandAVIStreamRelease(s);
    vslStandAVIFileRelease(file);
    return out;
}

double threadMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double ours(const Movie& m, const std::vector<std::string>& chunks)
{
    auto                 decoder = std::make_unique<CinepakState>();
    const int32_t        stride  = (m.width * 3 + 3) & ~3;
    std::vector<uint8_t> rows(size_t(stride) * size_t(m.height));
    const double         start = threadMs();
    cinepakInit(decoder.get(), m.width, m.height);
    for (const std::string& c : chunks)
        cinepakDecode(decoder.get(), reinterpret_cast<const uint8_t*>(c.data()),
                      uint32_t(c.size() - AV_INPUT_BUFFER_PADDING_SIZE), rows.data(), stride);
    return threadMs() - start;
}

double libavcodec(const Movie& m, const std::vector<std::string>& chunks)
{
    const AVCodec*  codec = avcodec_find_decoder(AV_CODEC_ID_CINEPAK);
    AVCodecContext* ctx   = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx)
        return -1;
    ctx->width        = m.width;
    ctx->height       = m.height;
    ctx->thread_count = 1;
    AVPacket* packet  = av_packet_alloc();
    AVFrame*  frame   = av_frame_alloc();
    double    ms      = -1;
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        const double start = threadMs();
        for (const std::string& c : chunks) {
            packet->data = reinterpret_cast<uint8_t*>(const_cast<char*>(c.data()));
            packet->size = int(c.size() - AV_INPUT_BUFFER_PADDING_SIZE);
            if (avcodec_send_packet(ctx, packet) == 0)
                avcodec_receive_frame(ctx, frame);
        }
        ms = threadMs() - start;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && !strcmp(argv[1], "--quick");
    printf("%-11s %9s %7s %10s %14s %6s\n", "movie", "size", "frames", "ours ms", "libavcodec ms", "ratio");
    double worst = 0;
    for (const Movie& m : kMovies) {
        if (quick && m.width > 320)
            continue;
        const std::vector<std::string> chunks = chunksOf(m);
        if (chunks.empty()) {
            printf("%-11s no movie (is ffmpeg installed?)\n", m.source);
            continue;
        }
        std::vector<double> a, b;
        for (int round = 0; round < 5; round++) {
            a.push_back(ours(m, chunks));
            b.push_back(libavcodec(m, chunks));
        }
        const double o = median(a), l = median(b);
        worst          = o / l > worst ? o / l : worst;
        printf("%-11s %4dx%-4d %7zu %10.2f %14.2f %6.2f\n", m.source, m.width, m.height, chunks.size(), o, l, o / l);
    }
    printf("worst ratio %.2f\n", worst);
    return 0;
}
