#pragma once
#include <cstdint>
#include <cstdio>

// What the input recording keeps of the pad.
struct PadInfo {
    uint32_t present;
    uint32_t kind;
    uint16_t vendor;
    uint16_t product;
    char     name[128];
};
static_assert(sizeof(PadInfo) == 140);

// The shown-frame count the diagnostics stamp their events with (the driver's).
uint32_t vslPacingShownFrames();
// Test seam: another frame counter in place of the driver's (null restores it).
void vslPacingSetFrameSource(uint32_t (*frames)());

int  vslKeysInstall();
int  vslKeysScripted();
int  vslKeysFillState(uint8_t* state, int size);

int  vslReplayMode();
void vslReplayStart(PadInfo* pad);
void vslReplayDeviceState(int device, int32_t* result, void* state, uint32_t size);
// The joystick's Acquire answer, recorded or replaced by the recorded one: a
// pad unplugged in the recorded run is unplugged in its replay.
void vslReplayAcquire(int32_t* result);
void vslReplayClose();
// Test seam: closes the file and forgets the mode, so the next call decides it afresh.
void vslReplayReset();

// The recording's reader: one record of the file after the header.
struct VslReplayRecord {
    uint32_t frame;
    uint32_t index;   // device reads earlier in the same frame
    uint8_t  device;  // 0 joystick, 1 keyboard, 2 marker, 3 the joystick's Acquire (no state)
    uint32_t result;
    uint16_t length;
    uint8_t  bytes[256];
};
enum { kVslReplayOk, kVslReplayNotRecording, kVslReplayCut };
// Reads the header into pad and the saved game into save (1 MiB); one of the codes above.
int vslReplayReadHeader(FILE* f, PadInfo* pad, uint8_t* save, uint32_t* saveSize);
// 1 when a whole, well-formed record was read; 0 ends the recording.
int vslReplayReadRecord(FILE* f, VslReplayRecord* r);

// The guard level from VSL_HF_GUARD, 0 off.
int  vslHfGuardInstall();
int  vslHfInstall(int guardLevel);
int  vslHfStep();
int  vslHfGuardFrame();
// Test seams: a sleep of the test's own (null restores SDL's), and the
// presenter back to its state at start.
void vslHfSetSleep(void (*sleep)(uint64_t ns));
void vslHfReset();
void vslHfGuardReset();

void vslSimHashInstall();
// The hash of what the simulation carries from tick to tick.
uint64_t vslSimStateHash();
// The bytes hashed, in their order, into out (room for 256); their count.
uint32_t vslSimStateBytes(uint8_t* out);
