/*
 * Catches the menus' sound events for tests, and builds and reads back their texts. While a log
 * lives, the sound hook points at a local function that files each event in that log and plays
 * nothing; the destructor puts the real player back. One global names the listener, so one log
 * listens at a time. The language setup is separate: it writes a library into the test's game
 * folder and opens it.
 */
#include "support/menusound.h"

#include "Qge/QgeMods/qasset.h"
#include "com/menu/frontend.h"
#include "com/menu/gui/gui.h"
#include "com/qge/LmIF/lmifqres.h"
#include "support/guimode.h"
#include "support/qalwriter.h"
#include "com/menu/gui/guiint.h"
#include "com/menu/menuhelp.h"
#include "com/qge/vsl/vslsound.h"

namespace {
MenuSoundLog* gLog;

int heard(int type, intptr_t a, int32_t b, int32_t, int32_t)
{
    if (gLog) {
        gLog->events.push_back(type);
        gLog->heard.push_back({type, a, b});
    }
    return 0;
}
}  // namespace

MenuSoundLog::MenuSoundLog()
{
    gLog           = this;
    gMenuSoundSend = ::heard;
}

MenuSoundLog::~MenuSoundLog()
{
    gMenuSoundSend = vslSoundPlayAt;
    gLog           = nullptr;
}

std::vector<int> MenuSoundLog::menu() const
{
    std::vector<int> out;
    for (int e : events)
        if (e >= 2000 && e <= 2009)
            out.push_back(e);
    return out;
}

std::string guiTestText(GuiElement* e)
{
    if (!e)
        return "";
    // The text is copied before the unlock, and the unlock is made only when the lock gave a text.
    const char* t = guiTextLock(e);
    std::string s = t ? t : "";
    if (t)
        guiTextUnlock(e);
    return s;
}

std::string stringSetBytes(unsigned first, const std::vector<std::string>& texts)
{
    // Offsets count from the start of the set, past an 8-byte head and two bytes a text: for "ab"
    // and "c" the table ends at 12, so they stand at 12 and 15.
    std::string b = "STRS";
    auto put16 = [&](size_t at, unsigned v) { b[at] = char(v & 0xFF), b[at + 1] = char(v >> 8 & 0xFF); };
    b.resize(8 + 2 * texts.size());
    put16(4, first);
    put16(6, unsigned(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        put16(8 + 2 * i, unsigned(b.size()));
        b += texts[i];
        b.push_back('\0');
    }
    return b;
}

bool menuTestLanguages(GuiTestMode& gui, const std::vector<std::pair<int, std::string>>& overrides)
{
    QalLibrary lib;
    for (uint32_t l = 0; l < 4; ++l) {
        std::vector<std::string> texts(700);
        for (size_t i = 0; i < texts.size(); ++i)
            texts[i] = "L" + std::to_string(l) + "S" + std::to_string(i);
        for (const auto& o : overrides)
            if (l == 0 && o.first >= 0 && size_t(o.first) < texts.size())
                texts[size_t(o.first)] = o.second;
        lib.groups.push_back({kFrontendMacroAsset + l, {qalPlain(stringSetBytes(0, texts))}});
    }
    gui.eng.engine.game->write("Lang.QAL", qalBuild(lib));
    gQresMiscLib = qassetOpenLibrary("Lang.QAL");
    return gQresMiscLib && frontendAllocMacros() == 0 && frontendSetLanguage(0) == 0;
}
