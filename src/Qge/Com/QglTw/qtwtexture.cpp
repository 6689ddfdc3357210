/*
 * Turns image data into library textures and wraps each one in a pooled, reference-counted record.
 * A chunk handler reads its body through loadChunk into LoadTexture, which offers the bytes as a
 * RAM-disk file and has the library read them by name; the image readers registered here apply the
 * colour key and note the size. If that fails, textureFromBmp builds the raster itself. Load name,
 * last size and palette are shared statics, so loads must run one at a time, after
 * qtwTextureSystemInitialize and with the name already set.
 */
#include "Qge/Com/QglTw/qtwtexture.h"

#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Com/QglTw/qtwplugslot.h"
#include "Qge/QgeMods/qdebug.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/QgeMods/qtwramdisk.h"
#include "Qge/qgeassert.h"
#include "platform/vsltrap.h"
#include "tessel/core/twerror.h"
#include "tessel/raster/twimage.h"

namespace {
constexpr uint32_t kPerBlock    = 256;
constexpr int      kLoadNameMax = 144;
constexpr int32_t  kFormat565   = 0x200;
constexpr int32_t  kPal8        = 0x2000;
constexpr int32_t  kPal4        = 0x4000;

uint32_t         gReady;
QmemFreeList*    gPool;
uint8_t          gKey[4];
TwTexDictionary* gDictionary;
// Written by keyedAndRecorded while an image is read and picked up by LoadTexture afterwards.
uint32_t         gLastWidth, gLastHeight, gLastDepth;
char             gLoadName[kLoadNameMax];
void*            gLoadBuffer;  // preset by a caller; null: each chunk takes a block of its own
uint32_t         gLoadBufferSize;
// One palette for all textures: qtwTextureReadPalette fills it, the caller edits it, and
// qtwTextureWritePalette stores it. Another read in between replaces the contents.
TwRGBA           gPalette[256];
// The read callback that was installed before ours; readCallback passes each request on to it.
TwTextureCallBackRead gSavedRead;

// Where the material pointer sits inside a texture. Until registration succeeds it is not
// positive, and the user-data functions do nothing.
int32_t  gOffset = -1;
uint32_t gMipmapping;

int32_t filterMode() { return gMipmapping ? 6 : 2; }

TwTexture* readCallback(const char* name, const char* mask)
{
    TwTexture* t = gSavedRead ? gSavedRead(name, mask) : nullptr;
    if (t) {
        TwTextureSetFilterMode(t, filterMode());
        // Without the flag, the addressing stays as the earlier callback left it.
        if (gQtwParamFlags & 1)
            TwTextureSetAddressing(t, 3);
    }
    return t;
}

// Magenta becomes transparent black, whatever its alpha.
void applyColourKey(TwImage* image)
{
    auto keyed = [](uint8_t* p) {
        if (p[0] == gKey[0] && p[1] == gKey[1] && p[2] == gKey[2])
            p[0] = p[1] = p[2] = p[3] = 0;
    };
    // Paletted images are keyed in their palette, 16 or 256 entries of four bytes, and the pixel
    // indices stay as they are.
    if (image->depth == 4 || image->depth == 8) {
        if (!image->palette)
            return;
        for (int32_t i = 0; i < (1 << image->depth); i++)
            keyed(image->palette + i * 4);
        return;
    }
    if (!image->pixels)
        return;
    for (int32_t y = 0; y < image->height; y++) {
        // The product is formed in 64 bits, so a large image cannot overflow the row offset.
        // Depths other than 4 and 8 are walked as four bytes per pixel.
        uint8_t* row = image->pixels + int64_t(y) * image->stride;
        for (int32_t x = 0; x < image->width; x++)
            keyed(row + x * 4);
    }
}

TwImage* keyedAndRecorded(TwImage* image)
{
    // A failed read passes through as null and leaves the recorded size alone.
    if (!image)
        return nullptr;
    applyColourKey(image);
    gLastWidth  = uint32_t(image->width);
    gLastHeight = uint32_t(image->height);
    gLastDepth  = uint32_t(image->depth);
    return image;
}

// The second road: the block read as a BMP by name, onto a raster made here.
TwTexture* textureFromBmp(const void* bytes, uint32_t size, const char* name, const char* extension)
{
    // LoadTexture has already cleared the RAM disk after its own attempt, so the block must be
    // offered again.
    RegisterCallBacksForFileSystem();
    ImageBufferSizeType(bytes, size, extension);
    TwTexture* t     = nullptr;
    TwImage*   image = keyedAndRecorded(TtBMPImageRead(name));
    if (image) {
        // A 16-bit raster is tried first and a 32-bit one only if that cannot be made.
        TwRaster* raster = TwRasterCreate(image->width, image->height, 16, kFormat565 | kTwRasterTypeTexture);
        if (!raster)
            raster = TwRasterCreate(image->width, image->height, 32, kTwRasterTypeTexture);
        if (raster) {
            // The raster's size replaces the image's, in case the two differ.
            gLastWidth  = uint32_t(TwRasterGetWidth(raster));
            gLastHeight = uint32_t(TwRasterGetHeight(raster));
            TwRasterSetFromImage(raster, image);
        }
        TwImageDestroy(image);
        if (raster) {
            t = TwTextureCreate(raster);
            if (!t) {
                // No texture took the raster over, so it has to be destroyed here.
                TwRasterDestroy(raster);
            } else {
                TwTextureSetName(t, name);
                TwTextureSetFilterMode(t, filterMode());
                TwTextureSetAddressing(t, (gQtwParamFlags & 1) ? 3 : 1);
                // Once in the dictionary, the texture can be found by name on a later load.
                if (gDictionary)
                    TwTexDictionaryAddTexture(gDictionary, t);
            }
        }
    }
    // Runs on success and failure alike, so the block does not stay registered after this returns.
    qtwFileRamDiskClear();
    TwError discarded;
    TwErrorGet(&discarded);
    return t;
}

// A chunk's body in the preset buffer (when asked for and set) or a heap block
// of its own, handed to the texture loader.
QtwTexture* loadChunk(QiffReader* reader, int32_t type, bool preset)
{
    const uint32_t size  = qiffChunkSize(reader);
    void*          block = nullptr;
    // The preset buffer belongs to the caller and must hold the whole chunk.
    if (preset && gLoadBuffer) {
        QGE_ASSERT(size <= gLoadBufferSize, "Load buffer is too small.");
        block = gLoadBuffer;
    } else if (size) {
        block = qmemAlloc(size);
    }
    // An empty chunk leaves block null and got zero, which LoadTexture rejects with its assertion.
    const uint32_t got = size ? qiffReadChunk(reader, block) : 0;
    QtwTexture*    t   = LoadTexture(block, got, gLoadName, type);
    if (t)
        qtwmatTextureLoaded(t);
    else
        gQdebugPrint("qtwTxr: Error loading texture:%s\n", gLoadName);
    // Only a block allocated here is freed, and only after LoadTexture has cleared the RAM disk
    // that referred to it.
    if (block != gLoadBuffer)
        qmemFree(block);
    return t;
}

void destroyRecord(void* payload) { qtwTextureRelease(static_cast<QtwTexture*>(payload)); }

// Fills a slot that has no implementation; the return address tells the trap who called it.
void unprovidedSlot() { vslOrigTrap(kVslOrigUnknown, uintptr_t(__builtin_return_address(0))); }

bool paletted(const TwRaster* raster) { return raster && (TwRasterGetFormat(raster) & (kPal8 | kPal4)); }

struct FormatName {
    int32_t     format;
    const char* name;
};
const FormatName kFormatNames[] = {
    {0, "twRASTERFORMATDEFAULT"},      {0x100, "twRASTERFORMAT1555"}, {0x200, "twRASTERFORMAT565"},
    {0x300, "twRASTERFORMAT4444"},     {0x400, "twRASTERFORMATLUM8"}, {0x500, "twRASTERFORMAT888"},
    {0x600, "twRASTERFORMAT888"},      {0x700, "twRASTERFORMAT24"},   {0x800, "twRASTERFORMAT24"},
    {0x900, "twRASTERFORMAT32"},       {0xA00, "twRASTERFORMAT555"},  {0xF00, "twRASTERFORMATPIXELFORMATMASK"},
    {0x2000, "twRASTERFORMATPAL8"},    {0x4000, "twRASTERFORMATPAL4"}, {0x8000, "twRASTERFORMATMIPMAP"},
    {0xFF00, "twRASTERFORMATMASK"},
};

void logRecord(void* payload, void*)
{
    const QtwTexture* t = static_cast<const QtwTexture*>(payload);
    gQdebugPrint("Name:%s Width:%d Height:%d BPP:%d\n", t->name, int(t->width), int(t->height), int(t->depth));
    qtwRasterLog(qtwTextureGetRaster(t));
}
}  // namespace

int qtwTextureSystemInitialize()
{
    QGE_ASSERT(!gReady, "Already initialized");
    gPool       = nullptr;
    gDictionary = nullptr;
    gLastWidth = gLastHeight = gLastDepth = 0;
    gLoadName[0]                          = 0;
    gLoadBuffer                           = nullptr;
    gLoadBufferSize                       = 0;
    gReady                                = 1;
    gPool = qmemFreeListCreate(sizeof(QtwTexture), kPerBlock, destroyRecord);
    gKey[0] = 0xFF, gKey[1] = 0x00, gKey[2] = 0xFF, gKey[3] = 0x00;
    qiffSetupCallback(qiffId("TBMP"), ReadTBMP, 0);
    qiffSetupCallback(qiffId("TPNG"), ReadTPNG, 0);
    qiffSetupCallback(qiffId("TDDS"), ReadTDDS, 0);
    gDictionary = TwTexDictionaryCreate();
    // Without a dictionary the result is still 1, but the image formats and the read callback are
    // not installed.
    if (!gDictionary)
        return 1;
    TwTexDictionarySetCurrent(gDictionary);
    TwImageRegisterImageFormat("bmp", BMPImageRead, BMPImageWrite);
    TwImageRegisterImageFormat("png", PNGImageRead, nullptr);
    TwImageRegisterImageFormat("dds", DDSImageRead, nullptr);
    gMipmapping = 0;
    TwTextureSetMipmapping(0);
    TwTextureSetFindCallBack(0);
    // Saving our own callback as the earlier one would make readCallback call itself without end.
    if (TwTextureGetReadCallBack() != readCallback)
        gSavedRead = TwTextureGetReadCallBack();
    TwTextureSetReadCallBack(readCallback);
    return 1;
}

int qtwTextureSystemShutdown()
{
    if (!gReady)
        return 1;
    // The pool goes before the dictionary, because destroyRecord releases library textures.
    if (gPool)
        qmemFreeListDestroy(gPool);
    gPool = nullptr;
    if (gDictionary)
        TwTexDictionaryDestroy(gDictionary);
    gDictionary = nullptr;
    TwTexDictionarySetCurrent(nullptr);
    // Restored only while ours is still installed, so a callback set later by someone else
    // survives.
    if (gSavedRead && TwTextureGetReadCallBack() == readCallback)
        TwTextureSetReadCallBack(gSavedRead);
    gReady = 0;
    return 1;
}

int qtwMatRegisterPlugin()
{
    // Eight bytes hold one pointer. It is emptied when a texture is made and left alone when one
    // is copied.
    gOffset = TwTextureRegisterPlugin(8, 0xFF01, qtwPlugSlotClear, qtwPlugSlotKeep, nullptr);
    return gOffset != -1;
}

void qtwTextureSetUserData(QtwTexture* record, QtwMaterial* material)
{
    // Does nothing without a registered slot, a record or a texture, so callers need not check
    // first.
    if (gOffset > 0 && record && record->texture)
        *reinterpret_cast<QtwMaterial**>(reinterpret_cast<char*>(record->texture) + gOffset) = material;
}

QtwMaterial* qtwMatGetUserData(const TwTexture* texture)
{
    if (gOffset <= 0 || !texture)
        return nullptr;
    return *reinterpret_cast<QtwMaterial* const*>(reinterpret_cast<const char*>(texture) + gOffset);
}

void qtwTextureSetMipmapping(uint32_t on)
{
    // The local flag steers filterMode() and has to agree with the library's setting. Textures
    // already loaded keep the filter they were given.
    gMipmapping = on;
    TwTextureSetMipmapping(int32_t(on));
    TwTextureSetFindCallBack(on);
}
uint32_t qtwTextureGetMipmapping() { return gMipmapping; }

QtwTexture* qtwTextureCreateRecord()
{
    QGE_ASSERT(gPool, "Not initialized");
    // Pool memory may hold an old record, so every field is reset. LoadTexture sets the first
    // reference itself.
    QtwTexture* t = static_cast<QtwTexture*>(qmemFreeListAlloc(gPool));
    *t            = QtwTexture{};
    t->kind       = 4;
    return t;
}

// The bytes must not be empty. The caller receives a record holding one reference and gives it
// back with qtwTextureRelease.
QtwTexture* LoadTexture(const void* bytes, uint32_t size, const char* name, int32_t type)
{
    QGE_ASSERT(bytes && size, "Error in parameters");
    const char* extension = nullptr;
    switch (type) {
    case kQglImageBmp: extension = "BMP"; break;
    case kQglImagePng: extension = "PNG"; break;
    case kQglImageNone: break;
    default: QGE_FAIL("Bad EqglImageTypes");
    }
    RegisterCallBacksForFileSystem();
    ImageBufferSizeType(bytes, size, extension);
    ImageBufferSizeType(bytes, size, extension);
    // a texture the dictionary already holds is not read again: its size then
    // comes from its raster, not from whatever image was read last
    gLastWidth = gLastHeight = 0;
    // The read goes by name, so a name already in the dictionary yields the existing texture and
    // not the new bytes.
    TwTexture* texture       = TwTextureRead(name, nullptr);
    qtwFileRamDiskClear();
    if (!texture) {
        TwError discarded;
        TwErrorGet(&discarded);
        texture = textureFromBmp(bytes, size, name, extension);
    }
    QGE_ASSERT(texture, "Failed to create texture");
    const TwRaster* raster = TwTextureGetRaster(texture);
    // Both sizes are still zero when no image was read, as with a texture found in the dictionary.
    if (!gLastWidth && !gLastHeight && raster) {
        gLastWidth  = uint32_t(TwRasterGetWidth(raster));
        gLastHeight = uint32_t(TwRasterGetHeight(raster));
    }
    QtwTexture* t = qtwTextureCreateRecord();
    t->texture    = texture;
    // The name is borrowed from the library texture, not copied, so it is usable only while that
    // texture lives. A missing name is hashed as an empty string.
    t->name       = TwTextureGetName(texture);
    t->nameHash   = qstrHash(t->name ? t->name : "");
    t->refCount   = 1;
    t->width      = gLastWidth;
    t->height     = gLastHeight;
    // Taken from the raster, not the image: a 32-bit image placed on a 16-bit raster reports 16.
    t->depth      = raster ? uint32_t(TwRasterGetDepth(raster)) : 0;
    return t;
}

// Each release gives up one library reference and one record reference, matching qtwTextureAddRef,
// which raises both. The record returns to the pool at zero and must not be used after that.
int qtwTextureRelease(QtwTexture* record)
{
    TwTextureDestroy(record->texture);
    QGE_ASSERT(record->refCount > 0, "Texture reference count has become negative.");
    if (--record->refCount == 0)
        qmemFreeListFree(gPool, record);
    return 1;
}

void qtwTextureAddRef(QtwTexture* record)
{
    record->refCount++;
    TwTextureAddRef(record->texture);
}

const char* qtwTextureGetName(const QtwTexture* record) { return record->name; }
uint32_t    qtwTextureGetNameHash(const QtwTexture* record) { return record->nameHash; }
uint32_t    qtwTextureGetWidth(const QtwTexture* record) { return record->width; }
uint32_t    qtwTextureGetHeight(const QtwTexture* record) { return record->height; }
uint32_t    qtwTextureGetDepth(const QtwTexture* record) { return record->depth; }
TwTexture*  qtwTextureGetTwTexture(const QtwTexture* record) { return record->texture; }
TwRaster*   qtwTextureGetRaster(const QtwTexture* record)
{
    return record->texture ? TwTextureGetRaster(record->texture) : nullptr;
}

// Returns the shared palette, valid until the next read, or null when the raster has no palette or
// cannot be locked.
TwRGBA* qtwTextureReadPalette(QtwTexture* record)
{
    TwRaster* raster = qtwTextureGetRaster(record);
    if (!paletted(raster))
        return nullptr;
    const uint8_t* p = TwRasterLockPalette(raster, 2);
    if (!p)
        return nullptr;
    const int32_t format = TwRasterGetFormat(raster);
    // Bits 8 to 11 hold the pixel format: 0x2500 gives 5.
    const int32_t pixel  = (format >> 8) & 0xF;
    const int32_t count  = 1 << TwRasterGetDepth(raster);
    // Depth 4 gives 16 entries and depth 8 gives 256; the second test keeps any greater depth
    // inside gPalette.
    for (int32_t i = 0; i < count && i < 256; i++) {
        uint32_t v = 0;
        // The cases are grouped by entry size: two bytes, four bytes or one. Two-byte entries have
        // the low byte first, so 34 12 in hex reads as 0x1234. Other formats convert the value 0.
        switch (pixel) {
        case 1: case 2: case 3: case 7: v = uint32_t(p[2 * i] | p[2 * i + 1] << 8); break;
        case 5: case 6: case 8: case 9: std::memcpy(&v, p + 4 * i, 4); break;
        case 4: v = p[i]; break;
        default: break;
        }
        TwRGBAFromPixel(&gPalette[i], v, format);
    }
    TwRasterUnlockPalette(raster);
    return gPalette;
}

// Writes whatever gPalette holds, whichever texture it was read from, so read this record's
// palette first. Returns 0 when nothing was written.
int qtwTextureWritePalette(QtwTexture* record)
{
    TwRaster* raster = qtwTextureGetRaster(record);
    if (!paletted(raster)) {
        gQdebugPrint("Texture isn't paletted: %s\n", record->name);
        return 0;
    }
    // the device reads only these pixel formats from a palette: any other
    // would be left unwritten, which is no success
    const int32_t pixel = (TwRasterGetFormat(raster) >> 8) & 0xF;
    // Tested before the lock, so this return has nothing to unlock.
    if (pixel != 1 && pixel != 2 && pixel != 3 && pixel != 5 && pixel != 6)
        return 0;
    uint8_t* p = TwRasterLockPalette(raster, 1);
    if (!p)
        return 0;
    const int32_t count = 1 << TwRasterGetDepth(raster);
    for (int32_t i = 0; i < count && i < 256; i++) {
        const uint32_t r = gPalette[i].red, g = gPalette[i].green, b = gPalette[i].blue, a = gPalette[i].alpha;
        // the device's order: red in the high bits, blue in the low ones
        uint32_t v = 0;
        switch (pixel) {
        // One alpha bit, set from 128 upwards, then five bits per colour: opaque pure red becomes
        // 0xFC00.
        case 1: v = (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3; break;
        // Six bits for green and no alpha: red 255, green 128, blue 0 also becomes 0xFC00.
        case 2: v = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; break;
        case 3: v = (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4; break;
        case 5: v = a << 24 | r << 16 | g << 8 | b; break;
        // Format 6: the top byte stays zero, so alpha is lost.
        default: v = r << 16 | g << 8 | b; break;
        }
        // Formats 1 to 3 take two bytes per entry, 5 and 6 take four, low byte first.
        if (pixel <= 3) {
            p[2 * i]     = uint8_t(v);
            p[2 * i + 1] = uint8_t(v >> 8);
        } else {
            for (int k = 0; k < 4; k++)
                p[4 * i + k] = uint8_t(v >> (8 * k));
        }
    }
    TwRasterUnlockPalette(raster);
    return 1;
}

void qtwTextureSetLoadBuffer(void* buffer, uint32_t size)
{
    // The buffer stays the caller's and must live until another one or null is set. Of the chunk
    // handlers, only ReadTBMP uses it.
    gLoadBuffer     = buffer;
    gLoadBufferSize = buffer ? size : 0;
}

void qtwTextureSetLoadName(const char* name)
{
    // At most 143 characters are kept, leaving room for the terminator; a null name gives an empty
    // one. The name serves every following chunk until it is changed.
    size_t n = 0;
    while (name && name[n] && n < sizeof gLoadName - 1) {
        gLoadName[n] = name[n];
        n++;
    }
    gLoadName[n] = 0;
}

void qtwTextureLogAll()
{
    gQdebugPrint("QGLTEXTURE: Objects in use:%d\n", gPool ? int(qmemFreeListUsedCount(gPool)) : 0);
    qdebugIndent(1);
    if (gPool)
        qmemFreeListForEach(gPool, logRecord, nullptr);
    qdebugIndent(-1);
}

void qtwRasterLog(const TwRaster* raster)
{
    if (!raster)
        return;
    const int32_t format = TwRasterGetFormat(raster);
    const char*   name   = "Unknown";
    // The whole format word must match, so a combined value such as 0x2500 is logged as Unknown.
    for (const FormatName& f : kFormatNames)
        if (f.format == format)
            name = f.name;
    gQdebugPrint("Format: %s\nWidth: %d\nHeight: %d\nStride: %d\nDepth: %d\n", name, TwRasterGetWidth(raster),
                 TwRasterGetHeight(raster), TwRasterGetStride(raster), TwRasterGetDepth(raster));
}

TwImage* BMPImageRead(const char* name) { return keyedAndRecorded(TtBMPImageRead(name)); }
TwImage* PNGImageRead(const char* name) { return keyedAndRecorded(TtPNGImageRead(name)); }
TwImage* DDSImageRead(const char*) { return nullptr; }

int32_t ReadTBMP(QiffReader* reader, void*, QiffHandler*)
{
    // Announces the load to the material code before loadChunk reports the finished texture there.
    qtwmatTextureLoadBegin();
    loadChunk(reader, kQglImageBmp, true);
    return 1;
}

int32_t ReadTPNG(QiffReader* reader, void*, QiffHandler*)
{
    // Takes a heap block even when a preset buffer is set. The handler returns 1 whether or not
    // the texture loaded; loadChunk logs a failure.
    loadChunk(reader, kQglImagePng, false);
    return 1;
}

int32_t ReadTDDS(QiffReader*, void*, QiffHandler*) { return 1; }

// Filled by position, so the order must follow the struct. Null entries have no function behind
// them and must not be called.
const QglTextureSlots gQglTextureSlots = {
    qtwTextureSystemInitialize, nullptr,
    nullptr,                    qtwTextureSystemShutdown,
    qtwTextureCreateRecord,     LoadTexture,
    qtwTextureRelease,          qtwTextureGetName,
    nullptr,                    qtwTextureGetNameHash,
    qtwTextureReadPalette,      qtwTextureWritePalette,
    qtwTextureAddRef,           unprovidedSlot,
    qtwTextureLogAll,
};
const QglTextureInterface2 gQglTextureInterface2 = {
    qtwTextureGetWidth, nullptr, nullptr, qtwTextureGetHeight, qtwTextureGetDepth,
};
