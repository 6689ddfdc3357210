/*
 * Chooses a raster format for an image and converts the image's pixels into a raster.
 * drvImageFindRasterFormat scans a texture's alpha to pick 565, 1555 or 4444;
 * drvRasterSetFromImage later packs each pixel into whatever format the raster holds. Both read
 * colours through sourceColour, so palette and 32-bit images follow one path.
 */
#include "driver/drvraster.h"
#include "driver/drvsystem.h"
#include "tessel/core/twerror.h"
#include "tessel/raster/twimage.h"
#include "tessel/raster/twraster.h"

namespace {
// The order matters: the value indexes kFormat in drvImageFindRasterFormat.
enum AlphaClass { kOpaque, kOneBit, kPartial };

// Palette images hold one index byte per pixel; a 4-bit image's palette has 16 entries.
const uint8_t* sourceColour(const TwImage& img, const uint8_t* row, int32_t x)
{
    if (img.depth == 32)
        return row + x * 4;
    // For 4-bit images the upper half of the byte is ignored: 0x1F gives index 15, at palette byte
    // 60.
    const uint32_t index = img.depth == 4 ? (row[x] & 0x0Fu) : row[x];
    return img.palette + index * 4;
}

AlphaClass classify(const TwImage& img)
{
    if ((img.depth != 4 && img.depth != 8 && img.depth != 32) || !img.pixels)
        return kOpaque;
    if (img.depth != 32 && !img.palette)
        return kOpaque;
    bool translucent = false;
    for (int32_t y = 0; y < img.height; y++) {
        const uint8_t* row = img.pixels + int64_t(y) * img.stride;
        for (int32_t x = 0; x < img.width; x++) {
            const uint8_t alpha = sourceColour(img, row, x)[3];
            // Palette alpha of 240 and above counts as opaque, but a 32-bit image needs exactly
            // 255. So 250 is opaque in a palette and partial in a 32-bit image; 0 to 15 is fully
            // clear in both.
            const bool    clear = img.depth == 32 ? alpha != 255 : alpha < 240;
            if (!clear)
                continue;
            // One partly transparent pixel settles the class, so the scan stops there.
            if (alpha > 15)
                return kPartial;
            translucent = true;
        }
    }
    return translucent ? kOneBit : kOpaque;
}

int32_t clampSize(int32_t n) { return n < 1 ? 1 : (n > 2048 ? 2048 : n); }

// Keeps the top bits of each channel. Red 255, green 128, blue 0, alpha 255 gives 0xFE00 in 1555
// and 0xFF80 in 4444. Formats without alpha turn pixels below alpha 128 black.
uint32_t pack(int32_t format, const uint8_t* c)
{
    const uint32_t r = c[0], g = c[1], b = c[2], a = c[3];
    switch (format) {
    case kDrvFormat1555: return (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    case kDrvFormat565: return a >= 128 ? ((r >> 3) << 11 | (g >> 2) << 5 | b >> 3) : 0;
    case kDrvFormat4444: return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
    case kDrvFormat888: return a >= 128 ? (r << 16 | g << 8 | b) : 0;
    default: return a << 24 | r << 16 | g << 8 | b;
    }
}
}  // namespace

int32_t drvImageFindRasterFormat(void* raster, void* image, int32_t flags)
{
    drvTrace("drvImageFindRasterFormat", raster, image, (void*)(intptr_t)flags);
    TwRaster*       r   = static_cast<TwRaster*>(raster);
    const TwImage& img = *static_cast<const TwImage*>(image);
    r->width  = img.width;
    r->height = img.height;
    r->depth  = 0;
    r->type   = uint8_t(flags & 7);
    r->flags  = uint8_t(flags & 0xF8);
    if (r->type == kTwRasterTypeTexture) {
        static const int32_t kFormat[] = {kDrvFormat565, kDrvFormat1555, kDrvFormat4444};
        // The format is stored shifted down to fit a byte; drvRasterSetFromImage shifts it back.
        r->format = uint8_t(kFormat[classify(img)] >> 8);
        r->width  = clampSize(r->width);
        r->height = clampSize(r->height);
        return 1;
    }
    if (r->type <= kTwRasterTypeCamera)
        return 1;
    drvSetError(kTwErrRasterType);
    return 0;
}

int32_t drvRasterSetFromImage(void* raster, void* image, int32_t flags)
{
    drvTrace("drvRasterSetFromImage", raster, image, (void*)(intptr_t)flags);
    TwRaster*       r   = static_cast<TwRaster*>(raster);
    const TwImage& img = *static_cast<const TwImage*>(image);
    if (r->flags & kTwRasterDontAllocate)
        return 0;
    // A raster the caller has already locked is neither locked again nor unlocked at the end.
    const bool lockedHere = !(r->privateFlags & 0x04);
    if (lockedHere && !TwRasterLock(r, 0, 1))
        return 0;
    const bool converts = (r->depth == 16 || r->depth == 24 || r->depth == 32) &&
                          (img.depth == 4 || img.depth == 8 || img.depth == 32) && img.pixels &&
                          (img.depth == 32 || img.palette);
    if (converts) {
        const int32_t format = (r->format & 0x0F) << 8;
        const int32_t bytes  = r->depth / 8;
        // Only the overlapping area is copied, from the top left; nothing is scaled, and raster
        // pixels beyond the image stay as they were.
        const int32_t w      = img.width < r->width ? img.width : r->width;
        const int32_t h      = img.height < r->height ? img.height : r->height;
        for (int32_t y = 0; y < h; y++) {
            const uint8_t* src = img.pixels + int64_t(y) * img.stride;
            uint8_t*       dst = r->pixels + int64_t(y) * r->stride;
            for (int32_t x = 0; x < w; x++) {
                const uint32_t v = pack(format, sourceColour(img, src, x));
                // Low byte first, so 0xFE00 is stored as 00 then FE.
                for (int32_t i = 0; i < bytes; i++)
                    dst[x * bytes + i] = uint8_t(v >> (8 * i));
            }
        }
    }
    if (lockedHere)
        TwRasterUnlock(r);
    return converts ? 1 : 0;
}
