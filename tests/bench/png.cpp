// Our PNG reader against libpng on the same files with the same transforms
// (those the image reader asks for), at three sizes and every colour type the
// game's textures use: median CPU time of nine decodes, the ratio ours / libpng,
// and the peak of each decoder's own allocations. The "paeth9" images have
// every row Paeth-filtered at compression level 9, as other writers' smallest
// files do. A second table takes the kinds the game's textures may also
// have (grey below 8 bits, 16-bit grey, grey with alpha, palettes of 1 and 2
// bits) at 96 and 2048 pixels square, at levels 1 and 9, interlaced and not;
// every row of it also checks that both decoders give the same bytes.
//   bench_png [--quick] [image]   (--quick: 1024 x 1024 only; image: that row only)
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "driver/drvpng.h"
#include "support/pngref.h"

namespace {

enum Transform : uint32_t { kNone = 0, kStrip16 = 1, kFiller = 2, kPacking = 4, kGrey124 = 8, kGreyToRgb = 16 };

struct Case {
    const char* name;
    uint32_t    depth, colorType;
    bool        interlace, noise;
    bool        paeth;  // every row Paeth-filtered at level 9
    uint32_t    transforms;
    uint32_t    outChannels;
};

const Case kCases[] = {
    {"RGB8", 8, 2, false, false, false, kFiller, 4},
    {"RGBA8", 8, 6, false, false, false, kNone, 4},
    {"RGB16", 16, 2, false, false, false, kStrip16 | kFiller, 4},
    {"RGBA16", 16, 6, false, false, false, kStrip16, 4},
    {"palette4", 4, 3, false, false, false, kPacking, 1},
    {"palette8", 8, 3, false, false, false, kNone, 1},
    {"grey8", 8, 0, false, false, false, kNone, 1},
    {"RGBA8 interlaced", 8, 6, true, false, false, kNone, 4},
    {"RGB8 noise", 8, 2, false, true, false, kFiller, 4},
    {"RGB8 paeth9", 8, 2, false, false, true, kFiller, 4},
    {"RGBA8 paeth9", 8, 6, false, false, true, kNone, 4},
    {"RGB16 paeth9", 16, 2, false, false, true, kStrip16 | kFiller, 4},
    {"grey8 paeth9", 8, 0, false, false, true, kNone, 1},
    {"RGBA8 il paeth9", 8, 6, true, false, true, kNone, 4},
};

// The other kinds, with the transforms the image reader asks for on each.
const Case kLowCases[] = {
    {"grey1", 1, 0, false, false, false, kGrey124, 1},
    {"grey2", 2, 0, false, false, false, kGrey124, 1},
    {"grey4", 4, 0, false, false, false, kGrey124, 1},
    {"grey16", 16, 0, false, false, false, kStrip16, 1},
    {"greyA8", 8, 4, false, false, false, kGreyToRgb, 4},
    {"greyA16", 16, 4, false, false, false, kStrip16 | kGreyToRgb, 4},
    {"palette1", 1, 3, false, false, false, kPacking, 1},
    {"palette2", 2, 3, false, false, false, kPacking, 1},
};

std::string makeFile(const Case& c, uint32_t size, int level = -1)
{
    const uint32_t ch = c.colorType == 2 ? 3 : c.colorType == 6 ? 4 : c.colorType == 4 ? 2 : 1;
    PngPixels      px{size, size, int(c.depth), int(c.colorType), {}};
    px.samples.resize(size_t{size} * size * ch);
    const uint32_t maxv = (1u << c.depth) - 1;
    uint32_t       r    = 12345;
    for (uint32_t y = 0; y < size; y++)
        for (uint32_t x = 0; x < size; x++) {
            const size_t i = (size_t{y} * size + x) * ch;
            for (uint32_t k = 0; k < ch; k++) {
                r = r * 1103515245u + 12345u;
                // Smooth gradients with a little noise, like a photograph; or
                // pure noise, which does not compress.
                uint32_t v = c.noise ? (r >> 8) : ((x + 3 * k) / 8 + (y * (k + 1)) / 8) * (maxv / 255 + 1) + ((r >> 16) & 7);
                px.samples[i + k] = static_cast<uint16_t>(c.colorType == 3 ? (x / 8 + y / 8 + ((r >> 20) & 1)) % (maxv + 1)
                                                                           : v & maxv);
            }
        }
    std::string plte;
    if (c.colorType == 3)
        for (uint32_t i = 0; i <= maxv; i++) plte += std::string{char(i * 3), char(255 - i), char(i * 7)};
    return refPngEncode(px, c.interlace, plte, "", c.paeth, level);
}

// Counts one decoder's allocations through its allocation callbacks.
struct Meter {
    size_t now = 0, peak = 0;
    void*  take(size_t n)
    {
        auto* p = static_cast<size_t*>(malloc(n + 16));
        if (!p) return nullptr;
        p[0] = n;
        now += n;
        peak = std::max(peak, now);
        return p + 2;
    }
    void give(void* q)
    {
        if (!q) return;
        auto* p = static_cast<size_t*>(q) - 2;
        now -= p[0];
        free(p);
    }
};
Meter gMeter;

struct Source {
    const std::string* bytes;
    size_t             pos;
};

void ourRead(PngReadState* s, uint8_t* data, size_t n)
{
    Source* src = static_cast<Source*>(vslPngIoPtr(s));
    if (src->pos + n > src->bytes->size()) vslPngError(s, nullptr);
    memcpy(data, src->bytes->data() + src->pos, n);
    src->pos += n;
}
void* ourMalloc(PngReadState*, size_t n) { return gMeter.take(n); }
void  ourFree(PngReadState*, void* p) { gMeter.give(p); }

bool decodeOurs(const std::string& file, const Case& c, uint8_t** rows)
{
    Source        src{&file, 0};
    PngReadState* s    = vslPngCreateReadStruct2("1.0.5", nullptr, nullptr, nullptr, nullptr, ourMalloc, ourFree);
    PngInfo*      info = vslPngCreateInfoStruct(s);
    jmp_buf       jb;
    if (setjmp(jb)) {
        vslPngDestroyReadStruct(&s, &info, nullptr);
        return false;
    }
    VSL_PNG_SET_JUMP(s, jb);
    vslPngSetReadFn(s, &src, ourRead);
    vslPngReadInfo(s, info);
    if (c.transforms & kStrip16) vslPngSetStrip16(s);
    if (c.transforms & kFiller) vslPngSetFiller(s, 0xFF, 1);
    if (c.transforms & kPacking) vslPngSetPacking(s);
    if (c.transforms & kGrey124) vslPngSetGray124To8(s);
    if (c.transforms & kGreyToRgb) vslPngSetGrayToRgb(s);
    vslPngReadImage(s, rows);
    vslPngReadEnd(s, info);
    vslPngDestroyReadStruct(&s, &info, nullptr);
    return true;
}

void libpngRead(png_structp p, png_bytep data, png_size_t n)
{
    Source* src = static_cast<Source*>(png_get_io_ptr(p));
    if (src->pos + n > src->bytes->size()) png_error(p, "short");
    memcpy(data, src->bytes->data() + src->pos, n);
    src->pos += n;
}
png_voidp libpngMalloc(png_structp, png_alloc_size_t n) { return gMeter.take(n); }
void      libpngFree(png_structp, png_voidp p) { gMeter.give(p); }

bool decodeLibpng(const std::string& file, const Case& c, uint8_t** rows)
{
    Source      src{&file, 0};
    png_structp p = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr, libpngMalloc,
                                             libpngFree);
    png_infop   info = png_create_info_struct(p);
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        return false;
    }
    png_set_read_fn(p, &src, libpngRead);
    png_read_info(p, info);
    if (c.transforms & kStrip16) png_set_strip_16(p);
    if (c.transforms & kFiller) png_set_filler(p, 0xFF, PNG_FILLER_AFTER);
    if (c.transforms & kPacking) png_set_packing(p);
    if (c.transforms & kGrey124) png_set_expand_gray_1_2_4_to_8(p);
    if (c.transforms & kGreyToRgb) png_set_gray_to_rgb(p);
    if (c.interlace) png_set_interlace_handling(p);
    png_read_update_info(p, info);
    png_read_image(p, rows);
    png_read_end(p, nullptr);
    png_destroy_read_struct(&p, &info, nullptr);
    return true;
}

struct Result {
    double ms;
    size_t peak;
    bool   ok;
};

// This thread's CPU time: a loaded machine's waits do not count.
double threadMs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Nine samples of each, taken in turns so that both see the same machine; a
// sample of a small image is reps decodes, to stand well above the clock.
template <typename F, typename G>
void measure(F ours, G ref, Result* a, Result* b, int reps = 1)
{
    std::vector<double> ta, tb;
    *a = *b = Result{0, 0, true};
    for (int i = 0; i < 9; i++)
        for (int k = 0; k < 2; k++) {
            Result& r  = k ? *b : *a;
            gMeter     = Meter{};
            const double start = threadMs();
            for (int j = 0; j < reps; j++) r.ok = (k ? ref() : ours()) && r.ok;
            (k ? tb : ta).push_back((threadMs() - start) / reps);
            r.peak = std::max(r.peak, gMeter.peak);
        }
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    a->ms = ta[4];
    b->ms = tb[4];
}

}  // namespace

int main(int argc, char** argv)
{
    const bool            quick   = argc > 1 && !strcmp(argv[1], "--quick");
    const char*           only    = argc > (quick ? 2 : 1) ? argv[quick ? 2 : 1] : nullptr;
    const uint32_t        sizes[] = {1024, 2048, 4096};
    double                worst   = 0;
    printf("median CPU time of 9 samples, ours and libpng in turns\n");
    printf("%-18s %5s %10s %10s %6s %12s %12s\n", "image", "size", "ours ms", "libpng ms", "ratio", "ours peak", "libpng peak");
    for (uint32_t size : sizes) {
        if (quick && size > 1024) break;
        for (const Case& c : kCases) {
            if (only && strcmp(only, c.name)) continue;
            const std::string     file = makeFile(c, size);
            std::vector<uint8_t>  pixels(size_t{size} * size * c.outChannels);
            std::vector<uint8_t*> rows(size);
            for (size_t y = 0; y < size; y++) rows[y] = pixels.data() + y * size * c.outChannels;
            // Touch the output once so neither decoder pays its first faults.
            memset(pixels.data(), 0, pixels.size());
            Result ours, ref;
            measure([&] { return decodeOurs(file, c, rows.data()); }, [&] { return decodeLibpng(file, c, rows.data()); },
                    &ours, &ref);
            const double ratio = ours.ms / ref.ms;
            worst              = std::max(worst, ratio);
            printf("%-18s %5u %10.2f %10.2f %6.2f %10zu K %10zu K%s\n", c.name, size, ours.ms, ref.ms, ratio,
                   ours.peak / 1024, ref.peak / 1024, ours.ok && ref.ok ? "" : "  (decode failed)");
        }
    }
    for (uint32_t size : {96u, 2048u})
        for (int level : {1, 9})
            for (bool interlace : {false, true})
                for (Case c : kLowCases) {
                    c.interlace = interlace;
                    char name[64];
                    snprintf(name, sizeof name, "%s L%d%s", c.name, level, interlace ? " il" : "");
                    if (only && strcmp(only, c.name)) continue;
                    if (quick && size > 96) continue;
                    const std::string     file = makeFile(c, size, level);
                    const size_t          rowBytes = size_t{size} * c.outChannels;
                    std::vector<uint8_t>  mine(size * rowBytes), theirs(size * rowBytes);
                    std::vector<uint8_t*> rowsA(size), rowsB(size);
                    for (size_t y = 0; y < size; y++) rowsA[y] = mine.data() + y * rowBytes, rowsB[y] = theirs.data() + y * rowBytes;
                    memset(mine.data(), 0, mine.size());
                    memset(theirs.data(), 0, theirs.size());
                    Result ours, ref;
                    measure([&] { return decodeOurs(file, c, rowsA.data()); },
                            [&] { return decodeLibpng(file, c, rowsB.data()); }, &ours, &ref, size < 256 ? 50 : 1);
                    const double ratio = ours.ms / ref.ms;
                    worst              = std::max(worst, ratio);
                    const bool same    = mine == theirs;
                    printf("%-18s %5u %10.3f %10.3f %6.2f %10zu K %10zu K%s%s\n", name, size, ours.ms, ref.ms, ratio,
                           ours.peak / 1024, ref.peak / 1024, ours.ok && ref.ok ? "" : "  (decode failed)",
                           same ? "" : "  (pixels differ)");
                    if (!same || !ours.ok || !ref.ok) worst = 1e9;
                }
    printf("worst ratio %.2f\n", worst);
    return 0;
}
