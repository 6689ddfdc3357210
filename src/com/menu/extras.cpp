#include "com/menu/extras.h"

#include <cstring>
#include <initializer_list>

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/QgeMods/qasset.h"
#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/menu/frontend.h"
#include "com/menu/gui/guiproc.h"
#include "com/menu/mainmenu.h"
#include "com/menu/menuhelp.h"
#include "com/qge/LmIF/lmapp.h"
#include "com/qge/LmIF/lmifqres.h"
#include "com/qge/LmIF/qmemdmm.h"
#include "com/qge/qprim.h"
#include "platform/vslcrtfmt.h"

#include "com/menu/extras.inc"

int32_t            gExtrasRow;
uint16_t           gExtrasWait;
const ExtrasMovie* gExtrasTitlesGroup[4];
uint16_t           gExtrasCount;
uint16_t           gExtrasSel;
int32_t            gExtrasPlayed;
int16_t            gExtrasSlide[4];
int32_t            gExtrasLevel, gExtrasPage;

namespace {
void playMovie(const ExtrasMovieDesc* movie) { moviePlay(movie->file); }
}  // namespace

void (*gExtrasMoviePlay)(const ExtrasMovieDesc*) = playMovie;

namespace {
constexpr uint16_t kBackdropGroup = 0xA011;
constexpr uint16_t kBackdropPicture = 8;
constexpr uint16_t kBars[4]       = {0x08, 0x0A, 0x0C, 0x0E};
constexpr uint16_t kRowTexts[4]   = {0x09, 0x0B, 0x0D, 0x0F};
constexpr uint16_t kRowStrings[4] = {47, 51, 52, 53};
constexpr int      kRows          = 4;
constexpr uint32_t kPageGroup     = 0xE00A;
constexpr int      kPageGroupSlot = 3;
constexpr uint16_t kHiLabels      = 4246;
constexpr uint16_t kRiderNames    = 222;
constexpr uint16_t kPageTitles[3] = {48, 49, 50};
constexpr int      kHiRows = 9, kInfoRows = 5;  // the headline or title, then the rows under it
constexpr uint8_t  kMovieUnlockRiders[3] = {0, 1, 11};
constexpr int      kSoundMenuState = 1000;

int32_t     gHubReady;     // the rows are in
int32_t     gHubPulse, gHubPulseStep = 2;
QDmmHandle  gPageStrings;  // the page's string set, locked while registered
QPrimAsset* gPageSprite;
uint16_t    gPageSpriteId;
int32_t     gPageSlide[kHiRows];
int32_t     gPageRebuild;  // frames before the page is rebuilt; 0 none
bool        gPageIsInfo;
const ExtrasMovie* gPlaying;  // the movie extrasPlay plays

struct PageElement {
    uint16_t n;
    int16_t  x, y;
};
PageElement gPageHome[40];
int         gPageHomes;

GuiElement* element(uint16_t n) { return guiFindById(menuId(kExtrasScreen, n)); }
bool        isInput(uint32_t message) { return message >= kGuiMsgUp && message <= kGuiMsgStart2; }
bool        elementMessage(uint32_t message, const GuiElement* e)
{
    return e && message >= kGuiMsgCreated && message <= kGuiMsgTextChanged;
}

int32_t* slide(int i)
{
    int32_t* const bars[4] = {&gMenuSlide0, &gMenuSlide1, &gMenuSlide2, &gMenuSlide3};
    return bars[i];
}

bool waited()
{
    if (gExtrasWait > 0) {
        --gExtrasWait;
        return false;
    }
    return true;
}

void placeRowTexts()
{
    for (int i = 0; i < kRows; ++i) {
        GuiElement* e = element(kRowTexts[i]);
        int16_t     x, y;
        guiGetPos(e, &x, &y);
        guiSetPos(e, int16_t(160 - 4 * *slide(i)), y);
    }
}

void sendVolumes()
{
    gMenuSoundSend(kMenuSoundVolume, 1, vslSaveOptions.musicVolume * 7, 0, 0);
    gMenuSoundSend(kMenuSoundVolume, 0, vslSaveOptions.effectsVolume * 7, 0, 0);
}

// The menus go for the movie and come back on the extras screen.
void playWithMenusDown(const ExtrasMovie* movie)
{
    const ExtrasMovieDesc desc = {movie->file, 320, 240, movie->frames, 24};
    menuFrameFree();
    guiModeShutdown();
    gMenuSoundSend(kSoundMenuState, 0, 0, 0, 0);
    gExtrasMoviePlay(&desc);
    gMenuSoundSend(kSoundMenuState, 1, 0, 0, 0);
    sendVolumes();
    guiModeInit();
    guiDestroyAll();
    guiLoadBackdrop(kBackdropGroup, kBackdropPicture);
}

void hubRequest(GuiProc hook, void (*step)())
{
    guiRequestScreen(kExtrasScreen, hook);
    gFrontendStep = step;
}

// --- pages ---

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
    for (int r = 0; r < pageRows(); ++r) {
        uint16_t ids[4];
        const int n = rowElements(r, ids);
        for (int k = 0; k < n; ++k)
            for (int h = 0; h < gPageHomes; ++h)
                if (gPageHome[h].n == ids[k])
                    guiSetPos(element(ids[k]), int16_t(gPageHome[h].x + 470 - gPageSlide[r]), gPageHome[h].y);
    }
}

bool slidePage(bool in)
{
    const int n = pageRows();
    for (int i = 0; i < n; ++i) {
        int32_t& v = gPageSlide[i];
        if (in) {
            if (i == 0 || gPageSlide[i - 1] > 290) {
                v += (500 - v) / 6;
                if (v > 470)
                    v = 470;
            }
        } else if (i == 0 || gPageSlide[i - 1] < 420) {
            v += (v - 500) / 6;
            if (v < 0)
                v = 0;
        }
    }
    placePageRows();
    return gPageSlide[n - 1] == (in ? 470 : 0);
}

// A record's name, which need not end inside its field.
void setName(uint16_t n, const char* name)
{
    char text[kComdataNameBytes + 1];
    crtSnprintf(text, sizeof text, "%.*s", kComdataNameBytes, name);
    GuiElement* e = element(n);
    guiSetText(e, text);
    guiShow(e);
}

void setText(uint16_t n, const char* text)
{
    GuiElement* e = element(n);
    guiSetText(e, text);
    guiShow(e);
}

const char* pageString(uint32_t id) { return gPageStrings ? qstringGet(id) : ""; }

void freeAssetStrings()
{
    if (!gPageStrings)
        return;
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
    if (s && (!s->handle || s->id != gPageSpriteId))
        gPageSprite = s = nullptr;
    return s;
}

void pageOpen(uint32_t strings, bool info)
{
    gPageIsInfo = info;
    qprimLoadGroup(kPageGroupSlot, kPageGroup);
    gPageStrings = loadAssetStrings(strings + vslSaveOptions.language);
    gPageSprite  = qprimCreateSpriteSmall(166, 128, 8, 256);
    gPageSpriteId = gPageSprite ? gPageSprite->id : 0;
    if (GuiElement* picture = element(kExtrasPicture)) {
        guiSetSpritePtr(picture, pageSprite());
        guiShow(picture);
    }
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

void pageClose()
{
    for (int h = 0; h < gPageHomes; ++h) {
        GuiElement* e = element(gPageHome[h].n);
        guiSetPos(e, gPageHome[h].x, gPageHome[h].y);
        guiHide(e);
    }
    gPageHomes = 0;
    for (uint16_t n : {kExtrasPicture, kExtrasHeader1, kExtrasHeader2})
        guiHide(element(n));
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

// The page's input: level with left and right, page with up and down on the
// information; the rebuild two frames later.
int32_t pageHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b, void (*build)(), void (*out)(),
                 int32_t levels)
{
    const bool idle = !gFrontendStep;
    switch (message) {
    case kGuiMsgUpdateAll:
        if (gFrontendStep)
            gFrontendStep();
        if (gPageRebuild && --gPageRebuild == 0)
            build();
        return guiDefaultHookProc(message, element, a, b);
    case kGuiMsgLeft:
    case kGuiMsgRight:
        if (idle) {
            gExtrasLevel = menuWrap(gExtrasLevel + (message == kGuiMsgLeft ? -1 : 1), levels);
            if (!gPageIsInfo)
                gSelLevelSetting = gExtrasLevel;
            gPageRebuild = 2;
            menuSound(kMenuSoundMove);
        }
        return 1;
    case kGuiMsgUp:
    case kGuiMsgDown:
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
    default: return isInput(message) ? 1 : guiDefaultHookProc(message, element, a, b);
    }
}

void copyPicture(int32_t level)
{
    QPrimAsset* s = pageSprite();
    if (!s)
        return;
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
    std::memmove(s, s + lead, n - lead + 1);
}

// --- the movie list ---

void listMovies()
{
    gExtrasCount            = 0;
    gExtrasTitlesGroup[gExtrasCount++] = &kExtrasMovies[0];
    for (int i = 0; i < 3; ++i)
        if (vslSaveOptions.riders[kMovieUnlockRiders[i]].flags & 1)  // bit 0 of the record's first byte
            gExtrasTitlesGroup[gExtrasCount++] = &kExtrasMovies[1 + i];
}

bool slideList(bool in)
{
    for (int i = 0; i < gExtrasCount; ++i) {
        int16_t& v = gExtrasSlide[i];
        if (in) {
            if (i == 0 || gExtrasSlide[i - 1] > 260)
                v = int16_t(v + (500 - v) / 4 > 460 ? 460 : v + (500 - v) / 4);
        } else if (i == 0 || gExtrasSlide[i - 1] < 420) {
            v = int16_t(v + (v - 500) / 4 < 0 ? 0 : v + (v - 500) / 4);
        }
    }
    return gExtrasSlide[gExtrasCount - 1] == (in ? 460 : 0);
}

void reopenList()
{
    hubHideBars();
    hubHideEntries();
    menuSlideReset();
    gExtrasWait = 0;
    extrasOpen();
}
}  // namespace

// --- the hub ---

void extrasMenuInit()
{
    guiDestroyAll();
    guiLoadBackdrop(kBackdropGroup, kBackdropPicture);
    hubRequest(extrasMenuHook, extrasMenuLayout);
}

void extrasMenuLayout()
{
    gExtrasRow = 0;
    extrasMenuLayoutCopy();
}

void extrasMenuLayoutCopy()
{
    gHubReady = 0;
    menuFrameInit();
    menuSlideReset();
    for (int i = 0; i < kRows; ++i) {
        guiShow(element(kBars[i]));
        setText(kRowTexts[i], qstringGet(kRowStrings[i]));
    }
    placeRowTexts();
    guiHide(element(kExtrasTitleList));
    gFrontendStep = extrasMenuSlideIn;
}

void extrasMenuHighlight()
{
    for (int i = 0; i < kRows; ++i) {
        guiSetTint(element(kBars[i]), 255, 255, 255, i == gExtrasRow ? 255 : 80);
        guiSetTextStyle(element(kRowTexts[i]), i == gExtrasRow ? 1 : 0);
    }
}

void extrasMenuSlideIn()
{
    const int32_t done = menuSlideIn(menuId(kExtrasScreen, kBars[0]), menuId(kExtrasScreen, kBars[1]),
                                     menuId(kExtrasScreen, kBars[2]), menuId(kExtrasScreen, kBars[3]));
    placeRowTexts();
    if (!done)
        return;
    gHubReady = 1;
    extrasMenuHighlight();
    gFrontendStep = nullptr;
}

void extrasMenuSlideOut()
{
    const int32_t done = menuSlideOut(menuId(kExtrasScreen, kBars[0]), menuId(kExtrasScreen, kBars[1]),
                                      menuId(kExtrasScreen, kBars[2]), menuId(kExtrasScreen, kBars[3]));
    placeRowTexts();
    if (!done)
        return;
    static void (*const kEntries[5])() = {extrasMenuExit, infoOpen, hiscoreOpen, extrasOpen, creditsPlay};
    hubHideEntries();
    gExtrasWait   = 2;
    gExtrasPlayed = 0;
    gFrontendStep = kEntries[gExtrasRow + 1];
}

void extrasMenuExit()
{
    if (!waited())
        return;
    gFrontendStep = nullptr;
    menuFrameFree();
    mainMenuInit(1);
}

void hubPlaceHighlights()
{
    gHubPulse += gHubPulseStep;
    if (gHubPulse >= 65 || gHubPulse <= 0)
        gHubPulseStep = -gHubPulseStep;
    if (!gHubReady || gExtrasRow < 0)
        return;
    const int32_t y = 130 + 84 * gExtrasRow;
    menuDrawFrame(60, y, 452, y + 70, uint8_t(96 + 2 * gHubPulse), 1);
}

void hubHideBars()
{
    for (uint16_t n : kBars)
        guiHide(element(n));
}

void hubHideEntries()
{
    for (uint16_t n : kRowTexts)
        guiHide(element(n));
}

int32_t extrasMenuHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    switch (message) {
    case kGuiMsgUpdateAll:
        if (gFrontendStep)
            gFrontendStep();
        hubPlaceHighlights();
        return guiDefaultHookProc(message, element, a, b);
    case kGuiMsgUp:
    case kGuiMsgDown:
        if (!gFrontendStep && gHubReady) {
            gExtrasRow = menuWrap(gExtrasRow + (message == kGuiMsgUp ? -1 : 1), kRows);
            extrasMenuHighlight();
            menuSound(kMenuSoundMove);
        }
        return 1;
    case kGuiMsgAccept:
    case kGuiMsgStart:
    case kGuiMsgBack:
        if (gFrontendStep || !gHubReady)
            return 1;
        if (message == kGuiMsgBack)
            gExtrasRow = -1;
        gHubReady = 0;
        menuSound(kMenuSoundAccept);
        gFrontendStep = extrasMenuSlideOut;
        return 1;
    default: return isInput(message) ? 1 : guiDefaultHookProc(message, element, a, b);
    }
}

// --- movies ---

void extrasOpen()
{
    if (!waited())
        return;
    hubHideBars();
    listMovies();
    if (!gExtrasPlayed || gExtrasSel >= gExtrasCount)
        gExtrasSel = 0;
    gExtrasPlayed = 0;
    std::memset(gExtrasSlide, 0, sizeof gExtrasSlide);
    if (GuiElement* list = element(kExtrasTitleList)) {
        list->hook = extrasHook;
        guiShow(list);
    }
    guiSetHook(extrasHook);
    gFrontendStep = extrasSlideIn;
}

void extrasListDraw(GuiElement* list)
{
    qprimSetFont(list->font);
    for (int i = 0; i < gExtrasCount; ++i) {
        qprimSet(23, i == gExtrasSel ? 1u : 0u);
        qprimDrawText(gExtrasTitlesGroup[i]->title, list->x + 512 - gExtrasSlide[i], list->y + 35 * i);
    }
    qprimSet(23, 0);
}

int32_t extrasHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    if (elementMessage(message, element)) {
        if (message != kGuiMsgDraw)
            return element->proc ? element->proc(message, element, a, b) : 0;
        extrasListDraw(element);
        return 1;
    }
    const bool idle = !gFrontendStep;
    switch (message) {
    case kGuiMsgUpdateAll:
        if (gFrontendStep)
            gFrontendStep();
        return guiDefaultHookProc(message, element, a, b);
    case kGuiMsgUp:
    case kGuiMsgDown: {
        const int32_t next = gExtrasSel + (message == kGuiMsgUp ? -1 : 1);
        if (idle && next >= 0 && next < gExtrasCount) {
            gExtrasSel = uint16_t(next);
            menuSound(kMenuSoundMove);
        }
        return 1;
    }
    case kGuiMsgAccept:
    case kGuiMsgStart:
    case kGuiMsgBack:
        if (idle) {
            gExtrasPlayed = message != kGuiMsgBack;
            menuSound(kMenuSoundAccept);
            gFrontendStep = extrasSlideOut;
        }
        return 1;
    default: return isInput(message) ? 1 : guiDefaultHookProc(message, element, a, b);
    }
}

void extrasSlideIn()
{
    if (slideList(true))
        gFrontendStep = nullptr;
}

void extrasSlideOut()
{
    if (slideList(false))
        extrasShowMenu();
}

void extrasShowMenu()
{
    if (GuiElement* list = element(kExtrasTitleList)) {
        list->hook = nullptr;
        guiHide(list);
    }
    guiSetHook(extrasMenuHook);
    extrasMenuLayoutCopy();
    if (gExtrasPlayed) {
        gPlaying      = gExtrasTitlesGroup[gExtrasSel];
        gExtrasWait   = 2;
        gFrontendStep = extrasPlay;
    }
}

void extrasPlay()
{
    if (!waited())
        return;
    playWithMenusDown(gPlaying);
    gExtrasPlayed = 1;  // the list reopens on the same movie
    hubRequest(extrasMenuHook, reopenList);
}

void creditsPlay()
{
    if (!waited())
        return;
    guiDestroyAll();
    playWithMenusDown(&kExtrasCredits);
    gExtrasRow = 3;
    hubRequest(extrasMenuHook, extrasMenuLayoutCopy);
}

// --- high scores ---

void extrasLength(uint32_t value, long* feet, long* inches)
{
    const long n = long(double(value) * 0.3937007784843445 + 0.5);
    *feet        = n / 12;
    *inches      = n % 12;
}

int32_t loadAssetStrings(uint32_t asset)
{
    QfileLibraryHandle* lib = gQresMiscLib;
    if (!lib || !qassetFind(lib, asset, 0)) {
        gQdebugPrint("FRONTEND: string set %u not found\n", asset);
        return 0;
    }
    const uint32_t size = qassetSize(lib);
    if (size < 8 || size > 0x10000) {
        gQdebugPrint("FRONTEND: string set %u of %u bytes refused\n", asset, size);
        return 0;
    }
    const QDmmHandle h     = qmemdmmAlloc(size);
    uint8_t*         block = static_cast<uint8_t*>(qmemdmmLock(h));
    // the tables end the program on a block that is not a string set
    if (!block || !qassetRead(lib, block) || std::memcmp(block, "STRS", 4) != 0 || !qstringRegister(block)) {
        gQdebugPrint("FRONTEND: string set %u not loaded\n", asset);
        if (block)
            qmemdmmUnlock(h);
        qmemdmmFree(h);
        return 0;
    }
    return int32_t(h);  // stays locked: the tables point into it
}

bool isBestScore(int32_t level, uint32_t key)
{
    const int32_t   kept = gSelLevelSetting;
    gSelLevelSetting     = level;
    HighScoreEntry* own  = comdataGetLevelRecord(key);
    const uint32_t  mine = own ? own->value : 0;
    bool            best = own != nullptr;
    for (int32_t other = 0; other < kExtrasLevels && best; ++other) {
        if (other == level)
            continue;
        gSelLevelSetting = other;
        if (const HighScoreEntry* e = comdataGetLevelRecord(key))
            best = mine > e->value;
    }
    gSelLevelSetting = kept;
    return best;
}

void pageHeader(int32_t level)
{
    char line1[200], line2[200] = "";
    crtSnprintf(line1, sizeof line1, "%s", qstringGet(kExtrasLevelNames[level]));
    if (char* dash = std::strchr(line1, '-')) {
        crtSnprintf(line2, sizeof line2, "%s", dash + 1);
        *dash = 0;
    }
    trim(line1);
    trim(line2);
    setText(kExtrasHeader1, line1);
    setText(kExtrasHeader2, line2);
    copyPicture(level);
}

void hiscoreOpen()
{
    if (!waited())
        return;
    hubHideBars();
    pageOpen(kExtrasHiStrings, false);
    gExtrasLevel     = 0;
    gSelLevelSetting = 0;
    hiscoreBuild();
    guiSetHook(hiscoreHook);
    gFrontendStep = hiscoreSlideIn;
}

void hiscoreBuild()
{
    const int32_t level = gExtrasLevel;
    pageHeader(level);
    char text[64];
    const int32_t kept = gSelLevelSetting;
    gSelLevelSetting   = level;
    if (const HighScoreEntry* head = comdataGetLevelRecord(0)) {
        setName(kExtrasHeadName, head->name);
        setText(kExtrasHeadRider, qstringGet(kRiderNames + head->rider));
        crtSnprintf(text, sizeof text, "%ld", long(head->value));
        setText(kExtrasHeadValue, text);
        guiSetTextFlags(element(kExtrasHeadValue), 0x84);
        const int32_t style = isBestScore(level, 0) ? 3 : 2;
        for (uint16_t n : {kExtrasHeadName, kExtrasHeadRider, kExtrasHeadValue})
            guiSetTextStyle(element(n), style);
    }
    for (uint16_t c = 0; c < 8; ++c) {
        const uint32_t        key = uint32_t(2 + c) << 16;
        const HighScoreEntry* e   = comdataGetLevelRecord(key);
        if (!e)
            continue;
        setText(uint16_t(kExtrasHiLabel0 + c), pageString(kHiLabels + c));
        setName(uint16_t(kExtrasHiName0 + c), e->name);
        setText(uint16_t(kExtrasHiRider0 + c), qstringGet(kRiderNames + e->rider));
        if (c < 2) {
            crtSnprintf(text, sizeof text, "  %6ld", long(e->value));
        } else {
            long feet, inches;
            extrasLength(e->value, &feet, &inches);
            crtSnprintf(text, sizeof text, " %3ld` %2ld~", feet, inches);
        }
        setText(uint16_t(kExtrasHiValue0 + c), text);
        const int32_t style = isBestScore(level, key) ? 10 : 2;
        for (uint16_t n : {kExtrasHiLabel0, kExtrasHiName0, kExtrasHiRider0, kExtrasHiValue0})
            guiSetTextStyle(element(uint16_t(n + c)), style);
    }
    gSelLevelSetting = kept;
}

int32_t hiscoreHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    return pageHook(message, element, a, b, hiscoreBuild, hiscoreSlideOut, kExtrasLevels);
}

void hiscoreSlideIn()
{
    if (slidePage(true))
        gFrontendStep = nullptr;
}

void hiscoreSlideOut()
{
    if (slidePage(false))
        hiscoreClose();
}

void hiscoreClose() { pageClose(); }

// --- information ---

void infoOpen()
{
    if (!waited())
        return;
    hubHideBars();
    pageOpen(kExtrasInfoStrings, true);
    gExtrasLevel = 0;
    gExtrasPage  = 0;
    infoBuild();
    guiSetHook(infoHook);
    gFrontendStep = infoSlideIn;
}

void infoBuild()
{
    pageHeader(gExtrasLevel);
    setText(kExtrasPageTitle, qstringGet(kPageTitles[gExtrasPage]));
    const uint16_t* lines = kExtrasInfoLines[gExtrasLevel * 3 + gExtrasPage];
    for (int i = 0; i < 4; ++i) {
        char text[600];
        crtSnprintf(text, sizeof text, "%s %s %s", pageString(lines[i]), pageString(lines[i] + 1u),
                    pageString(lines[i] + 2u));
        setText(uint16_t(kExtrasInfoLine0 + i), text);
    }
}

int32_t infoHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    return pageHook(message, element, a, b, infoBuild, infoSlideOut, kExtrasCareerLevels);
}

void infoSlideIn()
{
    if (slidePage(true))
        gFrontendStep = nullptr;
}

void infoSlideOut()
{
    if (slidePage(false))
        infoClose();
}

void infoClose() { pageClose(); }
