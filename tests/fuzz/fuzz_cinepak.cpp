// Random bytes into the Cinepak decoder: the first two bytes choose the
// picture's size, the rest is two frames' data decoded one after the other.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/vslcinepak.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static CinepakState state;
    const int32_t       width = 1 + data[0], height = 1 + data[1];
    const int32_t       stride = (width * 3 + 3) & ~3;
    std::vector<uint8_t> rows(size_t(stride) * size_t(height));
    cinepakInit(&state, width, height);
    const uint32_t half = uint32_t(size - 2) / 2;
    cinepakDecode(&state, data + 2, uint32_t(size - 2), rows.data(), stride);
    cinepakDecode(&state, data + 2 + half, uint32_t(size - 2) - half, rows.data(), stride);
    return 0;
}
