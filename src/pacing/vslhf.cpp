#include "pacing/vslpacing.h"

#include "platform/vsllog.h"

// The interpolating scheduler and its guard are not built yet: both stay off.
int vslHfGuardInstall() { return 0; }

int vslHfInstall(int)
{
    vslLog("hf: off\n");
    return 0;
}

int vslHfStep() { return 1; }
int vslHfGuardFrame() { return 1; }
