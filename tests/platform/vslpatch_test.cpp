/*
 * Applies sets of jump patches, which send calls of one function to another, and checks both the
 * effect and the log. The first tests drive vslPatchApplySet with a one-entry set of their own,
 * including addresses that cannot be patched. The later ones load settings text, apply the
 * program's real sets and check which of them become active. Settings have to be loaded before the
 * sets are applied, since they decide how many jumps each set holds.
 */
#include "platform/vslpatch.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/QgeMods/qobjcam.h"
#include "com/qge/LmIF/lmiffx.h"
#include "com/qge/LmIF/lmif.h"
#include "platform/vslconfig.h"
#include "support/logcapture.h"
#include "support/qtwengine.h"

namespace {
VSL_PATCHABLE int patchFrom(int x) { return x + 1; }
VSL_PATCHABLE int patchTo(int x) { return x * 10; }

JumpPatch gPatch[1];
uint32_t  gCount;
// The set is asked for its size at each apply, so a test can switch it off through gCount and
// leave the entry in gPatch.
const JumpPatch* testSet(uint32_t* count)
{
    *count = gCount;
    return gPatch;
}

TEST(VslPatch, JumpRunsTheReplacement)
{
    // The volatile pointer keeps the compiler from inlining or precomputing the call, which would
    // skip the patched code.
    int (*volatile from)(int) = patchFrom;
    gPatch[0]                 = { (void*)&patchFrom, (void*)&patchTo };
    LogCapture log;
    gCount = 0;
    ASSERT_EQ(vslPatchApplySet("test", testSet), 0);
    EXPECT_EQ(from(4), 5);
    gCount = 1;
    ASSERT_EQ(vslPatchApplySet("test", testSet), 0);
    EXPECT_EQ(from(4), 40);
    EXPECT_EQ(log.text(), "test: 0 jumps\ntest: 1 jumps\n");
}

TEST(VslPatch, RefusesWhatCannotBePatched)
{
    gCount    = 1;
    gPatch[0] = { (void*)0x00500000, (void*)&patchTo };  // nothing is mapped there
    LogCapture log;
    EXPECT_EQ(vslPatchApplySet("test", testSet), -1);
    // Error 12 is ENOMEM, Linux's answer to changing the protection of unmapped pages. This
    // failure is returned as -1, while the unreachable target below ends the process.
    EXPECT_TRUE(log.has("test: cannot patch 0x500000 (error 12)\n")) << log.text();

    // A rel32 jump reaches about 2 GiB either way, and this address is far beyond that. Without
    // MAP_FIXED the address is just a hint, and the expected message needs the kernel to honour
    // it.
    void* far = mmap((void*)0x7e0000000000ull, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(far, MAP_FAILED);
    gPatch[0] = { (void*)&patchFrom, far };
    EXPECT_EXIT(vslPatchApplySet("test", testSet), ::testing::ExitedWithCode(3),
                "jump from 0x[0-9a-f]+ to 0x7e0000000000 does not fit a rel32\n");
}

struct SetCase {
    const char* settings;
    // Unused places are null, which ends the list early.
    const char* lines[4];  // each must be logged, in this order
    const char* absent;
};
// Empty settings turn all three sets on. vanilla = 1 changes the defaults alone, so a setting
// given explicitly still counts. The wide hud needs both widescreen and hud = 1. A smooth_resample
// above the range falls back to 2 with a message; a negative one means off and says nothing.
const SetCase kSetCases[] = {
    { "", { "smooth: 1 jumps\n", "wide hud: 1 jumps\n", "video: full_draw_distance on (far clip 200)\n",
            "draw distance: 1 jumps\n" }, nullptr },
    { "[general]\nvanilla = 1\n", { "smooth: 0 jumps\n", "wide hud: 0 jumps\n", "draw distance: 0 jumps\n" },
      "full_draw_distance on" },
    { "[video]\nfull_draw_distance = 0\n", { "draw distance: 0 jumps\n" }, "full_draw_distance on" },
    { "[video]\nfull_draw_distance = 2\n", { "draw distance: 0 jumps\n" }, "full_draw_distance on" },  // only 1 is on
    { "[video]\nhud = 2\n", { "wide hud: 0 jumps\n" }, nullptr },
    { "[video]\nhud = 0\n", { "wide hud: 0 jumps\n" }, nullptr },
    { "[video]\nwidescreen = 0\n", { "wide hud: 0 jumps\n" }, nullptr },
    { "[general]\nvanilla = 1\n[video]\nwidescreen = 1\nhud = 1\n", { "wide hud: 1 jumps\n" }, nullptr },
    { "[audio]\nsmooth_resample = 5\n",
      { "audio: smooth_resample = 5 is out of range, using 2 (cubic)\n", "smooth: 1 jumps\n" }, nullptr },
    { "[audio]\nsmooth_resample = -3\n", { "smooth: 0 jumps\n" }, "out of range" },
    { "[audio]\nsmooth_resample = 1\n", { "smooth: 1 jumps\n" }, nullptr },
};

TEST(VslPatch, SetsFollowTheirSettings)
{
    for (const SetCase& c : kSetCases) {
        SCOPED_TRACE(c.settings);
        vslConfigLoadText(c.settings, "t.ini");
        LogCapture log;
        ASSERT_EQ(vslPatchApplySets(), 0);
        size_t at = 0;
        for (const char* line : c.lines) {
            if (!line)
                break;
            size_t found = log.text().find(line, at);
            EXPECT_NE(found, std::string::npos) << line << log.text();
            // A missing line must not move the search position to npos, or each line after it
            // would be reported missing too.
            if (found != std::string::npos)
                at = found;
        }
        if (c.absent) {
            EXPECT_FALSE(log.has(c.absent)) << log.text();
        }
    }
}

TEST(VslPatch, FullDrawDistanceHoldsTheFarClip)
{
    vslConfigLoadText("", "t.ini");
    ASSERT_EQ(vslPatchApplySets(), 0);
    QtwTestEngine engine;
    ASSERT_TRUE(engine.start());
    gLmCamera = qobjCameraCreate();
    ASSERT_NE(gLmCamera, nullptr);
    gFxQuality = 80.0f;
    void (*volatile adapt)(float) = lmiffxAdaptQuality;
    adapt(0.033f);
    EXPECT_EQ(gFxQuality, 200.0f);
    // the camera's far clip, not only the remembered distance
    EXPECT_EQ(static_cast<QtwCamera*>(qobjGetModel(gLmCamera))->farClip, 200.0f);
    qobjFree(gLmCamera);
    // The engine global would otherwise keep pointing at the freed camera.
    gLmCamera = nullptr;
}

TEST(VslPatch, AdaptiveDrawDistanceStaysWhenOff)
{
    vslConfigLoadText("[video]\nfull_draw_distance = 0\n", "t.ini");
    ASSERT_EQ(vslPatchApplySets(), 0);
    // With the jump off, the engine's own function leaves 80 alone for this frame time; a jump
    // still in place would give 200.
    gFxQuality = 80.0f;
    void (*volatile adapt)(float) = lmiffxAdaptQuality;
    adapt(0.033f);
    EXPECT_EQ(gFxQuality, 80.0f);
}
}  // namespace
