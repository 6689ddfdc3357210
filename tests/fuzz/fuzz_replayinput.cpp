// Random bytes as an input recording (VSL_REPLAY) played into the engine's
// pads: a joystick pad and a keyboard pad read it for 60 frames, through the
// DirectInput stand-in as the game reads it. Only a file whose header reads
// is played (any other ends the program by design, and has its own target).
// Whatever the records say, every slot of a pad stays within 0..1 and its
// buttons within their 18 bits.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qge/Pc/qinput.h"
#include "Qge/Pc/qpad.h"
#include "fuzzfolder.h"
#include "pacing/vslpacing.h"
#include "platform/vslconfig.h"
#include "platform/vsldinput.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {
uint32_t gFrame;
uint32_t frames() { return gFrame; }

bool headerReads(const uint8_t* data, size_t size)
{
    static std::vector<uint8_t> save(1 << 20);
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f)
        return false;
    PadInfo        pad;
    uint32_t       saveSize = 0;
    const bool     ok       = vslReplayReadHeader(f, &pad, save.data(), &saveSize) == kVslReplayOk;
    std::fclose(f);
    return ok;
}

void checkPad(const QpadDevice* pad)
{
    if (!pad || pad->buttons >> 18 || pad->changed >> 18 || pad->released & ~pad->changed)
        std::abort();
    for (float v : pad->slots)
        if (!(v >= 0.0f && v <= 1.0f))
            std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LogCapture* quiet = new LogCapture;
    if (size == 0 || size > (1u << 20) || !headerReads(data, size))
        return 0;
    quiet->clear();
    FuzzInFolder here;
    fuzzWriteFile("run.vslr", std::string(reinterpret_cast<const char*>(data), size));
    vslConfigLoadText("", "fuzz.ini");
    EnvVar keys("VSL_KEYS", nullptr);
    EnvVar record("VSL_RECORD", nullptr);
    EnvVar replay("VSL_REPLAY", "run.vslr");
    vslKeysInstall();
    vslReplayReset();
    vslInputReset();
    vslPacingSetFrameSource(frames);
    qinputCreate();
    QpadDevice* const stick = qpadCreateDevice(kQpadJoystick);
    QpadDevice* const keys2 = qpadCreateDevice(kQpadKeyboard);
    // the recording ends the program 60 frames after its last record: one frame short of that
    for (gFrame = 1; gFrame <= 60; gFrame++) {
        qpadPoll();
        checkPad(stick);
        checkPad(keys2);
    }
    qinputDestroy();
    vslReplayReset();
    vslInputReset();
    vslPacingSetFrameSource(nullptr);
    return 0;
}
