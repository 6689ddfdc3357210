// Sprites of the 2-D layer: loaded, run-length compressed, or made in memory.
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qmem.h"
#include "com/qge/LmIF/lmifot.h"
#include "com/qge/qprimint.h"

namespace {
// 808 - 36 - 4 leaves 768 bytes after the palette's four-byte head: up to 384 two-byte colours,
// with no room set aside for pixels.
constexpr uint32_t kSmallSpriteBytes  = 808;
constexpr uint32_t kSmallPaletteAt    = 36;
// Covers what lies outside the frames of qprimCreateSprite: the image header and a palette of 4 +
// 2 * 256 = 516 bytes.
constexpr uint32_t kSpritePaletteMore = 792;

bool isRuntime(uint16_t id) { return id >= 0xC000 && id <= 0xDFFF; }

// Each frame gets its material when the sprite has a palette; compressed
// frames are decoded first, since a texture is made of pixels.
bool spriteReady(QPrimAsset* r, uint8_t* data, uint32_t bytes)
{
    const bool compressed = qprimCompressed(r->id);
    if (!qprimImageFits(data, bytes, compressed ? kQprimImageCompressed : kQprimImageSprite))
        return false;
    const uint32_t frames = qprimU16(data), bits = qprimU16(data + 16);
    if (!qprimU32(data + 12)) {
        // the file's material fields would be taken for handles when the sprite is drawn or freed
        for (uint32_t f = 0; f < frames; ++f)
            qprimPut32(qprimFrame(data, f) + 12, 0);
        return true;
    }
    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t*       e = qprimFrame(data, f);
        const uint32_t w = qprimU16(e), h = qprimU16(e + 2);
        const uint8_t* pixels = data + qprimU32(e + 4);
        void*          mark   = nullptr;
        // Mark and release both sit inside the loop, so scratch memory holds one decoded frame at
        // a time. The mark qprimCreateTexture takes for itself is given back before this one,
        // which keeps the releases in reverse order.
        if (compressed) {
            const uint32_t room = qprimRowBytes(w, bits) * h;
            mark                = qmemStaticMark();
            // One pixel at 4 bits makes a row of 1 * 4 / 8 = 0 bytes; the request is then 8
            // instead of zero.
            uint8_t* plain      = static_cast<uint8_t*>(qmemStaticAlloc(room ? room : 8));
            // A record may end before it fills the frame; the bytes it leaves out then read as
            // index 0.
            std::memset(plain, 0, room);
            qprimRleDecode(pixels, plain, room);
            pixels = plain;
        }
        qprimPut32(e + 12, qprimCreateTexture(w, h, bits, pixels, qprimImagePalette(data, f)));
        if (mark)
            qmemStaticRelease(mark);
    }
    return true;
}

const QprimLoadKind kSpriteKind = {0xFFFF, "QPRIM: Failed to find sprite %x\n", "QPRIM: Failed to allocate sprite\n",
                                   "QPRIM: Failed to allocate sprite\n", spriteReady};

// A run-time sprite's block and record, or null with the message.
QPrimAsset* newRuntime(uint64_t bytes)
{
    // The size arrives in 64 bits so that a large request is refused here instead of being cut
    // down to 32.
    const QDmmHandle h = bytes <= 0x7FFFFFF8u ? qmemdmmAlloc(uint32_t(bytes)) : 0;
    if (!h) {
        gQdebugPrint("QPRIM: Failed to allocate buffer in CreateSprite\n");
        return nullptr;
    }
    QPrimAsset* r = qprimAssetAlloc();
    if (!r) {
        gQdebugPrint("QPRIM: Failed to allocate asset handle\n");
        // No record owns the block yet, so it has to be given back here.
        qmemdmmFree(h);
        return nullptr;
    }
    r->id      = gQprimNextId;
    gQprimNextId = uint16_t(gQprimNextId + 1);
    r->flags   = kQprimRuntime;
    r->handle  = h;
    r->next    = gQprimUsed;
    gQprimUsed = r;
    return r;
}

// The zero at offset 2 leaves bit 0 clear, which qprimImagePalette reads as one palette shared by
// the frames. Pixel and palette offsets count from the start of the data, and a palette offset of
// 0 means there is none.
void writeHeader(uint8_t* d, uint32_t frames, uint32_t w, uint32_t h, uint32_t pixels, uint32_t palette, uint32_t bits)
{
    qprimPut16(d, uint16_t(frames));
    qprimPut16(d + 2, 0);
    qprimPut16(d + 4, uint16_t(w));
    qprimPut16(d + 6, uint16_t(h));
    qprimPut32(d + 8, pixels);
    qprimPut32(d + 12, palette);
    qprimPut16(d + 16, uint16_t(bits));
    qprimPut16(d + 18, 0);
}

// A palette of plain entries at `at`, as many as the block holds.
void writeFlatPalette(uint8_t* d, uint32_t bytes, uint32_t at, uint32_t colours)
{
    if (at > bytes || bytes - at < 4)
        return;
    qprimPut16(d + at, 0);
    qprimPut16(d + at + 2, uint16_t(colours));
    const uint32_t room = (bytes - at - 4) / 2;
    for (uint32_t i = 0; i < colours && i < room; ++i)
        qprimPut16(d + at + 4 + 2 * i, 0x8000);
}

// The frame entry of a sprite (null: the state's), or null when out of range.
struct FrameView {
    // The sprite really locked, so that unlockFrame releases the state's sprite when the caller
    // passed null.
    QPrimAsset* sprite;
    uint8_t*    data;
    uint8_t*    entry;
    uint16_t    count;
};
FrameView lockFrame(QPrimAsset* sprite, uint32_t frame)
{
    if (!sprite) {
        QPrimState* s = qprimStateBegin();
        sprite        = s ? s->sprite : nullptr;
        qprimStateEnd();
    }
    uint8_t* data = qprimAssetData(sprite);
    if (!data)
        return {nullptr, nullptr, nullptr, 0};
    const uint32_t bytes = qprimAssetBytes(sprite);
    uint16_t       count = bytes >= kQprimImageFrames ? qprimU16(data) : 0;
    // The header's count is cut to the entries the block can hold, so a frame below it has its
    // whole entry inside the data.
    if (count > (bytes - kQprimImageFrames) / kQprimFrameBytes)
        count = uint16_t((bytes - kQprimImageFrames) / kQprimFrameBytes);
    // A frame out of range still returns with the data locked; callers test entry and call
    // unlockFrame either way.
    return {sprite, data, frame < count ? qprimFrame(data, frame) : nullptr, count};
}
void unlockFrame(const FrameView& v)
{
    if (v.data)
        qprimAssetRelease(v.sprite);
}
}  // namespace

QPrimAsset* qprimLoadSprite(uint16_t id, int32_t permanent)
{
    if (qprimKindOf(id) != kQprimKindSprite)
        return nullptr;
    return qprimLoadKind(id, permanent, kSpriteKind);
}

QPrimAsset* qprimCreateSprite(uint32_t width, uint32_t height, uint32_t frames)
{
    const uint64_t each = uint64_t(width) * height;
    QPrimAsset*    r    = newRuntime(frames * (each + 16) + kSpritePaletteMore);
    if (!r)
        return nullptr;
    uint8_t*       d      = qprimAssetData(r);
    const uint32_t pixels = kQprimImageFrames + kQprimFrameBytes * frames;
    // Lands right after the last frame's pixels: each frame takes a 16-byte entry, which has to
    // agree with kQprimFrameBytes, and width * height bytes. Two frames of 10 by 10 put it 2 * 116
    // = 232 bytes past the header.
    const uint32_t pal    = uint32_t(kQprimImageFrames + frames * (each + 16));
    writeHeader(d, frames, width, height, pixels, pal, 8);
    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t* e = qprimFrame(d, f);
        qprimPut16(e, uint16_t(width));
        qprimPut16(e + 2, uint16_t(height));
        qprimPut32(e + 4, uint32_t(pixels + f * each));
    }
    qprimPut16(d + pal, 0);
    qprimPut16(d + pal + 2, 256);
    // A grey ramp that rises every eight entries. 0x421 has bits 0, 5 and 10 set, so the product
    // repeats the level in all three five-bit fields: entry 255 gives 31 * 0x421 = 0x7FFF, stored
    // as 0xFFFF with the top bit.
    for (uint32_t i = 0; i < 256; ++i)
        qprimPut16(d + pal + 4 + 2 * i, uint16_t(0x8000 | (i / 8) * 0x421));
    qprimAssetRelease(r);
    return r;
}

QPrimAsset* qprimCreateSpriteSmall(uint32_t width, uint32_t height, uint32_t bits, uint32_t colours)
{
    QPrimAsset* r = newRuntime(kSmallSpriteBytes);
    if (!r)
        return nullptr;
    uint8_t* d = qprimAssetData(r);
    writeHeader(d, 1, width, height, 0, kSmallPaletteAt, bits);
    qprimPut16(d + kQprimImageFrames, uint16_t(width));
    qprimPut16(d + kQprimImageFrames + 2, uint16_t(height));
    writeFlatPalette(d, kSmallSpriteBytes, kSmallPaletteAt, colours);
    qprimAssetRelease(r);
    return r;
}

void qprimSpriteReset(QPrimAsset* sprite, uint32_t width, uint32_t height, uint32_t bits, uint32_t colours)
{
    uint8_t* d = qprimAssetData(sprite);
    if (!d)
        return;
    const uint32_t bytes = qprimAssetBytes(sprite);
    if (bytes >= kQprimPictureMat + 4) {
        const uint32_t palette = qprimU32(d + 12);
        // The old materials have to go before the memset below clears their handles, or nothing
        // would be left to release them by.
        qprimReleaseFrames(d, kQprimPictureMat + 4);
        writeHeader(d, 1, width, height, 0, kSmallPaletteAt, bits);
        std::memset(d + kQprimImageFrames, 0, kQprimFrameBytes);
        qprimPut16(d + kQprimImageFrames, uint16_t(width));
        qprimPut16(d + kQprimImageFrames + 2, uint16_t(height));
        writeFlatPalette(d, bytes, palette, colours);
    }
    qprimAssetRelease(sprite);
}

void qprimSpriteTouch(QPrimAsset* sprite)
{
    if (qprimAssetData(sprite))
        qprimAssetRelease(sprite);
}

void qprimFreeSprite(QPrimAsset* record) { qprimAssetFree(record); }

void qprimDrawSprite(uint16_t frame, int32_t x, int32_t y)
{
    if (frame == 0xFFFF)
        return;
    QPrimState* s = qprimStateBegin();
    if (!s || !s->sprite) {
        qprimStateEnd();
        return;
    }
    const FrameView v = lockFrame(s->sprite, frame);
    if (v.entry) {
        const uint32_t w = qprimU16(v.entry), h = qprimU16(v.entry + 2);
        if (!qprimCompressed(v.sprite->id)) {
            // The offsets are signed: x 100 with an offset of -4 draws at 104. Compressed sprites
            // skip this, so their x and y are used as given.
            x -= int16_t(qprimU16(v.entry + 8));
            y -= int16_t(qprimU16(v.entry + 10));
        }
        const uint16_t f     = s->drawFlags;
        // Flag 2 wins over 4, and 4 over 1. Flags 4 and 1 together give blend 2, but the key
        // passed below is then 0, since it needs flag 1 clear.
        const int32_t  blend = (f & 2) ? 1 : (f & 4) ? 2 : (f & 1) ? 3 : 0;
        const bool     tint  = s->tintBrightness != 0;
        if (tint)
            lmifSetBlend(s->tintColour, s->tintBrightness);
        lmifDrawSprite(v.data, frame, (f & 4) && !(f & 1) ? int32_t(s->key10) : 0, blend, 0, 0, s->spriteMode, x, y,
                       int32_t(w), int32_t(h));
        // Puts the blend back to 0, 0 so that the tint ends with this sprite.
        if (tint)
            lmifSetBlend(0, 0);
    }
    unlockFrame(v);
    qprimStateEnd();
}

uint16_t qprimSpriteFrameWidth(QPrimAsset* sprite, uint32_t frame)
{
    const FrameView v = lockFrame(sprite, frame);
    const uint16_t  w = v.entry ? qprimU16(v.entry) : 0;
    unlockFrame(v);
    return w;
}

uint16_t qprimSpriteFrameHeight(QPrimAsset* sprite, uint32_t frame)
{
    const FrameView v = lockFrame(sprite, frame);
    const uint16_t  h = v.entry ? qprimU16(v.entry + 2) : 0;
    unlockFrame(v);
    return h;
}

uint16_t qprimSpriteFrameCount(QPrimAsset* sprite)
{
    const FrameView v = lockFrame(sprite, 0);
    unlockFrame(v);
    return v.count;
}

uint8_t* qprimSpriteFrameData(uint8_t* data, uint32_t frame)
{
    if (!data || frame >= qprimU16(data))
        return nullptr;
    return data + qprimU32(qprimFrame(data, frame) + 4);
}

// Walks the ops from byte 2 up to the length in the first two bytes, which counts itself. 0x00
// writes a 16-bit count of zeros, 0x80 a value with a 16-bit count, 0x81 to 0xFF a value op - 128
// times, and 0x01 to 0x7F copies that many bytes. With length 7, the ops 83 05 and 02 07 09 give 5
// 5 5 7 9 and return 5.
uint32_t qprimRleDecode(const uint8_t* record, uint8_t* destination, uint32_t room)
{
    const uint32_t length = qprimU16(record);
    uint32_t       at = 2, out = 0;
    auto put = [&](uint8_t value, uint32_t n) {
        // Output stops at room while the ops are still read on, so an overlong record cannot write
        // past the destination.
        for (; n && out < room; --n)
            destination[out++] = value;
    };
    while (at < length) {
        const uint8_t op = record[at];
        if (op == 0x00) {
            // Each branch first checks that the op and its operands end within length; a cut-off
            // op ends the decoding with what is already written.
            if (length - at < 3)
                break;
            put(0, qprimU16(record + at + 1));
            at += 3;
        } else if (op == 0x80) {
            if (length - at < 4)
                break;
            put(record[at + 1], qprimU16(record + at + 2));
            at += 4;
        } else if (op > 0x80) {
            if (length - at < 2)
                break;
            put(record[at + 1], op - 128u);
            at += 2;
        } else {
            if (length - at < 1u + op)
                break;
            for (uint32_t i = 0; i < op && out < room; ++i)
                destination[out++] = record[at + 1 + i];
            at += 1u + op;
        }
    }
    return out;
}

void qprimDecompress(QPrimAsset* src, uint32_t srcFrame, QPrimAsset* dst, uint32_t dstFrame)
{
    if (!src || !dst || !qprimCompressed(src->id) || !isRuntime(dst->id)) {
        gQdebugPrint("QPRIM: Error - can only decompress from compressed sprite to virtual sprite (%d->%d)\n",
                     src ? int(src->id) : 0, dst ? int(dst->id) : 0);
        return;
    }
    const FrameView s = lockFrame(src, srcFrame);
    const FrameView d = lockFrame(dst, dstFrame);
    if (!s.entry || !d.entry) {
        gQdebugPrint("QPRIM: Error - frame out of bounds during decompress\n");
    } else {
        const uint32_t sBytes = qprimAssetBytes(src), dBytes = qprimAssetBytes(dst);
        const uint32_t from = qprimU32(s.entry + 4), to = qprimU32(d.entry + 4);
        uint32_t       room = uint32_t(qprimU16(d.entry)) * qprimU16(d.entry + 2);
        // what the frame claims, but no more than the block holds
        room = to < dBytes ? (room < dBytes - to ? room : dBytes - to) : 0;
        // Two bytes must be readable for the length, and the whole claimed record must lie in the
        // source block, since qprimRleDecode is given no source size to check against.
        if (from < sBytes && sBytes - from >= 2 && qprimU16(s.data + from) <= sBytes - from)
            qprimRleDecode(s.data + from, d.data + to, room);
    }
    unlockFrame(d);
    unlockFrame(s);
}
