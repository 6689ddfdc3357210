// Random bytes as a menu screen file: built into elements, shown for a few
// frames (the slide-in, drawing, a toggle stepped) and replaced by the empty screen.
#include "com/menu/gui/guiproc.h"
#include "fuzzgui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    return fuzzGui(std::string(reinterpret_cast<const char*>(data), size), [] {
        guiRequestScreen(0xA005, nullptr);
        for (int i = 0; i < 3; i++)
            guiUpdate();
        for (int32_t i = 0; i < gGuiElementCount; i++) {
            guiToggleSetCount(gGuiSorted[i], 3);
            guiSend(kGuiMsgRight, gGuiSorted[i], 0, 0);
        }
        guiUpdate();
        guiRequestScreen(0, nullptr);
        for (int i = 0; i < 7; i++)
            guiUpdate();
    });
}
