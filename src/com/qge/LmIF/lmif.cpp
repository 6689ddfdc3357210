#include "com/qge/LmIF/lmif.h"

#include "Qge/Com/QglTw/qtwcamera.h"
#include "Qge/Com/QglTw/qtwparam.h"
#include "Qge/QgeMods/qmem.h"
#include "com/qge/LmIF/lmiffx.h"
#include "com/qge/LmIF/lmifmodels.h"
#include "com/qge/qactor.h"
#include "com/qge/qprim.h"

QObj* gLmCamera;  // made by the application object; until then none
float gLmElapsed;
QtwUpdateNode* gLmRollerNode;

// The application itself comes with the engine interface layer. Until then
// the start-up makes what a frame needs: the static arena, the font pages,
// the actor table, the menus' frame limit and one camera over the whole
// window (the camera module started with the object system's camera kind),
// so every draw clears it.
int lmifInitialize()
{
    qmemStaticInit(0x400000);
    lmifModelsLoad(lmifModelsDefaultPath());
    gQprimFontPageList = qmemFreeListCreate(kQprimFontPageBytes, kQprimFontPages, nullptr);
    qactorTableInit();
    lmiffxRegisterHandlers();
    float limit = 60.0f;
    qtwSetParameter(0, &limit, nullptr);
    return qtwCameraCreate(0, nullptr) != nullptr;
}

int32_t lmifRunFrame(float dt)
{
    gLmElapsed = dt;
    lmiffxAdaptQuality(0.0f);
    return 1;
}
