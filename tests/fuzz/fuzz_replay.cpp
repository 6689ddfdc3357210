// Random bytes into the input recording's reader: the header, then records to the end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pacing/vslpacing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<uint8_t> save(1 << 20);
    if (size == 0)
        return 0;
    // Opened for reading only, so the cast never leads to a write into the fuzzer's input.
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f)
        return 0;
    PadInfo  pad;
    uint32_t saveSize = 0;
    if (vslReplayReadHeader(f, &pad, save.data(), &saveSize) == kVslReplayOk) {
        // An accepted header must report a save that fits the buffer and a name whose last byte is
        // zero; abort turns a breach into a finding.
        if (saveSize > save.size() || pad.name[127] != 0)
            abort();
        VslReplayRecord r;
        while (vslReplayReadRecord(f, &r))
            if (r.length > 256 || r.device > 3 || (r.device == 3 && r.length != 0))
                abort();
    }
    fclose(f);
    return 0;
}
