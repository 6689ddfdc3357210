// Random bytes as a streamed sample file: the first bytes choose the format
// (mostly IMA ADPCM), the buffer size and a script of stream operations; the
// rest is the data. The stream is played on the offline mixer with a refill
// pass after every quantum, a second source queued behind the first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "Pc/qge/sound/winchan.h"
#include "Pc/qge/sound/winstrm.h"
#include "sound/vsldsound.h"

namespace {
std::string gPath;
void        removeFile() { unlink(gPath.c_str()); }

const uint32_t kFormats[] = { 0, kWinstrm44100, kWinstrm11025 | kWinstrmStereo, kWinstrm16000,
                              kWinstrmPcm,  kWinstrmPcm | kWinstrmStereo, kWinstrmPcm | kWinstrm8Bit,
                              kWinstrmPcm | kWinstrm8Bit | kWinstrmStereo | kWinstrm44100 };
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<float> mix;
    if (gPath.empty()) {
        gPath = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/vslfuzz-adpcm-" +
                std::to_string(getpid()) + ".qsd";
        atexit(removeFile);
        vslSoundSetOfflineRate(22050);
        WinchanInitParams p = { (HWND)1, 0, 22050, 0, 0.0f };
        if (winchanInit(&p) != 0)
            abort();
        mix.resize(2 * vslSoundQuantum());
    }
    if (size < 4 || size > (1u << 18))
        return 0;
    const uint32_t flags  = kFormats[data[0] & 7] | (data[0] & 0x80 ? kWinstrmDestroyAtEnd : 0);
    const uint32_t bytes  = (uint32_t)(data[1] & 0x3F) << 8 | (data[0] & 0x38) >> 3;  // 0 (the default) to 16 KiB
    const uint8_t  script = data[2];
    const uint32_t offset = data[3];
    FILE*          f      = fopen(gPath.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data + 4, 1, size - 4, f);
    fclose(f);
    const uint32_t    body = (uint32_t)(size - 4);
    WinloadSampleFile file = { gPath.c_str(), offset < body ? offset : 0, body - (offset < body ? offset : 0) };
    WinloadSampleFile tail = { gPath.c_str(), file.offset / 2, body - file.offset / 2 };

    winstrmInit();
    WinstrmStream* st = nullptr;
    if (winstrmCreate(&st, &file, 0, bytes, flags) == 0) {
        winstrmQueueSource(st, &tail, flags | (script & 1));
        if (script & 2)
            winstrmSetRepeat(st, 1 + (script >> 6));
        winstrmStart(st);
        // a stream that destroys itself at its end is gone for its caller too
        for (int q = 0; q < 40 && (st->flags & kWinstrmInUse); q++) {
            if (q == 5 && (script & 4))
                winstrmFade(st, 200, (uint8_t)(script & 0x78), script & 2);
            if (q == 9 && (script & 8))
                winstrmPause(st, 1);
            if (q == 12 && (script & 8))
                winstrmPause(st, 0);
            if (q == 15 && (script & 0x10))
                winstrmReplaceSource(st, &tail, flags);
            if (q == 20 && (script & 0x20))
                winstrmStart(st);
            vslSoundMixOffline(mix.data());
            winstrmUpdate();
            if (st->flags & kWinstrmInUse)
                winstrmUpdateFades();
        }
    }
    winstrmShutdown();
    return 0;
}
