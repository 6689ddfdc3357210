// A run recorded from real input (keys pressed through XTest, a virtual pad)
// and replayed without either gives the game the same states, read for read.
#include <SDL3/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "pacing/vslpacing.h"
#include "platform/vslconfig.h"
#include "platform/vsldinput.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/virtualpad.h"
#include "support/xserver.h"

namespace {
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// Makes the same 150 device reads twice, first from live key and pad events while they are
// recorded, then from the recording alone, and compares the two lists. open() builds the keyboard
// and the pad through device(), and frame() reads them and appends to whichever list it is given.
// gFrame is the shared clock: the test's loops advance it and the pacing code reads it through
// frames(), so both passes count from frame 1.
uint32_t gFrame;
uint32_t frames() { return gFrame; }

struct Read {
    // 0 for the pad, 1 for the keyboard, as frame() passes them.
    int         device;
    HRESULT     result;
    std::string state;
    // The string compares its full length, zero bytes included, so one differing byte anywhere in
    // a device's state fails the read.
    bool        operator==(const Read& o) const { return device == o.device && result == o.result && state == o.state; }
};

struct Devices {
    IDirectInputDevice7* keys;
    IDirectInputDevice7* pad;
};

// Gives null when creation fails, which the test asserts on. The checks here are EXPECT because
// gtest's ASSERT needs a function returning void.
IDirectInputDevice7* device(IDirectInput7* di, const GUID& guid, DWORD size, DWORD level)
{
    void* out = nullptr;
    EXPECT_EQ(di->lpVtbl->CreateDeviceEx(di, &guid, nullptr, &out, nullptr), DI_OK);
    IDirectInputDevice7* d = (IDirectInputDevice7*)out;
    if (!d)
        return nullptr;
    // Only the data size is filled in; every other field stays zero.
    DIDATAFORMAT f = {};
    f.dwDataSize   = size;
    EXPECT_EQ(d->lpVtbl->SetDataFormat(d, &f), DI_OK);
    EXPECT_EQ(d->lpVtbl->SetCooperativeLevel(d, nullptr, level), DI_OK);
    return d;
}

Devices open()
{
    void* out = nullptr;
    EXPECT_EQ(vslStandDirectInputCreateEx(nullptr, 0x700, nullptr, &out, nullptr), DI_OK);
    IDirectInput7* di = (IDirectInput7*)out;
    return {device(di, GUID_SysKeyboard, 256, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
            device(di, kPadInstance, 80, DISCL_EXCLUSIVE | DISCL_FOREGROUND)};
}

// One frame of the game's reads: the keyboard twice around the pad, each device
// taken again whenever it is not acquired, as the engine's pads do.
void frame(const Devices& d, std::vector<Read>* out)
{
    auto readOne = [&](IDirectInputDevice7* dev, int which, DWORD size) {
        // The result is dropped on purpose: while the focus is lost, the failure has to show up in
        // GetDeviceState below, where it is stored.
        dev->lpVtbl->Acquire(dev);
        if (which == 0)
            dev->lpVtbl->Poll(dev);
        std::string state(size, '\0');
        HRESULT     hr = dev->lpVtbl->GetDeviceState(dev, size, state.data());
        // Blanks whatever a failed call may have left in the buffer, so failed reads compare by
        // their result alone.
        if (hr != DI_OK)
            state.assign(size, '\0');
        out->push_back({which, hr, state});
    };
    readOne(d.keys, 1, 256);
    readOne(d.pad, 0, 80);
    readOne(d.keys, 1, 256);
}

TEST(VslReplayInput, RecordedRealInputReplaysReadForRead)
{
    {
        EnvVar none("VSL_KEYS", nullptr);  // real input, whatever ran before in this process
        vslKeysInstall();
    }
    vslInputReset();
    PrivateX x;
    ASSERT_TRUE(x.ok());
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("replay", 64, 64, 0);
    ASSERT_NE(window, nullptr);
    x.focus(window);
    vslConfigLoadText("[input]\ndpad_steering = 0\nstick_8way = 0\n", "t.ini");
    TempDir  dir;
    CwdGuard cwd;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::string path = dir.file("run.vslr");
    vslPacingSetFrameSource(frames);

    std::vector<Read> recorded, replayed;
    {
        EnvVar record("VSL_RECORD", path.c_str());
        vslReplayReset();
        auto    pad = std::make_unique<VirtualPad>(PadModel::Xbox360);
        Devices d   = open();
        ASSERT_TRUE(d.keys && d.pad);
        for (gFrame = 1; gFrame <= 50; gFrame++) {
            // Each event is sent before the frame's reads, so a key pressed in frame 5 must
            // already show in frame 5.
            switch (gFrame) {
            case 5: x.press(38); break;  // A
            case 8: pad->button(SDL_GAMEPAD_BUTTON_SOUTH, true); break;
            case 12: x.release(38); break;
            case 15: pad->axis(SDL_GAMEPAD_AXIS_LEFTX, 20000); break;
            case 20: pad->button(SDL_GAMEPAD_BUTTON_SOUTH, false); break;
            case 25: pad->axis(SDL_GAMEPAD_AXIS_LEFTX, -32768); break;
            // The focus is away for frames 30 to 32. Key A went up in frame 12, so no key is held
            // across the loss.
            case 30: x.unfocus(); break;
            case 33: x.focus(window); break;
            case 40:
                x.press(113);  // Left
                x.press(105);  // right Ctrl
                break;
            case 45:
                x.release(113);
                x.release(105);
                break;
            default: break;
            }
            frame(d, &recorded);
        }
        // Closed before the second half opens the same path for replay.
        vslReplayClose();
        vslInputReset();
    }
    // What was read is what happened: the keys, the pad, and the lost focus.
    ASSERT_EQ(recorded.size(), 150u);
    // Read n of frame f, with frames from 1 and three reads in each: 0 and 2 are the keyboard, 1
    // the pad. at(8, 1) is entry 3 * 7 + 1 = 22.
    auto at = [&](uint32_t f, int n) { return recorded[3 * (f - 1) + n]; };
    EXPECT_EQ((uint8_t)at(5, 0).state[0x1E], 0x80);
    // Byte 48 is the first button of the 80-byte joystick state, after eight 4-byte axes and
    // sliders and four 4-byte hats.
    EXPECT_EQ((uint8_t)at(8, 1).state[48], 0x80);
    EXPECT_EQ(at(30, 0).result, DIERR_INPUTLOST);
    EXPECT_EQ((uint8_t)at(40, 2).state[0x9D], 0x80);

    // No pad, no focus and no keys now: all of it comes from the recording.
    x.unfocus();
    EnvVar record("VSL_RECORD", nullptr);
    EnvVar replay("VSL_REPLAY", path.c_str());
    // Comes after both variables are set, as in the recording half, so that the replay starts
    // under them.
    vslReplayReset();
    LogCapture log;
    Devices    d = open();
    ASSERT_TRUE(d.keys && d.pad);
    EXPECT_TRUE(log.has("replay: replaying " + path + " (pad Test Xbox 360 pad)\n")) << log.text();
    DIDEVICEINSTANCEA info;
    memset(&info, 0, sizeof info);
    info.dwSize = sizeof info;
    ASSERT_EQ(d.pad->lpVtbl->GetDeviceInfo(d.pad, &info), DI_OK);
    EXPECT_STREQ(info.tszProductName, "Test Xbox 360 pad");
    for (gFrame = 1; gFrame <= 50; gFrame++)
        frame(d, &replayed);
    ASSERT_EQ(replayed.size(), recorded.size());
    for (size_t i = 0; i < recorded.size(); i++)
        EXPECT_TRUE(replayed[i] == recorded[i]) << "read " << i << " in frame " << 1 + i / 3;
    // The run was 50 frames long, but nothing changes after the keys go up in frame 45.
    EXPECT_TRUE(log.has("replay: end of the recording at frame 45 (")) << "the last change is at frame 45";
    // The exit happens in a child process, so the test itself carries on. The child starts at
    // frame 51, where the loop above left gFrame.
    EXPECT_EXIT(
        {
            for (; gFrame <= 200; gFrame++)
                frame(d, &replayed);
        },
        ExitedWithCode(0), HasSubstr("replay: done\n"));
    vslPacingSetFrameSource(nullptr);
    vslInputReset();
    SDL_Quit();
}
}  // namespace
