#pragma once
// DirectInput 7 on SDL: one keyboard and the first pad.
#include "compat/vsldinputtypes.h"

HRESULT VSL_WINAPI vslStandDirectInputCreateEx(HINSTANCE instance, DWORD version, const GUID* iid, void** out,
                                               void* outer);

// The pad's instance GUID, as enumeration reports it.
extern const GUID kPadInstance;

// Forgets every device, the pad and the start-up, so the next DirectInputCreateEx starts afresh.
void vslInputReset();
