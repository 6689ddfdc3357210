// Least forms of the world walks the lighting stages use, over the least world
// and sector of tpworldleast.h: weak, so that the world library's definitions
// replace them. Sectors give nothing to instance.
#include "tessel/world/tpworldleast.h"

#include "tessel/core/twengine.h"

#define VSL_LEAST __attribute__((weak))

VSL_LEAST int32_t TpWorldForAllDirectionalLights(TpLightCallBack fn, void* data)
{
    TpWorldLeast* world = static_cast<TpWorldLeast*>(TwEngineInstance->curWorld);
    if (!world)
        return 1;
    TwLinkList* list = &world->globalLights;
    for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list);) {
        TwLLLink* next = l->next;
        if (!fn(TW_LLLINK_DATA(l, TpLight, inWorld), data))
            break;
        l = next;
    }
    return 1;
}

VSL_LEAST TpWorldSector* TpWorldSectorForAllLights(TpWorldSector* sector, TpLightCallBack fn, void* data)
{
    TwLinkList* list = &reinterpret_cast<TpWorldSectorLeast*>(sector)->lightTies;
    for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list);) {
        TwLLLink*   next = l->next;
        TpLightTie* tie  = TW_LLLINK_DATA(l, TpLightTie, lWorldSector);
        if (tie->light && !fn(tie->light, data))
            break;
        l = next;
    }
    return sector;
}

VSL_LEAST int32_t tpWorldSectorGetSource(TpWorldSector*, TpWorldSectorSource*) { return 0; }
