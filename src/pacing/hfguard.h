#pragma once
// What the presenter calls of the pacing guard while it interpolates.
#include <cstdint>

struct HfState;

constexpr int kHfGuardCaptureHashes = 9;

void vslHfGuardExtraBefore();
void vslHfGuardExtraAfter();
// After each capture: the guard's tick and its report.
void vslHfGuardInterpTick();
// The hashes of the live records the current capture holds.
void hfGuardCaptureHashes(const HfState* hf, uint64_t* out);
// After a restore: the live records against the hashes taken at the capture.
void hfGuardCheckRestore(HfState* hf);
