/*
 * Redirects functions at run time by writing a five-byte jump over their entry. vslPatchApplySets
 * walks kOptional in order; vslPatchApplySet asks a provider for its patches, makes their pages
 * writable and writes the jumps. A provider that reports 0 patches leaves its set off, which still
 * counts as success.
 */
#include "platform/vslpatch.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "com/qge/LmIF/lmiffx.h"
#include "driver/drvwide.h"
#include "platform/vslconfig.h"
#include "platform/vsllog.h"
#include "sound/vslsmooth.h"

namespace {
struct OptionalSet {
    const char*     name;
    VslJumpProvider provider;
};
const OptionalSet kOptional[] = {
    { "smooth", vslSmoothJumps },
    { "wide hud", drvWideJumps },
    { "draw distance", vslDrawDistJumps },
};

JumpPatch gDrawDistJumps[1];

// The five bytes may straddle two pages, so both ends are rounded: with 4096-byte pages, from
// 0x1FFE gives 0x1000 to 0x3000. Execute stays on because the pages hold other code too.
bool makeWritable(void* from)
{
    uintptr_t page  = (uintptr_t)sysconf(_SC_PAGESIZE);
    uintptr_t begin = (uintptr_t)from & ~(page - 1);
    uintptr_t end   = ((uintptr_t)from + 5 + page - 1) & ~(page - 1);
    return mprotect((void*)begin, end - begin, PROT_READ | PROT_WRITE | PROT_EXEC) == 0;
}
}  // namespace

int vslPatchApplySet(const char* name, VslJumpProvider provider)
{
    uint32_t         count   = 0;
    const JumpPatch* patches = provider(&count);
    for (uint32_t i = 0; i < count; i++) {
        uint8_t* from = (uint8_t*)patches[i].from;
        if (!makeWritable(from)) {
            vslLog("%s: cannot patch %p (error %lu)\n", name, (void*)from, (unsigned long)errno);
            return -1;
        }
        // The displacement counts from the end of the jump: 0x1000 to 0x2000 gives 0xFFB.
        int64_t d = (int64_t)((intptr_t)patches[i].to - ((intptr_t)from + 5));
        if (d < INT32_MIN || d > INT32_MAX) {
            vslLog("jump from %p to %p does not fit a rel32\n", (void*)from, patches[i].to);
            vslExitProcess(3);
        }
        int32_t rel = (int32_t)d;
        from[0]     = 0xE9;
        memcpy(from + 1, &rel, 4);
        __builtin___clear_cache((char*)from, (char*)from + 5);
    }
    vslLog("%s: %u jumps\n", name, count);
    return 0;
}

int vslPatchApplySets()
{
    for (const OptionalSet& set : kOptional)
        if (vslPatchApplySet(set.name, set.provider) != 0)
            return -1;
    return 0;
}

const JumpPatch* vslDrawDistJumps(uint32_t* count)
{
    gDrawDistJumps[0] = { (void*)&lmiffxAdaptQuality, (void*)&fullDrawDistance };
    // Only the value 1 turns the set on; otherwise the count is 0 and the array goes unused.
    int full          = vslConfigOption("video.full_draw_distance", 1, 0);
    *count            = full == 1 ? 1 : 0;
    if (full == 1)
        vslLog("video: full_draw_distance on (far clip 200)\n");
    return gDrawDistJumps;
}

// The jump leaves the return address untouched, so this returns straight to the caller of
// lmiffxAdaptQuality.
void fullDrawDistance(float)
{
    gFxQuality = 200.0f;
    lmiffxSetQuality(200.0f);
}
