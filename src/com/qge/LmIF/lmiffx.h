#pragma once
#include <cstdint>

#include "Qge/Com/QglTw/qtwlist.h"

// The camera's far distance, 60 to 200 (200 at start).
extern float gFxQuality;

void lmiffxAdaptQuality(float elapsed);  // once a frame; the argument is not used
void lmiffxSetQuality(float distance);

// A particle modifier: its second function runs as step(modifier, emitter, data)
// after every emitter update.
struct FxModifier {
    void (*start)();
    void (*step)(FxModifier* modifier, void* emitter, void* data);
};

struct FxModifierNode {
    FxModifierNode* next;
    FxModifierNode* previous;
    FxModifier*     modifier;
    void*           data;
};

// An effect type: nine slots in the order the engine calls them, then its
// modifier list (FxModifierNode entries).
struct FxEmitterType {
    void (*destroyEffect)(FxEmitterType* type);
    FxModifierNode* (*addModifier)(FxEmitterType* type, FxModifier* modifier, void* data);
    FxModifierNode* (*addModifierByName)(FxEmitterType* type, const char* name, void* data);
    void (*clearModifiers)(FxEmitterType* type);
    void* (*createEmitter)(FxEmitterType* type, void* owner, int32_t particles);
    void (*destroyEmitter)(FxEmitterType* type, void* emitter);
    void (*spawn)(FxEmitterType* type, void* emitter, int32_t count, void* record);
    void (*update)(FxEmitterType* type, void* emitter);
    void (*render)(FxEmitterType* type, void* emitter, void* camera);
    QtwList modifiers;
};

extern FxEmitterType gFxDust, gFxSplash, gFxShard, gFxRipple, gFxPoster, gFxLightning, gFxSpark;
extern FxModifier    gFxGravity, gFxFloorColl;

// Creates the engine's name registries and registers the effect types, the
// modifiers and the effect creators in them; attaches the modifiers.
int  lmiffxRegisterHandlers();
void lmiffxShutdown();
