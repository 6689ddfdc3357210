// PNG files through the driver's decoder, with the library's memory functions.
#include <csetjmp>
#include <cstring>

#include "driver/drvpng.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twstream.h"
#include "tessel/raster/twimage.h"

namespace {

constexpr int32_t kPngId = 0x10D;

void* twPngMalloc(PngReadState*, size_t size) { return twMalloc(size); }
void  twPngFree(PngReadState*, void* block) { twFree(block); }

void twPngRead(PngReadState* state, uint8_t* data, size_t length)
{
    TwStream* s = static_cast<TwStream*>(vslPngIoPtr(state));
    // An empty chunk asks for nothing; the stream would call that a bad value.
    if (length == 0)
        return;
    // A short file ends the read like a missing stream: the bytes are not there.
    if (!s || length > UINT32_MAX || TwStreamRead(s, data, static_cast<uint32_t>(length)) != length)
        vslPngError(state, nullptr);
}

// Everything a read holds, kept outside the frame that the error path jumps into.
struct PngRead {
    TwStream*     stream;
    PngReadState* state;
    PngInfo*      info;
    TwImage*      image;
    uint8_t**     rows;
    uint8_t*      scratch;
};

void release(PngRead& r)
{
    if (r.rows) twFree(r.rows);
    if (r.scratch) twFree(r.scratch);
    if (r.state) vslPngDestroyReadStruct(&r.state, &r.info, nullptr);
    if (r.stream) TwStreamClose(r.stream, nullptr);
    r.rows    = nullptr;
    r.scratch = nullptr;
    r.stream  = nullptr;
}

// Runs under the caller's resume point; returns false for a failure that
// did not come through the decoder's error path.
bool readInto(PngRead& r)
{
    vslPngSetReadFn(r.state, r.stream, twPngRead);
    vslPngReadInfo(r.state, r.info);
    uint32_t width = 0, height = 0;
    int      bitDepth = 0, colorType = 0, interlace = 0;
    vslPngGetIhdr(r.state, r.info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    vslPngSetStrip16(r.state);

    int32_t depth = 32;
    bool    keyAlpha = false;
    switch (colorType) {
    case 0:
        if (bitDepth < 8) {
            vslPngSetGray124To8(r.state);
            // The decoder adds an alpha sample to scaled grey with a key; the
            // image keeps one byte a pixel, so those rows go through scratch.
            keyAlpha = vslPngGetValid(r.state, r.info, kPngValidTrns) != 0;
        }
        depth = 8;
        break;
    case 2:
        vslPngSetFiller(r.state, 0xFF, 1);
        break;
    case 3:
        if (bitDepth < 8) {
            vslPngSetPacking(r.state);
            depth = 4;
        } else {
            depth = 8;
        }
        break;
    case 4:
        vslPngSetGrayToRgb(r.state);
        break;
    default:
        break;
    }
    if (width > INT32_MAX || height > INT32_MAX) return false;
    r.image = TwImageCreate(static_cast<int32_t>(width), static_cast<int32_t>(height), depth);
    if (!r.image) return false;
    if (!TwImageAllocatePixels(r.image)) return false;
    r.rows = static_cast<uint8_t**>(twMalloc(sizeof(uint8_t*) * height));
    if (!r.rows) return false;
    if (keyAlpha) {
        r.scratch = static_cast<uint8_t*>(twMalloc(static_cast<size_t>(width) * 2 * height));
        if (!r.scratch) return false;
    }
    for (uint32_t y = 0; y < height; y++)
        r.rows[y] = keyAlpha ? r.scratch + static_cast<size_t>(y) * width * 2
                             : r.image->pixels + static_cast<size_t>(y) * r.image->stride;

    if (depth != 32) {
        uint8_t*      pal     = r.image->palette;
        const int32_t entries = 1 << depth;
        for (int32_t i = 0; i < entries; i++) pal[i * 4] = pal[i * 4 + 1] = pal[i * 4 + 2] = static_cast<uint8_t>(i), pal[i * 4 + 3] = 255;
        PngColor* plte  = nullptr;
        int       count = 0;
        if (colorType == 3 && vslPngGetPlte(r.state, r.info, &plte, &count)) {
            for (int i = 0; i < count && i < entries; i++)
                pal[i * 4] = plte[i].red, pal[i * 4 + 1] = plte[i].green, pal[i * 4 + 2] = plte[i].blue;
            uint8_t* trans = nullptr;
            if (vslPngGetTrns(r.state, r.info, &trans, &count, nullptr) && trans)
                for (int i = 0; i < count && i < entries; i++) pal[i * 4 + 3] = trans[i];
        }
    }
    vslPngReadImage(r.state, r.rows);
    vslPngReadEnd(r.state, r.info);
    if (keyAlpha)
        for (uint32_t y = 0; y < height; y++) {
            uint8_t*       d = r.image->pixels + static_cast<size_t>(y) * r.image->stride;
            const uint8_t* s = r.rows[y];
            for (uint32_t x = 0; x < width; x++) d[x] = s[x * 2];
        }
    return true;
}

}  // namespace

TwImage* TtPNGImageRead(const char* name)
{
    if (!name) {
        _twErrorRecord(kPngId, kTwErrMissingArg);
        return nullptr;
    }
    // Static so that the error path's jump finds it as it was left.
    static PngRead r;
    r        = {};
    r.stream = TwStreamOpen(kTwStreamFileName, kTwStreamRead, name);
    if (!r.stream) return nullptr;
    r.state = vslPngCreateReadStruct2("1.0.5", nullptr, nullptr, nullptr, nullptr, twPngMalloc, twPngFree);
    r.info  = r.state ? vslPngCreateInfoStruct(r.state) : nullptr;
    if (!r.info) {
        release(r);
        return nullptr;
    }
    jmp_buf jb;
    bool    ok = false;
    if (setjmp(jb) == 0) {
        VSL_PNG_SET_JUMP(r.state, jb);
        ok = readInto(r);
    }
    release(r);
    TwImage* image = r.image;
    r.image        = nullptr;
    if (!ok && image) {
        TwImageDestroy(image);
        image = nullptr;
    }
    return image;
}
