#pragma once
#include <cstdint>

// A jump written over the entry of "from" makes every call of it run "to".
struct JumpPatch {
    void* from;
    void* to;
};

// A patch set's provider: its patches, and their number (0: the set is off).
typedef const JumpPatch* (*VslJumpProvider)(uint32_t* count);

// A function a patch set may replace: callers must reach its entry, so it is
// never inlined or cloned, and its entry holds five bytes of no-ops, so that
// the jump written there never runs into the next function, however short
// the body.
#define VSL_PATCHABLE __attribute__((noinline, noipa, patchable_function_entry(5, 0)))

// Applies "smooth", "wide hud" and "draw distance" in that order: 0, or -1 when
// a function cannot be made writable.
int vslPatchApplySets();
int vslPatchApplySet(const char* name, VslJumpProvider provider);

// The "draw distance" set: the adaptive draw distance replaced by the full one.
const JumpPatch* vslDrawDistJumps(uint32_t* count);
void             fullDrawDistance(float ignored);
