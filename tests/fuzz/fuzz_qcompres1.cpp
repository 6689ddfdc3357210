// Random streams into the hashed decompressor: two bytes of output capacity,
// then the stream. The output buffer is exactly that size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Qge/QgeMods/qcompres.h"
#include "support/debugprint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DebugPrintCapture* quiet = new DebugPrintCapture;
    quiet->clear();
    if (size < 2 || size > (1u << 20))
        return 0;
    const uint32_t capacity = data[0] | (uint32_t(data[1]) << 8);
    uint8_t*       out      = static_cast<uint8_t*>(std::malloc(capacity ? capacity : 1));
    uint32_t       n        = 0;
    if (qassetDecompressHashed(data + 2, uint32_t(size - 2), out, capacity, &n) == 0 && n > capacity)
        std::abort();
    std::free(out);
    return 0;
}
