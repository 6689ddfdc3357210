#pragma once
// What the 2-D layer's files share among themselves.
#include <cstdint>
#include <cstring>

#include "com/qge/qprim.h"

inline uint16_t qprimU16(const uint8_t* at)
{
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
}
inline uint32_t qprimU32(const uint8_t* at)
{
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}
inline void qprimPut16(uint8_t* at, uint16_t v) { std::memcpy(at, &v, 2); }
inline void qprimPut32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

enum QprimKind { kQprimKindNone, kQprimKindPicture, kQprimKindSprite, kQprimKindFont, kQprimKindScreen };
QprimKind qprimKindOf(uint16_t id);
inline bool qprimCompressed(uint16_t id) { return id >= 0x6000 && id <= 0x7FFF; }

// The current state, locked for the caller's use until qprimStateEnd.
QPrimState* qprimStateBegin();
void        qprimStateEnd();

// Loads one asset by the common steps with its kind's messages; `ready`
// checks and prepares the data (textures) and may refuse it.
struct QprimLoadKind {
    uint16_t    entryMask;
    const char* notFound;     // with the entry number, or none
    const char* noBlock;
    const char* noRecord;     // null: no free record is fatal
    bool (*ready)(QPrimAsset* record, uint8_t* data, uint32_t bytes);
};
QPrimAsset* qprimLoadKind(uint16_t id, int32_t permanent, const QprimLoadKind& kind);

// The image checks of pictures and sprites: the header, the frame entries,
// every frame's pixels and the palette lie inside the data.
enum QprimImageKind { kQprimImagePicture, kQprimImageSprite, kQprimImageCompressed };
bool qprimImageFits(const uint8_t* data, uint32_t bytes, QprimImageKind kind);
inline uint32_t qprimRowBytes(uint32_t width, uint32_t bits) { return width * bits / 8; }
const uint8_t* qprimImagePalette(const uint8_t* data, uint32_t frame);  // null when none
void qprimReleaseFrames(uint8_t* data, uint32_t bytes);
void qprimReleaseFont(uint8_t* data, uint32_t bytes);

// Data of a frame entry.
inline uint8_t* qprimFrame(uint8_t* data, uint32_t frame) { return data + kQprimImageFrames + kQprimFrameBytes * frame; }
