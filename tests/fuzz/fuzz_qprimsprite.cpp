// Random bytes as a sprite, plain or run-length coded (the first byte picks):
// loaded with a texture per frame, every frame drawn, and the frames decoded
// into a run-time sprite.
#include "fuzzprim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint16_t id = (data[0] & 1) ? 0x6003 : 0x4003;
    return fuzzPrim(data + 1, size - 1, id, [id] {
        QPrimAsset* s = qprimLoadSprite(id, 0);
        if (!s)
            return;
        qprimSetPicture(s);
        const uint16_t frames = qprimSpriteFrameCount(s);
        for (uint16_t f = 0; f < frames && f < 64; ++f)
            qprimDrawSprite(f, 20, 30);
        QPrimAsset* into = qprimCreateSprite(16, 16, 2);
        for (uint16_t f = 0; f <= frames && f < 64; ++f)
            qprimDecompress(s, f, into, f & 1);
    });
}
