// Random bytes as a sound bank file loaded from disk, whole or as a table
// part (the first byte picks), as the sound front loads its banks; what
// loads is read through every table.
#include <cstdint>
#include <string>

#include "fuzzcatch.h"
#include "fuzzfolder.h"
#include "fuzzqsd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzQsdMixer();
    if (size < 1 || size > (1u << 20))
        return 0;
    FuzzInFolder in;
    const bool   whole = !(data[0] & 1);
    fuzzWriteFile("BANK.QSD", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    fuzzCatching([&] {
        uint16_t slot = kWinloadNone;
        if (winloadLoad("BANK.QSD", whole, &slot) == 0)
            fuzzQsdWalk(slot, whole);
    });
    winloadUnload(kWinloadAllFiles);
    return 0;
}
