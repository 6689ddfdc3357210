#include "Qge/Com/QglTw/qtwcol.h"

#include <cstdint>

#include "Qge/QgeMods/qtaginf.h"
#include "Qge/qgeassert.h"

namespace {
uint32_t gStarted;
uint32_t gTagInfo;
}  // namespace

int qtwColSystemInitialize()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    return 1;
}

int qtwColSystemShutdown()
{
    gStarted = 0;
    return 1;
}

int qtwcolEnableIfTagInfo()
{
    if (!qtaginfInitialize())
        return 0;
    gTagInfo = 1;
    return 1;
}

// Until the library's collision lands, queries hit nothing.
namespace {
int noLine(QVec3*, QVec3*, uint32_t, TpClump* const*, QtwColHit*) { return 0; }
int noSphere(const QVec3*, float, uint32_t, TpClump* const*, QtwColHits*) { return 0; }
}  // namespace
QglCollisionInterface gQglCollisionInterface = {qtwColSystemInitialize, qtwColSystemShutdown, noLine, noSphere};
