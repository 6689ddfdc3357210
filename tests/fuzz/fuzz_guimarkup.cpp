// Random bytes as label markup: parsed on its own and drawn as a label's text,
// with a target element for its B directives.
#include <cstring>

#include "com/menu/gui/guiproc.h"
#include "fuzzgui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 12))
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);  // up to its first zero
    return fuzzGui("", [&] {
        GuiElement* label  = guiCreateElement(kGuiLabel, 2, 0xA0010001);
        GuiElement* target = guiCreateElement(kGuiLabel, 1, 0xA0010002);
        guiSetSprite(label, kGuiTestSprite);
        guiSetFont(label, kGuiTestFont);
        guiSetMarkupTarget(target->id);
        guiParseMarkup(text.c_str(), 10, 10);
        for (const char* p = text.c_str(); *p;) {
            int32_t           v = 0;
            const char* const q = guiParseInt(p, &v);
            if (!q)
                break;
            p = q == p ? p + 1 : q;
        }
        guiSetMarkupTarget(label->id);
        guiSetText(label, ("!" + text).c_str());
        guiSetTextFlags(label, kGuiTextCentreX | kGuiTextCentreY);
        qprimSet(4, 0);
        qprimClear();
        guiSend(kGuiMsgDraw, label, 1, 0);
        guiSetText(label, text.c_str());
        guiSend(kGuiMsgDraw, label, 0, 0);
        guiDestroyAll();
    });
}
