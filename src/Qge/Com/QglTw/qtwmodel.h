#pragma once

struct TpClump;

// Models; the model module fills these in.
int qtwModelSystemInitialize();
int qtwModelSystemShutdown();

// The engine's clump plugin on the library's clumps: 1, or 0 when refused.
int qtwMdlRegisterPlugin();
// The model a clump belongs to, through the plugin; null without the plugin or a model.
void* qtwMdlGetModel(const TpClump* clump);
void  qtwMdlSetModel(TpClump* clump, void* model);
