// What the sector instance stage reads of a world sector.
#include "tessel/core/twengine.h"
#include "tessel/geometry/tpgeometry.h"
#include "tessel/world/tpworld.h"
#include "tessel/world/tpworldleast.h"

int32_t tpWorldSectorGetSource(TpWorldSector* sector, TpWorldSectorSource* out)
{
    const TpWorld* world = static_cast<const TpWorld*>(TwEngineInstance->curWorld);
    if (!sector || !world || !tpSectorIsAtomic(sector) || sector->type == kTpSectorPlaceholder) return 0;
    out->worldFlags  = world->object.flags;
    out->numVertices = sector->numVertices;
    out->vertices    = sector->vertices;
    out->normals     = sector->normals;
    out->texCoords   = reinterpret_cast<const TwTexCoords*>(sector->texCoords);
    out->preLitLum   = sector->preLitLum;
    out->mesh        = sector->mesh;
    out->repEntry    = &sector->repEntry;
    return 1;
}
