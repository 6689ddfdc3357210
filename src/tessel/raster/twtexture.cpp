/*
 * Keeps named textures in dictionaries and loads missing ones from image files or from texture
 * chunks in a stream. TwTextureRead is the centre: it looks the name up, and on a miss calls the
 * read callback, by default twTextureDefaultRead, which turns image files into a raster and wraps
 * it in a texture. The stream reader goes through the same path, after setting the mip-map
 * switches from the chunk. The state is shared in gTex, which textureOpen fills and textureClose
 * clears, so textures and dictionaries can be made only between those two.
 */
#include "tessel/raster/twtexture.h"

#include <cstddef>
#include <cstring>

#include "platform/vsltrap.h"
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"
#include "tessel/core/twstream.h"
#include "tessel/raster/twimage.h"
#include "tessel/raster/twraster.h"

// textureOpen takes sizeOfStruct from both registries when it creates the free lists, so plugin
// data must be registered before the module opens.
TwPluginRegistry twTextureRegistry       = twPluginRegistryFor(sizeof(TwTexture));
TwPluginRegistry twTexDictionaryRegistry = twPluginRegistryFor(sizeof(TwTexDictionary));

namespace {

constexpr int32_t kTexturesPerBlock     = 7;
constexpr int32_t kDictionariesPerBlock = 3;
constexpr uint32_t kStructChunk         = 1;
constexpr uint32_t kTextureChunk        = 6;
// These are the bits as creation flags carry them; a raster's own format field holds them shifted
// right by 8.
constexpr int32_t kFormatMipmap         = 0x8000;
constexpr int32_t kFormatAutoMipmap     = 0x1000;

const char kLevelDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// One instance serves the whole module, with no locking around it.
struct TextureModule {
    TwLinkList            dictionaries;
    TwFreeList*           textures;
    TwFreeList*           dictionaryList;
    // Null is a valid state: TwTextureRead then searches every dictionary and adds a newly read
    // texture to none.
    TwTexDictionary*      current;
    TwTextureCallBackRead read;
    // Non-zero asks for mip-maps; automatic then chooses between generated levels and one image
    // file per level.
    uintptr_t             mipmapping;
    int32_t               automatic;
    char*                 nameBuffer;
    int16_t               nameBufferSize;
    TwTextureMipGenerator generator;
};

TextureModule gTex;

// Returns null when memory runs out and records nothing; the callers record the error.
char* copyString(const char* s)
{
    const size_t n = strlen(s) + 1;
    char*        c = static_cast<char*>(twMalloc(n));
    if (c) memcpy(c, s, n);
    return c;
}

// Folds only the ASCII letters a to z, whatever the locale, so "Wall" equals "WALL" while other
// bytes must match exactly.
bool namesEqual(const char* a, const char* b)
{
    for (;; a++, b++) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
        if (!x) return true;
    }
}

TwTexture* textureOf(TwLLLink* link) { return TW_LLLINK_DATA(link, TwTexture, inDictionary); }
TwTexDictionary* dictionaryOf(TwLLLink* link) { return TW_LLLINK_DATA(link, TwTexDictionary, inModule); }

// Textures whose name is null are passed over. With duplicate names the most recently added
// texture wins, as the list starts with it.
TwTexture* findIn(TwTexDictionary* d, const char* name)
{
    for (TwLLLink* l = twLinkListFirst(&d->textures); l != twLinkListTerminator(&d->textures); l = l->next) {
        TwTexture* t = textureOf(l);
        if (t->name && namesEqual(t->name, name)) return t;
    }
    return nullptr;
}

// The dictionary pointer tells whether the link is in a list: a texture outside any dictionary has
// null links, which must not be unlinked.
void leaveDictionary(TwTexture* t)
{
    if (!t->dictionary) return;
    twLLLinkRemove(&t->inDictionary);
    t->dictionary = nullptr;
}

// Frees without looking at refCount. Plugin destructors run first, while the raster, the names and
// the dictionary link are still in place. The texture owns its raster, which goes with it.
void freeTexture(TwTexture* t)
{
    _twPluginRegistryDeInitObject(&twTextureRegistry, t);
    leaveDictionary(t);
    if (t->raster) TwRasterDestroy(t->raster);
    if (t->name) twFree(t->name);
    if (t->mask) twFree(t->mask);
    TwFreeListFree(gTex.textures, t);
}

TwTexture* setNames(TwTexture* t, const char* name, const char* mask)
{
    if (!TwTextureSetName(t, name)) return nullptr;
    if (t->mask) twFree(t->mask);
    t->mask = nullptr;
    t->changeCounter++;
    // A missing mask is stored as an empty string, so a null mask afterwards means that the copy
    // failed.
    t->mask = copyString(mask ? mask : "");
    if (!t->mask) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return nullptr;
    }
    return t;
}

// The buffer holds the image name and its extension at 0 and the mask name
// after room for both.
bool growNameBuffer(size_t need)
{
    if (need <= static_cast<size_t>(gTex.nameBufferSize)) return true;
    // The size is kept in an int16_t, so 32767 bytes is the most the buffer can grow to.
    if (need > INT16_MAX) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return false;
    }
    // The result goes into a local first, so that a failure leaves the module's pointer and size
    // as they were.
    char* grown = static_cast<char*>(twRealloc(gTex.nameBuffer, need));
    if (!grown) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return false;
    }
    gTex.nameBuffer     = grown;
    gTex.nameBufferSize = static_cast<int16_t>(need);
    return true;
}

TwImage* readImageFile(const char* name, const char* mask)
{
    const size_t nameLength = strlen(name);
    const size_t maskLength = mask ? strlen(mask) : 0;
    // The larger of two estimates is used. For a 4-letter name and a 5-letter mask they are 2 * (4
    // + 5 + 20) = 58 and 4 + 5 + 60 = 69, so 69 bytes are asked for. The mask then starts at 34
    // and has 35 bytes, enough for 5 letters, 19 of extension and the terminator.
    const size_t partSize = mask ? 2 * (nameLength + maskLength + 20) : 2 * (nameLength + 10);
    const size_t ownSize  = nameLength + maskLength + 60;
    if (!growNameBuffer(partSize > ownSize ? partSize : ownSize)) return nullptr;
    char* imageName = gTex.nameBuffer;
    strcpy(imageName, name);
    if (const char* ext = TwImageFindFileType(name)) strcat(imageName, ext);
    char* maskName = nullptr;
    if (mask) {
        maskName = gTex.nameBuffer + nameLength + 30;  // extensions are at most 19 characters
        strcpy(maskName, mask);
        if (const char* ext = TwImageFindFileType(mask)) strcat(maskName, ext);
    }
    return TwImageRead(imageName, maskName);
}

// Reads and gamma-corrects; with a size, an image of another size reaches the
// resampling step, which ends the program (there is no resampler).
TwImage* readImage(const char* name, const char* mask, int32_t width, int32_t height)
{
    TwImage* image = readImageFile(name, mask);
    if (!image) return nullptr;
    // A width of 0 accepts the image at whatever size it has.
    if (width && (image->width != width || image->height != height) && !_twImageResizeTo(image, width, height)) {
        TwImageDestroy(image);
        return nullptr;
    }
    TwImageGammaCorrect(image);
    return image;
}

// Turns the two mip-map switches into a raster request. mipRequest is returned only when mip-maps
// are on and not automatic; automatic without a generator records an error and falls back to the
// request without mip-maps.
int32_t formatRequest(int32_t mipRequest)
{
    if (!gTex.mipmapping) return kTwTextureRequest;
    if (!gTex.automatic) return mipRequest;
    if (!gTex.generator) {
        _twErrorRecord(kTwIdCore, kTwErrNoMipGen);
        return kTwTextureRequest;
    }
    return kTwTextureRequestAutoMipmap;
}

// Takes over the raster: it belongs to the new texture, or is destroyed when no texture can be
// made.
TwTexture* textureOn(TwRaster* raster, const char* name, const char* mask)
{
    TwTexture* t = TwTextureCreate(raster);
    if (!t) {
        TwRasterDestroy(raster);
        return nullptr;
    }
    setNames(t, name, mask);
    return t;
}

// Builds a texture from a single image file, for mip-maps off or automatic. In both cases
// formatRequest ignores the argument passed here. The size is settled before gamma correction, and
// the image is freed on every path once the raster has its pixels.
TwTexture* readMipmapped(const char* name, const char* mask)
{
    TwImage* image = readImageFile(name, mask);
    if (!image) return nullptr;
    const int32_t request = formatRequest(kTwTextureRequestMipmap);
    int32_t       w, h, depth, format;
    if (!TwImageFindRasterFormat(image, request, &w, &h, &depth, &format)) {
        TwImageDestroy(image);
        _twErrorRecord(kTwIdCore, kTwErrImageDepth);
        return nullptr;
    }
    if ((w != image->width || h != image->height) && !_twImageResizeTo(image, w, h)) {
        TwImageDestroy(image);
        return nullptr;
    }
    TwImageGammaCorrect(image);
    TwRaster* raster = TwRasterCreate(w, h, depth, format);
    if (!raster) {
        TwImageDestroy(image);
        return nullptr;
    }
    // With both bits set the generator fills every level, level 0 included, from the image.
    if ((format & kFormatMipmap) && (format & kFormatAutoMipmap)) {
        if (!gTex.generator)
            _twErrorRecord(kTwIdCore, kTwErrNoMipGen);
        else
            gTex.generator(raster, image);
    } else if (!(format & kFormatMipmap) && !TwRasterSetFromImage(raster, image)) {
        TwRasterDestroy(raster);
        TwImageDestroy(image);
        return nullptr;
    }
    TwImageDestroy(image);
    return textureOn(raster, name, mask);
}

// Level 1 of "wall" is "wallm1" and level 10 is "wallma"; from level 36 on there is no digit and
// the name stays "wallm". The output needs room for the base plus three bytes: the m, the digit
// and the terminator.
void levelName(char* out, const char* base, int level)
{
    strcpy(out, base);
    strcat(out, "m");
    if (level < 36) {
        const size_t n = strlen(out);
        out[n]         = kLevelDigits[level];
        out[n + 1]     = '\0';
    }
}

// Builds a mip-mapped texture from one image file per level: level 0 from the name itself, the
// others from the names levelName makes. A level that can't be read fails the whole texture.
TwTexture* readPlain(const char* name, const char* mask)
{
    TwImage* image = readImage(name, mask, 0, 0);
    if (!image) return nullptr;
    int32_t w, h, depth, format;
    if (!TwImageFindRasterFormat(image, formatRequest(kTwTextureRequestMipmap), &w, &h, &depth, &format)) {
        TwImageDestroy(image);
        _twErrorRecord(kTwIdCore, kTwErrImageDepth);
        return nullptr;
    }
    // Only a format with mip-maps and without automatic generation fits this path, since the
    // levels are filled by hand below.
    if ((format & (kFormatMipmap | kFormatAutoMipmap)) != kFormatMipmap) {
        TwImageDestroy(image);
        return nullptr;
    }
    // The image in hand is already gamma-corrected. Reading it again with a size puts the
    // resampling step ahead of the correction.
    if (w != image->width || h != image->height) {
        TwImageDestroy(image);
        if (!(image = readImage(name, mask, w, h))) return nullptr;
    }
    TwRaster* raster = TwRasterCreate(w, h, depth, format);
    const bool level0 = raster && TwRasterSetFromImage(raster, image);
    TwImageDestroy(image);
    if (!level0) {
        if (raster) TwRasterDestroy(raster);
        return nullptr;
    }
    const bool hasMask   = mask && mask[0];
    char*      levelBase = static_cast<char*>(twMalloc(strlen(name) + 3));
    char*      levelMask = hasMask ? static_cast<char*>(twMalloc(strlen(mask) + 3)) : nullptr;
    bool       ok        = levelBase && (!hasMask || levelMask);
    if (!ok) _twErrorRecord(kTwIdCore, kTwErrNoMemory);
    for (int level = 1; ok; level++) {
        // A null lock means there are no more levels, and is the successful end of the loop: ok
        // stays true.
        if (!TwRasterLock(raster, static_cast<uint8_t>(level), 5)) break;
        levelName(levelBase, name, level);
        if (hasMask) levelName(levelMask, mask, level);
        // While a level is locked, the raster's width and height are that level's, so they give
        // the size its file must have.
        TwImage* li = readImage(levelBase, hasMask ? levelMask : nullptr, raster->width, raster->height);
        ok          = li && TwRasterSetFromImage(raster, li);
        if (li) TwImageDestroy(li);
        // Runs after a failed level too, so the raster is never destroyed below while still
        // locked.
        TwRasterUnlock(raster);
    }
    if (levelBase) twFree(levelBase);
    if (levelMask) twFree(levelMask);
    if (!ok) {
        TwRasterDestroy(raster);
        return nullptr;
    }
    return textureOn(raster, name, mask);
}

// The order matters: gTex is cleared, then the dictionary list and the free lists are set up, and
// only then can TwTexDictionaryCreate work. The first dictionary becomes current, so textures read
// from the start are kept and found again.
void* textureOpen(void* instance, int32_t, int32_t)
{
    gTex = {};
    twLinkListInit(&gTex.dictionaries);
    gTex.textures       = TwFreeListCreate(twTextureRegistry.sizeOfStruct, kTexturesPerBlock, 0);
    gTex.dictionaryList = TwFreeListCreate(twTexDictionaryRegistry.sizeOfStruct, kDictionariesPerBlock, 0);
    if (!gTex.textures || !gTex.dictionaryList) return nullptr;
    gTex.read      = twTextureDefaultRead;
    gTex.generator = twRasterGenerateMipmaps;
    TwTexDictionary* d = TwTexDictionaryCreate();
    if (!d) return nullptr;
    gTex.current = d;
    return instance;
}

// Also copes with an open that stopped halfway, by testing each pointer. The dictionaries go
// before the free lists, because their textures and they themselves are returned to those lists.
void* textureClose(void* instance, int32_t, int32_t)
{
    if (gTex.nameBuffer) twFree(gTex.nameBuffer);
    gTex.nameBuffer = nullptr;
    // The library is going away: every texture still in a dictionary goes with it.
    while (gTex.textures && !twLinkListEmpty(&gTex.dictionaries))
        TwTexDictionaryDestroy(dictionaryOf(twLinkListFirst(&gTex.dictionaries)));
    if (gTex.textures) TwFreeListDestroy(gTex.textures);
    if (gTex.dictionaryList) TwFreeListDestroy(gTex.dictionaryList);
    gTex = {};
    return instance;
}

}  // namespace

// The caller gets the one reference the texture starts with. The raster is taken as given, without
// the type and device checks of TwTextureSetRaster. The texture starts with no name and in no
// dictionary.
TwTexture* TwTextureCreate(TwRaster* raster)
{
    TwTexture* t = static_cast<TwTexture*>(TwFreeListAlloc(gTex.textures));
    if (!t) return nullptr;
    t->raster        = raster;
    t->changeCounter = 0;
    t->dictionary    = nullptr;
    t->inDictionary  = {nullptr, nullptr};
    t->name          = nullptr;
    t->mask          = nullptr;
    t->refCount      = 1;
    t->filterMode    = 1;
    t->addressing    = 1;
    // made whatever the plugins' constructors answer (a refusing one has undone
    // those before it)
    _twPluginRegistryInitObject(&twTextureRegistry, t);
    return t;
}

// Gives up one reference and frees the texture with the last. A dictionary holds no reference, so
// the last holder's call also removes the texture from its dictionary.
int32_t TwTextureDestroy(TwTexture* t)
{
    if (--t->refCount <= 0) freeTexture(t);
    return 1;
}

// Frees at once, whatever references remain, so all other holders' pointers become invalid.
int32_t TwTextureDestroyAll(TwTexture* t)
{
    freeTexture(t);
    return 1;
}

TwTexture* TwTextureAddRef(TwTexture* t)
{
    t->refCount++;
    return t;
}

// Null is stored as an empty name. If the copy fails the name stays null, and lookups then pass
// the texture over.
TwTexture* TwTextureSetName(TwTexture* t, const char* name)
{
    if (t->name) twFree(t->name);
    t->name = copyString(name ? name : "");
    if (!t->name) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return nullptr;
    }
    return t;
}

// The previous raster is only let go, not destroyed, so the caller must still have a pointer to
// it. Whichever raster is attached when the texture is freed is destroyed with it.
TwTexture* TwTextureSetRaster(TwTexture* t, TwRaster* raster)
{
    if (!raster) {
        t->raster = nullptr;
        return t;
    }
    // Accepts camera, texture and camera-texture rasters; a z-buffer, type 1, is refused.
    if (raster->type != 2 && raster->type != 4 && raster->type != 5) return nullptr;
    // The device can refuse too, and the texture then keeps its old raster and its change count.
    if (!TwEngineInstance->standards[kTwStdTextureSetRaster](t, raster, 0)) return nullptr;
    t->raster = raster;
    t->changeCounter++;
    return t;
}

TwTexture* TwTextureSetFilterMode(TwTexture* t, int32_t mode)
{
    t->filterMode = mode;
    t->changeCounter++;
    return t;
}

TwTexture* TwTextureSetAddressing(TwTexture* t, int32_t addressing)
{
    t->addressing = addressing;
    t->changeCounter++;
    return t;
}

// The new dictionary joins the module's list but doesn't become current. It is linked only after
// its plugin data are constructed.
TwTexDictionary* TwTexDictionaryCreate()
{
    TwTexDictionary* d = static_cast<TwTexDictionary*>(TwFreeListAlloc(gTex.dictionaryList));
    if (!d) return nullptr;
    d->object        = {kTwObjTexDictionary, 0, 0, 0, nullptr};
    d->changeCounter = 0;
    twLinkListInit(&d->textures);
    _twPluginRegistryInitObject(&twTexDictionaryRegistry, d);  // whatever its plugins answer, as above
    twLinkListAdd(&gTex.dictionaries, &d->inModule);
    return d;
}

int32_t TwTexDictionaryDestroy(TwTexDictionary* d)
{
    // Without this, the next TwTextureRead would search a freed dictionary.
    if (gTex.current == d) gTex.current = nullptr;
    // Every texture in it goes, whatever its count: the dictionary holds no
    // reference of its own (a read texture's one is its reader's), so holders
    // let theirs go first, as the engine's shutdown does (materials, then
    // texture records, then the dictionary).
    while (!twLinkListEmpty(&d->textures)) freeTexture(textureOf(twLinkListFirst(&d->textures)));
    // The dictionary's plugins see it already empty; freeTexture has unlinked each texture as it
    // went.
    _twPluginRegistryDeInitObject(&twTexDictionaryRegistry, d);
    twLLLinkRemove(&d->inModule);
    TwFreeListFree(gTex.dictionaryList, d);
    return 1;
}

// A texture is in at most one dictionary, so it leaves the old one first. Its reference count
// isn't raised.
TwTexture* TwTexDictionaryAddTexture(TwTexDictionary* d, TwTexture* t)
{
    leaveDictionary(t);
    twLinkListAdd(&d->textures, &t->inDictionary);
    t->dictionary = d;
    return t;
}

TwTexDictionary* TwTexDictionarySetCurrent(TwTexDictionary* d)
{
    gTex.current = d;
    return d;
}

TwTexDictionary* TwTexDictionaryGetCurrent() { return gTex.current; }

int32_t TwTextureSetReadCallBack(TwTextureCallBackRead read)
{
    gTex.read = read;
    return 1;
}
TwTextureCallBackRead TwTextureGetReadCallBack() { return gTex.read; }

// Despite the name, the value is never called here: this module only tests whether it is zero.
int32_t TwTextureSetFindCallBack(uintptr_t mipmapping)
{
    gTex.mipmapping = mipmapping;
    return 1;
}
uintptr_t TwTextureGetFindCallBack() { return gTex.mipmapping; }

int32_t TwTextureSetMipmapping(int32_t automatic)
{
    gTex.automatic = automatic;
    return 1;
}
int32_t TwTextureGetMipmapping() { return gTex.automatic; }

int32_t TwTextureSetMipmapGenerator(TwTextureMipGenerator generator)
{
    gTex.generator = generator;
    return 1;
}

// Returns a texture that the caller must release with TwTextureDestroy. A hit gains a reference,
// and a newly read texture keeps the one it was created with. Only the name is compared, so a hit
// may carry another mask than the one asked for.
TwTexture* TwTextureRead(const char* name, const char* mask)
{
    if (!name) {
        _twErrorRecord(kTwIdCore, kTwErrMissingArg);
        return nullptr;
    }
    TwTexture* t = nullptr;
    if (gTex.current) {
        t = findIn(gTex.current, name);
    } else {
        for (TwLLLink* l = twLinkListFirst(&gTex.dictionaries); !t && l != twLinkListTerminator(&gTex.dictionaries);
             l = l->next)
            t = findIn(dictionaryOf(l), name);
    }
    if (t) return TwTextureAddRef(t);
    t = gTex.read ? gTex.read(name, mask) : nullptr;
    if (!t) {
        _twErrorRecord(kTwIdCore, kTwErrNoTexture);
        return nullptr;
    }
    // With no current dictionary the texture stays outside all of them, so reading the same name
    // again loads it again.
    if (gTex.current) TwTexDictionaryAddTexture(gTex.current, t);
    return t;
}

TwTexture* twTextureDefaultRead(const char* name, const char* mask)
{
    if (!gTex.mipmapping || gTex.automatic) return readMipmapped(name, mask);
    return readPlain(name, mask);
}

// Given an image, writes every level from 0 on. Given null, reads level 0 back from the raster and
// writes the levels from 1 on. Returns null for a raster without mip-maps or when a level fails.
TwRaster* twRasterGenerateMipmaps(TwRaster* raster, TwImage* image)
{
    if (!(raster->format & kTwRasterFormatMipmap)) return nullptr;
    TwImage* own   = nullptr;
    int      first = 0;
    if (!image) {
        // The format's palette bits decide the depth: 0x40 gives 4, 0x20 gives 8 and neither gives
        // 32.
        const int32_t depth = (raster->format & 0x40) ? 4 : (raster->format & 0x20) ? 8 : 32;
        own                 = TwImageCreate(raster->width, raster->height, depth);
        if (!own) return nullptr;
        if (!TwImageAllocatePixels(own) || !TwImageSetFromRaster(own, raster)) {
            TwImageDestroy(own);
            return nullptr;
        }
        image = own;
        first = 1;
    }
    // the palettised level generator is not built; it ends through its trap line
    if (image->depth < 32) {
        vslOrigTrap_004e0160();
        __builtin_unreachable();
    }
    const uint8_t saved = raster->format;
    // The automatic bit is off only while the levels are written; the saved format is put back
    // after success and failure alike.
    raster->format &= static_cast<uint8_t>(~kTwRasterFormatAutoMipmap);
    TwRaster* result = raster;
    for (int level = first;; level++) {
        if (!TwRasterLock(raster, static_cast<uint8_t>(level), 5)) break;
        TwImage* li = TwImageCreate(raster->width, raster->height, 32);
        // Every level is shrunk from the full image rather than from the level before, so rounding
        // errors don't build up.
        const bool ok = li && TwImageAllocatePixels(li) && twImageBoxShrink(image, li) && TwRasterSetFromImage(raster, li);
        if (li) TwImageDestroy(li);
        TwRasterUnlock(raster);
        if (!ok) {
            result = nullptr;
            break;
        }
    }
    raster->format = saved;
    if (own) TwImageDestroy(own);
    return result;
}

// Must agree with what TwTextureStreamWrite writes, since the size goes into the header ahead of
// the data. String lengths are rounded down to a multiple of four: 4 to 7 letters add 4, and 8 add
// 8.
int32_t TwTextureStreamGetSize(const TwTexture* t)
{
    const size_t name = t->name ? strlen(t->name) : 0;
    const size_t mask = t->mask ? strlen(t->mask) : 0;
    return _twPluginRegistryGetSize(&twTextureRegistry, t) + static_cast<int32_t>(name & ~size_t{3}) +
           static_cast<int32_t>(mask & ~size_t{3}) + 60;
}

// Writes the settings, both names and the plugin data, but no pixels: a reader finds the raster
// again by name. A failed write stops the rest and leaves what was already written in the stream.
TwTexture* TwTextureStreamWrite(TwTexture* t, TwStream* s)
{
    // Filter 6 and addressing 1 on a raster without automatic mip-maps give 0x10106, from which
    // the reader sets mipmapping to 1 and automatic to 0.
    uint32_t flags = (static_cast<uint32_t>(t->filterMode) & 0xFF) | ((static_cast<uint32_t>(t->addressing) & 0xFF) << 8);
    if (!t->raster || !(t->raster->format & kTwRasterFormatAutoMipmap)) flags |= 0x10000;
    const int32_t word = static_cast<int32_t>(flags);
    if (!_twStreamWriteVersionedChunkHeader(s, kTextureChunk, static_cast<uint32_t>(TwTextureStreamGetSize(t)),
                                            kTwLibraryVersion) ||
        !_twStreamWriteVersionedChunkHeader(s, kStructChunk, 4, kTwLibraryVersion) || !TwStreamWriteInt32(s, &word, 4) ||
        !twStreamWriteString(t->name ? t->name : "", s) || !twStreamWriteString(t->mask ? t->mask : "", s) ||
        !_twPluginRegistryWriteDataChunks(&twTextureRegistry, s, t))
        return nullptr;
    return t;
}

// Expects the texture chunk's own header to have been read already, and starts by looking for the
// struct chunk inside it.
TwTexture* TwTextureStreamRead(TwStream* s)
{
    uint32_t size = 0, version = 0;
    if (!TwStreamFindChunk(s, kStructChunk, &size, &version)) return nullptr;
    if (version < 0x301 || version > 0x303) {
        _twErrorRecord(kTwIdCore, kTwErrChunkVersion);
        return nullptr;
    }
    // The body is 4 bytes; a longer one is skipped past, a shorter one read as far as it goes.
    uint8_t        body[4] = {};
    const uint32_t take    = size < 4 ? size : 4;
    if (TwStreamRead(s, body, take) != take) return nullptr;
    if (size > take && !TwStreamSkip(s, size - take)) return nullptr;
    const uint32_t flags = body[0] | (body[1] << 8) | (body[2] << 16) | (static_cast<uint32_t>(body[3]) << 24);

    // The read callback takes its mip-map settings from gTex, so they are replaced for this one
    // read. Nothing returns between here and the restore below.
    const uintptr_t savedMip  = gTex.mipmapping;
    const int32_t   savedAuto = gTex.automatic;
    const int32_t   filter    = static_cast<int32_t>(flags & 0xFF);
    if (filter >= 3 && filter <= 6) {
        gTex.mipmapping = 1;
        gTex.automatic  = (flags & 0x10000) ? 0 : 1;
    } else {
        gTex.mipmapping = 0;
        gTex.automatic  = 0;
    }
    char*      name = twStreamReadString(s);
    char*      mask = name ? twStreamReadString(s) : nullptr;
    TwTexture* t    = mask ? TwTextureRead(name, mask) : nullptr;
    // A count of 1 means the texture was just read. A dictionary hit has at least 2, and its
    // settings are left alone because others share it.
    if (t && t->refCount == 1) {
        t->filterMode = filter;
        t->addressing = static_cast<int32_t>((flags >> 8) & 0xFF);
    }
    if (name) twFree(name);
    if (mask) twFree(mask);
    gTex.mipmapping = savedMip;
    gTex.automatic  = savedAuto;
    if (!t) {
        // The plugin data are passed over even without a texture, so that the stream doesn't stop
        // in the middle of the chunk.
        _twPluginRegistrySkipDataChunks(s, s);
        return nullptr;
    }
    if (!_twPluginRegistryReadDataChunks(&twTextureRegistry, s, t)) {
        // Gives back only this call's reference, so a texture that others hold survives.
        TwTextureDestroy(t);
        return nullptr;
    }
    return t;
}

int32_t TwTextureRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                                TwPluginObjectDestructor dtor, TwPluginObjectCopy copy)
{
    return _twPluginRegistryAddPlugin(&twTextureRegistry, size, pluginId, ctor, dtor, copy);
}

int32_t _twTexturePluginAttach() { return TwEngineRegisterPlugin(0, 0x408, textureOpen, textureClose); }
