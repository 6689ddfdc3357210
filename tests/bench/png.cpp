// Decoding one large PNG with our reader and with libpng, the same transforms
// for both (RGB with a filler byte to RGBA).
#include <benchmark/benchmark.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "driver/drvpng.h"
#include "support/pngref.h"

namespace {

const std::string& largeFile()
{
    static const std::string file = [] {
        PngPixels px{2048, 2048, 8, 2, {}};
        px.samples.resize(size_t{2048} * 2048 * 3);
        uint32_t r = 12345;
        for (uint32_t y = 0; y < px.height; y++)
            for (uint32_t x = 0; x < px.width; x++) {
                r = r * 1103515245u + 12345u;
                const size_t i = (size_t{y} * px.width + x) * 3;
                // Smooth gradients with a little noise, like a photograph.
                px.samples[i]     = static_cast<uint16_t>((x / 8 + ((r >> 16) & 7)) & 0xFF);
                px.samples[i + 1] = static_cast<uint16_t>((y / 8 + ((r >> 20) & 3)) & 0xFF);
                px.samples[i + 2] = static_cast<uint16_t>(((x + y) / 16) & 0xFF);
            }
        return refPngEncode(px, false);
    }();
    return file;
}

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

void* ourMalloc(PngReadState*, size_t n) { return malloc(n); }
void  ourFree(PngReadState*, void* p) { free(p); }

void BM_OurReader(benchmark::State& state)
{
    const std::string&    file = largeFile();
    std::vector<uint8_t>  pixels(size_t{2048} * 2048 * 4);
    std::vector<uint8_t*> rows(2048);
    for (size_t y = 0; y < 2048; y++) rows[y] = pixels.data() + y * 2048 * 4;
    for (auto _ : state) {
        Source        src{&file, 0};
        PngReadState* s    = vslPngCreateReadStruct2("1.0.5", nullptr, nullptr, nullptr, nullptr, ourMalloc, ourFree);
        PngInfo*      info = vslPngCreateInfoStruct(s);
        jmp_buf       jb;
        if (setjmp(jb)) {
            vslPngDestroyReadStruct(&s, &info, nullptr);
            state.SkipWithError("decode failed");
            return;
        }
        VSL_PNG_SET_JUMP(s, jb);
        vslPngSetReadFn(s, &src, ourRead);
        vslPngReadInfo(s, info);
        vslPngSetStrip16(s);
        vslPngSetFiller(s, 0xFF, 1);
        vslPngReadImage(s, rows.data());
        vslPngReadEnd(s, info);
        vslPngDestroyReadStruct(&s, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels.size()));
}

void libpngRead(png_structp p, png_bytep data, png_size_t n)
{
    Source* src = static_cast<Source*>(png_get_io_ptr(p));
    if (src->pos + n > src->bytes->size()) png_error(p, "short");
    memcpy(data, src->bytes->data() + src->pos, n);
    src->pos += n;
}

void BM_Libpng(benchmark::State& state)
{
    const std::string&    file = largeFile();
    std::vector<uint8_t>  pixels(size_t{2048} * 2048 * 4);
    std::vector<uint8_t*> rows(2048);
    for (size_t y = 0; y < 2048; y++) rows[y] = pixels.data() + y * 2048 * 4;
    for (auto _ : state) {
        Source      src{&file, 0};
        png_structp p    = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop   info = png_create_info_struct(p);
        if (setjmp(png_jmpbuf(p))) {
            png_destroy_read_struct(&p, &info, nullptr);
            state.SkipWithError("decode failed");
            return;
        }
        png_set_read_fn(p, &src, libpngRead);
        png_read_info(p, info);
        png_set_strip_16(p);
        png_set_filler(p, 0xFF, PNG_FILLER_AFTER);
        png_read_update_info(p, info);
        png_read_image(p, rows.data());
        png_read_end(p, nullptr);
        png_destroy_read_struct(&p, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels.size()));
}

}  // namespace

BENCHMARK(BM_OurReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
