/*
 * Collects drawing packets in a linked order table and later walks it, turning them into engine
 * draw calls. Writers take a packet from one of two fixed buffers, fill it and link it to a table
 * entry; the walk runs from the last entry down to entry 0, so low entries are drawn on top. 2-D
 * writers move a cursor down one entry per packet, while world writers use entry 0 unless told
 * otherwise. lmifInit must come before lmifBegin, and lmifBegin before 2-D writing; pending flags
 * tell the update functions when to draw. A small camera-shake script player runs beside this.
 */
#include "com/qge/LmIF/lmifot.h"

#include <cstring>
#include <utility>

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/qgeassert.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/qprim.h"
#include "platform/vslpatch.h"
#include "platform/vslslot32.h"

namespace {
alignas(16) uint32_t gOtEntries[kLmifOtEntries];

// Registrations with the engine's update lists, null while not registered. The register functions
// test them so that a second call does not add the same update twice.
QtwUpdateNode* gLmifFlushNode;
QtwUpdateNode* gLmifFlushNode2;
QtwUpdateNode* gLmifScriptNode;
// The next pair of the running shake script, null when none runs.
const int8_t*  gLmifScript;

void cameraViewport(const float* xywh)
{
    if (QtwCamera* camera = qtwCameraGetCurrent())
        qtwCameraSetViewport(camera, 0, xywh);
}

int engineTextureSize(uint32_t handle, int32_t* width, int32_t* height)
{
    // Packets carry 32-bit handles instead of pointers, so the material is looked up here. When
    // the material or its texture 0 is missing, the result is 0 and the sizes stay untouched.
    const QtwMaterial* material = static_cast<const QtwMaterial*>(vslSlot32Get(handle));
    const QtwTexture*  texture  = material ? qtwmatGetTexture(material, 0) : nullptr;
    if (!texture)
        return 0;
    *width  = int32_t(qtwTextureGetWidth(texture));
    *height = int32_t(qtwTextureGetHeight(texture));
    return 1;
}

// The roller's overlay slots: texels from the origin to the raster size, the
// palette and page words from the word between them (0 for every sprite made here).
int rollerOverlay(uint32_t index, LmifOverlayView* out)
{
    if (index >= kQresOverlaySlots || !gQrollerModels[index].texture)
        return 0;
    const OverlayMaterialRec& r = gQrollerModels[index];
    // The origin word holds the left texel in its low byte and the top texel in the next: 0x2010
    // gives left 16, top 32.
    out->texel[0]               = uint8_t(r.origin);
    out->texel[1]               = uint8_t(r.origin >> 8);
    out->texel[2]               = r.width;
    out->texel[3]               = r.height;
    out->width                  = r.width2;
    out->height                 = r.height2;
    out->palette                = uint16_t(r.spare1);
    out->page                   = uint16_t(r.spare1 >> 16);
    out->material               = r.texture;
    return 1;
}

uint32_t readU32(const void* at)
{
    // Copied as bytes, so the address needs no alignment.
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// The extension word keeps bits 15-31 of whatever the buffer held there.
uint32_t keptExt(uint32_t old, uint32_t low) { return (old & kLmifExtKeptMask) | low; }

void setRGB(LmifPacket* p, uint32_t colour)
{
    p->r = uint8_t(colour);
    p->g = uint8_t(colour >> 8);
    p->b = uint8_t(colour >> 16);
}

// The colour state scaled by the brightness, or the fallback when no colour is set.
uint32_t stateColour(uint32_t fallback)
{
    // Colour 0 stands for "not set", and the fallback then goes out without brightness scaling.
    // Otherwise the channels are scaled one by one: 128 at brightness 255 gives 128 * 255 >> 8 =
    // 127.
    if (!gLmifColorGroup)
        return fallback;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8)
        out |= (((gLmifColorGroup >> shift & 0xFF) * gLmifBrightness >> 8) & 0xFF) << shift;
    return out;
}

// Brightness 0 counts as full alpha, not as invisible.
uint32_t brightExt() { return gLmifBrightness ? (gLmifBrightness & 0xFF) << kLmifExtAlphaShift : kLmifExtAlphaMask; }

// 2-D packets need an entry behind the front one, which belongs to the HUD and world packets.
template <class T>
T* take2D()
{
    // The cursor must stand above entry 0, so a table of N entries takes N - 1 of these packets.
    // The test comes before lmifPrimTake, so a packet refused here uses up no buffer space.
    if (!gPrimCursorGroup || !gLmifOtCursor || gLmifOtCursor <= gQoverOt)
        return nullptr;
    return reinterpret_cast<T*>(lmifPrimTake(sizeof(T)));
}

void put2D(LmifPacket* p, uint32_t length)
{
    // The length must be in the tag before the insert, which keeps it and adds the link. Moving
    // the cursor down afterwards makes 2-D packets draw in call order, later ones on top.
    p->tag = length << kLmifLengthShift;
    lmifOtInsert(gLmifOtCursor, p);
    --gLmifOtCursor;
}

// Both null and the 32-bit all-ones value mean that there is no world buffer to write to.
bool world3DSet() { return gLmifPrim3D && reinterpret_cast<uintptr_t>(gLmifPrim3D) != 0xFFFFFFFFu; }

uint8_t* take3D(uint32_t bytes)
{
    if (!world3DSet())
        return nullptr;
    // The cursor is checked against both ends before the subtraction, so the remaining size cannot
    // come out negative and pass as a huge unsigned number.
    uint8_t* end = gLmifPrim3DBufferGroup + kLmifPrim3DBytes;
    if (gLmifPrim3D < gLmifPrim3DBufferGroup || gLmifPrim3D > end || uint32_t(end - gLmifPrim3D) < bytes)
        return nullptr;
    uint8_t* at = gLmifPrim3D;
    gLmifPrim3D += bytes;
    return at;
}

void put3D(uint32_t* entry, void* packet, uint32_t length)
{
    LmifPacket* p = static_cast<LmifPacket*>(packet);
    p->tag        = length << kLmifLengthShift;
    lmifOtInsert(entry, p);
}

void putDrawMode(uint32_t* entry, void* at, uint32_t mode)
{
    LmifPacketDrawMode* m = static_cast<LmifPacketDrawMode*>(at);
    // Only the low two bits of the mode are used, so a mode of 5 is stored as 1.
    m->word               = kLmifDrawModeWord | (mode & 3) << kLmifModeShift;
    put3D(entry, m, kLmifLenDrawMode);
}

void setWorld(LmifWorldVertex* w, const LmifPoint3D& p)
{
    w->x = p.x;
    w->y = p.y;
    w->z = p.z;
}

// --- drawing ---

uint32_t modeWord(uint8_t blend, uint8_t* alpha)
{
    // Gives the state word for a semi-transparent primitive and its default alpha: 128 for the
    // half and subtract modes, 255 for the rest. A quad with its own alpha replaces that value
    // afterwards.
    if (blend == kLmifBlendHalf) {
        *alpha = 128;
        return 0x6502;
    }
    if (blend == kLmifBlendSubtract) {
        *alpha = 128;
        return 0x4102;
    }
    *alpha = 255;
    return 0x2202;
}

void screenVertex(QtwPrimVertex* v, const LmifXY& xy, uint32_t ext)
{
    // Screen packets count 512 or 640 units across and 480 down, and are scaled to the current
    // screen at draw time. On a screen 1280 wide and 720 high, x 256 of 512 becomes 640 and y 240
    // becomes 360.
    const double sx = (ext & kLmifExtScale512) ? 1.0 / 512 : 1.0 / 640;
    v->x            = float(double(xy.x) * double(gStripScale0) * sx);
    v->y            = float(double(xy.y) * double(gLmifScreenH) * (1.0 / 480));
}

void placeVertex(QtwPrimVertex* v, const LmifXY& xy, const LmifWorldVertex& w, uint32_t ext)
{
    // World points are passed on unscaled. For screen points z is not written and stays at the 0
    // the callers' vertex arrays start with.
    if (ext & kLmifExtWorld) {
        v->x = w.x;
        v->y = w.y;
        v->z = w.z;
    } else {
        screenVertex(v, xy, ext);
    }
}

void colourVertex(QtwPrimVertex* v, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    v->r = r, v->g = g, v->b = b, v->a = a;
}

// Flat triangles and lines.
uint32_t flatWord(uint32_t ext, uint8_t code, uint8_t blend, uint8_t* semiAlpha)
{
    const uint32_t base = (ext & kLmifExtWorld) ? 0 : 0x2000002u;
    *semiAlpha          = 255;
    // The blend mode is read only for semi-transparent codes, so opaque packets may hold 0xFF or
    // leftover bytes there.
    if (code & kLmifCodeSemi)
        return base | modeWord(blend, semiAlpha);
    return base | 0x1200;
}

// Quads: opaque adds the quad's own extra state; a world-space quad is never a 2-D one.
uint32_t quadWord(uint32_t ext, uint8_t code, uint8_t blend, bool gouraud, uint8_t* alpha)
{
    uint32_t base;
    if (gouraud || (ext & kLmifExtDepth))
        base = (ext & kLmifExtWorld) ? 0 : 0x2000000u;
    else
        base = (ext & kLmifExtWorld) ? 1 : 0x2000001u;
    if (!(ext & kLmifExtBilinear))
        base |= 4;
    // Opaque quads get alpha 255 even when the packet carries an alpha of its own.
    if (!(code & kLmifCodeSemi)) {
        *alpha = 255;
        return base | (gouraud ? 0x120Au : 8u);
    }
    const uint32_t word = base | modeWord(blend, alpha);
    // The packet's alpha replaces the default from modeWord: a brightness of 100 stored by
    // brightExt comes back here as alpha 100.
    if (ext & kLmifExtAlpha)
        *alpha = uint8_t(ext >> kLmifExtAlphaShift);
    return word;
}

void drawQuad(uint32_t word, uint32_t material, QtwPrimVertex* v)
{
    // Packet corners run top left, top right, bottom left, bottom right. Passing them as 1, 0, 2,
    // 3 walks round the outline; plain order would cross the quad over itself.
    const QtwPrimQuad quad = {material, {&v[1], &v[0], &v[2], &v[3]}};
    gLmifEngine.quads(word, &quad, 1, nullptr);
}

// Texel coordinates over the material's texture 0, nudged into the texels;
// false when the material has no texture to measure.
bool texelUVs(QtwPrimVertex* v, uint32_t material, const int16_t* u, const int16_t* t)
{
    int32_t w = 0, h = 0;
    if (!gLmifEngine.textureSize(material, &w, &h) || w <= 0 || h <= 0)
        return false;
    for (int i = 0; i < 4; ++i) {
        // The first two corners are the top edge and move down by 0.01 texel, the last two move
        // up. With rows 0 to 64 of a 64-high texture, v runs from 0.01 / 64 to 63.99 / 64.
        const double c = i < 2 ? 0.01 : -0.01;
        v[i].u         = float((u[i] + 0.01) / w);
        v[i].v         = float((t[i] + c) / h);
    }
    return true;
}

void drawF3(LmifPacketF3* p)
{
    uint8_t        alpha;
    const uint32_t word = flatWord(p->ext, p->head.code, p->blend, &alpha);
    QtwPrimVertex  v[3] = {};
    for (int i = 0; i < 3; ++i) {
        placeVertex(&v[i], p->xy[i], p->world[i], p->ext);
        colourVertex(&v[i], p->head.r, p->head.g, p->head.b, alpha);
    }
    const QtwPrimTriangle tri = {0, {&v[0], &v[1], &v[2]}};
    gLmifEngine.triangles(word, &tri, 1, nullptr);
}

void drawF4(LmifPacketF4* p)
{
    uint8_t        alpha;
    const uint32_t word = quadWord(p->ext, p->head.code, p->blend, false, &alpha);
    QtwPrimVertex  v[4] = {};
    for (int i = 0; i < 4; ++i) {
        placeVertex(&v[i], p->xy[i], p->world[i], p->ext);
        colourVertex(&v[i], p->head.r, p->head.g, p->head.b, alpha);
    }
    drawQuad(word, 0, v);
}

void drawFT4(LmifPacketFT4* p)
{
    // A textured quad without a material is dropped before any work is done.
    if (!p->material)
        return;
    uint8_t        alpha;
    const uint32_t word = quadWord(p->ext, p->head.code, p->blend, false, &alpha);
    QtwPrimVertex  v[4] = {};
    int16_t        u[4], t[4];
    for (int i = 0; i < 4; ++i) {
        placeVertex(&v[i], p->vertex[i].xy, p->world[i], p->ext);
        colourVertex(&v[i], p->head.r, p->head.g, p->head.b, alpha);
        u[i] = p->vertex[i].u, t[i] = p->vertex[i].v;
    }
    // Float coordinates are used as they stand. Otherwise the 16-bit texels are divided by the
    // texture size, and the quad is left out when that size cannot be had.
    if (p->ext & kLmifExtFloatUv) {
        for (int i = 0; i < 4; ++i)
            v[i].u = p->uv[i].u, v[i].v = p->uv[i].v;
    } else if (!texelUVs(v, p->material, u, t)) {
        return;
    }
    drawQuad(word, p->material, v);
}

void drawG4(LmifPacketG4* p)
{
    uint8_t        alpha;
    const uint32_t word = quadWord(p->ext, p->head.code, p->blend, true, &alpha);
    QtwPrimVertex  v[4] = {};
    // The first corner's colour sits in the packet head and its position in xy0, so the other
    // three are found in v[] one index lower.
    placeVertex(&v[0], p->xy0, p->world[0], p->ext);
    colourVertex(&v[0], p->head.r, p->head.g, p->head.b, alpha);
    for (int i = 1; i < 4; ++i) {
        const LmifGouraudXY& g = p->v[i - 1];
        placeVertex(&v[i], g.xy, p->world[i], p->ext);
        colourVertex(&v[i], g.rgb.r, g.rgb.g, g.rgb.b, alpha);
    }
    drawQuad(word, 0, v);
}

void drawGT4(LmifPacketGT4* p)
{
    uint8_t        alpha;
    // This packet's blend mode comes from the mode bits of its page word, not from a blend field
    // as in the other quads.
    const uint8_t  blend = uint8_t(p->page >> kLmifModeShift & 3);
    const uint32_t word  = quadWord(p->ext, p->head.code, blend, true, &alpha);
    QtwPrimVertex  v[4]  = {};
    int16_t        u[4], t[4];
    placeVertex(&v[0], p->xy0, p->world[0], p->ext);
    colourVertex(&v[0], p->head.r, p->head.g, p->head.b, alpha);
    u[0] = p->u0, t[0] = p->v0;
    for (int i = 1; i < 4; ++i) {
        const LmifGouraudTex& g = p->v[i - 1];
        placeVertex(&v[i], g.xy, p->world[i], p->ext);
        colourVertex(&v[i], g.rgb.r, g.rgb.g, g.rgb.b, alpha);
        u[i] = g.u, t[i] = g.v;
    }
    if (p->ext & kLmifExtFloatUv) {
        for (int i = 0; i < 4; ++i)
            v[i].u = p->uv[i].u, v[i].v = p->uv[i].v;
    } else if (!texelUVs(v, p->material, u, t)) {
        return;
    }
    drawQuad(word, p->material, v);
}

void drawLine(uint32_t ext, uint8_t code, uint8_t blend, QtwPrimVertex* v)
{
    uint8_t        alpha;
    const uint32_t word = flatWord(ext, code, blend, &alpha);
    // Both ends get alpha 128 whatever flatWord chose, so its alpha result is not used for lines.
    v[0].a = v[1].a = 128;
    const QtwPrimLine line = {0, {&v[1], &v[0]}};
    gLmifEngine.lines(word, &line, 1, nullptr);
}

void drawLineF2(LmifPacketLineF2* p)
{
    QtwPrimVertex v[2] = {};
    for (int i = 0; i < 2; ++i) {
        placeVertex(&v[i], p->xy[i], p->world[i], p->ext);
        colourVertex(&v[i], p->head.r, p->head.g, p->head.b, 128);
    }
    drawLine(p->ext, p->head.code, p->blend, v);
}

void drawLineG2(LmifPacketLineG2* p)
{
    QtwPrimVertex v[2] = {};
    placeVertex(&v[0], p->xy0, p->world[0], p->ext);
    colourVertex(&v[0], p->head.r, p->head.g, p->head.b, 128);
    placeVertex(&v[1], p->v1.xy, p->world[1], p->ext);
    colourVertex(&v[1], p->v1.rgb.r, p->v1.rgb.g, p->v1.rgb.b, 128);
    drawLine(p->ext, p->head.code, p->blend, v);
}

void drawArea(LmifPacketDrawArea* p)
{
    // A size of 0 by 0 is the mark lmifSetClip writes for the full screen; the null viewport lifts
    // the restriction.
    if (p->width == 0 && p->height == 0) {
        gLmifEngine.viewport(nullptr);
        return;
    }
    // The packet is in screen units already, so the 32-line shift has to be scaled too. At height
    // 720 it is 48: a clip asked for at y 100 is stored as 116 * 1.5 = 174 and lands at 126.
    const float r[4] = {float(p->x), float(p->y) - 32.0f * gLmifScreenH / 480.0f, float(p->width),
                        float(p->height)};
    gLmifEngine.viewport(r);
}

// The caller passes its own __LINE__, so the message points at the case that was hit rather than
// at this function.
void notCoded(int line, const char* what) { gQdebugPrint("%s %d %s\n", __FILE__, line, what); }
}  // namespace

// Reached through a pointer, yet its bounds are taken from kLmifOtEntries throughout, so a table
// put in its place must be at least that long.
uint32_t* gQoverOt = gOtEntries;
// The first 12 bytes are skipped by lmifInit; they come on top of kLmifPrimBytes, so that full
// amount stays usable.
alignas(16) uint8_t gLmifPrimBufferGroup[12 + kLmifPrimBytes];
alignas(16) uint8_t gLmifPrim3DBufferGroup[kLmifPrim3DBytes];
uint8_t*  gLmifPrimStart;
uint8_t*  gPrimCursorGroup;
uint8_t*  gLmifPrim3D;
uint32_t* gLmifOtCursor;
// One flag per flush function, cleared by that function after drawing.
uint32_t  gLmifFlushPending;
uint32_t  gLmifFlushPending2;
// Colour and brightness set by lmifSetBlend. They stay in force for later 2-D writers until
// changed.
uint32_t  gLmifColorGroup;
uint32_t  gLmifBrightness = 255;
// Screen width and height used for scaling. The defaults hold until the first lmifQueryScreen.
float     gStripScale0    = 640.0f;
float     gLmifScreenH    = 480.0f;

// Initialised by position, so the order must follow the fields of LmifEngineSlots. The drawing
// code calls through these slots, which lets another backend be put in.
LmifEngineSlots gLmifEngine = {qtwprimDrawTriangles, qtwprimDrawQuads, qtwprimDrawLines, cameraViewport, engineTextureSize};
// Fills the view for an overlay index and returns 0 when there is none; the writers then draw
// nothing for it.
int (*gLmifOverlayLookup)(uint32_t index, LmifOverlayView* out) = rollerOverlay;

// Puts the packet at the head of the entry's chain: with entry -> A, inserting B gives entry -> B
// -> A. Within one entry the last packet inserted is therefore drawn first and ends up underneath.
// The length bits of both words are kept.
void lmifOtInsert(uint32_t* entry, void* packet)
{
    uint32_t*      p    = static_cast<uint32_t*>(packet);
    const uint32_t link = vslPacketLink(p);
    *p                  = (*p & kLmifLengthMask) | (*entry & kLmifLinkMask);
    *entry              = (*entry & kLmifLengthMask) | link;
}

// Hands out the next bytes of the 2-D buffer, or null when the cursor is unset, outside the buffer
// or too near its end. There is no release; lmifBegin moves the cursor back to the start. The
// bytes still hold what an earlier frame wrote, so writers must set each field the drawing code
// will read.
uint8_t* lmifPrimTake(uint32_t bytes)
{
    uint8_t* end = gLmifPrimBufferGroup + 12 + kLmifPrimBytes;
    if (!gPrimCursorGroup || gPrimCursorGroup < gLmifPrimBufferGroup + 12 || gPrimCursorGroup > end ||
        uint32_t(end - gPrimCursorGroup) < bytes)
        return nullptr;
    uint8_t* at = gPrimCursorGroup;
    gPrimCursorGroup += bytes;
    return at;
}

// Links each entry to the one below it: with n = 4 the chain is 3, 2, 1, 0, end. The length parts
// stay empty, so the walk passes over bare entries. n must be at least 1, as entry 0 is written in
// any case.
void lmifInitOrderTable(uint32_t* table, int32_t n)
{
    for (int32_t i = n - 1; i >= 1; --i)
        table[i] = vslPacketLink(&table[i - 1]);
    table[0] = kVslPacketEnd;
}

// Empties the table and rewinds the world buffer, then asks for a flush. What the next
// lmifFlushFrame draws is what gets linked after this call. The 2-D buffer and cursor are left
// alone, unlike in lmifBegin.
void lmifResetOrderTable()
{
    lmifInitOrderTable(gQoverOt, kLmifOtEntries);
    gLmifFlushPending = 1;
    gLmifPrim3D       = gLmifPrim3DBufferGroup;
}

// Starts a new set of packets: both buffers are rewound and the table emptied together, because
// old links would lead into memory about to be overwritten. It requests no flush by itself.
void lmifBegin()
{
    gPrimCursorGroup = gLmifPrimStart;  // null before lmifInit: 2-D writers write nothing
    gLmifOtCursor    = &gQoverOt[kLmifOtEntries - 1];
    lmifInitOrderTable(gQoverOt, kLmifOtEntries);
    gLmifPrim3D = gLmifPrim3DBufferGroup;
}

// Makes the 2-D buffer available but leaves its cursor null, so the 2-D writers return 0 until
// lmifBegin. Calling it again is harmless to the registration.
void lmifInit()
{
    if (!gLmifPrimStart)
        gLmifPrimStart = gLmifPrimBufferGroup + 12;
    gPrimCursorGroup = nullptr;
    if (!gLmifFlushNode2)
        gLmifFlushNode2 = qtwRegisterUpdateFunction(2, lmifFlushFrame2, nullptr, 1);
}

// With the start pointer null, a later lmifBegin sets a null cursor and 2-D writing stays off
// until lmifInit. The other flush has its own lmifUnregisterFlush and is not removed here.
void lmifShutdown()
{
    gLmifPrimStart   = nullptr;
    gPrimCursorGroup = nullptr;
    if (gLmifFlushNode2) {
        qtwUnregisterUpdateFunction(gLmifFlushNode2);
        gLmifFlushNode2 = nullptr;
    }
}

void lmifRegisterFlush()
{
    if (!gLmifFlushNode)
        gLmifFlushNode = qtwRegisterUpdateFunction(2, lmifFlushFrame, nullptr, 1);
}

void lmifUnregisterFlush()
{
    if (gLmifFlushNode) {
        qtwUnregisterUpdateFunction(gLmifFlushNode);
        gLmifFlushNode = nullptr;
    }
}

// Draws the table once per request. The screen size is read first, because screen vertices are
// scaled while drawing.
int32_t lmifFlushFrame(void*)
{
    lmifQueryScreen();
    if (gLmifFlushPending) {
        lmifDrawList(&gQoverOt[kLmifOtEntries - 1]);
        gLmifFlushPending = 0;
    }
    return 1;
}

// Same walk over the same table, but driven by lmifRequestFlush2. Drawing does not empty the
// table, so packets linked earlier can be shown again this way.
int32_t lmifFlushFrame2(void*)
{
    lmifQueryScreen();
    if (gLmifFlushPending2) {
        lmifDrawList(&gQoverOt[kLmifOtEntries - 1]);
        gLmifFlushPending2 = 0;
    }
    return 1;
}

void lmifRequestFlush2() { gLmifFlushPending2 = 1; }

void lmifQueryScreen()
{
    qtwGetParameter(10, &gStripScale0, nullptr);
    qtwGetParameter(11, &gLmifScreenH, nullptr);
}

// Returns the 2-D cursor, which a caller can keep and hand back to lmifSetOrderTable to return to
// that depth.
uint32_t* lmifGetOrderTable() { return gLmifOtCursor; }

// Moves the 2-D cursor, clamped to the table. Entry 0 is accepted, but take2D refuses to write
// there, so 2-D output then stops until the cursor is moved up again.
void lmifSetOrderTable(uint32_t* entry)
{
    if (entry < gQoverOt)
        entry = gQoverOt;
    else if (entry > &gQoverOt[kLmifOtEntries - 1])
        entry = &gQoverOt[kLmifOtEntries - 1];
    gLmifOtCursor = entry;
}

// Follows the links from the given entry to the end mark. Table entries and packets share one
// chain and are told apart by the length in the top bits of the tag.
VSL_PATCHABLE void lmifDrawList(uint32_t* head)
{
    uint32_t link = *head;
    while ((link & kVslPacketEnd) != kVslPacketEnd) {
        uint32_t* packet = (uint32_t*)vslPacketAt(link);
        // A tag below 0x10000000 has no length in its top four bits: it is a bare table entry,
        // with nothing to draw.
        if (*packet >= 0x10000000u)
            lmifDrawPrimitive((LmifPacket*)packet);
        link = *packet;
    }
}

void lmifDrawPrimitive(LmifPacket* packet)
{
    // Masking with 0xFD drops the semi-transparency bit, so both forms of a primitive share a
    // case. The rotation divides by 4 and moves any remainder to the top bits: 0x2E becomes 0x2C,
    // then 12, then case 3, while 0x2D gives a huge number and falls to the default. Codes below
    // 0x20 wrap round and end there too.
    const uint32_t d = uint32_t(packet->code & 0xFD) - 0x20u;
    const uint32_t k = d >> 2 | d << 30;
    switch (k) {
    case 0: drawF3(reinterpret_cast<LmifPacketF3*>(packet)); break;
    case 2: drawF4(reinterpret_cast<LmifPacketF4*>(packet)); break;
    case 3: drawFT4(reinterpret_cast<LmifPacketFT4*>(packet)); break;
    case 6: drawG4(reinterpret_cast<LmifPacketG4*>(packet)); break;
    case 7: drawGT4(reinterpret_cast<LmifPacketGT4*>(packet)); break;
    case 8: drawLineF2(reinterpret_cast<LmifPacketLineF2*>(packet)); break;
    case 12: drawLineG2(reinterpret_cast<LmifPacketLineG2*>(packet)); break;
    case 54: drawArea(reinterpret_cast<LmifPacketDrawArea*>(packet)); break;
    // These kinds are recognised but only reported; the walk then goes on with the next packet.
    case 1: notCoded(__LINE__, "DrawPrim:  Prim not coded FT3"); break;
    case 4: notCoded(__LINE__, "DrawPrim:  Prim not coded G3"); break;
    case 5: notCoded(__LINE__, "DrawPrim:  Prim not coded GT3"); break;
    case 10: notCoded(__LINE__, "DrawPrim:  Prim not coded LINEF3"); break;
    case 11: notCoded(__LINE__, "DrawPrim:  Prim not coded LINEF4"); break;
    case 14: notCoded(__LINE__, "DrawPrim:  Prim not coded LINEG3"); break;
    case 15: notCoded(__LINE__, "DrawPrim:  Prim not coded LINEG4"); break;
    case 17: notCoded(__LINE__, "DrawPrim:  Prim not coded SPRT"); break;
    case 21: notCoded(__LINE__, "DrawPrim:  Prim not coded SPRT8"); break;
    case 23: notCoded(__LINE__, "DrawPrim:  Prim not coded SPRT16"); break;
    default: break;
    }
}

// --- 2-D writers ---

int32_t lmifSetClip(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1)
{
    if (!gPrimCursorGroup)
        return 0;
    int32_t ax = x0, ay = y0, bx = x1, by = y1;
    // Inclusive corners of a 640 by 480 screen differ by 639 and 479, in either order. That case
    // is written as four zeros, which drawArea turns into no restriction.
    if ((bx - ax == 639 || ax - bx == 639) && (by - ay == 479 || ay - by == 479)) {
        ax = ay = bx = by = 0;
    } else {
        ay += 16;
        by += 16;
    }
    LmifPacketDrawArea* p = take2D<LmifPacketDrawArea>();
    if (!p)
        return 0;
    // The area is scaled here, when written, while vertices are scaled when drawn. On a screen
    // 1280 wide the factor is 2.5, so x from 128 to 384 is stored as 320 with width 640.
    const double sx = double(gStripScale0) / 512, sy = double(gLmifScreenH) / 480;
    p->head.r = p->head.g = p->head.b = 0;
    p->head.code = kLmifCodeDrawArea;
    p->x         = int16_t(int32_t(ax * sx));
    p->y         = int16_t(int32_t(ay * sy));
    p->width     = int16_t(int32_t((bx - ax) * sx));
    p->height    = int16_t(int32_t((by - ay) * sy));
    put2D(&p->head, kLmifLenDrawArea);
    return 1;
}

namespace {
// Writes the corners in packet order: top left, top right, bottom left, bottom right. Positions
// and texels are cut to 16 bits.
void texQuad(LmifPacketFT4* p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t u0, int32_t v0, int32_t u1,
             int32_t v1)
{
    const int32_t xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    const int32_t us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i) {
        p->vertex[i].xy = {int16_t(xs[i]), int16_t(ys[i])};
        p->vertex[i].u  = int16_t(us[i]);
        p->vertex[i].v  = int16_t(vs[i]);
    }
}

// The same corner order as texQuad, for packets without texture.
void flatQuad(LmifXY* xy, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    xy[0] = {int16_t(x0), int16_t(y0)};
    xy[1] = {int16_t(x1), int16_t(y0)};
    xy[2] = {int16_t(x0), int16_t(y1)};
    xy[3] = {int16_t(x1), int16_t(y1)};
}
}  // namespace

int32_t lmifDrawSprite(const void* sprite, int32_t frame, int32_t, int32_t blend, int32_t, int32_t, int32_t mode,
                       int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (!sprite)
        return 0;
    // Taken once the sprite is known to be there, so a null sprite costs neither buffer space nor
    // a table entry.
    LmifPacketFT4* p = take2D<LmifPacketFT4>();
    if (!p)
        return 0;
    setRGB(&p->head, stateColour(0xFFFFFF));
    // Texels run from 0 to w and 0 to h, so the sprite is drawn at one texel per unit. The y shift
    // of 104 is shared by the sprite, rectangle, line and glyph writers and must stay equal for
    // them to line up.
    texQuad(p, x, y + 104, x + w, y + h + 104, 0, 0, w, h);
    p->vertex[0].extra = 0;
    // The frame's material handle lies 16 bytes apart from the next, after a 32-byte start: frame
    // 2 is read at offset 64. The frame must be one the sprite has.
    p->material        = readU32(static_cast<const uint8_t*>(sprite) + 32 + 16 * frame);
    p->ext             = keptExt(p->ext, brightExt() | kLmifExtScale512 | kLmifExtAlpha);
    if (blend == 1) {
        p->head.code       = kLmifCodeFT4 | kLmifCodeSemi;
        p->vertex[1].extra = uint16_t(mode << kLmifModeShift);
        // Set only in the semi-transparent case; the opaque path of quadWord does not look at it.
        p->blend           = uint8_t(mode);
    } else {
        p->head.code       = kLmifCodeFT4;
        p->vertex[1].extra = 0;
    }
    put2D(&p->head, kLmifLenFT4);
    return 1;
}

int32_t lmifFillRect(uint32_t colour, int32_t blend, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    LmifPacketF4* p = take2D<LmifPacketF4>();
    if (!p)
        return 0;
    // A colour set by lmifSetBlend takes the place of the one passed in, which is used only while
    // no colour is set.
    setRGB(&p->head, stateColour(colour));
    flatQuad(p->xy, x0, y0 + 104, x1, y1 + 104);
    p->zero24 = 0;
    p->ext    = keptExt(p->ext, brightExt() | kLmifExtScale512 | kLmifExtAlpha);
    // The callers give only the flag; semi-transparent rectangles average.
    p->head.code = blend == 1 ? kLmifCodeF4 | kLmifCodeSemi : kLmifCodeF4;
    p->blend     = kLmifBlendHalf;
    put2D(&p->head, kLmifLenF4);
    return 1;
}

int32_t lmifDrawLine(uint32_t colour, int32_t, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    LmifPacketLineF2* p = take2D<LmifPacketLineF2>();
    if (!p)
        return 0;
    // Lines take the passed colour directly; the colour and brightness state does not touch them.
    setRGB(&p->head, colour);
    p->head.code = kLmifCodeLineF2;
    p->xy[0]     = {int16_t(x0), int16_t(y0 + 104)};
    p->xy[1]     = {int16_t(x1), int16_t(y1 + 104)};
    // The buffer is reused, so leftover bits must be cleared. A stale world bit would make the
    // line draw from its world points instead of xy.
    p->ext       = (p->ext & ~(kLmifExtScale512 | kLmifExtAlpha | kLmifExtWorld)) | kLmifExtScale512;
    put2D(&p->head, kLmifLenLineF2);
    return 1;
}

int32_t lmifSetPictureScreen(const void* screen)
{
    if (!screen)
        return 0;
    LmifPacketFT4* p = take2D<LmifPacketFT4>();
    if (!p)
        return 0;
    setRGB(&p->head, 0xFFFFFF);
    p->head.code = kLmifCodeFT4;
    // From -32 to 480 are 512 units for 512 texel rows, so one row fills one unit; the first 32
    // rows lie above the screen's top edge.
    texQuad(p, 0, -32, 512, 480, 0, 0, 512, 512);
    p->vertex[0].extra = 0;
    p->vertex[1].extra = 0;
    p->material        = readU32(static_cast<const uint8_t*>(screen) + 32);
    p->ext             = keptExt(p->ext, 0x7F82);
    put2D(&p->head, kLmifLenFT4);
    return 1;
}

int32_t lmifDrawGlyph(uint8_t* font, const uint8_t* glyph, int32_t blend, int32_t, int32_t, int32_t x, int32_t y,
                      int32_t, uint32_t palette)
{
    if (!font || !glyph)
        return 0;
    // A glyph is four bytes: left texel, top texel, width and height. One with no width and no
    // height draws nothing and returns 0.
    const int32_t u = glyph[0], v = glyph[1], w = glyph[2], h = glyph[3];
    if (w == 0 && h == 0)
        return 0;
    // Looked up before a packet is taken, so a font without a texture for this palette uses no
    // space.
    const uint32_t material = qprimFontTexture(font, palette);
    if (!material)
        return 0;
    LmifPacketFT4* p = take2D<LmifPacketFT4>();
    if (!p)
        return 0;
    // Unlike sprites, glyphs take the state colour unscaled; brightness reaches them through the
    // alpha, which counts only when they are semi-transparent.
    setRGB(&p->head, gLmifColorGroup ? gLmifColorGroup : 0xFFFFFF);
    texQuad(p, x, y + 104, x + w, y + h + 104, u, v, u + w, v + h);
    p->vertex[0].extra = 0;
    p->vertex[1].extra = 0;
    p->material        = material;
    const uint32_t alpha = gLmifBrightness ? gLmifBrightness & 0xFF : 0xFF;
    p->ext = keptExt(p->ext, alpha << kLmifExtAlphaShift | kLmifExtScale512 | kLmifExtAlpha | kLmifExtBilinear);
    p->head.code = blend == 1 ? kLmifCodeFT4 | kLmifCodeSemi : kLmifCodeFT4;
    p->blend     = kLmifBlendHalf;
    put2D(&p->head, kLmifLenFT4);
    return 1;
}

// Sets the state for later sprites, rectangles and glyphs. Colour 0 switches back to their own
// colours, and brightness 0 gives full alpha.
void lmifSetBlend(uint32_t colour, uint32_t brightness)
{
    gLmifColorGroup = colour;
    gLmifBrightness = brightness;
}

// --- world writers ---

int32_t lmifDrawPoly3D(uint32_t flags, int32_t count, const LmifPoint3D* points, uint32_t overlay)
{
    // A count above 4 is refused because the packets hold at most four points.
    if (!world3DSet() || count > 4 || !points)
        return 0;
    if (!(flags & 8))
        QGE_FAIL("Uncoded for polygons in screen space");
    // 0 means opaque; 1 to 3 stand for blend modes 0 to 2, hence the "blend - 1" below. The first
    // point's colour serves the whole polygon.
    const uint32_t blend = flags & 3;
    const uint32_t rgb   = points[0].colour;
    uint32_t*      entry = &gQoverOt[0];
    // Overlay 0 means untextured, so slot 0 cannot be drawn through this function.
    if (overlay) {
        if (count != 4)
            QGE_FAIL("Not coded for textured tris");
        LmifOverlayView m;
        if (!gLmifOverlayLookup(overlay, &m))
            return 0;
        LmifPacketFT4* p = reinterpret_cast<LmifPacketFT4*>(take3D(sizeof(LmifPacketFT4)));
        if (!p)
            return 0;
        setRGB(&p->head, rgb);
        p->head.code = blend ? kLmifCodeFT4 | kLmifCodeSemi : kLmifCodeFT4;
        p->blend     = blend ? uint8_t(blend - 1) : 0xFF;
        p->ext       = keptExt(p->ext, 0x7FB0);
        const int32_t l = m.texel[0], t = m.texel[1];
        // The screen corners are zero because the positions go into world[]. The last texel is
        // inclusive: left 16 with width 32 gives 16 to 47.
        texQuad(p, 0, 0, 0, 0, l, t, l + m.width - 1, t + m.height - 1);
        p->vertex[0].extra = m.palette;
        p->vertex[1].extra = m.page;
        p->material        = m.material;
        // The points come in order round the outline while packets want rows, so the third and
        // fourth change places.
        const int order[4] = {0, 1, 3, 2};
        for (int i = 0; i < 4; ++i)
            setWorld(&p->world[order[i]], points[i]);
        put3D(entry, p, kLmifLenFT4);
        return 1;
    }
    // Fewer than three points make no polygon, and the packet would read past them.
    if (count < 3)
        return 0;
    const uint32_t size  = count == 4 ? sizeof(LmifPacketF4) : sizeof(LmifPacketF3);
    // Polygon and draw-mode packet are taken as one block, so either both fit or neither is
    // linked.
    uint8_t*       at    = take3D(size + (blend ? sizeof(LmifPacketDrawMode) : 0));
    if (!at)
        return 0;
    LmifPacket* head = reinterpret_cast<LmifPacket*>(at);
    setRGB(head, rgb);
    if (count == 4) {
        LmifPacketF4* p = reinterpret_cast<LmifPacketF4*>(at);
        p->head.code    = blend ? kLmifCodeF4 | kLmifCodeSemi : kLmifCodeF4;
        p->blend        = blend ? uint8_t(blend - 1) : 0xFF;
        p->ext          = keptExt(p->ext, 0x7FB0);
        const int order[4] = {0, 1, 3, 2};
        for (int i = 0; i < 4; ++i)
            setWorld(&p->world[order[i]], points[i]);
        put3D(entry, p, kLmifLenF4);
    } else {
        LmifPacketF3* p = reinterpret_cast<LmifPacketF3*>(at);
        p->head.code    = blend ? kLmifCodeF3 | kLmifCodeSemi : kLmifCodeF3;
        p->blend        = blend ? uint8_t(blend - 1) : 0xFF;
        p->ext          = keptExt(p->ext, 0x7FB0);
        for (int i = 0; i < 3; ++i)
            setWorld(&p->world[i], points[i]);
        put3D(entry, p, kLmifLenF3);
    }
    // Linked after the polygon into the same entry, so the walk meets the draw mode before the
    // polygon.
    if (blend)
        putDrawMode(entry, at + size, blend - 1);
    return 1;
}

int32_t lmifDrawLine3D(uint32_t flags, const LmifPoint3D* p0, const LmifPoint3D* p1)
{
    if (!p0 || !p1)
        return 0;
    LmifPacketLineG2* p = reinterpret_cast<LmifPacketLineG2*>(take3D(sizeof(LmifPacketLineG2)));
    if (!p)
        return 0;
    const uint32_t blend = flags & 3;
    setRGB(&p->head, p0->colour);
    p->v1.rgb    = {uint8_t(p1->colour), uint8_t(p1->colour >> 8), uint8_t(p1->colour >> 16), 0};
    p->head.code = blend ? kLmifCodeLineG2 | kLmifCodeSemi : kLmifCodeLineG2;
    // For an opaque line this wraps to 0xFF, which flatWord does not read without the
    // semi-transparency bit.
    p->blend     = uint8_t(blend - 1);
    p->ext |= kLmifExtWorldPair | kLmifExtWorld;
    // The two ends keep their own colours as well as positions, so the line shades from one to the
    // other.
    setWorld(&p->world[0], *p0);
    setWorld(&p->world[1], *p1);
    put3D(&gQoverOt[0], p, kLmifLenLineG2);
    return 1;
}

namespace {
// Gives null for an index past the table, and the caller then draws nothing.
uint32_t* entryAt(uint32_t index) { return index < uint32_t(kLmifOtEntries) ? &gQoverOt[index] : nullptr; }

int16_t readI16(const uint8_t* at)
{
    int16_t v;
    std::memcpy(&v, at, 2);
    return v;
}
uint16_t readU16(const uint8_t* at) { return uint16_t(readI16(at)); }

// 15-bit colour: the top three bits of each five.
uint32_t colour15(uint16_t c)
{
    // Five-bit channels lose their low two bits and move to the top of a byte: 0x7C00 has red 31,
    // which becomes 28 << 3 = 224.
    const uint32_t r = (c >> 10 & 0x1C) << 3, g = (c >> 5 & 0x1C) << 3, b = (c & 0x1C) << 3;
    return r | g << 8 | b << 16;
}
}  // namespace

int32_t lmifFillScreenBar(uint32_t colour, int32_t x, int32_t y, uint32_t flags, const LmifBarParams* params)
{
    const bool     textured = flags & 4;
    // These flags read from params; a null params is allowed when none of them is set.
    const bool     needs    = flags & (0x200 | 0x80 | 0x100 | 0x400 | 0x800 | 0x1000 | 0x4000);
    LmifOverlayView m       = {};
    if (needs && !params)
        return 0;
    // For textured bars the colour argument is the overlay index. A failed lookup leaves the view
    // zeroed and is acted on further down.
    const bool haveTexture = textured && gLmifOverlayLookup(colour, &m);
    int32_t    w, h;
    // The size comes from the first source that applies: an explicit width and height, the far
    // corner, then the texture span or the overlay's own size. An untextured bar has to bring one
    // of the first two.
    if (flags & 0x200) {
        w = int32_t(params->width), h = int32_t(params->height);
    } else if (flags & 0x80) {
        w = params->right - x, h = params->bottom - y;
    } else if (textured) {
        if (flags & 0x400)
            w = params->spanW, h = params->spanH;
        else
            w = m.width, h = m.height;
    } else {
        QGE_FAIL("Cannot get size of object");
        return 0;
    }
    if (flags & 0x100)
        w *= params->scaleX, h *= params->scaleY;
    // Flags 8 and 0x10 centre the bar on x and y.
    if (flags & 8)
        x -= w >> 1;
    if (flags & 0x10)
        y -= h >> 1;
    // Worked out after centring so that it follows the moved corner: x 100 with width 40 and flag
    // 8 gives 80 to 120.
    int32_t right  = (flags & 0x80) ? params->right : x + w;
    int32_t bottom = (flags & 0x80) ? params->bottom : y + h;
    if (!world3DSet())
        return 0;
    // Flags 0x20 and 0x40 move the whole bar back by its size, so that x and y name its right and
    // bottom edges: 100 with width 40 becomes 60 to 100.
    if (flags & 0x20)
        x -= w, right -= w;
    if (flags & 0x40)
        y -= h, bottom -= h;
    uint32_t* entry = entryAt((flags & 0x1000) ? params->entry : 0);
    if (!entry)
        return 0;
    if (!textured) {
        // The colour's top byte chooses the blend: 0 is opaque unless flag 0x2000 is set, and 1
        // upward stand for modes from 0.
        const uint32_t a    = colour >> 24;
        const bool     semi = a || (flags & 0x2000);
        uint8_t*       at   = take3D(sizeof(LmifPacketF4) + (semi ? sizeof(LmifPacketDrawMode) : 0));
        if (!at)
            return 0;
        LmifPacketF4* p = reinterpret_cast<LmifPacketF4*>(at);
        setRGB(&p->head, colour);
        p->head.code = semi ? kLmifCodeF4 | kLmifCodeSemi : kLmifCodeF4;
        p->blend     = uint8_t(a - 1);
        p->zero24    = 0;
        p->ext       = keptExt(p->ext, 0x7F80);
        flatQuad(p->xy, x, y, right, bottom);
        put3D(entry, p, kLmifLenF4);
        if (semi) {
            LmifPacketDrawMode* d = reinterpret_cast<LmifPacketDrawMode*>(at + sizeof(LmifPacketF4));
            // The mode is held to at most 3 to fit its two bits: a top byte of 2 gives mode 1, and
            // 6 gives mode 3.
            d->word = a ? kLmifDrawModeWord | ((a < 4 ? a : 4) - 1) << kLmifModeShift : kLmifDrawModeWord;
            put3D(entry, d, kLmifLenDrawMode);
        }
        return 1;
    }
    if (!haveTexture)
        return 0;
    LmifPacketFT4* p = reinterpret_cast<LmifPacketFT4*>(take3D(sizeof(LmifPacketFT4)));
    if (!p)
        return 0;
    setRGB(&p->head, 0x808080);
    p->ext             = keptExt(p->ext, 0x7F80);
    p->vertex[0].extra = uint16_t(m.palette + ((flags & 0x800) ? params->paletteAdd : 0));
    p->vertex[1].extra = m.page;
    p->material        = m.material;
    int32_t l = m.texel[0], t = m.texel[1], r = m.texel[2], b = m.texel[3];
    // Flag 0x400 moves the origin and takes a span from it. Flag 0x4000 instead places the four
    // edges separately, measured from the overlay's origin: left 16 with offsets 4 and 20 gives 20
    // to 36.
    if (flags & 0x400) {
        l += params->uAdd, t += params->vAdd;
        r = l + params->spanW, b = t + params->spanH;
    } else if (flags & 0x4000) {
        l = m.texel[0] + params->texelAdd[0], r = m.texel[0] + params->texelAdd[2];
        t = m.texel[1] + params->texelAdd[1], b = m.texel[1] + params->texelAdd[3];
    }
    // Flags 1 and 2 mirror the picture by exchanging texel edges; the bar's place on the screen
    // stays the same.
    if (flags & 1)
        std::swap(l, r);
    if (flags & 2)
        std::swap(t, b);
    texQuad(p, x, y, right, bottom, l, t, r, b);
    if (flags & 0x2000) {
        p->head.code = kLmifCodeFT4 | kLmifCodeSemi;
        p->blend     = 1;
    } else {
        p->head.code = kLmifCodeFT4;
    }
    put3D(entry, p, kLmifLenFT4);
    return 1;
}

// Reads a run of shape records, each starting with a kind and a flag byte, and turns them into
// packets at entry 0 until kind 255. Positions are relative to x and y. A return of 0 part way
// leaves the shapes already linked in the table. As one entry draws its newest packet first,
// earlier records end up on top.
int32_t lmifDrawTextGlyph(int32_t x, int32_t y, const void* shapes)
{
    if (!shapes || !world3DSet())
        return 0;
    const uint8_t* r      = static_cast<const uint8_t*>(shapes);
    // Kept across records: a kind 50 record sets the scale, and later 48 and 49 records in the
    // same run use it too.
    float          scaleX = 1.0f, scaleY = 1.0f;
    for (;;) {
        const uint8_t kind = r[0], flags = r[1];
        switch (kind) {
        case 255: return 1;
        // A line: colour at byte 2, then two points, 12 bytes in all.
        case 0: {
            LmifPacketLineF2* p = reinterpret_cast<LmifPacketLineF2*>(take3D(sizeof(LmifPacketLineF2)));
            if (!p)
                return 0;
            setRGB(&p->head, colour15(readU16(r + 2)));
            p->head.code = (flags & 1) ? kLmifCodeLineF2 | kLmifCodeSemi : kLmifCodeLineF2;
            p->blend     = kLmifBlendHalf;
            p->ext       = keptExt(p->ext, 0x7F80);
            p->xy[0]     = {int16_t(x + readI16(r + 4)), int16_t(y + readI16(r + 6))};
            p->xy[1]     = {int16_t(x + readI16(r + 8)), int16_t(y + readI16(r + 10))};
            put3D(&gQoverOt[0], p, kLmifLenLineF2);
            r += 12;
            break;
        }
        // A filled quad: colour at byte 2, then four points, 20 bytes in all.
        case 17: {
            LmifPacketF4* p = reinterpret_cast<LmifPacketF4*>(take3D(sizeof(LmifPacketF4)));
            if (!p)
                return 0;
            setRGB(&p->head, colour15(readU16(r + 2)));
            p->head.code = (flags & 1) ? kLmifCodeF4 | kLmifCodeSemi : kLmifCodeF4;
            p->blend     = kLmifBlendHalf;
            p->zero24    = 0;
            p->ext       = keptExt(p->ext, 0x7F80);
            const int ring[4] = {0, 1, 3, 2};  // points in ring order, vertices in console order
            for (int i = 0; i < 4; ++i)
                p->xy[ring[i]] = {int16_t(x + readI16(r + 4 + 4 * i)), int16_t(y + readI16(r + 6 + 4 * i))};
            put3D(&gQoverOt[0], p, kLmifLenF4);
            r += 20;
            break;
        }
        case 48:
        case 49:
        case 50: {
            LmifOverlayView m;
            if (!gLmifOverlayLookup(readU16(r + 6), &m))
                return 0;
            const int32_t left = x + readI16(r + 2), top = y + readI16(r + 4);
            int32_t       right, bottom, tl, tt, tr, tb;
            uint16_t      colour, palette;
            // Kind 49 brings its own texel window, offset from the overlay's origin. A 16-wide
            // window at scale 2 covers 32 units, while its texels still span 16.
            if (kind == 49) {
                const uint16_t w = readU16(r + 12), h = readU16(r + 14);
                right  = int32_t(float(left) + float(w) * scaleX);
                bottom = int32_t(float(top) + float(h) * scaleY);
                tl = m.texel[0] + readU16(r + 8), tt = m.texel[1] + readU16(r + 10);
                tr = tl + w, tb = tt + h;
                colour = readU16(r + 16), palette = readU16(r + 18);
            } else {
                // Read before the size is worked out, so the new scale already applies to this
                // record.
                if (kind == 50)
                    scaleX = readU16(r + 8), scaleY = readU16(r + 10);
                right  = left + int32_t(m.width * scaleX);
                bottom = top + int32_t(m.height * scaleY);
                tl = m.texel[0], tt = m.texel[1], tr = m.texel[2], tb = m.texel[3];
                colour  = readU16(r + (kind == 50 ? 12 : 8));
                palette = readU16(r + (kind == 50 ? 14 : 10));
            }
            LmifPacketFT4* p = reinterpret_cast<LmifPacketFT4*>(take3D(sizeof(LmifPacketFT4)));
            if (!p)
                return 0;
            // Four bits per channel, red highest, moved to the upper half of their bytes: 0x1F80
            // gives red 0xF0, green 0x80 and blue 0.
            const uint32_t rgb = uint32_t(colour >> 8 & 0xF) << 4 | uint32_t(colour >> 4 & 0xF) << 12 |
                                 uint32_t(colour & 0xF) << 20;
            setRGB(&p->head, rgb);
            const uint32_t mode = colour >> 12 & 7;
            p->ext              = keptExt(p->ext, 0x7F80);
            p->material         = m.material;
            p->vertex[0].extra  = palette;
            p->vertex[1].extra  = m.page;
            if (mode) {
                // Modes 1 to 3 become 0 to 2 and higher ones are held at 3. The page's old mode
                // bits are cleared first, or the two would mix.
                const uint32_t bits = mode - 1 < 3 ? mode - 1 : 3;
                p->vertex[1].extra  = uint16_t((m.page & ~0x60u) | bits << kLmifModeShift);
                p->head.code        = kLmifCodeFT4 | kLmifCodeSemi;
                p->blend            = uint8_t(mode - 1);
            } else {
                p->head.code = kLmifCodeFT4;
            }
            texQuad(p, left, top, right, bottom, tl, tt, tr, tb);
            put3D(&gQoverOt[0], p, kLmifLenFT4);
            // Must match the fields read above: 48 ends after its palette at byte 12, 49 at 20 and
            // 50 at 16. A wrong step would read the next record from its middle.
            r += kind == 48 ? 12 : kind == 49 ? 20 : 16;
            break;
        }
        default: QGE_FAIL("Can not get size of object"); return 0;
        }
    }
}

// --- camera shake ---

int32_t lmifpsxUpdate(void*)
{
    if (!gLmifScript)
        return 1;
    QtwCamera* camera = qtwCameraGetCurrent();
    // 0x80 in the first byte ends the script, so -128 cannot serve as a horizontal offset. The
    // view offset goes back to 0 and the update removes itself.
    if (uint8_t(gLmifScript[0]) == 0x80) {
        if (gLmifScriptNode)
            qtwUnregisterUpdateFunction(gLmifScriptNode);
        if (camera)
            qtwCameraSetViewOffset(camera, 0.0f, 0.0f);
        gLmifScript     = nullptr;
        gLmifScriptNode = nullptr;
        return 1;
    }
    // A step of 20 shifts the view by 20 * 0.005 = 0.1.
    if (camera)
        qtwCameraSetViewOffset(camera, float(gLmifScript[0] * 0.005), float(gLmifScript[1] * 0.005));
    // One pair is used up per call, even without a camera, so the script's length in calls does
    // not depend on one.
    gLmifScript += 2;
    return 1;
}

const int8_t* lmifpsxScriptPosition() { return gLmifScript; }

// Starts a script, or replaces the running one while keeping its registration. Only the pointer is
// kept, so the script must stay in memory until its end mark is reached.
void lmifpsxSetup(const int8_t* script)
{
    gLmifScript = script;
    if (!gLmifScriptNode)
        gLmifScriptNode = qtwRegisterUpdateFunction(1, lmifpsxUpdate, nullptr, 0);
}

void lmifNop() {}
void lmifNop2() {}
int  lmifReturnOneA() { return 1; }
int  lmifReturnOneB() { return 1; }
