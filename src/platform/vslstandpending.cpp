/*
 * Gives vslStandDirectInputCreateEx its placeholder body through the VSL_STANDIN_PENDING macro.
 */
#include "platform/vslstandpending.h"

#include "platform/vsltrap.h"

VSL_STANDIN_PENDING(vslStandDirectInputCreateEx)
