/*
 * Answers the engine's device requests from a FakeDevice that the test fills in, noting each
 * request so the test can check what was asked. The handler finds the device through a global
 * pointer, so the device must outlive its installation.
 */
#include "support/fakedevice.h"

#include <cstring>

namespace {
FakeDevice* gDevice;
TwDevice    gHandle;

int32_t fakeSystem(int32_t request, void* out, void*, int32_t n)
{
    FakeDevice& d = *gDevice;
    d.requests.push_back(request);
    // Refused requests are already noted above. A mask of 8 refuses request 3; the test against 32
    // keeps the shift within the mask's width.
    if (request < 32 && (d.refuse >> request) & 1) return 0;
    switch (request) {
    case kTwDevRegister:
        *static_cast<TwDevice*>(out) = d.block;
        return 1;
    case kTwDevStandards:
        d.standardsAsked = n;
        // Slots past the device's own table are left as the caller had them.
        for (int32_t i = 0; i < n && i < kTwNumStandards; ++i) static_cast<TwStandardFunc*>(out)[i] = d.standards[i];
        return 1;
    case kTwDevGetNumModes:
        *static_cast<int32_t*>(out) = d.numModes;
        return 1;
    case kTwDevGetModeInfo:
        if (n < 0 || n >= d.numModes) return 0;
        *static_cast<TwVideoMode*>(out) = d.modes[n];
        return 1;
    case kTwDevGetMode:
        *static_cast<int32_t*>(out) = d.currentMode;
        return 1;
    case kTwDevUseMode:
        if (n < 0 || n >= d.numModes) return 0;
        d.currentMode = n;
        return 1;
    case kTwDevGetNumSubSystems:
        *static_cast<int32_t*>(out) = d.numSubSystems;
        return 1;
    case kTwDevGetSubSystemInfo:
        if (n != 0) return 0;
        std::strcpy(static_cast<TwSubSystemInfo*>(out)->name, "Fake device");
        return 1;
    case kTwDevGetCurrentSubSystem:
        *static_cast<int32_t*>(out) = 0;
        return 1;
    case kTwDevSetSubSystem:
        return n == 0;
    // Requests not served above count as done, so start-up only fails where a test asks for it.
    default:
        return 1;
    }
}
// A device always has render states; this one keeps none.
int32_t fakeRenderState(int32_t, void*) { return 1; }
}  // namespace

void fakeDeviceInstall(FakeDevice* device)
{
    gDevice = device;
    if (!device) {
        _twDeviceSetHandle(nullptr);
        return;
    }
    // A handler the test supplied itself is kept, together with its gamma and depth values.
    if (!device->block.system) {
        device->block.gammaCorrection = 1.0f;
        device->block.system          = fakeSystem;
        device->block.zBufferNear     = 0.0f;
        device->block.zBufferFar      = 0.9999f;
    }
    if (!device->block.renderStateSet) {
        device->block.renderStateSet = fakeRenderState;
        device->block.renderStateGet = fakeRenderState;
    }
    // The engine sees a copy: later changes to the block need a new install, while fields the
    // handler reads, such as the refusal mask, act at once.
    gHandle = device->block;
    _twDeviceSetHandle(&gHandle);
}

bool fakeEngineStart(FakeDevice& device)
{
    fakeDeviceInstall(&device);
    static int windowHandle;
    void* params = &windowHandle;
    return TwEngineInit(nullptr, 0) && TwEngineOpen(&params) && TwEngineStart();
}
