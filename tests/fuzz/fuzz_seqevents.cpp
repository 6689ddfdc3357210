// Random bytes as the event data of a track definition, played by the
// sequencer for a number of ticks with pauses and mutes on the way. The data
// ends right before a page that cannot be read, so a read past the
// definition faults even without the sanitizers; a loop that holds the main
// thread never finishes the input.
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "Pc/qge/sound/winchan.h"
#include "Pc/qge/sound/winload.h"
#include "com/qge/qsndseq.h"
#include "com/qge/vsl/vslsound.h"
#include "fuzzcatch.h"
#include "sound/vsldsound.h"
#include "support/qsdwriter.h"

namespace {
constexpr int   kTicks = 48;
const float     kTempos[4] = { 1.0f, 0.5f, 3.0f, 0.0f };

// Room for the bank, then a guard page.
uint8_t* gArea;
size_t   gAreaBytes;

uint8_t* guarded(size_t bytes)
{
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t need = (bytes + page - 1) / page * page;
    if (need > gAreaBytes) {
        if (gArea)
            munmap(gArea, gAreaBytes + page);
        gArea      = (uint8_t*)mmap(nullptr, need + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        gAreaBytes = need;
        mprotect(gArea + need, page, PROT_NONE);
    }
    return gArea + gAreaBytes - bytes;
}

std::vector<uint8_t> bankImage(QsdTestLayout* layout)
{
    QsdTestBank b;
    b.voices  = { { 0 }, { 0, 8192, 100, -40, 2, 3, 40, 4, 90 }, { 1 }, { 0, 2048 } };
    b.samples = { { 1, 22050, 0, pcm16(std::vector<int16_t>(64, 3000)) }, { 1 | 8, 11025, 8, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 } } };
    b.keymaps = { { 50, { { 0, 3 }, { 0xFF, 0 }, { 2, -7 }, { 3, 12 } } }, { 0, { { 1, -1 } } } };
    b.tracks  = { {} };
    b.tracks[0].voice  = 0;
    b.tracks[0].keymap = 0;
    return qsdWrite(b, layout);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool mixer = false;
    if (!mixer) {
        vslSoundSetOfflineRate(22050);
        WinchanInitParams p = { (HWND)1, 0, 22050, 0, 0.0f };
        mixer               = winchanInit(&p) == 0;
        qsndSetTickRate(30);
    }
    if (size < 1 || size > (1u << 16))
        return 0;
    const uint8_t control = data[0];
    QsdTestLayout layout;
    std::vector<uint8_t> image = bankImage(&layout);
    // The track's events move to the end of the image: 4 skipped bytes, then the input.
    const uint32_t at = (uint32_t)image.size();
    image.insert(image.end(), { 0xEE, 0xEE, 0xEE, 0xEE });
    image.insert(image.end(), data + 1, data + size);
    qsdPut32(image, layout.trackAt + 8, at);
    uint8_t* bank = guarded(image.size());
    memcpy(bank, image.data(), image.size());

    qsndSeqReset();
    fuzzCatching([&] {
        uint16_t slot = kWinloadNone;
        if (winloadRegister(bank, (uint32_t)image.size(), 1, &slot) != 0)
            return;
        uint8_t h = qsndSeqCreate(winloadGetTrackDef(slot, 0), control & 1 ? kqsndSeqFlagLoop : 0);
        qsndSeqSetTempo(h, kTempos[(control >> 1) & 3]);
        qsndSeqStart(h);
        for (int t = 0; t < kTicks; t++) {
            if (t == 12 && (control & 8))
                qsndSeqMute(h, 1);
            if (t == 20)
                qsndSeqMute(h, 0);
            if (t == 26 && (control & 16))
                qsndSeqPause(h);
            if (t == 30)
                qsndSeqStart(h);
            if (t == 34 && (control & 32))
                qsndSeqSetVolume(h, 50, -90);
            qsndSeqUpdate();
            if (t % 8 == 7) {  // let the channels play, and end
                int16_t out[2 * 256];
                winchanMix(out, sizeof out);
            }
        }
    });
    fuzzCatching([] { qsndSeqStopAll(); });
    winchanFreeAllChannels();
    fuzzCatching([] { winloadUnload(kWinloadAllFiles); });
    return 0;
}
