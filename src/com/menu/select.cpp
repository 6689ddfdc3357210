/*
 * Runs the selection screen as a chain of stages (rider, bike, style, level) for one or two
 * players. The hook counts a tick per update message and runs the function in gFrontendStep, which
 * replaces itself once its work is done, so opening, sliding and leaving spread over many ticks.
 * Accept and back queue a direction that selChangeStage later turns into a new player or stage.
 * Inside a stage two slots alternate: a preview loads the neighbour, the slide step moves both,
 * and a commit updates the index. Drawing reads the same globals, and the choices reach the save
 * profiles at the commit stage.
 */
#include "com/menu/select.h"

#include <cstring>

#include "Qge/QgeMods/qstring.h"
#include "Qge/Com/QglTw/qtwdbg.h"
#include "com/action/comdata.h"
#include "com/menu/frontend.h"
#include "com/menu/gui/guiproc.h"
#include "com/menu/mainmenu.h"
#include "com/menu/menuhelp.h"
#include "com/qge/qprim.h"

#include "com/menu/menutables.inc"

int32_t   gSelStage = kSelLeave;
// Index into the three arrays below; while it is -1 the accessors rider(), bike() and style() fall
// back to player 0.
int32_t   gSelPlayer = -1;
int32_t   gSelRider[2], gSelBike[2], gSelStyle[2];
int32_t   gSelLevel;
uint8_t   gSelBikeCount, gSelStyleCount;
uint8_t   gSelLevelCountGroup;
uint32_t  gSelTickGroup;
// The stage openers and the accept and back messages wait until gSelTickGroup has passed this
// value.
uint32_t  gSelReadyTick;
// The queued stage change, 1 forward or -1 back, and 0 when nothing is queued. The hook carries it
// out during an update, not while handling the button.
int32_t   gSelPending;
uint32_t  gSelFlipTick;
// gSelPage is the slot at rest, or the outgoing one during a slide; the incoming one is (gSelPage
// + 1) % gSelPages.
int32_t   gSelPage, gSelPages;
int32_t   gSelSlide[3];
// The sign of the pixel movement, opposite to the index change: moving to the next item slides the
// pictures left, so this is -1. Nonzero means a slide is running and blocks left and right.
int32_t   gSelSlideDir;
// gSelExtentA is the pixels moved per slide step and gSelExtentC the whole distance. With 16 and
// 128 a slide takes 8 steps; the level stage's 20 and 240 take 12.
int16_t   gSelExtentA, gSelExtentC;
uint16_t  gSelDimA, gSelDimB;
SelMoveFn gSelPreviewFn, gSelCommitFn;
uint16_t  gCheatRing[kSelCheatRing], gCheatPos;
const uint16_t gSelPicIds[3]  = {0x0D, 0x0E, 0x0F};
const uint16_t gSelTextIds[3] = {0x12, 0x13, 0x14};
const uint16_t gStyleGroups[kSelRiders] = {0xA017, 0xA018, 0xA019, 0xA01A, 0xA01B, 0xA01C,
                                           0xA01D, 0xA01E, 0xA01F, 0xA020, 0xA021, 0xA022};
SelCaption gSelCaption;

namespace {
constexpr uint16_t kRiderTextures = 0x40B6;
constexpr uint16_t kRiderNames    = 222;
constexpr uint16_t kBikeNames     = 234;
constexpr uint32_t kCommonGroup   = 0xE001;
// A multiple of 5, so the tests on gSelTickGroup % 5 keep their rhythm across the wrap: 215999
// gives 4 and the following 0 gives 0.
constexpr uint32_t kTickWrap      = 216000;
constexpr uint16_t kHeaderBars[4] = {0x1F, 0x20, 0x21, 0x22};
constexpr int16_t  kPictureX = 140, kPictureY = 100;
// The clip takes 16 rows where drawing takes 104: pictures drawn this far up
// fill the clip's frame.
constexpr int16_t  kClipToDraw = 104 - 16;
constexpr int      kCaptionLines = 5;
constexpr int      kSelCheats    = 6;  // unlock sequences, each in two alternatives

struct Backdrop {
    uint16_t group, picture;
};
constexpr Backdrop kBackdrops[4] = {{0xA00E, 3}, {0xA010, 5}, {0xA00F, 4}, {0xA006, 9}};

QPrimAsset* gSlotSprite[3];
// The id each sprite had when it was created. slotSprite() compares it to notice a pool entry that
// now belongs to something else.
uint16_t    gSlotSpriteId[3];
// Kept apart from the live position so that placeSlot() can add the slide offset to a fixed origin
// instead of accumulating it.
int16_t     gTextBase[3][2];  // the name texts' places in the screen file
int32_t     gSlotItem[3];     // the item each slot shows
int32_t     gBikeFrame;
bool        gCommitted;

GuiElement* element(uint16_t n) { return guiFindById(menuId(kSelScreen, n)); }
int32_t     clampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
int32_t     playerCount() { return gPlayerCount == 2 ? 2 : 1; }
int32_t&    rider() { return gSelRider[gSelPlayer < 0 ? 0 : gSelPlayer]; }
int32_t&    bike() { return gSelBike[gSelPlayer < 0 ? 0 : gSelPlayer]; }
int32_t&    style() { return gSelStyle[gSelPlayer < 0 ? 0 : gSelPlayer]; }

// A runtime sprite freed by a screen load's flush is zeroed back into the pool.
QPrimAsset* slotSprite(int i)
{
    // A cleared handle or a changed id means the pointer is stale, so it is dropped here. Callers
    // therefore get a live sprite or null, and must handle null.
    QPrimAsset* s = gSlotSprite[i];
    if (s && (!s->handle || s->id != gSlotSpriteId[i]))
        gSlotSprite[i] = s = nullptr;
    return s;
}

void freeSlotSprites()
{
    for (int i = 0; i < 3; ++i) {
        if (QPrimAsset* s = slotSprite(i))
            qprimFreeSprite(s);
        gSlotSprite[i] = nullptr;
    }
}

void makeSlotSprites(uint16_t w, uint16_t h)
{
    // Frees the previous stage's sprites first, because the second player's turn reopens a stage
    // without closeStage() having run.
    freeSlotSprites();
    for (int i = 0; i < 3; ++i) {
        gSlotSprite[i]   = qprimCreateSpriteSmall(w, h, 8, 256);
        gSlotSpriteId[i] = gSlotSprite[i] ? gSlotSprite[i]->id : 0;
    }
}

// A picture into a slot's sprite: as it is, recoloured to a palette row, or grey.
void copyPicture(int slot, uint16_t picture, bool locked, int32_t paletteRow)
{
    QPrimAsset* dst = slotSprite(slot);
    QPrimAsset* src = qprimLoadAsset(picture);
    if (!dst || !src)
        return;
    // Grey wins over the palette, so a locked bike is shown grey even though it has a palette row.
    // A row of -1 asks for the plain copy.
    if (locked)
        qprimReplaceVramGrey(src, dst, 0, 255);
    else if (paletteRow >= 0)
        qprimReplaceVramPalette(src, dst, 0, uint32_t(paletteRow));
    else
        qprimCopyTexture(src, dst);
}

void setName(int slot, uint16_t string)
{
    GuiElement* t = element(gSelTextIds[slot]);
    guiSetText(t, qstringGet(string));
    guiShow(t);
}

void placeSlot(int slot)
{
    // Moves only the name text. The picture gets the same gSelSlide offset in drawPicture(), which
    // keeps the two together.
    GuiElement* t = element(gSelTextIds[slot]);
    guiSetPos(t, int16_t(gTextBase[slot][0] + gSelSlide[slot]), gTextBase[slot][1]);
}

void hideSlot(int slot)
{
    guiHide(element(gSelPicIds[slot]));
    guiHide(element(gSelTextIds[slot]));
}

void showSlot(int slot) { guiShow(element(gSelPicIds[slot])); }

const int32_t* captionRow(const int32_t* row, int32_t columns, int32_t* entries)
{
    // Counts the entries up to the first zero and then includes that zero, which shows as a blank
    // line before the caption repeats. A row 7, 8, 0, 0 gives 3, a full row gives its column
    // count, and an empty row gives 1, so the length is never 0.
    int32_t n = 0;
    while (n < columns && row[n])
        ++n;
    *entries = n < columns ? n + 1 : columns;
    return row;
}

void captionFor(int32_t stage, int32_t item)
{
    int32_t        n    = 0;
    const int32_t* list = nullptr;
    switch (stage) {
    case kSelRider: list = captionRow(kMenuTable_riderCaptions[clampTo(item, 0, 11)], 6, &n); break;
    case kSelBike: list = captionRow(kMenuTable_bikeCaptions[clampTo(item, 0, 4)], 4, &n); break;
    case kSelLevel: list = captionRow(kMenuTable_levelCaptions[clampTo(item, 0, 11)], 3, &n); break;
    // The style stage ends here with no list, which leaves the caption empty.
    default: break;
    }
    selStartCaption(list, n);
    // Speed 0 stops the scrolling, and the fixed offset of 3 sets the resting height.
    if (stage == kSelBike || stage == kSelLevel)  // shown still
        gSelCaption.speed = 0, gSelCaption.offset = 3;
}

// One item into a slot, by stage.
void loadItem(int slot, int32_t item)
{
    // Recorded because the stats and career drawing look up which item a slot holds while the
    // index still names the old one.
    gSlotItem[slot] = item;
    const int32_t r = clampTo(rider(), 0, 11);
    switch (gSelStage) {
    case kSelRider:
        copyPicture(slot, uint16_t(kRiderTextures + item), false, -1);
        setName(slot, uint16_t(kRiderNames + item));
        break;
    case kSelBike: {
        // The count is also the first locked index: with 3 bikes unlocked, items 0 to 2 are in
        // colour and 3 onwards are grey.
        const bool locked = item >= gSelBikeCount;
        copyPicture(slot, uint16_t(kMenuTable_bikeTextures[r][item]), locked, kMenuTable_bikePalettes[r][item]);
        // Names lie five to a rider after kBikeNames, so rider 2 with bike 3 uses string 234 + 10
        // + 3 = 247.
        setName(slot, locked ? kSelLocked : uint16_t(kBikeNames + 5 * r + item));
        break;
    }
    case kSelStyle: {
        const bool locked = item >= gSelStyleCount;
        copyPicture(slot, uint16_t(kMenuTable_styleTextures[r][item]), locked, -1);
        setName(slot, locked ? kSelLocked : uint16_t(kMenuTable_styleNames[0][item]));
        break;
    }
    case kSelLevel: {
        const bool locked = item >= gSelLevelCountGroup;
        copyPicture(slot, uint16_t(kMenuTable_levelTextures[0][item]), locked, -1);
        setName(slot, locked ? kSelLocked : uint16_t(kMenuTable_levelNames[0][item]));
        break;
    }
    default: break;
    }
    showSlot(slot);
    placeSlot(slot);
}

int32_t currentItem()
{
    switch (gSelStage) {
    case kSelRider: return rider();
    case kSelBike: return bike();
    case kSelStyle: return style();
    case kSelLevel: return gSelLevel;
    default: return 0;
    }
}

// The carousel's move: the neighbour slot gets the item at current + d and
// slides in from d widths away; 0 shows the current item in place.
void carouselMove(int32_t d, int32_t item)
{
    if (d == 0) {
        // Clears the offsets and hides the slots before loading, so nothing from an earlier slide
        // or player stays on screen.
        for (int i = 0; i < 3; ++i)
            gSelSlide[i] = 0, hideSlot(i);
        loadItem(gSelPage, item);
        captionFor(gSelStage, item);
        return;
    }
    const int next = (gSelPage + 1) % gSelPages;
    gSelSlide[gSelPage] = 0;
    // For d = 1 with a width of 128 the neighbour starts at +128 and travels left to 0, while the
    // current picture goes from 0 to -128.
    gSelSlide[next]     = d * gSelExtentC;
    loadItem(next, item);
    gSelSlideDir = -d;
    ++gSelTickGroup;
    // From here selSlideStep() runs in each update until it puts the step back. On the bike stage
    // this also suspends the frame animation.
    gFrontendStep = selSlideStep;
    menuSound(kMenuSoundMove);
}

void openStage(uint32_t group, int16_t speed, int16_t distance, uint16_t w, uint16_t h, SelMoveFn preview,
               SelMoveFn commit)
{
    // The group of the last stage is released before the new one loads, since both use slot 3.
    qprimFreeGroup(3);
    qprimLoadGroup(3, group);
    gSelExtentA = speed, gSelExtentC = distance;
    gSelDimA = w, gSelDimB = h;
    gSelPreviewFn = preview, gSelCommitFn = commit;
    gSelPage = 0, gSelPages = 2, gSelSlideDir = 0;
    // A 180-row picture gets a 184-row sprite, but gSelDimB stays 180, so the clip still shows 180
    // rows.
    makeSlotSprites(w, h == 180 ? 184 : h);
}

// True means not yet: an opener returns at once and, still being gFrontendStep, is called again on
// the next tick.
bool waitReady() { return gSelTickGroup <= gSelReadyTick; }

void closeStage()
{
    qprimFreeGroup(3);
    freeSlotSprites();
    for (int i = 0; i < 3; ++i)
        hideSlot(i);
    // With no preview function the hook ignores left and right until the next stage has opened.
    gSelPreviewFn = gSelCommitFn = nullptr;
}

void headerOut()
{
    if (menuSlideBars(kSelScreen, kHeaderBars, 0))
        gFrontendStep = selScreenLeave;
}

bool cheatMatches(const int32_t* pattern)
{
    // Tries every ring position as the start and compares round the end, so it does not matter
    // where in the ring a sequence began.
    for (int start = 0; start < kSelCheatRing; ++start) {
        if (gCheatRing[start] != pattern[0])
            continue;
        bool all = true;
        // A zero in the pattern matches anything, which lets sequences shorter than the ring be
        // padded with zeros.
        for (int k = 0; k < kSelCheatRing && all; ++k)
            all = !pattern[k] || gCheatRing[(start + k) % kSelCheatRing] == pattern[k];
        if (all)
            return true;
    }
    return false;
}

bool sequenceTyped(int s)
{
    return cheatMatches(kMenuTable_cheatPatterns[2 * s]) || cheatMatches(kMenuTable_cheatPatterns[2 * s + 1]);
}

void drawSprite(QPrimAsset* sprite, uint16_t frame, int32_t x, int32_t y)
{
    if (!sprite)
        return;
    qprimSetPicture(sprite);
    qprimDrawSprite(frame, x, y);
}

void fullClip() { qprimSetClip(0, 0, 639, 479); }

// One caption line: "#b" or "#Y" starts the left part (style 0 or 1), "#B"
// or "#y" the right part, drawn right after the left.
void drawCaptionLine(QPrimAsset* font, const char* text, int32_t y)
{
    char    part[2][200] = {};
    int32_t styles[2] = {0, 0};
    int     side = 0;
    size_t  n[2] = {0, 0};
    for (const char* p = text; *p; ++p) {
        // The test of p[1] is needed because strchr also finds the terminating zero; without it a
        // '#' at the end of the text would be taken for a marker and the loop would step past the
        // end. A '#' before any other character is drawn as text.
        if (p[0] == '#' && p[1] && std::strchr("bYBy", p[1])) {
            side      = (p[1] == 'b' || p[1] == 'Y') ? 0 : 1;
            styles[side] = (p[1] == 'Y' || p[1] == 'y') ? 1 : 0;
            ++p;
            continue;
        }
        // Keeps the last byte of each buffer zero; characters beyond 199 in a part are dropped.
        if (n[side] + 1 < sizeof part[side])
            part[side][n[side]++] = *p;
    }
    qprimSetFont(font);
    qprimSet(23, uint32_t(styles[0]));
    qprimDrawText(part[0], 130, y);
    if (n[1]) {
        qprimSet(23, uint32_t(styles[1]));
        qprimDrawText(part[1], 130 + qprimTextWidth(font, part[0]), y);
    }
    // Style 0 is restored so that text drawn later does not inherit this line's style.
    qprimSet(23, 0);
}

void drawCaption(GuiElement* e)
{
    SelCaption& c = gSelCaption;
    // Returning here also stops the hold and delay counters, so time spent sliding or changing
    // stage does not count towards them.
    if (!c.list || (gFrontendStep && gFrontendStep != selBikeIdle))
        return;
    const bool fifth = gSelTickGroup % 5 == 0;
    // the delay counts from the caption's start, through the hold
    const bool waiting = c.delay > 0;
    if (waiting)
        --c.delay;
    // The hold drops by one every fifth tick and nothing is drawn until it reaches 0, so a new
    // caption appears after up to 20 ticks.
    if (c.hold > 0) {
        if (fifth && --c.hold == 0)
            c.filled = true;
        if (c.hold > 0)
            return;
    }
    // One step of the offset every 5 ticks and 20 steps to a line, so at speed 1 a new line comes
    // to the top every 100 ticks.
    if (!waiting && fifth) {
        c.offset += c.speed;
        if (c.offset > 19) {
            c.offset = 0;
            c.first  = (c.first + 1) % c.length;
        }
    }
    qprimSetClip(130, 326, 500, 394);
    // Draws one line more than kCaptionLines, to fill the gap that opens at the bottom as the
    // lines move up. The modulo makes a short list repeat.
    for (int j = 0; j <= kCaptionLines; ++j) {
        const int32_t id = c.list[(c.first + j) % c.length];
        if (id)
            drawCaptionLine(e->font, qstringGet(uint16_t(id)), 208 - c.offset + 20 * j);
    }
    fullClip();
}

void drawCareerIcons(GuiElement* e)
{
    if (gSelStage != kSelRider)
        return;
    // During a slide the icons already belong to the incoming rider, as the index only changes
    // when the slide ends.
    const int32_t r = gSelSlideDir ? gSlotItem[(gSelPage + 1) % gSelPages] : rider();
    const RiderCareerRec& rec = vslSaveOptions.riders[clampTo(r, 0, 11)];
    // The second row of icons is read by byte offset from the start of the record, so a change to
    // the layout of RiderCareerRec moves what is drawn here.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&rec);
    for (int i = 0; i < 6; ++i) {
        const GoalInfo& g = rec.goals[i];
        uint16_t frame = g.spare > 2 ? 2 : g.spare;
        if (frame == 2 && g.set == 4)
            frame = 3;
        drawSprite(e->sprite, frame, e->x + 17 * i, e->y);
        drawSprite(e->sprite, bytes[241 + i], e->x + 17 * i, e->y + 50);
    }
}

void drawCallouts(GuiElement* e)
{
    // Shown only for an unlocked style at rest, since the lines point at places on a picture that
    // must not be moving.
    if (gSelStage != kSelStyle || gFrontendStep || style() >= gSelStyleCount)
        return;
    const int32_t* c = kMenuTable_styleCallouts[clampTo(style(), 0, 4)];
    // A callout is a start and an end point relative to the element; four zeros mark an unused
    // one.
    for (int k = 0; k < 4; ++k)
        if (c[4 * k] || c[4 * k + 1] || c[4 * k + 2] || c[4 * k + 3])
            qprimDrawLine(e->x + c[4 * k], e->y + c[4 * k + 1], e->x + c[4 * k + 2], e->y + c[4 * k + 3]);
    const int32_t* icons = kMenuTable_styleIcons[clampTo(style(), 0, 4)];
    for (int k = 0; k < 8; ++k)
        if (icons[k] != 0xFFFF)
            drawSprite(e->sprite, uint16_t(icons[k]), e->x + kMenuTable_styleIconPlaces[k][0],
                       e->y + kMenuTable_styleIconPlaces[k][1]);
}

void drawStats(GuiElement* e)
{
    if (gSelStage < kSelRider || gSelStage > kSelLevel)
        return;
    const int32_t r = gSelStage == kSelRider && gSelSlideDir ? gSlotItem[(gSelPage + 1) % gSelPages] : rider();
    const int32_t* w = kMenuTable_statWidths[clampTo(r, 0, 11)];
    // Uses the slot at rest, so the bike's extra stays that of the outgoing bike until the slide
    // ends. Other stages get -1 and show the rider's widths alone.
    const int32_t  b = gSelStage == kSelBike ? clampTo(gSlotItem[gSelPage], 0, 4) : -1;
    for (int k = 0; k < 4; ++k) {
        // The bar is one sprite cropped by the clip. With a width of 5 the rider's part runs from
        // 380 to 420, and a bike value of 2 adds a second piece from 420 to 436.
        const int32_t y = e->y + 25 * k, right = 380 + 8 * w[k];
        qprimSetClip(380, int16_t(y), int16_t(right), int16_t(y + 25));
        drawSprite(e->sprite, 0, 380, y);
        if (b >= 0 && kMenuTable_bikeStats[b][k]) {
            qprimSetClip(int16_t(right), int16_t(y), int16_t(right + 8 * kMenuTable_bikeStats[b][k]), int16_t(y + 25));
            qprimSet(14, 1);
            drawSprite(e->sprite, 0, right, y);
            qprimSet(14, 0);
        }
    }
    fullClip();
}

void drawPicture(int slot)
{
    QPrimAsset* s = slotSprite(slot);
    if (!s || !guiIsVisible(element(gSelPicIds[slot])))
        return;
    // The clip stays in place while the sprite moves by gSelSlide, so pictures enter and leave at
    // the frame's edges.
    qprimSetClip(kPictureX, kPictureY, int16_t(kPictureX + gSelDimA), int16_t(kPictureY + gSelDimB));
    drawSprite(s, 0, kPictureX + gSelSlide[slot], kPictureY - kClipToDraw);
    fullClip();
}
}  // namespace

// The lower bound of 1 keeps the wrap count in the rider stage from being zero. The bike, style
// and level counts may be 0, which leaves everything there locked.
int32_t selRidersUnlocked() { return clampTo(vslSaveOptions.ridersUnlocked, 1, kSelRiders); }
int32_t selBikesUnlocked(int32_t r) { return clampTo(vslSaveOptions.riders[clampTo(r, 0, 11)].bikes, 0, kSelBikes); }
int32_t selStylesUnlocked(int32_t r) { return clampTo(vslSaveOptions.riders[clampTo(r, 0, 11)].looks, 0, kSelStyles); }
int32_t selLevelsUnlocked(int32_t r) { return clampTo(vslSaveOptions.riders[clampTo(r, 0, 11)].levels, 0, kSelLevels); }

void selScreenOpen()
{
    guiDestroyAll();
    const Backdrop& b = kBackdrops[gGameModeSel < 4 ? gGameModeSel : 0];
    guiLoadBackdrop(b.group, b.picture);
    qprimFreeGroup(2);
    qprimLoadGroup(2, kCommonGroup);
    guiRequestScreen(kSelScreen, selScreenHook);
    gFrontendStep = selScreenLayout;
}

void selScreenLayout()
{
    // On a resume the choices come from the saved profiles, clamped so that a stored value out of
    // range cannot index past the tables.
    if (gSelResume) {
        for (int p = 0; p < 2; ++p) {
            gSelRider[p] = clampTo(vslSaveProfiles[p].rider, 0, kSelRiders - 1);
            gSelBike[p]  = clampTo(vslSaveProfiles[p].bike, 0, kSelBikes - 1);
            gSelStyle[p] = clampTo(vslSaveProfiles[p].look, 0, kSelStyles - 1);
        }
        gSelLevel = clampTo(gSelLevelSetting, 0, kSelLevels - 1);
    } else {
        std::memset(gSelRider, 0, sizeof gSelRider);
        std::memset(gSelBike, 0, sizeof gSelBike);
        std::memset(gSelStyle, 0, sizeof gSelStyle);
        gSelLevel = 0;
    }
    std::memset(gCheatRing, 0, sizeof gCheatRing);
    gCheatPos = 0;
    gSelTickGroup = gSelReadyTick = gSelFlipTick = 0;
    std::memset(gSelSlide, 0, sizeof gSelSlide);
    gSelSlideDir = 0, gSelPending = 0;
    gSelStage = kSelLeave, gSelPlayer = -1;
    gSelPreviewFn = gSelCommitFn = nullptr;
    gCommitted = false;
    selStartCaption(nullptr, 0);
    for (int32_t i = 0; i < gGuiElementCount; ++i) {
        GuiElement* e = gGuiSorted[i];
        // Puts the draw hook on the elements of this screen alone; others that are loaded keep
        // their own.
        if (e->id >> 16 == kSelScreen)
            e->hook = selScreenDraw;
    }
    for (int i = 0; i < 3; ++i) {
        int16_t x = 0, y = 0;
        // Must be read before any slide has moved the texts, or the shifted position would become
        // the origin.
        guiGetPos(element(gSelTextIds[i]), &x, &y);
        gTextBase[i][0] = x, gTextBase[i][1] = y;
        hideSlot(i);
    }
    // Only forgets the pointers and frees nothing.
    for (QPrimAsset*& s : gSlotSprite)
        s = nullptr;
    menuFrameInit();
    menuSlideReset();
    gFrontendStep = selIntroStep;
}

void selIntroStep()
{
    if (!menuSlideBars(kSelScreen, kHeaderBars, 1))
        return;
    // The resume value counts stages to skip: 0 opens the riders and 3 gives a step of 4, which
    // from -1 lands on the levels. Anything outside 1 to 3 starts at the riders.
    const int32_t resume = gSelResume >= 1 && gSelResume <= 3 ? gSelResume : 0;
    gFrontendStep = nullptr;
    selChangeStage(resume + 1);
    // Cleared after use so that the next visit starts from the beginning; selScreenLayout() has
    // read it by then.
    gSelResume = 0;
}

void selChangeStage(int32_t d)
{
    static void (*const kClose[4])() = {selRiderClose, selBikeClose, selStyleClose, selLevelClose};
    static void (*const kOpen[6])() = {selScreenLeave, selRiderOpen, selBikeOpen,
                                       selStyleOpen,   selLevelOpen, selCommitSetup};
    selStartCaption(nullptr, 0);
    gSelReadyTick = gSelTickGroup + 2;
    const int32_t count  = playerCount();
    const int32_t moved  = gSelPlayer + d;
    const int32_t player = menuWrap(moved, count);
    // The stage changes when the player index runs past either end. With two players, accept goes
    // from player 0 to 1 within the stage, and the next accept wraps to 0 and moves on; going back
    // wraps from 0 to 1.
    const bool    wrapped = d > 0 ? player == 0 || moved >= count : player == count - 1;
    // Closes before gSelStage changes, as the table is indexed by the stage being left. The level
    // is chosen once for both players, so it is left whichever player is current.
    if (gSelStage >= kSelRider && gSelStage <= kSelLevel && (gSelStage == kSelLevel || wrapped))
        kClose[gSelStage]();
    const bool level = gSelStage == kSelLevel;
    gSelPlayer = player;
    if (level || wrapped)
        gSelStage = clampTo(gSelStage + d, kSelLeave, kSelCommit);
    if (count > 1) {
        char line[64];
        menuFormatNumber(line, sizeof line, qstringGet(kSelPlayerOf), gSelPlayer + 1);
        guiSetText(element(0x10), line);
    }
    // The table starts with the leave entry at stage -1, hence the + 1.
    gFrontendStep = kOpen[gSelStage + 1];
    // one screen holds every stage: the log tells them apart
    gQdebugPrint("SELECT: stage %d\n", int(gSelStage));
}

int32_t selScreenHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    const bool idle = !gFrontendStep || gFrontendStep == selBikeIdle;
    switch (message) {
    // These messages are swallowed before the default branch and so never enter the cheat ring.
    case 43: case 44: case 45: case 46: case 48: case 50: case 52: case 53: case 54: case 55: return 1;
    case kGuiMsgAccept2:
    case kGuiMsgStart2: menuSound(kMenuSoundRefuse); return 1;
    case kGuiMsgUpdateAll:
        if (++gSelTickGroup >= kTickWrap) {
            gSelTickGroup = 0;
            // the caption starts again from its top; a still one stays still
            SelCaption& c = gSelCaption;
            c.first = 0, c.hold = 4, c.delay = 180, c.filled = false;
            if (c.speed)
                c.offset = 0;
        }
        if (gFrontendStep)
            gFrontendStep();
        // Waits for more than two ticks after the last slide ended before changing stage. The
        // value is cleared first, so one press gives one change.
        if (gSelPending && gSelTickGroup > gSelFlipTick + 2) {
            const int32_t d = gSelPending;
            gSelPending     = 0;
            selChangeStage(d);
        }
        return guiDefaultHookProc(message, element, a, b);
    case kGuiMsgLeft:
    case kGuiMsgRight:
        // Presses during a slide are dropped altogether and not recorded for the cheat sequences
        // either.
        if (gSelSlideDir || !gSelPreviewFn)
            return 1;
        // The preview runs first, so by the time a completed sequence is handled a slide may
        // already have begun.
        gSelPreviewFn(message == kGuiMsgLeft ? -1 : 1);
        selCheatInput(message);
        return 1;
    case kGuiMsgAccept:
    case kGuiMsgStart: {
        if (!idle || gSelTickGroup <= gSelReadyTick || gSelStage < kSelRider || gSelStage > kSelLevel)
            return 1;
        const int32_t counts[4] = {kSelRiders, gSelBikeCount, gSelStyleCount, gSelLevelCountGroup};
        // A locked item can be looked at but not accepted. Riders are checked against the full
        // number, because their carousel offers only unlocked ones.
        if (currentItem() < counts[gSelStage]) {
            gSelPending = 1;
            menuSound(kMenuSoundAccept);
        } else {
            menuSound(kMenuSoundRefuse);
        }
        return 1;
    }
    case kGuiMsgBack:
        if (idle && gSelTickGroup > gSelReadyTick && gSelStage >= kSelRider && gSelStage <= kSelLevel) {
            gSelPending = -1;
            menuSound(kMenuSoundAccept);
        }
        return 1;
    default:
        if (message >= 22 && message <= 55) {
            selCheatInput(message);
            return 1;
        }
        return guiDefaultHookProc(message, element, a, b);
    }
}

int32_t selScreenDraw(uint32_t message, GuiElement* e, uintptr_t a, uintptr_t b)
{
    if (message == kGuiMsgDraw && !(e->flags & kGuiHidden)) {
        switch (e->id & 0xFFFF) {
        case 0x01: drawCareerIcons(e); return 1;
        case 0x04:
        case 0x05: drawCallouts(e); return 1;
        case 0x0D: drawPicture(0); return 1;
        case 0x0E: drawPicture(1); return 1;
        case 0x0F: drawPicture(2); return 1;
        case 0x15:
            // round the clipped pictures, in packet rows (the clip's plus 16)
            menuDrawFrame(kPictureX - 16, kPictureY + 16 + 16, kPictureX + gSelDimA + 16,
                          kPictureY + 16 + gSelDimB + 32, 128, 1);
            return 1;
        case 0x16:
            // The marker moves 84 pixels per stage, so the style stage (2) is framed from e->x +
            // 168 to e->x + 252.
            if (gSelStage >= kSelRider && gSelStage <= kSelLevel)
                menuDrawFrame(e->x + 84 * gSelStage, e->y + 104, e->x + 84 * gSelStage + 84, e->y + 104 + 48,
                              uint8_t(gGuiPulse), 1);
            return 1;
        case 0x17: drawCaption(e); return 1;
        case 0x1E: drawStats(e); return 1;
        default: break;
        }
    }
    // Hidden elements, other messages and ids without a case above go to the element's own
    // procedure.
    return e->proc ? e->proc(message, e, a, b) : 0;
}

void selRiderOpen()
{
    if (waitReady())
        return;
    openStage(0xE004, 16, 128, 128, 192, selRiderPreview, selRiderCommit);
    // Brings a resumed rider that is no longer within the unlocked number back into range.
    rider() = menuWrap(rider(), selRidersUnlocked());
    gFrontendStep = nullptr;
    selRiderPreview(0);
}

void selBikeOpen()
{
    if (waitReady())
        return;
    openStage(0xE002, 16, 128, 128, 128, selBikePreview, selBikeCommit);
    gSelBikeCount = uint8_t(selBikesUnlocked(rider()));
    // Falls back to the last unlocked bike, or to 0 when none is unlocked.
    if (bike() >= gSelBikeCount)
        bike() = gSelBikeCount ? gSelBikeCount - 1 : 0;
    gBikeFrame    = 0;
    gFrontendStep = selBikeIdle;
    selBikePreview(0);
}

void selStyleOpen()
{
    if (waitReady())
        return;
    // Swaps the top digit of the rider's group for E: 0xA017 becomes 0xE017.
    const uint32_t group = 0xE000 | (gStyleGroups[clampTo(rider(), 0, 11)] & 0x0FFF);
    openStage(group, 16, 128, 128, 192, selStylePreview, selStyleCommit);
    gSelStyleCount = uint8_t(selStylesUnlocked(rider()));
    // Starts on the highest unlocked style each time, so a style restored by a resume is replaced
    // when this stage opens.
    style()        = gSelStyleCount ? gSelStyleCount - 1 : 0;
    gFrontendStep  = nullptr;
    selStylePreview(0);
}

void selLevelOpen()
{
    if (waitReady())
        return;
    openStage(0xE003, 20, 240, 240, 180, selLevelPreview, selLevelCommit);
    gSelLevelCountGroup = uint8_t(selLevelsUnlocked(rider()));
    gSelLevel           = clampTo(gSelLevel, 0, kSelLevels - 1);
    gFrontendStep       = nullptr;
    selLevelPreview(0);
}

void selCommitSetup()
{
    if (waitReady())
        return;
    if (!gCommitted) {
        // Writes both profiles even in a one-player game; the second then gets the values set up
        // in selScreenLayout().
        for (int p = 0; p < 2; ++p) {
            vslSaveProfiles[p].rider = uint8_t(gSelRider[p]);
            vslSaveProfiles[p].look  = uint8_t(gSelStyle[p]);
            vslSaveProfiles[p].bike  = uint8_t(gSelBike[p]);
        }
        gSelLevelSetting = gSelLevel;
        gCommitted       = true;
    }
    gFrontendStep = headerOut;
}

void selScreenLeave()
{
    if (waitReady())
        return;
    freeSlotSprites();
    menuFrameFree();
    qprimFreeGroup(2);
    qprimFreeGroup(3);
    guiDestroyAll();
    // Cleared before the calls below, so a step that one of them installs is not overwritten.
    gFrontendStep = nullptr;
    if (gSelStage == kSelCommit)
        vslMenuRequestExit(0);
    else
        mainMenuInit(1);
}

void selRiderClose() { closeStage(); }
void selBikeClose() { closeStage(); }
void selStyleClose() { closeStage(); }
void selLevelClose() { closeStage(); }

void selRiderPreview(int32_t d)
{
    carouselMove(d, menuWrap(rider() + d, selRidersUnlocked()));
}

void selBikePreview(int32_t d)
{
    const int32_t item = bike() + d;
    // Four bikes can be viewed whether unlocked or not, but the fifth only once five are unlocked.
    // With a count of 3, item 3 shows grey and item 4 is refused.
    const int32_t last = gSelBikeCount > 4 ? gSelBikeCount : 4;
    if (item < 0 || item >= last) {
        menuSound(kMenuSoundRefuse);
        return;
    }
    carouselMove(d, item);
}

void selStylePreview(int32_t d)
{
    const int32_t item = style() + d;
    if (item < 0 || item >= kSelStyles) {
        menuSound(kMenuSoundRefuse);
        return;
    }
    carouselMove(d, item);
}

void selLevelPreview(int32_t d)
{
    const int32_t item = gSelLevel + d;
    if (item < 0 || item >= kSelLevels) {
        menuSound(kMenuSoundRefuse);
        return;
    }
    carouselMove(d, item);
}

namespace {
// After a move: the index follows, the slot that left goes, the caption starts.
void afterMove(int32_t& index, int32_t d, int32_t wrap)
{
    // A wrap of 0 means no wrapping; the preview has already refused a move past the end.
    index = wrap ? menuWrap(index + d, wrap) : index + d;
    // The page has already flipped, so the slot before it is the one that slid out.
    const int left = (gSelPage + gSelPages - 1) % gSelPages;
    hideSlot(left);
    captionFor(gSelStage, index);
}
}  // namespace

void selRiderCommit(int32_t d) { afterMove(rider(), d, selRidersUnlocked()); }
void selBikeCommit(int32_t d)
{
    afterMove(bike(), d, 0);
    // The slide step has just cleared gFrontendStep; without this line the bike would stop
    // animating after the first move.
    gFrontendStep = selBikeIdle;
}
void selStyleCommit(int32_t d) { afterMove(style(), d, 0); }
void selLevelCommit(int32_t d) { afterMove(gSelLevel, d, 0); }

void selSlideStep()
{
    const int next = (gSelPage + 1) % gSelPages;
    const int moving[2] = {gSelPage, next};
    for (int i : moving) {
        gSelSlide[i] += gSelSlideDir * gSelExtentA;
        placeSlot(i);
    }
    // The outgoing slot started at 0, so reaching the full distance on either side ends the slide.
    if (gSelSlide[gSelPage] <= -gSelExtentC || gSelSlide[gSelPage] >= gSelExtentC) {
        const int32_t d = -gSelSlideDir;
        gSelSlide[next] = 0;
        placeSlot(next);
        gSelPage      = next;
        gSelSlideDir  = 0;
        gSelFlipTick  = gSelTickGroup;
        // Cleared before the commit, because selBikeCommit() installs its own step.
        gFrontendStep = nullptr;
        if (gSelCommitFn)
            gSelCommitFn(d);
    }
}

void selBikeIdle()
{
    // Advances one frame every 5 ticks, so the 32 frames repeat after 160 ticks.
    if (gSelTickGroup % 5 != 2)
        return;
    gBikeFrame = (gBikeFrame + 1) % 32;
    const int32_t r = clampTo(rider(), 0, 11), b = clampTo(bike(), 0, 4);
    // The frames are shared by all bikes; the palette row or the grey copy tells them apart, and
    // both are worked out afresh for each frame.
    copyPicture(gSelPage, uint16_t(kSelBikeFrames + gBikeFrame), bike() >= gSelBikeCount,
                kMenuTable_bikePalettes[r][b]);
}

namespace {
// the stage each sequence's unlock belongs to; the sixth's is past them all
const int32_t kCheatStage[kSelCheats] = {kSelRider, kSelRider, kSelBike, kSelStyle, kSelLevel, kSelCommit};

// One stage's unlock, in sequence order; false when it does not apply.
bool cheatUnlock(int sequence, bool* sound)
{
    RiderCareerRec& rec = vslSaveOptions.riders[clampTo(rider(), 0, 11)];
    switch (sequence) {
    case 0:
        if (gSelStage != kSelRider || selRidersUnlocked() > 10)
            return false;
        vslSaveOptions.ridersUnlocked = 11;
        return true;
    case 1:
        // The first unlock is the precondition for this one, as it needs at least 11 riders.
        if (gSelStage != kSelRider || selRidersUnlocked() < 11)
            return false;
        vslSaveOptions.ridersUnlocked = 12;
        *sound                        = false;
        return true;
    case 2:
        if (gSelStage != kSelBike || rec.bikes >= kSelBikes)
            return false;
        rec.bikes     = kSelBikes;
        gSelBikeCount = kSelBikes;
        // Reloads the slot so that its name stops reading as locked. During a slide it is skipped,
        // as gSelPage is then the outgoing slot.
        if (!gSelSlideDir)
            loadItem(gSelPage, bike());
        return true;
    case 3:
        if (gSelStage != kSelStyle || rec.looks >= kSelStyles)
            return false;
        rec.looks      = kSelStyles;
        // The accept check reads this copy of the count, not the record, so both must change
        // together.
        gSelStyleCount = kSelStyles;
        return true;
    case 4:
        if (gSelStage != kSelLevel || rec.levels >= kSelLevels)
            return false;
        rec.levels          = kSelLevels;
        gSelLevelCountGroup = kSelLevels;
        return true;
    default: return false;  // the sixth unlocks nothing
    }
}
}  // namespace

void selCheatInput(uint32_t message)
{
    gCheatRing[gCheatPos] = uint16_t(message);
    gCheatPos             = uint16_t((gCheatPos + 1) % kSelCheatRing);
    int typed = 0;
    // Ends at kSelCheats when nothing matches, and the loop below then does not run.
    while (typed < kSelCheats && !sequenceTyped(typed))
        ++typed;
    // a sequence whose own unlock does not apply tries the later stages' in
    // turn; the rider stage's other one is not later, so the first typed twice
    // is no twelfth rider
    bool sound = true;
    for (int u = typed; u < kSelCheats; ++u) {
        // The first sequence typed on the bike stage fails its own unlock, skips the second
        // because both belong to the riders, and reaches the bikes' unlock at index 2.
        if (u != typed && kCheatStage[u] <= kCheatStage[typed])
            continue;
        if (!cheatUnlock(u, &sound))
            continue;
        if (sound) {
            menuSound(kMenuSoundAccept);
            // Emptied so that the same presses do not match again at the next message. The silent
            // unlock leaves the ring as it is.
            std::memset(gCheatRing, 0, sizeof gCheatRing);
            gCheatPos = 0;
        }
        return;
    }
}

void selStartCaption(const int32_t* list, int32_t entries)
{
    gSelCaption = {};
    // An empty list becomes null, which drawCaption() tests before it divides by the length.
    gSelCaption.list   = entries > 0 ? list : nullptr;
    gSelCaption.length = entries;
    gSelCaption.speed  = 1;
    gSelCaption.hold   = 4;
    gSelCaption.delay  = 180;
}
