// Our Cinepak decoder against libavcodec's as a player calls it (each frame
// released once shown), both in this process on the same chunks of
// ffmpeg-made movies. Every movie is first decoded by both with every frame
// compared; then passes of ours and the peer's alternate (the order swapped
// each round), timed in this thread's CPU time, and each pass's last picture
// is compared again. Prints medians, the spread of the passes (min..max) and
// the ratio ours / libavcodec of each round's pair, median and range.
//   bench_cinepak [--quick] [--rounds N] [--movie I] [--only ours|peer]
//   --quick: the 320 x 240 movies only; --movie: one movie by its row;
//   --only: one decoder, one pass, no comparison (for an instruction counter)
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
#include <libavutil/frame.h>
}

#include "sound/vslavi.h"
#include "sound/vslcinepak.h"
#include "support/aviwriter.h"

namespace {
struct Movie {
    const char* source;  // ffmpeg's lavfi source
    int         width, height, rate, seconds;
    const char* encoder;  // the encoder's options
};
const Movie kMovies[] = {
    {"testsrc2", 320, 240, 30, 4, "-g 15"},
    {"mandelbrot", 320, 240, 30, 4, "-g 15"},
    {"testsrc2", 640, 480, 30, 10, "-g 15"},
    {"mandelbrot", 640, 480, 30, 10, "-g 15"},
    {"testsrc", 640, 480, 15, 10, ""},  // the encoder's own choices
    {"mandelbrot", 640, 480, 15, 10, ""},
};

// The movie's video chunks, each with the zero padding libavcodec reads past its end.
std::vector<std::string> chunksOf(const Movie& m)
{
    std::vector<std::string> out;
    char path[160];
    snprintf(path, sizeof path, "/tmp/vslbench-cinepak-%s-%dx%d-%d%s.avi", m.source, m.width, m.height, m.rate,
             m.encoder[0] ? "g" : "");  // kept between runs
    if (FILE* f = std::fopen(path, "rb")) {
        std::fclose(f);
    } else {
        // made under another name, so that a movie cut short is never kept
        char args[400], part[170];
        snprintf(part, sizeof part, "%s.part", path);
        snprintf(args, sizeof args, "-f lavfi -i %s=size=%dx%d:rate=%d -t %d -c:v cinepak %s -f avi %s", m.source,
                 m.width, m.height, m.rate, m.seconds, m.encoder, part);
        if (!ffmpegRun(args) || std::rename(part, path) != 0)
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

int chunkSize(const std::string& c) { return int(c.size() - AV_INPUT_BUFFER_PADDING_SIZE); }

struct Ours {
    std::unique_ptr<CinepakState> state = std::make_unique<CinepakState>();
    int32_t                       width, height, stride;
    std::vector<uint8_t>          rows;
    explicit Ours(const Movie& m)
        : width(m.width), height(m.height), stride((m.width * 3 + 3) & ~3), rows(size_t(stride) * size_t(m.height))
    {
    }
    void start() { cinepakInit(state.get(), width, height); }
    void decode(const std::string& c)
    {
        cinepakDecode(state.get(), reinterpret_cast<const uint8_t*>(c.data()), uint32_t(chunkSize(c)), rows.data(),
                      stride);
    }
};

struct Peer {
    const AVCodec*  codec  = avcodec_find_decoder(AV_CODEC_ID_CINEPAK);
    AVCodecContext* ctx    = nullptr;
    AVPacket*       packet = av_packet_alloc();
    AVFrame*        frame  = av_frame_alloc();
    int             width, height;
    explicit Peer(const Movie& m) : width(m.width), height(m.height) {}
    ~Peer()
    {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    bool start()
    {
        avcodec_free_context(&ctx);
        ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!ctx)
            return false;
        ctx->width        = width;
        ctx->height       = height;
        ctx->thread_count = 1;
        return avcodec_open2(ctx, codec, nullptr) == 0;
    }
    // The frame stays until release(), as a player keeps it while showing it.
    bool decode(const std::string& c)
    {
        packet->data = reinterpret_cast<uint8_t*>(const_cast<char*>(c.data()));
        packet->size = chunkSize(c);
        return avcodec_send_packet(ctx, packet) == 0 && avcodec_receive_frame(ctx, frame) == 0;
    }
    void release() { av_frame_unref(frame); }
};

// Ours bottom-up BGR against the peer's top-down RGB24.
bool samePicture(const Ours& o, const Peer& p)
{
    const AVFrame* f = p.frame;
    if (f->format != AV_PIX_FMT_RGB24 || f->width != o.width || f->height != o.height)
        return false;
    for (int y = 0; y < o.height; y++) {
        const uint8_t* a = &o.rows[size_t(o.height - 1 - y) * size_t(o.stride)];
        const uint8_t* b = f->data[0] + ptrdiff_t(y) * f->linesize[0];
        for (int x = 0; x < o.width * 3; x += 3)
            if (a[x] != b[x + 2] || a[x + 1] != b[x + 1] || a[x + 2] != b[x])
                return false;
    }
    return true;
}

// Both over the whole movie, every picture compared: -1 when all agree, else the first frame that differs.
int firstDifference(const Movie& m, const std::vector<std::string>& chunks)
{
    Ours o(m);
    Peer p(m);
    o.start();
    if (!p.start())
        return 0;
    for (size_t n = 0; n < chunks.size(); n++) {
        o.decode(chunks[n]);
        const bool same = p.decode(chunks[n]) && samePicture(o, p);
        p.release();
        if (!same)
            return int(n);
    }
    return -1;
}

// One timed pass of each; false when the last pictures differ.
bool timedPair(const Movie& m, const std::vector<std::string>& chunks, bool peerFirst, double* oursMs,
               double* peerMs)
{
    Ours o(m);
    Peer p(m);
    bool peerOk = true;
    for (int turn = 0; turn < 2; turn++) {
        if ((turn == 0) == peerFirst) {
            peerOk         = p.start();
            const double t = threadMs();
            for (size_t n = 0; peerOk && n + 1 < chunks.size(); n++) {
                peerOk = p.decode(chunks[n]);
                p.release();
            }
            peerOk  = peerOk && p.decode(chunks.back());  // the last is kept to compare
            *peerMs = threadMs() - t;
        } else {
            const double t = threadMs();
            o.start();
            for (const std::string& c : chunks)
                o.decode(c);
            *oursMs = threadMs() - t;
        }
    }
    const bool same = peerOk && samePicture(o, p);
    p.release();
    return same;
}

struct Spread {
    double median, low, high;
};
Spread spreadOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// A single pass of one decoder, for valgrind's instruction counts.
int onlyOne(const Movie& m, const std::vector<std::string>& chunks, const char* which)
{
    if (!strcmp(which, "ours")) {
        Ours o(m);
        o.start();
        for (const std::string& c : chunks)
            o.decode(c);
        return 0;
    }
    Peer p(m);
    if (!p.start())
        return 1;
    for (const std::string& c : chunks) {
        p.decode(c);
        p.release();
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);  // each movie's row as it is measured
    bool        quick  = false;
    int         rounds = 9, only = -1;
    const char* which  = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--quick"))
            quick = true;
        else if (!strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::max(1, atoi(argv[++i]));
        else if (!strcmp(argv[i], "--movie") && i + 1 < argc)
            only = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--only") && i + 1 < argc)
            which = argv[++i];
    }
    if (which) {
        if (only < 0 || only >= int(sizeof kMovies / sizeof kMovies[0]))
            return 2;
        const std::vector<std::string> chunks = chunksOf(kMovies[only]);
        printf("%s: %zu frames\n", kMovies[only].source, chunks.size());
        return chunks.empty() ? 1 : onlyOne(kMovies[only], chunks, which);
    }
    printf("%-11s %9s %4s %6s %22s %22s %17s %s\n", "movie", "size", "fps", "frames", "ours ms (min..max)",
           "libavcodec ms", "ours/peer", "outputs");
    double worst = 0;
    int    bad   = 0;
    for (int i = 0; i < int(sizeof kMovies / sizeof kMovies[0]); i++) {
        const Movie& m = kMovies[i];
        if ((quick && m.width > 320) || (only >= 0 && only != i))
            continue;
        const std::vector<std::string> chunks = chunksOf(m);
        if (chunks.empty()) {
            printf("%-11s no movie (is ffmpeg installed?)\n", m.source);
            bad++;
            continue;
        }
        const int           diff = firstDifference(m, chunks);
        std::vector<double> a, b, r;
        bool                same = diff < 0;
        for (int round = 0; round < rounds; round++) {
            double o = 0, l = 0;
            same = timedPair(m, chunks, round & 1, &o, &l) && same;
            a.push_back(o);
            b.push_back(l);
            r.push_back(o / l);
        }
        const Spread so = spreadOf(a), sl = spreadOf(b), sr = spreadOf(r);
        worst           = std::max(worst, sr.median);
        bad += !same;
        char verdict[32];
        if (same)
            snprintf(verdict, sizeof verdict, "equal");
        else
            snprintf(verdict, sizeof verdict, "DIFFER (frame %d)", diff);
        printf("%-11s %4dx%-4d %4d %6zu %8.2f (%5.2f..%6.2f) %8.2f (%5.2f..%6.2f) %5.2f (%4.2f..%4.2f) %s\n",
               m.source, m.width, m.height, m.rate, chunks.size(), so.median, so.low, so.high, sl.median, sl.low,
               sl.high, sr.median, sr.low, sr.high, verdict);
    }
    printf("worst median ratio %.2f%s\n", worst, bad ? ", some outputs differ or are missing" : "");
    return bad ? 1 : 0;
}
