/*
 * Encodes and decodes PNG images in memory through libpng, with a string in place of a file. Both
 * entry points hand libpng a Buffer as its io pointer, which the read and write callbacks cast
 * back to reach the bytes. Errors arrive through errorFn, which stores the message and jumps back
 * to the entry point's setjmp; there the libpng structs are freed and an empty result is returned.
 * Settings go in before the header is written, or before the read info is updated, because libpng
 * fixes the row layout at that point.
 */
#include "support/pngref.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace {

struct Buffer {
    // Not owned, so the string must outlive the libpng calls; null when encoding, where nothing
    // reads it.
    const std::string* in;
    size_t             pos;
    std::string        out;
};

void writeFn(png_structp p, png_bytep data, png_size_t n)
{
    static_cast<Buffer*>(png_get_io_ptr(p))->out.append(reinterpret_cast<char*>(data), n);
}
void flushFn(png_structp) {}

void readFn(png_structp p, png_bytep data, png_size_t n)
{
    Buffer* b = static_cast<Buffer*>(png_get_io_ptr(p));
    // A read past the end becomes a libpng error, so a truncated file ends in the decoder's setjmp
    // branch instead of a short copy.
    if (b->pos + n > b->in->size()) png_error(p, "short file");
    memcpy(data, b->in->data() + b->pos, n);
    b->pos += n;
}

// libpng requires an error handler not to return, hence the jump. The message is copied first
// because the error pointer is the caller's string.
void errorFn(png_structp p, png_const_charp msg)
{
    *static_cast<std::string*>(png_get_error_ptr(p)) = msg;
    png_longjmp(p, 1);
}
void warnFn(png_structp, png_const_charp) {}

}  // namespace

std::string refPngEncode(const PngPixels& px, bool interlace, const std::string& plte, const std::string& trns,
                         bool paethLevel9, int level)
{
    std::string err;
    png_structp p    = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, errorFn, warnFn);
    png_infop   info = png_create_info_struct(p);
    Buffer      buf{nullptr, 0, {}};
    const int   ch      = pngChannels(px.colorType);
    // Bits rounded up to whole bytes: 3 grey samples of 4 bits give (12 + 7) / 8 = 2.
    const size_t rowLen = (static_cast<size_t>(px.width) * ch * px.depth + 7) / 8;
    std::vector<std::vector<uint8_t>> rows(px.height, std::vector<uint8_t>(rowLen));
    std::vector<png_bytep>            ptrs(px.height);
    for (uint32_t y = 0; y < px.height; y++) {
        uint32_t acc = 0, nbits = 0;
        size_t   o   = 0;
        for (uint32_t x = 0; x < px.width * ch; x++) {
            const uint16_t v = px.samples[static_cast<size_t>(y) * px.width * ch + x];
            if (px.depth == 16) {
                rows[y][o++] = static_cast<uint8_t>(v >> 8);
                rows[y][o++] = static_cast<uint8_t>(v);
            } else if (px.depth == 8) {
                rows[y][o++] = static_cast<uint8_t>(v);
            } else {
                // Samples are not masked here, so each must fit in the depth or it would spill
                // into its neighbours' bits.
                acc = (acc << px.depth) | v;
                nbits += px.depth;
                if (nbits == 8) rows[y][o++] = static_cast<uint8_t>(acc), acc = nbits = 0;
            }
        }
        // A partly filled last byte is shifted up, as PNG puts the leftmost pixel in the high
        // bits: 1, 0, 1 at depth 1 becomes 0xA0.
        if (nbits) rows[y][o] = static_cast<uint8_t>(acc << (8 - nbits));
        ptrs[y] = rows[y].data();
    }
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        return "";
    }
    png_set_write_fn(p, &buf, writeFn, flushFn);
    png_set_IHDR(p, info, px.width, px.height, px.depth, px.colorType,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal(plte.size() / 3);
    for (size_t i = 0; i < pal.size(); i++)
        pal[i] = {static_cast<png_byte>(plte[3 * i]), static_cast<png_byte>(plte[3 * i + 1]),
                  static_cast<png_byte>(plte[3 * i + 2])};
    if (!pal.empty()) png_set_PLTE(p, info, pal.data(), static_cast<int>(pal.size()));
    if (!trns.empty()) {
        png_color_16 key{};
        // Reads a big-endian 16-bit key. The casts to uint8_t stop bytes above 127 from
        // sign-extending. Grey needs two bytes in trns and RGB six.
        auto         be = [&](size_t i) { return static_cast<png_uint_16>((static_cast<uint8_t>(trns[i]) << 8) | static_cast<uint8_t>(trns[i + 1])); };
        if (px.colorType == 0) key.gray = be(0);
        if (px.colorType == 2) key.red = be(0), key.green = be(2), key.blue = be(4);
        if (px.colorType == 3)
            png_set_tRNS(p, info, reinterpret_cast<png_const_bytep>(trns.data()), static_cast<int>(trns.size()), nullptr);
        else
            png_set_tRNS(p, info, nullptr, 1, &key);
    }
    png_set_filter(p, 0, paethLevel9 ? PNG_FILTER_PAETH : PNG_ALL_FILTERS);
    if (paethLevel9) png_set_compression_level(p, 9);
    // Comes after the Paeth setting, so an explicit level replaces the 9.
    if (level >= 0) png_set_compression_level(p, level);
    png_write_info(p, info);
    // Takes full-size rows even when interlaced; libpng picks out the Adam7 passes itself.
    png_write_image(p, ptrs.data());
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return buf.out;
}

RefImage refPngDecodeRgba(const std::string& file)
{
    RefImage    r;
    png_structp p    = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.error, errorFn, warnFn);
    png_infop   info = png_create_info_struct(p);
    Buffer      buf{&file, 0, {}};
    std::vector<png_bytep> ptrs;
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        r.rgba.clear();
        return r;
    }
    png_set_read_fn(p, &buf, readFn);
    png_read_info(p, info);
    const int type = png_get_color_type(p, info);
    // Also turns a palette's tRNS entries into alpha, which is why hasAlpha below counts that case
    // and adds no filler.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(p);
    if (type == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(p);
    png_set_strip_16(p);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(p);
    const bool hasAlpha = (type & PNG_COLOR_MASK_ALPHA) ||
                          (type == PNG_COLOR_TYPE_PALETTE && png_get_valid(p, info, PNG_INFO_tRNS));
    if (!hasAlpha) png_set_filler(p, 0xFF, PNG_FILLER_AFTER);
    // Lets png_read_image run all the passes over the same full-size rows.
    png_set_interlace_handling(p);
    png_read_update_info(p, info);
    r.width  = png_get_image_width(p, info);
    r.height = png_get_image_height(p, info);
    // After the update the row size reflects the conversions above; anything but four bytes a
    // pixel would not fit the row pointers set up below.
    if (png_get_rowbytes(p, info) != static_cast<size_t>(r.width) * 4) png_error(p, "unexpected row size");
    // Sized before the row pointers are taken, since a later resize could move the storage.
    r.rgba.resize(static_cast<size_t>(r.width) * r.height * 4);
    for (uint32_t y = 0; y < r.height; y++) ptrs.push_back(r.rgba.data() + static_cast<size_t>(y) * r.width * 4);
    png_read_image(p, ptrs.data());
    png_read_end(p, nullptr);
    png_destroy_read_struct(&p, &info, nullptr);
    return r;
}
