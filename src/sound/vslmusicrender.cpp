// The plan of an edit (which stretch of the game's frames comes from where)
// and its rendering into 16-bit stereo.
#include <cmath>
#include <cstring>
#include <mutex>

#include "sound/vslmusic.h"

namespace {
// Turns an edit into an ordered list of pieces and mixes them into 16-bit stereo. The planner
// walks the segments in game time, gives each stretch to the FLAC or to the game's data, and lets
// neighbouring pieces cross-fade over their joint. The renderer adds the weighted pieces of a
// frame range into a float block, then clips softly and rounds. Stretches at another speed are
// interpolated with a sinc table built on first use. The renderer keeps no position between calls,
// so a track can be rendered in separate ranges.
constexpr int      kPhases    = 512;
constexpr int      kTaps      = 16;
constexpr uint32_t kBlock     = 4096;
constexpr double   kPi        = 3.14159265358979323846;
constexpr double   kClipKnee  = 0.891251;
// Knee and width add up to 0.99999997, so the clipped curve stays just under full scale.
constexpr double   kClipWidth = 0.10874897;

// One row more than there are phases, so that row 511 also has an upper neighbour to interpolate
// with.
double         gSinc[kPhases + 1][kTaps];
std::once_flag gSincInit;

void buildSinc()
{
    for (int i = 0; i <= kPhases; i++) {
        double sum = 0.0;
        for (int j = 0; j < kTaps; j++) {
            // Tap 7 lies on the frame at or just before the position: halfway between two frames,
            // taps 7 and 8 are at -0.5 and 0.5.
            double x      = (double)(j - 7) - (double)i / kPhases;
            double window = std::fabs(x / 8.0) < 1.0 ? 0.42 + 0.5 * std::cos(kPi * x / 8.0) + 0.08 * std::cos(2.0 * kPi * x / 8.0)
                                                     : 0.0;
            // At x = 0 the quotient would be 0 / 0; its limit there is 0.97.
            double kernel = x != 0.0 ? std::sin(0.97 * kPi * x) / (kPi * x) : 0.97;
            gSinc[i][j]   = window * kernel;
            sum += gSinc[i][j];
        }
        // Each row is scaled to a sum of 1, so a steady level comes out the same at every phase.
        for (int j = 0; j < kTaps; j++)
            gSinc[i][j] /= sum;
    }
}

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
int64_t roundHalfAway(double v) { return v < 0 ? -(int64_t)std::floor(-v + 0.5) : (int64_t)std::floor(v + 0.5); }

struct Planner {
    MusicPiece* pieces;
    int         capacity, count;

    // Drops empty pieces, which lets callers pass ranges without testing them. Adjoining game
    // pieces are merged, so no fade is laid inside continuous game data.
    void add(const MusicPiece& p)
    {
        if (p.end <= p.start)
            return;
        if (p.kind == kMusicPieceKindGame && count > 0 && pieces[count - 1].kind == kMusicPieceKindGame &&
            pieces[count - 1].end == p.start) {
            pieces[count - 1].end = p.end;
            return;
        }
        if (count < capacity)
            pieces[count++] = p;
    }
    void game(uint32_t from, uint32_t to)
    {
        MusicPiece p = {};
        p.start      = from;
        p.end        = to;
        p.kind       = kMusicPieceKindGame;
        p.gain       = 1.0f;
        add(p);
    }
};

// Fetch of a FLAC piece's frames for one block: the 16-tap window around every
// position the block touches.
struct FlacSpan {
    int16_t* frames = nullptr;
    uint32_t size   = 0;
    int64_t  first  = 0;
    ~FlacSpan() { delete[] frames; }
    const int16_t* get(MusicFlacSource* src, int64_t from, int64_t to)  // [from, to)
    {
        uint32_t n = (uint32_t)(to - from);
        // The buffer only grows. A pointer returned earlier is no longer valid after the next
        // call.
        if (n > size) {
            delete[] frames;
            frames = new int16_t[2 * (size_t)n];
            size   = n;
        }
        first = from;
        flacFetch(src, from, n, frames);
        return frames;
    }
};

// Linear from 1 to fadeGain: from 1000 to 2000 with a gain of 0.2, frame 1500 gets 0.6. When start
// and end are equal, the tests return before the division by zero.
double editFade(const MusicEdit* e, uint32_t x)
{
    if (e->fadeEnd == 0 || x < e->fadeStart)
        return 1.0;
    if (x >= e->fadeEnd)
        return e->fadeGain;
    return 1.0 - (double)(x - e->fadeStart) * (1.0 - e->fadeGain) / (double)(e->fadeEnd - e->fadeStart);
}

// Each fade is a raised cosine across twice its length, centred on the joint. The planner gives
// both sides the same length, so their weights add up to 1: with 128 frames, the first frame after
// the joint takes about 0.503 of the new piece and 0.497 of the old.
double pieceWeight(const MusicPiece& p, int64_t x)
{
    double w = 1.0;
    int64_t start = p.start, end = p.end, in = p.fadeIn, out = p.fadeOut;
    if (in > 0 && x < start + in)
        w *= 0.5 - 0.5 * std::cos(kPi * ((double)(x - (start - in)) + 0.5) / (2.0 * (double)in));
    if (out > 0 && x >= end - out)
        w *= 1.0 - (0.5 - 0.5 * std::cos(kPi * ((double)(x - (end - out)) + 0.5) / (2.0 * (double)out)));
    return w;
}
}  // namespace

const double* vslMusicSincPhase(int phase)
{
    std::call_once(gSincInit, buildSinc);
    return gSinc[phase < 0 ? 0 : phase > kPhases ? kPhases : phase];
}

// The segment's own gain counts only if no fade has begun before its end and it differs from the
// edit's by more than 1 dB. Against 0.6, a gain of 0.5 (1.58 dB) is used, while 0.55 (0.76 dB)
// gives way to 0.6.
float vslMusicSegmentGain(const MusicEdit* e, const MusicSegment* s)
{
    bool fadeReaches = e->fadeEnd != 0 && e->fadeStart < s->gameEnd;
    if (!fadeReaches && std::fabs(20.0 * std::log10((double)s->gain / (double)e->gain)) > 1.0)
        return s->gain;
    return e->gain;
}

// Linear up to the knee, then a tanh curve that continues with the same slope: 1.0 becomes about
// 0.974. over reports an input above full scale, not whether the knee was passed.
double vslMusicSoftClip(double s, bool* over)
{
    double a = std::fabs(s);
    if (over)
        *over = a > 1.0;
    if (a <= kClipKnee)
        return s;
    double c = kClipKnee + kClipWidth * std::tanh((a - kClipKnee) / kClipWidth);
    return s < 0 ? -c : c;
}

int vslMusicPlan(const MusicEdit* e, uint32_t flacFrames, MusicPiece* pieces, int capacity)
{
    Planner  pl  = { pieces, capacity, 0 };
    int64_t  F   = flacFrames;
    uint32_t N   = e->gameFrames;
    // Game frames below b are already planned; each segment starts at or after it.
    uint32_t b   = 0;
    uint32_t n   = e->segmentCount;
    for (uint32_t i = 0; i < n; i++) {
        const MusicSegment& g = e->segments[i];
        uint32_t start = g.gameStart, end = g.gameEnd;
        // Overlapping segments meet in the middle: if one ends at 1100 and the next starts at
        // 1000, both are cut at 1050.
        if (i > 0 && e->segments[i - 1].gameEnd > g.gameStart)
            start = (uint32_t)(((uint64_t)e->segments[i - 1].gameEnd + g.gameStart) / 2);
        if (i + 1 < n && g.gameEnd > e->segments[i + 1].gameStart)
            end = (uint32_t)(((uint64_t)g.gameEnd + e->segments[i + 1].gameStart) / 2);
        if (end > N)
            end = N;
        uint32_t s = b > start ? b : start;
        if (s >= end)
            continue;
        if (start > b)
            pl.game(b, start);
        double v = g.gameEnd > g.gameStart
                       ? ((double)g.flacEnd - (double)g.flacStart) / ((double)g.gameEnd - (double)g.gameStart)
                       : 0.0;
        // Unmapped stretches, and those whose speed lies outside 0.5 to 1.5, go to the game's
        // data.
        if (!g.mapped || v < 0.5 || v > 1.5) {
            pl.game(s, end);
            b = end;
            continue;
        }
        MusicPiece p = {};
        p.kind       = kMusicPieceKindFlac;
        p.gain       = vslMusicSegmentGain(e, &g);
        double first, last;  // covered game frames
        double B = 0.0;
        if (std::fabs(v - 1.0) < 0.001) {
            // Near speed 1 a single whole-frame offset serves, with no interpolation. It is the
            // mean of the offsets at both ends: 100 and 103 give 101.5, rounded to 102.
            int64_t sum = ((int64_t)g.flacStart - g.gameStart) + ((int64_t)g.flacEnd - g.gameEnd);
            int64_t A   = roundHalfAway((double)sum / 2.0);
            p.offset    = (int32_t)A;
            p.speed     = 0.0;
            first       = (double)-A;
            last        = (double)(F - A);
        } else {
            B     = ((double)s - (double)g.gameStart) * v + (double)g.flacStart;
            // The game frames at which the FLAC position reaches 8 and F - 9. Between them the 16
            // taps, 7 frames before and 8 after, stay inside the song.
            first = (double)s + (8.0 - B) / v;
            last  = (double)s + ((double)(F - 9) - B) / v;
            p.speed = v;
        }
        // The margin of 128 frames is the longest reach of a fade beyond its piece, so the fades
        // find song data too. The limits are applied before the casts, which keeps E and G within
        // s and end.
        double  eD = std::ceil(first + 128.0);
        int64_t E  = eD < (double)s ? s : eD > (double)end ? end : (int64_t)eD;
        double  gD = std::floor(last - 128.0);
        int64_t G  = gD < (double)E ? E : gD > (double)end ? end : (int64_t)gD;
        pl.game(s, (uint32_t)E);
        p.start = (uint32_t)E;
        p.end   = (uint32_t)G;
        if (p.speed != 0.0)
            p.position = B + ((double)E - (double)s) * v;
        else
            p.position = (double)E + p.offset;
        pl.add(p);
        pl.game((uint32_t)G, end);
        b = end;
    }
    pl.game(b, N);
    for (int i = 0; i + 1 < pl.count; i++) {
        uint32_t len  = pieces[i].end - pieces[i].start;
        uint32_t next = pieces[i + 1].end - pieces[i + 1].start;
        // A fade takes at most 128 frames and at most half of either piece, so the two fades
        // inside one piece do not overlap. Lengths of 1000 and 100 give 50.
        uint32_t a    = (len < 257 ? len : 257) / 2;
        uint32_t c    = a < next / 2 ? a : next / 2;
        pieces[i].fadeOut    = c;
        pieces[i + 1].fadeIn = c;
    }
    return pl.count;
}

void vslMusicRender(const MusicEdit* e, const MusicPiece* pieces, int count, MusicFlacSource* flac,
                    MusicAdpcmSource* game, uint32_t first, uint32_t frames, int16_t* out,
                    std::atomic<uint64_t>* clipped)
{
    std::call_once(gSincInit, buildSinc);
    // Static, to keep these blocks off the stack, and one set per thread, so concurrent renders do
    // not mix.
    static thread_local float   acc[2 * kBlock];
    static thread_local int16_t tmp[2 * kBlock];
    FlacSpan                    span;
    uint64_t                    over = 0;
    for (uint32_t done = 0; done < frames;) {
        uint32_t n  = frames - done < kBlock ? frames - done : kBlock;
        int64_t  x0 = (int64_t)first + done, x1 = x0 + n;
        memset(acc, 0, sizeof(float) * 2 * n);
        for (int k = 0; k < count; k++) {
            const MusicPiece& p    = pieces[k];
            // A piece sounds beyond its own borders by its fades; there it is added to its
            // neighbour.
            int64_t           from = (int64_t)p.start - p.fadeIn, to = (int64_t)p.end + p.fadeOut;
            if (from < x0)
                from = x0;
            if (to > x1)
                to = x1;
            if (from >= to)
                continue;
            if (p.kind == kMusicPieceKindGame) {
                if (!game)
                    continue;
                adpcmFetch(game, from, (uint32_t)(to - from), tmp);
                for (int64_t x = from; x < to; x++) {
                    double w = pieceWeight(p, x);
                    size_t i = (size_t)(x - from), o = (size_t)(x - x0);
                    acc[2 * o] += (float)(tmp[2 * i] * w);
                    acc[2 * o + 1] += (float)(tmp[2 * i + 1] * w);
                }
                continue;
            }
            if (!flac)
                continue;
            if (p.speed == 0.0) {
                flacFetch(flac, from + p.offset, (uint32_t)(to - from), tmp);
                for (int64_t x = from; x < to; x++) {
                    double w = pieceWeight(p, x) * p.gain * editFade(e, (uint32_t)x);
                    size_t i = (size_t)(x - from), o = (size_t)(x - x0);
                    acc[2 * o] += (float)(tmp[2 * i] * w);
                    acc[2 * o + 1] += (float)(tmp[2 * i + 1] * w);
                }
                continue;
            }
            double  pFrom = p.position + ((double)from - (double)p.start) * p.speed;
            double  pTo   = p.position + ((double)(to - 1) - (double)p.start) * p.speed;
            // Covers the taps of the first and last position: 100.2 to 200.7 needs frames 93 up
            // to, but not including, 209.
            int64_t lo = (int64_t)std::floor(pFrom) - 7, hi = (int64_t)std::floor(pTo) + 9;
            const int16_t* f = span.get(flac, lo, hi);
            for (int64_t x = from; x < to; x++) {
                double  pos   = p.position + ((double)x - (double)p.start) * p.speed;
                double  fl    = std::floor(pos);
                double  ph    = (pos - fl) * kPhases;
                int     i0    = (int)ph;
                if (i0 >= kPhases)
                    i0 = kPhases - 1;
                double        t  = ph - i0;
                const double* a  = gSinc[i0];
                const double* c  = gSinc[i0 + 1];
                const int16_t* w16 = f + 2 * ((int64_t)fl - 7 - lo);
                double l = 0.0, r = 0.0;
                for (int j = 0; j < kTaps; j++) {
                    // Blends the two nearest phase rows: a fraction of 0.3 is phase 153.6, so rows
                    // 153 and 154 weigh 0.4 and 0.6.
                    double tap = a[j] * (1.0 - t) + c[j] * t;
                    l += tap * w16[2 * j];
                    r += tap * w16[2 * j + 1];
                }
                double w = pieceWeight(p, x) * p.gain * editFade(e, (uint32_t)x);
                size_t o = (size_t)(x - x0);
                acc[2 * o] += (float)(l * w);
                acc[2 * o + 1] += (float)(r * w);
            }
        }
        for (uint32_t i = 0; i < 2 * n; i++) {
            bool   big = false;
            double s   = vslMusicSoftClip((double)acc[i] / 32768.0, &big);
            over += big;
            double v = std::nearbyint(s * 32768.0);
            // The limits are still needed after the soft clip: a value just under 1.0 rounds to
            // 32768, which does not fit.
            out[2 * (size_t)done + i] = (int16_t)(v > 32767.0 ? 32767 : v < -32768.0 ? -32768 : v);
        }
        done += n;
    }
    if (clipped && over)
        clipped->fetch_add(over);
}
