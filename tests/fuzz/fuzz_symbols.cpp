// Random text as the trap reporter's symbol files: the first byte says where
// the input splits into "functions.csv" and "labels.raw"; both are loaded
// and addresses inside, around and outside the original image described.
#include <cstdint>
#include <string>

#include "fuzzfolder.h"
#include "platform/vsltrap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    FuzzInFolder      in;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t      split = text.size() * data[0] / 255;
    fuzzWriteFile("functions.csv", text.substr(0, split));
    fuzzWriteFile("labels.raw", text.substr(split));
    vslTrapForgetSymbols();
    const uintptr_t kAddresses[] = {0, 0x3FFFFF, 0x400000, 0x47ED10, 0x4A63C5, 0x500000, 0x6B2FFF, 0x6B3000,
                                    reinterpret_cast<uintptr_t>(&vslDescribeAddress)};
    for (uintptr_t a : kAddresses) {
        char buffer[200], cut[8];
        vslDescribeAddress(a, buffer, sizeof buffer);
        vslDescribeAddress(a, cut, sizeof cut);
    }
    return 0;
}
