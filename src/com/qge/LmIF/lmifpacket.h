#pragma once
// Display packets: the layout of every primitive code, as the packet writers
// store it and both walkers (the interface layer's and the widescreen one)
// read it. Offsets are bytes from the tag word.
#include <cstddef>
#include <cstdint>
#include <cstring>

// Tag word: bits 0-27 link (see vslPacketLink), bits 28-31 body length in
// words after the tag; 0 passes the packet through without drawing.
constexpr uint32_t kLmifLinkMask   = 0x0FFFFFFFu;
constexpr uint32_t kLmifLengthMask = 0xF0000000u;
constexpr int      kLmifLengthShift = 28;

inline uint32_t lmifTagLength(uint32_t tag) { return tag >> kLmifLengthShift; }

// Codes; bit 1 is the semi-transparent flag and is cleared to recognise one.
constexpr uint8_t kLmifCodeSemi     = 0x02;
constexpr uint8_t kLmifCodeF3       = 0x20;
constexpr uint8_t kLmifCodeF4       = 0x28;
constexpr uint8_t kLmifCodeFT4      = 0x2C;
constexpr uint8_t kLmifCodeG4       = 0x38;
constexpr uint8_t kLmifCodeGT4      = 0x3C;
constexpr uint8_t kLmifCodeLineF2   = 0x40;
constexpr uint8_t kLmifCodeLineG2   = 0x50;
constexpr uint8_t kLmifCodeDrawMode = 0xE1;
constexpr uint8_t kLmifCodeDrawArea = 0xF8;

// Body lengths the writers store in the tag, per code.
constexpr uint32_t kLmifLenF3       = 4;
constexpr uint32_t kLmifLenF4       = 5;
constexpr uint32_t kLmifLenFT4      = 9;
constexpr uint32_t kLmifLenG4       = 8;
constexpr uint32_t kLmifLenGT4      = 12;
constexpr uint32_t kLmifLenLineF2   = 3;
constexpr uint32_t kLmifLenLineG2   = 4;
constexpr uint32_t kLmifLenDrawArea = 5;
constexpr uint32_t kLmifLenDrawMode = 1;

// Extension word bits.
constexpr uint32_t kLmifExtFloatUv    = 1u << 0;  // textured: uv from the float area
constexpr uint32_t kLmifExtScale512   = 1u << 1;  // x scaled by width/512, else width/640
constexpr uint32_t kLmifExtAlpha      = 1u << 2;  // semi-transparent quads take alpha from bits 7-14
constexpr uint32_t kLmifExtBilinear   = 1u << 3;  // quads: bilinear, else point filtering
constexpr uint32_t kLmifExtWorldPair  = 1u << 4;  // set with bit 5 by the world-space writers
constexpr uint32_t kLmifExtWorld      = 1u << 5;  // world-space float vertices, not a 2-D primitive
constexpr uint32_t kLmifExtDepth      = 1u << 6;  // F4, FT4: depth-tested
constexpr int      kLmifExtAlphaShift = 7;        // bits 7-14
constexpr uint32_t kLmifExtAlphaMask  = 0xFFu << kLmifExtAlphaShift;
constexpr uint32_t kLmifExtKeptMask   = 0xFFFF8000u;  // bits 15-31: writers keep what the buffer held

// Blend-mode byte of semi-transparent packets.
constexpr uint8_t kLmifBlendHalf     = 0;
constexpr uint8_t kLmifBlendSubtract = 2;  // any other value adds

// The draw-mode word: code 0xE1 in the top byte, semi-transparency mode in bits 5-6.
constexpr uint32_t kLmifDrawModeWord      = 0xE1000600u;
constexpr uint32_t kLmifDrawModeWordPlain = 0xE1000200u;
constexpr int      kLmifModeShift         = 5;

#pragma pack(push, 1)
struct LmifXY {
    int16_t x, y;  // 640 x 480 (or 512 x 480) virtual screen
};
struct LmifRGB {
    uint8_t r, g, b, pad;
};
struct LmifWorldVertex {
    float    x, y, z;
    uint32_t spare;
};
struct LmifFloatUV {
    float u, v;
};

// Common head of every packet.
struct LmifPacket {
    uint32_t tag;
    uint8_t  r, g, b;  // vertex 0's colour for the gouraud codes
    uint8_t  code;
};

struct LmifPacketF3 {  // 0x20
    LmifPacket      head;
    LmifXY          xy[3];  // +8
    uint32_t        spare20;
    uint32_t        ext;    // +24
    uint8_t         blend;  // +28
    uint8_t         spare29[35];
    LmifWorldVertex world[3];  // +64
    uint8_t         spare112[16];
};

struct LmifPacketF4 {  // 0x28
    LmifPacket      head;
    LmifXY          xy[4];  // +8, console order: top-left, top-right, bottom-left, bottom-right
    uint32_t        zero24;
    uint32_t        ext;    // +28
    uint8_t         blend;  // +32
    uint8_t         spare33[35];
    LmifWorldVertex world[4];  // +68
};

struct LmifTexVertex {
    LmifXY   xy;
    int16_t  u, v;
    uint16_t extra;  // vertex 0: palette number; vertex 1: texture-page word (bits 5-6 mode)
};

struct LmifPacketFT4 {  // 0x2C
    LmifPacket      head;
    LmifTexVertex   vertex[4];  // +8, +18, +28, +38
    uint32_t        material;   // +48, Slot32Handle of a QtwMaterial; 0 draws nothing
    uint32_t        ext;        // +52
    uint8_t         blend;      // +56
    uint8_t         spare57[3];
    LmifFloatUV     uv[4];      // +60
    LmifWorldVertex world[4];   // +92
};

struct LmifGouraudXY {
    LmifRGB rgb;
    LmifXY  xy;
};

struct LmifPacketG4 {  // 0x38
    LmifPacket      head;   // rgb0
    LmifXY          xy0;    // +8
    LmifGouraudXY   v[3];   // vertices 1-3: +12, +20, +28
    uint32_t        spare36;
    uint32_t        ext;    // +40
    uint8_t         blend;  // +44
    uint8_t         spare45[35];
    LmifWorldVertex world[4];  // +80
};

struct LmifGouraudTex {
    LmifRGB rgb;
    LmifXY  xy;
    int16_t u, v;
};

struct LmifPacketGT4 {  // 0x3C
    LmifPacket      head;     // rgb0
    uint16_t        palette;  // +8, left as it was
    uint16_t        page;     // +10, blend mode in bits 5-6 of its low byte
    LmifXY          xy0;      // +12
    int16_t         u0, v0;   // +16
    LmifGouraudTex  v[3];     // vertices 1-3: +20, +32, +44
    uint32_t        material; // +56
    uint32_t        ext;      // +60
    uint32_t        spare64;
    LmifFloatUV     uv[4];    // +68
    LmifWorldVertex world[4]; // +100
};

struct LmifPacketLineF2 {  // 0x40
    LmifPacket      head;
    LmifXY          xy[2];  // +8
    uint32_t        spare16;
    uint32_t        ext;    // +20
    uint8_t         blend;  // +24
    uint8_t         spare25[35];
    LmifWorldVertex world[2];  // +60
    uint8_t         spare92[32];
};

struct LmifPacketLineG2 {  // 0x50
    LmifPacket      head;  // rgb0
    LmifXY          xy0;   // +8
    LmifGouraudXY   v1;    // +12
    uint32_t        spare20;
    uint32_t        ext;    // +24
    uint8_t         blend;  // +28
    uint8_t         spare29[35];
    LmifWorldVertex world[2];  // +64
    uint8_t         spare96[32];
};

struct LmifPacketDrawArea {  // 0xF8
    LmifPacket head;
    int32_t    x, y, width, height;  // +8, screen pixels
};

struct LmifPacketDrawMode {  // 0xE1
    uint32_t tag;
    uint32_t word;  // +4, the code in its top byte
};
#pragma pack(pop)

// What each writer carves, in bytes.
static_assert(sizeof(LmifPacket) == 8);
static_assert(sizeof(LmifPacketF3) == 128);
static_assert(sizeof(LmifPacketF4) == 132);
static_assert(sizeof(LmifPacketFT4) == 156);
static_assert(sizeof(LmifPacketG4) == 144);
static_assert(sizeof(LmifPacketGT4) == 164);
static_assert(sizeof(LmifPacketLineF2) == 124);
static_assert(sizeof(LmifPacketLineG2) == 128);
static_assert(sizeof(LmifPacketDrawArea) == 24);
static_assert(sizeof(LmifPacketDrawMode) == 8);

static_assert(offsetof(LmifPacket, r) == 4 && offsetof(LmifPacket, g) == 5 && offsetof(LmifPacket, b) == 6);
static_assert(offsetof(LmifPacket, code) == 7);

static_assert(offsetof(LmifPacketF3, xy) == 8 && offsetof(LmifPacketF3, xy) + 4 == 12);
static_assert(offsetof(LmifPacketF3, ext) == 24 && offsetof(LmifPacketF3, blend) == 28);
static_assert(offsetof(LmifPacketF3, world) == 64 && offsetof(LmifPacketF3, world) + 2 * 16 == 96);

static_assert(offsetof(LmifPacketF4, xy) + 12 == 20 && offsetof(LmifPacketF4, zero24) == 24);
static_assert(offsetof(LmifPacketF4, ext) == 28 && offsetof(LmifPacketF4, blend) == 32);
static_assert(offsetof(LmifPacketF4, world) == 68 && offsetof(LmifPacketF4, world) + 3 * 16 == 116);

static_assert(sizeof(LmifTexVertex) == 10 && offsetof(LmifTexVertex, u) == 4 && offsetof(LmifTexVertex, extra) == 8);
static_assert(offsetof(LmifPacketFT4, vertex) == 8 && offsetof(LmifPacketFT4, vertex) + 3 * 10 == 38);
static_assert(offsetof(LmifPacketFT4, vertex) + 8 == 16 && offsetof(LmifPacketFT4, vertex) + 10 + 8 == 26);
static_assert(offsetof(LmifPacketFT4, material) == 48 && offsetof(LmifPacketFT4, ext) == 52);
static_assert(offsetof(LmifPacketFT4, blend) == 56);
static_assert(offsetof(LmifPacketFT4, uv) == 60 && offsetof(LmifPacketFT4, uv) + 3 * 8 == 84);
static_assert(offsetof(LmifPacketFT4, world) == 92 && offsetof(LmifPacketFT4, world) + 3 * 16 == 140);

static_assert(sizeof(LmifGouraudXY) == 8 && offsetof(LmifGouraudXY, xy) == 4);
static_assert(offsetof(LmifPacketG4, xy0) == 8 && offsetof(LmifPacketG4, v) == 12);
static_assert(offsetof(LmifPacketG4, v) + 4 == 16 && offsetof(LmifPacketG4, v) + 8 == 20);
static_assert(offsetof(LmifPacketG4, v) + 12 == 24 && offsetof(LmifPacketG4, v) + 16 == 28);
static_assert(offsetof(LmifPacketG4, v) + 20 == 32);
static_assert(offsetof(LmifPacketG4, ext) == 40 && offsetof(LmifPacketG4, blend) == 44);
static_assert(offsetof(LmifPacketG4, world) == 80 && offsetof(LmifPacketG4, world) + 3 * 16 == 128);

static_assert(sizeof(LmifGouraudTex) == 12 && offsetof(LmifGouraudTex, xy) == 4 && offsetof(LmifGouraudTex, u) == 8);
static_assert(offsetof(LmifPacketGT4, palette) == 8 && offsetof(LmifPacketGT4, page) == 10);
static_assert(offsetof(LmifPacketGT4, xy0) == 12 && offsetof(LmifPacketGT4, u0) == 16);
static_assert(offsetof(LmifPacketGT4, v) == 20 && offsetof(LmifPacketGT4, v) + 4 == 24);
static_assert(offsetof(LmifPacketGT4, v) + 8 == 28 && offsetof(LmifPacketGT4, v) + 12 == 32);
static_assert(offsetof(LmifPacketGT4, v) + 16 == 36 && offsetof(LmifPacketGT4, v) + 20 == 40);
static_assert(offsetof(LmifPacketGT4, v) + 24 == 44 && offsetof(LmifPacketGT4, v) + 28 == 48);
static_assert(offsetof(LmifPacketGT4, v) + 32 == 52);
static_assert(offsetof(LmifPacketGT4, material) == 56 && offsetof(LmifPacketGT4, ext) == 60);
static_assert(offsetof(LmifPacketGT4, uv) == 68 && offsetof(LmifPacketGT4, uv) + 3 * 8 == 92);
static_assert(offsetof(LmifPacketGT4, world) == 100 && offsetof(LmifPacketGT4, world) + 3 * 16 == 148);

static_assert(offsetof(LmifPacketLineF2, xy) == 8 && offsetof(LmifPacketLineF2, xy) + 4 == 12);
static_assert(offsetof(LmifPacketLineF2, ext) == 20 && offsetof(LmifPacketLineF2, blend) == 24);
static_assert(offsetof(LmifPacketLineF2, world) == 60 && offsetof(LmifPacketLineF2, world) + 16 == 76);

static_assert(offsetof(LmifPacketLineG2, xy0) == 8 && offsetof(LmifPacketLineG2, v1) == 12);
static_assert(offsetof(LmifPacketLineG2, v1) + 4 == 16);
static_assert(offsetof(LmifPacketLineG2, ext) == 24 && offsetof(LmifPacketLineG2, blend) == 28);
static_assert(offsetof(LmifPacketLineG2, world) == 64 && offsetof(LmifPacketLineG2, world) + 16 == 80);

static_assert(offsetof(LmifPacketDrawArea, x) == 8 && offsetof(LmifPacketDrawArea, y) == 12);
static_assert(offsetof(LmifPacketDrawArea, width) == 16 && offsetof(LmifPacketDrawArea, height) == 20);
static_assert(offsetof(LmifPacketDrawMode, word) == 4);

// The code a packet is recognised by (semi-transparency cleared).
inline uint8_t lmifPacketKind(const LmifPacket* p) { return uint8_t(p->code & ~kLmifCodeSemi); }

// Where the extension word of a drawable code lies, or -1 for codes without one.
inline int32_t lmifPacketExtOffset(uint8_t kind)
{
    switch (kind) {
    case kLmifCodeF3: return offsetof(LmifPacketF3, ext);
    case kLmifCodeF4: return offsetof(LmifPacketF4, ext);
    case kLmifCodeFT4: return offsetof(LmifPacketFT4, ext);
    case kLmifCodeG4: return offsetof(LmifPacketG4, ext);
    case kLmifCodeGT4: return offsetof(LmifPacketGT4, ext);
    case kLmifCodeLineF2: return offsetof(LmifPacketLineF2, ext);
    case kLmifCodeLineG2: return offsetof(LmifPacketLineG2, ext);
    default: return -1;
    }
}

// A packet's extension word; 0 for codes without one.
inline uint32_t lmifPacketExt(const LmifPacket* p)
{
    const int32_t at = lmifPacketExtOffset(lmifPacketKind(p));
    uint32_t      ext = 0;
    if (at >= 0)
        std::memcpy(&ext, reinterpret_cast<const uint8_t*>(p) + at, 4);
    return ext;
}

// The 2-D vertex positions of a packet in drawing order of the console
// layout (quads: top-left, top-right, bottom-left, bottom-right); the count,
// 0 for codes without screen vertices.
inline int32_t lmifPacketScreenXY(LmifPacket* p, LmifXY* out[4])
{
    switch (lmifPacketKind(p)) {
    case kLmifCodeF3: {
        LmifPacketF3* q = reinterpret_cast<LmifPacketF3*>(p);
        for (int i = 0; i < 3; ++i)
            out[i] = &q->xy[i];
        return 3;
    }
    case kLmifCodeF4: {
        LmifPacketF4* q = reinterpret_cast<LmifPacketF4*>(p);
        for (int i = 0; i < 4; ++i)
            out[i] = &q->xy[i];
        return 4;
    }
    case kLmifCodeFT4: {
        LmifPacketFT4* q = reinterpret_cast<LmifPacketFT4*>(p);
        for (int i = 0; i < 4; ++i)
            out[i] = &q->vertex[i].xy;
        return 4;
    }
    case kLmifCodeG4: {
        LmifPacketG4* q = reinterpret_cast<LmifPacketG4*>(p);
        out[0]          = &q->xy0;
        for (int i = 0; i < 3; ++i)
            out[i + 1] = &q->v[i].xy;
        return 4;
    }
    case kLmifCodeGT4: {
        LmifPacketGT4* q = reinterpret_cast<LmifPacketGT4*>(p);
        out[0]           = &q->xy0;
        for (int i = 0; i < 3; ++i)
            out[i + 1] = &q->v[i].xy;
        return 4;
    }
    case kLmifCodeLineF2: {
        LmifPacketLineF2* q = reinterpret_cast<LmifPacketLineF2*>(p);
        out[0] = &q->xy[0], out[1] = &q->xy[1];
        return 2;
    }
    case kLmifCodeLineG2: {
        LmifPacketLineG2* q = reinterpret_cast<LmifPacketLineG2*>(p);
        out[0] = &q->xy0, out[1] = &q->v1.xy;
        return 2;
    }
    default: return 0;
    }
}
