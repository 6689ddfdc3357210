#include "Qge/Com/QglTw/qrollershadow.h"

#include "Qge/Com/QglTw/qtwlist.h"
#include "Qge/Com/QglTw/qtwmat.h"
#include "Qge/Com/QglTw/qtwtexture.h"
#include "Qge/QgeMods/qfile.h"
#include "Qge/QgeMods/qmem.h"
#include "Qge/qgeassert.h"
#include "platform/vslslot32.h"

uint32_t      gQtwShadowReady;
uint8_t       gQtwShadowMiss[6][6];
QtwPrimVertex gQtwShadowVertices[6][6];

namespace {
uint32_t       gStarted;
QtwMaterial*   gMaterial;
uint32_t       gHandle;
QtwUpdateNode* gDrawNode;
}  // namespace

int qrollerShadowStart()
{
    QGE_ASSERT(!gStarted, "Already initialized");
    gStarted = 1;
    uint32_t size  = 0;
    void*    bytes = qfileLoad("assets\\shadowMap.Bmp", &size);
    if (bytes) {
        gMaterial = qtwmatLoadSpriteTexture(bytes, size, "ShadowMap", kQglImageBmp);
        if (gMaterial) {
            gMaterial->handle = vslSlot32Put(gMaterial);
            gHandle           = gMaterial->handle;
        }
        qmemFree(bytes);
    }
    gDrawNode = qtwRegisterUpdateFunction(2, qrollerShadowDraw, nullptr, 1);
    return 1;
}

int qrollerShadowStop()
{
    if (gDrawNode)
        qtwUnregisterUpdateFunction(gDrawNode);
    gDrawNode = nullptr;
    // the material goes with the module, so that a restart does not make a second
    if (gMaterial)
        qtwmatReleaseTexture(gMaterial);
    gMaterial       = nullptr;
    gHandle         = 0;
    gQtwShadowReady = 0;
    gStarted        = 0;
    return 1;
}

int32_t qrollerShadowDraw(void*)
{
    if (!gQtwShadowReady)
        return 1;
    QtwPrimQuad quads[25];
    int32_t     n = 0;
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++) {
            if (gQtwShadowMiss[i][j] || gQtwShadowMiss[i + 1][j] || gQtwShadowMiss[i + 1][j + 1] ||
                gQtwShadowMiss[i][j + 1])
                continue;
            quads[n++] = QtwPrimQuad{gHandle,
                                     {&gQtwShadowVertices[i][j], &gQtwShadowVertices[i + 1][j],
                                      &gQtwShadowVertices[i + 1][j + 1], &gQtwShadowVertices[i][j + 1]}};
        }
    if (n)
        qtwprimDrawQuads(0x4103, quads, n, nullptr);
    gQtwShadowReady = 0;
    return 1;
}
