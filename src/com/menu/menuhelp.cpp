/*
 * Slides a menu's four bars, moves and highlights the row texts that go with them, and draws a
 * decorative frame out of textured quads. The bar positions are four shared globals:
 * menuSlideReset puts them out, and a slide function is then called over and over until it returns
 * 1. Row texts take their x from the same globals, so they are placed after the bars have moved.
 * The frame takes its material from a sprite that menuFrameInit makes, picks its corners from a
 * table and links its packets into the current order-table entry.
 */
#include "com/menu/menuhelp.h"

#include <cstring>

#include "com/qge/LmIF/lmifot.h"
#include "com/qge/qprim.h"
#include "com/qge/vsl/vslsound.h"

int32_t     gMenuSlide0 = kMenuSlideOut, gMenuSlide1 = kMenuSlideOut, gMenuSlide2 = kMenuSlideOut,
            gMenuSlide3 = kMenuSlideOut;
QPrimAsset* gMenuFrameSprite;
int (*gMenuSoundSend)(int, intptr_t, int32_t, int32_t, int32_t) = vslSoundPlayAt;

namespace {
uint16_t gFrameId;  // of the record made, to tell when a screen load's flush freed it

// A record freed by a flush is zeroed back into the 2-D layer's pool.
QPrimAsset* frameSprite()
{
    QPrimAsset* s = gMenuFrameSprite;
    // A zero handle means the record was freed, and another id means the pool has handed it out
    // again for a different sprite. Either way the global is cleared, so no caller draws with or
    // frees a stale record.
    if (s && (!s->handle || s->id != gFrameId))
        gMenuFrameSprite = s = nullptr;
    return s;
}

int32_t* const kBars[4] = {&gMenuSlide0, &gMenuSlide1, &gMenuSlide2, &gMenuSlide3};

// Changes only the horizontal offset. Sliding in sets the dim tint again on each call; sliding out
// leaves the tint alone, so a lit bar stays lit while it goes.
void placeBar(uint32_t id, int32_t offset, bool tint)
{
    GuiElement* e = guiFindById(id);
    if (!e)
        return;
    guiSetSpriteOffset(e, int16_t(offset), e->spriteDy);
    if (tint)
        guiSetTint(e, 255, 255, 255, 80);
}

// Frame pieces: each vertex picks x from {x0, L, R, x1} and y from {T, M, E, B}.
struct FrameVertex {
    uint8_t x, y;
    uint8_t u, v;
};
struct FramePiece {
    bool        fullOnly;
    bool        fades;  // an edge whose second and fourth vertices go dark on an open frame
    FrameVertex v[4];
};
enum { X0, XL, XR, X1 };
enum { YT, YM, YE, YB };
// menuFramePiece indexes this table, so its order matters to callers. An open frame uses the five
// entries without fullOnly: top-left, top, left, bottom-left and bottom.
constexpr FramePiece kPieces[8] = {
    {false, false, {{X0, YT, 0, 0}, {XL, YT, 32, 0}, {X0, YM, 0, 32}, {XL, YM, 32, 32}}},    // top-left
    {false, true, {{XL, YT, 16, 0}, {XR, YT, 32, 0}, {XL, YM, 32, 32}, {XR, YM, 32, 32}}},   // top
    {true, false, {{XR, YM, 32, 32}, {XR, YT, 0, 32}, {X1, YM, 32, 0}, {X1, YT, 0, 0}}},    // top-right
    {true, false, {{X1, YM, 16, 0}, {X1, YE, 32, 0}, {XR, YM, 31, 32}, {XR, YE, 31, 32}}},  // right
    {true, false, {{X1, YB, 0, 0}, {XR, YB, 32, 0}, {X1, YE, 0, 31}, {XR, YE, 32, 31}}},    // bottom-right
    {false, false, {{X0, YE, 16, 0}, {X0, YM, 32, 0}, {XL, YE, 32, 32}, {XL, YM, 32, 32}}}, // left
    {false, false, {{X0, YB, 0, 0}, {X0, YE, 32, 0}, {XL, YB, 0, 32}, {XL, YE, 32, 32}}},   // bottom-left
    {false, true, {{XL, YE, 32, 32}, {XR, YE, 16, 32}, {XL, YB, 16, 0}, {XR, YB, 32, 0}}},  // bottom
};

uint32_t frameMaterial()
{
    QPrimAsset* s = frameSprite();
    uint8_t*    d = s ? qprimAssetData(s) : nullptr;
    if (!d)
        return 0;
    uint32_t m = 0;
    // The word is copied out before the release, so nothing points into the asset afterwards. Data
    // too short to hold it leaves the material at 0.
    if (qprimAssetBytes(s) >= kQprimPictureMat + 4)
        std::memcpy(&m, d + kQprimPictureMat, 4);
    qprimAssetRelease(s);
    return m;
}

int32_t writePiece(const FramePiece& piece, const int32_t xs[4], const int32_t ys[4], uint8_t brightness,
                   int32_t full, uint32_t material)
{
    if (!gLmifOtCursor)
        return 0;
    uint8_t* at = lmifPrimTake(sizeof(LmifPacketGT4));
    if (!at)
        return 0;
    auto* p = reinterpret_cast<LmifPacketGT4*>(at);
    p->head.tag  = kLmifLenGT4 << kLmifLengthShift;
    p->head.code = kLmifCodeGT4 | kLmifCodeSemi;
    p->page      = 0x0020;
    p->material  = material;
    p->ext       = (p->ext & kLmifExtKeptMask) | 0x7F82u;
    for (int i = 0; i < 4; ++i) {
        const FrameVertex& fv   = piece.v[i];
        // On an open frame the odd vertices of the top and bottom edges are the right-hand ones,
        // so these edges run from the given brightness down to almost black.
        const uint8_t      grey = (!full && piece.fades && (i & 1)) ? 1 : brightness;
        const int16_t      x = int16_t(xs[fv.x]), y = int16_t(ys[fv.y]);
        if (i == 0) {
            p->head.r = p->head.g = p->head.b = grey;
            p->xy0 = {x, y}, p->u0 = fv.u, p->v0 = fv.v;
        } else {
            LmifGouraudTex& g = p->v[i - 1];
            g.rgb = {grey, grey, grey, 0};
            g.xy = {x, y}, g.u = fv.u, g.v = fv.v;
        }
    }
    lmifOtInsert(gLmifOtCursor, p);
    return 1;
}

// Insets the corners by 32 and shifts the whole frame up by 16: (60, 150) to (452, 220) gives x
// 60, 92, 420, 452 and y 134, 166, 172, 204. A width or height below 64 makes the inner
// coordinates cross.
void frameCoords(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t xs[4], int32_t ys[4])
{
    xs[X0] = x0, xs[XL] = x0 + 32, xs[XR] = x1 - 32, xs[X1] = x1;
    ys[YT] = y0 - 16, ys[YM] = y0 + 16, ys[YE] = y1 - 48, ys[YB] = y1 - 16;
}
}  // namespace

void menuSound(int event) { gMenuSoundSend(event, 0, 0, 0, 0); }

int32_t menuWrap(int32_t value, int32_t n)
{
    // The remainder takes the sign of the value: stepping up from 0 in a list of 3 gives -1, which
    // becomes 2.
    const int32_t r = value % n;
    return r < 0 ? r + n : r;
}

void menuSlideReset()
{
    for (int32_t* b : kBars)
        *b = kMenuSlideOut;
}

int32_t menuSlideIn(uint32_t bar1, uint32_t bar2, uint32_t bar3, uint32_t bar4)
{
    const uint32_t ids[4] = {bar1, bar2, bar3, bar4};
    for (int i = 0; i < 4; ++i) {
        int32_t& v = *kBars[i];
        if (i == 0 || *kBars[i - 1] > 0) {
            // Aiming at 47 keeps the integer step at 1 or more until 40 is reached: -72, -55, -41
            // and so on to 39, 40. Aimed at 40 itself, the bar would stall at 34. The next bar
            // starts in the call that takes this one past 0, the seventh from a reset.
            v += (47 - v) / 7;
            if (v > kMenuSlideIn)
                v = kMenuSlideIn;
        }
        placeBar(ids[i], v, true);
    }
    return gMenuSlide3 == kMenuSlideIn ? 1 : 0;
}

int32_t menuSlideOut(uint32_t bar1, uint32_t bar2, uint32_t bar3, uint32_t bar4)
{
    const uint32_t ids[4] = {bar1, bar2, bar3, bar4};
    for (int i = 0; i < 4; ++i) {
        int32_t& v = *kBars[i];
        if (i == 0 || *kBars[i - 1] < 0) {
            // Gathers speed as it leaves: 40, 38, 35, 31, 26, 19, 10, -2 and on to -72. Measuring
            // from 47 gives a bar at rest on 40 a first step of -2.
            v += (v - 47) / 3;
            if (v < kMenuSlideOut)
                v = kMenuSlideOut;
        }
        placeBar(ids[i], v, false);
    }
    return gMenuSlide3 == kMenuSlideOut ? 1 : 0;
}

int32_t menuSlideBars(uint16_t screen, const uint16_t bars[4], int32_t in)
{
    const uint32_t a = menuId(screen, bars[0]), b = menuId(screen, bars[1]), c = menuId(screen, bars[2]),
                   d = menuId(screen, bars[3]);
    return in ? menuSlideIn(a, b, c, d) : menuSlideOut(a, b, c, d);
}

void menuPlaceRowTexts(uint16_t screen, const uint16_t* texts, int rows)
{
    for (int i = 0; i < rows && i < 4; ++i) {
        GuiElement* e = guiFindById(menuId(screen, texts[i]));
        if (!e)
            continue;
        int16_t x, y;
        guiGetPos(e, &x, &y);
        // A bar fully out (-72) puts its text at x 448, and one fully in (40) puts it at x 0.
        guiSetPos(e, int16_t(160 - 4 * *kBars[i]), y);
    }
}

void menuHighlightRows(uint16_t screen, const uint16_t* bars, int barCount, const uint16_t* texts, int rows,
                       int selected)
{
    for (int i = 0; i < barCount; ++i)
        guiSetTint(guiFindById(menuId(screen, bars[i])), 255, 255, 255, i == selected ? 255 : 80);
    for (int i = 0; i < rows; ++i)
        guiSetTextStyle(guiFindById(menuId(screen, texts[i])), i == selected ? 1 : 0);
}

void menuFrameInit()
{
    // Freeing first lets a screen call this again without leaking the sprite it already had.
    menuFrameFree();
    gMenuFrameSprite = qprimCreateSpriteSmall(64, 32, 4, 16);
    if (!gMenuFrameSprite)
        return;
    gFrameId = gMenuFrameSprite->id;
    if (QPrimAsset* picture = qprimLoadAsset(kMenuFramePicture))
        qprimCopyTexture(picture, gMenuFrameSprite);
}

void menuFrameFree()
{
    if (QPrimAsset* s = frameSprite())
        qprimFreeSprite(s);
    gMenuFrameSprite = nullptr;
}

int32_t menuFramePiece(int32_t piece, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t brightness,
                       int32_t full)
{
    if (piece < 0 || piece >= 8)
        return 0;
    int32_t xs[4], ys[4];
    frameCoords(x0, y0, x1, y1, xs, ys);
    return writePiece(kPieces[piece], xs, ys, brightness, full, frameMaterial());
}

void menuDrawFrame(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t brightness, int32_t full)
{
    if (!gLmifOtCursor)
        return;
    int32_t xs[4], ys[4];
    frameCoords(x0, y0, x1, y1, xs, ys);
    const uint32_t material = frameMaterial();
    for (const FramePiece& p : kPieces)
        if (full || !p.fullOnly)
            writePiece(p, xs, ys, brightness, full, material);
    // Steps to the neighbouring entry even if some pieces found no room, so what is drawn next
    // does not share the frame's entry.
    lmifSetOrderTable(gLmifOtCursor - 1);
}
