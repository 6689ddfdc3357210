/*
 * Takes the engine through init, open and start on a fake device and checks the state, the device
 * requests and the errors at each step. Init works on the static default globals, open allocates
 * the instance block with the plugin area behind it, and start opens the registered modules. Other
 * tests make the device, a module or the allocator refuse. The engine instance and the module log
 * are process-wide and mostly not reset, so the expected values assume a test begins in a process
 * without an engine.
 */
#include "tessel/core/twengine.h"

#include <cstring>
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "driver/drvsystem.h"
#include "support/fakedevice.h"
#include "tessel/core/twerror.h"
#include "tessel/raster/twimage.h"

namespace {
// Reading the error also clears it, so some tests call this just to discard an earlier one.
TwError lastError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

int gWindow;
void* gParams = &gWindow;

// Logs module calls in order: the id for an open, the negated id for a close. A gFailId of -1
// matches none of the registered ids, so by default each open succeeds.
std::vector<int32_t> gOpened;
int32_t gFailId = -1;

template <int32_t Id>
void* moduleOpen(void* instance, int32_t, int32_t)
{
    // Logged before the failure check, so a module that fails still appears in the list.
    gOpened.push_back(Id);
    return Id == gFailId ? nullptr : instance;
}
template <int32_t Id>
void* moduleClose(void* instance, int32_t, int32_t)
{
    gOpened.push_back(-Id);
    return instance;
}

// These tests compare only its address, to show that the device's function reached the engine's
// table.
int32_t stdRecord(void* out, void*, int32_t n)
{
    *static_cast<int32_t*>(out) = n;
    return 1;
}
}  // namespace

TEST(TwEngine, RunsItsLifeCycleOnADevice)
{
    FakeDevice dev;
    dev.standards[kTwStdCameraBeginUpdate] = stdRecord;
    dev.block.gammaCorrection = 1.0f;
    dev.block.zBufferFar      = 0.5f;
    fakeDeviceInstall(&dev);
    // The last write before the engine opens, so 0.5 is the far screen z expected further down.
    dev.block.zBufferFar = 0.5f;

    EXPECT_EQ(TwEngineInstance, nullptr);
    ASSERT_EQ(TwEngineInit(nullptr, 0), 1);
    EXPECT_EQ(TwEngineInstance, &TwDefaultGlobals);
    EXPECT_EQ(TwDefaultGlobals.engineStatus, 1);

    // the core modules, in their order of registration and opening
    std::vector<int32_t> ids;
    // Walked before the test adds its own module, so the list holds the core modules alone.
    for (TwPluginRegEntry* e = twEngineRegistry.firstRegEntry; e; e = e->nextRegEntry) ids.push_back(e->pluginId);
    EXPECT_EQ(ids, (std::vector<int32_t>{0x40F, 0x401, 0x40D, 0x402, 0x403, 0x404, 0x405, 0x406, 0x407, 0x408,
                                         0x409, 0x40E, 0x40A, 0x40B}));
    // Returns the offset of the module's 12 bytes within the instance block. The offset is a
    // multiple of 4 and the new area comes last, so the total size becomes offset + 12.
    const int32_t extra = TwEngineRegisterPlugin(12, 0x7001, moduleOpen<0x7001>, moduleClose<0x7001>);
    EXPECT_EQ(extra % 4, 0);
    EXPECT_EQ(twEngineRegistry.sizeOfStruct, extra + 12);

    ASSERT_EQ(TwEngineOpen(&gParams), 1);
    // Open has replaced the static defaults with an allocated block, which takes over settings
    // such as the memory functions.
    EXPECT_NE(TwEngineInstance, &TwDefaultGlobals);
    EXPECT_EQ(TwEngineInstance->engineStatus, 2);
    EXPECT_EQ(_twGetNumEngineInstances(), 1);
    EXPECT_EQ(dev.requests, (std::vector<int32_t>{kTwDevRegister, kTwDevOpen, kTwDevStandards}));
    EXPECT_EQ(dev.standardsAsked, 28);
    EXPECT_EQ(TwEngineInstance->memoryFuncs.twmalloc, TwDefaultGlobals.memoryFuncs.twmalloc);
    EXPECT_EQ(TwEngineInstance->standards[kTwStdCameraBeginUpdate], stdRecord);
    EXPECT_FLOAT_EQ(TwIm2DGetFarScreenZ(), 0.5f);
    EXPECT_FLOAT_EQ(TwIm2DGetNearScreenZ(), 0.0f);
    // The plugin areas follow the TwGlobals part. Wrapping the bytes in strings of explicit length
    // lets them be compared whole, zeros included; they are still zero because no module has
    // opened yet.
    const char* area = reinterpret_cast<const char*>(TwEngineInstance) + sizeof(TwGlobals);
    EXPECT_EQ(std::string(area, size_t(twEngineRegistry.sizeOfStruct) - sizeof(TwGlobals)),
              std::string(size_t(twEngineRegistry.sizeOfStruct) - sizeof(TwGlobals), '\0'));

    dev.requests.clear();
    ASSERT_EQ(TwEngineStart(), 1);
    EXPECT_EQ(TwEngineInstance->engineStatus, 3);
    // the immediate-mode module asks the device to set its pipeline up
    EXPECT_EQ(dev.requests, (std::vector<int32_t>{kTwDevStart, kTwDevPipelineSetup, kTwDevFinalizeStart}));
    // The module opened once, during the start, and has not been closed.
    EXPECT_EQ(gOpened, (std::vector<int32_t>{0x7001}));
    // The missing metrics are reported as null and leave no error behind.
    EXPECT_EQ(TwEngineGetMetrics(), nullptr);
    EXPECT_EQ(lastError().errorCode, kTwErrNone);
}

// The image module opens with gamma 1; the start applies the device's own.
TEST(TwEngine, StartAppliesTheDevicesGamma)
{
    FakeDevice dev;
    fakeDeviceInstall(&dev);  // fills in the handler, so the gamma below stays
    dev.block.gammaCorrection = 2.0f;
    ASSERT_TRUE(fakeEngineStart(dev));
    TwImage* image = TwImageCreate(1, 1, 32);
    ASSERT_TRUE(image && TwImageAllocatePixels(image));
    const uint8_t pixel[4] = {64, 128, 255, 77};
    memcpy(image->pixels, pixel, 4);
    ASSERT_EQ(TwImageGammaCorrect(image), image);
    // Gamma 2 raises each colour to the power 1/2: 255 * sqrt(64/255) is about 127.7 and becomes
    // 128, and 128 becomes 181 by the same rule. 255 maps to itself, and the fourth byte, alpha,
    // is left alone.
    EXPECT_EQ(image->pixels[0], 128);  // the square root of 64/255
    EXPECT_EQ(image->pixels[1], 181);
    EXPECT_EQ(image->pixels[2], 255);
    EXPECT_EQ(image->pixels[3], 77);
    TwImageDestroy(image);
}

TEST(TwEngine, AModuleThatFailsToOpenStopsTheStart)
{
    FakeDevice dev;
    fakeDeviceInstall(&dev);
    ASSERT_TRUE(TwEngineInit(nullptr, 0));
    TwEngineRegisterPlugin(0, 0x7001, moduleOpen<0x7001>, moduleClose<0x7001>);
    TwEngineRegisterPlugin(0, 0x7002, moduleOpen<0x7002>, moduleClose<0x7002>);
    TwEngineRegisterPlugin(0, 0x7003, moduleOpen<0x7003>, moduleClose<0x7003>);
    ASSERT_TRUE(TwEngineOpen(&gParams));
    // Set after the open, which is early enough because modules open during the start.
    gFailId = 0x7002;
    dev.requests.clear();
    // Each bit of the mask refuses the request with that number. Refusing the stop as well shows
    // that the cleanup still ends in the opened state.
    dev.refuse = 1u << kTwDevStop;
    EXPECT_EQ(TwEngineStart(), 0);
    // 0x7002 fails, so 0x7001, which had opened, is closed again and 0x7003 is never tried. The
    // device is stopped without the start being finalized.
    EXPECT_EQ(gOpened, (std::vector<int32_t>{0x7001, 0x7002, -0x7001}));
    EXPECT_EQ(dev.requests, (std::vector<int32_t>{kTwDevStart, kTwDevPipelineSetup, kTwDevStop}));
    EXPECT_EQ(lastError().errorCode, 18);
    EXPECT_EQ(TwEngineInstance->engineStatus, kTwEngineOpened);
}

TEST(TwEngine, RefusalsAtOpenAndStart)
{
    struct Case {
        const char* what;
        uint32_t    refuse;
        int32_t     openResult, startResult;
    };
    // The start result -1 is a filler: after a failed open the loop does not try to start.
    const Case cases[] = {
        {"register", 1u << kTwDevRegister, 1, 1},
        {"standards", 1u << kTwDevStandards, 1, 1},
        {"open", 1u << kTwDevOpen, 0, -1},
        {"start", 1u << kTwDevStart, 1, 0},
        {"start finished", 1u << kTwDevFinalizeStart, 1, 1},
    };
    for (const Case& c : cases) {
        FakeDevice dev;
        dev.refuse = c.refuse;
        fakeDeviceInstall(&dev);
        // no engine close exists: close the last case's modules and drop its block by hand
        if (TwEngineInstance && TwEngineInstance != &TwDefaultGlobals) {
            // Modules open during the start, so only a started engine has any to close. This has
            // to happen before the block holding their data is freed.
            if (TwEngineInstance->engineStatus == kTwEngineStarted)
                _twPluginRegistryDeInitObject(&twEngineRegistry, TwEngineInstance);
            twFree(TwEngineInstance);
        }
        // The pointer may still refer to the block just freed, and Init has to begin as if no
        // engine existed. The instance count is reset with it.
        TwEngineInstance      = nullptr;
        twEngineInstanceCount = 0;
        ASSERT_TRUE(TwEngineInit(nullptr, 0)) << c.what;
        lastError();
        EXPECT_EQ(TwEngineOpen(&gParams), c.openResult) << c.what;
        if (c.openResult) {
            // Some refusals leave error 18 although the open succeeds. The mask picks them out by
            // request number: bits 0, 4 and 11.
            EXPECT_EQ(lastError().errorCode, c.refuse & 0x811 ? 18 : kTwErrNone) << c.what;
            EXPECT_EQ(TwEngineStart(), c.startResult) << c.what;
            EXPECT_EQ(lastError().errorCode, c.startResult ? kTwErrNone : 18) << c.what;
        } else {
            EXPECT_EQ(lastError().errorCode, 18);
            // A failed open falls back to the default globals in their initialised state, so the
            // retry below needs no second Init.
            EXPECT_EQ(TwEngineInstance, &TwDefaultGlobals);
            EXPECT_EQ(TwDefaultGlobals.engineStatus, kTwEngineInitialised);
            EXPECT_EQ(_twGetNumEngineInstances(), 0);
            // and the next try can succeed
            dev.refuse = 0;
            EXPECT_EQ(TwEngineOpen(&gParams), 1);
        }
    }
}

// Every program links the render driver: without a test device the engine opens on it.
TEST(TwEngine, WithoutATestDeviceOpensOnTheDriver)
{
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");  // the open starts video; no display needed
    // Null removes the test device, leaving the engine to find the linked driver.
    fakeDeviceInstall(nullptr);
    ASSERT_TRUE(TwEngineInit(nullptr, 0));
    ASSERT_EQ(TwEngineOpen(&gParams), 1);
    EXPECT_EQ(TwEngineInstance->device.system, twD3D7Device.system);
    EXPECT_NE(TwEngineInstance->device.system, nullptr);
    // the driver's block as the engine keeps it
    EXPECT_EQ(TwEngineInstance->device.gammaCorrection, 1.0f);
    EXPECT_EQ(TwIm2DGetNearScreenZ(), 0.0f);
    EXPECT_EQ(TwIm2DGetFarScreenZ(), 0.9999f);
}

TEST(TwEngine, SubSystemsAndVideoModes)
{
    FakeDevice dev;
    ASSERT_TRUE(fakeEngineStart(dev));
    TwSubSystemInfo info;
    EXPECT_EQ(TwEngineGetNumSubSystems(), 1);
    ASSERT_EQ(TwEngineGetSubSystemInfo(&info, 0), &info);
    EXPECT_STREQ(info.name, "Fake device");
    EXPECT_EQ(TwEngineGetNumVideoModes(), 2);
    TwVideoMode mode;
    ASSERT_EQ(TwEngineGetVideoModeInfo(&mode, 1), &mode);
    EXPECT_EQ(mode.width, 800);
    EXPECT_EQ(mode.flags, 0);
    EXPECT_EQ(TwEngineSetVideoMode(0), 1);
    EXPECT_EQ(TwEngineGetCurrentVideoMode(), 0);
    EXPECT_EQ(lastError().errorCode, kTwErrNone);

    // the library's own answers when the device refuses
    dev.refuse = ~0u;
    EXPECT_EQ(TwEngineGetNumSubSystems(), 1);
    ASSERT_EQ(TwEngineGetSubSystemInfo(&info, 0), &info);
    EXPECT_STREQ(info.name, "Only rendering sub system");
    EXPECT_EQ(TwEngineGetCurrentSubSystem(), 0);
    EXPECT_EQ(TwEngineSetSubSystem(0), 1);
    EXPECT_EQ(lastError().errorCode, kTwErrNone);

    struct Refusal { const char* what; bool (*failed)(); };
    // Static because the lambdas below are stored as plain function pointers and so cannot capture
    // locals.
    static TwSubSystemInfo sInfo;
    static TwVideoMode     sMode;
    const Refusal refusals[] = {
        {"sub-system info 1", [] { return TwEngineGetSubSystemInfo(&sInfo, 1) == nullptr; }},
        {"select sub-system 1", [] { return TwEngineSetSubSystem(1) == 0; }},
        {"mode count", [] { return TwEngineGetNumVideoModes() == -1; }},
        {"mode info", [] { return TwEngineGetVideoModeInfo(&sMode, 0) == nullptr; }},
        {"current mode", [] { return TwEngineGetCurrentVideoMode() == -1; }},
        {"use mode", [] { return TwEngineSetVideoMode(1) == 0; }},
    };
    for (const Refusal& r : refusals) {
        EXPECT_TRUE(r.failed()) << r.what;
        const TwError e = lastError();
        EXPECT_EQ(e.pluginId, 1) << r.what;
        EXPECT_EQ(e.errorCode, 18) << r.what;
    }
}

TEST(TwEngine, DeviceRequestFallbacks)
{
    FakeDevice dev;
    dev.refuse = ~0u;
    fakeDeviceInstall(&dev);
    ASSERT_TRUE(TwEngineInit(nullptr, 0));
    TwDevice* device = _twDeviceGetHandle();
    // request codes as the device sees them
    struct Fallback { int32_t request; int32_t index; int32_t result; int32_t answer; int32_t error; };
    // Columns are request, index, result, value left in n, and error. Request 13 succeeds and
    // writes 1; request 16 succeeds for index 0 without writing, but fails with error 18 for index
    // 1.
    const Fallback kFallbacks[] = {
        {17, 0, 1, -5, kTwErrNone}, {18, 0, 1, -5, kTwErrNone}, {13, 0, 1, 1, kTwErrNone},
        {15, 0, 1, 0, kTwErrNone},  {16, 0, 1, -5, kTwErrNone}, {16, 1, 0, -5, 18},
        {5, 0, 0, -5, 18},          {2, 0, 0, -5, 18},
    };
    for (const Fallback& f : kFallbacks) {
        // Starts at -5 so that an answer the fallback did not write can be told from one it did.
        int32_t n = -5;
        EXPECT_EQ(_twDeviceSystemRequest(device, f.request, &n, nullptr, f.index), f.result) << f.request;
        EXPECT_EQ(n, f.answer) << f.request;
        EXPECT_EQ(lastError().errorCode, f.error) << f.request;
    }
    TwSubSystemInfo info = {};
    EXPECT_EQ(_twDeviceSystemRequest(device, 14, &info, nullptr, 0), 1);
    EXPECT_STREQ(info.name, "Only rendering sub system");
    // Both neighbours of the one valid index 0 are refused. The marker text shows that a refused
    // request leaves the caller's record unchanged.
    for (int32_t index : {1, -1}) {
        std::strcpy(info.name, "none");
        EXPECT_EQ(_twDeviceSystemRequest(device, 14, &info, nullptr, index), 0) << index;
        EXPECT_STREQ(info.name, "none") << index;
        EXPECT_EQ(lastError().errorCode, 18) << index;
    }
}

namespace {
int gPlainMallocs;
void* countMalloc(size_t n)
{
    ++gPlainMallocs;
    return std::malloc(n);
}
void  hostFree(void* p) { std::free(p); }
void* hostRealloc(void* p, size_t n) { return std::realloc(p, n); }
void* hostCalloc(size_t c, size_t n) { return std::calloc(c, n); }
void* noMalloc(size_t) { return nullptr; }
// what a reused heap block may hold
void* dirtyMalloc(size_t n)
{
    void* p = std::malloc(n);
    if (p) std::memset(p, 0xA5, n);
    return p;
}
}  // namespace

TEST(TwEngine, MemoryTableAndOpenFailure)
{
    const TwMemoryFunctions mem = {countMalloc, hostFree, hostRealloc, hostCalloc};
    FakeDevice dev;
    fakeDeviceInstall(&dev);
    ASSERT_TRUE(TwEngineInit(&mem, 0));
    EXPECT_EQ(TwOsGetMemoryInterface()->twmalloc, countMalloc);
    // Init allocates through the caller's table already, before any open.
    EXPECT_GT(gPlainMallocs, 0);
    // Only memory functions were supplied; the file and string functions are filled in by Init
    // itself.
    EXPECT_NE(TwOSGetFileInterface()->twfopen, nullptr);
    EXPECT_NE(TwEngineInstance->stringFuncs.twsprintf, nullptr);

    // Open takes its allocator from the default globals, so replacing the entry here makes the
    // instance allocation fail. The empty request list shows that this happens before the device
    // is asked for anything.
    TwDefaultGlobals.memoryFuncs.twmalloc = noMalloc;
    EXPECT_EQ(TwEngineOpen(&gParams), 0);
    EXPECT_EQ(lastError().errorCode, int32_t(0x80000002u));
    EXPECT_EQ(TwEngineInstance, &TwDefaultGlobals);
    EXPECT_TRUE(dev.requests.empty());

    // the plugin area behind the template part is zeroed, to its last byte
    EXPECT_GE(TwEngineRegisterPlugin(8, 0x7002, nullptr, nullptr), 0);
    TwDefaultGlobals.memoryFuncs.twmalloc = dirtyMalloc;
    ASSERT_EQ(TwEngineOpen(&gParams), 1);
    const size_t areaSize = size_t(twEngineRegistry.sizeOfStruct) - sizeof(TwGlobals);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(TwEngineInstance) + sizeof(TwGlobals), areaSize),
              std::string(areaSize, '\0'));
}
