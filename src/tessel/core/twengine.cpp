/*
 * Brings the engine up in three steps around one globals block. TwEngineInit fills the static
 * template and registers the core modules, TwEngineOpen copies the template into a heap block with
 * room for the plugins' globals and binds the device, and TwEngineStart starts the device and then
 * constructs the plugins in that block. TwEngineInstance names the template first and the heap
 * block once opened. The later queries ask the block's copy of the device, and some fall back on a
 * single sub system with index 0.
 */
#include "tessel/core/twengine.h"

#include <cstring>

#include "tessel/core/twcoreplugins.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"
#include "tessel/core/twplugin.h"

TwGlobals*       TwEngineInstance;
TwGlobals        TwDefaultGlobals;
// Begins at the size of TwGlobals so that plugin globals are placed behind the core members.
TwPluginRegistry twEngineRegistry = twPluginRegistryFor(sizeof(TwGlobals));
int32_t          twEngineInstanceCount;

namespace {
constexpr char kOnlySubSystem[] = "Only rendering sub system";

TwDevice* gDeviceOverride;

int32_t (*const kCoreAttach[])() = {
    _twErrorPluginAttach,  _twVectorPluginAttach,  _twColourPluginAttach,   _twMatrixPluginAttach,
    _twFramePluginAttach,  _twStreamPluginAttach,  _twCameraPluginAttach,   _twImagePluginAttach,
    _twRasterPluginAttach, _twTexturePluginAttach, _twPipelinePluginAttach, twCoreExtPluginAttach,
    _twIm3DPluginAttach,   _twResourcesPluginAttach,
};

int32_t corePluginAttach()
{
    int32_t ok = 1;
    // A failed attach clears ok without ending the loop, so the remaining modules still register
    // before TwEngineInit unwinds. Offset 0 would count as success; just negative values fail.
    for (int32_t (*attach)() : kCoreAttach)
        if (attach() < 0) ok = 0;
    return ok;
}

// Queries go through the engine's copy of the device block.
int32_t request(int32_t code, void* out, void* in, int32_t n)
{
    TwDevice* dev = &TwEngineInstance->device;
    // A device that did not fill in its block at register has no system function here, which reads
    // the same as a refusal.
    return dev->system ? dev->system(code, out, in, n) : 0;
}

void refused() { _twErrorRecord(kTwIdCore, kTwErrDevice); }
}  // namespace

// The driver's symbol is weak, so its address is null in a program linked without it; TwEngineOpen
// and TwEngineStart then return 0.
TwDevice* _twDeviceGetHandle() { return gDeviceOverride ? gDeviceOverride : &twD3D7Device; }

void _twDeviceSetHandle(TwDevice* device) { gDeviceOverride = device; }

int32_t _twDeviceSystemRequest(TwDevice* device, int32_t code, void* out, void* in, int32_t n)
{
    // The device is asked first, and the answers below stand in when it returns 0 or has no system
    // function. They describe one sub system, so any index but 0 ends in a recorded error.
    if (device->system && device->system(code, out, in, n)) return 1;
    switch (code) {
    case kTwDevFinalizeStart:
    case kTwDevInitiateStop:
        return 1;
    case kTwDevGetNumSubSystems:
        *static_cast<int32_t*>(out) = 1;
        return 1;
    case kTwDevGetCurrentSubSystem:
        *static_cast<int32_t*>(out) = 0;
        return 1;
    case kTwDevGetSubSystemInfo:
        if (n != 0) break;
        // sizeof includes the closing zero: 25 characters and the terminator make 26 bytes, which
        // fit the 80 of name.
        std::memcpy(static_cast<TwSubSystemInfo*>(out)->name, kOnlySubSystem, sizeof(kOnlySubSystem));
        return 1;
    case kTwDevSetSubSystem:
        if (n == 0) return 1;
        break;
    default:
        break;
    }
    refused();
    return 0;
}

int32_t _twGetNumEngineInstances() { return twEngineInstanceCount; }

// Has to run before TwEngineOpen, which fixes the size of the block from the registry.
int32_t TwEngineRegisterPlugin(int32_t size, int32_t pluginId, TwPluginObjectConstructor ctor,
                               TwPluginObjectDestructor dtor)
{
    return _twPluginRegistryAddPlugin(&twEngineRegistry, size, pluginId, ctor, dtor, nullptr);
}

int32_t TwEngineInit(const TwMemoryFunctions* memoryFunctions, uint32_t flags)
{
    TwEngineInstance = &TwDefaultGlobals;
    // Both slots must come from the same mode: a pooled entry lies inside a larger block and
    // cannot be passed to twFree, and a plain entry belongs to no block of the pool.
    if (flags & kTwEngineFreeListPlain) {
        TwEngineInstance->freeListAlloc = twFreeListAllocPlain;
        TwEngineInstance->freeListFree  = twFreeListFreePlain;
    } else {
        TwEngineInstance->freeListAlloc = _twFreeListAllocReal;
        TwEngineInstance->freeListFree  = _twFreeListFreeReal;
    }
    if (!_twStringOpen()) return 0;
    if (!_twMemoryOpen(memoryFunctions)) {
        _twStringClose();
        return 0;
    }
    if (!_twFSOpen()) {
        _twMemoryClose();
        _twStringClose();
        return 0;
    }
    if (!_twPluginRegistryOpen()) {
        _twFSClose();
        _twMemoryClose();
        _twStringClose();
        return 0;
    }
    // Runs last because the modules register through the plugin registry opened just above. Each
    // failure path closes what was opened so far, newest first.
    if (!corePluginAttach()) {
        _twPluginRegistryClose();
        _twFSClose();
        _twMemoryClose();
        _twStringClose();
        return 0;
    }
    TwEngineInstance->engineStatus = kTwEngineInitialised;
    return 1;
}

int32_t TwEngineOpen(void* openParams)
{
    if (!TwEngineInstance) TwEngineInstance = &TwDefaultGlobals;
    TwDevice* device = _twDeviceGetHandle();
    if (!device) return 0;

    // The registry's total covers TwGlobals and all plugin globals registered up to now.
    const size_t size = size_t(twEngineRegistry.sizeOfStruct);
    TwGlobals* block = static_cast<TwGlobals*>(TwDefaultGlobals.memoryFuncs.twmalloc(size));
    if (!block) {
        _twErrorRecord(kTwIdCore, kTwErrNoMemory);
        return 0;
    }
    std::memcpy(block, &TwDefaultGlobals, sizeof(TwGlobals));
    std::memset(reinterpret_cast<char*>(block) + sizeof(TwGlobals), 0, size - sizeof(TwGlobals));
    // Switched before the device is called, so that code reached from its requests already works
    // on the new block.
    TwEngineInstance = block;

    // a refused register or standards request is recorded, and opening goes on
    _twDeviceSystemRequest(device, kTwDevRegister, &block->device, &block->memoryFuncs, 0);
    if (!_twDeviceSystemRequest(device, kTwDevOpen, nullptr, openParams, 0)) {
        // The pointer leaves the block before it is freed, and the contents are copied back first,
        // so whatever the register request wrote is kept in the template.
        TwEngineInstance = &TwDefaultGlobals;
        std::memcpy(&TwDefaultGlobals, block, sizeof(TwGlobals));
        TwDefaultGlobals.memoryFuncs.twfree(block);
        return 0;
    }
    // Asked for after the device has opened; n tells the driver how many slots the table has.
    _twDeviceSystemRequest(device, kTwDevStandards, block->standards, nullptr, kTwNumStandards);

    ++twEngineInstanceCount;
    block->engineStatus = kTwEngineOpened;
    return 1;
}

int32_t TwEngineStart()
{
    // the device it was opened on, also when it did not copy itself at register
    TwDevice* device = _twDeviceGetHandle();
    // Needs an opened engine: the plugin constructors work behind TwGlobals, where the static
    // template has no room.
    if (!device || !_twDeviceSystemRequest(device, kTwDevStart, nullptr, nullptr, 0)) return 0;
    if (!_twPluginRegistryInitObject(&twEngineRegistry, TwEngineInstance)) {
        // The device is already running at this point, so a failed plugin has to stop it again. A
        // refused stop is recorded but does not change the result.
        if (!device->system || !device->system(kTwDevStop, nullptr, nullptr, 0)) refused();
        return 0;
    }
    TwImageSetGamma(TwEngineInstance->device.gammaCorrection);
    // The answer is ignored, so a driver need not know this request.
    if (device->system) device->system(kTwDevFinalizeStart, nullptr, nullptr, 0);
    TwEngineInstance->engineStatus = kTwEngineStarted;
    return 1;
}

int32_t TwEngineGetNumSubSystems()
{
    int32_t n = 0;
    return request(kTwDevGetNumSubSystems, &n, nullptr, 0) ? n : 1;
}

TwSubSystemInfo* TwEngineGetSubSystemInfo(TwSubSystemInfo* info, int32_t index)
{
    if (request(kTwDevGetSubSystemInfo, info, nullptr, index)) return info;
    if (index == 0) {
        std::memcpy(info->name, kOnlySubSystem, sizeof(kOnlySubSystem));
        return info;
    }
    refused();
    return nullptr;
}

int32_t TwEngineGetCurrentSubSystem()
{
    int32_t n = 0;
    return request(kTwDevGetCurrentSubSystem, &n, nullptr, 0) ? n : 0;
}

int32_t TwEngineSetSubSystem(int32_t index)
{
    // Index 0 succeeds even if the driver refuses it, since it is the one sub system assumed to
    // exist.
    if (request(kTwDevSetSubSystem, nullptr, nullptr, index) || index == 0) return 1;
    refused();
    return 0;
}

int32_t TwEngineGetNumVideoModes()
{
    int32_t n = 0;
    if (request(kTwDevGetNumModes, &n, nullptr, 0)) return n;
    refused();
    // Modes have no fallback, and -1 cannot be mistaken for a count or an index, as 0 could.
    return -1;
}

TwVideoMode* TwEngineGetVideoModeInfo(TwVideoMode* mode, int32_t index)
{
    if (request(kTwDevGetModeInfo, mode, nullptr, index)) return mode;
    refused();
    return nullptr;
}

int32_t TwEngineGetCurrentVideoMode()
{
    int32_t n = 0;
    if (request(kTwDevGetMode, &n, nullptr, 0)) return n;
    refused();
    return -1;
}

int32_t TwEngineSetVideoMode(int32_t index)
{
    if (request(kTwDevUseMode, nullptr, nullptr, index)) return 1;
    refused();
    return 0;
}

void* TwEngineGetMetrics() { return TwEngineInstance ? TwEngineInstance->metrics : nullptr; }

float TwIm2DGetNearScreenZ() { return TwEngineInstance->device.zBufferNear; }
float TwIm2DGetFarScreenZ() { return TwEngineInstance->device.zBufferFar; }
