#include "sound/vsldsound.h"

#include "platform/vsltrap.h"

VSL_STANDIN_PENDING(vslStandLoadLibraryA)
VSL_STANDIN_PENDING(vslStandGetProcAddress)
VSL_STANDIN_PENDING(vslStandFreeLibrary)
