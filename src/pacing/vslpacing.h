#pragma once
#include <cstdint>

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
void vslReplayClose();

int  vslHfGuardInstall();
int  vslHfInstall(int guardLevel);
int  vslHfStep();
int  vslHfGuardFrame();

void vslSimHashInstall();
