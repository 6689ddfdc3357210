// Screen files: a "SCRN" header, one "EDEF" record per element and a pool of
// texts, each screen with its art group in the interface-art library.
#include <cstddef>
#include <cstring>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "com/menu/gui/gui.h"
#include "com/menu/gui/guiint.h"
#include "com/menu/gui/guiproc.h"
#include "platform/vsllog.h"

// The pointer itself is kept, so a name given to guiSetAssetFile must live as long as it is in
// use.
const char* gGuiAssetFile = "intart.qal";

namespace {
#pragma pack(push, 1)
// The start of a screen record as stored. Packing keeps it at 43 bytes; with normal alignment it
// would be padded to 44, and the size check and the copy in guiBuildScreen would both ask for a
// byte too many.
struct GuiScreenDef {
    char     magic[4];
    uint8_t  unread0[8];
    uint16_t backdrop;  // 0: keep the current one
    uint16_t unread1;
    // Signed: zero or a negative count builds no elements.
    int32_t  count;
    // Byte offset from the start of the record; the element records follow one another from there
    // without gaps.
    uint32_t firstDef;
    uint32_t unread2;
    // Byte offset of the text pool; the text offsets in the element records are added to it.
    uint32_t pool;
    uint16_t focusFont;
    uint8_t  focusRgb[3];
    uint8_t  unread3;
    uint16_t normalFont;
    uint8_t  normalRgb[3];
};

// One element as stored, 212 bytes. Sprite and font ids of 0 mean that the element's setter is not
// called, and several groups of fields count only when a flag asks for them, as buildElement
// shows.
struct GuiElementDef {
    char     magic[4];
    uint32_t id;
    uint8_t  nav[4];
    uint16_t flags;
    uint16_t type;
    uint16_t alpha;
    int16_t  x, y, width, height;
    int16_t  scaleX, scaleY;  // 256 = 1.0
    int16_t  slideX, slideY;
    uint16_t order;
    uint16_t sprite;
    uint16_t frame;
    uint16_t animCount;
    uint16_t animFrames[30];
    uint16_t animDurations[30];
    uint16_t spriteFocused;
    uint16_t animFlags;
    int16_t  spriteDx, spriteDy;
    uint16_t font;
    uint16_t textFlags;
    int16_t  textX, textY;
    uint16_t unread0;
    uint32_t text;  // into the pool; 0 none
    uint8_t  textRgb[3];
    uint8_t  unread1;
    int16_t  textSpacing;
    uint16_t unread2;
    uint16_t toggleFont;
    uint16_t toggleFlags;
    int16_t  toggleX, toggleY;
    uint32_t choices;
    uint8_t  toggleRgb[3];
    uint8_t  unread3;
    int16_t  toggleSpacing;
    uint16_t unread4;
};
#pragma pack(pop)
// These pin both layouts to the stored format, so that a field added, removed or resized stops the
// build instead of shifting all that is read after it.
static_assert(offsetof(GuiScreenDef, backdrop) == 0x0C && offsetof(GuiScreenDef, count) == 0x10);
static_assert(offsetof(GuiScreenDef, firstDef) == 0x14 && offsetof(GuiScreenDef, pool) == 0x1C);
static_assert(offsetof(GuiScreenDef, focusFont) == 0x20 && offsetof(GuiScreenDef, focusRgb) == 0x22);
static_assert(offsetof(GuiScreenDef, normalFont) == 0x26 && offsetof(GuiScreenDef, normalRgb) == 0x28);
static_assert(sizeof(GuiScreenDef) == 0x2B);
static_assert(sizeof(GuiElementDef) == 212);
static_assert(offsetof(GuiElementDef, id) == 0x04 && offsetof(GuiElementDef, nav) == 0x08);
static_assert(offsetof(GuiElementDef, flags) == 0x0C && offsetof(GuiElementDef, type) == 0x0E);
static_assert(offsetof(GuiElementDef, alpha) == 0x10 && offsetof(GuiElementDef, x) == 0x12);
static_assert(offsetof(GuiElementDef, width) == 0x16 && offsetof(GuiElementDef, scaleX) == 0x1A);
static_assert(offsetof(GuiElementDef, slideX) == 0x1E && offsetof(GuiElementDef, order) == 0x22);
static_assert(offsetof(GuiElementDef, sprite) == 0x24 && offsetof(GuiElementDef, frame) == 0x26);
// The lists hold 30 entries of two bytes: 0x2A plus 60 is 0x66 for the durations, and 60 more is
// 0xA2 for the focused sprite.
static_assert(offsetof(GuiElementDef, animCount) == 0x28 && offsetof(GuiElementDef, animFrames) == 0x2A);
static_assert(offsetof(GuiElementDef, animDurations) == 0x66 && offsetof(GuiElementDef, spriteFocused) == 0xA2);
static_assert(offsetof(GuiElementDef, animFlags) == 0xA4 && offsetof(GuiElementDef, spriteDx) == 0xA6);
static_assert(offsetof(GuiElementDef, font) == 0xAA && offsetof(GuiElementDef, textFlags) == 0xAC);
static_assert(offsetof(GuiElementDef, textX) == 0xAE && offsetof(GuiElementDef, text) == 0xB4);
static_assert(offsetof(GuiElementDef, textRgb) == 0xB8 && offsetof(GuiElementDef, textSpacing) == 0xBC);
static_assert(offsetof(GuiElementDef, toggleFont) == 0xC0 && offsetof(GuiElementDef, toggleFlags) == 0xC2);
static_assert(offsetof(GuiElementDef, toggleX) == 0xC4 && offsetof(GuiElementDef, choices) == 0xC8);
static_assert(offsetof(GuiElementDef, toggleRgb) == 0xCC && offsetof(GuiElementDef, toggleSpacing) == 0xD0);

// An art group's id is this plus the low 12 bits of the screen id: screen 0x1234 uses group
// 0xE234. Ids that differ only in the top four bits share a group.
constexpr uint16_t kGroupBase = 0xE000;

uint16_t gBackdropId;  // of the record the backdrop was, to tell when it went

void guiScreenLoadHook() {}

// A pool text that lies, terminated, inside the asset; null otherwise.
const char* poolText(const uint8_t* data, uint32_t bytes, uint32_t pool, uint32_t offset)
{
    if (!offset)
        return nullptr;
    // Added in 64 bits so that a large pool or offset cannot wrap round to a place inside the
    // asset. The pointer returned leads into the asset and must not be used after its release.
    const uint64_t at = uint64_t(pool) + offset;
    if (at >= bytes || !std::memchr(data + at, 0, bytes - at))
        return nullptr;
    return reinterpret_cast<const char*>(data + at);
}

void useBackdrop(QPrimAsset* picture)
{
    // If the loader hands back the record already in use, freeing the old backdrop would free the
    // new one, so that case leaves before the free.
    if (picture == guiBackdropValid())
        return;
    guiBackdropFree();
    gGuiScreen.backdrop = picture;
    // Has to change together with the pointer, because guiBackdropValid drops a backdrop whose id
    // differs from this.
    gBackdropId         = picture ? picture->id : 0;
}

// One record into its element, in the order the fields take effect.
GuiElement* buildElement(const GuiElementDef& d, const uint8_t* data, uint32_t bytes, uint32_t pool)
{
    GuiElement* e = guiCreateElement(d.type, d.order, d.id);
    if (!e)
        return nullptr;
    // The flags are set first; the scale below is applied only when the record's own flags ask for
    // it.
    guiSetFlags(e, d.flags);
    for (int n = 0; n < 4; ++n)
        guiSetNav(e, n, d.nav[n]);
    guiSetSlideStart(e, d.slideX, d.slideY);
    guiSetPos(e, d.x, d.y);
    // 256 stands for 1.0, so a stored 384 becomes 1.5 and 128 becomes 0.5.
    if (d.flags & kGuiScaled)
        guiSetScale(e, float(d.scaleX) / 256.0f, float(d.scaleY) / 256.0f);
    guiSetSize(e, d.width, d.height);
    // Bit 0x02 switches the sprite off: that bit alone is stored, and the record's sprite, offset,
    // frame, animation and alpha are passed over.
    if (d.animFlags & 0x02) {
        guiSetAnimFlags(e, 0x02);
    } else {
        guiSetAnimFlags(e, d.animFlags);
        if (d.sprite)
            guiSetSprite(e, d.sprite);
        if (d.spriteFocused)
            guiSetSpriteFocused(e, d.spriteFocused);
        guiSetSpriteOffset(e, d.spriteDx, d.spriteDy);
        guiSetFrame(e, d.frame);
        if (d.animFlags & kGuiAnimRun)
            guiSetAnimLists(e, d.animCount, d.animFrames, d.animDurations);
        if (d.animFlags & kGuiAnimAlpha)
            guiSetAlpha(e, d.alpha);
    }
    // The same scheme for the text: with bit 0x02 set, font, position, colour and text are not
    // applied.
    if (d.textFlags & 0x02) {
        guiSetTextFlags(e, 0x02);
    } else {
        guiSetTextFlags(e, d.textFlags);
        guiSetTextSpacing(e, d.textSpacing);
        if (d.font)
            guiSetFont(e, d.font);
        guiSetTextPos(e, d.textX, d.textY);
        // An offset that leads outside the asset, or to a text without its terminator, leaves the
        // text unset, and the element is still built.
        if (const char* text = poolText(data, bytes, pool, d.text))
            guiSetText(e, text);
        guiSetTextRgb(e, d.textRgb[0], d.textRgb[1], d.textRgb[2]);
    }
    if (d.type == kGuiToggle && !(d.toggleFlags & 0x02)) {
        guiToggleSetTextFlags(e, d.toggleFlags);
        guiToggleSetSpacing(e, d.toggleSpacing);
        if (d.toggleFont)
            guiToggleSetFont(e, d.toggleFont);
        guiToggleSetTextPos(e, d.toggleX, d.toggleY);
        if (const char* choices = poolText(data, bytes, pool, d.choices))
            guiToggleSetChoices(e, choices);
        guiToggleSetTextRgb(e, d.toggleRgb[0], d.toggleRgb[1], d.toggleRgb[2]);
    } else {
        guiToggleSetTextFlags(e, 0x02);
    }
    return e;
}
}  // namespace

// Returns the name it replaces, so that a caller can put it back later.
const char* guiSetAssetFile(const char* name)
{
    const char* previous = gGuiAssetFile;
    gGuiAssetFile        = name;
    return previous;
}

// The backdrop's record can be freed or reused by the 2-D layer without word to this code. A
// record with no handle, or now carrying another id, counts as gone and the pointer is cleared, so
// the other functions get the backdrop from here before they compare or free it.
QPrimAsset* guiBackdropValid()
{
    QPrimAsset* b = gGuiScreen.backdrop;
    // a freed record is zeroed back into the 2-D layer's pool
    if (b && (!b->handle || b->id != gBackdropId))
        gGuiScreen.backdrop = b = nullptr;
    return b;
}

void guiBackdropFree()
{
    // Going through the check avoids freeing a record that has since been given to another
    // picture.
    if (QPrimAsset* b = guiBackdropValid())
        qprimAssetFree(b);
    gGuiScreen.backdrop = nullptr;
}

void guiSetBackdrop(uint16_t id)
{
    // kept over screen loads, so it is kept over the flush of every load too
    QPrimAsset* picture = qprimLoadPicture(id, 1);
    // A failed load leaves the present backdrop in place.
    if (!picture) {
        gQdebugPrint("GUIMAIN: Error - failed to load backdrop %04.4X\n", unsigned(id));
        return;
    }
    useBackdrop(picture);
}

void guiLoadBackdrop(uint32_t group, uint16_t picture)
{
    const uint32_t groupId = kGroupBase | (group & 0x0FFF);
    QPrimAsset*    made    = qprimLoadGroupPicture(groupId, picture);
    if (!made) {
        gQdebugPrint("GUISFILE: Error - failed to load backdrop %x of group %x\n", unsigned(picture), unsigned(groupId));
        return;
    }
    // The old backdrop goes once the new picture is loaded but before it is retextured. A failed
    // load above therefore keeps the old one, while a failed retexture leaves no backdrop at all.
    guiBackdropFree();
    if (!qprimPictureRetexture(made)) {
        gQdebugPrint("GUISFILE: Error - bad backdrop %x of group %x\n", unsigned(picture), unsigned(groupId));
        qprimAssetFree(made);
    } else {
        useBackdrop(made);
    }
    qmemdmmOptimize();
}

void guiRequestScreen(uint16_t id, GuiProc hook)
{
    gGuiScreenId    = id;
    gGuiDefaultHook = hook;
    // The first screen is loaded on the spot. Once one is up, the request is only noted through
    // the pending flag, and the present screen stays for now; a second request before the reload
    // replaces the id and hook of the first.
    if (!gGuiScreenLoaded) {
        guiLoadScreen();
        return;
    }
    gGuiReloadPending = 1;
    gGuiReloadCount   = 0;
}

namespace {
// A screen that does not load leaves a menu that takes no input: the log
// says which, whatever the debug switches. With no screen's art loaded at
// all, the menu tick waits for it in vain and ends the program.
void screenRefused(uint16_t id, const char* why)
{
    vslLog("gui: screen %04X not loaded (%s); %s\n", unsigned(id), why,
           gGuiAssetsLoaded ? "the menu shows its backdrop only" : "with no screen art loaded the menus cannot go on");
}
}  // namespace

void guiLoadScreen()
{
    // Nothing has been touched at this point, so a call outside menu mode leaves the present
    // screen as it was.
    if (!gGuiModeReady) {
        gQdebugPrint("GUISFILE: Error - loading a screen outside menu mode\n");
        return;
    }
    // what a run's log needs to tell which screens it went through
    gQdebugPrint("GUISFILE: screen %04X\n", unsigned(gGuiScreenId));
    guiScreenLoadHook();
    // The elements point at sprites and fonts of the 2-D layer, so they go before the flush that
    // drops the art.
    guiDestroyAll();
    qprimFlush();
    gGuiScreen.hook = gGuiDefaultHook;
    // Screen id 0 is an empty screen: no art and no elements are loaded, yet the steps at the end
    // still run and it counts as loaded.
    if (gGuiScreenId) {
        if (qprimLoadGroup(1, kGroupBase | (gGuiScreenId & 0x0FFF)) != 0) {
            gQdebugPrint("GUISFILE: Failed to load screen assets\n");
            screenRefused(gGuiScreenId, "its art group is missing or damaged");
            return;
        }
        // Set before the build, so that a refusal from guiBuildScreen already reports that the
        // backdrop can be shown.
        gGuiAssetsLoaded = 1;
        if (guiBuildScreen(gGuiScreenId) != 0) {
            gQdebugPrint("GUIMAIN: Error - failed to load screen\n");
            return;
        }
    }
    for (int32_t i = 0; i < gGuiElementCount; ++i) {
        GuiElement* e = gGuiSorted[i];
        // Elements begin at their slide start offsets. This comes before the broadcast, so
        // handlers of the loaded message find them there.
        e->slideX = e->slideStartX, e->slideY = e->slideStartY;
    }
    gGuiSliding = 1;
    guiBroadcast(kGuiMsgScreenLoaded, nullptr, 0, 0);
    gGuiSkipUpdate   = 1;
    // Reached only when everything above went well; from here on guiRequestScreen defers its
    // loads.
    gGuiScreenLoaded = 1;
}

// Builds the elements of one screen from its record; 0 is success and 1 a failure that has been
// logged. Once the asset is loaded, every way out releases it.
int32_t guiBuildScreen(uint16_t id)
{
    QPrimAsset* asset = qprimLoadScreen(id, 0);
    if (!asset) {
        gQdebugPrint("GUISFILE: Error - failed to load screen %x\n", unsigned(id));
        screenRefused(id, "no screen record in its art");
        return 1;
    }
    const uint8_t* data  = qprimAssetData(asset);
    // A record without data gets a size of 0, so the size test below rejects it before the magic
    // is read.
    const uint32_t bytes = data ? qprimAssetBytes(asset) : 0;
    GuiScreenDef   h{};
    if (bytes < sizeof h || std::memcmp(data, "SCRN", 4) != 0) {
        gQdebugPrint("GUISFILE: Error - bad screen %04.4X\n", unsigned(id));
        screenRefused(id, "its record is not a screen");
        qprimAssetRelease(asset);
        return 1;
    }
    std::memcpy(&h, data, sizeof h);
    // Done before the elements, so a screen refused further down can still have changed the
    // backdrop.
    if (h.backdrop)
        guiSetBackdrop(h.backdrop);
    guiSetFocusFont(h.focusFont);
    guiSetFocusRgb(h.focusRgb[0], h.focusRgb[1], h.focusRgb[2]);
    guiSetNormalFont(h.normalFont);
    guiSetNormalRgb(h.normalRgb[0], h.normalRgb[1], h.normalRgb[2]);
    GuiElement* focus = nullptr;
    for (int32_t i = 0; i < h.count; ++i) {
        // a record past the end of the asset is as bad as one with the wrong magic
        const uint64_t at = uint64_t(h.firstDef) + uint64_t(i) * sizeof(GuiElementDef);
        // The order of the tests matters: the first keeps the subtraction from wrapping, and the
        // second makes sure that a whole record is there before its magic is read. With firstDef
        // at 43, record 2 starts at 43 + 2 * 212 = 467.
        if (at > bytes || bytes - at < sizeof(GuiElementDef) || std::memcmp(data + at, "EDEF", 4) != 0) {
            gQdebugPrint("GUISFILE: Error - bad screen element def %04.4X\n", unsigned(id));
            screenRefused(id, "an element record is damaged or past its end");
            qprimAssetRelease(asset);
            return 1;
        }
        GuiElementDef d;
        // Copied out because the offset comes from the record and need not be aligned for the
        // struct's fields.
        std::memcpy(&d, data + at, sizeof d);
        GuiElement* e = buildElement(d, data, bytes, h.pool);
        if (!e) {
            gQdebugPrint("GUISFILE: Error - failed to allocate element\n");
            screenRefused(id, "more elements than the menus hold");
            qprimAssetRelease(asset);
            return 1;
        }
        // If several elements carry the flag, the last one in the record gets the focus.
        if (d.flags & kGuiFocusOnLoad)
            focus = e;
    }
    // Sent after the loop, so that the focus is taken once and with all the elements in place.
    if (focus)
        guiSend(kGuiMsgTakeFocus, focus, 0, 0);
    qprimAssetRelease(asset);
    return 0;
}
