#include "com/action/actionleast.h"

#include "Qge/Com/QglTw/qtwdbg.h"
#include "Qge/Pc/qpad.h"
#include "Qge/qgeassert.h"
#include "com/action/comdata.h"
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

int32_t actionInitialize() { return 0; }

// Until the in-game screens exist, the pause button (12) on pad 0 leaves the
// level for the menus.
int32_t actionUpdate()
{
    if (gActionTickHook)
        gActionTickHook();
    const QpadDevice* pad = qpadGetDevice(0);
    if (pad && (pad->buttons & pad->changed & (1u << 12)))
        qsystemSetMenuMode();
    return 0;
}

void actionShutdown()
{
    qconsoleLog("APP: Shutdown ACTION\n");
    qrollerShutdown();
}

// Without the demo table every demo rides the level already chosen.
int32_t actionPickDemo() { return gDemoCount / 3; }

int32_t cameraPlaybackActive() { return 0; }

QActor* actionRiderActor(int32_t player)
{
    return player >= 0 && player <= 1 ? gPlayerRecsGroup[player].riderActor : nullptr;
}
