#pragma once
#include <cstdint>

#include "Qge/Com/QglTw/qtwprim.h"
#include "com/qge/LmIF/lmifpacket.h"

// The order table: entries draw from the back (1023) to the front (0); HUD and
// world packets go into entry 0, 2-D packets into 1023 downward.
constexpr int      kLmifOtEntries   = 1024;
constexpr uint32_t kLmifPrimBytes   = 159744;  // 2-D packet buffer
constexpr uint32_t kLmifPrim3DBytes = 81520;   // world and HUD packet buffer

extern uint32_t* gQoverOt;
extern uint8_t   gLmifPrimBufferGroup[12 + kLmifPrimBytes];  // packets from byte 12
extern uint8_t   gLmifPrim3DBufferGroup[kLmifPrim3DBytes];
extern uint8_t*  gLmifPrimStart;    // null before lmifInit
extern uint8_t*  gPrimCursorGroup;  // 2-D write cursor; null until lmifBegin
extern uint8_t*  gLmifPrim3D;       // world and HUD write cursor
extern uint32_t* gLmifOtCursor;     // the entry the next 2-D packet goes into
extern uint32_t  gLmifFlushPending;   // an action frame is queued
extern uint32_t  gLmifFlushPending2;  // a 2-D frame is queued
extern uint32_t  gLmifColorGroup;     // 0x00BBGGRR, 0 = none
extern uint32_t  gLmifBrightness;
extern float     gStripScale0;  // screen width
extern float     gLmifScreenH;  // screen height

// What the drawer calls of the engine; the start-up fills in the engine's own.
struct LmifEngineSlots {
    int (*triangles)(uint32_t flags, const QtwPrimTriangle* triangles, int32_t count, const QMatrix* m);
    int (*quads)(uint32_t flags, const QtwPrimQuad* quads, int32_t count, const QMatrix* m);
    int (*lines)(uint32_t flags, const QtwPrimLine* lines, int32_t count, const QMatrix* m);
    void (*viewport)(const float* xywh);  // null clears the current camera's
    // Width and height of texture 0 of a material handle: 1, or 0 when it has none.
    int (*textureSize)(uint32_t material, int32_t* width, int32_t* height);
};
extern LmifEngineSlots gLmifEngine;

// An overlay material as the world writers read it.
struct LmifOverlayView {
    uint8_t  texel[4];  // left, top, right, bottom
    uint8_t  width, height;
    uint16_t palette;
    uint16_t page;      // texture-page word
    uint32_t material;  // Slot32Handle
};
// 1 and the view, or 0 when the overlay slot has no texture.
extern int (*gLmifOverlayLookup)(uint32_t index, LmifOverlayView* out);

#pragma pack(push, 1)
struct LmifPoint3D {
    float    x, y, z;
    uint32_t colour;  // R in the low byte, then G, B
};
#pragma pack(pop)
static_assert(sizeof(LmifPoint3D) == 16);

// What lmifFillScreenBar reads, field by field as its flags ask.
#pragma pack(push, 1)
struct LmifBarParams {
    uint32_t width, height;     // flag 0x200
    int32_t  scaleX, scaleY;    // flag 0x100
    int32_t  right, bottom;     // flag 0x80
    int32_t  uAdd, vAdd;        // flag 0x400
    int32_t  spanW, spanH;      // width or u span, height or v span
    uint16_t paletteAdd;        // flag 0x800
    uint16_t pad42;
    uint32_t entry;             // order-table entry, flag 0x1000
    uint8_t  texelAdd[4];       // left, top, right, bottom; flag 0x4000
};
#pragma pack(pop)
static_assert(offsetof(LmifBarParams, scaleX) == 8 && offsetof(LmifBarParams, right) == 16);
static_assert(offsetof(LmifBarParams, uAdd) == 24 && offsetof(LmifBarParams, spanW) == 32);
static_assert(offsetof(LmifBarParams, paletteAdd) == 40 && offsetof(LmifBarParams, entry) == 44);
static_assert(offsetof(LmifBarParams, texelAdd) == 48 && sizeof(LmifBarParams) == 52);

void lmifInitOrderTable(uint32_t* table, int32_t n);
void lmifResetOrderTable();
void lmifBegin();
void lmifInit();
void lmifShutdown();
void lmifRegisterFlush();
void lmifUnregisterFlush();
int32_t lmifFlushFrame(void* unused);
int32_t lmifFlushFrame2(void* unused);
void lmifRequestFlush2();
void lmifQueryScreen();
uint32_t* lmifGetOrderTable();
void      lmifSetOrderTable(uint32_t* entry);  // kept within the table

// Links a packet (or HUD item) in front of an entry's list; the packet keeps
// its length bits. A packet out of the anchor's reach is fatal.
void lmifOtInsert(uint32_t* entry, void* packet);
// Room for a packet at the 2-D cursor, which moves past it; null when the
// buffer is full or no frame has begun.
uint8_t* lmifPrimTake(uint32_t bytes);

// Walks a packet list from an order-table entry and draws every packet with a
// non-zero length; "wide hud" replaces this entry.
void lmifDrawList(uint32_t* head);
void lmifDrawPrimitive(LmifPacket* packet);

// 2-D writers: one packet into the entry cursor, which moves one entry toward
// the front. Each returns 1, or 0 when nothing was written (no frame begun,
// a full buffer, no entry left above the front one).
int32_t lmifSetClip(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1);
int32_t lmifDrawSprite(const void* sprite, int32_t frame, int32_t palette, int32_t blend, int32_t, int32_t,
                       int32_t mode, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t lmifFillRect(uint32_t colour, int32_t blend, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int32_t lmifDrawLine(uint32_t colour, int32_t, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int32_t lmifSetPictureScreen(const void* screen);
// A glyph {u, v, width, height} of a 2-D font's data, in the texture of its palette index.
int32_t lmifDrawGlyph(uint8_t* font, const uint8_t* glyph, int32_t blend, int32_t, int32_t, int32_t x, int32_t y,
                      int32_t, uint32_t palette);
void    lmifSetBlend(uint32_t colour, uint32_t brightness);

// World writers into entry 0; 1, or 0 when nothing (or, for a shape list,
// not all of it) was written.
int32_t lmifFillScreenBar(uint32_t colour, int32_t x, int32_t y, uint32_t flags, const LmifBarParams* params);
int32_t lmifDrawTextGlyph(int32_t x, int32_t y, const void* shapes);
int32_t lmifDrawPoly3D(uint32_t flags, int32_t count, const LmifPoint3D* points, uint32_t overlay);
int32_t lmifDrawLine3D(uint32_t flags, const LmifPoint3D* p0, const LmifPoint3D* p1);

// Camera shake: signed byte pairs ended by 0x80.
void    lmifpsxSetup(const int8_t* script);
int32_t lmifpsxUpdate(void* unused);
const int8_t* lmifpsxScriptPosition();  // null when no shake runs

void lmifNop();
void lmifNop2();
int  lmifReturnOneA();
int  lmifReturnOneB();
