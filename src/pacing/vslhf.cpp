#include "pacing/vslpacing.h"

#include "pacing/hfstate.h"
#include "platform/vsllog.h"

HfState gHf;

// The presenter and its guard are not built yet: both stay off.
int vslHfGuardInstall() { return 0; }

int vslHfInstall(int)
{
    vslLog("hf: off\n");
    return 0;
}

int vslHfStep() { return 1; }
int vslHfGuardFrame() { return 1; }
