// Random bytes as a picture of the interface art: loaded with its texture,
// drawn full-screen, copied and recoloured into a small run-time sprite.
#include "fuzzprim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzPrim(data, size, 7, [] {
        QPrimAsset* p = qprimLoadPicture(7, 0);
        if (!p)
            return;
        qprimPictureWidth(p);
        qprimSet(1, reinterpret_cast<uintptr_t>(p));
        qprimClear();
        QPrimAsset* s = qprimCreateSpriteSmall(qprimPictureWidth(p), qprimPictureHeight(p), 8, 16);
        qprimCopyTexture(p, s);
        qprimReplaceVramGrey(p, s, 0, 200);
        qprimReplaceVramPalette(p, s, 0, 3);
        qprimFreeSprite(s);
    });
}
