#include "Qge/QgeMods/qobj.h"

#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/QgeMods/qanim.h"
#include "Qge/QgeMods/qobjleast.h"
#include "Qge/qgeassert.h"

namespace {
uint32_t       gStarted;
QtwUpdateNode* gPassNode;
}  // namespace

int qobjInitialize(int32_t)
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted  = 1;
    gPassNode = qtwRegisterUpdateFunction(8, qobjUpdateAll, nullptr, 0);
    return qanimInitialize();  // the model kind reads animation chunks
}

int qobjShutdown()
{
    if (gPassNode)
        qtwUnregisterUpdateFunction(gPassNode);
    gPassNode = nullptr;
    gStarted  = 0;
    return 1;
}
