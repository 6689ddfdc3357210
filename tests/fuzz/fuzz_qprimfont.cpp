// Random bytes as a font: loaded, measured, drawn with a background box and
// in two palettes, and written into a run-time sprite.
#include "fuzzprim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzPrim(data, size, 0x8005, [] {
        QPrimAsset* f = qprimLoadFont(0x8005, 0);
        if (!f)
            return;
        static const char kText[] = "Az 09!~\x7F\x80\xFF";
        qprimTextWidth(f, kText);
        qprimFontFlags(f);
        qprimSetFont(f);
        qprimSet(24, 1);
        qprimDrawText(kText, 10, 10);
        qprimSet(19, 1), qprimSet(23, 2);
        qprimDrawTextMono(kText, -20, 470);
        QPrimAsset* s = qprimCreateSprite(32, 16, 1);
        qprimDrawTextToSprite(f, kText, -3, 2, s, 0, 5);
    });
}
