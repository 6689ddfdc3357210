// Scene points (SCPT: SDPT, OBJI) and the panorama (SDPA: MODL) from random bytes.
#include "fuzzscene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8 || size > (1u << 20))
        return 0;
    fuzzOpenLevel(data, size, {3, 6});
    return 0;
}
