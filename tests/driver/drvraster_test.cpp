/*
 * Checks the raster side of the driver: which size, depth and format requests are accepted, what a
 * lock hands out and what destruction clears. Rasters are made through the Tw calls, then examined
 * through their public fields and the extension returned by drvRasterExt(), which holds the
 * pixels, alpha details and dirty mark. Refusals are told apart by the error code, so a test reads
 * lastError() once to drop an old error and again after the call it checks.
 */
#include "driver/drvraster.h"

#include <gtest/gtest.h>

#include "driver/drvbatch.h"
#include "tessel/im/twd3d.h"
#include "support/drvstart.h"
#include "support/tempdir.h"
#include "tessel/core/twerror.h"
#include "tessel/raster/twraster.h"

namespace {
// Reading is relied on to clear the error as well: after a refused case, the next successful one
// must report kTwErrNone.
TwError lastError()
{
    TwError e;
    TwErrorGet(&e);
    return e;
}

class DrvRaster : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(drvTestStartTessel(320, 240, 16), nullptr); }
    // As a member this is set before SetUp runs, so the driver already finds the variable when it
    // starts.
    EnvVar gpu{"VSL_GPU", "null"};
};
}  // namespace

TEST_F(DrvRaster, CreateRules)
{
    struct Case {
        const char* what;
        int32_t     depth, flags;
        int32_t     error;  // kTwErrNone: created
        int32_t     wantDepth, wantFormat, wantStride;
    };
    // The low three bits of flags give the type and the higher ones the format and mipmap bits. A
    // depth of 0 lets the format decide, or gives 16 bits if there is none; a depth without a
    // format picks one, as 32 picks 0x500. Depth and format that disagree give the depth error,
    // unsupported types and formats the type error. Stride is 64 * 2 = 128 for the 16-bit
    // non-texture rasters and 0 for textures.
    const Case cases[] = {
        {"texture by default", 0, 4, kTwErrNone, 16, 0x200, 0},
        {"texture 8888", 0, 4 | 0x500, kTwErrNone, 32, 0x500, 0},
        {"texture 1555 with mipmaps", 16, 4 | 0x100 | 0x9000, kTwErrNone, 16, 0x9100, 0},
        {"texture by depth 32", 32, 4, kTwErrNone, 32, 0x500, 0},
        {"texture by depth 8", 8, 4, kTwErrNone, 8, 0x2000, 0},
        {"texture PAL4", 0, 4 | 0x4000, kTwErrNone, 4, 0x4000, 0},
        {"texture by depth 4", 4, 4, kTwErrNone, 4, 0x4000, 0},
        {"texture by depth 24", 24, 4, kTwErrRasterDepth, 0, 0, 0},
        {"texture 1555 at 32", 32, 4 | 0x100, kTwErrRasterDepth, 0, 0, 0},
        {"texture format 0x400", 0, 4 | 0x400, kTwErrRasterType, 0, 0, 0},
        {"texture z format", 0, 4 | 0x700, kTwErrRasterType, 0, 0, 0},
        {"texture format and palette", 0, 4 | 0x200 | 0x2000, kTwErrRasterType, 0, 0, 0},
        {"texture both palettes", 0, 4 | 0x6000, kTwErrRasterType, 0, 0, 0},
        {"texture depth 12", 12, 4, kTwErrRasterType, 0, 0, 0},
        {"camera", 0, 2, kTwErrNone, 16, 0x200, 128},
        {"normal", 16, 0, kTwErrNone, 16, 0x200, 128},
        {"z buffer", 0, 1, kTwErrNone, 16, 0x700, 128},
        {"camera texture", 0, 5, kTwErrRasterType, 0, 0, 0},
        {"type 3", 0, 3, kTwErrRasterType, 0, 0, 0},
        {"type 7", 0, 7, kTwErrRasterType, 0, 0, 0},
        {"camera in 888", 0, 2 | 0x600, kTwErrRasterType, 0, 0, 0},
        {"camera with mipmaps", 0, 2 | 0x8000, kTwErrRasterType, 0, 0, 0},
        {"camera with automatic mipmaps", 0, 2 | 0x1000, kTwErrRasterType, 0, 0, 0},
        {"camera at 32", 32, 2, kTwErrRasterDepth, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Drops any error left by the case before, which would otherwise be taken for this one's.
        lastError();
        TwRaster* r = TwRasterCreate(64, 32, c.depth, c.flags);
        EXPECT_EQ(lastError().errorCode, c.error) << c.what;
        if (c.error != kTwErrNone) {
            EXPECT_EQ(r, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.what;
        EXPECT_EQ(r->depth, c.wantDepth) << c.what;
        EXPECT_EQ(TwRasterGetFormat(r), c.wantFormat) << c.what;
        EXPECT_EQ(r->stride, c.wantStride) << c.what;
        // Creation makes neither pixels nor a GPU texture.
        EXPECT_EQ(drvRasterExt(r)->pixels, nullptr) << c.what;
        EXPECT_EQ(drvRasterExt(r)->texture, nullptr) << c.what;
        TwRasterDestroy(r);
    }
    // the raster flags byte keeps bits 3 to 7
    TwRaster* flagged = TwRasterCreate(8, 8, 0, 4 | 0x08);
    ASSERT_NE(flagged, nullptr);
    EXPECT_EQ(flagged->flags & 0xF8, 0x08);
    TwRasterDestroy(flagged);
    // a block of exactly 0x7FFFFFFF bytes still counts in 32 bits
    lastError();
    // The pixels wait for a lock, as the cases above show, so creating this raster does not take
    // two gigabytes.
    TwRaster* largest = TwRasterCreate(2147483644, 1, 8, 4);
    EXPECT_NE(largest, nullptr);
    EXPECT_EQ(lastError().errorCode, kTwErrNone);
    if (largest)
        TwRasterDestroy(largest);
}

// Sizes whose rows or whole block do not count in 32 bits, and negative ones,
// are refused; the largest window a setting can ask for is not.
TEST_F(DrvRaster, SizesBeyondThirtyTwoBitsAreRefused)
{
    struct Case {
        int32_t width, height, flags;
        bool    made;
    };
    // Depth 0 means two bytes a pixel here. 46341 * 46341 is 2147488281 pixels, already above
    // 2147483647 before doubling, and 0x40000000 pixels make a row of 0x80000000 bytes, one too
    // many. 16384 * 16384 * 2 is 536870912 and fits. A size of zero is allowed.
    const Case cases[] = {
        {0x7FFFFFFF, 600, 2, false}, {800, -5, 2, false},    {-800, 600, 1, false},
        {46341, 46341, 2, false},    {0x40000000, 1, 4, false}, {16384, 16384, 2, true},
        {16384, 16384, 1, true},     {0, 0, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " flags " << c.flags);
        lastError();
        TwRaster* r = TwRasterCreate(c.width, c.height, 0, c.flags);
        EXPECT_EQ(r != nullptr, c.made);
        EXPECT_EQ(lastError().errorCode, c.made ? kTwErrNone : kTwErrBadValue);
        if (r)
            TwRasterDestroy(r);
    }
}

TEST_F(DrvRaster, TexturesDescribeTheirAlpha)
{
    struct Case {
        int32_t format, hasAlpha;
    };
    // 0x200 and 0x600 are the formats without alpha bits; the other three have them.
    for (const Case& c : {Case{0x100, 1}, Case{0x200, 0}, Case{0x300, 1}, Case{0x500, 1}, Case{0x600, 0}}) {
        TwRaster* r = TwRasterCreate(8, 8, 0, 4 | c.format);
        ASSERT_NE(r, nullptr) << c.format;
        const DrvRasterExtension* ext = drvRasterExt(r);
        ASSERT_NE(ext->alpha, nullptr);
        EXPECT_EQ(ext->alpha->hasAlpha, c.hasAlpha) << c.format;
        EXPECT_EQ(ext->handle, r);
        // A new texture starts out dirty, as it has no GPU copy yet.
        EXPECT_EQ(ext->dirty, 1);
        EXPECT_EQ(ext->colourKey, 0u);
        TwRasterDestroy(r);
    }
    // With no width there is nothing to hold: the raster is still made, but marked as not
    // allocated and given no handle.
    TwRaster* empty = TwRasterCreate(0, 8, 0, 4);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->flags, kTwRasterDontAllocate);
    EXPECT_EQ(drvRasterExt(empty)->handle, nullptr);
    TwRasterDestroy(empty);
}

TEST_F(DrvRaster, LockHandsOutTheTopPixels)
{
    TwRaster* top = TwRasterCreate(64, 64, 16, 4);
    // Created without size or storage, since TwRasterSubRaster makes it a window onto top and
    // gives it top's depth and format.
    TwRaster* sub = TwRasterCreate(0, 0, 0, 4 | kTwRasterDontAllocate);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(sub, nullptr);
    const TwRect rect = {8, 4, 16, 16};
    ASSERT_EQ(TwRasterSubRaster(sub, top, &rect), sub);
    EXPECT_EQ(sub->depth, 16);
    EXPECT_EQ(TwRasterGetFormat(sub), 0x200);

    uint8_t* pixels = TwRasterLock(sub, 0, 1);
    ASSERT_NE(pixels, nullptr);
    const DrvRasterExtension* topExt = drvRasterExt(top);
    // The window starts at x 8, y 4. With two bytes a pixel and rows of 64 * 2 = 128 bytes, that
    // is 16 + 512 = 528 bytes into top's pixels.
    EXPECT_EQ(pixels, topExt->pixels + 8 * 2 + 4 * 128);
    // The stride is that of top, not 16 * 2, because stepping down a row must cross the whole
    // parent row.
    EXPECT_EQ(sub->stride, 128);
    EXPECT_EQ(topExt->pixelBytes, 64u * 128u);
    EXPECT_EQ(pixels[0], 0);  // zeroed
    // Bits 0x06 record the lock in force: 0x04 for writing (mode 1) and 0x02 for reading (mode 2).
    // Unlocking clears them.
    EXPECT_EQ(sub->privateFlags & 0x06, 0x04);
    // Cleared by hand so that the mark seen after the unlock can only come from this write lock.
    // It is kept on top, which owns the pixels, even when the lock was taken through sub.
    drvRasterExt(top)->dirty = 0;
    ASSERT_EQ(TwRasterUnlock(sub), sub);
    EXPECT_EQ(topExt->dirty, 1);  // the GPU copy is stale
    EXPECT_EQ(sub->pixels, nullptr);
    EXPECT_EQ(sub->privateFlags & 0x06, 0);
    EXPECT_EQ(sub->width, 16);

    // a read lock changes nothing on the GPU side
    drvRasterExt(top)->dirty = 0;
    ASSERT_NE(TwRasterLock(top, 0, 2), nullptr);
    EXPECT_EQ(top->privateFlags & 0x06, 0x02);
    TwRasterUnlock(top);
    EXPECT_EQ(topExt->dirty, 0);
    EXPECT_EQ(top->privateFlags & 0x06, 0);

    // a mip level the device has not got
    lastError();
    void* out = nullptr;
    // The driver call takes the mode in the low bits and the level from bit 8 up, so 0x101 asks to
    // write level 1. top was made without mipmaps and has only level 0.
    EXPECT_EQ(drvRasterLock(&out, top, 1 | (1 << 8)), 0);
    EXPECT_EQ(lastError().errorCode, 11);

    TwRasterDestroy(sub);
    TwRasterDestroy(top);
}

// Locking a z buffer or a raster without storage returns null but raises no error, so callers must
// test the pointer. As a render context the z buffer is accepted and the bare raster is not.
TEST_F(DrvRaster, LockRefusals)
{
    TwRaster* z = TwRasterCreate(32, 32, 0, kTwRasterTypeZBuffer);
    ASSERT_NE(z, nullptr);
    lastError();
    EXPECT_EQ(TwRasterLock(z, 0, 1), nullptr);
    EXPECT_EQ(lastError().errorCode, kTwErrNone);
    TwRaster* bare = TwRasterCreate(32, 32, 0, 4 | kTwRasterDontAllocate);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(TwRasterLock(bare, 0, 1), nullptr);
    EXPECT_EQ(lastError().errorCode, kTwErrNone);
    EXPECT_EQ(drvSetRasterContext(nullptr, bare, 0), 0);
    EXPECT_EQ(drvSetRasterContext(nullptr, z, 0), 1);
    TwRasterDestroy(bare);
    TwRasterDestroy(z);
}

TEST_F(DrvRaster, DestroyForgetsTheRaster)
{
    TwRaster* r = TwRasterCreate(16, 16, 0, 4);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(TwRasterLock(r, 0, 1), nullptr);
    TwRasterUnlock(r);
    // The raster is noted in two places, the immediate-mode state and the device's texture stage.
    // Destruction must clear both, or later drawing would follow a pointer to freed memory.
    twD3DStateGroup.textureRaster = r;
    twD3DDevSetTexture(0, r);
    TwRasterDestroy(r);
    EXPECT_EQ(twD3DStateGroup.textureRaster, nullptr);
    EXPECT_EQ(drvDrawBoundTexture(), nullptr);
}
