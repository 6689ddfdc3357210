/*
 * Brings up the engine's modules one after another and remembers the name of the one that failed.
 * Each checked start goes through step, whose result feeds a chain of || tests, so the first 0
 * skips all later modules.
 */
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

namespace {
uint32_t    gStarted;
const char* gFailedStep;

int step(const char* name, int ok)
{
    if (!ok)
        gFailedStep = name;
    return ok;
}
}  // namespace

int qgeInitializeSubsystems(const char* sceneName)
{
    QGE_ASSERT(!gStarted, "Already initialized");
    // Set before any module starts and not cleared here, so a second call ends the program even
    // after a failed first one.
    gStarted = 1;
    gFailedStep = nullptr;
    // Its result is not checked, so qgeFailedStep cannot name this module.
    qmemInitialize();
    if (!step("qmathInitialize", qmathInitialize()) || !step("qfileInitialize", qfileInitialize()) ||
        !step("qstringInit", qstringInit()))
        return 0;
    qiffInitialize();
    if (!step("qtwGraphicLibraryInitialize", gQglSystemSlots.startup.initialize()) ||
        !step("qinputCreate", qinputCreate()) || !step("qdebugCreate", qdebugCreate()) ||
        !step("qobjInitialize", qobjInitialize(50)) || !step("qtwcolEnableIfTagInfo", qtwcolEnableIfTagInfo()) ||
        !step("qsceneInitialize", qsceneInitialize(sceneName)) || !step("qtimerInitialize", qtimerInitialize(64)) ||
        !step("qprofileInitialize", qprofileInitialize()))
        return 0;
    return 1;
}

const char* qgeFailedStep() { return gFailedStep; }
