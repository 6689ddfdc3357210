// The 2-D layer's textures: every picture, sprite frame and font palette
// becomes an engine material made of an in-memory bitmap.
#include <cstdio>
#include <cstring>

#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"
#include "com/qge/qprimint.h"
#include "platform/vslslot32.h"

namespace {
// Keeps the palette buffers on the stack at 4 + 2 * 2045 = 4094 bytes; copyPalette clears that
// same size, so all of them must use this constant.
constexpr uint32_t kMaxCopiedColours = 2045;
constexpr uint16_t kKeyColour        = 0x7C1F;  // red 31, green 0, blue 31

// Sides from 3 to 256 round up to a power of two: 100 becomes 128 and 256 stays. Smaller and
// larger sides, 0 included, pass unchanged.
uint32_t padSide(uint32_t n)
{
    if (n < 3 || n > 256)
        return n;
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

bool paletteFits(const uint8_t* data, uint32_t bytes, uint32_t at, uint32_t bits)
{
    if (at > bytes || bytes - at < 4)
        return false;
    uint32_t count = qprimU16(data + at + 2);
    if (count > (1u << bits))
        count = 1u << bits;  // the texture reads no more than its table holds
    return (bytes - at - 4) / 2 >= count;
}

QtwMaterial* materialOf(uint32_t handle) { return handle ? static_cast<QtwMaterial*>(vslSlot32Get(handle)) : nullptr; }

void releaseHandle(uint8_t* at)
{
    if (QtwMaterial* m = materialOf(qprimU32(at)))
        qtwmatReleaseTexture(m);
    qprimPut32(at, 0);
}

// Source data of a texture operation: frame 0 of a sprite or picture.
struct Source {
    uint8_t* data;
    uint32_t bytes;
};
// On success the asset stays locked and the caller must release it; with null data nothing is left
// locked. The size test lets callers read the header and the frame-0 material handle without
// another check.
Source lockSource(QPrimAsset* a)
{
    uint8_t* data = qprimAssetData(a);
    if (!data)
        return {nullptr, 0};
    const uint32_t bytes = qprimAssetBytes(a);
    if (bytes < kQprimPictureMat + 4) {
        qprimAssetRelease(a);
        return {nullptr, 0};
    }
    return {data, bytes};
}

// A copy of a source's palette for recolouring; false when it has none that fits.
bool copyPalette(const Source& s, uint8_t* out)
{
    const uint32_t at = qprimU32(s.data + 12);
    if (!at || at > s.bytes || s.bytes - at < 4)
        return false;
    const uint32_t count = qprimU16(s.data + at + 2);
    if (count > kMaxCopiedColours)
        QGE_FAIL("Buffer overflow in qprimReplaceVRAMGrey()");
    // Colours past the end of the block stay zero, while the copied head keeps the full count.
    const uint32_t have = (s.bytes - at - 4) / 2;
    std::memset(out, 0, 4 + 2 * kMaxCopiedColours);
    std::memcpy(out, s.data + at, 4 + 2 * (count < have ? count : have));
    return true;
}

// Frame 0 of dst rebuilt from src's size, bits and frame-0 pixels with another palette.
void rebuild(const Source& s, QPrimAsset* dst, const uint8_t* palette)
{
    const uint32_t w = qprimU16(s.data + 4), h = qprimU16(s.data + 6), bits = qprimU16(s.data + 16);
    const uint32_t at = qprimU32(s.data + kQprimImageFrames + 4);
    if ((bits != 4 && bits != 8) || !w || !h || at > s.bytes || (s.bytes - at) / h < qprimRowBytes(w, bits))
        return;
    uint8_t* d = qprimAssetData(dst);
    if (!d)
        return;
    if (qprimAssetBytes(dst) >= kQprimPictureMat + 4) {
        releaseHandle(d + kQprimPictureMat);
        // The pixels are read straight out of s.data, so the caller must hold the source lock
        // until this returns.
        qprimPut32(d + kQprimPictureMat, qprimCreateTexture(w, h, bits, s.data + at, palette));
    }
    qprimAssetRelease(dst);
}
}  // namespace

// Works down from the header so that each offset is checked before the bytes behind it are read. A
// picture takes its one size and pixel offset from the header and returns early; the other kinds
// check each frame entry.
bool qprimImageFits(const uint8_t* data, uint32_t bytes, QprimImageKind kind)
{
    if (bytes < kQprimImageFrames)
        return false;
    const uint32_t frames = qprimU16(data), bits = qprimU16(data + 16), palette = qprimU32(data + 12);
    if (!frames || (bits != 4 && bits != 8) || (bytes - kQprimImageFrames) / kQprimFrameBytes < frames)
        return false;
    if (kind == kQprimImagePicture) {
        const uint32_t w = qprimU16(data + 4), h = qprimU16(data + 6), at = qprimU32(data + 8);
        if (bytes < kQprimPictureMat + 4 || !w || !h || at > bytes || (bytes - at) / h < qprimRowBytes(w, bits))
            return false;
        return !palette || paletteFits(data, bytes, palette, bits);
    }
    for (uint32_t f = 0; f < frames; ++f) {
        const uint8_t* e = data + kQprimImageFrames + kQprimFrameBytes * f;
        const uint32_t w = qprimU16(e), h = qprimU16(e + 2), at = qprimU32(e + 4);
        if (!w || !h || at > bytes)
            return false;
        if (kind == kQprimImageCompressed) {
            // Just the record's claimed length is checked here; how far it unfolds is bounded
            // later by the room passed to qprimRleDecode.
            if (bytes - at < 2 || qprimU16(data + at) > bytes - at)
                return false;
        } else if ((bytes - at) / h < qprimRowBytes(w, bits)) {
            return false;
        }
        if (palette) {
            // Bit 0 at offset 2 gives each frame its own palette, kQprimPaletteBytes apart. The
            // 64-bit sum keeps a huge offset from wrapping back into range.
            const uint64_t p = uint64_t(palette) + ((qprimU16(data + 2) & 1) ? uint64_t(kQprimPaletteBytes) * f : 0);
            if (p > bytes || !paletteFits(data, bytes, uint32_t(p), bits))
                return false;
        }
    }
    return true;
}

const uint8_t* qprimImagePalette(const uint8_t* data, uint32_t frame)
{
    const uint32_t at = qprimU32(data + 12);
    if (!at)
        return nullptr;
    return data + at + ((qprimU16(data + 2) & 1) ? kQprimPaletteBytes * frame : 0);
}

void qprimReleaseFrames(uint8_t* data, uint32_t bytes)
{
    if (bytes < kQprimImageFrames)
        return;
    uint32_t frames = qprimU16(data);
    if (frames > (bytes - kQprimImageFrames) / kQprimFrameBytes)
        frames = (bytes - kQprimImageFrames) / kQprimFrameBytes;
    // Offset 12 must hold a handle or zero by now, which is why spriteReady clears it for sprites
    // without a palette.
    for (uint32_t f = frames; f-- > 0;)
        releaseHandle(qprimFrame(data, f) + 12);
}

void qprimReleaseFont(uint8_t* data, uint32_t bytes)
{
    if (bytes < kQprimFontGlyphs)
        return;
    const uint32_t handle = qprimU32(data + kQprimFontTable);
    uint8_t*       table  = handle ? static_cast<uint8_t*>(vslSlot32Get(handle)) : nullptr;
    if (table) {
        for (int i = 0; i < kQprimFontTableSlots; ++i)
            if (qprimU32(table + 4 * i))
                releaseHandle(table + 4 * i);
        if (gQprimFontPageList)
            qmemFreeListFree(gQprimFontPageList, table);
    }
    // The table is reached through this handle, so its materials and its memory are dealt with
    // before the slot is dropped.
    if (handle)
        vslSlot32Drop(handle);
    qprimPut32(data + kQprimFontTable, 0);
}

// Builds a square BMP in scratch memory, its side the larger padded one, has the engine load it,
// and returns the material's slot handle, or 0 for bad input or a failed load. An 8-bit 100 by 60
// image gets side 128, pixels at 54 + 4 * 256 = 1078, and 1078 + 128 * 128 = 17462 bytes in total.
// Without a palette the colour table stays zero.
uint32_t qprimCreateTexture(uint32_t width, uint32_t height, uint32_t bits, const uint8_t* pixels,
                            const uint8_t* palette)
{
    char name[16];
    std::snprintf(name, sizeof name, "Sprite%d", int(gQprimTextureCounter));
    gQprimTextureCounter = uint16_t(gQprimTextureCounter + 1);
    const uint32_t padW = padSide(width), padH = padSide(height);
    const uint32_t side = padW > padH ? padW : padH;
    if ((bits != 4 && bits != 8) || !side) {
        QGE_FAIL("Invalid material handle");
        return 0;
    }
    const uint32_t colours = 1u << bits;
    const uint32_t offset  = 54 + 4 * colours;
    // Bitmap rows are padded to a multiple of 4 bytes: at 4 bits a side of 2 needs 1 byte and gets
    // 4.
    const uint32_t stride  = (side / (8 / bits) + 3) & ~3u;
    const uint64_t image   = uint64_t(stride) * side;
    if (offset + image > 0x7FFFFFFFu) {
        QGE_FAIL("Invalid material handle");
        return 0;
    }
    const uint32_t total = uint32_t(offset + image);
    void*          mark  = qmemStaticMark();
    uint8_t*       bmp   = static_cast<uint8_t*>(qmemStaticAlloc(total));
    std::memset(bmp, 0, total);
    bmp[0] = 'B', bmp[1] = 'M';
    qprimPut32(bmp + 2, total);
    qprimPut32(bmp + 10, offset);
    qprimPut32(bmp + 14, 40);
    qprimPut32(bmp + 18, side);
    qprimPut32(bmp + 22, side);
    qprimPut16(bmp + 26, 1);
    qprimPut16(bmp + 28, uint16_t(bits));
    qprimPut32(bmp + 34, uint32_t(image));
    const uint32_t count = palette ? qprimU16(palette + 2) : 0;
    for (uint32_t i = 0; i < colours && i < count; ++i) {
        const uint16_t c = qprimU16(palette + 4 + 2 * i);
        uint8_t*       e = bmp + 54 + 4 * i;
        // The table runs blue, green, red, and each five-bit field moves to the top of its byte:
        // 0x001F gives red 0xF8 and nothing else. The fourth byte carries the index.
        e[0]             = uint8_t((c >> 7) & 0xF8);
        e[1]             = uint8_t((c >> 2) & 0xF8);
        e[2]             = uint8_t((c << 3) & 0xF8);
        e[3]             = uint8_t(i);
        // The shifts reach no higher than 0xF8, so the key colour is raised to full 0xFF red and
        // blue here.
        if ((c & 0x7FFF) == kKeyColour)
            e[0] = 0xFF, e[2] = 0xFF;
    }
    const uint32_t row = qprimRowBytes(width, bits);
    for (uint32_t y = 0; y < height && y < side; ++y) {
        // Bitmap rows run bottom up: with side 128, source row 0 goes to row 127. The padding to
        // the right and below keeps index 0.
        uint8_t* dst = bmp + offset + size_t(side - 1 - y) * stride;
        std::memcpy(dst, pixels + size_t(y) * row, row);
        // A 4-bit bitmap keeps the left pixel in the high half of the byte, the source in the low
        // half, so 0x21 becomes 0x12.
        if (bits == 4)
            for (uint32_t i = 0; i < row; ++i)
                dst[i] = uint8_t(dst[i] << 4 | dst[i] >> 4);
    }
    QtwMaterial* m = qtwmatLoadSpriteTexture(bmp, total, name, 0);
    qmemStaticRelease(mark);
    if (!m) {
        QGE_FAIL("Invalid material handle");
        return 0;
    }
    if (!m->handle)
        m->handle = vslSlot32Put(m);
    if (!m->handle)
        QGE_FAIL("Invalid material handle");
    return m->handle;
}

bool qprimPictureRetexture(QPrimAsset* picture)
{
    uint8_t* d = qprimAssetData(picture);
    if (!d)
        return false;
    // Checked before the old material is released, so a picture whose data is refused keeps the
    // one it has.
    const bool ok = qprimImageFits(d, qprimAssetBytes(picture), kQprimImagePicture);
    if (ok) {
        releaseHandle(d + kQprimPictureMat);
        qprimPut32(d + kQprimPictureMat, qprimCreateTexture(qprimU16(d + 4), qprimU16(d + 6), qprimU16(d + 16),
                                                            d + qprimU32(d + 8), qprimImagePalette(d, 0)));
    }
    qprimAssetRelease(picture);
    return ok;
}

void qprimCopyTexture(QPrimAsset* src, QPrimAsset* dst)
{
    const Source s = lockSource(src);
    if (!s.data)
        return;
    QtwMaterial* from = materialOf(qprimU32(s.data + kQprimPictureMat));
    qprimAssetRelease(src);
    uint8_t* d = qprimAssetData(dst);
    if (!d)
        return;
    if (qprimAssetBytes(dst) >= kQprimPictureMat + 4) {
        releaseHandle(d + kQprimPictureMat);
        // The clone gets a slot of its own, so that each asset can release its handle without
        // touching the other's. When the source has no material, dst is left with handle 0.
        if (from) {
            QtwMaterial* copy = qtwmatClone(from);
            copy->handle      = vslSlot32Put(copy);
            qprimPut32(d + kQprimPictureMat, copy->handle);
        }
    }
    qprimAssetRelease(dst);
}

void qprimReplaceVramGrey(QPrimAsset* src, QPrimAsset* dst, int32_t, uint32_t brightness)
{
    const Source s = lockSource(src);
    if (!s.data)
        return;
    uint8_t palette[4 + 2 * kMaxCopiedColours];
    if (copyPalette(s, palette)) {
        const uint32_t count = qprimU16(palette + 2);
        for (uint32_t i = 0; i < count; ++i) {
            const uint16_t c = qprimU16(palette + 4 + 2 * i);
            // The key colour stays as it is, so that qprimCreateTexture still recognises it.
            if ((c & 0x7FFF) == kKeyColour)
                continue;
            // Averages the three fields and scales them, 256 being full brightness: white sums to
            // 93, and 93 * 256 / 768 = 31. Up to 256 the level stays within five bits, so its
            // three copies below do not overlap.
            const uint32_t g = ((c & 31) + (c >> 5 & 31) + (c >> 10 & 31)) * brightness / 768;
            qprimPut16(palette + 4 + 2 * i, uint16_t(g * 0x421));
        }
        rebuild(s, dst, palette);
    }
    qprimAssetRelease(src);
}

void qprimReplaceVramPalette(QPrimAsset* src, QPrimAsset* dst, int32_t, uint32_t row)
{
    const Source s = lockSource(src);
    if (!s.data)
        return;
    uint8_t palette[4 + 2 * kMaxCopiedColours];
    if (copyPalette(s, palette)) {
        // Moves one row of 16 colours to the front, where 4-bit pixels look them up: row 2 brings
        // entries 32 to 47. Entries past the source's palette read as zero from the cleared
        // buffer, and those past the buffer are set to 0.
        for (uint32_t i = 0; i < 16; ++i) {
            const uint64_t from = uint64_t(row) * 16 + i;
            qprimPut16(palette + 4 + 2 * i, from < kMaxCopiedColours ? qprimU16(palette + 4 + 2 * from) : 0);
        }
        rebuild(s, dst, palette);
    }
    qprimAssetRelease(src);
}
