// Random bytes into the PNG decoder, with transforms picked from the input.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver/drvpng.h"

namespace {
struct Input {
    const uint8_t* data;
    size_t         size, at;
};

void inputRead(PngReadState* s, uint8_t* buf, size_t n)
{
    Input* in = static_cast<Input*>(vslPngIoPtr(s));
    if (n > in->size - in->at) vslPngError(s, nullptr);
    memcpy(buf, in->data + in->at, n);
    in->at += n;
}

void* fuzzMalloc(PngReadState*, size_t n) { return malloc(n); }
void  fuzzFree(PngReadState*, void* p) { free(p); }

// Outside the frame the error path jumps into.
std::vector<uint8_t>  gPixels;
std::vector<uint8_t*> gRows;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    Input         in{data + 1, size - 1, 0};
    PngReadState* s    = vslPngCreateReadStruct2("1.0.5", nullptr, nullptr, nullptr, nullptr, fuzzMalloc, fuzzFree);
    PngInfo*      info = vslPngCreateInfoStruct(s);
    jmp_buf       jb;
    if (setjmp(jb) == 0) {
        VSL_PNG_SET_JUMP(s, jb);
        vslPngSetReadFn(s, &in, inputRead);
        vslPngReadInfo(s, info);
        // Keep the pixel buffer small; the decoder's own limits are tested elsewhere.
        if (uint64_t{info->width} * info->height <= (1u << 20)) {
            if (pick & 1) vslPngSetStrip16(s);
            if (pick & 2) vslPngSetPacking(s);
            if (pick & 4) vslPngSetGray124To8(s);
            if (pick & 8) vslPngSetGrayToRgb(s);
            if (pick & 16) vslPngSetFiller(s, 0xFF, (pick >> 5) & 1);
            // Four bytes a pixel hold every transform's output.
            gPixels.assign(size_t{info->width} * info->height * 4, 0);
            gRows.resize(info->height);
            for (uint32_t y = 0; y < info->height; y++) gRows[y] = gPixels.data() + size_t{y} * info->width * 4;
            vslPngReadImage(s, gRows.data());
            vslPngReadEnd(s, info);
        }
    }
    vslPngDestroyReadStruct(&s, &info, nullptr);
    return 0;
}
