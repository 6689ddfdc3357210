/*
 * Runs the four-row extras hub and the movie list, and plays the movies and the credits. Work is
 * spread over frames: gFrontendStep holds the function to run on the next update, and a step names
 * its successor or clears the pointer when it is done. The hooks run that step on kGuiMsgUpdateAll
 * and swallow player input while one is set. Choosing a row slides the hub out and starts that
 * row's entry step; the way back leads through extrasMenuLayoutCopy, which keeps gExtrasRow. A
 * movie shuts the menus down, so the screen is requested afresh after it.
 */
#include "com/menu/extras.h"

#include <cstring>
#include <initializer_list>

#include "Qge/QgeMods/qstring.h"
#include "com/action/comdata.h"
#include "com/menu/extraspage.h"
#include "com/menu/frontend.h"
#include "com/menu/gui/guiproc.h"
#include "com/menu/mainmenu.h"
#include "com/menu/menuhelp.h"
#include "com/qge/LmIF/lmapp.h"
#include "com/qge/qprim.h"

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
// The default player takes the file name alone; the size, frame count and rate reach a function
// put in gExtrasMoviePlay but go unused here.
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
constexpr uint8_t  kMovieUnlockRiders[3] = {0, 1, 11};
constexpr int      kSoundMenuState = 1000;

int32_t     gHubReady;     // the rows are in
int32_t     gHubPulse, gHubPulseStep = 2;
const ExtrasMovie* gPlaying;  // the movie extrasPlay plays

GuiElement* element(uint16_t n) { return extrasElement(n); }
void        setText(uint16_t n, const char* text) { extrasSetText(n, text); }
bool        isInput(uint32_t message) { return extrasIsInput(message); }
bool        elementMessage(uint32_t message, const GuiElement* e)
{
    return e && message >= kGuiMsgCreated && message <= kGuiMsgTextChanged;
}

bool waited() { return extrasWaited(); }

void placeRowTexts() { menuPlaceRowTexts(kExtrasScreen, kRowTexts, kRows); }

void sendVolumes()
{
    gMenuSoundSend(kMenuSoundVolume, 1, vslSaveOptions.musicVolume * 7, 0, 0);
    gMenuSoundSend(kMenuSoundVolume, 0, vslSaveOptions.effectsVolume * 7, 0, 0);
}

// The menus go for the movie and come back on the extras screen.
void playWithMenusDown(const ExtrasMovie* movie)
{
    // The description lives on this stack frame, so a player must be done with the pointer when it
    // returns. The movie must be over by then too, since sound, art and gui mode are brought back
    // straight after the call.
    const ExtrasMovieDesc desc = {movie->file, 320, 240, movie->frames, 24};
    menuFrameFree();
    guiModeShutdown();
    gMenuSoundSend(kSoundMenuState, 0, 0, 0, 0);
    gExtrasMoviePlay(&desc);
    gMenuSoundSend(kSoundMenuState, 1, 0, 0, 0);
    // Volumes go out again once the sound side is back in state 1; a setting of 10 is sent as 70.
    sendVolumes();
    // the art's RAM-disk name opens once: menu mode starts again on a new one
    lmappFreeInterfaceArt();
    lmappLoadInterfaceArt();
    guiModeInit();
    guiDestroyAll();
    guiLoadBackdrop(kBackdropGroup, kBackdropPicture);
}

void hubRequest(GuiProc hook, void (*step)())
{
    guiRequestScreen(kExtrasScreen, hook);
    gFrontendStep = step;
}

// --- the movie list ---

void listMovies()
{
    gExtrasCount            = 0;
    gExtrasTitlesGroup[gExtrasCount++] = &kExtrasMovies[0];
    // Entry i of kMovieUnlockRiders opens movie 1 + i, and locked movies leave no gap: with riders
    // 0 and 11 flagged the list holds movies 0, 1 and 3. Movie 0 needs no flag, so the count is at
    // least 1, which slideList needs to index the last row.
    for (int i = 0; i < 3; ++i)
        if (vslSaveOptions.riders[kMovieUnlockRiders[i]].flags & 1)  // bit 0 of the record's first byte
            gExtrasTitlesGroup[gExtrasCount++] = &kExtrasMovies[1 + i];
}

// Moves the titles one frame and tells whether the last one has arrived. Rows start one after
// another, each waiting for the row above, so the last row's position answers for all of them.
bool slideList(bool in)
{
    for (int i = 0; i < gExtrasCount; ++i) {
        int16_t& v = gExtrasSlide[i];
        if (in) {
            // Each frame covers a quarter of the way to 500: 0, 125, 218, 288, at which point the
            // next row may start. The stop at 460 is what ends the slide, because the integer step
            // shrinks to 0 before 500 is reached.
            if (i == 0 || gExtrasSlide[i - 1] > 260)
                v = int16_t(v + (500 - v) / 4 > 460 ? 460 : v + (500 - v) / 4);
        } else if (i == 0 || gExtrasSlide[i - 1] < 420) {
            // The way out speeds up instead: 460, 450, 438, 423, 404, and below 420 the next row
            // follows. It has to start short of 500, where the step would be 0.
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
    // No frames are left to wait, so extrasOpen does its work in this same call.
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
    // Until the bars are in, this 0 keeps the highlight frame undrawn and the hub's keys without
    // effect.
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
    menuHighlightRows(kExtrasScreen, kBars, kRows, kRowTexts, kRows, gExtrasRow);
}

void extrasMenuSlideIn()
{
    const int32_t done = menuSlideBars(kExtrasScreen, kBars, 1);
    placeRowTexts();
    if (!done)
        return;
    gHubReady = 1;
    extrasMenuHighlight();
    gFrontendStep = nullptr;
}

void extrasMenuSlideOut()
{
    const int32_t done = menuSlideBars(kExtrasScreen, kBars, 0);
    placeRowTexts();
    if (!done)
        return;
    static void (*const kEntries[5])() = {extrasMenuExit, infoOpen, hiscoreOpen, extrasOpen, creditsPlay};
    hubHideEntries();
    // The entry steps test this through extrasWaited, so the chosen one returns twice and does its
    // work on the third update.
    gExtrasWait   = 2;
    gExtrasPlayed = 0;
    // Row -1, set by Back, picks extrasMenuExit; rows 0 to 3 pick the four entries after it.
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
    // The pulse runs on even while no frame is drawn. It moves by 2 between 0 and 66, so the value
    // passed below stays between 96 and 228 and fits its byte.
    gHubPulse += gHubPulseStep;
    if (gHubPulse >= 65 || gHubPulse <= 0)
        gHubPulseStep = -gHubPulseStep;
    if (!gHubReady || gExtrasRow < 0)
        return;
    // Row 0 is framed from 130 to 200, row 3 from 382 to 452.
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
    // The selection survives when the list reopens after a movie; coming from the hub, where
    // gExtrasPlayed was cleared, it starts at the top.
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
        // At slide 0 a title stands 512 to the right of the list's x, at 460 it rests 52 from it.
        qprimDrawText(gExtrasTitlesGroup[i]->title, list->x + 512 - gExtrasSlide[i], list->y + 35 * i);
    }
    // The selected title sets this to 1, which must not carry over into later drawing when it is
    // the last in the list.
    qprimSet(23, 0);
}

int32_t extrasHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    // This hook serves both the list element and the screen, so element messages are sorted out
    // first. Drawing is done here, and the others go on to the element's own proc.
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
        // Worked out signed, so Up on the first title gives -1 and is ignored; this list stops at
        // its ends.
        const int32_t next = gExtrasSel + (message == kGuiMsgUp ? -1 : 1);
        if (idle && next >= 0 && next < gExtrasCount) {
            gExtrasSel = uint16_t(next);
            menuSound(kMenuSoundMove);
        }
        return 1;
    }
    case kGuiMsgAccept:
    case kGuiMsgBack:
        if (idle) {
            // Both keys slide the list out; extrasShowMenu reads this flag afterwards to tell a
            // movie from a plain return.
            gExtrasPlayed = message == kGuiMsgAccept;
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
    // This must follow extrasMenuLayoutCopy, which has just set the hub's slide-in as the next
    // step; for a movie that step is replaced.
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
    // Row 3 is the credits row, so the hub comes back with it selected.
    gExtrasRow = 3;
    hubRequest(extrasMenuHook, extrasMenuLayoutCopy);
}
