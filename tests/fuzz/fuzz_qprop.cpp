// Prop definitions (PDBL: PDIN, MODL, OBJI) and placed props (PRBL: PRBL,
// OBJI) from random bytes: the same file is a level's definitions and its props.
#include "fuzzscene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8 || size > (1u << 20))
        return 0;
    fuzzOpenLevel(data, size, {3, 6, 2, 5});
    return 0;
}
