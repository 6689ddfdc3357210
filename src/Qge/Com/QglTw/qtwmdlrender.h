#pragma once
#include <cstdint>

#include "tessel/geometry/tpclump.h"

// Render callbacks for tinted and billboarded models, the custom render list
// that draws one camera-centred model (the sky) in immediate mode, and the
// frames of a model drawn as lines.
struct QtwModel;

extern uint32_t gQtwModelColor1;
extern uint32_t gQtwModelColor2;

int qtwModelRenderInitialize();
int qtwModelRenderShutdown();

TpAtomic* qtwModelRenderCallback(TpAtomic* atomic);   // tinted
TpAtomic* qtwModelRenderBillboard(TpAtomic* atomic);  // turned to face the camera
void      qtwModelSetRenderCallback(QtwModel* model, TpAtomicCallBackRender fn);
void      qtwAtomicSetRenderCallback(TpAtomic* atomic, TpAtomicCallBackRender fn);
void      qtwModelSetDefaultRenderCallback(QtwModel* model);

void     qtwModelRenderRegister(QtwModel* model);
void     qtwModelRenderUnregister();
int32_t  qtwModelRender(void* model);  // update list 1
int      qtwModelRenderAtomic(TpAtomic* atomic);
int      qtwModelRenderDirect(QtwModel* model);
void     qtwModelDrawFrames(QtwModel* model);
QtwModel* qtwModelRenderRegistered();  // the model in the custom render list, or null
