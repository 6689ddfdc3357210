/*
 * Holds what the high-score and information pages share: loading their strings and picture,
 * sliding their rows, handling their keys and cleaning up. extrasPageOpen records where each row
 * element belongs before moving it, and extrasPageClose puts it back, so the two must be paired.
 * In between, extrasPageHook runs the current step and calls the page's own build function after a
 * level or page change. One set of file-level variables serves both pages, so one page can be open
 * at a time.
 */
#include "com/menu/extraspage.h"

#include <cstring>
#include <initializer_list>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qasset.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/menu/extras.h"
#include "com/menu/frontend.h"
#include "com/menu/gui/guiproc.h"
#include "com/menu/menuhelp.h"
#include "com/qge/LmIF/lmifqres.h"
#include "com/qge/LmIF/qmemdmm.h"
#include "com/qge/qprim.h"
#include "platform/vslcrtfmt.h"

#include "com/menu/menutables.inc"

namespace {
constexpr uint32_t kPageGroup     = 0xE00A;
constexpr int      kPageGroupSlot = 3;
constexpr int      kHiRows = 9, kInfoRows = 5;  // the headline or title, then the rows under it

QDmmHandle  gPageStrings;  // the page's string set, locked while registered
QPrimAsset* gPageSprite;
uint16_t    gPageSpriteId;
int32_t     gPageSlide[kHiRows];
int32_t     gPageRebuild;  // frames before the page is rebuilt; 0 none
bool        gPageIsInfo;

struct PageElement {
    uint16_t n;
    int16_t  x, y;
};
// The high-score page needs 35 places, 3 for the headline and 4 for each of 8 rows; the
// information page needs 5.
PageElement gPageHome[40];
int         gPageHomes;

GuiElement* element(uint16_t n) { return extrasElement(n); }

void remember(uint16_t n)
{
    GuiElement* e = element(n);
    if (!e || gPageHomes >= int(sizeof gPageHome / sizeof gPageHome[0]))
        return;
    PageElement& h = gPageHome[gPageHomes++];
    h.n            = n;
    guiGetPos(e, &h.x, &h.y);
}

// The elements of page row r.
int rowElements(int r, uint16_t out[4])
{
    if (gPageIsInfo) {
        out[0] = r == 0 ? kExtrasPageTitle : uint16_t(kExtrasInfoLine0 + r - 1);
        return 1;
    }
    if (r == 0) {
        out[0] = kExtrasHeadName, out[1] = kExtrasHeadRider, out[2] = kExtrasHeadValue;
        return 3;
    }
    const uint16_t c = uint16_t(r - 1);
    out[0] = uint16_t(kExtrasHiLabel0 + c), out[1] = uint16_t(kExtrasHiName0 + c);
    out[2] = uint16_t(kExtrasHiRider0 + c), out[3] = uint16_t(kExtrasHiValue0 + c);
    return 4;
}

int pageRows() { return gPageIsInfo ? kInfoRows : kHiRows; }

void placePageRows()
{
    // A row at slide 0 stands 470 to the right of its recorded place and at 470 exactly on it.
    // Elements that were not found when the page opened have no entry and are passed over.
    for (int r = 0; r < pageRows(); ++r) {
        uint16_t ids[4];
        const int n = rowElements(r, ids);
        for (int k = 0; k < n; ++k)
            for (int h = 0; h < gPageHomes; ++h)
                if (gPageHome[h].n == ids[k])
                    guiSetPos(element(ids[k]), int16_t(gPageHome[h].x + 470 - gPageSlide[r]), gPageHome[h].y);
    }
}

void freeAssetStrings()
{
    if (!gPageStrings)
        return;
    // This second lock is taken to get the block's address for unregistering. The string tables
    // point into the block, so they must let go of it before it is unlocked for good and freed.
    if (const void* block = qmemdmmLock(gPageStrings)) {
        qstringUnregister(block);
        qmemdmmUnlock(gPageStrings);
    }
    qmemdmmUnlock(gPageStrings);  // the lock taken while registered
    qmemdmmFree(gPageStrings);
    gPageStrings = 0;
}

QPrimAsset* pageSprite()
{
    QPrimAsset* s = gPageSprite;
    // The sprite may have been freed or its slot given to another since it was made. A missing
    // handle or a changed id shows that, and the pointer is dropped rather than used.
    if (s && (!s->handle || s->id != gPageSpriteId))
        gPageSprite = s = nullptr;
    return s;
}

void copyPicture(int32_t level)
{
    QPrimAsset* s = pageSprite();
    if (!s)
        return;
    // The picture is copied into the page's own sprite, so the element on screen keeps the same
    // sprite while the levels change.
    if (QPrimAsset* picture = qprimLoadAsset(kExtrasPictures[level]))
        qprimCopyTexture(picture, s);
}

void trim(char* s)
{
    size_t n = std::strlen(s);
    while (n && s[n - 1] == ' ')
        s[--n] = 0;
    size_t lead = 0;
    while (s[lead] == ' ')
        ++lead;
    // The regions overlap, hence memmove, and the extra 1 carries the terminator. For two spaces,
    // AB and one space, n is 4 and lead 2, so 3 bytes move.
    std::memmove(s, s + lead, n - lead + 1);
}
}  // namespace

GuiElement* extrasElement(uint16_t n) { return guiFindById(menuId(kExtrasScreen, n)); }
bool        extrasIsInput(uint32_t message) { return message >= kGuiMsgUp && message <= kGuiMsgStart2; }

bool extrasWaited()
{
    if (gExtrasWait > 0) {
        --gExtrasWait;
        return false;
    }
    return true;
}

void extrasSetText(uint16_t n, const char* text)
{
    GuiElement* e = extrasElement(n);
    guiSetText(e, text);
    guiShow(e);
}

void extrasSetName(uint16_t n, const char* name)
{
    char text[kComdataNameBytes + 1];
    // The precision caps the read at kComdataNameBytes, so a name that fills its field needs no
    // terminator.
    crtSnprintf(text, sizeof text, "%.*s", kComdataNameBytes, name);
    GuiElement* e = extrasElement(n);
    guiSetText(e, text);
    guiShow(e);
}

// Without a loaded set the page shows empty lines instead of asking the tables for ids that were
// not registered.
const char* extrasPageString(uint32_t id) { return gPageStrings ? qstringGet(id) : ""; }

void extrasPageOpen(uint32_t strings, bool info)
{
    // Set first, because pageRows and rowElements choose the layout by it.
    gPageIsInfo = info;
    qprimLoadGroup(kPageGroupSlot, kPageGroup);
    // The language is added to the set's number: 32001 with language 2 loads asset 32003.
    gPageStrings = loadAssetStrings(strings + vslSaveOptions.language);
    gPageSprite  = qprimCreateSpriteSmall(166, 128, 8, 256);
    gPageSpriteId = gPageSprite ? gPageSprite->id : 0;
    if (GuiElement* picture = element(kExtrasPicture)) {
        guiSetSpritePtr(picture, pageSprite());
        guiShow(picture);
    }
    // The places are read before placePageRows shifts anything, otherwise the shifted positions
    // would be taken for the real ones.
    gPageHomes = 0;
    for (int r = 0; r < pageRows(); ++r) {
        uint16_t ids[4];
        const int n = rowElements(r, ids);
        for (int k = 0; k < n; ++k)
            remember(ids[k]);
    }
    std::memset(gPageSlide, 0, sizeof gPageSlide);
    placePageRows();
    gPageRebuild = 0;
}

void extrasPageClose()
{
    for (int h = 0; h < gPageHomes; ++h) {
        GuiElement* e = element(gPageHome[h].n);
        // Back to the recorded place, so that the next extrasPageOpen reads the true position and
        // not a slid one.
        guiSetPos(e, gPageHome[h].x, gPageHome[h].y);
        guiHide(e);
    }
    gPageHomes = 0;
    for (uint16_t n : {kExtrasPicture, kExtrasHeader1, kExtrasHeader2})
        guiHide(element(n));
    // The element lets go of the sprite before the sprite is freed below.
    if (GuiElement* picture = element(kExtrasPicture))
        guiSetSpritePtr(picture, nullptr);
    if (QPrimAsset* s = pageSprite())
        qprimFreeSprite(s);
    gPageSprite = nullptr;
    freeAssetStrings();
    qprimFreeGroup(kPageGroupSlot);
    guiSetHook(extrasMenuHook);
    gFrontendStep = extrasMenuLayoutCopy;
}

// Advances the rows one frame, each starting after the one above, and reports when the last has
// arrived.
bool extrasPageSlide(bool in)
{
    const int n = pageRows();
    for (int i = 0; i < n; ++i) {
        int32_t& v = gPageSlide[i];
        if (in) {
            if (i == 0 || gPageSlide[i - 1] > 290) {
                // A sixth of the way to 500 each frame: 83, 152, 210, 258, 298, and past 290 the
                // next row starts. The stop at 470 gives the slide a definite end.
                v += (500 - v) / 6;
                if (v > 470)
                    v = 470;
            }
        } else if (i == 0 || gPageSlide[i - 1] < 420) {
            // Leaving starts slowly, 470, 465, 460, 454, and the next row follows once this one is
            // below 420.
            v += (v - 500) / 6;
            if (v < 0)
                v = 0;
        }
    }
    placePageRows();
    return gPageSlide[n - 1] == (in ? 470 : 0);
}

int32_t extrasPageHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b, void (*build)(), void (*out)(),
                       int32_t levels)
{
    const bool idle = !gFrontendStep;
    switch (message) {
    case kGuiMsgUpdateAll:
        if (gFrontendStep)
            gFrontendStep();
        // A change sets the count to 2, so the page is rebuilt on the second update after it.
        // Another press in between starts the count again, and several quick presses lead to one
        // rebuild.
        if (gPageRebuild && --gPageRebuild == 0)
            build();
        return guiDefaultHookProc(message, element, a, b);
    case kGuiMsgLeft:
    case kGuiMsgRight:
        if (idle) {
            gExtrasLevel = menuWrap(gExtrasLevel + (message == kGuiMsgLeft ? -1 : 1), levels);
            // The high-score page keeps the level setting in step with the level shown; the
            // information page leaves it alone.
            if (!gPageIsInfo)
                gSelLevelSetting = gExtrasLevel;
            gPageRebuild = 2;
            menuSound(kMenuSoundMove);
        }
        return 1;
    case kGuiMsgUp:
    case kGuiMsgDown:
        // On the high-score page these keys do nothing, but they are still swallowed.
        if (idle && gPageIsInfo) {
            gExtrasPage  = menuWrap(gExtrasPage + (message == kGuiMsgUp ? -1 : 1), 3);
            gPageRebuild = 2;
            menuSound(kMenuSoundMove);
        }
        return 1;
    case kGuiMsgBack:
        if (idle) {
            menuSound(kMenuSoundAccept);
            gFrontendStep = out;
        }
        return 1;
    default: return extrasIsInput(message) ? 1 : guiDefaultHookProc(message, element, a, b);
    }
}

int32_t loadAssetStrings(uint32_t asset)
{
    QfileLibraryHandle* lib = gQresMiscLib;
    // The size and read calls below name no asset and work on the one found here, so this has to
    // come first.
    if (!lib || !qassetFind(lib, asset, 0)) {
        gQdebugPrint("FRONTEND: string set %u not found\n", asset);
        return 0;
    }
    const uint32_t size = qassetSize(lib);
    // The lower bound also makes sure the four-byte tag compared below lies within the block.
    if (size < 8 || size > 0x10000) {
        gQdebugPrint("FRONTEND: string set %u of %u bytes refused\n", asset, size);
        return 0;
    }
    const QDmmHandle h     = qmemdmmAlloc(size);
    uint8_t*         block = static_cast<uint8_t*>(qmemdmmLock(h));
    // the tables end the program on a block that is not a string set
    if (!block || !qassetRead(lib, block) || std::memcmp(block, "STRS", 4) != 0 || !qstringRegister(block)) {
        gQdebugPrint("FRONTEND: string set %u not loaded\n", asset);
        // The lock may be what failed, so it is undone only if it gave an address; the handle is
        // freed either way.
        if (block)
            qmemdmmUnlock(h);
        qmemdmmFree(h);
        return 0;
    }
    return int32_t(h);  // stays locked: the tables point into it
}

void pageHeader(int32_t level)
{
    // The name is copied because the split writes into it, and the second line starts empty so
    // that a name without a dash clears the second header.
    char line1[200], line2[200] = "";
    crtSnprintf(line1, sizeof line1, "%s", qstringGet(uint16_t(kMenuTable_levelNames[0][level])));
    if (char* dash = std::strchr(line1, '-')) {
        // The rest is copied before the dash is overwritten. "AB - CD" gives "AB " and " CD",
        // which trim makes "AB" and "CD"; a further dash stays in the second line.
        crtSnprintf(line2, sizeof line2, "%s", dash + 1);
        *dash = 0;
    }
    trim(line1);
    trim(line2);
    extrasSetText(kExtrasHeader1, line1);
    extrasSetText(kExtrasHeader2, line2);
    copyPicture(level);
}
