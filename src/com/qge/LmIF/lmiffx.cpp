#include "com/qge/LmIF/lmiffx.h"

#include "Qge/QgeMods/qmem.h"
#include "Qge/QgeMods/qstring.h"
#include "platform/vslpatch.h"

float gFxQuality = 200.0f;

namespace {
float gAppliedFar = 200.0f;  // stands for the game camera's far clip until the camera exists

// The engine's emitter operations and world particle modifiers come with its
// particle system. Until then the modifier lists are kept for real and the
// rest does nothing.
FxModifierNode* addModifier(FxEmitterType* type, FxModifier* modifier, void* data)
{
    FxModifierNode* node = static_cast<FxModifierNode*>(qmemAlloc(sizeof(FxModifierNode)));
    node->modifier       = modifier;
    node->data           = data;
    qtwListAdd(&type->modifiers, node);
    return node;
}

FxModifierNode* addModifierByName(FxEmitterType* type, const char* name, void* data)
{
    FxModifier* modifier = static_cast<FxModifier*>(qstrNameTable1Find(name));
    return modifier ? addModifier(type, modifier, data) : nullptr;
}

void clearModifiers(FxEmitterType* type)
{
    while (type->modifiers.first) {
        QtwListNode* node = type->modifiers.first;
        qtwListRemove(&type->modifiers, node);
        qmemFree(node);
    }
}

void  destroyEffect(FxEmitterType* type) { clearModifiers(type); }
void* createEmitter(FxEmitterType*, void*, int32_t) { return nullptr; }
void  destroyEmitter(FxEmitterType*, void*) {}
void  spawn(FxEmitterType*, void*, int32_t, void*) {}
void  update(FxEmitterType*, void*) {}
void  render(FxEmitterType*, void*, void*) {}
void  modifierStart() {}
void  modifierStep(FxModifier*, void*, void*) {}

constexpr FxEmitterType kStandardType = {destroyEffect, addModifier, addModifierByName, clearModifiers,
                                         createEmitter, destroyEmitter, spawn,        update,
                                         render,        {}};

// Shards fall faster than sparks.
float gFxShardGravity[4] = {0.0f, 16.0f, 0.0f, 0.0f};

// The creators apply their effect type; until the engine can, each hands the
// type back.
void* createSpark(void*, void*) { return &gFxSpark; }
void* createShard(void*, void*) { return &gFxShard; }
void* createSplash(void*, void*) { return &gFxSplash; }
void* createLightning(void*, void*) { return &gFxLightning; }
void* createDust(void*, void*) { return &gFxDust; }
void* createPoster(void*, void*) { return &gFxPoster; }
void* createSkid(void*, void*) { return &gFxPoster; }
void* createRipple(void*, void*) { return &gFxRipple; }

struct Named {
    FxEmitterType* type;
    const char*    name;
};
const Named kTypes[] = {{&gFxDust, "dust"},     {&gFxSplash, "splash"},       {&gFxShard, "shard"},
                        {&gFxRipple, "ripple"}, {&gFxPoster, "poster"},       {&gFxLightning, "lightning"},
                        {&gFxSpark, "spark"}};

struct Creator {
    void* (*function)(void*, void*);
    const char* name;
};
const Creator kCreators[] = {{createSpark, "spark"}, {createShard, "shard"},         {createSplash, "splash"},
                             {createLightning, "lightning"}, {createDust, "dust"}, {createPoster, "poster"},
                             {createSkid, "skid"},   {createRipple, "ripple"}};
}  // namespace

FxEmitterType gFxDust = kStandardType, gFxSplash = kStandardType, gFxShard = kStandardType,
              gFxRipple = kStandardType, gFxPoster = kStandardType, gFxLightning = kStandardType,
              gFxSpark = kStandardType;
FxModifier gFxGravity = {modifierStart, modifierStep}, gFxFloorColl = {modifierStart, modifierStep};

int lmiffxRegisterHandlers()
{
    lmiffxShutdown();  // a second start begins from empty registries and lists
    qstrNameTablesInit();
    for (const Named& t : kTypes) qstrNameTable0Add(t.type, t.name);
    qstrNameTable1Add(&gFxGravity, "gravity");
    qstrNameTable1Add(&gFxFloorColl, "floorcoll");
    for (const Creator& c : kCreators) qstrNameTable2Add(c.function, c.name);
    gFxSpark.addModifierByName(&gFxSpark, "gravity", nullptr);
    gFxSplash.addModifierByName(&gFxSplash, "gravity", nullptr);
    gFxShard.addModifierByName(&gFxShard, "gravity", gFxShardGravity);
    gFxShard.addModifierByName(&gFxShard, "floorcoll", nullptr);
    return 1;
}

void lmiffxShutdown()
{
    for (const Named& t : kTypes) t.type->destroyEffect(t.type);
    qstrNameTablesShutdown();
}

// The adaptation to the frame rate comes with the effects layer; the "draw
// distance" patch set replaces this entry.
VSL_PATCHABLE void lmiffxAdaptQuality(float) { lmiffxSetQuality(gFxQuality); }

void lmiffxSetQuality(float distance) { gAppliedFar = distance; }
