/*
 * Starts and stops pad input, pairing the pad pool with the DirectInput setup in qpad.
 */
#include "Qge/Pc/qinput.h"

#include "Qge/Pc/qpad.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"

namespace {
uint32_t gStarted;

void destroyPad(void* pad) { qpadDestroyDevice(static_cast<QpadDevice*>(pad)); }
}  // namespace

int qinputCreate()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted      = 1;
    gQpadDevices  = qmemFreeListCreate(sizeof(QpadDevice), 2, destroyPad);
    qpadDirectInputInitialize();
    return 1;
}

int qinputDestroy()
{
    // Pads go first: destroying one frees its record from the list that qpadReset destroys.
    if (gQpadDevices)
        qmemFreeListDestroy(gQpadDevices);
    gQpadDevices = nullptr;
    qpadReset();
    gStarted = 0;
    return 1;
}
