/*
 * Drives the raster functions against a recording table in place of a real device. A call that
 * reaches the device is logged with its out, in and n arguments, a hook may act on the raster as a
 * driver would, and an entry in answer sets the reply, zero meaning refusal. The tests can thus
 * tell a request the library turned down, which sets an error and logs no call, from one the
 * device refused. The last test goes past the device and looks at how showing a raster ages the
 * resources arena.
 */
#include "tessel/raster/twraster.h"

#include <gtest/gtest.h>

#include "support/fakedevice.h"
#include "support/recordingstandards.h"
#include "tessel/core/twerror.h"
#include "tessel/core/twplugin.h"
#include "tessel/core/twresources.h"

namespace {
// Stands for the pixels of a locked raster; the tests compare only its address.
uint8_t gPixels[64];

// The device's part: type, flags and format from the creation flags.
int32_t createRaster(const StandardCall& c) {
    TwRaster* r = static_cast<TwRaster*>(c.in);
    // The flags pack three things: for 0x8502 the type is 2, the flag bits are 0 and the format
    // byte is 0x85.
    r->type = uint8_t(c.n & 7);
    r->flags = uint8_t(c.n & 0xF8);
    r->format = uint8_t(c.n >> 8);
    return -1;
}
int32_t lockRaster(const StandardCall& c) {
    // Sets the lock bit that unlockRaster clears again, together with 0x4, so a raster can be
    // locked anew after an unlock.
    static_cast<TwRaster*>(c.in)->privateFlags |= 0x2;
    *static_cast<uint8_t**>(c.out) = gPixels;
    return -1;
}
int32_t unlockRaster(const StandardCall& c) {
    static_cast<TwRaster*>(c.in)->privateFlags &= uint8_t(~0x6);
    return -1;
}

class TwRasterTest : public ::testing::Test {
protected:
    // The hooks are in place and the table is installed before the engine starts. The table is
    // passed by address, so it lives in the fixture for as long as the test runs.
    void SetUp() override {
        std_.hook[kTwStdRasterCreate] = createRaster;
        std_.hook[kTwStdRasterLock] = lockRaster;
        std_.hook[kTwStdRasterUnlock] = unlockRaster;
        recordingStandardsInstall(device_, &std_);
        ASSERT_TRUE(fakeEngineStart(device_));
    }
    FakeDevice         device_;
    RecordingStandards std_;
};

TwError takeError() {
    TwError e;
    TwErrorGet(&e);
    return e;
}

TEST_F(TwRasterTest, CreateAndDestroyGoThroughTheDevice) {
    TwRaster* r = TwRasterCreate(64, 32, 32, 0x8502);  // camera, mipmapped format 5
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(std_.callsTo(kTwStdRasterCreate).size(), 1u);
    StandardCall c = std_.callsTo(kTwStdRasterCreate)[0];
    EXPECT_EQ(c.out, nullptr);
    EXPECT_EQ(c.in, r);
    EXPECT_EQ(c.n, 0x8502);
    // A raster that is not a sub-raster is its own parent.
    EXPECT_EQ(r->parent, r);
    EXPECT_EQ(TwRasterGetWidth(r), 64);
    EXPECT_EQ(TwRasterGetHeight(r), 32);
    EXPECT_EQ(TwRasterGetDepth(r), 32);
    // The hook sets no stride, so it stays at zero.
    EXPECT_EQ(TwRasterGetStride(r), 0);
    EXPECT_EQ(TwRasterGetParent(r), r);
    EXPECT_EQ(r->type, kTwRasterTypeCamera);
    // The getter moves the format byte back to where the creation flags had it: 0x85 becomes
    // 0x8500.
    EXPECT_EQ(TwRasterGetFormat(r), 0x8500);
    EXPECT_EQ(TwRasterDestroy(r), 1);
    ASSERT_EQ(std_.callsTo(kTwStdRasterDestroy).size(), 1u);
    EXPECT_EQ(std_.callsTo(kTwStdRasterDestroy)[0].in, r);

    std_.answer[kTwStdRasterCreate] = 0;
    EXPECT_EQ(TwRasterCreate(8, 8, 32, 4), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrNone);  // a device refusal is no library error
}

TEST_F(TwRasterTest, ContextStackHoldsNineAndFallsBackToThePlaceholder) {
    TwRaster* r[10];
    for (TwRaster*& x : r) x = TwRasterCreate(16, 16, 32, 2);
    // Gives the raster most recently handed to the device as its target, whether or not the device
    // accepted it.
    auto target = [this] { return static_cast<TwRaster*>(std_.callsTo(kTwStdSetRasterContext).back().in); };
    for (int i = 0; i < 9; ++i) ASSERT_EQ(TwRasterPushContext(r[i]), r[i]) << i;
    // The tenth push fails with error 13 before the device is asked: the count of calls stays at
    // nine and the target is still the ninth raster.
    EXPECT_EQ(TwRasterPushContext(r[9]), nullptr);
    EXPECT_EQ(takeError().errorCode, 13);
    EXPECT_EQ(std_.callsTo(kTwStdSetRasterContext).size(), 9u);
    EXPECT_EQ(target(), r[8]);

    // A pop returns the raster it takes off, while the device is given the one below it.
    for (int i = 8; i >= 1; --i) ASSERT_EQ(TwRasterPopContext(), r[i]) << i;
    EXPECT_EQ(target(), r[0]);
    ASSERT_EQ(TwRasterPopContext(), r[0]);
    // With the stack empty the device still needs a target, so it gets a raster of no size that
    // owns no pixels.
    TwRaster* placeholder = target();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->flags, kTwRasterDontAllocate);
    EXPECT_EQ(placeholder->width, 0);
    EXPECT_EQ(TwRasterPopContext(), nullptr);
    EXPECT_EQ(takeError().errorCode, 14);

    // A refused push leaves the stack as it was; a refused pop still pops.
    std_.answer[kTwStdSetRasterContext] = 0;
    EXPECT_EQ(TwRasterPushContext(r[0]), nullptr);
    // Error 14 means an empty stack, which shows that the refused push left nothing behind.
    EXPECT_EQ(TwRasterPopContext(), nullptr);
    EXPECT_EQ(takeError().errorCode, 14);
    std_.answer[kTwStdSetRasterContext] = 1;
    TwRasterPushContext(r[0]);
    std_.answer[kTwStdSetRasterContext] = 0;
    // The device refuses the placeholder, so the result is null, yet the entry is gone: the next
    // pop reports an empty stack.
    EXPECT_EQ(TwRasterPopContext(), nullptr);
    EXPECT_EQ(target(), placeholder);
    EXPECT_EQ(TwRasterPopContext(), nullptr);
    EXPECT_EQ(takeError().errorCode, 14);
}

TEST_F(TwRasterTest, SubRastersStayInsideTheirParent) {
    TwRaster* top = TwRasterCreate(100, 80, 32, 2);
    // The 0x80 flag asks for a raster without pixels, the kind that can be turned into a
    // sub-raster.
    TwRaster* mid = TwRasterCreate(0, 0, 32, 0x80 | 2);
    TwRaster* sub = TwRasterCreate(0, 0, 32, 0x80 | 2);
    struct Case { TwRect rect; bool ok; };
    // The far edge may be touched but not crossed: 99 + 1 = 100 fits, while 10 + 100 = 110 and 79
    // + 2 = 81 do not. An origin on the edge itself is refused even when the rectangle is empty.
    const Case kCases[] = {
        {{10, 0, 100, 10}, false},  // x + width past the edge
        {{0, 0, 100, 80}, true},
        {{-1, 0, 10, 10}, false},
        {{100, 0, 0, 10}, false},   // x must lie inside
        {{0, 79, 10, 2}, false},
        {{0, 80, 10, 0}, false},    // y must lie inside
        {{99, 79, 1, 1}, true},
    };
    for (const Case& c : kCases) {
        // The same raster is reused for each case, so a refusal must not stop it from being placed
        // later.
        TwRaster* got = TwRasterSubRaster(mid, top, &c.rect);
        EXPECT_EQ(got != nullptr, c.ok) << c.rect.x << "," << c.rect.y << " " << c.rect.w << "x" << c.rect.h;
        EXPECT_EQ(takeError().errorCode, c.ok ? kTwErrNone : 15);
    }

    TwRect a = {10, 20, 50, 40}, b = {5, 6, 10, 10};
    const uint8_t counter = mid->counter;
    ASSERT_EQ(TwRasterSubRaster(mid, top, &a), mid);
    // The cast keeps the difference right when the 8-bit counter wraps from 255 to 0.
    EXPECT_EQ(uint8_t(mid->counter - counter), 1);
    ASSERT_EQ(TwRasterSubRaster(sub, mid, &b), sub);
    // A sub-raster of a sub-raster is tied to the raster at the top, with the offsets added up: 10
    // + 5 = 15 and 20 + 6 = 26. The device is still told of the direct parent, mid.
    EXPECT_EQ(sub->parent, top);
    EXPECT_EQ(sub->offsetX, 15);
    EXPECT_EQ(sub->offsetY, 26);
    EXPECT_EQ(sub->width, 10);
    StandardCall last = std_.callsTo(kTwStdRasterSubRaster).back();
    EXPECT_EQ(last.out, sub);
    EXPECT_EQ(last.in, mid);

    // a refusal of the device's is no sub-raster, and no library error
    std_.answer[kTwStdRasterSubRaster] = 0;
    EXPECT_EQ(TwRasterSubRaster(sub, mid, &b), nullptr);
    EXPECT_EQ(takeError().errorCode, kTwErrNone);
    std_.answer[kTwStdRasterSubRaster] = 1;

    // Only a raster without pixels of its own can be made a sub-raster.
    EXPECT_EQ(TwRasterSubRaster(top, top, &b), nullptr);
    // This misuse gives null without setting an error.
    EXPECT_EQ(takeError().errorCode, kTwErrNone);
}

TEST_F(TwRasterTest, LockRules) {
    struct Case {
        int32_t flags;  // creation flags: format bits 0x8000 mipmaps, 0x1000 automatic
        uint8_t level;
        int32_t mode;
        int32_t error;  // kTwErrNone when the lock reaches the device
    };
    // A level above 0 needs mipmaps. With automatic mipmaps such a level may be read but not
    // written, while level 0 is open to both.
    const Case kCases[] = {
        {4, 0, 1, kTwErrNone},
        {4, 2, 1, int32_t(0x80000013u)},
        {0x8004, 2, 1, kTwErrNone},
        {0x9004, 1, 1, int32_t(0x80000014u)},  // writing a generated level
        {0x9004, 1, 4, kTwErrNone},    // reading it
        {0x9004, 0, 5, kTwErrNone},
    };
    for (const Case& c : kCases) {
        TwRaster* r = TwRasterCreate(8, 8, 32, c.flags);
        size_t    before = std_.callsTo(kTwStdRasterLock).size();
        uint8_t*  p = TwRasterLock(r, c.level, c.mode);
        EXPECT_EQ(takeError().errorCode, c.error) << c.flags << " level " << int(c.level);
        if (c.error == kTwErrNone) {
            EXPECT_EQ(p, gPixels);
            // The level travels in the bits above the mode: level 2 with mode 1 arrives as 2 * 256
            // + 1 = 513.
            EXPECT_EQ(std_.callsTo(kTwStdRasterLock).back().n, c.mode + c.level * 256);
            EXPECT_EQ(TwRasterUnlock(r), r);
        } else {
            EXPECT_EQ(p, nullptr);
            // A refused lock never gets as far as the device.
            EXPECT_EQ(std_.callsTo(kTwStdRasterLock).size(), before);
        }
        TwRasterDestroy(r);
    }

    TwRaster* r = TwRasterCreate(8, 8, 32, 4);
    ASSERT_NE(TwRasterLock(r, 0, 1), nullptr);
    // A raster can be locked once at a time, and the refused second lock leaves the first in
    // force, so one unlock is enough.
    EXPECT_EQ(TwRasterLock(r, 0, 1), nullptr);
    EXPECT_EQ(takeError().errorCode, int32_t(0x80000014u));
    EXPECT_EQ(TwRasterUnlock(r), r);
    EXPECT_EQ(TwRasterUnlock(r), nullptr);
    EXPECT_EQ(takeError().errorCode, int32_t(0x80000015u));
    // Four cases in the table were locked and unlocked, and this raster once; the unlock without a
    // lock was not passed on.
    EXPECT_EQ(std_.callsTo(kTwStdRasterUnlock).size(), 1u + 4u);
}

TEST_F(TwRasterTest, ShowAndImageConversionsReachTheDevice) {
    TwRaster* r = TwRasterCreate(8, 8, 32, 2);
    int       window = 0;
    EXPECT_EQ(TwRasterShowRaster(r, &window, 1), r);
    StandardCall show = std_.callsTo(kTwStdRasterShowRaster).back();
    EXPECT_EQ(show.out, r);
    EXPECT_EQ(show.in, &window);
    EXPECT_EQ(show.n, 1);
    std_.answer[kTwStdRasterShowRaster] = 0;
    EXPECT_EQ(TwRasterShowRaster(r, &window, 1), nullptr);

    int32_t imageWords[8] = {0x2};  // flags first: gamma corrected
    // A block of words passes for an image because the recorded device reads no pixels from it;
    // here only the flags in the first word matter.
    TwImage* image = reinterpret_cast<TwImage*>(imageWords);
    EXPECT_EQ(TwRasterSetFromImage(r, image), r);
    EXPECT_EQ(r->privateFlags & kTwRasterGammaCorrected, kTwRasterGammaCorrected);
    // Clearing the flag first means that the value found afterwards can only have come from the
    // raster.
    imageWords[0] = 0;
    EXPECT_EQ(TwImageSetFromRaster(image, r), image);
    EXPECT_EQ(imageWords[0], 0x2);

    // Answers the format query by filling in the raster it is given, with the requested type
    // copied from n.
    std_.hook[kTwStdImageFindRasterFormat] = [](const StandardCall& c) -> int32_t {
        TwRaster* t = static_cast<TwRaster*>(c.out);
        t->width = 32;
        t->height = 16;
        t->depth = 16;
        t->format = 0x85;
        t->type = uint8_t(c.n);
        return 1;
    };
    int32_t w = 0, h = 0, d = 0, f = 0;
    EXPECT_EQ(TwImageFindRasterFormat(image, 4, &w, &h, &d, &f), image);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(d, 16);
    // The format byte and the type are joined into one value: 0x85 << 8 | 4.
    EXPECT_EQ(f, 0x8504);
}

// The resources arena's globals as the module lays them out.
struct ArenaGlobals {
    int32_t     maxSize, currentSize, reusageSize;
    TwLinkList  lists[2];
    TwLinkList* freeEntries;
    TwLinkList* usedEntries;
};
// Walks the registered plugins to find the arena's offset in the engine's globals. The result is
// null when the arena is not registered, which the test checks before using it.
ArenaGlobals* arenaGlobals() {
    for (TwPluginRegEntry* e = twEngineRegistry.firstRegEntry; e; e = e->nextRegEntry)
        if (e->pluginId == 0x40B) return TW_ENGINE_GLOBAL(ArenaGlobals, e->offset);
    return nullptr;
}

// Each shown frame ages the resources arena: what was used goes to the free
// entries and the count of bytes reclaimed from the frame's own entries restarts.
TEST_F(TwRasterTest, ShowingAFrameAgesTheResourcesArena) {
    ArenaGlobals* arena = arenaGlobals();
    ASSERT_NE(arena, nullptr);
    int         owners[3] = {};
    TwResEntry* refs[3]   = {};
    // Room for two entries of 100 bytes, so the third allocation has to take back an earlier one.
    ASSERT_EQ(TwResourcesSetArenaSize(200), 1);
    for (int i = 0; i < 3; ++i)  // the third reclaims the first, used in this frame
        ASSERT_NE(TwResourcesAllocateResEntry(&owners[i], &refs[i], 100, nullptr), nullptr);
    // Reclaiming an entry clears its owner's reference through the address given at allocation,
    // which is how an owner learns that its data is gone.
    EXPECT_EQ(refs[0], nullptr);
    EXPECT_EQ(arena->reusageSize, 100);
    EXPECT_FALSE(twLinkListEmpty(arena->usedEntries));
    TwRaster* r      = TwRasterCreate(8, 8, 32, 2);
    int       window = 0;
    ASSERT_EQ(TwRasterShowRaster(r, &window, 0), r);
    EXPECT_EQ(arena->reusageSize, 0);
    EXPECT_TRUE(twLinkListEmpty(arena->usedEntries));
    // The list is circular, so the head's prev is its last entry and its next the first: refs[1],
    // the older survivor, is at the end and refs[2] at the front.
    EXPECT_EQ(arena->freeEntries->link.prev, &refs[1]->link);  // oldest last
    EXPECT_EQ(arena->freeEntries->link.next, &refs[2]->link);
}
}  // namespace
