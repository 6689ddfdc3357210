/*
 * Turns a raster's pixels into a GPU texture that shaders can sample. drvTextureFor finds the top
 * raster, creates its texture once, and uploads the pixels again when they are marked dirty and
 * the caller has a copy pass open. The upload goes through a temporary transfer buffer, which
 * drvTextureConvert fills with R, G, B, A bytes whatever the raster's own format. The texture and
 * the dirty flag live in the raster's driver extension, so they last from call to call.
 */
#include "driver/drvtexture.h"

#include <SDL3/SDL.h>

#include <cstring>

#include "driver/drvfpu.h"
#include "driver/drvgpu.h"
#include "driver/drvraster.h"
#include "platform/vsllog.h"
#include "tessel/raster/twraster.h"

namespace {
uint32_t gUploads;

// The widening helpers repeat the top bits in the low ones, so that full scale stays full: 31
// becomes 248 | 7 = 255, where a plain shift would stop at 248. Likewise 63 gives 255 in widen6,
// and 15 * 17 = 255 in widen4.
uint8_t widen5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }
uint8_t widen6(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }
uint8_t widen4(uint32_t v) { return uint8_t(v * 17); }

void put(uint8_t* out, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    out[0] = r, out[1] = g, out[2] = b, out[3] = a;
}

void convertPixel(int32_t format, const uint8_t* src, int32_t x, int32_t depth, const uint8_t* palette, uint8_t* out)
{
    // Used by the direct colour formats. At depth 4 the step would be 0, so the palette branch
    // below works from src instead.
    const uint8_t* p = src + int64_t(x) * (depth / 8);
    switch (format) {
    case 1: {
        const uint32_t v = uint32_t(p[0] | p[1] << 8);
        put(out, widen5((v >> 10) & 31), widen5((v >> 5) & 31), widen5(v & 31), (v & 0x8000) ? 255 : 0);
        return;
    }
    case 2: {
        const uint32_t v = uint32_t(p[0] | p[1] << 8);
        put(out, widen5(v >> 11), widen6((v >> 5) & 63), widen5(v & 31), 255);
        return;
    }
    case 3: {
        const uint32_t v = uint32_t(p[0] | p[1] << 8);
        put(out, widen4((v >> 8) & 15), widen4((v >> 4) & 15), widen4(v & 15), widen4(v >> 12));
        return;
    }
    // The source bytes lie blue, green, red, so the first and third change places. Format 6
    // ignores any fourth byte and is made opaque.
    case 5: put(out, p[2], p[1], p[0], p[3]); return;
    case 6: put(out, p[2], p[1], p[0], 255); return;
    default: break;
    }
    // Palette indices; a 4-bit raster packs two to a byte, the left pixel high.
    uint32_t index;
    // Pixels 4 and 5 both come from byte 2: the even one from the high half, the odd one from the
    // low half.
    if (depth == 4)
        index = (x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4);
    else
        index = src[x];
    // Palette entries are copied as they stand, so they must already be R, G, B, A. Without a
    // palette the pixel becomes a half-transparent grey.
    if (palette)
        std::memcpy(out, palette + index * 4, 4);
    else
        put(out, 128, 128, 128, 128);
}
}  // namespace

void drvTextureConvert(const TwRaster* top, const uint8_t* pixels, uint8_t* rgba)
{
    // These numbers are the kDrvFormat constants shifted right by 8. The palette flags lie above
    // the mask, so a palette raster gives 0 and takes the index branch.
    const int32_t format = top->format & 0xF;
    const int32_t depth  = top->depth;
    // Indexed pixels are one byte each except in a 4-bit raster, whose rows
    // hold two to a byte: a byte each would read past the row's stride.
    const int32_t readDepth = (format == 1 || format == 2 || format == 3 || format == 5 || format == 6)
                                  ? depth
                                  : (depth == 4 ? 4 : 8);
    // Rows are rounded up to whole bytes and then to a multiple of 4: 5 pixels at 4 bits need 3
    // bytes and take 4. The output has no such padding, so rgba must hold width * height * 4
    // bytes.
    const int32_t stride = ((depth * top->width + 7) / 8 + 3) & ~3;
    for (int32_t y = 0; y < top->height; y++) {
        const uint8_t* row = pixels + int64_t(y) * stride;
        for (int32_t x = 0; x < top->width; x++)
            convertPixel(format, row, x, readDepth, top->palette, rgba + (int64_t(y) * top->width + x) * 4);
    }
}

SDL_GPUTexture* drvTextureFor(TwRaster* raster, SDL_GPUCopyPass* copy)
{
    // Sub-rasters share the texture of their top raster, so its size and pixels are used
    // throughout.
    TwRaster*           top    = drvTopRaster(raster);
    DrvRasterExtension* ext    = drvRasterExt(top);
    SDL_GPUDevice*      device = drvGpuDevice();
    if (!ext->texture) {
        if (!device)
            return nullptr;
        SDL_GPUTextureCreateInfo info = {};
        info.type                 = SDL_GPU_TEXTURETYPE_2D;
        info.format               = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
        info.usage                = SDL_GPU_TEXTUREUSAGE_SAMPLER;
        info.width                = uint32_t(top->width > 1 ? top->width : 1);
        info.height               = uint32_t(top->height > 1 ? top->height : 1);
        info.layer_count_or_depth = 1;
        info.num_levels           = 1;
        {
            DrvFpuBracket fpu;
            ext->texture = SDL_CreateGPUTexture(device, &info);
        }
        if (!ext->texture) {
            vslLog("driver: SDL_CreateGPUTexture failed: %s\n", SDL_GetError());
            return nullptr;
        }
        // A new texture has no defined content, so it is marked for upload whatever the flag said
        // before.
        ext->dirty = 1;
    }
    // Without a copy pass the dirty flag stays set, so a later call that has one does the upload.
    // Pixels are null until the raster is first locked.
    if (!copy || !ext->dirty || !ext->pixels || top->width < 1 || top->height < 1)
        return ext->texture;
    const uint32_t                  bytes = uint32_t(top->width) * uint32_t(top->height) * 4;
    SDL_GPUTransferBufferCreateInfo info  = {};
    info.usage                            = SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    info.size                             = bytes;
    SDL_GPUTransferBuffer* buffer;
    {
        DrvFpuBracket fpu;
        buffer = SDL_CreateGPUTransferBuffer(device, &info);
    }
    // Cleared before the buffer is checked, so a failed allocation is not tried again until the
    // raster is next marked dirty.
    ext->dirty = 0;
    if (!buffer)
        return ext->texture;
    if (uint8_t* rgba = static_cast<uint8_t*>(SDL_MapGPUTransferBuffer(device, buffer, false))) {
        drvTextureConvert(top, ext->pixels, rgba);
        SDL_UnmapGPUTransferBuffer(device, buffer);
        // The row length and layer height left at 0 tell SDL that the data is tightly packed, as
        // the conversion writes it.
        SDL_GPUTextureTransferInfo from = {};
        from.transfer_buffer            = buffer;
        SDL_GPUTextureRegion to         = {};
        to.texture                      = ext->texture;
        to.w                            = uint32_t(top->width);
        to.h                            = uint32_t(top->height);
        to.d                            = 1;
        SDL_UploadToGPUTexture(copy, &from, &to, false);
        gUploads++;
    }
    // The copy has only been recorded at this point; SDL puts off freeing the buffer until the GPU
    // has finished with it.
    SDL_ReleaseGPUTransferBuffer(device, buffer);
    return ext->texture;
}

uint32_t drvTextureUploads() { return gUploads; }
