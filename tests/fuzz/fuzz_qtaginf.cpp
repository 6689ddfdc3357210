// Tag info (TAGB: TAGD, TAGI, TAGF, TAGN) from random bytes, as a scene's tag component.
#include "fuzzscene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8 || size > (1u << 20))
        return 0;
    fuzzOpenLevel(data, size, {3});
    return 0;
}
