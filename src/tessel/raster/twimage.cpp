/*
 * Manages images in memory: their headers, pixel blocks and palettes, the registered file formats
 * that read them, and the search path that locates them. A read picks a format by the name's
 * extension, tries the name behind each path entry, and can then merge a second image in as alpha.
 * Headers come from a free list built in imageOpen, which also sets up the path buffer and gamma
 * tables, so the module must be open first. Pixel storage is allocated separately, and a flag on
 * the image records whether it owns that storage.
 */
#include "tessel/raster/twimage.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "platform/vsltrap.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"

// imageOpen takes the free list's element size from this registry, so anything that enlarges the
// image struct has to be registered before the module opens.
TwPluginRegistry twImageRegistry = twPluginRegistryFor(sizeof(TwImage));

namespace {

constexpr int32_t kImagesPerBlock  = 20;
constexpr int32_t kFormatsPerBlock = 3;
constexpr int32_t kExtensionSize   = 20;
constexpr int32_t kInitialPath     = 256;

struct ImageFormat {
    // Both spellings include the leading dot. Lookups compare exactly, so ".bmp" and ".BMP" match
    // a format registered as bmp, while ".Bmp" does not.
    char             lower[kExtensionSize];
    char             upper[kExtensionSize];
    TwImageReadFunc  read;
    TwImageWriteFunc write;
    ImageFormat*     next;
};

struct ImageModule {
    TwFreeList*  images;
    // Entries are separated by semicolons and put in front of names as they stand, so each needs
    // its own trailing slash: "tex/" and "a.bmp" make "tex/a.bmp".
    char*        path;
    int32_t      pathSize;
    uint8_t      gamma[256];
    uint8_t      inverseGamma[256];
    float        gammaValue;
    // One scratch buffer for all name building, null until first needed. The next name overwrites
    // it, so a callback that wants to keep the name must copy it.
    char*        fullName;
    int32_t      fullNameSize;
    TwFreeList*  formats;
    ImageFormat* formatList;
};

ImageModule gImages;

const TwStringFunctions& strings() { return TwEngineInstance->stringFuncs; }

bool isAbsolute(const char* name)
{
    if (name[0] == '\\' || name[0] == '/') return true;
    const char c = name[0];
    // The drive test reaches name[1] after a letter has been seen, so an empty name is not read
    // past its terminator.
    return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && name[1] == ':';
}

bool growFullName(size_t need)
{
    if (need <= static_cast<size_t>(gImages.fullNameSize)) return true;
    // The result goes into a local first, so a failed growth leaves the old buffer and its size in
    // place.
    char* grown = static_cast<char*>(twRealloc(gImages.fullName, need));
    if (!grown) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return false;
    }
    gImages.fullName     = grown;
    gImages.fullNameSize = static_cast<int32_t>(need);
    return true;
}

// Calls back with each path entry put in front of the name (the name alone
// when it is absolute or the path is empty) until a callback returns 0.
// The full name has room for `extra` more bytes.
void forAllFullNames(const char* name, size_t extra, int32_t (*callback)(char* fullName, void* data), void* data)
{
    const size_t nameLength = strlen(name);
    const char*  path       = gImages.path ? gImages.path : "";
    if (isAbsolute(name) || path[0] == '\0') {
        if (!growFullName(nameLength + extra + 1)) return;
        memcpy(gImages.fullName, name, nameLength + 1);
        callback(gImages.fullName, data);
        return;
    }
    // entry points into gImages.path itself, so a callback must not change the path while the walk
    // is running.
    const char* entry = path;
    for (;;) {
        const char*  end        = strchr(entry, ';');
        // An empty entry has length 0 and tries the name alone, so a path ending in a semicolon
        // also searches the current directory for relative names.
        const size_t entryLength = end ? static_cast<size_t>(end - entry) : strlen(entry);
        if (!growFullName(extra + entryLength + nameLength + 1)) return;
        memcpy(gImages.fullName, entry, entryLength);
        memcpy(gImages.fullName + entryLength, name, nameLength + 1);
        if (!callback(gImages.fullName, data)) return;
        if (!end) return;
        entry = end + 1;
    }
}

bool fileExists(const char* name) { return TwEngineInstance->fileFuncs.twfexist(name) != 0; }

struct FindType {
    const char* found;
};

int32_t findTypeCallback(char* fullName, void* data)
{
    const size_t length = strlen(fullName);
    // The newest registration is tried first, lower case before upper. Each extension is written
    // over the terminator and cut off again, so the next one starts from the bare name; the extra
    // space that TwImageFindFileType asks for makes room for this.
    for (ImageFormat* f = gImages.formatList; f; f = f->next) {
        for (const char* ext : {f->lower, f->upper}) {
            strcpy(fullName + length, ext);
            const bool exists = fileExists(fullName);
            fullName[length]  = '\0';
            if (exists) {
                static_cast<FindType*>(data)->found = ext;
                return 0;
            }
        }
    }
    return 1;
}

struct ReadByFormat {
    TwImageReadFunc read;
    TwImage*        image;
};

int32_t readCallback(char* fullName, void* data)
{
    ReadByFormat* r = static_cast<ReadByFormat*>(data);
    if (!fileExists(fullName)) return 1;
    r->image = r->read(fullName);
    // A file that exists but cannot be read does not end the search; the next path entry is tried.
    return r->image ? 0 : 1;
}

const char* extensionOf(const char* name)
{
    const char* dot = strrchr(name, '.');
    if (!dot) return nullptr;
    // A separator after the last dot means that the dot belongs to a directory: "v1.2/wall" has no
    // extension.
    for (const char* p = dot; *p; p++)
        if (*p == ':' || *p == '/' || *p == '\\') return nullptr;
    return dot;
}

TwImage* readOne(const char* name)
{
    const char* ext = extensionOf(name);
    if (!ext) return nullptr;
    ImageFormat* f = gImages.formatList;
    while (f && strcmp(f->lower, ext) != 0 && strcmp(f->upper, ext) != 0) f = f->next;
    // A format registered with just a writer counts as unreadable here.
    if (!f || !f->read) return nullptr;
    ReadByFormat r = {f->read, nullptr};
    forAllFullNames(name, 0, readCallback, &r);
    return r.image;
}

uint8_t largestOf(const uint8_t* rgb)
{
    uint8_t m = rgb[0] > rgb[1] ? rgb[0] : rgb[1];
    return m > rgb[2] ? m : rgb[2];
}

// Puts the largest of red, green and blue into alpha, replacing what was there, so that
// TwImageApplyMask needs to look at alpha alone: a colour of (10, 200, 30) gets alpha 200. For
// indexed masks the palette is changed and the pixels stay.
void maskToAlpha(TwImage* mask)
{
    if (mask->depth == 4 || mask->depth == 8) {
        if (!mask->palette) return;
        for (int32_t i = 0; i < (1 << mask->depth); i++) mask->palette[i * 4 + 3] = largestOf(mask->palette + i * 4);
        return;
    }
    if (mask->depth != 32 || !mask->pixels) return;
    for (int32_t y = 0; y < mask->height; y++) {
        uint8_t* p = mask->pixels + static_cast<size_t>(y) * mask->stride;
        for (int32_t x = 0; x < mask->width; x++, p += 4) p[3] = largestOf(p);
    }
}

// Depth 4 images still use a whole byte per pixel, so x indexes the row directly at both palette
// depths. At depth 4 a byte of 0x1F selects entry 15.
uint8_t indexOf(const TwImage* image, const uint8_t* row, int32_t x)
{
    // A depth-4 palette has 16 entries: keep stray indices inside it.
    return image->depth == 4 ? row[x] & 0x0F : row[x];
}

void* imageOpen(void* instance, int32_t, int32_t)
{
    gImages        = {};
    gImages.images = TwFreeListCreate(twImageRegistry.sizeOfStruct, kImagesPerBlock, 0);
    gImages.formats = TwFreeListCreate(sizeof(ImageFormat), kFormatsPerBlock, 0);
    gImages.path    = static_cast<char*>(twMalloc(kInitialPath));
    // The open succeeds as a whole or not at all: whatever was made is released and the state is
    // cleared again.
    if (!gImages.images || !gImages.formats || !gImages.path) {
        if (gImages.images) TwFreeListDestroy(gImages.images);
        if (gImages.formats) TwFreeListDestroy(gImages.formats);
        if (gImages.path) twFree(gImages.path);
        gImages = {};
        return nullptr;
    }
    gImages.path[0]  = '\0';
    gImages.pathSize = kInitialPath;
    // With a gamma of 1 both tables map each value to itself, so correction changes nothing until
    // a caller sets another gamma.
    TwImageSetGamma(1.0f);
    return instance;
}

void* imageClose(void* instance, int32_t, int32_t)
{
    if (gImages.fullName) twFree(gImages.fullName);
    if (gImages.path) twFree(gImages.path);
    for (ImageFormat* f = gImages.formatList; f;) {
        // Read before the node goes back to the free list, after which its contents can no longer
        // be relied on.
        ImageFormat* next = f->next;
        TwFreeListFree(gImages.formats, f);
        f = next;
    }
    if (gImages.formats) TwFreeListDestroy(gImages.formats);
    if (gImages.images) TwFreeListDestroy(gImages.images);
    // Clearing the list pointer is what makes a later TwImageCreate report that the module is not
    // open.
    gImages = {};
    return instance;
}

}  // namespace

TwImage* TwImageCreate(int32_t width, int32_t height, int32_t depth)
{
    if (!gImages.images) {
        _twErrorRecord(kTwIdCore, kTwErrNotOpen);
        return nullptr;
    }
    TwImage* image = static_cast<TwImage*>(TwFreeListAlloc(gImages.images));
    if (!image) return nullptr;
    image->flags         = 0;
    image->width         = width;
    image->height        = height;
    image->depth         = depth;
    image->stride        = 0;
    image->pixels        = nullptr;
    image->palette       = nullptr;
    image->changeCounter = 0;
    // made whatever the plugins' constructors answer (a refusing one has undone
    // those before it)
    _twPluginRegistryInitObject(&twImageRegistry, image);
    return image;
}

int32_t TwImageDestroy(TwImage* image)
{
    // Pixels supplied by the caller are left alone. An owned palette needs no separate free,
    // because it lies in the same block as the pixels.
    if (image->flags & kTwImageOwnsPixels) {
        if (image->pixels)
            twFree(image->pixels);
        else
            _twErrorRecord(kTwIdCore, kTwErrImageDepth);
    }
    _twPluginRegistryDeInitObject(&twImageRegistry, image);
    TwFreeListFree(gImages.images, image);
    return 1;
}

TwImage* TwImageAllocatePixels(TwImage* image)
{
    if ((image->flags & kTwImageOwnsPixels) || image->pixels) return nullptr;
    const int64_t bytesPerPixel = (image->depth + 7) / 8;
    // Rows are padded to a multiple of four bytes: 5 pixels at depth 24 need 15 bytes and get a
    // stride of 16. The 64-bit arithmetic lets the size test below see values too large for an
    // int32_t.
    const int64_t stride        = (image->width * bytesPerPixel + 3) & ~int64_t{3};
    // Four bytes for each of 16 or 256 palette entries.
    const int64_t paletteBytes  = image->depth == 4 ? 64 : image->depth == 8 ? 1024 : 0;
    // Sizes that cannot be held are refused rather than wrapped.
    if (image->width < 0 || image->height < 0 || image->depth <= 0 ||
        (image->height && stride > (INT32_MAX - paletteBytes) / image->height)) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return nullptr;
    }
    uint8_t* block = static_cast<uint8_t*>(twMalloc(static_cast<size_t>(stride * image->height + paletteBytes)));
    if (!block) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return nullptr;
    }
    image->stride  = static_cast<int32_t>(stride);
    image->pixels  = block;
    // The palette sits behind the last pixel row, so one free releases both.
    image->palette = paletteBytes ? block + stride * image->height : nullptr;
    image->flags |= kTwImageOwnsPixels;
    return image;
}

TwImage* TwImageFreePixels(TwImage* image)
{
    if (!(image->flags & kTwImageOwnsPixels) || !image->pixels) {
        _twErrorRecord(kTwIdCore, kTwErrImageDepth);
        return nullptr;
    }
    twFree(image->pixels);
    // Clearing both pointers and the flag lets TwImageAllocatePixels run again on the same image,
    // as TwImageApplyMask does after changing the depth.
    image->pixels  = nullptr;
    image->palette = nullptr;
    image->flags &= ~kTwImageOwnsPixels;
    return image;
}

const char* TwImageSetPath(const char* path)
{
    const size_t length = strlen(path);
    // The buffer grows but does not shrink. If growing fails, the previous path stays in force and
    // null is returned.
    if (length + 1 > static_cast<size_t>(gImages.pathSize)) {
        char* grown = static_cast<char*>(twRealloc(gImages.path, length + 1));
        if (!grown) {
            _twErrorRecord(kTwIdCore, kTwErrNoMemory);
            return nullptr;
        }
        gImages.path     = grown;
        gImages.pathSize = static_cast<int32_t>(length + 1);
    }
    memcpy(gImages.path, path, length + 1);
    // Returns the caller's own pointer; the module works from its copy, so the caller may release
    // the string.
    return path;
}

int32_t TwImageRegisterImageFormat(const char* extension, TwImageReadFunc read, TwImageWriteFunc write)
{
    char lower[kExtensionSize];
    lower[0] = '.';
    // The extension comes without its dot and is cut to 18 characters, which leaves room for the
    // dot and the terminator.
    strncpy(lower + 1, extension, kExtensionSize - 2);
    lower[kExtensionSize - 1] = '\0';
    strings().twstrlwr(lower);
    for (ImageFormat* f = gImages.formatList; f; f = f->next) {
        if (strcmp(f->lower, lower) != 0) continue;
        // A null argument keeps the function already stored, so reader and writer can be
        // registered in separate calls.
        if (read) f->read = read;
        if (write) f->write = write;
        return 1;
    }
    ImageFormat* f = static_cast<ImageFormat*>(TwFreeListAlloc(gImages.formats));
    if (!f) return 0;
    memcpy(f->lower, lower, sizeof lower);
    memcpy(f->upper, lower, sizeof lower);
    strings().twstrupr(f->upper);
    f->read            = read;
    f->write           = write;
    // New formats go to the head of the list, so TwImageFindFileType tries them before older ones.
    f->next            = gImages.formatList;
    gImages.formatList = f;
    return 1;
}

const char* TwImageFindFileType(const char* name)
{
    FindType r = {nullptr};
    forAllFullNames(name, kExtensionSize, findTypeCallback, &r);
    // Points into the module's format entry, or is null if nothing was found. It stays valid until
    // the module closes and must not be freed.
    return r.found;
}

TwImage* TwImageRead(const char* name, const char* maskName)
{
    TwImage* image = readOne(name);
    if (!image) return nullptr;
    // An empty mask name counts as no mask, the same as null.
    if (!maskName || !maskName[0]) return image;
    TwImage* mask = readOne(maskName);
    if (!mask) {
        TwImageDestroy(image);
        return nullptr;
    }
    maskToAlpha(mask);
    // On success this returns image itself, so result serves as a success test. The mask is
    // destroyed either way, and a failure destroys the image too, leaving the caller nothing to
    // release.
    TwImage* result = TwImageApplyMask(image, mask);
    TwImageDestroy(mask);
    if (!result) {
        TwImageDestroy(image);
        return nullptr;
    }
    return image;
}

int32_t TwImageSetGamma(float gamma)
{
    // Zero is set by hand, and the loop fills the other 255 entries. gamma must be above zero,
    // since its reciprocal is the exponent of the forward table.
    gImages.gamma[0] = gImages.inverseGamma[0] = 0;
    for (int k = 1; k < 256; k++) {
        const double x           = k * 0.003921568859368563;
        // The value is scaled to 0..1, raised to the power and rounded to the nearest byte. For
        // gamma 2, entry 64 becomes 128 here and 16 in the inverse table.
        gImages.gamma[k]         = static_cast<uint8_t>(static_cast<int>(pow(x, 1.0 / gamma) * 255 + 0.5));
        gImages.inverseGamma[k]  = static_cast<uint8_t>(static_cast<int>(pow(x, static_cast<double>(gamma)) * 255 + 0.5));
    }
    gImages.gammaValue = gamma;
    return 1;
}

TwImage* TwImageGammaCorrect(TwImage* image)
{
    if (image->depth == 4 || image->depth == 8) {
        if (!image->palette) {
            _twErrorRecord(kTwIdCore, kTwErrMissingArg);
            return nullptr;
        }
        // Correcting the palette corrects each pixel that uses it, and the fourth byte, alpha, is
        // left alone. In 32-bit images the colour bytes are changed in place.
        for (int32_t i = 0; i < (1 << image->depth); i++)
            for (int c = 0; c < 3; c++) image->palette[i * 4 + c] = gImages.gamma[image->palette[i * 4 + c]];
    } else if (image->depth == 32) {
        if (!image->pixels) {
            _twErrorRecord(kTwIdCore, kTwErrMissingArg);
            return nullptr;
        }
        for (int32_t y = 0; y < image->height; y++) {
            uint8_t* p = image->pixels + static_cast<size_t>(y) * image->stride;
            for (int32_t x = 0; x < image->width; x++, p += 4)
                for (int c = 0; c < 3; c++) p[c] = gImages.gamma[p[c]];
        }
    } else {
        _twErrorRecord(kTwIdCore, kTwErrBmpSpan);
        return nullptr;
    }
    // Records that the curve was applied. The flag is not tested above, so another call would
    // apply the curve a second time.
    image->flags |= kTwImageGammaCorrected;
    return image;
}

TwImage* TwImageApplyMask(TwImage* image, const TwImage* mask)
{
    const bool maskIndexed = mask->depth == 4 || mask->depth == 8;
    // A mask larger than the image is accepted, and its surplus rows and columns are ignored.
    if ((image->depth != 4 && image->depth != 8 && image->depth != 32) || (!maskIndexed && mask->depth != 32) ||
        !mask->pixels || (maskIndexed && !mask->palette) || mask->width < image->width ||
        mask->height < image->height) {
        _twErrorRecord(kTwIdCore, kTwErrImageDepth);
        return nullptr;
    }
    // Indexed images have no alpha per pixel, so they are first expanded to 32 bits. The old
    // pixels move to a temporary copy, because TwImageAllocatePixels refuses an image that still
    // has some. The TwImage itself is kept, so the caller's pointer stays valid.
    if (image->depth != 32) {
        TwImage* copy = TwImageCreate(image->width, image->height, image->depth);
        if (!copy) return nullptr;
        // TwImageFreePixels comes last because it is the step that alters the image. It refuses
        // pixels the image does not own, so an indexed image with borrowed pixels is rejected
        // unchanged.
        if (!TwImageAllocatePixels(copy) || !twImageCopyPixels(copy, image) || !TwImageFreePixels(image)) {
            TwImageDestroy(copy);
            return nullptr;
        }
        image->depth = 32;
        if (!TwImageAllocatePixels(image) || !twImageCopyPixels(image, copy)) {
            TwImageDestroy(copy);
            return nullptr;
        }
        TwImageDestroy(copy);
    }
    for (int32_t y = 0; y < image->height; y++) {
        uint8_t*       p = image->pixels + static_cast<size_t>(y) * image->stride;
        const uint8_t* m = mask->pixels + static_cast<size_t>(y) * mask->stride;
        for (int32_t x = 0; x < image->width; x++, p += 4)
            p[3] = maskIndexed ? mask->palette[indexOf(mask, m, x) * 4 + 3] : m[x * 4 + 3];
    }
    return image;
}

TwImage* twImageCopyPixels(TwImage* dst, const TwImage* src)
{
    // The destination's size is copied; a smaller source would be read past its rows.
    if (!dst->pixels || !src->pixels || src->width < dst->width || src->height < dst->height) {
        _twErrorRecord(kTwIdCore, kTwErrImageDepth);
        return nullptr;
    }
    if (dst->depth == src->depth) {
        // 4 << 4 is 64 bytes and 4 << 8 is 1024, the palette sizes TwImageAllocatePixels reserves.
        if (dst->palette && src->palette && (dst->depth == 4 || dst->depth == 8))
            memcpy(dst->palette, src->palette, static_cast<size_t>(4) << dst->depth);
        // Excludes the row padding, since the two strides may differ.
        const size_t rowBytes = static_cast<size_t>((dst->depth + 7) / 8) * dst->width;
        for (int32_t y = 0; y < dst->height; y++)
            memcpy(dst->pixels + static_cast<size_t>(y) * dst->stride, src->pixels + static_cast<size_t>(y) * src->stride,
                   rowBytes);
    } else if (src->depth == 4 && dst->depth == 8) {
        for (int32_t y = 0; y < dst->height; y++)
            memcpy(dst->pixels + static_cast<size_t>(y) * dst->stride, src->pixels + static_cast<size_t>(y) * src->stride,
                   static_cast<size_t>(dst->width));
    } else if ((src->depth == 4 || src->depth == 8) && dst->depth == 32 && src->palette) {
        // Each index is replaced by its four-byte palette entry, alpha included.
        for (int32_t y = 0; y < dst->height; y++) {
            uint8_t*       d = dst->pixels + static_cast<size_t>(y) * dst->stride;
            const uint8_t* s = src->pixels + static_cast<size_t>(y) * src->stride;
            for (int32_t x = 0; x < dst->width; x++) memcpy(d + x * 4, src->palette + indexOf(src, s, x) * 4, 4);
        }
    } else {
        _twErrorRecord(kTwIdCore, kTwErrImageDepth);
        return nullptr;
    }
    // Counts successful copies; the refusals above return before reaching it.
    dst->changeCounter++;
    return dst;
}

// No scaling takes place: the destination receives the part of the source, counted from its first
// row and column, that matches the destination's size.
TwImage* TwImageResize(TwImage* destination, const TwImage* source) { return twImageCopyPixels(destination, source); }

int32_t twImageBoxShrink(const TwImage* src, TwImage* dst)
{
    if (src->depth != 32 || dst->depth != 32 || dst->width <= 0 || dst->height <= 0 || src->width % dst->width ||
        src->height % dst->height)
        return 0;
    // Each destination pixel averages a block of bw by bh source pixels; the test above made sure
    // that the blocks divide the source evenly. Shrinking 8x4 to 4x1 gives blocks of 2 by 4, so n
    // is 8.
    const int32_t bw = src->width / dst->width, bh = src->height / dst->height;
    const int32_t n  = bw * bh;
    for (int32_t y = 0; y < dst->height; y++)
        for (int32_t x = 0; x < dst->width; x++) {
            uint32_t sum[4] = {};
            for (int32_t j = 0; j < bh; j++) {
                const uint8_t* s = src->pixels + static_cast<size_t>(y * bh + j) * src->stride + static_cast<size_t>(x * bw) * 4;
                for (int32_t i = 0; i < bw; i++, s += 4)
                    for (int c = 0; c < 4; c++) sum[c] += s[c];
            }
            uint8_t* d = dst->pixels + static_cast<size_t>(y) * dst->stride + static_cast<size_t>(x) * 4;
            // The division drops the fraction: a channel with values 1, 2, 2, 2 sums to 7 and
            // averages to 1.
            for (int c = 0; c < 4; c++) d[c] = static_cast<uint8_t>(sum[c] / n);
        }
    return 1;
}

TwImage* _twImageResizeTo(TwImage* image, int32_t width, int32_t height)
{
    if (image->width == width && image->height == height) return image;
    // no resampler is built: only an image larger than the device's 2048 gets here,
    // and it ends as the original resampling step would, through its trap
    vslOrigTrap(0x004F25D0u, uintptr_t(__builtin_return_address(0)));
}

// Registration alone builds nothing; the lists, the path buffer and the gamma tables are set up
// when imageOpen runs.
int32_t _twImagePluginAttach() { return TwEngineRegisterPlugin(0, 0x406, imageOpen, imageClose); }
