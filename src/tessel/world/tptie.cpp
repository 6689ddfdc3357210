// The tie module: free lists of atomic and light ties, and the BSP walks that
// tie an atomic's bounding sphere or a light's reach to the atomic sectors.
#include <bit>

#include "tessel/core/twerror.h"
#include "tessel/core/twfreelist.h"
#include "tessel/world/tpworldobj.h"

int32_t tpTieOffset = -1;
int32_t tpTieModuleCount;

namespace {
// Coordinates inside a world are non-negative, where the bit patterns order
// like the floats.
inline int32_t bits(float v) { return std::bit_cast<int32_t>(v); }
inline float   axisOf(const TwV3d& v, int32_t offset) { return (&v.x)[offset / 4]; }

// Calls fn on every atomic sector the box [inf, sup] reaches; false when fn
// refused one.
template <typename Fn>
bool forSectorsInBox(void* root, const TwV3d& inf, const TwV3d& sup, Fn fn)
{
    void*   stack[kTpBspStackDepth];
    int32_t top  = 0;
    void*   node = root;
    while (node) {
        if (tpSectorIsAtomic(node)) {
            if (!fn(static_cast<TpWorldSector*>(node))) return false;
            node = top > 0 ? stack[--top] : nullptr;
            continue;
        }
        const TpBspNode* plane = static_cast<const TpBspNode*>(node);
        const bool       left  = bits(axisOf(inf, plane->type)) < bits(plane->leftValue);
        const bool       right = bits(plane->rightValue) < bits(axisOf(sup, plane->type));
        if (left) {
            if (right && top < kTpBspStackDepth) stack[top++] = plane->rightSubTree;
            node = plane->leftSubTree;
        } else if (right) {
            node = plane->rightSubTree;
        } else {
            node = top > 0 ? stack[--top] : nullptr;
        }
    }
    return true;
}

bool anyNegative(const TwV3d& v) { return bits(v.x) < 0 || bits(v.y) < 0 || bits(v.z) < 0; }
float raisedToZero(float v) { return bits(v) < 0 ? 0.0f : v; }
}  // namespace

void _tpTieDestroy(TpTie* tie)
{
    if (!tie->atomic || !tie->worldSector) return;
    twLLLinkRemove(&tie->lWorldSector);
    twLLLinkRemove(&tie->lAtomic);
    TwFreeListFree(tpTieGlobals()->atomicTies, tie);
}

void _tpLightTieDestroy(TpLightTie* tie)
{
    twLLLinkRemove(&tie->lWorldSector);
    twLLLinkRemove(&tie->lLight);
    TwFreeListFree(tpTieGlobals()->lightTies, tie);
}

void tpAtomicTiesDestroy(TpAtomic* atomic)
{
    TwLinkList* list = &atomic->llWorldSectorsInAtomic;
    for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list);) {
        TwLLLink* next = l->next;
        _tpTieDestroy(TW_LLLINK_DATA(l, TpTie, lAtomic));
        l = next;
    }
}

void tpLightTiesDestroy(TpLight* light)
{
    TwLinkList* list = &light->lightTies;
    for (TwLLLink* l = twLinkListFirst(list); l != twLinkListTerminator(list);) {
        TwLLLink* next = l->next;
        _tpLightTieDestroy(TW_LLLINK_DATA(l, TpLightTie, lLight));
        l = next;
    }
}

TpAtomic* tpAtomicAddTies(TpWorld* world, TpAtomic* atomic)
{
    const TwSphere* s   = TpAtomicGetWorldBoundingSphere(atomic);
    const TwV3d     inf = {s->center.x - s->radius, s->center.y - s->radius, s->center.z - s->radius};
    const TwV3d     sup = {s->center.x + s->radius, s->center.y + s->radius, s->center.z + s->radius};
    if (anyNegative(inf)) return atomic;  // outside the world's octant: in the world, tied nowhere
    TwFreeList* pool      = tpTieGlobals()->atomicTies;
    const bool  collision = atomic->object.object.flags & kTpAtomicCollisionTest;
    const bool  all       = forSectorsInBox(world->rootSector, inf, sup, [&](TpWorldSector* sector) {
        TpTie* tie = static_cast<TpTie*>(TwFreeListAlloc(pool));
        if (!tie) return false;
        tie->atomic      = atomic;
        tie->worldSector = sector;
        twLinkListAdd(collision ? &sector->collAtomicsInWorldSector : &sector->noCollAtomicsInWorldSector,
                      &tie->lWorldSector);
        twLinkListAdd(&atomic->llWorldSectorsInAtomic, &tie->lAtomic);
        return true;
    });
    if (all) return atomic;
    // tied to some of its sectors would hide it from the others: tied to none
    tpAtomicTiesDestroy(atomic);
    _twErrorRecord(kTwIdCore, kTwErrNoMemory);
    return nullptr;
}

// Ties a local light whose frame placed it at p with reach r to the sectors
// of [p - r, p + r], the box clipped to the world's octant.
TpLight* tpLightAddTies(TpWorld* world, TpLight* light)
{
    const TwV3d& p   = TwFrameGetLTM(TpLightGetFrame(light))->pos;
    const float  r   = light->radius;
    const TwV3d  sup = {p.x + r, p.y + r, p.z + r};
    if (anyNegative(sup)) {
        _twErrorRecord(kTwIdWorld, kTwErrStreamAccess);  // wholly below the world
        return nullptr;
    }
    const TwV3d inf  = {raisedToZero(p.x - r), raisedToZero(p.y - r), raisedToZero(p.z - r)};
    TwFreeList* pool = tpTieGlobals()->lightTies;
    const bool  all  = forSectorsInBox(world->rootSector, inf, sup, [&](TpWorldSector* sector) {
        TpLightTie* tie = static_cast<TpLightTie*>(TwFreeListAlloc(pool));
        if (!tie) return false;
        tie->light       = light;
        tie->worldSector = sector;
        twLinkListAdd(&sector->lightsInWorldSector, &tie->lWorldSector);
        twLinkListAdd(&light->lightTies, &tie->lLight);
        return true;
    });
    if (all) return light;
    tpLightTiesDestroy(light);
    _twErrorRecord(kTwIdCore, kTwErrNoMemory);
    return nullptr;
}

void* _tpTieOpen(void* instance, int32_t offset, int32_t)
{
    tpTieOffset     = offset;
    TpTieGlobals* g = tpTieGlobals();
    g->atomicTies   = TwFreeListCreate(int32_t(sizeof(TpTie)), 100, 0);
    g->lightTies    = g->atomicTies ? TwFreeListCreate(int32_t(sizeof(TpLightTie)), 20, 0) : nullptr;
    if (!g->lightTies) {
        if (g->atomicTies) TwFreeListDestroy(g->atomicTies);
        *g = {};
        return nullptr;
    }
    TwEngineInstance->renderFrame = 1;
    ++tpTieModuleCount;
    return instance;
}

void* _tpTieClose(void* instance, int32_t, int32_t)
{
    TpTieGlobals* g = tpTieGlobals();
    if (g->lightTies) TwFreeListDestroy(g->lightTies);
    if (g->atomicTies) TwFreeListDestroy(g->atomicTies);
    *g = {};
    --tpTieModuleCount;
    return instance;
}
