#pragma once
// The front end's 2-D layer: a stack of drawing states addressed by keys, a
// pool of assets loaded from the interface art with 16-bit ids whose range
// names their kind, four group slots, and primitives written as packets of
// the 2-D frame. Asset data lives in movable memory.
#include <cstddef>
#include <cstdint>

#include "Qge/QgeMods/qasset.h"
#include "Qge/QgeMods/qmem.h"
#include "com/qge/LmIF/qmemdmm.h"

typedef uint16_t QPrimAssetId;

constexpr uint16_t kQprimFirstRuntimeId     = 0xC001;
constexpr uint16_t kQprimFirstRuntimeIdNext = 0xC101;  // after every flush
constexpr int      kQprimRecords            = 128;
constexpr int      kQprimGroupSlots         = 4;
constexpr int      kQprimStates             = 10;

// Record flags.
constexpr uint8_t kQprimPermanent = 1u << 0;  // survives qprimFlush
constexpr uint8_t kQprimInGroup   = 1u << 1;  // the data lies inside a group's block
constexpr uint8_t kQprimRuntime   = 1u << 2;  // a sprite made in memory

struct QPrimAsset {
    uint16_t    id;
    uint8_t     flags;
    uint8_t     pad[5];
    QPrimAsset* next;
    QDmmHandle  handle;  // the data block
    uint32_t    offset;  // of the data inside that block (0 unless inside a group)
};
static_assert(sizeof(QPrimAsset) == 24);
static_assert(sizeof(QPrimAsset) * kQprimRecords == 3072);

struct QPrimState {
    QPrimAsset* source;  // the screen picture (kind 1) or the source of kinds 2 and 3
    uint16_t    screenKind;  // 0 fill, 1 picture, 2 and 3 a source not drawn, 4 nothing
    int16_t     sourceParam[3];
    uint32_t    colour;     // 0x00BBGGRR
    uint16_t    fillFlags;  // bit 1: rectangles semi-transparent
    uint16_t    pad1;
    QPrimAsset* sprite;
    uint16_t    drawFlags;
    uint16_t    pad2;
    uint32_t    key11;
    uint32_t    key10;
    uint16_t    spriteMode;  // 0 half, 1 additive, 2 subtractive, 3 additive quarter
    uint16_t    pad3;
    float       scaleX, scaleY;
    uint32_t    key14;
    uint32_t    tintBrightness;  // 0 = no tint
    uint32_t    tintColour;
    uint32_t    pad4;
    QPrimAsset* font;
    uint32_t    textPalette;
    uint16_t    textFlags;  // bit 0 no background box, bit 1 semi-transparent, bit 2
    uint16_t    pad5;
    uint32_t    key22;
    uint32_t    textBackground;
    uint32_t    textSpacing;
};
static_assert(sizeof(QPrimState) * kQprimStates == 1040);

// Asset data, offsets from its start. A picture is an image of one frame.
constexpr uint32_t kQprimImageFrames   = 20;  // 16-byte frame entries from here
constexpr uint32_t kQprimFrameBytes    = 16;
constexpr uint32_t kQprimPictureMat    = 32;  // frame 0's material handle
constexpr uint32_t kQprimPaletteBytes  = 516; // a full 256-colour palette block
constexpr uint32_t kQprimFontGlyphs    = 24;  // 10-byte glyphs from here
constexpr uint32_t kQprimGlyphBytes    = 10;
constexpr uint32_t kQprimFontTable     = 12;  // Slot32Handle of the font's texture table
constexpr uint32_t kQprimFontPageBytes = 256;
constexpr uint32_t kQprimFontPages     = 128;
constexpr int      kQprimFontTableSlots = 32;  // u32 material handles; glyphs use the first 16

extern QfileLibraryHandle* gQprimLibrary;
extern int16_t             gQprimClip[4];  // x0, y0, x1, y1
extern uint16_t            gQprimNextId;
extern uint16_t            gQprimTextureCounter;
extern QmemFreeList*       gQprimFontPageList;  // made by the application start-up
extern QPrimAsset*         gQprimGroups[kQprimGroupSlots];
extern QPrimAsset*         gQprimUsed;
extern int32_t             gQprimDepth;

int  qprimInit();  // 0 ok, 1 failure
void qprimShutdown();
void qprimOpenLibrary(const char* fileName);

void qprimStateReset();
void qprimStatePush();
void qprimStatePop();
void qprimStateSave();
void qprimStateRestore();
void      qprimSet(int32_t key, uintptr_t value);
uintptr_t qprimGet(int32_t key);
void      qprimSetColor(uint32_t r, uint32_t g, uint32_t b, int32_t key);
uint32_t  qprimGetColor();  // fatal: never implemented
void        qprimSetScreen(QPrimAsset* asset);
void        qprimSetSource(QPrimAsset* asset, int32_t kind, int16_t a, int16_t b, int16_t c);
void        qprimSetFont(QPrimAsset* asset);
void        qprimSetPicture(QPrimAsset* asset);
QPrimAsset* qprimGetFont();
QPrimAsset* qprimGetPicture();
void        qprimSetScale(float x, float y);

void qprimSetClip(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void qprimClear();
void qprimEndFrame();
void qprimDrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void qprimFillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Assets.
QPrimAsset* qprimLoadAsset(uint16_t id);
QPrimAsset* qprimLoadPicture(uint16_t id, int32_t permanent);
int         qprimLoadGroup(int32_t slot, uint32_t groupId);  // 0 ok, 1 failure
QPrimAsset* qprimLoadGroupPicture(uint32_t groupId, uint16_t pictureId);
void        qprimFreeGroup(int32_t slot);
bool        qprimGroupLoaded(int32_t slot);
uint16_t    qprimGroupCount(int32_t slot);
QPrimAsset* qprimGroupSelect(int32_t slot, uint32_t i);
QPrimAsset* qprimGroupFind(uint16_t id);
QPrimAsset* qprimAssetFind(uint16_t id);
QPrimAsset* qprimAssetAlloc();
void        qprimAssetUnlink(QPrimAsset* record);
void        qprimAssetFree(QPrimAsset* record);
uint8_t*    qprimAssetData(const QPrimAsset* record);  // locks; null when the block is gone
void        qprimAssetRelease(const QPrimAsset* record);
// Bytes of a record's data from its start (what the block holds past the offset).
uint32_t    qprimAssetBytes(const QPrimAsset* record);
void        qprimFlush();
void        qprimFreePicture(QPrimAsset* record);
uint16_t    qprimPictureWidth(const QPrimAsset* record);
uint16_t    qprimPictureHeight(const QPrimAsset* record);

// Textures: a one-texture material made of an in-memory bitmap.
uint32_t qprimCreateTexture(uint32_t width, uint32_t height, uint32_t bits, const uint8_t* pixels,
                            const uint8_t* palette);
void qprimCopyTexture(QPrimAsset* src, QPrimAsset* dst);
// A picture's texture made anew from its data (any texture it carries released);
// false when the data does not hold the picture it describes.
bool qprimPictureRetexture(QPrimAsset* picture);
void qprimReplaceVramGrey(QPrimAsset* src, QPrimAsset* dst, int32_t, uint32_t brightness);
void qprimReplaceVramPalette(QPrimAsset* src, QPrimAsset* dst, int32_t, uint32_t row);

// Sprites.
QPrimAsset* qprimLoadSprite(uint16_t id, int32_t permanent);
QPrimAsset* qprimCreateSprite(uint32_t width, uint32_t height, uint32_t frames);
QPrimAsset* qprimCreateSpriteSmall(uint32_t width, uint32_t height, uint32_t bits, uint32_t colours);
void        qprimSpriteReset(QPrimAsset* sprite, uint32_t width, uint32_t height, uint32_t bits, uint32_t colours);
void        qprimSpriteTouch(QPrimAsset* sprite);
void        qprimFreeSprite(QPrimAsset* record);
void        qprimDrawSprite(uint16_t frame, int32_t x, int32_t y);
uint16_t    qprimSpriteFrameWidth(QPrimAsset* sprite, uint32_t frame);
uint16_t    qprimSpriteFrameHeight(QPrimAsset* sprite, uint32_t frame);
uint16_t    qprimSpriteFrameCount(QPrimAsset* sprite);
uint8_t*    qprimSpriteFrameData(uint8_t* data, uint32_t frame);
void        qprimDecompress(QPrimAsset* src, uint32_t srcFrame, QPrimAsset* dst, uint32_t dstFrame);
// Decodes at most `room` bytes (the record's own length bounds the reading).
uint32_t qprimRleDecode(const uint8_t* record, uint8_t* destination, uint32_t room);

// Fonts and text.
QPrimAsset* qprimLoadFont(uint16_t id, int32_t permanent);
void        qprimFreeFont(QPrimAsset* record);
void        qprimDrawText(const char* text, int32_t x, int32_t y);
void        qprimDrawTextMono(const char* text, int32_t x, int32_t y);
void        qprimDrawTextImpl(const char* text, int32_t x, int32_t y, int32_t proportional);
int32_t     qprimTextWidth(QPrimAsset* font, const char* text);
uint16_t    qprimFontFlags(QPrimAsset* font);
void        qprimDrawTextToSprite(QPrimAsset* font, const char* text, int32_t x, int32_t y, QPrimAsset* sprite,
                                  uint32_t frame, uint8_t colour);
// The material of a font's palette entry, made on first use; 0 when the font
// cannot make it. Fatal for an index of 16 or more.
uint32_t qprimFontTexture(uint8_t* font, uint32_t palette);

// Screens: the GUI's screen files, kept as they are.
QPrimAsset* qprimLoadScreen(uint16_t id, int32_t permanent);
void        qprimFreeScreen(QPrimAsset* record);

void qprimNop1();
void qprimNop2();
void qprimNop3();
void qprimNop4();
void qprimNop5();
