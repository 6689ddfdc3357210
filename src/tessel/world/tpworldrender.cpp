// World rendering: the sectors of the current camera's frustum through the
// world's render callback, then the atomics tied to them, each once per
// camera update; and the lighting stage of the world-sector pipeline.
#include "tessel/core/twengine.h"
#include "tessel/core/twerror.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/im/twim3d.h"
#include "tessel/im/twpipeline.h"
#include "tessel/world/tpworld.h"
#include "tessel/world/tpworldobj.h"

namespace {
// Set by WorldCameraBeginUpdate and cleared by WorldCameraEndUpdate, so it is null outside a
// camera update and for a camera in no world.
TpWorld* currentWorld() { return static_cast<TpWorld*>(TwEngineInstance->curWorld); }

// What tpLightApplyToObject needs for each light, handed through the walks' data pointer. It lives
// on the stack of tpWorldLightObject and must not be kept beyond the walks.
struct SectorLighting {
    void*                      object;
    TpLightApplyFunc           lightFn;
    const TpSurfaceProperties* surface;
};

void renderTies(TwLinkList* list, TwCamera* camera, uint16_t frame)
{
    for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list);) {
        TwLLLink* next = l->next;
        TpAtomic* a    = TW_LLLINK_DATA(l, TpTie, lWorldSector)->atomic;
        // Place markers have no atomic and are passed over. An atomic tied to three sectors is met
        // three times, but the first meeting stamps it and the other two skip it.
        if (a && (a->object.object.flags & kTpAtomicRender) && a->renderFrame != frame) {
            if (TwCameraFrustumTestSphere(camera, TpAtomicGetWorldBoundingSphere(a))) a->renderCallBack(a);
            // Stamped whether or not the sphere was in view, so an atomic out of sight is tested
            // only once per update.
            a->renderFrame = frame;
        }
        l = next;
    }
}
}  // namespace

TpWorld* TpWorldRender(TpWorld* world)
{
    if (!tpWorldCallable(world)) return nullptr;
    // Without a current camera nothing is drawn and the world is still returned. The sectors come
    // from the camera's last sync.
    if (TwCamera* camera = TwCameraGetCurrentCamera())
        TpCameraForAllSectorsInFrustum(camera, tpWorldSectorRenderWithAtomics, world);
    return world;
}

TpWorldSector* tpWorldSectorRenderWithAtomics(TpWorldSector* sector, void*)
{
    // A null from the world's render callback skips this sector's atomics. The sector is returned
    // either way, as null would end the walk over the rest of the frustum.
    if (tpWorldSectorRenderCurrent(sector)) tpSectorRenderAtomics(sector);
    return sector;
}

TpWorldSector* tpWorldSectorRenderCurrent(TpWorldSector* sector)
{
    TpWorld* w = currentWorld();
    return w ? w->renderCallBack(sector) : nullptr;
}

TpWorldSector* tpSectorRenderAtomics(TpWorldSector* sector)
{
    TwCamera* camera = TwCameraGetCurrentCamera();
    if (!camera) return sector;
    const uint16_t frame = TwEngineInstance->renderFrame;
    renderTies(&sector->collAtomicsInWorldSector, camera, frame);
    renderTies(&sector->noCollAtomicsInWorldSector, camera, frame);
    return sector;
}

// The result is 1 with no current world and after an early stop too, so it does not tell whether
// any light was visited.
int32_t tpWorldForAllDirectionalLights(TpLightCallBack fn, void* data)
{
    TpWorld* world = currentWorld();
    if (!world) return 1;
    TwLinkList* list = &world->directionalLightList;
    for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list);) {
        TwLLLink* next = l->next;
        if (!fn(TW_LLLINK_DATA(l, TpLight, inWorld), data)) break;
        l = next;
    }
    return 1;
}

int32_t TpWorldForAllDirectionalLights(TpLightCallBack fn, void* data)
{
    return tpWorldForAllDirectionalLights(fn, data);
}

TpWorldSector* tpSectorForAllLights(TpWorldSector* sector, TpLightCallBack fn, void* data)
{
    TwLinkList* list = &sector->lightsInWorldSector;
    for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list);) {
        TwLLLink*   next = l->next;
        TpLightTie* tie  = TW_LLLINK_DATA(l, TpLightTie, lWorldSector);
        // A tie without a light is passed over and does not end the walk.
        if (tie->light && !fn(tie->light, data)) break;
        l = next;
    }
    return sector;
}

TpWorldSector* TpWorldSectorForAllLights(TpWorldSector* sector, TpLightCallBack fn, void* data)
{
    return tpSectorForAllLights(sector, fn, data);
}

TpLight* tpLightApplyToObject(TpLight* light, void* data)
{
    const SectorLighting* s = static_cast<const SectorLighting*>(data);
    // Lights without the world flag add nothing. The light is returned even then, so that the walk
    // goes on to the next.
    if (light->object.object.flags & kTpLightWorld) s->lightFn(s->object, light, nullptr, 1.0f, s->surface);
    return light;
}

void tpWorldLightObject(void* object, void* lightFn)
{
    TpWorld*       world  = currentWorld();
    // The sector is read from the instance header's owner, so this stage may only be given objects
    // instanced from a world sector.
    TpWorldSector* sector = static_cast<TpWorldSector*>(static_cast<TwD3DInstance*>(object)->header.owner);
    if (!world || !sector) return;
    SectorLighting s = {object, reinterpret_cast<TpLightApplyFunc>(lightFn), &world->surfaceProps};
    tpWorldForAllDirectionalLights(tpLightApplyToObject, &s);
    tpSectorForAllLights(sector, tpLightApplyToObject, &s);
}

int32_t tpWorldSectorGetSource(TpWorldSector* sector, TpWorldSectorSource* out)
{
    const TpWorld* world = currentWorld();
    // Plane nodes and placeholder sectors have nothing to instance; out is left untouched when 0
    // is returned.
    if (!sector || !world || !tpSectorIsAtomic(sector) || sector->type == kTpSectorPlaceholder) return 0;
    out->worldFlags  = world->object.flags;
    out->numVertices = sector->numVertices;
    out->vertices    = sector->vertices;
    out->normals     = sector->normals;
    out->texCoords   = reinterpret_cast<const TwTexCoords*>(sector->texCoords);
    out->preLitLum   = sector->preLitLum;
    out->mesh        = sector->mesh;
    // The address of the sector's own field, so that the instance stage can store its resource
    // there. The arrays above are likewise the sector's own and not copies.
    out->repEntry    = &sector->repEntry;
    return 1;
}
