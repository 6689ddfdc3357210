// The built-in tables of the props, the trick poses and the generic effects.
#include "com/action/fx.h"
#include "com/action/phys.h"
#include "com/action/prop.h"
#include "com/action/ridermode.h"

#include "com/action/props.inc"

static_assert(kPhysTrickPoses == kRiderLimbKinds);
