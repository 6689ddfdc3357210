#include "driver/drvsystem.h"

#include "platform/vsltrap.h"

VSL_STANDIN_PENDING(vslStandDialogBoxParamA)
