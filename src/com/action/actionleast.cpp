#include "com/action/actionleast.h"

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/qgeassert.h"
#include "com/action/comdata.h"
#include "com/action/contrler.h"
#include "com/action/rider.h"
#include "com/qge/LmIF/lmapp.h"
#include "com/qge/LmIF/lmifqroller.h"
#include "com/qge/qmotion.h"

void (*gActionTickHook)();

namespace {
const char kMotionFile[] = "Assets\\MOTION.QAL";
int32_t    gDemoCount;
}  // namespace

int32_t actionOpenMotions()
{
    if (qrollerInit() != 0)
        return 1;
    qrollerSetLocal();
    if (qmotionOpenLibrary(kMotionFile) != 0) {
        gQdebugPrint("QARTVIEW: Failed to open motions %s\n", kMotionFile);
        QGE_FAIL("Failed to open motions");
    }
    comdataInit();
    qsystemSetMenuMode();
    return 0;
}

int32_t actionInitialize()
{
    gActionMode = 0;
    contrlerCreateDevices();
    return 0;
}

// Until the in-game screens exist, a press of pause on the first pad leaves
// the level for the menus.
int32_t actionUpdate()
{
    contrlerPoll();
    if (gActionTickHook)
        gActionTickHook();
    if (contrlerTest(&contrlerGet(0)->state, 0x14000, kContrlerPressed))
        qsystemSetMenuMode();
    return 0;
}

void actionShutdown()
{
    qconsoleLog("APP: Shutdown ACTION\n");
    contrlerFreeDevices();
    qrollerShutdown();
}

// Without the demo table every demo rides the level already chosen.
int32_t actionPickDemo() { return gDemoCount / 3; }

int32_t cameraPlaybackActive() { return gActionMode; }

QActor* actionRiderActor(int32_t player)
{
    return player >= 0 && player <= 1 ? gPlayerRecsGroup[player].riderActor : nullptr;
}
