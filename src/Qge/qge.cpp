#include "Qge/qge.h"

#include <cstdint>

#include "Qge/Com/QglTw/qtwcol.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/Pc/qinput.h"
#include "Qge/QgeMods/qdebug.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qiff.h"
#include "Qge/QgeMods/qmath.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qobj.h"
#include "Qge/QgeMods/qprofile.h"
#include "Qge/QgeMods/qscene.h"
#include "Qge/QgeMods/qstring.h"
#include "Qge/QgeMods/qtimer.h"
#include "Qge/qgeassert.h"

QgeFatalFn gQgeFatal = vslFatalError;

namespace {
uint32_t gStarted;
}  // namespace

int qgeInitializeSubsystems(const char* sceneName)
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    qmemInitialize();
    if (!qmathInitialize() || !qfileInitialize() || !qstringInit())
        return 0;
    qiffInitialize();
    if (!gQglSystemSlots.startup.initialize() || !qinputCreate() || !qdebugCreate() || !qobjInitialize(50) ||
        !qtwcolEnableIfTagInfo() || !qsceneInitialize(sceneName) || !qtimerInitialize(64) || !qprofileInitialize())
        return 0;
    return 1;
}
