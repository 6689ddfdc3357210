// Random bytes as a sound bank image, registered whole or as a table part:
// every record of every table is read as the mixer and the sequencer read
// them, sample data and event data to their last byte.
#include <cstdint>
#include <vector>

#include "fuzzcatch.h"
#include "fuzzqsd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQsdMixer();
    if (size < 1 || size > (1u << 20))
        return 0;
    const bool           whole = !(data[0] & 1);
    std::vector<uint8_t> image(data + 1, data + size);
    fuzzCatching([&] {
        uint16_t slot = kWinloadNone;
        if (winloadRegister(image.data(), (uint32_t)image.size(), whole, &slot) != 0)
            return;
        fuzzQsdWalk(slot, whole);
    });
    winloadUnload(kWinloadAllFiles);
    return 0;
}
