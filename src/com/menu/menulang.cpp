// The language screen: three choices, stored in the saved options, the
// string set reloaded from the choice.
#include "com/action/comdata.h"
#include "com/menu/frontend.h"
#include "com/menu/mainmenu.h"
#include "com/menu/menuhelp.h"
#include "com/qge/qprim.h"
#include "Qge/QgeMods/qstring.h"

// These are the values kept in vslSaveOptions.language. gLanguageSel is a position in this table,
// so choice 0 stands for value 1.
const uint8_t gLanguageTable[3] = {1, 2, 3};
int32_t       gLanguageSel;

namespace {
constexpr uint16_t kScreen     = 0xA014;
constexpr uint16_t kTitle      = 0x03;
constexpr uint16_t kChoices[3] = {0x04, 0x05, 0x06};
constexpr uint16_t kTitleText  = 585;
constexpr uint16_t kChoiceTexts[3] = {587, 589, 588};

GuiElement* element(uint16_t n) { return guiFindById(menuId(kScreen, n)); }

void languageScreenLayout()
{
    guiSetText(element(kTitle), qstringGet(kTitleText));
    for (int i = 0; i < 3; ++i) {
        GuiElement* e = element(kChoices[i]);
        guiSetText(e, qstringGet(kChoiceTexts[i]));
        guiSetTextStyle(e, 2);
    }
    // The step clears itself, so the texts are set once per visit.
    gFrontendStep = nullptr;
}

void refresh()
{
    guiSetTextStyle(element(kTitle), 2);
    for (int i = 0; i < 3; ++i) {
        GuiElement* e = element(kChoices[i]);
        guiSetTint(e, 192, 192, 192, 128);
        guiSetTextStyle(e, i == gLanguageSel ? 1 : 0);
    }
    // Has to follow the loop, which has just given this choice the same grey as the others.
    guiSetTint(element(kChoices[gLanguageSel]), 192, 192, 128, gGuiPulse + 32);
}
}  // namespace

void languageScreenInit()
{
    guiRequestScreen(kScreen, languageScreenHook);
    // A stored value that is not in the table leaves the first choice selected.
    gLanguageSel = 0;
    for (int i = 0; i < 3; ++i)
        if (gLanguageTable[i] == vslSaveOptions.language)
            gLanguageSel = i;
    // The elements are there only once the screen has loaded, so setting their texts is left to
    // this step.
    gFrontendStep = languageScreenLayout;
}

int32_t languageScreenHook(uint32_t message, GuiElement* element, uintptr_t a, uintptr_t b)
{
    switch (message) {
    case kGuiMsgUpdateAll:
        qprimSetColor(1, 1, 1, 5);
        qprimFillRect(40, 0, 475, 200);
        // a press of this frame may have asked for the main menu already: its
        // layout step is for its own screen, once that has loaded
        if (gFrontendStep && gGuiScreenId == kScreen)
            gFrontendStep();
        refresh();
        return guiDefaultHookProc(message, element, a, b);
    case kGuiMsgUp:
    case kGuiMsgDown:
        // Up from choice 0 gives -1, which wraps to 2.
        gLanguageSel = menuWrap(gLanguageSel + (message == kGuiMsgUp ? -1 : 1), 3);
        menuSound(kMenuSoundMove);
        return 1;
    case kGuiMsgAccept:
        // Moving the cursor changes only gLanguageSel. The option and the string set change here,
        // so Back leaves both as they were.
        vslSaveOptions.language = gLanguageTable[gLanguageSel];
        frontendSetLanguage(vslSaveOptions.language);
        menuSound(kMenuSoundAccept);
        languageScreenDone();
        return 1;
    case kGuiMsgBack:
        menuSound(kMenuSoundKey2);
        languageScreenDone();
        return 1;
    default: return guiDefaultHookProc(message, element, a, b);
    }
}

void languageScreenDone()
{
    // Cleared before the call, because entering the main menu can set a layout step that clearing
    // afterwards would lose.
    gFrontendStep = nullptr;
    mainMenuEnter();
}
