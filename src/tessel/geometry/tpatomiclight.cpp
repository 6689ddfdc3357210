// The atomic pipeline's lighting stage: the current world's global lights,
// then the lights of every sector the atomic is tied to, each light once.
#include <bit>

#include "tessel/core/twengine.h"
#include "tessel/geometry/tpclump.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/geometry/tplight.h"
#include "tessel/im/twim3d.h"
#include "tessel/im/twpipeline.h"
#include "tessel/world/tpworldobj.h"

namespace {
void apply(TpLight* light, const TpLightStageContext* c)
{
    c->applier(c->record, light, c->inverse, c->scale, c->surface);
}
}  // namespace

TpLight* tpLightVisitEnabled(TpLight* light, void* context)
{
    if (light->object.object.flags & kTpLightAtomics)
        apply(light, static_cast<const TpLightStageContext*>(context));
    return light;
}

// The stamp says whether another sector of this atomic already brought the light.
TpLight* tpLightVisitOnce(TpLight* light, void* context)
{
    // With a light listed in two sectors, the first visit applies it and writes the stamp, and the
    // second finds the stamp equal and passes it over. Lights without kTpLightAtomics are stamped
    // too.
    const uint16_t stamp = TwEngineInstance->lightFrame;
    if (light->lightFrame != stamp) {
        if (light->object.object.flags & kTpLightAtomics)
            apply(light, static_cast<const TpLightStageContext*>(context));
        light->lightFrame = stamp;
    }
    return light;
}

void tpAtomicLightStage(void* record, void* applier)
{
    if (!TwEngineInstance->curWorld)
        return;
    TpAtomic*         atomic = static_cast<TpAtomic*>(static_cast<TwD3DInstance*>(record)->header.owner);
    const TpGeometry* g      = atomic ? atomic->geometry : nullptr;
    TwFrame*          frame  = atomic ? TpAtomicGetFrame(atomic) : nullptr;
    if (!g || !(g->flags & kTpGeometryLight) || !frame)
        return;
    TwMatrix inverse;
    TwMatrixInvert(&inverse, TwFrameGetLTM(frame));
    const TwV3d& at    = inverse.at;
    // The scale is the length of the inverse's at axis, so an atomic enlarged by 2 gets about 0.5.
    // _twFastSqrt takes the float's bit pattern, hence the bit_cast.
    const float  scale = _twFastSqrt(std::bit_cast<uint32_t>(at.x * at.x + (at.y * at.y + at.z * at.z)));
    // The context points at this function's locals, so it must not outlive the light walks below.
    TpLightStageContext context = {record, reinterpret_cast<TpLightApplyFunc>(applier), &g->surfaceProps, &inverse,
                                   scale};
    // A new number per atomic makes the stamps left by the one before it stale; without it, a
    // light shared between atomics would reach just the first.
    ++TwEngineInstance->lightFrame;
    TpWorldForAllDirectionalLights(tpLightVisitEnabled, &context);
    TwLinkList* ties = &atomic->llWorldSectorsInAtomic;
    for (TwLLLink* l = twLinkListFirst(ties); l != twLinkListTerminator(ties); l = l->next)
        TpWorldSectorForAllLights(TW_LLLINK_DATA(l, TpTie, lAtomic)->worldSector, tpLightVisitOnce, &context);
}
